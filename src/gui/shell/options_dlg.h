#pragma once
// The Options dialog: the LogFile page and, with the serial analyzer, the Connection page.

#include "gui/shell/page_tree_dlg.h"

#include <functional>

class QCheckBox;
class QLineEdit;
class CConnectOptDlg;

class COptionsPage1 : public CPageDialog {
    Q_OBJECT
public:
    explicit COptionsPage1(QWidget* parent = nullptr);

    QString m_directory;
    bool m_active = false;

    // The folder browser; replaceable so that tests need no file dialog.
    std::function<QString(QWidget*, const QString&)> m_browseFolder;

    void OnInitPage() override;
    void OnOK() override;

    QLineEdit* DirectoryEdit() const { return m_edit; }
    QCheckBox* ActiveBox() const { return m_check; }
    void Browse();

private:
    QLineEdit* m_edit = nullptr;
    QCheckBox* m_check = nullptr;
};

class COptionsDlg : public CPageTreeDlg {
    Q_OBJECT
public:
    // serialAnalyzer: the link is the serial analyzer (device kind 0).
    COptionsDlg(bool serialAnalyzer, QWidget* parent = nullptr);
    ~COptionsDlg() override;

    COptionsPage1* LogFilePage() const { return m_logFile; }
    CConnectOptDlg* ConnectionPage() const { return m_connection; }  // null with a driver link

private:
    COptionsPage1* m_logFile;
    CConnectOptDlg* m_connection = nullptr;
};
