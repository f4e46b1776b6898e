// The router and the second channel of sim/networks/routed.json: frames cross by subnet and
// group after the router's delay, traffic that stays on the far side never reaches the
// analyzer's channel unless the router repeats everything, and only the router answers
// router commands.
#include <gtest/gtest.h>

#include "sim/channel/network_file.h"
#include "tests/sim/test_channel_util.h"

namespace kuvsim {
namespace {

using test::CChannelRig;
using test::NidRequest;

struct SSeen {
    int fromFar = 0;   // frames on the analyzer's channel sent by a far node (forwarded)
    int farLocal = 0;  // frames between two far nodes
    int toFar = 0;
};

SSeen Look(const std::vector<ChannelFrame>& frames)
{
    SSeen s;
    for (const ChannelFrame& cf : frames) {
        LonFrame f;
        if (!ParseFrame(cf.bytes, f) || f.domain.Text() != "5B")
            continue;
        const bool far = f.srcSubnet == 2;
        const bool toFar =
            (f.format == LonAddrFormat::SubnetNode || f.format == LonAddrFormat::GroupAck) && f.dstSubnet == 2;
        s.fromFar += far;
        s.farLocal += far && toFar;
        s.toFar += !far && toFar;
    }
    return s;
}

ChannelOptions Routed()
{
    ChannelOptions options;
    options.networkFile = std::string(QUINTAR_SOURCE_DIR) + "/sim/networks/routed.json";
    return options;
}

TEST(ChannelRouter, ForwardsBySubnetAndGroupAndRepeatsWhenSetTo)
{
    CChannelRig rig(Routed());
    rig.channel->Control("traffic on");
    rig.Run(20000);
    SSeen s = Look(rig.frames);
    EXPECT_GT(s.fromFar, 5);   // the lamps' acknowledgements, the sensor's updates to the panel
    EXPECT_GT(s.toFar, 5);     // the panel's acknowledgements to the sensor
    EXPECT_EQ(s.farLocal, 0);  // the sensor's updates to Lamp2 stay behind the router
    EXPECT_EQ(rig.channel->Control("get Lamp2 nviLocal")->front().substr(0, 15), "Lamp2.nviLocal ");

    // A forwarded answer comes at least the router's delay after the request's end.
    for (size_t i = 0; i + 1 < rig.frames.size(); ++i) {
        LonFrame a, b;
        if (ParseFrame(rig.frames[i].bytes, a) && ParseFrame(rig.frames[i + 1].bytes, b) && a.dstSubnet == 2 &&
            a.format == LonAddrFormat::SubnetNode && b.pduType == kPduAck && b.srcSubnet == 2 && b.tid == a.tid) {
            EXPECT_GE(rig.frames[i + 1].endUs - rig.frames[i].endUs, 6000u);
        }
    }

    // Router commands: the router answers, a plain node does not.
    const auto status = rig.Transact(NidRequest("08 00 00 00 00 FE", "7C"));
    ASSERT_EQ(status.responses.size(), 1u);
    EXPECT_EQ(status.responses[0][0], 0x3C);
    EXPECT_EQ(status.responses[0][1], 0x01);  // configured
    EXPECT_TRUE(rig.Transact(NidRequest("08 00 00 00 00 01", "7C")).responses.empty());
    const auto report = rig.Transact(NidRequest("08 00 00 00 00 FE", "7B"));
    ASSERT_EQ(report.responses.size(), 1u);
    EXPECT_EQ(HexBytes(report.responses[0]), "3B 01 02 01 07");

    // As a repeater it passes everything, the far side's own traffic too.
    const auto mode = rig.Transact(NidRequest("08 00 00 00 00 FE", "74 03"));
    ASSERT_EQ(mode.responses.size(), 1u);
    EXPECT_EQ(mode.responses[0][0], 0x34);
    rig.frames.clear();
    rig.Run(20000);
    EXPECT_GT(Look(rig.frames).farLocal, 3);
}

// A far node's frame that crosses to the analyzer's channel and is damaged there reached
// neither the analyzer nor the node it was meant for: the ground truth counts the copy
// damaged, not only the frame the far channel carried whole.
TEST(ChannelRouter, CopiesDamagedAfterCrossingCountAsDamaged)
{
    ChannelOptions options = Routed();
    options.crcErrorRate = 1;  // every frame on the analyzer's channel, none on the far one
    CChannelRig rig(options);
    std::vector<std::string> truth;
    rig.channel->SetTransactionSink([&](const std::string& line) { truth.push_back(line); });
    rig.channel->Control("traffic on");
    rig.Run(20000);

    int sensorToPanel = 0;
    for (const std::string& line : truth) {
        std::vector<std::string> f;
        for (size_t from = 0, tab;; from = tab + 1) {
            tab = line.find('\t', from);
            f.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos)
                break;
        }
        // No., Start, Sender, Source, Domain, Destination, Service, TID, Carries, Tx, Tx damaged, ...
        ASSERT_GE(f.size(), 16u) << line;
        if (f[2] != "Sensor" || f[5] != "1/5")
            continue;
        ++sensorToPanel;
        EXPECT_EQ(f[9], "4") << line;   // the first copy and three retries
        EXPECT_EQ(f[10], "4") << line;  // all of them damaged on the way to the panel
        EXPECT_EQ(f[15], "no answer") << line;
    }
    EXPECT_GE(sensorToPanel, 2);
}

}  // namespace
}  // namespace kuvsim
