#pragma once
// The About box: version, legal notice and the analyzer's identification.

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // identify: asks the analyzer link who it is (its identification or the reason it
    // cannot be reached); runs during the dialog's initialisation.
    CAboutDlg(const std::function<std::string()>& identify, QWidget* parent = nullptr);

    QString FirmwareText() const;
    QString VersionLine() const;
    QString LegalNotice() const;

private:
    QLineEdit* m_firmware = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_legal = nullptr;
};
