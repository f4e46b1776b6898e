#include "core/link/serial_link.h"

#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/packet/lon_packet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool Later(uint32_t now, uint32_t deadline)
{
    return static_cast<int32_t>(now - deadline) > 0;
}

// Length of the frame (length field and data) whose length field starts at bytes[at];
// 0 while that field is not all there.
size_t FrameAt(const std::vector<uint8_t>& bytes, size_t at)
{
    if (at >= bytes.size())
        return 0;
    if (!(bytes[at] & 0x80))
        return 1u + bytes[at];
    if (at + 1 >= bytes.size())
        return 0;
    return 2u + ((static_cast<size_t>(bytes[at] & 0x7F) << 8) | bytes[at + 1]);
}

// Commands whose reply may be asked for again without changing anything in the analyzer.
bool IsRepeatable(uint8_t command)
{
    return command == 0x43 || command == 0x7F || command == 0x91 || command == 0x20;
}

std::string Bytes(size_t n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

CSerialLink::CSerialLink(CProfile& profile, CClock& clock) : CAnalyzerLink(clock), m_profile(profile)
{
    m_deviceKind = EDeviceKind::Serial;
    m_factory = [this](const std::string& path, int baud) -> std::unique_ptr<CByteTransport> {
        auto port = std::make_unique<CSerialPort>();
        if (!port->Open(path, baud)) {
            m_openError = port->GetLastError();
            return nullptr;
        }
        return port;
    };
}

CSerialLink::~CSerialLink() = default;

std::string CSerialLink::PortPath(const CProfile& profile, int com)
{
    std::string path = profile.GetString(profile_keys::PortKey(com), "");
    if (!path.empty())
        return path;
    return "/dev/ttyS" + std::to_string(com - 1);
}

uint8_t CSerialLink::BaudDivisor(int baud, int* effective)
{
    int rate = 115200;
    uint8_t divisor = 1;
    switch (baud) {
    case 19200:
        rate = 19200;
        divisor = 6;
        break;
    case 38400:
        rate = 38400;
        divisor = 3;
        break;
    case 57600:
        rate = 57600;
        divisor = 2;
        break;
    default: break;  // 115200 and every value outside the table
    }
    if (effective)
        *effective = rate;
    return divisor;
}

uint64_t CSerialLink::StartTicks(uint32_t secondsOfDay, uint16_t numerator, uint16_t denominator)
{
    if (denominator == 0)
        return 0;
    const uint64_t ms = static_cast<uint64_t>(secondsOfDay) * 1000u + kStartTimeOffsetMs;
    return ms * numerator / denominator;
}

size_t CSerialLink::BuildFrame(uint8_t command, const uint8_t* data, size_t count, uint8_t* out)
{
    out[0] = command;
    if (!(command & 0x80))
        return 1;
    if (count > 32767)
        count = 32767;
    size_t at = 1;
    if (count < 128) {
        out[at++] = static_cast<uint8_t>(count);
    } else {
        out[at++] = static_cast<uint8_t>(0x80 | (count >> 8));
        out[at++] = static_cast<uint8_t>(count & 0xFF);
    }
    if (count)
        std::memmove(out + at, data, count);
    return at + count;
}

size_t CSerialLink::FrameLength(const uint8_t* frame)
{
    if (!(frame[0] & 0x80))
        return 1;
    if (frame[1] & 0x80)
        return 3 + ((static_cast<size_t>(frame[1] & 0x7F) << 8) | frame[2]);
    return 2 + frame[1];
}

size_t CSerialLink::ReplyDataCount(const uint8_t* reply, size_t received)
{
    if (received == 0)
        return 0;
    if (reply[0] & 0x80)
        return received >= 2 ? ((static_cast<size_t>(reply[0] & 0x7F) << 8) | reply[1]) : 0;
    return reply[0];
}

uint64_t CSerialLink::TicksToMs(uint64_t ticks) const
{
    if (m_tickNumerator == 0)
        return 0;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(ticks) * m_tickDenominator) / m_tickNumerator);
}

