#include "cli/ini/ini_profile.h"

#include <QSettings>
#include <QString>

#include <cstdlib>

namespace {

QString KeyOf(const std::string& key)
{
    return QString::fromLatin1(profile_keys::kSection) + "/" + QString::fromStdString(key);
}

}  // namespace

std::string CIniProfile::DefaultPath()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/quintar/quintar.ini";
}

CIniProfile::CIniProfile() : CIniProfile(DefaultPath()) {}

CIniProfile::CIniProfile(const std::string& path)
    : m_settings(std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat))
{}

CIniProfile::~CIniProfile() = default;

std::string CIniProfile::GetPath() const
{
    return m_settings->fileName().toStdString();
}

int CIniProfile::GetInt(const std::string& key, int defaultValue) const
{
    const QVariant v = m_settings->value(KeyOf(key));
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

std::string CIniProfile::GetString(const std::string& key, const std::string& defaultValue) const
{
    const QVariant v = m_settings->value(KeyOf(key));
    if (!v.isValid())
        return defaultValue;
    return v.toString().toStdString();
}

void CIniProfile::SetInt(const std::string& key, int value)
{
    m_settings->setValue(KeyOf(key), value);
    m_settings->sync();
}

void CIniProfile::SetString(const std::string& key, const std::string& value)
{
    m_settings->setValue(KeyOf(key), QString::fromStdString(value));
    m_settings->sync();
}

CProfile* QuintarCreateIniProfile()
{
    return new CIniProfile();
}
