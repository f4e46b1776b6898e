// The device's protocol engine in-process: framing, pacing, the command set, the recorder,
// the filter table and the faults, against a hand-driven channel.
#include <gtest/gtest.h>

#include "tests/sim/device_fake_channel.h"
#include "tests/sim/device_test_frames.h"
#include "sim/device/device_engine.h"
#include "sim/device/filter_table.h"
#include "sim/device/serial_frame.h"

using namespace kuvsim;
using namespace kuvsim::test;
using Bytes = std::vector<uint8_t>;

namespace {

// One engine on a fake channel with a clock that moves when a test says so. The members are
// initialized in the order of declaration, so channel and config have to stay above engine, whose
// constructor takes both.
struct Rig {
    explicit Rig(DeviceConfig c = {}) : config(std::move(c)), engine(channel, config) {}

    void Send(const Bytes& bytes) { engine.Receive(bytes.data(), bytes.size(), now); }
    Bytes Out()
    {
        Bytes out;
        engine.TakeOutput(now, out);
        return out;
    }
    // Reads a reply in-process as the PC does: one pacing byte per byte after the first.
    std::optional<Bytes> Reply()
    {
        // Exactly one byte must be waiting: none means that the command got no reply, more means
        // that the engine did not wait for pacing. Both give nullopt, whereas a reply of length 0
        // gives an empty vector.
        Bytes first = Out();
        if (first.size() != 1)
            return std::nullopt;
        size_t count = first[0];
        if (first[0] & 0x80) {
            Send({0x00});
            Bytes second = Out();
            if (second.size() != 1)
                return std::nullopt;
            // With bit 7 set the length has 15 bits in two bytes: 0x81 0x2C is 1 * 256 + 44 = 300.
            count = static_cast<size_t>(first[0] & 0x7F) << 8 | second[0];
        }
        Bytes data;
        while (data.size() < count) {
            Send({0x00});
            Bytes b = Out();
            if (b.size() != 1)
                return std::nullopt;
            data.push_back(b[0]);
        }
        return data;
    }
    std::optional<Bytes> Exchange(uint8_t code, const Bytes& data = {})
    {
        Send(EncodeCommand(code, data));
        return Reply();
    }
    // The channel runs first, so frames due in the interval reach the engine before Poll lets it
    // act on the new time.
    void AdvanceMs(uint64_t ms)
    {
        now += ms * 1000;
        channel.RunUntil(now);
        engine.Poll(now);
    }
    // Delivers the frame at the current time. Tests that need different time stamps call AdvanceMs
    // in between.
    void Frame(const Bytes& bytes, bool failed = false, uint8_t quality = 0)
    {
        channel.InjectFrame(bytes, failed, quality);
        channel.RunUntil(now);
    }
    void Start(uint8_t mode, uint16_t occurrences = 1, uint16_t post = 100, uint64_t ticks = 0)
    {
        // The start command takes 11 data bytes: mode, occurrences and post-trigger count as 2
        // bytes each, and a 48-bit tick count. All are sent high byte first, hence the shifts from
        // 40 down to 0.
        Bytes d{mode, uint8_t(occurrences >> 8), uint8_t(occurrences), uint8_t(post >> 8), uint8_t(post)};
        for (int s = 40; s >= 0; s -= 8)
            d.push_back(uint8_t(ticks >> s));
        ASSERT_EQ(Exchange(0xA0, d), Bytes{});
    }
    // On a missing or odd-sized reply the test is marked as failed and zeros are returned, so the
    // callers can index the result without a check.
    std::array<uint8_t, 16> Status()
    {
        auto r = Exchange(0x43);
        std::array<uint8_t, 16> s{};
        EXPECT_TRUE(r && r->size() == 16);
        if (r && r->size() == 16)
            std::copy(r->begin(), r->end(), s.begin());
        return s;
    }
    static unsigned Word(const std::array<uint8_t, 16>& s, size_t at) { return s[at] << 8 | s[at + 1]; }

    CDeviceFakeChannel channel;
    DeviceConfig config;
    CDeviceEngine engine;
    // In microseconds, like the channel's time; AdvanceMs multiplies by 1000.
    uint64_t now = 1000;
};

// Record layout: 6 time bytes, marks, frame, flags.
Bytes RecordFrame(const Bytes& r)
{
    return Bytes(r.begin() + 7, r.end() - 1);
}
uint8_t RecordMarks(const Bytes& r)
{
    return r[6];
}
uint64_t RecordTicks(const Bytes& r)
{
    uint64_t t = 0;
    for (int i = 0; i < 6; ++i)
        t = t << 8 | r[i];
    return t;
}

}  // namespace

