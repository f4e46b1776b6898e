// Scan and upload of the demo network, as quintar scan runs it, against the channel time
// the scan's frames took on the simulated channel (its busy time: preamble to CRC of every
// frame, CSMA gaps and idle time left out). The channel runs in real time, so the ratio
// wall / channel says how much of the scan is spent with the channel idle: frames waiting
// for channel access, the nodes' processing, transaction timers waited out, and the link
// (serial line time with its pacing, the PC's polling).
//
// Counters per part (scan_ the whole scan, fastscan_ step 0, upload_ the node uploads):
// wall_s, channel_s (busy time), wall_per_channel, frames; over the serial link also
// csma_wait_s (the frames' summed access wait) and serial_cmds (commands the PC sent).
//
// The network is the built-in demo network without traffic and without CRC errors or
// fragments, so that every frame counted is one the scan caused. Over the serial link the
// channel's own counters (the control channel's "counters") give the busy time and the
// frames' CSMA access wait; the driver link has no control channel, so there the analyzer
// records during the scan and the busy time is summed from the recorded frames.

#define KUV_SIM_PATH QUINTAR_BINARY_DIR "/sim/kuv-sim"
#include "tests/e2e/capture_sim_process.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/device/device_link.h"
#include "core/link/driver_link.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/node_db.h"
#include "core/capture/scan_run.h"
#include "core/packet/lon_packet.h"
#include "core/report/report_log.h"
#include "sim/channel/network_file.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBitUs = 12.8;       // 78.125 kbit/s
constexpr double kPreambleBits = 19;  // bit sync, byte sync, end code

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The demo network without CRC errors and fragments, in a file of its own.
class CQuietNetwork {
public:
    CQuietNetwork()
    {
        char dir[] = "/tmp/quintar_bench_scan_XXXXXX";
        if (!::mkdtemp(dir))
            return;
        m_dir = dir;
        nlohmann::json net = nlohmann::json::parse(kuvsim::DemoNetworkJson());
        net["crcErrorRate"] = 0;
        net["shortFrameRate"] = 0;
        std::ofstream(m_dir + "/quiet.json") << net.dump(2);
        m_path = m_dir + "/quiet.json";
    }
    ~CQuietNetwork()
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
        if (!m_dir.empty())
            ::rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

// What the channel and the device have counted so far.
struct SChannelCount {
    double busyUs = 0;
    double accessWaitUs = 0;
    double frames = 0;
    double serialCommands = 0;
};

// Time on the wire of a recorded frame: preamble and end code, the frame and its CRC.
double WireUs(const CLON_Packet& packet)
{
    const int beforeCrc = std::max(packet.GetFrameLength() - packet.GetTrailingCount(), 0);
    return kBitUs * (kPreambleBits + 8.0 * (beforeCrc + 2));
}

// Wall time and channel use of one part of the scan, summed over its runs.
struct SPhase {
    double wallS = 0;
    double busyUs = 0;
    double accessWaitUs = 0;
    double frames = 0;
    double serialCommands = 0;

