#include "gui/filters/choose_filter_dlg.h"

#include "core/filters/lon_filter.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CChooseFilterDlg::CChooseFilterDlg(const CmyList<CLON_Filter>& filters, bool unusedOnly, QWidget* parent)
    : QDialog(parent), m_filters(filters)
{
    setWindowTitle("Choose Filter");
    setObjectName("ChooseFilterDlg");
    auto* top = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("filters");
    m_list->setSortingEnabled(true);
    for (const auto& filter : filters) {
        if (unusedOnly && filter->AdjustUseCount(0) > 0)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(filter->m_name));
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(filter.get())));
        m_list->addItem(item);
    }
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
    top->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CChooseFilterDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CChooseFilterDlg::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CChooseFilterDlg::accept);
}

void CChooseFilterDlg::accept()
{
    const auto selected = m_list->selectedItems();
    m_chosen = selected.isEmpty()
                   ? nullptr
                   : reinterpret_cast<CLON_Filter*>(selected.first()->data(Qt::UserRole).value<quintptr>());
    m_position = m_chosen ? static_cast<int>(m_filters.Find(m_chosen)) : -1;
    if (m_position < 0)
        m_chosen = nullptr;
    QDialog::accept();
}
