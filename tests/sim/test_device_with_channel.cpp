// The device over a pty with the real simulated channel (built-in demo network): what the
// PC does first — identify, read a node's memory through the analyzer's node, record.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include "sim/device/device_host.h"
#include "tests/sim/sim_client.h"

using namespace kuvsim;
using namespace kuvsim::test;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kRoomCtrl{0x04, 0x12, 0x34, 0x56, 0x78, 0x9A};

class DeviceWithChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(m_controlIn), 0);
        ASSERT_EQ(pipe(m_controlOut), 0);
        ChannelOptions channelOptions;
        channelOptions.trafficScale = 0;  // only what the test causes
        std::string error;
        auto channel = CreateSimChannel(channelOptions, error);
        ASSERT_TRUE(channel) << error;
        HostOptions options;
        options.controlIn = m_controlIn[0];
        options.controlOut = m_controlOut[1];
        m_host = std::make_unique<CDeviceHost>(std::move(channel), options);
        ASSERT_TRUE(m_host->Open(error)) << error;
        ASSERT_TRUE(m_client.Open(m_host->SlavePath()));
        m_thread = std::thread([this] { m_host->Run(); });
    }
    void TearDown() override
    {
        m_client.Close();
        if (m_host)
            m_host->RequestStop();
        if (m_thread.joinable())
            m_thread.join();
        m_host.reset();
        for (int fd : {m_controlIn[0], m_controlIn[1], m_controlOut[0], m_controlOut[1]})
            if (fd >= 0)
                close(fd);
    }
    void Control(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(write(m_controlIn[1], text.data(), text.size()), ssize_t(text.size()));
    }
    // A network-management request by Neuron ID, as the PC's transaction layer sends it.
    // header1: service and tag; timers: the two timer bytes of the address.
    bool SendRequest(const Bytes& nid, const Bytes& data, uint8_t header1 = 0x60, Bytes timers = {0x43, 0x08})
    {
        Bytes frameData{0x12, header1, 0x08, uint8_t(data.size()), 0x02, 0x00, timers[0], timers[1], 0x00};
        frameData.insert(frameData.end(), nid.begin(), nid.end());
        frameData.insert(frameData.end(), data.begin(), data.end());
        return m_client.Exchange(0x90, frameData) == Bytes{0x00};
    }
    // Polls 10 until the completion event; the accepted response's data, or nothing.
    std::optional<Bytes> AwaitResponse(uint8_t code, int& completion)
    {
        std::optional<Bytes> response;
        completion = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < deadline) {
            auto m = m_client.Exchange(0x10);
            if (!m)
                return std::nullopt;
            if (m->empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // Reply data: command/queue byte, then the message from header byte 1 on.
            if (m->size() < 3)
                continue;
            const uint8_t header2 = (*m)[2];
            if (header2 & 0x01) {
                if (m->size() > 15 && ((header2 >> 4) & 3) == 0 && (*m)[15] == code)
                    response = Bytes(m->begin() + 15, m->end());
                continue;
            }
            completion = (header2 >> 4) & 3;
            return response;
        }
        return response;
    }

    int m_controlIn[2] = {-1, -1};
    int m_controlOut[2] = {-1, -1};
    std::unique_ptr<CDeviceHost> m_host;
    std::thread m_thread;
    CSimClient m_client;
};

