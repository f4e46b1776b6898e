#include "tests/core/packet/packet_fixtures.h"

#include <gtest/gtest.h>

using namespace packet_test;

namespace {

struct SDecodeCase {
    const char* what;
    const char* frame;
    int addressFormat;
    int pduFormat;
    int pduType;
    int domainLength;
    int domainPos;
    int pduHeaderPos;
    int dataPos;
    int dataLength;
    const char* service;
    const char* transaction;
};

const SDecodeCase kDecodeCases[] = {
    {"subnet/node, 1-byte domain, ACKD", "01 09 05 82 07 03 2A 05 80 20 C8 01", 2, 0, 0, 1, 13, 14, 15, 4, "ACKD", "5"},
    {"group ack form: group and member before the domain", "00 09 01 08 01 85 03 01 2A 26", 2, 0, 2, 1, 15, 16, 18, 0,
     "ACK", "6"},
    {"ACK with nothing after its header", "00 09 01 85 01 87 2A 25", 2, 0, 2, 1, 13, 14, 16, 0, "ACK", "5"},
    {"no domain", "00 08 01 85 01 87 05 80 20 C8 01", 2, 0, 0, 0, -1, 13, 14, 4, "ACKD", "5"},
    {"3-byte domain", "00 0A 01 85 01 87 11 22 33 05 80 20 C8 01", 2, 0, 0, 3, 13, 16, 17, 4, "ACKD", "5"},
    {"6-byte domain", "00 0B 01 85 01 87 11 22 33 44 55 66 05 80 20 C8 01", 2, 0, 0, 6, 13, 19, 20, 4, "ACKD", "5"},
    {"group, unacknowledged-repeated", "02 05 01 85 03 2A 14 80 10 08 66", 1, 0, 1, 1, 12, 13, 14, 4, "UACKD_RPT", "4"},
    {"group APDU", "00 35 01 85 03 2A 80 10 08 66", 1, 3, 0, 1, 12, -1, 13, 4, "", ""},
    {"broadcast service pin", "00 30 00 80 00 7F 04 12 34 56 78 9A 90 00 01 0A 04 00 04 01", 0, 3, 0, 0, -1, -1, 12, 15,
     "", ""},
    {"Neuron ID, SPDU request", "01 1C 01 FB 00 04 12 34 56 78 9A 06 6D 01 00 06 10", 3, 1, 0, 0, -1, 18, 19, 5,
     "REQUEST", "6"},
    {"SPDU response", "00 19 01 85 01 89 2A 27 80 10 08 66", 2, 1, 2, 1, 13, 14, 15, 4, "RESPONSE", "7"},
    {"TPDU REM/MSG with member list", "41 05 01 85 03 2A 56 01 02 80 10 08 66", 1, 0, 5, 1, 12, 13, 16, 4, "REM/MSG",
     "6"},
    {"SPDU REMINDER: no APDU", "00 15 01 85 03 2A 43 02 06 01", 1, 1, 4, 1, 12, 13, 17, 0, "REMINDER", "3"},
    {"TPDU type 3 is unknown", "00 09 01 85 01 87 2A 35 01", 2, 0, 3, 1, 13, 14, 15, 1, "???", "5"},
    {"SPDU type 1 is unknown", "00 18 01 85 01 87 11 01", 2, 1, 1, 0, -1, 13, 14, 1, "???", "1"},
    {"AuthPDU challenge, header 0x00: 9 bytes to data", "00 28 01 85 01 87 00 11 22 33 44 55 66 77 88 AB", 2, 2, 0, 0,
     -1, 13, 22, 1, "CHALL", "0"},
    {"AuthPDU challenge, header 0x40: 10 bytes to data", "00 28 01 85 01 87 40 11 22 33 44 55 66 77 88 99 AB", 2, 2, 0,
     0, -1, 13, 23, 1, "CHALL", "0"},
    {"AuthPDU reply (type modulo 4)", "00 28 01 85 01 87 23 11 22 33 44 55 66 77 88 AB", 2, 2, 2, 0, -1, 13, 22, 1,
     "REPLY", "3"},
    {"AuthPDU type 1 moves nothing", "00 28 01 85 01 87 12 AB", 2, 2, 1, 0, -1, 13, 14, 1, "???", "2"},
    // Frames whose headers announce more than they hold.
    {"cut inside the destination", "00 09 01 85 01", 2, 0, 0, 1, 13, 14, 15, 0, "ACKD", ""},
    {"reminder length byte missing", "00 19 01 85 01 87 2A 4F", 2, 1, 4, 1, 13, 14, 16, 0, "REMINDER", "15"},
    {"Neuron ID cut short", "00 3C 01 FB 00 04 12", 3, 3, 0, 0, -1, -1, 18, 0, "", ""},
};

TEST(Decode, LocatesFieldsOfEveryFormat)
{
    for (const SDecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.what);
        const CLON_Packet p = Packet(c.frame);
        ASSERT_FALSE(p.IsBad());
        EXPECT_EQ(p.GetAddressFormat(), c.addressFormat);
        EXPECT_EQ(p.GetPduFormat(), c.pduFormat);
        EXPECT_EQ(p.GetPduType(), c.pduType);
        EXPECT_EQ(p.GetDomainLength(), c.domainLength);
        EXPECT_EQ(p.GetDestinationPos(), 11);
        EXPECT_EQ(p.GetDomainPos(), c.domainPos);
        EXPECT_EQ(p.GetPduHeaderPos(), c.pduHeaderPos);
        EXPECT_EQ(p.GetDataPos(), c.dataPos);
        EXPECT_EQ(p.GetDataLength(), c.dataLength);
        EXPECT_EQ(p.GetServiceName(), c.service);
        EXPECT_EQ(p.GetTransactionText(), c.transaction);
        // The data run always lies inside the frame.
        if (p.GetDataLength() > 0) {
            ASSERT_NE(p.GetData(), nullptr);
            EXPECT_LE(p.GetDataPos() + p.GetDataLength(), p.GetImageLength() - 5);
        }
    }
}

