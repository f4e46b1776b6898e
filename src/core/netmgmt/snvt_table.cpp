#include "core/netmgmt/snvt_table.h"

#include <charconv>
#include <cmath>
#include <string_view>

extern const unsigned char data_snvt_types_tsv[];
extern const unsigned long data_snvt_types_tsv_size;
extern const unsigned char data_snvt_fields_tsv[];
extern const unsigned long data_snvt_fields_tsv_size;
extern const unsigned char data_snvt_enums_tsv[];
extern const unsigned long data_snvt_enums_tsv_size;
extern const unsigned char data_snvt_unions_tsv[];
extern const unsigned long data_snvt_unions_tsv_size;

namespace snvt {

int SField::ElementSize() const
{
    switch (base) {
    case EBase::S16:
    case EBase::U16: return 2;
    case EBase::S32:
    case EBase::U32:
    case EBase::Float: return 4;
    default: return 1;
    }
}

int SField::Size() const
{
    if (bitWidth > 0)
        return 1;
    return ElementSize() * (count > 0 ? count : 1);
}

bool SField::IsByteArray() const
{
    return count > 0 && base == EBase::U8 && scaleA == 1 && scaleB == 0 && scaleC == 0;
}

namespace {

using Row = std::vector<std::string_view>;

// Splits a TSV file into rows of cells; the first row is the header.
std::vector<Row> SplitTsv(const unsigned char* data, unsigned long size)
{
    std::vector<Row> rows;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        Row row;
        while (true) {
            std::size_t tab = line.find('\t');
            row.push_back(line.substr(0, tab));
            if (tab == std::string_view::npos)
                break;
            line = line.substr(tab + 1);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

class CColumns {
public:
    explicit CColumns(const Row& header)
    {
        for (std::size_t i = 0; i < header.size(); ++i)
            m_names[std::string(header[i])] = i;
    }
    std::string_view Get(const Row& row, const char* name) const
    {
        auto it = m_names.find(name);
        if (it == m_names.end() || it->second >= row.size())
            return {};
        return row[it->second];
    }

private:
    std::map<std::string, std::size_t> m_names;
};

bool ToInt(std::string_view s, std::int64_t& out)
{
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ToDouble(std::string_view s, double& out)
{
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool BaseFromName(std::string_view s, EBase& out)
{
    static const std::pair<const char*, EBase> names[] = {
        {"s8", EBase::S8},         {"u8", EBase::U8},         {"s16", EBase::S16},          {"u16", EBase::U16},
        {"s32", EBase::S32},       {"u32", EBase::U32},       {"float", EBase::Float},      {"enum", EBase::Enum},
        {"string", EBase::String}, {"struct", EBase::Struct}, {"bitfield", EBase::Bitfield}};
    for (const auto& [name, base] : names)
        if (s == name) {
            out = base;
            return true;
        }
    return false;
}

bool IsInteger(EBase b)
{
    return b == EBase::S8 || b == EBase::U8 || b == EBase::S16 || b == EBase::U16 || b == EBase::S32 || b == EBase::U32;
}

// Scaling, unit and invalid value of a scaled integer, float or enum from one row.
bool ReadNumeric(const CColumns& cols, const Row& row, STable& table, SField& f, std::string& why)
{
    std::int64_t a = 1, b = 0, c = 0;
    std::string_view sa = cols.Get(row, "scale_a"), sb = cols.Get(row, "scale_b"), sc = cols.Get(row, "scale_c");
    if (!sa.empty() || !sb.empty() || !sc.empty()) {
        // Bounded so that A * 10^B * (raw + C) of a 32-bit raw fits 64 bits exactly.
        if (!ToInt(sa, a) || !ToInt(sb, b) || !ToInt(sc, c) || a <= 0 || a > 100 || b < -9 || b > 6 ||
            c < -(1LL << 32) || c > (1LL << 32)) {
            why = "bad scaling";
            return false;
        }
    }
    f.scaleA = a;
    f.scaleB = static_cast<int>(b);
    f.scaleC = c;
    f.unit = std::string(cols.Get(row, "unit"));
    if (f.base == EBase::Enum) {
        std::string name(cols.Get(row, "enum_type"));
        auto it = table.enums.find(name);
        if (it == table.enums.end()) {
            why = "unknown enumeration '" + name + "'";
            return false;
        }
        f.enumType = &it->second;
    }
    std::string_view inv = cols.Get(row, "invalid");
    double v = 0;
    if (IsInteger(f.base) && f.count == 0 && !inv.empty()) {
        double step = static_cast<double>(a) * std::pow(10.0, static_cast<double>(b));
        std::int64_t raw = ToDouble(inv, v) ? std::llround(v / step) - c : 0;
        double back = static_cast<double>(raw + c) * step;
        if (!ToDouble(inv, v) || std::fabs(back - v) > step * 1e-6) {
            why = "invalid value is not a raw step";
            return false;
        }
        f.hasInvalid = true;
        f.invalidRaw = raw;
    }
    return true;
}

void LoadEnums(STable& t)
{
    auto rows = SplitTsv(data_snvt_enums_tsv, data_snvt_enums_tsv_size);
    if (rows.empty())
        return;
    CColumns cols(rows[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::string name(cols.Get(rows[i], "enum_name"));
        std::int64_t value = 0;
        std::string_view label = cols.Get(rows[i], "label");
        if (name.empty() || !ToInt(cols.Get(rows[i], "value"), value) || value < -128 || value > 127 || label.empty()) {
            t.problems.push_back("enum row " + std::to_string(i));
            continue;
        }
        SEnum& e = t.enums[name];
        e.name = name;
        e.labels[static_cast<int>(value)] = std::string(label);
    }
}

void LoadTypes(STable& t)
{
    auto rows = SplitTsv(data_snvt_types_tsv, data_snvt_types_tsv_size);
    if (rows.empty())
        return;
    CColumns cols(rows[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SType type;
        std::int64_t index = 0, size = 0;
        std::string why;
        if (!ToInt(cols.Get(row, "index"), index) || index < 1 || index > 254 || !ToInt(cols.Get(row, "size"), size) ||
            size < 1 || size > 255 || !BaseFromName(cols.Get(row, "base"), type.base)) {
            t.problems.push_back("type row " + std::to_string(i));
            continue;
        }
        type.index = static_cast<int>(index);
        type.name = std::string(cols.Get(row, "name"));
        type.size = static_cast<int>(size);
        if (type.base != EBase::Struct && type.base != EBase::Bitfield && type.base != EBase::String) {
            SField f;
            f.name = "value";
            f.base = type.base;
            if (!ReadNumeric(cols, row, t, f, why) || f.Size() != type.size) {
                t.problems.push_back("type " + std::to_string(index) + ": " + (why.empty() ? "size" : why));
                continue;
            }
            type.plain = true;
            type.fields.push_back(std::move(f));
        }
        t.types[type.index] = std::move(type);
    }
}

void LoadFields(STable& t)
{
    auto rows = SplitTsv(data_snvt_fields_tsv, data_snvt_fields_tsv_size);
    if (rows.empty())
        return;
    CColumns cols(rows[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::int64_t index = 0, fieldNo = 0, offset = 0, bitOffset = 0, bitWidth = 0, count = 0;
        SField f;
        std::string why;
        std::string where = "field row " + std::to_string(i);
        auto it = ToInt(cols.Get(row, "index"), index) ? t.types.find(static_cast<int>(index)) : t.types.end();
        if (it == t.types.end() || it->second.plain || !ToInt(cols.Get(row, "field_no"), fieldNo) ||
            fieldNo != static_cast<std::int64_t>(it->second.fields.size()) || !ToInt(cols.Get(row, "offset"), offset) ||
            offset < 0) {
            t.problems.push_back(where + ": index/field_no/offset");
            continue;
        }
        SType& type = it->second;
        std::string_view base = cols.Get(row, "base");
        f.name = std::string(cols.Get(row, "field_name"));
        f.offset = static_cast<int>(offset);
        if (base == "bitfield") {
            if (!ToInt(cols.Get(row, "bit_offset"), bitOffset) || !ToInt(cols.Get(row, "bit_width"), bitWidth) ||
                bitWidth < 1 || bitOffset < 0 || bitOffset + bitWidth > 8) {
                t.problems.push_back(where + ": bit field");
                continue;
            }
            f.base = EBase::Bits;
            f.bitOffset = static_cast<int>(bitOffset);
            f.bitWidth = static_cast<int>(bitWidth);
        } else if (!BaseFromName(base, f.base) || f.base == EBase::Struct || f.base == EBase::Bitfield) {
            t.problems.push_back(where + ": base");
            continue;
        }
        std::string_view sc = cols.Get(row, "count");
        if (!sc.empty() && (!ToInt(sc, count) || count < 1 || count > 255)) {
            t.problems.push_back(where + ": count");
            continue;
        }
        f.count = static_cast<int>(count);
        if (f.base == EBase::String && f.count == 0)
            f.count = 1;
        if (f.base != EBase::Bits && f.base != EBase::String && !ReadNumeric(cols, row, t, f, why)) {
            t.problems.push_back(where + ": " + why);
            continue;
        }
        if (f.offset + f.Size() > type.size) {
            t.problems.push_back(where + ": past the end of the type");
            continue;
        }
        std::string_view variant = cols.Get(row, "variant");
        if (!variant.empty()) {
            std::size_t eq = variant.find('=');
            if (eq == std::string_view::npos || eq == 0 || eq + 1 == variant.size()) {
                t.problems.push_back(where + ": variant");
                continue;
            }
            f.unionName = std::string(variant.substr(0, eq));
            f.member = std::string(variant.substr(eq + 1));
        }
        type.fields.push_back(std::move(f));
    }
    // Types without field rows: a single character or string covering the whole value.
    for (auto& [index, type] : t.types) {
        if (!type.plain && type.fields.empty()) {
            if (type.base == EBase::String) {
                SField f;
                f.name = "value";
                f.base = EBase::String;
                f.count = type.size;
                type.fields.push_back(std::move(f));
            } else {
                t.problems.push_back("type " + std::to_string(index) + ": no fields");
            }
        }
    }
}

int FindField(const SType& type, std::string_view name)
{
    for (std::size_t i = 0; i < type.fields.size(); ++i)
        if (type.fields[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void LoadUnions(STable& t)
{
    auto rows = SplitTsv(data_snvt_unions_tsv, data_snvt_unions_tsv_size);
    if (rows.empty())
        return;
    CColumns cols(rows[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::string where = "union row " + std::to_string(i);
        std::int64_t index = 0;
        auto it = ToInt(cols.Get(row, "index"), index) ? t.types.find(static_cast<int>(index)) : t.types.end();
        if (it == t.types.end()) {
            t.problems.push_back(where + ": type");
            continue;
        }
        SType& type = it->second;
        SSelector sel;
        sel.unionName = std::string(cols.Get(row, "union"));
        sel.member = std::string(cols.Get(row, "member"));
        bool memberKnown = false;
        for (const SField& f : type.fields)
            memberKnown |= f.unionName == sel.unionName && f.member == sel.member;
        if (!memberKnown) {
            t.problems.push_back(where + ": member");
            continue;
        }
        std::string_view match = cols.Get(row, "match");
        if (match != "*") {
            sel.selector = FindField(type, cols.Get(row, "selector"));
            if (sel.selector < 0) {
                t.problems.push_back(where + ": selector");
                continue;
            }
            const SField& f = type.fields[static_cast<std::size_t>(sel.selector)];
            bool ok = ToInt(match, sel.match);
            if (!ok && f.enumType) {
                for (const auto& [value, label] : f.enumType->labels)
                    if (label == match) {
                        sel.match = value;
                        ok = true;
                    }
            }
            if (!ok) {
                t.problems.push_back(where + ": match");
                continue;
            }
        }
        type.selectors.push_back(std::move(sel));
    }
}

SField StatusField(const char* name, int offset, EBase base)
{
    SField f;
    f.name = name;
    f.offset = offset;
    f.base = base;
    return f;
}

void AddStatusRecord(STable& t)
{
    SType s;
    s.index = 255;
    s.name = "status_record";
    s.size = 15;
    s.base = EBase::Struct;
    s.fields = {StatusField("xmit_errors", 0, EBase::U16),       StatusField("trx_timeouts", 2, EBase::U16),
                StatusField("rcv_full", 4, EBase::U16),          StatusField("lost_msgs", 6, EBase::U16),
                StatusField("missed_msgs", 8, EBase::U16),       StatusField("reset_cause", 10, EBase::ResetCause),
                StatusField("node_state", 11, EBase::NodeState), StatusField("version_num", 12, EBase::U8),
                StatusField("error_log", 13, EBase::ErrorLog),   StatusField("model_num", 14, EBase::Model)};
    t.types[s.index] = std::move(s);
}

STable Load()
{
    STable t;
    LoadEnums(t);
    LoadTypes(t);
    LoadFields(t);
    LoadUnions(t);
    AddStatusRecord(t);
    return t;
}

}  // namespace

const STable& Table()
{
    static const STable table = Load();
    return table;
}

}  // namespace snvt
