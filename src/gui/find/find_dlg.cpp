#include "gui/find/find_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Control ids of resource 120.
enum : int {
    kEditHex = 128,
    kEditSourceNode = 129,
    kEditNvName = 130,
    kEditLocation = 131,
    kEditDestNode = 132,
    kEditGroup = 133,
    kCheckCrc = 176,
    kCheckHex = 177,
    kCheckProgramId = 179,
    kCheckLocation = 180,
    kCheckNvName = 181,
    kEditProgramId = 183,
    kCheckSourceNode = 184,
    kCheckDestNode = 185,
    kCheckGroup = 186,
    kCheckAnd = 188,
    kEditSourceSubnet = 195,
    kEditDestSubnet = 196,
    kCheckDestSubnet = 197,
    kCheckSourceSubnet = 198,
    kCheckBackward = 208,
};

QString ControlName(int id)
{
    return QString("ctl%1").arg(id);
}

}  // namespace

CFindPacketsDlg::CFindPacketsDlg(const FindCriteria& criteria, QWidget* parent) : QDialog(parent), m_criteria(criteria)
{
    setWindowTitle("Find Data in shown Packets");
    setObjectName("CFindPacketsDlg");
    m_showMessage = [this](const QString& text) { QMessageBox::warning(this, "Quintar Analyzer", text); };
    const FindCriteria& c = m_criteria;

    auto* raw = new QGroupBox(" Find in Raw Data", this);
    auto* g = new QGridLayout(raw);
    int row = 0;
    g->addWidget(AddCheck(kCheckSourceNode, "Find Source Node", c.m_findSourceNode), row, 0);
    g->addWidget(AddEdit(kEditSourceNode, QString::number(c.m_sourceNode)), row, 1);
    g->addWidget(AddCheck(kCheckSourceSubnet, "Subnet", c.m_findSourceSubnet), row, 2);
    g->addWidget(AddEdit(kEditSourceSubnet, QString::number(c.m_sourceSubnet)), row++, 3);
    g->addWidget(AddCheck(kCheckDestNode, "Find Dest. Node", c.m_findDestNode), row, 0);
    g->addWidget(AddEdit(kEditDestNode, QString::number(c.m_destNode)), row, 1);
    g->addWidget(AddCheck(kCheckDestSubnet, "Subnet", c.m_findDestSubnet), row, 2);
    g->addWidget(AddEdit(kEditDestSubnet, QString::number(c.m_destSubnet)), row++, 3);
    g->addWidget(AddCheck(kCheckGroup, "Find Dest. Group", c.m_findDestGroup), row, 0);
    g->addWidget(AddEdit(kEditGroup, QString::number(c.m_destGroup)), row++, 1);
    g->addWidget(AddCheck(kCheckHex, "Find Hex Data", c.m_findHexData), row, 0);
    g->addWidget(AddEdit(kEditHex, QString::fromStdString(c.m_hexData)), row++, 1, 1, 3);
    g->addWidget(AddCheck(kCheckCrc, "Find CRC Error", c.m_findCrcError), row++, 0);

    auto* docs = new QGroupBox(" Find in Self Docs", this);
    auto* d = new QGridLayout(docs);
    d->addWidget(AddCheck(kCheckProgramId, "Find Prog ID", c.m_findProgramId), 0, 0);
    d->addWidget(AddEdit(kEditProgramId, QString::fromStdString(c.m_programId)), 0, 1);
    d->addWidget(AddCheck(kCheckNvName, "Find NV Name", c.m_findNvName), 1, 0);
    d->addWidget(AddEdit(kEditNvName, QString::fromStdString(c.m_nvName)), 1, 1);
    d->addWidget(AddCheck(kCheckLocation, "Find Location", c.m_findLocation), 2, 0);
    d->addWidget(AddEdit(kEditLocation, QString::fromStdString(c.m_location)), 2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFindPacketsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFindPacketsDlg::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(buttons);
    side->addWidget(AddCheck(kCheckAnd, "Logical AND", c.m_logicalAnd));
    side->addWidget(AddCheck(kCheckBackward, "Backward", c.m_backward));
    side->addStretch();
    buttons->setOrientation(Qt::Vertical);

    auto* left = new QVBoxLayout;
    left->addWidget(raw);
    left->addWidget(docs);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(side);
}

QLineEdit* CFindPacketsDlg::AddEdit(int id, const QString& text)
{
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(ControlName(id));
    return edit;
}

QCheckBox* CFindPacketsDlg::AddCheck(int id, const QString& text, bool on)
{
    auto* box = new QCheckBox(text, this);
    box->setObjectName(ControlName(id));
    box->setChecked(on);
    return box;
}

QLineEdit* CFindPacketsDlg::Edit(int id) const
{
    return findChild<QLineEdit*>(ControlName(id));
}

QCheckBox* CFindPacketsDlg::Check(int id) const
{
    return findChild<QCheckBox*>(ControlName(id));
}

bool CFindPacketsDlg::ReadNumber(int id, int low, int high, int& value)
{
    QLineEdit* edit = Edit(id);
    bool ok = false;
    const int n = edit->text().trimmed().toInt(&ok);
    if (!ok || n < low || n > high) {
        m_showMessage(ok ? QString("Please enter an integer between %1 and %2.").arg(low).arg(high)
                         : QString("Please enter an integer."));
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    value = n;
    return true;
}

void CFindPacketsDlg::accept()
{
    FindCriteria c = m_criteria;
    if (!ReadNumber(kEditSourceNode, 1, 127, c.m_sourceNode) || !ReadNumber(kEditDestNode, 1, 127, c.m_destNode) ||
        !ReadNumber(kEditSourceSubnet, 0, 255, c.m_sourceSubnet) ||
        !ReadNumber(kEditDestSubnet, 0, 255, c.m_destSubnet) || !ReadNumber(kEditGroup, 0, 63, c.m_destGroup))
        return;
    c.m_hexData = Edit(kEditHex)->text().toStdString();
    c.m_location = Edit(kEditLocation)->text().toStdString();
    c.m_nvName = Edit(kEditNvName)->text().toStdString();
    c.m_programId = Edit(kEditProgramId)->text().toStdString();
    c.m_logicalAnd = Check(kCheckAnd)->isChecked();
    c.m_backward = Check(kCheckBackward)->isChecked();
    c.m_findSourceNode = Check(kCheckSourceNode)->isChecked();
    c.m_findDestNode = Check(kCheckDestNode)->isChecked();
    c.m_findSourceSubnet = Check(kCheckSourceSubnet)->isChecked();
    c.m_findDestSubnet = Check(kCheckDestSubnet)->isChecked();
    c.m_findDestGroup = Check(kCheckGroup)->isChecked();
    c.m_findHexData = Check(kCheckHex)->isChecked();
    c.m_findCrcError = Check(kCheckCrc)->isChecked();
    c.m_findLocation = Check(kCheckLocation)->isChecked();
    c.m_findNvName = Check(kCheckNvName)->isChecked();
    c.m_findProgramId = Check(kCheckProgramId)->isChecked();
    if (const char* label = c.UntickedTypedText(m_criteria)) {
        m_showMessage(QString("\"%1\" is not ticked: the text typed beside it is not searched for. Tick the box "
                              "or clear the text.")
                          .arg(label));
        return;
    }
    c.LowerTexts();
    m_criteria = c;
    QDialog::accept();
}

// --- "Find" ---------------------------------------------------------------------------

CFindTextDlg::CFindTextDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Find");
    setObjectName("CFindTextDlg");
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("findTextEdit");
    m_find = new QPushButton("Find", this);
    m_find->setDefault(true);
    m_find->setEnabled(false);
    auto* cancel = new QPushButton("Cancel", this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel("Find:", this));
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_find);
    layout->addWidget(cancel);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_text = text;
        m_find->setEnabled(!text.isEmpty());
    });
    connect(m_find, &QPushButton::clicked, this, &CFindTextDlg::OnFind);
    connect(cancel, &QPushButton::clicked, this, &CFindTextDlg::reject);
}

void CFindTextDlg::showEvent(QShowEvent* event)
{
    m_edit->setText(m_text);
    m_find->setEnabled(!m_text.isEmpty());
    QDialog::showEvent(event);
}

void CFindTextDlg::OnFind()
{
    m_text = m_text.toUpper();
    m_edit->setText(m_text);
    accept();
}
