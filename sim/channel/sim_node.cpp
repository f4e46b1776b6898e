/*
 * Simulates a node on the channel around a 64 KB memory image that holds its identity, state and
 * configuration. A received frame is checked for address, duplicates and authentication in
 * Receive, passed to Deliver, and, if it is network management, run by ExecuteNm, which reads or
 * changes the image; the answer goes back to the host with a delay. Outgoing messages wait in one
 * of two lanes, chosen by priority, where StartNext opens a transaction, SendCopy transmits, and
 * replies or timers lead to another copy or to Complete. The transmit and timer callbacks of a
 * transaction carry a generation number, so one that fires after its transaction has ended does
 * nothing. Addresses, domains and network variables are decoded from the image at the time of use,
 * so a memory write takes effect at once.
 */
#include "sim/channel/sim_node.h"

#include <algorithm>

namespace kuvsim {

// The steps double with every second code. The mask lets callers pass a wider value without
// reading past the table: 7 and 0x17 both give 192 ms.
uint32_t RepeatTimerMs(uint8_t code)
{
    static const uint16_t ms[16] = {16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3072};
    return ms[code & 15];
}

// Eight times the repeat timer of the same code, so code 4 gives 8 * 64 = 512 ms and code 15 gives
// 24576 ms.
uint32_t ReceiveTimerMs(uint8_t code)
{
    return 8 * RepeatTimerMs(code);
}

namespace {

// Takes a finished response code and does no mapping, so callers pass the result of FailureCode
// and not the request code.
std::vector<uint8_t> Fail(uint8_t code)
{
    return {code};
}

// Success and failure response codes of a request code.
uint8_t SuccessCode(uint8_t c)
{
    // For example 0x6D becomes 0x2D and 0x51 becomes 0x31. Request 0x71 also becomes 0x31, so a
    // response code alone does not tell which request it answers.
    return c >= 0x60 ? static_cast<uint8_t>(c - 0x40) : static_cast<uint8_t>(c - 0x20);
}
uint8_t FailureCode(uint8_t c)
{
    // Clears bit 5 of the success code: 0x6D gives 0x2D and then 0x0D, 0x51 gives 0x31 and then
    // 0x11.
    return static_cast<uint8_t>(SuccessCode(c) & ~0x20);
}

}  // namespace

// The access map starts at 0, so Readable and Writable refuse any non-empty range until SetAccess
// opens it. Callbacks given to the host capture this object, so it must stay in place while they
// are pending.
CSimNode::CSimNode(INodeHost& host, std::string name)
    : m_host(host), m_name(std::move(name)), m_mem(0x10000, 0), m_access(0x10000, 0)
{}

// Covers from up to but not including to, clipped to the end of memory. Bit 0 of the access value
// permits reading, and bits 0 and 1 together permit writing.
void CSimNode::SetAccess(uint32_t from, uint32_t to, uint8_t access)
{
    for (uint32_t a = from; a < to && a < m_access.size(); ++a)
        m_access[a] = access;
}

// The ID is held twice, and both copies must agree: Query ID and the service pin message send
// m_nid, while memory reads see the image.
void CSimNode::SetNid(const NeuronId& nid)
{
    m_nid = nid;
    std::copy(nid.begin(), nid.end(), m_mem.begin() + kReadOnlyBase);
}

// Taken from the image on each call, so a memory write to these eight bytes shows in the next
// Query ID response.
std::array<uint8_t, 8> CSimNode::ProgramId() const
{
    std::array<uint8_t, 8> pid{};
    std::copy(m_mem.begin() + kReadOnlyBase + 13, m_mem.begin() + kReadOnlyBase + 21, pid.begin());
    return pid;
}

// Replaces the low three bits and keeps the rest of the byte, because bit 7 is the flag that
// switches network variable processing off. With state 4, a byte of 0x86 becomes 0x84.
void CSimNode::SetState(uint8_t state)
{
    uint8_t& b = m_mem[kReadOnlyBase + 21];
    b = static_cast<uint8_t>((b & ~7) | (state & 7));
}

// Soft offline is a flag beside the stored state, not part of it, so a reset can clear it and
// leave the state byte alone.
uint8_t CSimNode::ReportedState() const
{
    if (State() == kStateConfigured && m_softOffline)
        return 0x0C;
    return State();
}

// An entry takes 15 bytes: six of ID, then subnet, node, length and a six-byte key. Entry 0 starts
// at 0x19 and entry 1 at 0x28 of the configuration. Callers must test inUse before they rely on
// the address.
DomainEntry CSimNode::Domain(int index) const
{
    DomainEntry e;
    if (index < 0 || index > 1 || (index == 1 && !TwoDomains()))
        return e;
    const uint32_t base = kConfigBase + 0x19 + 15u * static_cast<uint32_t>(index);
    const uint8_t len = m_mem[base + 8];
    // Length 0 is a valid domain, so an unused entry needs a length outside this set; Leave Domain
    // writes 0xFF for that.
    if (len != 0 && len != 1 && len != 3 && len != 6)
        return e;
    e.domain.length = len;
    // Bytes past the length are returned as 0, so leftovers in memory do not show up in a short
    // ID.
    for (int i = 0; i < 6; ++i)
        e.domain.id[i] = i < len ? m_mem[base + i] : 0;
    e.subnet = m_mem[base + 6];
    e.node = m_mem[base + 7] & 0x7F;
    e.inUse = true;
    return e;
}

// The key follows the length byte, so for domain 0 it starts at 0x19 + 9 = 0x22 of the
// configuration. Whether the entry is in use is not checked here; HandleAuth passes an index that
// MatchDomain has found.
std::array<uint8_t, 6> CSimNode::Key(int index) const
{
    std::array<uint8_t, 6> key{};
    if (index < 0 || index > 1)
        return key;
    const uint32_t base = kConfigBase + 0x19 + 15u * static_cast<uint32_t>(index) + 9;
    std::copy(m_mem.begin() + base, m_mem.begin() + base + 6, key.begin());
    return key;
}

namespace {

// The simulator's own keyed transform of a challenge (the analyzer only shows the bytes).
std::array<uint8_t, 8> AuthReply(const std::array<uint8_t, 6>& key, const uint8_t* challenge)
{
    // HandleAuth uses this function both to answer a challenge and to work out the reply it
    // expects, so two nodes agree only while both run the same steps.
    std::array<uint8_t, 8> b{};
    std::copy(challenge, challenge + 8, b.begin());
    for (int round = 0; round < 4; ++round)
        for (size_t i = 0; i < 8; ++i) {
            // The key position moves on by one in each round: byte 0 meets key bytes 0, 1, 2 and 3
            // over the four rounds.
            const uint8_t x = static_cast<uint8_t>(b[i] ^ key[(i + static_cast<size_t>(round)) % 6]);
            // Rotates left by three bits and adds the byte before it, modulo 256. Byte 0 takes in
            // byte 7, which carries a change at the end round to the front in the next round.
            b[i] = static_cast<uint8_t>(((x << 3) | (x >> 5)) + b[(i + 7) % 8]);
        }
    return b;
}

}  // namespace

// Entries are five bytes long. An index outside the table gives zeros, which the callers read as
// neither a group nor a known address type.
std::array<uint8_t, 5> CSimNode::AddressEntry(int index) const
{
    std::array<uint8_t, 5> e{};
    if (index < 0 || index >= AddressCount())
        return e;
    const uint32_t base = kConfigBase + AddressTableOffset() + 5u * static_cast<uint32_t>(index);
    std::copy(m_mem.begin() + base, m_mem.begin() + base + 5, e.begin());
    return e;
}

// Byte 0 holds priority in bit 7, direction in bit 6 and the high selector bits; byte 1 holds the
// low selector bits; byte 2 holds service, authentication and the address table index.
std::array<uint8_t, 3> CSimNode::NvConfig(int index) const
{
    std::array<uint8_t, 3> e{};
    if (index < 0 || index >= NvCount())
        return e;
    const uint32_t base = kConfigBase + NvConfigOffset() + 3u * static_cast<uint32_t>(index);
    std::copy(m_mem.begin() + base, m_mem.begin() + base + 3, e.begin());
    return e;
}

// The selector has 14 bits: configuration bytes 0x52 0x34 give 0x1234, because the priority and
// direction bits are masked off.
uint16_t CSimNode::NvSelector(int index) const
{
    const auto c = NvConfig(index);
    return static_cast<uint16_t>(((c[0] & 0x3F) << 8) | c[1]);
}

// An index out of range reads as zeros and therefore counts as an input.
bool CSimNode::NvIsOutput(int index) const
{
    return (NvConfig(index)[0] & 0x40) != 0;
}

// The length is the low five bits of the first byte of a three-byte table entry, so it is at most
// 31. A result of 0 tells the callers that there is no usable value.
int CSimNode::NvLength(int index) const
{
    // The table pointer lives in writable read-only data: check it before use.
    const uint32_t entry = NvFixedPtr() + 3u * static_cast<uint32_t>(index);
    if (index < 0 || index >= NvCount() || entry + 3 > 0x10000)
        return 0;
    return m_mem[entry] & 0x1F;
}

// Returns 0 on failure, which is also a possible address, so the callers decide by NvLength and
// not by this result.
uint16_t CSimNode::NvValueAddress(int index) const
{
    const uint32_t entry = NvFixedPtr() + 3u * static_cast<uint32_t>(index);
    if (index < 0 || index >= NvCount() || entry + 3 > 0x10000)
        return 0;
    return Be16(entry + 1);
}

std::vector<uint8_t> CSimNode::NvValue(int index) const
{
    const int len = NvLength(index);
    const uint32_t a = NvValueAddress(index);
    // The whole value has to lie inside the 64 KB: address 0xFFFE with length 3 would end at
    // 0x10001 and gives an empty result.
    if (len == 0 || a + static_cast<uint32_t>(len) > 0x10000)
        return {};
    return std::vector<uint8_t>(m_mem.begin() + a, m_mem.begin() + a + len);
}

// Takes a value only at its exact length and otherwise leaves memory unchanged. It does not
// consult the access map, which governs absolute memory requests and not network variable updates.
bool CSimNode::StoreNvValue(int index, const uint8_t* data, size_t count)
{
    const int len = NvLength(index);
    const uint32_t a = NvValueAddress(index);
    if (len == 0 || count != static_cast<size_t>(len) || a + count > 0x10000)
        return false;
    std::copy(data, data + count, m_mem.begin() + a);
    return true;
}

// The block starts with its own 16-bit length, and that length counts from the start of the block:
// pointer 0x4000 with length 0x0012 returns 0x4000 to 0x4011. A pointer of 0 means there is no
// block.
std::vector<uint8_t> CSimNode::SelfIdData() const
{
    if (HostBased())
        return m_hostSi;
    const uint32_t p = SelfIdPtr();
    if (p == 0 || p + 2 > 0x10000)
        return {};
    const uint32_t len = Be16(p);
    if (p + len > 0x10000)
        return {};
    return std::vector<uint8_t>(m_mem.begin() + p, m_mem.begin() + p + len);
}

// Names are tried before numbers, so a variable whose name consists of digits wins over the
// variable with that index. Returns -1 if neither matches.
int CSimNode::FindNv(const std::string& key) const
{
    for (size_t i = 0; i < m_nvNames.size(); ++i)
        if (m_nvNames[i] == key)
            return static_cast<int>(i);
    // At most five digits reach std::stoi, so the largest value is 99999 and the conversion cannot
    // overflow. The test for an empty key is needed because all_of is true for an empty range.
    if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        key.size() < 6) {
        const int i = std::stoi(key);
        if (i < NvCount())
            return i;
    }
    return -1;
}

