#include "core/netmgmt/node_db.h"

#include "core/netmgmt/snvt_format.h"

std::string CNetVar::FormatValue(const CSNVTioFmt& formatter) const
{
    std::string text;
    if (!formatter.FormatValue(GetTypeIndex(), GetLength(), m_value.data(), CSNVTioFmt::kModeText, text,
                               CSNVTioFmt::kWholeValue))
        return "error";
    return text;
}

std::string CNetVar::GetTypeName(const CSNVTioFmt& formatter) const
{
    return formatter.GetTypeName(GetTypeIndex(), CSNVTioFmt::kWholeValue);
}