TEST(Decode, TrailingCountIsNotData)
{
    CLON_Packet p;
    ASSERT_TRUE(p.SetImage(1, Image("00 09 01 85 01 87 2A 05 80 20 C8 01 B2 1A", 0x20, 2)));
    EXPECT_EQ(p.GetDataLength(), 4);
    EXPECT_EQ(p.GetTrailingCount(), 2);

    // A trailing count larger than the frame leaves no data and no read past the end.
    ASSERT_TRUE(p.SetImage(1, Image("00 09 01 85 01 87 2A 05 80", 0x20, 200)));
    EXPECT_EQ(p.GetDataLength(), 0);
    EXPECT_EQ(p.GetData(), nullptr);
}

TEST(Decode, RunsAreClippedToTheFrame)
{
    // Domain of 6 announced, 2 present.
    const CLON_Packet cut = Packet("00 0B 01 85 01 87 11 22");
    int count = -1;
    const uint8_t* domain = cut.GetDomainBytes(count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(domain[0], 0x11);
    EXPECT_FALSE(cut.HasWholeDomain());

    // Member list announced as 15 bytes, one present.
    const CLON_Packet reminder = Packet("00 19 01 85 01 87 2A 43 0F 01");
    EXPECT_TRUE(reminder.IsReminder());
    EXPECT_EQ(reminder.GetMemberList(), "01");
    EXPECT_EQ(Packet("41 05 01 85 03 2A 56 01 02 80 10 08 66").GetMemberList(), "02");

    const CLON_Packet nid = Packet("00 3C 01 FB 00 04 12");
    EXPECT_EQ(nid.GetNeuronIdBytes(count)[0], 0x04);
    EXPECT_EQ(count, 2);
}

TEST(Decode, AddressAccessors)
{
    const CLON_Packet group = Packet("02 05 01 85 03 2A 14 80 10 08 66");
    EXPECT_EQ(group.GetGroup(), 3);
    EXPECT_EQ(group.GetSubnet(kWhichDestination), 0);
    EXPECT_EQ(group.GetNode(kWhichDestination), 0);
    EXPECT_EQ(group.GetSubnet(kWhichSource), 1);
    EXPECT_EQ(group.GetNode(kWhichSource), 5);

    const CLON_Packet unicast = Packet("01 09 05 82 07 83 2A 05 80 20 C8 01");
    EXPECT_EQ(unicast.GetSubnet(kWhichSource), 5);
    EXPECT_EQ(unicast.GetNode(kWhichSource), 2);
    EXPECT_EQ(unicast.GetSubnet(kWhichDestination), 7);
    EXPECT_EQ(unicast.GetNode(kWhichDestination), 3);
    EXPECT_EQ(unicast.GetGroup(), -1);

    const CLON_Packet broadcast = Packet("00 30 00 80 04 7F");
    EXPECT_EQ(broadcast.GetSubnet(kWhichDestination), 4);
    EXPECT_EQ(broadcast.GetNode(kWhichDestination), 0);
}

TEST(Decode, BadPacketsAreKeptUndecoded)
{
    struct {
        uint8_t flags;
        const char* frame;
        const char* service;
    } cases[] = {
        {0x02, "00 09 01 85 01 87 2A 05 80 20 C8 01", "CRC-Error"},
        {0x03, "00 09 01 85 01 87 2A 05 80 20 C8 01", "too short"},
        {0x20, "00 09 01", "too short"},  // image below 16 bytes
        {0x22, "00 09 01", "CRC-Error"},  // the analyzer's own verdict stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        CLON_Packet p;
        ASSERT_TRUE(p.SetImage(7, Image(c.frame, c.flags)));
        EXPECT_TRUE(p.IsBad());
        EXPECT_TRUE(p.Decode());  // a second Decode locates nothing either
        EXPECT_EQ(p.GetNumber(), 7);
        EXPECT_EQ(p.GetServiceName(), c.service);
        EXPECT_EQ(p.GetAddressFormat(), 0);
        EXPECT_EQ(p.GetDataLength(), 0);
        EXPECT_EQ(p.GetDataPos(), -1);
        EXPECT_EQ(p.GetDomainPos(), -1);
        EXPECT_EQ(p.GetTransactionText(), "");
        EXPECT_EQ(p.GetMemberList(), "");
    }
    // Raw reads of a bad packet still answer from the image.
    CLON_Packet p;
    ASSERT_TRUE(p.SetImage(1, Image("00 09 01 85 01 87", 0x02)));
    EXPECT_EQ(p.GetSubnet(kWhichSource), 1);
    EXPECT_EQ(p.GetNode(kWhichSource), 5);
}

TEST(SetImage, RefusesImagesItCannotHold)
{
    CLON_Packet p;
    ASSERT_TRUE(p.SetImage(3, Image("00 09 01 85 01 87 2A 05 80 20 C8 01")));
    const int before = p.GetImageLength();

    std::vector<uint8_t> image = Image("00 09 01 85 01 87 2A 05 80 20 C8 01");
    EXPECT_FALSE(p.SetImage(4, image.data(), image.size() - 1));  // L beyond the bytes given
    EXPECT_FALSE(p.SetImage(4, image.data(), 1));
    EXPECT_FALSE(p.SetImage(4, nullptr, 100));
    std::vector<uint8_t> small = {0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(p.SetImage(4, small));
    std::vector<uint8_t> big(513, 0);
    big[0] = 0x02;
    big[1] = 0x01;
    EXPECT_FALSE(p.SetImage(4, big));
    EXPECT_EQ(p.GetNumber(), 3);
    EXPECT_EQ(p.GetImageLength(), before);

    big.resize(512);
    big[1] = 0x00;
    EXPECT_TRUE(p.SetImage(5, big));
    EXPECT_EQ(p.GetImageLength(), 512);

    // Extra bytes behind the image are not copied.
    image.push_back(0xEE);
    ASSERT_TRUE(p.SetImage(6, image));
    EXPECT_EQ(p.GetImageLength(), static_cast<int>(image.size()) - 1);
}

TEST(SetImage, TakesTrailerFieldsAndLeavesTimeAlone)
{
    CLON_Packet p;
    p.SetTime(9, 5, 7, 8);
    std::vector<uint8_t> image = Image("00 09 01 85 01 87 2A 05 80 20 C8 01", 0x30, 0, 12);
    image[2] = 23;
    ASSERT_TRUE(p.SetImage(1, image));
    EXPECT_EQ(p.GetHour(), 9);
    EXPECT_EQ(p.GetExtra(), 12);
    EXPECT_EQ(p.GetQuality(), 3);
    EXPECT_EQ(p.GetTimeText(), " 9:05:07.008");
}

TEST(SerialRecord, ConvertsTimeMarksAndFrame)
{
    // 25 h, 1 s and 234 ms at one tick per millisecond, status with extra bits.
    const uint64_t ticks = 25ull * 3600 * 1000 + 1234;
    std::vector<uint8_t> record;
    for (int shift = 40; shift >= 0; shift -= 8)
        record.push_back(static_cast<uint8_t>(ticks >> shift));
    record.push_back(0xF8);
    for (uint8_t b : HexTextToBytes("0009018501872A0580"))
        record.push_back(b);
    record.push_back(0x30);

    auto p = CLON_Packet::FromSerialRecord(42, record.data(), record.size(), 1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetTimeText(), " 1:00:01.234");
    EXPECT_EQ(p->GetMarks(), 0);
    EXPECT_EQ(p->GetNumber(), 42);
    ASSERT_EQ(p->GetImageLength(), static_cast<int>(record.size()) + 4);
    const uint8_t* img = p->GetImage();
    EXPECT_EQ(BytesToHex(img + 2, 5), "0100011740");
    EXPECT_EQ(BytesToHex(img + 7, 9), "0009018501872A0580");
    EXPECT_EQ(BytesToHex(img + p->GetImageLength() - 5, 5), "0000000030");
    EXPECT_FALSE(p->IsBad());

    // Marks are the low three status bits; the tick rate divides.
    record[6] = 0x07;
    record[0] = record[1] = record[2] = record[3] = 0;
    record[4] = 0x0C;
    record[5] = 0x35;  // 3125 ticks
    p = CLON_Packet::FromSerialRecord(1, record.data(), record.size(), 3125, 48);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetMarks(), 7);
    EXPECT_EQ(p->GetTimeText(), " 0:00:00.048");
}

TEST(SerialRecord, LengthLimits)
{
    std::vector<uint8_t> record(8, 0);
    auto p = CLON_Packet::FromSerialRecord(1, record.data(), record.size(), 3125, 48);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetImageLength(), 12);
    EXPECT_TRUE(p->IsBad());

    EXPECT_EQ(CLON_Packet::FromSerialRecord(1, record.data(), 7, 3125, 48), nullptr);
    EXPECT_EQ(CLON_Packet::FromSerialRecord(1, nullptr, 8, 3125, 48), nullptr);

    record.assign(8 + 500, 0x11);
    p = CLON_Packet::FromSerialRecord(1, record.data(), record.size(), 3125, 48);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetImageLength(), 512);
    record.push_back(0);
    EXPECT_EQ(CLON_Packet::FromSerialRecord(1, record.data(), record.size(), 3125, 48), nullptr);

    // No tick rate: the time stays 0 rather than dividing by zero.
    record.assign(12, 0xFF);
    p = CLON_Packet::FromSerialRecord(1, record.data(), record.size(), 0, 48);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetTimeText(), " 0:00:00.000");
}

