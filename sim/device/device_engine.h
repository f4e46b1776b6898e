#pragma once
// The analyzer's serial protocol: command frames in, paced reply frames out, the command
// set, the recorder and fault injection. Knows nothing of the pty; the host feeds it the
// bytes that arrived and writes the bytes it hands out.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/channel/channel.h"
#include "sim/device/recorder.h"
#include "sim/device/serial_frame.h"

namespace kuvsim {

struct DeviceConfig {
    std::string ident = "KUV-SIM 1";
    uint16_t tickNum = 3125;
    uint16_t tickDen = 48;
    bool lineModel = false;  // pace output as a real line at the current rate would
    size_t bufferCapacity = kDefaultBufferCapacity;
    uint64_t commandTimeoutUs = 250000;  // an incomplete command frame is dropped after this
    uint64_t seed = 1;                   // garbage fault bytes
};

// Replaces the next reply.
enum class FaultKind {
    NoReply,   // nothing at all
    Short,     // a well-formed reply one data byte shorter
    Stall,     // the true length, then only half the data, whatever the pacing
    Oversize,  // a length field of 32767, then zero bytes on pacing
    Garbage,   // a burst of random bytes, unpaced
};
const char* FaultName(FaultKind kind);

struct EngineCounters {
    uint64_t commands = 0;     // complete command frames
    uint64_t badCommands = 0;  // unknown or malformed: no reply
    uint64_t incompleteCommands = 0;
    uint64_t abandonedReplies = 0;  // a new command came before the reply was read
    uint64_t faultsApplied = 0;
};

class CDeviceEngine {
public:
    CDeviceEngine(CSimChannel& channel, const DeviceConfig& config);
    ~CDeviceEngine();
    CDeviceEngine(const CDeviceEngine&) = delete;
    CDeviceEngine& operator=(const CDeviceEngine&) = delete;

    // Bytes that came from the PC at nowUs.
    void Receive(const uint8_t* data, size_t count, uint64_t nowUs);
    // Time-outs (an incomplete command frame).
    void Poll(uint64_t nowUs);
    // Bytes that are due on the line at nowUs are appended to out.
    void TakeOutput(uint64_t nowUs, std::vector<uint8_t>& out);
    // When the next queued byte is due; nothing when none is queued.
    std::optional<uint64_t> NextOutputDue() const;
    // The PC closed the port, or the pty was replaced: forget the partial command, the
    // reply and queued output; the line is back at 19200 baud.
    void LineReset();

    // A status block sent unasked every periodUs (0: never), whatever the PC does: between
    // replies or inside one, as a hostile analyzer might.
    void SetUnaskedPeriod(uint64_t periodUs)
    {
        m_unaskedPeriodUs = periodUs;
        m_nextUnaskedUs = 0;
    }
    uint64_t UnaskedPeriod() const { return m_unaskedPeriodUs; }

    void QueueFault(FaultKind kind, unsigned count = 1);
    void ClearFaults() { m_faults.clear(); }
    const std::deque<FaultKind>& PendingFaults() const { return m_faults; }

    CRecorder& Recorder() { return m_recorder; }
    const CRecorder& Recorder() const { return m_recorder; }
    const EngineCounters& Counters() const { return m_counters; }
    uint32_t BaudRate() const { return m_baud; }
    bool ReplyInProgress() const { return m_replying; }

    void SetTrace(std::function<void(const std::string&)> trace) { m_trace = std::move(trace); }
    // Called with the new baud rate after a rate switch (and 19200 on a line reset).
    void SetRateHook(std::function<void(uint32_t)> hook) { m_rateHook = std::move(hook); }

private:
    void HandleCommand(const SerialCommand& command, uint64_t nowUs);
    // The reply data for a command; nothing when the command gets no reply.
    std::optional<std::vector<uint8_t>> Dispatch(const SerialCommand& command, uint64_t nowUs);
    void BeginReply(std::vector<uint8_t> data, uint64_t nowUs);
    void TraceReplyMeaning(uint8_t code, const std::vector<uint8_t>& data) const;
    void SendNextReplyByte(uint64_t nowUs);
    void Queue(uint8_t byte, uint64_t afterUs);
    void ApplyRate(uint32_t baud);
    uint64_t ByteTimeUs() const;
    void Trace(const std::string& line) const;

    CSimChannel& m_channel;
    DeviceConfig m_config;
    CRecorder m_recorder;
    CCommandFramer m_framer;
    uint64_t m_lastByteUs = 0;
    uint64_t m_rxLineFreeUs = 0;  // line model: when the last received byte "arrived"
    uint64_t m_txLineFreeUs = 0;

    bool m_replying = false;
    std::vector<uint8_t> m_reply;  // length field and data
    size_t m_replySent = 0;
    size_t m_replyLimit = 0;  // bytes that will be sent at most (stall fault)

    struct QueuedByte {
        uint64_t dueUs;
        uint8_t byte;
    };
    std::deque<QueuedByte> m_output;
    std::deque<FaultKind> m_faults;
    uint64_t m_unaskedPeriodUs = 0;
    uint64_t m_nextUnaskedUs = 0;
    uint64_t m_random;
    std::optional<uint32_t> m_pendingRate;
    // Read by a test's thread while the host thread serves the line.
    std::atomic<uint32_t> m_baud{19200};
    EngineCounters m_counters;
    std::function<void(const std::string&)> m_trace;
    std::function<void(uint32_t)> m_rateHook;
};

}  // namespace kuvsim
