/*
 * Compares a packet capture with the uploaded node database and turns the mismatches into findings
 * that carry a text, nodes, variables and packet numbers. CheckTraffic builds one checker per
 * call: it pairs the transactions, reads the packets once into tables of sources, NV flows and
 * sent selectors, and then lets the checks compare those tables with an index of the database. The
 * reading relies on the paired transactions, and the check for silent nodes relies on the source
 * check having run. Findings hold plain pointers to the nodes and variables of the database, so a
 * report must not outlive the node list it was made from. The remaining functions translate
 * finding names, pick the texts for one node or variable, and write the report section.
 */
#include "core/traffic_check/traffic_check.h"

#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/nm_codes.h"
#include "core/base/text_util.h"
#include "core/report/report_log.h"
#include "core/transactions/transaction_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace {

constexpr int kKindCount = static_cast<int>(ETrafficFinding::kCount);
// TrafficPacketText spells out at most this many packet numbers and sums up the rest, so a busy
// flow does not flood the report.
constexpr int kListedPackets = 10;
// The time of day must fall back by more than this before ReadPackets takes it for midnight;
// smaller steps back stay on the same day.
constexpr int64_t kHalfDayMs = 12LL * 3600 * 1000;
constexpr int kUnboundSelectorBit = 0x2000;
constexpr int kNoAddressEntry = 15;

struct SKindNames {
    const char* name;
    const char* label;
};

// Indexed by ETrafficFinding, so the rows must stay in the order of the enum. A kind added to the
// enum without a row here would leave null pointers, and AddFinding builds a std::string from the
// label.
const SKindNames kKinds[kKindCount] = {
    {"silent-output", "Silent output"}, {"silent-node", "Silent node"},       {"silent-group", "Silent group"},
    {"unreceived", "Nobody receives"},  {"unknown-device", "Unknown device"}, {"two-neuron-ids", "Two Neuron IDs"},
    {"wrong-length", "Wrong length"},   {"foreign-domain", "Foreign domain"}, {"lossy-binding", "Lossy binding"},
};

// Domain length and ID bytes as one number.
using DomainKey = uint64_t;

// The length sits in bits 48 to 50 and the first ID byte in bits 40 to 47, with the others below
// it. A one-byte domain 49 becomes 0x0001490000000000. Because the length is part of the key, a
// one-byte domain 00 and the domain of length zero stay different.
DomainKey MakeDomainKey(int length, const uint8_t* id)
{
    DomainKey key = static_cast<DomainKey>(length & 7) << 48;
    for (int i = 0; i < length && i < 6; ++i)
        key |= static_cast<DomainKey>(id[i]) << (8 * (5 - i));
    return key;
}

// Nothing is stored above the length bits, so the shift alone gives it back without a mask.
int KeyLength(DomainKey key)
{
    return static_cast<int>(key >> 48);
}

// All six bytes are unpacked, but only as many as the domain is long are printed; a domain of
// length zero gives two quotes with nothing between them.
std::string DomainText(DomainKey key)
{
    uint8_t id[6];
    for (int i = 0; i < 6; ++i)
        id[i] = static_cast<uint8_t>(key >> (8 * (5 - i)));
    return "'" + BytesToHex(id, KeyLength(key)) + "'";
}

// A node's domain entry d, or false when it is not in use (or holds no address).
bool NodeDomain(const CNeuron& node, int d, DomainKey& key)
{
    const int length = node.GetDomainLength(d);
    // Subnet 0 is no address a configured node can be reached by, so such an entry counts as not
    // in use, like one with an impossible length.
    if (length < 0 || length > 6 || node.GetDomainSubnet(d) == 0)
        return false;
    const std::vector<uint8_t> id = node.GetDomainId(d);
    // MakeDomainKey reads length bytes from the vector, so the ID must really have that many. On
    // every false return key keeps its old value.
    if (static_cast<int>(id.size()) != length)
        return false;
    key = MakeDomainKey(length, id.data());
    return true;
}

// Domain, subnet and node of an address.
uint64_t AddressKey(DomainKey domain, int subnet, int node)
{
    // The node takes the low 7 bits and the subnet the 8 above them. With domain 0, address 3/5
    // gives 3 * 128 + 5 = 389, the form the index across all domains uses.
    return (domain << 15) ^ (static_cast<uint64_t>(subnet & 0xFF) << 7) ^ static_cast<uint64_t>(node & 0x7F);
}

// Puts the first byte highest, the same byte order that IdText and the loops before FindByNeuronId
// use to take the number apart again. The ID becomes a plain map key this way, with 0 left to mean
// that none is known.
uint64_t IdKey(const uint8_t* id)
{
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i)
        key = (key << 8) | id[i];
    return key;
}

std::string IdText(uint64_t key)
{
    uint8_t id[6];
    for (int i = 0; i < 6; ++i)
        id[i] = static_cast<uint8_t>(key >> (8 * (5 - i)));
    return BytesToHex(id, 6);
}

std::string Address(int subnet, int node)
{
    return std::to_string(subnet) + "/" + std::to_string(node);
}

std::string Hex4(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", n & 0xFFFF);
    return text;
}

// The node as the findings name it: display name and its address in domain d (or, with
// no domain in use, its Neuron ID).
std::string NodeName(const CNeuron& node, int d = -1)
{
    const std::string name = node.GetDisplayName();
    DomainKey key = 0;
    // With no entry asked for, the first domain in use wins: entry 0, then entry 1. If neither is
    // in use d stays -1 and the Neuron ID has to do.
    if (d < 0)
        d = NodeDomain(node, 0, key) ? 0 : (NodeDomain(node, 1, key) ? 1 : -1);
    const std::string where =
        d >= 0 ? Address(node.GetDomainSubnet(d), node.GetDomainNode(d)) : "Neuron ID " + node.GetNeuronIdText();
    return name.empty() ? where : name + " (" + where + ")";
}

std::string TimeText(const CLON_Packet& p)
{
    std::string text = p.GetTimeText();
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? text : text.substr(first);
}

bool IsNvMessage(const CLON_Packet& p)
{
    // The top bit of the first byte marks an NV message. The selector spans two bytes, so shorter
    // data is refused here; the callers read DataByte(1) without a check of their own.
    return p.GetDataLength() >= 2 && (p.DataByte(0) & 0x80);
}

