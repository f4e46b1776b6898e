#pragma once
// Helpers for the channel tests: host messages in the application-buffer form and a
// channel driven in simulated time.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/channel/channel.h"
#include "sim/channel/lon_frame.h"

namespace kuvsim::test {

// Bad hex fails the test but does not stop it; the caller goes on with whatever was parsed.
inline std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    EXPECT_TRUE(ParseHex(hex, out)) << hex;
    return out;
}

// A network message to a node by Neuron ID with the initial timers (retry 3, tx 256 ms).
inline std::vector<uint8_t> NidRequest(const std::string& nid, const std::string& data, uint8_t service = 3,
                                       uint8_t tag = 0)
{
    const auto d = Bytes(data);
    const auto id = Bytes(nid);
    std::vector<uint8_t> m(16 + d.size(), 0);
    const uint8_t head[10] = {0x12,
                              static_cast<uint8_t>(14 + d.size()),
                              static_cast<uint8_t>((service << 5) | tag),
                              0x08,
                              static_cast<uint8_t>(d.size()),
                              0x02,
                              0x00,
                              0x43,
                              0x08,
                              0x00};
    std::copy(std::begin(head), std::end(head), m.begin());
    std::copy(id.begin(), id.begin() + std::min<size_t>(id.size(), 6), m.begin() + 10);
    std::copy(d.begin(), d.end(), m.begin() + 16);
    return m;
}

inline std::vector<uint8_t> LocalRequest(const std::string& data)
{
    auto m = NidRequest("00 00 00 00 00 00", data);
    m[0] = 0x22;
    return m;
}

inline std::vector<uint8_t> BroadcastRequest(const std::string& data, uint8_t service, uint8_t subnet = 0)
{
    const auto d = Bytes(data);
    std::vector<uint8_t> m(16 + d.size(), 0);
    const uint8_t head[10] = {0x12,
                              static_cast<uint8_t>(14 + d.size()),
                              static_cast<uint8_t>((service << 5) | 1),
                              0x08,
                              static_cast<uint8_t>(d.size()),
                              0x03,
                              0x00,
                              0x43,
                              0x05,
                              subnet};
    std::copy(std::begin(head), std::end(head), m.begin());
    std::copy(d.begin(), d.end(), m.begin() + 16);
    return m;
}

struct Outcome {
    std::vector<std::vector<uint8_t>> responses;  // response data (code first)
    int completion = 0;                           // 1 success, 2 failure, 0 none within the time
    uint64_t completionUs = 0;
};

class CChannelRig {
public:
    explicit CChannelRig(const ChannelOptions& options = {})
    {
        std::string error;
        channel = CreateSimChannel(options, error);
        EXPECT_TRUE(channel) << error;
        if (channel) {
            channel->SetFrameSink([this](const ChannelFrame& f) { frames.push_back(f); });
            channel->Control("traffic off");
            channel->RunUntil(0);
        }
    }

    void Run(uint64_t ms)
    {
        nowUs += ms * 1000;
        channel->RunUntil(nowUs);
    }

    // Sends one message and collects responses until the completion event (at most 3 s).
    Outcome Transact(const std::vector<uint8_t>& message)
    {
        Outcome o;
        const uint64_t start = nowUs;
        EXPECT_TRUE(channel->HostSend(message));
        // Simulated time moves in 1 ms steps, which is also the resolution of completionUs. The
        // inner loop empties the queue, so messages waiting behind the completion are taken too
        // and do not leak into the next transaction.
        for (int i = 0; i < 3000 && o.completion == 0; ++i) {
            Run(1);
            while (auto m = channel->HostReceive()) {
                EXPECT_GE(m->size(), 16u);
                EXPECT_EQ((*m)[1] + 2u, m->size());
                EXPECT_EQ((*m)[2] & 0x0F, message[2] & 0x0F);  // the request's tag
                // Bit 0 of byte 3 tells a response from a completion event. In the latter, bits 4
                // and 5 hold the result: 0x10 gives 1, 0x20 gives 2.
                if ((*m)[3] & 0x01) {
                    EXPECT_EQ((*m)[3] & 0x30, 0);
                    o.responses.emplace_back(m->begin() + 16, m->end());
                } else {
                    o.completion = ((*m)[3] >> 4) & 3;
                    o.completionUs = nowUs - start;
                }
            }
        }
        return o;
    }

    // A local command: the response on queue 6, if any.
    std::vector<uint8_t> Local(const std::string& data)
    {
        // Takes one message after 5 ms, so the queue should be empty before the call.
        EXPECT_TRUE(channel->HostSend(LocalRequest(data)));
        Run(5);
        auto m = channel->HostReceive();
        if (!m)
            return {};
        EXPECT_EQ((*m)[0] & 0x0F, 6);
        return std::vector<uint8_t>(m->begin() + 16, m->end());
    }

    std::unique_ptr<CSimChannel> channel;
    std::vector<ChannelFrame> frames;
    uint64_t nowUs = 0;
};

}  // namespace kuvsim::test
