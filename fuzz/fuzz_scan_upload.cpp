// The node upload on arbitrary node answers: every request gets a success response whose
// data comes from the fuzz bytes (read-only data, status, domains, NV tables, the
// self-identification structure), so the upload never reads or writes out of bounds and
// always ends.

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/scan.h"
#include "core/report/report_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

class CFuzzLink : public CAnalyzerLink {
public:
    CFuzzLink(CTestClock& clock, const uint8_t* data, size_t size)
        : CAnalyzerLink(clock), m_clock(clock), m_data(data), m_size(size)
    {
        SetConnected(true);
    }

    std::unique_ptr<CLON_Packet> CreatePacket(int32_t, const uint8_t*, size_t) override { return nullptr; }
    size_t Exchange(uint8_t*, size_t) override { return 0; }
    bool ClearFilters() override { return false; }
    size_t FetchPacket(uint8_t*, size_t) override { return 0; }
    size_t TransferFrame(const uint8_t*, uint8_t*, size_t) override { return 0; }
    bool StopRecording() override { return false; }
    bool Start(uint16_t, uint16_t, uint8_t, int64_t) override { return false; }

    size_t ReadIdList(uint8_t* destination, size_t maxLength) override
    {
        if (m_idLists++ > 0 || !destination)
            return 0;
        // Two Neuron IDs taken from the input's start.
        const size_t length = std::min<size_t>({12, maxLength, m_size});
        std::memcpy(destination, m_data, length);
        m_pos = length;
        return length / 6;
    }

    bool SendNetMessage(const uint8_t* message, size_t capacity) override
    {
        if (capacity < 2 || static_cast<size_t>(message[1]) + 2 > capacity)
            return false;
        m_queue.clear();
        if (m_pos >= m_size)
            return true;  // no answer: the transaction times out
        // One byte chooses the answer's length and kind, the bytes after it are its data.
        const uint8_t control = m_data[m_pos++];
        const size_t length = std::min<size_t>(control & 0x7F, m_size - m_pos);
        std::vector<uint8_t> r(16, 0);
        r[0] = 0x16;
        r[2] = message[2] & 0x0F;
        r[3] = 0x01;
        const int code = message[1] >= 15 ? message[16] : 0;
        r.push_back(static_cast<uint8_t>(CNetMgmt::ExpectedResponseCode(code) & ((control & 0x80) ? ~0x20 : 0xFF)));
        r.insert(r.end(), m_data + m_pos, m_data + m_pos + length);
        m_pos += length;
        r[4] = static_cast<uint8_t>(r.size() - 16);
        r[1] = static_cast<uint8_t>(r.size() - 2);
        m_queue.push_back(r);
        std::vector<uint8_t> done(16, 0);
        done[0] = 0x16;
        done[1] = 14;
        done[2] = r[2];
        done[3] = 0x10;
        m_queue.push_back(done);
        return true;
    }

    int ReceiveNetMessage(uint8_t* buffer, size_t capacity, uint32_t timeoutMs) override
    {
        if (m_queue.empty()) {
            m_clock.AdvanceTicks(timeoutMs);
            return 1;
        }
        std::vector<uint8_t> m = std::move(m_queue.front());
        m_queue.pop_front();
        const size_t n = std::min(m.size(), capacity);
        std::memcpy(buffer, m.data(), n);
        return static_cast<int>(n);
    }

private:
    CTestClock& m_clock;
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int m_idLists = 0;
    std::deque<std::vector<uint8_t>> m_queue;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto clock = std::make_shared<CTestClock>();
    CAppContext context(std::make_shared<CMemoryProfile>(), clock);
    context.SetReportLog(std::make_shared<CReportLog>());
    context.SetTestLog(true);
    context.SetLink(std::make_unique<CFuzzLink>(*clock, data, size));
    CKuvDoc doc(context);
    doc.GetScanOptions().uploadOnly = true;
    CNetworkScan scan(doc);
    if (!scan.ScanStep(0))
        return 0;
    for (int step = 1; step <= doc.GetNodeList().GetCount(); ++step)
        scan.ScanStep(step);
    return 0;
}
