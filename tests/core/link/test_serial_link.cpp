#include "tests/core/link/fake_analyzer.h"

#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/link/serial_link.h"
#include "core/app/app_context.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Status(uint8_t recording, uint16_t inBuffer, uint16_t toTrigger, uint16_t counter, uint32_t time)
{
    return {recording,
            0,
            0,
            0,
            static_cast<uint8_t>(inBuffer >> 8),
            static_cast<uint8_t>(inBuffer),
            static_cast<uint8_t>(toTrigger >> 8),
            static_cast<uint8_t>(toTrigger),
            static_cast<uint8_t>(counter >> 8),
            static_cast<uint8_t>(counter),
            0,
            0,
            static_cast<uint8_t>(time >> 24),
            static_cast<uint8_t>(time >> 16),
            static_cast<uint8_t>(time >> 8),
            static_cast<uint8_t>(time)};
}

class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.SetVirtualSleep(true);
        dev.handler = [this](const Bytes& f) { return Device(f); };
        link = std::make_unique<CSerialLink>(profile, clock);
        link->SetTransportFactory([this](const std::string& path, int baud) -> std::unique_ptr<CByteTransport> {
            openedPath = path;
            openedBaud = baud;
            if (refuseOpen)
                return nullptr;
            auto fake = std::make_unique<CFakeAnalyzer>(dev, clock);
            port = fake.get();
            return fake;
        });
    }

    // A well-behaved analyzer.
    std::optional<CFakeReply> Device(const Bytes& f)
    {
        switch (f[0]) {
        case 0x7F: return Reply(idText);
        case 0x91: return Reply(rateReply);
        case 0x43: return Reply(status);
        default: return Reply({});
        }
    }

    void Connect()
    {
        ASSERT_TRUE(link->Open());
        ASSERT_EQ(link->Identify(), "KUV-TEST");
        ASSERT_TRUE(link->IsConnected());
        ClearLog();
    }

    void ClearLog()
    {
        dev.frames.clear();
        dev.written.clear();
        dev.pacing = 0;
        dev.bauds.clear();
    }

    CMemoryProfile profile;
    CTestClock clock;
    CFakeState dev;
    std::unique_ptr<CSerialLink> link;
    CFakeAnalyzer* port = nullptr;  // the transport the link opened last
    std::string openedPath;
    int openedBaud = 0;
    bool refuseOpen = false;
    Bytes idText{'K', 'U', 'V', '-', 'T', 'E', 'S', 'T', 0, 0};
    Bytes rateReply{0x0C, 0x35, 0x00, 0x30};
    Bytes status = Status(0, 0, 0, 0, 0);
};

TEST(SerialFrame, CommandFramesCarryTheirLengthField)
{
    uint8_t out[300];
    EXPECT_EQ(CSerialLink::BuildFrame(0x43, nullptr, 0, out), 1u);
    EXPECT_EQ(out[0], 0x43);

    const uint8_t rate[] = {0xEE, 0x00};
    ASSERT_EQ(CSerialLink::BuildFrame(0x91, rate, 2, out), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x91, 0x02, 0xEE, 0x00}));
    EXPECT_EQ(CSerialLink::FrameLength(out), 4u);

    Bytes block(200, 0x5A);
    ASSERT_EQ(CSerialLink::BuildFrame(0xA1, block.data(), block.size(), out), 203u);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 0xC8);
    EXPECT_EQ(CSerialLink::FrameLength(out), 203u);
}

TEST(SerialFrame, BaudTableAndFallbackRow)
{
    struct Row {
        int configured, rate;
        uint8_t divisor;
    } rows[] = {{19200, 19200, 6}, {38400, 38400, 3},  {57600, 57600, 2}, {115200, 115200, 1},
                {9600, 115200, 1}, {12345, 115200, 1}, {0, 115200, 1}};
    for (const Row& r : rows) {
        int rate = 0;
        EXPECT_EQ(CSerialLink::BaudDivisor(r.configured, &rate), r.divisor) << r.configured;
        EXPECT_EQ(rate, r.rate) << r.configured;
    }
}

