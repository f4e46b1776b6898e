#pragma once
// The SNVT type table behind CSNVTioFmt, read once from the compiled-in data files
// (netmgmt/data/snvt-types.tsv, -fields.tsv, -enums.tsv, -unions.tsv) plus the built-in
// status record (type 255). Immutable after loading.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace snvt {

enum class EBase : std::uint8_t {
    S8,
    U8,
    S16,
    U16,
    S32,
    U32,
    Float,
    Enum,
    Bits,
    String,
    Struct,
    Bitfield,  // type bases only
    ResetCause,
    NodeState,
    ErrorLog,
    Model  // status record fields
};

struct SEnum {
    std::string name;
    std::map<int, std::string> labels;  // value -> label
};

struct SField {
    std::string name;
    int offset = 0;
    int bitOffset = 0;
    int bitWidth = 0;  // > 0: bit field inside the byte at offset
    EBase base = EBase::U8;
    std::int64_t scaleA = 1;
    int scaleB = 0;
    std::int64_t scaleC = 0;
    std::string unit;
    const SEnum* enumType = nullptr;
    int count = 0;  // array length (string: characters); 0 = single element
    bool hasInvalid = false;
    std::int64_t invalidRaw = 0;
    std::string unionName;  // empty unless a union member
    std::string member;

    int ElementSize() const;
    int Size() const;  // bytes covered
    bool IsByteArray() const;
};

// One row of the union selector table: when field `selector` holds `match` (or always,
// for a fallback row), `unionName` shows `member`.
struct SSelector {
    std::string unionName;
    int selector = -1;  // field index; -1 = fallback
    std::int64_t match = 0;
    std::string member;
};

struct SType {
    int index = 0;
    std::string name;
    int size = 0;
    EBase base = EBase::Struct;
    bool plain = false;  // one unnamed value (scaled, float, enum, character)
    std::vector<SField> fields;
    std::vector<SSelector> selectors;
};

struct STable {
    std::map<int, SType> types;
    std::map<std::string, SEnum> enums;
    std::vector<std::string> problems;  // rows that could not be used, for the tests
};

// The table, loaded on first use (thread-safe).
const STable& Table();

}  // namespace snvt
