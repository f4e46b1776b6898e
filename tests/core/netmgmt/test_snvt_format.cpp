#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/netmgmt/snvt_format.h"
#include "core/netmgmt/snvt_table.h"

namespace {

std::vector<std::uint8_t> Hex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::vector<std::uint8_t>& b)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string Format(int type, const std::vector<std::uint8_t>& bytes, int field = -1)
{
    CSNVTioFmt fmt;
    std::string text;
    if (!fmt.FormatValue(type, static_cast<int>(bytes.size()), bytes.data(), CSNVTioFmt::kModeText, text, field))
        return "<fail>";
    return text;
}

TEST(SnvtTable, DataFilesLoadWithoutProblems)
{
    const snvt::STable& t = snvt::Table();
    for (const std::string& p : t.problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(t.types.size(), 211u);  // 210 SNVTs and the status record
    EXPECT_EQ(t.enums.size(), 68u);
    std::size_t fields = 0;
    for (const auto& [index, type] : t.types)
        if (!type.plain && index != 7 && index != 255)
            fields += type.fields.size();
    EXPECT_EQ(fields, 951u);
}

struct SFormatCase {
    int type;
    const char* hex;
    const char* text;
};

TEST(SnvtFormat, FormatsEachKindOfType)
{
    const SFormatCase cases[] = {
        // scaled, offset C
        {39, "0B54", "16.0 °C"},
        {39, "0000", "-274.0 °C"},
        // signed, two decimals, invalid marker
        {105, "0866", "21.50 °C"},
        {105, "F830", "-20.00 °C"},
        {105, "7FFF", "invalid"},
        {1, "FFFF", "-0.1 A"},
        {1, "8000", "-3276.8 A"},
        {21, "C8", "100.0 %"},
        {81, "0001", "0.005 %"},
        {183, "FFFFFFFF", "invalid"},
        {183, "FFFFFFFE", "4294967294"},
        {146, "80000000", "-214748364.8 kWh"},
        // enumeration: label, unlisted number, NUL member
        {108, "00", "HVAC_AUTO"},
        {108, "FF", "HVAC_NUL"},
        {108, "7F", "127"},
        // float: shortest text, specials
        {48, "41AC0000", "21.5 A"},
        {48, "3DCCCCCD", "0.1 A"},
        {48, "7F7FFFFF", "3.4028235e+38 A"},
        {48, "80000000", "-0 A"},
        {48, "7FC00000", "NaN"},
        {48, "FF800000", "-Inf"},
        // string and character with escapes
        {36,
         "48656C6C6F00"
         "00000000000000000000000000000000000000000000000000",
         "Hello"},
        {36,
         "22615C0109FF00"
         "000000000000000000000000000000000000000000000000",
         "\\\"a\\\\\\x01\\x09\\xFF"},
        {7, "41", "A"},
        {7, "00", ""},
        // bit-field types
        {83, "8400", "bit0 bit5"},
        {83, "0001", "bit15"},
        {83, "0000", "none"},
        {172, "A35A", "pri_heat pri_cool reserved=3 reserved1=5 manufacturer_defined=10"},
        // structures
        {95, "C801", "value=100.0 % state=1"},
        {95, "00FF", "value=0.0 % state=invalid"},
        {10, "FFFF0C1F", "year=invalid month=12 day=31"},
        {164, "0102FFFFFFFF0064074F6B2022782200000000000000000000000000000000",
         "alarm_type=AL_ALM_CONDITION priority_level=PR_LEVEL_2 alarm_time=invalid "
         "milliseconds=100 ms sequence_number=7 description=\"Ok \\\"x\\\"\""},
        // union: the member chosen by the selector
        {189, "0564FF", "state=SW_SET_LEVEL setting.value=50.0 % scene_number=255"},
        {189, "06FB01", "state=SW_INCREASE_LEVEL setting.change=125.5 % scene_number=1"},
        {189, "24FB00", "state=SW_DECREASE_FAN_LEVEL setting.fan_level=-5 % scene_number=invalid"},
        {190, "02102030FF",
         "encoding=COLOR_RGB color_value.RGB.red=16 color_value.RGB.green=32 "
         "color_value.RGB.blue=48"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.type, Hex(c.hex)), c.text) << "type " << c.type << " " << c.hex;
}

TEST(SnvtFormat, ByteArraysAndSelectorInsideTheUnion)
{
    // SNVT_alarm: location and value as hex digits
    std::vector<std::uint8_t> alarm(29, 0);
    for (int i = 0; i < 6; ++i)
        alarm[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x41 + i);
    alarm[12] = 0xDE;
    alarm[13] = 0xAD;
    std::string text = Format(88, alarm);
    EXPECT_EQ(text.rfind("location=414243444546 object_id=0 ", 0), 0u) << text;
    EXPECT_NE(text.find(" value=DEAD0000 "), std::string::npos) << text;

    // SNVT_file_req: the address form is chosen by byte 5 itself
    std::vector<std::uint8_t> req(12, 0);
    req[5] = 0x21;
    EXPECT_NE(Format(73, req).find("dest_address.addrt.index=0"), std::string::npos);
    req[5] = 0x83;
    std::string gp = Format(73, req);
    EXPECT_NE(gp.find("dest_address.gp.type=1 dest_address.gp.size=3"), std::string::npos) << gp;
    EXPECT_EQ(gp.find("addrt"), std::string::npos);
    req[5] = 0x01;
    EXPECT_NE(Format(73, req).find("dest_address.sn.type=1 "), std::string::npos);
}

struct SParseCase {
    int type;
    const char* text;
    const char* hex;  // nullptr: must fail
};

TEST(SnvtParse, AcceptsFormattedAndTypedForms)
{
    const SParseCase cases[] = {
        {105, "21.50 °C", "0866"},
        {105, "21.5", "0866"},
        {105, "21.5°C", "0866"},
        {105, " -20 ", "F830"},
        {105, "21.504", "0866"},  // rounded to the nearest step
        {105, "invalid", "7FFF"},
        {105, "1e1", "03E8"},
        {39, "16.0 °C", "0B54"},
        {183, "4294967294", "FFFFFFFE"},
        {183, "4294967296", nullptr},
        {183, "0x10", "00000010"},
        {183, "1.6e1", "00000010"},
        {183, "-1", nullptr},
        {105, "327.68", nullptr},  // beyond the raw range
        {105, "21.5 K", nullptr},  // wrong unit
        {105, "", nullptr},
        {105, "abc", nullptr},
        {105, "nan", nullptr},
        {108, "HVAC_HEAT", "01"},
        {108, "hvac_heat", "01"},
        {108, "-1", "FF"},
        {108, "127", "7F"},
        {108, "HVAC_NONSENSE", nullptr},
        {48, "21.5 A", "41AC0000"},
        {48, "-Inf", "FF800000"},
        {48, "nan", "7FC00000"},
        {48, "1e39", nullptr},
        {36, "\"Hi\"", "48690000000000000000000000000000000000000000000000000000000000"},
        {36, "a\\x00", nullptr},
        {36, "0123456789012345678901234567890", "30313233343536373839303132333435363738393031323334353637383930"},
        {36, "01234567890123456789012345678901", nullptr},
        {7, "", "00"},
        {83, "bit15 bit0", "8001"},
        {83, "none", "0000"},
        {83, "bit16", nullptr},
        {172, "reserved=3 pri_heat", "8300"},
        {172, "reserved", nullptr},    // a wider field needs its value
        {172, "reserved=4", nullptr},  // two bits only
        {95, "state=1 value=100.0 %", "C801"},
        {95, "value=50", "6400"},
        {95, "value=50 value=60", nullptr},
        {95, "colour=1", nullptr},
        {95, "value=", nullptr},
        {164, "description=\"a b=c\" sequence_number=2",
         "000000000000000002612062 3D630000000000000000000000000000000000"},
        {164, "description=\"open", nullptr},
        {189, "state=SW_SET_FAN_UP setting.fan_level=-3 % scene_number=9", "20FD09"},
        {87, "day=invalid hour=23 h", "FFFF1700000000"},
        {49, "Inf rad", "7F800000"},
    };
    CSNVTioFmt fmt;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fmt.GetTypeLength(c.type)), 0xEE);
        std::vector<std::uint8_t> before = bytes;
        bool ok = fmt.ParseValue(c.type, static_cast<int>(bytes.size()), bytes, c.text);
        if (!c.hex) {
            EXPECT_FALSE(ok) << c.type << " '" << c.text << "'";
            EXPECT_EQ(bytes, before) << "failed parse changed the bytes";
            continue;
        }
        std::string hex = c.hex;
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        ASSERT_TRUE(ok) << c.type << " '" << c.text << "'";
        EXPECT_EQ(ToHex(bytes), hex) << c.type << " '" << c.text << "'";
    }
}