uint64_t CSerialLink::MsToTicks(uint64_t ms) const
{
    if (m_tickDenominator == 0)
        return 0;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(ms) * m_tickNumerator) / m_tickDenominator);
}

// ---- port ----------------------------------------------------------------------------

bool CSerialLink::Open()
{
    m_port.reset();
    m_openError.clear();
    int com = m_profile.GetInt(profile_keys::kCom, 1);
    if (!m_devicePath.empty()) {
        m_portName = m_devicePath;
    } else {
        m_portName = PortPath(m_profile, com);
    }
    const int configured = m_baudOverride ? m_baudOverride : m_profile.GetInt(profile_keys::kBaudRate, 115200);
    m_baudDivisor = BaudDivisor(configured, &m_baudRate);
    m_port = m_factory ? m_factory(m_portName, kOpenBaud) : nullptr;
    if (!m_port) {
        if (m_openError.empty())
            m_openError = m_portName + ": cannot be opened";
        return false;
    }
    // A device that resets its line when the port opens may drop what arrives at once.
    m_clock.SleepMs(kOpenSettleMs);
    return true;
}

void CSerialLink::Reopen()
{
    m_port.reset();
    Initialize();
}

// ---- frame exchange ------------------------------------------------------------------

bool CSerialLink::ReadMore(std::vector<uint8_t>& got, uint32_t deadline)
{
    uint8_t chunk[256];
    for (;;) {
        const uint32_t now = m_clock.TickMs();
        if (Later(now, deadline))
            return false;
        const int wait = static_cast<int>(deadline - now) + 1;
        const size_t n = m_port->Read(chunk, sizeof chunk, wait);
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
            return true;
        }
        if (m_port->IsBroken())
            return false;
    }
}

bool CSerialLink::AwaitOwedBytes(uint8_t command)
{
    if (m_owedBytes == 0)
        return true;
    // On a loaded machine or a slow line they come late, but they come: read before the
    // command, they would be taken for the first bytes of its reply.
    uint32_t deadline = m_clock.TickMs() + kReplyTimeoutMs;
    const bool capped = m_exchangeDeadline && Later(deadline, *m_exchangeDeadline);
    if (capped)
        deadline = *m_exchangeDeadline;
    std::vector<uint8_t> owed;
    while (owed.size() < m_owedBytes && ReadMore(owed, deadline)) {}
    m_discardedBytes += owed.size();
    if (owed.size() >= m_owedBytes) {
        m_owedBytes = 0;
        Trace("discarded the " + Bytes(owed.size()) + " of the reply cut short by the deadline before the " +
              CommandName(command) + " (" + std::to_string(m_discardedBytes) + " in all)");
        return true;
    }
    m_owedBytes -= owed.size();
    if (capped && !m_port->IsBroken()) {
        Failed("the transaction's deadline passed before the " + CommandName(command));
        return false;
    }
    // Not within a reply's time: the analyzer dropped them.
    m_owedBytes = 0;
    return true;
}

void CSerialLink::ReadUntilQuiet(std::vector<uint8_t>& got, uint32_t deadline)
{
    uint8_t chunk[256];
    while (got.size() < kMaxDiscardBytes && !Later(m_clock.TickMs(), deadline)) {
        const size_t n = m_port->Read(chunk, sizeof chunk, static_cast<int>(kQuietMs));
        if (n == 0)
            return;
        got.insert(got.end(), chunk, chunk + n);
    }
}

std::optional<std::vector<uint8_t>> CSerialLink::WithoutUnaskedFrame(const std::vector<uint8_t>& got, size_t asked)
{
    if (asked == 0 || got.size() < asked)
        return std::nullopt;
    // The first asked - 1 bytes came one for each byte asked for; the unasked frame came
    // with the read after them, before the byte asked for last or after it. First with
    // every asked-for byte here, then with the last one still on its way.
    for (size_t missing = 0; missing <= 1; ++missing) {
        std::optional<std::vector<uint8_t>> found;
        for (size_t at = asked - 1; at <= asked - missing && at < got.size(); ++at) {
            // Only a status block is known to come unasked; shorter frames are too easily
            // made of a reply byte and stray bytes after it.
            const size_t length = FrameAt(got, at);
            if (length != kUnaskedFrameBytes || at + length > got.size() || got.size() - length + missing != asked)
                continue;
            std::vector<uint8_t> rest(got.begin(), got.begin() + static_cast<long>(at));
            rest.insert(rest.end(), got.begin() + static_cast<long>(at + length), got.end());
            // What is left must be the start of a reply that the pacing so far fits.
            const size_t total = FrameAt(rest, 0);
            if (total != 0 && total < asked)
                continue;
            if (found && *found != rest)
                return std::nullopt;  // two readings: nothing tells which is the reply
            found = std::move(rest);
        }
        if (found)
            return found;
    }
    return std::nullopt;
}

