/*
 * Sorts captured packets into transactions, one packet at a time in capture order. AddPacket turns
 * the clock time into running milliseconds, closes transactions whose window has passed, then
 * hands the packet on as a transmission, an answer, part of an authentication exchange or a bad
 * frame. Transactions stay in one growing vector until Clear, while a second list holds the
 * indices of the open ones, which matching searches first. Outcomes are worked out again after a
 * transmission, an answer or a close. The follower feeds the tracker from a document, either
 * adding the new packets or rebuilding from the whole list.
 */
#include "core/transactions/transaction_tracker.h"

#include "core/netmgmt/node_db.h"
#include "core/netmgmt/tech_info.h"

#include <algorithm>
#include <cstring>

using namespace lon_image;

namespace {

// A clock that falls back by more than this has passed midnight; a smaller step back is taken as
// packets slightly out of order and does not start a new day.
constexpr int64_t kHalfDayMs = 12LL * 3600 * 1000;

// Time a transaction stays open after its last transmission or answer for a timer code:
// the timer plus room for channel access.
int64_t WindowOf(int timerCode)
{
    const int64_t ms = CodeValue(ECodeTable::RepeatTimer, timerCode);
    // A timer of 96 ms gives 96 + 48 + 50 = 194 ms.
    return ms + ms / 2 + 50;
}

bool IsSpduFamily(const STransaction& t)
{
    // Acknowledged and repeated messages both count as the TPDU family, so callers that must tell
    // those two apart compare the service as well.
    return t.service == ETransactionService::kRequest;
}

bool SameDestination(const STransaction& t, const CLON_Packet& p)
{
    // The format is compared first because it decides which of the destination fields are worth
    // comparing.
    if (t.addressFormat != p.GetAddressFormat())
        return false;
    switch (t.addressFormat) {
    case kAddrBroadcast: return t.dstSubnet == p.GetSubnet(kWhichDestination);
    case kAddrGroup: return t.group == p.GetGroup();
    case kAddrSubnetNode:
        return t.dstSubnet == p.GetSubnet(kWhichDestination) && t.dstNode == p.GetNode(kWhichDestination);
    default: {
        int count = 0;
        const uint8_t* id = p.GetNeuronIdBytes(count);
        // The count is tested before memcmp so that an ID shorter than six bytes is never
        // compared.
        return t.dstSubnet == p.GetSubnet(kWhichDestination) && count == 6 && std::memcmp(id, t.neuronId, 6) == 0;
    }
    }
}

// A group acknowledgement or response (address format 2b): source node bit 7 clear.
bool IsGroupAnswerForm(const CLON_Packet& p)
{
    return p.GetAddressFormat() == kAddrSubnetNode && (p.ImageByte(kSourceNode) & 0x80) == 0;
}

}  // namespace

// An open transaction is neither failed nor succeeded, so a false result here does not mean
// success.
bool STransaction::IsFailed() const
{
    switch (outcome) {
    case ETransactionOutcome::kIncomplete:
    case ETransactionOutcome::kNoAnswer:
    case ETransactionOutcome::kRepeatsMissing:
    case ETransactionOutcome::kRequestNotSeen: return true;
    default: return false;
    }
}

int64_t STransaction::FirstAnswerMs() const
{
    // Answers known from a reminder carry the time -1 and would win the minimum, so they are
    // skipped; -1 in first means that none has been found yet.
    int64_t first = -1;
    for (const STransactionAnswer& a : answers)
        if (!a.fromReminder && (first < 0 || a.sinceStartMs < first))
            first = a.sinceStartMs;
    return first;
}

int64_t STransaction::LastAnswerMs() const
{
    int64_t last = -1;
    for (const STransactionAnswer& a : answers)
        if (!a.fromReminder)
            last = std::max(last, a.sinceStartMs);
    return last;
}

// --- CTransactionTracker

void CTransactionTracker::SetNodeRecords(SPacketLookups lookups, const CNeuronList* nodes)
{
    m_lookups = lookups;
    m_nodes = nodes;
    // Cached groups point at nodes of the previous list, so they must go together with it.
    // Transactions already recorded keep the sizes and timers they were given.
    m_groups.clear();
}

