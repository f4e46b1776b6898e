#include "tests/core/packet/packet_fixtures.h"

#include "core/packet/text_formatter.h"

#include <gtest/gtest.h>

using namespace packet_test;
using namespace packet_colour;

namespace {

std::string Destination(const std::string& frame, const SPacketLookups& lookups = {})
{
    return CPacketFormatter::DestinationString(Packet(frame), lookups);
}

std::string Source(const std::string& frame, const SPacketLookups& lookups = {})
{
    return CPacketFormatter::SourceString(Packet(frame), lookups);
}

TEST(Formatter, AddressTextsWithoutNames)
{
    struct {
        const char* frame;
        const char* source;
        const char* destination;
    } cases[] = {
        {"01 09 01 85 01 87 2A 05 80 20 C8 01", "  1/  5 ", "  1/  7  Domain: 2A"},
        {"00 30 00 80 00 7F 04 12 34 56 78 9A", "unknown", "Broadcast: 0/"},
        {"00 10 05 83 0C 0E 70", "  5/  3 ", "Broadcast: 12/"},
        {"02 05 01 85 03 2A 14 80 10 08 66", "  1/  5 ", "Group:   3 Domain: 2A"},
        {"00 3C 01 FB 00 04 12 34 56 78 9A 70", "  1/123 ", "Neuron-ID: 04123456789A"},
        {"00 0B 01 85 01 87 11 22 33 44 55 66 05", "  1/  5 ", "  1/  7  Domain: 112233445566"},
        {"41 05 01 85 03 2A 56 01 02 80 10 08 66", "  1/  5 ", "Group:   3 Domain: 2A Members: 02"},
        {"00 15 01 85 03 2A 43 02 06 01", "  1/  5 ", "Group:   3 Domain: 2A Members: 0601"},
        // Group-acknowledgement form: source node byte without bit 7.
        {"00 09 01 08 01 85 03 01 2A 26", "  1/  8 ", "  1/  5  Domain: 2A"},
        // Cut short: what is there is shown, nothing more.
        {"00 0B 01 85 01 87 11 22", "  1/  5 ", "  1/  7  Domain: 1122"},
        {"00 3C 01 FB 00 04 12", "  1/123 ", "Neuron-ID: 0412"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Source(c.frame), c.source) << c.frame;
        EXPECT_EQ(Destination(c.frame), c.destination) << c.frame;
    }
}

TEST(Formatter, AddressTextsWithNames)
{
    CMapLookups db;
    db.AddNode("Room", 1, 5, {0x2A}, {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A});
    db.AddNode("Switch", 1, 7, {0x2A});
    db.AddNode("Tool", 0, 0, {});
    const SPacketLookups all = db.All();
    EXPECT_EQ(Source("01 09 01 87 01 85 2A 05 80 20 C8 01", all), "  1/  7 Switch");
    EXPECT_EQ(Destination("01 09 01 87 01 85 2A 05 80 20 C8 01", all), "  1/  5 Room Domain: 2A");
    EXPECT_EQ(Destination("00 3C 01 FB 00 04 12 34 56 78 9A 70", all), "0/Room");
    // A node found at 0/0 shows its numbers and name, not "unknown".
    EXPECT_EQ(Source("00 30 00 80 00 7F", all), "  0/  0 Tool");
    // Numbers alone without the name source.
    EXPECT_EQ(Source("01 09 01 87 01 85 2A 05", {&db, nullptr, nullptr}), "  1/  7 ");
}

TEST(Formatter, FirstAndSecondLine)
{
    CLON_Packet p = Packet("01 09 01 87 01 85 2A 05 80 20 C8 01", 0x30, 12);
    p.SetTime(9, 5, 7, 8);
    CRecordingFormatter f;
    f.AddressLine(p);
    const std::vector<SCall> first = {
        {1, "  12", kBlack},
        {2, " 9:05:07.008", kBlack},
        {3, "ACKD", kBlue},
        {4, "5", kBlack},
        {5, "  1/  7 ", kBlue},
        {9, "->", kBlue},
        {10, "  1/  5  Domain: 2A", kBlue},
    };
    EXPECT_EQ(f.calls, first);

    f.calls.clear();
    f.DataLine(p);
    const std::vector<SCall> second = {{3, "Q++", kDarkGreen}, {5, "8020: C8 01 ", kBlack}};
    EXPECT_EQ(f.calls, second);

    f.calls.clear();
    f.HexLine(p);  // third line: nothing from StartLine
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].text, "01 09 01 87 01 85 2A 05 | 80 20 C8 01 ");
    EXPECT_EQ(f.GetLineCounter(), 3);
}