TEST(SerialFrame, StartTimeOfTheDay)
{
    // 12:30:15 with the default tick rate
    const uint64_t ticks = CSerialLink::StartTicks((12 * 60 + 30) * 60 + 15, 3125, 48);
    EXPECT_EQ(ticks, 0x7EFAC0265F7Eull);
}

TEST_F(SerialLinkTest, ShortAndLongRepliesArePacedByteByByte)
{
    Connect();
    // A reply 00: one byte, no pacing.
    dev.handler = [](const Bytes&) { return Reply({}); };
    uint8_t buffer[300] = {0x20};
    EXPECT_EQ(link->Exchange(buffer, 256), 1u);
    EXPECT_EQ(dev.pacing, 0u);

    // 81 02 and 258 data bytes: 259 pacing bytes, accepted with a maximum of 258.
    Bytes big(258);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i);
    dev.handler = [&](const Bytes&) { return Reply(big); };
    ClearLog();
    uint8_t reply[258 + 2] = {0x10};
    ASSERT_EQ(link->Exchange(reply, 258), 260u);
    EXPECT_EQ(reply[0], 0x81);
    EXPECT_EQ(reply[1], 0x02);
    EXPECT_EQ(Bytes(reply + 2, reply + 260), big);
    EXPECT_EQ(dev.pacing, 259u);
    EXPECT_TRUE(link->IsConnected());

    // The same reply above the maximum fails and clears the connected flag.
    uint8_t small[258 + 2] = {0x10};
    EXPECT_EQ(link->Exchange(small, 257), 0u);
    EXPECT_FALSE(link->IsConnected());
}