// A message that carries an APDU of its own (not an answer, not a bare reminder).
bool IsOutgoing(const CLON_Packet& p)
{
    switch (p.GetPduFormat()) {
    case kPduApdu: return true;
    case kPduTpdu:
    case kPduSpdu: {
        const int type = p.GetPduType();
        // Type 0 is a first message or request and 5 a reminder that carries the message with it.
        // Type 1 is the unacknowledged repeated service, which exists only as a TPDU.
        return type == 0 || type == 5 || (type == 1 && p.GetPduFormat() == kPduTpdu);
    }
    default: return false;
    }
}

bool IsResponse(const CLON_Packet& p)
{
    return p.GetPduFormat() == kPduSpdu && p.GetPduType() == 2;
}

// A request of a management tool (network management or diagnostics), not the service pin.
bool IsToolRequest(const CLON_Packet& p)
{
    if (!IsOutgoing(p) || p.GetDataLength() < 1)
        return false;
    const int code = p.DataByte(0);
    // A node sends the service pin message by itself, so it must not make its sender look like a
    // tool; ReadPackets takes a Neuron ID from it instead.
    return (IsNdCode(code) || IsNmCode(code)) && code != kNmServicePin;
}

// Lookup tables over the node list, built once so that the checks need not scan all nodes for each
// address. The pointers belong to the node list. An entry can hold several nodes, since nothing
// stops a database from giving two nodes the same address.
struct SDbIndex {
    std::unordered_map<uint64_t, std::vector<const CNeuron*>> byAddress;  // AddressKey
    std::map<std::pair<DomainKey, int>, std::vector<const CNeuron*>> byGroup;
    std::set<DomainKey> domains;
    std::unordered_map<uint64_t, std::vector<const CNeuron*>> bySubnetNode;  // any domain

    const std::vector<const CNeuron*>* At(DomainKey domain, int subnet, int node) const
    {
        auto found = byAddress.find(AddressKey(domain, subnet, node));
        return found == byAddress.end() ? nullptr : &found->second;
    }
};

// Enters each node under the address of each domain entry in use and under each group of its
// address table. The domain entries come first, because a group entry is filed under the key of
// the domain it refers to.
SDbIndex BuildIndex(const CNeuronList& nodes)
{
    SDbIndex index;
    for (int i = 0; i < nodes.GetCount(); ++i) {
        const CNeuron* n = nodes.GetAt(i);
        DomainKey keys[2] = {};
        bool inUse[2] = {};
        for (int d = 0; d < 2; ++d) {
            inUse[d] = NodeDomain(*n, d, keys[d]);
            if (!inUse[d])
                continue;
            index.domains.insert(keys[d]);
            auto& at = index.byAddress[AddressKey(keys[d], n->GetDomainSubnet(d), n->GetDomainNode(d))];
            // Both domain entries of a node may lead to the same key, and it should still be
            // listed once.
            if (std::find(at.begin(), at.end(), n) == at.end())
                at.push_back(n);
            // Domain 0 in the key drops the domain from the lookup, so 3/5 finds the nodes with
            // that address in whatever domain they are configured for. CheckSources needs this for
            // frames from a domain the database does not know.
            auto& any = index.bySubnetNode[AddressKey(0, n->GetDomainSubnet(d), n->GetDomainNode(d))];
            if (std::find(any.begin(), any.end(), n) == any.end())
                any.push_back(n);
        }
        for (int j = 0; j < CNeuron::kAddressTableSize / CNeuron::kAddressEntrySize; ++j) {
            const uint8_t* e = n->GetAddressEntry(j);
            // The top bit of byte 0 marks a group entry, the top bit of byte 1 says which of the
            // two domain entries it belongs to, and byte 4 is the group number. A group in a
            // domain that is not in use is left out, as its key would be meaningless.
            if (!e || !(e[0] & 0x80) || !inUse[e[1] >> 7])
                continue;
            auto& members = index.byGroup[{keys[e[1] >> 7], e[4]}];
            if (std::find(members.begin(), members.end(), n) == members.end())
                members.push_back(n);
        }
    }
    return index;
}

// NV messages of one sender to one destination with one selector.
struct SFlow {
    DomainKey domain = 0;
    int srcSubnet = 0;
    int srcNode = 0;
    int format = 0;
    int dstSubnet = 0;
    int dstNode = 0;
    int group = -1;
    uint64_t dstId = 0;
    int selector = 0;
    bool poll = false;
    std::vector<int32_t> packets;
    std::map<int, std::vector<int32_t>> byLength;  // value length -> packets
};

// One sender as the capture shows it. toolOnly starts as true and falls with the first frame that
// is not a management request, so it holds only if all the frames were such requests.
struct SSource {
    DomainKey domain = 0;
    int subnet = 0;
    int node = 0;
    uint64_t id = 0;  // flex sources (subnet 0): the Neuron ID that identifies them, 0 none
    bool toolOnly = true;
    std::vector<int32_t> packets;
};

// Serves for a single Run: the tables are filled but never cleared. The packets, nodes and options
// are held by reference and must live until Run returns.
class CTrafficChecker {
public:
    CTrafficChecker(const CmyList<CLON_Packet>& packets, const CNeuronList& nodes, const STrafficCheckOptions& o)
        : m_packets(packets), m_nodes(nodes), m_options(o), m_index(BuildIndex(nodes))
    {}

    STrafficReport Run();

private:
    void PairTransactions();
    void ReadPackets();
    void AddFinding(ETrafficFinding kind, std::string text, std::vector<const CNeuron*> nodes,
                    std::vector<const CNetVar*> netVars, std::vector<int32_t> packets);
    const std::vector<const CNeuron*>& NodesAt(DomainKey domain, int subnet, int node) const;
    std::string SourceName(DomainKey domain, int subnet, int node) const;
    std::string DestinationText(const SFlow& f) const;
    // The variable of the sender with the selector (an output for updates), or null.
    const CNetVar* SenderVar(const SFlow& f) const;
    std::string WhatText(const SFlow& f, const CNetVar* nv) const;
    std::vector<const CNeuron*> Receivers(const SFlow& f) const;

