#include "core/link/ldv_ini.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string Unquote(const std::string& s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

const std::string* CIniSection::Find(const std::string& key) const
{
    for (const auto& [k, v] : values) {
        if (EqualsIgnoringCase(k, key))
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
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos)
                continue;
            m_sections.push_back({Trim(line.substr(1, close - 1)), {}});
            current = &m_sections.back();
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !current)
            continue;
        current->values.emplace_back(Unquote(Trim(line.substr(0, eq))), Unquote(Trim(line.substr(eq + 1))));
    }
}

const CIniSection* CIniFile::FindSection(const std::string& name) const
{
    for (const auto& section : m_sections) {
        if (EqualsIgnoringCase(section.name, name))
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
