// The shared text helpers give the characters their callers were written with: the
// printf forms of the hex helpers, and the two trims (one for typed values, one for
// lines of files that may end in "\r\n").
#include "core/base/text_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(TextUtil, HexHelpersMatchTheirPrintfFormsOverTheWholeRange)
{
    char text[16];
    for (int v = -70000; v <= 70000; ++v) {
        std::snprintf(text, sizeof text, "%02X", v & 0xFF);
        ASSERT_EQ(HexByte(v), text) << v;
        ASSERT_EQ(HexByte0x(v), std::string("0x") + text) << v;
        std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
        ASSERT_EQ(HexWord(v), text) << v;
    }
}

TEST(TextUtil, TrimBlanksKeepsLineEndsTrimSpaceDropsThem)
{
    struct SCase {
        const char* text;
        const char* blanks;
        const char* space;
    } const cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {"  21.5 \t", "21.5", "21.5"},
        {"a b", "a b", "a b"},
        {"key = value\r", "key = value\r", "key = value"},
        {"\f\v[x]\n", "\f\v[x]\n", "[x]"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(TrimBlanks(c.text), c.blanks) << '"' << c.text << '"';
        EXPECT_EQ(TrimSpace(c.text), c.space) << '"' << c.text << '"';
    }
}

TEST(TextUtil, EqualsNoCaseFoldsAsciiLettersOnly)
{
    struct SCase {
        const char* a;
        const char* b;
        bool equal;
    } const cases[] = {
        {"", "", true},
        {"NaN", "nan", true},
        {"Infinity", "INFINITY", true},
        {"inf", "infinity", false},
        {"a", "b", false},
        {"[", "{", false},
        {"@", "`", false},
        {"\xC4", "\xE4", false},
        {"ldv32.DLL", "LDV32.dll", true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