// One unreadable byte refuses the whole range. A count of 0 passes when the address itself is
// within memory.
bool CSimNode::Readable(uint32_t address, uint32_t count) const
{
    if (address + count > 0x10000)
        return false;
    for (uint32_t a = address; a < address + count; ++a)
        if (!(m_access[a] & 1))
            return false;
    return true;
}

// Needs the read bit as well as the write bit, so an access value of 2 alone does not permit a
// write.
bool CSimNode::Writable(uint32_t address, uint32_t count) const
{
    if (address + count > 0x10000)
        return false;
    for (uint32_t a = address; a < address + count; ++a)
        if ((m_access[a] & 3) != 3)
            return false;
    return true;
}

// On failure subnet and node become 0, the source address of a node without a usable domain, and
// domain is left as the caller passed it.
bool CSimNode::OwnAddress(int domainIndex, LonDomain& domain, uint8_t& subnet, uint8_t& node) const
{
    const DomainEntry e = Domain(domainIndex);
    if (!e.inUse) {
        subnet = 0;
        node = 0;
        return false;
    }
    domain = e.domain;
    subnet = e.subnet;
    node = e.node;
    return true;
}

// Tries the entries in order, so index 0 wins if both match. A result of -1 means the domain is
// foreign to this node, and the callers still handle that case.
int CSimNode::MatchDomain(const LonDomain& domain) const
{
    for (int i = 0; i < (TwoDomains() ? 2 : 1); ++i) {
        const DomainEntry e = Domain(i);
        if (e.inUse && e.domain == domain)
            return i;
    }
    return -1;
}

// Returns the member number, 0 to 63, from the first group entry that matches both group and
// domain. Member 0 is valid, so callers must test for a negative result. A domain index of -1
// matches nothing, since the stored bit is 0 or 1.
int CSimNode::GroupMember(uint8_t group, int domainIndex) const
{
    for (int i = 0; i < AddressCount(); ++i) {
        const auto e = AddressEntry(i);
        if ((e[0] & 0x80) && e[4] == group && (e[1] >> 7) == domainIndex)
            return e[1] & 0x3F;
    }
    return -1;
}

// Decides on the destination alone; Receive and Addressed first apply their checks of source and
// domain.
bool CSimNode::AcceptDestination(const LonFrame& f, int domainIndex) const
{
    const bool configured = IsConfigured();
    switch (f.format) {
    case LonAddrFormat::NeuronId: return f.dstNid == m_nid;
    case LonAddrFormat::Broadcast:
        // In a foreign domain just an unconfigured node takes a broadcast, and then only one for
        // subnet 0, which stands for the whole domain.
        if (domainIndex < 0)
            return !configured && f.dstSubnet == 0;
        return f.dstSubnet == 0 || (configured && f.dstSubnet == Domain(domainIndex).subnet);
    case LonAddrFormat::Group: return configured && domainIndex >= 0 && GroupMember(f.group, domainIndex) >= 0;
    case LonAddrFormat::SubnetNode: {
        if (!configured || domainIndex < 0)
            return false;
        const DomainEntry e = Domain(domainIndex);
        return e.subnet == f.dstSubnet && e.node == f.dstNode;
    }
    // Group acknowledgements are answers to this node's own messages and go through HandleReply or
    // HandleAuth, so they do not count as a destination here.
    case LonAddrFormat::GroupAck: return false;
    }
    return false;
}

uint32_t CSimNode::ReceiveTimerFor(const LonFrame& f, int domainIndex) const
{
    // A message by Neuron ID has no table entry to take a timer from, so the time is fixed.
    if (f.format == LonAddrFormat::NeuronId)
        return 8192;
    if (f.format == LonAddrFormat::Group) {
        // A group may stand in the table more than once, and the longest timer wins. The shortest
        // possible timer is 128 ms, so 0 can stand for "no entry found".
        uint32_t best = 0;
        for (int i = 0; i < AddressCount(); ++i) {
            const auto e = AddressEntry(i);
            if ((e[0] & 0x80) && e[4] == f.group && (e[1] >> 7) == domainIndex)
                best = std::max(best, ReceiveTimerMs(static_cast<uint8_t>(e[3] >> 4)));
        }
        if (best)
            return best;
    }
    // The remaining cases use the high four bits of configuration byte 24 as the timer code.
    return ReceiveTimerMs(static_cast<uint8_t>(m_mem[kConfigBase + 24] >> 4));
}

// Both ends are included: 100 to 103 takes a random number modulo 4 and adds 0 to 3. If hi is not
// above lo, the result is lo and no random number is drawn.
uint32_t CSimNode::Between(uint32_t lo, uint32_t hi)
{
    return hi > lo ? lo + m_host.Random() % (hi - lo + 1) : lo;
}

uint32_t CSimNode::AckDelayUs()
{
    return Between(m_timing.ackMinUs, m_timing.ackMaxUs);
}

uint32_t CSimNode::ResponseDelayUs(const std::vector<uint8_t>& apdu)
{
    // An empty message counts as code 0, which takes the plain response delay below.
    const uint8_t c = apdu.empty() ? 0 : apdu[0];
    // With pollMaxUs at 0 there is no separate poll delay, and polls use the ordinary response
    // range.
    if ((c & 0xC0) == 0xC0 && m_timing.pollMaxUs > 0)
        return Between(m_timing.pollMinUs, m_timing.pollMaxUs);  // the application answers an NV poll
    // Set Node Mode waits for the write just in mode 3, the one that carries a new state. The
    // delay is chosen from the request alone, before it is known whether the request succeeds.
    uint32_t us = Between(m_timing.responseMinUs, m_timing.responseMaxUs);
    // Requests that write the node's non-volatile memory wait for the write.
    if (c == 0x63 || c == 0x64 || c == 0x65 || c == 0x66 || c == 0x69 || c == 0x6B || c == 0x6E || c == 0x6F ||
        (c == 0x6C && apdu.size() > 1 && apdu[1] == 3))
        us += m_timing.writeUs;
    return us;
}

