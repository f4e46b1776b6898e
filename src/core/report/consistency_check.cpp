#include "core/report/consistency_check.h"

#include "core/link/run_context.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/nm_codes.h"
#include "core/report/report_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace {

// U+00B4 (acute accent) in UTF-8.
#define ACUTE "\xC2\xB4"

constexpr int kUnboundSelectorBit = 0x2000;
// The entry index is a nibble: 0 to 14 pick one of the 15 address entries, and 15 is left to mean
// none.
constexpr int kNoAddressEntry = 15;
constexpr int kGroupEntryCount = 15;
// One slot for each value of the six-bit member number (0 to 63), so the mask 0x3F keeps the index
// in CheckGroup inside the array.
constexpr int kGroupSlots = 64;

constexpr std::uint8_t kTypeGroup = 0x80;
constexpr std::uint8_t kTypeSubnetNode = 1;

// The top bit of byte 1 picks the domain; its lower bits hold the node or group member number.
// 0x85 is domain 1, number 5.
int DomainIndex(const std::uint8_t* entry)
{
    return entry[1] >> 7;
}

// Domain entries a of node x and b of node y are in use and the same domain.
bool SameDomain(const CNeuron& x, int a, const CNeuron& y, int b)
{
    // A negative length marks an entry not in use; it matches nothing, not even another unused
    // entry.
    const int length = x.GetDomainLength(a);
    if (length < 0 || length != y.GetDomainLength(b))
        return false;
    return x.GetDomainId(a) == y.GetDomainId(b);
}

// The domain index of node that shares a domain with first (node's entries 0 then 1,
// first's entries 0 then 1), or -1.
int SharedDomain(const CNeuron& node, const CNeuron& first)
{
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            if (SameDomain(node, a, first, b))
                return a;
    // The index returned above belongs to node, not to first: CheckSubnetNode uses it to read the
    // domain text from node.
    return -1;
}

std::string Decimal(int n)
{
    return std::to_string(n);
}

}  // namespace

CConsistencyCheck::CConsistencyCheck(const CNeuronList& nodes, CReportLog& report, CNetMgmt* netMgmt)
    : m_nodes(nodes), m_report(report), m_netMgmt(netMgmt)
{}

// Leaves live refresh as it is; RunConsistencyReport is the variant that switches it.
void CConsistencyCheck::Run(const CCheckOptions& options)
{
    m_report.AddLine("--- Start Test ---");
    CheckSubnetNode(options.checkStates);
    CheckConnections(options.warnUnbound);
    m_report.AddLine("--- End of Test ---");
}

// Clearing a heading after writing it is what makes it appear once per subject. The count grows
// with each line passed in, so the summary and member lines of CheckGroup count as findings too.
void CConsistencyCheck::ReportError(const std::string& line)
{
    if (!m_nodeHeading.empty()) {
        m_report.AddLine(m_nodeHeading);
        m_nodeHeading.clear();
    }
    if (!m_nvHeading.empty()) {
        m_report.AddLine(m_nvHeading);
        m_nvHeading.clear();
    }
    m_report.AddLine(line);
    ++m_findings;
}

std::string CConsistencyCheck::NodeStateText(int state)
{
    if (state == kNodeStateConfigured)
        return "";
    if (const char* name = NodeStateName(state))
        return name;
    char text[4];
    std::snprintf(text, sizeof text, "%02X", state & 0xFF);
    return text;
}

void CConsistencyCheck::CheckSubnetNode(bool checkStates)
{
    m_report.AddLine("Check Subnet/Node" ACUTE "s ...");
    std::map<int, const CNeuron*> seen;
    for (int i = 0; i < m_nodes.GetCount(); ++i) {
        const CNeuron& node = *m_nodes.GetAt(i);
        m_nodeHeading = "@Neuron: " + node.GetDisplayName();
        if (checkStates)
            CheckNodeState(node, i);

        const int subnet = node.GetDomainSubnet(0);
        const int number = node.GetDomainNode(0);
        const int key = ((subnet << 8) + number) & 0xFFFF;
        const auto [it, added] = seen.emplace(key, &node);
        if (added)
            continue;
        const CNeuron& first = *it->second;
        const int d = SharedDomain(node, first);
        if (d >= 0)
            ReportError("1" + first.GetDisplayName() + " has same Net/Node: " + Decimal(subnet) + "/" +
                        Decimal(number) + " in Domain: '" + node.GetDomainIdText(d) + "'");
    }
    m_nodeHeading.clear();
}

