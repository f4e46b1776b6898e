#include "gui/filters/filter_group_dlg.h"

#include "core/capture/kuv_doc.h"
#include "core/filters/filt_def.h"
#include "core/capture/filter_doc.h"
#include "gui/filters/filter_editing.h"
#include "core/filters/lon_filter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CFilterGroupDlg::CFilterGroupDlg(CKuvDoc& doc, FilterExec exec, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_exec(std::move(exec))
{
    setWindowTitle("Filter Group Definition");
    setObjectName("FilterGroupDlg");

    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel("List of used Filters / Triggers", this));
    m_entries = new QListWidget(this);
    m_entries->setObjectName("entries");
    m_entries->setMinimumWidth(420);
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    m_entries->setFont(mono);
    top->addWidget(m_entries, 1);

    auto* row = new QHBoxLayout;
    m_remove = new QPushButton("Remove", this);
    m_remove->setObjectName("remove");
    m_remove->setAutoDefault(false);
    m_add = new QComboBox(this);
    m_add->setObjectName("add");
    m_action = new QComboBox(this);
    m_action->setObjectName("action");
    for (int i = 0; i < CFiltDef::kActionCount; ++i)
        m_action->addItem(ActionListText(i));
    m_condition = new QComboBox(this);
    m_condition->setObjectName("condition");
    m_condition->addItem(ConditionListText(CFiltDef::kEqual));
    m_condition->addItem(ConditionListText(CFiltDef::kUnequal));
    row->addWidget(m_remove);
    row->addWidget(m_add, 1);
    row->addWidget(m_action);
    row->addWidget(m_condition);
    top->addLayout(row);

    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel("Post trigger:", this));
    m_postTrigger = new QLineEdit(this);
    m_postTrigger->setObjectName("postTrigger");
    m_postTrigger->setText(QString::number(doc.GetPostTriggerCount()));
    counts->addWidget(m_postTrigger);
    m_occurrenceLabel = new QLabel("Occurance:", this);
    m_occurrence = new QLineEdit(this);
    m_occurrence->setObjectName("occurrence");
    m_occurrence->setText(QString::number(doc.GetOccurrenceCount()));
    counts->addWidget(m_occurrenceLabel);
    counts->addWidget(m_occurrence);
    counts->addStretch();
    m_activate = new QPushButton("Activate", this);
    m_activate->setObjectName("activate");
    m_activate->setAutoDefault(false);
    m_ok = new QPushButton("OK", this);
    m_ok->setObjectName("ok");
    m_ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    cancel->hide();
    counts->addWidget(m_activate);
    counts->addWidget(m_ok);
    counts->addWidget(cancel);
    top->addLayout(counts);

    // The add list: "Add..." first, then every filter by name.
    m_add->addItem("Add...", QVariant::fromValue<quintptr>(0));
    for (CLON_Filter* filter : doc.GetFilterSet().SortedFilters(false))
        m_add->addItem(QString::fromStdString(filter->m_name), QVariant::fromValue(reinterpret_cast<quintptr>(filter)));

    connect(m_add, &QComboBox::activated, this, &CFilterGroupDlg::AddFilterAt);
    connect(m_remove, &QPushButton::clicked, this, &CFilterGroupDlg::OnRemove);
    connect(m_entries, &QListWidget::currentRowChanged, this, [this](int index) {
        if (!m_updating)
            UpdateControls();
        (void)index;
    });
    connect(m_entries, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OnEditEntry(m_entries->row(item)); });
    connect(m_action, &QComboBox::activated, this, [this](int action) {
        if (CFiltDef* entry = Entry(SelectedEntry())) {
            entry->SetAction(action);
            m_entries->currentItem()->setText(QString::fromStdString(entry->GetLineText()));
            UpdateControls();
        }
    });
    connect(m_condition, &QComboBox::activated, this, [this](int condition) {
        if (CFiltDef* entry = Entry(SelectedEntry())) {
            entry->SetCondition(condition == 0 ? CFiltDef::kEqual : CFiltDef::kUnequal);
            m_entries->currentItem()->setText(QString::fromStdString(entry->GetLineText()));
            UpdateControls();
        }
    });
    connect(m_activate, &QPushButton::clicked, this, &CFilterGroupDlg::OnActivate);
    connect(m_ok, &QPushButton::clicked, this, &CFilterGroupDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFilterGroupDlg::reject);

    RebuildLines();
    if (m_entries->count() > 0)
        SelectEntry(0);
    UpdateControls();
}

