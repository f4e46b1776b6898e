// Channel busy time: every frame on the wire adds its own time, preamble to CRC, at
// 78.125 kbit/s (12.8 us a bit), and its wait for the channel; the control channel's
// counters show both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/device/control_channel.h"
#include "sim/device/device_engine.h"
#include "tests/sim/test_channel_util.h"

namespace kuvsim {
namespace {

using test::Bytes;
using test::CChannelRig;

// 19 bits of preamble and end code, then the frame bytes and the two CRC bytes.
uint64_t WireUs(size_t bytesBeforeCrc)
{
    return static_cast<uint64_t>(std::lround(12.8 * (19 + 8.0 * static_cast<double>(bytesBeforeCrc + 2))));
}

TEST(ChannelBusyTime, EveryFrameCountsWholeWhetherGoodOrDamaged)
{
    struct Case {
        const char* name;
        double crcErrorRate;
    } cases[] = {{"clean channel", 0.0}, {"every frame with a CRC error", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelOptions options;
        options.crcErrorRate = c.crcErrorRate;
        CChannelRig rig(options);
        ASSERT_TRUE(rig.channel);
        EXPECT_EQ(rig.channel->Counters().busyUs, 0u);

        // RoomCtrl's service pin message goes out in the zero-length domain: header, NPDU,
        // source subnet and node, broadcast subnet, then 7F, Neuron ID and program ID:
        // 20 bytes, 22 with the CRC, 195 bits with the preamble.
        ASSERT_TRUE(rig.channel->Control("pin RoomCtrl"));
        rig.Run(50);
        ASSERT_EQ(rig.frames.size(), 1u);
        EXPECT_EQ(rig.frames[0].bytes.size(), 20u);
        EXPECT_EQ(rig.channel->Counters().busyUs, 2496u);
        // Alone on an idle channel with no backlog it waits beta1 (160 us), the channel's
        // 12 priority slots (the analyzer's and one per node) and one of 16 random slots,
        // all of 40 us.
        EXPECT_GE(rig.channel->Counters().accessWaitUs, 160u + 12 * 40);
        EXPECT_LE(rig.channel->Counters().accessWaitUs, 160u + 12 * 40 + 15 * 40);

        // A request by Neuron ID: answered on a clean channel, retried to the end when no
        // frame arrives whole. Each frame adds its own time, none is left out or doubled.
        rig.Transact(test::NidRequest("04 12 34 56 78 9A", "51"));
        rig.Run(20);
        const ChannelCounters counters = rig.channel->Counters();
        ASSERT_EQ(counters.framesOnChannel, rig.frames.size());
        ASSERT_GE(rig.frames.size(), 3u);
        uint64_t expected = 0;
        for (const ChannelFrame& f : rig.frames)
            expected += WireUs(f.bytes.size());
        EXPECT_EQ(counters.busyUs, expected);
        EXPECT_EQ(counters.badFrames, c.crcErrorRate > 0 ? counters.framesOnChannel : 0u);
        // One frame at a time: the busy time never exceeds the channel time that passed.
        EXPECT_LT(counters.busyUs, rig.nowUs);
    }
}

TEST(ChannelBusyTime, CountersAnswerKeepsItsLinesAndAddsTheBusyTime)
{
    CChannelRig rig;
    ASSERT_TRUE(rig.channel);
    CDeviceEngine engine(*rig.channel, DeviceConfig{});
    CControlChannel control(engine, *rig.channel, {});
    ASSERT_TRUE(rig.channel->Control("pin RoomCtrl"));
    rig.Run(50);

    const std::vector<std::string> answer = control.Execute("counters");
    const std::vector<std::string> names = {"frames on channel", "bad frames on channel",  "frames seen",
                                            "frames recorded",   "frames filtered",        "frames dropped",
                                            "records fetched",   "records waiting",        "commands",
                                            "bad commands",      "incomplete commands",    "abandoned replies",
                                            "faults applied",    "channel busy time (us)", "channel access wait (us)",
                                            "collisions"};
    ASSERT_EQ(answer.size(), names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(answer[i].substr(0, answer[i].find(':')), names[i]);
    EXPECT_EQ(answer[0], "frames on channel: 1");
    EXPECT_EQ(answer[names.size() - 3], "channel busy time (us): 2496");
    EXPECT_EQ(answer[names.size() - 1], "collisions: 0");
    EXPECT_EQ(answer.back(), "ok");
}

}  // namespace
}  // namespace kuvsim
