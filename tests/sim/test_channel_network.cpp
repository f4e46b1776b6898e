// Network files, acceptance rules, traffic and the control commands of the channel.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "tests/sim/test_channel_util.h"
#include "sim/channel/network_file.h"

namespace kuvsim {
namespace {

using test::BroadcastRequest;
using test::Bytes;
using test::CChannelRig;
using test::NidRequest;

// Writes a network file into the build directory and returns its path. An existing file of that
// name is overwritten, so a test can reuse one name for case after case.
std::string TempFile(const std::string& name, const std::string& text)
{
    const std::string path = std::string(QUINTAR_BINARY_DIR) + "/" + name;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the path is returned. Binary mode keeps the text as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Ties the network file in the source tree to the copy built into the program, byte for byte. A
// change to one must be made to the other.
TEST(ChannelNetwork, DemoFileEqualsTheBuiltInNetworkAndLoads)
{
    std::ifstream in(std::string(QUINTAR_SOURCE_DIR) + "/sim/networks/demo.json", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), DemoNetworkJson());

    NetworkSpec desc;
    std::string error;
    ASSERT_TRUE(ParseNetwork(DemoNetworkJson(), desc, error)) << error;
    EXPECT_GE(desc.nodes.size(), 8u);

    ChannelOptions options;
    options.networkFile = std::string(QUINTAR_SOURCE_DIR) + "/sim/networks/demo.json";
    CChannelRig rig(options);
    const auto lines = rig.channel->Control("nodes");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), desc.nodes.size() + 1);
    EXPECT_EQ((*lines)[0], "A analyzer 014B55560001 1/123 configured");
    EXPECT_EQ((*lines)[1], "0 RoomCtrl 04123456789A 1/5 configured");
    // A node without a subnet/node address shows a dash in its place.
    EXPECT_EQ((*lines)[10], "9 OccSensor 070000001001 - unconfigured");
    EXPECT_EQ((*lines)[11], "10 Spare 070000002002 - applicationless");
}

TEST(ChannelNetwork, ExampleFilesLoad)
{
    for (const char* file : {"demo.json", "commissioning.json", "routed.json"}) {
        ChannelOptions options;
        options.networkFile = std::string(QUINTAR_SOURCE_DIR) + "/sim/networks/" + file;
        std::string error;
        // The returned channel is used just as a yes or no and destroyed at once; error gives the
        // reason if loading fails.
        EXPECT_TRUE(CreateSimChannel(options, error)) << file << ": " << error;
    }
}

// Factory-fresh nodes do not send: their NVs are unbound until a tool binds them.
TEST(ChannelNetwork, CommissioningAFreshNodeStartsItsTraffic)
{
    ChannelOptions options;
    options.networkFile = std::string(QUINTAR_SOURCE_DIR) + "/sim/networks/commissioning.json";
    CChannelRig rig(options);
    // Traffic is on from the start, so the silent first minute comes from the missing bindings and
    // not from a switched-off generator.
    rig.channel->Control("traffic on");
    rig.Run(60000);
    EXPECT_TRUE(rig.frames.empty());
    // The steps a tool takes: the analyzer's own node first, then the switch and the lamp.
    EXPECT_EQ(HexBytes(rig.Local("63 00 2A 00 00 00 00 00 01 FB 01 00 00 00 00 00 00")), "23");
    EXPECT_EQ(HexBytes(rig.Local("6C 03 04")), "2C");
    const char* sw = "04 20 00 00 00 01";
    const char* lamp = "04 20 00 00 00 02";
    // Each node gets its domain entry first and its new state, 6C 03 04, last. Between them the
    // switch gets address entry 0 before the output that refers to it. Both NVs use selector
    // 0x0020, which is what ties them together.
    for (const auto& [nid, data] : std::vector<std::pair<const char*, const char*>>{
             {sw, "63 00 2A 00 00 00 00 00 01 81 01 00 00 00 00 00 00"},
             {sw, "66 00 01 02 33 07 01"},  // address entry 0: to 1/2
             {sw, "6B 00 40 20 00"},        // nvoSwitch: selector 0x0020, ACKD, entry 0
             {sw, "6C 03 04"},
             {lamp, "63 00 2A 00 00 00 00 00 01 82 01 00 00 00 00 00 00"},
             {lamp, "6B 00 00 20 0F"},  // nviLamp: selector 0x0020
             {lamp, "6C 03 04"}}) {
        const auto o = rig.Transact(NidRequest(nid, data));
        ASSERT_EQ(o.completion, 1) << data;
        // A success answers with the low five bits of the request code plus 20: 63 gives 23 and 6B
        // gives 2B. A refusal lacks the 20 bit.
        EXPECT_EQ(o.responses.back()[0] & 0x20, 0x20) << data;
    }
    // Drops the configuration frames, so what is found after the next minute is traffic of the
    // nodes.
    rig.frames.clear();
    rig.Run(60000);
    EXPECT_FALSE(rig.frames.empty());
    const auto value = rig.channel->Control("get Switch nvoSwitch")->front().substr(21);
    EXPECT_EQ(rig.channel->Control("get Lamp nviLamp")->front().substr(17), value);
}