    void CheckSilentOutputs();
    void CheckSilentNodes();
    void CheckFlows();
    void CheckSources();
    void CheckNeuronIds();
    void CheckGroupsAndBindings();

    const CmyList<CLON_Packet>& m_packets;
    const CNeuronList& m_nodes;
    const STrafficCheckOptions& m_options;
    SDbIndex m_index;
    CTransactionTracker m_tracker;
    // Keys of the tracker's domains, in the tracker's order, because STransaction::domain is an
    // index into that list.
    std::vector<DomainKey> m_trackerDomains;
    // Answers of Neuron-ID-addressed transactions: packet -> the ID it answered for.
    std::unordered_map<int32_t, uint64_t> m_idAnswers;

    // Key order: domain, source subnet and node, address format, destination subnet and node,
    // group, destination Neuron ID, selector, poll. The ordered map also makes the order of the
    // findings repeatable.
    std::map<std::tuple<DomainKey, int, int, int, int, int, int, uint64_t, int, bool>, SFlow> m_flows;
    std::map<std::tuple<DomainKey, int, int, uint64_t>, SSource> m_sources;
    // Neuron IDs seen behind an address (subnet above 0): ID -> first packet.
    std::map<std::tuple<DomainKey, int, int>, std::map<uint64_t, int32_t>> m_ids;
    // Filled by CheckSources alone and read by CheckSilentNodes.
    std::set<const CNeuron*> m_seenNodes;
    std::set<std::pair<const CNeuron*, int>> m_sentSelectors;  // (node, selector) of updates and responses
    std::vector<STrafficFinding> m_findings[kKindCount];
    // First and last packet of the capture, bad ones included, for the time range in the header.
    // Both stay null when the list is empty.
    const CLON_Packet* m_first = nullptr;
    const CLON_Packet* m_last = nullptr;
    int64_t m_spanMs = 0;
};

// Returns a reference even for an unknown address, to one shared empty list, so callers can loop
// over the result without a null check.
const std::vector<const CNeuron*>& CTrafficChecker::NodesAt(DomainKey domain, int subnet, int node) const
{
    static const std::vector<const CNeuron*> kNone;
    const auto* at = m_index.At(domain, subnet, node);
    return at ? *at : kNone;
}

// Where several nodes share the address, the first in list order gives the name. An address
// without a node, or a node without a name, is shown as the bare address.
std::string CTrafficChecker::SourceName(DomainKey domain, int subnet, int node) const
{
    const auto& at = NodesAt(domain, subnet, node);
    if (at.empty())
        return Address(subnet, node);
    const std::string name = at.front()->GetDisplayName();
    return name.empty() ? Address(subnet, node) : name + " (" + Address(subnet, node) + ")";
}

std::string CTrafficChecker::DestinationText(const SFlow& f) const
{
    switch (f.format) {
    case kAddrBroadcast: return f.dstSubnet ? "broadcast subnet " + std::to_string(f.dstSubnet) : "broadcast";
    case kAddrGroup: return "group " + std::to_string(f.group);
    case kAddrSubnetNode: return SourceName(f.domain, f.dstSubnet, f.dstNode);
    default: {
        uint8_t id[6];
        for (int i = 0; i < 6; ++i)
            id[i] = static_cast<uint8_t>(f.dstId >> (8 * (5 - i)));
        const CNeuron* n = m_nodes.FindByNeuronId(id);
        return n ? NodeName(*n) : "Neuron ID " + IdText(f.dstId);
    }
    }
}

const CNetVar* CTrafficChecker::SenderVar(const SFlow& f) const
{
    for (const CNeuron* n : NodesAt(f.domain, f.srcSubnet, f.srcNode))
        for (int i = 0; i < n->GetNetVarCount(); ++i) {
            const CNetVar* nv = n->GetNetVar(i);
            // An update leaves from an output of the sender, while a poll is sent for one of its
            // inputs, so the direction to look for turns round with poll.
            if (nv && nv->GetSelector() == f.selector && nv->IsOutput() != f.poll)
                return nv;
        }
    return nullptr;
}

std::string CTrafficChecker::WhatText(const SFlow& f, const CNetVar* nv) const
{
    return std::string(f.poll ? "poll of " : "update of ") +
           (nv && !nv->GetName().empty() ? nv->GetName() : "selector " + Hex4(f.selector));
}

