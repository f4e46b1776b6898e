#pragma once
// One simulated Neuron-based node: its memory image (read-only data, configuration
// structure, NV fixed table, self-identification data, NV values), its network-management
// and diagnostic answers, and its transport layer (transactions, retries, duplicates).
// The node reads its configuration from its memory image every time, so a Write Memory
// or an Update Domain changes its behaviour at once.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/channel/lon_frame.h"

namespace kuvsim {

// Absolute memory map of a simulated node.
constexpr uint16_t kReadOnlyBase = 0xF000;  // read-only data (mode 1 relative)
constexpr uint16_t kReadOnlySize = 0x30;
constexpr uint16_t kConfigBase = 0xF030;   // configuration structure (mode 2 relative)
constexpr uint16_t kEepromEnd = 0xF800;    // EEPROM 0xF000-0xF7FF (holds the word at 0xF1FE)
constexpr uint16_t kNvFixedBase = 0x5000;  // NV fixed table
constexpr uint16_t kSelfIdBase = 0x5200;   // self-identification structure
constexpr uint16_t kNvValueBase = 0xE800;  // NV values (RAM)

// Node states of read-only byte 21.
enum : uint8_t { kStateUnconfigured = 2, kStateApplicationless = 3, kStateConfigured = 4, kStateHardOffline = 6 };

struct SendAddress {
    enum Type : uint8_t { None, SubnetNode, Group, Broadcast, ById } type = None;
    uint8_t domainIndex = 0;
    uint8_t subnet = 0;
    uint8_t node = 0;
    uint8_t group = 0;
    uint8_t groupSize = 0;
    uint8_t member = 0;
    uint8_t backlog = 0;
    NeuronId nid{};
    uint8_t retry = 0;
    uint8_t rptTimer = 0;
    uint8_t txTimer = 0;
};

enum : uint8_t { kServiceAckd = 0, kServiceUnackdRpt = 1, kServiceUnackd = 2, kServiceRequest = 3 };

struct OutMessage {
    SendAddress address;
    uint8_t service = kServiceUnackd;
    bool priority = false;
    bool authenticated = false;  // the receiver challenges before it takes the message
    std::vector<uint8_t> apdu;
    std::function<void(const LonFrame& response, bool flexReceived)> onResponse;
    std::function<void(bool success)> onComplete;
};

// Timer values in milliseconds for the 4-bit codes of addresses and the config structure.
uint32_t RepeatTimerMs(uint8_t code);
uint32_t ReceiveTimerMs(uint8_t code);

class CSimNode;

// What a node needs from the channel around it.
class INodeHost {
public:
    virtual ~INodeHost() = default;
    virtual uint64_t NowUs() const = 0;
    virtual uint32_t Random() = 0;
    // Queues a frame for the channel, not before readyUs; onSent runs when it has been sent.
    virtual void Transmit(CSimNode& from, const LonFrame& frame, bool failedTransaction, uint64_t readyUs,
                          std::function<void()> onSent) = 0;
    virtual void ScheduleAt(uint64_t us, std::function<void()> fn) = 0;
    virtual void Log(const std::string& line) = 0;
    // Ground truth of the node's outgoing transactions (acknowledged, request, repeated):
    // a transaction begins with its first copy queued and ends when the node is done with
    // it; answers is how many the node itself took.
    virtual uint64_t TransactionBegun(CSimNode& /*from*/, const OutMessage& /*message*/, uint8_t /*tid*/,
                                      int /*expected*/)
    {
        return 0;
    }
    virtual void TransactionEnded(uint64_t /*id*/, bool /*success*/, int /*answers*/) {}
};

// How fast a node answers, in microseconds.
struct NodeTiming {
    uint32_t ackMinUs = 600, ackMaxUs = 1500;             // transport acknowledgements
    uint32_t responseMinUs = 1500, responseMaxUs = 5000;  // responses
    uint32_t writeUs = 0;                                 // more for requests that write non-volatile memory
    uint32_t pollMinUs = 0, pollMaxUs = 0;                // NV polls answered by the application; 0: as responses
    uint32_t resetUs = 0;                                 // a reset: deaf and silent meanwhile
};

struct NodeCounters {
    uint16_t xmitErrors = 0, timeouts = 0, rcvFull = 0, lost = 0, missed = 0;
    uint16_t l2Received = 0, l3Received = 0, l3Sent = 0, retries = 0, backlogOverflows = 0, lateAcks = 0,
             collisions = 0;
};

struct DomainEntry {
    LonDomain domain;
    uint8_t subnet = 0;
    uint8_t node = 0;
    bool inUse = false;
};

// How a message reached the node.
struct RxContext {
    const LonFrame* frame = nullptr;  // nothing for a local command from the host
    int domainIndex = -1;             // -1: flex domain
    uint8_t service = kServiceUnackd;
    bool local = false;
};

class CSimNode {
public:
    CSimNode(INodeHost& host, std::string name);