// Each case breaks one thing and expects a word in the error text that points to it: broken JSON,
// no analyzer, a short Neuron ID, an unknown type, a domain ID of two bytes, and node 200, which
// does not fit the seven bits a frame has for it.
TEST(ChannelNetwork, BadFilesAreRefusedWithAReason)
{
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"{", "parse"},
        {R"({"nodes": []})", "analyzer"},
        {R"({"analyzer": {"neuronId": "01 02"}})", "neuronId"},
        {R"({"analyzer": {"neuronId": "01 02 03 04 05 06"}, "nodes": [{"name": "a", "neuronId": "01 02 03 04 05 07",
            "nvs": [{"name": "x", "type": "SNVT_nothing"}]}]})",
         "SNVT"},
        {R"({"analyzer": {"neuronId": "01 02 03 04 05 06"}, "nodes": [{"name": "a", "neuronId": "01 02 03 04 05 07",
            "domains": [{"id": "2A 2B", "subnet": 1, "node": 2}]}]})",
         "domain id"},
        {R"({"analyzer": {"neuronId": "01 02 03 04 05 06"}, "nodes": [{"name": "a", "neuronId": "01 02 03 04 05 07",
            "domains": [{"id": "2A", "subnet": 1, "node": 200}]}]})",
         "node"},
    };
    for (const auto& c : cases) {
        ChannelOptions options;
        options.networkFile = TempFile("bad_network.json", c.text);
        std::string error;
        EXPECT_FALSE(CreateSimChannel(options, error)) << c.text;
        // Looks for a word and not the whole message, so the wording may change as long as it
        // still names the cause.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A file that cannot be opened must also give a reason, but its text is left open.
    ChannelOptions missing;
    missing.networkFile = "/nonexistent/network.json";
    std::string error;
    EXPECT_FALSE(CreateSimChannel(missing, error));
    EXPECT_FALSE(error.empty());
}

// Analyzer in domain 2A; X configured in 2A, Y configured in 3B, U unconfigured.
constexpr const char* kAcceptNet = R"({
  "analyzer": {"neuronId": "01 00 00 00 00 01", "domains": [{"id": "2A", "subnet": 1, "node": 123}]},
  "nodes": [
    {"name": "X", "neuronId": "0A 00 00 00 00 01", "domains": [{"id": "2A", "subnet": 1, "node": 5}]},
    {"name": "Y", "neuronId": "0A 00 00 00 00 02", "domains": [{"id": "3B", "subnet": 1, "node": 6}]},
    {"name": "U", "neuronId": "0A 00 00 00 00 03", "state": "unconfigured"}
  ]})";

// Reads the selected flag out of the first line of the state command. The node must exist under
// this name, as the answer is used unchecked.
bool Selected(CChannelRig& rig, const char* node)
{
    return rig.channel->Control(std::string("state ") + node)->front().find("selected yes") != std::string::npos;
}

