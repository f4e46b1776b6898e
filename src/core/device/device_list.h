#pragma once
// The analyzer devices offered at start-up: the serial analyzer first, then every
// driver interface registered in devices.ini.

#include <string>
#include <vector>

struct CDeviceEntry {
    std::string label;  // shown in the device combo
    std::string type;   // "KUV" serial analyzer, "VNI" driver interface
    std::string name;   // driver device name; empty for the serial analyzer
};

// Cuts a device name before its last dot, unless a backslash follows that dot or the dot
// lies in a directory of the path rather than in its last component.
std::string CutDeviceName(const std::string& value);

class CDeviceList {
public:
    static constexpr size_t kMaxLabelLength = 64;
    static constexpr size_t kMaxNameLength = 127;

    // "KUV on COM" alone.
    CDeviceList();

    // The serial entry, then one entry per section of the files that has a readable
    // "device name" value. A section of a later file whose name was seen already is
    // skipped. Files that cannot be read add nothing.
    void Load(const std::vector<std::string>& paths);
    // $XDG_CONFIG_HOME/lonworks/devices.ini, then /etc/lonworks/devices.ini.
    void LoadDefault();
    void AddText(const std::string& iniText);
    void Add(const CDeviceEntry& entry) { m_entries.push_back(entry); }

    static std::vector<std::string> DefaultPaths();

    const std::vector<CDeviceEntry>& Entries() const { return m_entries; }

private:
    void AddSections(const class CIniFile& file);

    std::vector<CDeviceEntry> m_entries;
};
