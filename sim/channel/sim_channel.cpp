// The simulated channel: a TP/FT-10 medium carrying one frame at a time, the simulated
// nodes, the analyzer's own node with its host interface, traffic and fault injection.
#include "sim/channel/channel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <queue>
#include <set>
#include <sstream>

#include "sim/channel/lon_frame.h"
#include "sim/channel/network_file.h"
#include "sim/channel/sim_node.h"
#include "sim/channel/transaction_log.h"

#include <chrono>
#include <ctime>

namespace kuvsim {
namespace {

// One bit at 78.125 kbit/s lasts 1 / 78125 s = 12.8 µs. FrameDurationUs derives the air time of a
// frame from it.
constexpr double kBitUs = 12.8;         // 78.125 kbit/s
constexpr uint32_t kPreambleBits = 19;  // bit sync, byte sync and the end-of-frame code violation
constexpr uint16_t kLevelScale = 50;    // mV per level step of the receiver's comparator
// LevelObserve compares this with the receiver's threshold. It reaches only the threshold of step
// 15, (46 - 45) x 50 = 50 mV; step 14 already asks for 200 mV.
constexpr uint16_t kNoiseMv = 60;
constexpr uint16_t kAnalyzerAmplitudeMv = 3000;
// Messages the host has not fetched yet; PushHost drops the oldest beyond this.
constexpr size_t kMaxHostQueue = 64;
// Once this many IDs wait in m_heard, new ones are ignored until TakeHeardIds makes room.
constexpr size_t kMaxHeardIds = 256;
// Trimming stops at a record that is still running, so the log can exceed this until that one
// ends.
constexpr size_t kMaxTxLog = 20000;          // ended transactions kept for the control command
constexpr uint64_t kLateAnswerUs = 3100000;  // answers this long after the end count as late

// A SplitMix64 generator: the state advances by a fixed odd step and the output is a mixed copy of
// it. The same seed gives the same sequence. The channel and its nodes draw from one instance, so
// an added or removed draw shifts the outcome of everything drawn after it.
class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits divided by 2^53, so the result lies in [0, 1) and never reaches 1.
    // ScheduleNoise depends on that when it takes the logarithm of 1 - Unit().
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

private:
    uint64_t m_state;
};

// A callback due at a channel time. With std::greater the priority queue puts the earliest event
// on top, and events of the same time run in the order they were scheduled because seq decides the
// tie.
struct Event {
    uint64_t timeUs;
    uint64_t seq;
    std::function<void()> fn;
    bool operator>(const Event& o) const { return timeUs != o.timeUs ? timeUs > o.timeUs : seq > o.seq; }
};

// A frame waiting for the analyzer's channel. It stays in m_pending through as many packet cycles
// as it takes, and Fire moves it out when its slot is the earliest one.
struct Pending {
    // The node that competes for the channel and takes the collision counts. For a router's copy
    // this is the router, not the node that wrote the frame.
    CSimNode* from;
    LonFrame frame;
    bool failedTx;
    uint64_t readyUs;
    std::function<void()> onSent;
    // Order of queueing; Offer takes the lowest among frames of equal priority.
    uint64_t seq;
    uint64_t cycle = 0;                // the packet cycle the frame competes in (0: none yet)
    // UINT64_MAX when the frame became ready after its slot had passed; it then sits out the rest
    // of the cycle.
    uint64_t slotUs = 0;               // its slot's start in that cycle
    const CSimNode* origin = nullptr;  // a router's copy: the far node whose frame it carries
};

// Names for the values of CSimNode::ReportedState, as shown by the nodes and state commands.
const char* StateText(uint8_t reported)
{
    switch (reported) {
    case 2: return "unconfigured";
    case 3: return "applicationless";
    case 4: return "configured";
    case 6: return "offline";
    case 0x0C: return "soft-offline";
    default: return "invalid";
    }
}

// Runs everything from one event queue in channel time. A node's Transmit queues a frame, Kick
// gives it a slot in a packet cycle, Fire puts the earliest slot on the wire, and FrameEnd applies
// damage, reports to the sinks and hands the frame to the receivers, whose replies come back
// through Transmit. Nothing happens between calls of RunUntil except what HostSend and Control do
// directly. The nodes call back through INodeHost, so the channel must outlive them; it owns them
// all.
class CChannel final : public CSimChannel, public INodeHost {
public:
    CChannel(const NetworkSpec& desc, const ChannelOptions& options)
        : m_rng(options.seed), m_seed(options.seed), m_spec(desc)
    {
        // A negative rate in the options means the network file's rate applies; 0 is a real value
        // and switches random CRC errors off.
        m_crcErrorRate = options.crcErrorRate >= 0 ? options.crcErrorRate : desc.crcErrorRate;
        m_shortFrameRate = desc.shortFrameRate;
        // The two factors multiply: 2 in the file and 0.5 in the options give the file's plain
        // periods.
        m_trafficScale = desc.trafficScale * options.trafficScale;
        m_prioritySlots = desc.prioritySlots;
        m_noise = desc.noise;
        m_analyzer = std::make_unique<CSimNode>(*this, desc.analyzer.name);
        BuildNodeImage(desc.analyzer, *m_analyzer);
        m_analyzer->SetAnalyzer(true);
        // Set after the image is built, so the analyzer's own level holds over whatever the image
        // brought along.
        m_analyzer->SetLevels(kAnalyzerAmplitudeMv, kAnalyzerAmplitudeMv);
        for (const auto& ns : desc.nodes) {
            auto node = std::make_unique<CSimNode>(*this, ns.name);
            BuildNodeImage(ns, *node);
            // The node goes soft-offline by executing the network management command for it as a
            // local one, which puts no frame on the channel.
            if (ns.softOffline) {
                RxContext local;
                local.local = true;
                node->ExecuteNm({0x6C, 0x00}, local);
            }
            // Mode 3 forwards everything and mode 1 selects by subnet and group; Forwards reads
            // the mode back from the node. The channel works with one router, so a later router in
            // the list takes the place of an earlier one.
            if (ns.isRouter) {
                node->SetRouter(true, ns.router.repeater ? 3 : 1);
                node->forwardSubnets = ns.router.farSubnets;
                node->forwardGroups = ns.router.farGroups;
                m_router = node.get();
                m_routerDelayUs = ns.router.delayUs;
            }
            if (ns.channel == 1)
                m_far.insert(node.get());
            // m_nodes keeps the order of the network description: ScheduleTraffic pairs m_nodes[i]
            // with m_spec.nodes[i]. Moving the unique_ptr leaves the node where it is, so the
            // pointers stored in m_router and m_far stay valid.
            m_nodes.push_back(std::move(node));
        }
        // Comes last because it reads the finished nodes and the traffic scale, and its events
        // refer to both by index.
        ScheduleTraffic();
        ScheduleNoise();
    }

    // --- CSimChannel ---
    void SetFrameSink(FrameSink sink) override { m_sink = std::move(sink); }
    void SetTrace(std::function<void(const std::string&)> trace) override { m_trace = std::move(trace); }
    void SetTransactionSink(std::function<void(const std::string&)> sink) override { m_txSink = std::move(sink); }
    ChannelCounters Counters() const override { return m_counters; }

    // Advances the channel to the caller's clock. The first call defines channel time 0, so a
    // first call with 5,000,000 and a second with 5,200,000 run the events of the first 200 ms.
    // Events scheduled by a running event are executed in the same call if they fall due before
    // the target.
    void RunUntil(uint64_t nowUs) override
    {
        if (!m_based) {
            m_based = true;
            m_baseUs = nowUs;
            // Remembers the time of day at channel time 0. TimeOfDay adds channel time to it, so
            // log times follow the simulation and not the moment of printing.
            m_wallAtZeroUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        }
        // A caller's time before the base counts as 0, which avoids an unsigned wrap to a huge
        // target.
        const uint64_t target = nowUs >= m_baseUs ? nowUs - m_baseUs : 0;
        while (!m_events.empty() && m_events.top().timeUs <= target) {
            // The event is copied and popped before it runs: its callback usually schedules more
            // events, and a push would move or replace the top element under it.
            Event e = m_events.top();
            m_events.pop();
            m_nowUs = std::max(m_nowUs, e.timeUs);
            e.fn();
        }
        // Moves the clock on even when no event was due, so that commands given between two calls
        // start from the current time. The maximum keeps channel time from running backwards.
        m_nowUs = std::max(m_nowUs, target);
    }

