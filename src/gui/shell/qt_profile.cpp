#include "gui/shell/qt_profile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString KeyPath(const std::string& key)
{
    return QString(profile_keys::kSection) + "/" + QString::fromStdString(key);
}

bool IsPortKey(const std::string& key)
{
    return key.size() > 4 && key.compare(0, 4, "PORT") == 0;
}

}  // namespace

QString CQtProfile::DefaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/quintar/quintar.ini";
}

CQtProfile::CQtProfile(const QString& path)
{
    const QString file = path.isEmpty() ? DefaultPath() : path;
    QDir().mkpath(QFileInfo(file).absolutePath());
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

void CQtProfile::SetPortOverride(const std::string& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_portOverride = device;
}

std::string CQtProfile::PortOverride() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_portOverride;
}

int CQtProfile::GetInt(const std::string& key, int defaultValue) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool ok = false;
    const int value = m_settings->value(KeyPath(key), defaultValue).toInt(&ok);
    return ok ? value : defaultValue;
}

std::string CQtProfile::GetString(const std::string& key, const std::string& defaultValue) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_portOverride.empty() && IsPortKey(key))
        return m_portOverride;
    return m_settings->value(KeyPath(key), QString::fromStdString(defaultValue)).toString().toStdString();
}

void CQtProfile::SetInt(const std::string& key, int value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings->setValue(KeyPath(key), value);
    m_settings->sync();
}

void CQtProfile::SetString(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings->setValue(KeyPath(key), QString::fromStdString(value));
    m_settings->sync();
}
