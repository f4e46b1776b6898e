#pragma once
// Runs the analyzer: the pty, the protocol engine, the channel and the control channel in
// one single-threaded poll loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/channel/channel.h"
#include "sim/device/control_channel.h"
#include "sim/device/device_engine.h"
#include "sim/device/pty_port.h"

namespace kuvsim {

struct HostOptions {
    DeviceConfig device;
    std::string linkPath;
    int controlIn = 0;                              // -1: no control input
    int controlOut = 1;                             // -1: answers are discarded
    double exitAfterSeconds = 0;                    // 0: run until quit or RequestStop
    int pollTimeoutUs = 1000;                       // longest wait of one loop iteration
    int spinUs = 50;                                // the last stretch before a byte is due is waited out busy
    std::function<void(const std::string&)> trace;  // -v; empty: no trace
};

class CDeviceHost {
public:
    CDeviceHost(std::unique_ptr<CSimChannel> channel, HostOptions options);
    ~CDeviceHost();

    bool Open(std::string& error);
    const std::string& SlavePath() const { return m_pty.SlavePath(); }

    // Runs until quit, RequestStop or the exit-after time.
    void Run();
    // One iteration, waiting at most the poll time-out.
    void RunOnce();
    // Safe from another thread.
    void RequestStop() { m_stop = true; }

    // Channel time of the loop: microseconds since the host was made.
    uint64_t NowUs() const;
    CDeviceEngine& Engine() { return *m_engine; }

private:
    // Writes the engine's bytes that are due at nowUs.
    void WriteDueOutput(uint64_t nowUs);
    void ServicePty(short revents);
    void CheckReopened(uint64_t nowUs);
    void ServiceControl();
    void WriteControl(const std::vector<std::string>& lines);
    void Trace(const std::string& line);
    bool Hangup(std::string& pathOrError);

    std::unique_ptr<CSimChannel> m_channel;
    HostOptions m_options;
    std::unique_ptr<CDeviceEngine> m_engine;
    std::unique_ptr<CControlChannel> m_control;
    CPtyPort m_pty;
    std::chrono::steady_clock::time_point m_start;
    std::atomic<bool> m_stop{false};
    bool m_peerClosed = false;
    uint64_t m_lastReopenCheckUs = 0;
    bool m_controlOpen = true;
    int m_controlFlags = -1;  // the control input's file flags before we made it non-blocking
    std::string m_controlLine;
    std::vector<uint8_t> m_out;  // kept to spare an allocation per iteration
};

}  // namespace kuvsim