TEST(DeviceFraming, CommandAndReplyFramesRoundTrip)
{
    struct Case {
        uint8_t code;
        size_t dataLength;
        Bytes head;  // expected first bytes of the frame
    } cases[] = {
        {0x43, 0, {0x43}},         {0x91, 2, {0x91, 0x02}},         {0xA1, 0, {0xA1, 0x00}},
        {0x90, 127, {0x90, 0x7F}}, {0x90, 200, {0x90, 0x80, 0xC8}}, {0x90, 300, {0x90, 0x81, 0x2C}},
    };
    for (const Case& c : cases) {
        Bytes data(c.dataLength);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i);  // includes 0x00 and bytes with bit 7 set
        const Bytes frame = EncodeCommand(c.code, data);
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), frame.begin())) << int(c.code);
        CCommandFramer framer;
        size_t completions = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            if (framer.Push(frame[i])) {
                ++completions;
                EXPECT_EQ(i, frame.size() - 1);
            }
        }
        EXPECT_EQ(completions, 1u);
        EXPECT_EQ(framer.Command().code, c.code);
        EXPECT_EQ(framer.Command().data, data);
        EXPECT_EQ(framer.Command().frame, frame);
    }
    EXPECT_EQ(EncodeReply({}), Bytes{0x00});
    EXPECT_EQ(EncodeReply(Bytes(258)).size(), 260u);
    EXPECT_EQ(EncodeReply(Bytes(258))[0], 0x81);
    EXPECT_EQ(EncodeReply(Bytes(258))[1], 0x02);
}

// Pacing lets the PC control the speed: the engine holds each further byte until it has received
// one from the PC. The length byte 0x10 is followed by 16 data bytes, hence 16 rounds.
TEST(DeviceProtocol, EveryByteAfterTheFirstWaitsForAPacingByte)
{
    Rig rig;
    rig.Send({0x43});
    EXPECT_EQ(rig.Out(), Bytes{0x10});
    EXPECT_TRUE(rig.Out().empty());  // nothing more without pacing
    for (int i = 0; i < 16; ++i) {
        rig.Send({0x00});
        EXPECT_EQ(rig.Out().size(), 1u) << i;
    }
    // A 0x00 that comes when no reply is running must not count as a command or be saved up for
    // the next reply.
    rig.Send({0x00, 0x00});  // stray pacing after the end is ignored
    EXPECT_TRUE(rig.Out().empty());
    EXPECT_FALSE(rig.engine.ReplyInProgress());
    // A 2-byte length field: the second length byte is paced too.
    for (int i = 0; i < 60; ++i)
        rig.channel.AddHeardId({1, 2, 3, 4, 5, uint8_t(i)});
    // 60 IDs are waiting but a reply carries at most 50 of 6 bytes, so the length is 300, or
    // 0x12C, sent as 0x81 0x2C.
    rig.Send({0x44});
    EXPECT_EQ(rig.Out(), Bytes{0x81});
    EXPECT_TRUE(rig.Out().empty());
    rig.Send({0x00});
    EXPECT_EQ(rig.Out(), Bytes{0x2C});
}

// The PC has to be able to give up on a reply and start again. The new command's reply must begin
// with its own length byte, with nothing left over from the old one.
TEST(DeviceProtocol, NewCommandAbandonsTheReplyInProgress)
{
    Rig rig;
    rig.Send({0x43});
    rig.Out();
    rig.Send({0x00});
    rig.Send({0x00});
    rig.Out();
    auto ident = rig.Exchange(0x7F);  // mid-reply
    ASSERT_TRUE(ident);
    EXPECT_EQ(std::string(ident->begin(), ident->end()), "KUV-SIM 1");
    EXPECT_EQ(rig.engine.Counters().abandonedReplies, 1u);
    // A command whose data contains 0x00 is not taken for pacing while it arrives.
    EXPECT_EQ(rig.Exchange(0x91, {0xEE, 0x00}), (Bytes{0x0C, 0x35, 0x00, 0x30}));
}

TEST(DeviceProtocol, IncompleteCommandIsDroppedAfterTheTimeout)
{
    Rig rig;
    // Announces 5 data bytes and sends one. Were the fragment kept, the next command's bytes would
    // be taken as the missing data.
    rig.Send({0xA1, 0x05, 0x01});
    rig.AdvanceMs(300);
    EXPECT_EQ(rig.engine.Counters().incompleteCommands, 1u);
    EXPECT_EQ(rig.Exchange(0x91, {0xEE, 0x00}), (Bytes{0x0C, 0x35, 0x00, 0x30}));
}

