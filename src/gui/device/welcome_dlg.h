#pragma once
// The Welcome dialog: chooses the analyzer device of this run.

#include "core/device/device_list.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;

class CWelcomeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kSimulatorLabel = "KUV simulator";

    // devices: the list of the core; the simulator entry is appended after it.
    // preferredLabel: the item to select at first (empty: the first item).
    CWelcomeDlg(const CDeviceList& devices, const QString& preferredLabel, QWidget* parent = nullptr);

    // Results, filled by OK.
    QString DeviceType() const { return m_deviceType; }
    QString DeviceName() const { return m_deviceName; }
    QString DeviceLabel() const { return m_deviceLabel; }
    bool IsSimulator() const { return m_simulator; }

    QComboBox* DeviceCombo() const { return m_combo; }
    // Why OK did not close the dialog ("No device named 'COM3'"); hidden otherwise.
    QLabel* ErrorLabel() const { return m_error; }

    void accept() override;

private:
    std::vector<CDeviceEntry> m_entries;  // the device list, simulator last
    QComboBox* m_combo = nullptr;
    QLabel* m_error = nullptr;
    QString m_deviceType;
    QString m_deviceName;
    QString m_deviceLabel;
    bool m_simulator = false;
};