NodeStateAnswers QueryNodeStates(CNetMgmt& netMgmt, const std::vector<const CNeuron*>& nodes)
{
    NodeStateAnswers answers(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        SNodeStateAnswer& a = answers[i];
        a.response[0] = kNdQueryStatus;
        a.length =
            nodes[i] ? netMgmt.NmRequest(nodes[i], a.response.data(), 1, static_cast<int>(a.response.size())) : 0;
    }
    return answers;
}

void CConsistencyCheck::CheckNodeState(const CNeuron& node, int index)
{
    std::array<std::uint8_t, 64> response{};
    response[0] = kNdQueryStatus;
    int length = 0;
    if (m_answers) {
        if (index >= 0 && static_cast<size_t>(index) < m_answers->size()) {
            response = (*m_answers)[static_cast<size_t>(index)].response;
            length = (*m_answers)[static_cast<size_t>(index)].length;
        }
    } else if (m_netMgmt) {
        length = m_netMgmt->NmRequest(&node, response.data(), 1, static_cast<int>(response.size()));
    }
    // A response too short to hold the state counts as no answer.
    if (length <= kNdStatusNodeState) {
        ReportError("1Query_Status failed");
        return;
    }
    const std::string text = NodeStateText(response[kNdStatusNodeState]);
    if (!text.empty())
        ReportError("1Neuron-Status: " + text);
}

void CConsistencyCheck::CheckConnections(bool warnUnbound)
{
    m_report.AddLine("Check Connections ...");
    for (int i = 0; i < m_nodes.GetCount(); ++i) {
        const CNeuron& node = *m_nodes.GetAt(i);
        m_nodeHeading = "@Neuron: " + node.GetDisplayName();
        for (int v = 0; v < node.GetNetVarCount(); ++v) {
            const CNetVar& nv = *node.GetNetVar(v);
            if (nv.IsOutput())
                CheckBinding(node, nv, warnUnbound);
        }
    }
    m_nodeHeading.clear();
    m_nvHeading.clear();
}

// Sorts an output variable by its address entry and hands group and subnet/node bindings to their
// own checks.
void CConsistencyCheck::CheckBinding(const CNeuron& node, const CNetVar& nv, bool warnUnbound)
{
    if (nv.GetSelector() & kUnboundSelectorBit) {
        if (warnUnbound)
            ReportError("1Output-NV not bound: " + nv.GetName());
        return;
    }
    const std::string prefix = "1NV: " + nv.GetName();
    // The low nibble of the third configuration byte is the entry index: 0x32 means entry 2, 0x3F
    // means none.
    const int index = nv.Configuration()[2] & 0x0F;
    if (index == kNoAddressEntry) {
        ReportError(prefix + "   ... Output-NV without Address-Entry");
        return;
    }
    const std::uint8_t* entry = node.GetAddressEntry(index);
    if (!entry)
        return;
    const int type = entry[0];
    // The group bit has to be tested before the plain type values, since the other seven bits of a
    // group entry are its size: 0x85 is a group of 5.
    if (type & kTypeGroup) {
        m_nvHeading = "1Check group: " + Decimal(entry[4]) + "  NV: " + nv.GetName();
        CheckGroup(node, entry);
        // Without findings the heading is still pending, and would turn up above the next
        // variable's finding.
        m_nvHeading.clear();
    } else if (type == kTypeSubnetNode) {
        CheckSubnetNodeTarget(node, nv, entry);
        m_nvHeading.clear();
    } else if (type > 3) {
        ReportError(prefix + "1Type??: " + Decimal(type));
    }
}

