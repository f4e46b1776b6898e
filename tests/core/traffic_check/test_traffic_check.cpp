// Traffic against the configuration on a small node database built in code and short
// hand-built captures: each finding kind with its exact line, a clean capture without
// findings, the switches and the lossy share, and the report section.
#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/report/consistency_check.h"
#include "core/report/report_log.h"
#include "core/traffic_check/traffic_check.h"
#include "tests/core/frame_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace frame_builder;
using Lines = std::vector<std::string>;

constexpr uint8_t kD23 = 0x23;

// Encodes a network variable message: the top bits are 80 for an update or C0 for a poll, followed
// by the 14-bit selector, high part first. An update of 0300 starts 83 00, a poll of 0444 is C4
// 44. A selector above 3FFF would run into the top bits.
Bytes Nv(int selector, const Bytes& value, bool poll = false)
{
    return Cat({static_cast<uint8_t>((poll ? 0xC0 : 0x80) | (selector >> 8)), static_cast<uint8_t>(selector)}, value);
}

// s/n to d/m; pdu 0 TPDU, 1 SPDU (with header), 3 APDU (without).
Bytes ToNode(int pdu, int s, int n, int d, int m, uint8_t header, const Bytes& apdu, uint8_t domain = kD23)
{
    return NodeFrame(0x01, pdu, s, n, d, m, domain, header, apdu);
}

Bytes ToGroup(int pdu, int s, int n, int group, uint8_t header, const Bytes& apdu)
{
    return GroupFrame(0x01, pdu, s, n, group, kD23, header, apdu);
}

// Acknowledges transaction tid with an empty APDU. The addresses run from the receiver back to the
// sender, so Ack(1, 6, 1, 5, 1) answers a message from 1/5 to 1/6 whose header has transaction
// number 1.
Bytes Ack(int s, int n, int d, int m, int tid)
{
    return NodeFrame(0x00, 0, s, n, d, m, kD23, static_cast<uint8_t>(0x20 | tid), {});
}

// Goes back to the sender's own address but also names the group and the member, which lets each
// member's answer be told apart.
Bytes GroupAck(int s, int n, int d, int m, int group, int member, int tid)
{
    return GroupAckFrame(s, n, d, m, group, member, kD23, tid);
}

const Bytes kIdA = {0x04, 0, 0, 0, 0, 0x01};
const Bytes kIdB = {0x04, 0, 0, 0, 0, 0x02};
// Belongs to no node of CNet, so a frame that reveals it must be reported as not in the database.
const Bytes kIdX = {0x09, 0x99, 0, 0, 0, 0x30};

// Service pin from the flex source in the zero-length domain.
Bytes ServicePin(const Bytes& id)
{
    // After the code 7F come the six ID bytes and eight more in the place of the program ID.
    return Cat(Cat({0x00, 0x30, 0x00, 0x80, 0x00, 0x7F}, id), Bytes(8, 0x90));
}

// Writes an entry with a one-byte domain: ID in byte 0, subnet in byte 6, node in byte 7 and
// length 1 in byte 8. The node byte has its top bit set, so node 5 is stored as 85 and the check
// has to mask it.
void SetDomain(CNeuron& n, int d, uint8_t id, int subnet, int node)
{
    uint8_t* e = n.DomainEntry(d);
    std::memset(e, 0, CNeuron::kDomainEntrySize);
    e[0] = id;
    e[6] = static_cast<uint8_t>(subnet);
    e[7] = static_cast<uint8_t>(0x80 | node);
    e[8] = 1;
}

// Copies a full slot, so entry needs at least kAddressEntrySize bytes and the index must lie
// inside the table.
void SetEntry(CNeuron& n, int i, const Bytes& entry)
{
    std::memcpy(n.AddressImage().data() + i * CNeuron::kAddressEntrySize, entry.data(), CNeuron::kAddressEntrySize);
}

// Besides the binding, this stores the variable's length as the first fixed byte. The wrong-length
// case depends on it, comparing three bytes on the wire with the 2 given here.
void AddNv(CNeuron& n, const std::string& name, bool output, int selector, int addressIndex, int length)
{
    CNetVar* nv = n.GetOrCreateNetVar(n.GetNetVarCount());
    const uint8_t config[3] = {static_cast<uint8_t>((output ? 0x40 : 0) | ((selector >> 8) & 0x3F)),
                               static_cast<uint8_t>(selector & 0xFF), static_cast<uint8_t>(addressIndex & 0x0F)};
    nv->SetConfiguration(config);
    const uint8_t fixed[3] = {static_cast<uint8_t>(length), 0, 0};
    nv->SetFixed(fixed);
    nv->SetName(name);
}

