// Packet fetch over a real pty from kuv-sim with its line model, at each rate the analyzer
// offers: packets per second, beside what the line allows for the records fetched, and the
// fraction of it reached. The line carries the command byte and the first length byte, then
// a pacing byte and a reply byte for every further byte of the reply, so a record of n bytes
// with a one-byte length field costs 1 + 1 + 2n byte times of 10 bits.

#define KUV_SIM_PATH QUINTAR_BINARY_DIR "/sim/kuv-sim"
#include "tests/e2e/capture_sim_process.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/capture/kuv_doc.h"
#include "core/link/serial_link.h"
#include "core/packet/lon_packet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The serial port with a stopwatch on each paced byte: from the pacing byte's write to the
// reply byte's arrival.
class CTimedPort : public CByteTransport {
public:
    explicit CTimedPort(std::unique_ptr<CSerialPort> port) : m_port(std::move(port)) {}

    bool SetBaudRate(int baud) override { return m_port->SetBaudRate(baud); }
    void Write(const uint8_t* data, size_t count) override
    {
        m_paced = count == 1 && data[0] == 0x00;
        if (m_paced)
            m_pacedAt = Clock::now();
        m_port->Write(data, count);
    }
    size_t Read(uint8_t* data, size_t count, int timeoutMs) override
    {
        const size_t n = m_port->Read(data, count, timeoutMs);
        if (n == 1 && m_paced && m_recording)
            m_roundTrips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - m_pacedAt).count());
        if (n != 0)
            m_paced = false;
        return n;
    }
    bool IsBroken() const override { return m_port->IsBroken(); }

    void SetRecording(bool on) { m_recording = on; }
    std::vector<double>& RoundTrips() { return m_roundTrips; }

private:
    std::unique_ptr<CSerialPort> m_port;
    bool m_paced = false;
    bool m_recording = false;
    Clock::time_point m_pacedAt;
    std::vector<double> m_roundTrips;
};

// Byte times on the line of one fetch exchange that returns a record of n bytes.
double FetchByteTimes(size_t n)
{
    const size_t lengthField = n < 128 ? 1 : 2;
    return 1.0 + 1.0 + 2.0 * static_cast<double>(lengthField - 1) + 2.0 * static_cast<double>(n);
}

