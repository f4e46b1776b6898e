#pragma once
// The link to the analyzer device. CSerialLink (serial analyzer) and CDriverLink (driver
// interface) implement it; everything else uses the analyzer only through this class.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CClock;
class CLON_Packet;

// The analyzer's status block as the last status refresh delivered it.
struct CLinkStatus {
    uint8_t recording = 0;  // 1 while the analyzer records
    uint8_t filters = 0;    // non-zero while the filter table is in force
    uint8_t status2 = 0;    // kept, not interpreted
    uint8_t status3 = 0;
    uint16_t packetsInBuffer = 0;
    uint16_t packetsToTrigger = 0;  // 0 when no trigger has occurred
    uint16_t packetCounter = 0;     // wraps at 65536
    uint16_t spare = 0;
    uint32_t analyzerTime = 0;  // serial link: timer ticks; driver link: ms
};

enum class EDeviceKind : int32_t { Serial = 0, Driver = 1, None = 2 };

class CAnalyzerLink {
public:
    // A local network-management request to the analyzer's own node, installed by the
    // transaction layer: the request bytes in buffer[0..length), the response (response
    // code first) replaces them; returns the response length, 0 on failure. capacity is
    // the size of buffer.
    using LocalRequestFn = std::function<uint16_t(uint8_t* buffer, uint16_t length, size_t capacity)>;
    // The analyzer node preparation, installed by the layer that owns it.
    using PrepareNodeFn = std::function<void(CAnalyzerLink& link)>;

    explicit CAnalyzerLink(CClock& clock);
    virtual ~CAnalyzerLink();
    CAnalyzerLink(const CAnalyzerLink&) = delete;
    CAnalyzerLink& operator=(const CAnalyzerLink&) = delete;

    // --- virtual operations ---------------------------------------------------------
    virtual void Reopen() {}
    // Turns the reply that FetchPacket left in its buffer (replyLength bytes) into a new
    // packet with the given number; nullptr when the record cannot be a packet.
    virtual std::unique_ptr<CLON_Packet> CreatePacket(int32_t number, const uint8_t* reply, size_t replyLength) = 0;
    // Packets per second between the two most recent status refreshes.
    virtual uint32_t GetPacketRate();
    // Sends the command frame in buffer and puts the reply (length field and data) in its
    // place. buffer must hold the command frame and maxReply + 2 bytes. Returns the reply
    // byte count, 0 on failure.
    virtual size_t Exchange(uint8_t* buffer, size_t maxReply) = 0;
    // Copies up to maxLength bytes of 6-byte Neuron IDs; returns the number of IDs.
    virtual size_t ReadIdList(uint8_t* destination, size_t maxLength);
    virtual bool ClearFilters() = 0;
    virtual uint32_t GetFetchBatch() { return 500; }
    // message: application-buffer form (byte 0 command/queue, byte 1 count c, c bytes);
    // capacity is the size of the message buffer, which must hold 2 + c bytes.
    virtual bool SendNetMessage(const uint8_t* message, size_t capacity) = 0;
    // One packet record into buffer (which must hold maxReply + 2 bytes); returns the
    // reply byte count (length field and record), 0 on failure.
    virtual size_t FetchPacket(uint8_t* buffer, size_t maxReply) = 0;
    // 0 failure, 1 nothing waiting, otherwise the number of message bytes placed in
    // buffer (application-buffer form). capacity is the size of buffer.
    virtual int ReceiveNetMessage(uint8_t* buffer, size_t capacity, uint32_t timeoutMs) = 0;
    // The frame exchange: sends the command frame, receives the reply into reply (which
    // must hold maxReply + 2 bytes). Returns the bytes received, 0 on failure.
    virtual size_t TransferFrame(const uint8_t* outgoing, uint8_t* reply, size_t maxReply) = 0;
    virtual bool GetStatus(bool force);
    // Whether GetStatus(false) would talk to the analyzer now (its last answer is too
    // old); false when it answers from that.
    virtual bool StatusNeedsExchange() const { return false; }
    virtual bool StopRecording() = 0;
    virtual std::string Identify() { return "Unknown device"; }
    virtual bool Open() { return true; }
    // startTime: calendar time in whole seconds.
    virtual bool Start(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t startTime) = 0;

