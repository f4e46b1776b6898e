// The consistency check on small node databases built in code, and the node state
// queries against a scripted link.
#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/report/consistency_check.h"
#include "core/report/report_log.h"
#include "tests/core/netmgmt/fake_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const std::string kSubnetNodeHeading = "Check Subnet/Node\xC2\xB4s ...";

// A node database built in code. Display names are the program IDs given.
class CNet {
public:
    CNeuron& Node(const std::string& name)
    {
        std::uint8_t identity[14] = {0x04, 0, 0, 0, 0, static_cast<std::uint8_t>(m_nodes.GetCount() + 1)};
        std::memcpy(identity + 6, name.data(), std::min<size_t>(name.size(), 8));
        m_nodes.AddNeuron(identity);
        return *m_nodes.GetAt(m_nodes.GetCount() - 1);
    }

    const CNeuronList& Nodes() const { return m_nodes; }

private:
    CNeuronList m_nodes;
};

void SetDomain(CNeuron& n, int d, const Bytes& id, int subnet, int node)
{
    std::uint8_t* entry = n.DomainEntry(d);
    std::memset(entry, 0, CNeuron::kDomainEntrySize);
    if (!id.empty())
        std::memcpy(entry, id.data(), id.size());
    entry[6] = static_cast<std::uint8_t>(subnet);
    entry[7] = static_cast<std::uint8_t>(node);
    entry[8] = static_cast<std::uint8_t>(id.size());
}

void SetEntry(CNeuron& n, int i, const Bytes& entry)
{
    std::memcpy(n.AddressImage().data() + i * CNeuron::kAddressEntrySize, entry.data(), CNeuron::kAddressEntrySize);
}

Bytes GroupEntry(int size, int member, int group, int domain = 0)
{
    return {static_cast<std::uint8_t>(0x80 | size), static_cast<std::uint8_t>((domain << 7) | member), 0x33, 0x57,
            static_cast<std::uint8_t>(group)};
}

Bytes NodeEntry(int subnet, int node, int domain = 0)
{
    return {0x01, static_cast<std::uint8_t>((domain << 7) | node), 0x33, 0x07, static_cast<std::uint8_t>(subnet)};
}

void AddNv(CNeuron& n, const std::string& name, bool output, int selector, int addressIndex)
{
    CNetVar* nv = n.GetOrCreateNetVar(n.GetNetVarCount());
    const std::uint8_t config[3] = {static_cast<std::uint8_t>((output ? 0x40 : 0) | ((selector >> 8) & 0x3F)),
                                    static_cast<std::uint8_t>(selector & 0xFF),
                                    static_cast<std::uint8_t>(addressIndex & 0x0F)};
    nv->SetConfiguration(config);
    nv->SetName(name);
}

const Bytes kD23 = {0x23};

Lines RunCheck(const CNet& net, const CCheckOptions& options)
{
    CReportLog report;
    CConsistencyCheck(net.Nodes(), report, nullptr).Run(options);
    return report.GetLines();
}

Lines Report(const Lines& subnetNode, const Lines& connections)
{
    Lines lines = {"--- Start Test ---", kSubnetNodeHeading};
    lines.insert(lines.end(), subnetNode.begin(), subnetNode.end());
    lines.push_back("Check Connections ...");
    lines.insert(lines.end(), connections.begin(), connections.end());
    lines.push_back("--- End of Test ---");
    return lines;
}

struct SCheckCase {
    const char* name;
    std::function<void(CNet&)> build;
    bool warnUnbound;
    Lines subnetNode;
    Lines connections;
};