    // Takes a message from the host: byte 0 command, byte 1 count, bytes 2-3 header, byte 4 data
    // length, bytes 5-15 address, data from byte 16. Returns false for a malformed message, or
    // when too many transactions are pending. Command 1 sends on the channel and command 2 is
    // executed by the analyzer's node itself. Results arrive later through HostReceive.
    bool HostSend(const std::vector<uint8_t>& msg) override
    {
        if (msg.size() < 2)
            return false;
        const uint8_t cmd = msg[0] >> 4;
        if (cmd != 1 && cmd != 2) {
            if (msg[0] == 0x50)
                m_analyzer->Reset(0x02);
            return true;  // flush, online, offline, status: nothing to do for this node
        }
        const size_t count = msg[1];
        // The count covers what follows it: 2 header bytes, the length and 11 address bytes make
        // 14, plus the data. One data byte gives count 15 and a message of at least 17 bytes.
        if (count < 14 || msg.size() < 2 + count)
            return false;
        const size_t dlen = msg[4];
        // Empty data is refused because data[0] is read below as the message code. The data must
        // also fit in the counted part: with count 15, 16 + 1 is not above 17, so one byte passes
        // and two do not.
        if (dlen == 0 || 16 + dlen > 2 + count)
            return false;
        const uint8_t hdr1 = msg[2];
        const uint8_t hdr2 = msg[3];
        const uint8_t service = (hdr1 >> 5) & 3;
        std::vector<uint8_t> data(msg.begin() + 16, msg.begin() + 16 + static_cast<long>(dlen));
        // A local command never touches the channel. Only network management and diagnostic codes,
        // 0x50 to 0x7F, are accepted, and its response is queued for the host at once, but only if
        // the host asked with the request service.
        if (cmd == 2) {
            RxContext rx;
            rx.local = true;
            rx.service = service;
            if (data[0] < 0x50 || data[0] >= 0x80)
                return false;
            auto resp = m_analyzer->ExecuteNm(data, rx);
            if (resp && service == kServiceRequest)
                PushHost(
                    BuildHostMessage(0x26, static_cast<uint8_t>(hdr1 & 0x7F), 0x01, std::array<uint8_t, 11>{}, *resp));
            return true;
        }
        // Limits the transactions under way at the analyzer. The false tells the host that this
        // message was not taken.
        if (m_analyzer->PendingCount() >= 16)
            return false;
        OutMessage out;
        out.service = service;
        out.priority = (hdr2 & 0x80) != 0;
        out.apdu = data;
        std::array<uint8_t, 11> addr{};
        std::copy(msg.begin() + 5, msg.begin() + 16, addr.begin());
        // Without this header bit the address bytes are not parsed and the message keeps the
        // default address of OutMessage; they are still echoed in the completion.
        const bool explicitAddr = (hdr2 & 0x08) != 0;
        if (explicitAddr)
            out.address = ParseExplicitAddress(addr);
        // Header byte 1 without its top bit goes back in every response and in the completion,
        // which lets the host match them to this message.
        const uint8_t h1 = static_cast<uint8_t>(hdr1 & 0x7F);
        // Runs once for each response and passes it on with an address block saying who answered.
        // A group answer also carries group and member, so the host can tell the members' answers
        // apart; in the other form those bytes stay 0.
        out.onResponse = [this, h1](const LonFrame& r, bool flex) {
            std::array<uint8_t, 11> ra{};
            ra[0] = static_cast<uint8_t>(flex ? 0x40 : 0);
            ra[1] = r.srcSubnet;
            if (r.format == LonAddrFormat::GroupAck) {
                ra[2] = r.srcNode;
                ra[3] = r.dstSubnet;
                ra[4] = static_cast<uint8_t>(0x80 | r.dstNode);
                ra[5] = r.group;
                ra[6] = r.member;
            } else {
                ra[2] = static_cast<uint8_t>(0x80 | r.srcNode);
                ra[3] = r.dstSubnet;
                ra[4] = static_cast<uint8_t>(0x80 | r.dstNode);
            }
            PushHost(BuildHostMessage(0x16, h1, 0x01, ra, r.apdu));
        };
        // Closes the transaction for the host with no data: header byte 2 is 0x10 | 0x08 = 0x18 on
        // success and 0x20 | 0x08 = 0x28 on failure. The address is the one the host sent, not
        // that of an answering node.
        out.onComplete = [this, h1, addr](bool ok) {
            PushHost(BuildHostMessage(0x16, h1, static_cast<uint8_t>((ok ? 0x10 : 0x20) | 0x08), addr, {}));
        };
        m_analyzer->Send(std::move(out));
        return true;
    }

    // Hands out the queued messages one per call, oldest first; nullopt when there is none.
    std::optional<std::vector<uint8_t>> HostReceive() override
    {
        if (m_hostQueue.empty())
            return std::nullopt;
        auto m = std::move(m_hostQueue.front());
        m_hostQueue.pop_front();
        return m;
    }

    // Commands to the analyzer's receiver: 91 00 reads the level scale (50 mV, returned as 00 00
    // 32), 91 02 with two bytes stores setting and mode, and 13 reads the counter that
    // LevelObserve feeds. Anything else returns nullopt.
    std::optional<std::vector<uint8_t>> LevelCommand(const std::vector<uint8_t>& c) override
    {
        if (c.size() == 2 && c[0] == 0x91 && c[1] == 0x00)
            return std::vector<uint8_t>{0x00, kLevelScale >> 8, kLevelScale & 0xFF};
        if (c.size() == 4 && c[0] == 0x91 && c[1] == 0x02) {
            m_levelSetting = c[2];
            m_levelMode = c[3];
            // A new setting starts a new measurement; counts taken at another threshold would
            // falsify it.
            m_levelCount = 0;
            return std::vector<uint8_t>{0x00};
        }
        if (c.size() == 1 && c[0] == 0x13) {
            // The answer has two bytes, so a larger count reads as 65535 instead of wrapping.
            // Reading does not clear it.
            const uint32_t v = std::min<uint32_t>(m_levelCount, 0xFFFF);
            return std::vector<uint8_t>{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        }
        return std::nullopt;
    }

    // Removes up to maxCount IDs, oldest first. A removed ID is no longer known here, so it is
    // listed again when it is next heard.
    std::vector<std::array<uint8_t, 6>> TakeHeardIds(size_t maxCount) override
    {
        std::vector<std::array<uint8_t, 6>> out;
        while (!m_heard.empty() && out.size() < maxCount) {
            out.push_back(m_heard.front());
            m_heard.pop_front();
        }
        return out;
    }

    std::optional<std::vector<std::string>> Control(const std::string& line) override;

    // --- INodeHost ---
    uint64_t NowUs() const override { return m_nowUs; }
    // The upper half of a draw from the same generator that decides damage and jitter.
    uint32_t Random() override { return static_cast<uint32_t>(m_rng.Next() >> 32); }
    void ScheduleAt(uint64_t us, std::function<void()> fn) override
    {
        // A time in the past becomes now, so no event runs earlier than the moment it was
        // scheduled.
        m_events.push(Event{std::max(us, m_nowUs), m_seq++, std::move(fn)});
    }
    void Log(const std::string& line) override
    {
        if (m_trace)
            m_trace(Stamp(m_nowUs) + " " + line);
    }
    // Opens a log record and returns its number, which the node gives back to TransactionEnded.
    // Unacknowledged messages are not logged and get 0, a number FindTx never finds. Numbers rise
    // by one per record and records leave only at the front, so a number minus the front's number
    // is an index.
    uint64_t TransactionBegun(CSimNode& from, const OutMessage& msg, uint8_t tid, int expected) override
    {
        if (msg.service == kServiceUnackd)
            return 0;
        TxLogRecord r;
        r.number = ++m_txSerial;
        r.sender = &from;
        r.senderName = from.Name();
        from.OwnAddress(msg.address.domainIndex, r.domain, r.srcSubnet, r.srcNode);
        r.destination = msg.address;
        r.service = msg.service;
        r.priority = msg.priority;
        r.authenticated = msg.authenticated;
        r.tid = tid;
        r.apdu = msg.apdu;
        // Repeated unacknowledged messages get no answers, so none may be reported as missing.
        r.expected = msg.service == kServiceUnackdRpt ? 0 : expected;
        r.begunUs = m_nowUs;
        m_txLog.push_back(std::move(r));
        while (m_txLog.size() > kMaxTxLog && m_txLog.front().ended)
            m_txLog.pop_front();
        return m_txSerial;
    }

    // Completes the record and reports its line. Number 0, a record already trimmed and a second
    // call for the same transaction are ignored.
    void TransactionEnded(uint64_t id, bool success, int answers) override
    {
        TxLogRecord* r = FindTx(id);
        if (!r || r->ended)
            return;
        r->ended = true;
        r->success = success;
        r->received = answers;
        r->endUs = m_nowUs;
        // Worked out now, while the nodes are in the state they had during the transaction; a node
        // muted or reset later would be described wrongly. It must precede the sink, which
        // receives the finished record.
        r->missing = MissingAnswers(*r);
        if (m_txSink)
            m_txSink(TxLogLine(*r, [this](uint64_t us) { return TimeOfDay(us); }));
    }

    // A near node's frame goes to the contention of the analyzer's channel. A far node's frame
    // simply ends after its air time, and FarFrameEnd lets the router queue a copy.
    void Transmit(CSimNode& from, const LonFrame& frame, bool failedTx, uint64_t readyUs,
                  std::function<void()> onSent) override
    {
        if (m_far.count(&from)) {
            // The second channel carries its frames without contention; the router hears them.
            const uint64_t end = std::max(readyUs, m_nowUs) + FrameDurationUs(EncodeFrame(frame).size());
            auto sent = std::make_shared<std::function<void()>>(std::move(onSent));
            ScheduleAt(end, [this, &from, frame, failedTx, sent]() { FarFrameEnd(from, frame, failedTx, *sent); });
            return;
        }
        Queue(from, frame, failedTx, readyUs, std::move(onSent), nullptr);
    }

private:
    // A frame competes for the analyzer's channel from readyUs on.
    void Queue(CSimNode& from, const LonFrame& frame, bool failedTx, uint64_t readyUs, std::function<void()> onSent,
               const CSimNode* origin)
    {
        // A ready time in the past becomes now, so the access wait counted in FrameEnd starts when
        // the frame was queued. The cycle stays 0 until Kick enrols the frame.
        m_pending.push_back(Pending{&from, frame, failedTx, std::max(readyUs, m_nowUs), std::move(onSent), m_seq++});
        m_pending.back().origin = origin;
        // A frame ready only later needs its own wake-up, since nothing else may call Kick at that
        // time. If the channel is busy then, Kick returns and FrameEnd calls it again.
        if (readyUs > m_nowUs)
            ScheduleAt(readyUs, [this]() { Kick(); });
        else
            Kick();
    }

    // Time on the wire of a frame of n bytes before its CRC.
    static uint64_t FrameDurationUs(size_t bytes)
    {
        // Adds the 2 CRC bytes and the framing bits: a frame of 10 bytes has 8 x 12 + 19 = 115
        // bits and lasts 1472 µs.
        return static_cast<uint64_t>(std::lround(kBitUs * (8.0 * static_cast<double>(bytes + 2) + kPreambleBits)));
    }

    // Seconds with six decimals: 1500000 becomes 1.500000.
    static std::string Stamp(uint64_t us)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                      static_cast<unsigned long long>(us % 1000000));
        return buf;
    }

