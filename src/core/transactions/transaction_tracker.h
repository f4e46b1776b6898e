#pragma once
// Transactions of a capture: every acknowledged message, request and repeated message
// with its retries, reminders, acknowledgements, responses, challenge and reply,
// paired packet by packet.
//
// A transmission (ACKD, REQUEST, UNACKD_RPT, REMINDER, REM/MSG) belongs to the open
// transaction of its sender with the same priority, transaction number, PDU kind and
// destination; otherwise it starts a new one, and the sender's other open transaction of
// that priority is over (a node has one outgoing transaction at a time). An ACK or
// RESPONSE belongs to the open transaction of the node it is addressed to with its
// transaction number (a group answer also by group). A transaction stays open for its
// window after its last transmission or answer: the transmit timer (repeat timer for
// UNACKD_RPT) of the sender's address-table entry for that destination when the node
// database holds it, else the longest timer. Bad frames while a transaction still awaits
// answers or repeats are counted against it; a copy of the sender's latest transaction
// after its window, with bad frames in between, rejoins it (the retries between were
// among them). Times run on across midnight.
//
// CTransactionTracker accumulates packet by packet (AddPacket) and can be rebuilt from a
// packet list; CTransactionFollower keeps one up to date with a document's packets.

#include "core/capture/kuv_doc.h"
#include "core/base/my_list.h"
#include "core/capture/packet_list_cursor.h"
#include "core/packet/lon_packet.h"
#include "core/packet/packet_lookup.h"

class CNeuronList;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

enum class ETransactionService { kAcknowledged, kRequest, kRepeated };

enum class ETransactionOutcome {
    kOpen,            // still within its window, awaiting answers or repeats
    kComplete,        // every expected answer (or repeat) seen at the first transmission
    kAfterRetries,    // every expected answer seen, but only after retries
    kIncomplete,      // some answers, not all
    kNoAnswer,        // no answer at all
    kRepeatsMissing,  // UNACKD_RPT: fewer repeats seen than announced
    kRequestNotSeen,  // answers to a transmission the capture does not hold
};

// The unicast answer has member -1; a group answer the member number.
// An answer known only from a reminder's member list has no packet of its own (its
// times are -1 and packet is the reminder's).
struct STransactionAnswer {
    int subnet = 0;
    int node = 0;
    int member = -1;
    int32_t packet = 0;
    int64_t sinceStartMs = -1;         // from the first transmission
    int64_t sinceTransmissionMs = -1;  // from the transmission before it
    bool fromReminder = false;
};

struct STransaction {
    size_t number = 0;  // 1, 2, ... in order of start
    ETransactionService service = ETransactionService::kAcknowledged;
    ETransactionOutcome outcome = ETransactionOutcome::kOpen;
    bool priority = false;
    bool authenticated = false;  // a challenge or reply was seen
    bool closed = false;         // its window has passed (or its sender moved on)
    int tid = 0;
    int domain = 0;  // index into CTransactionTracker::GetDomains
    int srcSubnet = 0;
    int srcNode = 0;
    // Destination of the transmission; addressFormat -1 until one is seen (an answer
    // came first).
    int addressFormat = -1;
    int dstSubnet = 0;
    int dstNode = 0;
    int group = -1;
    uint8_t neuronId[6] = {};

    int64_t startMs = 0;  // capture time of the first packet (ms, running on across days)
    SPacketTime startTime;
    int64_t lastTransmissionMs = 0;
    int64_t lastActivityMs = 0;
    int64_t windowMs = 0;

    int transmissions = 0;                    // ACKD/REQUEST/UNACKD_RPT/REM/MSG copies seen
    int reminders = 0;                        // REMINDER packets (no message of their own)
    int lateAnswers = 0;                      // answers after the sender had moved on or its window ended
    int expected = -1;                        // answers (or, for UNACKD_RPT, copies) expected; -1 unknown
    int retryLimit = -1;                      // retry count of the sender's address entry; -1 unknown
    uint64_t membersAnswered = 0;             // group members that answered (bit per member)
    std::vector<STransactionAnswer> answers;  // one per responder, first answer
    std::vector<int> missingMembers;          // expected group members without an answer
    std::vector<int32_t> packets;             // every packet of the transaction, in order
    std::vector<int32_t> badPackets;          // bad frames counted against it
    CLON_Packet request;                      // first transmission seen (no image when none)
    CLON_Packet response;                     // first RESPONSE seen

    // Copies after the first of an acknowledged message or request (the repeats of
    // UNACKD_RPT are its service, not retries).
    int GetRetries() const
    {
        return service != ETransactionService::kRepeated && transmissions > 1 ? transmissions - 1 : 0;
    }
    bool IsGroup() const { return addressFormat == kAddrGroup; }
    // No answer, incomplete, repeats missing, request not seen.
    bool IsFailed() const;
    bool IsSucceeded() const
    {
        return outcome == ETransactionOutcome::kComplete || outcome == ETransactionOutcome::kAfterRetries;
    }
    // Time of the first and the last answer from the start; -1 without answers.
    int64_t FirstAnswerMs() const;
    int64_t LastAnswerMs() const;
};

struct STransactionDomain {
    int length = 0;
    uint8_t id[6] = {};
};