// Works on one rig from start to end: later steps rely on which nodes the earlier ones selected or
// deselected.
TEST(ChannelNetwork, AcceptanceFollowsDomainAndState)
{
    ChannelOptions options;
    options.networkFile = TempFile("accept_network.json", kAcceptNet);
    CChannelRig rig(options);

    // A broadcast reaches configured nodes of the analyzer's domain and unconfigured nodes.
    EXPECT_EQ(rig.Transact(BroadcastRequest("62 01", 1)).completion, 1);
    EXPECT_TRUE(Selected(rig, "X"));
    EXPECT_FALSE(Selected(rig, "Y"));
    EXPECT_TRUE(Selected(rig, "U"));

    // Neuron-ID addressing reaches a node in any domain; it answers from the flex domain.
    rig.frames.clear();
    // Y sits in domain 3B and ignored the broadcast above, yet a request by its Neuron ID gets an
    // answer.
    const auto o = rig.Transact(NidRequest("0A 00 00 00 00 02", "6A 00"));
    EXPECT_EQ(o.completion, 1);
    ASSERT_EQ(o.responses.size(), 1u);
    // The answer is 2A, the success code for 6A, then Y's domain entry: ID 3B padded to six bytes,
    // subnet 1, node 6 as 86, length 1 and the key.
    EXPECT_EQ(HexBytes(o.responses[0]), "2A 3B 00 00 00 00 00 01 86 01 00 00 00 00 00 00");
    ASSERT_EQ(rig.frames.size(), 2u);
    // The source is 0/0 (00 80) and the domain is the analyzer's 2A, not Y's own. The later 2A is
    // the response code, after SPDU byte 22 for response with TID 2.
    EXPECT_EQ(HexBytes(rig.frames[1].bytes), "00 19 00 80 01 FB 2A 22 2A 3B 00 00 00 00 00 01 86 01 00 00 00 00 00 00");

    // Query ID: selector 0 only unconfigured nodes; selector 1 the selected ones, one per
    // transaction (a broadcast request completes on the first response).
    auto q0 = rig.Transact(BroadcastRequest("61 00", 3));
    ASSERT_EQ(q0.responses.size(), 1u);
    // Twenty characters are seven bytes of hex text: the code 21 and the Neuron ID of U, the one
    // unconfigured node.
    EXPECT_EQ(HexBytes(q0.responses[0]).substr(0, 20), "21 0A 00 00 00 00 03");
    // X and U are both selected and may both answer, but the transaction hands over just the first
    // response.
    auto q1 = rig.Transact(BroadcastRequest("61 01", 3));
    EXPECT_EQ(q1.completion, 1);
    ASSERT_EQ(q1.responses.size(), 1u);
    // Gives the second answer time to reach the channel. The IDs heard are kept apart from the
    // responses, so they can be read after the transaction has ended.
    rig.Run(200);
    const auto heard = rig.channel->TakeHeardIds(50);
    EXPECT_GE(heard.size(), 1u);

    // Nobody selected: the broadcast fails after its retries (4 x 96 ms).
    EXPECT_EQ(rig.Transact(NidRequest("0A 00 00 00 00 01", "62 00", 2)).completion, 1);
    EXPECT_EQ(rig.Transact(NidRequest("0A 00 00 00 00 03", "62 00", 2)).completion, 1);
    // Completion 2 is a failure and 1 a success. Both nodes were deselected by Neuron ID just
    // before, so no one is left to answer.
    const auto none = rig.Transact(BroadcastRequest("61 01", 3));
    EXPECT_EQ(none.completion, 2);
    EXPECT_TRUE(none.responses.empty());

    // The analyzer in another domain (zero-length): configured X no longer takes broadcasts.
    EXPECT_EQ(HexBytes(rig.Local("63 00 00 00 00 00 00 00 01 FB 00 00 00 00 00 00 00")), "23");
    EXPECT_EQ(rig.Transact(BroadcastRequest("62 01", 1)).completion, 1);
    // Both flags were cleared above, so they now show who took this last broadcast: U, which has
    // no domain of its own, and not X in 2A.
    EXPECT_FALSE(Selected(rig, "X"));
    EXPECT_TRUE(Selected(rig, "U"));
}

// Drives a rig on the default network through text commands and checks the frames, the answers and
// the node state that result.
TEST(ChannelNetwork, ControlCommandsDriveTheNodes)
{
    CChannelRig rig;
    // A service pin message is heard and carries the node's IDs.
    rig.channel->Control("pin OccSensor");
    rig.Run(20);
    ASSERT_EQ(rig.frames.size(), 1u);
    // After the 7F come the six bytes of the Neuron ID and the eight of the program ID.
    EXPECT_EQ(HexBytes(rig.frames[0].bytes), "00 30 00 80 00 7F 07 00 00 00 10 01 9F FF FF 06 00 0A 04 11");
    const auto heard = rig.channel->TakeHeardIds(50);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(HexBytes(heard[0].data(), 6), "07 00 00 00 10 01");

    // Setting a bound output sends its update (ACKD to 1/5, authenticated): RoomCtrl
    // challenges, WallSwitch replies with the challenge transformed by their domain's key,
    // and only then RoomCtrl takes the value and acknowledges.
    rig.frames.clear();
    EXPECT_EQ(rig.channel->Control("set WallSwitch nvoSwitch 6401")->front(), "WallSwitch.nvoSwitch = 64 01");
    rig.Run(100);
    ASSERT_EQ(rig.frames.size(), 4u);
    // In 81 the high bit asks for authentication, type 0 is ACKD and the TID is 1. Then 80 20
    // names selector 0x0020 and 64 01 is the value.
    EXPECT_EQ(HexBytes(rig.frames[0].bytes), "01 09 01 87 01 85 2A 81 80 20 64 01");  // TPDU 81: authenticated
    // AuthPDUs (NPDU 29), header 81: subnet/node message, challenge, TID 1; A1: the reply
    ASSERT_EQ(rig.frames[1].bytes.size(), 16u);
    // Twenty-three characters are the first eight bytes as hex text. The eight bytes after them
    // are the challenge, which is not fixed here, so just its length is checked.
    EXPECT_EQ(HexBytes(rig.frames[1].bytes).substr(0, 23), "00 29 01 85 01 87 2A 81");
    ASSERT_EQ(rig.frames[2].bytes.size(), 16u);
    EXPECT_EQ(HexBytes(rig.frames[2].bytes).substr(0, 23), "00 29 01 87 01 85 2A A1");
    // From character 24 on come the eight challenge or reply bytes. They must differ: the reply is
    // the challenge transformed, not sent back.
    EXPECT_NE(HexBytes(rig.frames[2].bytes).substr(24), HexBytes(rig.frames[1].bytes).substr(24));
    // 21 is an acknowledgement, type 2, for TID 1.
    EXPECT_EQ(HexBytes(rig.frames[3].bytes), "00 09 01 85 01 87 2A 21");
    EXPECT_EQ(rig.channel->Control("get RoomCtrl nviSwitch")->front(), "RoomCtrl.nviSwitch = 64 01");
    // Nodes and NVs can also be named by index; 0 0 is the same NV as in the line above.
    EXPECT_EQ(rig.channel->Control("get 0 0")->front(), "RoomCtrl.nviSwitch = 64 01");

    EXPECT_EQ(rig.channel->Control("set RoomCtrl nvoTemp 1")->front().substr(0, 6), "error:");
    EXPECT_EQ(rig.channel->Control("mute Nobody")->front().substr(0, 6), "error:");
    // An unknown command gives no answer at all, while a known command with a bad argument gives a
    // line starting with "error:".
    EXPECT_FALSE(rig.channel->Control("frobnicate"));
    EXPECT_EQ(rig.channel->Control("rate 2")->front(), "traffic rate 2");
}