    // Decodes the 11 address bytes of a host message. In byte 0 a set top bit means a group, with
    // its size in the other bits (0x83 is a group of 3); otherwise 1, 2 and 3 select subnet/node,
    // Neuron ID and broadcast. Bytes 1 to 3 hold the domain index and the timers alike for all
    // forms. An unknown form leaves the default type.
    static SendAddress ParseExplicitAddress(const std::array<uint8_t, 11>& a)
    {
        SendAddress s;
        s.domainIndex = a[1] >> 7;
        s.rptTimer = a[2] >> 4;
        s.retry = a[2] & 0x0F;
        s.txTimer = a[3] & 0x0F;
        if (a[0] & 0x80) {
            s.type = SendAddress::Group;
            s.groupSize = a[0] & 0x7F;
            s.member = a[1] & 0x3F;
            s.group = a[4];
        } else if (a[0] == 1) {
            s.type = SendAddress::SubnetNode;
            s.node = a[1] & 0x7F;
            s.subnet = a[4];
        } else if (a[0] == 2) {
            s.type = SendAddress::ById;
            s.subnet = a[4];
            std::copy(a.begin() + 5, a.end(), s.nid.begin());
        } else if (a[0] == 3) {
            s.type = SendAddress::Broadcast;
            s.backlog = a[1] & 0x3F;
            s.subnet = a[4];
        }
        return s;
    }

    // Builds a message with the layout that HostSend reads. Data beyond 229 bytes is cut, which
    // keeps the count, 14 + 229 = 243 at most, within its one byte.
    static std::vector<uint8_t> BuildHostMessage(uint8_t cmd, uint8_t hdr1, uint8_t hdr2,
                                                 const std::array<uint8_t, 11>& addr, const std::vector<uint8_t>& data)
    {
        const size_t dlen = std::min<size_t>(data.size(), 229);
        std::vector<uint8_t> m(16 + dlen, 0);
        m[0] = cmd;
        m[1] = static_cast<uint8_t>(14 + dlen);
        m[2] = hdr1;
        m[3] = hdr2;
        m[4] = static_cast<uint8_t>(dlen);
        for (size_t i = 0; i < addr.size(); ++i)
            m[5 + i] = addr[i];
        for (size_t i = 0; i < dlen; ++i)
            m[16 + i] = data[i];
        return m;
    }

    void PushHost(std::vector<uint8_t> m)
    {
        if (m_hostQueue.size() >= kMaxHostQueue)
            m_hostQueue.pop_front();  // the node's queue overflows: the oldest message is lost
        m_hostQueue.push_back(std::move(m));
    }

    // --- the medium ---
    // Predictive p-persistent CSMA. After a frame (or when an idle channel gets a frame to
    // send) a packet cycle begins: beta1, then the priority slots, then the randomising
    // window of (backlog + 1) x 16 beta2 slots. Every node with a frame ready competes in
    // the cycle with one frame: a priority frame in its node's priority slot, any other in
    // a random slot of the window. The earliest slot sends; nodes that picked the same
    // slot collide and the channel carries one garbled frame. The others defer to the
    // next cycle and draw again.
    static constexpr uint64_t kBeta1Us = 160;
    static constexpr uint64_t kBeta2Us = 40;

    // 16 slots (640 µs) at backlog 0 and 1024 slots (40.96 ms) at the maximum of 63. The backlog
    // must not change while a cycle runs, because slots drawn and the scheduled end of the cycle
    // rest on it.
    uint64_t WindowSlots() const { return (m_backlog + 1) * 16ull; }
    // With 4 priority slots the window opens 160 µs after the cycle starts.
    uint64_t WindowStartUs() const { return m_packetCycleStartUs + kBeta2Us * m_prioritySlots; }
    uint64_t CycleEndUs() const { return WindowStartUs() + kBeta2Us * WindowSlots(); }

    // The frame a node offers in a cycle: its oldest ready priority frame, else its oldest.
    Pending* Offer(CSimNode* node)
    {
        Pending* best = nullptr;
        for (auto& p : m_pending) {
            // A frame that is queued but not ready yet must not win, even if it has priority.
            if (p.from != node || p.readyUs > m_nowUs)
                continue;
            if (!best || (p.frame.priority && !best->frame.priority) ||
                (p.frame.priority == best->frame.priority && p.seq < best->seq))
                best = &p;
        }
        return best;
    }

    // Drives channel access: opens a packet cycle if none runs, enrols nodes with a ready frame
    // and schedules Fire for the earliest slot. It may be called at any time and often; while a
    // frame is on the wire it does nothing, as FrameEnd calls it afterwards, and a node already in
    // the cycle keeps its slot.
    void Kick()
    {
        if (m_busy || m_pending.empty())
            return;
        if (!m_inCycle) {
            uint64_t firstReady = UINT64_MAX;
            for (const auto& p : m_pending)
                firstReady = std::min(firstReady, p.readyUs);
            // No frame is ready, so no cycle opens; the call is repeated when the first one is.
            if (firstReady > m_nowUs) {
                ScheduleAt(firstReady, [this]() { Kick(); });
                return;
            }
            // Each packet cycle the channel stayed idle lowers the backlog by one.
            const uint64_t start = std::max(m_nowUs, m_freeAtUs + kBeta1Us);
            // The idle time is paid off one cycle at a time, and each gets shorter as the backlog
            // falls. With 4 priority slots, backlog 2 and 4000 µs idle: the first cycle takes 40 x
            // (4 + 48) = 2080 µs, the next 40 x (4 + 32) = 1440 µs, and the backlog is 0 with 480
            // µs left.
            for (uint64_t idle = start - std::min(start, m_idleFromUs);
                 m_backlog > 0 && idle >= kBeta2Us * (m_prioritySlots + WindowSlots());) {
                idle -= kBeta2Us * (m_prioritySlots + WindowSlots());
                --m_backlog;
            }
            m_inCycle = true;
            m_packetCycleStartUs = start;
            // Counted from 1, since 0 in a frame means no cycle.
            ++m_packetCycle;
            const uint64_t cycle = m_packetCycle;
            // Scheduled after the backlog and the start are settled, as the end is computed from
            // both. The cycle number lets IdleCycleEnd recognise an event whose cycle has ended
            // with a frame.
            ScheduleAt(CycleEndUs(), [this, cycle]() { IdleCycleEnd(cycle); });
        }
        // Enrol the nodes that have a frame ready and are not yet in this cycle.
        std::vector<CSimNode*> nodes;
        // Nodes are listed in queue order, so the random draws below come in a repeatable order.
        for (const auto& p : m_pending)
            if (p.readyUs <= m_nowUs && std::find(nodes.begin(), nodes.end(), p.from) == nodes.end())
                nodes.push_back(p.from);
        for (CSimNode* node : nodes) {
            bool inCycle = false;
            for (const auto& p : m_pending)
                inCycle |= p.from == node && p.cycle == m_packetCycle;
            // One frame per node and cycle. Without this, each further call of Kick would draw a
            // new slot for a waiting node.
            if (inCycle)
                continue;
            // Never null: the node is in the list because it has a frame ready now.
            Pending* p = Offer(node);
            p->cycle = m_packetCycle;
            const uint8_t slot = node->PrioritySlot();
            // Slots count from 1, so slot 3 begins 80 µs into the cycle. A priority frame of a
            // node without a slot on this channel draws from the window like any other.
            if (p->frame.priority && slot >= 1 && slot <= m_prioritySlots)
                p->slotUs = m_packetCycleStartUs + kBeta2Us * (slot - 1u);
            else
                p->slotUs = WindowStartUs() + kBeta2Us * (Random() % WindowSlots());
            if (p->slotUs < m_nowUs)
                p->slotUs = UINT64_MAX;  // ready after its slot had passed: waits for the next cycle
        }
        // The earliest slot among all enrolled frames, including those of earlier calls in the
        // same cycle.
        uint64_t first = UINT64_MAX;
        for (const auto& p : m_pending)
            if (p.cycle == m_packetCycle)
                first = std::min(first, p.slotUs);
        if (first == UINT64_MAX)
            return;  // nobody sends in this cycle; it ends idle
        // A node joining later may hold an earlier slot than the one already scheduled. The new
        // token makes the older event do nothing, so only the latest schedule fires.
        const uint64_t token = ++m_fireToken;
        ScheduleAt(first, [this, token]() {
            if (token == m_fireToken)
                Fire();
        });
    }

