#pragma once
// The node database of a capture document: one CNeuron per node, each owning its
// CNetVar records, plus the list of domains and subnets seen.
//
// The node images keep the Neuron's own table layouts so that they save and load byte
// for byte; the accessors below name the fields that the rest of the system reads.

#include "core/base/view_hints.h"
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CNeuron;
class CNeuronList;
class CNetMgmt;
class CSNVTioFmt;

// Called with the update hint when a list changes; the owning document forwards it to
// its views. Empty means nobody listens.
using NodeDbNotify = std::function<void(int hint)>;

// Receives the test-log lines of the node database ("AddNeuron: " + Neuron ID); the
// owner sets it only while the test log is on.
using NodeDbTestLog = std::function<void(const std::string& label, const std::uint8_t* bytes, int count)>;

class CNetVar {
public:
    static constexpr int kValueSize = 32;

    CNetVar();  // for loading: no node, index 0
    CNetVar(CNeuron* node, int index);

    CNeuron* GetNode() const { return m_node; }
    void SetNode(CNeuron* node) { m_node = node; }

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& GetSelfDoc() const { return m_selfDoc; }
    void SetSelfDoc(std::string text) { m_selfDoc = std::move(text); }
    // The self-documentation when there is one, else the name.
    const std::string& GetDisplayText() const;

    int GetArrayCount() const { return m_arrayCount; }
    void SetArrayCount(int count) { m_arrayCount = static_cast<std::uint16_t>(count); }

    int GetSelector() const { return ((m_config[0] & 0x3F) << 8) + m_config[1]; }
    bool IsOutput() const { return (m_config[0] & 0x40) != 0; }
    int GetLength() const { return m_fixed[0] & 0x1F; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index);
    int GetTypeIndex() const { return m_descriptor[1]; }
    bool HasExtensionRecord() const { return (m_descriptor[0] & 0x80) != 0; }

    void SetConfiguration(const std::uint8_t bytes[3]);
    // Length byte, value address high, value address low (stored little-endian).
    void SetFixed(const std::uint8_t bytes[3]);
    void SetDescriptor(const std::uint8_t bytes[2]);
    int GetFixedAddress() const { return m_fixed[1] | (m_fixed[2] << 8); }

    const std::array<std::uint8_t, 3>& Configuration() const { return m_config; }
    std::array<std::uint8_t, 3>& Configuration() { return m_config; }
    const std::array<std::uint8_t, 3>& Fixed() const { return m_fixed; }
    std::array<std::uint8_t, 3>& Fixed() { return m_fixed; }
    const std::array<std::uint8_t, 2>& Descriptor() const { return m_descriptor; }
    std::array<std::uint8_t, 2>& Descriptor() { return m_descriptor; }

    // The last polled or seen value; GetLength bytes of it are meaningful.
    const std::uint8_t* GetValue() const { return m_value.data(); }
    // Stores up to kValueSize bytes as the value.
    void SetValue(const std::uint8_t* bytes, int count);

    // Fetches the value from the node. False (value unchanged) when the node has no
    // answer or the answer does not carry the whole value.
    bool Poll(CNetMgmt& netMgmt);

    // The stored value as text by the NV's SNVT type; "error" when it cannot be shown.
    std::string FormatValue(const CSNVTioFmt& formatter) const;
    // Name of the NV's SNVT type (empty for an unknown type).
    std::string GetTypeName(const CSNVTioFmt& formatter) const;

    // Default name of an NV index: "< 9>" below 10, "<10>" from 10 on.
    static std::string DefaultName(int index);

private:
    CNeuron* m_node = nullptr;
    std::string m_name;
    std::string m_selfDoc;
    std::uint16_t m_arrayCount = 0;
    std::array<std::uint8_t, 3> m_config{};
    std::array<std::uint8_t, 3> m_fixed{};
    std::array<std::uint8_t, 2> m_descriptor{};
    std::uint16_t m_index = 0;
    std::array<std::uint8_t, kValueSize> m_value{};
};

class CNeuron {
public:
    static constexpr int kReadOnlySize = 36;
    static constexpr int kDomainEntrySize = 15;
    static constexpr int kDomainTableSize = 30;
    static constexpr int kSnvtHeaderSize = 17;
    static constexpr int kConfigSize = 25;
    static constexpr int kAddressEntrySize = 5;
    static constexpr int kAddressTableSize = 80;
    static constexpr int kUploadComplete = 255;

    CNeuron();
    ~CNeuron();
    CNeuron(const CNeuron&) = delete;
    CNeuron& operator=(const CNeuron&) = delete;

    CNeuronList* GetOwner() const { return m_owner; }
    void SetOwner(CNeuronList* owner) { m_owner = owner; }

    // A copy of the record and its NVs, in no list (for work done on it elsewhere).
    std::unique_ptr<CNeuron> Clone() const;
    // Takes the record of a copy made by Clone and worked on: the images, state and
    // self-documentation, the values of the NVs this node has (the NV records stay the
    // same objects) and the NVs it has more.
    void TakeRecord(CNeuron& copy);