// Runs a fresh channel on the default network for the given seconds and returns each frame as its
// end time and a text: the bytes in hex, a bar, then C for a CRC error, S for a short frame and F
// for a failed transaction. Two runs can then be compared with ==.
std::vector<std::pair<uint64_t, std::string>> Traffic(uint64_t seed, uint64_t seconds)
{
    ChannelOptions options;
    options.seed = seed;
    options.trafficScale = 5;
    std::string error;
    auto ch = CreateSimChannel(options, error);
    std::vector<std::pair<uint64_t, std::string>> out;
    ch->SetFrameSink([&](const ChannelFrame& f) {
        out.emplace_back(f.endUs, HexBytes(f.bytes) + "|" + (f.crcError ? "C" : "") + (f.shortFrame ? "S" : "") +
                                      (f.failedTransaction ? "F" : ""));
    });
    // t counts milliseconds and RunUntil takes microseconds. The channel is moved on in steps of 7
    // ms.
    for (uint64_t t = 0; t <= seconds * 1000; t += 7)
        ch->RunUntil(t * 1000);
    return out;
}

// The same seed must give the same frames at the same times, and another seed must not. The first
// run is then taken apart to see that each kind of message occurred.
TEST(ChannelNetwork, TrafficIsReproducibleAndUsesEveryService)
{
    const auto a = Traffic(7, 60);
    const auto b = Traffic(7, 60);
    const auto c = Traffic(8, 60);
    ASSERT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    int ackd = 0, acks = 0, groupAcks = 0, remMsg = 0, rpt = 0, bcast = 0, request = 0, response = 0, failed = 0;
    uint64_t last = 0;
    for (const auto& [t, text] : a) {
        // Frames must reach the sink in the order in which they end.
        EXPECT_GE(t, last);
        last = t;
        LonFrame f;
        std::vector<uint8_t> bytes;
        const size_t bar = text.find('|');
        ParseHex(text.substr(0, bar), bytes);
        // The search starts at the bar because F is also a hex digit in the bytes before it.
        if (text.find('F', bar) != std::string::npos)
            ++failed;
        // Frames that do not parse are left out of the kinds below, but their F flag has been
        // counted already.
        if (!ParseFrame(bytes, f))
            continue;
        if (f.pdu == LonPdu::Tpdu && f.pduType == kPduAckd)
            ++ackd;
        // Acknowledgements to a group update carry group and member, so the address format
        // separates them from plain ones.
        if (f.pdu == LonPdu::Tpdu && f.pduType == kPduAck)
            ++(f.format == LonAddrFormat::GroupAck ? groupAcks : acks);
        if (f.pduType == kPduRemMsg)
            ++remMsg;
        if (f.pdu == LonPdu::Tpdu && f.pduType == kPduUnackdRpt)
            ++rpt;
        if (f.pdu == LonPdu::Apdu && f.format == LonAddrFormat::Broadcast)
            ++bcast;
        if (f.pdu == LonPdu::Spdu && f.pduType == kPduRequest)
            ++request;
        if (f.pdu == LonPdu::Spdu && f.pduType == kPduResponse)
            ++response;
    }
    EXPECT_GT(ackd, 0);
    EXPECT_GT(acks, 0);
    EXPECT_GT(groupAcks, 0);
    EXPECT_GT(remMsg, 0);  // group 5 misses a member
    EXPECT_GT(rpt, 0);
    EXPECT_GT(bcast, 0);
    EXPECT_GT(request, 0);
    EXPECT_GT(response, 0);
    EXPECT_GT(failed, 0);
}