TEST(SnvtFormat, UnknownTypesAndShortBuffers)
{
    CSNVTioFmt fmt;
    for (int type : {0, 140, 141, 142, 167, 215, 225, 254, 256, -1, 65535}) {
        EXPECT_EQ(fmt.GetTypeLength(type), 0) << type;
        EXPECT_EQ(fmt.GetFieldCount(type), 0) << type;
        EXPECT_EQ(fmt.GetTypeName(type), "") << type;
        std::uint8_t buf[32] = {};
        std::string text = "stale";
        EXPECT_FALSE(fmt.FormatValue(type, 32, buf, 8, text)) << type;
        EXPECT_EQ(text, "");
        std::vector<std::uint8_t> bytes(4, 0);
        EXPECT_FALSE(fmt.ParseValue(type, 4, bytes, "0")) << type;
        std::string t = "1";
        EXPECT_FALSE(fmt.NormalizeText(type, 8, t));
        EXPECT_EQ(t, "1");
    }
    // Every known type refuses a value one byte short, a null pointer, another mode and a
    // field out of range; the exact-size heap buffers let the sanitizer see any overread.
    for (const auto& [index, type] : snvt::Table().types) {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(type.size), 0xA5);
        std::string text;
        EXPECT_FALSE(fmt.FormatValue(index, type.size - 1, v.data(), 8, text)) << index;
        EXPECT_FALSE(fmt.FormatValue(index, type.size, nullptr, 8, text)) << index;
        EXPECT_FALSE(fmt.FormatValue(index, type.size, v.data(), 0, text)) << index;
        EXPECT_FALSE(fmt.FormatValue(index, type.size, v.data(), 8, text, static_cast<int>(type.fields.size())))
            << index;
        EXPECT_TRUE(fmt.FormatValue(index, type.size, v.data(), 8, text)) << index;
        std::vector<std::uint8_t> out;
        EXPECT_FALSE(fmt.ParseValue(index, type.size - 1, out, text)) << index;
        for (int f = 0; f < static_cast<int>(type.fields.size()); ++f) {
            EXPECT_TRUE(fmt.FormatValue(index, type.size, v.data(), 8, text, f)) << index << "/" << f;
            EXPECT_LE(fmt.GetTypeLength(index, f), type.size);
            EXPECT_GT(fmt.GetTypeLength(index, f), 0);
        }
    }
}