std::string CSerialLink::CommandName(uint8_t command)
{
    switch (command) {
    case 0x7F: return "identification request";
    case 0x91: return "tick-rate request";
    case 0x11: return "rate hand-over";
    case 0x80: return "rate switch";
    case 0x43: return "status request";
    case 0x41: return "packet fetch";
    case 0x44: return "ID-list read";
    case 0x20: return "stop command";
    case 0xA0: return "start command";
    case 0xA1: return "filter command";
    case 0x90: return "network message send";
    case 0x10: return "network message receive";
    default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "command %02X", command);
    return text;
}

void CSerialLink::LoseReply(uint8_t command, const std::string& what)
{
    m_replyLost = true;
    SetConnected(false);
    Failed(what + " " + CommandName(command));
}

size_t CSerialLink::TransferFrame(const uint8_t* outgoing, uint8_t* reply, size_t maxReply)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_port || !m_connected || !outgoing || !reply)
        return 0;

    // A new command abandons any reply still on its way: what waits now is never taken
    // as this command's reply.
    const uint8_t command = outgoing[0];
    if (!AwaitOwedBytes(command))
        return 0;
    const size_t stale = m_port->DiscardInput(kMaxDiscardBytes);
    if (stale > 0) {
        m_discardedBytes += stale;
        Trace("discarded " + Bytes(stale) + " waiting before the " + CommandName(command) + " (" +
              std::to_string(m_discardedBytes) + " in all)");
        if (stale >= kMaxDiscardBytes) {
            LoseReply(command, "the analyzer floods the line with unasked data before the");
            return 0;
        }
    }

    for (int attempt = 0;; ++attempt) {
        uint32_t deadline = m_clock.TickMs() + kReplyTimeoutMs;
        bool capped = false;
        if (m_exchangeDeadline && Later(deadline, *m_exchangeDeadline)) {
            deadline = *m_exchangeDeadline;
            capped = true;
            if (Later(m_clock.TickMs(), deadline)) {
                Failed("the transaction's deadline passed before the " + CommandName(command));
                return 0;
            }
        }
        const auto sent = std::chrono::steady_clock::now();
        m_port->Write(outgoing, FrameLength(outgoing));
        std::vector<uint8_t> got;
        switch (ReceiveReply(command, got, maxReply, deadline, capped)) {
        case EReply::Complete: {
            const auto us =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent);
            m_meanRoundTripUs =
                static_cast<uint32_t>(us.count() / static_cast<long long>(std::max<size_t>(got.size(), 1)));
            std::memcpy(reply, got.data(), got.size());
            return got.size();
        }
        case EReply::Failed: return 0;
        case EReply::Mixed: break;
        }
        // The line is quiet again, and the command asked again gets a reply of its own.
        if (attempt == 0 && IsRepeatable(command)) {
            Trace("asking again for the " + CommandName(command));
            continue;
        }
        LoseReply(command, "unasked bytes that could not be told apart from the reply to the");
        return 0;
    }
}

