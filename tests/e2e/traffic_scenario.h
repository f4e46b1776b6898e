#pragma once
// The traffic-level faults of sim/networks/faults.json, made to happen once each: kuv-sim
// runs the network, quintar scan saves its nodes, and quintar capture records while the
// control channel sets values, mutes the lamp for one update, queries the two valves by
// Neuron ID and presses the stranger's service pin. Every step waits until its frames are
// recorded, so the packet numbers are the same on every run. Used by the command-line and
// the desktop tests; sim/NETWORK.md shows the same steps and lines.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace traffic_scenario {

struct SStep {
    const char* command;
    long frames;  // frames recorded once the step is done, counted from the start of recording
};

inline const std::vector<SStep>& Steps()
{
    static const std::vector<SStep> steps = {
        {"set Sensor nvoTemp 0866", 1},    // 1: to group 9, which nobody joined
        {"set Sensor nvoTemp 0870", 2},    // 2
        {"set Switch nvoSwitch C801", 4},  // 3-4: update and ACK
        {"mute Lamp", 4},
        {"set Switch nvoSwitch 0000", 7},  // 5-7: three copies, no ACK
        {"unmute Lamp", 7},
        {"set Switch nvoSwitch C801", 9},       // 8-9
        {"set Meter nvoPower 0123", 10},        // 10: three bytes for a two-byte NV
        {"query Supervisor 0A0000000006", 12},  // 11-12: ValveA answers from 1/6
        {"query Supervisor 0A0000000007", 14},  // 13-14: ValveB answers from 1/6
        {"pin Stranger", 15},                   // 15: a device the scan did not find
    };
    return steps;
}

constexpr int kPackets = 15;

// The section's finding lines (level mark included), after its two first lines.
inline const std::vector<std::string>& Findings()
{
    static const std::vector<std::string> lines = {
        "1Silent output: TEMPSENS [HALL] (1/2) nvoHumid bound to LAMPACT1 [HALL] (1/3) sent no update",
        "1Nobody receives: TEMPSENS [HALL] (1/2) update of nvoTemp to group 9: no uploaded node is in group 9, "
        "packets 1, 2",
        "1Unknown device: Neuron ID 0A0000000008 from 0/0 in domain '': 1 frame, packet 15",
        "1Two Neuron IDs: 1/6 in domain '3C' answers as 0A0000000006 (VALVE001 [VLV1], packet 12) and "
        "0A0000000007 (VALVE001 [VLV2], packet 14)",
        "1Wrong length: METER001 [CELLAR] (1/5) update of nvoPower to LAMPACT1 [HALL] (1/3) carries 3 bytes, 2 in "
        "the node database, packet 10",
        "1Lossy binding: SWITCH01 [HALL] (1/4) nvoSwitch to LAMPACT1 [HALL] (1/3): 1 of 3 acknowledged updates "
        "failed or needed retries (33 %), packet 5",
    };
    return lines;
}

inline std::string NetworkFile()
{
    return QUINTAR_SOURCE_DIR "/sim/networks/faults.json";
}

// Waits (generously) until the simulator's counter reaches at least value.
inline bool WaitFor(CCaptureSim& sim, const std::string& verb, const std::string& name, long value)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (sim.Counter(verb, name) >= value)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Scans into dir/nodes.kuv and captures the steps into dir/capture.kuv with cli (the
// quintar command with its environment). False with the reason in why.
inline bool Run(CCaptureSim& sim, const std::string& cli, const std::string& dir, std::string& why)
{
    const std::string errorFile = dir + "/scenario-stderr.txt";
    int status = -1;
    std::string errors;
    RunCli(cli + " scan --port " + sim.Path() + " -o " + dir + "/nodes.kuv", errorFile, &status, &errors);
    if (status != 0) {
        why = "scan: " + errors;
        return false;
    }
    int captureStatus = -1;
    std::string captureErrors;
    const std::string captureErrorFile = dir + "/capture-stderr.txt";
    std::thread capture([&] {
        // the capture ends at its packets, or after two minutes when a step went wrong
        RunCli("timeout 120 " + cli + " capture --port " + sim.Path() + " --mode 1 --packets " +
                   std::to_string(kPackets) + " -o " + dir + "/capture.kuv",
               captureErrorFile, &captureStatus, &captureErrors);
    });
    const auto recording = [&] {
        for (const std::string& l : sim.Control("status"))
            if (l == "recording: yes")
                return true;
        return false;
    };
    bool ok = false;
    for (int i = 0; i < 600 && !ok; ++i) {
        ok = recording();
        if (!ok)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const long base = ok ? sim.Counter("counters", "frames recorded") : 0;
    for (const SStep& s : Steps()) {
        if (!ok)
            break;
        sim.Control(s.command, &ok);
        if (ok)
            ok = WaitFor(sim, "counters", "frames recorded", base + s.frames);
        if (!ok)
            why = std::string("step ") + s.command + " did not complete";
        // room for the sender to finish its transaction before the next step
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (!ok && why.empty())
        why = "the analyzer did not start recording";
    capture.join();
    if (captureStatus != 0) {
        why += (why.empty() ? "" : "; ") + std::string("capture: ") + captureErrors;
        return false;
    }
    return ok;
}

}  // namespace traffic_scenario