void BM_FetchOverPty(benchmark::State& state)
{
    CCaptureSim sim;
    if (!sim.Start({"--line-model", "--rate", "400", "--seed", "2", "--buffer", "65535"})) {
        state.SkipWithError("kuv-sim did not start");
        return;
    }
    CAppContext context;
    auto owned = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
    CSerialLink* link = owned.get();
    link->SetDevicePath(sim.Path());
    link->SetBaudOverride(static_cast<int>(state.range(0)));
    CTimedPort* timed = nullptr;
    link->SetTransportFactory([&timed](const std::string& path, int baud) -> std::unique_ptr<CByteTransport> {
        auto port = std::make_unique<CSerialPort>();
        if (!port->Open(path, baud))
            return nullptr;
        auto wrapped = std::make_unique<CTimedPort>(std::move(port));
        timed = wrapped.get();
        return wrapped;
    });
    context.SetLink(std::move(owned));
    link->Initialize();
    link->Identify();
    if (!link->IsConnected()) {
        state.SkipWithError("no connection");
        return;
    }
    CKuvDoc doc(context);
    doc.OnNewDocument();
    doc.StartRecording(1);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // let the analyzer fill up

    size_t packets = 0, recordBytes = 0;
    double seconds = 0, byteTimes = 0;
    for (auto _ : state) {
        if (!link->GetStatus(true) || link->GetStatusBlock().packetsInBuffer == 0) {
            state.SkipWithError("nothing waiting");
            break;
        }
        const size_t before = doc.GetPacketList().GetCount();
        timed->SetRecording(true);
        const auto start = Clock::now();
        const size_t n = doc.FetchPackets(link->GetFetchBatch());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        timed->SetRecording(false);
        packets += n;
        for (size_t i = before; i < doc.GetPacketList().GetCount(); ++i) {
            const size_t bytes = static_cast<size_t>(doc.GetPacketList().GetAt(i)->GetImageLength() - 4);
            recordBytes += bytes;
            byteTimes += FetchByteTimes(bytes);
        }
        if (doc.GetPacketList().GetCount() > 5000)
            doc.DeletePackets(0);
    }
    doc.StopRecording();
    if (packets == 0 || seconds <= 0)
        return;
    const double baud = static_cast<double>(state.range(0));
    const double measured = static_cast<double>(packets) / seconds;
    const double allowed = baud / 10.0 / (byteTimes / static_cast<double>(packets));
    state.counters["packets_per_s"] = measured;
    state.counters["line_packets_per_s"] = allowed;
    state.counters["fraction"] = measured / allowed;
    state.counters["record_bytes"] = static_cast<double>(recordBytes) / static_cast<double>(packets);
    // time above the line's per byte round trip (pacing byte out, reply byte back)
    const double roundTrips = byteTimes / 2.0;
    state.counters["overhead_us_per_round_trip"] = (seconds - byteTimes * 10.0 / baud) / roundTrips * 1e6;
    // the typical round trip, without the stalls of a busy machine that weigh on the mean
    std::vector<double>& trips = timed->RoundTrips();
    if (!trips.empty()) {
        std::nth_element(trips.begin(), trips.begin() + static_cast<long>(trips.size() / 2), trips.end());
        state.counters["median_overhead_us_per_round_trip"] = trips[trips.size() / 2] - 2.0 * 1e7 / baud;
    }
}
BENCHMARK(BM_FetchOverPty)
    ->Arg(19200)
    ->Arg(38400)
    ->Arg(57600)
    ->Arg(115200)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor under the fetch's overhead: a bare pty round trip of one byte whose answer is
// held back two byte times, the way the simulator's line model holds a reply byte (sleep
// with a small timer slack, the last 50 us spun). What a round trip takes beyond the two
// byte times is the kernel's pty path and the wake-ups on both sides.
void BM_PtyRoundTrip(benchmark::State& state)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        state.SkipWithError("no pty slave");
        return;
    }
    for (int fd : {master, slave}) {
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &tio);
    }
    const auto hold = std::chrono::microseconds(2 * (10000000 / state.range(0)));
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            uint8_t b;
            if (::read(master, &b, 1) != 1)
                continue;
            const auto due = Clock::now() + hold;
            const auto wake = due - std::chrono::microseconds(50);
            const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count();
            if (ahead > 0) {
                const timespec t{0, static_cast<long>(ahead)};
                ppoll(nullptr, 0, &t, nullptr);
            }
            while (Clock::now() < due) {}
            (void)::write(master, &b, 1);
        }
    });
    constexpr int kTrips = 500;
    std::vector<double> trips;
    for (auto _ : state) {
        for (int i = 0; i < kTrips; ++i) {
            const auto start = Clock::now();
            uint8_t b = 0;
            (void)::write(slave, &b, 1);
            for (;;) {
                pollfd p{slave, POLLIN, 0};
                if (poll(&p, 1, 1000) <= 0 || ::read(slave, &b, 1) == 1)
                    break;
            }
            trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    stop = true;
    echo.join();
    ::close(slave);
    ::close(master);
    if (trips.empty())
        return;
    const double holdUs = static_cast<double>(hold.count());
    double total = 0;
    for (double t : trips)
        total += t;
    state.counters["overhead_us_per_round_trip"] = total / static_cast<double>(trips.size()) - holdUs;
    std::nth_element(trips.begin(), trips.begin() + static_cast<long>(trips.size() / 2), trips.end());
    state.counters["median_overhead_us_per_round_trip"] = trips[trips.size() / 2] - holdUs;
}
BENCHMARK(BM_PtyRoundTrip)
    ->Arg(19200)
    ->Arg(38400)
    ->Arg(57600)
    ->Arg(115200)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
