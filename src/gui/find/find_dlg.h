#pragma once
// "Find Data in shown Packets" (CFindPacketsDlg) and the small "Find" text dialog
// (CFindTextDlg) used by the node list.

#include "core/capture/find_criteria.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

class CFindPacketsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFindPacketsDlg(const FindCriteria& criteria, QWidget* parent = nullptr);

    // The confirmed criteria (texts lowered); valid after OK.
    const FindCriteria& Criteria() const { return m_criteria; }
    // Shows the range message of a refused value; a message box unless replaced.
    std::function<void(const QString&)> m_showMessage;

    QLineEdit* Edit(int id) const;
    QCheckBox* Check(int id) const;

    void accept() override;

private:
    QLineEdit* AddEdit(int id, const QString& text);
    QCheckBox* AddCheck(int id, const QString& text, bool on);
    // Reads a number edit; false (after the message, with the field focused) when it is
    // not an integer in [low, high].
    bool ReadNumber(int id, int low, int high, int& value);

    FindCriteria m_criteria;
};

class CFindTextDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFindTextDlg(QWidget* parent = nullptr);

    // Set before showing, read after OK (upper case then).
    QString m_text;

    QLineEdit* TextEdit() const { return m_edit; }
    QPushButton* FindButton() const { return m_find; }

    void showEvent(QShowEvent* event) override;

private:
    void OnFind();
    QLineEdit* m_edit;
    QPushButton* m_find;
};
