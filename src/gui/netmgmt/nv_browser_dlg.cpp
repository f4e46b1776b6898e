#include "gui/netmgmt/nv_browser_dlg.h"
#include "gui/netmgmt/node_list_box.h"

#include "core/capture/kuv_doc.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "gui/shell/link_jobs.h"
#include "core/netmgmt/nv_ops.h"
#include "gui/shell/command_table.h"
#include "gui/shell/dialog_fields.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

void CNvValueEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    if (onDoubleClick)
        onDoubleClick();
}

CNvBrowserDlg::CNvBrowserDlg(CKuvDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc)
{
    setWindowTitle("NV Browser");
    setObjectName("CNvBrowserDlg");
    m_nodes = new QListWidget(this);
    m_nodes->setObjectName("nodeList");
    m_nvs = new QListWidget(this);
    m_nvs->setObjectName("nvList");
    m_direction = NamedLineEdit("directionEdit", this);
    m_length = NamedLineEdit("lengthEdit", this);
    m_group = NamedLineEdit("groupEdit", this);
    m_value = NamedLineEdit("valueEdit", this);
    m_type = NamedLineEdit("typeEdit", this);
    m_selfDoc = NamedLineEdit("selfDocEdit", this);
    m_setValue = new CNvValueEdit(this);
    m_setValue->setObjectName("newValueEdit");
    m_setValue->onDoubleClick = [this] { OnNormalize(); };
    m_set = new QPushButton("Set", this);
    m_set->setObjectName("setValueButton");
    m_set->setAutoDefault(false);
    auto* close = new QPushButton("&Close", this);
    close->setObjectName("closeButton");
    connect(m_set, &QPushButton::clicked, this, &CNvBrowserDlg::OnSet);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* lists = new QHBoxLayout;
    auto* nodeCol = new QVBoxLayout;
    nodeCol->addWidget(new QLabel("Node", this));
    nodeCol->addWidget(m_nodes);
    auto* nvCol = new QVBoxLayout;
    nvCol->addWidget(new QLabel("NVs", this));
    nvCol->addWidget(m_nvs);
    lists->addLayout(nodeCol, 3);
    lists->addLayout(nvCol, 2);
    auto* grid = new QGridLayout;
    int row = 0;
    for (auto [label, edit] : {std::pair<const char*, QLineEdit*>{"Direction:", m_direction},
                               {"Length:", m_length},
                               {"Group:", m_group},
                               {"Value:", m_value}}) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(edit, row++, 1);
    }
    grid->addWidget(m_set, row, 0);
    grid->addWidget(m_setValue, row++, 1);
    m_setStatus = new QLabel(this);
    m_setStatus->setObjectName("setStatus");
    m_setStatus->setStyleSheet("color: #c00000;");
    m_setStatus->setWordWrap(true);
    m_setStatus->hide();
    grid->addWidget(m_setStatus, row++, 1);
    connect(m_setValue, &QLineEdit::textEdited, m_setStatus, &QLabel::hide);
    grid->addWidget(new QLabel("Type:", this), row, 0);
    grid->addWidget(m_type, row++, 1);
    grid->addWidget(new QLabel("Self Doc:", this), row, 0);
    grid->addWidget(m_selfDoc, row++, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(grid);
    layout->addLayout(bottom);
    resize(620, 520);

    FillNodeListBox(*m_nodes, doc.GetNodeList(), doc.GetCurrentNode());
    m_set->setEnabled(false);
    connect(m_nodes, &QListWidget::itemSelectionChanged, this, &CNvBrowserDlg::OnNodeSelected);
    connect(m_nvs, &QListWidget::itemSelectionChanged, this, &CNvBrowserDlg::OnNvSelected);
    m_nvs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_nvs, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QMenu* menu = BuildNvContextMenu(pos)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_nvs->viewport()->mapToGlobal(pos));
        }
    });
    OnNodeSelected();
}

QMenu* CNvBrowserDlg::BuildNvContextMenu(const QPoint& pos)
{
    QListWidgetItem* item = m_nvs->itemAt(pos);
    if (!item)
        return nullptr;
    m_nvs->setCurrentItem(item);
    if (!m_nv)
        return nullptr;
    auto* menu = new QMenu(this);
    const SCommandRow& row = CommandRow(ECommandId::ShowTrend);
    QAction* show = menu->addAction(QString::fromUtf8(row.menuText));
    show->setStatusTip(PromptText(row));
    connect(show, &QAction::triggered, this, [this] {
        m_trendNv = m_nv;
        accept();
    });
    return menu;
}