TEST_F(DeviceWithChannel, IdentifyReadMemoryAndRecordTheTransaction)
{
    auto ident = m_client.Exchange(0x7F);
    ASSERT_TRUE(ident);
    EXPECT_FALSE(ident->empty());
    EXPECT_EQ(m_client.Exchange(0x91, {0xEE, 0x00}), (Bytes{0x0C, 0x35, 0x00, 0x30}));
    ASSERT_EQ(m_client.Exchange(0xA0, {0x01, 0, 1, 0, 100, 0, 0, 0, 0, 0, 0}), Bytes{});

    // Read Memory mode 1 (read-only data), address 0, 6 bytes: the node's Neuron ID.
    ASSERT_TRUE(SendRequest(kRoomCtrl, {0x6D, 0x01, 0x00, 0x00, 0x06}));
    int completion = 0;
    auto response = AwaitResponse(0x2D, completion);
    EXPECT_EQ(completion, 1);
    ASSERT_TRUE(response);
    EXPECT_EQ(Bytes(response->begin() + 1, response->end()), kRoomCtrl);

    // The request and the response were on the channel and in the recorder.
    auto status = m_client.Exchange(0x43);
    ASSERT_TRUE(status && status->size() == 16);
    const unsigned waiting = (*status)[4] << 8 | (*status)[5];
    EXPECT_GE(waiting, 2u);
    bool sawRequest = false;
    for (unsigned i = 0; i < waiting; ++i) {
        auto record = m_client.Exchange(0x41, {}, 1000, 512);
        ASSERT_TRUE(record && record->size() > 8);
        const Bytes frame(record->begin() + 7, record->end() - 1);
        if (frame.size() > 12 && ((frame[1] >> 2) & 3) == 3 &&
            Bytes(frame.begin() + 5, frame.begin() + 11) == kRoomCtrl)
            sawRequest = true;
    }
    EXPECT_TRUE(sawRequest);

    // A service pin press: its frame is recorded and the Neuron ID is heard.
    Control("pin 0");
    bool heard = false;
    for (int i = 0; i < 100 && !heard; ++i) {
        auto ids = m_client.Exchange(0x44);
        ASSERT_TRUE(ids);
        for (size_t at = 0; at + 6 <= ids->size(); at += 6)
            heard = heard || Bytes(ids->begin() + at, ids->begin() + at + 6) == kRoomCtrl;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(heard);
}

// The analyzer's node answers with the tag of the request, also when an answer comes late:
// a request waits behind one still retrying, and each one's response and completion event
// carry its own tag.
TEST_F(DeviceWithChannel, LateAnswersKeepTheirRequestsTag)
{
    ASSERT_TRUE(m_client.Exchange(0x7F));
    Control("mute RoomCtrl");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // tag 3: Read Memory of the Neuron ID, retried every 384 ms for 15 retries
    ASSERT_TRUE(SendRequest(kRoomCtrl, {0x6D, 0x01, 0x00, 0x00, 0x06}, 0x63, {0x4F, 0x09}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // tag 4: the location, sent while the first still waits for an answer
    ASSERT_TRUE(SendRequest(kRoomCtrl, {0x6D, 0x02, 0x00, 0x02, 0x06}, 0x64));
    Control("unmute RoomCtrl");

    struct Seen {
        int tag;
        bool response;
        int completion;
        Bytes data;
    };
    std::vector<Seen> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int completions = 0;
    while (completions < 2 && std::chrono::steady_clock::now() < deadline) {
        auto m = m_client.Exchange(0x10);
        ASSERT_TRUE(m);
        if (m->size() < 15) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const uint8_t header2 = (*m)[2];
        Seen s{(*m)[1] & 0x0F, (header2 & 0x01) != 0, (header2 >> 4) & 3, Bytes(m->begin() + 15, m->end())};
        if (!s.response)
            ++completions;
        seen.push_back(s);
    }
    ASSERT_EQ(completions, 2);
    // first the late answer of tag 3, then the answer of tag 4
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].tag, 3);
    EXPECT_TRUE(seen[0].response);
    EXPECT_EQ(seen[0].data, (Bytes{0x2D, 0x04, 0x12, 0x34, 0x56, 0x78, 0x9A}));
    EXPECT_EQ(seen[1].tag, 3);
    EXPECT_EQ(seen[1].completion, 1);
    EXPECT_EQ(seen[2].tag, 4);
    EXPECT_TRUE(seen[2].response);
    EXPECT_EQ(seen[2].data.size(), 7u);
    EXPECT_NE(seen[2].data, seen[0].data);
    EXPECT_EQ(seen[3].tag, 4);
    EXPECT_EQ(seen[3].completion, 1);
}

}  // namespace