    // Closes a cycle in which nobody sent. This happens when every enrolled frame had missed its
    // slot.
    void IdleCycleEnd(uint64_t cycle)
    {
        // A cycle that ended with a frame, or one already replaced by a newer cycle, leaves this
        // event behind; it must not touch the current state.
        if (!m_inCycle || m_packetCycle != cycle || m_busy)
            return;
        m_inCycle = false;
        // The idle time up to here is paid for by the decrement below. Moving the mark keeps Kick
        // from counting it a second time.
        m_idleFromUs = m_nowUs;
        if (m_backlog > 0)
            --m_backlog;
        // Puts the waiting frames back to unenrolled, so that Kick draws new slots for them.
        for (auto& p : m_pending)
            p.cycle = 0;
        Kick();
    }

    // Puts the frames of the earliest slot on the wire. Frames sharing that slot leave the queue
    // together and become one collision in FrameEnd.
    void Fire()
    {
        uint64_t first = UINT64_MAX;
        for (const auto& p : m_pending)
            if (p.cycle == m_packetCycle)
                first = std::min(first, p.slotUs);
        if (first == UINT64_MAX)
            return;
        std::vector<Pending> senders;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->cycle == m_packetCycle && it->slotUs == first) {
                senders.push_back(std::move(*it));
                it = m_pending.erase(it);
            } else {
                it->cycle = 0;  // defers to the next cycle
                ++it;
            }
        }
        if (senders.empty())
            return;
        m_inCycle = false;
        // From here until FrameEnd no cycle can open; frames queued meanwhile only wait.
        m_busy = true;
        // Colliding frames hold the channel until the longest has ended.
        uint64_t duration = 0;
        for (const auto& p : senders)
            duration = std::max(duration, FrameDurationUs(EncodeFrame(p.frame).size()));
        // Shared because RunUntil copies an event before running it; the copy then costs a pointer
        // and not the frames.
        auto shared = std::make_shared<std::vector<Pending>>(std::move(senders));
        ScheduleAt(m_nowUs + duration, [this, shared]() { FrameEnd(*shared); });
    }

    // The frame as it reached the receivers: damaged by a fragment, noise or a collision.
    enum class Damage { None, Fragment, Crc };

    // Finishes what Fire started. The order matters: the damage is decided first, the backlog is
    // updated before any receiver can queue a reply that opens a new cycle, and the transaction
    // log is written before delivery. The senders are told last, then the next cycle begins.
    void FrameEnd(std::vector<Pending>& senders)
    {
        m_busy = false;
        // The same moment serves two purposes: the next cycle starts at least beta1 after it, and
        // idle time counts from it.
        m_freeAtUs = m_idleFromUs = m_nowUs;
        const bool collision = senders.size() > 1;
        Pending& p = senders.front();
        const LonFrame& f = p.frame;

        ChannelFrame cf;
        cf.bytes = EncodeFrame(f);
        uint16_t amplitude = p.from->AmplitudeMv();
        if (collision) {
            // Both signals on the wire at once: the receivers decode bits of each.
            for (size_t i = 1; i < senders.size(); ++i) {
                // The bytes are combined by OR over the longer length: 0x12 and 0x21 give 0x33.
                // The strongest sender sets the level.
                const auto other = EncodeFrame(senders[i].frame);
                if (other.size() > cf.bytes.size())
                    cf.bytes.resize(other.size(), 0);
                for (size_t b = 0; b < other.size(); ++b)
                    cf.bytes[b] |= other[b];
                amplitude = std::max(amplitude, senders[i].from->AmplitudeMv());
            }
        }
        // A fragment or a corrupted frame held the channel as long as the whole frame.
        const uint64_t duration = FrameDurationUs(cf.bytes.size());
        // Computed over the intact bytes. The noise branch flips its bit afterwards, which is what
        // makes this CRC fail to match.
        cf.crc = LonCrc16(cf.bytes);
        cf.failedTransaction = p.failedTx;
        // Back on the caller's clock, as passed to RunUntil; all other times here are channel
        // time.
        cf.endUs = m_nowUs + m_baseUs;
        // The usual node level of 800 mV gives 1 and the analyzer's 3000 mV gives 0. Damaged
        // frames are set to 3 below whatever their level.
        cf.lineQuality = amplitude >= 1000 ? 0 : amplitude >= 500 ? 1 : amplitude >= 250 ? 2 : 3;
        Damage damage = Damage::None;
        if (collision) {
            // XOR with a value other than 0 guarantees a CRC that differs from the right one for
            // the combined bytes.
            cf.crc = static_cast<uint16_t>(LonCrc16(cf.bytes) ^ 0x5A5A);
            cf.crcError = true;
            cf.lineQuality = 3;
            damage = Damage::Crc;
        } else if (m_shortFrameRate > 0 && m_rng.Unit() < m_shortFrameRate) {
            // Keeps 1 to 5 bytes, or the whole frame if it is shorter than that.
            const size_t keep = 1 + Random() % 5;
            cf.bytes.resize(std::min(keep, cf.bytes.size()));
            cf.crc = 0;
            cf.shortFrame = true;
            cf.lineQuality = 3;
            damage = Damage::Fragment;
        } else if (NoiseHits()) {
            const size_t at = Random() % cf.bytes.size();
            cf.bytes[at] ^= static_cast<uint8_t>(1u << (Random() % 8));
            cf.crcError = true;
            cf.lineQuality = 3;
            damage = Damage::Crc;
        }
        const bool good = damage == Damage::None;
        // The receivers read the delta backlog of a good frame; a damaged one counts as one.
        const uint32_t delta = good ? f.backlog : 1;
        // A frame that announces no backlog lowers the estimate by one; others raise it up to 63.
        // At 60, a frame announcing 5 would give 65: the nodes count an overflow and the backlog
        // stays at 63.
        if (delta) {
            if (m_backlog + delta > 63) {
                for (auto& n : m_nodes)
                    n->CountBacklogOverflow();
                m_analyzer->CountBacklogOverflow();
            }
            m_backlog = std::min<uint32_t>(63, m_backlog + delta);
        } else if (m_backlog) {
            --m_backlog;
        }
        m_counters.framesOnChannel += 1;
        m_counters.busyUs += duration;
        for (const auto& s : senders) {
            // The wait runs from the frame being ready to its first bit. A frame ending at 5000 µs
            // after 1472 µs on the wire started at 3528; if it was ready at 3000 it waited 528 µs.
            // The inner minimum makes the wait 0 instead of negative.
            m_counters.accessWaitUs += m_nowUs - duration - std::min(m_nowUs - duration, s.readyUs);
            if (collision)
                s.from->CountCollision();
        }
        if (collision)
            ++m_counters.collisions;
        if (!good)
            ++m_counters.badFrames;

        if (m_trace) {
            char head[64];
            // The length printed includes the 2 CRC bytes.
            std::snprintf(head, sizeof head, "%s n=%zu ", Stamp(m_nowUs).c_str(), cf.bytes.size() + 2);
            std::string line = head;
            if (collision) {
                line += "COLLISION of";
                for (const auto& s : senders)
                    line += " " + s.from->Name();
                line += ":";
            }
            // Describes the frames as they were sent, so the trace shows what a damaged or
            // collided frame had been.
            for (const auto& s : senders)
                line += (&s == &senders.front() ? "" : " / ") + DescribeFrame(s.frame);
            char crc[32];
            std::snprintf(crc, sizeof crc, " | CRC %04X", cf.crc);
            line += crc;
            if (cf.crcError)
                line += " CRC ERROR";
            if (cf.shortFrame)
                line += " SHORT FRAME";
            if (cf.failedTransaction)
                line += " (retry)";
            m_trace(line);
        }
        if (!collision)
            LevelObserve(*p.from, f);
        // A signal below the set threshold is hidden from the sink only; the nodes and the
        // analyzer's own node still receive it.
        if (m_sink && LevelPasses(amplitude))
            m_sink(cf);

        // Logged before delivery, so that an answer which completes a transaction is already in
        // its record when the sender ends it. The record of the first sender is used below only
        // for a good frame, and a good frame has just one sender.
        TxLogRecord* record = nullptr;
        bool isAnswer = false;
        for (const auto& s : senders) {
            TxLogRecord* r = nullptr;
            bool answer = false;
            // A router's copy belongs to a transaction of the far node, so it is looked up under
            // that node and not under the router.
            if (s.origin)
                NoteCrossing(*s.origin, s.frame, !good, r, answer);
            else
                NoteOnWire(*s.from, s.frame, !good, r, answer);
            if (&s == &senders.front()) {
                record = r;
                isAnswer = answer;
            }
        }

        if (good) {
            NoteHeardIds(f, *p.from);
            auto hear = [&](CSimNode& n) {
                if (&n == p.from)
                    return;
                // The random draw is made only for nodes with an error rate, so a network without
                // them keeps its random sequence.
                const bool lost = n.RxErrorRate() > 0 && m_rng.Unit() < n.RxErrorRate();
                // Counts a loss only where it matters to the transaction: at the sender for an
                // answer, at an addressed node for a message. The frame was good on the wire, so
                // this explains a missing answer that the damage counters do not.
                if (record && (lost || n.Deaf()) && (isAnswer ? &n == record->sender : n.Addressed(f)))
                    ++record->missed;
                if (lost)
                    n.CountCrcError();  // this receiver alone got it damaged
                else
                    n.Receive(f);
            };
            for (auto& n : m_nodes)
                if (!m_far.count(n.get()))
                    hear(*n);
            hear(*m_analyzer);
            // The router's own frames are excluded. They include its copies of far frames, which
            // would otherwise travel back to the channel they came from.
            if (m_router && p.from != m_router && Forwards(f, true)) {
                const LonFrame copy = f;
                // The far nodes hear the copy after the router's delay plus the copy's own time on
                // the wire. The frame is captured by value, as the senders are gone by then.
                ScheduleAt(m_nowUs + m_routerDelayUs + duration, [this, copy]() {
                    for (auto& n : m_nodes)
                        if (m_far.count(n.get()))
                            n->Receive(copy);
                });
            }
        } else {
            for (auto& n : m_nodes)
                n->CountCrcError();
            m_analyzer->CountCrcError();
        }
        // Each sender learns that its frame has left the wire, also after a collision. A router's
        // copy has no callback here.
        for (auto& s : senders)
            if (s.onSent)
                s.onSent();
        // Also needed when a receiver has queued a reply and opened the cycle already: the other
        // waiting nodes are enrolled now.
        Kick();
    }

    // Random CRC errors at the channel's rate, and every frame during a noise burst.
    bool NoiseHits()
    {
        // During a burst its own rate replaces the general one; the two are not combined.
        if (m_noiseUntilUs > m_nowUs)
            return m_rng.Unit() < m_noise.burstRate;
        return m_crcErrorRate > 0 && m_rng.Unit() < m_crcErrorRate;
    }

    // Each burst schedules the next, so the chain runs on without end. The gaps are exponentially
    // distributed: a draw of 0.5 with an interval of 1000 ms gives 0.693 x 1000 = about 693 ms.
    void ScheduleNoise()
    {
        if (m_noise.intervalMs <= 0 || m_noise.durationMs <= 0)
            return;
        // Bursts come at random, on average one every interval.
        const double gapUs = -std::log(1.0 - m_rng.Unit()) * m_noise.intervalMs * 1000.0;
        ScheduleAt(m_nowUs + static_cast<uint64_t>(gapUs), [this]() {
            // The next gap counts from the start of this burst, so bursts can overlap. The maximum
            // keeps a longer burst, such as one set by the noise command, from being cut short.
            m_noiseUntilUs = std::max(m_noiseUntilUs, m_nowUs + static_cast<uint64_t>(m_noise.durationMs * 1000.0));
            ScheduleNoise();
        });
    }

    // Collects Neuron IDs from good frames: service pin messages, responses to a query for the ID,
    // and the destinations of frames addressed by ID, except those the analyzer sent itself. Each
    // waiting ID is held once.
    void NoteHeardIds(const LonFrame& f, const CSimNode& from)
    {
        auto add = [this](const uint8_t* id) {
            NeuronId n;
            std::copy(id, id + 6, n.begin());
            if (std::find(m_heard.begin(), m_heard.end(), n) == m_heard.end() && m_heard.size() < kMaxHeardIds)
                m_heard.push_back(n);
        };
        // The message code takes one byte and the ID six, hence at least 7.
        if (f.pdu == LonPdu::Apdu && f.apdu.size() >= 7 && f.apdu[0] == 0x7F)
            add(f.apdu.data() + 1);
        else if (f.pdu == LonPdu::Spdu && f.pduType == kPduResponse && f.apdu.size() >= 7 && f.apdu[0] == 0x21)
            add(f.apdu.data() + 1);
        else if (f.format == LonAddrFormat::NeuronId && !from.IsAnalyzer())
            add(f.dstNid.data());
    }

    // --- the router and the second channel ---
    // Whether the router passes a frame to the second channel (toFar) or from it.
    bool Forwards(const LonFrame& f, bool toFar) const
    {
        // Without a router the mode is 0 and nothing crosses.
        const uint8_t mode = m_router ? m_router->RouterMode() : 0;
        if (mode == 3)
            return true;
        if (mode != 1)
            return false;
        const auto& subnets = m_router->forwardSubnets;
        const bool farSubnet = std::find(subnets.begin(), subnets.end(), f.dstSubnet) != subnets.end();
        switch (f.format) {
        case LonAddrFormat::Group: {
            const auto& groups = m_router->forwardGroups;
            // Towards the far side only groups with members there pass. In the other direction all
            // group frames do, as no list of near groups exists.
            return !toFar || std::find(groups.begin(), groups.end(), f.group) != groups.end();
        }
        case LonAddrFormat::Broadcast:
        // Subnet 0 addresses all subnets, so it crosses both ways; otherwise the frame passes only
        // towards the side of its subnet. With far subnet 2, a frame for subnet 2 goes to the far
        // side and never back from it.
        case LonAddrFormat::NeuronId: return f.dstSubnet == 0 || farSubnet == toFar;
        case LonAddrFormat::SubnetNode:
        case LonAddrFormat::GroupAck: return farSubnet == toFar;
        }
        return false;
    }

    // A frame of a node on the second channel has ended there: its nodes hear it, and the
    // router passes it on to the analyzer's channel after its delay.
    void FarFrameEnd(CSimNode& from, const LonFrame& f, bool failedTx, const std::function<void()>& onSent)
    {
        TxLogRecord* record = nullptr;
        bool isAnswer = false;
        // The second channel has no noise or collisions, so the frame is logged as undamaged. What
        // happens to its copy on the analyzer's channel is logged by NoteCrossing.
        NoteOnWire(from, f, false, record, isAnswer);
        for (auto& n : m_nodes)
            if (n.get() != &from && m_far.count(n.get()))
                n->Receive(f);
        if (onSent)
            onSent();
        // The copy competes as a frame of the router, with the router's priority slot. It carries
        // no callback because the sender was told above. Forwards returns false without a router,
        // so m_router is set here.
        if (Forwards(f, false))
            Queue(*m_router, f, failedTx, m_nowUs + m_routerDelayUs, nullptr, &from);
    }

    // --- ground truth of the transactions ---
    TxLogRecord* FindTx(uint64_t number)
    {
        // Number 0 and numbers outside the kept range have no record.
        if (number == 0 || m_txLog.empty() || number < m_txLog.front().number || number > m_txLog.back().number)
            return nullptr;
        // The numbers in the log have no gaps: with 101 at the front, number 105 is at index 4.
        TxLogRecord& r = m_txLog[number - m_txLog.front().number];
        return r.number == number ? &r : nullptr;
    }

    // The time the value curves run on: seconds since the channel started, plus the seed.
    double CurveTime() const { return static_cast<double>(m_nowUs) / 1e6 + static_cast<double>(m_seed % 86400); }

    // Local time of day for a channel time, padded to a fixed width for the log's columns.
    std::string TimeOfDay(uint64_t channelUs) const
    {
        const int64_t wallUs = m_wallAtZeroUs + static_cast<int64_t>(channelUs);
        const time_t seconds = static_cast<time_t>(wallUs / 1000000);
        tm local{};
        localtime_r(&seconds, &local);
        char text[32];
        std::snprintf(text, sizeof text, "%2d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>((wallUs / 1000) % 1000));
        return text;
    }

    // The transaction a frame on the wire belongs to: a copy or reminder of its sender's
    // running transaction, or an answer to the transaction of the node it is addressed to
    // (also one that ended a moment ago: a late answer).
    TxLogRecord* TxOfFrame(const CSimNode& from, const LonFrame& f, bool& isAnswer)
    {
        isAnswer = false;
        if (f.pdu != LonPdu::Tpdu && f.pdu != LonPdu::Spdu)
            return nullptr;
        if (f.pduType == kPduAck) {
            isAnswer = true;
            // Searched from the newest, because transaction numbers are reused and an older record
            // can carry the same one.
            for (auto it = m_txLog.rbegin(); it != m_txLog.rend(); ++it) {
                // The search stops at the first record that ended too long ago. A transaction
                // ended at 10.0 s still gets an answer at 12.0 s as a late one, but none at 13.2
                // s.
                if (it->ended && it->endUs + kLateAnswerUs < m_nowUs)
                    break;
                // An answer travels in the opposite direction, so its destination must be the
                // transaction's source. The PDU kind separates responses to requests from
                // acknowledgements, and the address format separates group answers from those of
                // single nodes.
                if (it->tid == f.tid && it->priority == f.priority && it->domain == f.domain &&
                    it->srcSubnet == f.dstSubnet && it->srcNode == f.dstNode &&
                    (it->service == kServiceRequest) == (f.pdu == LonPdu::Spdu) &&
                    (f.format == LonAddrFormat::GroupAck) == (it->destination.type == SendAddress::Group))
                    return &*it;
            }
            return nullptr;
        }
        // Only running transactions of this very sender count. The priority is part of the match,
        // as the same number may be in use once with priority and once without.
        for (auto it = m_txLog.rbegin(); it != m_txLog.rend(); ++it)
            if (!it->ended && it->sender == &from && it->tid == f.tid && it->priority == f.priority)
                return &*it;
        return nullptr;
    }

    // Books a frame on the record it belongs to and returns that record, or null, with whether the
    // frame is an answer. Messages, reminders and answers go to separate counters, and only good
    // answers in time enter the answer list.
    void NoteOnWire(const CSimNode& from, const LonFrame& f, bool damaged, TxLogRecord*& record, bool& isAnswer)
    {
        record = TxOfFrame(from, f, isAnswer);
        if (!record)
            return;
        TxLogRecord& r = *record;
        if (!isAnswer) {
            if (f.pduType == kPduReminder) {
                ++r.reminders;
                r.damagedOther += damaged;
                return;
            }
            ++r.copies;
            r.damagedCopies += damaged;
            // The first copy marks the start on the wire, which lies after begunUs by the wait for
            // the channel and the frame's length. Later copies leave it alone.
            if (!r.startUs)
                r.startUs = m_nowUs;
            return;
        }
        if (damaged) {
            ++r.damagedOther;
            return;
        }
        if (r.ended) {
            ++r.late;
            return;
        }
        const int member = f.format == LonAddrFormat::GroupAck ? f.member : -1;
        // A receiver that answers each retry must count once, or repeats would hide a silent node.
        // Group answers are told apart by member number, others by subnet and node.
        for (const TxLogAnswer& a : r.answers)
            if (member >= 0 ? a.member == member : (a.subnet == f.srcSubnet && a.node == f.srcNode))
                return;
        r.answers.push_back(TxLogAnswer{from.Name(), f.srcSubnet, f.srcNode, member, m_nowUs});
    }

    // The router's copy of a far node's frame on the analyzer's channel: the frame was
    // noted on its own channel; damaged here, neither the analyzer nor the receivers on
    // this side got it.
    void NoteCrossing(const CSimNode& origin, const LonFrame& f, bool damaged, TxLogRecord*& record, bool& isAnswer)
    {
        record = TxOfFrame(origin, f, isAnswer);
        // A good crossing adds nothing: the copy was already counted on the far channel and would
        // otherwise count twice.
        if (!record || !damaged)
            return;
        if (isAnswer || f.pduType == kPduReminder)
            ++record->damagedOther;
        else
            ++record->damagedCopies;
    }

    // Who was expected to answer and did not, named as the channel knows them.
    std::vector<std::string> MissingAnswers(const TxLogRecord& r) const
    {
        std::vector<std::string> out;
        // Nobody is missing once the expected number has answered, whoever they were.
        if (r.service == kServiceUnackdRpt || static_cast<int>(r.answers.size()) >= r.expected)
            return out;
        // The reason a node kept silent, if its state shows one. Muted is checked first, so a node
        // both muted and unconfigured reads as muted.
        auto note = [](const CSimNode& n) {
            return n.muted ? " (muted)" : n.State() != kStateConfigured ? " (not configured)" : "";
        };
        std::vector<const CSimNode*> all{m_analyzer.get()};
        for (const auto& n : m_nodes)
            all.push_back(n.get());
        const SendAddress& a = r.destination;
        if (a.type == SendAddress::Group) {
            // The group's members are found by searching the address tables of all nodes. The map
            // sorts them by member number, and if two nodes claim the same number the first found
            // is named.
            std::map<int, std::string> members;
            for (const CSimNode* n : all) {
                if (n == r.sender)
                    continue;
                for (int k = 0; k < 2; ++k) {
                    const DomainEntry d = n->Domain(k);
                    if (!d.inUse || d.domain != r.domain)
                        continue;
                    for (int i = 0; i < n->AddressCount(); ++i) {
                        const auto e = n->AddressEntry(i);
                        // Entry layout: byte 0 top bit marks a group, byte 4 is the group, byte 1
                        // holds the domain index in its top bit and the member in the low 6 bits.
                        // The index must be that of the domain being examined.
                        if ((e[0] & 0x80) && e[4] == a.group && (e[1] >> 7) == k)
                            members.emplace(e[1] & 0x3F, n->Name() + note(*n));
                    }
                }
            }
            // Expected members left over after all known ones are accounted for. With 3 expected
            // and 2 found in the tables, one line says that 1 member is not on the channel.
            int absent = r.expected;
            for (const auto& [member, name] : members) {
                --absent;
                const bool answered = std::any_of(r.answers.begin(), r.answers.end(),
                                                  [&](const TxLogAnswer& x) { return x.member == member; });
                if (!answered)
                    out.push_back("#" + std::to_string(member) + " " + name);
            }
            if (absent > 0)
                out.push_back(std::to_string(absent) + (absent == 1 ? " member" : " members") + " not on the channel");
            return out;
        }
        // Other addresses name one node, so the search ends at the first match. A broadcast
        // matches none and leaves the list empty.
        for (const CSimNode* n : all) {
            bool is = false;
            if (a.type == SendAddress::ById)
                is = n->Nid() == a.nid;
            else if (a.type == SendAddress::SubnetNode)
                for (int k = 0; k < 2 && !is; ++k) {
                    const DomainEntry d = n->Domain(k);
                    is = d.inUse && d.domain == r.domain && d.subnet == a.subnet && d.node == a.node;
                }
            if (is) {
                out.push_back(n->Name() + " (" + TxLogDestination(a) + ")" + note(*n));
                return out;
            }
        }
        if (a.type == SendAddress::SubnetNode || a.type == SendAddress::ById)
            out.push_back(TxLogDestination(a) + " (no node)");
        return out;
    }

    // The last ended transactions, oldest first, below a header line. Running ones are left out.
    // Counting first tells how many to skip: of 10 ended with 3 wanted, the first 7.
    std::vector<std::string> TxLogText(size_t last) const
    {
        std::vector<std::string> out{TxLogHeader()};
        size_t ended = 0;
        for (const TxLogRecord& r : m_txLog)
            ended += r.ended && r.number >= m_txShownFrom;
        size_t skip = ended > last ? ended - last : 0;
        for (const TxLogRecord& r : m_txLog) {
            if (!r.ended || r.number < m_txShownFrom)
                continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            out.push_back(TxLogLine(r, [this](uint64_t us) { return TimeOfDay(us); }));
        }
        return out;
    }

    // --- level analysis of the analyzer's receiver ---
    static uint32_t Threshold(uint8_t step) { return static_cast<uint32_t>(std::max(0, 46 - 3 * step)) * kLevelScale; }

    // The setting's upper half 0xE in mode 0 makes the lower half a threshold step. The initial
    // 0xEE gives step 14, (46 - 42) x 50 = 200 mV; 0xE0 gives 2300 mV and hides a node sending at
    // 800 mV. Any other setting lets all frames through.
    bool LevelPasses(uint16_t amplitudeMv) const
    {
        if (m_levelMode == 0 && (m_levelSetting >> 4) == 0x0E)
            return amplitudeMv >= Threshold(m_levelSetting & 0x0F);
        return true;
    }

    // Peak and noise counts are taken on the answers to the analyzer's own requests.
    void LevelObserve(const CSimNode& from, const LonFrame& f)
    {
        // Here the halves of the setting trade places: the lower one must be 0xE and the upper one
        // is the step.
        if (from.IsAnalyzer() || (m_levelSetting & 0x0F) != 0x0E)
            return;
        LonDomain dom;
        uint8_t subnet = 0, node = 0;
        m_analyzer->OwnAddress(0, dom, subnet, node);
        if (f.pdu != LonPdu::Spdu || f.pduType != kPduResponse || f.dstSubnet != subnet || f.dstNode != node)
            return;
        // In mode 1 an answer counts 40 if its peak reaches the threshold: 1000 mV passes step 9
        // (950 mV) but not step 8 (1100 mV). In other modes the noise level is compared instead,
        // for 200 counts or 20.
        const uint32_t thr = Threshold(m_levelSetting >> 4);
        if (m_levelMode == 1)
            m_levelCount += from.PeakMv() >= thr ? 40 : 0;
        else
            m_levelCount += kNoiseMv >= thr ? 200 : 20;
    }

    // --- traffic ---
    void ScheduleTraffic()
    {
        // Starts one repeating event for each NV element with a period. The index is that of the
        // NV table, where an array takes one entry per element: a plain NV, an array of 4 and
        // another plain NV start at 0, 1 and 5.
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            const NodeSpec& ns = m_spec.nodes[i];
            int index = 0;
            for (const auto& nv : ns.nvs) {
                const int count = std::max(1, nv.arrayCount);
                if (nv.periodMs > 0) {
                    for (int e = 0; e < count; ++e) {
                        // A random start spreads the nodes' first updates: with a period of 1000
                        // ms it falls between 500 and 1499 ms, divided by the traffic scale.
                        double first = 1000.0 * (500 + Random() % std::max<uint32_t>(nv.periodMs, 1));
                        if (m_trafficScale > 0)
                            first /= m_trafficScale;
                        // The pointer leads into m_spec, the channel's own copy of the
                        // description. Its NV lists must not change while events hold such
                        // pointers.
                        ScheduleTrafficEvent(i, index + e, &nv, static_cast<uint64_t>(first));
                    }
                }
                index += count;
            }
        }
    }

    // Updates an output or polls an input, then schedules itself again. The event goes on when
    // traffic is off, only without doing anything, so that traffic can resume.
    void ScheduleTrafficEvent(size_t node, int index, const NvSpec* nv, uint64_t atUs)
    {
        ScheduleAt(atUs, [this, node, index, nv]() {
            if (m_trafficOn && m_trafficScale > 0) {
                CSimNode& n = *m_nodes[node];
                if (n.NvIsOutput(index)) {
                    // The position in the value list is kept per node and NV index, so the
                    // elements of an array step through the shared list independently.
                    auto& cycle = m_valueCycle[{node, index}];
                    // An output with neither a curve nor a list sends its present value again.
                    std::vector<uint8_t> v = n.NvValue(index);
                    if (nv->hasCurve) {
                        v = CurveBytes(nv->curve, CurveTime(), n.NvLength(index));
                    } else if (!nv->values.empty()) {
                        v = nv->values[cycle % nv->values.size()];
                        ++cycle;
                    }
                    n.SetNvValue(index, v);
                } else {
                    n.PollInput(index);
                }
            }
            // The period is read afresh each time, so a new rate takes effect after the event
            // already scheduled. While traffic is off the event looks again about once a second.
            double period = nv->periodMs * 1000.0;
            if (m_trafficOn && m_trafficScale > 0)
                period /= m_trafficScale;
            else
                period = 1000000.0;
            // A factor from 0.9 to just under 1.1 keeps nodes of equal period from staying in
            // step: 10 s at scale 2 becomes 4.5 to 5.5 s.
            const double jitter = 0.9 + 0.2 * m_rng.Unit();
            ScheduleTrafficEvent(node, index, nv, m_nowUs + static_cast<uint64_t>(period * jitter));
        });
    }

    // Names are tried before indexes, so a node named 3 is found by that name even if another has
    // index 3. Null if nothing matches.
    CSimNode* FindNode(const std::string& key)
    {
        if (key == m_analyzer->Name() || key == "analyzer")
            return m_analyzer.get();
        for (auto& n : m_nodes)
            if (n->Name() == key)
                return n.get();
        // At most four digits, which std::stoul can always convert.
        if (!key.empty() && key.size() < 5 && std::all_of(key.begin(), key.end(), ::isdigit)) {
            const size_t i = std::stoul(key);
            if (i < m_nodes.size())
                return m_nodes[i].get();
        }
        return nullptr;
    }

    // SIZE_MAX as the index stands for the analyzer, shown as A. The address is that of domain 0,
    // or a dash if it is not in use.
    std::string NodeLine(size_t index, const CSimNode& n) const
    {
        const DomainEntry d = n.Domain(0);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s %s %s %s %s", index == SIZE_MAX ? "A" : std::to_string(index).c_str(),
                      n.Name().c_str(), HexBytes(n.Nid().data(), 6, "").c_str(),
                      d.inUse ? (std::to_string(d.subnet) + "/" + std::to_string(d.node)).c_str() : "-",
                      StateText(n.ReportedState()));
        return buf;
    }

    CRandom m_rng;
    uint64_t m_seed = 1;
    NetworkSpec m_spec;
    std::unique_ptr<CSimNode> m_analyzer;
    std::vector<std::unique_ptr<CSimNode>> m_nodes;
    FrameSink m_sink;
    std::function<void(const std::string&)> m_trace;
    ChannelCounters m_counters;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> m_events;
    // Shared by events and queued frames; only the order of the numbers matters.
    uint64_t m_seq = 0;
    // Channel time: 0 at the first RunUntil, never decreasing.
    uint64_t m_nowUs = 0;
    uint64_t m_baseUs = 0;
    bool m_based = false;
    // Frames waiting for the analyzer's channel; those on the wire are held by the FrameEnd event.
    std::deque<Pending> m_pending;
    bool m_busy = false;
    uint64_t m_freeAtUs = 0;
    // Start of the idle time not yet charged against the backlog; later than m_freeAtUs once a
    // cycle has ended idle.
    uint64_t m_idleFromUs = 0;
    // The channel's estimate of waiting frames, 0 to 63, shared by all nodes.
    uint32_t m_backlog = 0;
    uint32_t m_prioritySlots = 0;
    bool m_inCycle = false;
    uint64_t m_packetCycle = 0;
    uint64_t m_packetCycleStartUs = 0;
    uint64_t m_fireToken = 0;
    NoiseSpec m_noise;
    // End of the present noise burst; a time not after m_nowUs means there is none.
    uint64_t m_noiseUntilUs = 0;
    double m_crcErrorRate = 0;
    double m_shortFrameRate = 0;
    double m_trafficScale = 1;
    bool m_trafficOn = true;
    std::map<std::pair<size_t, int>, size_t> m_valueCycle;
    std::deque<std::vector<uint8_t>> m_hostQueue;
    std::deque<NeuronId> m_heard;
    CSimNode* m_router = nullptr;
    uint32_t m_routerDelayUs = 0;
    std::set<const CSimNode*> m_far;  // nodes on the second channel
    // A deque, so adding a record leaves pointers to the others valid while a frame is being
    // delivered.
    std::deque<TxLogRecord> m_txLog;
    uint64_t m_txSerial = 0;
    uint64_t m_txShownFrom = 0;  // the control command shows no earlier ones
    std::function<void(const std::string&)> m_txSink;
    int64_t m_wallAtZeroUs = 0;
    // Two half bytes whose roles depend on the measurement; see LevelPasses and LevelObserve.
    uint8_t m_levelSetting = 0xEE;
    uint8_t m_levelMode = 0;
    uint32_t m_levelCount = 0;
};

