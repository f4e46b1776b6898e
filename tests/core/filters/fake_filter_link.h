#pragma once
// An analyzer link that records the command frames it is given and answers each with an
// empty reply, or fails the commands the test names.

#include "core/base/clock.h"
#include "core/link/analyzer_link.h"

#include <cstdint>
#include <set>
#include <vector>

class CLON_Packet;

class CFakeFilterLink : public CAnalyzerLink {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit CFakeFilterLink(CClock& clock) : CAnalyzerLink(clock) { SetConnected(true); }

    std::unique_ptr<CLON_Packet> CreatePacket(int32_t, const uint8_t*, size_t) override;
    size_t Exchange(uint8_t* buffer, size_t maxReply) override
    {
        const size_t length = (buffer[0] & 0x80) == 0   ? 1
                              : (buffer[1] & 0x80) != 0 ? 3 + (((buffer[1] & 0x7F) << 8) | buffer[2])
                                                        : 2 + static_cast<size_t>(buffer[1]);
        m_sent.emplace_back(buffer, buffer + length);
        m_maxReplies.push_back(maxReply);
        if (m_failAt.count(m_sent.size() - 1) != 0)
            return 0;
        buffer[0] = 0;  // empty reply: the length field alone
        return 1;
    }
    bool ClearFilters() override
    {
        uint8_t clear[22] = {0xA1, 0x00};
        return Exchange(clear, 20) != 0;
    }
    size_t FetchPacket(uint8_t*, size_t) override { return 0; }
    size_t TransferFrame(const uint8_t*, uint8_t*, size_t) override { return 0; }
    bool SendNetMessage(const uint8_t*, size_t) override { return false; }
    int ReceiveNetMessage(uint8_t*, size_t, uint32_t) override { return 0; }
    bool StopRecording() override { return true; }
    bool Start(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t) override
    {
        m_starts.push_back({occurrences, postTrigger, mode});
        return true;
    }

    void SetFiltersStatus(uint8_t flag) { m_status.filters = flag; }

    struct StartCall {
        uint16_t occurrences;
        uint16_t postTrigger;
        uint8_t mode;
    };
    std::vector<Bytes> m_sent;
    std::vector<size_t> m_maxReplies;
    std::vector<StartCall> m_starts;
    std::set<size_t> m_failAt;  // indices into m_sent that fail
};
