// Network management through the analyzer's node: requests by Neuron ID to the demo
// network's nodes, answered from their memory images.
#include <gtest/gtest.h>

#include "tests/sim/test_channel_util.h"

namespace kuvsim {
namespace {

using test::Bytes;
using test::CChannelRig;
using test::NidRequest;

constexpr const char* kRoomCtrl = "04 12 34 56 78 9A";  // 1/5, one domain, NV 1 nvoTemp = 08 66
constexpr const char* kAhu = "05 00 11 22 33 01";       // two domains
constexpr const char* kMeter = "06 00 00 AB CD 01";     // host-based
constexpr const char* kOcc = "07 00 00 00 10 01";       // unconfigured

std::string Resp(const test::Outcome& o)
{
    return o.responses.empty() ? "" : HexBytes(o.responses.back());
}

TEST(ChannelNm, ReadMemoryEveryModeMatchesTheImageLayout)
{
    CChannelRig rig;
    struct Case {
        const char* nid;
        const char* request;
        const char* response;
    } cases[] = {
        // read-only data: Neuron ID, model, nv_fixed, nv_count, snvt, program ID
        {kRoomCtrl, "6D 01 00 00 06", "2D 04 12 34 56 78 9A"},
        {kRoomCtrl, "6D 01 00 06 10", "2D 00 00 50 00 04 52 00 90 00 01 0A 04 00 04 01 0C"},
        // configuration: location, domain table at 0x19, address table at 0x28
        {kRoomCtrl, "6D 02 00 02 06", "2D 52 4F 4F 4D 31 32"},
        {kRoomCtrl, "6D 02 00 19 0F", "2D 2A 00 00 00 00 00 01 85 01 5A 3C 96 0F E1 77"},
        {kRoomCtrl, "6D 02 00 28 0A", "2D 84 00 32 57 03 01 07 33 07 01"},
        // NV config after 15 address entries: nviSwitch (authenticated), nvoTemp,
        // nviSetpt[0..1] (bound to the wall switch's setpoint, element n at 0x0060 + n)
        {kRoomCtrl, "6D 02 00 73 0C", "2D 00 20 11 40 10 20 00 60 0F 00 61 0F"},
        // two-domain node: domain 1 at 0x28, address table at 0x37
        {kAhu, "6D 02 00 28 0F", "2D 42 4C 44 00 00 00 01 81 03 01 02 03 04 05 06"},
        {kAhu, "6D 02 00 37 05", "2D 84 00 32 56 05"},
        // NV fixed table and values, absolute
        {kRoomCtrl, "6D 00 50 00 06", "2D 02 E8 00 02 E8 02"},
        {kRoomCtrl, "6D 00 E8 02 02", "2D 08 66"},
        // SI header at p_snvt: length, 3 descriptors, version 0
        {kRoomCtrl, "6D 00 52 00 05", "2D 00 5C 03 00 00"},
        // read-only data through the absolute address space too
        {kRoomCtrl, "6D 00 F0 00 02", "2D 04 12"},
        // failures: unmapped address, past the config structure, bad mode, count too large
        {kRoomCtrl, "6D 00 10 00 02", "0D"},
        {kRoomCtrl, "6D 02 00 7E 04", "0D"},
        {kRoomCtrl, "6D 07 00 00 01", "0D"},
        {kRoomCtrl, "6D 01 00 00 60", "0D"},
    };
    for (const auto& c : cases) {
        const auto o = rig.Transact(NidRequest(c.nid, c.request));
        EXPECT_EQ(o.completion, 1) << c.request;
        EXPECT_EQ(Resp(o), c.response) << c.request;
    }
}

TEST(ChannelNm, StatusDomainModeAndMemoryChanges)
{
    CChannelRig rig;
    // Query Status: counters, reset cause power-up, configured, firmware, model.
    auto o = rig.Transact(NidRequest(kRoomCtrl, "51"));
    ASSERT_EQ(Resp(o).substr(0, 2), "31");
    ASSERT_EQ(o.responses.back().size(), 16u);
    EXPECT_EQ(o.responses.back()[11], 0x01);
    EXPECT_EQ(o.responses.back()[12], 0x04);

    // Update Domain then Query Domain.
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kOcc, "63 00 2A 00 00 00 00 00 01 8C 01 00 00 00 00 00 00"))), "23");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kOcc, "6A 00"))), "2A 2A 00 00 00 00 00 01 8C 01 00 00 00 00 00 00");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kOcc, "6A 01"))), "0A");  // one-domain node
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kOcc, "63 00 2A 00 00 00 00 00 01 8C 02 00 00 00 00 00 00"))), "03");

    // Set Node Mode: change state to configured, soft offline, online again.
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kOcc, "6C 03 04"))), "2C");
    EXPECT_EQ(rig.Transact(NidRequest(kOcc, "51")).responses.back()[12], 0x04);
    EXPECT_EQ(rig.Transact(NidRequest(kOcc, "6C 00", 2)).completion, 1);  // unacknowledged
    EXPECT_EQ(rig.Transact(NidRequest(kOcc, "51")).responses.back()[12], 0x0C);
    EXPECT_EQ(rig.Transact(NidRequest(kOcc, "6C 01", 2)).completion, 1);
    EXPECT_EQ(rig.Transact(NidRequest(kOcc, "51")).responses.back()[12], 0x04);
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kOcc, "6C 03 05"))), "0C");  // no such state

    // Now configured in the analyzer's domain: it answers from its own address 1/12.
    bool sawOwnAddress = false;
    for (const auto& f : rig.frames) {
        LonFrame p;
        if (ParseFrame(f.bytes, p) && p.pdu == LonPdu::Spdu && p.pduType == kPduResponse && p.srcSubnet == 1 &&
            p.srcNode == 12)
            sawOwnAddress = true;
    }
    EXPECT_TRUE(sawOwnAddress);

    // Write Memory changes the image; the location reads back; read-only bytes 0-7 refuse.
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6E 02 00 02 06 01 48 41 4C 4C 33 00"))), "2E");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6D 02 00 02 06"))), "2D 48 41 4C 4C 33 00");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6E 01 00 00 01 01 FF"))), "0E");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6E 00 F1 FE 02 01 00 00"))), "2E");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6D 00 F1 FE 02"))), "2D 00 00");

    // Writing the NV value by its fixed-table address is what NV Fetch then sees.
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6E 00 E8 02 02 00 08 98"))), "2E");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "73 01"))), "33 01 08 98");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "73 FF 00 01"))), "33 FF 00 01 08 98");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "73 09"))), "13");

    // A table pointer written to the end of memory: NV access fails, nothing breaks.
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6E 01 00 08 02 00 FF FF"))), "2E");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "73 01"))), "33 01");
    EXPECT_EQ(rig.channel->Control("set RoomCtrl nvoTemp 0866")->front().substr(0, 6), "error:");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6E 01 00 08 02 00 50 00"))), "2E");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "73 01"))), "33 01 08 98");

    // Clear Status resets the reset cause.
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "53"))), "33");
    EXPECT_EQ(rig.Transact(NidRequest(kRoomCtrl, "51")).responses.back()[11], 0x00);
}