// Drops all that was learned from packets but keeps the lookups and the node list, so packets can
// be added again straight away. References and indices to transactions or domains are invalid
// afterwards, and numbering starts again at 1.
void CTransactionTracker::Clear()
{
    m_transactions.clear();
    m_open.clear();
    m_domains.clear();
    m_groups.clear();
    m_packets = 0;
    m_unassignedBad = 0;
    m_strayPackets = 0;
    m_lastTodMs = -1;
    m_lastBadMs = -1;
    m_day = 0;
    m_firstMs = -1;
}

void CTransactionTracker::Rebuild(const CmyList<CLON_Packet>& packets)
{
    Clear();
    for (size_t i = 0; i < packets.GetCount(); ++i)
        AddPacket(*packets.GetAt(i));
}

int64_t CTransactionTracker::PacketMs(const CLON_Packet& packet)
{
    const int64_t tod =
        ((packet.GetHour() * 60LL + packet.GetMinute()) * 60 + packet.GetSecond()) * 1000 + packet.GetMillisecond();
    if (m_lastTodMs >= 0 && tod + kHalfDayMs < m_lastTodMs)
        ++m_day;
    m_lastTodMs = tod;
    return m_day * 86400000LL + tod;
}

// Returns a small index that stands for the domain until Clear, so transactions can compare
// domains as integers. The ID starts out zero-filled, which lets shorter IDs be compared over all
// six bytes; the length keeps them apart from longer ones.
int CTransactionTracker::InternDomain(const CLON_Packet& packet)
{
    STransactionDomain d;
    int count = 0;
    const uint8_t* bytes = packet.GetDomainBytes(count);
    d.length = packet.GetDomainLength();
    if (bytes)
        std::memcpy(d.id, bytes, static_cast<size_t>(std::min(count, 6)));
    for (size_t i = 0; i < m_domains.size(); ++i)
        if (m_domains[i].length == d.length && std::memcmp(m_domains[i].id, d.id, 6) == 0)
            return static_cast<int>(i);
    m_domains.push_back(d);
    return static_cast<int>(m_domains.size() - 1);
}

void CTransactionTracker::AddPacket(const CLON_Packet& packet)
{
    // Bad frames and packets that are ignored further down count too; the follower uses this total
    // to tell whether the tracker holds anything.
    ++m_packets;
    const int64_t ms = PacketMs(packet);
    if (m_firstMs < 0)
        m_firstMs = ms;
    // This must come before the packet is matched, so that matching meets no transaction whose
    // window has ended. A copy that comes later than that has to go through Reopen.
    Expire(ms);
    if (packet.IsBad()) {
        AddBad(packet, ms);
        return;
    }
    const int pdu = packet.GetPduFormat();
    const int headerPos = packet.GetPduHeaderPos();
    if (pdu == kPduApdu || headerPos < 0 || headerPos >= packet.GetImageLength() - kTrailerSize)
        return;  // no transaction layer, or its header is not in the frame
    // The transaction number is the low four bits of the header, 0 to 15, so it soon comes round
    // again and identifies a transaction only together with domain, sender and window.
    const int tid = packet.ImageByte(headerPos) & 0x0F;
    const int domain = InternDomain(packet);
    if (pdu == kPduAuth) {
        AddAuthentication(packet, ms, domain, tid);
        return;
    }
    switch (packet.GetPduType()) {
    case 0:
    case 4:
    case 5: AddTransmission(packet, ms, domain, tid); break;
    // Type 1 is a repeated message in a TPDU; in an SPDU it is passed over.
    case 1:
        if (pdu == kPduTpdu)
            AddTransmission(packet, ms, domain, tid);
        break;
    case 2: AddAnswer(packet, ms, domain, tid); break;
    default: break;
    }
}

// Closes what has run out and packs the remaining indices to the front, keeping their order. The
// comparison is strict: with the last activity at 1000 and a window of 194, a packet at 1194 still
// finds the transaction open and one at 1195 does not.
void CTransactionTracker::Expire(int64_t nowMs)
{
    auto out = m_open.begin();
    for (size_t index : m_open) {
        STransaction& t = m_transactions[index];
        if (nowMs > t.lastActivityMs + t.windowMs)
            Close(t);
        else
            *out++ = index;
    }
    m_open.erase(out, m_open.end());
}

