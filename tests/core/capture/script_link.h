#pragma once
// An analyzer link that hands out scripted serial packet records, for document tests.

#include "core/base/clock.h"
#include "core/link/analyzer_link.h"
#include "core/packet/lon_packet.h"

#include <cstring>
#include <deque>
#include <vector>

// A serial packet record: time stamp ticks, status, frame bytes, flags.
inline std::vector<uint8_t> SerialRecord(uint64_t ticks, uint8_t status, const std::vector<uint8_t>& frame,
                                         uint8_t flags = 0)
{
    std::vector<uint8_t> r;
    for (int i = 5; i >= 0; --i)
        r.push_back(static_cast<uint8_t>(ticks >> (8 * i)));
    r.push_back(status);
    r.insert(r.end(), frame.begin(), frame.end());
    r.push_back(flags);
    return r;
}

// A good unacknowledged broadcast frame: layer-2 header, NPDU, source 1/5, subnet 0, data.
inline std::vector<uint8_t> BroadcastFrame(uint8_t code = 0x70)
{
    return {0x00, 0x30, 0x01, 0x85, 0x00, code, 0x01, 0x02};
}

class CScriptLink : public CAnalyzerLink {
public:
    explicit CScriptLink(CClock& clock) : CAnalyzerLink(clock)
    {
        m_deviceKind = EDeviceKind::Serial;
        m_connected = true;
    }

    std::deque<std::vector<uint8_t>> records;  // what FetchPacket hands out
    size_t failAfter = SIZE_MAX;               // FetchPacket fails after this many
    size_t fetchCalls = 0;
    size_t statusCalls = 0;
    bool statusOk = true;
    std::vector<std::vector<uint8_t>> starts;  // (mode, occurrences, post-trigger) of Start
    int stops = 0;
    // A device that hands out empty records forever and never counts its buffer down.
    bool endless = false;
    uint32_t fetchCostMs = 0;  // the clock moves on this much per fetched record

    void SetWaiting(uint16_t inBuffer, uint16_t toTrigger = 0)
    {
        m_status.packetsInBuffer = inBuffer;
        m_status.packetsToTrigger = toTrigger;
    }

    std::unique_ptr<CLON_Packet> CreatePacket(int32_t number, const uint8_t* reply, size_t length) override
    {
        return CLON_Packet::FromSerialRecord(number, reply + 1, length - 1, 3125, 48);
    }
    size_t Exchange(uint8_t*, size_t) override { return m_connected ? 1 : 0; }
    bool ClearFilters() override { return m_connected; }
    bool SendNetMessage(const uint8_t*, size_t) override { return false; }
    size_t FetchPacket(uint8_t* buffer, size_t maxReply) override
    {
        ++fetchCalls;
        if (fetchCostMs)
            static_cast<CTestClock&>(m_clock).AdvanceTicks(fetchCostMs);
        if (endless && m_connected) {
            buffer[0] = 0;
            return 1;
        }
        if (!m_connected || fetchCalls > failAfter || records.empty()) {
            m_connected = false;
            return 0;
        }
        std::vector<uint8_t> r = records.front();
        records.pop_front();
        if (r.size() > maxReply || r.size() > 127)
            return 0;
        buffer[0] = static_cast<uint8_t>(r.size());
        std::memcpy(buffer + 1, r.data(), r.size());
        if (m_status.packetsInBuffer)
            --m_status.packetsInBuffer;
        return r.size() + 1;
    }
    int ReceiveNetMessage(uint8_t*, size_t, uint32_t) override { return 0; }
    size_t TransferFrame(const uint8_t*, uint8_t*, size_t) override { return 0; }
    bool GetStatus(bool) override
    {
        ++statusCalls;
        return statusOk && m_connected;
    }
    bool StopRecording() override
    {
        ++stops;
        if (!m_connected)
            return false;
        m_status.recording = 0;
        return true;
    }
    bool Start(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t) override
    {
        starts.push_back({mode, static_cast<uint8_t>(occurrences), static_cast<uint8_t>(postTrigger)});
        return m_connected;
    }

    void SetRecordingFlag(bool on) { m_status.recording = on; }
};