CSerialLink::EReply CSerialLink::ReceiveReply(uint8_t command, std::vector<uint8_t>& got, size_t maxReply,
                                              uint32_t deadline, bool capped)
{
    // The analyzer sends the first byte for the command and one more for each pacing
    // byte: anything beyond what was asked for came unasked.
    const uint8_t pace = 0x00;
    size_t asked = 1;

    // A reply cut short by the transaction's deadline leaves the line usable: the bytes
    // asked for and not yet received are still owed.
    auto lose = [&](const std::string& what) {
        if (capped && !m_port->IsBroken() && Later(m_clock.TickMs(), deadline)) {
            m_replyLost = true;
            m_owedBytes = asked - got.size();
            Failed("the transaction's deadline passed during the reply to the " + CommandName(command));
        } else {
            LoseReply(command, what);
        }
        return EReply::Failed;
    };
    for (;;) {
        while (got.size() < asked) {
            if (ReadMore(got, deadline))
                continue;
            if (got.empty())
                return lose("no reply to the");
            const size_t total = FrameAt(got, 0);
            if (total == 0)
                return lose("length field cut off in the reply to the");
            const size_t field = (got[0] & 0x80) ? 2 : 1;
            return lose("reply cut off after " + std::to_string(got.size() - field) + " of " +
                        std::to_string(total - field) + " bytes to the");
        }
        if (got.size() > asked) {
            ReadUntilQuiet(got, deadline);
            std::optional<std::vector<uint8_t>> rest = WithoutUnaskedFrame(got, asked);
            if (!rest) {
                m_discardedBytes += got.size();
                Trace("threw away the " + Bytes(got.size()) + " received: unasked bytes mixed into the reply to the " +
                      CommandName(command) + " (" + std::to_string(m_discardedBytes) + " in all)");
                return EReply::Mixed;
            }
            const size_t skipped = got.size() - rest->size();
            m_discardedBytes += skipped;
            Trace("skipped an unasked frame of " + Bytes(skipped) + " inside the reply to the " + CommandName(command) +
                  " (" + std::to_string(m_discardedBytes) + " in all)");
            got = std::move(*rest);
            continue;
        }
        const size_t total = FrameAt(got, 0);
        if (total != 0) {
            const size_t n = total - ((got[0] & 0x80) ? 2 : 1);
            if (n > maxReply) {
                LoseReply(command, "a reply of " + std::to_string(n) + " bytes (at most " + std::to_string(maxReply) +
                                       ") to the");
                return EReply::Failed;
            }
            if (asked == total)
                return EReply::Complete;
        }
        m_port->Write(&pace, 1);
        ++asked;
    }
}

size_t CSerialLink::Exchange(uint8_t* buffer, size_t maxReply)
{
    return TransferFrame(buffer, buffer, maxReply);
}

// ---- connection ----------------------------------------------------------------------

bool CSerialLink::PurgeStaleInput()
{
    const uint32_t deadline = m_clock.TickMs() + kPurgeLimitMs;
    uint8_t scratch[100];
    size_t purged = 0;
    for (;;) {
        const size_t n = m_port->Read(scratch, sizeof scratch, 1);
        if (n == 0)
            break;
        purged += n;
        if (Later(m_clock.TickMs(), deadline))
            return false;
    }
    if (purged > 0) {
        m_discardedBytes += purged;
        Trace("discarded " + std::to_string(purged) + (purged == 1 ? " byte" : " bytes") +
              " of stale input before the identification request");
    }
    return true;
}

bool CSerialLink::InformationRequest(std::string& text)
{
    text.clear();
    Failed(std::string());
    SetConnected(true);
    m_tickNumerator = 3125;
    m_tickDenominator = 48;
    m_ticksPerSecond = 65104;
    m_owedBytes = 0;  // the purge reads them
    if (!PurgeStaleInput()) {
        SetConnected(false);
        Failed("the line did not fall quiet within " + std::to_string(kPurgeLimitMs) +
               " ms before the identification request");
        return false;
    }

    uint8_t buffer[256 + 2] = {0x7F};
    size_t got = Exchange(buffer, 256);
    if (got == 0)
        return false;
    size_t n = ReplyDataCount(buffer, got);
    if (n == 0)
        return true;
    const uint8_t* data = buffer + (got - n);
    for (size_t i = 0; i < n && i < 10 && data[i] != 0; ++i)
        text.push_back(static_cast<char>(data[i]));

    uint8_t rate[256 + 2] = {0x91, 0x02, 0xEE, 0x00};
    got = Exchange(rate, 256);
    if (got == 0)
        return false;
    n = ReplyDataCount(rate, got);
    if (n == 0)
        return true;
    if (n != 4) {
        SetConnected(false);
        Failed("a reply of " + std::to_string(n) + " bytes (4 expected) to the tick-rate request");
        return false;
    }
    const uint8_t* r = rate + (got - n);
    const uint16_t numerator = static_cast<uint16_t>((r[0] << 8) | r[1]);
    const uint16_t denominator = static_cast<uint16_t>((r[2] << 8) | r[3]);
    if (numerator == 0 || denominator == 0) {
        // a zero rate would make every time conversion divide by zero
        SetConnected(false);
        Failed("a zero tick rate in the reply to the tick-rate request");
        return false;
    }
    m_tickNumerator = numerator;
    m_tickDenominator = denominator;
    m_ticksPerSecond = static_cast<uint32_t>(static_cast<uint32_t>(numerator) * 1000u / denominator);
    return true;
}