// Filters in stages: own replies and authentication frames first, then source and destination
// address, then reminders, duplicates and the challenge. A message that gets through is delivered
// and answered. HandleAuth calls this again with the stored message once the sender has proved
// itself.
void CSimNode::Receive(const LonFrame& f)
{
    // A muted or resetting node drops the frame before it is counted.
    if (muted || Resetting())
        return;
    // The counter stops at 0xFFFF and does not wrap to 0.
    if (m_counters.l2Received < 0xFFFF)
        ++m_counters.l2Received;
    const bool isReply = f.pduType == kPduAck && (f.pdu == LonPdu::Tpdu || f.pdu == LonPdu::Spdu);
    if (isReply) {
        HandleReply(f);
        return;
    }
    if (f.pdu == LonPdu::Auth) {
        HandleAuth(f);
        return;
    }
    int dom = MatchDomain(f.domain);
    if (dom >= 0) {
        const DomainEntry e = Domain(dom);
        // Source subnet 0 is exempt because nodes without an address of their own send from 0/0,
        // so equal zeros do not mean the frame is an echo.
        if (e.subnet == f.srcSubnet && e.node == f.srcNode && f.srcSubnet != 0)
            return;  // our own address: an echo, or a duplicate address on the channel
        if (!IsConfigured() && f.format != LonAddrFormat::Broadcast && f.format != LonAddrFormat::NeuronId)
            return;
    } else {
        // From a foreign domain a configured node takes only messages by Neuron ID; an
        // unconfigured node also takes broadcasts.
        if (f.format != LonAddrFormat::NeuronId && (IsConfigured() || f.format != LonAddrFormat::Broadcast))
            return;
    }
    if (!AcceptDestination(f, dom))
        return;
    if (m_counters.l3Received < 0xFFFF)
        ++m_counters.l3Received;

    RxContext rx;
    rx.frame = &f;
    rx.domainIndex = dom;
    // Unacknowledged messages carry no transaction number to compare, so they get no receive
    // record and each copy is delivered.
    if (f.pdu == LonPdu::Apdu) {
        rx.service = kServiceUnackd;
        Deliver(f.apdu, rx);
        return;
    }
    // The transaction number is left out on purpose: a new transaction from the same sender over
    // the same path reuses the record. The group or destination subnet keeps paths apart, and the
    // length keeps apart domains that differ only in it. HandleAuth builds the same key and must
    // change along with this one.
    const RxKey key{f.srcSubnet,
                    f.srcNode,
                    static_cast<uint8_t>(f.format),
                    f.domain.Text() + "/" + std::to_string(f.domain.length),
                    f.format == LonAddrFormat::Group ? f.group : f.dstSubnet,
                    0,
                    f.priority};
    // A reminder carries no data, only the list of members already heard. It is kept until the
    // message itself follows.
    if (f.pduType == kPduReminder) {
        m_reminders[key] = f.memberList;
        return;
    }
    std::vector<uint8_t> memberList = f.memberList;
    // A reminder message brings its own list. Other types pick up the list of an earlier reminder,
    // which is used once and then removed.
    if (f.pduType != kPduRemMsg) {
        auto r = m_reminders.find(key);
        if (r != m_reminders.end()) {
            memberList = r->second;
            m_reminders.erase(r);
        }
    }
    const bool isRequest = f.pdu == LonPdu::Spdu;
    rx.service = isRequest ? kServiceRequest : (f.pduType == kPduUnackdRpt ? kServiceUnackdRpt : kServiceAckd);
    // Repeated messages also get receive records, so their copies are recognised, but they are
    // neither answered nor challenged.
    const bool wantsAnswer = rx.service == kServiceAckd || rx.service == kServiceRequest;

    const uint64_t now = m_host.NowUs();
    // Drop expired receive records.
    for (auto it = m_records.begin(); it != m_records.end();)
        it = it->second.expiresUs <= now ? m_records.erase(it) : std::next(it);

    auto rec = m_records.find(key);
    if (rec != m_records.end() && rec->second.challenged && rec->second.tid == f.tid) {
        // The true argument marks the frame as a repeat, as SendCopy does for copies after the
        // first.
        SendReply(AuthFrame(f, dom, kAuthChallenge, rec->second.challenge.data()), true, AckDelayUs());
        return;  // a copy while the challenge is out: the challenge again
    }
    // The content is compared too, because transaction numbers come round again: the same number
    // with other data is a new message.
    if (rec != m_records.end() && rec->second.tid == f.tid && rec->second.apdu == f.apdu) {
        // Duplicate: answer again, deliver nothing.
        if (f.format == LonAddrFormat::Group && (f.pduType == kPduRemMsg || !memberList.empty())) {
            const int m = GroupMember(f.group, dom);
            // Member 10 is bit 2 of byte 1. A set bit means the sender already has this node's
            // answer, so another one would only load the channel. A member past the end of the
            // list was not heard and answers again.
            if (m >= 0 && static_cast<size_t>(m / 8) < memberList.size() && (memberList[m / 8] >> (m % 8)) & 1)
                return;
        }
        if (now < rec->second.answerAtUs)
            return;  // still working on the first copy: its answer is on the way
        // A request whose first delivery gave no response has none stored, so its duplicates stay
        // unanswered too.
        if (rx.service == kServiceAckd)
            SendReply(ReplyFrame(f, dom, false), true, AckDelayUs());
        else if (rx.service == kServiceRequest && rec->second.response) {
            LonFrame resp = ReplyFrame(f, dom, true);
            resp.apdu = *rec->second.response;
            SendReply(resp, true, AckDelayUs());
        }
        return;
    }
    // A reminder message without a receive record is a new message, whatever its
    // member list says.
    if (rec == m_records.end()) {
        // The low four bits of read-only byte 23 give 1 to 16 records. The limit affects new
        // senders or paths only; a known key reuses its record even when the table is full.
        const size_t capacity = static_cast<size_t>((m_mem[kReadOnlyBase + 23] & 0x0F) + 1);
        if (m_records.size() >= capacity) {
            if (m_counters.rcvFull < 0xFFFF)
                ++m_counters.rcvFull;
            return;
        }
        rec = m_records.emplace(key, RxRecord{}).first;
    }
    // The record now belongs to the new transaction. The old response and challenge must go, or a
    // duplicate of this message would be answered with data of the previous one.
    rec->second.tid = f.tid;
    rec->second.apdu = f.apdu;
    rec->second.response.reset();
    rec->second.challenged.reset();
    rec->second.expiresUs = now + 1000ull * ReceiveTimerFor(f, dom);

    // An authenticated message is taken only after the sender answered a challenge.
    if (f.authenticated && wantsAnswer) {
        // On the first pass no proof exists: a challenge goes out and the message is held back.
        // HandleAuth then notes the transaction number and calls Receive again, which finds the
        // proof here and goes on to delivery.
        const auto proved = m_authenticated.find(key);
        if (proved == m_authenticated.end() || proved->second != f.tid) {
            for (auto& b : rec->second.challenge)
                b = static_cast<uint8_t>(m_host.Random());
            // Keeps a full copy, because the frame passed in belongs to the caller and the reply
            // to the challenge arrives later.
            rec->second.challenged = f;
            SendReply(AuthFrame(f, dom, kAuthChallenge, rec->second.challenge.data()), false, AckDelayUs());
            return;
        }
        // A proof counts once, so a later message that happens to use the same number is
        // challenged again.
        m_authenticated.erase(proved);
    }

    // The answer leaves from the address the request reached, even when the request
    // changes that address (Update Domain, Leave Domain).
    LonFrame reply = ReplyFrame(f, dom, isRequest);
    if (f.apdu[0] == 0x56 && reply.format == LonAddrFormat::SubnetNode)
        reply.srcSubnet = reply.srcNode = 0;  // Query Status (flex) answers from the flex address
    const uint32_t delay = rx.service == kServiceAckd ? AckDelayUs() : ResponseDelayUs(f.apdu);
    // Set before Deliver, because a request that resets the node or clears the receive records
    // would leave rec pointing at an erased entry.
    rec->second.answerAtUs = now + delay;
    auto response = Deliver(f.apdu, rx);
    if (!wantsAnswer)
        return;
    // The acknowledgement confirms receipt, so it is sent even if Deliver had nothing to return.
    if (rx.service == kServiceAckd) {
        SendReply(reply, false, delay);
    } else if (response) {
        // Looked up again since Deliver may have cleared the records. If the record is gone, the
        // response is still sent but not kept for duplicates.
        rec = m_records.find(key);
        if (rec != m_records.end())
            rec->second.response = response;
        LonFrame resp = reply;
        resp.apdu = *response;
        SendReply(resp, false, delay);
    }
}

// Builds both directions: a challenge when to is a message, and a reply when to is itself an
// authentication frame. body must point to at least eight bytes.
LonFrame CSimNode::AuthFrame(const LonFrame& to, int domainIndex, uint8_t type, const uint8_t* body) const
{
    LonFrame a;
    a.priority = to.priority;
    a.format = LonAddrFormat::SubnetNode;
    a.pdu = LonPdu::Auth;
    a.pduType = type;
    a.tid = to.tid;
    a.domain = to.domain;
    // A challenge derives the format from the message it answers, and a reply copies it from the
    // challenge. Both sides thus agree on whether a group number follows the eight bytes.
    a.authFormat = to.pdu == LonPdu::Auth ? to.authFormat : static_cast<uint8_t>(to.format) & 3;
    LonDomain d;
    OwnAddress(domainIndex, d, a.srcSubnet, a.srcNode);
    a.dstSubnet = to.srcSubnet;
    a.dstNode = to.srcNode;
    a.apdu.assign(body, body + 8);
    if (a.authFormat == 1) {
        // A group message's challenge and reply carry the group number; a member
        // challenges with the group acknowledgement address, which names it.
        const uint8_t group = to.pdu == LonPdu::Auth ? (to.apdu.size() > 8 ? to.apdu[8] : 0) : to.group;
        a.apdu.push_back(group);
        // Just the challenge takes the group acknowledgement address. The reply goes back to one
        // node by subnet/node and names the group in its ninth byte.
        if (to.pdu != LonPdu::Auth) {
            const int member = GroupMember(group, domainIndex);
            a.format = LonAddrFormat::GroupAck;
            a.group = group;
            a.member = static_cast<uint8_t>(member < 0 ? 0 : member);
        }
    }
    return a;
}

// Challenges to this node's running transactions, and replies to its own challenges.
void CSimNode::HandleAuth(const LonFrame& f)
{
    const int dom = MatchDomain(f.domain);
    if (dom < 0 || (f.format != LonAddrFormat::SubnetNode && f.format != LonAddrFormat::GroupAck))
        return;
    const DomainEntry own = Domain(dom);
    // Authentication frames have to reach this node's own address in the matched domain and carry
    // the full eight bytes, which the code below reads without further checks.
    if (own.subnet != f.dstSubnet || own.node != f.dstNode || f.apdu.size() < 8)
        return;
    if (f.pduType == kAuthChallenge) {
        // Answers a challenge only for its own running transaction: lane, transaction number and
        // domain must match, and the message must have asked for authentication.
        const auto& active = m_lanes[f.priority ? 1 : 0].active;
        if (!active || active->tid != f.tid || !active->msg.authenticated || active->domain != f.domain)
            return;
        const auto reply = AuthReply(Key(dom), f.apdu.data());
        SendReply(AuthFrame(f, dom, kAuthReply, reply.data()), false, AckDelayUs());
        return;
    }
    // A reply: the sender holds the domain's key when it gives what this node's key gives.
    // It belongs to the receive record of the message it authenticates: of the group the
    // reply names, or of this node's subnet/node.
    const bool group = f.authFormat == 1 && f.apdu.size() > 8;
    // Has to equal the key that Receive built for the challenged message. For a group the ninth
    // byte supplies the group number; otherwise the destination subnet is this node's own, as it
    // was in the message.
    const RxKey key{f.srcSubnet,
                    f.srcNode,
                    static_cast<uint8_t>(group ? LonAddrFormat::Group : LonAddrFormat::SubnetNode),
                    f.domain.Text() + "/" + std::to_string(f.domain.length),
                    group ? f.apdu[8] : f.dstSubnet,
                    0,
                    f.priority};
    auto rec = m_records.find(key);
    // A reply without an outstanding challenge, or with another transaction number, is ignored and
    // leaves the record in place.
    if (rec == m_records.end() || !rec->second.challenged || rec->second.tid != f.tid)
        return;
    // Copied out because the record is erased two steps further on. The erase is needed: with the
    // record still there, Receive would take the message for a copy and send the challenge again.
    const LonFrame message = *rec->second.challenged;
    const auto expected = AuthReply(Key(dom), rec->second.challenge.data());
    m_records.erase(rec);
    if (!std::equal(expected.begin(), expected.end(), f.apdu.begin())) {
        m_errorLog = 160;  // authentication mismatch: the message is not taken
        return;
    }
    // Receive looks for this entry and removes it, so it has to be in place before the call.
    m_authenticated[key] = f.tid;
    Receive(message);
}