// The cases share one rig and run in order, so earlier rows affect later ones: hand-over answers
// 0x06 before the rate switch and 0x01 after it. nullopt stands for silence, an empty Bytes for a
// reply of length 0.
TEST(DeviceProtocol, CommandReplyShapes)
{
    struct Case {
        const char* what;
        Bytes frame;
        std::optional<Bytes> reply;  // nothing: no reply at all
    } cases[] = {
        {"identify", {0x7F}, Bytes{'K', 'U', 'V', '-', 'S', 'I', 'M', ' ', '1'}},
        {"tick rate", {0x91, 0x02, 0xEE, 0x00}, Bytes{0x0C, 0x35, 0x00, 0x30}},
        {"hand-over", {0x11}, Bytes{0x06}},
        {"bad rate divisor", {0x80, 0x01, 0x05}, std::nullopt},
        {"rate switch", {0x80, 0x01, 0x01}, Bytes{}},
        {"hand-over after switch", {0x11}, Bytes{0x01}},
        {"fetch, empty buffer", {0x41}, Bytes{}},
        {"id list, none heard", {0x44}, Bytes{}},
        {"receive, queue empty", {0x10}, Bytes{}},
        {"stop", {0x20}, Bytes{}},
        {"clear filters", {0xA1, 0x00}, Bytes{0x00}},
        {"filter entry", {0xA1, 0x05, 0x80, 0x01, 0x03, 0xFF, 0x05}, Bytes{0x01}},
        {"filter count does not add up", {0xA1, 0x04, 0x80, 0x01, 0x03, 0xFF}, std::nullopt},
        {"start with 10 data bytes", {0xA0, 0x0A, 0, 0, 1, 0, 100, 0, 0, 0, 0, 0}, std::nullopt},
        {"start mode 2", {0xA0, 0x0B, 2, 0, 1, 0, 100, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"send without command byte", {0x90, 0x00}, std::nullopt},
        {"level: scale factor", {0x91, 0x00}, Bytes{0x01, 0x00, 0x0A}},
        {"level: setting", {0x91, 0x02, 0xE3, 0x00}, Bytes{}},
        {"level: count", {0x13}, Bytes{0x01, 0x02}},
        {"level: malformed", {0x91, 0x01, 0xE3}, std::nullopt},
        {"unknown short command", {0x42}, std::nullopt},
        {"unknown long command", {0xB5, 0x03, 0x00, 0x00, 0x00}, std::nullopt},
        {"still in step", {0x11}, Bytes{0x01}},
    };
    Rig rig;
    for (const Case& c : cases) {
        rig.Send(c.frame);
        auto reply = rig.Reply();
        EXPECT_EQ(reply, c.reply) << c.what;
    }
    EXPECT_EQ(rig.engine.BaudRate(), 115200u);
    // The eight rows that expect no reply. A refused command must be counted and must leave the
    // framer ready for the next one, which the last row confirms.
    EXPECT_EQ(rig.engine.Counters().badCommands, 8u);
    const auto level = rig.channel.LevelCommands();
    EXPECT_NE(std::find(level.begin(), level.end(), Bytes{0x91, 0x02, 0xE3, 0x00}), level.end());
}

TEST(DeviceProtocol, IdListIsHandedOutFiftyAtATime)
{
    Rig rig;
    for (int i = 0; i < 60; ++i)
        rig.channel.AddHeardId({0x04, 0, 0, 0, 0, uint8_t(i)});
    // 60 IDs of 6 bytes come as 300 and 60 bytes. Byte 5 is the last of the first ID in a reply,
    // the number set above: 0 in the first batch and 50 in the second, so no ID is lost or
    // repeated between them.
    auto first = rig.Exchange(0x44);
    auto second = rig.Exchange(0x44);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 300u);
    EXPECT_EQ(second->size(), 60u);
    EXPECT_EQ((*first)[5], 0);
    EXPECT_EQ((*second)[5], 50);
    EXPECT_EQ(rig.Exchange(0x44), Bytes{});
}

TEST(DeviceProtocol, MessagesPassThroughInApplicationBufferForm)
{
    Rig rig;
    // 12 13 60 08 05 02 00 43 08 00 <nid> 6D 01 00 00 06 goes out as 90 14 12 60 08 ...
    const Bytes message{0x12, 0x13, 0x60, 0x08, 0x05, 0x02, 0x00, 0x43, 0x08, 0x00, 0x04,
                        0x12, 0x34, 0x56, 0x78, 0x9A, 0x6D, 0x01, 0x00, 0x00, 0x06};
    // On the serial line the message goes without its own length byte, as the command frame has a
    // length already. The engine puts it back: 20 data bytes become a message of 21 with 0x13 in
    // byte 1.
    Bytes data{message[0]};
    data.insert(data.end(), message.begin() + 2, message.end());
    EXPECT_EQ(rig.Exchange(0x90, data), Bytes{0x00});
    ASSERT_EQ(rig.channel.Sent().size(), 1u);
    EXPECT_EQ(rig.channel.Sent()[0], message);

    rig.channel.RefuseSends(true);
    EXPECT_EQ(rig.Exchange(0x90, data), Bytes{0x01});
    // A message of 257 data bytes would need 256 in its length byte. It gets no reply and never
    // reaches the channel, so Sent() holds the accepted and the refused message and not this one.
    EXPECT_FALSE(rig.Exchange(0x90, Bytes(257, 0x12)));  // count byte cannot hold 256
    EXPECT_EQ(rig.channel.Sent().size(), 2u);

    rig.channel.QueueReceive({0x16, 0x04, 0x61, 0x00, 0x07, 0x2D});
    // The way back is the same: the length byte 0x04 is left out of the reply.
    EXPECT_EQ(rig.Exchange(0x10), (Bytes{0x16, 0x61, 0x00, 0x07, 0x2D}));
    EXPECT_EQ(rig.Exchange(0x10), Bytes{});
}