// Leaves m_open alone, so the caller has to take the index out of it. The flag is set first
// because UpdateOutcome reads it to choose between open and a final outcome.
void CTransactionTracker::Close(STransaction& t)
{
    t.closed = true;
    UpdateOutcome(t);
}

// An unknown expectation (-1) is never satisfied. Answers taken from a reminder's member list
// count like received ones.
bool CTransactionTracker::IsSatisfied(const STransaction& t) const
{
    if (t.service == ETransactionService::kRepeated)
        return t.expected > 0 && t.transmissions >= t.expected;
    return t.expected > 0 && static_cast<int>(t.answers.size()) >= t.expected;
}

// Works everything out again from the counters and answers, so it can be called after any change,
// including when a closed transaction is opened again.
void CTransactionTracker::UpdateOutcome(STransaction& t) const
{
    t.missingMembers.clear();
    // Answers alone give this outcome at once, even while the window is still open; a transmission
    // that joins later replaces it.
    if (t.transmissions + t.reminders == 0) {
        t.outcome = ETransactionOutcome::kRequestNotSeen;
        return;
    }
    if (t.service == ETransactionService::kRepeated) {
        // When the number of copies is unknown nothing can be shown to be missing, so closing
        // counts as complete.
        if (IsSatisfied(t) || (t.closed && t.expected <= 0))
            t.outcome = ETransactionOutcome::kComplete;
        else
            t.outcome = t.closed ? ETransactionOutcome::kRepeatsMissing : ETransactionOutcome::kOpen;
        return;
    }
    bool satisfied = IsSatisfied(t);
    if (!satisfied && t.closed && t.expected <= 0 && !t.answers.empty()) {
        // Group of unknown size: complete unless the sender went on retrying after the
        // last answer it got.
        int64_t lastAnswer = -1;
        for (const STransactionAnswer& a : t.answers)
            lastAnswer = std::max(lastAnswer, a.sinceStartMs);
        // With the last transmission 300 ms after the start, a last answer at 320 ms completes the
        // transaction, while one at 250 ms means the sender was still trying and leaves it
        // incomplete.
        satisfied = t.lastTransmissionMs - t.startMs <= lastAnswer;
    }
    if (satisfied)
        t.outcome = t.transmissions > 1 ? ETransactionOutcome::kAfterRetries : ETransactionOutcome::kComplete;
    else if (!t.closed)
        t.outcome = ETransactionOutcome::kOpen;
    else
        t.outcome = t.answers.empty() ? ETransactionOutcome::kNoAnswer : ETransactionOutcome::kIncomplete;

    if (t.IsGroup() && t.outcome != ETransactionOutcome::kComplete && t.outcome != ETransactionOutcome::kAfterRetries) {
        const STransactionGroup& g = GroupInfo(t.domain, t.group);
        uint64_t sender = 0;
        // The sender is itself a member of the group but does not answer its own message, so its
        // member number is found through either of a node's two domains and left out.
        for (const auto& [member, node] : g.nodes) {
            const STransactionDomain& d = m_domains[static_cast<size_t>(t.domain)];
            for (int k = 0; k < 2; ++k)
                if (node->MatchesDomain(k, t.srcSubnet, t.srcNode, d.length, d.length ? d.id : nullptr))
                    sender |= 1ull << member;
        }
        // With known members 0 to 3 (0xF), sender 0 (0x1) and answers from 1 and 3 (0xA), 0x4
        // remains and member 2 is missing. This is also filled in while the transaction is open.
        const uint64_t missing = g.members & ~sender & ~t.membersAnswered;
        for (int m = 0; m < 64; ++m)
            if ((missing >> m) & 1)
                t.missingMembers.push_back(m);
    }
}

// Searches from the newest entry back, so the most recent match wins. The pointer lasts until the
// next Start, which may move the vector's contents.
STransaction* CTransactionTracker::FindOpen(int domain, int subnet, int node, int tid, int family, int group)
{
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        STransaction& t = m_transactions[*it];
        if (t.domain != domain || t.srcSubnet != subnet || t.srcNode != node || t.tid != tid)
            continue;
        if (family >= 0 && (family == kPduSpdu) != IsSpduFamily(t))
            continue;
        if (group == -1 && t.group >= 0)
            continue;
        if (group >= 0 && t.group != group)
            continue;
        return &t;
    }
    return nullptr;
}

