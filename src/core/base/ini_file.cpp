#include "core/base/ini_file.h"

#include "core/base/text_util.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string Unquote(const std::string& s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

const std::string* CIniSection::Find(const std::string& key) const
{
    for (const auto& [k, v] : values) {
        if (EqualsNoCase(k, key))
            return &v;
    }
    return nullptr;
}

bool CIniFile::Load(const std::string& path)
{
    m_sections.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
    return true;
}

void CIniFile::Parse(const std::string& text)
{
    m_sections.clear();
    std::istringstream lines(text);
    std::string line;
    CIniSection* current = nullptr;
    while (std::getline(lines, line)) {
        line = std::string(TrimSpace(line));
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos)
                continue;
            m_sections.push_back({std::string(TrimSpace(line.substr(1, close - 1))), {}});
            current = &m_sections.back();
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !current)
            continue;
        current->values.emplace_back(Unquote(std::string(TrimSpace(line.substr(0, eq)))),
                                     Unquote(std::string(TrimSpace(line.substr(eq + 1)))));
    }
}

const CIniSection* CIniFile::FindSection(const std::string& name) const
{
    for (const auto& section : m_sections) {
        if (EqualsNoCase(section.name, name))
            return &section;
    }
    return nullptr;
}

std::string ConfigHomeDir()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}
