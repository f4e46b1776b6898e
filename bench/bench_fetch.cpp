// Packet fetch over a real pty from kuv-sim with its line model at 115200 baud: packets
// per second, beside what the line allows for the records fetched (every reply byte after
// the first waits for a pacing byte, so a record of n bytes costs 1 + n + 1 + n byte times).

#define KUV_SIM_PATH QUINTAR_BINARY_DIR "/sim/kuv-sim"
#include "tests/e2e/capture_sim_process.h"

#include "app/app_context.h"
#include "app/clock.h"
#include "capture/kuv_doc.h"
#include "link/serial_link.h"
#include "packet/lon_packet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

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
    double seconds = 0;
    for (auto _ : state) {
        if (!link->GetStatus(true) || link->GetStatusBlock().packetsInBuffer == 0) {
            state.SkipWithError("nothing waiting");
            break;
        }
        const size_t before = doc.GetPacketList().GetCount();
        const auto start = std::chrono::steady_clock::now();
        const size_t n = doc.FetchPackets(link->GetFetchBatch());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        packets += n;
        for (size_t i = before; i < doc.GetPacketList().GetCount(); ++i)
            recordBytes += static_cast<size_t>(doc.GetPacketList().GetAt(i)->GetImageLength() - 4);
        if (doc.GetPacketList().GetCount() > 5000)
            doc.DeletePackets(0);
    }
    doc.StopRecording();
    if (packets == 0 || seconds <= 0)
        return;
    const double baud = static_cast<double>(state.range(0));
    const double perRecord = static_cast<double>(recordBytes) / static_cast<double>(packets);
    // command byte, length byte, then a pacing byte and a data byte for every record byte
    const double byteTimes = 2.0 + 2.0 * perRecord;
    state.counters["packets_per_s"] = static_cast<double>(packets) / seconds;
    state.counters["line_packets_per_s"] = baud / 10.0 / byteTimes;
    state.counters["record_bytes"] = perRecord;
}
BENCHMARK(BM_FetchOverPty)->Arg(115200)->Arg(19200)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
