#include "gui/device/connect_opt_dlg.h"

#include "core/device/serial_devices.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CConnectOptDlg::CConnectOptDlg(QWidget* parent) : CPageDialog("Connection", parent)
{
    for (int i = 0; i < kPorts; ++i)
        m_portPaths << QString();

    auto* group = new QGroupBox("Quintar Analyzer connection", this);
    m_portCombo = new QComboBox(group);
    m_portCombo->setObjectName("portCombo");
    for (int i = 1; i <= kPorts; ++i)
        m_portCombo->addItem(QString("COM%1").arg(i));

    m_deviceCombo = new QComboBox(group);
    m_deviceCombo->setObjectName("portDevice");
    m_deviceCombo->setEditable(true);
    m_deviceCombo->setInsertPolicy(QComboBox::NoInsert);
    m_deviceCombo->setMinimumWidth(220);
    for (const auto& dev : ListSerialDevices())
        m_deviceCombo->addItem(QString::fromStdString(dev));
    m_deviceHint = new QLabel(group);
    m_deviceHint->setStyleSheet("color: palette(dark);");

    auto* test = new QPushButton("Test connection", group);
    test->setObjectName("testConnection");

    auto* form = new QFormLayout;
    form->addRow("Serial port:", m_portCombo);
    form->addRow("Device:", m_deviceCombo);
    form->addRow(QString(), m_deviceHint);
    m_noteLabel = new QLabel(group);
    m_noteLabel->setObjectName("note");
    m_noteLabel->setWordWrap(true);
    m_noteLabel->hide();
    auto* box = new QVBoxLayout(group);
    box->addLayout(form);
    box->addWidget(m_noteLabel);
    box->addWidget(test, 0, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    layout->addStretch(1);

    connect(m_portCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Keep what was typed for the port shown before.
        KeepDeviceOf(m_shownPort);
        ShowDeviceOf(index);
    });
    connect(test, &QPushButton::clicked, this, [this] {
        ReadControls();
        if (m_testConnection)
            m_testConnection(m_comPort, m_portPaths);
    });
}

void CConnectOptDlg::ShowDeviceOf(int index)
{
    m_shownPort = index;
    if (index < 0 || index >= kPorts)
        return;
    const QString fallback = QString::fromStdString(DefaultSerialDevice(index + 1));
    m_deviceCombo->setEditText(m_portPaths[index].isEmpty() ? fallback : m_portPaths[index]);
    m_deviceHint->setText(QString("COM%1 without a device of its own is %2").arg(index + 1).arg(fallback));
}

void CConnectOptDlg::OnInitPage()
{
    const int index = m_comPort - 1;
    m_shownPort = -1;
    m_portCombo->setCurrentIndex(index >= 0 && index < kPorts ? index : -1);
    m_noteLabel->setText(m_note);
    m_noteLabel->setVisible(!m_note.isEmpty());
    ShowDeviceOf(m_portCombo->currentIndex());
}

void CConnectOptDlg::KeepDeviceOf(int index)
{
    if (index < 0 || index >= kPorts)
        return;
    QString path = m_deviceCombo->currentText().trimmed();
    // The default device needs no entry of its own.
    if (path == QString::fromStdString(DefaultSerialDevice(index + 1)))
        path.clear();
    m_portPaths[index] = path;
}

void CConnectOptDlg::ReadControls()
{
    const int index = m_portCombo->currentIndex();
    m_comPort = index + 1;
    KeepDeviceOf(index);
}

void CConnectOptDlg::OnOK()
{
    ReadControls();
}
