#include "gui/shell/about_dlg.h"

#include "core/base/version_info.h"
#include "gui/shell/dialog_fields.h"
#include "gui/shell/icons.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(const std::function<std::string()>& identify, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Quintar Analyzer");
    const CVersionInfo info;

    auto* band = new QFrame(this);
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, Qt::white);
    band->setPalette(pal);
    auto* bandLayout = new QHBoxLayout(band);
    auto* picture = new QLabel(band);
    picture->setPixmap(ProductPicture(48));
    auto* title = new QLabel("Quintar Analyzer", band);
    title->setObjectName("title");
    QFont f("Times New Roman");
    f.setPixelSize(24);
    f.setBold(true);
    title->setFont(f);
    title->setStyleSheet("color: #103c78;");
    bandLayout->addWidget(picture);
    bandLayout->addSpacing(8);
    bandLayout->addWidget(title, 1);
    auto* sunken = new QFrame(this);
    sunken->setFrameShape(QFrame::HLine);
    sunken->setFrameShadow(QFrame::Sunken);

    m_version = new QLabel(QString("Version %1").arg(QString::fromStdString(info.GetVersionText())).trimmed(), this);
    m_version->setObjectName("version");
    m_legal = new QLabel(QString::fromStdString(info.GetVersionString("LegalCopyright")), this);
    m_legal->setObjectName("legal");
    m_legal->setWordWrap(true);
    auto* web = new QLabel("https://quintar-analyzer.example.org", this);
    web->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_firmware = NamedLineEdit("firmware", this);
    m_firmware->setMinimumWidth(240);
    auto* firmwareRow = new QHBoxLayout;
    firmwareRow->addWidget(new QLabel("Firmware Version: ", this));
    firmwareRow->addWidget(m_firmware, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 0);
    body->addWidget(m_version);
    body->addWidget(m_legal);
    body->addWidget(web);
    body->addSpacing(8);
    body->addLayout(firmwareRow);
    body->addWidget(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->addWidget(band);
    outer->addWidget(sunken);
    outer->addLayout(body);

    // The first contact with the device: the identification, or why it cannot be reached.
    if (identify)
        m_firmware->setText(QString::fromStdString(identify()));
}

QString CAboutDlg::FirmwareText() const
{
    return m_firmware->text();
}

QString CAboutDlg::VersionLine() const
{
    return m_version->text();
}

QString CAboutDlg::LegalNotice() const
{
    return m_legal->text();
}