TEST(Formatter, MarksAndSeparator)
{
    struct {
        uint8_t marks;
        int32_t number;
        std::vector<SCall> head;
    } cases[] = {
        {0x06, 2, {{0, "P", kMagenta}, {1, "   2", kMagenta}}},
        {0x02, 2, {{0, "T", kMagenta}, {1, "   2", kMagenta}}},
        {0x04, 2, {{0, "P", kBlack}, {1, "   2", kBlack}}},
        {0x01, 2, {{-1, "separator", kBlack}, {1, "   2", kBlack}}},
        {0x01, 1, {{1, "   1", kBlack}}},
        {0x00, 3, {{1, "   3", kBlack}}},
    };
    for (const auto& c : cases) {
        CLON_Packet p = Packet("00 30 00 80 00 70", 0x20, c.number);
        p.SetMarks(c.marks);
        CRecordingFormatter f;
        f.AddressLine(p);
        const std::vector<SCall> head(f.calls.begin(), f.calls.begin() + static_cast<long>(c.head.size()));
        EXPECT_EQ(head, c.head) << int(c.marks) << " " << c.number;
    }
}

TEST(Formatter, QualityAndExtraValue)
{
    struct {
        uint8_t flags;
        uint8_t extra;
        std::vector<SCall> calls;
    } cases[] = {
        {0x30, 0, {{3, "Q++", kDarkGreen}}},
        {0x20, 0, {{3, "   ", kDarkGreen}}},
        {0x10, 0, {{3, "Q+-", kDarkGreen}}},
        {0x00, 5, {{2, " 5", kDarkGreen}, {3, "Q--", kDarkGreen}}},
    };
    for (const auto& c : cases) {
        CLON_Packet p;
        ASSERT_TRUE(p.SetImage(1, Image("00 08 01 85 01 87 05", c.flags, 0, c.extra)));
        CRecordingFormatter f;
        f.SetLineCounter(1);
        f.StartLine(p);
        EXPECT_EQ(f.calls, c.calls) << int(c.flags);
    }
}

TEST(Formatter, BadPackets)
{
    CRecordingFormatter f;
    const CLON_Packet crc = Packet("01 09 01 87 01 85 2A 05 80 20 C8 01", 0x02);
    f.AddressLine(crc);
    ASSERT_EQ(f.calls.size(), 3u);
    EXPECT_EQ(f.calls[2], (SCall{3, "CRC-Error", kMagenta}));
    f.calls.clear();
    f.DataLine(crc);
    EXPECT_EQ(f.At(5), "CRC-Error");

    const CLON_Packet shortOne = Packet("01 09", 0x03);
    EXPECT_EQ(CRecordingFormatter().TextLine(shortOne), "1\t 0:00:00.000\ttoo short\n");
    EXPECT_EQ(CRecordingFormatter().TextLine(crc), "1\t 0:00:00.000\tCRC-Error\n");
}

TEST(Formatter, DataTexts)
{
    struct {
        const char* frame;
        const char* text;
    } cases[] = {
        {"00 3C 01 FB 00 04 12 34 56 78 9A 6D 01 00 00 06", "Read Memory: 01 00 00 06 "},
        {"00 3C 01 FB 00 04 12 34 56 78 9A 70", "Wink: "},
        {"00 18 00 80 01 FB 26 2D 00 00 4A", "2D: 00 00 4A "},
        {"00 30 00 80 00 7F 04 12 34 56 78 9A 90 00 01 0A 04 00 04 01", "Service Pin 04123456789A 9000010A04000401"},
        {"00 35 01 85 03 2A 80 10 08 66", "8010: 08 66 "},
        {"00 35 01 85 03 2A 80 10", "80 10 "},
        {"00 35 01 85 03 2A C0", "C0 "},
        // AuthPDU data is plain hex.
        {"00 28 01 85 01 87 00 11 22 33 44 55 66 77 88 6D 01", "6D 01 "},
        // No data: nothing at all.
        {"00 09 01 85 01 87 2A 25", ""},
    };
    for (const auto& c : cases) {
        CRecordingFormatter f;
        f.SetLineCounter(5);
        f.DataLine(Packet(c.frame));
        EXPECT_EQ(f.At(5), c.text) << c.frame;
    }
}

