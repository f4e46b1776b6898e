// Traffic against configuration on a 10000-packet capture of a 200-node network: every
// node's output bound to its neighbour (acknowledged, some retried) and to its group of
// ten (repeated), with a stranger, a stale binding and a wrong length among them.
#include "core/base/my_list.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
#include "core/traffic_check/traffic_check.h"
#include "tests/core/interchange/lon_frames.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kNodes = 200;
constexpr int kPackets = 10000;

// A hundred nodes to a subnet keep NodeOf within 1 to 100, clear of the 0x80 bit set beside it in
// address bytes. Index 123 becomes subnet 2, node 24.
int SubnetOf(int i)
{
    return 1 + i / 100;
}

int NodeOf(int i)
{
    return 1 + i % 100;
}

// Appends a variable at the next index. The first configuration byte holds the output bit 0x40
// above the selector's high bits, so a selector has to stay below 0x4000: output 0x1005 gives
// 0x50, 0x05.
void AddNv(CNeuron& n, const char* name, bool output, int selector, int address)
{
    CNetVar* nv = n.GetOrCreateNetVar(n.GetNetVarCount());
    const uint8_t config[3] = {static_cast<uint8_t>((output ? 0x40 : 0) | (selector >> 8)),
                               static_cast<uint8_t>(selector), static_cast<uint8_t>(address)};
    nv->SetConfiguration(config);
    const uint8_t fixed[3] = {2, 0, 0};
    nv->SetFixed(fixed);
    nv->SetName(name);
}

