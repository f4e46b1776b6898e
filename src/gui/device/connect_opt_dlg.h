#pragma once
// The Connection page of the Options dialog: the serial port of the analyzer and the
// device each COM number stands for.

#include "gui/shell/page_tree_dlg.h"

#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;

class CConnectOptDlg : public CPageDialog {
    Q_OBJECT
public:
    static constexpr int kPorts = 6;

    explicit CConnectOptDlg(QWidget* parent = nullptr);

    int m_comPort = 1;        // 1..6
    QStringList m_portPaths;  // "PORTn" of COM1..COM6; empty = the default device

    // "Test connection": set by the Options command; receives the chosen COM number and
    // the device paths as edited.
    std::function<void(int, const QStringList&)> m_testConnection;

    // A line under the port, e.g. that this run works with the simulator.
    QString m_note;

    void OnInitPage() override;
    void OnOK() override;

    QComboBox* PortCombo() const { return m_portCombo; }
    QComboBox* DeviceCombo() const { return m_deviceCombo; }

private:
    void ReadControls();
    void ShowDeviceOf(int index);
    void KeepDeviceOf(int index);

    QComboBox* m_portCombo = nullptr;
    QComboBox* m_deviceCombo = nullptr;
    QLabel* m_deviceHint = nullptr;
    QLabel* m_noteLabel = nullptr;
    int m_shownPort = -1;
};