// A and B in domain 23 at 1/5 and 1/6; A's output goes to B, both are group 3.
void CleanPair(CNet& net)
{
    CNeuron& a = net.Node("A");
    CNeuron& b = net.Node("B");
    SetDomain(a, 0, kD23, 1, 5);
    SetDomain(b, 0, kD23, 1, 6);
    SetEntry(a, 0, NodeEntry(1, 6));
    SetEntry(a, 1, GroupEntry(2, 0, 3));
    SetEntry(b, 0, GroupEntry(2, 1, 3));
    SetEntry(a, 2, {0x03, 0x00, 0x33, 0x07, 0x00});  // broadcast
    AddNv(a, "nvoToB", true, 0x0100, 0);
    AddNv(a, "nvoGroup", true, 0x0200, 1);
    AddNv(a, "nvoBroadcast", true, 0x0300, 2);
    AddNv(a, "nvoFree", true, 0x3FFD, 15);
    AddNv(b, "nviFromA", false, 0x0100, 15);
    AddNv(b, "nviGroup", false, 0x0200, 0);
    AddNv(b, "nviNowhere", false, 0x0400, 5);  // inputs are not checked
}

TEST(ConsistencyCheck, WorkedExamples)
{
    const std::vector<SCheckCase> cases = {
        {"clean network", CleanPair, false, {}, {}},
        {"unbound output warned", CleanPair, true, {}, {"@Neuron: A", "1Output-NV not bound: nvoFree"}},
        {"same subnet/node in one domain",
         [](CNet& net) {
             SetDomain(net.Node("FIRST"), 0, kD23, 1, 5);
             SetDomain(net.Node("SECOND"), 0, kD23, 1, 5);
         },
         true,
         {"@Neuron: SECOND", "1FIRST has same Net/Node: 1/5 in Domain: '23'"},
         {}},
        {"same subnet/node in different domains",
         [](CNet& net) {
             SetDomain(net.Node("FIRST"), 0, kD23, 1, 5);
             SetDomain(net.Node("SECOND"), 0, {0x24}, 1, 5);
         },
         true,
         {},
         {}},
        {"shared domain found in the other node's second entry",
         [](CNet& net) {
             CNeuron& first = net.Node("FIRST");
             SetDomain(first, 0, kD23, 1, 5);
             SetDomain(first, 1, {0x11, 0x22, 0x33}, 3, 3);
             SetDomain(net.Node("SECOND"), 0, {0x11, 0x22, 0x33}, 1, 5);
         },
         true,
         {"@Neuron: SECOND", "1FIRST has same Net/Node: 1/5 in Domain: '112233'"},
         {}},
        {"shared domain found in this node's second entry",
         [](CNet& net) {
             SetDomain(net.Node("FIRST"), 0, kD23, 1, 5);
             CNeuron& second = net.Node("SECOND");
             SetDomain(second, 0, {0x24}, 1, 5);
             SetDomain(second, 1, kD23, 4, 4);
         },
         true,
         {"@Neuron: SECOND", "1FIRST has same Net/Node: 1/5 in Domain: '23'"},
         {}},
        {"same subnet/node in the zero-length domain",
         [](CNet& net) {
             SetDomain(net.Node("FIRST"), 0, {}, 1, 5);
             SetDomain(net.Node("SECOND"), 0, {}, 1, 5);
             SetDomain(net.Node("THIRD"), 0, {}, 1, 5);
         },
         true,
         {"@Neuron: SECOND", "1FIRST has same Net/Node: 1/5 in Domain: ''", "@Neuron: THIRD",
          "1FIRST has same Net/Node: 1/5 in Domain: ''"},
         {}},
        {"nodes never uploaded have no domain",
         [](CNet& net) {
             net.Node("FIRST");
             net.Node("SECOND");
         },
         true,
         {},
         {}},
        {"binding to an address no node has",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             SetDomain(a, 0, kD23, 1, 5);
             SetEntry(a, 4, NodeEntry(2, 7));
             AddNv(a, "nvoFan", true, 0x0010, 4);
         },
         true,
         {},
         {"@Neuron: A", "1Check Net/Node Addressing: 2/7 for NV: nvoFan",
          "2Destination-Neuron not found; in Domain: 23"}},
        {"binding to a missing node in the zero-length domain",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             SetDomain(a, 0, {}, 1, 5);
             SetEntry(a, 0, NodeEntry(2, 7));
             AddNv(a, "nvoFan", true, 0x0010, 0);
         },
         true,
         {},
         {"@Neuron: A", "1Check Net/Node Addressing: 2/7 for NV: nvoFan", "2Destination-Neuron not found"}},
        {"binding in domain 1 to a node in another domain",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             SetDomain(a, 0, kD23, 1, 5);
             SetDomain(a, 1, {0x24}, 1, 5);
             SetEntry(a, 0, NodeEntry(2, 7, 1));
             AddNv(a, "nvoX", true, 0x0010, 0);
             CNeuron& b = net.Node("B");
             SetDomain(b, 0, kD23, 2, 7);  // in 23, not in 24
             AddNv(b, "nviX", false, 0x0010, 15);
         },
         true,
         {},
         {"@Neuron: A", "1Check Net/Node Addressing: 2/7 for NV: nvoX",
          "2Destination-Neuron not found; in Domain: 24"}},
        {"two nodes at the target address",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             SetDomain(a, 0, kD23, 1, 5);
             SetEntry(a, 0, NodeEntry(2, 7));
             AddNv(a, "nvoX", true, 0x0123, 0);
             CNeuron& b = net.Node("B");
             SetDomain(b, 0, kD23, 2, 7);
             AddNv(b, "nviX", false, 0x0123, 15);
             SetDomain(net.Node("C"), 0, kD23, 2, 7);
         },
         true,
         {"@Neuron: C", "1B has same Net/Node: 2/7 in Domain: '23'"},
         {"@Neuron: A", "1Check Net/Node Addressing: 2/7 for NV: nvoX", "2more Neuron\xC2\xB4s found: C",
          "2in Destination-Neuron: C Selector not found"}},
        {"a binding to the node's own address is not looked for elsewhere",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             SetDomain(a, 0, kD23, 1, 5);
             SetEntry(a, 0, NodeEntry(1, 5));
             AddNv(a, "nvoSelf", true, 0x0042, 0);
         },
         true,
         {},
         {}},
        {"incomplete group",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             CNeuron& b = net.Node("B");
             SetDomain(a, 0, kD23, 1, 5);
             SetDomain(b, 0, kD23, 1, 6);
             SetEntry(a, 3, GroupEntry(3, 0, 9));
             SetEntry(b, 14, GroupEntry(3, 1, 9));
             AddNv(a, "nvoGrp", true, 0x0500, 3);
             // Group 9 in another domain is another group.
             CNeuron& c = net.Node("C");
             SetDomain(c, 0, {0x24}, 1, 7);
             SetEntry(c, 0, GroupEntry(3, 2, 9));
         },
         true,
         {},
         {"@Neuron: A", "1Check group: 9  NV: nvoGrp", "2Group-Size: 3  found: 2", "2Group-Member  0: A",
          "2Group-Member  1: B"}},
        {"group entries that disagree",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             CNeuron& b = net.Node("B");
             CNeuron& c = net.Node("C");
             CNeuron& d = net.Node("D");
             for (CNeuron* n : {&a, &b, &c, &d})
                 SetDomain(*n, 0, kD23, 1, 5 + net.Nodes().IndexOf(n));
             SetEntry(a, 0, GroupEntry(3, 0, 4));
             SetEntry(b, 0, GroupEntry(2, 1, 4));
             SetEntry(c, 0, GroupEntry(3, 12, 4));
             SetEntry(d, 0, GroupEntry(3, 1, 4));
             AddNv(a, "nvoGrp", true, 0x0500, 0);
             AddNv(a, "nvoGrp2", true, 0x0501, 0);  // each NV checks the group again
         },
         true,
         {},
         {"@Neuron: A", "1Check group: 4  NV: nvoGrp", "2Group-Size: 2 in: B unequal 3",
          "2Member-Nr: 12 in: C higher than group", "2Member-Nr: 1 in: D of: B already used",
          "2Group-Size: 3  found: 4", "2Group-Member  0: A", "2Group-Member  1: B", "2Group-Member 12: C",
          "1Check group: 4  NV: nvoGrp2", "2Group-Size: 2 in: B unequal 3", "2Member-Nr: 12 in: C higher than group",
          "2Member-Nr: 1 in: D of: B already used", "2Group-Size: 3  found: 4", "2Group-Member  0: A",
          "2Group-Member  1: B", "2Group-Member 12: C"}},
        {"member numbers up to the group size pass",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             CNeuron& b = net.Node("B");
             SetDomain(a, 0, kD23, 1, 5);
             SetDomain(b, 0, kD23, 1, 6);
             SetEntry(a, 0, GroupEntry(2, 0, 4));
             SetEntry(b, 0, GroupEntry(2, 2, 4));
             AddNv(a, "nvoGrp", true, 0x0500, 0);
         },
         true,
         {},
         {}},
        {"group of size 0 is not checked",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             SetDomain(a, 0, kD23, 1, 5);
             SetEntry(a, 0, GroupEntry(0, 0, 4));
             AddNv(a, "nvoOpen", true, 0x0500, 0);
         },
         true,
         {},
         {}},
        {"outputs without a usable address entry",
         [](CNet& net) {
             CNeuron& a = net.Node("A");
             SetDomain(a, 0, kD23, 1, 5);
             SetEntry(a, 1, {0x05, 0, 0, 0, 0});
             SetEntry(a, 2, {0x02, 0, 0, 0, 0});
             AddNv(a, "nvoNoEntry", true, 0x0001, 15);
             AddNv(a, "nvoOdd", true, 0x0002, 1);
             AddNv(a, "nvoType2", true, 0x0003, 2);
             AddNv(a, "nvoUnused", true, 0x0004, 3);
         },
         true,
         {},
         {"@Neuron: A", "1NV: nvoNoEntry   ... Output-NV without Address-Entry", "1NV: nvoOdd1Type??: 5"}},
    };
    for (const SCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        CNet net;
        c.build(net);
        CCheckOptions options;
        options.warnUnbound = c.warnUnbound;
        options.checkStates = false;
        EXPECT_EQ(RunCheck(net, options), Report(c.subnetNode, c.connections));
    }
}