    void Add(double wall, const SChannelCount& before, const SChannelCount& after)
    {
        wallS += wall;
        busyUs += after.busyUs - before.busyUs;
        accessWaitUs += after.accessWaitUs - before.accessWaitUs;
        frames += after.frames - before.frames;
        serialCommands += after.serialCommands - before.serialCommands;
    }
    // serial: the device's counters are there (CSMA wait, serial commands).
    void Report(benchmark::State& state, const std::string& prefix, bool serial) const
    {
        using benchmark::Counter;
        state.counters[prefix + "wall_s"] = Counter(wallS, Counter::kAvgIterations);
        state.counters[prefix + "channel_s"] = Counter(busyUs / 1e6, Counter::kAvgIterations);
        state.counters[prefix + "frames"] = Counter(frames, Counter::kAvgIterations);
        if (busyUs > 0)
            state.counters[prefix + "wall_per_channel"] = wallS / (busyUs / 1e6);
        if (serial) {
            state.counters[prefix + "csma_wait_s"] = Counter(accessWaitUs / 1e6, Counter::kAvgIterations);
            state.counters[prefix + "serial_cmds"] = Counter(serialCommands, Counter::kAvgIterations);
        }
    }
};

// kuv-sim with its line model, and the analyzer connected at 115200 baud as quintar
// scan connects it. Started once and shared by the serial benchmarks.
class CSerialRig {
public:
    bool Open(std::string& error)
    {
        if (m_network.Path().empty()) {
            error = "no network file";
            return false;
        }
        if (!m_sim.Start({"--line-model", "--network", m_network.Path(), "--rate", "0", "--seed", "1"})) {
            error = "kuv-sim did not start";
            return false;
        }
        m_context.SetReportLog(std::make_shared<CReportLog>(m_context));
        auto owned = CreateLinkForDevice(m_context, "KUV", "", error);
        auto* serial = dynamic_cast<CSerialLink*>(owned.get());
        if (!serial)
            return false;
        serial->SetDevicePath(m_sim.Path());
        serial->SetBaudOverride(115200);
        m_context.SetLink(std::move(owned));
        if (!serial->Initialize()) {
            error = "port not free: " + serial->GetOpenError();
            return false;
        }
        const std::string ident = serial->Identify();
        if (!serial->IsConnected()) {
            error = "no connection: " + ident;
            return false;
        }
        return true;
    }

    bool Count(SChannelCount& count)
    {
        bool ok = false;
        const std::vector<std::string> lines = m_sim.Control("counters", &ok);
        if (!ok)
            return false;
        int found = 0;
        auto take = [&](const std::string& line, const std::string& name, double& into) {
            if (line.rfind(name + ": ", 0) != 0)
                return;
            into = std::strtod(line.c_str() + name.size() + 2, nullptr);
            ++found;
        };
        for (const std::string& line : lines) {
            take(line, "channel busy time (us)", count.busyUs);
            take(line, "channel access wait (us)", count.accessWaitUs);
            take(line, "frames on channel", count.frames);
            take(line, "commands", count.serialCommands);
        }
        return found == 4;
    }

    CAppContext& Context() { return m_context; }
    bool Control(const std::string& line)
    {
        bool ok = false;
        m_sim.Control(line, &ok);
        return ok;
    }