    // --- identity
    std::array<std::uint8_t, 6> GetNeuronId() const;
    std::string GetNeuronIdText() const;
    // The program ID bytes up to the first zero byte (at most 8); a standard program ID
    // (first byte 0x80 or more) as 16 hexadecimal digits.
    std::string GetProgramIdText() const;
    std::string GetLocationText() const;
    std::string GetDisplayName() const;
    // 6-byte Neuron ID followed by the 8-byte program ID.
    void SetIdentity(const std::uint8_t identity[14]);
    bool HasNeuronId(const std::uint8_t id[6]) const;

    // --- domains (d = 0 or 1)
    int GetDomainSubnet(int d) const;
    int GetDomainNode(int d) const;
    // The length byte, or -1 when the entry is not in use (or d is not 0-1).
    int GetDomainLength(int d) const;
    bool HasDomain(int d) const { return GetDomainLength(d) >= 0; }
    // The first length bytes of the ID (empty for length 0 or an entry not in use).
    std::vector<std::uint8_t> GetDomainId(int d) const;
    std::string GetDomainIdText(int d) const;
    // Entry d: subnet, node number, domain length and ID match (the matching rule of
    // FindByAddress).
    bool MatchesDomain(int d, int subnet, int node, int length, const std::uint8_t* id) const;

    // --- network variables
    int GetNetVarCount() const { return static_cast<int>(m_netVars.size()); }
    CNetVar* GetNetVar(int i) const;
    CNetVar* FindNetVarBySelector(int selector) const;
    // Appends the record; it takes this node as its node.
    CNetVar* AddNetVar(std::unique_ptr<CNetVar> nv);
    // Record i, creating records with the next indices until it exists.
    CNetVar* GetOrCreateNetVar(int i);

    // --- upload
    int GetUploadState() const { return static_cast<int>(m_uploadState); }
    void SetUploadState(int state) { m_uploadState = static_cast<std::uint32_t>(state); }
    const std::string& GetSelfDoc() const { return m_selfDoc; }
    void SetSelfDoc(std::string text) { m_selfDoc = std::move(text); }
    // Upload state 0, no self-documentation, no NV records.
    void Reset();

    // --- read-only data fields
    int GetModel() const { return m_readOnly[6]; }
    int GetMinorModel() const { return m_readOnly[7] & 0x0F; }
    int GetNvFixedAddress() const { return m_readOnly[8] | (m_readOnly[9] << 8); }
    bool IsReadWriteProtected() const { return (m_readOnly[10] & 0x80) != 0; }
    int GetNvCount() const { return m_readOnly[10] & 0x3F; }
    void SetNvCount(int count) { m_readOnly[10] = static_cast<std::uint8_t>((m_readOnly[10] & 0xC0) | (count & 0x3F)); }
    int GetSnvtAddress() const { return m_readOnly[11] | (m_readOnly[12] << 8); }
    bool IsNvProcessingOff() const { return (m_readOnly[21] & 0x80) != 0; }
    bool HasTwoDomains() const { return (m_readOnly[21] & 0x40) != 0; }
    bool HasExplicitAddressing() const { return (m_readOnly[21] & 0x20) != 0; }
    int GetAddressCount() const { return m_readOnly[22] >> 4; }
    int GetReceiveTransCount() const { return m_readOnly[23] & 0x0F; }
    int GetAppBufInSize() const { return m_readOnly[24] & 0x0F; }
    int GetAppBufOutSize() const { return m_readOnly[24] >> 4; }
    int GetNetBufInSize() const { return m_readOnly[25] & 0x0F; }
    int GetNetBufOutSize() const { return m_readOnly[25] >> 4; }
    void SetNetBufOutSize(int code)
    {
        m_readOnly[25] = static_cast<std::uint8_t>((m_readOnly[25] & 0x0F) | ((code & 0x0F) << 4));
    }
    int GetAppBufOutPrioCount() const { return m_readOnly[26] & 0x0F; }
    int GetNetBufOutPrioCount() const { return m_readOnly[26] >> 4; }
    int GetAppBufInCount() const { return m_readOnly[27] & 0x0F; }
    int GetAppBufOutCount() const { return m_readOnly[27] >> 4; }
    int GetNetBufInCount() const { return m_readOnly[28] & 0x0F; }
    int GetNetBufOutCount() const { return m_readOnly[28] >> 4; }
    // True when the buffer size codes call for 16-byte memory chunks.
    bool HasSmallBuffers() const;