    // --- identity and image ---
    const std::string& Name() const { return m_name; }
    const NeuronId& Nid() const { return m_nid; }
    std::array<uint8_t, 8> ProgramId() const;
    // Memory with access rights: 0 none, 1 read, 3 read/write.
    std::vector<uint8_t>& Memory() { return m_mem; }
    void SetAccess(uint32_t from, uint32_t to, uint8_t access);
    void SetNid(const NeuronId& nid);
    void SetHostSelfId(std::vector<uint8_t> si) { m_hostSi = std::move(si); }
    void SetFirmware(uint8_t version) { m_firmware = version; }
    void SetLevels(uint16_t amplitudeMv, uint16_t peakMv)
    {
        m_amplitudeMv = amplitudeMv;
        m_peakMv = peakMv;
    }
    uint16_t AmplitudeMv() const { return m_amplitudeMv; }
    uint16_t PeakMv() const { return m_peakMv; }
    bool IsAnalyzer() const { return m_isAnalyzer; }
    // A router answers the router commands; its mode (1 configured, 3 repeater; 0 off).
    bool IsRouter() const { return m_isRouter; }
    void SetRouter(bool router, uint8_t mode)
    {
        m_isRouter = router;
        m_routerMode = mode;
    }
    uint8_t RouterMode() const { return m_routerMode; }
    std::vector<uint8_t> forwardSubnets, forwardGroups;  // a configured router's tables
    void SetAnalyzer(bool analyzer) { m_isAnalyzer = analyzer; }

    uint8_t State() const { return m_mem[kReadOnlyBase + 21] & 7; }
    void SetState(uint8_t state);
    uint8_t ReportedState() const;
    bool SoftOffline() const { return m_softOffline; }
    bool TwoDomains() const { return (m_mem[kReadOnlyBase + 21] & 0x40) != 0; }
    int AddressCount() const { return m_mem[kReadOnlyBase + 22] >> 4; }
    // NV table entries. A host-based node keeps its NV tables in its host: its read-only
    // data show NV count 0 and fixed-NV pointer 0xFFFF.
    int NvCount() const { return m_hostNvCount >= 0 ? m_hostNvCount : m_mem[kReadOnlyBase + 10] & 0x3F; }
    uint16_t NvFixedPtr() const { return m_hostNvCount >= 0 ? kNvFixedBase : Be16(kReadOnlyBase + 8); }
    void SetHostNvCount(int count) { m_hostNvCount = count; }
    // Alias table: entries after the NV configuration table, answered by Query NV Config
    // for the indices from NvCount() on (NV config, primary index; host nodes 2 more bytes).
    int AliasCount() const { return m_aliasCount; }
    void SetAliasCount(int count) { m_aliasCount = count; }
    uint16_t AliasEntrySize() const { return m_hostNvCount >= 0 ? 6 : 4; }
    uint16_t SelfIdPtr() const { return Be16(kReadOnlyBase + 11); }
    bool HostBased() const { return SelfIdPtr() == 0xFFFF; }
    uint16_t AddressTableOffset() const { return TwoDomains() ? 0x37 : 0x28; }
    uint16_t NvConfigOffset() const { return static_cast<uint16_t>(AddressTableOffset() + 5 * AddressCount()); }
    uint16_t AliasTableOffset() const { return static_cast<uint16_t>(NvConfigOffset() + 3 * NvCount()); }
    uint16_t ConfigSize() const { return static_cast<uint16_t>(AliasTableOffset() + AliasEntrySize() * AliasCount()); }
    DomainEntry Domain(int index) const;
    // The authentication key of a domain entry.
    std::array<uint8_t, 6> Key(int index) const;
    std::array<uint8_t, 5> AddressEntry(int index) const;
    std::array<uint8_t, 3> NvConfig(int index) const;
    uint16_t NvSelector(int index) const;
    bool NvIsOutput(int index) const;
    int NvLength(int index) const;
    uint16_t NvValueAddress(int index) const;
    std::vector<uint8_t> NvValue(int index) const;
    std::vector<uint8_t> SelfIdData() const;  // the whole SI structure, host-based or in memory
    int FindNv(const std::string& nameOrIndex) const;
    void SetNvNames(std::vector<std::string> names) { m_nvNames = std::move(names); }
    // A faulty node: the updates of NV table entry index carry length bytes (the value cut
    // or filled with zeros).
    void SetSendLength(int index, int length) { m_sendLengths[index] = length; }
    const std::vector<std::string>& NvNames() const { return m_nvNames; }