// Changes the analyzer's level settings and looks at what is recorded and what the peak counter
// shows. The node's levels do not change; the settings move around them.
TEST(ChannelNetwork, LevelAnalysisCommands)
{
    CChannelRig rig;
    EXPECT_EQ(HexBytes(*rig.channel->LevelCommand(Bytes("91 00"))), "00 00 32");
    // A command that is not a level command gives no value.
    EXPECT_FALSE(rig.channel->LevelCommand(Bytes("41")));
    const char* kVav2 = "05 00 11 22 33 12";  // amplitude 350 mV, peak 420 mV
    // Applies a setting, sends one request and returns how many frames were recorded: 1 is the
    // request alone, 2 means the node's response passed as well. The transaction must complete in
    // both cases, so the gate acts on the recording and not on the exchange.
    auto received = [&](const std::string& setting) {
        rig.channel->LevelCommand(Bytes("91 02 " + setting));
        rig.frames.clear();
        EXPECT_EQ(rig.Transact(NidRequest(kVav2, "6D 01 00 00 06")).completion, 1);
        return rig.frames.size();
    };
    // Amplitude gate: (46 - 3 s) x 50 mV; 350 mV passes from s = 13 on.
    EXPECT_EQ(received("EC 00"), 1u);  // only the analyzer's own request
    // The low digit of the first byte is s. With C = 12 the gate is (46 - 36) x 50 = 500 mV and
    // hides the 350 mV response; with D = 13 it is (46 - 39) x 50 = 350 mV and lets it through.
    EXPECT_EQ(received("ED 00"), 2u);
    // Peak: count above 3 once the threshold is below the node's peak.
    received("7E 01");  // 1250 mV
    // The high digit sets the peak threshold by the same formula: 7 gives (46 - 21) x 50 = 1250
    // mV, far above the node's 420 mV peak, so nothing is counted.
    EXPECT_EQ(HexBytes(*rig.channel->LevelCommand(Bytes("13"))), "00 00");
    received("EE 01");  // 200 mV
    const auto count = *rig.channel->LevelCommand(Bytes("13"));
    // The count comes as two bytes, high byte first. E = 14 gives 200 mV, which the 420 mV peak
    // exceeds.
    EXPECT_GT((count[0] << 8) | count[1], 3);
    // Noise (60 mV): above the 50 mV threshold of s = 15, below the 200 mV of s = 14.
    auto count16 = [&]() {
        const auto c = *rig.channel->LevelCommand(Bytes("13"));
        return (c[0] << 8) | c[1];
    };
    received("FE 00");
    // F = 15 gives (46 - 45) x 50 = 50 mV, so the 60 mV noise alone drives the count up. With E it
    // stays under the 200 mV threshold.
    EXPECT_GE(count16(), 128);
    received("EE 00");
    EXPECT_LT(count16(), 128);
    EXPECT_EQ(received("EE 00"), 2u);
}

}  // namespace
}  // namespace kuvsim