    // --- raw images
    std::array<std::uint8_t, kReadOnlySize>& ReadOnlyImage() { return m_readOnly; }
    const std::array<std::uint8_t, kReadOnlySize>& ReadOnlyImage() const { return m_readOnly; }
    std::array<std::uint8_t, kDomainTableSize>& DomainImage() { return m_domains; }
    const std::array<std::uint8_t, kDomainTableSize>& DomainImage() const { return m_domains; }
    std::array<std::uint8_t, kSnvtHeaderSize>& SnvtHeaderImage() { return m_snvtHeader; }
    const std::array<std::uint8_t, kSnvtHeaderSize>& SnvtHeaderImage() const { return m_snvtHeader; }
    std::array<std::uint8_t, kConfigSize>& ConfigImage() { return m_config; }
    const std::array<std::uint8_t, kConfigSize>& ConfigImage() const { return m_config; }
    std::array<std::uint8_t, kAddressTableSize>& AddressImage() { return m_addresses; }
    const std::array<std::uint8_t, kAddressTableSize>& AddressImage() const { return m_addresses; }
    // Address table entry i (0-15), 5 bytes.
    const std::uint8_t* GetAddressEntry(int i) const;
    std::uint8_t* DomainEntry(int d) { return m_domains.data() + (d & 1) * kDomainEntrySize; }
    const std::uint8_t* DomainEntry(int d) const { return m_domains.data() + (d & 1) * kDomainEntrySize; }

private:
    std::array<std::uint8_t, kReadOnlySize> m_readOnly{};
    std::array<std::uint8_t, kDomainTableSize> m_domains{};
    std::array<std::uint8_t, kSnvtHeaderSize> m_snvtHeader{};
    std::array<std::uint8_t, kConfigSize> m_config{};
    std::array<std::uint8_t, kAddressTableSize> m_addresses{};
    std::uint32_t m_uploadState = 0;
    std::string m_selfDoc;
    std::vector<std::unique_ptr<CNetVar>> m_netVars;
    CNeuronList* m_owner = nullptr;
};

class CNeuronList {
public:
    CNeuronList() = default;
    CNeuronList(const CNeuronList&) = delete;
    CNeuronList& operator=(const CNeuronList&) = delete;

    void SetNotify(NodeDbNotify notify) { m_notify = std::move(notify); }
    void SetTestLog(NodeDbTestLog log) { m_testLog = std::move(log); }

    // identity: 6-byte Neuron ID then 8-byte program ID. False when the Neuron ID is
    // known already (the existing record is left as it is).
    bool AddNeuron(const std::uint8_t identity[14]);
    // Appends a record built elsewhere (loading); the list becomes its owner. No
    // notification, no duplicate check.
    CNeuron* Append(std::unique_ptr<CNeuron> node);

    CNeuron* FindByNeuronId(const std::uint8_t id[6]) const;
    // The (skip + 1)-th node, in list order and entry 0 before entry 1, whose domain
    // entry has this subnet, node number, domain length and (for length > 0) domain ID.
    CNeuron* FindByAddress(int skip, int subnet, int node, int domainLength, const std::uint8_t* domainId) const;

    int GetCount() const { return static_cast<int>(m_nodes.size()); }
    bool IsEmpty() const { return m_nodes.empty(); }
    CNeuron* GetAt(int i) const;
    int IndexOf(const CNeuron* node) const;
    // Removes and destroys every node.
    void RemoveAll();
    // Replaces this list's nodes with other's, which is left empty; the nodes take this
    // list as their owner. The notifiers stay with their lists.
    void TakeFrom(CNeuronList& other);

    void Notify(int hint) const
    {
        if (m_notify)
            m_notify(hint);
    }

private:
    static std::uint64_t IdKey(const std::uint8_t id[6]);

    std::vector<std::unique_ptr<CNeuron>> m_nodes;
    // Lookups that stay fast with a whole domain's nodes: the first node of each Neuron
    // ID (the ID never changes once a node is in the list), and each node's position.
    std::unordered_map<std::uint64_t, CNeuron*> m_byId;
    std::unordered_map<const CNeuron*, std::size_t> m_positions;
    NodeDbNotify m_notify;
    NodeDbTestLog m_testLog;
};

class CDomainEntry {
public:
    int m_length = 0;
    std::array<std::uint8_t, 6> m_id{};
    // m_subnets[s] == s when subnet s was seen.
    std::array<std::uint8_t, 256> m_subnets{};

    bool HasSubnet(int s) const { return s > 0 && s < 256 && m_subnets[static_cast<std::size_t>(s)] == s; }
};

class CDomainList {
public:
    CDomainList();
    CDomainList(const CDomainList&) = delete;
    CDomainList& operator=(const CDomainList&) = delete;

    void SetNotify(NodeDbNotify notify) { m_notify = std::move(notify); }

    // Registers a domain and two of its subnets. True when a new entry was created;
    // a length outside 0-6, or a length above 0 without an ID, changes nothing.
    bool AddDomain(int length, const std::uint8_t* id, int subnetA, int subnetB);

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const CDomainEntry* GetAt(int i) const;
    const CDomainEntry* Find(int length, const std::uint8_t* id) const;
    // Back to one entry of length 0.
    void Reset();
    // Replaces the entries with other's; other is reset.
    void TakeFrom(CDomainList& other);

private:
    // length and ID bytes packed into one number, for the index
    static std::uint64_t Key(int length, const std::uint8_t* id);

    std::vector<std::unique_ptr<CDomainEntry>> m_entries;  // in the order of their first sighting
    std::unordered_map<std::uint64_t, CDomainEntry*> m_index;
    NodeDbNotify m_notify;
};
