#pragma once
// An in-process analyzer behind the byte transport: it parses command frames, answers
// through a handler and releases every reply byte after the first only on a pacing byte.
// Empty reads advance the test clock by their time-out, so time-outs cost no real time.

#include "core/base/clock.h"
#include "core/link/serial_port.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

struct CFakeReply {
    std::vector<uint8_t> bytes;  // the whole reply: length field and data
    size_t cut = SIZE_MAX;       // the device falls silent after this many bytes
    uint32_t delayMs = 0;        // the first byte comes this long after the command
};

inline std::vector<uint8_t> LengthField(size_t n)
{
    if (n < 128)
        return {static_cast<uint8_t>(n)};
    return {static_cast<uint8_t>(0x80 | (n >> 8)), static_cast<uint8_t>(n & 0xFF)};
}

inline CFakeReply Reply(const std::vector<uint8_t>& data)
{
    CFakeReply r;
    r.bytes = LengthField(data.size());
    r.bytes.insert(r.bytes.end(), data.begin(), data.end());
    return r;
}

struct CFakeState {
    std::vector<uint8_t> written;              // every byte the PC wrote
    std::vector<std::vector<uint8_t>> frames;  // complete command frames
    size_t pacing = 0;                         // pacing bytes received
    std::vector<int> bauds;                    // SetBaudRate calls
    // nullopt: no reply at all
    std::function<std::optional<CFakeReply>(const std::vector<uint8_t>&)> handler;
};

class CFakeAnalyzer : public CByteTransport {
public:
    CFakeAnalyzer(CFakeState& state, CTestClock& clock) : m_state(state), m_clock(clock) {}

    bool SetBaudRate(int baud) override
    {
        m_state.bauds.push_back(baud);
        return true;
    }

    void Write(const uint8_t* data, size_t count) override
    {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t b = data[i];
            m_state.written.push_back(b);
            if (m_replying) {
                if (b == 0x00) {
                    ++m_state.pacing;
                    ++m_paces;
                    Release();
                    continue;
                }
                // a command byte: the device drops what it had not sent yet
                m_pending.clear();
                m_replying = false;
            }
            m_frame.push_back(b);
            if (Complete()) {
                m_state.frames.push_back(m_frame);
                std::optional<CFakeReply> reply;
                if (m_state.handler)
                    reply = m_state.handler(m_frame);
                m_frame.clear();
                if (reply) {
                    m_delayMs = reply->delayMs;
                    const size_t keep = std::min(reply->cut, reply->bytes.size());
                    m_cut = keep < reply->bytes.size();
                    m_pending.assign(reply->bytes.begin(), reply->bytes.begin() + static_cast<long>(keep));
                    m_replying = true;
                    m_paces = 0;
                    Release();
                }
            }
        }
    }

    // Stale bytes go without the wait an empty read costs.
    size_t DiscardInput(size_t maxBytes) override
    {
        Arrive();
        const size_t n = std::min(maxBytes, m_out.size());
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<long>(n));
        return n;
    }

    // Bytes the device sends unasked: they wait in front of the next reply.
    void Inject(const std::vector<uint8_t>& bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
    // Bytes sent unasked inside the next reply: with the byte that the pace-th pacing byte
    // releases (0: the first byte, sent for the command), before it or after it.
    void InjectInReply(size_t pace, const std::vector<uint8_t>& bytes, bool afterTheByte = false)
    {
        m_midReply = MidReply{pace, bytes, afterTheByte};
    }

    size_t Read(uint8_t* data, size_t count, int timeoutMs) override
    {
        Arrive();
        const uint32_t wait = static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 1);
        if (m_out.empty() && !m_late.empty() && m_lateAt - m_clock.TickMs() <= wait) {
            m_clock.AdvanceTicks(m_lateAt - m_clock.TickMs());
            Arrive();
        }
        if (m_out.empty()) {
            m_clock.AdvanceTicks(wait);
            return 0;
        }
        size_t n = 0;
        while (n < count && !m_out.empty()) {
            data[n++] = m_out.front();
            m_out.pop_front();
        }
        return n;
    }

private:
    bool Complete() const
    {
        if (m_frame.empty())
            return false;
        if (!(m_frame[0] & 0x80))
            return true;
        if (m_frame.size() < 2)
            return false;
        if (m_frame[1] & 0x80) {
            if (m_frame.size() < 3)
                return false;
            return m_frame.size() == 3 + ((static_cast<size_t>(m_frame[1] & 0x7F) << 8) | m_frame[2]);
        }
        return m_frame.size() == 2u + m_frame[1];
    }

    // Late bytes whose time has come join what can be read.
    void Arrive()
    {
        if (!m_late.empty() && static_cast<int32_t>(m_clock.TickMs() - m_lateAt) >= 0) {
            m_out.insert(m_out.end(), m_late.begin(), m_late.end());
            m_late.clear();
        }
    }

    void Release()
    {
        if (m_pending.empty()) {
            m_replying = m_cut;
            return;
        }
        if (m_delayMs > 0) {
            // a new command does not call it back
            m_late.push_back(m_pending.front());
            m_lateAt = m_clock.TickMs() + m_delayMs;
            m_delayMs = 0;
            m_pending.erase(m_pending.begin());
            if (m_pending.empty())
                m_replying = m_cut;
            return;
        }
        const bool inject = m_midReply && m_midReply->pace == m_paces;
        if (inject && !m_midReply->after)
            m_out.insert(m_out.end(), m_midReply->bytes.begin(), m_midReply->bytes.end());
        m_out.push_back(m_pending.front());
        m_pending.erase(m_pending.begin());
        if (inject && m_midReply->after)
            m_out.insert(m_out.end(), m_midReply->bytes.begin(), m_midReply->bytes.end());
        if (inject)
            m_midReply.reset();
        if (m_pending.empty())
            m_replying = m_cut;
    }

    CFakeState& m_state;
    CTestClock& m_clock;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_pending;
    std::deque<uint8_t> m_out;
    bool m_replying = false;
    bool m_cut = false;
    size_t m_paces = 0;  // pacing bytes of the reply in progress
    uint32_t m_delayMs = 0;
    std::deque<uint8_t> m_late;  // sent, and on the line until m_lateAt
    uint32_t m_lateAt = 0;
    struct MidReply {
        size_t pace;
        std::vector<uint8_t> bytes;
        bool after;
    };
    std::optional<MidReply> m_midReply;
};