const CNeuronList& Nodes()
{
    static CNeuronList nodes;
    if (!nodes.IsEmpty())
        return nodes;
    for (int i = 0; i < kNodes; ++i) {
        uint8_t identity[14] = {0x05, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        std::memcpy(identity + 6, "NODE", 4);
        nodes.AddNeuron(identity);
        // Relies on nodes being appended in index order; the index in the last two ID bytes keeps
        // the Neuron IDs distinct.
        CNeuron& n = *nodes.GetAt(i);
        uint8_t* d = n.DomainEntry(0);
        d[0] = 0x2A;
        d[6] = static_cast<uint8_t>(SubnetOf(i));
        d[7] = static_cast<uint8_t>(0x80 | NodeOf(i));
        d[8] = 1;
        n.DomainEntry(1)[8] = 0xFF;
        const int next = (i + 1) % kNodes;
        const uint8_t toNext[5] = {0x01, static_cast<uint8_t>(NodeOf(next)), 0x33, 0x07,
                                   static_cast<uint8_t>(SubnetOf(next))};
        // 0x80 plus the group size of ten, then the member number and, last, the group number:
        // index 123 is member 3 of group 12. Copied five bytes in, it is address entry 1, which
        // nvoGroup uses.
        const uint8_t group[5] = {0x8A, static_cast<uint8_t>(i % 10), 0x33, 0x57, static_cast<uint8_t>(i / 10)};
        std::memcpy(n.AddressImage().data(), toNext, 5);
        std::memcpy(n.AddressImage().data() + 5, group, 5);
        AddNv(n, "nvoValue", true, 0x0100 + i, 0);
        AddNv(n, "nvoGroup", true, 0x1000 + i / 10, 1);
        // Taking the selector of the previous node's nvoValue is what binds the two. Adding kNodes
        // - 1 instead of subtracting 1 keeps the remainder from going negative: index 0 gets
        // 0x01C7, the selector of index 199.
        AddNv(n, "nviValue", false, 0x0100 + (i + kNodes - 1) % kNodes, 15);
        AddNv(n, "nviGroup", false, 0x1000 + i / 10, 15);
    }
    return nodes;
}

const CmyList<CLON_Packet>& Capture()
{
    static CmyList<CLON_Packet> list;
    if (!list.IsEmpty())
        return list;
    int32_t number = 0;
    int ms = 0;
    // Ignores frames once the capture is full, so the last pass may be cut short but the count is
    // exactly kPackets.
    const auto add = [&](const Bytes& frame) {
        if (number >= kPackets)
            return;
        ms += 23;
        list.AddTail(
            lon_frames::MakePacket(frame, ++number, 9 + ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000));
    };
    // Each pass is one node's turn. Pass 0 meets every condition below and adds eight packets:
    // update, retry, acknowledgement, two group copies and the three odd ones.
    for (int k = 0; number < kPackets; ++k) {
        const int i = k % kNodes;
        const int next = (i + 1) % kNodes;
        const auto s = static_cast<uint8_t>(SubnetOf(i));
        const auto n = static_cast<uint8_t>(0x80 | NodeOf(i));
        // Changes once per round of the ring and stays within 1 to 15, so a node's next update
        // does not look like a retry of its last. Pass 200 is index 0 again, now with number 2.
        const auto tid = static_cast<uint8_t>(1 + (k / kNodes) % 15);
        const int selector = 0x0100 + i;
        const Bytes update = {0x01,
                              0x09,
                              s,
                              n,
                              static_cast<uint8_t>(SubnetOf(next)),
                              static_cast<uint8_t>(0x80 | NodeOf(next)),
                              0x2A,
                              tid,
                              static_cast<uint8_t>(0x80 | (selector >> 8)),
                              static_cast<uint8_t>(selector),
                              0x08,
                              static_cast<uint8_t>(k)};
        // The addresses are swapped and the transaction number is repeated under 0x20, which ties
        // the answer to its update.
        const Bytes ack = {
            0x00, 0x09, static_cast<uint8_t>(SubnetOf(next)), static_cast<uint8_t>(0x80 | NodeOf(next)), s,
            n,    0x2A, static_cast<uint8_t>(0x20 | tid)};
        add(update);
        if (k % 13 == 0)
            add(update);  // a retry, below the lossy share
        add(ack);
        if (k % 3 == 0) {
            const int g = i / 10;
            for (int c = 0; c < 2; ++c)
                add({static_cast<uint8_t>(c == 0 ? 1 : 0), 0x05, s, n, static_cast<uint8_t>(g), 0x2A,
                     static_cast<uint8_t>(0x10 | tid), static_cast<uint8_t>(0x80 | 0x10), static_cast<uint8_t>(g), 0x00,
                     0x01});
        }
        // SubnetOf yields subnets 1 and 2, so no node in the list has this sender's address on
        // subnet 3.
        if (k % 101 == 0)  // a stranger, a stale binding, a wrong length
            add({0x01, 0x39, 0x03, 0x85, 0x01, 0x81, 0x2A, 0x81, 0x01, 0x01});
        // The sender is known, but group 99 is in no address table; the groups there run from 0 to
        // 19.
        if (k % 211 == 0)
            add({0x01, 0x35, s, n, 0x63, 0x2A, 0x81, 0x77, 0x00});
        // Address and selector are right, but there is one data byte where the normal update
        // carries two.
        if (k % 307 == 0)
            add({0x01, 0x39, s, n, static_cast<uint8_t>(SubnetOf(next)), static_cast<uint8_t>(0x80 | NodeOf(next)),
                 0x2A, static_cast<uint8_t>(0x80 | (selector >> 8)), static_cast<uint8_t>(selector), 0x08});
    }
    return list;
}

void BM_TrafficCheck10000Packets200Nodes(benchmark::State& state)
{
    // Nodes and packets are built ahead of the loop, so their construction is not timed.
    const CNeuronList& nodes = Nodes();
    const CmyList<CLON_Packet>& packets = Capture();
    size_t findings = 0;
    for (auto _ : state) {
        const STrafficReport report = CheckTraffic(packets, nodes);
        findings = report.findings.size();
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPackets);
}
BENCHMARK(BM_TrafficCheck10000Packets200Nodes)->Unit(benchmark::kMillisecond);

}  // namespace
