#pragma once
// Network description files (JSON, schema in sim/NETWORK.md) and the built-in demo network.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/channel/lon_frame.h"
#include "sim/channel/sim_node.h"

namespace kuvsim {

// A value that follows a curve in time: t = seconds since the channel started plus the
// seed. value = base + rate × t + every wave's amplitude × sin(2π (t − phase) / period)
// + the value of t's step; the NV carries round((value − offset) / scale) as a
// big-endian integer of its length.
struct CurveSpec {
    struct Wave {
        double amplitude = 0, periodS = 1, phaseS = 0;
    };
    double base = 0;
    double scale = 1;
    double offset = 0;
    std::vector<Wave> waves;
    double stepS = 0;  // every stepS seconds the next of stepValues (0: none)
    std::vector<double> stepValues;
    double rate = 0;  // per second of t
};

// The curve's value at time t (seconds) and its bytes for an NV of length bytes.
double CurveValue(const CurveSpec& curve, double t);
std::vector<uint8_t> CurveBytes(const CurveSpec& curve, double t, int length);

struct NvSpec {
    std::string name;
    std::string selfDoc;
    int snvt = 0;
    int length = 0;
    bool output = false;
    int arrayCount = 0;   // 0: not an array
    int selector = -1;    // -1: unbound (0x3FFF - index)
    uint8_t service = 0;  // 0 ackd, 1 unackd_rpt, 2 unackd
    int address = 15;     // address-table index, 15 = none
    bool priority = false;
    bool authenticated = false;   // NV configuration bit: updates are authenticated
    uint8_t descriptorFlags = 0;  // SI descriptor byte 0 flags besides the extension bit
    std::vector<uint8_t> value;
    std::vector<std::vector<uint8_t>> values;  // values an output cycles through
    bool hasCurve = false;                     // the output's values follow curve instead
    CurveSpec curve;
    uint32_t periodMs = 0;  // outputs: update period; inputs: poll period
    int sendLength = 0;     // outputs: bytes an update carries when not the length (a faulty node)
};

// An alias of an NV: another selector and address for the same variable.
struct AliasSpec {
    int primary = -1;  // NV table index of the primary; -1: the entry is unused
    int selector = 0x3FFF;
    int address = 15;
    uint8_t service = 0;
    bool priority = false;
};

struct DomainSpec {
    LonDomain domain;
    uint8_t subnet = 0;
    uint8_t node = 0;
    std::array<uint8_t, 6> key{};
    bool inUse = true;  // false: the entry keeps its values but is marked not in use (0xFF)
};

// Noise bursts on the channel: every frame ending inside a burst is damaged at burstRate.
struct NoiseSpec {
    double intervalMs = 0;  // mean time between bursts (0: no bursts)
    double durationMs = 0;
    double burstRate = 1.0;
};

// A router between the analyzer's channel and a second one.
struct RouterSpec {
    bool repeater = false;            // forwards every frame; else by subnet and group
    uint32_t delayUs = 2000;          // from the end of a frame to its copy being ready
    std::vector<uint8_t> farSubnets;  // subnets on the second channel
    std::vector<uint8_t> farGroups;   // groups with members on the second channel
};

struct NodeSpec {
    std::string name;
    int channel = 0;  // 0: the analyzer's channel; 1: behind the router
    bool isRouter = false;
    RouterSpec router;
    NeuronId nid{};
    std::array<uint8_t, 8> programId{};
    uint8_t model = 0;
    uint8_t minorModel = 0;
    uint8_t firmware = 14;
    uint8_t state = 4;
    bool softOffline = false;
    bool hostBased = false;
    bool readWriteProtect = false;
    int siVersion = 0;
    bool hasSelfId = true;
    std::string location;
    std::string selfDoc;
    std::vector<DomainSpec> domains;  // 0, 1 or 2 entries
    int addressCount = 15;
    std::vector<std::array<uint8_t, 5>> addressTable;
    uint8_t receiveTimer = 8;  // non-group receive timer code
    std::vector<NvSpec> nvs;
    int aliasCount = 0;                                            // alias table entries
    std::vector<AliasSpec> aliases;                                // the first ones in use
    std::array<uint8_t, 5> buffers{0x99, 0xBB, 0x22, 0x33, 0x33};  // read-only bytes 24-28
    uint16_t amplitudeMv = 800;
    uint16_t peakMv = 1000;
    int prioritySlot = -1;      // -1: the default (analyzer 1, node n n + 2)
    double rxErrorRate = 0;     // share of frames this node alone receives damaged
    bool muted = false;         // starts muted: hears and answers nothing, still sends
    int channelPriorities = 0;  // priority slots of the channel (configuration byte 16)
    NodeTiming timing;
};

struct NetworkSpec {
    std::string name;
    double crcErrorRate = 0.0;
    double shortFrameRate = 0.0;
    double trafficScale = 1.0;
    int prioritySlots = -1;  // channel priorities; -1: one for the analyzer and each node
    NoiseSpec noise;
    NodeSpec analyzer;
    std::vector<NodeSpec> nodes;
};

// The built-in demo network as JSON text (identical to sim/networks/demo.json).
const std::string& DemoNetworkJson();

// Parses a network description; false with the reason in error on bad input.
bool ParseNetwork(const std::string& json, NetworkSpec& desc, std::string& error);
// The largest network file read; real ones take a few KiB.
inline constexpr size_t kMaxNetworkFileBytes = size_t{16} << 20;
// Reads and parses a network file: a regular file of at most kMaxNetworkFileBytes,
// refused at once otherwise.
bool LoadNetworkFile(const std::string& path, NetworkSpec& desc, std::string& error);

// Lays out the node's memory image (read-only data, configuration, NV tables, SI data).
void BuildNodeImage(const NodeSpec& desc, CSimNode& node);
// The self-identification structure of a node.
std::vector<uint8_t> BuildSelfId(const NodeSpec& desc);

}  // namespace kuvsim