// Byte patterns per type: zeros, ones, sign edges, a counting pattern and pseudo-random ones.
std::vector<std::vector<std::uint8_t>> Patterns(int size)
{
    std::vector<std::vector<std::uint8_t>> out;
    auto n = static_cast<std::size_t>(size);
    out.emplace_back(n, 0x00);
    out.emplace_back(n, 0xFF);
    out.emplace_back(n, 0x7F);
    out.emplace_back(n, 0x80);
    out.emplace_back(n, 0x01);
    std::vector<std::uint8_t> count(n);
    for (std::size_t i = 0; i < n; ++i)
        count[i] = static_cast<std::uint8_t>(i * 37 + 5);
    out.push_back(count);
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(size);
    for (int k = 0; k < 12; ++k) {
        std::vector<std::uint8_t> r(n);
        for (auto& b : r) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        out.push_back(r);
    }
    return out;
}

bool IsNan(const std::vector<std::uint8_t>& b, int offset)
{
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u = (u << 8) | b[static_cast<std::size_t>(offset + i)];
    float f;
    std::memcpy(&f, &u, 4);
    return std::isnan(f);
}

// bytes -> text -> bytes over the whole table. Exact except where the text form keeps
// less than the bytes, each checked separately below:
//  - bits no field covers, and union bytes of members not shown, are written as 0;
//  - string bytes after the terminating NUL are written as 0;
//  - NaN payloads and signs: every NaN reads back as 7FC00000;
//  - the status record's reset cause keeps only the decoded cause (0x05 -> 0x01).
// For those the parsed value must format to the same text and be a fixed point.
TEST(SnvtRoundTrip, EveryTypeOfTheTable)
{
    CSNVTioFmt fmt;
    int checked = 0;
    for (const auto& [index, type] : snvt::Table().types) {
        for (const auto& bytes : Patterns(type.size)) {
            std::string text;
            ASSERT_TRUE(fmt.FormatValue(index, type.size, bytes.data(), 8, text)) << index;
            std::vector<std::uint8_t> back;
            ASSERT_TRUE(fmt.ParseValue(index, type.size, back, text))
                << index << " " << ToHex(bytes) << " '" << text << "'";
            ASSERT_EQ(back.size(), bytes.size());
            std::string again;
            ASSERT_TRUE(fmt.FormatValue(index, type.size, back.data(), 8, again));
            EXPECT_EQ(again, text) << index << " " << ToHex(bytes);
            std::vector<std::uint8_t> twice;
            ASSERT_TRUE(fmt.ParseValue(index, type.size, twice, again));
            EXPECT_EQ(twice, back) << index << " not a fixed point";

            // Bits every non-union field covers must come back unchanged.
            for (std::size_t fi = 0; fi < type.fields.size(); ++fi) {
                const snvt::SField& f = type.fields[fi];
                if (f.base == snvt::EBase::String || f.base == snvt::EBase::ResetCause)
                    continue;
                if (!f.unionName.empty()) {
                    // shown members: same field text
                    if (text.find(f.name + "=") != std::string::npos) {
                        EXPECT_EQ(Format(index, back, static_cast<int>(fi)), Format(index, bytes, static_cast<int>(fi)))
                            << index << " " << f.name;
                    }
                    continue;
                }
                if (f.base == snvt::EBase::Float) {
                    bool nan = false;
                    for (int e = 0; e < std::max(f.count, 1); ++e)
                        nan |= IsNan(bytes, f.offset + 4 * e);
                    if (nan)
                        continue;
                }
                for (int i = 0; i < f.Size(); ++i) {
                    int mask = f.bitWidth > 0 ? ((1 << f.bitWidth) - 1) << f.bitOffset : 0xFF;
                    auto at = static_cast<std::size_t>(f.offset + i);
                    EXPECT_EQ(back[at] & mask, bytes[at] & mask)
                        << index << " " << f.name << " " << ToHex(bytes) << " '" << text << "'";
                }
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 211 * 18);
}

TEST(SnvtRoundTrip, StringsAndNanAsDocumented)
{
    CSNVTioFmt fmt;
    // String tail after the NUL is not kept.
    std::vector<std::uint8_t> s = Hex("4100420000000000000000000000000000000000000000000000000000000000");
    s.resize(31);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(fmt.ParseValue(36, 31, back, Format(36, s)));
    EXPECT_EQ(back[0], 0x41);
    EXPECT_EQ(back[2], 0x00);
    // Strings with blanks at either end survive unquoted and quoted.
    std::vector<std::uint8_t> blanks(31, 0);
    std::memcpy(blanks.data(), " a ", 3);
    ASSERT_TRUE(fmt.ParseValue(36, 31, back, Format(36, blanks)));
    EXPECT_EQ(back, blanks);
    ASSERT_TRUE(fmt.ParseValue(36, 31, back, "\" a \""));
    EXPECT_EQ(back, blanks);
    // A negative NaN with payload reads back as the canonical NaN.
    back.clear();
    ASSERT_TRUE(fmt.ParseValue(48, 4, back, Format(48, Hex("FFC12345"))));
    EXPECT_EQ(ToHex(back), "7FC00000");
}

TEST(SnvtStatusRecord, FieldsOfAQueryStatusResponse)
{
    CSNVTioFmt fmt;
    ASSERT_EQ(fmt.GetFieldCount(255), 10);
    EXPECT_EQ(fmt.GetTypeLength(255), 15);
    // The properties view hands over the 31 bytes after the response code.
    std::vector<std::uint8_t> r = Hex("00050000000100000000010407000A");
    r.resize(31, 0xCC);
    const char* names[] = {"xmit_errors", "trx_timeouts", "rcv_full",    "lost_msgs", "missed_msgs",
                           "reset_cause", "node_state",   "version_num", "error_log", "model_num"};
    const char* values[] = {"5", "0", "1", "0", "0", "Power-up reset", "CNFG_ONLINE", "7", "0 (none)", "10 (3120E2)"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(fmt.GetTypeName(255, i), names[i]);
        EXPECT_EQ(Format(255, r, i), values[i]) << names[i];
    }
    EXPECT_EQ(fmt.GetTypeName(255, 10), "");
    EXPECT_EQ(Format(255, r), "xmit_errors=5 trx_timeouts=0 rcv_full=1 lost_msgs=0 missed_msgs=0 "
                              "reset_cause=Power-up reset node_state=CNFG_ONLINE version_num=7 "
                              "error_log=0 (none) model_num=10 (3120E2)");
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(fmt.ParseValue(255, 15, back, Format(255, r)));
    EXPECT_EQ(ToHex(back), "00050000000100000000010407000A");
    // A response shorter than the record is refused.
    EXPECT_EQ(Format(255, Hex("0005000000010000000001040700")), "<fail>");
}

TEST(SnvtStatusRecord, CodeTables)
{
    struct SCase {
        int field;
        int byte;
        const char* text;
        int parsed;  // byte the text parses back to
    };
    const SCase cases[] = {
        {5, 0x00, "Cleared", 0x00},
        {5, 0x01, "Power-up reset", 0x01},
        {5, 0x05, "Power-up reset", 0x01},
        {5, 0x02, "External reset", 0x02},
        {5, 0x0C, "Watchdog reset", 0x0C},
        {5, 0x14, "Software reset", 0x14},
        {5, 0x08, "0x08", 0x08},
        {6, 0x02, "APPL_UNCNFG", 0x02},
        {6, 0x03, "NO_APPL_UNCNFG", 0x03},
        {6, 0x06, "CNFG_OFFLINE", 0x06},
        {6, 0x0C, "SOFT_OFFLINE", 0x0C},
        {6, 0x8C, "CNFG_BYPASS", 0x8C},
        {6, 0x05, "0x05", 0x05},
        {8, 5, "5 (application error)", 5},
        {8, 128, "128 (application error)", 128},
        {8, 130, "130 (NV length mismatch)", 130},
        {8, 164, "164 (router firmware version mismatch)", 164},
        {8, 200, "200", 200},
        {9, 0x80, "128 (generic host-based stack)", 0x80},
        {9, 14, "14 (3120E4 / FT 3120-E4)", 14},
        {9, 3, "3", 3},
    };
    CSNVTioFmt fmt;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> r(15, 0);
        r[static_cast<std::size_t>(10 + c.field - 5)] = static_cast<std::uint8_t>(c.byte);
        EXPECT_EQ(Format(255, r, c.field), c.text);
        std::vector<std::uint8_t> back(15, 0);
        ASSERT_TRUE(fmt.ParseValue(255, 15, back, c.text, c.field)) << c.text;
        EXPECT_EQ(back[static_cast<std::size_t>(10 + c.field - 5)], c.parsed) << c.text;
    }
}

TEST(SnvtFields, SingleFieldAccessAndNormalize)
{
    CSNVTioFmt fmt;
    EXPECT_EQ(fmt.GetTypeName(95), "SNVT_switch");
    EXPECT_EQ(fmt.GetTypeName(95, 1), "state");
    EXPECT_EQ(fmt.GetFieldCount(95), 2);
    EXPECT_EQ(fmt.GetFieldCount(105), 1);
    EXPECT_EQ(fmt.GetTypeName(105, 0), "value");
    EXPECT_EQ(fmt.GetTypeLength(88, 0), 6);
    EXPECT_EQ(fmt.GetTypeLength(88), 29);

    // Setting one field keeps the others.
    std::vector<std::uint8_t> sw = Hex("C801");
    ASSERT_TRUE(fmt.ParseValue(95, 2, sw, "0", 1));
    EXPECT_EQ(ToHex(sw), "C800");
    EXPECT_FALSE(fmt.ParseValue(95, 2, sw, "300", 0));
    EXPECT_EQ(ToHex(sw), "C800");
    // A longer buffer keeps its tail (array element of a longer NV).
    std::vector<std::uint8_t> longer = Hex("0000AABB");
    ASSERT_TRUE(fmt.ParseValue(105, 4, longer, "21.5"));
    EXPECT_EQ(ToHex(longer), "0866AABB");

    struct SNorm {
        int type;
        const char* in;
        const char* out;
    };
    const SNorm norms[] = {
        {105, "21.5", "21.50 °C"},        {108, "hvac_heat", "HVAC_HEAT"},
        {108, "2", "HVAC_MRNG_WRMUP"},    {95, "state=1 value=100", "value=100.0 % state=1"},
        {83, "bit3   bit1", "bit1 bit3"}, {48, "1.50", "1.5 A"},
    };
    for (const auto& n : norms) {
        std::string t = n.in;
        EXPECT_TRUE(fmt.NormalizeText(n.type, 8, t)) << n.in;
        EXPECT_EQ(t, n.out);
    }
    std::string bad = "hot";
    EXPECT_FALSE(fmt.NormalizeText(105, 8, bad));
    EXPECT_EQ(bad, "hot");
}

}  // namespace