// Lists the database nodes a flow is addressed to, whether or not they have a variable for it;
// CheckFlows tests that afterwards. An empty result means the destination is not in the database.
std::vector<const CNeuron*> CTrafficChecker::Receivers(const SFlow& f) const
{
    std::vector<const CNeuron*> out;
    const auto& senders = NodesAt(f.domain, f.srcSubnet, f.srcNode);
    // Used for groups and broadcasts, where the sender belongs to the addressed set but does not
    // receive its own message. It also keeps a node from being listed twice, which would happen
    // when both its domain entries match a broadcast.
    const auto add = [&](const CNeuron* n) {
        if (std::find(senders.begin(), senders.end(), n) == senders.end() &&
            std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    };
    switch (f.format) {
    case kAddrGroup: {
        auto found = m_index.byGroup.find({f.domain, f.group});
        if (found != m_index.byGroup.end())
            for (const CNeuron* n : found->second)
                add(n);
        break;
    }
    case kAddrSubnetNode:
        for (const CNeuron* n : NodesAt(f.domain, f.dstSubnet, f.dstNode))
            out.push_back(n);
        break;
    case kAddrBroadcast:
        for (int i = 0; i < m_nodes.GetCount(); ++i) {
            const CNeuron* n = m_nodes.GetAt(i);
            for (int d = 0; d < 2; ++d) {
                DomainKey key = 0;
                // Subnet 0 as the destination means the whole domain; otherwise only nodes with
                // that subnet in the same domain entry are reached.
                if (NodeDomain(*n, d, key) && key == f.domain &&
                    (f.dstSubnet == 0 || n->GetDomainSubnet(d) == f.dstSubnet))
                    add(n);
            }
        }
        break;
    default: {
        uint8_t id[6];
        for (int i = 0; i < 6; ++i)
            id[i] = static_cast<uint8_t>(f.dstId >> (8 * (5 - i)));
        if (const CNeuron* n = m_nodes.FindByNeuronId(id))
            out.push_back(n);
        break;
    }
    }
    return out;
}

// The options are applied here and not in the checks, so a check runs in full even when its kind
// is switched off. CheckSources depends on this, since it must note the seen nodes in any case.
void CTrafficChecker::AddFinding(ETrafficFinding kind, std::string text, std::vector<const CNeuron*> nodes,
                                 std::vector<const CNetVar*> netVars, std::vector<int32_t> packets)
{
    if (!m_options.Has(kind))
        return;
    STrafficFinding f;
    f.kind = kind;
    f.text = std::string(TrafficFindingLabel(kind)) + ": " + std::move(text);
    f.nodes = std::move(nodes);
    f.netVars = std::move(netVars);
    f.packets = std::move(packets);
    m_findings[static_cast<int>(kind)].push_back(std::move(f));
}

// Must run before ReadPackets, which looks up m_idAnswers for each frame. A node that answers a
// message addressed to its Neuron ID thereby shows which ID is behind the source address of the
// answer.
void CTrafficChecker::PairTransactions()
{
    m_tracker.Rebuild(m_packets);
    for (const STransactionDomain& d : m_tracker.GetDomains())
        m_trackerDomains.push_back(MakeDomainKey(d.length, d.id));
    for (const STransaction& t : m_tracker.GetTransactions()) {
        if (t.addressFormat != kAddrNeuronId)
            continue;
        const uint64_t id = IdKey(t.neuronId);
        // An answer that came from a reminder is not used as evidence of the sender's ID.
        for (const STransactionAnswer& a : t.answers)
            if (!a.fromReminder)
                m_idAnswers.emplace(a.packet, id);
    }
}

// Goes through the capture once and fills the sources, the revealed IDs, the flows and the sent
// selectors. Frames are only sorted into tables here; judging them is left to the checks.
void CTrafficChecker::ReadPackets()
{
    int64_t lastTod = -1;
    int64_t day = 0;
    int64_t firstMs = 0;
    for (size_t i = 0; i < m_packets.GetCount(); ++i) {
        const CLON_Packet& p = *m_packets.GetAt(i);
        const int64_t tod = ((p.GetHour() * 60LL + p.GetMinute()) * 60 + p.GetSecond()) * 1000 + p.GetMillisecond();
        // The packets carry a time of day without a date. From 23:59:59.900 (86399900 ms) to
        // 00:00:00.100 (100 ms) the test is 100 + 43200000 < 86399900, so a day is added and the
        // span comes out as 200 ms.
        if (lastTod >= 0 && tod + kHalfDayMs < lastTod)
            ++day;
        lastTod = tod;
        const int64_t ms = day * 86400000LL + tod;
        if (!m_first) {
            m_first = &p;
            firstMs = ms;
        }
        m_last = &p;
        m_spanMs = ms - firstMs;
        // Bad frames count for the time span above but for nothing below, as their addresses and
        // data cannot be relied on. Without the whole domain no key can be made.
        if (p.IsBad() || !p.HasWholeDomain())
            continue;
        int count = 0;
        const uint8_t* domainBytes = p.GetDomainBytes(count);
        const DomainKey domain = MakeDomainKey(p.GetDomainLength(), domainBytes);
        const int subnet = p.GetSubnet(kWhichSource);
        // A source with subnet 0 has no address of its own, so its node number is dropped and such
        // senders are told apart by the revealed Neuron ID.
        const int node = subnet ? p.GetNode(kWhichSource) : 0;
        const int32_t number = p.GetNumber();

        // A Neuron ID this frame reveals for its source.
        uint64_t revealed = 0;
        // In both the service pin message and the answer to a query for the ID, the code byte is
        // followed by six ID bytes, hence the minimum of 7. An answer to a message addressed by
        // Neuron ID is the last resort, because there the ID comes from the request.
        if (IsOutgoing(p) && p.GetDataLength() >= 7 && p.DataByte(0) == kNmServicePin)
            revealed = IdKey(p.GetData() + 1);
        else if (IsResponse(p) && p.GetDataLength() >= 7 && p.DataByte(0) == kNmQueryIdSuccess)
            revealed = IdKey(p.GetData() + 1);
        else if (auto found = m_idAnswers.find(number); found != m_idAnswers.end())
            revealed = found->second;

        // For subnet 0 the revealed ID is part of the key, so frames that reveal none gather in
        // one source per domain. For a real address that place is 0, and all its frames stay
        // together whatever IDs they reveal.
        SSource& source = m_sources[{domain, subnet, node, subnet ? 0 : revealed}];
        source.domain = domain;
        source.subnet = subnet;
        source.node = node;
        // A real address keeps the first ID it revealed; later, different ones go to m_ids for
        // CheckNeuronIds.
        if (!subnet)
            source.id = revealed;
        else if (revealed && !source.id)
            source.id = revealed;
        if (!IsToolRequest(p))
            source.toolOnly = false;
        source.packets.push_back(number);
        // emplace keeps the first packet for each ID, so a finding points to where the ID first
        // showed up.
        if (subnet && revealed)
            m_ids[{domain, subnet, node}].emplace(revealed, number);

        if (!IsNvMessage(p))
            continue;
        // The selector has 14 bits: the low 6 of the first byte, then the second byte. Data 92 34
        // gives 0x12 and 0x34, so selector 1234, and bit 0x40 is clear, which makes it an update;
        // D2 34 would be a poll of the same selector.
        const int selector = ((p.DataByte(0) & 0x3F) << 8) | p.DataByte(1);
        // The answer to a poll carries the value of an output, so it counts as that output having
        // been sent. It is not a flow, because it only goes back to whoever asked.
        if (IsResponse(p)) {
            for (const CNeuron* n : NodesAt(domain, subnet, node))
                m_sentSelectors.emplace(n, selector);
            continue;
        }
        if (!IsOutgoing(p))
            continue;
        const bool poll = (p.DataByte(0) & 0x40) != 0;
        const int format = p.GetAddressFormat();
        uint64_t dstId = 0;
        if (format == kAddrNeuronId) {
            int idCount = 0;
            const uint8_t* id = p.GetNeuronIdBytes(idCount);
            // A destination ID that is cut short cannot name a receiver, so the message is left
            // out of the flows. Its sender is already recorded.
            if (idCount < 6)
                continue;
            dstId = IdKey(id);
        }
        const int dstSubnet = format == kAddrGroup ? 0 : p.GetSubnet(kWhichDestination);
        const int dstNode = format == kAddrSubnetNode ? p.GetNode(kWhichDestination) : 0;
        SFlow& f = m_flows[{domain, subnet, node, format, dstSubnet, dstNode, p.GetGroup(), dstId, selector, poll}];
        // An empty packet list means the entry was just created by the lookup; the fields are the
        // same for all later packets of the flow, as they are in the key.
        if (f.packets.empty()) {
            f.domain = domain;
            f.srcSubnet = subnet;
            f.srcNode = node;
            f.format = format;
            f.dstSubnet = dstSubnet;
            f.dstNode = dstNode;
            f.group = p.GetGroup();
            f.dstId = dstId;
            f.selector = selector;
            f.poll = poll;
        }
        f.packets.push_back(number);
        // The value starts after the two selector bytes, so 4 data bytes mean a value of 2. A poll
        // carries no value, and its byLength stays empty.
        if (!poll)
            f.byLength[p.GetDataLength() - 2].push_back(number);
        // Only updates are noted. A poll shows that the node wants a value, not that it sent one.
        if (!poll)
            for (const CNeuron* n : NodesAt(domain, subnet, node))
                m_sentSelectors.emplace(n, selector);
    }
}

// Looks for bound outputs whose selector their node sent neither in an update nor in an answer to
// a poll. The address table entry of the output names the target, which goes into the text and
// adds the nodes there to the finding.
void CTrafficChecker::CheckSilentOutputs()
{
    for (int i = 0; i < m_nodes.GetCount(); ++i) {
        const CNeuron& n = *m_nodes.GetAt(i);
        for (int k = 0; k < n.GetNetVarCount(); ++k) {
            const CNetVar* nv = n.GetNetVar(k);
            if (!nv || !nv->IsOutput() || (nv->GetSelector() & kUnboundSelectorBit))
                continue;
            // The low four bits of the third configuration byte are the index into the node's
            // address table; 15 stands for no entry.
            const int index = nv->Configuration()[2] & 0x0F;
            const uint8_t* e = index == kNoAddressEntry ? nullptr : n.GetAddressEntry(index);
            if (!e)
                continue;
            // where the updates should have gone, and who waits for them there
            std::string target;
            std::vector<const CNeuron*> concerned = {&n};
            DomainKey key = 0;
            const bool domain = NodeDomain(n, e[1] >> 7, key);
            // The first byte of the entry selects the kind of target: top bit set for a group, 1
            // for subnet and node, 3 for a broadcast. The last byte is the group or the subnet.
            // Entries of other kinds name no target and give no finding.
            if (e[0] & 0x80) {
                target = "group " + std::to_string(e[4]);
                if (auto members = m_index.byGroup.find({key, e[4]}); domain && members != m_index.byGroup.end())
                    for (const CNeuron* m : members->second)
                        if (m != &n)
                            concerned.push_back(m);
            } else if (e[0] == 1) {
                target = domain ? SourceName(key, e[4], e[1] & 0x7F) : Address(e[4], e[1] & 0x7F);
                if (domain)
                    for (const CNeuron* m : NodesAt(key, e[4], e[1] & 0x7F))
                        concerned.push_back(m);
            } else if (e[0] == 3) {
                target = e[4] ? "broadcast subnet " + std::to_string(e[4]) : "broadcast";
            } else {
                continue;
            }
            if (m_sentSelectors.count({&n, nv->GetSelector()}))
                continue;
            AddFinding(ETrafficFinding::kSilentOutput,
                       NodeName(n) + " " + nv->GetName() + " bound to " + target + " sent no update", concerned, {nv},
                       {});
        }
    }
}

// A node counts as seen by the address it sent from or by a Neuron ID it revealed, both worked out
// in CheckSources. Run earlier, this would report the whole database as silent.
void CTrafficChecker::CheckSilentNodes()
{
    for (int i = 0; i < m_nodes.GetCount(); ++i) {
        const CNeuron& n = *m_nodes.GetAt(i);
        if (!m_seenNodes.count(&n))
            AddFinding(ETrafficFinding::kSilentNode, NodeName(n) + " sent no frame", {&n}, {}, {});
    }
}

// Makes two independent tests for each flow: whether some addressed node has a variable to take
// the message, and whether the value has the length the database expects. One flow can fail both.
void CTrafficChecker::CheckFlows()
{
    for (const auto& [key, f] : m_flows) {
        const CNetVar* nv = SenderVar(f);
        const auto& senders = NodesAt(f.domain, f.srcSubnet, f.srcNode);
        const std::string head =
            SourceName(f.domain, f.srcSubnet, f.srcNode) + " " + WhatText(f, nv) + " to " + DestinationText(f);
        std::vector<const CNetVar*> vars;
        if (nv)
            vars.push_back(nv);

        const std::vector<const CNeuron*> receivers = Receivers(f);
        std::string reason;
        // With nobody at the destination the reason names the address; otherwise it is the missing
        // variable that counts.
        if (receivers.empty()) {
            switch (f.format) {
            case kAddrGroup: reason = "no uploaded node is in group " + std::to_string(f.group); break;
            case kAddrSubnetNode: reason = "no uploaded node has " + Address(f.dstSubnet, f.dstNode); break;
            case kAddrBroadcast: reason = "no uploaded node is in domain " + DomainText(f.domain); break;
            default: reason = "no uploaded node has that Neuron ID"; break;
            }
        } else {
            bool taken = false;
            for (const CNeuron* r : receivers)
                for (int i = 0; i < r->GetNetVarCount() && !taken; ++i) {
                    const CNetVar* v = r->GetNetVar(i);
                    // An update needs an input with the selector and a poll needs an output that
                    // can answer. One match among all receivers is enough, so a group member
                    // without the variable does not cause a finding.
                    taken = v && v->GetSelector() == f.selector && v->IsOutput() == f.poll;
                }
            if (!taken)
                reason = std::string("no ") + (f.poll ? "output" : "input") + " NV with selector " + Hex4(f.selector) +
                         (receivers.size() == 1 ? " there" : " in any of them");
        }
        if (!reason.empty())
            AddFinding(ETrafficFinding::kUnreceived, head + ": " + reason + ", " + TrafficPacketText(f.packets),
                       senders, vars, f.packets);

        // The length the database gives the variable: the sender's, else a receiver's.
        int expected = nv ? nv->GetLength() : -1;
        // Without a known length on the sender's side, the first receiving input with the selector
        // and a known length decides. If that fails as well, there is nothing to compare with and
        // the test is skipped.
        if (expected < 0)
            for (const CNeuron* r : receivers)
                for (int i = 0; i < r->GetNetVarCount() && expected < 0; ++i) {
                    const CNetVar* v = r->GetNetVar(i);
                    if (v && v->GetSelector() == f.selector && !v->IsOutput())
                        expected = v->GetLength();
                }
        if (expected < 0)
            continue;
        // Each odd length gets its own finding with its own packets. With 2 bytes expected,
        // packets of 2, 1 and 4 bytes give two findings, one for length 1 and one for length 4.
        for (const auto& [length, packets] : f.byLength) {
            if (length == expected)
                continue;
            std::vector<const CNeuron*> concerned = senders;
            concerned.insert(concerned.end(), receivers.begin(), receivers.end());
            AddFinding(ETrafficFinding::kWrongLength,
                       head + " carries " + std::to_string(length) + (length == 1 ? " byte, " : " bytes, ") +
                           std::to_string(expected) + " in the node database, " + TrafficPacketText(packets),
                       concerned, vars, packets);
        }
    }
}

// Decides for each sender whether it is known, in a foreign domain or unknown, and marks the known
// ones as seen. The order of the tests matters: a known address settles the matter before the ID
// or other domains are looked at.
void CTrafficChecker::CheckSources()
{
    for (const auto& [key, s] : m_sources) {
        const CNeuron* byId = nullptr;
        if (s.id) {
            uint8_t id[6];
            for (int i = 0; i < 6; ++i)
                id[i] = static_cast<uint8_t>(s.id >> (8 * (5 - i)));
            byId = m_nodes.FindByNeuronId(id);
        }
        if (s.subnet) {
            const auto& at = NodesAt(s.domain, s.subnet, s.node);
            if (!at.empty()) {
                // All the nodes at the address are marked, since the frame alone does not tell
                // which of them sent it.
                m_seenNodes.insert(at.begin(), at.end());
                continue;
            }
        }
        if (byId)
            m_seenNodes.insert(byId);
        if (!s.subnet) {
            // The flex domain: unconfigured nodes and tools answer from 0/0.
            if (byId || s.toolOnly)
                continue;
            const std::string who = s.id ? "Neuron ID " + IdText(s.id) + " from 0/0" : "0/0";
            AddFinding(ETrafficFinding::kUnknownDevice,
                       who + " in domain " + DomainText(s.domain) + ": " + std::to_string(s.packets.size()) +
                           (s.packets.size() == 1 ? " frame, " : " frames, ") + TrafficPacketText(s.packets),
                       {}, {}, s.packets);
            continue;
        }
        // A node of the database sending in a domain it does not have: known by the
        // Neuron ID it revealed, or by its address where no uploaded node has this domain.
        std::vector<const CNeuron*> others;
        // The revealed ID is the stronger evidence. The address alone is used only when the
        // database has no node at all in this domain, because in a known domain an unmatched
        // address points to an extra device rather than a misplaced node.
        if (byId) {
            others.push_back(byId);
        } else if (!m_index.domains.count(s.domain)) {
            auto found = m_index.bySubnetNode.find(AddressKey(0, s.subnet, s.node));
            if (found != m_index.bySubnetNode.end())
                others = found->second;
        }
        if (!others.empty()) {
            // The lookup without a domain may return several nodes with the same subnet and node
            // number. Each gets its own finding and counts as seen, so it is not reported as
            // silent as well.
            for (const CNeuron* n : others) {
                m_seenNodes.insert(n);
                std::string configured;
                for (int d = 0; d < 2; ++d) {
                    DomainKey k = 0;
                    if (NodeDomain(*n, d, k))
                        configured += (configured.empty() ? "" : " and ") + DomainText(k);
                }
                AddFinding(ETrafficFinding::kForeignDomain,
                           n->GetDisplayName() + " (" + Address(s.subnet, s.node) + ") sent in domain " +
                               DomainText(s.domain) + ", configured for " +
                               (configured.empty() ? std::string("none") : configured) + ", " +
                               TrafficPacketText(s.packets),
                           {n}, {}, s.packets);
            }
            continue;
        }
        // A sender that only made management requests is taken for a tool, which is not expected
        // to be in the database.
        if (s.toolOnly)
            continue;
        AddFinding(ETrafficFinding::kUnknownDevice,
                   Address(s.subnet, s.node) + " in domain " + DomainText(s.domain) +
                       (s.id ? " (Neuron ID " + IdText(s.id) + ")" : std::string()) + ": " +
                       std::to_string(s.packets.size()) + (s.packets.size() == 1 ? " frame, " : " frames, ") +
                       TrafficPacketText(s.packets),
                   {}, {}, s.packets);
    }
}

// Covers only addresses where the traffic revealed an ID. If packet 12 reveals ID A at an address
// for which the database holds ID B, the merged map has two entries and gives a finding; if both
// say A, it has one and gives none.
void CTrafficChecker::CheckNeuronIds()
{
    for (const auto& [key, ids] : m_ids) {
        const auto& [domain, subnet, node] = key;
        // Behind the address: what the traffic revealed, and what the database holds.
        std::map<uint64_t, int32_t> all = ids;
        for (const CNeuron* n : NodesAt(domain, subnet, node)) {
            const auto id = n->GetNeuronId();
            // Packet 0 marks an ID known from the database only. emplace does not overwrite, so an
            // ID also seen in the traffic keeps its packet number.
            all.emplace(IdKey(id.data()), 0);
        }
        if (all.size() < 2)
            continue;
        std::string text = Address(subnet, node) + " in domain " + DomainText(domain) + " answers as ";
        std::vector<const CNeuron*> concerned;
        std::vector<int32_t> packets;
        bool firstId = true;
        for (const auto& [id, packet] : all) {
            uint8_t bytes[6];
            for (int i = 0; i < 6; ++i)
                bytes[i] = static_cast<uint8_t>(id >> (8 * (5 - i)));
            const CNeuron* n = m_nodes.FindByNeuronId(bytes);
            if (n)
                concerned.push_back(n);
            text += (firstId ? "" : " and ") + IdText(id) + " (" +
                    (n ? n->GetDisplayName() : std::string("not in the node database")) + ", " +
                    (packet ? "packet " + std::to_string(packet) : std::string("node database only")) + ")";
            if (packet)
                packets.push_back(packet);
            firstId = false;
        }
        // The map is ordered by ID, not by packet. Run sorts the findings by their first packet
        // number, so the smallest has to come first.
        std::sort(packets.begin(), packets.end());
        AddFinding(ETrafficFinding::kTwoNeuronIds, text, concerned, {}, packets);
    }
}

// Works on the paired transactions instead of the flows, because only they tell whether a message
// was answered and how often it was retried. One pass gathers the figures per group and sender and
// per binding; two loops then judge them.
void CTrafficChecker::CheckGroupsAndBindings()
{
    struct SGroup {
        std::vector<int32_t> packets;
        size_t decided = 0;
        bool answered = false;
        int srcSubnet = 0, srcNode = 0;
    };
    struct SBinding {
        const STransaction* first = nullptr;
        size_t decided = 0;
        std::vector<int32_t> bad;  // first packets of failed or retried transactions
    };
    std::map<std::tuple<size_t, int, int, int>, SGroup> groups;  // domain, group, sender
    std::map<std::tuple<size_t, int, int, int, int, int, int, int>, SBinding> bindings;
    // A repeated message asks for no acknowledgement, so a missing answer would prove nothing
    // about its receivers.
    for (const STransaction& t : m_tracker.GetTransactions()) {
        // decided ones only: satisfied, or over without every answer
        if (t.service == ETransactionService::kRepeated || t.packets.empty() ||
            t.outcome == ETransactionOutcome::kRequestNotSeen || t.outcome == ETransactionOutcome::kOpen)
            continue;
        const size_t domain = static_cast<size_t>(t.domain);
        if (t.IsGroup()) {
            SGroup& g = groups[{domain, t.group, t.srcSubnet, t.srcNode}];
            g.packets.push_back(t.packets.front());
            ++g.decided;
            // A single answer to any message clears this sender's use of the group. The finding is
            // about groups where nobody ever answers, not about single losses.
            g.answered = g.answered || !t.answers.empty();
            g.srcSubnet = t.srcSubnet;
            g.srcNode = t.srcNode;
        }
        // The binding figures need the request itself to read the selector, and they cover updates
        // only; a message with bit 0x40 set is a poll.
        if (!t.request.HasImage() || !IsNvMessage(t.request) || (t.request.DataByte(0) & 0x40))
            continue;
        const int selector = ((t.request.DataByte(0) & 0x3F) << 8) | t.request.DataByte(1);
        SBinding& b =
            bindings[{domain, t.srcSubnet, t.srcNode, t.addressFormat, t.dstSubnet, t.dstNode, t.group, selector}];
        if (!b.first)
            b.first = &t;
        ++b.decided;
        // A transaction that succeeded after retries counts as bad too, but only once however many
        // retries it took.
        if (t.IsFailed() || t.GetRetries() > 0)
            b.bad.push_back(t.packets.front());
    }
    for (const auto& [key, g] : groups) {
        if (g.answered)
            continue;
        const DomainKey domain = m_trackerDomains[std::get<0>(key)];
        std::vector<const CNeuron*> concerned = NodesAt(domain, g.srcSubnet, g.srcNode);
        auto members = m_index.byGroup.find({domain, std::get<1>(key)});
        if (members != m_index.byGroup.end())
            for (const CNeuron* n : members->second)
                if (std::find(concerned.begin(), concerned.end(), n) == concerned.end())
                    concerned.push_back(n);
        AddFinding(ETrafficFinding::kSilentGroup,
                   "group " + std::to_string(std::get<1>(key)) + " in domain " + DomainText(domain) + " from " +
                       SourceName(domain, g.srcSubnet, g.srcNode) + ": no member acknowledged " +
                       std::to_string(g.decided) + (g.decided == 1 ? " message, " : " messages, ") +
                       TrafficPacketText(g.packets),
                   concerned, {}, g.packets);
    }
    for (const auto& [key, b] : bindings) {
        // Whole numbers keep the limit exact: with lossyPercent 10 and 20 updates, 2 bad ones give
        // 200 <= 200 and pass, 3 give 300 and are reported as 15 %. A negative limit counts as 0,
        // where a single bad update is enough.
        if (b.bad.empty() || b.bad.size() * 100 <= b.decided * static_cast<size_t>(std::max(m_options.lossyPercent, 0)))
            continue;
        const STransaction& t = *b.first;
        // A flow made up from the transaction, so that the naming and receiver helpers can be used
        // here. poll keeps its default of false, which makes SenderVar look for an output.
        SFlow f;
        f.domain = m_trackerDomains[static_cast<size_t>(t.domain)];
        f.srcSubnet = t.srcSubnet;
        f.srcNode = t.srcNode;
        f.format = t.addressFormat;
        f.dstSubnet = t.dstSubnet;
        f.dstNode = t.dstNode;
        f.group = t.group;
        f.dstId = IdKey(t.neuronId);
        f.selector = std::get<7>(key);
        const CNetVar* nv = SenderVar(f);
        std::vector<const CNeuron*> concerned = NodesAt(f.domain, f.srcSubnet, f.srcNode);
        for (const CNeuron* r : Receivers(f))
            if (std::find(concerned.begin(), concerned.end(), r) == concerned.end())
                concerned.push_back(r);
        // Rounded for the text only, so the printed figure can equal the limit although the exact
        // share lies above it.
        const long percent = std::lround(100.0 * static_cast<double>(b.bad.size()) / static_cast<double>(b.decided));
        AddFinding(ETrafficFinding::kLossyBinding,
                   SourceName(f.domain, f.srcSubnet, f.srcNode) + " " +
                       (nv && !nv->GetName().empty() ? nv->GetName() : "selector " + Hex4(f.selector)) + " to " +
                       DestinationText(f) + ": " + std::to_string(b.bad.size()) + " of " + std::to_string(b.decided) +
                       " acknowledged updates failed or needed retries (" + std::to_string(percent) + " %), " +
                       TrafficPacketText(b.bad),
                   concerned, nv ? std::vector<const CNetVar*>{nv} : std::vector<const CNetVar*>{}, b.bad);
    }
}

STrafficReport CTrafficChecker::Run()
{
    PairTransactions();
    ReadPackets();
    CheckSources();  // before the silent nodes: it tells which nodes were seen
    CheckSilentOutputs();
    CheckSilentNodes();
    CheckFlows();
    CheckNeuronIds();
    CheckGroupsAndBindings();

    STrafficReport report;
    report.packets = m_packets.GetCount();
    std::set<std::tuple<DomainKey, int, int, uint64_t>> seen;
    for (const auto& [key, s] : m_sources)
        seen.insert(key);
    // Counts senders in the capture, not nodes of the database. One address in two domains counts
    // twice, while all unidentified frames from 0/0 in one domain count as one.
    report.nodesSeen = static_cast<int>(seen.size());
    char span[48];
    std::snprintf(span, sizeof span, "%lld.%03lld s", static_cast<long long>(m_spanMs / 1000),
                  static_cast<long long>(m_spanMs % 1000));
    report.header = "Looked at " + std::to_string(report.packets) + (report.packets == 1 ? " packet" : " packets");
    if (m_first)
        report.header += " from " + TimeText(*m_first) + " to " + TimeText(*m_last) + " (" + span + ")";
    report.header += ", " + std::to_string(report.nodesSeen) + (report.nodesSeen == 1 ? " node seen" : " nodes seen") +
                     ", " + std::to_string(m_nodes.GetCount()) + " in the node database";
    for (auto& kind : m_findings) {
        // in the order of their first packets; those without packets first, in node-list order
        const auto first = [](const STrafficFinding& f) { return f.packets.empty() ? 0 : f.packets.front(); };
        // The kinds stay in the order of the enum, and sorting happens within each. The sort must
        // be stable so that findings with the same first packet keep the order in which the checks
        // made them.
        std::stable_sort(kind.begin(), kind.end(),
                         [&](const STrafficFinding& a, const STrafficFinding& b) { return first(a) < first(b); });
        for (STrafficFinding& f : kind)
            report.findings.push_back(std::move(f));
    }
    return report;
}

}  // namespace