void CNvBrowserDlg::OnNodeSelected()
{
    for (QLineEdit* edit : {m_direction, m_length, m_group, m_value, m_type})
        edit->clear();
    m_set->setEnabled(false);
    {
        const QSignalBlocker block(m_nvs);
        m_nvs->clear();
    }
    m_setValue->clear();
    m_selfDoc->clear();
    m_nv = nullptr;
    m_node = nullptr;
    QListWidgetItem* item = m_nodes->currentItem();
    if (!item || !item->isSelected())
        return;
    m_node = m_doc.GetNodeList().GetAt(item->data(Qt::UserRole).toInt());
    if (!m_node)
        return;
    const QSignalBlocker block(m_nvs);
    for (const std::string& text : NvListTexts(*m_node))
        m_nvs->addItem(QString::fromStdString(text));
}

void CNvBrowserDlg::OnNvSelected()
{
    m_setStatus->hide();
    m_value->clear();
    m_type->clear();
    const int row = m_nvs->currentRow();
    m_nv = m_node && row >= 0 ? m_node->GetNetVar(row) : nullptr;
    if (!m_nv)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CNvView view;
    ICaptureContext& context = m_doc.GetContext();
    if (CLinkJobs* jobs = CLinkJobs::Of(context)) {
        // polled into a copy on the link thread; the record takes the value here
        auto copy = std::make_shared<CNetVar>(*m_nv);
        const CSNVTioFmt& formatter = m_formatter;
        view = jobs->RunWaiting<CNvView>([&context, copy, &formatter] {
            CNetMgmt nm(context);
            return SelectNv(nm, *copy, formatter);
        });
        if (m_nv && m_node && m_node->GetNetVar(row) == m_nv)
            *m_nv = *copy;
    } else {
        CNetMgmt nm(context);
        view = SelectNv(nm, *m_nv, m_formatter);
    }
    QApplication::restoreOverrideCursor();
    m_direction->setText(QString::fromStdString(view.direction));
    m_length->setText(QString::fromStdString(view.length));
    m_group->setText(QString::fromStdString(view.group));
    m_selfDoc->setText(QString::fromStdString(view.selfDoc));
    m_type->setText(QString::fromStdString(view.type));
    m_value->setText(QString::fromStdString(view.value));
    if (view.polled)
        m_setValue->setText(QString::fromStdString(view.value));
    else
        m_setValue->clear();
    m_setValue->setEnabled(view.editEnabled);
    if (view.beep) {
        ++m_beeps;
        QApplication::beep();
    } else {
        m_set->setEnabled(view.setEnabled);
    }
    if (!view.polled || !view.editEnabled)
        m_set->setEnabled(false);
}

void CNvBrowserDlg::OnSet()
{
    if (!m_nv)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string text = m_setValue->text().toStdString();
    ENvSetResult result;
    ICaptureContext& context = m_doc.GetContext();
    if (CLinkJobs* jobs = CLinkJobs::Of(context)) {
        auto copy = std::make_shared<CNetVar>(*m_nv);
        const CSNVTioFmt& formatter = m_formatter;
        result = jobs->RunWaiting<ENvSetResult>([&context, copy, &formatter, text] {
            CNetMgmt nm(context);
            return SetNvValue(nm, *copy, formatter, text);
        });
    } else {
        CNetMgmt nm(context);
        result = SetNvValue(nm, *m_nv, m_formatter, text);
    }
    QApplication::restoreOverrideCursor();
    const QString problem = QString::fromStdString(NvSetResultText(result, *m_nv, m_formatter, text));
    m_setStatus->setText(problem);
    m_setStatus->setVisible(!problem.isEmpty());
    if (result == ENvSetResult::Sent)
        OnNvSelected();
}

void CNvBrowserDlg::OnNormalize()
{
    if (!m_nv)
        return;
    std::string text = m_setValue->text().toStdString();
    if (NormalizeNvText(*m_nv, m_formatter, text))
        m_setValue->setText(QString::fromStdString(text));
}
