#include "core/netmgmt/snvt_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/netmgmt/snvt_table.h"
#include "core/base/text_util.h"
#include "core/packet/nm_codes.h"

using snvt::EBase;
using snvt::SField;
using snvt::SType;

namespace {

// ---- status record code tables ----

struct SCode {
    int code;
    const char* text;
};

constexpr SCode kErrorLog[] = {{0, "none"},
                               {129, "bad event"},
                               {130, "NV length mismatch"},
                               {131, "NV message too short"},
                               {132, "EEPROM write fail"},
                               {133, "bad address type"},
                               {134, "preemption timeout"},
                               {135, "already preempted"},
                               {136, "sync NV update lost"},
                               {137, "invalid response allocation"},
                               {138, "invalid domain"},
                               {139, "read past end of message"},
                               {140, "write past end of message"},
                               {141, "invalid address-table index"},
                               {142, "incomplete message"},
                               {143, "NV update on an output"},
                               {144, "no message available"},
                               {145, "illegal send"},
                               {146, "unknown PDU"},
                               {147, "invalid NV index"},
                               {148, "divide by zero"},
                               {149, "invalid application error"},
                               {150, "memory allocation failure"},
                               {151, "write past end of net buffer"},
                               {152, "application checksum error"},
                               {153, "config checksum error"},
                               {154, "invalid xcvr register address"},
                               {155, "xcvr register timeout"},
                               {156, "write past end of application buffer"},
                               {157, "I/O ready"},
                               {158, "self-test failed"},
                               {159, "subnet router"},
                               {160, "authentication mismatch"},
                               {161, "self-installation semaphore set"},
                               {162, "read/write semaphore set"},
                               {163, "bad application signature"},
                               {164, "router firmware version mismatch"}};

constexpr SCode kModels[] = {{0, "3150 / FT 3150"},
                             {1, "PL 3150"},
                             {2, "CY7C53150L"},
                             {8, "3120"},
                             {9, "3120E1"},
                             {10, "3120E2"},
                             {11, "3120E3"},
                             {12, "3120A20"},
                             {13, "3120E5"},
                             {14, "3120E4 / FT 3120-E4"},
                             {15, "PL 3120-E4"},
                             {16, "CY7C53120L8"},
                             {17, "PL 3170"},
                             {32, "FT 5000"},
                             {33, "Neuron 5000"},
                             {36, "FT 6050"},
                             {37, "Neuron 6050"},
                             {38, "FT 6010"},
                             {39, "Neuron 6010"},
                             {0x72, "IzoT stack device"},
                             {0x80, "generic host-based stack"}};

// The table size is deduced from the argument, so tables can grow freely. A code without an entry
// gives nullptr, and the caller has to supply a fallback text.
template <std::size_t N>
const char* CodeText(const SCode (&table)[N], int code)
{
    for (const SCode& c : table)
        if (c.code == code)
            return c.text;
    return nullptr;
}

// ---- text helpers ----

// Removes a trailing unit written after a number, with or without a blank before it
// (so "invalid" keeps its "d" and "NaN" its "N").
std::string_view StripUnit(std::string_view s, const std::string& unit)
{
    s = TrimBlanks(s);
    if (!unit.empty() && s.size() > unit.size() && s.substr(s.size() - unit.size()) == unit) {
        char before = s[s.size() - unit.size() - 1];
        if (IsBlank(before) || (before >= '0' && before <= '9') || before == '.')
            s = TrimBlanks(s.substr(0, s.size() - unit.size()));
    }
    return s;
}

bool ParseInt(std::string_view s, std::int64_t& out)
{
    s = TrimBlanks(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    int radix = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    }
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, radix);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Escapes a byte string for display: '\', '"' and bytes outside 0x20..0x7E.
std::string Escape(const std::uint8_t* p, int n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // n is the size of the field and need not be followed by a zero byte. The first zero ends the
    // text, so the padding that ParseField writes is not shown.
    for (int i = 0; i < n && p[i] != 0; ++i) {
        std::uint8_t c = p[i];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses Escape. A text in double quotes (blanks around them allowed) has them removed;
// an unquoted text is taken as it stands. NUL bytes are refused.
bool Unescape(std::string_view s, std::string& out)
{
    std::string_view t = TrimBlanks(s);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        std::size_t k = 0;  // backslashes before the closing quote
        while (k + 2 < t.size() && t[t.size() - 2 - k] == '\\')
            ++k;
        if (k % 2 == 0)
            s = t.substr(1, t.size() - 2);
    }
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size())
            return false;
        if (s[i] != 'x') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size())
            return false;
        int hi = HexDigitValue(s[i + 1]);
        int lo = HexDigitValue(s[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// ---- raw access ----

std::int64_t ReadRaw(const std::uint8_t* p, const SField& f, int element)
{
    if (f.bitWidth > 0)
        return (p[f.offset] >> f.bitOffset) & ((1 << f.bitWidth) - 1);
    int size = f.ElementSize();
    const std::uint8_t* q = p + f.offset + element * size;
    std::uint64_t u = 0;
    for (int i = 0; i < size; ++i)
        u = (u << 8) | q[i];
    switch (f.base) {
    case EBase::S8:
    case EBase::Enum: return static_cast<std::int8_t>(u);
    case EBase::S16: return static_cast<std::int16_t>(u);
    case EBase::S32: return static_cast<std::int32_t>(u);
    default: return static_cast<std::int64_t>(u);
    }
}

void WriteRaw(std::uint8_t* p, const SField& f, int element, std::int64_t raw)
{
    if (f.bitWidth > 0) {
        int mask = ((1 << f.bitWidth) - 1) << f.bitOffset;
        p[f.offset] =
            static_cast<std::uint8_t>((p[f.offset] & ~mask) | ((static_cast<int>(raw) << f.bitOffset) & mask));
        return;
    }
    int size = f.ElementSize();
    std::uint8_t* q = p + f.offset + element * size;
    auto u = static_cast<std::uint64_t>(raw);
    for (int i = size - 1; i >= 0; --i) {
        q[i] = static_cast<std::uint8_t>(u & 0xFF);
        u >>= 8;
    }
}

// Raw values the field can hold.
void RawRange(const SField& f, std::int64_t& lo, std::int64_t& hi)
{
    lo = 0;
    if (f.bitWidth > 0) {
        hi = (1 << f.bitWidth) - 1;
        return;
    }
    switch (f.base) {
    case EBase::S8:
        lo = -128;
        hi = 127;
        return;
    case EBase::S16:
        lo = -32768;
        hi = 32767;
        return;
    case EBase::S32:
        lo = -2147483648LL;
        hi = 2147483647LL;
        return;
    case EBase::U16: hi = 0xFFFF; return;
    case EBase::U32: hi = 0xFFFFFFFFLL; return;
    default: hi = 0xFF; return;
    }
}

// ---- one element ----

std::string WithUnit(std::string s, const std::string& unit)
{
    if (!unit.empty()) {
        s += ' ';
        s += unit;
    }
    return s;
}

// A*10^B*(raw+C) in fixed point with the decimals of one step; exact.
std::string ScaledText(const SField& f, std::int64_t raw)
{
    // Integer arithmetic avoids the rounding errors of a double. With A=5, B=-1, C=0, raw 3 gives
    // v=15 and the text "1.5"; with A=1, B=-2, C=-27400, raw 29557 gives 2157 and "21.57".
    std::int64_t v = f.scaleA * (raw + f.scaleC);
    if (f.scaleB >= 0) {
        for (int i = 0; i < f.scaleB; ++i)
            v *= 10;
        return std::to_string(v);
    }
    std::int64_t div = 1;
    for (int i = 0; i < -f.scaleB; ++i)
        div *= 10;
    // The sign is split off because the whole part alone can lose it: v=-5 with two decimals has
    // whole part 0 and must still read "-0.05".
    std::uint64_t mag = v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
    std::string frac = std::to_string(mag % static_cast<std::uint64_t>(div));
    // Puts back the leading zeros that to_string drops, so a remainder of 5 with two decimals
    // becomes "05".
    frac.insert(0, static_cast<std::size_t>(-f.scaleB) - frac.size(), '0');
    return (v < 0 ? "-" : "") + std::to_string(mag / static_cast<std::uint64_t>(div)) + "." + frac;
}

std::string FloatText(float x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x < 0 ? "-Inf" : "Inf";
    char buf[64];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // float. The special values are handled above so that their spelling is fixed.
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

std::string FloatFromBytes(const std::uint8_t* q)
{
    std::uint32_t u = (std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) | (std::uint32_t{q[2]} << 8) | q[3];
    float x;
    std::memcpy(&x, &u, sizeof x);
    return FloatText(x);
}

std::string ElementText(const SField& f, const std::uint8_t* p, int element)
{
    if (f.base == EBase::Float)
        return FloatFromBytes(p + f.offset + element * 4);
    std::int64_t raw = ReadRaw(p, f, element);
    switch (f.base) {
    case EBase::Bits: return std::to_string(raw);
    case EBase::Enum: {
        auto it = f.enumType->labels.find(static_cast<int>(raw));
        return it != f.enumType->labels.end() ? it->second : std::to_string(raw);
    }
    case EBase::ResetCause: {
        const char* t = ResetCauseName(static_cast<int>(raw));
        return t ? t : HexByte0x(static_cast<int>(raw));
    }
    case EBase::NodeState: {
        const char* t = NodeStateName(static_cast<int>(raw));
        return t ? t : HexByte0x(static_cast<int>(raw));
    }
    case EBase::ErrorLog:
    case EBase::Model: {
        const char* t = f.base == EBase::Model ? CodeText(kModels, static_cast<int>(raw))
                                               : CodeText(kErrorLog, static_cast<int>(raw));
        if (!t && f.base == EBase::ErrorLog && raw >= 1 && raw <= 128)
            t = "application error";
        return t ? std::to_string(raw) + " (" + t + ")" : std::to_string(raw);
    }
    default:
        if (f.hasInvalid && raw == f.invalidRaw)
            return "invalid";
        return ScaledText(f, raw);
    }
}

// The value of one field without its name.
std::string FieldText(const SField& f, const std::uint8_t* p)
{
    if (f.base == EBase::String)
        return Escape(p + f.offset, f.count);
    // Two hex digits for each byte, without separators: the bytes 0x0A 0xFF give "0AFF".
    // ParseField demands exactly that length.
    if (f.IsByteArray()) {
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        for (int i = 0; i < f.count; ++i) {
            s += digits[p[f.offset + i] >> 4];
            s += digits[p[f.offset + i] & 0xF];
        }
        return s;
    }
    // A count of 0 marks a single value, while a count of 1 is still a list. The elements are
    // joined by commas and the unit appears once at the end, as in "1,2,3 C".
    if (f.count > 0) {
        std::string s;
        for (int i = 0; i < f.count; ++i) {
            if (i)
                s += ',';
            s += ElementText(f, p, i);
        }
        return WithUnit(s, f.unit);
    }
    std::string s = ElementText(f, p, 0);
    // A unit after "invalid" or after a special float would make no sense, so these stand alone.
    bool number = s != "invalid" && s != "NaN" && s != "Inf" && s != "-Inf";
    return number ? WithUnit(s, f.unit) : s;
}

bool ParseElement(const SField& f, std::string_view text, std::uint8_t* p, int element)
{
    text = TrimBlanks(text);
    std::int64_t raw = 0;
    switch (f.base) {
    case EBase::Float: {
        float x = 0;
        bool neg = !text.empty() && text.front() == '-';
        std::string_view mag = (neg || (!text.empty() && text.front() == '+')) ? text.substr(1) : text;
        if (EqualsNoCase(mag, "nan")) {
            x = std::nanf("");
        } else if (EqualsNoCase(mag, "inf") || EqualsNoCase(mag, "infinity")) {
            x = HUGE_VALF;
        } else {
            if (mag.empty() || mag.front() == '-' || mag.front() == '+')
                return false;
            auto r = std::from_chars(mag.data(), mag.data() + mag.size(), x);
            if (r.ec != std::errc() || r.ptr != mag.data() + mag.size())
                return false;
        }
        if (neg)
            x = -x;
        std::uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        WriteRaw(p, f, element, static_cast<std::int64_t>(u));
        return true;
    }
    case EBase::Enum: {
        bool found = false;
        for (int pass = 0; pass < 2 && !found; ++pass)
            for (const auto& [value, label] : f.enumType->labels)
                if (pass == 0 ? label == text : EqualsNoCase(label, text)) {
                    raw = value;
                    found = true;
                    break;
                }
        if (!found && (!ParseInt(text, raw) || raw < -128 || raw > 255))
            return false;
        WriteRaw(p, f, element, raw);
        return true;
    }
    case EBase::ResetCause:
    case EBase::NodeState: {
        bool found = false;
        const auto find = [&](const auto& table) {
            for (const SNmCodeName& c : table)
                if (EqualsNoCase(c.name, text)) {
                    raw = c.code;
                    found = true;
                }
        };
        if (f.base == EBase::ResetCause)
            find(kResetCauseNames);
        else
            find(kNodeStateNames);
        if (!found && (!ParseInt(text, raw) || raw < 0 || raw > 255))
            return false;
        WriteRaw(p, f, element, raw);
        return true;
    }
    case EBase::ErrorLog:
    case EBase::Model: {
        // "<code>" or "<code> (<name>)"
        std::size_t paren = text.find('(');
        if (paren != std::string_view::npos) {
            if (text.back() != ')')
                return false;
            text = text.substr(0, paren);
        }
        if (!ParseInt(text, raw) || raw < 0 || raw > 255)
            return false;
        WriteRaw(p, f, element, raw);
        return true;
    }
    default: break;
    }
    std::int64_t lo = 0, hi = 0;
    RawRange(f, lo, hi);
    if (f.base != EBase::Bits && f.hasInvalid && EqualsNoCase(text, "invalid")) {
        raw = f.invalidRaw;
    } else if ((f.base == EBase::Bits || (f.scaleA == 1 && f.scaleB == 0 && f.scaleC == 0)) && ParseInt(text, raw)) {
        // whole number (also 0x hex) taken as it stands
    } else if (f.base == EBase::Bits) {
        return false;
    } else {
        std::string_view num = text;
        if (!num.empty() && num.front() == '+')
            num.remove_prefix(1);
        double v = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), v);
        if (num.empty() || r.ec != std::errc() || r.ptr != num.data() + num.size() || !std::isfinite(v))
            return false;
        double steps = f.scaleB < 0 ? v * std::pow(10.0, -f.scaleB) / static_cast<double>(f.scaleA)
                                    : v / (static_cast<double>(f.scaleA) * std::pow(10.0, f.scaleB));
        if (!(std::fabs(steps) < 1e15))
            return false;
        raw = std::llround(steps) - f.scaleC;
    }
    if (raw < lo || raw > hi)
        return false;
    WriteRaw(p, f, element, raw);
    return true;
}

bool ParseField(const SField& f, std::string_view text, std::uint8_t* p)
{
    if (f.base == EBase::String) {
        std::string s;
        if (!Unescape(text, s) || s.size() > static_cast<std::size_t>(f.count))
            return false;
        std::memset(p + f.offset, 0, static_cast<std::size_t>(f.count));
        std::memcpy(p + f.offset, s.data(), s.size());
        return true;
    }
    if (f.IsByteArray()) {
        text = TrimBlanks(text);
        if (text.size() != static_cast<std::size_t>(f.count) * 2)
            return false;
        for (int i = 0; i < f.count; ++i) {
            int hi = HexDigitValue(text[static_cast<std::size_t>(2 * i)]);
            int lo = HexDigitValue(text[static_cast<std::size_t>(2 * i + 1)]);
            if (hi < 0 || lo < 0)
                return false;
            p[f.offset + i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        return true;
    }
    if (f.count > 0) {
        text = StripUnit(text, f.unit);
        for (int i = 0; i < f.count; ++i) {
            std::size_t comma = text.find(',');
            if ((comma == std::string_view::npos) != (i == f.count - 1))
                return false;
            if (!ParseElement(f, text.substr(0, comma), p, i))
                return false;
            if (comma != std::string_view::npos)
                text = text.substr(comma + 1);
        }
        return true;
    }
    if (f.base == EBase::ErrorLog || f.base == EBase::Model || f.base == EBase::ResetCause ||
        f.base == EBase::NodeState)
        return ParseElement(f, text, p, 0);
    return ParseElement(f, StripUnit(text, f.unit), p, 0);
}

// ---- unions ----

// Member shown for each union of the type, from its selector rows.
bool IsShown(const SType& t, const SField& f, const std::uint8_t* p)
{
    if (f.unionName.empty())
        return true;
    bool anyRow = false;
    for (const snvt::SSelector& s : t.selectors) {
        if (s.unionName != f.unionName)
            continue;
        anyRow = true;
        if (s.selector < 0 || ReadRaw(p, t.fields[static_cast<std::size_t>(s.selector)], 0) == s.match)
            return s.member == f.member;
    }
    if (anyRow)
        return false;
    // No selector rows: the first member listed.
    for (const SField& g : t.fields)
        if (g.unionName == f.unionName)
            return g.member == f.member;
    return false;
}

// ---- whole values ----

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Length of "name=" at s (0 if s does not start with one).
std::size_t NameAssign(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsNameChar(s[i]))
        ++i;
    // The length includes the equals sign: "temp=5" gives 5, and the name is the first 4
    // characters.
    return (i > 0 && i < s.size() && s[i] == '=') ? i + 1 : 0;
}

// Writes the shown fields in table order. Strings are quoted and Escape masks inner quotes, so
// ParseStruct can tell a blank or a "name=" inside a string from the start of the next field.
std::string StructText(const SType& t, const std::uint8_t* p)
{
    std::string out;
    for (const SField& f : t.fields) {
        if (!IsShown(t, f, p))
            continue;
        if (!out.empty())
            out += ' ';
        out += f.name;
        out += '=';
        if (f.base == EBase::String)
            out += '"' + FieldText(f, p) + '"';
        else
            out += FieldText(f, p);
    }
    return out;
}

// Lists only the fields that are not zero: a set single bit as its bare name, a wider field with
// its value, as in "a b=5". ParseBitfield relies on omitted fields meaning zero.
std::string BitfieldText(const SType& t, const std::uint8_t* p)
{
    std::string out;
    for (const SField& f : t.fields) {
        std::int64_t v = ReadRaw(p, f, 0);
        if (v == 0)
            continue;
        if (!out.empty())
            out += ' ';
        out += f.name;
        if (f.bitWidth != 1)
            out += '=' + std::to_string(v);
    }
    return out.empty() ? "none" : out;
}

int FindField(const SType& t, std::string_view name)
{
    for (std::size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// "name=value ..." in any order; a value runs to the next " name=" (strings to their
// closing quote).
bool ParseStruct(const SType& t, std::string_view text, std::uint8_t* p)
{
    // Refuses a field given twice. Fields not named keep what p holds, which ParseValue has set to
    // zero, so an empty text is a valid value of all zeros.
    std::vector<bool> seen(t.fields.size(), false);
    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        if (pos >= text.size())
            return true;
        std::size_t n = NameAssign(text.substr(pos));
        if (n == 0)
            return false;
        int idx = FindField(t, text.substr(pos, n - 1));
        if (idx < 0 || seen[static_cast<std::size_t>(idx)])
            return false;
        seen[static_cast<std::size_t>(idx)] = true;
        const SField& f = t.fields[static_cast<std::size_t>(idx)];
        pos += n;
        std::size_t end = pos;
        if (f.base == EBase::String && pos < text.size() && text[pos] == '"') {
            end = pos + 1;
            while (end < text.size() && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size())
                return false;
            ++end;
            if (end < text.size() && !IsBlank(text[end]))
                return false;
        } else {
            while (end < text.size()) {
                if (IsBlank(text[end])) {
                    std::size_t q = end;
                    while (q < text.size() && IsBlank(text[q]))
                        ++q;
                    // A blank ends the value only if a "name=" follows. In "a=21.5 C b=3" the
                    // blank before C is kept, so a gets "21.5 C", and the one before b ends it.
                    if (q < text.size() && NameAssign(text.substr(q)) > 0)
                        break;
                }
                ++end;
            }
        }
        if (!ParseField(f, text.substr(pos, end - pos), p))
            return false;
        pos = end;
    }
}

bool ParseBitfield(const SType& t, std::string_view text, std::uint8_t* p)
{
    text = TrimBlanks(text);
    if (text == "none")
        return true;
    std::vector<bool> seen(t.fields.size(), false);
    while (!text.empty()) {
        std::size_t blank = 0;
        while (blank < text.size() && !IsBlank(text[blank]))
            ++blank;
        std::string_view token = text.substr(0, blank);
        text = TrimBlanks(text.substr(blank));
        std::size_t eq = token.find('=');
        int idx = FindField(t, token.substr(0, eq));
        if (idx < 0 || seen[static_cast<std::size_t>(idx)])
            return false;
        seen[static_cast<std::size_t>(idx)] = true;
        const SField& f = t.fields[static_cast<std::size_t>(idx)];
        if (eq == std::string_view::npos) {
            if (f.bitWidth != 1)
                return false;
            WriteRaw(p, f, 0, 1);
        } else if (!ParseField(f, token.substr(eq + 1), p)) {
            return false;
        }
    }
    return true;
}

// Points into the table itself, so nothing is copied; nullptr means the type is not known.
const SType* FindType(const snvt::STable& table, int type)
{
    const auto& types = table.types;
    auto it = types.find(type);
    return it == types.end() ? nullptr : &it->second;
}

// Accepts a null type and an index outside the range, so callers can pass on the results and
// arguments they got without checking them first.
const SField* FindFieldOf(const SType* t, int field)
{
    if (!t || field < 0 || static_cast<std::size_t>(field) >= t->fields.size())
        return nullptr;
    return &t->fields[static_cast<std::size_t>(field)];
}

}  // namespace

// The table is loaded on the first call that needs it, not when a formatter is made:
// every document holds one, and most runs never format a value.
CSNVTioFmt::CSNVTioFmt() = default;

std::string CSNVTioFmt::GetTypeName(int type, int field) const
{
    const SType* t = FindType(snvt::Table(), type);
    if (!t)
        return {};
    if (field == kWholeValue)
        return t->name;
    const SField* f = FindFieldOf(t, field);
    return f ? f->name : std::string();
}

bool CSNVTioFmt::FormatValue(int type, int length, const std::uint8_t* value, int mode, std::string& result,
                             int field) const
{
    result.clear();
    const SType* t = FindType(snvt::Table(), type);
    if (!t || !value || mode != kModeText || length < t->size)
        return false;
    if (field != kWholeValue) {
        const SField* f = FindFieldOf(t, field);
        if (!f)
            return false;
        result = FieldText(*f, value);
        return true;
    }
    if (t->plain || (t->base == EBase::String && t->fields.size() == 1))
        result = FieldText(t->fields[0], value);
    else if (t->base == EBase::Bitfield)
        result = BitfieldText(*t, value);
    else
        result = StructText(*t, value);
    return true;
}

namespace {

// The number of decimals that shows one raw step: B=-2 gives 2, while B=0 or above gives 0.
int StepDecimals(const SField& f)
{
    return f.scaleB < 0 ? -f.scaleB : 0;
}

// Element `element` of a numeric field; false for strings and byte arrays.
bool ElementNumber(const SField& f, const std::uint8_t* p, int element, SSnvtNumber& n)
{
    n.unit = f.unit;
    n.decimals = StepDecimals(f);
    n.code = false;
    n.valid = true;
    n.label.clear();
    switch (f.base) {
    case EBase::String: return false;
    case EBase::Float: {
        const std::uint8_t* q = p + f.offset + element * 4;
        const std::uint32_t u =
            (std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) | (std::uint32_t{q[2]} << 8) | q[3];
        float x;
        std::memcpy(&x, &u, sizeof x);
        n.decimals = -1;
        n.valid = std::isfinite(x);
        n.value = n.valid ? static_cast<double>(x) : 0.0;
        return true;
    }
    default: break;
    }
    if (f.IsByteArray())
        return false;
    const std::int64_t raw = ReadRaw(p, f, element);
    switch (f.base) {
    case EBase::Enum: {
        n.code = true;
        n.decimals = 0;
        n.value = static_cast<double>(raw);
        auto it = f.enumType->labels.find(static_cast<int>(raw));
        if (it != f.enumType->labels.end())
            n.label = it->second;
        return true;
    }
    case EBase::ResetCause:
    case EBase::NodeState:
    case EBase::ErrorLog:
    case EBase::Model: {
        n.code = true;
        n.decimals = 0;
        n.value = static_cast<double>(raw);
        n.label = ElementText(f, p, element);
        return true;
    }
    case EBase::Bits:
        n.decimals = 0;
        n.value = static_cast<double>(raw);
        return true;
    default: break;
    }
    if (f.hasInvalid && raw == f.invalidRaw) {
        n.valid = false;
        n.value = 0;
        return true;
    }
    // A*10^B*(raw+C), as ScaledText writes it
    double v = static_cast<double>(f.scaleA) * static_cast<double>(raw + f.scaleC);
    n.value = f.scaleB >= 0 ? v * std::pow(10.0, f.scaleB) : v / std::pow(10.0, -f.scaleB);
    return true;
}

}  // namespace

bool CSNVTioFmt::GetNumbers(int type, int length, const std::uint8_t* value, std::vector<SSnvtNumber>& numbers) const
{
    numbers.clear();
    const SType* t = FindType(snvt::Table(), type);
    if (!t || !value || length < t->size)
        return false;
    SSnvtNumber n;
    for (const SField& f : t->fields) {
        if (!IsShown(*t, f, value))
            continue;
        const int elements = f.count > 0 ? f.count : 1;
        for (int i = 0; i < elements; ++i) {
            if (!ElementNumber(f, value, i, n))
                break;
            if (t->plain)
                n.field.clear();
            else if (f.count > 0)
                n.field = f.name + "[" + std::to_string(i) + "]";
            else
                n.field = f.name;
            numbers.push_back(n);
        }
    }
    return true;
}

bool CSNVTioFmt::FormatValue(int type, const std::vector<std::uint8_t>& value, std::string& result, int field) const
{
    return FormatValue(type, static_cast<int>(value.size()), value.data(), kModeText, result, field);
}

bool CSNVTioFmt::ParseValue(int type, int length, std::vector<std::uint8_t>& bytes, const std::string& text,
                            int field) const
{
    const SType* t = FindType(snvt::Table(), type);
    if (!t || length < t->size)
        return false;
    std::vector<std::uint8_t> work = bytes;
    if (work.size() < static_cast<std::size_t>(length))
        work.resize(static_cast<std::size_t>(length), 0);
    std::uint8_t* p = work.data();
    bool ok = false;
    if (field != kWholeValue) {
        const SField* f = FindFieldOf(t, field);
        ok = f && ParseField(*f, text, p);
    } else {
        std::memset(p, 0, static_cast<std::size_t>(t->size));
        if (t->plain || (t->base == EBase::String && t->fields.size() == 1))
            ok = ParseField(t->fields[0], text, p);
        else if (t->base == EBase::Bitfield)
            ok = ParseBitfield(*t, text, p);
        else
            ok = ParseStruct(*t, text, p);
    }
    if (ok)
        bytes = std::move(work);
    return ok;
}

// Counts all fields of the type, including union members that the selector hides; the valid field
// indexes run from 0 to one less.
int CSNVTioFmt::GetFieldCount(int type) const
{
    const SType* t = FindType(snvt::Table(), type);
    return t ? static_cast<int>(t->fields.size()) : 0;
}

// Returns 0 for an unknown type or field, so callers have to treat 0 as "not found".
int CSNVTioFmt::GetTypeLength(int type, int field) const
{
    const SType* t = FindType(snvt::Table(), type);
    if (!t)
        return 0;
    if (field == kWholeValue)
        return t->size;
    const SField* f = FindFieldOf(t, field);
    return f ? f->Size() : 0;
}

bool CSNVTioFmt::NormalizeText(int type, int mode, std::string& text, int field) const
{
    const SType* t = FindType(snvt::Table(), type);
    if (!t || mode != kModeText)
        return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(t->size), 0);
    std::string out;
    if (!ParseValue(type, t->size, bytes, text, field) || !FormatValue(type, t->size, bytes.data(), mode, out, field))
        return false;
    text = std::move(out);
    return true;
}
