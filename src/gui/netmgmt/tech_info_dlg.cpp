#include "gui/netmgmt/tech_info_dlg.h"
#include "gui/netmgmt/node_list_box.h"

#include "core/capture/kuv_doc.h"
#include "core/netmgmt/net_mgmt.h"
#include "gui/shell/link_jobs.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/nv_ops.h"
#include "core/netmgmt/tech_info.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidget* PropertyList(const char* id, QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(id);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"Property", "Value"});
    return list;
}

void FillProperties(QTreeWidget* list, const std::vector<CPropertyRow>& rows)
{
    list->clear();
    for (const CPropertyRow& row : rows)
        new QTreeWidgetItem(list, {QString::fromStdString(row.property), QString::fromStdString(row.value)});
    // Both columns sized to their contents.
    list->resizeColumnToContents(0);
    list->resizeColumnToContents(1);
}

}  // namespace

CTechInfoDlg::CTechInfoDlg(CKuvDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc)
{
    setWindowTitle("Technical Informations");
    setObjectName("CTechInfoDlg");
    m_nodes = new QListWidget(this);
    m_nodes->setObjectName("nodeList");
    m_nodeInfo = PropertyList("nodePropertyList", this);
    m_nvs = new QListWidget(this);
    m_nvs->setObjectName("nvList");
    m_nvInfo = PropertyList("nvPropertyList", this);

    auto* memory = new QGroupBox(" Memory ", this);
    m_address = new QLineEdit("F000", memory);
    m_address->setObjectName("memoryAddressEdit");
    m_address->setMaxLength(4);
    m_count = new QLineEdit("8", memory);
    m_count->setObjectName("memoryCountEdit");
    m_value = new QLineEdit(memory);
    m_value->setObjectName("memoryValueEdit");
    m_value->setMaxLength(64);
    m_get = new QPushButton("Get", memory);
    m_get->setObjectName("memoryGetButton");
    m_set = new QPushButton("Set", memory);
    m_set->setObjectName("memorySetButton");
    m_get->setAutoDefault(false);
    m_set->setAutoDefault(false);
    auto* ml = new QGridLayout(memory);
    ml->addWidget(new QLabel("Address:", memory), 0, 0);
    ml->addWidget(m_address, 0, 1);
    ml->addWidget(m_get, 0, 2);
    ml->addWidget(new QLabel("Count:", memory), 0, 3);
    ml->addWidget(m_count, 0, 4);
    ml->addWidget(m_set, 0, 5);
    ml->addWidget(new QLabel("Value:", memory), 1, 0);
    ml->addWidget(m_value, 1, 1, 1, 5);
    auto* close = new QPushButton("OK", this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Nodes", this), 0, 0);
    grid->addWidget(new QLabel("Info", this), 0, 1);
    grid->addWidget(m_nodes, 1, 0);
    grid->addWidget(m_nodeInfo, 1, 1);
    grid->addWidget(new QLabel("Networkvariables", this), 2, 0);
    grid->addWidget(new QLabel("Info", this), 2, 1);
    grid->addWidget(m_nvs, 3, 0);
    grid->addWidget(m_nvInfo, 3, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(memory, 1);
    bottom->addWidget(close, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(bottom);
    resize(760, 640);

    FillNodeListBox(*m_nodes, doc.GetNodeList(), doc.GetCurrentNode());
    connect(m_nodes, &QListWidget::itemSelectionChanged, this, &CTechInfoDlg::OnNodeSelected);
    connect(m_nvs, &QListWidget::itemSelectionChanged, this, &CTechInfoDlg::OnNvSelected);
    connect(m_get, &QPushButton::clicked, this, &CTechInfoDlg::OnGet);
    connect(m_set, &QPushButton::clicked, this, &CTechInfoDlg::OnSet);
    for (QLineEdit* edit : {m_address, m_count, m_value})
        connect(edit, &QLineEdit::textChanged, this, &CTechInfoDlg::UpdateMemoryButtons);
    OnNodeSelected();
    UpdateMemoryButtons();
}

void CTechInfoDlg::OnNodeSelected()
{
    QListWidgetItem* item = m_nodes->currentItem();
    if (!item || !item->isSelected())
        return;
    CNeuron* node = m_doc.GetNodeList().GetAt(item->data(Qt::UserRole).toInt());
    if (!node)
        return;
    m_node = node;
    FillProperties(m_nodeInfo, NodeProperties(*node));
    const QSignalBlocker block(m_nvs);
    m_nvs->clear();
    m_nvInfo->clear();
    for (const std::string& text : NvListTexts(*node))
        m_nvs->addItem(QString::fromStdString(text));
}

void CTechInfoDlg::OnNvSelected()
{
    const int row = m_nvs->currentRow();
    const CNetVar* nv = m_node && row >= 0 ? m_node->GetNetVar(row) : nullptr;
    if (nv)
        FillProperties(m_nvInfo, NvProperties(*m_node, *nv));
}

void CTechInfoDlg::UpdateMemoryButtons()
{
    const std::string address = m_address->text().toStdString();
    m_get->setEnabled(IsMemoryGetEnabled(address));
    m_set->setEnabled(IsMemorySetEnabled(address, m_value->text().toStdString(), m_count->text().toInt()));
}

bool CTechInfoDlg::TakeCount(int& count)
{
    bool ok = false;
    count = m_count->text().trimmed().toInt(&ok);
    if (ok && count >= 1 && count <= 32)
        return true;
    const QString text = "Please enter an integer between 1 and 32.";
    if (m_showMessage)
        m_showMessage(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
    m_count->setFocus();
    m_count->selectAll();
    return false;
}

void CTechInfoDlg::Beep()
{
    ++m_beeps;
    QApplication::beep();
}

void CTechInfoDlg::OnGet()
{
    int count = 0;
    if (!TakeCount(count))
        return;
    std::string hex;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ICaptureContext& context = m_doc.GetContext();
    const std::string address = m_address->text().toStdString();
    const CNeuron* node = m_node;
    const auto get = [&context, node, address, count](std::string& out) {
        CNetMgmt nm(context);
        return MemoryGet(nm, node, address, count, out);
    };
    bool ok = false;
    if (CLinkJobs* jobs = CLinkJobs::Of(context)) {
        const auto answer = jobs->RunWaiting<std::pair<bool, std::string>>([get] {
            std::pair<bool, std::string> result;
            result.first = get(result.second);
            return result;
        });
        ok = answer.first;
        hex = answer.second;
    } else {
        ok = get(hex);
    }
    QApplication::restoreOverrideCursor();
    if (ok)
        m_value->setText(QString::fromStdString(hex));
    else
        Beep();
}

void CTechInfoDlg::OnSet()
{
    int count = 0;
    if (!TakeCount(count))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ICaptureContext& context = m_doc.GetContext();
    const CNeuron* node = m_node;
    const std::string address = m_address->text().toStdString();
    const std::string value = m_value->text().toStdString();
    const auto set = [&context, node, address, value, count] {
        CNetMgmt nm(context);
        return MemorySet(nm, node, address, value, count);
    };
    CLinkJobs* jobs = CLinkJobs::Of(context);
    const bool ok = jobs ? jobs->RunWaiting<bool>(set) : set();
    QApplication::restoreOverrideCursor();
    if (!ok)
        Beep();
}
