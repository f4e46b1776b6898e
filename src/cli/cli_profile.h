#pragma once
// The application profile kept with QSettings in an INI file:
// $XDG_CONFIG_HOME/quintar/quintar.ini (~/.config when unset), section [KUV].

#include "app/profile.h"

#include <memory>
#include <string>

class QSettings;

// The profile the CLI uses: the INI file (an in-memory profile when built without Qt).
std::shared_ptr<CProfile> OpenCliProfile();

#ifdef QUINTAR_HAVE_QT

class CIniProfile : public CProfile {
public:
    // The default file.
    CIniProfile();
    // A given INI file.
    explicit CIniProfile(const std::string& path);
    ~CIniProfile() override;

    static std::string DefaultPath();
    std::string GetPath() const;

    int GetInt(const std::string& key, int defaultValue) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue) const override;
    void SetInt(const std::string& key, int value) override;
    void SetString(const std::string& key, const std::string& value) override;

private:
    std::unique_ptr<QSettings> m_settings;
};
#endif