TEST(DeviceRecorder, StartStatusAndFetch)
{
    Rig rig;
    // 12:30:15 with the default tick rate, as the PC sends it.
    rig.Send({0xA0, 0x0B, 0x00, 0x00, 0x01, 0x00, 0x64, 0x7E, 0xFA, 0xC0, 0x26, 0x5F, 0x7E});
    ASSERT_EQ(rig.Reply(), Bytes{});
    const uint64_t startTicks = 0x7EFAC0265F7EULL;

    rig.AdvanceMs(500);
    rig.Frame(kAckdUpdate, false, 0);
    rig.AdvanceMs(500);
    rig.Frame(kAck, false, 1);
    ChannelFrame bad;
    bad.bytes = {0x01, 0x09, 0x01};
    bad.crcError = true;
    bad.lineQuality = 2;
    rig.channel.InjectFrame(bad);
    rig.channel.RunUntil(rig.now);
    bad.shortFrame = true;
    rig.channel.InjectFrame(bad);
    rig.channel.RunUntil(rig.now);

    auto s = rig.Status();
    EXPECT_EQ(s[0], 1);              // recording
    EXPECT_EQ(s[1], 0);              // no filters
    EXPECT_EQ(Rig::Word(s, 4), 4u);  // in buffer
    EXPECT_EQ(Rig::Word(s, 6), 0u);  // no trigger
    EXPECT_EQ(Rig::Word(s, 8), 4u);  // packet counter
    const uint32_t time = uint32_t(s[12]) << 24 | s[13] << 16 | s[14] << 8 | s[15];
    EXPECT_EQ(time, uint32_t(startTicks + 65104));  // one second: 1000 * 3125 / 48

    auto r1 = rig.Exchange(0x41);
    auto r2 = rig.Exchange(0x41);
    auto r3 = rig.Exchange(0x41);
    auto r4 = rig.Exchange(0x41);
    ASSERT_TRUE(r1 && r2 && r3 && r4);
    EXPECT_EQ(RecordTicks(*r1), startTicks + 32552);  // 500 ms
    const uint64_t ms = RecordTicks(*r1) * 48 / 3125;
    // The PC's truncating conversion may lose the last millisecond, never more.
    EXPECT_NEAR(double(ms % 86400000), (12 * 3600 + 30 * 60 + 15) * 1000 + 500.0, 1.0);
    EXPECT_EQ(RecordMarks(*r1), kMarkSeparator);  // first packet after the start
    EXPECT_EQ(RecordMarks(*r2), 0);
    EXPECT_EQ(RecordFrame(*r1), kAckdUpdate);
    EXPECT_EQ(r1->back(), 0x30);  // quality code 3
    EXPECT_EQ(r2->back(), 0x10);  // quality code 1
    EXPECT_EQ(r3->back(), 0x02);  // CRC error, quality code 0
    EXPECT_EQ(r4->back(), 0x03);  // too short
    EXPECT_EQ(rig.Exchange(0x41), Bytes{});
    EXPECT_EQ(Rig::Word(rig.Status(), 4), 0u);
}

// Mode 1 empties the buffer at the start and mode 0 adds to it. Frames that arrive before the
// first start or after a stop are neither stored nor counted.
TEST(DeviceRecorder, ModesStopAndFramesOutsideARecording)
{
    Rig rig;
    rig.Frame(kAck);  // before any start
    rig.Start(1);
    rig.Frame(kAck);
    rig.Frame(kAck);
    ASSERT_EQ(rig.Exchange(0x20), Bytes{});
    rig.Frame(kAck);  // after the stop
    auto s = rig.Status();
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(Rig::Word(s, 4), 2u);

    rig.Start(0);  // keeps the buffer
    rig.Frame(kAck);
    EXPECT_EQ(Rig::Word(rig.Status(), 4), 3u);
    rig.Exchange(0x41);
    rig.Exchange(0x41);
    auto third = rig.Exchange(0x41);
    ASSERT_TRUE(third);
    EXPECT_EQ(RecordMarks(*third), kMarkSeparator);  // first of the second recording

    rig.Start(1);  // empties it
    EXPECT_EQ(Rig::Word(rig.Status(), 4), 0u);
    // Two frames from the first recording and one from the second. The two sent outside a
    // recording are missing from the count, and emptying the buffer does not reset it.
    EXPECT_EQ(Rig::Word(rig.Status(), 8), 3u);  // the packet counter runs on
}