TEST(ChannelNm, HostBasedNodeAnswersQuerySnvtAndNvConfig)
{
    CChannelRig rig;
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kMeter, "6D 01 00 0B 02"))), "2D FF FF");
    const auto header = rig.Transact(NidRequest(kMeter, "72 00 00 06"));
    ASSERT_EQ(Resp(header).substr(0, 14), "32 00 57 03 00");  // 87 bytes, 3 NVs, version 0
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kMeter, "72 00 56 01"))), "32 00");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kMeter, "72 00 57 01"))), "12");  // past the end
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kMeter, "68 00"))), "28 40 30 40");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kMeter, "68 FF 00 01"))), "28 40 31 21");
    // Past the three NVs the alias table: the one alias in use (nvoEnergy on selector
    // 0x0035), then unused entries; past those a failure.
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kMeter, "68 03"))), "28 40 35 21 FF 00 01");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kMeter, "68 04"))), "28 3F FF 0F FF FF FF");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kMeter, "68 07"))), "08");
}

TEST(ChannelNm, WinkMutedNodesAndFailureCodes)
{
    CChannelRig rig;
    EXPECT_EQ(rig.Transact(NidRequest(kRoomCtrl, "70", 2)).completion, 1);
    EXPECT_NE(rig.channel->Control("state RoomCtrl")->front().find("winks 1"), std::string::npos);

    // A muted node: four transmissions 256 ms apart, then completion "failed".
    rig.channel->Control("mute RoomCtrl");
    rig.frames.clear();
    auto o = rig.Transact(NidRequest(kRoomCtrl, "51"));
    EXPECT_EQ(o.completion, 2);
    EXPECT_TRUE(o.responses.empty());
    EXPECT_GE(o.completionUs, 1024000u);
    EXPECT_LT(o.completionUs, 1200000u);
    ASSERT_EQ(rig.frames.size(), 4u);
    EXPECT_EQ(HexBytes(rig.frames[0].bytes), "01 1D 01 FB 00 04 12 34 56 78 9A 2A 01 51");
    std::string l2;
    for (const auto& f : rig.frames) {
        l2 += HexBytes(f.bytes.data(), 1, "");
        EXPECT_EQ(f.failedTransaction, &f != &rig.frames[0]);
    }
    EXPECT_EQ(l2, "01014141");
    rig.channel->Control("unmute RoomCtrl");
    EXPECT_EQ(rig.Transact(NidRequest(kRoomCtrl, "51")).completion, 1);

    // Failure codes: the transaction completes, with the failure code as the answer.
    rig.channel->Control("failcodes RoomCtrl on");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "6D 01 00 00 06"))), "0D");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "51"))), "11");
    rig.channel->Control("failcodes RoomCtrl off");
    EXPECT_EQ(Resp(rig.Transact(NidRequest(kRoomCtrl, "51"))).substr(0, 2), "31");
}

