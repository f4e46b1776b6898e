#include "gui/netmgmt/analyzer_node_dlg.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"
#include "gui/shell/link_jobs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QComboBox* TimerBox(const char* id, const std::vector<std::string>& texts, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(id);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& text : texts)
        box->addItem(QString::fromStdString(text));
    return box;
}

int FieldValue(const QLineEdit* edit)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    return ok ? v : -1;
}

}  // namespace

CAnalyzerNodeDlg::CAnalyzerNodeDlg(CKuvDoc& doc, bool enableRow1, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_nm(doc.GetContext()), m_params(m_nm, doc.GetContext().Timers())
{
    setWindowTitle("Analyzer Node Parameter");
    setObjectName("CAnalyzerNodeDlg");
    m_neuronId = new QLabel(this);
    m_neuronId->setObjectName("neuronIdLabel");

    auto* address = new QGroupBox(" Address ", this);
    auto* grid = new QGridLayout(address);
    grid->addWidget(new QLabel("Subnet", address), 0, 1);
    grid->addWidget(new QLabel("Node", address), 0, 2);
    grid->addWidget(new QLabel("Domain", address), 0, 3);
    const char* ids[2][4] = {{"subnet0Edit", "node0Edit", "domain0Combo", "domain0HexCheck"},
                             {"subnet1Edit", "node1Edit", "domain1Combo", "domain1HexCheck"}};
    for (int r = 0; r < 2; ++r) {
        m_subnet[r] = new QLineEdit(address);
        m_subnet[r]->setObjectName(ids[r][0]);
        m_subnet[r]->setMaximumWidth(60);
        m_node[r] = new QLineEdit(address);
        m_node[r]->setObjectName(ids[r][1]);
        m_node[r]->setMaximumWidth(60);
        m_domain[r] = new QComboBox(address);
        m_domain[r]->setObjectName(ids[r][2]);
        m_domain[r]->setEditable(true);
        m_domain[r]->setInsertPolicy(QComboBox::NoInsert);
        m_domain[r]->setMinimumWidth(140);
        m_hex[r] = new QCheckBox("hex", address);
        m_hex[r]->setObjectName(ids[r][3]);
        grid->addWidget(new QLabel(QString::number(r), address), r + 1, 0);
        grid->addWidget(m_subnet[r], r + 1, 1);
        grid->addWidget(m_node[r], r + 1, 2);
        grid->addWidget(m_domain[r], r + 1, 3);
        grid->addWidget(m_hex[r], r + 1, 4);
        connect(m_hex[r], &QCheckBox::clicked, this, [this, r](bool ticked) {
            ReadFields();
            m_params.OnHexClicked(r, ticked);
            ShowFields();
        });
        connect(m_domain[r]->lineEdit(), &QLineEdit::textEdited, this, [this, r](const QString& text) {
            ReadFields();
            m_params.OnDomainTextEdited(r, text.toStdString());
            ShowFields();
        });
        connect(m_domain[r], &QComboBox::activated, this, [this, r](int index) {
            const CDomainEntry* entry = m_doc.GetDomainList().GetAt(index);
            if (!entry)
                return;
            ReadFields();
            m_params.OnDomainChosen(r, *entry);
            ShowFields();
        });
    }

    auto* timers = new QGroupBox(" Timer Values  (msecs) ", this);
    auto* tl = new QGridLayout(timers);
    m_rpt = TimerBox("repeatTimerCombo", analyzer_node::RepeatTimerTexts(), timers);
    m_rcv = TimerBox("receiveTimerCombo", analyzer_node::ReceiveTimerTexts(), timers);
    m_tx = TimerBox("transmitTimerCombo", analyzer_node::RepeatTimerTexts(), timers);
    m_retry = new QLineEdit(timers);
    m_retry->setObjectName("retryCountEdit");
    m_retry->setMaxLength(2);
    m_retry->setAlignment(Qt::AlignRight);
    m_retry->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,2}"), m_retry));
    m_retry->setMaximumWidth(50);
    tl->addWidget(new QLabel("rpt_timer: ", timers), 0, 0);
    tl->addWidget(m_rpt, 0, 1);
    tl->addWidget(new QLabel("rcv_timer: ", timers), 0, 2);
    tl->addWidget(m_rcv, 0, 3);
    tl->addWidget(new QLabel("tx_timer: ", timers), 1, 0);
    tl->addWidget(m_tx, 1, 1);
    tl->addWidget(new QLabel("retry: ", timers), 1, 2);
    tl->addWidget(m_retry, 1, 3, Qt::AlignLeft);

    auto* set = new QPushButton("Set", this);
    set->setDefault(true);
    auto* close = new QPushButton("&Close", this);
    connect(set, &QPushButton::clicked, this, &CAnalyzerNodeDlg::OnSet);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Neuron ID:", this));
    top->addWidget(m_neuronId);
    top->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(set);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(address);
    layout->addWidget(timers);
    layout->addLayout(buttons);

    // The domain lists first, then the node's rows read into them.
    for (const std::string& text : CAnalyzerNodeParams::DomainListTexts(doc.GetDomainList())) {
        m_domain[0]->addItem(QString::fromStdString(text));
        m_domain[1]->addItem(QString::fromStdString(text));
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ICaptureContext& context = doc.GetContext();
    if (CLinkJobs* jobs = CLinkJobs::Of(context)) {
        // the two rows are read on the link thread into a copy; the window paints meanwhile
        m_params.OpenWithoutReading(enableRow1);
        struct SOpened {
            Rows rows;
            bool link = false;
            std::string neuronId;
        };
        const Rows rows = m_params.Rows();
        const SOpened opened = jobs->RunWaiting<SOpened>([&context, rows] {
            SOpened out;
            CNetMgmt nm(context);
            CTransactionTimers unused;
            CAnalyzerNodeParams reader(nm, unused);
            reader.SetRows(rows);
            reader.ReadDomain(0);
            reader.ReadDomain(1);
            out.rows = reader.Rows();
            if (const CAnalyzerLink* link = context.GetLink()) {  // on the link thread: no wait
                out.link = true;
                out.neuronId = link->GetOwnNeuronIdText();
            }
            return out;
        });
        m_params.SetRows(opened.rows);
        if (opened.link)
            m_neuronId->setText(QString::fromStdString(opened.neuronId));
    } else {
        m_params.Open(&doc.GetDomainList(), enableRow1);
        if (const CAnalyzerLink* link = doc.GetLink())
            m_neuronId->setText(QString::fromStdString(link->GetOwnNeuronIdText()));
    }
    QApplication::restoreOverrideCursor();
    ShowFields();
}

void CAnalyzerNodeDlg::done(int result)
{
    // not while Set waits for the analyzer: it ends the dialog itself
    if (!m_busy)
        QDialog::done(result);
}

void CAnalyzerNodeDlg::ShowFields()
{
    for (int r = 0; r < 2; ++r) {
        const CDomainRow& row = m_params.Row(r);
        // A field keeps its text while it reads as the row's value: a typed text that is
        // not a number stays as typed (Set refuses it) instead of turning into "-1".
        for (auto [edit, value] : {std::pair<QLineEdit*, int>{m_subnet[r], row.subnet}, {m_node[r], row.node}})
            if (FieldValue(edit) != value)
                edit->setText(QString::number(value));
        m_domain[r]->lineEdit()->setMaxLength(row.textLimit);
        if (m_domain[r]->lineEdit()->text() != QString::fromStdString(row.text))
            m_domain[r]->lineEdit()->setText(QString::fromStdString(row.text));
        m_hex[r]->setChecked(row.hex);
        for (QWidget* w : {static_cast<QWidget*>(m_subnet[r]), static_cast<QWidget*>(m_node[r]),
                           static_cast<QWidget*>(m_domain[r]), static_cast<QWidget*>(m_hex[r])})
            w->setEnabled(row.enabled);
    }
    // -1 (a typed text that selects no position) leaves the box's text as typed.
    for (auto [box, position] : {std::pair<QComboBox*, int>{m_rpt, m_params.m_rptTimer},
                                 {m_rcv, m_params.m_rcvTimer},
                                 {m_tx, m_params.m_txTimer}})
        if (position >= 0)
            box->setCurrentIndex(position);
    m_retry->setText(QString::fromStdString(m_params.m_retryText));
}

void CAnalyzerNodeDlg::ReadFields()
{
    for (int r = 0; r < 2; ++r) {
        CDomainRow& row = m_params.Row(r);
        row.subnet = FieldValue(m_subnet[r]);
        row.node = FieldValue(m_node[r]);
        row.text = m_domain[r]->lineEdit()->text().toStdString();
    }
    // A typed text that selects no list position keeps the current setting (-1).
    auto position = [](const QComboBox* box) { return box->findText(box->currentText(), Qt::MatchExactly); };
    m_params.m_rptTimer = position(m_rpt);
    m_params.m_rcvTimer = position(m_rcv);
    m_params.m_txTimer = position(m_tx);
    m_params.m_retryText = m_retry->text().toStdString();
}

void CAnalyzerNodeDlg::OnSet()
{
    if (m_busy)
        return;
    ReadFields();
    std::string error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    ICaptureContext& context = m_doc.GetContext();
    CLinkJobs* jobs = CLinkJobs::Of(context);
    if (jobs && m_params.CheckFields(error)) {
        // The changed rows are written on the link thread; the dialog waits, greyed and
        // painting, and takes no second Set nor its close until they have been.
        m_busy = true;
        setEnabled(false);
        const Rows rows = m_params.Rows();
        jobs->RunWaiting<bool>([&context, rows] {
            CNetMgmt nm(context);
            CTransactionTimers unused;
            CAnalyzerNodeParams writer(nm, unused);
            writer.SetRows(rows);
            writer.WriteChangedRows();
            return true;
        });
        m_params.StoreTimers();
        setEnabled(true);
        m_busy = false;
        ok = true;
    } else if (!jobs) {
        ok = m_params.Set(error);
    }
    QApplication::restoreOverrideCursor();
    if (!ok) {
        const QString text = QString::fromStdString(error);
        if (m_showMessage)
            m_showMessage(text);
        else
            QMessageBox::warning(this, windowTitle(), text);
        return;
    }
    accept();
}
