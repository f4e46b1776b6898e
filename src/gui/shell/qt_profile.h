#pragma once
// The profile of the desktop application: section [KUV] of
// $XDG_CONFIG_HOME/quintar/quintar.ini, kept by QSettings.

#include "core/base/profile.h"

#include <QSettings>
#include <QString>
#include <memory>
#include <mutex>

class CQtProfile : public CProfile {
public:
    // path: the INI file; empty = the default place.
    explicit CQtProfile(const QString& path = QString());

    static QString DefaultPath();

    int GetInt(const std::string& key, int defaultValue) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue) const override;
    void SetInt(const std::string& key, int value) override;
    void SetString(const std::string& key, const std::string& value) override;

    // For the application's own groups (recent files): f gets the settings under the
    // profile's lock, as the link thread reads the profile too (a group begun here would
    // otherwise be the prefix of its keys).
    template <class F>
    auto WithSettings(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(*m_settings);
    }

    // While set, every "PORTn" reads as this device (the simulator's pty for this run);
    // nothing of it is written to the file.
    void SetPortOverride(const std::string& device);
    std::string PortOverride() const;

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    std::string m_portOverride;
};
