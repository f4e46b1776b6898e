// The channel's own LonTalk encoder against the worked examples.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/sim/test_channel_util.h"
#include "sim/channel/lon_frame.h"

namespace kuvsim {
namespace {

using test::Bytes;

// Checks LonCrc16 on a published check string, on the empty input and on whole frames, then runs
// it over each frame with its CRC added.
TEST(ChannelCrc, CatalogueVectorsAndExampleFrames)
{
    const std::string digits = "123456789";
    EXPECT_EQ(LonCrc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xD64E);
    // The CRC register starts at FFFF and is complemented at the end, so no input gives 0000. The
    // null pointer goes with length 0.
    EXPECT_EQ(LonCrc16(nullptr, 0), 0x0000);

    struct Case {
        const char* frame;
        uint16_t crc;
    } cases[] = {
        {"00 30 00 80 00 7F 04 12 34 56 78 9A 90 00 01 0A 04 00 04 01", 0x9933},
        {"02 05 01 85 03 2A 14 80 10 08 66", 0xEA69},
        {"00 09 01 85 01 87 2A 25", 0xF4BE},
        {"41 05 01 85 03 2A 56 01 02 80 10 08 66", 0xAEBF},
        {"00 18 00 80 01 FB 22 21 04 12 34 56 78 9A 90 00 01 0A 04 00 04 01", 0xFC7A},
        {"01 1C 01 FB 00 04 12 34 56 78 9A 03 63 00 2A 00 00 00 00 00 01 85 01 00 00 00 00 00 00", 0x9FC9},
    };
    for (const auto& c : cases) {
        auto bytes = Bytes(c.frame);
        EXPECT_EQ(LonCrc16(bytes), c.crc) << c.frame;
        // A receiver running the CRC over the frame and its CRC gets the fixed residue.
        bytes.push_back(static_cast<uint8_t>(c.crc >> 8));
        // The CRC goes out high byte first. In the other order the residue below would not come
        // out.
        bytes.push_back(static_cast<uint8_t>(c.crc));
        EXPECT_EQ(LonCrc16(bytes), 0xE2F0) << c.frame;
    }
}

// Sets just the fields that the address format and PDU kind decide. The rest keep their defaults,
// which the service pin case below relies on for its source 0/0 and its zero-length domain.
LonFrame Frame(LonAddrFormat fmt, LonPdu pdu, uint8_t type, uint8_t tid)
{
    LonFrame f;
    f.format = fmt;
    f.pdu = pdu;
    f.pduType = type;
    f.tid = tid;
    return f;
}

// A one-byte domain. A frame built without it has the zero-length domain, and no domain byte
// appears between the addresses and the PDU.
LonDomain Dom(uint8_t id)
{
    LonDomain d;
    d.length = 1;
    d.id[0] = id;
    return d;
}

const NeuronId kNodeA{0x04, 0x12, 0x34, 0x56, 0x78, 0x9A};

// Encodes each frame, compares the bytes, then parses them and encodes the result again. The
// second byte packs PDU kind, address format and domain length: 05 is a TPDU to a group with a
// one-byte domain, 35 the same address with a plain APDU.
TEST(ChannelEncoder, ExampleFramesByteForByte)
{
    struct Case {
        const char* name;
        LonFrame frame;
        const char* bytes;
    } cases[] = {
        {"service pin",
         [] {
             // Type and TID are 0 because a plain APDU has no transaction byte: 7F follows the
             // destination subnet directly.
             LonFrame f = Frame(LonAddrFormat::Broadcast, LonPdu::Apdu, 0, 0);
             f.apdu = Bytes("7F 04 12 34 56 78 9A 90 00 01 0A 04 00 04 01");
             return f;
         }(),
         "00 30 00 80 00 7F 04 12 34 56 78 9A 90 00 01 0A 04 00 04 01"},
        {"unackd_rpt to group",
         [] {
             // Type and TID share one byte: type 1 and TID 4 give 14.
             LonFrame f = Frame(LonAddrFormat::Group, LonPdu::Tpdu, kPduUnackdRpt, 4);
             f.backlog = 2;
             f.srcSubnet = 1;
             f.srcNode = 5;
             f.group = 3;
             f.domain = Dom(0x2A);
             f.apdu = Bytes("80 10 08 66");
             return f;
         }(),
         "02 05 01 85 03 2A 14 80 10 08 66"},
        {"unackd to group",
         [] {
             LonFrame f = Frame(LonAddrFormat::Group, LonPdu::Apdu, 0, 0);
             f.srcSubnet = 1;
             f.srcNode = 5;
             f.group = 3;
             f.domain = Dom(0x2A);
             f.apdu = Bytes("80 10 08 66");
             return f;
         }(),
         "00 35 01 85 03 2A 80 10 08 66"},
        {"ackd alternate path",
         [] {
             LonFrame f = Frame(LonAddrFormat::SubnetNode, LonPdu::Tpdu, kPduAckd, 5);
             // The first byte holds the alternate path bit 40 and the backlog in its low bits, so
             // backlog 1 gives 41.
             f.altPath = true;
             f.backlog = 1;
             f.srcSubnet = 1;
             // Node numbers take seven bits and the eighth is set on the wire, so node 7 appears
             // as 87 and node 123 as FB.
             f.srcNode = 7;
             f.dstSubnet = 1;
             f.dstNode = 5;
             f.domain = Dom(0x2A);
             f.apdu = Bytes("80 20 C8 01");
             return f;
         }(),
         "41 09 01 87 01 85 2A 05 80 20 C8 01"},
        {"ack",
         [] {
             LonFrame f = Frame(LonAddrFormat::SubnetNode, LonPdu::Tpdu, kPduAck, 5);
             f.srcSubnet = 1;
             f.srcNode = 5;
             f.dstSubnet = 1;
             f.dstNode = 7;
             f.domain = Dom(0x2A);
             return f;
         }(),
         "00 09 01 85 01 87 2A 25"},
        {"group ack 2b",
         [] {
             // A group acknowledgement has the same second byte, 09, as the plain one above. The
             // clear high bit in the source node, 08 and not 88, tells them apart and announces
             // the group and member bytes after the destination.
             LonFrame f = Frame(LonAddrFormat::GroupAck, LonPdu::Tpdu, kPduAck, 6);
             f.srcSubnet = 1;
             f.srcNode = 8;
             f.dstSubnet = 1;
             f.dstNode = 5;
             f.group = 3;
             f.member = 1;
             f.domain = Dom(0x2A);
             return f;
         }(),
         "00 09 01 08 01 85 03 01 2A 26"},
        {"rem/msg",
         [] {
             LonFrame f = Frame(LonAddrFormat::Group, LonPdu::Tpdu, kPduRemMsg, 6);
             f.altPath = true;
             f.backlog = 1;
             f.srcSubnet = 1;
             f.srcNode = 5;
             f.group = 3;
             f.domain = Dom(0x2A);
             // The list goes out behind the transaction byte as its length and its bytes: 56, then
             // 01 02, then the message.
             f.memberList = {0x02};
             f.apdu = Bytes("80 10 08 66");
             return f;
         }(),
         "41 05 01 85 03 2A 56 01 02 80 10 08 66"},
        {"poll request",
         [] {
             LonFrame f = Frame(LonAddrFormat::SubnetNode, LonPdu::Spdu, kPduRequest, 7);
             f.backlog = 1;
             f.srcSubnet = 1;
             f.srcNode = 9;
             f.dstSubnet = 1;
             f.dstNode = 5;
             f.domain = Dom(0x2A);
             f.apdu = Bytes("C0 10");
             return f;
         }(),
         "01 19 01 89 01 85 2A 07 C0 10"},
        {"broadcast request",
         [] {
             LonFrame f = Frame(LonAddrFormat::Broadcast, LonPdu::Spdu, kPduRequest, 2);
             f.backlog = 15;
             f.srcSubnet = 1;
             f.srcNode = 123;
             f.apdu = Bytes("61 01");
             return f;
         }(),
         "0F 10 01 FB 00 02 61 01"},
        {"flex response",
         [] {
             LonFrame f = Frame(LonAddrFormat::SubnetNode, LonPdu::Spdu, kPduResponse, 3);
             f.dstSubnet = 1;
             f.dstNode = 123;
             // The frame ends in 23 23: the first is the SPDU byte, response type 2 with TID 3,
             // the second this message code.
             f.apdu = Bytes("23");
             return f;
         }(),
         "00 18 00 80 01 FB 23 23"},
        {"request by Neuron ID",
         [] {
             LonFrame f = Frame(LonAddrFormat::NeuronId, LonPdu::Spdu, kPduRequest, 6);
             f.backlog = 1;
             f.srcSubnet = 1;
             f.srcNode = 123;
             // The destination is a subnet byte, here 00, followed by the six ID bytes.
             f.dstNid = kNodeA;
             f.apdu = Bytes("6D 01 00 06 10");
             return f;
         }(),
         "01 1C 01 FB 00 04 12 34 56 78 9A 06 6D 01 00 06 10"},
        {"unackd by Neuron ID",
         [] {
             LonFrame f = Frame(LonAddrFormat::NeuronId, LonPdu::Apdu, 0, 0);
             f.srcSubnet = 1;
             f.srcNode = 123;
             f.dstNid = kNodeA;
             f.apdu = Bytes("70");
             return f;
         }(),
         "00 3C 01 FB 00 04 12 34 56 78 9A 70"},
    };
    for (const auto& c : cases) {
        const auto encoded = EncodeFrame(c.frame);
        EXPECT_EQ(HexBytes(encoded), c.bytes) << c.name;
        // Parsing gives the same frame back.
        LonFrame parsed;
        ASSERT_TRUE(ParseFrame(encoded, parsed)) << c.name;
        // Encoding the parsed frame again compares the fields that reach the wire in one step,
        // without a check for each.
        EXPECT_EQ(HexBytes(EncodeFrame(parsed)), c.bytes) << c.name;
        EXPECT_EQ(parsed.format, c.frame.format) << c.name;
        EXPECT_FALSE(DescribeFrame(parsed).empty());
    }
}

// Cuts a 17-byte request short at each length up to 12. Twelve bytes still hold the header, the
// addresses and the SPDU byte but no message code; the thirteenth, 6D, is the code.
TEST(ChannelEncoder, ParseRejectsTruncatedFrames)
{
    const auto full = Bytes("01 1C 01 FB 00 04 12 34 56 78 9A 06 6D 01 00 06 10");
    LonFrame f;
    for (size_t n = 0; n < 13; ++n)
        EXPECT_FALSE(ParseFrame(full.data(), n, f)) << n;
    EXPECT_FALSE(ParseFrame(Bytes("00 05 01 85 03 2A 54 09 02"), f));  // M_List longer than 8
    EXPECT_TRUE(ParseFrame(full, f));
}

}  // namespace
}  // namespace kuvsim