class VariableTextTest : public ::testing::Test {
protected:
    VariableTextTest()
    {
        room = db.AddNode("Room", 1, 5, {0x2A});
        wall = db.AddNode("Switch", 1, 7, {0x2A});
        nviSwitch = db.AddNetVar(room, 0x20, "nviSwitch", 2);
        nvoSwitch = db.AddNetVar(wall, 0x20, "nvoSwitch_with_a_long_name_here", 2);
        nvoTemp = db.AddNetVar(room, 0x10, "nvoTemp", 2);
    }
    std::vector<SCall> Calls(const std::string& frame)
    {
        CRecordingFormatter f(db.All());
        f.SetLineCounter(5);
        f.colour = kBlack;
        f.DataLine(Packet(frame));
        return f.calls;
    }

    CMapLookups db;
    CNeuron* room;
    CNeuron* wall;
    CNetVar* nviSwitch;
    CNetVar* nvoSwitch;
    CNetVar* nvoTemp;
};

TEST_F(VariableTextTest, BothEndsKnownStoresTheSourceValue)
{
    // Source name of 31 characters: the arrow moves to 32 + 31.
    const std::vector<SCall> expected = {
        {5, "nvoSwitch_with_a_long_name_here", kBlack},
        {63, "->", kBlack},
        {66, "nviSwitch", kBlack},
        {82, "=C801", kBlack},
    };
    EXPECT_EQ(Calls("01 09 01 87 01 85 2A 05 80 20 C8 01"), expected);
    EXPECT_EQ(db.StoredValue(nvoSwitch), (std::vector<uint8_t>{0xC8, 0x01}));
    EXPECT_TRUE(db.StoredValue(nviSwitch).empty());
}

TEST_F(VariableTextTest, GroupDestinationAndUnknownEnds)
{
    // Unknown source, known destination: red "???", the destination's value.
    const std::vector<SCall> unknownSource = {
        {5, "???", kRed}, {48, "->", kBlack}, {51, "nviSwitch", kBlack}, {67, "=C801", kBlack}};
    EXPECT_EQ(Calls("01 09 01 89 01 85 2A 05 80 20 C8 01"), unknownSource);

    // Known source, unknown destination; length mismatch shows no value.
    const std::vector<SCall> unknownDestination = {{5, "nvoTemp", kBlack}, {48, "->", kBlack}, {51, "???", kRed}};
    EXPECT_EQ(Calls("01 09 01 85 01 09 2A 05 80 10 08 66 00"), unknownDestination);
    EXPECT_TRUE(db.StoredValue(nvoTemp).empty());

    const std::vector<SCall> group = {
        {5, "nvoTemp", kBlack}, {48, "->", kBlack}, {51, "Group", kBlack}, {67, "=0866", kBlack}};
    EXPECT_EQ(Calls("00 05 01 85 03 2A 14 80 10 08 66"), group);

    // Neither end known: hex.
    EXPECT_EQ(Calls("01 09 01 89 01 0A 2A 05 80 20 C8 01"), (std::vector<SCall>{{5, "8020: C8 01 ", kBlack}}));
    // Neuron-ID addressed: the source variable is not looked up.
    EXPECT_EQ(Calls("00 3C 01 85 00 04 12 34 56 78 9A 80 10 08 66"), (std::vector<SCall>{{5, "8010: 08 66 ", kBlack}}));
}

TEST(Formatter, HexLineSplitsDataAndTrailingBytes)
{
    struct {
        const char* frame;
        uint8_t trailing;
        const char* text;
    } cases[] = {
        {"00 09 01 85 01 87 2A 05 80 20 C8 01 B2 1A", 2, "00 09 01 85 01 87 2A 05 | 80 20 C8 01 | B2 1A "},
        {"00 09 01 85 01 87 2A 25", 0, "00 09 01 85 01 87 2A 25 "},
        {"00 09 01 85 01 87 2A 25 F4 BE", 2, "00 09 01 85 01 87 2A 25 | F4 BE "},
        {"00 09 01 85 01 87", 9, "| 00 09 01 85 01 87 "},  // trailing count beyond the frame
    };
    for (const auto& c : cases) {
        CLON_Packet p;
        ASSERT_TRUE(p.SetImage(1, Image(c.frame, 0x20, c.trailing)));
        EXPECT_EQ(CPacketFormatter::HexString(p), c.text) << c.frame;
    }
    // 300 frame bytes or more in one run show as nothing.
    std::string longFrame = "00 30 00 80 00 ";
    for (int i = 0; i < 300; ++i)
        longFrame += "00";
    const CLON_Packet big = Packet(longFrame);
    EXPECT_EQ(CPacketFormatter::HexString(big), "00 30 00 80 00 | ");
}

