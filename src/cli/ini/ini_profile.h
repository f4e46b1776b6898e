#pragma once
// The application profile kept with QSettings in an INI file:
// $XDG_CONFIG_HOME/quintar/quintar.ini (~/.config when unset), section [KUV].
// Built into the module quintar-ini.so, which the CLI loads only when a command needs the
// profile, so that the other commands start without QtCore.

#include "core/base/profile.h"

#include <memory>
#include <string>

class QSettings;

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

// The module's entry point: a new profile on the default file, owned by the caller.
extern "C" CProfile* QuintarCreateIniProfile();
// Its type, for the loader.
using QuintarCreateIniProfileFunction = CProfile* (*)();
