// The appending text helpers give the same characters as the printf and to_string forms
// the packet texts were defined with, over the whole range of their arguments.
#include "core/packet/lon_packet.h"
#include "core/base/text_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

TEST(TextAppend, IntMatchesToStringAtTheEdges)
{
    const long long values[] = {0, 1, -1, 9, 10, -10, 99, 100, 32767, -32768, 2147483647, LLONG_MAX, LLONG_MIN};
    for (long long v : values) {
        std::string out = "x";
        AppendInt(out, v);
        EXPECT_EQ(out, "x" + std::to_string(v)) << v;
        EXPECT_EQ(IntToText(v), std::to_string(v)) << v;
    }
}

TEST(TextAppend, TimeTextMatchesPrintfForEveryFieldWidth)
{
    struct STime {
        uint8_t hour, minute, second;
        uint16_t millisecond;
    };
    // in range, single digits, and values wider than their field (kept whole, never cut)
    const STime times[] = {{0, 0, 0, 0},      {9, 5, 7, 8},           {23, 59, 59, 999},
                           {10, 10, 10, 100}, {255, 255, 255, 65535}, {100, 1, 2, 1000}};
    for (const STime& t : times) {
        CLON_Packet p;
        p.SetTime(t.hour, t.minute, t.second, t.millisecond);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%2d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
        EXPECT_EQ(p.GetTimeText(), expected);
        std::string out = "\t";
        p.AppendTimeText(out);
        EXPECT_EQ(out, std::string("\t") + expected);
    }
}

TEST(TextAppend, HexAppendsAfterExistingTextAndIgnoresNoBytes)
{
    const uint8_t bytes[] = {0x00, 0x9F, 0xA0, 0xFF};
    std::string out = "ID";
    AppendHex(out, bytes, 4);
    EXPECT_EQ(out, "ID009FA0FF");
    AppendHex(out, bytes, 2, ' ');
    EXPECT_EQ(out, "ID009FA0FF00 9F ");
    AppendHex(out, nullptr, 4);
    AppendHex(out, bytes, 0);
    AppendHex(out, bytes, -1);
    EXPECT_EQ(out, "ID009FA0FF00 9F ");
    EXPECT_EQ(BytesToHex(bytes, 4, '.'), "00.9F.A0.FF.");
}

}  // namespace