// A group as the node records show it.
struct STransactionGroup {
    int size = -1;                        // group size of an address-table entry, -1 unknown
    uint64_t members = 0;                 // member numbers known from the node records
    std::map<int, const CNeuron*> nodes;  // the nodes, by member number
};

class CTransactionTracker {
public:
    // Window of a transaction whose sender's timers are not known (the longest transmit
    // timer).
    static constexpr int64_t kDefaultWindowMs = 3072;
    // How many of the latest transactions a late answer is looked for in.
    static constexpr size_t kLateSearch = 64;

    // Address tables (group sizes, members, timers) come from the node list; the lookups
    // serve the texts. Without a node list only what the frames say is used.
    explicit CTransactionTracker(SPacketLookups lookups = {}, const CNeuronList* nodes = nullptr)
        : m_lookups(lookups), m_nodes(nodes)
    {}
    // Takes effect for the packets added after it (Rebuild to apply it to all).
    void SetNodeRecords(SPacketLookups lookups, const CNeuronList* nodes);

    void Clear();
    void AddPacket(const CLON_Packet& packet);
    void Rebuild(const CmyList<CLON_Packet>& packets);

    const std::vector<STransaction>& GetTransactions() const { return m_transactions; }
    const std::vector<STransactionDomain>& GetDomains() const { return m_domains; }
    const SPacketLookups& GetLookups() const { return m_lookups; }
    size_t GetPackets() const { return m_packets; }
    // Capture time of the first packet (ms, as STransaction::startMs); -1 before one.
    int64_t GetFirstMs() const { return m_firstMs; }
    // Bad frames that fell inside no open transaction.
    size_t GetUnassignedBad() const { return m_unassignedBad; }
    // ACK/RESPONSE/challenge/reply packets that belonged to no transaction (answers
    // whose request is not in the capture start a transaction of their own instead).
    size_t GetStrayPackets() const { return m_strayPackets; }

    // What the node records say of a group of a domain (cached until SetNodeRecords or
    // Clear).
    const STransactionGroup& GroupInfo(int domain, int group) const;

private:
    int64_t PacketMs(const CLON_Packet& packet);
    int InternDomain(const CLON_Packet& packet);
    void Expire(int64_t nowMs);
    void Close(STransaction& t);
    void UpdateOutcome(STransaction& t) const;
    bool IsSatisfied(const STransaction& t) const;
    void AddTransmission(const CLON_Packet& packet, int64_t ms, int domain, int tid);
    void AddAnswer(const CLON_Packet& packet, int64_t ms, int domain, int tid);
    void AddAuthentication(const CLON_Packet& packet, int64_t ms, int domain, int tid);
    void AddBad(const CLON_Packet& packet, int64_t ms);
    // An answer to the sender's latest transaction after it closed; false when it is not.
    bool AddLate(const CLON_Packet& packet, int64_t ms, int domain, int tid, int subnet, int node, bool spdu);
    // The sender's latest transaction again, for a copy after its window when bad frames
    // may have hidden the copies between; nothing when it is not one.
    STransaction* Reopen(const CLON_Packet& packet, int64_t ms, int domain, int tid, int subnet, int node, bool spdu,
                         bool repeated);
    STransaction& Start(const CLON_Packet& packet, int64_t ms, int domain, int tid, int subnet, int node, bool spdu,
                        bool repeated);
    void SetDestination(STransaction& t, const CLON_Packet& packet);
    void ApplyNodeRecords(STransaction& t);
    void AddMemberList(STransaction& t, const CLON_Packet& packet);
    // The sender's open transaction with this number; family -1 any PDU kind, else
    // kPduTpdu/kPduSpdu; group -2 any, -1 no group transaction, else that group.
    STransaction* FindOpen(int domain, int subnet, int node, int tid, int family, int group);

    SPacketLookups m_lookups;
    const CNeuronList* m_nodes = nullptr;
    std::vector<STransaction> m_transactions;
    std::vector<size_t> m_open;  // indices of transactions not closed
    std::vector<STransactionDomain> m_domains;
    mutable std::map<std::pair<int, int>, STransactionGroup> m_groups;
    size_t m_packets = 0;
    size_t m_unassignedBad = 0;
    size_t m_strayPackets = 0;
    int64_t m_lastTodMs = -1;
    int64_t m_lastBadMs = -1;  // time of the latest bad frame
    int64_t m_day = 0;
    int64_t m_firstMs = -1;
};

// Keeps a tracker of a document's packets: packets appended since the last update are
// added, any other change (deleted packets, a new node database, a reload) rebuilds.
// onChanged is called after every update.
class CTransactionFollower : public CDocObserver {
public:
    explicit CTransactionFollower(CKuvDoc& doc);
    ~CTransactionFollower() override;
    CTransactionFollower(const CTransactionFollower&) = delete;
    CTransactionFollower& operator=(const CTransactionFollower&) = delete;

    const CTransactionTracker& Tracker() const { return m_tracker; }
    // Brings the tracker up to date; true when packets were only appended.
    bool Sync();
    void OnUpdate(CKuvDoc& doc, int hint, void* object) override;
    // The document is going away: stop following it.
    void Detach() { m_attached = false; }

    std::function<void()> onChanged;

private:
    CKuvDoc& m_doc;
    CTransactionTracker m_tracker;
    CPacketListCursor m_cursor;
    bool m_attached = true;
};