// Adds an open transaction with no destination: addressFormat stays -1 until AddTransmission sets
// it, which is how one started by an answer is recognized. Growing the vector invalidates earlier
// pointers and references to transactions.
STransaction& CTransactionTracker::Start(const CLON_Packet& packet, int64_t ms, int domain, int tid, int subnet,
                                         int node, bool spdu, bool repeated)
{
    STransaction t;
    // Taken before the push, so the number is the index plus one.
    t.number = m_transactions.size() + 1;
    t.service = repeated ? ETransactionService::kRepeated
                         : (spdu ? ETransactionService::kRequest : ETransactionService::kAcknowledged);
    t.priority = packet.IsPriority();
    t.tid = tid;
    t.domain = domain;
    t.srcSubnet = subnet;
    t.srcNode = node;
    t.startMs = ms;
    t.startTime = {packet.GetHour(), packet.GetMinute(), packet.GetSecond(), packet.GetMillisecond()};
    t.lastTransmissionMs = ms;
    t.lastActivityMs = ms;
    // The longest window applies until the sender's address entry supplies a shorter or otherwise
    // different one.
    t.windowMs = kDefaultWindowMs;
    m_transactions.push_back(std::move(t));
    m_open.push_back(m_transactions.size() - 1);
    return m_transactions.back();
}

void CTransactionTracker::SetDestination(STransaction& t, const CLON_Packet& packet)
{
    // From here on the transaction counts as having a transmission, and later copies must match
    // this destination exactly.
    t.addressFormat = packet.GetAddressFormat();
    t.dstSubnet = packet.GetSubnet(kWhichDestination);
    t.dstNode = packet.GetNode(kWhichDestination);
    t.group = packet.GetGroup();
    if (t.addressFormat == kAddrNeuronId) {
        int count = 0;
        const uint8_t* id = packet.GetNeuronIdBytes(count);
        if (id)
            std::memcpy(t.neuronId, id, static_cast<size_t>(std::min(count, 6)));
    }
}

// Scans the address tables of all nodes once per domain and group and keeps the result, even an
// empty one, so a group without records is not searched for again. The returned reference survives
// later insertions, as map entries do not move.
const STransactionGroup& CTransactionTracker::GroupInfo(int domain, int group) const
{
    const auto key = std::make_pair(domain, group);
    auto found = m_groups.find(key);
    if (found != m_groups.end())
        return found->second;
    STransactionGroup& g = m_groups[key];
    if (!m_nodes || domain < 0 || static_cast<size_t>(domain) >= m_domains.size())
        return g;
    const STransactionDomain& d = m_domains[static_cast<size_t>(domain)];
    for (int i = 0; i < m_nodes->GetCount(); ++i) {
        const CNeuron* node = m_nodes->GetAt(i);
        for (int j = 0; j < CNeuron::kAddressTableSize / CNeuron::kAddressEntrySize; ++j) {
            const uint8_t* e = node->GetAddressEntry(j);
            // The top bit of the first byte marks a group entry and its low seven bits hold the
            // group size. In the second byte the top bit picks one of the node's two domains and
            // the low six bits are the member: 0x85, 0x83 means size 5, domain 1, member 3.
            if (!(e[0] & 0x80) || e[4] != group)
                continue;
            const int k = e[1] >> 7;
            if (node->GetDomainLength(k) != d.length)
                continue;
            const std::vector<uint8_t> id = node->GetDomainId(k);
            // A domain of length zero has no ID bytes, so equal lengths are enough for a match.
            if (d.length > 0 && (id.size() != static_cast<size_t>(d.length) ||
                                 std::memcmp(id.data(), d.id, static_cast<size_t>(d.length)) != 0))
                continue;
            const int member = e[1] & 0x3F;
            // The first matching entry sets the size; later entries only add members. Likewise,
            // emplace keeps the first node when two claim the same member number.
            if (g.size < 0)
                g.size = e[0] & 0x7F;
            g.members |= 1ull << member;
            g.nodes.emplace(member, node);
        }
    }
    return g;
}