// Applies the address rules of Receive without touching counters or records. The two sets of tests
// have to be changed together.
bool CSimNode::Addressed(const LonFrame& f) const
{
    if (f.pduType == kPduAck && (f.pdu == LonPdu::Tpdu || f.pdu == LonPdu::Spdu)) {
        const int dom = MatchDomain(f.domain);
        // Index 0 merely gives Domain a valid argument when no domain matched; the result is false
        // in that case anyway.
        const DomainEntry e = Domain(dom < 0 ? 0 : dom);
        return dom >= 0 && e.subnet == f.dstSubnet && e.node == f.dstNode;
    }
    const int dom = MatchDomain(f.domain);
    if (dom >= 0) {
        const DomainEntry e = Domain(dom);
        if (e.subnet == f.srcSubnet && e.node == f.srcNode && f.srcSubnet != 0)
            return false;
        if (!IsConfigured() && f.format != LonAddrFormat::Broadcast && f.format != LonAddrFormat::NeuronId)
            return false;
    } else if (f.format != LonAddrFormat::NeuronId && (IsConfigured() || f.format != LonAddrFormat::Broadcast)) {
        return false;
    }
    return AcceptDestination(f, dom);
}

// Turns the request's source into the destination. The answer carries the request's domain and not
// the node's own, so a request from a foreign domain can be answered too; the source is then 0/0.
LonFrame CSimNode::ReplyFrame(const LonFrame& request, int domainIndex, bool response) const
{
    LonFrame r;
    r.priority = request.priority;
    r.altPath = request.altPath;
    r.pdu = response ? LonPdu::Spdu : LonPdu::Tpdu;
    r.pduType = kPduAck;
    r.tid = request.tid;
    r.domain = request.domain;
    LonDomain d;
    uint8_t subnet = 0, node = 0;
    if (domainIndex >= 0)
        OwnAddress(domainIndex, d, subnet, node);
    if (request.format == LonAddrFormat::Group && domainIndex >= 0) {
        r.format = LonAddrFormat::GroupAck;
        r.srcSubnet = subnet;
        r.srcNode = node;
        r.dstSubnet = request.srcSubnet;
        r.dstNode = request.srcNode;
        r.group = request.group;
        // The sender ticks off answers by this number. Without a table entry the member falls back
        // to 0, as the field cannot hold -1.
        r.member = static_cast<uint8_t>(std::max(0, GroupMember(request.group, domainIndex)));
    } else {
        r.format = LonAddrFormat::SubnetNode;
        r.srcSubnet = subnet;
        r.srcNode = node;
        r.dstSubnet = request.srcSubnet;
        r.dstNode = request.srcNode;
    }
    return r;
}

// Passes no completion callback: an answer is not repeated by the node itself, and a lost one is
// sent again when the sender repeats its message.
void CSimNode::SendReply(const LonFrame& reply, bool failedTx, uint32_t delayUs)
{
    m_host.Transmit(*this, reply, failedTx, m_host.NowUs() + delayUs, nullptr);
}

// An empty result means that nothing is sent back, which differs from a failure response. Codes
// 0x50 to 0x7F are network management, bit 7 marks a network variable message, and the remaining
// codes belong to applications.
std::optional<std::vector<uint8_t>> CSimNode::Deliver(const std::vector<uint8_t>& apdu, const RxContext& rx)
{
    if (apdu.empty())
        return std::nullopt;
    const uint8_t code = apdu[0];
    if (code >= 0x50 && code < 0x80) {
        // A node set to fail refuses the request without executing it, so its configuration stays
        // unchanged.
        if (failCodes && code != 0x7F) {
            // A Query ID the node does not qualify for stays unanswered even so, or a scan
            // would meet this node's failure code in every round.
            if (code == 0x61 && !ExecuteNm(apdu, rx))
                return std::nullopt;
            if (rx.service == kServiceRequest || rx.local)
                return Fail(FailureCode(code));
            return std::nullopt;
        }
        // Runs for every service, so a command sent without a request still takes effect and just
        // its response is dropped. A local call gets the response whatever the service.
        auto resp = ExecuteNm(apdu, rx);
        if (rx.service == kServiceRequest || rx.local)
            return resp;
        return std::nullopt;
    }
    if (code & 0x80) {
        if (apdu.size() < 2)
            return std::nullopt;
        // A first byte of 0x92 followed by 0x34 gives selector 0x1234; bit 6 of the first byte
        // distinguishes a poll from an update.
        const uint16_t sel = static_cast<uint16_t>(((code & 0x3F) << 8) | apdu[1]);
        const bool poll = (code & 0x40) != 0;
        if (State() != kStateConfigured || (m_mem[kReadOnlyBase + 21] & 0x80))
            return std::nullopt;  // unconfigured, hard offline, or NV processing off
        if (poll) {
            if (rx.service != kServiceRequest)
                return std::nullopt;
            // The response repeats the selector with bit 7 set and bit 6 clear. If no output
            // matches, or the node is soft offline, these two bytes are the whole response, which
            // PollInput recognises as carrying no value.
            std::vector<uint8_t> resp{static_cast<uint8_t>(0x80 | (sel >> 8)), static_cast<uint8_t>(sel & 0xFF)};
            for (int i = 0; i < NvCount(); ++i) {
                if (NvIsOutput(i) && NvSelector(i) == sel) {
                    if (!m_softOffline) {
                        const auto v = NvValue(i);
                        resp.insert(resp.end(), v.begin(), v.end());
                    }
                    break;
                }
            }
            return resp;
        }
        // Goes through the whole table without stopping at a match, because several inputs may
        // share one selector.
        for (int i = 0; i < NvCount(); ++i) {
            if (NvIsOutput(i) || NvSelector(i) != sel)
                continue;
            const int len = NvLength(i);
            // The two extra bytes are the selector. A wrong length affects just this variable, and
            // the search continues.
            if (static_cast<size_t>(len) + 2 != apdu.size()) {
                m_errorLog = 130;  // NV length mismatch
                continue;
            }
            StoreNvValue(i, apdu.data() + 2, apdu.size() - 2);
        }
        // An input alias takes the update for its primary NV.
        for (int k = 0; k < AliasCount(); ++k) {
            const uint32_t e = kConfigBase + AliasTableOffset() + AliasEntrySize() * static_cast<uint32_t>(k);
            // Alias entries come in two layouts: with a host the primary index is two bytes at
            // offset 4, otherwise it is one byte at offset 3.
            const int primary = m_hostNvCount >= 0 ? (m_mem[e + 4] << 8) | m_mem[e + 5] : m_mem[e + 3];
            const uint16_t aliasSel = static_cast<uint16_t>(((m_mem[e] & 0x3F) << 8) | m_mem[e + 1]);
            // The primary index comes from writable memory, so it is checked against the table
            // before use. Output aliases and aliases of outputs take no updates.
            if (primary >= NvCount() || (m_mem[e] & 0x40) || aliasSel != sel || NvIsOutput(primary))
                continue;
            if (static_cast<size_t>(NvLength(primary)) + 2 == apdu.size())
                StoreNvValue(primary, apdu.data() + 2, apdu.size() - 2);
        }
        return std::nullopt;
    }
    // Application messages and foreign frames: no application handler on these nodes.
    if (rx.service == kServiceRequest && (m_softOffline || State() != kStateConfigured))
        return std::vector<uint8_t>{static_cast<uint8_t>(code < 0x40 ? 0x3F : 0x4F)};
    return std::nullopt;
}

// Five counters, high byte first, and five single bytes make 15 bytes. Query Status, Proxy and
// Router Status all send this block, so a change of order changes all three.
std::vector<uint8_t> CSimNode::StatusBytes() const
{
    std::vector<uint8_t> s;
    for (uint16_t v :
         {m_counters.xmitErrors, m_counters.timeouts, m_counters.rcvFull, m_counters.lost, m_counters.missed}) {
        s.push_back(static_cast<uint8_t>(v >> 8));
        s.push_back(static_cast<uint8_t>(v));
    }
    s.push_back(m_resetCause);
    s.push_back(ReportedState());
    s.push_back(m_firmware);
    s.push_back(m_errorLog);
    s.push_back(m_mem[kReadOnlyBase + 6]);
    return s;
}

// Twelve 16-bit counters and one final byte make 25 bytes. Read Memory mode 3 addresses them by
// offset, so the order is fixed: l2Received, for example, is at offset 10.
std::vector<uint8_t> CSimNode::StatisticsBytes() const
{
    std::vector<uint8_t> s;
    const NodeCounters& c = m_counters;
    for (uint16_t v : {c.xmitErrors, c.timeouts, c.rcvFull, c.lost, c.missed, c.l2Received, c.l3Received, c.l3Sent,
                       c.retries, c.backlogOverflows, c.lateAcks, c.collisions}) {
        s.push_back(static_cast<uint8_t>(v >> 8));
        s.push_back(static_cast<uint8_t>(v));
    }
    s.push_back(0);  // EEPROM lock
    return s;
}