namespace {

// Damaged texts (every truncation, stray quotes, backslashes and '=') must be refused or
// parsed into a value that formats again; never read or write outside the buffers.
TEST(SnvtParse, DamagedTextsAreHandledSafely)
{
    CSNVTioFmt fmt;
    const char* inserts[] = {"\"", "\\", "=", " x=", "\\x", ",", "(", " "};
    for (const auto& [index, type] : snvt::Table().types) {
        std::string text = Format(index, Patterns(type.size)[5]);
        std::vector<std::string> damaged;
        std::size_t step = std::max<std::size_t>(1, text.size() / 120);
        std::size_t k = 0;
        for (std::size_t cut = 0; cut < text.size(); cut += step, ++k) {
            switch (k % 3) {
            case 0: damaged.push_back(text.substr(0, cut)); break;
            case 1: damaged.push_back(text.substr(cut)); break;
            default: damaged.push_back(text.substr(0, cut) + inserts[k % 8] + text.substr(cut));
            }
        }
        for (const std::string& d : damaged) {
            std::vector<std::uint8_t> bytes;
            if (fmt.ParseValue(index, type.size, bytes, d)) {
                std::string again;
                EXPECT_TRUE(fmt.FormatValue(index, type.size, bytes.data(), 8, again));
                EXPECT_EQ(bytes.size(), static_cast<std::size_t>(type.size));
            }
        }
    }
}

}  // namespace