TEST(DeviceRecorder, FullBufferDropsTheNewestAndMarksTheGap)
{
    DeviceConfig config;
    // Small enough to overflow with five frames: three are kept and two dropped.
    config.bufferCapacity = 3;
    Rig rig(config);
    rig.Start(1);
    for (int i = 0; i < 5; ++i)
        rig.Frame(kAck);
    auto s = rig.Status();
    EXPECT_EQ(Rig::Word(s, 4), 3u);
    EXPECT_EQ(Rig::Word(s, 10), 2u);  // dropped since the start
    EXPECT_EQ(rig.engine.Recorder().Counters().framesDropped, 2u);
    rig.Exchange(0x41);
    // The fetch has made room for one frame. As two were lost before it, it carries the separator
    // mark, the same one that the first frame of a recording gets.
    rig.Frame(kAckdUpdate);
    rig.Exchange(0x41);
    rig.Exchange(0x41);
    auto afterGap = rig.Exchange(0x41);
    ASSERT_TRUE(afterGap);
    EXPECT_EQ(RecordFrame(*afterGap), kAckdUpdate);
    EXPECT_EQ(RecordMarks(*afterGap), kMarkSeparator);
}

TEST(DeviceMatchLayout, FieldsSitAtFixedPositions)
{
    struct Case {
        const char* what;
        Bytes frame;
        std::vector<std::pair<size_t, uint8_t>> expected;
        size_t size;
    } cases[] = {
        {"subnet/node ACKD",
         kAckdUpdate,
         {{1, 0x01},
          {2, 0x09},
          {3, 0x01},
          {4, 0x87},
          {5, 0x01},
          {6, 0x85},
          {12, 0x2A},
          {18, 0x03},
          {19, 0x01},
          {28, 0x80},
          {29, 0x20},
          {30, 0xC8},
          {31, 0x01}},
         32},
        {"ACK", kAck, {{4, 0x85}, {6, 0x87}, {18, 0x23}}, 28},
        {"group UNACKD_RPT",
         kUnackdRptGroup,
         {{2, 0x05}, {5, 0x03}, {6, 0x00}, {12, 0x2A}, {18, 0x14}, {28, 0x80}},
         32},
        {"group ack", kGroupAck, {{4, 0x08}, {5, 0x01}, {6, 0x85}, {7, 0x03}, {8, 0x01}, {12, 0x2A}, {18, 0x24}}, 28},
        {"service pin",
         kServicePin,
         {{2, 0x30}, {4, 0x80}, {5, 0x00}, {12, 0x00}, {18, 0x00}, {28, 0x7F}, {29, 0x04}},
         43},
        {"Neuron ID request",
         kNidRequest,
         {{5, 0x00}, {6, 0x04}, {11, 0x9A}, {12, 0x00}, {18, 0x05}, {28, 0x6D}, {32, 0x06}},
         33},
        {"reminder", {0x00, 0x05, 0x01, 0x85, 0x03, 0x2A, 0x44, 0x01, 0x06}, {{18, 0x44}, {20, 0x01}, {21, 0x06}}, 28},
        {"truncated", {0x01, 0x09, 0x01}, {{2, 0x09}, {3, 0x01}, {4, 0x00}}, 28},
    };
    for (const Case& c : cases) {
        const Bytes layout = BuildMatchLayout(c.frame.data(), c.frame.size(), 0x30, false);
        EXPECT_EQ(layout.size(), c.size) << c.what;
        EXPECT_EQ(layout[0], 0x30) << c.what;
        for (auto [pos, value] : c.expected)
            EXPECT_EQ(layout.at(pos), value) << c.what << " position " << pos;
    }
    const Bytes failed = BuildMatchLayout(kAckdUpdate.data(), kAckdUpdate.size(), 0x30, true);
    EXPECT_EQ(failed[1], 0x41);
}