std::string CSerialLink::Identify()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_port) {
        SetConnected(false);
        return "Port not free";
    }
    m_port->SetBaudRate(kOpenBaud);
    std::string text;
    if (!InformationRequest(text))
        return "Communication failed";
    if (text.empty()) {
        SetConnected(false);
        Failed("an empty reply to the identification request");
        return "Communication failed";
    }
    uint8_t buffer[16 + 2] = {0x11};
    Exchange(buffer, 16);
    uint8_t rate[16 + 2] = {0x80, 0x01, m_baudDivisor};
    Exchange(rate, 16);
    m_port->SetBaudRate(m_baudRate);
    m_clock.SleepMs(kRateSwitchDelayMs);
    // Initialize asks for the node's ID before the line is up; ask again now.
    if (m_ownNeuronId == std::array<uint8_t, 6>{})
        ReadOwnNeuronId();
    PrepareAnalyzerNode();
    return text;
}

// ---- status --------------------------------------------------------------------------

bool CSerialLink::StatusNeedsExchange() const
{
    return m_port && m_connected && m_clock.TickMs() > m_lastStatusTime + kStatusCacheMs;
}

bool CSerialLink::GetStatus(bool force)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t now = m_clock.TickMs();
    if (!force && now <= m_lastStatusTime + kStatusCacheMs)
        return true;
    uint8_t buffer[256 + 2] = {0x43};
    const size_t got = Exchange(buffer, 256);
    if (got == 0) {
        m_lastStatusTime = 0;
        return false;
    }
    const size_t n = ReplyDataCount(buffer, got);
    if (n != 16) {
        m_lastStatusTime = 0;
        SetConnected(false);
        Failed("a status block of " + std::to_string(n) + " bytes (16 expected) in the reply to the status request");
        return false;
    }
    const uint8_t* d = buffer + (got - n);
    m_lastStatusTime = m_clock.TickMs();
    m_status.recording = d[0];
    m_status.filters = d[1];
    m_status.status2 = d[2];
    m_status.status3 = d[3];
    m_status.packetsInBuffer = static_cast<uint16_t>((d[4] << 8) | d[5]);
    m_status.packetsToTrigger = static_cast<uint16_t>((d[6] << 8) | d[7]);
    m_status.packetCounter = static_cast<uint16_t>((d[8] << 8) | d[9]);
    m_status.spare = static_cast<uint16_t>((d[10] << 8) | d[11]);
    m_status.analyzerTime = (static_cast<uint32_t>(d[12]) << 24) | (static_cast<uint32_t>(d[13]) << 16) |
                            (static_cast<uint32_t>(d[14]) << 8) | d[15];
    return true;
}

uint32_t CSerialLink::GetPacketRate()
{
    return PacketRate(m_ticksPerSecond);
}

uint32_t CSerialLink::GetFetchBatch()
{
    return m_baudDivisor ? 300u / m_baudDivisor : 300u;
}

// ---- commands ------------------------------------------------------------------------

size_t CSerialLink::FetchPacket(uint8_t* buffer, size_t maxReply)
{
    if (!buffer)
        return 0;
    buffer[0] = 0x41;
    return Exchange(buffer, maxReply);
}

