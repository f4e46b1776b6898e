#include "sim/device/device_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kuvsim {

namespace {
constexpr uint64_t kReopenCheckUs = 5000;
constexpr size_t kMaxControlLine = 4096;
}  // namespace

CDeviceHost::CDeviceHost(std::unique_ptr<CSimChannel> channel, HostOptions options)
    : m_channel(std::move(channel)), m_options(std::move(options)), m_start(std::chrono::steady_clock::now())
{
    m_engine = std::make_unique<CDeviceEngine>(*m_channel, m_options.device);
    if (m_options.trace) {
        m_engine->SetTrace([this](const std::string& line) { Trace(line); });
        m_channel->SetTrace([this](const std::string& line) { Trace("channel: " + line); });
    }
    m_engine->SetRateHook([this](uint32_t baud) { m_pty.SetSpeed(baud); });
    CControlChannel::Hooks hooks;
    hooks.hangup = [this](std::string& result) { return Hangup(result); };
    hooks.quit = [this] { m_stop = true; };
    m_control = std::make_unique<CControlChannel>(*m_engine, *m_channel, std::move(hooks));
    m_controlOpen = m_options.controlIn >= 0;
    if (m_controlOpen) {
        m_controlFlags = fcntl(m_options.controlIn, F_GETFL);
        if (m_controlFlags >= 0)
            fcntl(m_options.controlIn, F_SETFL, m_controlFlags | O_NONBLOCK);
    }
}

CDeviceHost::~CDeviceHost()
{
    if (m_controlFlags >= 0)
        fcntl(m_options.controlIn, F_SETFL, m_controlFlags);
    m_channel->SetTrace(nullptr);
    m_engine.reset();  // detaches the frame sink before the channel goes
}

bool CDeviceHost::Open(std::string& error)
{
    return m_pty.Open(m_options.linkPath, error);
}

uint64_t CDeviceHost::NowUs() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start).count());
}

void CDeviceHost::Trace(const std::string& line)
{
    if (!m_options.trace)
        return;
    char stamp[32];
    const uint64_t now = NowUs();
    std::snprintf(stamp, sizeof stamp, "[%8.3f] ", static_cast<double>(now) / 1e6);
    m_options.trace(stamp + line);
}

void CDeviceHost::Run()
{
    // Line-model waits are short (a byte time at 115200 baud is 87 us): without this the
    // kernel may let each of them run tens of microseconds long.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const uint64_t endUs =
        m_options.exitAfterSeconds > 0 ? static_cast<uint64_t>(m_options.exitAfterSeconds * 1e6) : UINT64_MAX;
    while (!m_stop && NowUs() < endUs)
        RunOnce();
}

void CDeviceHost::WriteDueOutput(uint64_t nowUs)
{
    m_out.clear();
    m_engine->TakeOutput(nowUs, m_out);
    if (!m_out.empty() && !m_peerClosed && !m_pty.Write(m_out.data(), m_out.size()))
        Trace("write to the pty failed");
}

void CDeviceHost::RunOnce()
{
    // A byte that is due goes out before any other work of the iteration.
    uint64_t now = NowUs();
    WriteDueOutput(now);
    m_channel->RunUntil(now);
    m_engine->Poll(now);

    if (m_peerClosed)
        CheckReopened(now);

    pollfd fds[2];
    nfds_t count = 0;
    int ptyIndex = -1;
    int controlIndex = -1;
    if (!m_peerClosed && m_pty.IsOpen()) {
        ptyIndex = static_cast<int>(count);
        fds[count++] = pollfd{m_pty.Fd(), POLLIN, 0};
    }
    if (m_controlOpen) {
        controlIndex = static_cast<int>(count);
        fds[count++] = pollfd{m_options.controlIn, POLLIN, 0};
    }

    // Sleep until shortly before the next due byte; the rest is waited out busy below, as
    // a sleep that ends a few tens of microseconds late costs a good part of a byte time.
    const uint64_t spinUs = static_cast<uint64_t>(std::max(m_options.spinUs, 0));
    uint64_t waitUs = static_cast<uint64_t>(std::max(m_options.pollTimeoutUs, 0));
    now = NowUs();
    if (auto due = m_engine->NextOutputDue())
        waitUs = *due > now + spinUs ? std::min(waitUs, *due - now - spinUs) : 0;
    timespec timeout{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
    const int ready = ppoll(fds, count, &timeout, nullptr);
    if (ready > 0) {
        if (ptyIndex >= 0 && fds[ptyIndex].revents)
            ServicePty(fds[ptyIndex].revents);
        if (controlIndex >= 0 && fds[controlIndex].revents)
            ServiceControl();
        return;
    }
    if (auto due = m_engine->NextOutputDue()) {
        if (*due <= NowUs() + spinUs) {
            while (NowUs() < *due) {}
            WriteDueOutput(NowUs());
        }
    }
}

void CDeviceHost::ServicePty(short revents)
{
    uint8_t buffer[512];
    bool closed = (revents & (POLLHUP | POLLERR)) != 0;
    if (revents & POLLIN) {
        for (;;) {
            const long n = m_pty.Read(buffer, sizeof buffer);
            if (n > 0) {
                m_engine->Receive(buffer, static_cast<size_t>(n), NowUs());
                WriteDueOutput(NowUs());
                continue;
            }
            if (n < 0)
                closed = true;
            break;
        }
    }
    if (closed && m_pty.PeerClosed()) {
        m_peerClosed = true;
        m_lastReopenCheckUs = NowUs();
        m_engine->LineReset();
        m_pty.MakeRaw();
        Trace("the PC closed the port");
    }
}

void CDeviceHost::CheckReopened(uint64_t nowUs)
{
    if (nowUs < m_lastReopenCheckUs + kReopenCheckUs)
        return;
    m_lastReopenCheckUs = nowUs;
    if (m_pty.PeerClosed())
        return;
    m_peerClosed = false;
    m_pty.Flush();
    m_engine->LineReset();
    Trace("the PC opened the port");
}

bool CDeviceHost::Hangup(std::string& pathOrError)
{
    if (!m_pty.Recreate(pathOrError))
        return false;
    m_peerClosed = false;
    m_engine->LineReset();
    pathOrError = m_pty.SlavePath();
    Trace("hung up; new pty " + pathOrError);
    return true;
}

void CDeviceHost::ServiceControl()
{
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(m_options.controlIn, buffer, sizeof buffer);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (c == '\n') {
                    std::string line;
                    line.swap(m_controlLine);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    if (line.size() > kMaxControlLine)
                        WriteControl({"error: line too long"});
                    else
                        WriteControl(m_control->Execute(line));
                    if (m_stop)
                        return;
                } else if (m_controlLine.size() <= kMaxControlLine) {
                    m_controlLine.push_back(c);
                }
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // End of the control input: the simulator keeps running without it.
        m_controlOpen = false;
        return;
    }
}

void CDeviceHost::WriteControl(const std::vector<std::string>& lines)
{
    if (m_options.controlOut < 0 || lines.empty())
        return;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_options.controlOut, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

}  // namespace kuvsim
