#pragma once
// A scripted analyzer link for the transaction tests: every sent network message is
// recorded and handed to a responder, which queues the messages the link delivers next.
// An empty queue reads as "nothing waiting" and advances the test clock by the time-out,
// so deadlines expire at once.

#include "core/base/clock.h"
#include "core/link/analyzer_link.h"
class CLON_Packet;

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class CFakeLink : public CAnalyzerLink {
public:
    // Queue entry: message bytes; an empty entry makes ReceiveNetMessage fail (0).
    using Responder = std::function<std::vector<Bytes>(const Bytes& sent)>;

    explicit CFakeLink(CTestClock& clock) : CAnalyzerLink(clock), m_testClock(clock) { SetConnected(true); }

    // Never called by the transaction layer.
    std::unique_ptr<CLON_Packet> CreatePacket(int32_t, const uint8_t*, size_t) override { std::abort(); }
    size_t Exchange(uint8_t*, size_t) override { return 0; }
    bool ClearFilters() override { return false; }
    size_t FetchPacket(uint8_t*, size_t) override { return 0; }
    size_t TransferFrame(const uint8_t*, uint8_t*, size_t) override { return 0; }
    bool StopRecording() override { return false; }
    bool Start(uint16_t, uint16_t, uint8_t, int64_t) override { return false; }

    bool SendNetMessage(const uint8_t* message, size_t capacity) override
    {
        const size_t length = static_cast<size_t>(message[1]) + 2;
        if (length > capacity)
            return false;
        Bytes sent(message, message + length);
        m_sent.push_back(sent);
        if (m_failSend)
            return false;
        if (m_responder)
            for (Bytes& b : m_responder(sent))
                m_queue.push_back(std::move(b));
        return true;
    }

    int ReceiveNetMessage(uint8_t* buffer, size_t capacity, uint32_t timeoutMs) override
    {
        ++m_receives;
        if (m_queue.empty()) {
            m_testClock.AdvanceTicks(timeoutMs);
            return 1;
        }
        Bytes b = std::move(m_queue.front());
        m_queue.pop_front();
        if (b.empty())
            return 0;
        if (b.size() > capacity)
            b.resize(capacity);
        std::memcpy(buffer, b.data(), b.size());
        return static_cast<int>(b.size());
    }

    // The seen-ID lists, one per ReadIdList call; none left reads as an empty list.
    size_t ReadIdList(uint8_t* destination, size_t maxLength) override
    {
        ++m_idListReads;
        if (m_idLists.empty() || !destination)
            return 0;
        Bytes ids = std::move(m_idLists.front());
        m_idLists.pop_front();
        const size_t length = std::min(ids.size(), maxLength) / 6 * 6;
        std::memcpy(destination, ids.data(), length);
        return length / 6;
    }

    CTestClock& m_testClock;
    std::deque<Bytes> m_idLists;
    int m_idListReads = 0;
    Responder m_responder;
    std::deque<Bytes> m_queue;
    std::vector<Bytes> m_sent;
    bool m_failSend = false;
    int m_receives = 0;
};

// A response message: queue 6, the given tag, completion field, response code and data.
inline Bytes ResponseMessage(int tag, int code, const Bytes& data = {}, int completionField = 0,
                             std::uint8_t command = 0x16)
{
    Bytes m(16, 0);
    m[0] = command;
    m[2] = static_cast<std::uint8_t>(tag & 0x0F);
    m[3] = static_cast<std::uint8_t>(0x01 | (completionField << 4));
    m.push_back(static_cast<std::uint8_t>(code));
    m.insert(m.end(), data.begin(), data.end());
    m[4] = static_cast<std::uint8_t>(m.size() - 16);
    m[1] = static_cast<std::uint8_t>(m.size() - 2);
    return m;
}

// The completion event of a transaction: 1 succeeded, 2 failed.
inline Bytes CompletionMessage(int tag, int completion)
{
    Bytes m(16, 0);
    m[0] = 0x16;
    m[1] = 14;
    m[2] = static_cast<std::uint8_t>(tag & 0x0F);
    m[3] = static_cast<std::uint8_t>(completion << 4);
    return m;
}
