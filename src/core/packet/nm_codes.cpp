#include "core/packet/nm_codes.h"

#include <algorithm>
#include <iterator>

namespace {

template <std::size_t N>
const char* FindName(const SNmCodeName (&table)[N], int code)
{
    for (const SNmCodeName& row : table)
        if (row.code == code)
            return row.name;
    return nullptr;
}

constexpr bool InCodeOrder()
{
    for (std::size_t i = 1; i < std::size(kNmCodeNames); ++i)
        if (kNmCodeNames[i - 1].code >= kNmCodeNames[i].code)
            return false;
    return true;
}
static_assert(InCodeOrder(), "kNmCodeNames: one row per code, in code order");

}  // namespace

const char* NmCodeName(int code)
{
    const auto* end = std::end(kNmCodeNames);
    const auto* row =
        std::lower_bound(std::begin(kNmCodeNames), end, code, [](const SNmCodeName& r, int c) { return r.code < c; });
    return row != end && row->code == code ? row->name : nullptr;
}

const char* NodeStateName(int state)
{
    return FindName(kNodeStateNames, state);
}

int ResetCauseCode(int raw)
{
    if (raw == 0)
        return 0x00;
    if (raw & 0x01)
        return 0x01;
    if ((raw & 0x03) == 0x02)
        return 0x02;
    if ((raw & 0x0F) == 0x0C)
        return 0x0C;
    if ((raw & 0x1F) == 0x14)
        return 0x14;
    return -1;
}

const char* ResetCauseName(int raw)
{
    const int code = ResetCauseCode(raw);
    return code < 0 ? nullptr : FindName(kResetCauseNames, code);
}
