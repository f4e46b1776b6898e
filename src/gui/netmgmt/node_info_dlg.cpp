#include "gui/netmgmt/node_info_dlg.h"
#include "gui/netmgmt/node_list_box.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_commands.h"
#include "core/netmgmt/node_db.h"
#include "gui/shell/dialog_fields.h"
#include "gui/shell/link_jobs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CNodeInfoDlg::CNodeInfoDlg(CKuvDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc)
{
    setWindowTitle("Node Information");
    setObjectName("CNodeInfoDlg");
    m_nodes = new QListWidget(this);
    m_nodes->setObjectName("nodeList");
    m_commands = new QComboBox(this);
    m_commands->setObjectName("commandCombo");
    for (const std::string& text : NodeCommandTexts())
        m_commands->addItem(QString::fromStdString(text));
    m_commands->setCurrentIndex(0);
    m_status = new QListWidget(this);
    m_status->setObjectName("statusList");
    m_location = NamedLineEdit("locationEdit", this, false);
    m_location->setMaxLength(6);
    m_selfDoc = NamedLineEdit("selfDocEdit", this);
    const char* ids[2][3] = {{"domain0IdEdit", "domain0SubnetEdit", "domain0NodeEdit"},
                             {"domain1IdEdit", "domain1SubnetEdit", "domain1NodeEdit"}};
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Location:", this), 0, 0);
    grid->addWidget(m_location, 0, 1, 1, 5);
    grid->addWidget(new QLabel("Self Doc:", this), 1, 0);
    grid->addWidget(m_selfDoc, 1, 1, 1, 5);
    for (int d = 0; d < 2; ++d) {
        for (int f = 0; f < 3; ++f)
            m_domain[d][f] = NamedLineEdit(ids[d][f], this);
        m_domain[d][1]->setMaximumWidth(50);
        m_domain[d][2]->setMaximumWidth(50);
        grid->addWidget(new QLabel(QString("Domain %1:").arg(d), this), 2 + d, 0);
        grid->addWidget(m_domain[d][0], 2 + d, 1);
        grid->addWidget(new QLabel("S", this), 2 + d, 2);
        grid->addWidget(m_domain[d][1], 2 + d, 3);
        grid->addWidget(new QLabel("N", this), 2 + d, 4);
        grid->addWidget(m_domain[d][2], 2 + d, 5);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Node", this));
    left->addWidget(m_nodes);
    auto* right = new QVBoxLayout;
    right->addWidget(m_commands);
    right->addWidget(new QLabel("Status", this));
    right->addWidget(m_status);
    auto* lists = new QHBoxLayout;
    lists->addLayout(left, 3);
    lists->addLayout(right, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    resize(640, 480);

    connect(m_nodes, &QListWidget::itemSelectionChanged, this, &CNodeInfoDlg::OnNodeSelected);
    connect(m_commands, &QComboBox::activated, this, &CNodeInfoDlg::RunCommand);
    FillNodes();
    OnNodeSelected();
}

void CNodeInfoDlg::FillNodes()
{
    FillNodeListBox(*m_nodes, m_doc.GetNodeList(), m_node ? m_node : m_doc.GetCurrentNode());
}

void CNodeInfoDlg::SetStatus(const std::vector<std::string>& lines)
{
    m_status->clear();
    for (const std::string& line : lines)
        m_status->addItem(QString::fromStdString(LevelBarText(line, "\u2588", "\u00B7")));
}

void CNodeInfoDlg::OnNodeSelected()
{
    m_status->clear();
    QListWidgetItem* item = m_nodes->currentItem();
    if (!item || !item->isSelected())
        return;
    m_node = m_doc.GetNodeList().GetAt(item->data(Qt::UserRole).toInt());
    if (!m_node)
        return;
    m_location->setText(QString::fromStdString(m_node->GetLocationText()));
    m_selfDoc->setText(QString::fromStdString(m_node->GetSelfDoc()));
    for (int d = 0; d < 2; ++d) {
        const CNodeDomainFields f = NodeDomainFields(*m_node, d);
        m_domain[d][0]->setText(QString::fromStdString(f.id));
        m_domain[d][1]->setText(QString::fromStdString(f.subnet));
        m_domain[d][2]->setText(QString::fromStdString(f.node));
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CNetMgmt nm(m_doc.GetContext());
    SetStatus(ShowStatus(nm, *m_node));
    QApplication::restoreOverrideCursor();
}

void CNodeInfoDlg::RunCommand(int index)
{
    if (m_busy)
        return;
    m_status->clear();
    {
        const QSignalBlocker block(m_commands);
        m_commands->setCurrentIndex(0);
    }
    if (index <= 0 || index >= static_cast<int>(NodeCommandTexts().size()))
        return;
    const auto command = static_cast<ENodeCommand>(index);
    if (!m_node && command != ENodeCommand::ClearF1FE) {
        SetStatus({"Select a node first"});
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ICaptureContext& context = m_doc.GetContext();
    const std::string location = m_location->text().toStdString();
    CNodeCommandResult result;
    if (CLinkJobs* jobs = CLinkJobs::Of(context)) {
        // The command runs on the link thread on a copy of the node, which comes back
        // into the node list here; the dialog waits, painting, and takes no second command.
        m_busy = true;
        m_commands->setEnabled(false);
        std::shared_ptr<CNeuron> copy(m_node ? m_node->Clone().release() : nullptr);
        CNeuron* node = m_node;
        const int64_t now = context.GetClock().Now();
        result = jobs->RunWaiting<CNodeCommandResult>([&context, command, copy, location, now] {
            CNetMgmt nm(context);
            return RunNodeCommand(command, nm, copy.get(), location, context.GetReportLog(), now);
        });
        if (copy && m_doc.GetNodeList().IndexOf(node) >= 0)
            node->TakeRecord(*copy);
        m_commands->setEnabled(true);
        m_busy = false;
    } else {
        CNetMgmt nm(context);
        result = RunNodeCommand(command, nm, m_node, location, context.GetReportLog(), context.GetClock().Now());
    }
    QApplication::restoreOverrideCursor();
    if (result.refreshNodeList)
        FillNodes();
    SetStatus(result.lines);
}

CKnownDomainsDlg::CKnownDomainsDlg(CKuvDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc)
{
    setWindowTitle("Known Domains");
    setObjectName("CKnownDomainsDlg");
    m_list = new QListWidget(this);
    m_list->setObjectName("domainList");
    for (const std::string& text : KnownDomainTexts(doc.GetDomainList()))
        m_list->addItem(QString::fromStdString(text));
    auto* group = new QGroupBox(" Subnets ", this);
    m_subnets = NamedLineEdit("subnetsEdit", group);
    (new QVBoxLayout(group))->addWidget(m_subnets);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(group);
    layout->addWidget(buttons);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        const CDomainEntry* domain = row >= 0 ? m_doc.GetDomainList().GetAt(row) : nullptr;
        m_subnets->setText(domain ? QString::fromStdString(SubnetListText(*domain)) : QString());
    });
    resize(360, 300);
}
