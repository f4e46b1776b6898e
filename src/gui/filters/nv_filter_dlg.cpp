#include "gui/filters/nv_filter_dlg.h"

#include "core/capture/kuv_doc.h"
#include "core/capture/filter_doc.h"
#include "core/filters/lon_filter.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/nv_ops.h"
#include "core/netmgmt/snvt_format.h"
#include "core/base/text_util.h"
#include "gui/shell/dialog_fields.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

template <class T>
T* ItemObject(const QListWidgetItem* item)
{
    return item ? reinterpret_cast<T*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

}  // namespace

CNvFilterDlg::CNvFilterDlg(CKuvDoc& doc, CLON_Filter& filter, FilterExec exec, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_filter(filter), m_exec(std::move(exec)),
      m_formatter(std::make_unique<CSNVTioFmt>())
{
    setWindowTitle("NV Filter");
    setObjectName("NvFilterDlg");

    auto* top = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("Name:", this));
    m_name = new QLineEdit(this);
    m_name->setObjectName("name");
    nameRow->addWidget(m_name, 1);
    top->addLayout(nameRow);

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel("ProgID / Location:", this), 0, 0);
    lists->addWidget(new QLabel("Network Variable:", this), 0, 1);
    m_nodes = new QListWidget(this);
    m_nodes->setObjectName("nodes");
    m_vars = new QListWidget(this);
    m_vars->setObjectName("variables");
    lists->addWidget(m_nodes, 1, 0);
    lists->addWidget(m_vars, 1, 1);
    top->addLayout(lists);

    auto* details = new QGridLayout;
    m_direction = NamedLineEdit("direction", this);
    m_length = NamedLineEdit("length", this);
    m_currentText = NamedLineEdit("currentText", this);
    m_currentHex = NamedLineEdit("currentHex", this);
    m_match = new QLineEdit(this);
    m_match->setObjectName("matchValue");
    details->addWidget(new QLabel("Direction:", this), 0, 0);
    details->addWidget(m_direction, 0, 1);
    details->addWidget(new QLabel("Length:", this), 0, 2);
    details->addWidget(m_length, 0, 3);
    details->addWidget(new QLabel("Current:", this), 1, 0);
    details->addWidget(m_currentText, 1, 1, 1, 3);
    details->addWidget(m_currentHex, 2, 1, 1, 3);
    details->addWidget(new QLabel("Match Value:", this), 3, 0);
    details->addWidget(m_match, 3, 1, 1, 3);
    top->addLayout(details);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton("OK", this);
    m_ok->setObjectName("ok");
    m_ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CNvFilterDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CNvFilterDlg::reject);
    connect(m_name, &QLineEdit::editingFinished, this, [this] { m_nameCopy = m_name->text(); });
    connect(m_nodes, &QListWidget::itemSelectionChanged, this, &CNvFilterDlg::OnNodeSelected);
    connect(m_vars, &QListWidget::itemSelectionChanged, this, &CNvFilterDlg::OnVariableSelected);
    connect(m_match, &QLineEdit::textEdited, this, &CNvFilterDlg::OnMatchEdited);

    // Opening: the filter's node by its source identity, else its destination identity.
    const CNeuronList& nodes = m_doc.GetNodeList();
    m_node = nodes.FindByNeuronId(m_filter.m_sourceId.data());
    if (!m_node)
        m_node = nodes.FindByNeuronId(m_filter.m_destId.data());
    m_var = m_node && m_filter.m_nvIndex >= 0 ? m_node->GetNetVar(m_filter.m_nvIndex) : nullptr;
    m_nameCopy = QString::fromStdString(m_filter.m_name);
    m_name->setText(m_nameCopy);
    FillNodes();
    if (m_node && m_var) {
        FillVariables();
        ShowVariable(true);
    }
    if (m_filter.GetValueLength() > 0) {
        m_match->setText(QString::fromStdString(m_filter.GetMatchValueText()));
        m_lastValidMatch = m_match->text();
    }
    UpdateOk();
}

CNvFilterDlg::~CNvFilterDlg() = default;