namespace kuvsim {
namespace {

// The tool session of the worked examples: the analyzer at 1/123 in the zero-length
// domain, node A unconfigured.
constexpr const char* kExampleNet = R"({
  "analyzer": {"neuronId": "01 00 00 00 00 01", "domains": [{"id": "", "subnet": 1, "node": 123}]},
  "nodes": [{"name": "A", "neuronId": "04 12 34 56 78 9A", "programId": "90:00:01:0A:04:00:04:01",
             "state": "unconfigured", "nvs": [{"name": "nvoTemp", "type": "SNVT_temp_p", "dir": "output",
             "value": "08 66"}]}]})";

// Runs the steps on one rig, so their order matters: 62 01 selects the node that 61 01 then finds,
// and the TIDs count on from 1 to 6 across steps. Messages sent with service 2 take no TID, which
// is why 63 follows 61 with TID 3.
TEST(ChannelSession, ExampleToolSessionByteForByte)
{
    ChannelOptions options;
    options.networkFile = std::string(QUINTAR_BINARY_DIR) + "/example_network.json";
    {
        // The inner block closes the stream, so the file is complete on disk before the rig reads
        // it.
        std::ofstream out(options.networkFile);
        out << kExampleNet;
    }
    test::CChannelRig rig(options);
    const std::string nid = "04 12 34 56 78 9A";
    struct Step {
        std::vector<uint8_t> message;
        std::vector<const char*> frames;
    } steps[] = {
        {test::BroadcastRequest("62 01", 1),
         {"03 00 01 FB 00 11 62 01", "00 00 01 FB 00 11 62 01", "00 00 01 FB 00 11 62 01", "00 00 01 FB 00 11 62 01"}},
        {test::BroadcastRequest("61 01", 3),
         {"0F 10 01 FB 00 02 61 01", "00 18 00 80 01 FB 22 21 04 12 34 56 78 9A 90 00 01 0A 04 00 04 01"}},
        {test::NidRequest(nid, "62 00", 2), {"00 3C 01 FB 00 04 12 34 56 78 9A 62 00"}},
        {test::NidRequest(nid, "63 00 2A 00 00 00 00 00 01 85 01 00 00 00 00 00 00"),
         {"01 1C 01 FB 00 04 12 34 56 78 9A 03 63 00 2A 00 00 00 00 00 01 85 01 00 00 00 00 00 00",
          "00 18 00 80 01 FB 23 23"}},
        {test::NidRequest(nid, "6C 03 04"),
         {"01 1C 01 FB 00 04 12 34 56 78 9A 04 6C 03 04", "00 18 00 80 01 FB 24 2C"}},
        {test::NidRequest(nid, "6C 01", 2), {"00 3C 01 FB 00 04 12 34 56 78 9A 6C 01"}},
        {test::NidRequest(nid, "51"),
         {"01 1C 01 FB 00 04 12 34 56 78 9A 05 51",
          "00 18 00 80 01 FB 25 31 00 00 00 00 00 00 00 00 00 00 01 04 0E 00 00"}},
        {test::NidRequest(nid, "73 00"),
         {"01 1C 01 FB 00 04 12 34 56 78 9A 06 73 00", "00 18 00 80 01 FB 26 33 00 08 66"}},
        {test::NidRequest(nid, "70", 2), {"00 3C 01 FB 00 04 12 34 56 78 9A 70"}},
    };
    for (const auto& s : steps) {
        // Clearing here leaves the frames of one step for the comparison while the nodes keep
        // their state.
        rig.frames.clear();
        EXPECT_EQ(rig.Transact(s.message).completion, 1) << s.frames[0];
        // Runs on after completion so that a late or surplus frame is recorded too and fails the
        // count below.
        rig.Run(50);
        ASSERT_EQ(rig.frames.size(), s.frames.size()) << s.frames[0];
        for (size_t i = 0; i < s.frames.size(); ++i) {
            EXPECT_EQ(HexBytes(rig.frames[i].bytes), s.frames[i]);
            EXPECT_EQ(rig.frames[i].crc, LonCrc16(rig.frames[i].bytes));
            // Repeats follow the 64 ms repeat timer plus their own time on the wire (about 1.5 ms).
            if (&s == &steps[0] && i > 0) {
                const uint64_t gap = rig.frames[i].endUs - rig.frames[i - 1].endUs;
                EXPECT_GT(gap, 65000u);
                EXPECT_LT(gap, 67000u);
            }
        }
    }
}

}  // namespace
}  // namespace kuvsim