CFiltDef* CFilterGroupDlg::Entry(int index) const
{
    return index >= 0 ? m_doc.GetFilterSet().Group().GetAt(static_cast<std::size_t>(index)) : nullptr;
}

int CFilterGroupDlg::SelectedEntry() const
{
    const auto* item = m_entries->currentItem();
    return item && item->isSelected() ? m_entries->currentRow() : -1;
}

void CFilterGroupDlg::RebuildLines()
{
    m_updating = true;
    m_entries->clear();
    for (const auto& entry : m_doc.GetFilterSet().Group())
        m_entries->addItem(QString::fromStdString(entry->GetLineText()));
    m_entries->setCurrentRow(-1);
    m_updating = false;
}

void CFilterGroupDlg::SelectEntry(int index)
{
    m_entries->setCurrentRow(index);
    UpdateControls();
}

void CFilterGroupDlg::UpdateControls()
{
    CFiltDef* entry = Entry(SelectedEntry());
    m_remove->setVisible(entry != nullptr);
    m_action->setVisible(entry != nullptr);
    m_condition->setVisible(entry != nullptr);
    if (entry) {
        m_action->setCurrentIndex(entry->GetAction());
        m_condition->setCurrentIndex(entry->IsUnequal() ? 1 : 0);
    }
    const bool trigger = entry && (entry->IsTrigger() || entry->IsPunchOutTrigger());
    m_occurrenceLabel->setVisible(trigger);
    m_occurrence->setVisible(trigger);
    m_add->setVisible(m_doc.GetFilterSet().CanAddGroupEntry());
}

void CFilterGroupDlg::AddFilterAt(int addIndex)
{
    auto* filter = reinterpret_cast<CLON_Filter*>(m_add->itemData(addIndex).value<quintptr>());
    m_add->setCurrentIndex(0);
    if (!filter || !m_doc.GetFilterSet().CanAddGroupEntry())
        return;
    CFiltDef* entry = m_doc.GetFilterSet().AddGroupEntry(&m_doc, filter);
    m_updating = true;
    m_entries->addItem(QString::fromStdString(entry->GetLineText()));
    m_updating = false;
    SelectEntry(m_entries->count() - 1);
}

void CFilterGroupDlg::OnRemove()
{
    const int index = SelectedEntry();
    if (index < 0)
        return;
    // Releases the entry's use of its filter and destroys it.
    m_doc.GetFilterSet().RemoveGroupEntry(static_cast<std::size_t>(index));
    RebuildLines();
    UpdateControls();
}

void CFilterGroupDlg::OnEditEntry(int index)
{
    CFiltDef* entry = Entry(index);
    CLON_Filter* filter = entry ? entry->GetFilter() : nullptr;
    if (!filter || !EditFilter(*filter, m_exec, this))
        return;
    m_doc.SetModifiedFlag();
    if (QListWidgetItem* item = m_entries->item(index))
        item->setText(QString::fromStdString(entry->GetLineText()));
    // The add list shows the new name too.
    for (int i = 1; i < m_add->count(); ++i)
        if (reinterpret_cast<CLON_Filter*>(m_add->itemData(i).value<quintptr>()) == filter)
            m_add->setItemText(i, QString::fromStdString(filter->m_name));
    SelectEntry(index);
}

bool CFilterGroupDlg::StoreCounts(bool activate)
{
    int post = 0;
    int occurrence = 0;
    QString message;
    if (!ReadIntField(m_postTrigger, kMinPostTriggerCount, kMaxPostTriggerCount, post, message)) {
        ShowFilterMessage(m_exec, this, message);
        m_postTrigger->setFocus();
        return false;
    }
    if (!ReadIntField(m_occurrence, kMinOccurrenceCount, kMaxOccurrenceCount, occurrence, message)) {
        ShowFilterMessage(m_exec, this, message);
        m_occurrence->setFocus();
        return false;
    }
    return EndFilterGroupDialog(m_doc, post, occurrence, activate);
}

void CFilterGroupDlg::done(int)
{
    // OK, Escape and the close box alike keep the changes.
    if (StoreCounts(false))
        QDialog::done(QDialog::Accepted);
}

void CFilterGroupDlg::OnActivate()
{
    if (StoreCounts(true))
        QDialog::done(QDialog::Accepted);
}