// A (1/5) and B (1/6) in domain 23. A's nvoTemp (2 bytes) goes to B's nviTemp, A's
// nvoAlarm to group 3 (A member 0, B member 1, size 2); B's nvoFb is unbound.
class CNet {
public:
    CNet()
    {
        CNeuron& a = Node(kIdA, "A");
        CNeuron& b = Node(kIdB, "B");
        SetDomain(a, 0, kD23, 1, 5);
        SetDomain(b, 0, kD23, 1, 6);
        // Length FF marks the second domain entry as unused, so both nodes belong to domain 23
        // alone, as the foreign-domain finding expects.
        a.DomainEntry(1)[8] = 0xFF;
        b.DomainEntry(1)[8] = 0xFF;
        // Entry 0 is the address 1/6, which is B. Entry 1 is group 3 with size 2 and member 0, and
        // B's entry below is member 1 of the same group.
        SetEntry(a, 0, {0x01, 0x06, 0x33, 0x07, 0x01});
        SetEntry(a, 1, {0x82, 0x00, 0x33, 0x07, 0x03});
        SetEntry(b, 0, {0x82, 0x01, 0x33, 0x07, 0x03});
        // The order fixes the variable indices: nvoTemp is 0 and nvoAlarm 1, which the last test
        // uses to fetch them.
        AddNv(a, "nvoTemp", true, 0x0100, 0, 2);
        AddNv(a, "nvoAlarm", true, 0x0200, 1, 1);
        AddNv(b, "nviTemp", false, 0x0100, 15, 2);
        AddNv(b, "nviAlarm", false, 0x0200, 15, 1);
        // Bound to nothing, with index 15 and selector 3FFC, so its silence in every capture here
        // is not a finding.
        AddNv(b, "nvoFb", true, 0x3FFC, 15, 2);
    }
    // Identity is the six ID bytes followed by the name. The copy has no limit, so a name may have
    // at most eight characters.
    CNeuron& Node(const Bytes& id, const std::string& name)
    {
        uint8_t identity[14] = {};
        std::memcpy(identity, id.data(), 6);
        std::memcpy(identity + 6, name.data(), name.size());
        m_nodes.AddNeuron(identity);
        return *m_nodes.GetAt(m_nodes.GetCount() - 1);
    }
    const CNeuronList& Nodes() const { return m_nodes; }

private:
    CNeuronList m_nodes;
};

// Every binding of the net carries an answered update, and B talks.
std::vector<SStep> CleanTraffic()
{
    // Each step is a frame and its time in milliseconds. The acknowledgements repeat the
    // transaction numbers 1 and 2 of the updates and come 5 ms later. They are also the only
    // frames B sends, which keeps it from being listed as silent.
    return {
        {ToNode(0, 1, 5, 1, 6, 0x01, Nv(0x0100, {0x08, 0x66})), 0},
        {Ack(1, 6, 1, 5, 1), 5},
        {ToGroup(0, 1, 5, 3, 0x02, Nv(0x0200, {0x01})), 100},
        {GroupAck(1, 6, 1, 5, 3, 1, 2), 105},
    };
}

// Keeps the order of the report, so the tests also pin the order in which findings are listed.
Lines Findings(const STrafficReport& r)
{
    Lines out;
    for (const STrafficFinding& f : r.findings)
        out.push_back(f.text);
    return out;
}

TEST(TrafficCheck, CleanCaptureHasNoFindingsAndSaysWhatItLookedAt)
{
    const CNet net;
    const CmyList<CLON_Packet> packets = Capture(CleanTraffic());
    // Runs with the default options. The header's 0.105 s is the time of the last step in
    // CleanTraffic.
    const STrafficReport r = CheckTraffic(packets, net.Nodes());
    EXPECT_EQ(Findings(r), Lines{});
    EXPECT_EQ(r.header, "Looked at 4 packets from 10:00:00.000 to 10:00:00.105 (0.105 s), 2 nodes seen, "
                        "2 in the node database");
}

