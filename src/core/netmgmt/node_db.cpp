#include "core/netmgmt/node_db.h"

#include "core/netmgmt/net_mgmt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string HexDigits(const std::uint8_t* bytes, int count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Characters up to the first zero byte, at most max.
std::string TextField(const std::uint8_t* bytes, int max)
{
    std::string text;
    for (int i = 0; i < max && bytes[i] != 0; ++i)
        text += static_cast<char>(bytes[i]);
    return text;
}

// Domain length byte values above this mark an entry that is not in use.
constexpr int kMaxDomainLengthByte = 254;

}  // namespace

// --- CNetVar

CNetVar::CNetVar() : m_name(DefaultName(0)) {}

CNetVar::CNetVar(CNeuron* node, int index)
    : m_node(node), m_name(DefaultName(index)), m_index(static_cast<std::uint16_t>(index))
{}

std::string CNetVar::DefaultName(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, index < 10 ? "< %d>" : "<%d>", index);
    return text;
}

const std::string& CNetVar::GetDisplayText() const
{
    return m_selfDoc.empty() ? m_name : m_selfDoc;
}

void CNetVar::SetIndex(int index)
{
    m_index = static_cast<std::uint16_t>(index);
}

void CNetVar::SetConfiguration(const std::uint8_t bytes[3])
{
    std::copy(bytes, bytes + 3, m_config.begin());
}

void CNetVar::SetFixed(const std::uint8_t bytes[3])
{
    m_fixed[0] = bytes[0];
    m_fixed[1] = bytes[2];  // address low
    m_fixed[2] = bytes[1];  // address high
}

void CNetVar::SetDescriptor(const std::uint8_t bytes[2])
{
    m_descriptor[0] = bytes[0];
    m_descriptor[1] = bytes[1];
}

void CNetVar::SetValue(const std::uint8_t* bytes, int count)
{
    if (!bytes || count <= 0)
        return;
    std::memcpy(m_value.data(), bytes, static_cast<std::size_t>(std::min(count, kValueSize)));
}

bool CNetVar::Poll(CNetMgmt& netMgmt)
{
    if (!m_node)
        return false;
    std::uint8_t response[64] = {};
    int received = 0;
    if (!netMgmt.NmFetchNv(m_node, m_index, response, sizeof response, &received))
        return false;
    const int skip = m_index < 255 ? 1 : 3;
    const int length = GetLength();
    // A response that does not carry the whole value leaves the old one.
    if (received < skip + length)
        return false;
    SetValue(response + skip, length);
    return true;
}

// --- CNeuron

CNeuron::CNeuron()
{
    // No domain entry is in use until the node's domain table is read.
    m_domains[8] = 0xFF;
    m_domains[kDomainEntrySize + 8] = 0xFF;
}

CNeuron::~CNeuron() = default;

std::array<std::uint8_t, 6> CNeuron::GetNeuronId() const
{
    std::array<std::uint8_t, 6> id{};
    std::copy(m_readOnly.begin(), m_readOnly.begin() + 6, id.begin());
    return id;
}

std::string CNeuron::GetNeuronIdText() const
{
    return HexDigits(m_readOnly.data(), 6);
}

std::string CNeuron::GetProgramIdText() const
{
    // A standard program ID (format bit 7 set) is binary: its text would be unreadable
    // bytes, so it shows as its 16 hexadecimal digits.
    const std::uint8_t* pid = m_readOnly.data() + 13;
    if (pid[0] >= 0x80)
        return HexDigits(pid, 8);
    return TextField(pid, 8);
}

std::string CNeuron::GetLocationText() const
{
    return TextField(m_config.data() + 2, 6);
}

std::string CNeuron::GetDisplayName() const
{
    const std::uint8_t* pid = m_readOnly.data() + 13;
    std::string text = pid[0] >= 0x80 ? HexDigits(pid + 3, 4) : GetProgramIdText();
    const std::string location = GetLocationText();
    if (!location.empty()) {
        if (text.size() < 8)
            text.append(8 - text.size(), ' ');
        text += " [" + location + "]";
    }
    return text;
}

void CNeuron::SetIdentity(const std::uint8_t identity[14])
{
    std::copy(identity, identity + 6, m_readOnly.begin());
    std::copy(identity + 6, identity + 14, m_readOnly.begin() + 13);
}

bool CNeuron::HasNeuronId(const std::uint8_t id[6]) const
{
    return std::equal(id, id + 6, m_readOnly.begin());
}

int CNeuron::GetDomainSubnet(int d) const
{
    if (d < 0 || d > 1)
        return 0;
    return DomainEntry(d)[6];
}