size_t CSimNode::MaxReadCount() const
{
    // The response must fit the application output buffer.
    static const uint8_t sizes[16] = {255, 20, 20, 21, 22, 24, 26, 30, 34, 42, 50, 66, 82, 114, 146, 210};
    // The high four bits of read-only byte 24 select the buffer size, less four bytes of overhead:
    // 8 selects 34 and allows 30 data bytes, 0 selects 255 and allows 251.
    const size_t buf = sizes[m_mem[kReadOnlyBase + 24] >> 4];
    return std::max<size_t>(16, buf - 4);
}

// Returns a success response, a one-byte failure or nothing at all. Deliver makes sure the message
// is not empty; beyond the code byte each case checks the length before it reads further.
std::optional<std::vector<uint8_t>> CSimNode::ExecuteNm(const std::vector<uint8_t>& a, const RxContext& rx)
{
    const uint8_t c = a[0];
    const size_t n = a.size();
    const uint8_t ok = SuccessCode(c);
    const uint8_t fail = FailureCode(c);
    auto ok0 = [&]() { return std::vector<uint8_t>{ok}; };
    // Network management that changes the configuration keeps its checksum up to date.
    auto written = [&]() {
        RecalculateChecksum();
        return std::vector<uint8_t>{ok};
    };
    auto domainOk = [&](uint8_t index) { return index == 0 || (index == 1 && TwoDomains()); };
    const uint32_t cfg = kConfigBase;

    switch (c) {
    case 0x61: {  // Query ID
        // Two bytes are the plain form. Six or more carry a memory comparison, and lengths 3 to 5
        // are neither.
        if (n != 2 && n < 6)
            return Fail(fail);
        const uint8_t sel = a[1];
        if (sel > 2)
            return Fail(fail);
        const bool unconfigured = !IsConfigured();
        // A node that does not qualify stays silent instead of reporting failure, so a broadcast
        // query brings answers just from the nodes it is looking for.
        if ((sel == 0 && !unconfigured) || (sel == 1 && !m_selected) || (sel == 2 && !(m_selected && unconfigured)))
            return std::nullopt;
        if (n >= 6) {
            const uint8_t mode = a[2];
            const uint32_t off = static_cast<uint32_t>((a[3] << 8) | a[4]);
            const uint32_t count = a[5];
            if (n != 6 + count || (mode != 1 && mode != 2))
                return Fail(fail);
            const uint32_t base = mode == 1 ? kReadOnlyBase : kConfigBase;
            const uint32_t limit = mode == 1 ? kReadOnlySize : ConfigSize();
            if (off + count > limit)
                return Fail(fail);
            // The compared bytes narrow the query further, so a difference also means silence. The
            // range was checked above, before memory is read.
            if (!std::equal(a.begin() + 6, a.end(), m_mem.begin() + base + off))
                return std::nullopt;
        }
        std::vector<uint8_t> r{ok};
        r.insert(r.end(), m_nid.begin(), m_nid.end());
        const auto pid = ProgramId();
        r.insert(r.end(), pid.begin(), pid.end());
        return r;
    }
    case 0x62:  // Respond to Query
        if (n != 2 || a[1] > 1)
            return Fail(fail);
        // Query ID selectors 1 and 2 depend on this flag, so a scan can switch off a node it has
        // already found. A reset clears it.
        m_selected = a[1] == 1;
        return ok0();
    case 0x63: {  // Update Domain
        // 17 bytes are the code, the index and a whole 15-byte entry. The entry starts at a[2],
        // which puts its length byte at a[10].
        if (n != 17 || !domainOk(a[1]))
            return Fail(fail);
        const uint8_t len = a[10];
        if (len != 0 && len != 1 && len != 3 && len != 6)
            return Fail(fail);
        std::copy(a.begin() + 2, a.end(), m_mem.begin() + cfg + 0x19 + 15 * a[1]);
        return written();
    }
    case 0x64: {  // Leave Domain
        if (n != 2 || !domainOk(a[1]))
            return Fail(fail);
        // Compares with the index noted at reception, since the entry that identifies the domain
        // is about to be wiped.
        const bool sameDomain = rx.domainIndex == a[1];
        const uint32_t entry = cfg + 0x19 + 15u * a[1];
        std::fill(m_mem.begin() + entry, m_mem.begin() + entry + 15, 0);
        // Zeroing alone would leave a valid domain of length 0; 0xFF is what makes Domain report
        // the entry as unused.
        m_mem[entry + 8] = 0xFF;
        RecalculateChecksum();
        // A node without any domain cannot be addressed by subnet/node, so it becomes unconfigured
        // and resets. On a node with a single domain, Domain(1) counts as unused.
        if (!Domain(0).inUse && !Domain(1).inUse) {
            SetState(kStateUnconfigured);
            Reset(0x14);
        }
        // The node has just left the domain the request came through, so it does not answer in it.
        if (sameDomain)
            return std::nullopt;
        return ok0();
    }
    case 0x65:  // Update Key: added byte by byte
        if (n != 8 || !domainOk(a[1]))
            return Fail(fail);
        // The message carries increments, so the resulting key itself is not on the channel. Each
        // byte wraps on its own: 0xF0 plus 0x20 gives 0x10.
        for (int i = 0; i < 6; ++i) {
            uint8_t& k = m_mem[cfg + 0x19 + 15 * a[1] + 9 + i];
            k = static_cast<uint8_t>(k + a[2 + i]);
        }
        return written();
    case 0x66: {  // Update Address
        if ((n != 7 && n != 6) || a[1] >= AddressCount())
            return Fail(fail);
        const uint32_t base = cfg + AddressTableOffset() + 5u * a[1];
        // The short form leaves out the last byte of the entry, which is then written as 0 so that
        // no old value remains.
        for (size_t i = 0; i < 5; ++i)
            m_mem[base + i] = 2 + i < n ? a[2 + i] : 0;
        return written();
    }
    case 0x67: {  // Query Address
        if (n != 2 || a[1] >= AddressCount())
            return Fail(fail);
        std::vector<uint8_t> r{ok};
        const auto e = AddressEntry(a[1]);
        r.insert(r.end(), e.begin(), e.end());
        return r;
    }
    case 0x68:    // Query NV Config
    case 0x6B: {  // Update NV Config
        if (n < 2)
            return Fail(fail);
        size_t pos = 2;
        // An index of 0xFF announces a 16-bit index in the next two bytes: FF 01 02 means 258.
        int index = a[1];
        if (a[1] == 0xFF) {
            if (n < 4)
                return Fail(fail);
            index = (a[2] << 8) | a[3];
            pos = 4;
        }
        // An index past the NV table addresses the alias table.
        const bool alias = index >= NvCount();
        // Aliases are numbered after the variables: with 10 variables and 4 aliases, index 12 is
        // alias 2 and index 14 is refused.
        if (alias && index >= NvCount() + AliasCount())
            return Fail(fail);
        const uint32_t size = alias ? AliasEntrySize() : 3u;
        const uint32_t base = alias ? cfg + AliasTableOffset() + size * static_cast<uint32_t>(index - NvCount())
                                    : cfg + NvConfigOffset() + 3u * static_cast<uint32_t>(index);
        if (c == 0x68) {
            if (n != pos)
                return Fail(fail);
            std::vector<uint8_t> r{ok};
            r.insert(r.end(), m_mem.begin() + base, m_mem.begin() + base + size);
            return r;
        }
        // An update must bring exactly one whole entry, whose size depends on the table, so a
        // partial write cannot happen.
        if (n != pos + size)
            return Fail(fail);
        std::copy(a.begin() + static_cast<long>(pos), a.end(), m_mem.begin() + base);
        return written();
    }
    case 0x69: {  // Update Group Address: only group-addressed
        if (n != 6 || !rx.frame || rx.frame->format != LonAddrFormat::Group || rx.domainIndex < 0)
            return Fail(fail);
        for (int i = 0; i < AddressCount(); ++i) {
            const uint32_t base = cfg + AddressTableOffset() + 5u * static_cast<uint32_t>(i);
            if ((m_mem[base] & 0x80) && m_mem[base + 4] == rx.frame->group &&
                (m_mem[base + 1] >> 7) == rx.domainIndex) {
                // Byte 1 is skipped because it holds the domain bit and the member number, which
                // differs between members. One group message can therefore update all members
                // without mixing up their numbers.
                m_mem[base] = a[1];
                m_mem[base + 2] = a[3];
                m_mem[base + 3] = a[4];
                m_mem[base + 4] = a[5];
                return written();
            }
        }
        return Fail(fail);
    }
    case 0x6A: {  // Query Domain
        if (n != 2 || !domainOk(a[1]))
            return Fail(fail);
        std::vector<uint8_t> r{ok};
        const uint32_t base = cfg + 0x19 + 15u * a[1];
        r.insert(r.end(), m_mem.begin() + base, m_mem.begin() + base + 15);
        return r;
    }
    case 0x6C: {  // Set Node Mode
        if (n < 2)
            return Fail(fail);
        switch (a[1]) {
        // Mode 0 needs a configured node, since soft offline is a variation of that state. It
        // changes a flag and not the configuration, so no checksum is written.
        case 0:
            if (State() != kStateConfigured)
                return Fail(fail);
            m_softOffline = true;
            return ok0();
        case 1:
            // The application goes online; a hard-offline node stays hard offline.
            m_softOffline = false;
            return ok0();
        // A reset clears the receive records and the running transactions, and no response is sent
        // for it.
        case 2: Reset(0x14); return std::nullopt;
        case 3: {
            if (n != 3)
                return Fail(fail);
            const uint8_t s = a[2];
            // Refuses other values before SetState, which would silently cut them down to three
            // bits.
            if (s != kStateUnconfigured && s != kStateApplicationless && s != kStateConfigured &&
                s != kStateHardOffline)
                return Fail(fail);
            SetState(s);
            m_softOffline = false;
            return written();
        }
        case 4:
        // Forgetting the receive records means that a repeat of an earlier message counts as new
        // and is delivered again.
        case 5: m_records.clear(); return ok0();
        case 6: Reset(0x01); return std::nullopt;
        default:
            Reset(0x14);  // an unknown mode resets the node
            return std::nullopt;
        }
    }
    case 0x6D: {  // Read Memory
        if (n != 5)
            return Fail(fail);
        const uint8_t mode = a[1];
        const uint32_t addr = static_cast<uint32_t>((a[2] << 8) | a[3]);
        const uint32_t count = a[4];
        // Checked before the mode, so the limit of the output buffer holds for all four kinds of
        // read.
        if (count > MaxReadCount())
            return Fail(fail);
        std::vector<uint8_t> r{ok};
        // Mode 0 takes an absolute address and obeys the access map. Modes 1, 2 and 3 take offsets
        // into the read-only data, the configuration and the statistics, and check just the size
        // of that block.
        switch (mode) {
        case 0:
            if (!Readable(addr, count))
                return Fail(fail);
            // With the protection bit set, the range has to lie wholly inside one of the two
            // windows; a range that starts in a window and runs past its end is refused.
            if ((m_mem[kReadOnlyBase + 10] & 0x80) && !(addr >= kReadOnlyBase && addr + count <= kEepromEnd) &&
                !(addr >= kSelfIdBase && addr + count <= kSelfIdBase + 0x0E00))
                return Fail(fail);  // read/write protected: only read-only data, config and SI data
            r.insert(r.end(), m_mem.begin() + addr, m_mem.begin() + addr + count);
            return r;
        case 1:
            if (addr + count > kReadOnlySize)
                return Fail(fail);
            r.insert(r.end(), m_mem.begin() + kReadOnlyBase + addr, m_mem.begin() + kReadOnlyBase + addr + count);
            return r;
        case 2:
            if (addr + count > ConfigSize())
                return Fail(fail);
            r.insert(r.end(), m_mem.begin() + cfg + addr, m_mem.begin() + cfg + addr + count);
            return r;
        case 3: {
            const auto s = StatisticsBytes();
            if (addr + count > s.size())
                return Fail(fail);
            r.insert(r.end(), s.begin() + addr, s.begin() + addr + count);
            return r;
        }
        default: return Fail(fail);
        }
    }
    case 0x6E: {  // Write Memory
        if (n < 6)
            return Fail(fail);
        const uint8_t mode = a[1];
        const uint32_t addr = static_cast<uint32_t>((a[2] << 8) | a[3]);
        const uint32_t count = a[4];
        const uint8_t form = a[5];
        // Ensures that the data really is as long as the count says, because the copy below uses
        // the end of the message and not the count.
        if (n != 6 + count)
            return Fail(fail);
        uint32_t target = 0;
        switch (mode) {
        case 0:
            // Even in writable memory, a range that overlaps the first eight read-only bytes is
            // refused, because the Neuron ID is kept there. Mode 1 guards the same bytes with its
            // lower limit of 8.
            if (!Writable(addr, count) || (addr < kReadOnlyBase + 8 && addr + count > kReadOnlyBase))
                return Fail(fail);
            target = addr;
            break;
        case 1:
            if (addr < 8 || addr + count > kReadOnlySize)
                return Fail(fail);
            target = kReadOnlyBase + addr;
            break;
        case 2:
            if (addr + count > ConfigSize())
                return Fail(fail);
            target = cfg + addr;
            break;
        default: return Fail(fail);
        }
        std::copy(a.begin() + 6, a.end(), m_mem.begin() + target);
        // If neither bit is set, the stored checksum stays as it was. A write that changed the
        // configuration can then make the next Reset find a mismatch and turn the node
        // unconfigured.
        if (form & 5)
            RecalculateChecksum();
        if (form & 8) {
            // Reset after the write; the response goes out first.
            m_host.ScheduleAt(m_host.NowUs() + 20000, [this]() { Reset(0x14); });
        }
        return ok0();
    }
    // Both accepted values lead to the same recalculation here.
    case 0x6F:  // Checksum Recalculate: 1 both, 4 the configuration only
        if (n != 2 || (a[1] != 1 && a[1] != 4))
            return Fail(fail);
        RecalculateChecksum();
        return ok0();
    case 0x70:  // Wink
        ++winkCount;
        m_host.Log(m_name + " winks");
        // 0x10 is what FailureCode gives for 0x70, so a request is answered with a failure
        // although the wink has been carried out.
        if (rx.service == kServiceRequest)
            return Fail(0x10);
        return std::nullopt;
    case 0x71:  // Memory Refresh
        return ok0();
    case 0x72: {  // Query SNVT
        if (n != 4)
            return Fail(fail);
        const auto si = SelfIdData();
        const uint32_t off = static_cast<uint32_t>((a[1] << 8) | a[2]);
        const uint32_t count = a[3];
        // Long data has to be fetched in pieces, each within the data and within the limit of the
        // output buffer.
        if (si.empty() || off + count > si.size() || count > MaxReadCount())
            return Fail(fail);
        std::vector<uint8_t> r{ok};
        r.insert(r.end(), si.begin() + off, si.begin() + off + count);
        return r;
    }
    case 0x73: {  // NV Fetch
        int index = -1;
        // The response repeats the index in the form it was asked: one byte, or three bytes
        // beginning with 0xFF.
        size_t echo = 0;
        if (n == 2 && a[1] != 0xFF) {
            index = a[1];
            echo = 1;
        } else if (n == 4 && a[1] == 0xFF) {
            index = (a[2] << 8) | a[3];
            echo = 3;
        }
        if (index < 0 || index >= NvCount())
            return Fail(fail);
        std::vector<uint8_t> r{ok};
        r.insert(r.end(), a.begin() + 1, a.begin() + 1 + static_cast<long>(echo));
        const auto v = NvValue(index);
        r.insert(r.end(), v.begin(), v.end());
        return r;
    }
    case 0x7D:
        if (m_isAnalyzer && rx.local && n == 3 && a[1] == 1 && a[2] == 1)
            return std::vector<uint8_t>{ok, 0x01, 0x04, 0x00, 0x00, 0x00};  // product query: analyzer node
        return Fail(fail);
    case 0x7F:  // service pin messages of other nodes: nothing to do
        return std::nullopt;
    // Both codes give the same data. They differ in Receive, where 0x56 over subnet/node is
    // answered from source address 0/0.
    case 0x51:  // Query Status
    case 0x56: {
        if (n != 1)
            return Fail(fail);
        std::vector<uint8_t> r{ok};
        const auto s = StatusBytes();
        r.insert(r.end(), s.begin(), s.end());
        return r;
    }
    case 0x52: {  // Proxy, for this node itself only
        if (n != 2)
            return Fail(fail);
        std::vector<uint8_t> r{ok};
        // Sub-command 0 gives the same data as Query ID but is answered only while the node is
        // unconfigured; sub-command 1 gives the status.
        if (a[1] == 0) {
            if (IsConfigured())
                return std::nullopt;
            r.insert(r.end(), m_nid.begin(), m_nid.end());
            const auto pid = ProgramId();
            r.insert(r.end(), pid.begin(), pid.end());
            return r;
        }
        if (a[1] == 1) {
            const auto s = StatusBytes();
            r.insert(r.end(), s.begin(), s.end());
            return r;
        }
        return Fail(fail);
    }
    case 0x53:  // Clear Status
        m_counters = NodeCounters{};
        m_resetCause = 0;
        m_errorLog = 0;
        return ok0();
    default:
        if (c >= 0x74 && c <= 0x7C) {
            if (!m_isRouter)
                return std::nullopt;  // router commands: only routers answer
            auto toggle = [&](std::vector<uint8_t>& table, bool on) {
                if (n != 2)
                    return Fail(fail);
                // Removing the number first means that adding it twice leaves one entry, and that
                // removing an unknown number does no harm but still reports success.
                table.erase(std::remove(table.begin(), table.end(), a[1]), table.end());
                if (on)
                    table.push_back(a[1]);
                return ok0();
            };
            switch (c) {
            case 0x74:  // Set Router Mode: 0 off, 1 configured, 3 repeater
                if (n != 2 || (a[1] != 0 && a[1] != 1 && a[1] != 3))
                    return Fail(fail);
                m_routerMode = a[1];
                return ok0();
            case 0x75:  // table clear
                forwardSubnets.clear();
                forwardGroups.clear();
                return ok0();
            case 0x77: return toggle(forwardGroups, true);
            case 0x78: return toggle(forwardSubnets, true);
            case 0x79: return toggle(forwardGroups, false);
            case 0x7A: return toggle(forwardSubnets, false);
            case 0x7B: {  // table report: the subnets, then the groups, each with its count first
                std::vector<uint8_t> r{ok, static_cast<uint8_t>(forwardSubnets.size())};
                r.insert(r.end(), forwardSubnets.begin(), forwardSubnets.end());
                r.push_back(static_cast<uint8_t>(forwardGroups.size()));
                r.insert(r.end(), forwardGroups.begin(), forwardGroups.end());
                return r;
            }
            case 0x7C: {  // Router Status: mode, then the node's status
                std::vector<uint8_t> r{ok, m_routerMode};
                const auto st = StatusBytes();
                r.insert(r.end(), st.begin(), st.end());
                return r;
            }
            default: return Fail(fail);  // 0x76 table download: not kept
            }
        }
        if (c == 0x7E)
            return std::nullopt;
        return Fail(fail);
    }
}