namespace kuvsim {
namespace {

// Outside input of every kind, at random: nothing may read or write out of bounds (the
// sanitizer build runs this), and the channel keeps working afterwards.
TEST(ChannelNetwork, RandomInputIsHandledSafely)
{
    // One rig takes all 3000 rounds, so damage done by an early input can still show up later.
    test::CChannelRig rig;
    // A fixed start value makes a failing run repeatable.
    uint64_t state = 12345;
    auto next = [&]() {
        // The product wraps at 64 bits, which is defined for unsigned numbers. The top byte is
        // used because the low bits of such a generator repeat after short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint8_t>(state >> 56);
    };
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 39, so empty input is tried too.
        std::vector<uint8_t> bytes(next() % 40);
        for (auto& b : bytes)
            b = next();
        if (i % 3 == 0 && bytes.size() > 5) {
            // Keep the message shape plausible so the deeper paths are reached.
            bytes[0] = (i % 2) ? 0x12 : 0x22;
            // The second byte counts what follows the first two, so a message of 20 bytes has 18
            // here.
            bytes[1] = static_cast<uint8_t>(bytes.size() - 2);
            bytes[4] = static_cast<uint8_t>(bytes.size() > 16 ? bytes.size() - 16 : 0);
        }
        rig.channel->HostSend(bytes);
        LonFrame f;
        // Random bytes are mostly no valid frame; those that parse must also give a description.
        if (ParseFrame(bytes, f)) {
            EXPECT_FALSE(DescribeFrame(f).empty());
        }
        rig.channel->LevelCommand(bytes);
        NetworkSpec desc;
        std::string error;
        ParseNetwork(std::string(bytes.begin(), bytes.end()), desc, error);
        if (i % 50 == 0)
            rig.Run(300);
        // Takes out what the channel has queued for the host, so answers do not pile up over the
        // rounds.
        while (rig.channel->HostReceive()) {}
    }
    // These are known commands with missing, out-of-range or malformed arguments, so each must
    // answer with an error line.
    for (const char* line : {"set", "set 0", "set 0 0", "set 0 0 zz", "get 99 0", "get 0 99999", "rate x", "rate -1",
                             "pin 123456789", "state", "failcodes 0 maybe", "traffic sideways"})
        EXPECT_EQ(rig.channel->Control(line)->front().substr(0, 6), "error:") << line;
    // Lets requests still in progress end and discards their results, so that the last transaction
    // sees its own answer.
    rig.Run(3000);
    while (rig.channel->HostReceive()) {}
    // The request reads six bytes, and the response is its code plus those six.
    EXPECT_EQ(rig.Transact(test::NidRequest("04 12 34 56 78 9A", "6D 01 00 00 06")).responses.back().size(), 7u);
}

}  // namespace
// A sender without the receiver's key answers the challenge wrongly: the message is not
// taken, not acknowledged, and every retry meets a new challenge.
TEST(ChannelNetwork, AuthenticationWithTheWrongKeyIsRefused)
{
    // S and R share a domain but hold different keys. S sends its output to R with retry 2 and
    // asks for authentication.
    const std::string json =
        R"({"analyzer": {"neuronId": "01 02 03 04 05 06", "domains": [{"id": "11", "subnet": 1, "node": 100}]},
      "nodes": [
        {"name": "S", "neuronId": "02 00 00 00 00 01", "domains": [{"id": "11", "subnet": 1, "node": 1, "key": "01 01 01 01 01 01"}],
         "addressTable": [{"type": "node", "subnet": 1, "node": 2, "retry": 2, "txTimer": 5}],
         "nvs": [{"name": "o", "type": "SNVT_switch", "dir": "output", "selector": 32, "address": 0, "authenticated": true}]},
        {"name": "R", "neuronId": "02 00 00 00 00 02", "domains": [{"id": "11", "subnet": 1, "node": 2, "key": "02 02 02 02 02 02"}],
         "nvs": [{"name": "i", "type": "SNVT_switch", "dir": "input", "selector": 32, "authenticated": true, "value": "00 00"}]}]})";
    // The process number in the name keeps test programs that run side by side from sharing a
    // file.
    const std::string path = ::testing::TempDir() + "/auth_" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << json;
    ChannelOptions options;
    options.networkFile = path;
    CChannelRig rig(options);
    rig.channel->Control("set S o 6401");
    rig.Run(1000);
    std::remove(path.c_str());
    int challenges = 0, replies = 0, acks = 0, copies = 0;
    for (const auto& f : rig.frames) {
        LonFrame frame;
        ASSERT_TRUE(ParseFrame(f.bytes, frame)) << HexBytes(f.bytes);
        // Auth frames are split into challenges and replies. Of the others, the update is what
        // remains once acknowledgements are taken out.
        if (frame.pdu == LonPdu::Auth)
            ++(frame.pduType == kAuthChallenge ? challenges : replies);
        else if (frame.pduType == kPduAck)
            ++acks;
        else
            ++copies;
    }
    // Three copies are the first one and two retries. Each brought a challenge and a reply, but no
    // reply was right.
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(challenges, 3);
    EXPECT_EQ(replies, 3);
    EXPECT_EQ(acks, 0);
    EXPECT_EQ(rig.channel->Control("get R i")->front(), "R.i = 00 00");
}