TEST(Formatter, TextLine)
{
    CRecordingFormatter f;
    struct {
        const char* frame;
        const char* line;
    } cases[] = {
        {"01 09 01 87 01 85 2A 05 80 20 C8 01", "1\t 0:00:00.000\tACKD\t0\tS1\tN7\tS1\tN5\t\t\t2A\t\t5\t8020C801\n"},
        {"00 30 00 80 00 7F 04 12 34 56 78 9A", "1\t 0:00:00.000\t\t0\tS0\tN0\tS0\t\t\t\t\t\t\t7F04123456789A\n"},
        {"82 05 01 85 03 2A 14 80 10 08 66", "1\t 0:00:00.000\tUACKD_RPT\t1\tS1\tN5\tG3\t\t\t\t2A\t\t4\t80100866\n"},
        {"00 09 01 08 01 85 03 01 2A 26", "1\t 0:00:00.000\tACK\t0\tS1\tN8\tS1\tN5\tG3\tM1\t2A\t\t6\t\n"},
        {"01 1C 01 FB 00 04 12 34 56 78 9A 06 6D 01 00 06 10",
         "1\t 0:00:00.000\tREQUEST\t0\tS1\tN123\tS0\tID04123456789A\t\t\t\t\t6\t6D01000610\n"},
        {"41 05 01 85 03 2A 56 01 02 80 10 08 66",
         "1\t 0:00:00.000\tREM/MSG\t0\tS1\tN5\tG3\t\t\t\t2A\t02\t6\t80100866\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.TextLine(Packet(c.frame)), c.line) << c.frame;
}

TEST(TextFormatter, ColumnTable)
{
    const int expected[] = {0, 1, 6, 19, 29, 32, 48, 51, 67, 57, 60, 85, 12, 100};
    const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100};
    for (size_t i = 0; i < std::size(codes); ++i)
        EXPECT_EQ(ColumnPosition(codes[i]), expected[i]) << codes[i];
}

TEST(TextFormatter, PrintToTextfileForm)
{
    CLON_Packet first = Packet("01 09 01 87 01 85 2A 05 80 20 C8 01", 0x30, 1);
    CLON_Packet second = Packet("00 35 01 85 03 2A 80 10 08 66", 0x20, 2);
    second.SetMarks(lon_image::kMarkSeparator | lon_image::kMarkTrigger);
    second.SetTime(12, 0, 1, 250);

    CTextPacketFormatter f;
    f.WritePacket(first, CTextPacketFormatter::kLineAddress | CTextPacketFormatter::kLineData |
                             CTextPacketFormatter::kLineHex);
    f.WritePacket(second, CTextPacketFormatter::kLineAddress | CTextPacketFormatter::kLineData);
    const std::string expected = "    1  0:00:00.000 ACKD      5    1/  7                  ->   1/  5  Domain: 2A\r\n"
                                 "                   Q++          8020: C8 01 \r\n"
                                 "                                01 09 01 87 01 85 2A 05 | 80 20 C8 01 \r\n"
                                 "----------------\r\n"
                                 "T   2 12:00:01.250                1/  5                  -> Group:   3 Domain: 2A\r\n"
                                 "                                8010: 08 66 \r\n";
    EXPECT_EQ(f.GetOutput(), expected);

    // Only the data lines: one line per packet, and it is the packet's first line;
    // line ends as asked.
    CTextPacketFormatter data({}, "\n");
    data.WritePacket(first, CTextPacketFormatter::kLineData);
    data.WritePacket(first, CTextPacketFormatter::kLineData);
    EXPECT_EQ(data.TakeOutput(), "    1  0:00:00.000 ACKD      5  8020: C8 01 \n"
                                 "    1  0:00:00.000 ACKD      5  8020: C8 01 \n");
    EXPECT_TRUE(data.GetOutput().empty());
}

TEST(TextFormatter, TextLongerThanItsColumnIsNotCut)
{
    CTextPacketFormatter f;
    f.PutText(5, std::string(40, 'x'));
    f.PutText(9, "->");
    EXPECT_EQ(f.GetLineBuffer(), std::string(32, ' ') + std::string(40, 'x') + "->");
}

}  // namespace
