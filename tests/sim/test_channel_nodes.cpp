// Node behaviour against the LonTalk facts: timing from the network file (answers later
// than the sender's transmit timer, resets that take time), reset causes, counters, the
// configuration checksum, node modes, malformed requests and group retries.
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

const char* const kFast = "02 00 00 00 00 01";
const char* const kSlow = "02 00 00 00 00 02";

// The file is named after the test too: tests of this program may run at the same time.
ChannelOptions Network(const std::string& name, const std::string& text)
{
    ChannelOptions options;
    options.networkFile = std::string(QUINTAR_BINARY_DIR) + "/" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    std::ofstream(options.networkFile, std::ios::binary) << text;
    return options;
}

// A fast node and a slow one: answers after 400 ms (later than the analyzer's 256 ms
// transmit timer), acknowledgements after 300 ms, 100 ms more for a write, 500 ms resets.
ChannelOptions TwoNodes()
{
    return Network("nodes_timing.json", R"({
      "analyzer": { "neuronId": "01 00 00 00 00 01", "domains": [ { "id": "2A", "subnet": 1, "node": 123 } ] },
      "nodes": [
        { "name": "Fast", "neuronId": "02 00 00 00 00 01", "domains": [ { "id": "2A", "subnet": 1, "node": 1 } ] },
        { "name": "Slow", "neuronId": "02 00 00 00 00 02", "domains": [ { "id": "2A", "subnet": 1, "node": 2 } ],
          "responseDelay": [400, 400], "ackDelay": 300, "writeDelay": 100, "resetTime": 500 }
      ]
    })");
}

// Query Status data after the code: reset cause at 10, state at 11, error log at 13.
std::vector<uint8_t> Status(CChannelRig& rig, const char* nid)
{
    const test::Outcome o = rig.Transact(NidRequest(nid, "51"));
    EXPECT_EQ(o.completion, 1);
    if (o.responses.size() != 1 || o.responses[0].size() != 16)
        return std::vector<uint8_t>(16, 0xEE);
    return std::vector<uint8_t>(o.responses[0].begin() + 1, o.responses[0].end());
}

int FramesFrom(const CChannelRig& rig, size_t from, uint8_t srcNode)
{
    int n = 0;
    for (size_t i = from; i < rig.frames.size(); ++i) {
        LonFrame f;
        n += ParseFrame(rig.frames[i].bytes, f) && f.srcNode == srcNode ? 1 : 0;
    }
    return n;
}

TEST(ChannelNodes, AnswersLaterThanTheTransmitTimerCompleteOnce)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> message;
        uint64_t atLeastUs;
    } cases[] = {
        {"response", NidRequest(kSlow, "51"), 400000},
        {"acknowledgement", NidRequest(kSlow, "51", 0), 300000},
        {"response to a write", NidRequest(kSlow, "66 00 01 82 33 07 01"), 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChannelRig rig(TwoNodes());
        const test::Outcome o = rig.Transact(c.message);
        EXPECT_EQ(o.completion, 1);
        EXPECT_GE(o.completionUs, c.atLeastUs);
        rig.Run(1000);
        // The sender retried once meanwhile; the node answered the first copy only.
        EXPECT_GE(FramesFrom(rig, 0, 123), 2);
        EXPECT_EQ(FramesFrom(rig, 0, 2), 1);
    }
}

TEST(ChannelNodes, ResetCausesAndTheTimeAResetTakes)
{
    CChannelRig rig(TwoNodes());
    EXPECT_EQ(Status(rig, kFast)[10], 0x01);  // power-up
    for (const auto& [how, cause] :
         std::vector<std::pair<std::string, uint8_t>>{{"watchdog", 0x0C}, {"external", 0x02}, {"power", 0x01}}) {
        EXPECT_EQ(rig.channel->Control("reset Fast " + how)->front(), "Fast reset (" + how + ")");
        EXPECT_EQ(Status(rig, kFast)[10], cause) << how;
    }
    EXPECT_EQ(rig.channel->Control("reset Fast sideways")->front().rfind("error:", 0), 0u);
    EXPECT_EQ(HexBytes(rig.Transact(NidRequest(kFast, "53")).responses.at(0)), "33");  // Clear Status
    EXPECT_EQ(Status(rig, kFast)[10], 0x00);

    // The slow node is deaf for its 500 ms reset: only a copy after that is answered.
    rig.channel->Control("reset Slow watchdog");
    const test::Outcome o = rig.Transact(NidRequest(kSlow, "51"));
    EXPECT_EQ(o.completion, 1);
    EXPECT_GE(o.completionUs, 500000u + 400000u);
    ASSERT_EQ(o.responses.size(), 1u);
    EXPECT_EQ(o.responses[0][11], 0x0C);
}