// An authenticated input polls with authentication: the polled node challenges, the
// poller replies with its key, and the response comes only when the keys agree.
TEST(ChannelNetwork, AuthenticatedPollIsAnsweredOnlyWithTheRightKey)
{
    // S holds the key 07 in both cases, so the poller's key alone decides. The value expected is
    // that of S when answered and P's own starting value when not.
    struct Case {
        const char* pollerKey;
        bool answered;
        const char* value;
    } cases[] = {
        {"07 07 07 07 07 07", true, "P.i = 64 01"},
        {"08 08 08 08 08 08", false, "P.i = 00 00"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pollerKey);
        const std::string json =
            std::string(
                R"({"analyzer": {"neuronId": "01 02 03 04 05 06", "domains": [{"id": "11", "subnet": 1, "node": 100}]},
      "nodes": [
        {"name": "P", "neuronId": "02 00 00 00 00 01", "domains": [{"id": "11", "subnet": 1, "node": 1, "key": ")") +
            k.pollerKey + R"("}],
         "addressTable": [{"type": "node", "subnet": 1, "node": 2, "retry": 2, "txTimer": 5}],
         "nvs": [{"name": "i", "type": "SNVT_switch", "dir": "input", "selector": 32, "address": 0, "authenticated": true,
                  "value": "00 00", "period": 2000}]},
        {"name": "S", "neuronId": "02 00 00 00 00 02", "domains": [{"id": "11", "subnet": 1, "node": 2, "key": "07 07 07 07 07 07"}],
         "nvs": [{"name": "o", "type": "SNVT_switch", "dir": "output", "selector": 32, "value": "64 01"}]}]})";
        const std::string path = ::testing::TempDir() + "/auth_poll_" + std::to_string(::getpid()) + ".json";
        std::ofstream(path) << json;
        ChannelOptions options;
        options.networkFile = path;
        CChannelRig rig(options);
        // The file was read while the rig was built, so it can go now.
        std::remove(path.c_str());
        rig.channel->Control("traffic on");
        // With a period of 2000 ms, five seconds leave room for more than one poll.
        rig.Run(5000);
        rig.channel->Control("traffic off");
        rig.Run(1000);  // the last poll ends
        int copies = 0, challenges = 0, replies = 0, responses = 0;
        for (const auto& f : rig.frames) {
            LonFrame frame;
            ASSERT_TRUE(ParseFrame(f.bytes, frame)) << HexBytes(f.bytes);
            // Within an SPDU, type 2 is a response: kPduAck and kPduResponse are the same number,
            // so kPduAck finds the responses here.
            if (frame.pdu == LonPdu::Auth)
                ++(frame.pduType == kAuthChallenge ? challenges : replies);
            else if (frame.pdu == LonPdu::Spdu && frame.pduType == kPduAck)
                ++responses;
            else if (frame.pdu == LonPdu::Spdu) {
                EXPECT_TRUE(frame.authenticated);
                ++copies;
            }
        }
        // every copy of a poll is challenged and the challenge replied to
        EXPECT_GE(copies, 1);
        EXPECT_EQ(challenges, copies);
        EXPECT_EQ(replies, copies);
        if (k.answered) {
            EXPECT_EQ(responses, copies);  // each poll answered at its first copy
        } else {
            EXPECT_EQ(responses, 0);
            // An unanswered poll is sent once and retried twice, so the copies come in threes.
            // This holds because traffic was stopped and the last poll ran out.
            EXPECT_EQ(copies % 3, 0);  // every poll used its retries
        }
        EXPECT_EQ(rig.channel->Control("get P i")->front(), k.value);
    }
}

// An authenticated update to a group: each member challenges with the group
// acknowledgement address and the group number after the 8 bytes, the sender replies to
// each, and only the member whose key agrees takes the value and acknowledges.
TEST(ChannelNetwork, GroupMembersChallengeAnAuthenticatedGroupUpdate)
{
    // S is member 0 of group 9 and shares its key with A, member 1. B, member 2, has another key.
    const std::string json =
        R"({"analyzer": {"neuronId": "01 02 03 04 05 06", "domains": [{"id": "11", "subnet": 1, "node": 100}]},
      "nodes": [
        {"name": "S", "neuronId": "02 00 00 00 00 01", "domains": [{"id": "11", "subnet": 1, "node": 1, "key": "07 07 07 07 07 07"}],
         "addressTable": [{"type": "group", "group": 9, "size": 3, "member": 0, "retry": 2, "txTimer": 5}],
         "nvs": [{"name": "o", "type": "SNVT_switch", "dir": "output", "selector": 32, "address": 0, "authenticated": true}]},
        {"name": "A", "neuronId": "02 00 00 00 00 02", "domains": [{"id": "11", "subnet": 1, "node": 2, "key": "07 07 07 07 07 07"}],
         "addressTable": [{"type": "group", "group": 9, "size": 3, "member": 1}],
         "nvs": [{"name": "i", "type": "SNVT_switch", "dir": "input", "selector": 32, "address": 0, "value": "00 00"}]},
        {"name": "B", "neuronId": "02 00 00 00 00 03", "domains": [{"id": "11", "subnet": 1, "node": 3, "key": "02 02 02 02 02 02"}],
         "addressTable": [{"type": "group", "group": 9, "size": 3, "member": 2}],
         "nvs": [{"name": "i", "type": "SNVT_switch", "dir": "input", "selector": 32, "address": 0, "value": "00 00"}]}]})";
    const std::string path = ::testing::TempDir() + "/auth_group_" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << json;
    ChannelOptions options;
    options.networkFile = path;
    CChannelRig rig(options);
    std::remove(path.c_str());
    rig.channel->Control("set S o 6401");
    rig.Run(1500);
    std::map<int, int> challengesBy;  // member number -> challenges
    int replies = 0;
    std::set<int> ackedBy;
    for (const auto& f : rig.frames) {
        LonFrame frame;
        ASSERT_TRUE(ParseFrame(f.bytes, frame)) << HexBytes(f.bytes);
        if (frame.pdu == LonPdu::Auth && frame.pduType == kAuthChallenge) {
            EXPECT_EQ(frame.format, LonAddrFormat::GroupAck);
            EXPECT_EQ(frame.authFormat, 1);
            ASSERT_EQ(frame.apdu.size(), 9u);
            EXPECT_EQ(frame.apdu[8], 9);  // the group
            // Subnet and node are folded into one number: 1001 is node 1/1, the sender S.
            EXPECT_EQ(frame.dstSubnet * 1000 + frame.dstNode, 1001);
            ++challengesBy[frame.member];
        } else if (frame.pdu == LonPdu::Auth) {
            // The reply goes to the one node that challenged, not to the group, and also ends in
            // the group number, which makes nine bytes.
            EXPECT_EQ(frame.format, LonAddrFormat::SubnetNode);
            ASSERT_EQ(frame.apdu.size(), 9u);
            ++replies;
        } else if (frame.pduType == kPduAck) {
            ackedBy.insert(frame.member);
        }
    }
    EXPECT_EQ(challengesBy[1], 1);  // answered at once, then named in the member list
    EXPECT_EQ(challengesBy[2], 3);  // every copy meets a new challenge
    // One reply for A's challenge and three for B's.
    EXPECT_EQ(replies, 4);
    EXPECT_EQ(ackedBy, std::set<int>{1});
    EXPECT_EQ(rig.channel->Control("get A i")->front(), "A.i = 64 01");
    EXPECT_EQ(rig.channel->Control("get B i")->front(), "B.i = 00 00");
}

}  // namespace kuvsim

