#pragma once
// A small INI file reader (devices.ini, drivers.ini): "[section]" lines, "key = value"
// lines, ';' or '#' comment lines.

#include <string>
#include <utility>
#include <vector>

struct CIniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // in file order

    // Value of key (compared ignoring case); empty when absent.
    const std::string* Find(const std::string& key) const;
};

class CIniFile {
public:
    // Reads the file; false when it cannot be read (the contents stay empty).
    bool Load(const std::string& path);
    void Parse(const std::string& text);

    const std::vector<CIniSection>& Sections() const { return m_sections; }
    const CIniSection* FindSection(const std::string& name) const;

private:
    std::vector<CIniSection> m_sections;
};

// $XDG_CONFIG_HOME, or $HOME/.config when it is not set.
std::string ConfigHomeDir();