int CNeuron::GetDomainNode(int d) const
{
    if (d < 0 || d > 1)
        return 0;
    return DomainEntry(d)[7] & 0x7F;
}

int CNeuron::GetDomainLength(int d) const
{
    if (d < 0 || d > 1)
        return -1;
    const int length = DomainEntry(d)[8];
    return length > kMaxDomainLengthByte ? -1 : length;
}

std::vector<std::uint8_t> CNeuron::GetDomainId(int d) const
{
    const int length = GetDomainLength(d);
    if (length < 1 || length > 6)
        return {};
    const std::uint8_t* entry = DomainEntry(d);
    return std::vector<std::uint8_t>(entry, entry + length);
}

std::string CNeuron::GetDomainIdText(int d) const
{
    const std::vector<std::uint8_t> id = GetDomainId(d);
    return HexDigits(id.data(), static_cast<int>(id.size()));
}

bool CNeuron::MatchesDomain(int d, int subnet, int node, int length, const std::uint8_t* id) const
{
    if (GetDomainLength(d) < 0)
        return false;
    const std::uint8_t* entry = DomainEntry(d);
    if (entry[6] != subnet || (entry[7] & 0x7F) != node || entry[8] != length)
        return false;
    if (length > 0) {
        if (!id || length > 6)
            return false;
        return std::equal(id, id + length, entry);
    }
    return true;
}

CNetVar* CNeuron::GetNetVar(int i) const
{
    if (i < 0 || i >= GetNetVarCount())
        return nullptr;
    return m_netVars[static_cast<std::size_t>(i)].get();
}

CNetVar* CNeuron::FindNetVarBySelector(int selector) const
{
    for (const auto& nv : m_netVars)
        if (nv->GetSelector() == selector)
            return nv.get();
    return nullptr;
}

CNetVar* CNeuron::AddNetVar(std::unique_ptr<CNetVar> nv)
{
    nv->SetNode(this);
    m_netVars.push_back(std::move(nv));
    return m_netVars.back().get();
}

CNetVar* CNeuron::GetOrCreateNetVar(int i)
{
    if (i < 0)
        return nullptr;
    while (GetNetVarCount() <= i)
        AddNetVar(std::make_unique<CNetVar>(this, GetNetVarCount()));
    return GetNetVar(i);
}

std::unique_ptr<CNeuron> CNeuron::Clone() const
{
    auto copy = std::make_unique<CNeuron>();
    copy->m_readOnly = m_readOnly;
    copy->m_domains = m_domains;
    copy->m_snvtHeader = m_snvtHeader;
    copy->m_config = m_config;
    copy->m_addresses = m_addresses;
    copy->m_uploadState = m_uploadState;
    copy->m_selfDoc = m_selfDoc;
    for (const auto& nv : m_netVars)
        copy->AddNetVar(std::make_unique<CNetVar>(*nv));
    return copy;
}

void CNeuron::TakeRecord(CNeuron& copy)
{
    m_readOnly = copy.m_readOnly;
    m_domains = copy.m_domains;
    m_snvtHeader = copy.m_snvtHeader;
    m_config = copy.m_config;
    m_addresses = copy.m_addresses;
    m_uploadState = copy.m_uploadState;
    m_selfDoc = std::move(copy.m_selfDoc);
    const size_t kept = std::min(m_netVars.size(), copy.m_netVars.size());
    for (size_t i = 0; i < kept; ++i) {
        *m_netVars[i] = *copy.m_netVars[i];
        m_netVars[i]->SetNode(this);
    }
    m_netVars.resize(kept);
    for (size_t i = kept; i < copy.m_netVars.size(); ++i)
        AddNetVar(std::move(copy.m_netVars[i]));
    copy.m_netVars.clear();
}

void CNeuron::Reset()
{
    m_uploadState = 0;
    m_selfDoc.clear();
    m_netVars.clear();
}

bool CNeuron::HasSmallBuffers() const
{
    const int netOut = GetNetBufOutSize();
    const int appIn = GetAppBufInSize();
    const int appInLimit = HasExplicitAddressing() ? 9 : 8;
    return (netOut >= 1 && netOut <= 10) || (appIn >= 1 && appIn <= appInLimit);
}

const std::uint8_t* CNeuron::GetAddressEntry(int i) const
{
    if (i < 0 || i >= kAddressTableSize / kAddressEntrySize)
        return nullptr;
    return m_addresses.data() + i * kAddressEntrySize;
}

// --- CNeuronList