// Needs the destination, so SetDestination must run first. Without a matching entry the window
// stays at the default.
void CTransactionTracker::ApplyNodeRecords(STransaction& t)
{
    if (t.IsGroup()) {
        const STransactionGroup& g = GroupInfo(t.domain, t.group);
        // The size includes the sender: a group of 5 should give 4 answers.
        if (g.size > 1 && t.service != ETransactionService::kRepeated)
            t.expected = g.size - 1;
    }
    if (!m_nodes || t.addressFormat < 0)
        return;
    const STransactionDomain& d = m_domains[static_cast<size_t>(t.domain)];
    const CNeuron* sender = m_nodes->FindByAddress(0, t.srcSubnet, t.srcNode, d.length, d.length ? d.id : nullptr);
    if (!sender)
        return;
    // The first entry leading to the destination is used. Neuron ID destinations match none of the
    // cases, so they keep the default window.
    for (int j = 0; j < CNeuron::kAddressTableSize / CNeuron::kAddressEntrySize; ++j) {
        const uint8_t* e = sender->GetAddressEntry(j);
        bool match = false;
        if (e[0] & 0x80)
            match = t.IsGroup() && e[4] == t.group;
        else if (e[0] == 1)
            match = t.addressFormat == kAddrSubnetNode && (e[1] & 0x7F) == t.dstNode && e[4] == t.dstSubnet;
        else if (e[0] == 3)
            match = t.addressFormat == kAddrBroadcast && e[4] == t.dstSubnet;
        if (!match)
            continue;
        // The third byte holds the repeat timer code in its high half and the retry count in its
        // low half: 0x43 is timer code 4 and 3 retries, so a repeated message is expected in 4
        // copies. The transmit timer is the low half of the fourth byte.
        t.retryLimit = e[2] & 0x0F;
        if (t.service == ETransactionService::kRepeated) {
            t.windowMs = WindowOf(e[2] >> 4);
            t.expected = t.retryLimit + 1;
        } else {
            t.windowMs = WindowOf(e[3] & 0x0F);
        }
        return;
    }
}

// Turns the member bitmap of a reminder into answers, so that members whose own answer was not
// captured still count towards the expected number.
void CTransactionTracker::AddMemberList(STransaction& t, const CLON_Packet& packet)
{
    const int lengthPos = packet.GetPduHeaderPos() + 1;
    const int end = packet.GetImageLength() - kTrailerSize;
    if (lengthPos >= end)
        return;
    // The length is cut to the bytes before the trailer, so a list that claims more than the frame
    // holds is not read past its end. The loop also stops at 8 bytes, the 64 members that the mask
    // can hold.
    const int count = std::min(packet.ImageByte(lengthPos) & 0x0F, end - lengthPos - 1);
    for (int i = 0; i < count && i < 8; ++i) {
        const int bits = packet.ImageByte(lengthPos + 1 + i);
        for (int b = 0; b < 8; ++b) {
            if (!((bits >> b) & 1))
                continue;
            // Bits count from the lowest: 0x05 in the second byte (i = 1) names members 8 and 10.
            const int member = i * 8 + b;
            if ((t.membersAnswered >> member) & 1)
                continue;
            // The sender has this member's answer though the capture lacks it.
            t.membersAnswered |= 1ull << member;
            STransactionAnswer a;
            a.member = member;
            a.packet = packet.GetNumber();
            a.fromReminder = true;
            t.answers.push_back(a);
        }
    }
}