// Rotates the sum left by one bit before each byte is mixed in, so the order of bytes matters: 01
// 03 gives 1, while 03 01 gives 7.
uint16_t CSimNode::ConfigChecksum() const
{
    uint16_t sum = 0;
    for (uint32_t i = 0; i < ConfigSize(); ++i)
        sum = static_cast<uint16_t>(((sum << 1) | (sum >> 15)) ^ m_mem[kConfigBase + i]);
    return sum;
}

// Ends running transactions as failed and forgets what belongs to the running node, while the
// memory image stays, apart from the state if the checksum is wrong. The counters are kept too, so
// they can still be read afterwards.
void CSimNode::Reset(uint8_t cause)
{
    m_resetCause = cause;
    // While this time runs, Receive drops frames and StartNext puts off new transactions.
    m_resetUntilUs = m_host.NowUs() + m_timing.resetUs;
    // A configuration that does not match its checksum is not trusted.
    if (IsConfigured() && ConfigChecksum() != m_configChecksum) {
        m_errorLog = 153;
        SetState(kStateUnconfigured);
        m_host.Log(m_name + " configuration checksum error: unconfigured");
    }
    m_selected = false;
    m_softOffline = false;
    m_records.clear();
    // Reminders and proofs refer to transactions under way before the reset, so they go together
    // with the receive records.
    m_reminders.clear();
    m_authenticated.clear();
    ++m_generation;
    for (Lane& l : m_lanes) {
        // Numbering starts again, so the next transaction in the lane gets number 1.
        l.tid = 0;
        if (l.active) {
            // Copied first because resetting the transaction destroys the callback stored in it.
            // The call comes after the reset, so the callback finds no transaction running in the
            // lane.
            auto done = l.active->msg.onComplete;
            m_host.TransactionEnded(l.active->logId, false, l.active->got);
            l.active.reset();
            if (done)
                done(false);
        }
        l.queue.clear();
    }
    m_host.Log(m_name + " resets");
}

