// The serial link's reply handling on arbitrary analyzer replies: identification, status,
// packet records, network messages and ID lists never read or write out of bounds and
// always end (the clock advances on every empty read).

#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/link/serial_link.h"
#include "core/packet/lon_packet.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Hands out the fuzz bytes one read at a time, whatever the PC writes.
class CFuzzTransport : public CByteTransport {
public:
    CFuzzTransport(const uint8_t* data, size_t size, CTestClock& clock) : m_data(data), m_size(size), m_clock(clock) {}
    bool SetBaudRate(int) override { return true; }
    void Write(const uint8_t*, size_t) override {}
    // The fuzz bytes are the replies, in order: none of them is stale.
    size_t DiscardInput(size_t) override { return 0; }
    size_t Read(uint8_t* out, size_t count, int timeoutMs) override
    {
        if (m_pos >= m_size || count == 0) {
            m_clock.AdvanceTicks(static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 1));
            return 0;
        }
        out[0] = m_data[m_pos++];
        return 1;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    CTestClock& m_clock;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemoryProfile profile;
    CTestClock clock;
    clock.SetVirtualSleep(true);
    CSerialLink link(profile, clock);
    link.SetTransportFactory([&](const std::string&, int) -> std::unique_ptr<CByteTransport> {
        return std::make_unique<CFuzzTransport>(data, size, clock);
    });
    if (!link.Open())
        return 0;
    // The purge of Identify would swallow everything: connect by hand instead.
    link.SetConnected(true);
    for (int round = 0; round < 4; ++round) {
        uint8_t buffer[512 + 2];
        const size_t got = link.FetchPacket(buffer, 512);
        if (got)
            link.CreatePacket(1, buffer, got);
        link.GetStatus(true);
        uint8_t message[300];
        link.ReceiveNetMessage(message, sizeof message, 0);
        uint8_t ids[60];
        link.ReadIdList(ids, sizeof ids);
        link.SetConnected(true);
    }
    link.Identify();
    return 0;
}