TEST_F(SerialLinkTest, FailuresClearConnectedAndLaterExchangesTouchNothing)
{
    struct Case {
        const char* name;
        std::function<std::optional<CFakeReply>(const Bytes&)> device;
        const char* failure;
    } cases[] = {
        {"no reply", [](const Bytes&) { return std::optional<CFakeReply>(); }, "no reply to the status request"},
        {"reply cut inside the data",
         [](const Bytes&) {
             CFakeReply r = Reply(Bytes(16, 1));
             r.cut = 3;
             return std::optional<CFakeReply>(r);
         },
         "reply cut off after 2 of 16 bytes to the status request"},
        {"reply cut inside a two-byte length field",
         [](const Bytes&) {
             CFakeReply r = Reply(Bytes(200, 1));
             r.cut = 1;
             return std::optional<CFakeReply>(r);
         },
         "length field cut off in the reply to the status request"},
        {"oversized reply", [](const Bytes&) { return std::optional<CFakeReply>(Reply(Bytes(300, 1))); },
         "a reply of 300 bytes (at most 256) to the status request"},
        {"status block of 15 bytes", [](const Bytes&) { return std::optional<CFakeReply>(Reply(Bytes(15, 1))); },
         "a status block of 15 bytes (16 expected) in the reply to the status request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Connect();
        dev.handler = c.device;
        const uint32_t before = clock.TickMs();
        EXPECT_FALSE(link->GetStatus(true));
        EXPECT_FALSE(link->IsConnected());
        EXPECT_EQ(link->GetLastStatusTime(), 0u);
        EXPECT_LE(clock.TickMs() - before, CSerialLink::kReplyTimeoutMs + 50);
        EXPECT_EQ(link->GetFailure(), c.failure);

        ClearLog();
        uint8_t buffer[512 + 2];
        EXPECT_FALSE(link->GetStatus(true));
        EXPECT_EQ(link->FetchPacket(buffer, 512), 0u);
        buffer[0] = 0x43;
        EXPECT_EQ(link->Exchange(buffer, 256), 0u);
        EXPECT_TRUE(dev.written.empty());

        // Identify is the way back.
        dev.handler = [this](const Bytes& f) { return Device(f); };
        EXPECT_EQ(link->Identify(), "KUV-TEST");
        EXPECT_TRUE(link->GetStatus(true));
    }
}

TEST_F(SerialLinkTest, IdentificationVariants)
{
    struct Case {
        const char* name;
        Bytes id;
        std::optional<Bytes> rate;  // nullopt: no reply to 91
        std::string text;
        bool connected;
        uint16_t numerator, denominator;
    } cases[] = {
        {"twelve letters", Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'},
         Bytes{0x0C, 0x35, 0x00, 0x30}, "ABCDEFGHIJ", true, 3125, 48},
        {"zero byte ends the text", Bytes{'K', 'U', 'V', 0, 'X'}, Bytes{}, "KUV", true, 3125, 48},
        {"other tick rate", Bytes{'K'}, Bytes{0x27, 0x10, 0x00, 0x0A}, "K", true, 10000, 10},
        {"empty identification", Bytes{}, Bytes{}, "Communication failed", false, 3125, 48},
        {"rate reply of three bytes", Bytes{'K'}, Bytes{1, 2, 3}, "Communication failed", false, 3125, 48},
        {"zero tick rate", Bytes{'K'}, Bytes{0, 0, 0, 0}, "Communication failed", false, 3125, 48},
        {"no rate reply", Bytes{'K'}, std::nullopt, "Communication failed", false, 3125, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        dev.handler = [&](const Bytes& f) -> std::optional<CFakeReply> {
            if (f[0] == 0x7F)
                return Reply(c.id);
            if (f[0] == 0x91)
                return c.rate ? std::optional<CFakeReply>(Reply(*c.rate)) : std::nullopt;
            return Reply({});
        };
        ASSERT_TRUE(link->Open());
        EXPECT_EQ(link->Identify(), c.text);
        EXPECT_EQ(link->IsConnected(), c.connected);
        EXPECT_EQ(link->GetTickNumerator(), c.numerator);
        EXPECT_EQ(link->GetTickDenominator(), c.denominator);
    }
}

TEST_F(SerialLinkTest, ConnectionSequenceSwitchesToTheConfiguredRate)
{
    profile.SetInt("BAUDRATE", 57600);
    profile.SetInt("COM", 3);
    bool prepared = false;
    link->SetPrepareAnalyzerNode([&](CAnalyzerLink&) { prepared = true; });
    ASSERT_TRUE(link->Open());
    EXPECT_EQ(openedPath, "/dev/ttyS2");
    EXPECT_EQ(openedBaud, 19200);
    EXPECT_EQ(link->GetFetchBatch(), 150u);
    const uint32_t before = clock.TickMs();
    EXPECT_EQ(link->Identify(), "KUV-TEST");
    EXPECT_GE(clock.TickMs() - before, 200u);
    EXPECT_TRUE(prepared);
    ASSERT_EQ(dev.frames.size(), 4u);
    EXPECT_EQ(dev.frames[0], Bytes{0x7F});
    EXPECT_EQ(dev.frames[1], (Bytes{0x91, 0x02, 0xEE, 0x00}));
    EXPECT_EQ(dev.frames[2], Bytes{0x11});
    EXPECT_EQ(dev.frames[3], (Bytes{0x80, 0x01, 0x02}));
    EXPECT_EQ(dev.bauds, (std::vector<int>{19200, 57600}));
}

TEST_F(SerialLinkTest, PortNamesAndOpenFailure)
{
    // An empty profile: COM1 at 115200.
    ASSERT_TRUE(link->Open());
    EXPECT_EQ(openedPath, "/dev/ttyS0");
    EXPECT_EQ(link->GetBaudRate(), 115200);
    EXPECT_EQ(link->GetFetchBatch(), 300u);

    profile.SetInt("COM", 2);
    profile.SetString("PORT2", "/dev/ttyUSB0");
    ASSERT_TRUE(link->Open());
    EXPECT_EQ(openedPath, "/dev/ttyUSB0");
    link->SetDevicePath("/dev/pts/7");
    ASSERT_TRUE(link->Open());
    EXPECT_EQ(openedPath, "/dev/pts/7");

    refuseOpen = true;
    EXPECT_FALSE(link->Open());
    EXPECT_FALSE(link->HasPort());
    EXPECT_EQ(link->Identify(), "Port not free");
    EXPECT_FALSE(link->IsConnected());
}

TEST_F(SerialLinkTest, StatusIsCachedFor800ms)
{
    Connect();
    status = Status(1, 30, 3, 7, 0x01020304);
    EXPECT_TRUE(link->GetStatus(true));
    EXPECT_EQ(link->GetStatusBlock().packetsInBuffer, 30);
    EXPECT_EQ(link->GetStatusBlock().packetsToTrigger, 3);
    EXPECT_EQ(link->GetStatusBlock().analyzerTime, 0x01020304u);
    EXPECT_TRUE(link->IsRecording());
    ClearLog();
    EXPECT_TRUE(link->GetStatus(false));
    EXPECT_TRUE(link->GetStatus(false));
    EXPECT_EQ(dev.frames.size(), 0u);
    EXPECT_TRUE(link->GetStatus(true));
    EXPECT_EQ(dev.frames.size(), 1u);
    clock.AdvanceTicks(801);
    EXPECT_TRUE(link->GetStatus(false));
    EXPECT_EQ(dev.frames.size(), 2u);

    // 15 data bytes: failure, block unchanged, disconnected
    Bytes shortStatus = Status(0, 99, 0, 0, 0);
    shortStatus.pop_back();
    status = shortStatus;
    EXPECT_FALSE(link->GetStatus(true));
    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(link->GetStatusBlock().packetsInBuffer, 30);
    EXPECT_TRUE(link->IsRecording());
}

TEST_F(SerialLinkTest, PacketRateAcrossCounterWrap)
{
    Connect();
    status = Status(1, 0, 0, 65530, 100000);
    ASSERT_TRUE(link->GetStatus(true));
    EXPECT_EQ(link->GetPacketRate(), 0u);  // nothing remembered yet
    status = Status(1, 0, 0, 4, 100000 + 6528);
    ASSERT_TRUE(link->GetStatus(true));
    EXPECT_EQ(link->GetPacketRate(), 99u);
    EXPECT_EQ(link->GetPacketRate(), 0u);  // no new status: no change
}

TEST_F(SerialLinkTest, RecordingCommands)
{
    Connect();
    clock.SetLocalTime(2024, 5, 6, 12, 30, 15);
    ASSERT_TRUE(link->StartRecording(1, 100, 0, clock.Now()));
    ASSERT_EQ(dev.frames.size(), 1u);
    EXPECT_EQ(dev.frames[0], (Bytes{0xA0, 0x0B, 0x00, 0x00, 0x01, 0x00, 0x64, 0x7E, 0xFA, 0xC0, 0x26, 0x5F, 0x7E}));
    EXPECT_TRUE(link->IsRecording());

    ClearLog();
    ASSERT_TRUE(link->StartRecording(1, 100, 2, clock.Now()));
    ASSERT_EQ(dev.frames.size(), 4u);
    EXPECT_EQ(dev.frames[0], (Bytes{0xA1, 0x00}));
    EXPECT_EQ(dev.frames[1], (Bytes{0xA1, 0x08, 0x00, 0x02, 0x02, 0x30, 0x00, 0x12, 0x70, 0x10}));
    EXPECT_EQ(dev.frames[2], (Bytes{0xA1, 0x05, 0x01, 0x01, 0x01, 0x40, 0x40}));
    EXPECT_EQ(dev.frames[3][2], 0x01);  // mode 1

    EXPECT_TRUE(link->StopRecording());
    EXPECT_FALSE(link->IsRecording());

    // Stop without a reply keeps the flag; a filter command that fails starts nothing.
    ASSERT_TRUE(link->StartRecording(1, 100, 0, clock.Now()));
    dev.handler = [](const Bytes&) { return std::optional<CFakeReply>(); };
    EXPECT_FALSE(link->StopRecording());
    EXPECT_TRUE(link->IsRecording());
    dev.handler = [this](const Bytes& f) -> std::optional<CFakeReply> {
        if (f[0] == 0xA1 && f[1] == 0x08)
            return std::nullopt;
        return Device(f);
    };
    link->Identify();
    ASSERT_TRUE(link->StopRecording());
    ClearLog();
    EXPECT_FALSE(link->StartRecording(1, 100, 2, clock.Now()));
    EXPECT_FALSE(link->IsRecording());
    EXPECT_EQ(dev.frames.size(), 2u);
}

TEST_F(SerialLinkTest, NetworkMessagesInApplicationBufferForm)
{
    Connect();
    // command 0x22, count 4, bytes 01 02 03 04
    const uint8_t message[] = {0x22, 0x04, 0x01, 0x02, 0x03, 0x04};
    ASSERT_TRUE(link->SendNetMessage(message, sizeof message));
    EXPECT_EQ(dev.frames.back(), (Bytes{0x90, 0x05, 0x22, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_FALSE(link->SendNetMessage(message, 4));  // count larger than the buffer

    uint8_t buffer[300];
    dev.handler = [](const Bytes&) { return Reply({}); };
    buffer[0] = 0xEE;
    EXPECT_EQ(link->ReceiveNetMessage(buffer, sizeof buffer, 100), 1);
    EXPECT_EQ(buffer[0], 0xEE);

    dev.handler = [](const Bytes&) { return Reply({0x16, 0xAA, 0xBB, 0xCC}); };
    ASSERT_EQ(link->ReceiveNetMessage(buffer, sizeof buffer, 100), 5);
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{0x16, 0x03, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(link->ReceiveNetMessage(buffer, 4, 100), 0);  // does not fit

    // A 200-byte message goes out with a two-byte length field.
    Bytes longMessage(2 + 199, 0x11);
    longMessage[0] = 0x12;
    longMessage[1] = 199;
    dev.handler = [](const Bytes&) { return Reply({}); };
    ASSERT_TRUE(link->SendNetMessage(longMessage.data(), longMessage.size()));
    EXPECT_EQ(dev.frames.back().size(), 3u + 200u);
    EXPECT_EQ(dev.frames.back()[1], 0x80);
    EXPECT_EQ(dev.frames.back()[2], 200);
}

TEST_F(SerialLinkTest, IdListAndClearFilters)
{
    Connect();
    dev.handler = [](const Bytes& f) -> std::optional<CFakeReply> {
        if (f[0] == 0x44)
            return Reply({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        return Reply({});
    };
    uint8_t ids[64];
    EXPECT_EQ(link->ReadIdList(ids, sizeof ids), 2u);
    EXPECT_EQ(ids[6], 7);
    EXPECT_EQ(link->ReadIdList(nullptr, 64), 0u);
    EXPECT_TRUE(link->ClearFilters());
    EXPECT_EQ(dev.frames.back(), (Bytes{0xA1, 0x00}));
}

}  // namespace

namespace {

TEST_F(SerialLinkTest, InputWaitingBeforeACommandIsNeverItsReply)
{
    Connect();
    std::vector<std::string> trace;
    link->SetTrace([&](const std::string& line) { trace.push_back(line); });
    status = Status(1, 3, 0, 7, 100);
    // An unasked status block (and a stray byte) wait in front of the real reply.
    const CFakeReply stale = Reply(Status(0, 0xFFFF, 0, 0, 0));
    port->Inject(stale.bytes);
    port->Inject({0x41});
    ASSERT_TRUE(link->GetStatus(true));
    EXPECT_EQ(link->GetStatusBlock().packetsInBuffer, 3);
    EXPECT_EQ(link->GetStatusBlock().packetCounter, 7);
    EXPECT_EQ(link->GetDiscardedBytes(), 18u);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], "discarded 18 bytes waiting before the status request (18 in all)");

    // A line that floods faster than anything can be read away fails the exchange.
    port->Inject(Bytes(CSerialLink::kMaxDiscardBytes, 0x55));
    ClearLog();
    EXPECT_FALSE(link->GetStatus(true));
    EXPECT_FALSE(link->IsConnected());
    EXPECT_TRUE(dev.written.empty());
    EXPECT_EQ(link->GetFailure(), "the analyzer floods the line with unasked data before the status request");
}

// Unasked bytes inside a reply, at every place the framing allows: the one well-framed
// frame among them is skipped, and the reply is the analyzer's own.
TEST_F(SerialLinkTest, UnaskedFrameInsideAReplyIsSkipped)
{
    // 18 data bytes: not the length of the status block, whose frame could otherwise be read
    // as starting at the reply's own length field (that case is in the test below)
    const Bytes record{0, 0, 0, 0, 1, 0, 0, 0x00, 0x30, 0x01, 0x85, 0x00, 0x70, 0x01, 0x02, 0x03, 0x04, 0};
    Bytes longRecord(300, 0x5A);
    const Bytes unasked = Reply(Status(0, 0x0102, 0, 0, 0)).bytes;
    struct Case {
        const char* what;
        Bytes data;
        size_t pace;
        bool after;
        Bytes bytes;
    } cases[] = {
        {"before the length field", record, 0, false, unasked},
        {"right after the length field", record, 0, true, unasked},
        {"before data byte 5", record, 5, false, unasked},
        {"after data byte 5", record, 5, true, unasked},
        {"before the last byte", record, 18, false, unasked},
        {"after the last byte", record, 18, true, unasked},
        {"between the two length bytes", longRecord, 1, false, unasked},
        {"inside a long reply", longRecord, 200, true, unasked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        std::vector<std::string> trace;
        link->SetTrace([&](const std::string& line) { trace.push_back(line); });
        dev.handler = [&](const Bytes& f) -> std::optional<CFakeReply> {
            return f[0] == 0x41 ? Reply(c.data) : Device(f);
        };
        const uint64_t before = link->GetDiscardedBytes();
        port->InjectInReply(c.pace, c.bytes, c.after);
        uint8_t buffer[512 + 2];
        const size_t got = link->FetchPacket(buffer, 512);
        const Bytes expected = Reply(c.data).bytes;
        ASSERT_EQ(got, expected.size());
        EXPECT_EQ(Bytes(buffer, buffer + got), expected);
        EXPECT_TRUE(link->IsConnected());
        EXPECT_EQ(link->GetDiscardedBytes() - before, c.bytes.size());
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].rfind("skipped an unasked frame of " + std::to_string(c.bytes.size()) +
                                     (c.bytes.size() == 1 ? " byte" : " bytes") +
                                     " inside the reply to the packet fetch",
                                 0),
                  0u)
            << trace[0];
        // no pacing byte went beyond the reply
        EXPECT_EQ(dev.pacing, expected.size() - 1);
        dev.handler = [this](const Bytes& f) { return Device(f); };
    }
}

// Unasked bytes that do not make one frame cannot be told from the reply: a status request
// is asked again, a fetch (which takes the record out of the analyzer) fails; nothing mixed
// is ever delivered.
TEST_F(SerialLinkTest, UnaskedBytesThatMakeNoFrameSpoilOnlyThatExchange)
{
    Connect();
    std::vector<std::string> trace;
    link->SetTrace([&](const std::string& line) { trace.push_back(line); });
    status = Status(1, 3, 0, 7, 100);
    const Bytes garbage{0x05, 0xFF};  // claims five bytes, has one
    port->InjectInReply(4, garbage);
    ASSERT_TRUE(link->GetStatus(true));
    EXPECT_EQ(link->GetStatusBlock().packetsInBuffer, 3);
    EXPECT_EQ(link->GetStatusBlock().packetCounter, 7);
    ASSERT_EQ(dev.frames.size(), 2u);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(
        trace[0].rfind("threw away the 7 bytes received: unasked bytes mixed into the reply to the status request", 0),
        0u)
        << trace[0];
    EXPECT_EQ(trace[1], "asking again for the status request");

    // Twice in a row: the status request fails too.
    ClearLog();
    dev.handler = [&](const Bytes& f) -> std::optional<CFakeReply> {
        if (f[0] == 0x43)
            port->InjectInReply(2, garbage);
        return Device(f);
    };
    EXPECT_FALSE(link->GetStatus(true));
    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(link->GetFailure(), "unasked bytes that could not be told apart from the reply to the status request");
    EXPECT_EQ(dev.frames.size(), 2u);

    dev.handler = [this](const Bytes& f) -> std::optional<CFakeReply> {
        return f[0] == 0x41 ? Reply({0, 0, 0, 0, 1, 0, 0, 0x00, 0x30, 0x01, 0x85, 0x00, 0x70, 0x01, 0x02, 0})
                            : Device(f);
    };
    // Garbage, and a frame as long as the reply right after the reply's length field (it
    // reads as well as the reply's last byte after an unasked frame that starts at its first).
    const Bytes sameLength = Reply(Status(0, 0x0102, 0, 0, 0)).bytes;
    for (const auto& [pace, bytes] : {std::pair<size_t, Bytes>{3, garbage}, {0, sameLength}}) {
        SCOPED_TRACE(pace);
        Connect();
        port->InjectInReply(pace, bytes, true);
        uint8_t buffer[512 + 2] = {};
        EXPECT_EQ(link->FetchPacket(buffer, 512), 0u);
        EXPECT_FALSE(link->IsConnected());
        EXPECT_EQ(dev.frames.size(), 1u);  // not asked again
        EXPECT_EQ(link->GetFailure(), "unasked bytes that could not be told apart from the reply to the packet fetch");
    }
}

// Random replies with an unasked status block or stray bytes at random places: a fetch
// delivers the analyzer's reply exactly, or fails; never anything else.
TEST_F(SerialLinkTest, UnaskedBytesNeverMakeAReplyOfTheirOwn)
{
    std::mt19937 random(20);
    auto byte = [&random]() { return static_cast<uint8_t>(random() & 0xFF); };
    int delivered = 0;
    const int runs = 3000;
    for (int run = 0; run < runs; ++run) {
        Bytes data(random() % 40);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random() % 4 == 0 ? random() % 20 : byte());  // small values, as records have
        // a status block, or stray bytes (never 17 of them, which could pass for one)
        Bytes unasked;
        if (random() % 2) {
            Bytes block(16);
            for (uint8_t& b : block)
                b = static_cast<uint8_t>(random() % 2 ? 0 : byte());
            unasked = Reply(block).bytes;
        } else {
            unasked.resize(random() % 2 ? 1 + random() % 5 : 18 + random() % 20);
            for (uint8_t& b : unasked)
                b = byte();
        }
        if (!link->IsConnected())
            Connect();
        dev.handler = [&](const Bytes& f) -> std::optional<CFakeReply> {
            return f[0] == 0x41 ? Reply(data) : Device(f);
        };
        const size_t pace = random() % (data.size() + 1);
        const bool after = random() % 2;
        SCOPED_TRACE("run " + std::to_string(run) + ": " + ::testing::PrintToString(unasked) + " at pace " +
                     std::to_string(pace) + (after ? ", after its byte" : ", before its byte"));
        port->InjectInReply(pace, unasked, after);
        uint8_t buffer[512 + 2];
        const size_t got = link->FetchPacket(buffer, 512);
        if (got != 0) {
            ASSERT_EQ(Bytes(buffer, buffer + got), Reply(data).bytes);
            ++delivered;
        } else {
            EXPECT_FALSE(link->IsConnected());
        }
        dev.handler = [this](const Bytes& f) { return Device(f); };
    }
    // the status blocks, about half, are nearly all told apart
    EXPECT_GT(delivered, runs * 2 / 5);
    RecordProperty("delivered", delivered);
}

// Every reply to a message send and a message receive takes 985 ms, just inside the frame
// deadline: a remote Query Status ends at its transaction deadline (it took three frame
// deadlines when only the time between exchanges counted), and the line stays usable.
TEST_F(SerialLinkTest, RemoteTransactionAgainstRepliesPacedAt985msEndsAtItsDeadline)
{
    Connect();
    dev.handler = [this](const Bytes& f) -> std::optional<CFakeReply> {
        if (f[0] != 0x90 && f[0] != 0x10)
            return Device(f);
        CFakeReply r = Reply(f[0] == 0x90 ? Bytes{0x00} : Bytes{});
        r.delayMs = 985;
        return r;
    };
    CTransactionTimers timers;
    CNetMgmt nm(link.get(), timers);
    CNeuron node;
    const uint8_t identity[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A};
    node.SetIdentity(identity);
    const uint32_t start = clock.TickMs();
    uint8_t buffer[64] = {0x51};
    EXPECT_EQ(nm.NmRequest(&node, buffer, 1, sizeof buffer), 0);
    const uint32_t took = clock.TickMs() - start;
    EXPECT_GE(took, CNetMgmt::kRemoteDeadlineMs);
    EXPECT_LE(took, CNetMgmt::kRemoteDeadlineMs + 2);
    EXPECT_EQ(link->GetFailure(), "the transaction's deadline passed during the reply to the network message receive");
    EXPECT_TRUE(link->IsConnected());
    dev.handler = [this](const Bytes& f) { return Device(f); };
    EXPECT_TRUE(link->GetStatus(true));
}

// Every reply to a message receive comes 600 ms late, so each local transaction's last
// receive is cut short by its deadline with the reply's byte still on its way. That byte
// must not be read as the first of the next transaction's reply: three transactions in a
// row each end at their deadline, and the line stays usable.
TEST_F(SerialLinkTest, ReplyCutShortByTheDeadlineIsNotReadIntoTheNextTransaction)
{
    Connect();
    dev.handler = [this](const Bytes& f) -> std::optional<CFakeReply> {
        if (f[0] == 0x90)
            return Reply({0x00});
        if (f[0] != 0x10)
            return Device(f);
        CFakeReply r = Reply({});
        r.delayMs = 600;
        return r;
    };
    CTransactionTimers timers;
    CNetMgmt nm(link.get(), timers);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("transaction " + std::to_string(run + 1));
        const uint32_t start = clock.TickMs();
        uint8_t buffer[64] = {0x51};
        EXPECT_EQ(nm.NmRequest(nullptr, buffer, 1, sizeof buffer), 0);
        const uint32_t took = clock.TickMs() - start;
        EXPECT_GE(took, CNetMgmt::kLocalDeadlineMs);
        EXPECT_LE(took, CNetMgmt::kLocalDeadlineMs + 2);
        EXPECT_EQ(link->GetFailure(),
                  "the transaction's deadline passed during the reply to the network message receive");
        ASSERT_TRUE(link->IsConnected());
    }
    dev.handler = [this](const Bytes& f) { return Device(f); };
    EXPECT_TRUE(link->GetStatus(true));
}

// A line that never falls quiet: a byte on every read, a millisecond apart.
class CChattyPort : public CByteTransport {
public:
    explicit CChattyPort(CTestClock& clock) : m_clock(clock) {}
    bool SetBaudRate(int) override { return true; }
    void Write(const uint8_t*, size_t) override {}
    size_t Read(uint8_t* data, size_t count, int) override
    {
        if (count == 0)
            return 0;
        m_clock.AdvanceTicks(1);
        data[0] = 0x55;
        return 1;
    }

private:
    CTestClock& m_clock;
};

TEST_F(SerialLinkTest, PurgeBeforeIdentificationEndsOnAChattyLine)
{
    link->SetTransportFactory([this](const std::string&, int) -> std::unique_ptr<CByteTransport> {
        return std::make_unique<CChattyPort>(clock);
    });
    ASSERT_TRUE(link->Open());
    const uint32_t before = clock.TickMs();
    EXPECT_EQ(link->Identify(), "Communication failed");
    EXPECT_FALSE(link->IsConnected());
    EXPECT_LE(clock.TickMs() - before, CSerialLink::kPurgeLimitMs + 10);
    EXPECT_EQ(link->GetFailure(), "the line did not fall quiet within 200 ms before the identification request");
}

}  // namespace