    // --- runtime switches ---
    bool muted = false;
    bool failCodes = false;
    uint32_t winkCount = 0;
    bool Selected() const { return m_selected; }
    const NodeCounters& Counters() const { return m_counters; }
    void CountCrcError() { Count(m_counters.xmitErrors); }
    void CountCollision() { Count(m_counters.collisions); }
    void CountBacklogOverflow() { Count(m_counters.backlogOverflows); }
    // Channel access: the node's priority slot (configuration byte 15, 0 = none).
    uint8_t PrioritySlot() const { return m_mem[kConfigBase + 15]; }
    double RxErrorRate() const { return m_rxErrorRate; }
    void SetRxErrorRate(double rate) { m_rxErrorRate = rate; }
    void SetTiming(const NodeTiming& timing) { m_timing = timing; }
    bool Resetting() const { return m_host.NowUs() < m_resetUntilUs; }
    // The configuration checksum the node keeps, and the one its configuration has now.
    uint16_t ConfigChecksum() const;
    void RecalculateChecksum() { m_configChecksum = ConfigChecksum(); }

    // --- network ---
    // A frame heard on the channel (good CRC).
    void Receive(const LonFrame& frame);
    // Whether the node, awake, would take the frame as addressed to it (no side effects).
    bool Addressed(const LonFrame& frame) const;
    // Neither hears nor answers anything now (muted, or resetting).
    bool Deaf() const { return muted || Resetting(); }
    // Queues an outgoing message; one transaction at a time.
    void Send(OutMessage message);
    // Outgoing messages not yet completed (the one in progress included).
    size_t PendingCount() const
    {
        size_t n = 0;
        for (const Lane& l : m_lanes)
            n += l.queue.size() + (l.active ? 1 : 0);
        return n;
    }
    // A network-management or diagnostic message; returns the response APDU, if any.
    std::optional<std::vector<uint8_t>> ExecuteNm(const std::vector<uint8_t>& apdu, const RxContext& rx);
    void ServicePin();
    // Sets an NV value in memory; outputs then propagate to their binding.
    bool SetNvValue(int index, const std::vector<uint8_t>& value);
    void PropagateNv(int index);
    void PollInput(int index);
    // Query Status to the node with this Neuron ID (a request addressed by Neuron ID in
    // domain 0, as a supervising tool sends it).
    void QueryStatusById(const NeuronId& nid);
    void Reset(uint8_t cause);
    // The address this node uses in its domain (flex 0/0 when none).
    bool OwnAddress(int domainIndex, LonDomain& domain, uint8_t& subnet, uint8_t& node) const;
    bool SendAddressFromTable(int tableIndex, SendAddress& out) const;

private:
    struct Transaction {
        OutMessage msg;
        uint8_t tid = 0;
        int sent = 0;
        int expected = 0;
        int got = 0;
        uint64_t ackedMembers = 0;
        std::vector<std::pair<uint8_t, uint8_t>> responders;
        uint32_t generation = 0;
        LonDomain domain;
        uint8_t srcSubnet = 0, srcNode = 0;
        bool flex = false;
        uint64_t logId = 0;
    };
    struct RxRecord {
        uint8_t tid = 0;
        std::vector<uint8_t> apdu;
        std::optional<std::vector<uint8_t>> response;
        uint64_t expiresUs = 0;
        uint64_t answerAtUs = 0;  // the answer to the first copy is not out before
        bool done = false;
        // An authenticated message waits for the reply to this challenge.
        std::optional<LonFrame> challenged;
        std::array<uint8_t, 8> challenge{};
    };
    using RxKey = std::tuple<uint8_t, uint8_t, uint8_t, std::string, uint8_t, uint8_t, bool>;

