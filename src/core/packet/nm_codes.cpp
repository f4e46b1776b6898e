#include "core/packet/nm_codes.h"

#include <algorithm>
#include <iterator>

namespace {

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