TEST(ConsistencyCheck, RunsAppendAndEndWithLiveRefreshOn)
{
    class CView : public CReportView {
    public:
        void OnReportUpdate() override { ++m_updates; }
        int m_updates = 0;
    } view;
    CAppContext context;
    auto report = std::make_shared<CReportLog>(context);
    context.SetReportLog(report);
    report->AttachView(&view);
    report->AddLine("earlier");
    view.m_updates = 0;

    CNet net;
    CleanPair(net);
    CCheckOptions options;
    options.checkStates = false;
    ASSERT_TRUE(RunConsistencyReport(context, net.Nodes(), options));
    ASSERT_TRUE(RunConsistencyReport(context, net.Nodes(), options));
    EXPECT_EQ(report->GetCount(), 1 + 2 * 6);
    EXPECT_EQ(report->GetLines().front(), "earlier");
    EXPECT_EQ(report->GetLines().back(), "--- End of Test ---");
    // Only the last line of each run refreshes the view.
    EXPECT_EQ(view.m_updates, 2);
    EXPECT_TRUE(context.IsLiveRefresh());

    CAppContext without;
    EXPECT_FALSE(RunConsistencyReport(without, net.Nodes(), options));
}

// Node states: every Query Status is answered from a table of the last Neuron ID byte ->
// state (in full, or cut short), or fails.
class NodeStateTest : public ::testing::Test {
protected:
    NodeStateTest() : link(clock), netMgmt(&link, timers)
    {
        link.m_responder = [this](const Bytes& sent) -> std::vector<Bytes> {
            const int tag = sent[2] & 0x0F;
            const int last = sent[15];
            auto it = states.find(last);
            if (sent[16] != 0x51 || it == states.end())
                return {CompletionMessage(tag, 2)};
            Bytes data(15, 0);
            data[11] = static_cast<std::uint8_t>(it->second);
            if (shortAnswers.count(last))
                data.resize(11);
            return {ResponseMessage(tag, 0x31, data), CompletionMessage(tag, 1)};
        };
    }