    // --- non-virtual operations -----------------------------------------------------
    bool IsConnected() const { return m_connected; }
    bool SetConnected(bool flag);
    bool IsRecording() const { return m_status.recording != 0; }
    EDeviceKind GetDeviceKind() const { return m_deviceKind; }
    // Open; when it succeeded, ReadOwnNeuronId. Returns the result of Open.
    bool Initialize();
    // Local request 6D 01 00 00 06 through the installed transaction layer.
    bool ReadOwnNeuronId();
    void GetOwnNeuronId(uint8_t* destination) const;
    const std::array<uint8_t, 6>& OwnNeuronId() const { return m_ownNeuronId; }
    std::string GetOwnNeuronIdText() const;
    // mode 0, 1 or 2 (2 = transaction analysis: two filter commands, then mode 1).
    bool StartRecording(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t startTime);
    // Runs the installed analyzer node preparation; nothing without one.
    void PrepareAnalyzerNode();

    void SetLocalRequest(LocalRequestFn fn) { m_localRequest = std::move(fn); }
    const LocalRequestFn& GetLocalRequest() const { return m_localRequest; }
    void SetPrepareAnalyzerNode(PrepareNodeFn fn) { m_prepareNode = std::move(fn); }

    const CLinkStatus& GetStatusBlock() const { return m_status; }
    uint32_t GetLastStatusTime() const { return m_lastStatusTime; }

    // The link lock: held around every exchange and, by the transaction layer, around a
    // whole transaction. Re-entrant.
    std::recursive_mutex& GetLock() { return m_lock; }

    CClock& GetClock() const { return m_clock; }

    // What the last failed exchange was and how it failed ("no reply to the status
    // request"); empty before any failure.
    const std::string& GetFailure() const { return m_failure; }

    // A point in time (the clock's ticks) that no exchange runs past while it is set:
    // the transaction layer sets it for a whole transaction. An exchange cut short by it
    // fails without losing the line (the next command throws away the rest of the reply).
    void SetExchangeDeadline(std::optional<uint32_t> tick) { m_exchangeDeadline = tick; }
    std::optional<uint32_t> GetExchangeDeadline() const { return m_exchangeDeadline; }

    // The trace hook: one line per notable event of the link (input thrown away before a
    // command, failed exchanges). Nothing is traced without a hook.
    using TraceFn = std::function<void(const std::string& line)>;
    void SetTrace(TraceFn fn) { m_trace = std::move(fn); }
    // One line to the trace hook (the transaction layer traces what it throws away too).
    void Trace(const std::string& line) const
    {
        if (m_trace)
            m_trace(line);
    }

    // The tag of the next network-management transaction. It rotates through 0-15, so a
    // late answer of a transaction given up on does not carry the tag of the one after it.
    uint8_t NextTransactionTag()
    {
        const uint8_t tag = m_nextTag;
        m_nextTag = static_cast<uint8_t>((m_nextTag + 1) & 0x0F);
        return tag;
    }

protected:
    // The rate of GetPacketRate with the given time base (ticks or ms per second).
    uint32_t PacketRate(uint32_t timeBase);
    // Records a failure (and traces it).
    void Failed(std::string text);

    CClock& m_clock;
    std::recursive_mutex m_lock;
    CLinkStatus m_status;
    uint16_t m_ratePacketCounter = 0;
    uint32_t m_rateAnalyzerTime = 0;
    std::array<uint8_t, 6> m_ownNeuronId{};
    bool m_connected = false;
    uint32_t m_lastStatusTime = 0;
    EDeviceKind m_deviceKind = EDeviceKind::None;
    std::string m_failure;
    std::optional<uint32_t> m_exchangeDeadline;

private:
    TraceFn m_trace;
    uint8_t m_nextTag = 0;
    LocalRequestFn m_localRequest;
    PrepareNodeFn m_prepareNode;
};

// Sets a link's exchange deadline for a scope (never later than one already set) and
// restores the one before.
class CExchangeDeadline {
public:
    CExchangeDeadline(CAnalyzerLink& link, uint32_t tick);
    ~CExchangeDeadline() { m_link.SetExchangeDeadline(m_previous); }
    CExchangeDeadline(const CExchangeDeadline&) = delete;
    CExchangeDeadline& operator=(const CExchangeDeadline&) = delete;

private:
    CAnalyzerLink& m_link;
    std::optional<uint32_t> m_previous;
};
