// Channel access: every ready node competes in the same packet cycle, priority frames
// take their priority slot ahead of the randomising window, nodes that pick the same slot
// collide, and each node keeps its priority and non-priority transactions apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/sim/test_channel_util.h"

namespace kuvsim {
namespace {

using test::BroadcastRequest;
using test::Bytes;
using test::CChannelRig;
using test::NidRequest;

bool Priority(const ChannelFrame& f)
{
    return !f.bytes.empty() && (f.bytes[0] & 0x80) != 0;
}

// A response (SPDU, type 2) on a good frame.
bool IsResponse(const ChannelFrame& f)
{
    LonFrame lf;
    return !f.crcError && !f.shortFrame && ParseFrame(f.bytes, lf) && lf.pdu == LonPdu::Spdu &&
           lf.pduType == kPduResponse;
}

std::vector<uint8_t> WithPriority(std::vector<uint8_t> message)
{
    message[3] |= 0x80;
    return message;
}

std::string TempNetwork(const std::string& name, const std::string& text)
{
    const std::string path = std::string(QUINTAR_BINARY_DIR) + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Nine configured nodes answer a broadcast Query Status at once. A priority Query Status
// sent while their answers wait goes out in the next packet cycle, and so does the
// node's priority answer: both overtake the non-priority answers still waiting.
TEST(ChannelAccess, PriorityFramesWinTheNextCycle)
{
    for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        ChannelOptions options;
        options.seed = seed;
        options.crcErrorRate = 0;
        CChannelRig rig(options);
        ASSERT_TRUE(rig.channel->HostSend(BroadcastRequest("51", 3)));
        rig.Run(8);  // the request is out and the nodes' answers are queued
        const uint64_t readyUs = rig.nowUs;
        const size_t before = rig.frames.size();
        ASSERT_TRUE(rig.channel->HostSend(WithPriority(NidRequest("05 00 11 22 33 01", "51", 3, 2))));
        rig.Run(400);

        auto request = std::find_if(rig.frames.begin() + static_cast<long>(before), rig.frames.end(), Priority);
        ASSERT_NE(request, rig.frames.end());
        // At most the frame already on the wire went before it.
        int earlier = 0;
        for (auto it = rig.frames.begin() + static_cast<long>(before); it != request; ++it)
            earlier += it->endUs > readyUs ? 1 : 0;
        EXPECT_LE(earlier, 1);

        auto answer = std::find_if(request + 1, rig.frames.end(), Priority);
        ASSERT_NE(answer, rig.frames.end());
        EXPECT_TRUE(IsResponse(*answer));
        const long waitingAfter = std::count_if(answer + 1, rig.frames.end(),
                                                [](const ChannelFrame& f) { return IsResponse(f) && !Priority(f); });
        EXPECT_GE(waitingAfter, 3) << "non-priority answers sent after the priority answer";
    }
}

// At a high traffic rate nodes meet in the same slot: each collision is one garbled frame
// with a CRC error for the recorder, both senders count it, and acknowledged senders
// retry. At the network's own rate collisions are much rarer.
TEST(ChannelAccess, CollisionsAppearAtHighLoad)
{
    struct Load {
        double rate;
        uint64_t frames = 0, collisions = 0, crcFrames = 0;
    } loads[] = {{1.0}, {40.0}};
    for (Load& load : loads) {
        ChannelOptions options;
        options.seed = 7;
        options.crcErrorRate = 0;
        options.trafficScale = load.rate;
        CChannelRig rig(options);
        rig.channel->Control("traffic on");
        rig.Run(120000);
        const ChannelCounters c = rig.channel->Counters();
        load.frames = c.framesOnChannel;
        load.collisions = c.collisions;
        load.crcFrames = static_cast<uint64_t>(
            std::count_if(rig.frames.begin(), rig.frames.end(), [](const ChannelFrame& f) { return f.crcError; }));
        // With no CRC errors of its own, the channel's only CRC errors are the collisions.
        EXPECT_EQ(load.crcFrames, load.collisions) << "rate " << load.rate;
        if (load.rate > 1) {
            uint64_t counted = 0;
            for (const char* node :
                 {"RoomCtrl", "WallSwitch", "AHU", "VAV1", "VAV2", "Meter", "Display2", "Pushbutton", "Router"}) {
                const auto lines = rig.channel->Control(std::string("state ") + node);
                const std::string& line = lines->front();
                const size_t at = line.find("collisions ");
                ASSERT_NE(at, std::string::npos);
                counted += std::stoul(line.substr(at + 11));
            }
            EXPECT_GE(counted, 2 * load.collisions) << "every collision counted by at least two senders";
        }
    }
    // Over the same two minutes. (Per frame the rate need not rise: at high load the
    // backlog widens the randomising window, which is what the predictive scheme is for.)
    EXPECT_GT(loads[1].collisions, 5u);
    EXPECT_GT(loads[1].collisions, 3 * loads[0].collisions)
        << loads[0].collisions << "/" << loads[0].frames << " vs " << loads[1].collisions << "/" << loads[1].frames;
}

// A priority Query Status does not wait behind a non-priority request that is retrying to
// a node that is not there, and it counts its own transaction numbers.
TEST(ChannelAccess, PriorityAndNonPriorityTransactionsRunApart)
{
    ChannelOptions options;
    options.crcErrorRate = 0;
    CChannelRig rig(options);
    ASSERT_TRUE(rig.channel->HostSend(NidRequest("07 07 07 07 07 07", "51", 3, 1)));
    rig.Run(10);
    const test::Outcome o = rig.Transact(WithPriority(NidRequest("04 12 34 56 78 9A", "51", 3, 2)));
    EXPECT_EQ(o.completion, 1);
    EXPECT_LT(o.completionUs, 100000u);  // it did not wait for the four copies, 256 ms apart
    ASSERT_EQ(o.responses.size(), 1u);
    EXPECT_EQ(o.responses[0][0], 0x31);

    // Both transactions started at transaction number 1: the first of each sequence.
    LonFrame first, priority;
    ASSERT_TRUE(ParseFrame(rig.frames[0].bytes, first));
    auto p = std::find_if(rig.frames.begin(), rig.frames.end(), Priority);
    ASSERT_NE(p, rig.frames.end());
    ASSERT_TRUE(ParseFrame(p->bytes, priority));
    EXPECT_FALSE(first.priority);
    EXPECT_EQ(first.tid, 1);
    EXPECT_EQ(priority.tid, 1);
}

// One receiver alone can lose frames (a member that does not acknowledge while others
// do), and noise comes in bursts: by control command and from the network file.
TEST(ChannelAccess, ReceiverLossesAndNoiseBursts)
{
    const std::string net = R"({
      "analyzer": { "neuronId": "01 00 00 00 00 01", "domains": [ { "id": "2A", "subnet": 1, "node": 123 } ] },
      "nodes": [
        { "name": "Good", "neuronId": "02 00 00 00 00 01", "domains": [ { "id": "2A", "subnet": 1, "node": 1 } ] },
        { "name": "Deaf", "neuronId": "02 00 00 00 00 02", "rxErrorRate": 1.0,
          "domains": [ { "id": "2A", "subnet": 1, "node": 2 } ] }
      ]
    })";
    ChannelOptions options;
    options.networkFile = TempNetwork("access_lossy.json", net);
    CChannelRig rig(options);
    ASSERT_TRUE(rig.channel);
    rig.Transact(BroadcastRequest("51", 3));
    rig.Run(300);
    int answers = 0;
    for (const auto& f : rig.frames) {
        LonFrame lf;
        if (IsResponse(f) && ParseFrame(f.bytes, lf)) {
            ++answers;
            EXPECT_EQ(lf.srcNode, 1);
        }
    }
    EXPECT_EQ(answers, 1);
    // Deaf got every frame damaged: the request and Good's answer.
    const auto deaf = rig.channel->Control("state Deaf");
    EXPECT_NE(deaf->front().find("xmit_errors " + std::to_string(rig.frames.size()) + ","), std::string::npos)
        << deaf->front();
    const auto good = rig.channel->Control("state Good");
    EXPECT_NE(good->front().find("xmit_errors 0,"), std::string::npos) << good->front();