// ---- numbers of a value ----

std::string Numbers(int type, const std::string& hex)
{
    CSNVTioFmt fmt;
    const std::vector<std::uint8_t> bytes = Hex(hex);
    std::vector<SSnvtNumber> numbers;
    if (!fmt.GetNumbers(type, static_cast<int>(bytes.size()), bytes.data(), numbers))
        return "<fail>";
    std::string out;
    for (const SSnvtNumber& n : numbers) {
        char value[64];
        std::snprintf(value, sizeof value, "%.*f", n.decimals < 0 ? 3 : n.decimals, n.value);
        if (!out.empty())
            out += "; ";
        out += n.field + "=" + (n.valid ? value : "invalid");
        if (n.code)
            out += " code(" + n.label + ")";
        if (!n.unit.empty())
            out += " " + n.unit;
    }
    return out;
}

TEST(SnvtNumbers, EachKindOfFieldAsANumber)
{
    const struct {
        int type;
        const char* hex;
        const char* numbers;
    } cases[] = {
        {105, "0866", "=21.50 °C"},  // scaled, plain
        {105, "FED4", "=-3.00 °C"},
        {105, "7FFF", "=invalid °C"},  // the invalid raw value
        {81, "2710", "=50.000 %"},     // step 0.005
        {27, "04B0", "=120.0 W"},
        {95, "C801", "value=100.0 %; state=1"},  // structure
        {95, "00FF", "value=0.0 %; state=invalid"},
        {22, "03", "=3 code(ST_HIGH)"},                                              // enumeration
        {22, "09", "=9 code()"},                                                     // unlisted code
        {48, "41AC0000", "=21.500 A"},                                               // float
        {48, "7FC00000", "=invalid A"},                                              // NaN
        {36, "48656C6C6F0000000000000000000000000000000000000000000000000000", ""},  // a string has no number
        {105, "08", "<fail>"},                                                       // short value
        {0, "0866", "<fail>"},                                                       // unknown type
    };
    for (const auto& c : cases)
        EXPECT_EQ(Numbers(c.type, c.hex), c.numbers) << c.type << " " << c.hex;
}
