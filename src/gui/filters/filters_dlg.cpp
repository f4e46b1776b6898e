#include "gui/filters/filters_dlg.h"

#include "core/capture/kuv_doc.h"
#include "core/capture/filter_doc.h"
#include "gui/filters/filter_editing.h"
#include "core/filters/lon_filter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

CLON_Filter* FilterOf(const QListWidgetItem* item)
{
    return item ? reinterpret_cast<CLON_Filter*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

}  // namespace

CFiltersDlg::CFiltersDlg(CKuvDoc& doc, FilterExec exec, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_exec(std::move(exec))
{
    setWindowTitle("Filters");
    setObjectName("FiltersDlg");
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName("filters");
    m_list->setSortingEnabled(true);
    left->addWidget(m_list);
    m_unusedOnly = new QCheckBox("unused filters only", this);
    m_unusedOnly->setObjectName("unusedOnly");
    left->addWidget(m_unusedOnly);
    top->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    const auto button = [this, right](const char* text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        right->addWidget(b);
        return b;
    };
    m_newNv = button("New NV Filter", "newNv");
    m_newAddress = button("New Address Filter", "newAddress");
    m_modify = button("Modify", "modify");
    m_delete = button("Delete", "delete");
    right->addStretch();
    m_close = button("&Close", "close");
    m_close->setDefault(true);
    top->addLayout(right);

    connect(m_newNv, &QPushButton::clicked, this, [this] { OnNew(CLON_Filter::kNvFilter); });
    connect(m_newAddress, &QPushButton::clicked, this, [this] { OnNew(CLON_Filter::kAddressFilter); });
    connect(m_modify, &QPushButton::clicked, this, &CFiltersDlg::OnModify);
    connect(m_delete, &QPushButton::clicked, this, &CFiltersDlg::OnDelete);
    connect(m_close, &QPushButton::clicked, this, &CFiltersDlg::accept);
    connect(m_unusedOnly, &QCheckBox::clicked, this, &CFiltersDlg::Fill);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CFiltersDlg::OnSelectionChanged);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CFiltersDlg::OnModify);
    Fill();
}

void CFiltersDlg::Fill()
{
    m_filling = true;
    m_list->clear();
    const bool unusedOnly = m_unusedOnly->isChecked();
    QListWidgetItem* currentItem = nullptr;
    for (const auto& filter : m_doc.GetFilterSet().Filters()) {
        if (unusedOnly && filter->AdjustUseCount(0) > 0)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(filter->m_name));
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(filter.get())));
        m_list->addItem(item);
        if (filter.get() == m_current)
            currentItem = item;
    }
    if (currentItem)
        m_list->setCurrentItem(currentItem);
    else
        m_list->setCurrentRow(-1);
    m_filling = false;
    UpdateEnabling();
}

void CFiltersDlg::OnSelectionChanged()
{
    if (m_filling)
        return;
    const auto selected = m_list->selectedItems();
    m_current = selected.isEmpty() ? nullptr : FilterOf(selected.first());
    UpdateEnabling();
}

void CFiltersDlg::UpdateEnabling()
{
    const bool selected = !m_list->selectedItems().isEmpty();
    m_modify->setEnabled(selected);
    m_delete->setEnabled(selected);
}

void CFiltersDlg::OnNew(int kind)
{
    if (CLON_Filter* kept = NewFilter(m_doc, kind, true, m_exec, this)) {
        m_current = kept;
        Fill();
    }
}

void CFiltersDlg::OnModify()
{
    if (!m_current)
        return;
    if (EditFilter(*m_current, m_exec, this)) {
        Fill();
        FilterModified(m_doc, true);
    }
}

void CFiltersDlg::OnDelete()
{
    if (!m_current)
        return;
    if (m_current->AdjustUseCount(0) > 0 && !AskFilterQuestion(m_exec, this, kMsgDeleteUsedFilter))
        return;
    int row = -1;
    for (int i = 0; i < m_list->count(); ++i)
        if (FilterOf(m_list->item(i)) == m_current)
            row = i;
    CLON_Filter* doomed = m_current;
    m_current = nullptr;
    m_filling = true;
    if (row >= 0)
        delete m_list->takeItem(row);
    m_filling = false;
    DeleteFilter(m_doc, doomed, true);
    const int count = m_list->count();
    if (count > 0) {
        m_list->setCurrentRow(row >= 0 && row < count ? row : count - 1);
        m_current = FilterOf(m_list->currentItem());
    } else {
        m_list->setCurrentRow(-1);
    }
    UpdateEnabling();
}
