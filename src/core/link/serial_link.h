#pragma once
// CSerialLink: the serial analyzer on a serial port, spoken to in command and reply
// frames with paced reply bytes.

#include "core/link/analyzer_link.h"
#include "core/link/serial_port.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CProfile;

class CSerialLink : public CAnalyzerLink {
public:
    static constexpr int kOpenBaud = 19200;
    static constexpr uint32_t kReplyTimeoutMs = 1000;
    static constexpr uint32_t kStatusCacheMs = 800;
    static constexpr uint32_t kRateSwitchDelayMs = 200;
    static constexpr uint32_t kOpenSettleMs = 50;
    static constexpr uint64_t kStartTimeOffsetMs = 2144448000000ull;  // 24820 days
    // Messages read away at most before the first network message after a lost reply.
    static constexpr int kMaxStaleMessages = 256;
    // The purge of stale input before the identification request ends within this time;
    // a line that keeps sending fails the connection.
    static constexpr uint32_t kPurgeLimitMs = 200;
    // Input waiting before a command frame is thrown away (it answers nothing this link
    // asked for); this much of it in one go is a device that floods the line.
    static constexpr size_t kMaxDiscardBytes = 65536;
    // Bytes beyond those a reply was asked for are read until the line is quiet this long,
    // then the unasked frame among them is looked for.
    static constexpr uint32_t kQuietMs = 20;
    // What is skipped inside a reply: a status block with its length field.
    static constexpr size_t kUnaskedFrameBytes = 17;

    // Creates the transport for a device path at a baud rate; nullptr when it cannot
    // be opened. The default opens a CSerialPort.
    using TransportFactory = std::function<std::unique_ptr<CByteTransport>(const std::string& path, int baud)>;

    CSerialLink(CProfile& profile, CClock& clock);
    ~CSerialLink() override;

    // Open the given device path instead of the port named by "COM" (for --port).
    void SetDevicePath(const std::string& path) { m_devicePath = path; }
    // Overrides "BAUDRATE" (0: read the profile).
    void SetBaudOverride(int baud) { m_baudOverride = baud; }
    void SetTransportFactory(TransportFactory factory) { m_factory = std::move(factory); }

    // The device path of port COMn: profile key "PORTn", else /dev/ttyS(n-1).
    static std::string PortPath(const CProfile& profile, int com);
    // The divisor told to the analyzer for a configured rate; *effective receives the rate
    // of the row used (a rate outside the table uses the 115200 row).
    static uint8_t BaudDivisor(int baud, int* effective = nullptr);
    // Start-time value of the start command for a time of day in whole seconds.
    static uint64_t StartTicks(uint32_t secondsOfDay, uint16_t numerator, uint16_t denominator);
    // Builds a command frame (command byte, length field, data) into out; returns its size.
    static size_t BuildFrame(uint8_t command, const uint8_t* data, size_t count, uint8_t* out);
    // Total length of a command frame from its first bytes.
    static size_t FrameLength(const uint8_t* frame);

    // --- CAnalyzerLink ---------------------------------------------------------------
    void Reopen() override;
    std::unique_ptr<CLON_Packet> CreatePacket(int32_t number, const uint8_t* reply, size_t replyLength) override;
    uint32_t GetPacketRate() override;
    size_t Exchange(uint8_t* buffer, size_t maxReply) override;
    size_t ReadIdList(uint8_t* destination, size_t maxLength) override;
    bool ClearFilters() override;
    uint32_t GetFetchBatch() override;
    bool SendNetMessage(const uint8_t* message, size_t capacity) override;
    size_t FetchPacket(uint8_t* buffer, size_t maxReply) override;
    int ReceiveNetMessage(uint8_t* buffer, size_t capacity, uint32_t timeoutMs) override;
    size_t TransferFrame(const uint8_t* outgoing, uint8_t* reply, size_t maxReply) override;
    bool GetStatus(bool force) override;
    bool StatusNeedsExchange() const override;
    bool StopRecording() override;
    std::string Identify() override;
    bool Open() override;
    bool Start(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t startTime) override;

    bool HasPort() const { return m_port != nullptr; }
    const std::string& GetPortName() const { return m_portName; }
    const std::string& GetOpenError() const { return m_openError; }
    int GetBaudRate() const { return m_baudRate; }
    uint8_t GetBaudDivisor() const { return m_baudDivisor; }
    uint16_t GetTickNumerator() const { return m_tickNumerator; }
    uint16_t GetTickDenominator() const { return m_tickDenominator; }
    uint32_t GetTicksPerSecond() const { return m_ticksPerSecond; }
    // Bytes thrown away before command frames since the link was created.
    uint64_t GetDiscardedBytes() const { return m_discardedBytes; }
    // The last complete exchange: its time from the command to the last reply byte
    // divided by the reply bytes (each of them a round trip), in microseconds; 0 before one.
    uint32_t GetMeanRoundTripUs() const { return m_meanRoundTripUs; }
    // What a command frame asks for, for messages ("status request").
    static std::string CommandName(uint8_t command);
    // The bytes of a reply (got, of which asked were asked for, the first asked - 1 of them
    // one by one) without the one unasked status block that came after those; nothing
    // when there is none, or more than one reading. The result may lack the last byte asked
    // for, when it is still on its way.
    static std::optional<std::vector<uint8_t>> WithoutUnaskedFrame(const std::vector<uint8_t>& got, size_t asked);
    // Tick <-> millisecond conversion with the current tick rate.
    uint64_t TicksToMs(uint64_t ticks) const;
    uint64_t MsToTicks(uint64_t ms) const;

private:
    enum class EReply { Complete, Failed, Mixed };
    // Reads the reply to command into got, pacing it. Mixed: bytes came unasked that no
    // reading of the framing tells from the reply (they were read until the line fell quiet).
    EReply ReceiveReply(uint8_t command, std::vector<uint8_t>& got, size_t maxReply, uint32_t deadline, bool capped);
    // Appends what arrives, waiting until deadline for a first byte; false on time-out.
    bool ReadMore(std::vector<uint8_t>& got, uint32_t deadline);
    void ReadUntilQuiet(std::vector<uint8_t>& got, uint32_t deadline);
    // Reads the bytes still owed by a reply cut short, before the next command; false when
    // the transaction's deadline passes first.
    bool AwaitOwedBytes(uint8_t command);
    // Gives the line up after a failed reply to command; what tells how it failed.
    void LoseReply(uint8_t command, const std::string& what);
    // Reads stale input until the line is quiet for a millisecond; false when it is
    // not quiet within kPurgeLimitMs.
    bool PurgeStaleInput();
    // Data count of a reply that starts at reply[0].
    static size_t ReplyDataCount(const uint8_t* reply, size_t received);
    bool InformationRequest(std::string& text);

    CProfile& m_profile;
    std::unique_ptr<CByteTransport> m_port;
    TransportFactory m_factory;
    std::string m_devicePath;
    std::string m_portName;
    std::string m_openError;
    int m_baudOverride = 0;
    int m_baudRate = 115200;
    uint8_t m_baudDivisor = 1;
    uint16_t m_tickNumerator = 3125;
    uint16_t m_tickDenominator = 48;
    uint32_t m_ticksPerSecond = 65104;
    // A reply was lost, late or refused: messages of a transaction given up on may still
    // wait in the analyzer.
    bool m_replyLost = false;
    // Bytes of a reply cut short by a deadline that the analyzer still sends.
    size_t m_owedBytes = 0;
    uint64_t m_discardedBytes = 0;
    uint32_t m_meanRoundTripUs = 0;
};