// Runs one text command and returns its output lines. A known command used wrongly returns a line
// starting with "error:", while an empty line or an unknown command returns nullopt, so the caller
// can tell the two apart.
std::optional<std::vector<std::string>> CChannel::Control(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    if (w.empty())
        return std::nullopt;
    const std::string& cmd = w[0];
    auto error = [](const std::string& text) { return std::vector<std::string>{"error: " + text}; };
    // args counts the command word too. A wrong number of words and an unknown node both give null
    // and so the same usage message.
    auto needNode = [&](size_t args) -> CSimNode* { return w.size() == args ? FindNode(w[1]) : nullptr; };

    if (cmd == "help" && w.size() == 1) {
        return std::vector<std::string>{
            "nodes                 list the nodes: index, name, Neuron ID, subnet/node, state",
            "pin NODE              press the node's service pin",
            "set NODE NV HEX       set an NV value (a bound output sends an update)",
            "get NODE NV           show an NV value",
            "mute NODE | unmute NODE   the node stops / resumes answering",
            "query NODE NEURONID   the node sends Query Status addressed by that Neuron ID",
            "failcodes NODE on|off answer network management with failure codes",
            "state NODE            state, counters, domains and NVs of a node",
            "traffic on|off        NV traffic of the nodes",
            "rate X                traffic rate factor (1 = as the network file says)",
            "noise MS | noise off  a noise burst: frames ending in the next MS ms are damaged",
            "reset NODE power|external|watchdog   reset the node (its reset cause in Query Status)",
            "transactions [N] | transactions clear   the last N (all) transactions the nodes carried out",
            "clock                 channel time, the value curves' time and the time of day now",
            "NODE is an index from 'nodes', a node name, or 'analyzer'; NV is a name or an index"};
    }
    if (cmd == "nodes") {
        std::vector<std::string> out{NodeLine(SIZE_MAX, *m_analyzer)};
        for (size_t i = 0; i < m_nodes.size(); ++i)
            out.push_back(NodeLine(i, *m_nodes[i]));
        return out;
    }
    if (cmd == "pin") {
        CSimNode* n = needNode(2);
        if (!n)
            return error("usage: pin NODE (index or name)");
        n->ServicePin();
        return std::vector<std::string>{"service pin: " + n->Name()};
    }
    if (cmd == "set" || cmd == "get") {
        CSimNode* n = (cmd == "set" ? w.size() == 4 : w.size() == 3) ? FindNode(w[1]) : nullptr;
        if (!n)
            return error(cmd == "set" ? "usage: set NODE NV HEX" : "usage: get NODE NV");
        const int index = n->FindNv(w[2]);
        if (index < 0)
            return error("no NV " + w[2] + " on " + n->Name());
        if (cmd == "set") {
            std::vector<uint8_t> v;
            // The value must have exactly the NV's length; a shorter one is not padded.
            if (!ParseHex(w[3], v) || static_cast<int>(v.size()) != n->NvLength(index))
                return error("value must be " + std::to_string(n->NvLength(index)) + " bytes of hex");
            n->SetNvValue(index, v);
        }
        // Falls back to the index where the NV has no name.
        const std::string name = n->NvNames().size() > static_cast<size_t>(index) && !n->NvNames()[index].empty()
                                     ? n->NvNames()[index]
                                     : std::to_string(index);
        return std::vector<std::string>{n->Name() + "." + name + " = " + HexBytes(n->NvValue(index))};
    }
    if (cmd == "query") {
        CSimNode* n = w.size() == 3 ? FindNode(w[1]) : nullptr;
        std::vector<uint8_t> id;
        if (!n || !ParseHex(w[2], id) || id.size() != 6)
            return error("usage: query NODE NEURONID (12 hex digits)");
        NeuronId nid{};
        std::copy(id.begin(), id.end(), nid.begin());
        n->QueryStatusById(nid);
        return std::vector<std::string>{n->Name() + " queries " + HexBytes(id)};
    }
    if (cmd == "mute" || cmd == "unmute") {
        CSimNode* n = needNode(2);
        if (!n)
            return error("usage: " + cmd + " NODE");
        n->muted = cmd == "mute";
        return std::vector<std::string>{n->Name() + (n->muted ? " muted" : " unmuted")};
    }
    if (cmd == "failcodes") {
        CSimNode* n = w.size() == 3 ? FindNode(w[1]) : nullptr;
        if (!n || (w[2] != "on" && w[2] != "off"))
            return error("usage: failcodes NODE on|off");
        n->failCodes = w[2] == "on";
        return std::vector<std::string>{n->Name() + " failure codes " + w[2]};
    }
    if (cmd == "state") {
        CSimNode* n = needNode(2);
        if (!n)
            return error("usage: state NODE");
        const auto& c = n->Counters();
        char buf[384];
        std::snprintf(buf, sizeof buf,
                      "%s: %s (state %u), selected %s, muted %s, failcodes %s, winks %u, xmit_errors %u, "
                      "timeouts %u, rcv_full %u, lost %u, missed %u, retries %u, late_acks %u, collisions %u, "
                      "backlog_overflows %u",
                      n->Name().c_str(), StateText(n->ReportedState()), n->ReportedState(),
                      n->Selected() ? "yes" : "no", n->muted ? "yes" : "no", n->failCodes ? "on" : "off", n->winkCount,
                      c.xmitErrors, c.timeouts, c.rcvFull, c.lost, c.missed, c.retries, c.lateAcks, c.collisions,
                      c.backlogOverflows);
        std::vector<std::string> out{buf};
        for (int d = 0; d < 2; ++d) {
            const DomainEntry e = n->Domain(d);
            if (e.inUse)
                out.push_back("  domain " + std::to_string(d) + ": [" + e.domain.Text() + "] " +
                              std::to_string(e.subnet) + "/" + std::to_string(e.node));
        }
        for (int i = 0; i < n->NvCount(); ++i) {
            // The name list can be shorter than the NV table, so it is checked before each access.
            const std::string name = static_cast<size_t>(i) < n->NvNames().size() ? n->NvNames()[i] : "";
            char nv[128];
            std::snprintf(nv, sizeof nv, "  nv %d %s %s sel %04X = ", i, name.empty() ? "-" : name.c_str(),
                          n->NvIsOutput(i) ? "out" : "in", n->NvSelector(i));
            out.push_back(nv + HexBytes(n->NvValue(i)));
        }
        return out;
    }
    if (cmd == "traffic") {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
            return error("usage: traffic on|off");
        m_trafficOn = w[1] == "on";
        return std::vector<std::string>{"traffic " + w[1]};
    }
    if (cmd == "reset") {
        CSimNode* n = w.size() == 3 ? FindNode(w[1]) : nullptr;
        // 0 stands for an unknown word or a wrong count and is refused below; the others are the
        // reset causes handed to the node.
        const uint8_t cause = w.size() != 3        ? 0
                              : w[2] == "power"    ? 0x01
                              : w[2] == "external" ? 0x02
                              : w[2] == "watchdog" ? 0x0C
                                                   : 0;
        if (!n || !cause)
            return error("usage: reset NODE power|external|watchdog");
        n->Reset(cause);
        return std::vector<std::string>{n->Name() + " reset (" + w[2] + ")"};
    }
    if (cmd == "clock" && w.size() == 1) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "channel time %.6f s, curve time %.6f s, at %s",
                      static_cast<double>(m_nowUs) / 1e6, CurveTime(), TimeOfDay(m_nowUs).c_str());
        return std::vector<std::string>{buf};
    }
    if (cmd == "transactions") {
        if (w.size() == 2 && w[1] == "clear") {
            // Only hides the records. They stay in the log, since running transactions and late
            // answers still need them. One running now stays hidden after it ends, as its number
            // is below the mark.
            m_txShownFrom = m_txSerial + 1;
            return std::vector<std::string>{"transactions cleared"};
        }
        size_t last = SIZE_MAX;
        // Up to six digits, so the conversion cannot overflow. Without a number, SIZE_MAX shows
        // all.
        if (w.size() == 2 && !w[1].empty() && w[1].size() < 7 && std::all_of(w[1].begin(), w[1].end(), ::isdigit))
            last = std::stoul(w[1]);
        else if (w.size() != 1)
            return error("usage: transactions [N] | transactions clear");
        return TxLogText(last);
    }
    if (cmd == "noise") {
        if (w.size() == 2 && w[1] == "off") {
            // Ends the present burst only; those of the network file's noise go on.
            m_noiseUntilUs = 0;
            return std::vector<std::string>{"noise off"};
        }
        long ms = -1;
        // Eight digits fit a long of 32 bits as well. A 0 passes here and is refused below.
        if (w.size() == 2 && !w[1].empty() && w[1].size() < 9 && std::all_of(w[1].begin(), w[1].end(), ::isdigit))
            ms = std::stol(w[1]);
        if (ms <= 0)
            return error("usage: noise MS (1..99999999) | noise off");
        // Sets the end anew, so a shorter burst given during a longer one cuts it. How many frames
        // suffer depends on the burst rate of the network file.
        m_noiseUntilUs = m_nowUs + 1000ull * static_cast<uint64_t>(ms);
        return std::vector<std::string>{"noise burst " + w[1] + " ms"};
    }
    if (cmd == "rate") {
        double v = -1;
        if (w.size() == 2) {
            // std::stod throws for text that is no number and for one out of range; both end in
            // the usage message.
            try {
                v = std::stod(w[1]);
            } catch (const std::exception&) {
                v = -1;
            }
        }
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(v >= 0 && v <= 1000))
            return error("usage: rate X (0..1000, 1 = as the network file says)");
        // Relative to the file's scale and not to the present one, so repeating a command does not
        // add up. It takes the place of the factor from the options, and 0 stops the traffic.
        m_trafficScale = m_spec.trafficScale * v;
        char buf[64];
        std::snprintf(buf, sizeof buf, "traffic rate %g", v);
        return std::vector<std::string>{buf};
    }
    return std::nullopt;
}

}  // namespace

// Loads the network named in the options, or the demo network if no file is named, and builds the
// channel from it. On failure it returns null with the reason in error; on success error is empty.
std::unique_ptr<CSimChannel> CreateSimChannel(const ChannelOptions& options, std::string& error)
{
    error.clear();
    NetworkSpec desc;
    if (options.networkFile.empty()) {
        if (!ParseNetwork(DemoNetworkJson(), desc, error)) {
            error = "built-in network: " + error;
            return nullptr;
        }
    } else if (!LoadNetworkFile(options.networkFile, desc, error)) {
        return nullptr;
    }
    // A negative CRC error rate passes, as the constructor takes it to mean the network file's
    // rate.
    if (options.trafficScale < 0 || options.crcErrorRate > 1) {
        error = "traffic scale must not be negative and the CRC error rate must lie in 0..1";
        return nullptr;
    }
    return std::make_unique<CChannel>(desc, options);
}

}  // namespace kuvsim