// Value curves: the terms add up, the bytes are the scaled value big-endian (two's
// complement below zero, clamped to the NV's length), and bad curves are refused.
TEST(ChannelNetwork, CurveValuesAndTheirBytes)
{
    // The curve sums a base, a sine of amplitude 1 and period 400 s, a step that changes every 10
    // s between 0 and 0.5, and a drift of 0.001 a second.
    kuvsim::CurveSpec c;
    c.base = 21.5;
    c.scale = 0.01;
    c.waves = {{1.0, 400, 0}};
    c.stepS = 10;
    c.stepValues = {0, 0.5};
    c.rate = 0.001;
    EXPECT_NEAR(kuvsim::CurveValue(c, 0), 21.5, 1e-9);
    EXPECT_NEAR(kuvsim::CurveValue(c, 100), 21.5 + 1.0 + 0.1, 1e-9);  // crest, step 10 -> value 0
    EXPECT_NEAR(kuvsim::CurveValue(c, 15), 21.5 + std::sin(6.283185307179586 * 15 / 400) + 0.5 + 0.015, 1e-9);
    // Time before zero works too: -5 / 10 rounds down to step -1, which wraps round to the last
    // value, 0.5.
    EXPECT_NEAR(kuvsim::CurveValue(c, -5), 21.5 - std::sin(6.283185307179586 * 5 / 400) + 0.5 - 0.005, 1e-9);
    // 21.5 / 0.01 = 2150 = 0866, and -1 / 0.01 = -100 = FF9C. Too large a value stops at FFFF in
    // two bytes, too small a one at 80, or -128, in one byte.
    struct Case {
        double base;
        double scale;
        int length;
        const char* bytes;
    } cases[] = {
        {21.5, 0.01, 2, "08 66"}, {-1.0, 0.01, 2, "FF 9C"},   {1e9, 1, 2, "FF FF"},
        {-1e9, 1, 1, "80"},       {300, 1, 4, "00 00 01 2C"},
    };
    for (const Case& k : cases) {
        kuvsim::CurveSpec flat;
        flat.base = k.base;
        flat.scale = k.scale;
        EXPECT_EQ(kuvsim::HexBytes(kuvsim::CurveBytes(flat, 7, k.length)), k.bytes) << k.base;
    }
    // The head stops where the curve's value belongs; the loop adds the value and the closing
    // brackets, so the curve is the one thing that differs.
    const std::string head =
        R"({"analyzer": {"neuronId": "01 02 03 04 05 06"}, "nodes": [{"name": "a", "neuronId": "01 02 03 04 05 07",
        "nvs": [{"name": "o", "type": "SNVT_temp_p", "dir": "output", "curve": )";
    // A curve that is no object, a wave of period 0, a step list without values and a scale of 0.
    // Period and scale are divisors, and an empty list has no value to pick.
    for (const char* bad :
         {R"("x")", R"({"waves": [[1, 0]]})", R"({"steps": {"every": 5, "values": []}})", R"({"scale": 0})"}) {
        kuvsim::NetworkSpec desc;
        std::string error;
        EXPECT_FALSE(kuvsim::ParseNetwork(head + bad + "}]}]}", desc, error)) << bad;
        EXPECT_NE(error.find("curve"), std::string::npos) << error;
    }
}