    Lines Run(bool checkStates)
    {
        CReportLog report;
        CCheckOptions options;
        options.checkStates = checkStates;
        CConsistencyCheck(net.Nodes(), report, &netMgmt).Run(options);
        return report.GetLines();
    }

    CTestClock clock;
    CFakeLink link;
    CTransactionTimers timers;
    CNetMgmt netMgmt;
    CNet net;
    std::map<int, int> states;  // last Neuron ID byte -> node state
    std::set<int> shortAnswers;
};

TEST_F(NodeStateTest, StatesOtherThanConfiguredOnlineAreReported)
{
    const std::vector<std::pair<int, std::string>> table = {
        {0x02, "APPL_UNCNFG"},  {0x03, "NO_APPL_UNCNFG"}, {0x04, ""},   {0x06, "CNFG_OFFLINE"},
        {0x0C, "SOFT_OFFLINE"}, {0x8C, "CNFG_BYPASS"},    {0x05, "05"}, {0xE1, "E1"},
    };
    Lines expected;
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string name = "N" + std::to_string(i);
        CNeuron& n = net.Node(name);  // Neuron ID ends in i + 1
        SetDomain(n, 0, kD23, 1, static_cast<int>(i) + 1);
        states[static_cast<int>(i) + 1] = table[i].first;
        if (!table[i].second.empty())
            expected.insert(expected.end(), {"@Neuron: " + name, "1Neuron-Status: " + table[i].second});
    }
    // No answer, and an answer too short to hold the state: failed, and the check goes on
    // with the node (SHORT shares N0's address).
    net.Node("MUTE");
    SetDomain(net.Node("SHORT"), 0, kD23, 1, 1);
    states[10] = 0x02;
    shortAnswers.insert(10);
    expected.insert(expected.end(), {"@Neuron: MUTE", "1Query_Status failed", "@Neuron: SHORT", "1Query_Status failed",
                                     "1N0 has same Net/Node: 1/1 in Domain: '23'"});

    EXPECT_EQ(Run(true), Report(expected, {}));
    EXPECT_EQ(link.m_sent.size(), table.size() + 2);
}