void CNvFilterDlg::FillNodes()
{
    m_filling = true;
    m_nodes->clear();
    m_nodes->setSortingEnabled(true);
    const CNeuronList& nodes = m_doc.GetNodeList();
    for (int i = 0; i < nodes.GetCount(); ++i) {
        CNeuron* node = nodes.GetAt(i);
        if (!node)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(node->GetDisplayName()));
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
        m_nodes->addItem(item);
    }
    for (int i = 0; i < m_nodes->count(); ++i) {
        if (m_node && ItemObject<CNeuron>(m_nodes->item(i)) == m_node) {
            m_nodes->setCurrentRow(i);
            break;
        }
    }
    m_filling = false;
}

void CNvFilterDlg::FillVariables()
{
    m_filling = true;
    m_vars->clear();
    if (m_node) {
        for (int i = 0; i < m_node->GetNetVarCount(); ++i) {
            CNetVar* nv = m_node->GetNetVar(i);
            if (!nv)
                continue;
            auto* item = new QListWidgetItem(QString::fromStdString(NvListText(i, *nv)));
            item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(nv)));
            m_vars->addItem(item);
            if (nv == m_var)
                m_vars->setCurrentItem(item);
        }
    }
    m_filling = false;
}

void CNvFilterDlg::ClearDetails()
{
    for (QLineEdit* edit : {m_direction, m_length, m_currentText, m_currentHex, m_match})
        edit->clear();
    m_lastValidMatch.clear();
}

void CNvFilterDlg::OnNodeSelected()
{
    if (m_filling)
        return;
    ClearDetails();
    const auto selected = m_nodes->selectedItems();
    m_node = selected.isEmpty() ? nullptr : ItemObject<CNeuron>(selected.first());
    m_var = nullptr;
    FillVariables();
    UpdateOk();
}

void CNvFilterDlg::OnVariableSelected()
{
    if (m_filling)
        return;
    const auto selected = m_vars->selectedItems();
    m_var = selected.isEmpty() ? nullptr : ItemObject<CNetVar>(selected.first());
    if (m_var) {
        m_match->clear();
        m_lastValidMatch.clear();
        ShowVariable(true);
    }
    UpdateOk();
}

void CNvFilterDlg::ShowVariable(bool poll)
{
    if (!m_var)
        return;
    m_length->setText(QString::asprintf("%d", m_var->GetLength()));
    bool polled = false;
    if (poll) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CNetMgmt netMgmt(m_doc.GetContext());
        polled = m_var->Poll(netMgmt);
        QApplication::restoreOverrideCursor();
    }
    m_currentHex->setText(polled ? QString::fromStdString(HexString(m_var->GetValue(), m_var->GetLength()))
                                 : QString("Poll-Error"));
    m_currentText->setText(QString::fromStdString(m_var->FormatValue(*m_formatter)));
    m_direction->setText(m_var->IsOutput() ? "Output" : "Input");
    m_match->setMaxLength(MatchLimit());
}

int CNvFilterDlg::MatchLimit() const
{
    return m_var ? 2 * m_var->GetLength() : 0;
}

void CNvFilterDlg::OnMatchEdited(const QString& text)
{
    if (!m_var)
        return;
    if (!IsValidMatchText(text.toStdString(), MatchLimit())) {
        m_match->setText(m_lastValidMatch);
        return;
    }
    m_lastValidMatch = text;
}

void CNvFilterDlg::UpdateOk()
{
    m_ok->setEnabled(!m_nodes->selectedItems().isEmpty() && !m_vars->selectedItems().isEmpty());
}

void CNvFilterDlg::accept()
{
    const auto nodeItems = m_nodes->selectedItems();
    const auto varItems = m_vars->selectedItems();
    if (nodeItems.isEmpty() || varItems.isEmpty())
        return;
    CNeuron* node = ItemObject<CNeuron>(nodeItems.first());
    CNetVar* nv = ItemObject<CNetVar>(varItems.first());
    if (!node || !nv)
        return;
    m_nameCopy = m_name->text();
    const std::string name = m_nameCopy.toStdString();
    if (m_doc.GetFilterSet().IsNameTaken(name, &m_filter)) {
        ShowFilterMessage(m_exec, this, kMsgFilterNameExists);
        return;
    }
    m_filter.m_sourceId = node->GetNeuronId();
    m_filter.m_destId = m_filter.m_sourceId;
    m_filter.m_name = name;
    m_filter.m_nvIndex = nv->GetIndex();
    m_filter.SetMatchValue(m_match->text().toStdString());
    m_reportedNode = node;
    QDialog::accept();
}