// Goes straight to the host without a transaction, so it works on an unconfigured node and while
// another message is running. Other nodes receive code 0x7F and do not answer it.
void CSimNode::ServicePin()
{
    LonFrame f;
    f.format = LonAddrFormat::Broadcast;
    f.pdu = LonPdu::Apdu;
    f.apdu.push_back(0x7F);
    f.apdu.insert(f.apdu.end(), m_nid.begin(), m_nid.end());
    const auto pid = ProgramId();
    f.apdu.insert(f.apdu.end(), pid.begin(), pid.end());
    m_host.Transmit(*this, f, false, m_host.NowUs(), nullptr);
}

// Stores locally first, since PropagateNv reads the value back from memory. The result says
// whether the value was stored and not whether a message went out.
bool CSimNode::SetNvValue(int index, const std::vector<uint8_t>& value)
{
    if (!StoreNvValue(index, value.data(), value.size()))
        return false;
    if (NvIsOutput(index))
        PropagateNv(index);
    return true;
}

// Decodes a table entry into the form that StartNext and SendCopy use. Returns false for an index
// outside the table and for an unknown type byte, and the callers then send nothing.
bool CSimNode::SendAddressFromTable(int tableIndex, SendAddress& out) const
{
    if (tableIndex < 0 || tableIndex >= AddressCount())
        return false;
    const auto e = AddressEntry(tableIndex);
    out = SendAddress{};
    out.domainIndex = e[1] >> 7;
    out.rptTimer = e[2] >> 4;
    out.retry = e[2] & 0x0F;
    out.txTimer = e[3] & 0x0F;
    if (e[0] & 0x80) {
        out.type = SendAddress::Group;
        // A type byte of 0x85 means a group of five. Size 0 denotes an open group, which StartNext
        // refuses for acknowledged service.
        out.groupSize = e[0] & 0x7F;
        out.member = e[1] & 0x3F;
        out.group = e[4];
        return true;
    }
    if (e[0] == 1) {
        out.type = SendAddress::SubnetNode;
        out.node = e[1] & 0x7F;
        out.subnet = e[4];
        return true;
    }
    if (e[0] == 3) {
        out.type = SendAddress::Broadcast;
        out.backlog = e[1] & 0x3F;
        out.subnet = e[4];
        return true;
    }
    return false;
}

void CSimNode::PropagateNv(int index)
{
    if (State() != kStateConfigured || m_softOffline || (m_mem[kReadOnlyBase + 21] & 0x80))
        return;
    const auto c = NvConfig(index);
    const uint16_t sel = NvSelector(index);
    // Selectors from 0x3000 up belong to variables that are not bound, so there is no one to send
    // to.
    if (sel >= 0x3000)
        return;
    OutMessage m;
    if (!SendAddressFromTable(c[2] & 0x0F, m.address))
        return;
    m.service = static_cast<uint8_t>((c[2] >> 5) & 3);
    // An update expects no data back, so the request service is replaced by the acknowledged one.
    if (m.service == kServiceRequest)
        m.service = kServiceAckd;
    m.priority = (c[0] & 0x80) != 0;
    // A challenge needs a partner that answers, so authentication is dropped for the
    // unacknowledged and repeated services.
    m.authenticated = (c[2] & 0x10) != 0 && m.service == kServiceAckd;
    m.apdu = {static_cast<uint8_t>(0x80 | (sel >> 8)), static_cast<uint8_t>(sel & 0xFF)};
    auto v = NvValue(index);
    // Lets a node send a value of the wrong length on purpose, cut off or padded with zeros.
    // Receivers of this simulation then log error 130 and keep their old value.
    if (auto faulty = m_sendLengths.find(index); faulty != m_sendLengths.end())
        v.resize(static_cast<size_t>(faulty->second), 0);
    m.apdu.insert(m.apdu.end(), v.begin(), v.end());
    Send(std::move(m));
}

// Addressing by Neuron ID also works from a node that has no domain yet. Retry 2 allows three
// copies, and timer code 7 waits 192 ms after each.
void CSimNode::QueryStatusById(const NeuronId& nid)
{
    OutMessage m;
    m.address.type = SendAddress::ById;
    m.address.nid = nid;
    m.address.retry = 2;
    m.address.txTimer = 7;
    m.service = kServiceRequest;
    m.apdu = {0x51};
    Send(std::move(m));
}

void CSimNode::PollInput(int index)
{
    if (State() != kStateConfigured || m_softOffline || NvIsOutput(index))
        return;
    const auto c = NvConfig(index);
    const uint16_t sel = NvSelector(index);
    if (sel >= 0x3000)
        return;
    OutMessage m;
    if (!SendAddressFromTable(c[2] & 0x0F, m.address))
        return;
    m.service = kServiceRequest;
    // An authenticated input polls with authentication: the node it asks challenges it
    // before it answers. (A group poll would need group challenges, which are not made.)
    m.authenticated = (c[2] & 0x10) != 0 && m.address.type != SendAddress::Group;
    m.apdu = {static_cast<uint8_t>(0xC0 | (sel >> 8)), static_cast<uint8_t>(sel & 0xFF)};
    // Runs from HandleReply. A response of two bytes holds just the selector and leaves the stored
    // value alone; StoreNvValue also refuses data of the wrong length.
    m.onResponse = [this, index](const LonFrame& r, bool) {
        if (r.apdu.size() > 2)
            StoreNvValue(index, r.apdu.data() + 2, r.apdu.size() - 2);
    };
    Send(std::move(m));
}

// --- transport: outgoing transactions ---

void CSimNode::Send(OutMessage message)
{
    // The two lanes run independently, so a priority message does not wait for an ordinary
    // transaction to finish.
    const int lane = message.priority ? 1 : 0;
    m_lanes[lane].queue.push_back(std::move(message));
    StartNext(lane);
}

// Counts 1 to 15 and then starts again at 1. Number 0 is not given out, which lets HandleReply
// treat it as "no transaction".
uint8_t CSimNode::NextTid(int lane)
{
    uint8_t& tid = m_lanes[lane].tid;
    tid = static_cast<uint8_t>(tid % 15 + 1);
    return tid;
}

void CSimNode::StartNext(int lane)
{
    Lane& l = m_lanes[lane];
    // One transaction at a time per lane. The call does no harm when the lane is busy, so callers
    // need not check first.
    if (l.active || l.queue.empty())
        return;
    if (Resetting()) {
        m_host.ScheduleAt(m_resetUntilUs, [this, lane]() { StartNext(lane); });
        return;
    }
    Transaction t;
    t.msg = std::move(l.queue.front());
    l.queue.pop_front();
    t.generation = ++m_generation;
    LonDomain dom;
    uint8_t subnet = 0, node = 0;
    // A node without a usable domain sends from 0/0, and no reply by group or subnet/node could be
    // matched, so below just Neuron ID and broadcast destinations are let through.
    t.flex = !OwnAddress(t.msg.address.domainIndex, dom, subnet, node);
    t.domain = dom;
    t.srcSubnet = subnet;
    t.srcNode = node;
    const SendAddress& a = t.msg.address;
    if (a.type == SendAddress::None || (t.flex && a.type != SendAddress::ById && a.type != SendAddress::Broadcast)) {
        auto done = t.msg.onComplete;
        if (done)
            done(false);
        // The rest of the queue goes on through the host and not by a direct call, so a long row
        // of refused messages does not nest calls.
        m_host.ScheduleAt(m_host.NowUs(), [this, lane]() { StartNext(lane); });
        return;
    }
    switch (a.type) {
    // The sender is a member itself and does not answer: a group of five expects four
    // acknowledgements.
    case SendAddress::Group: t.expected = a.groupSize > 1 ? a.groupSize - 1 : 0; break;
    // A broadcast is also satisfied by the first answer; later ones are counted as late in
    // HandleReply.
    default: t.expected = 1; break;
    }
    // Unacknowledged messages use up no transaction number, because nothing refers back to them.
    if (t.msg.service != kServiceUnackd)
        t.tid = NextTid(lane);
    if ((t.msg.service == kServiceAckd || t.msg.service == kServiceRequest) && a.type == SendAddress::Group &&
        t.expected == 0) {
        // Acknowledged service to an open group is not allowed.
        m_errorLog = 133;
        auto done = t.msg.onComplete;
        if (done)
            done(false);
        m_host.ScheduleAt(m_host.NowUs(), [this, lane]() { StartNext(lane); });
        return;
    }
    t.logId = m_host.TransactionBegun(*this, t.msg, t.tid, t.expected);
    // SendCopy works on the transaction stored in the lane, so it must be moved there before the
    // call.
    l.active = std::move(t);
    SendCopy(lane);
}

