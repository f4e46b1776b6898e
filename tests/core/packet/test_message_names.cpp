#include "core/packet/message_names.h"
#include "core/packet/nm_codes.h"
#include "core/base/text_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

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

TEST(MessageNames, EveryCodeKeepsItsName)
{
    // The names the decoder prints, by code; every other code has none.
    const std::map<int, std::string> names = {
        {0x51, "Query Status"},
        {0x52, "Proxy Command"},
        {0x53, "Clear Status"},
        {0x54, "Query XCVR Status"},
        {0x61, "Query ID"},
        {0x62, "Respond to Query"},
        {0x63, "Update Domain"},
        {0x64, "Leave Domain"},
        {0x65, "Update Key"},
        {0x66, "Update Address"},
        {0x67, "Query Address"},
        {0x68, "Query NetVar Config"},
        {0x69, "Update Group Address"},
        {0x6A, "Query Domain"},
        {0x6B, "Update NetVar Config"},
        {0x6C, "Set Node Mode"},
        {0x6D, "Read Memory"},
        {0x6E, "Write Memory"},
        {0x6F, "Checksum Recalculate"},
        {0x70, "Wink"},
        {0x71, "Memory Refresh"},
        {0x72, "Query SNVT"},
        {0x73, "NetVar Fetch"},
        {0x74, "Set Router Mode"},
        {0x75, "Grp/Subnet Table Clear"},
        {0x76, "Grp/Subnet Table Download"},
        {0x77, "Group Forward"},
        {0x78, "Subnet Forward"},
        {0x79, "Group no Forward"},
        {0x7A, "Subnet no Forward"},
        {0x7B, "Grp/Subnet Table Report"},
        {0x7C, "Router Status"},
        {0x7E, "Far Side Escape"},
    };
    for (int code = 0; code < 256; ++code) {
        const auto it = names.find(code);
        const char* name = GetMessageName(static_cast<uint8_t>(code));
        if (it == names.end())
            EXPECT_EQ(name, nullptr) << std::hex << code;
        else
            EXPECT_STREQ(name, it->second.c_str()) << std::hex << code;
    }
    // The named constants carry the codes the transactions send.
    EXPECT_STREQ(NmCodeName(kNmQueryId), "Query ID");
    EXPECT_STREQ(NmCodeName(kNmReadMemory), "Read Memory");
    EXPECT_STREQ(NmCodeName(kNdQueryStatus), "Query Status");
    EXPECT_EQ(kNmQueryIdSuccess, 0x21);
    EXPECT_EQ(kNmQueryNvConfigSuccess, 0x28);
    EXPECT_EQ(kNmEscapeFailure, 0x1D);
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
