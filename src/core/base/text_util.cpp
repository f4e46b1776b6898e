#include "core/base/text_util.h"

#include <charconv>
#include <cstdio>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string IntToText(long long n)
{
    return std::to_string(n);
}

void AppendPadded(std::string& out, unsigned long long n, int width, char pad)
{
    char digits[20];  // enough for 2^64 - 1
    char* const end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    const int count = static_cast<int>(end - p);
    if (width > count)
        out.append(static_cast<size_t>(width - count), pad);
    out.append(p, static_cast<size_t>(count));
}

void AppendInt(std::string& out, long long n)
{
    char text[20];  // "-9223372036854775808"
    const char* end = std::to_chars(text, text + sizeof text, n).ptr;
    out.append(text, static_cast<size_t>(end - text));
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string PadLeft(long long n, int width)
{
    std::string text = std::to_string(n);
    if (width > 0 && text.size() < static_cast<size_t>(width))
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

void AppendHex(std::string& out, const uint8_t* bytes, int count, char separator)
{
    if (!bytes || count <= 0)
        return;
    const size_t step = separator ? 3 : 2;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(count) * step);
    char* p = out.data() + start;
    for (int i = 0; i < count; ++i) {
        p[0] = kHexDigits[bytes[i] >> 4];
        p[1] = kHexDigits[bytes[i] & 0x0F];
        if (separator)
            p[2] = separator;
        p += step;
    }
}

std::string BytesToHex(const uint8_t* bytes, int count, char separator)
{
    std::string text;
    AppendHex(text, bytes, count, separator);
    return text;
}

std::string HexString(const uint8_t* bytes, int count, char separator)
{
    if (count >= 300)
        return std::string();
    return BytesToHex(bytes, count, separator);
}

std::string HexOrEmpty(const uint8_t* bytes, int count)
{
    if (!bytes || count <= 0 || count >= 32)
        return std::string();
    return BytesToHex(bytes, count);
}

bool IsHexText(std::string_view text, size_t maxLength)
{
    if (text.empty())
        return true;
    if (text.size() > maxLength)
        return false;
    for (char c : text)
        if (HexDigitValue(c) < 0)
            return false;
    return true;
}

size_t HexTextToBytes(std::string_view text, uint8_t* dest, size_t capacity)
{
    const size_t count = (text.size() + 1) / 2;
    for (size_t i = 0; i < count && dest && i < capacity; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = 2 * i + 1 < text.size() ? HexDigitValue(text[2 * i + 1]) : 0;
        dest[i] = static_cast<uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
    }
    return count;
}

std::vector<uint8_t> HexTextToBytes(std::string_view text)
{
    std::vector<uint8_t> bytes((text.size() + 1) / 2);
    HexTextToBytes(text, bytes.data(), bytes.size());
    return bytes;
}

std::string FormatSubnetNode(int subnet, int node)
{
    char text[32];
    std::snprintf(text, sizeof text, "%3d/%3d ", subnet, node);
    return text;
}

std::string HexByte(int value)
{
    const auto b = static_cast<uint8_t>(value);
    return BytesToHex(&b, 1);
}

std::string HexByte0x(int value)
{
    return "0x" + HexByte(value);
}

std::string HexWord(int value)
{
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return BytesToHex(b, 2);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string EscapeControlChars(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimSpace(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}