size_t CSerialLink::ReadIdList(uint8_t* destination, size_t maxLength)
{
    if (!destination)
        return 0;
    std::vector<uint8_t> buffer(maxLength + 2);
    buffer[0] = 0x44;
    const size_t got = Exchange(buffer.data(), maxLength);
    if (got == 0)
        return 0;
    const size_t n = ReplyDataCount(buffer.data(), got);
    std::memcpy(destination, buffer.data() + (got - n), n);
    return n / 6;
}

bool CSerialLink::ClearFilters()
{
    uint8_t buffer[20 + 2] = {0xA1, 0x00};
    if (Exchange(buffer, 20) == 0)
        return false;
    m_status.filters = 0;  // until the next status says otherwise
    return true;
}

bool CSerialLink::StopRecording()
{
    uint8_t buffer[256 + 2] = {0x20};
    if (Exchange(buffer, 256) == 0)
        return false;
    m_status.recording = 0;
    return true;
}

bool CSerialLink::Start(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t startTime)
{
    const std::tm local = m_clock.ToLocalTime(startTime);
    const uint32_t seconds = static_cast<uint32_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec);
    const uint64_t ticks = StartTicks(seconds, m_tickNumerator, m_tickDenominator);
    uint8_t buffer[256 + 2] = {0xA0,
                               0x0B,
                               mode,
                               static_cast<uint8_t>(occurrences >> 8),
                               static_cast<uint8_t>(occurrences),
                               static_cast<uint8_t>(postTrigger >> 8),
                               static_cast<uint8_t>(postTrigger)};
    for (int i = 0; i < 6; ++i)
        buffer[7 + i] = static_cast<uint8_t>(ticks >> (8 * (5 - i)));
    return Exchange(buffer, 256) != 0;
}

bool CSerialLink::SendNetMessage(const uint8_t* message, size_t capacity)
{
    if (!message || capacity < 2)
        return false;
    const size_t c = message[1];
    if (c == 0 || capacity < 2 + c)
        return false;
    if (m_replyLost) {
        // The answers of a transaction given up on would be taken for this one's.
        uint8_t stale[256 + 2];
        for (int i = 0; i < kMaxStaleMessages && ReceiveNetMessage(stale, sizeof stale, 0) > 1; ++i) {}
        if (!m_connected)
            return false;
        m_replyLost = false;
    }
    uint8_t data[256];
    data[0] = message[0];
    std::memcpy(data + 1, message + 2, c);
    uint8_t buffer[258 + 2 + 1];
    BuildFrame(0x90, data, c + 1, buffer);
    return Exchange(buffer, 258) != 0;
}

int CSerialLink::ReceiveNetMessage(uint8_t* buffer, size_t capacity, uint32_t)
{
    if (!buffer)
        return 0;
    uint8_t reply[258 + 2] = {0x10};
    const size_t got = Exchange(reply, 258);
    if (got == 0)
        return 0;
    const size_t n = ReplyDataCount(reply, got);
    if (n == 0)
        return 1;
    // The count byte of the application-buffer form holds n - 1; a longer message, or
    // one that does not fit the caller's buffer, is not delivered.
    if (n > 256 || n + 1 > capacity)
        return 0;
    const uint8_t* data = reply + (got - n);
    buffer[0] = data[0];
    buffer[1] = static_cast<uint8_t>(n - 1);
    std::memcpy(buffer + 2, data + 1, n - 1);
    return static_cast<int>(n + 1);
}

std::unique_ptr<CLON_Packet> CSerialLink::CreatePacket(int32_t number, const uint8_t* reply, size_t replyLength)
{
    if (!reply || replyLength == 0)
        return nullptr;
    const size_t field = (reply[0] & 0x80) ? 2 : 1;
    if (replyLength < field)
        return nullptr;
    const size_t n = std::min(ReplyDataCount(reply, replyLength), replyLength - field);
    return CLON_Packet::FromSerialRecord(number, reply + field, n, m_tickNumerator, m_tickDenominator);
}