TEST(ChannelNm, LocalCommandsToTheAnalyzerNode)
{
    CChannelRig rig;
    EXPECT_EQ(HexBytes(rig.Local("6D 01 00 00 06")), "2D 01 4B 55 56 00 01");
    const auto status = rig.Local("51");
    ASSERT_EQ(status.size(), 16u);
    EXPECT_EQ(status[12], 0x04);
    EXPECT_EQ(HexBytes(rig.Local("6A 00")), "2A 2A 00 00 00 00 00 01 FB 01 00 00 00 00 00 00");
    EXPECT_EQ(HexBytes(rig.Local("63 00 00 00 00 00 00 00 01 FB 00 11 11 11 11 11 11")), "23");
    EXPECT_EQ(HexBytes(rig.Local("6C 03 04")), "2C");
    EXPECT_EQ(HexBytes(rig.Local("6A 00")), "2A 00 00 00 00 00 00 01 FB 00 11 11 11 11 11 11");
    EXPECT_EQ(HexBytes(rig.Local("6E 00 F1 FE 02 01 00 00")), "2E");
    // Local commands never leave a completion event behind.
    rig.Run(50);
    EXPECT_FALSE(rig.channel->HostReceive());
    EXPECT_TRUE(rig.frames.empty());
}

}  // namespace
}  // namespace kuvsim

namespace kuvsim {
namespace {

std::string LastResponseSource(const test::CChannelRig& rig)
{
    for (auto it = rig.frames.rbegin(); it != rig.frames.rend(); ++it) {
        LonFrame f;
        if (ParseFrame(it->bytes, f) && f.pdu == LonPdu::Spdu && f.pduType == kPduResponse)
            return std::to_string(f.srcSubnet) + "/" + std::to_string(f.srcNode);
    }
    return "";
}

TEST(ChannelNm, AddressChangesTakeEffectAfterTheAnswer)
{
    test::CChannelRig rig;
    const char* room = "04 12 34 56 78 9A";
    // Update Domain answers from the old address; later answers come from the new one.
    EXPECT_EQ(HexBytes(rig.Transact(test::NidRequest(room, "63 00 2A 00 00 00 00 00 01 86 01 00 00 00 00 00 00"))
                           .responses.back()),
              "23");
    EXPECT_EQ(LastResponseSource(rig), "1/5");
    EXPECT_EQ(rig.Transact(test::NidRequest(room, "51")).completion, 1);
    EXPECT_EQ(LastResponseSource(rig), "1/6");
    EXPECT_EQ(rig.Transact(test::NidRequest(room, "56")).responses.back().size(), 16u);
    EXPECT_EQ(LastResponseSource(rig), "0/0");
    // Leaving the domain the request came in: no answer to that copy; the node, left
    // without a domain, resets unconfigured, and takes the retry in the flex domain.
    rig.frames.clear();
    rig.Transact(test::NidRequest(room, "64 00"));
    ASSERT_GE(rig.frames.size(), 2u);
    EXPECT_TRUE(rig.frames[1].failedTransaction);  // the first copy went unanswered
    const auto status = rig.Transact(test::NidRequest(room, "51"));
    ASSERT_EQ(status.responses.size(), 1u);
    EXPECT_EQ(status.responses[0][11], 0x14);
    EXPECT_EQ(status.responses[0][12], 0x02);
    EXPECT_EQ(LastResponseSource(rig), "0/0");
}

}  // namespace
}  // namespace kuvsim
