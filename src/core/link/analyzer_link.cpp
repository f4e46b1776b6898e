#include "core/link/analyzer_link.h"

#include "core/base/clock.h"
#include "core/packet/nm_codes.h"

#include <cstdio>
#include <cstring>

CAnalyzerLink::CAnalyzerLink(CClock& clock) : m_clock(clock)
{
    m_lastStatusTime = m_clock.TickMs();
}

CAnalyzerLink::~CAnalyzerLink() = default;

uint32_t CAnalyzerLink::GetPacketRate()
{
    return PacketRate(1000);
}

uint32_t CAnalyzerLink::PacketRate(uint32_t timeBase)
{
    const uint16_t d = static_cast<uint16_t>(m_status.packetCounter - m_ratePacketCounter);
    const uint32_t t = m_rateAnalyzerTime;
    const uint32_t span = m_status.analyzerTime - t;
    uint32_t rate = 0;
    if (d != 0 && t != 0 && span != 0)
        rate = static_cast<uint32_t>(static_cast<uint32_t>(d) * timeBase) / span;
    m_ratePacketCounter = m_status.packetCounter;
    m_rateAnalyzerTime = m_status.analyzerTime;
    return rate;
}

void CAnalyzerLink::Failed(std::string text)
{
    if (!text.empty())
        Trace(text);
    m_failure = std::move(text);
}

size_t CAnalyzerLink::ReadIdList(uint8_t*, size_t)
{
    return 0;
}

bool CAnalyzerLink::GetStatus(bool)
{
    return true;
}

bool CAnalyzerLink::SetConnected(bool flag)
{
    const bool previous = m_connected;
    m_connected = flag;
    return previous;
}

bool CAnalyzerLink::Initialize()
{
    const bool opened = Open();
    if (opened)
        ReadOwnNeuronId();
    return opened;
}

bool CAnalyzerLink::ReadOwnNeuronId()
{
    if (!m_localRequest)
        return false;
    // The Neuron ID: 6 bytes at the start of the read-only data.
    uint8_t buffer[64] = {kNmReadMemory, kNmMemoryReadOnly, 0x00, 0x00, 0x06};
    const uint16_t n = m_localRequest(buffer, 5, sizeof buffer);
    if (n < 7)
        return false;
    std::memcpy(m_ownNeuronId.data(), buffer + 1, 6);
    return true;
}

void CAnalyzerLink::GetOwnNeuronId(uint8_t* destination) const
{
    if (destination)
        std::memcpy(destination, m_ownNeuronId.data(), 6);
}

std::string CAnalyzerLink::GetOwnNeuronIdText() const
{
    char text[13];
    for (size_t i = 0; i < 6; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", m_ownNeuronId[i]);
    return std::string(text, 12);
}

bool CAnalyzerLink::StartRecording(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t startTime)
{
    if (mode == 2) {
        ClearFilters();
        uint8_t ignoreFailed[256 + 2] = {0xA1, 0x08, 0x00, 0x02, 0x02, 0x30, 0x00, 0x12, 0x70, 0x10};
        if (Exchange(ignoreFailed, 256) == 0)
            return false;
        uint8_t showRetries[256 + 2] = {0xA1, 0x05, 0x01, 0x01, 0x01, 0x40, 0x40};
        if (Exchange(showRetries, 256) == 0)
            return false;
        mode = 1;
    }
    if (!Start(occurrences, postTrigger, mode, startTime))
        return false;
    m_status.recording = 1;
    return true;
}

void CAnalyzerLink::PrepareAnalyzerNode()
{
    if (m_prepareNode)
        m_prepareNode(*this);
}

CExchangeDeadline::CExchangeDeadline(CAnalyzerLink& link, uint32_t tick)
    : m_link(link), m_previous(link.GetExchangeDeadline())
{
    // the earlier of the two, on ticks that wrap
    if (m_previous && static_cast<int32_t>(*m_previous - tick) < 0)
        tick = *m_previous;
    m_link.SetExchangeDeadline(tick);
}