    // A document with the node list of one FastScan (list only: the nodes the analyzer has
    // heard, without broadcasts), for the uploads of single nodes.
    CNetworkScan* Scanned(bool listOnly)
    {
        if (!m_scanned) {
            m_scannedDoc = std::make_unique<CKuvDoc>(m_context);
            m_scannedDoc->OnNewDocument();
            auto scan = std::make_unique<CNetworkScan>(*m_scannedDoc);
            if (scan->FastScan(m_scannedDoc->GetNodeList(), listOnly, 0))
                m_scanned = std::move(scan);
        }
        return m_scanned.get();
    }
    CKuvDoc& ScannedDoc() { return *m_scannedDoc; }

private:
    CQuietNetwork m_network;
    CCaptureSim m_sim;
    CAppContext m_context;
    std::unique_ptr<CKuvDoc> m_scannedDoc;
    std::unique_ptr<CNetworkScan> m_scanned;
};

// The simulator every serial benchmark shares (which 0), or one of its own (which 1).
CSerialRig* SerialRig(benchmark::State& state, int which = 0)
{
    static std::unique_ptr<CSerialRig> rigs[2];
    static std::string failures[2];
    std::unique_ptr<CSerialRig>& rig = rigs[which];
    if (!rig && failures[which].empty()) {
        auto made = std::make_unique<CSerialRig>();
        if (made->Open(failures[which]))
            rig = std::move(made);
    }
    if (!rig)
        state.SkipWithError(failures[which].c_str());
    return rig.get();
}

// The whole scan with the upload of every node, one CScanRun tick after the other as the
// CLI runs them; the first tick is the FastScan step, every further tick one node's upload.
// The channel's counters are read between ticks, outside the measured time.
void BM_ScanDemoNetworkSerial(benchmark::State& state)
{
    CSerialRig* rig = SerialRig(state);
    if (!rig)
        return;
    SPhase whole, fastScan, uploads;
    double nodes = 0;
    for (auto _ : state) {
        CKuvDoc doc(rig->Context());
        doc.OnNewDocument();
        CScanRun run(doc);
        if (run.OnScanUpload(run.GetControls()) != CScanRun::ECommand::Started) {
            state.SkipWithError("the scan did not start");
            return;
        }
        double iteration = 0;
        SChannelCount first, before, after;
        if (!rig->Count(first)) {
            state.SkipWithError("no counters from kuv-sim");
            return;
        }
        before = first;
        CScanRun::ETick tick = CScanRun::ETick::Running;
        for (int step = 0; tick == CScanRun::ETick::Running; ++step) {
            const auto start = Clock::now();
            tick = run.Tick();
            const double wall = Seconds(start, Clock::now());
            iteration += wall;
            if (!rig->Count(after)) {
                state.SkipWithError("no counters from kuv-sim");
                return;
            }
            (step == 0 ? fastScan : uploads).Add(wall, before, after);
            before = after;
        }
        if (tick != CScanRun::ETick::Finished) {
            state.SkipWithError(("scan stopped: " + run.GetStatusText()).c_str());
            return;
        }
        whole.Add(iteration, first, after);
        nodes += doc.GetNodeList().GetCount();
        state.SetIterationTime(iteration);
    }
    whole.Report(state, "scan_", true);
    fastScan.Report(state, "fastscan_", true);
    uploads.Report(state, "upload_", true);
    state.counters["nodes"] = benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScanDemoNetworkSerial)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// One node's upload (UploadNode, what scan step k + 1 runs for node k), the node reset
// before every run so that each run uploads it whole. The label is the node's Neuron ID,
// the upload state it reached and its NV count.
void MeasureUploads(benchmark::State& state, CSerialRig& rig, CNetworkScan& scan, int index)
{
    CNeuron* node = rig.ScannedDoc().GetNodeList().GetAt(index);
    if (!node) {
        state.SkipWithError("no such node");
        return;
    }
    SPhase upload;
    SChannelCount before, after;
    for (auto _ : state) {
        node->Reset();
        if (!rig.Count(before)) {
            state.SkipWithError("no counters from kuv-sim");
            return;
        }
        const auto start = Clock::now();
        scan.UploadNode(index);
        const double wall = Seconds(start, Clock::now());
        if (!rig.Count(after)) {
            state.SkipWithError("no counters from kuv-sim");
            return;
        }
        upload.Add(wall, before, after);
        state.SetIterationTime(wall);
    }
    state.SetLabel(node->GetNeuronIdText() + " state " + std::to_string(node->GetUploadState()) + ", " +
                   std::to_string(node->GetNetVarCount()) + " NVs");
    upload.Report(state, "", true);
}

// Every node of the demo network, found by one FastScan with its Query ID broadcasts
// (after them the channel's backlog estimate stays high: see csma_wait_s).
void BM_UploadNodeSerial(benchmark::State& state)
{
    CSerialRig* rig = SerialRig(state);
    if (!rig)
        return;
    CNetworkScan* scan = rig->Scanned(false);
    if (!scan) {
        state.SkipWithError("FastScan failed");
        return;
    }
    MeasureUploads(state, *rig, *scan, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_UploadNodeSerial)->DenseRange(0, 10)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// RoomCtrl on a simulator of its own that has seen no broadcast: found by its service pin
// and a list-only FastScan, so the channel's backlog estimate stays at 0.
void BM_UploadNodeSerialNoBroadcast(benchmark::State& state)
{
    CSerialRig* rig = SerialRig(state, 1);
    if (!rig)
        return;
    static bool pinned = false;
    if (!pinned) {
        pinned = rig->Control("pin RoomCtrl");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    CNetworkScan* scan = rig->Scanned(true);
    if (!pinned || !scan) {
        state.SkipWithError("RoomCtrl was not heard");
        return;
    }
    MeasureUploads(state, *rig, *scan, 0);
}
BENCHMARK(BM_UploadNodeSerialNoBroadcast)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The driver link to libldv_sim.so in process: the same scan without the serial line.
class CDriverRig {
public:
    bool Open(std::string& error)
    {
        if (m_network.Path().empty()) {
            error = "no network file";
            return false;
        }
        ::setenv("LDV_LIBRARY_PATH", QUINTAR_BINARY_DIR "/sim/drivers", 1);
        ::setenv("XDG_CONFIG_HOME", "/nonexistent-quintar-bench", 1);
        ::setenv("LDV_SIM_NETWORK", m_network.Path().c_str(), 1);
        ::setenv("LDV_SIM_RATE", "0", 1);
        ::setenv("LDV_SIM_SEED", "1", 1);
        ::unsetenv("LDV_SIM_PERSONALITY");
        m_context.SetReportLog(std::make_shared<CReportLog>(m_context));
        auto owned = CreateLinkForDevice(m_context, "VNI", "LON1", error);
        if (!owned)
            return false;
        CAnalyzerLink* link = owned.get();
        m_context.SetLink(std::move(owned));
        link->Initialize();
        const std::string ident = link->Identify();
        if (!link->IsConnected()) {
            error = "no driver connection: " + ident;
            return false;
        }
        m_recording = std::make_unique<CKuvDoc>(m_context);
        m_recording->OnNewDocument();
        return true;
    }

    bool StartRecording() { return m_recording->StartRecording(1); }
    void StopRecording() { m_recording->StopRecording(); }

    // Fetches what the analyzer recorded since the last call and adds it up.
    bool Count(SChannelCount& count)
    {
        CAnalyzerLink* link = m_context.GetLink();
        for (int round = 0; round < 1000; ++round) {
            if (!link->GetStatus(true))
                return false;
            const size_t waiting = link->GetStatusBlock().packetsInBuffer;
            if (waiting == 0)
                break;
            if (m_recording->FetchPackets(waiting) == 0)
                return false;
        }
        const auto& packets = m_recording->GetPacketList();
        for (size_t i = 0; i < packets.GetCount(); ++i) {
            count.busyUs += WireUs(*packets.GetAt(i));
            count.frames += 1;
        }
        m_recording->DeletePackets(0);
        return true;
    }

    CAppContext& Context() { return m_context; }

private:
    CQuietNetwork m_network;
    CAppContext m_context;
    std::unique_ptr<CKuvDoc> m_recording;
};

void BM_ScanDemoNetworkDriver(benchmark::State& state)
{
    CDriverRig rig;
    std::string error;
    if (!rig.Open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SPhase whole, fastScan, uploads;
    double nodes = 0;
    for (auto _ : state) {
        CKuvDoc doc(rig.Context());
        doc.OnNewDocument();
        CScanRun run(doc);
        if (!rig.StartRecording() || run.OnScanUpload(run.GetControls()) != CScanRun::ECommand::Started) {
            state.SkipWithError("the scan did not start");
            return;
        }
        double iteration = 0;
        SChannelCount total;
        CScanRun::ETick tick = CScanRun::ETick::Running;
        for (int step = 0; tick == CScanRun::ETick::Running; ++step) {
            const auto start = Clock::now();
            tick = run.Tick();
            const double wall = Seconds(start, Clock::now());
            iteration += wall;
            SChannelCount before = total;
            if (!rig.Count(total)) {
                state.SkipWithError("recording could not be fetched");
                return;
            }
            (step == 0 ? fastScan : uploads).Add(wall, before, total);
        }
        rig.StopRecording();
        if (tick != CScanRun::ETick::Finished) {
            state.SkipWithError(("scan stopped: " + run.GetStatusText()).c_str());
            return;
        }
        whole.Add(iteration, SChannelCount{}, total);
        nodes += doc.GetNodeList().GetCount();
        state.SetIterationTime(iteration);
    }
    whole.Report(state, "scan_", false);
    fastScan.Report(state, "fastscan_", false);
    uploads.Report(state, "upload_", false);
    state.counters["nodes"] = benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScanDemoNetworkDriver)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