void CConsistencyCheck::CheckSubnetNodeTarget(const CNeuron& node, const CNetVar& nv, const std::uint8_t* entry)
{
    const int subnet = entry[4];
    const int number = entry[1] & 0x7F;
    const int d = DomainIndex(entry);
    const int length = node.GetDomainLength(d);
    const std::vector<std::uint8_t> id = node.GetDomainId(d);
    m_nvHeading = "1Check Net/Node Addressing: " + Decimal(subnet) + "/" + Decimal(number) + " for NV: " + nv.GetName();

    int k = 0;
    // FindByAddress is asked for match 0, 1, 2 and so on until it returns null. k goes up before
    // the result is tested, so it ends one above the number of matches: 1 for none, 2 for a single
    // receiver. The sending node itself is skipped but still counted, so a variable addressed to
    // its own node is not reported as lacking a destination.
    for (;;) {
        const CNeuron* target = m_nodes.FindByAddress(k, subnet, number, length, id.empty() ? nullptr : id.data());
        ++k;
        if (target == &node)
            continue;
        if (!target)
            break;
        if (k > 1)
            ReportError("2more Neuron" ACUTE "s found: " + target->GetDisplayName());
        // The sender's selector has to exist in the receiver as well, or the address is right but
        // no variable there takes the value.
        if (!target->FindNetVarBySelector(nv.GetSelector()))
            ReportError("2in Destination-Neuron: " + target->GetDisplayName() + " Selector not found");
    }
    if (k < 2) {
        std::string line = "2Destination-Neuron not found";
        const std::string idText = node.GetDomainIdText(d);
        if (!idText.empty())
            line += "; in Domain: " + idText;
        ReportError(line);
    }
}

// Searches the address entries of all nodes, the sender included, for the same group number in the
// same domain, and compares what it finds with the size in the sender's entry.
void CConsistencyCheck::CheckGroup(const CNeuron& node, const std::uint8_t* entry)
{
    const int size = entry[0] & 0x7F;
    if (size == 0)
        return;
    const int group = entry[4];
    const int domain = DomainIndex(entry);

    std::array<const CNeuron*, kGroupSlots> members{};
    bool problem = false;
    int found = 0;
    for (int i = 0; i < m_nodes.GetCount(); ++i) {
        const CNeuron& member = *m_nodes.GetAt(i);
        for (int j = 0; j < kGroupEntryCount; ++j) {
            const std::uint8_t* other = member.GetAddressEntry(j);
            if (!other || !(other[0] & kTypeGroup) || other[4] != group)
                continue;
            if (!SameDomain(member, DomainIndex(other), node, domain))
                continue;
            ++found;
            const int otherSize = other[0] & 0x7F;
            const int number = other[1] & 0x3F;
            const std::string name = member.GetDisplayName();
            if (otherSize != size) {
                ReportError("2Group-Size: " + Decimal(otherSize) + " in: " + name + " unequal " + Decimal(size));
                problem = true;
            }
            if (number > size) {
                ReportError("2Member-Nr: " + Decimal(number) + " in: " + name + " higher than group");
                problem = true;
            }
            // The first holder of a member number keeps the slot; a later one is reported against
            // it and does not appear in the member list below.
            const CNeuron*& slot = members[static_cast<size_t>(number)];
            if (!slot) {
                slot = &member;
            } else {
                ReportError("2Member-Nr: " + Decimal(number) + " in: " + name + " of: " + slot->GetDisplayName() +
                            " already used");
                problem = true;
            }
        }
    }
    // A group can fail on the count alone: size 4 with 3 entries found gives no line above, but
    // still the summary and the members present.
    if (!problem && found == size)
        return;
    ReportError("2Group-Size: " + Decimal(size) + "  found: " + Decimal(found));
    for (int m = 0; m < kGroupSlots; ++m) {
        if (!members[static_cast<size_t>(m)])
            continue;
        char number[8];
        std::snprintf(number, sizeof number, "%2d", m);
        ReportError("2Group-Member " + std::string(number) + ": " + members[static_cast<size_t>(m)]->GetDisplayName());
    }
}

bool RunConsistencyReport(IRunContext& context, const CNeuronList& nodes, const CCheckOptions& options, int* findings,
                          const ReportSection& section, const NodeStateAnswers* states)
{
    CReportLog* report = context.GetReportLog();
    if (!report)
        return false;
    CNetMgmt netMgmt(context);
    CConsistencyCheck check(nodes, *report, &netMgmt);
    check.UseNodeStates(states);
    context.SetLiveRefresh(false);
    report->AddLine("--- Start Test ---");
    check.CheckSubnetNode(options.checkStates);
    check.CheckConnections(options.warnUnbound);
    const int more = section ? section(*report) : 0;
    context.SetLiveRefresh(true);
    report->AddLine("--- End of Test ---");
    if (findings)
        *findings = check.GetFindingCount() + more;
    return true;
}