    static void Count(uint16_t& counter)
    {
        if (counter < 0xFFFF)
            ++counter;
    }
    bool StoreNvValue(int index, const uint8_t* data, size_t count);
    uint16_t Be16(uint32_t address) const { return static_cast<uint16_t>((m_mem[address] << 8) | m_mem[address + 1]); }
    bool Readable(uint32_t address, uint32_t count) const;
    bool Writable(uint32_t address, uint32_t count) const;
    int MatchDomain(const LonDomain& domain) const;
    bool IsConfigured() const { return (State() & 4) != 0; }
    bool AcceptDestination(const LonFrame& f, int domainIndex) const;
    int GroupMember(uint8_t group, int domainIndex) const;
    uint32_t ReceiveTimerFor(const LonFrame& f, int domainIndex) const;
    void HandleReply(const LonFrame& f);
    void HandleAuth(const LonFrame& f);
    LonFrame AuthFrame(const LonFrame& to, int domainIndex, uint8_t type, const uint8_t* body) const;
    std::optional<std::vector<uint8_t>> Deliver(const std::vector<uint8_t>& apdu, const RxContext& rx);
    LonFrame ReplyFrame(const LonFrame& request, int domainIndex, bool response) const;
    void SendReply(const LonFrame& reply, bool failedTx, uint32_t delayUs);
    uint32_t Between(uint32_t lo, uint32_t hi);
    uint32_t AckDelayUs();
    uint32_t ResponseDelayUs(const std::vector<uint8_t>& apdu);
    void StartNext(int lane);
    void SendCopy(int lane);
    void ArmTimer(int lane, uint32_t ms);
    void Complete(int lane, bool success);
    uint8_t NextTid(int lane);
    std::vector<uint8_t> StatusBytes() const;
    std::vector<uint8_t> StatisticsBytes() const;
    size_t MaxReadCount() const;

    INodeHost& m_host;
    std::string m_name;
    NeuronId m_nid{};
    std::vector<uint8_t> m_mem;
    std::vector<uint8_t> m_access;
    std::vector<uint8_t> m_hostSi;
    std::vector<std::string> m_nvNames;
    std::map<int, int> m_sendLengths;
    uint8_t m_firmware = 14;
    uint16_t m_amplitudeMv = 800;
    uint16_t m_peakMv = 1000;
    bool m_isAnalyzer = false;
    bool m_isRouter = false;
    uint8_t m_routerMode = 0;
    double m_rxErrorRate = 0;
    int m_hostNvCount = -1;
    int m_aliasCount = 0;
    NodeTiming m_timing;
    uint64_t m_resetUntilUs = 0;
    uint16_t m_configChecksum = 0;

    bool m_selected = false;
    bool m_softOffline = false;
    uint8_t m_resetCause = 0x01;
    uint8_t m_errorLog = 0;
    NodeCounters m_counters;

    // One transaction at a time per lane: 0 non-priority, 1 priority, each with its own
    // queue and transaction numbers.
    struct Lane {
        std::deque<OutMessage> queue;
        std::optional<Transaction> active;
        uint8_t tid = 0;
        uint8_t lastTid = 0;  // of the last transaction that ended: answers to it are late
    };
    Lane m_lanes[2];
    uint32_t m_generation = 0;
    std::map<RxKey, RxRecord> m_records;
    std::map<RxKey, std::vector<uint8_t>> m_reminders;
    std::map<RxKey, uint8_t> m_authenticated;  // a reply proved these (key, TID): take the message
};

}  // namespace kuvsim