// Builds a frame from the lane's running transaction, which must exist. It serves the first copy
// as well as the repeats, which differ in type, member list and backlog.
void CSimNode::SendCopy(int lane)
{
    Transaction& t = *m_lanes[lane].active;
    const SendAddress& a = t.msg.address;
    LonFrame f;
    f.priority = t.msg.priority;
    f.srcSubnet = t.srcSubnet;
    f.srcNode = t.srcNode;
    f.domain = t.domain;
    f.tid = t.tid;
    f.apdu = t.msg.apdu;
    f.authenticated = t.msg.authenticated;
    switch (a.type) {
    case SendAddress::SubnetNode:
        f.format = LonAddrFormat::SubnetNode;
        f.dstSubnet = a.subnet;
        f.dstNode = a.node;
        break;
    case SendAddress::Group:
        f.format = LonAddrFormat::Group;
        f.group = a.group;
        break;
    case SendAddress::Broadcast:
        f.format = LonAddrFormat::Broadcast;
        f.dstSubnet = a.subnet;
        break;
    default:
        f.format = LonAddrFormat::NeuronId;
        f.dstSubnet = a.subnet;
        f.dstNid = a.nid;
        break;
    }
    // copy counts from 0 and sent is already one higher afterwards; the timers compare sent with
    // the retry count to decide whether another copy is due.
    const int copy = t.sent++;
    const int total = a.retry + 1;
    bool failedTx = copy > 0;
    if (copy > 0 && m_counters.retries < 0xFFFF)
        ++m_counters.retries;
    switch (t.msg.service) {
    case kServiceUnackd: f.pdu = LonPdu::Apdu; break;
    case kServiceUnackdRpt:
        f.pdu = LonPdu::Tpdu;
        f.pduType = kPduUnackdRpt;
        // The first copy announces the repeats still to come, and the repeats themselves announce
        // none.
        f.backlog = copy == 0 ? a.retry : 0;
        failedTx = false;
        break;
    default: {
        f.pdu = t.msg.service == kServiceRequest ? LonPdu::Spdu : LonPdu::Tpdu;
        f.pduType = kPduAckd;
        // The last two tries ask for the alternative path: with retry 3 there are four copies, and
        // copies 2 and 3 set the flag.
        f.altPath = total - copy <= 2;
        if (a.type == SendAddress::Broadcast)
            f.backlog = a.backlog ? a.backlog : 15;
        else if (a.type == SendAddress::Group)
            f.backlog = static_cast<uint8_t>(t.expected - t.got);
        else
            f.backlog = 1;
        if (copy > 0 && a.type == SendAddress::Group && !t.ackedMembers) {
            f.pduType = kPduRemMsg;  // nobody answered yet: a reminder message with an empty list
        } else if (copy > 0 && a.type == SendAddress::Group) {
            // Finds the highest member that has answered, to keep the list as short as possible:
            // member 10 needs two bytes, member 16 three.
            int highest = 63;
            while (highest > 0 && !((t.ackedMembers >> highest) & 1))
                --highest;
            std::vector<uint8_t> list(static_cast<size_t>(highest / 8 + 1), 0);
            for (int m = 0; m <= highest; ++m)
                if ((t.ackedMembers >> m) & 1)
                    list[static_cast<size_t>(m / 8)] |= static_cast<uint8_t>(1 << (m % 8));
            // A list for members 0 to 15 fits into the message itself. A longer one goes ahead in
            // a frame of its own, which receivers store and apply to the message that follows, so
            // the reminder must be sent first.
            if (list.size() <= 2) {
                f.pduType = kPduRemMsg;
                f.memberList = list;
            } else {
                LonFrame reminder = f;
                reminder.pduType = kPduReminder;
                reminder.backlog = 0;
                reminder.memberList = list;
                reminder.apdu.clear();
                m_host.Transmit(*this, reminder, true, m_host.NowUs(), nullptr);
            }
        }
        break;
    }
    }
    if (m_counters.l3Sent < 0xFFFF)
        ++m_counters.l3Sent;
    // Kept by value, so the callback can tell whether the lane still holds the same transaction in
    // the same phase.
    const uint32_t gen = t.generation;
    m_host.Transmit(*this, f, failedTx, m_host.NowUs(), [this, lane, gen]() {
        auto& active = m_lanes[lane].active;
        if (!active || active->generation != gen)
            return;
        Transaction& cur = *active;
        const SendAddress& ad = cur.msg.address;
        switch (cur.msg.service) {
        case kServiceUnackd: Complete(lane, true); break;
        case kServiceUnackdRpt:
            m_host.ScheduleAt(m_host.NowUs() + 1000ull * RepeatTimerMs(ad.rptTimer), [this, lane, gen]() {
                auto& a2 = m_lanes[lane].active;
                if (!a2 || a2->generation != gen)
                    return;
                // With retry 3 the first copy is followed by three more; when sent reaches 4 the
                // transaction ends as a success, since no answer is expected.
                if (a2->sent <= a2->msg.address.retry)
                    SendCopy(lane);
                else
                    Complete(lane, true);
            });
            break;
        // The wait for answers starts in this callback and not with the call to Transmit.
        default: ArmTimer(lane, RepeatTimerMs(ad.txTimer)); break;
        }
    });
}

void CSimNode::ArmTimer(int lane, uint32_t ms)
{
    Transaction& t = *m_lanes[lane].active;
    // A new number puts any earlier timer of this transaction out of action, so calling this again
    // restarts the wait instead of adding a second one.
    const uint32_t gen = ++t.generation;
    m_host.ScheduleAt(m_host.NowUs() + 1000ull * ms, [this, lane, gen]() {
        auto& active = m_lanes[lane].active;
        if (!active || active->generation != gen)
            return;
        // Time has run out: sends another copy if the retry count allows, otherwise ends the
        // transaction as failed.
        if (active->sent <= active->msg.address.retry)
            SendCopy(lane);
        else
            Complete(lane, false);
    });
}

void CSimNode::Complete(int lane, bool success)
{
    auto& active = m_lanes[lane].active;
    auto done = active->msg.onComplete;
    // Remembered so that HandleReply can recognise an answer that arrives after the end and count
    // it as late.
    m_lanes[lane].lastTid = active->tid;
    m_host.TransactionEnded(active->logId, success, active->got);
    // The lane is freed before the callback runs, so a callback that sends a message can start its
    // transaction at once.
    active.reset();
    ++m_generation;
    if (!success)
        Count(m_counters.timeouts);
    if (done)
        done(success);
    // Leaves a gap of 500 microseconds before the next queued message. If the callback has already
    // started one, this call finds the lane busy and returns.
    m_host.ScheduleAt(m_host.NowUs() + 500, [this, lane]() { StartNext(lane); });
}

// Matches an answer to the running transaction by lane, number, domain, service and address. It
// counts distinct answers and ends the transaction once enough have come.
void CSimNode::HandleReply(const LonFrame& f)
{
    const int lane = f.priority ? 1 : 0;
    auto& active = m_lanes[lane].active;
    if (!active || f.tid != active->tid) {
        // An answer to a transaction that has ended already (the last answers to a
        // broadcast, or an answer later than the last retry) counts as late.
        LonDomain d;
        uint8_t subnet = 0, node = 0;
        OwnAddress(0, d, subnet, node);
        if (f.tid == m_lanes[lane].lastTid && f.tid != 0 && f.dstSubnet == subnet && f.dstNode == node)
            Count(m_counters.lateAcks);
        return;
    }
    Transaction& t = *active;
    if (t.msg.service != kServiceAckd && t.msg.service != kServiceRequest)
        return;
    if (f.tid != t.tid || f.domain != t.domain)
        return;
    // A request must be answered by a response and an acknowledged message by an acknowledgement;
    // the other kind is ignored.
    if ((f.pdu == LonPdu::Spdu) != (t.msg.service == kServiceRequest))
        return;
    if (f.dstSubnet != t.srcSubnet || f.dstNode != t.srcNode)
        return;
    const SendAddress& a = t.msg.address;
    bool fresh = false;
    if (a.type == SendAddress::Group) {
        // Members above 63 have no bit in the 64-bit mask, so they are refused before the shift.
        if (f.format != LonAddrFormat::GroupAck || f.group != a.group || f.member > 63)
            return;
        // A member that answers several copies counts once, or the transaction could end before
        // the others have answered.
        if (!((t.ackedMembers >> f.member) & 1)) {
            t.ackedMembers |= 1ull << f.member;
            fresh = true;
        }
    } else {
        if (f.format != LonAddrFormat::SubnetNode)
            return;
        // Only the addressed node may answer. For a broadcast or a Neuron ID the source address is
        // not known beforehand, so it is not compared.
        if (a.type == SendAddress::SubnetNode && (f.srcSubnet != a.subnet || f.srcNode != a.node))
            return;
        const auto who = std::make_pair(f.srcSubnet, f.srcNode);
        if (std::find(t.responders.begin(), t.responders.end(), who) == t.responders.end() ||
            a.type == SendAddress::ById) {
            t.responders.push_back(who);
            fresh = true;
        }
    }
    if (!fresh)
        return;
    ++t.got;
    if (f.pdu == LonPdu::Spdu && t.msg.onResponse)
        t.msg.onResponse(f, t.flex);
    // The response callback may have ended the transaction, for instance by a reset, after which t
    // and a must not be used.
    if (!active)
        return;
    // As long as answers are missing, each new one restarts the full wait, so a slow but steadily
    // answering group is not asked again too early.
    if (active->got >= active->expected)
        Complete(lane, true);
    else
        ArmTimer(lane, RepeatTimerMs(a.txTimer));
}

}  // namespace kuvsim