TEST(DeviceFilters, ShowIgnoreUnequalAndPunchOut)
{
    struct Case {
        const char* what;
        std::vector<Bytes> commands;                    // filter command data bytes, after A1 00
        std::vector<std::pair<Bytes, uint8_t>> frames;  // frame, expected marks; 0xFF = not recorded
    } cases[] = {
        {"no entries records everything", {}, {{kAck, 0}, {kServicePin, 0}}},
        {"show source subnet 1 node 5",
         {{0x01, 0x02, 0x03, 0xFF, 0x01, 0x04, 0x7F, 0x05}},
         {{kAck, 0}, {kAckdUpdate, 0xFF}, {kServicePin, 0xFF}}},
        {"ignore unequal source subnet 5 keeps only subnet 5",
         {{0x80, 0x01, 0x03, 0xFF, 0x05}},
         {{kAck, 0xFF}, {kServicePin, 0xFF}}},
        {"ignore Neuron ID addressing", {{0x00, 0x01, 0x02, 0x0C, 0x0C}}, {{kNidRequest, 0xFF}, {kAck, 0}}},
        {"show data byte 28 = 0x7F",
         {{0x01, 0x01, 0x1C, 0xFF, 0x7F}},
         {{kServicePin, 0}, {kAck, 0xFF}, {kAckdUpdate, 0xFF}}},
        {"data mask 0 holds on a frame without data", {{0x01, 0x01, 0x1C, 0x00, 0x00}}, {{kAck, 0}}},
        {"ignore beats show", {{0x01, 0x00}, {0x00, 0x01, 0x12, 0x70, 0x20}}, {{kAck, 0xFF}, {kAckdUpdate, 0}}},
        {"punch out group messages", {{0x04, 0x01, 0x02, 0x0C, 0x04}}, {{kUnackdRptGroup, kMarkPunchOut}, {kAck, 0}}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Exchange(0xA1, {});
        for (const Bytes& cmd : c.commands)
            ASSERT_TRUE(rig.Exchange(0xA1, cmd)) << c.what;
        EXPECT_EQ(rig.Status()[1], c.commands.empty() ? 0 : 1) << c.what;
        rig.Start(1);
        rig.Frame(kAck);  // takes the separator mark out of the way
        rig.Exchange(0x41);
        for (auto& [frame, marks] : c.frames) {
            rig.Frame(frame);
            auto record = rig.Exchange(0x41);
            ASSERT_TRUE(record) << c.what;
            if (marks == 0xFF) {
                EXPECT_EQ(*record, Bytes{}) << c.what;
            } else {
                ASSERT_FALSE(record->empty()) << c.what;
                EXPECT_EQ(RecordFrame(*record), frame) << c.what;
                EXPECT_EQ(RecordMarks(*record) & ~kMarkSeparator, marks) << c.what;
            }
        }
    }
}

TEST(DeviceFilters, TransactionAnalysisRecordsOnlyFailedTransactions)
{
    Rig rig;
    ASSERT_TRUE(rig.Exchange(0xA1, {}));
    rig.Send({0xA1, 0x08, 0x00, 0x02, 0x02, 0x30, 0x00, 0x12, 0x70, 0x10});
    ASSERT_TRUE(rig.Reply());
    rig.Send({0xA1, 0x05, 0x01, 0x01, 0x01, 0x40, 0x40});
    ASSERT_TRUE(rig.Reply());
    rig.Start(1);
    rig.Frame(kAckdUpdate, false);     // succeeded: not recorded
    rig.Frame(kAckdUpdate, true);      // retried: recorded
    rig.Frame(kUnackdRptGroup, true);  // repeats are normal: ignored
    rig.Frame(kNidRequest, true);      // failed request: recorded
    EXPECT_EQ(Rig::Word(rig.Status(), 4), 2u);
    EXPECT_EQ(RecordFrame(*rig.Exchange(0x41)), kAckdUpdate);
    EXPECT_EQ(RecordFrame(*rig.Exchange(0x41)), kNidRequest);
}

// Status byte 2 follows the trigger: 1 while it waits, 2 once it has fired and 3 when the
// post-trigger frames are complete and recording has ended.
TEST(DeviceFilters, TriggerAfterOccurrencesThenPostTriggerThenStop)
{
    Rig rig;
    // Trigger on data byte 28 = 0x7F (service pin), occurrence 2, post-trigger 3.
    ASSERT_TRUE(rig.Exchange(0xA1, {0x02, 0x01, 0x1C, 0xFF, 0x7F}));
    // The second match fires, not the first, and three more frames are then stored.
    rig.Start(1, 2, 3);
    EXPECT_EQ(rig.Status()[2], 1);  // armed
    rig.Frame(kAck);
    rig.Frame(kServicePin);  // first occurrence
    rig.Frame(kAck);
    rig.Frame(kServicePin);  // second: the trigger packet
    EXPECT_EQ(rig.Status()[2], 2);
    for (int i = 0; i < 5; ++i)
        rig.Frame(kAck);
    auto s = rig.Status();
    EXPECT_EQ(s[0], 0);  // stopped by itself
    EXPECT_EQ(s[2], 3);
    // Five frames follow the trigger, but the recording ends by itself after three, so the last
    // two are lost on purpose.
    EXPECT_EQ(Rig::Word(s, 4), 7u);  // 4 up to the trigger + 3 after
    // The trigger's place in the buffer counts from 1 and drops by one with each record fetched
    // before it. It reaches 0, the value for no trigger, when the trigger record itself has been
    // fetched.
    EXPECT_EQ(Rig::Word(s, 6), 4u);
    rig.Exchange(0x41);
    EXPECT_EQ(Rig::Word(rig.Status(), 6), 3u);
    rig.Exchange(0x41);
    rig.Exchange(0x41);
    auto trigger = rig.Exchange(0x41);
    ASSERT_TRUE(trigger);
    EXPECT_EQ(RecordMarks(*trigger), kMarkTrigger);
    EXPECT_EQ(Rig::Word(rig.Status(), 6), 0u);

    // Post-trigger 0 stops right after the trigger packet; P/O & Trigger marks both.
    Rig rig2;
    // The action bits can be combined: 0x06 is trigger 0x02 and punch-out 0x04. Its frame is also
    // the first of the recording, so its record carries three marks.
    ASSERT_TRUE(rig2.Exchange(0xA1, {0x06, 0x01, 0x1C, 0xFF, 0x7F}));
    rig2.Start(1, 1, 0);
    rig2.Frame(kServicePin);
    rig2.Frame(kAck);
    auto s2 = rig2.Status();
    EXPECT_EQ(s2[0], 0);
    EXPECT_EQ(Rig::Word(s2, 4), 1u);
    EXPECT_EQ(RecordMarks(*rig2.Exchange(0x41)), kMarkSeparator | kMarkTrigger | kMarkPunchOut);
}

TEST(DeviceFilters, TriggerCountsFramesThatShowDoesNotKeep)
{
    // Show service pin messages; trigger on the second acknowledgement (position 18, the
    // transport header 0x23), post-trigger 1.
    Rig rig;
    ASSERT_TRUE(rig.Exchange(0xA1, {0x01, 0x01, 0x1C, 0xFF, 0x7F}));
    ASSERT_TRUE(rig.Exchange(0xA1, {0x02, 0x01, 0x12, 0xFF, 0x23}));
    rig.Start(1, 2, 1);
    rig.Frame(kAck);         // first occurrence, not kept
    rig.Frame(kServicePin);  // kept
    rig.Frame(kAck);         // second: the trigger frame, kept with its mark
    rig.Frame(kAck);         // not kept, not a post-trigger packet
    EXPECT_EQ(rig.Status()[0], 1);
    rig.Frame(kServicePin);  // the one post-trigger packet: the recording ends
    const auto s = rig.Status();
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(Rig::Word(s, 4), 3u);
    EXPECT_EQ(Rig::Word(s, 6), 2u);
    EXPECT_EQ(RecordFrame(*rig.Exchange(0x41)), kServicePin);
    const auto trigger = rig.Exchange(0x41);
    EXPECT_EQ(RecordFrame(*trigger), kAck);
    EXPECT_EQ(RecordMarks(*trigger), kMarkTrigger);
    EXPECT_EQ(RecordFrame(*rig.Exchange(0x41)), kServicePin);
}

// A queued fault must spoil its own reply and no more. After each one a normal exchange shows that
// the engine has not lost its place in the protocol.
TEST(DeviceFaults, EachFaultReplacesTheNextReply)
{
    Rig rig;
    rig.engine.QueueFault(FaultKind::NoReply);
    rig.Send({0x43});
    EXPECT_TRUE(rig.Out().empty());
    EXPECT_EQ(rig.Status().size(), 16u);  // the next one is normal

    // The second argument makes the fault hold for two replies. Each lacks one byte, 15 instead of
    // 16 and 3 instead of 4, and the third is whole again.
    rig.engine.QueueFault(FaultKind::Short, 2);
    EXPECT_EQ(rig.Exchange(0x43)->size(), 15u);
    EXPECT_EQ(rig.Exchange(0x91, {0xEE, 0x00})->size(), 3u);
    EXPECT_EQ(rig.Exchange(0x43)->size(), 16u);

    rig.engine.QueueFault(FaultKind::Stall);
    rig.Send({0x43});
    EXPECT_EQ(rig.Out(), Bytes{0x10});
    // The stalled reply breaks off halfway: eight of the 16 announced bytes arrive and further
    // pacing brings nothing.
    for (int i = 0; i < 8; ++i) {
        rig.Send({0x00});
        EXPECT_EQ(rig.Out().size(), 1u);
    }
    rig.Send({0x00});
    EXPECT_TRUE(rig.Out().empty());
    EXPECT_EQ(rig.Exchange(0x43)->size(), 16u);  // a new command takes over

    rig.engine.QueueFault(FaultKind::Oversize);
    rig.Send({0x20});
    // 0xFF 0xFF is the largest length the field can express, 0x7FFF or 32767, in answer to a
    // command whose normal reply is empty.
    EXPECT_EQ(rig.Out(), Bytes{0xFF});
    rig.Send({0x00});
    EXPECT_EQ(rig.Out(), Bytes{0xFF});
    rig.Send({0x00});
    EXPECT_EQ(rig.Out(), Bytes{0x00});
    EXPECT_EQ(rig.Exchange(0x11), Bytes{0x06});

    rig.engine.QueueFault(FaultKind::Garbage);
    rig.Send({0x43});
    const Bytes garbage = rig.Out();  // unpaced burst
    EXPECT_GE(garbage.size(), 8u);
    EXPECT_FALSE(rig.engine.ReplyInProgress());
    EXPECT_EQ(rig.Exchange(0x43)->size(), 16u);
    // One each for no reply, stall, oversize and garbage, and two for the short replies.
    EXPECT_EQ(rig.engine.Counters().faultsApplied, 6u);
}

// With the line model on, output becomes due after its transfer time instead of at once. A byte
// takes 10 bits on the line, which is 521 us at 19200 baud and 87 us at 115200.
TEST(DeviceLineModel, BytesTakeTheirTimeAtTheCurrentRate)
{
    DeviceConfig config;
    config.lineModel = true;
    Rig rig(config);
    rig.Send({0x11});
    ASSERT_TRUE(rig.engine.NextOutputDue());
    // The command byte's transit plus the reply byte's: 2 x 521 us at 19200 baud.
    EXPECT_EQ(*rig.engine.NextOutputDue() - rig.now, 2 * 521u);
    EXPECT_TRUE(rig.Out().empty());
    rig.now += 1042;
    // The first byte is the length; the value 0x06 still needs its pacing byte and another two
    // transfers, which the 2000 us below cover.
    EXPECT_EQ(rig.Out(), Bytes{0x01});
    rig.Send({0x00});
    rig.now += 2000;
    EXPECT_EQ(rig.Out(), Bytes{0x06});

    rig.Send({0x80, 0x01, 0x01});
    rig.now += 5000;
    EXPECT_EQ(rig.Out(), Bytes{0x00});
    // The new rate is in force once the empty reply has been sent, so the next exchange is timed
    // with 87 us.
    EXPECT_EQ(rig.engine.BaudRate(), 115200u);
    rig.Send({0x11});
    EXPECT_EQ(*rig.engine.NextOutputDue() - rig.now, 2 * 87u);
}

// Feeds 2000 random chunks and then asks for ordinary replies. Whatever state the noise leaves
// behind, a pause for the timeout and a new command must bring the line back into step.
TEST(DeviceProtocol, RandomInputNeverPushesTheLineOutOfStep)
{
    Rig rig;
    rig.Frame(kAckdUpdate);
    // A fixed seed makes the sequence the same in each run, so a failure can be repeated. It must
    // not be zero, as the xorshift below would then return nothing but zeros.
    uint64_t state = 0x243F6A8885A308D3ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 2000; ++round) {
        Bytes chunk(1 + next() % 12);
        for (uint8_t& b : chunk) {
            const uint64_t r = next();
            // Mostly pacing and known codes, so that commands get through and replies run.
            static const uint8_t kCodes[] = {0x00, 0x00, 0x00, 0x41, 0x43, 0x44, 0x7F, 0x90, 0x91, 0xA0, 0xA1, 0x80};
            // Three of four bytes come from the table and the fourth is arbitrary. The choice uses
            // the low bits and the value higher ones, so the two do not depend on each other.
            b = (r & 3) ? kCodes[(r >> 2) % std::size(kCodes)] : uint8_t(r >> 8);
        }
        rig.Send(chunk);
        rig.Out();
        if (round % 100 == 0) {
            rig.Frame(kAck);
            rig.AdvanceMs(1);
        }
    }
    rig.AdvanceMs(300);  // whatever command frame was left incomplete is dropped
    rig.Out();
    auto reply = rig.Exchange(0x11);
    ASSERT_TRUE(reply);
    // Just the size is checked, because the noise may have switched the rate and with it the value
    // of this reply.
    EXPECT_EQ(reply->size(), 1u);
    EXPECT_EQ(rig.Status().size(), 16u);
}

// An answered command leaves three lines: the bytes received, their meaning and the reply. A
// refused one leaves two, the second giving the reason, which makes five in all.
TEST(DeviceProtocol, TraceShowsCommandsRepliesAndTheirMeaning)
{
    Rig rig;
    std::vector<std::string> lines;
    rig.engine.SetTrace([&lines](const std::string& line) { lines.push_back(line); });
    rig.Exchange(0x43);
    rig.Exchange(0x42);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "PC> 43  (status)");
    // rfind with start position 0 tests for a prefix, so the rest of the line may change without
    // breaking the test.
    EXPECT_EQ(lines[1].rfind("  status: recording 0, filters 0, waiting 0", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("SIM< 10 00 00", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "PC> 42  (unknown)");
    EXPECT_EQ(lines[4], "  no reply: not a command the analyzer accepts");
}