TEST(FindNode, CachesPerDirectionUntilReset)
{
    CMapLookups db;
    CNeuron* a = db.AddNode("A", 1, 5, {0x2A});
    CNeuron* b = db.AddNode("B", 1, 7, {0x2A});
    CLON_Packet p = Packet("01 09 01 87 01 85 2A 05 80 20 C8 01");

    EXPECT_EQ(p.FindNode(kWhichSource, nullptr), nullptr);  // nothing asked, nothing kept
    EXPECT_EQ(p.FindNode(kWhichSource, &db), b);
    EXPECT_EQ(p.FindNode(kWhichDestination, &db), a);
    EXPECT_EQ(db.addressLookups, 2);
    EXPECT_EQ(p.FindNode(kWhichSource, &db), b);
    EXPECT_EQ(db.addressLookups, 2);

    CMapLookups empty;
    EXPECT_EQ(p.FindNode(kWhichSource, &empty), b);  // the kept answer
    p.ResetNodeCache();
    EXPECT_EQ(p.FindNode(kWhichSource, &empty), nullptr);
    EXPECT_EQ(p.FindNode(kWhichSource, &db), nullptr);  // "none" is kept too
    EXPECT_EQ(empty.addressLookups, 1);
}

TEST(FindNode, DomainAndNeuronIdRules)
{
    CMapLookups db;
    CNeuron* a = db.AddNode("A", 1, 5, {0x2A}, {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A});
    db.AddNode("Z", 1, 5, {});

    // Another domain finds nothing; the zero-length domain finds its own node.
    EXPECT_EQ(Packet("00 09 01 85 01 87 2B 05").FindNode(kWhichSource, &db), nullptr);
    EXPECT_NE(Packet("00 08 01 85 01 87 05").FindNode(kWhichSource, &db), nullptr);
    // A domain cut off by the end of the frame matches nothing and is not asked for.
    CMapLookups counting;
    EXPECT_EQ(Packet("00 0B 01 85 01 87 11 22").FindNode(kWhichSource, &counting), nullptr);
    EXPECT_EQ(counting.addressLookups, 0);

    EXPECT_EQ(Packet("01 1C 01 FB 00 04 12 34 56 78 9A 06 6D").FindNode(kWhichDestination, &db), a);
    // Neuron ID in an image of 17 bytes: no destination.
    CLON_Packet cut = Packet("00 3C 01 FB 00");
    ASSERT_EQ(cut.GetImageLength(), 17);
    EXPECT_EQ(cut.FindNode(kWhichDestination, &db), nullptr);
    EXPECT_EQ(db.idLookups, 1);
}

}  // namespace
