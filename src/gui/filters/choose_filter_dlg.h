#pragma once
// "Choose Filter" (dialog 115): one filter out of a list, optionally only the unused ones.

#include "core/base/my_list.h"

#include <QDialog>

class CLON_Filter;
class QListWidget;

class CChooseFilterDlg : public QDialog {
    Q_OBJECT
public:
    CChooseFilterDlg(const CmyList<CLON_Filter>& filters, bool unusedOnly, QWidget* parent = nullptr);

    // After OK: the chosen filter and its position in the given list, or none and -1.
    CLON_Filter* Chosen() const { return m_chosen; }
    int ChosenPosition() const { return m_position; }
    QListWidget* List() const { return m_list; }

public slots:
    void accept() override;

private:
    const CmyList<CLON_Filter>& m_filters;
    QListWidget* m_list = nullptr;
    CLON_Filter* m_chosen = nullptr;
    int m_position = -1;
};