// Late answers count at the sender: a broadcast completes on its first answer, the
// second is late (statistics 10, Read Memory mode 3 at 20).
TEST(ChannelNodes, LateAnswersAreCountedByTheSender)
{
    CChannelRig rig(TwoNodes());
    EXPECT_EQ(rig.Transact(BroadcastRequest("51", 3)).completion, 1);
    rig.Run(1000);
    EXPECT_EQ(HexBytes(rig.Local("6D 03 00 14 02")), "2D 00 01");
    EXPECT_NE(rig.channel->Control("state analyzer")->front().find("late_acks 1,"), std::string::npos);
    EXPECT_NE(rig.channel->Control("state Fast")->front().find("late_acks 0,"), std::string::npos);
}

// Write Memory's form bits and Checksum Recalculate keep the configuration checksum; a
// node whose configuration does not match it goes unconfigured at its next reset, with
// error log 153 (configuration checksum error).
TEST(ChannelNodes, ConfigurationChecksum)
{
    struct Case {
        const char* name;
        std::vector<std::string> requests;  // to Fast, before the reset
        bool resetByWrite;
        uint8_t state, errorLog;
    } cases[] = {
        {"form 0", {"6E 02 00 02 02 00 41 42"}, false, 2, 153},
        {"form 1", {"6E 02 00 02 02 01 41 42"}, false, 4, 0},
        {"form 4", {"6E 02 00 02 02 04 41 42"}, false, 4, 0},
        {"form 8", {"6E 02 00 02 02 08 41 42"}, true, 2, 153},
        {"form 12", {"6E 02 00 02 02 0C 41 42"}, true, 4, 0},
        {"form 0, then Checksum Recalculate", {"6E 02 00 02 02 00 41 42", "6F 04"}, false, 4, 0},
        {"Update Address keeps the checksum itself", {"66 00 01 82 33 07 01"}, false, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChannelRig rig(TwoNodes());
        for (const std::string& r : c.requests) {
            const test::Outcome o = rig.Transact(NidRequest(kFast, r));
            ASSERT_EQ(o.responses.size(), 1u);
            EXPECT_EQ(o.responses[0][0], r[1] == 'E' ? 0x2E : r[1] == 'F' ? 0x2F : 0x26);
        }
        if (!c.resetByWrite)
            rig.Transact(NidRequest(kFast, "6C 02", 2));  // Set Node Mode: reset
        rig.Run(100);
        const auto s = Status(rig, kFast);
        EXPECT_EQ(s[11], c.state);
        EXPECT_EQ(s[13], c.errorLog);
        EXPECT_EQ(s[10], 0x14);  // software reset
    }
    CChannelRig rig(TwoNodes());
    for (const auto& [request, answer] : std::vector<std::pair<const char*, const char*>>{
             {"6F 01", "2F"}, {"6F 04", "2F"}, {"6F 02", "0F"}, {"6F", "0F"}, {"6F 01 00", "0F"}})
        EXPECT_EQ(HexBytes(rig.Transact(NidRequest(kFast, request)).responses.at(0)), answer) << request;
}

TEST(ChannelNodes, ModesAndUnusualRequestsAsARealNodeAnswers)
{
    CChannelRig rig(TwoNodes());
    // Query Status with data after the code fails.
    EXPECT_EQ(HexBytes(rig.Transact(NidRequest(kFast, "51 00")).responses.at(0)), "11");

    // "Online" on a hard-offline node sets the application online; the node stays hard
    // offline (state 6).
    EXPECT_EQ(HexBytes(rig.Transact(NidRequest(kFast, "6C 03 06")).responses.at(0)), "2C");
    rig.Transact(NidRequest(kFast, "6C 01", 2));
    rig.Run(20);
    EXPECT_EQ(Status(rig, kFast)[11], 6);
    EXPECT_EQ(HexBytes(rig.Transact(NidRequest(kFast, "6C 03 04")).responses.at(0)), "2C");

    // An unknown mode resets the node and is not answered.
    rig.Transact(NidRequest(kFast, "53"));
    const test::Outcome unknown = rig.Transact(NidRequest(kFast, "6C 09"));
    EXPECT_TRUE(unknown.responses.empty());
    EXPECT_EQ(Status(rig, kFast)[10], 0x14);

    // Leave Domain clears the entry. The first copy gets no answer (it came in the domain
    // it leaves); the node, now unconfigured, answers the retry from the flex domain.
    const test::Outcome left = rig.Transact(NidRequest(kFast, "64 00"));
    ASSERT_EQ(left.responses.size(), 1u);
    EXPECT_GE(left.completionUs, 256000u);
    rig.Run(20);
    EXPECT_EQ(HexBytes(rig.Transact(NidRequest(kFast, "6A 00")).responses.at(0)),
              "2A 00 00 00 00 00 00 00 00 FF 00 00 00 00 00 00");
    EXPECT_EQ(Status(rig, kFast)[11], 2);
}

// Group retries: without any acknowledgement the retry is a reminder message with an
// empty member list; when the list needs more than two bytes a REMINDER (delta backlog 0)
// goes first, then the plain retry.
TEST(ChannelNodes, GroupRetriesCarryTheMemberList)
{
    CChannelRig rig(Network("nodes_group.json", R"({
      "analyzer": { "neuronId": "01 00 00 00 00 01", "domains": [ { "id": "2A", "subnet": 1, "node": 123 } ] },
      "nodes": [
        { "name": "Sender", "neuronId": "03 00 00 00 00 01", "domains": [ { "id": "2A", "subnet": 1, "node": 10 } ],
          "addressTable": [
            { "type": "group", "group": 7, "size": 2, "member": 0, "retry": 2, "txTimer": 5 },
            { "type": "group", "group": 8, "size": 20, "member": 0, "retry": 1, "txTimer": 5 } ],
          "nvs": [
            { "name": "nvoA", "type": "SNVT_switch", "dir": "output", "selector": "0x0100", "address": 0 },
            { "name": "nvoB", "type": "SNVT_switch", "dir": "output", "selector": "0x0101", "address": 1 } ] },
        { "name": "M1", "neuronId": "03 00 00 00 00 02", "domains": [ { "id": "2A", "subnet": 1, "node": 11 } ],
          "addressTable": [ { "type": "group", "group": 7, "size": 2, "member": 1 } ],
          "nvs": [ { "name": "nviA", "type": "SNVT_switch", "selector": "0x0100", "address": 0 } ] },
        { "name": "M17", "neuronId": "03 00 00 00 00 03", "domains": [ { "id": "2A", "subnet": 1, "node": 17 } ],
          "addressTable": [ { "type": "group", "group": 8, "size": 20, "member": 17 } ],
          "nvs": [ { "name": "nviB", "type": "SNVT_switch", "selector": "0x0101", "address": 0 } ] }
      ]
    })"));
    ASSERT_TRUE(rig.channel);
    rig.channel->Control("mute M1");
    rig.channel->Control("set Sender nvoA C801");
    rig.Run(1000);
    // Layer-2 header, NPDU (TPDU, group, 1-byte domain), source 1/10, group 7, domain 2A,
    // then the TPDU: ACKD first, then REM/MSG with an empty list, and the NV update.
    std::vector<std::string> copies;
    for (const auto& f : rig.frames)
        copies.push_back(HexBytes(f.bytes.data() + 1, f.bytes.size() - 1));
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0], "05 01 8A 07 2A 01 81 00 C8 01");
    EXPECT_EQ(copies[1], "05 01 8A 07 2A 51 00 81 00 C8 01");
    EXPECT_EQ(copies[2], "05 01 8A 07 2A 51 00 81 00 C8 01");
    EXPECT_EQ(rig.frames[1].bytes[0] & 0x3F, 1);  // still one acknowledgement expected

    rig.frames.clear();
    rig.channel->Control("set Sender nvoB C801");
    rig.Run(1000);
    // ACKD, M17's acknowledgement (2b), then the retry: a REMINDER listing member 17
    // (bit 1 of the third byte) with delta backlog 0 (0x40: the alternate path of the last
    // two transmissions), and the ACKD copy.
    ASSERT_EQ(rig.frames.size(), 4u);
    EXPECT_EQ(HexBytes(rig.frames[0].bytes.data() + 1, 6), "05 01 8A 08 2A 02");
    EXPECT_EQ(HexBytes(rig.frames[2].bytes), "40 05 01 8A 08 2A 42 03 00 00 02");
    EXPECT_EQ(HexBytes(rig.frames[3].bytes.data() + 1, 6), "05 01 8A 08 2A 02");
    EXPECT_TRUE(rig.frames[3].failedTransaction);
}

