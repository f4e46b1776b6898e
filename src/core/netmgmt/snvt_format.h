#pragma once
// SNVT value formatter: network-variable bytes to text and back, keyed by the SNVT type
// index (byte 1 of an NV's SNVT descriptor). The type table is compiled in from
// netmgmt/data/snvt-*.tsv; type 255 is the status record of a Query Status response.
//
// Text forms (all UTF-8, '.' as decimal point whatever the locale):
//   scaled integer   "21.50 °C"   number with the decimals of one raw step, blank, unit;
//                    "invalid" for the value the type marks invalid
//   float            "21.5 °C"    shortest text that reads back to the same float;
//                    "NaN", "Inf", "-Inf"
//   enumeration      "HVAC_AUTO"  the member label, or the signed number if unlisted
//   string           Hello        text up to the first NUL; '\' and bytes outside
//                                 0x20..0x7E escaped as \\ and \xNN
//   bit-field type   "bit0 bit5"  names of the set one-bit flags, wider fields as
//                                 name=value when not 0; "none" when nothing is set
//   structure        "name=value name=value ..." in field order; string fields quoted
//                    ("\"text\""), byte arrays as hex digits, other arrays comma-separated;
//                    a union shows only the member chosen by its selector
//   status record    "xmit_errors=5 ... reset_cause=Power-up reset node_state=CNFG_ONLINE
//                    version_num=7 error_log=0 (none) model_num=10 (3120E2)"
// Parsing accepts every text the formatter prints (units optional, labels or numbers for
// enumerations, fields of a structure in any order, missing fields 0). Formatting then
// parsing gives the same bytes except for what the text does not carry: bits no field
// names and union members not shown (written as 0), string bytes after the NUL, NaN
// payloads (read back as 7FC00000) and the reset cause, which keeps only the decoded cause.

#include <cstdint>
#include <string>
#include <vector>

// One number in a value, as GetNumbers reads it.
struct SSnvtNumber {
    std::string field;  // field name ("name[i]" for an array element); "" for a plain value
    std::string unit;
    int decimals = 0;   // digits after the point of one raw step; -1 for a float
    bool code = false;  // an enumeration or a status code: value is the code, label its name
    bool valid = true;  // false for the value the type marks invalid, NaN and infinities
    double value = 0;
    std::string label;  // the code's name ("" when unlisted)
};

class CSNVTioFmt {
public:
    // Type index of the Query Status record (15 bytes after the response code).
    static constexpr int kStatusRecordType = 255;
    // The only text mode: formatted text with units.
    static constexpr int kModeText = 8;
    // Field argument for the whole value.
    static constexpr int kWholeValue = -1;

    CSNVTioFmt();

    // Type name (field -1) or the name of field `field`; empty for an unknown type/field.
    std::string GetTypeName(int type, int field = kWholeValue) const;

    // Formats `length` bytes (at least the type's length; extra bytes are ignored) as text.
    // False for an unknown type or field, a short value, a null pointer or another mode;
    // `result` is then left empty.
    bool FormatValue(int type, int length, const std::uint8_t* value, int mode, std::string& result,
                     int field = kWholeValue) const;
    bool FormatValue(int type, const std::vector<std::uint8_t>& value, std::string& result,
                     int field = kWholeValue) const;

    // Parses `text` into `bytes`, which is sized to at least `length`. The whole value
    // (field -1) rewrites the type's bytes (unnamed bytes become 0); a single field changes
    // only that field's bits. On failure `bytes` is unchanged.
    bool ParseValue(int type, int length, std::vector<std::uint8_t>& bytes, const std::string& text,
                    int field = kWholeValue) const;

    // The numbers a value holds, in field order: scaled and float values in their unit,
    // enumerations and codes with their labels, bit fields and single bits as integers,
    // array elements one by one. Strings, byte arrays and union members the selector
    // does not choose are left out. False (numbers empty) where FormatValue fails.
    bool GetNumbers(int type, int length, const std::uint8_t* value, std::vector<SSnvtNumber>& numbers) const;

    // Number of fields: structure fields, 1 for a plain value, 0 for an unknown type.
    int GetFieldCount(int type) const;

    // Length in bytes of the type (field -1) or of one field; 0 for an unknown type.
    int GetTypeLength(int type, int field = kWholeValue) const;

    // Parses `text` and formats the result back into `text`; unchanged on failure.
    bool NormalizeText(int type, int mode, std::string& text, int field = kWholeValue) const;
};
