#pragma once
// The profile of the desktop application: section [KUV] of
// $XDG_CONFIG_HOME/quintar/quintar.ini, kept by QSettings.

#include "core/base/profile.h"

#include <QSettings>
#include <QString>
#include <memory>

class CQtProfile : public CProfile {
public:
    // path: the INI file; empty = the default place.
    explicit CQtProfile(const QString& path = QString());

    static QString DefaultPath();

    int GetInt(const std::string& key, int defaultValue) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue) const override;
    void SetInt(const std::string& key, int value) override;
    void SetString(const std::string& key, const std::string& value) override;

    // For the application's own groups (recent files).
    QSettings& Settings() { return *m_settings; }

    // While set, every "PORTn" reads as this device (the simulator's pty for this run);
    // nothing of it is written to the file.
    void SetPortOverride(const std::string& device) { m_portOverride = device; }
    const std::string& PortOverride() const { return m_portOverride; }

private:
    std::unique_ptr<QSettings> m_settings;
    std::string m_portOverride;
};