// A host-based node as host stacks present themselves: fixed-NV pointer 0xFFFF and NV
// count 0 in the read-only data, the counts later firmware adds, more than 63 NVs, an
// alias table answered by Query NV Config past the NV table, and small buffers.
TEST(ChannelNodes, HostBasedNodeWithAliases)
{
    std::string nvs;
    for (int i = 0; i < 70; ++i)
        nvs += std::string(i ? "," : "") + R"({ "name": "nv)" + std::to_string(i) + R"(", "type": "SNVT_switch" })";
    CChannelRig rig(Network("nodes_host.json", R"({
      "analyzer": { "neuronId": "01 00 00 00 00 01", "domains": [ { "id": "2A", "subnet": 1, "node": 123 } ] },
      "nodes": [ { "name": "Host", "neuronId": "04 00 00 00 00 01", "hostBased": true, "model": 128,
                   "firmware": 16, "siVersion": 1, "buffers": "22 22 22 33 33",
                   "domains": [ { "id": "2A", "subnet": 1, "node": 40 } ],
                   "aliasCount": 3, "aliases": [ { "nv": 2, "selector": "0x0200" } ],
                   "nvs": [ )" + nvs + R"( ] } ]
    })"));
    ASSERT_TRUE(rig.channel);
    const char* host = "04 00 00 00 00 01";
    auto ask = [&](const char* data) { return HexBytes(rig.Transact(NidRequest(host, data)).responses.at(0)); };
    EXPECT_EQ(ask("6D 01 00 08 05"), "2D FF FF 00 FF FF");  // fixed-NV pointer, NV count 0, SI pointer
    EXPECT_EQ(ask("6D 01 00 18 05"), "2D 22 22 22 33 33");  // buffer codes
    EXPECT_EQ(ask("6D 01 00 24 01"), "2D 03");              // alias count (firmware 6 on)
    EXPECT_EQ(ask("6D 01 00 29 02"), "2D 46 03");           // NV and alias counts (firmware 16 on)
    EXPECT_EQ(ask("6D 02 00 00 10").size(), 3u * 17 - 1);   // 16 bytes fit the 20-byte buffer
    EXPECT_EQ(ask("6D 02 00 00 11"), "0D");                 // 17 do not
    EXPECT_EQ(ask("72 00 02 04"), "32 46 01 00 00");        // version 1: 70 descriptors, no tags

    // NV 69 is the last NV; 70-72 are the alias table: NV config (selector 0x0200, input,
    // ACKD, no address), 0xFF and the primary's 16-bit index; unused entries 0xFFFF.
    EXPECT_EQ(ask("68 45"), "28 3F BA 0F");
    EXPECT_EQ(ask("68 46"), "28 02 00 0F FF 00 02");
    EXPECT_EQ(ask("68 FF 00 46"), "28 02 00 0F FF 00 02");
    EXPECT_EQ(ask("68 48"), "28 3F FF 0F FF FF FF");
    EXPECT_EQ(ask("68 49"), "08");
    EXPECT_EQ(ask("6B 48 00 77 0F FF 00 05"), "2B");  // an alias entry takes the alias shape
    EXPECT_EQ(ask("6B 48 00 77 0F"), "0B");
    EXPECT_EQ(ask("68 48"), "28 00 77 0F FF 00 05");

    // An update to the alias's selector reaches the primary.
    EXPECT_EQ(rig.Transact(NidRequest(host, "82 00 C8 01", 0)).completion, 1);
    EXPECT_EQ(ask("73 02"), "33 02 C8 01");
}

}  // namespace
}  // namespace kuvsim