bool CNeuronList::AddNeuron(const std::uint8_t identity[14])
{
    if (m_testLog)
        m_testLog("AddNeuron: ", identity, 6);
    if (FindByNeuronId(identity))
        return false;
    auto node = std::make_unique<CNeuron>();
    node->SetIdentity(identity);
    Append(std::move(node));
    Notify(kHintNodeDatabase);
    return true;
}

CNeuron* CNeuronList::Append(std::unique_ptr<CNeuron> node)
{
    node->SetOwner(this);
    CNeuron* added = node.get();
    m_byId.emplace(IdKey(added->ReadOnlyImage().data()), added);
    m_positions.emplace(added, m_nodes.size());
    m_nodes.push_back(std::move(node));
    return added;
}

std::uint64_t CNeuronList::IdKey(const std::uint8_t id[6])
{
    std::uint64_t key = 0;
    for (int i = 0; i < 6; ++i)
        key = (key << 8) | id[i];
    return key;
}

CNeuron* CNeuronList::FindByNeuronId(const std::uint8_t id[6]) const
{
    if (!id)
        return nullptr;
    const auto found = m_byId.find(IdKey(id));
    return found == m_byId.end() ? nullptr : found->second;
}

CNeuron* CNeuronList::FindByAddress(int skip, int subnet, int node, int domainLength,
                                    const std::uint8_t* domainId) const
{
    for (const auto& n : m_nodes) {
        for (int d = 0; d < 2; ++d) {
            if (!n->MatchesDomain(d, subnet, node, domainLength, domainId))
                continue;
            if (skip <= 0)
                return n.get();
            --skip;
        }
    }
    return nullptr;
}

CNeuron* CNeuronList::GetAt(int i) const
{
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_nodes[static_cast<std::size_t>(i)].get();
}

int CNeuronList::IndexOf(const CNeuron* node) const
{
    const auto found = m_positions.find(node);
    return found == m_positions.end() ? -1 : static_cast<int>(found->second);
}

void CNeuronList::RemoveAll()
{
    m_nodes.clear();
    m_byId.clear();
    m_positions.clear();
}

void CNeuronList::TakeFrom(CNeuronList& other)
{
    if (&other == this)
        return;
    m_nodes = std::move(other.m_nodes);
    m_byId = std::move(other.m_byId);
    m_positions = std::move(other.m_positions);
    other.m_nodes.clear();
    other.m_byId.clear();
    other.m_positions.clear();
    for (auto& node : m_nodes)
        node->SetOwner(this);
}

// --- CDomainList

CDomainList::CDomainList()
{
    Reset();
}

void CDomainList::Reset()
{
    m_entries.clear();
    m_index.clear();
    m_entries.push_back(std::make_unique<CDomainEntry>());
    m_index.emplace(Key(0, nullptr), m_entries.back().get());
}

void CDomainList::TakeFrom(CDomainList& other)
{
    if (&other == this)
        return;
    m_entries = std::move(other.m_entries);
    m_index = std::move(other.m_index);
    other.Reset();
}

std::uint64_t CDomainList::Key(int length, const std::uint8_t* id)
{
    std::uint64_t key = static_cast<std::uint64_t>(length) << 48;
    for (int i = 0; i < length; ++i)
        key |= static_cast<std::uint64_t>(id[i]) << (8 * (5 - i));
    return key;
}

const CDomainEntry* CDomainList::GetAt(int i) const
{
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_entries[static_cast<std::size_t>(i)].get();
}

const CDomainEntry* CDomainList::Find(int length, const std::uint8_t* id) const
{
    if (length < 0 || length > 6 || (length > 0 && !id))
        return nullptr;
    const auto it = m_index.find(Key(length, id));
    return it != m_index.end() ? it->second : nullptr;
}

bool CDomainList::AddDomain(int length, const std::uint8_t* id, int subnetA, int subnetB)
{
    if (length < 0 || length > 6 || (length > 0 && !id))
        return false;
    bool created = false;
    auto* entry = const_cast<CDomainEntry*>(Find(length, id));
    if (!entry) {
        auto fresh = std::make_unique<CDomainEntry>();
        fresh->m_length = length;
        if (length > 0)
            std::copy(id, id + length, fresh->m_id.begin());
        m_entries.push_back(std::move(fresh));
        entry = m_entries.back().get();
        m_index.emplace(Key(length, id), entry);
        created = true;
    }
    for (int s : {subnetA, subnetB}) {
        if (s < 0 || s > 255)
            s = 0;
        entry->m_subnets[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(s);
    }
    if (created && m_notify)
        m_notify(kHintNodeDatabase);
    return created;
}