// Looks for an open transaction, then for a closed one to take up again, and starts a new one only
// when both fail. The first transmission fixes destination, window and expected count; later
// copies just add to the counters.
void CTransactionTracker::AddTransmission(const CLON_Packet& packet, int64_t ms, int domain, int tid)
{
    const int subnet = packet.GetSubnet(kWhichSource);
    const int node = packet.GetNode(kWhichSource);
    const int pdu = packet.GetPduFormat();
    const int type = packet.GetPduType();
    const bool repeated = pdu == kPduTpdu && type == 1;
    const bool priority = packet.IsPriority();

    STransaction* t = nullptr;
    for (auto it = m_open.rbegin(); it != m_open.rend() && !t; ++it) {
        STransaction& o = m_transactions[*it];
        if (o.domain != domain || o.srcSubnet != subnet || o.srcNode != node || o.tid != tid ||
            (pdu == kPduSpdu) != IsSpduFamily(o) || repeated != (o.service == ETransactionService::kRepeated))
            continue;
        // Priority is not compared here because the transaction still has that of the answer, not
        // of the message.
        if (o.addressFormat < 0) {
            // started by an answer: the group it named must fit
            if ((o.group >= 0) == (packet.GetAddressFormat() == kAddrGroup) &&
                (o.group < 0 || o.group == packet.GetGroup()))
                t = &o;
        } else if (o.priority == priority && SameDestination(o, packet)) {
            t = &o;
        }
    }

    if (!t)
        t = Reopen(packet, ms, domain, tid, subnet, node, pdu == kPduSpdu, repeated);
    if (!t) {
        // A new transaction: the sender's previous one of this priority is over.
        auto out = m_open.begin();
        for (size_t index : m_open) {
            STransaction& o = m_transactions[index];
            // Transactions started by an answer are closed whatever their priority, since the
            // priority of their message was never seen.
            if (o.domain == domain && o.srcSubnet == subnet && o.srcNode == node &&
                (o.priority == priority || o.addressFormat < 0))
                Close(o);
            else
                *out++ = index;
        }
        m_open.erase(out, m_open.end());
        t = &Start(packet, ms, domain, tid, subnet, node, pdu == kPduSpdu, repeated);
    }

    // A reminder without a message has nothing to show as the request, so the place is left for a
    // later copy.
    if (!t->request.HasImage() && type != 4) {
        t->request = packet;
        t->request.ResetNodeCache();
    }
    if (t->addressFormat < 0) {
        t->priority = priority;
        SetDestination(*t, packet);
        ApplyNodeRecords(*t);
        // The low six bits of the first byte. A repeated message announcing 3 is expected in 4
        // copies, whatever the node records gave; for an acknowledged group message, 3 means 3
        // answers and is used when the group size is unknown.
        const int backlog = std::max(packet.ImageByte(kFrameStart), 0) & 0x3F;
        if (repeated && backlog > 0) {
            // The first copy announces its repeats: it holds even when several address
            // entries of the sender lead to this destination with other repeat counts.
            t->expected = backlog + 1;
        } else if (t->expected < 0) {
            // What the first copy announces in its delta backlog.
            if (!repeated && type == 0 && t->IsGroup() && backlog > 0)
                t->expected = backlog;
            else if (!repeated && !t->IsGroup())
                t->expected = 1;
        }
    }
    // A reminder does not move the time of the last transmission, so answer delays are measured
    // from the last copy of the message itself.
    if (type == 4) {
        ++t->reminders;
    } else {
        ++t->transmissions;
        t->lastTransmissionMs = ms;
    }
    if (type == 4 || type == 5)
        AddMemberList(*t, packet);
    t->lastActivityMs = ms;
    t->packets.push_back(packet.GetNumber());
    // Comes last because it reads the counters, times and members changed above.
    UpdateOutcome(*t);
}

STransaction* CTransactionTracker::Reopen(const CLON_Packet& packet, int64_t ms, int domain, int tid, int subnet,
                                          int node, bool spdu, bool repeated)
{
    // A copy of the sender's latest transaction after its window closed, with bad frames
    // since: the retries between were among them (the sender may also have missed the
    // answers). The sender has started nothing since (that would have taken the next
    // transaction number).
    const bool priority = packet.IsPriority();
    const size_t stop = m_transactions.size() > kLateSearch ? m_transactions.size() - kLateSearch : 0;
    // The index is compared before it is lowered, so the element at stop is included: with 100
    // transactions, 99 down to 36 are looked at.
    for (size_t i = m_transactions.size(); i-- > stop;) {
        STransaction& o = m_transactions[i];
        if (o.domain != domain || o.srcSubnet != subnet || o.srcNode != node || o.priority != priority)
            continue;
        // The sender's newest transaction of this priority decides alone; if it does not fit,
        // older ones are not tried. With a window of 194 ms, a copy may come up to 582 ms after
        // the last activity.
        if (!o.closed || o.tid != tid || spdu != IsSpduFamily(o) ||
            repeated != (o.service == ETransactionService::kRepeated) || o.addressFormat < 0 ||
            !SameDestination(o, packet) || m_lastBadMs < o.lastActivityMs || ms > o.lastActivityMs + 3 * o.windowMs)
            return nullptr;
        // The outcome is still the closed one at this point; AddTransmission works it out again
        // once the copy has been counted.
        o.closed = false;
        m_open.push_back(i);
        return &o;
    }
    return nullptr;
}

