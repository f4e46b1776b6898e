#pragma once
// Standard network variable types the network files may name.

#include <string>

namespace kuvsim {

struct SnvtInfo {
    int index;
    const char* name;
    int size;
};

// By type index, or by name with or without the "SNVT_" prefix; nothing when unknown.
const SnvtInfo* FindSnvt(int index);
const SnvtInfo* FindSnvt(const std::string& name);

}  // namespace kuvsim