const char* TrafficFindingName(ETrafficFinding kind)
{
    const int k = static_cast<int>(kind);
    return k >= 0 && k < kKindCount ? kKinds[k].name : "";
}

// A value outside the enum gives an empty text instead of a read past the table.
const char* TrafficFindingLabel(ETrafficFinding kind)
{
    const int k = static_cast<int>(kind);
    return k >= 0 && k < kKindCount ? kKinds[k].label : "";
}

// The match is exact, including case. kind is written only when a name matches, so a caller can
// keep a default in it.
bool TrafficFindingFromName(const std::string& name, ETrafficFinding& kind)
{
    for (int k = 0; k < kKindCount; ++k)
        if (name == kKinds[k].name) {
            kind = static_cast<ETrafficFinding>(k);
            return true;
        }
    return false;
}

// A finding belongs to a node if it lists the node or one of the node's variables. Nodes are
// compared by address, so the argument must be the object from the checked list and not a copy.
std::vector<std::string> STrafficReport::TextsFor(const CNeuron& node) const
{
    std::vector<std::string> out;
    for (const STrafficFinding& f : findings) {
        bool concerns = std::find(f.nodes.begin(), f.nodes.end(), &node) != f.nodes.end();
        for (const CNetVar* nv : f.netVars)
            concerns = concerns || (nv && nv->GetNode() == &node);
        if (concerns)
            out.push_back(f.text);
    }
    return out;
}

