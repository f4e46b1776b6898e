#include "core/device/device_list.h"

#include "core/base/ini_file.h"
#include "core/base/text_util.h"

#include <algorithm>

std::string CutDeviceName(const std::string& value)
{
    const size_t dot = value.rfind('.');
    if (dot == std::string::npos)
        return value;
    // only the last path component is cut: "/run/lon.d/lon1" stays whole
    const size_t slash = value.rfind('/');
    if (slash != std::string::npos && slash > dot)
        return value;
    if (dot + 1 < value.size() && value[dot + 1] == '\\')
        return value;
    return value.substr(0, dot);
}

CDeviceList::CDeviceList()
{
    m_entries.push_back({"KUV on COM", "KUV", ""});
}

std::vector<std::string> CDeviceList::DefaultPaths()
{
    return {ConfigHomeDir() + "/lonworks/devices.ini", "/etc/lonworks/devices.ini"};
}

void CDeviceList::LoadDefault()
{
    Load(DefaultPaths());
}

void CDeviceList::Load(const std::vector<std::string>& paths)
{
    for (const auto& path : paths) {
        CIniFile file;
        if (file.Load(path))
            AddSections(file);
    }
}

void CDeviceList::AddText(const std::string& iniText)
{
    CIniFile file;
    file.Parse(iniText);
    AddSections(file);
}

void CDeviceList::AddSections(const CIniFile& file)
{
    for (const auto& section : file.Sections()) {
        if (section.name.empty() || section.name.size() > kMaxLabelLength)
            continue;
        const bool seen = std::any_of(m_entries.begin() + 1, m_entries.end(),
                                      [&](const CDeviceEntry& e) { return EqualsNoCase(e.label, section.name); });
        if (seen)
            continue;
        const std::string* value = section.Find("device name");
        if (!value || value->size() > kMaxNameLength)
            continue;
        m_entries.push_back({section.name, "VNI", CutDeviceName(*value)});
    }
}
