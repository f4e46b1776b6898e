#include "core/base/version_info.h"

#include "version_table.h"

#include <cstring>

namespace {

struct VersionEntry {
    const char* key;
    const char* value;
};

const VersionEntry kVersionTable[] = {
    {"ProductName", QUINTAR_PRODUCT_NAME},       {"ProductVersion", QUINTAR_PRODUCT_VERSION},
    {"FileVersion", QUINTAR_PRODUCT_VERSION},    {"FileDescription", QUINTAR_PRODUCT_NAME},
    {"LegalCopyright", QUINTAR_LEGAL_COPYRIGHT},
};

}  // namespace

CVersionInfo::CVersionInfo() : m_hasData(true) {}

std::string CVersionInfo::GetVersionString(const std::string& key) const
{
    if (!m_hasData)
        return {};
    for (const auto& entry : kVersionTable) {
        if (key == entry.key)
            return entry.value;
    }
    return {};
}

std::string CVersionInfo::GetVersionText() const
{
    std::string text;
    for (char c : GetVersionString("ProductVersion")) {
        if (c == ',')
            text += '.';
        else if (c != ' ')
            text += c;
    }
    return text;
}
