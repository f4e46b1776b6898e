#pragma once
// Number, hexadecimal and text helpers used throughout the system.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Decimal text of n.
std::string IntToText(long long n);
// IntToText(n) appended to out.
void AppendInt(std::string& out, long long n);
// Decimal text of n appended to out, with pad characters in front up to width (never cut).
void AppendPadded(std::string& out, unsigned long long n, int width, char pad);
// Decimal text of n preceded by blanks up to width (never cut).
std::string PadLeft(long long n, int width);
// Two upper-case hex digits per byte, each followed by separator when it is not '\0'.
// A null bytes pointer or a count <= 0 gives "".
std::string BytesToHex(const uint8_t* bytes, int count, char separator = '\0');
// BytesToHex(bytes, count, separator) appended to out.
void AppendHex(std::string& out, const uint8_t* bytes, int count, char separator = '\0');
// BytesToHex, but "" for 300 or more bytes.
std::string HexString(const uint8_t* bytes, int count, char separator = '\0');
// BytesToHex without separator for 1 to 31 bytes; "" for no block, 0 or 32 and more.
std::string HexOrEmpty(const uint8_t* bytes, int count);
// Two upper-case hex digits of the low byte of value: HexByte(0x12B) is "2B".
std::string HexByte(int value);
// The same after "0x": "0x2B".
std::string HexByte0x(int value);
// Four upper-case hex digits of the low 16 bits of value: HexWord(0x1A2B) is "1A2B".
std::string HexWord(int value);
// True for ""; false when longer than maxLength or when a character is not a hex digit.
bool IsHexText(std::string_view text, size_t maxLength);
// Value of one hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);
// Two digits per byte, first digit high; an odd last digit makes a byte with low nibble
// 0. Characters that are not hex digits count as 0 (check with IsHexText first).
std::vector<uint8_t> HexTextToBytes(std::string_view text);
// The same into dest (at most capacity bytes written); returns the number of bytes the
// text makes (which may exceed capacity: the rest is not written).
size_t HexTextToBytes(std::string_view text, uint8_t* dest, size_t capacity);
// text with every control character, DEL and byte above 0x7F as \xNN (and \ as \\), so
// that device-supplied text prints as one harmless line.
std::string EscapeControlChars(std::string_view text);
// A blank or a tab.
inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
// text without the blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view text);
// text without the white space at either end: blanks, tabs, line ends, vertical tabs and
// form feeds.
std::string_view TrimSpace(std::string_view text);
// a and b are equal when letters A-Z and a-z count as the same; other bytes compare as
// they are.
bool EqualsNoCase(std::string_view a, std::string_view b);
// A field of a CSV line: quoted (inner quotes doubled) when it holds a comma, a quote
// or a line end.
std::string CsvField(const std::string& text);
// printf-style "%*d" / "%3d/%3d " helpers the packet texts need.
std::string FormatSubnetNode(int subnet, int node);  // "%3d/%3d "