// An answer travels back to the sender, so its destination is compared with the transaction's
// source. When nothing open or recently closed fits, it starts a transaction that waits for its
// message.
void CTransactionTracker::AddAnswer(const CLON_Packet& packet, int64_t ms, int domain, int tid)
{
    if (packet.GetAddressFormat() != kAddrSubnetNode) {
        ++m_strayPackets;
        return;
    }
    const int pdu = packet.GetPduFormat();
    const bool groupForm = IsGroupAnswerForm(packet);
    const int senderSubnet = packet.GetSubnet(kWhichDestination);
    const int senderNode = packet.GetNode(kWhichDestination);
    const int group = groupForm ? std::max(packet.ImageByte(kDestination + 2), 0) : -1;
    const int member = groupForm ? std::max(packet.ImageByte(kDestination + 3), 0) & 0x3F : -1;

    STransaction* t = FindOpen(domain, senderSubnet, senderNode, tid, pdu, groupForm ? group : -1);
    // Tried before Start, so that an answer arriving after the sender moved on is not reported as
    // a request that was not seen.
    if (!t && AddLate(packet, ms, domain, tid, senderSubnet, senderNode, pdu == kPduSpdu))
        return;
    if (!t) {
        t = &Start(packet, ms, domain, tid, senderSubnet, senderNode, pdu == kPduSpdu, false);
        // Kept so that a transmission arriving later can be checked against the group that this
        // answer named.
        t->group = group;
        if (groupForm) {
            const STransactionGroup& g = GroupInfo(domain, group);
            if (g.size > 1)
                t->expected = g.size - 1;
        } else {
            t->expected = 1;
        }
    }

    const int subnet = packet.GetSubnet(kWhichSource);
    const int node = packet.GetNode(kWhichSource);
    // Group answers are told apart by member number and unicast ones by source address. A
    // duplicate leaves the first answer and its times in place, but is still listed among the
    // packets and extends the window.
    bool fresh = true;
    for (size_t i = 0; i < t->answers.size(); ++i) {
        const STransactionAnswer& a = t->answers[i];
        if (groupForm ? a.member == member : (a.subnet == subnet && a.node == node)) {
            // a reminder named it first: now the answer itself is here
            fresh = a.fromReminder;
            if (fresh)
                t->answers.erase(t->answers.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (fresh) {
        STransactionAnswer a;
        a.subnet = subnet;
        a.node = node;
        a.member = member;
        a.packet = packet.GetNumber();
        // Zero when this answer started the transaction, as both reference times are then its own.
        a.sinceStartMs = ms - t->startMs;
        a.sinceTransmissionMs = ms - t->lastTransmissionMs;
        t->answers.push_back(a);
        if (member >= 0)
            t->membersAnswered |= 1ull << member;
    }
    if (pdu == kPduSpdu && !t->response.HasImage()) {
        t->response = packet;
        t->response.ResetNodeCache();
    }
    t->lastActivityMs = ms;
    t->packets.push_back(packet.GetNumber());
    UpdateOutcome(*t);
}

bool CTransactionTracker::AddLate(const CLON_Packet& packet, int64_t ms, int domain, int tid, int subnet, int node,
                                  bool spdu)
{
    // Only the sender's latest transactions can still draw an answer.
    const size_t stop = m_transactions.size() > kLateSearch ? m_transactions.size() - kLateSearch : 0;
    // The first closed transaction found for this sender settles the matter. A late answer changes
    // neither outcome nor last activity, so it does not lengthen the time in which others are
    // accepted.
    for (size_t i = m_transactions.size(); i-- > stop;) {
        STransaction& t = m_transactions[i];
        if (t.domain != domain || t.srcSubnet != subnet || t.srcNode != node || !t.closed)
            continue;
        // As Expire closes transactions past their window, this mostly accepts those closed early
        // by a newer one. With last activity at 1000 and a window of 194, an answer at 1100 is
        // late but one at 1200 is refused.
        if (t.tid != tid || spdu != IsSpduFamily(t) || ms > t.lastActivityMs + t.windowMs)
            return false;
        ++t.lateAnswers;
        t.packets.push_back(packet.GetNumber());
        return true;
    }
    return false;
}

void CTransactionTracker::AddAuthentication(const CLON_Packet& packet, int64_t ms, int domain, int tid)
{
    // A challenge goes from the receiver to the sender, the reply from the sender back.
    const bool challenge = packet.GetPduType() < 2;
    const int which = challenge ? kWhichDestination : kWhichSource;
    if (challenge && packet.GetAddressFormat() != kAddrSubnetNode) {
        ++m_strayPackets;
        return;
    }
    // The arguments -1 and -2 accept either PDU family and any group.
    STransaction* t = FindOpen(domain, packet.GetSubnet(which), packet.GetNode(which), tid, -1, -2);
    if (!t) {
        ++m_strayPackets;
        return;
    }
    t->authenticated = true;
    // The exchange keeps the window open, since the real answer comes after it. The outcome does
    // not depend on authentication, so it is not worked out again.
    t->lastActivityMs = ms;
    t->packets.push_back(packet.GetNumber());
}

// A bad frame is not matched by its contents, so it is counted against each open transaction still
// waiting for something. It does not extend their windows.
void CTransactionTracker::AddBad(const CLON_Packet& packet, int64_t ms)
{
    // Remembered even if no transaction takes the frame, because Reopen needs to know that bad
    // frames came after the last activity.
    m_lastBadMs = ms;
    bool counted = false;
    for (size_t index : m_open) {
        STransaction& t = m_transactions[index];
        if (IsSatisfied(t) || ms > t.lastActivityMs + t.windowMs)
            continue;
        t.badPackets.push_back(packet.GetNumber());
        t.packets.push_back(packet.GetNumber());
        counted = true;
    }
    if (!counted)
        ++m_unassignedBad;
}

// --- CTransactionFollower

CTransactionFollower::CTransactionFollower(CKuvDoc& doc)
    : m_doc(doc), m_tracker(doc.GetPacketLookups(), &doc.GetNodeList())
{
    m_doc.AddObserver(this);
    Sync();
}

CTransactionFollower::~CTransactionFollower()
{
    // After Detach the document may already be gone, so it must not be touched here.
    if (m_attached)
        m_doc.RemoveObserver(this);
}

// A false result means either a rebuild or that the follower is detached. In both cases the caller
// cannot assume that earlier transactions were kept.
bool CTransactionFollower::Sync()
{
    if (!m_attached)
        return false;
    const CmyList<CLON_Packet>& list = m_doc.GetPacketList();
    const bool appended = m_cursor.OnlyAppended(list, m_tracker.GetPackets() != 0);
    if (appended) {
        for (size_t i = m_cursor.Taken(); i < list.GetCount(); ++i)
            m_tracker.AddPacket(*list.GetAt(i));
    } else {
        // Refreshed before the rebuild so that all packets are judged by the current node records;
        // the append path goes on with those already set.
        m_tracker.SetNodeRecords(m_doc.GetPacketLookups(), &m_doc.GetNodeList());
        m_tracker.Rebuild(list);
    }
    // Marked after the packets have been taken, so the next call starts where this one ended.
    m_cursor.Mark(list);
    return appended;
}

void CTransactionFollower::OnUpdate(CKuvDoc&, int hint, void*)
{
    if (hint == kHintShowProperties || hint == kHintFiltersChanged)
        return;
    if (hint == kHintNodeDatabase) {  // group sizes and timers may have changed
        // Both are emptied because group sizes, windows and expected counts already stored in
        // transactions came from the old records.
        m_cursor.Reset();
        m_tracker.Clear();
    }
    Sync();
    if (onChanged)
        onChanged();
}
