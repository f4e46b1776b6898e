#include "core/base/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

std::string profile_keys::PortKey(int n)
{
    return "PORT" + std::to_string(n);
}

int CMemoryProfile::GetInt(const std::string& key, int defaultValue) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return defaultValue;
    const char* text = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || v < INT_MIN || v > INT_MAX)
        return defaultValue;
    return static_cast<int>(v);
}

std::string CMemoryProfile::GetString(const std::string& key, const std::string& defaultValue) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? defaultValue : it->second;
}

void CMemoryProfile::SetInt(const std::string& key, int value)
{
    m_values[key] = std::to_string(value);
}

void CMemoryProfile::SetString(const std::string& key, const std::string& value)
{
    m_values[key] = value;
}