std::vector<std::string> STrafficReport::TextsFor(const CNetVar& nv) const
{
    std::vector<std::string> out;
    for (const STrafficFinding& f : findings)
        if (std::find(f.netVars.begin(), f.netVars.end(), &nv) != f.netVars.end())
            out.push_back(f.text);
    return out;
}

STrafficReport CheckTraffic(const CmyList<CLON_Packet>& packets, const CNeuronList& nodes,
                            const STrafficCheckOptions& options)
{
    return CTrafficChecker(packets, nodes, options).Run();
}

// Both sides are needed for a comparison: without nodes every sender would look unknown, and
// without packets every node silent.
bool HasTrafficSection(const CKuvDoc& doc)
{
    return doc.GetPacketList().GetCount() > 0 && !doc.GetNodeList().IsEmpty();
}

// Returns the number of findings; the two lines written ahead of them are not counted.
int AppendTrafficSection(CReportLog& report, const STrafficReport& result)
{
    report.AddLine("Traffic against configuration");
    report.AddLine("1" + result.header);
    for (const STrafficFinding& f : result.findings)
        report.AddLine("1" + f.text);
    return static_cast<int>(result.findings.size());
}

// Lists numbers in the order given: 4 and 9 become "packets 4, 9", and of 12 packets the first ten
// are listed, followed by "and 2 more".
std::string TrafficPacketText(const std::vector<int32_t>& packets)
{
    if (packets.empty())
        return "no packet";
    std::string text = packets.size() == 1 ? "packet " : "packets ";
    const size_t listed = std::min(packets.size(), static_cast<size_t>(kListedPackets));
    for (size_t i = 0; i < listed; ++i) {
        if (i)
            text += ", ";
        text += std::to_string(packets[i]);
    }
    if (packets.size() > listed)
        text += " and " + std::to_string(packets.size() - listed) + " more";
    return text;
}
