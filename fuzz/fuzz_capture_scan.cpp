// A whole session through the serial link against an analyzer whose replies come from
// the fuzz input: connect, record, fetch while recording, stop and fetch what is left,
// save; then scan and upload the network. Every loop above the frame exchange must end
// on whatever the device answers.
//
// Input: chunks of [selector][count][count bytes]. The selector picks the command whose
// next reply the bytes are (length field included, sent as they are); selector 7 makes
// them unasked bytes sent at once. A command without a scripted reply left gets a
// well-behaved default, so the session goes on after the input ends.

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/capture/scan_run.h"
#include "core/report/report_log.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kCommands[7] = {0x7F, 0x91, 0x43, 0x41, 0x44, 0x10, 0x90};

int CommandSlot(uint8_t command)
{
    for (int i = 0; i < 7; ++i)
        if (kCommands[i] == command)
            return i;
    return -1;
}

Bytes DefaultReply(uint8_t command)
{
    switch (command) {
    case 0x7F: return {10, 'K', 'U', 'V', '-', 'F', 'U', 'Z', 'Z', 0, 0};
    case 0x91: return {4, 0x0C, 0x35, 0x00, 0x30};
    case 0x43: {
        Bytes status(17, 0);
        status[0] = 16;
        return status;
    }
    default: return {0};
    }
}

// The device: parses command frames, answers each with its next reply, and sends every
// reply byte after the first on a pacing byte. A byte on the line costs a millisecond of
// the test clock, an empty read its time-out.
class CScriptedDevice : public CByteTransport {
public:
    CScriptedDevice(const uint8_t* data, size_t size, CTestClock& clock) : m_clock(clock)
    {
        size_t at = 0;
        while (at + 2 <= size) {
            const uint8_t selector = data[at] % 8;
            const size_t count = std::min<size_t>(data[at + 1], size - at - 2);
            Bytes bytes(data + at + 2, data + at + 2 + count);
            at += 2 + count;
            if (selector == 7)
                m_unasked.push_back(std::move(bytes));
            else
                m_replies[selector].push_back(std::move(bytes));
        }
    }

    bool SetBaudRate(int) override { return true; }

    void Write(const uint8_t* data, size_t count) override
    {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t b = data[i];
            m_clock.AdvanceTicks(1);
            if (m_replying && b == 0x00) {
                Release();
                continue;
            }
            m_replying = false;
            m_pending.clear();
            m_frame.push_back(b);
            if (!Complete())
                continue;
            const uint8_t command = m_frame[0];
            m_frame.clear();
            const int slot = CommandSlot(command);
            if (slot >= 0 && !m_replies[slot].empty()) {
                m_pending.assign(m_replies[slot].front().begin(), m_replies[slot].front().end());
                m_replies[slot].pop_front();
            } else {
                m_pending = DefaultReply(command);
            }
            m_replying = true;
            Release();
            if (!m_unasked.empty()) {
                m_out.insert(m_out.end(), m_unasked.front().begin(), m_unasked.front().end());
                m_unasked.pop_front();
            }
        }
    }

    size_t Read(uint8_t* data, size_t count, int timeoutMs) override
    {
        if (m_out.empty() || count == 0) {
            m_clock.AdvanceTicks(static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 1));
            return 0;
        }
        size_t n = 0;
        while (n < count && !m_out.empty()) {
            data[n++] = m_out.front();
            m_out.pop_front();
        }
        return n;
    }

    size_t DiscardInput(size_t maxBytes) override
    {
        const size_t n = std::min(maxBytes, m_out.size());
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<long>(n));
        return n;
    }

private:
    bool Complete() const
    {
        if (!(m_frame[0] & 0x80))
            return true;
        if (m_frame.size() < 2)
            return false;
        if (m_frame[1] & 0x80)
            return m_frame.size() >= 3 &&
                   m_frame.size() == 3 + ((static_cast<size_t>(m_frame[1] & 0x7F) << 8) | m_frame[2]);
        return m_frame.size() == 2u + m_frame[1];
    }

    void Release()
    {
        if (m_pending.empty()) {
            m_replying = false;
            return;
        }
        m_out.push_back(m_pending.front());
        m_pending.erase(m_pending.begin());
    }

    CTestClock& m_clock;
    std::array<std::deque<Bytes>, 7> m_replies;
    std::deque<Bytes> m_unasked;
    Bytes m_frame;
    Bytes m_pending;
    std::deque<uint8_t> m_out;
    bool m_replying = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto clock = std::make_shared<CTestClock>();
    clock->SetVirtualSleep(true);
    CAppContext context(std::make_shared<CMemoryProfile>(), clock);
    context.SetReportLog(std::make_shared<CReportLog>());
    auto owned = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
    CSerialLink* link = owned.get();
    link->SetTransportFactory([&](const std::string&, int) -> std::unique_ptr<CByteTransport> {
        return std::make_unique<CScriptedDevice>(data, size, *clock);
    });
    CNetMgmt::InstallLocalRequest(*link, context.Timers());
    context.SetLink(std::move(owned));
    if (!link->Initialize())
        return 0;
    link->Identify();

    CKuvDoc doc(context);
    doc.OnNewDocument();
    if (link->IsConnected()) {
        context.SetAutoFetch(true);
        doc.StartRecording(1);
        for (int tick = 0; tick < 3 && link->IsConnected(); ++tick)
            AutoFetchTick(context);
        if (link->IsConnected()) {
            link->StopRecording();
            doc.FetchAfterStop(SIZE_MAX);
        }
        doc.StopLog();
        doc.SaveBytes();
    }

    if (!link->IsConnected())
        link->Identify();
    if (link->IsConnected()) {
        CScanRun run(doc);
        if (run.OnScanUpload(run.GetControls()) == CScanRun::ECommand::Started)
            while (run.Tick() == CScanRun::ETick::Running) {}
        doc.SaveBytes();
    }
    return 0;
}
