#include "core/packet/message_names.h"
#include "core/base/text_util.h"

#include <gtest/gtest.h>

namespace {

std::string Text(const std::string& hex)
{
    const std::vector<uint8_t> bytes = HexTextToBytes(hex);
    return MessageText(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(MessageNames, TextsOfCodes)
{
    struct {
        const char* data;
        const char* text;
    } cases[] = {
        {"6D01000006", "Read Memory: 01 00 00 06 "},
        {"2D0102", "2D: 01 02 "},
        {"70", "Wink: "},
        {"7D0101", "7D: 01 01 "},
        {"5500", "55: 00 "},
        {"60", "60: "},
        {"61AB", "Query ID: AB "},
        {"6F", "Checksum Recalculate: "},
        {"7E01", "Far Side Escape: 01 "},
        {"7C", "Router Status: "},
        {"51", "Query Status: "},
        {"52", "Proxy Command: "},
        {"53", "Clear Status: "},
        {"54", "Query XCVR Status: "},
        {"50", "50: "},
        {"5F", "5F: "},
        {"3E", "3E: "},
        {"00", "00: "},
        {"40", "40: "},
        {"4F01", "4F: 01 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.data), c.text) << c.data;
}

TEST(MessageNames, ThirtiesUseTheSecondTable)
{
    // 0x3F is the service pin; the second table is reached through 0x3X only from 0x3F.
    EXPECT_EQ(ClassifyMessage(0x3F), EMessageKind::kServicePin);
    EXPECT_EQ(ClassifyMessage(0x7F), EMessageKind::kServicePin);
    EXPECT_EQ(ClassifyMessage(0x3E), EMessageKind::kUnnamed);
    EXPECT_EQ(ClassifyMessage(0x80), EMessageKind::kNetVar);
    EXPECT_EQ(ClassifyMessage(0xC5), EMessageKind::kNetVar);
    EXPECT_EQ(ClassifyMessage(0x6D), EMessageKind::kNamed);
    EXPECT_EQ(ClassifyMessage(0x7D), EMessageKind::kUnnamed);
}

TEST(MessageNames, ServicePin)
{
    EXPECT_EQ(Text("7F04123456789A9000010A04000401"), "Service Pin 04123456789A 9000010A04000401");
    EXPECT_EQ(Text("3F04123456789A9000010A04000401"), "Service Pin 04123456789A 9000010A04000401");
    EXPECT_EQ(Text("7F04123456789A8000000000000000"), "Service Pin 04123456789A 8000000000000000");
    // A program ID starting with a letter is text, ending at a zero byte.
    EXPECT_EQ(Text("7F04123456789A524F4F4D0043545231"), "Service Pin 04123456789A ROOM");
    EXPECT_EQ(Text("7F04123456789A524F4F4D4354524C31"), "Service Pin 04123456789A ROOMCTRL");
    // Messages cut short show the bytes they hold.
    EXPECT_EQ(Text("7F04123456789A5251"), "Service Pin 04123456789A RQ");
    EXPECT_EQ(Text("7F0412"), "Service Pin 0412 ");
    EXPECT_EQ(Text("7F"), "Service Pin  ");
}

TEST(TextUtil, Numbers)
{
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(-42), "-42");
    EXPECT_EQ(PadLeft(7, 4), "   7");
    EXPECT_EQ(PadLeft(12345, 4), "12345");
    EXPECT_EQ(PadLeft(-3, 3), " -3");
}

TEST(TextUtil, Hex)
{
    const uint8_t bytes[3] = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(BytesToHex(bytes, 3), "0AFF00");
    EXPECT_EQ(BytesToHex(bytes, 3, ' '), "0A FF 00 ");
    EXPECT_EQ(BytesToHex(nullptr, 3), "");
    EXPECT_EQ(BytesToHex(bytes, 0), "");

    std::vector<uint8_t> many(300, 0x11);
    EXPECT_EQ(HexString(many.data(), 300), "");
    EXPECT_EQ(HexString(many.data(), 299).size(), 598u);

    EXPECT_EQ(HexOrEmpty(bytes, 1), "0A");
    EXPECT_EQ(HexOrEmpty(nullptr, 1), "");
    EXPECT_EQ(HexOrEmpty(bytes, 0), "");
    EXPECT_EQ(HexOrEmpty(many.data(), 31).size(), 62u);
    EXPECT_EQ(HexOrEmpty(many.data(), 32), "");
}

TEST(TextUtil, HexText)
{
    EXPECT_TRUE(IsHexText("", 0));
    EXPECT_TRUE(IsHexText("09afAF", 6));
    EXPECT_FALSE(IsHexText("09afAF", 5));
    EXPECT_FALSE(IsHexText("0G", 8));
    EXPECT_FALSE(IsHexText("0 1", 8));

    EXPECT_EQ(HexTextToBytes("0aFF"), (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(HexTextToBytes("123"), (std::vector<uint8_t>{0x12, 0x30}));
    EXPECT_TRUE(HexTextToBytes("").empty());

    uint8_t dest[2] = {0xEE, 0xEE};
    EXPECT_EQ(HexTextToBytes("A1B2C3", dest, 1), 3u);
    EXPECT_EQ(dest[0], 0xA1);
    EXPECT_EQ(dest[1], 0xEE);  // not written beyond the capacity
}

}  // namespace
