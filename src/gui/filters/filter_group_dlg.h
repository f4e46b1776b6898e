#pragma once
// "Filter Group Definition" (dialog 111): the entries of the filter group with their
// actions and conditions, and the trigger's post-trigger and occurrence counts. The
// dialog always ends with OK and keeps every change (Escape and the close box too).

#include "gui/filters/filter_dlg_util.h"

#include <QDialog>

class CFiltDef;
class CKuvDoc;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CFilterGroupDlg : public QDialog {
    Q_OBJECT
public:
    CFilterGroupDlg(CKuvDoc& doc, FilterExec exec = {}, QWidget* parent = nullptr);

    QListWidget* EntryList() const { return m_entries; }
    QPushButton* RemoveButton() const { return m_remove; }
    QComboBox* AddCombo() const { return m_add; }
    QComboBox* ActionCombo() const { return m_action; }
    QComboBox* ConditionCombo() const { return m_condition; }
    QLineEdit* PostTriggerEdit() const { return m_postTrigger; }
    QLabel* OccurrenceLabel() const { return m_occurrenceLabel; }
    QLineEdit* OccurrenceEdit() const { return m_occurrence; }
    QPushButton* ActivateButton() const { return m_activate; }
    QPushButton* OkButton() const { return m_ok; }

    // The selected entry's position, -1 for none.
    int SelectedEntry() const;
    // What the user does: choose in the add list, select a line, remove, double-click.
    void AddFilterAt(int addIndex);
    void SelectEntry(int index);
    void OnRemove();
    void OnEditEntry(int index);
    void OnActivate();

    void done(int result) override;

private:
    void RebuildLines();
    void UpdateControls();
    CFiltDef* Entry(int index) const;
    // Reads both counts and stores them; false (message shown) when one is not acceptable.
    bool StoreCounts(bool activate);

    CKuvDoc& m_doc;
    FilterExec m_exec;
    bool m_updating = false;

    QListWidget* m_entries = nullptr;
    QPushButton* m_remove = nullptr;
    QComboBox* m_add = nullptr;
    QComboBox* m_action = nullptr;
    QComboBox* m_condition = nullptr;
    QLineEdit* m_postTrigger = nullptr;
    QLabel* m_occurrenceLabel = nullptr;
    QLineEdit* m_occurrence = nullptr;
    QPushButton* m_activate = nullptr;
    QPushButton* m_ok = nullptr;
};
