#pragma once
// "Filters" (dialog 137): the document's filter list, with new, modify and delete.

#include "gui/filters/filter_dlg_util.h"

#include <QDialog>

class CKuvDoc;
class CLON_Filter;
class QCheckBox;
class QListWidget;
class QPushButton;

class CFiltersDlg : public QDialog {
    Q_OBJECT
public:
    CFiltersDlg(CKuvDoc& doc, FilterExec exec = {}, QWidget* parent = nullptr);

    CLON_Filter* Current() const { return m_current; }
    QListWidget* List() const { return m_list; }
    QCheckBox* UnusedOnlyCheck() const { return m_unusedOnly; }
    QPushButton* NewNvButton() const { return m_newNv; }
    QPushButton* NewAddressButton() const { return m_newAddress; }
    QPushButton* ModifyButton() const { return m_modify; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* CloseButton() const { return m_close; }

    void OnNew(int kind);
    void OnModify();
    void OnDelete();

private:
    void Fill();
    void OnSelectionChanged();
    void UpdateEnabling();

    CKuvDoc& m_doc;
    FilterExec m_exec;
    CLON_Filter* m_current = nullptr;
    bool m_filling = false;

    QListWidget* m_list = nullptr;
    QCheckBox* m_unusedOnly = nullptr;
    QPushButton* m_newNv = nullptr;
    QPushButton* m_newAddress = nullptr;
    QPushButton* m_modify = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_close = nullptr;
};
