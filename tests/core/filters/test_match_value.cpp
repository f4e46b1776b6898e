#include "core/filters/lon_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ParseCase {
    std::string text;
    int maxBytes;
    Bytes value;
    Bytes mask;
};

class ParseMatchValueTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseMatchValueTest, GivesValueAndMask)
{
    const ParseCase& c = GetParam();
    std::uint8_t value[40];
    std::uint8_t mask[40];
    std::fill(std::begin(value), std::end(value), 0xEE);
    std::fill(std::begin(mask), std::end(mask), 0xEE);

    const int n = ParseMatchValue(c.text, c.maxBytes, value, mask);

    ASSERT_EQ(n, static_cast<int>(c.value.size()));
    EXPECT_EQ(Bytes(value, value + n), c.value);
    EXPECT_EQ(Bytes(mask, mask + n), c.mask);
    // Nothing past the bytes produced is touched.
    EXPECT_EQ(value[n], 0xEE);
    EXPECT_EQ(mask[n], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Notation, ParseMatchValueTest,
                         ::testing::Values(ParseCase{"", 32, {}, {}}, ParseCase{"x1", 32, {0x01}, {0x0F}},
                                           ParseCase{"A", 32, {0xA0}, {0xF0}}, ParseCase{"1x", 32, {0x10}, {0xF0}},
                                           ParseCase{"xx", 32, {0x00}, {0x00}},
                                           ParseCase{"12x", 32, {0x12, 0x00}, {0xFF, 0x00}},
                                           ParseCase{"aBcD", 32, {0xAB, 0xCD}, {0xFF, 0xFF}},
                                           ParseCase{"0F0x", 32, {0x0F, 0x00}, {0xFF, 0xF0}},
                                           // stops after maxBytes complete bytes
                                           ParseCase{"112233", 2, {0x11, 0x22}, {0xFF, 0xFF}},
                                           ParseCase{"ABC", 1, {0xAB}, {0xFF}},
                                           ParseCase{"ABC", 2, {0xAB, 0xC0}, {0xFF, 0xF0}}, ParseCase{"AB", 0, {}, {}},
                                           // characters outside the notation are not compared
                                           ParseCase{"X1", 32, {0x01}, {0x0F}}));

TEST(ParseMatchValue, ThirtyTwoBytesAtMost)
{
    std::uint8_t value[32];
    std::uint8_t mask[32];
    EXPECT_EQ(ParseMatchValue(std::string(80, 'F'), 32, value, mask), 32);
}

TEST(IsValidMatchText, Table)
{
    struct Case {
        std::string text;
        int maxChars;
        bool valid;
    };
    const Case cases[] = {
        {"", 0, true},
        {"", 16, true},
        {"12", 16, true},
        {"12x", 16, true},
        {"12X", 16, false},
        {"x1aF", 16, true},
        {"0123456789abcdef", 16, true},
        {"0123456789abcdef0", 16, false},
        {"g", 16, false},
        {" 1", 16, false},
        {"1234", 4, true},
        {"12345", 4, false},
        {"1", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidMatchText(c.text, c.maxChars), c.valid) << '"' << c.text << "\" max " << c.maxChars;
}

TEST(FormatMatchValue, Table)
{
    struct Case {
        Bytes value;
        Bytes mask;
        std::string text;
    };
    const Case cases[] = {
        {{}, {}, ""},
        {{0x01}, {0x0F}, "x1"},
        {{0xA0}, {0xF0}, "Ax"},
        {{0xAB, 0xCD}, {0xFF, 0xFF}, "ABCD"},
        {{0xFF}, {0x00}, "xx"},
        // a partial nibble mask still shows the value digit
        {{0x35}, {0x31}, "35"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMatchValue(c.value.data(), c.mask.data(), static_cast<int>(c.value.size())), c.text);
}

TEST(MatchValue, FormatOfParseRestoresTheText)
{
    for (const std::string text : {"x1", "12x4", "DEADBEEF", "xxFF00xx"}) {
        CLON_Filter f(nullptr, CLON_Filter::kAddressFilter);
        f.SetMatchValue(text);
        EXPECT_EQ(f.GetMatchValueText(), text);
    }
}

TEST(MatchValue, SetMatchValueClearsTheOldTail)
{
    CLON_Filter f(nullptr, CLON_Filter::kAddressFilter);
    f.SetMatchValue("11223344");
    f.SetMatchValue("A");
    EXPECT_EQ(f.m_valueLength, 1);
    EXPECT_EQ(f.m_value[0], 0xA0);
    EXPECT_EQ(f.m_mask[0], 0xF0);
    EXPECT_EQ(f.m_value[1], 0);
    EXPECT_EQ(f.m_mask[3], 0);
}

}  // namespace