struct SCase {
    const char* what;
    std::vector<SStep> extra;  // after the clean traffic (packets 5 on)
    // When false, the extra steps are the whole capture and their packet numbers start at 1. The
    // bindings are then unanswered, so silent-output lines can appear.
    bool clean;                // the clean traffic first
    Lines findings;
};

// Findings must match exactly, so a case also proves that its frames trigger no other kind. Cases
// that leave out the clean traffic therefore list the silent outputs as well, or send a late frame
// from 1/6 so that B is not reported as silent.
TEST(TrafficCheck, FindsEachKindWithItsLine)
{
    // Header low digits pair requests with answers: the request to B's Neuron ID has 05 and the
    // reply 25 comes from 1/5, so that address stands for B's ID. Frames repeating a number are
    // one message: in the unanswered group case two sends with number 3 count as 1 of 1, 100 %. In
    // the retry case the clean update and numbers 3 and 4 make three, of which one was sent twice:
    // 33 %.
    const std::vector<SCase> cases = {
        {"silent output and silent node: only A's group update",
         {{ToGroup(3, 1, 5, 3, 0, Nv(0x0200, {0x01})), 0}},
         false,
         {"Silent output: A (1/5) nvoTemp bound to B (1/6) sent no update", "Silent node: B (1/6) sent no frame"}},
        {"a group no uploaded node is in, an address no node has, a selector nobody takes",
         {{ToGroup(3, 1, 5, 9, 0, Nv(0x0300, {0x01})), 1000},
          {ToGroup(3, 1, 5, 9, 0, Nv(0x0300, {0x01})), 2000},
          {ToNode(3, 1, 5, 2, 7, 0, Nv(0x0100, {0x08, 0x66})), 3000},
          {ToNode(3, 1, 6, 1, 5, 0, Nv(0x0444, {}, true)), 4000}},
         true,
         {"Nobody receives: A (1/5) update of selector 0300 to group 9: no uploaded node is in group 9, packets 5, 6",
          "Nobody receives: A (1/5) update of nvoTemp to 2/7: no uploaded node has 2/7, packet 7",
          "Nobody receives: B (1/6) poll of selector 0444 to A (1/5): no output NV with selector 0444 there, packet "
          "8"}},
        {"an unknown source, a flex service pin of an unknown ID; a known ID's pin is fine",
         {{ToNode(3, 1, 30, 1, 6, 0, Nv(0x0100, {0x08, 0x66})), 1000},
          {ServicePin(kIdX), 2000},
          {ServicePin(kIdA), 3000}},
         true,
         {"Unknown device: 1/30 in domain '23': 1 frame, packet 5",
          "Unknown device: Neuron ID 099900000030 from 0/0 in domain '': 1 frame, packet 6"}},
        {"a Query ID answer from 1/6 with another ID than B's",
         {{ToNode(1, 1, 123, 1, 6, 0x04, {0x61, 0x01}), 1000},
          {ToNode(1, 1, 6, 1, 123, 0x24, Cat(Cat({0x21}, kIdX), Bytes(8, 0))), 1005}},
         true,
         {"Two Neuron IDs: 1/6 in domain '23' answers as 040000000002 (B, node database only) and 099900000030 "
          "(not in the node database, packet 6)"}},
        {"an answer to a Neuron-ID-addressed request reveals the ID behind 1/5",
         {{Cat({0x00, Npdu(1, 3), 0x01, 0xFB, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x02, kD23, 0x05}, {0x51}), 1000},
          {ToNode(1, 1, 5, 1, 123, 0x25, {0x31, 0x00}), 1004}},
         true,
         {"Two Neuron IDs: 1/5 in domain '23' answers as 040000000001 (A, node database only) and 040000000002 (B, "
          "packet 6)"}},
        {"an update of three bytes where the variable has two",
         {{ToNode(3, 1, 5, 1, 6, 0, Nv(0x0100, {0x08, 0x66, 0x00})), 1000}},
         true,
         {"Wrong length: A (1/5) update of nvoTemp to B (1/6) carries 3 bytes, 2 in the node database, packet 5"}},
        {"A's address in a domain no uploaded node has",
         {{ToNode(3, 1, 5, 1, 6, 0, {0x01, 0x02}, 0x24), 1000}},
         true,
         {"Foreign domain: A (1/5) sent in domain '24', configured for '23', packet 5"}},
        {"acknowledged group messages nobody answers",
         {{ToGroup(0, 1, 5, 3, 0x03, Nv(0x0200, {0x01})), 1000},
          {ToGroup(0, 1, 5, 3, 0x03, Nv(0x0200, {0x01})), 1200},
          {ToNode(3, 1, 6, 1, 5, 0, {0x7F}), 9000}},
         false,
         {"Silent output: A (1/5) nvoTemp bound to B (1/6) sent no update",
          "Silent group: group 3 in domain '23' from A (1/5): no member acknowledged 1 message, packet 1",
          "Lossy binding: A (1/5) nvoAlarm to group 3: 1 of 1 acknowledged updates failed or needed retries "
          "(100 %), packet 1"}},
        {"one of three updates needs a retry: 33 % is above 10 %",
         {{ToNode(0, 1, 5, 1, 6, 0x03, Nv(0x0100, {0x08, 0x67})), 1000},
          {ToNode(0, 1, 5, 1, 6, 0x03, Nv(0x0100, {0x08, 0x67})), 1100},
          {Ack(1, 6, 1, 5, 3), 1105},
          {ToNode(0, 1, 5, 1, 6, 0x04, Nv(0x0100, {0x08, 0x68})), 2000},
          {Ack(1, 6, 1, 5, 4), 2005},
          {ToNode(3, 1, 6, 1, 5, 0, {0x7F}), 9000}},
         true,
         {"Lossy binding: A (1/5) nvoTemp to B (1/6): 1 of 3 acknowledged updates failed or needed retries (33 %), "
          "packet 5"}},
        {"a tool that only sends management requests is nobody's device",
         {{ToNode(1, 1, 123, 1, 6, 0x04, {0x51}), 1000}, {ToNode(1, 1, 6, 1, 123, 0x24, {0x31, 0x00}), 1004}},
         true,
         {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh network per case, so nothing carries over.
        const CNet net;
        // The clean steps end at 105 ms and the extra steps that follow them start at 1000 ms, so
        // the capture stays in time order and the extras are packets 5 and up.
        std::vector<SStep> steps = c.clean ? CleanTraffic() : std::vector<SStep>{};
        steps.insert(steps.end(), c.extra.begin(), c.extra.end());
        const CmyList<CLON_Packet> packets = Capture(steps);
        EXPECT_EQ(Findings(CheckTraffic(packets, net.Nodes())), c.findings);
    }
}

TEST(TrafficCheck, KindsSwitchOffAndTheShareDecidesLossy)
{
    const CNet net;
    std::vector<SStep> steps = CleanTraffic();
    // 1 retried of 11 (the clean update too): 9 % is not above the default share, but above 8 %.
    for (int i = 0; i < 10; ++i) {
        const int ms = 1000 * (i + 1);
        // The numbers run from 2 to 11. Each update differs from the one before and from the clean
        // update's 1, so that none is taken for a repeat.
        const auto tid = static_cast<uint8_t>(2 + i);
        steps.push_back({ToNode(0, 1, 5, 1, 6, tid, Nv(0x0100, {0x08, 0x66})), ms});
        // The last update is sent again with the same number and is acknowledged at 105 ms, after
        // the second try. That makes it the one retried message.
        if (i == 9)
            steps.push_back({ToNode(0, 1, 5, 1, 6, tid, Nv(0x0100, {0x08, 0x66})), ms + 100});
        steps.push_back({Ack(1, 6, 1, 5, tid), ms + (i == 9 ? 105 : 5)});
    }
    // Packet 26: four clean ones, nine pairs as 5 to 22, then 23 to 25 for the retried update. It
    // needs no acknowledgement, so it does not enter the count of 11.
    steps.push_back({ToNode(3, 1, 5, 2, 7, 0, Nv(0x0100, {0x08, 0x66})), 20000});
    const CmyList<CLON_Packet> packets = Capture(steps);

    STrafficCheckOptions options;
    // With the defaults the retries stay unreported, because 1 of 11 is 9 % and the limit is 10 %.
    EXPECT_EQ(Findings(CheckTraffic(packets, net.Nodes(), options)),
              Lines{"Nobody receives: A (1/5) update of nvoTemp to 2/7: no uploaded node has 2/7, packet 26"});
    // The same capture now crosses the limit, 9 % against 8 %, while the finding from the first
    // run is switched off.
    options.lossyPercent = 8;
    options.Set(ETrafficFinding::kUnreceived, false);
    EXPECT_EQ(Findings(CheckTraffic(packets, net.Nodes(), options)),
              Lines{"Lossy binding: A (1/5) nvoTemp to B (1/6): 1 of 11 acknowledged updates failed or needed "
                    "retries (9 %), packet 23"});
}

TEST(TrafficCheck, PacketListsAndKindNames)
{
    EXPECT_EQ(TrafficPacketText({7}), "packet 7");
    // The list stops after ten numbers and sums up the rest, here 12 - 10 = 2.
    EXPECT_EQ(TrafficPacketText({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
              "packets 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more");
    // Runs up to kCount, so a kind added before it is covered at once and needs a name that
    // converts back to the same kind.
    for (int k = 0; k < static_cast<int>(ETrafficFinding::kCount); ++k) {
        ETrafficFinding kind{};
        ASSERT_TRUE(TrafficFindingFromName(TrafficFindingName(static_cast<ETrafficFinding>(k)), kind));
        EXPECT_EQ(static_cast<int>(kind), k);
    }
    ETrafficFinding kind{};
    // Text that names no kind is refused through the return value.
    EXPECT_FALSE(TrafficFindingFromName("silent", kind));
}

// The section sits after the connection check and before the last line; the findings
// concern the nodes and variables they name.
TEST(TrafficCheck, ReportSectionAndFindingsPerObject)
{
    const CNet net;
    // A single group update from A: nvoAlarm has been heard, nvoTemp has not, and B has sent
    // nothing.
    const CmyList<CLON_Packet> packets = Capture({{ToGroup(3, 1, 5, 3, 0, Nv(0x0200, {0x01})), 0}});
    const STrafficReport r = CheckTraffic(packets, net.Nodes());
    CAppContext context;
    auto report = std::make_shared<CReportLog>(context);
    context.SetReportLog(report);
    CCheckOptions options;
    options.checkStates = false;
    // With the warning on, B's unbound nvoFb would put lines between the connection heading and
    // the traffic section and upset the expected tail.
    options.warnUnbound = false;
    int findings = 0;
    // The callback gets the log that is being written, after the connection check and before the
    // end line. The number of findings comes back through the pointer.
    ASSERT_TRUE(RunConsistencyReport(context, net.Nodes(), options, &findings,
                                     [&](CReportLog& log) { return AppendTrafficSection(log, r); }));
    const Lines& lines = report->GetLines();
    // The last six lines are enough; in front of them are the start line and the subnet heading.
    const Lines tail(lines.end() - 6, lines.end());
    EXPECT_EQ(tail, (Lines{"Check Connections ...", "Traffic against configuration",
                           "1Looked at 1 packet from 10:00:00.000 to 10:00:00.000 (0.000 s), 1 node seen, 2 in the "
                           "node database",
                           "1Silent output: A (1/5) nvoTemp bound to B (1/6) sent no update",
                           "1Silent node: B (1/6) sent no frame", "--- End of Test ---"}));
    // The silent output and the silent node. The "Looked at" line has the same level but does not
    // count.
    EXPECT_EQ(findings, 2);

    const CNeuron& a = *net.Nodes().GetAt(0);
    // A node also gets the findings of its variables: the text for A is the one for nvoTemp.
    EXPECT_EQ(r.TextsFor(a), Lines{"Silent output: A (1/5) nvoTemp bound to B (1/6) sent no update"});
    EXPECT_EQ(r.TextsFor(*a.GetNetVar(0)), Lines{"Silent output: A (1/5) nvoTemp bound to B (1/6) sent no update"});
    // Index 1 is nvoAlarm, whose update is in the capture.
    EXPECT_EQ(r.TextsFor(*a.GetNetVar(1)), Lines{});
    // B waits for nvoTemp
    EXPECT_EQ(r.TextsFor(*net.Nodes().GetAt(1)),
              (Lines{"Silent output: A (1/5) nvoTemp bound to B (1/6) sent no update",
                     "Silent node: B (1/6) sent no frame"}));
}

}  // namespace
