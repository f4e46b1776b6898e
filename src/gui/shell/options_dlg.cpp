#include "gui/shell/options_dlg.h"

#include "gui/device/connect_opt_dlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

COptionsPage1::COptionsPage1(QWidget* parent) : CPageDialog("LogFile", parent)
{
    auto* group = new QGroupBox("Packets LogFile", this);
    m_edit = new QLineEdit(group);
    m_edit->setObjectName("logDirectory");
    auto* browse = new QPushButton("...", group);
    browse->setObjectName("browseButton");
    browse->setFixedWidth(32);
    m_check = new QCheckBox("Active", group);
    m_check->setObjectName("logActive");

    auto* row = new QHBoxLayout;
    row->addWidget(m_edit, 1);
    row->addWidget(browse);
    auto* box = new QVBoxLayout(group);
    box->addLayout(row);
    box->addWidget(m_check);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    layout->addStretch(1);

    m_browseFolder = [](QWidget* parentWidget, const QString& start) {
        return QFileDialog::getExistingDirectory(parentWidget, "Choose a directory :", start,
                                                 QFileDialog::ShowDirsOnly);
    };
    connect(browse, &QPushButton::clicked, this, &COptionsPage1::Browse);
}

void COptionsPage1::OnInitPage()
{
    m_edit->setText(m_directory);
    m_check->setChecked(m_active);
}

void COptionsPage1::OnOK()
{
    m_directory = m_edit->text();
    m_active = m_check->isChecked();
}

void COptionsPage1::Browse()
{
    if (!m_browseFolder)
        return;
    const QString chosen = m_browseFolder(this, m_edit->text());
    if (!chosen.isEmpty())
        m_edit->setText(chosen);
}

COptionsDlg::COptionsDlg(bool serialAnalyzer, QWidget* parent) : CPageTreeDlg(parent)
{
    m_logFile = new COptionsPage1(this);
    AddPage(m_logFile);
    if (serialAnalyzer) {
        m_connection = new CConnectOptDlg(this);
        AddPage(m_connection);
    }
}

COptionsDlg::~COptionsDlg() = default;