TEST_F(NodeStateTest, WithoutStatesNothingIsSent)
{
    SetDomain(net.Node("A"), 0, kD23, 1, 1);
    net.Node("MUTE");
    EXPECT_EQ(Run(false), Report({}, {}));
    EXPECT_TRUE(link.m_sent.empty());

    // Without a transaction layer every query fails.
    CReportLog report;
    CConsistencyCheck(net.Nodes(), report, nullptr).CheckSubnetNode(true);
    EXPECT_EQ(report.GetLines(), (Lines{kSubnetNodeHeading, "@Neuron: A", "1Query_Status failed", "@Neuron: MUTE",
                                        "1Query_Status failed"}));
}

// The states asked beforehand, on copies of the nodes where the link is owned, give the
// report of asking during the check, with the same requests; the check then sends nothing.
TEST_F(NodeStateTest, StatesAskedBeforehandOnCopiesGiveTheSameReport)
{
    for (int i = 1; i <= 3; ++i)
        SetDomain(net.Node("N" + std::to_string(i)), 0, kD23, 1, i);
    states = {{1, 0x04}, {2, 0x06}, {3, 0x02}};
    shortAnswers.insert(3);
    net.Node("MUTE");
    const Lines asked = Run(true);
    const std::vector<Bytes> requests = link.m_sent;
    ASSERT_EQ(requests.size(), 4u);
    link.m_sent.clear();

    std::vector<std::unique_ptr<CNeuron>> copies;
    std::vector<const CNeuron*> order;
    for (int i = 0; i < net.Nodes().GetCount(); ++i) {
        copies.push_back(net.Nodes().GetAt(i)->Clone());
        order.push_back(copies.back().get());
    }
    const NodeStateAnswers answers = QueryNodeStates(netMgmt, order);
    ASSERT_EQ(link.m_sent.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        // the same request but for its transaction tag
        Bytes a = requests[i], b = link.m_sent[i];
        a[2] &= 0xF0;
        b[2] &= 0xF0;
        EXPECT_EQ(a, b) << i;
    }
    link.m_sent.clear();

    CReportLog report;
    CCheckOptions options;
    CConsistencyCheck check(net.Nodes(), report, &netMgmt);
    check.UseNodeStates(&answers);
    check.Run(options);
    EXPECT_EQ(report.GetLines(), asked);
    EXPECT_TRUE(link.m_sent.empty());
}

}  // namespace