    // A burst from the control channel damages every frame until it ends.
    EXPECT_EQ(rig.channel->Control("noise 2000")->front(), "noise burst 2000 ms");
    const size_t before = rig.frames.size();
    EXPECT_EQ(rig.Transact(NidRequest("02 00 00 00 00 01", "51")).completion, 2);
    EXPECT_GE(rig.frames.size() - before, 4u);
    for (size_t i = before; i < rig.frames.size(); ++i)
        EXPECT_TRUE(rig.frames[i].crcError);
    rig.Run(2000);
    EXPECT_EQ(rig.Transact(NidRequest("02 00 00 00 00 01", "51")).completion, 1);
    EXPECT_EQ(rig.channel->Control("noise 0")->front().rfind("error:", 0), 0u);

    // Bursts from the network file: damaged frames come in runs, not one at a time.
    ChannelOptions bursty;
    bursty.networkFile = TempNetwork("access_bursts.json", R"({
      "noise": { "interval": 3000, "duration": 1500 },
      "analyzer": { "neuronId": "01 00 00 00 00 01", "domains": [ { "id": "2A", "subnet": 1, "node": 123 } ] },
      "nodes": [ { "name": "Good", "neuronId": "02 00 00 00 00 01",
                   "domains": [ { "id": "2A", "subnet": 1, "node": 1 } ] } ]
    })");
    CChannelRig noisy(bursty);
    ASSERT_TRUE(noisy.channel);
    int bad = 0, runs = 0;
    bool inRun = false;
    for (int i = 0; i < 200; ++i) {
        noisy.Transact(NidRequest("02 00 00 00 00 01", "51"));
        noisy.Run(50);
    }
    for (const auto& f : noisy.frames) {
        bad += f.crcError ? 1 : 0;
        runs += f.crcError && !inRun ? 1 : 0;
        inRun = f.crcError;
    }
    EXPECT_GT(bad, 10);
    EXPECT_GT(runs, 2);
    EXPECT_GT(bad, 2 * runs);
}

}  // namespace
}  // namespace kuvsim
