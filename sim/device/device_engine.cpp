#include "sim/device/device_engine.h"

#include <algorithm>
#include <cstdio>

namespace kuvsim {

namespace {

std::string Hex(const std::vector<uint8_t>& bytes, size_t limit = 24)
{
    std::string text;
    char buf[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        text += buf;
    }
    if (bytes.size() > limit)
        text += " ...";
    return text;
}

const char* CommandName(uint8_t code)
{
    switch (code) {
    case 0x7F: return "identify";
    case 0x11: return "hand-over";
    case 0x80: return "rate switch";
    case 0x91: return "info/level";
    case 0x13: return "level count";
    case 0x43: return "status";
    case 0x41: return "fetch";
    case 0x44: return "id list";
    case 0x10: return "receive message";
    case 0x90: return "send message";
    case 0x20: return "stop";
    case 0xA0: return "start";
    case 0xA1: return "filter";
    default: return "unknown";
    }
}

uint64_t NextRandom(uint64_t& state)
{
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}

}  // namespace

const char* FaultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::NoReply: return "noreply";
    case FaultKind::Short: return "short";
    case FaultKind::Stall: return "stall";
    case FaultKind::Oversize: return "oversize";
    case FaultKind::Garbage: return "garbage";
    }
    return "?";
}

CDeviceEngine::CDeviceEngine(CSimChannel& channel, const DeviceConfig& config)
    : m_channel(channel), m_config(config), m_recorder(config.tickNum, config.tickDen, config.bufferCapacity),
      m_random(config.seed ? config.seed * 0x9E3779B97F4A7C15ULL : 0x9E3779B97F4A7C15ULL)
{
    m_channel.SetFrameSink([this](const ChannelFrame& frame) { m_recorder.OnFrame(frame); });
}

CDeviceEngine::~CDeviceEngine()
{
    m_channel.SetFrameSink(nullptr);
}

void CDeviceEngine::Trace(const std::string& line) const
{
    if (m_trace)
        m_trace(line);
}

uint64_t CDeviceEngine::ByteTimeUs() const
{
    // 10 bits per byte (start, 8 data, stop).
    return m_config.lineModel ? (10000000ULL + m_baud - 1) / m_baud : 0;
}

void CDeviceEngine::Queue(uint8_t byte, uint64_t afterUs)
{
    uint64_t due = afterUs;
    if (m_config.lineModel) {
        due = std::max(afterUs, m_txLineFreeUs) + ByteTimeUs();
        m_txLineFreeUs = due;
    }
    m_output.push_back(QueuedByte{due, byte});
}

void CDeviceEngine::Receive(const uint8_t* data, size_t count, uint64_t nowUs)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = data[i];
        uint64_t arrival = nowUs;
        if (m_config.lineModel) {
            arrival = std::max(nowUs, m_rxLineFreeUs) + ByteTimeUs();
            m_rxLineFreeUs = arrival;
        }
        m_lastByteUs = nowUs;

        if (m_replying) {
            if (byte == 0x00) {
                SendNextReplyByte(arrival);
                continue;
            }
            ++m_counters.abandonedReplies;
            Trace("reply abandoned after " + std::to_string(m_replySent) + " of " + std::to_string(m_reply.size()) +
                  " bytes");
            m_replying = false;
            m_reply.clear();
        }
        if (!m_framer.InProgress() && byte == 0x00)
            continue;  // a stray pacing byte
        if (m_framer.Push(byte))
            HandleCommand(m_framer.Command(), arrival);
    }
}

void CDeviceEngine::Poll(uint64_t nowUs)
{
    if (m_unaskedPeriodUs > 0) {
        if (m_nextUnaskedUs == 0)
            m_nextUnaskedUs = nowUs + m_unaskedPeriodUs;
        if (nowUs >= m_nextUnaskedUs) {
            m_nextUnaskedUs = nowUs + m_unaskedPeriodUs;
            const auto block = m_recorder.StatusBlock(nowUs);
            for (uint8_t byte : EncodeReply(std::vector<uint8_t>(block.begin(), block.end())))
                Queue(byte, nowUs);
            Trace("SIM< unasked status block");
        }
    }
    if (m_framer.InProgress() && nowUs > m_lastByteUs + m_config.commandTimeoutUs) {
        ++m_counters.incompleteCommands;
        Trace("incomplete command dropped: " + Hex(m_framer.Command().frame));
        m_framer.Reset();
    }
}

void CDeviceEngine::TakeOutput(uint64_t nowUs, std::vector<uint8_t>& out)
{
    while (!m_output.empty() && m_output.front().dueUs <= nowUs) {
        out.push_back(m_output.front().byte);
        m_output.pop_front();
    }
}

std::optional<uint64_t> CDeviceEngine::NextOutputDue() const
{
    if (m_output.empty())
        return std::nullopt;
    return m_output.front().dueUs;
}

void CDeviceEngine::LineReset()
{
    m_framer.Reset();
    m_replying = false;
    m_reply.clear();
    m_output.clear();
    m_rxLineFreeUs = 0;
    m_txLineFreeUs = 0;
    if (m_baud != 19200)
        ApplyRate(19200);
}

void CDeviceEngine::QueueFault(FaultKind kind, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        m_faults.push_back(kind);
}

void CDeviceEngine::ApplyRate(uint32_t baud)
{
    m_baud = baud;
    Trace("line rate " + std::to_string(baud) + " baud");
    if (m_rateHook)
        m_rateHook(baud);
}

void CDeviceEngine::HandleCommand(const SerialCommand& command, uint64_t nowUs)
{
    ++m_counters.commands;
    Trace("PC> " + Hex(command.frame) + "  (" + CommandName(command.code) + ")");
    std::optional<std::vector<uint8_t>> data = Dispatch(command, nowUs);
    if (!data) {
        ++m_counters.badCommands;
        Trace("  no reply: not a command the analyzer accepts");
    } else {
        if (m_trace)
            TraceReplyMeaning(command.code, *data);
        BeginReply(std::move(*data), nowUs);
    }
    if (m_pendingRate) {
        ApplyRate(*m_pendingRate);
        m_pendingRate.reset();
    }
}

void CDeviceEngine::TraceReplyMeaning(uint8_t code, const std::vector<uint8_t>& d) const
{
    char line[160];
    if (code == 0x43 && d.size() == 16) {
        std::snprintf(line, sizeof line,
                      "  status: recording %u, filters %u, waiting %u, up to trigger %u, counter %u, time %u", d[0],
                      d[1], d[4] << 8 | d[5], d[6] << 8 | d[7], d[8] << 8 | d[9],
                      unsigned(d[12]) << 24 | d[13] << 16 | d[14] << 8 | d[15]);
        Trace(line);
    } else if (code == 0x41 && d.size() >= 8) {
        uint64_t ticks = 0;
        for (size_t i = 0; i < 6; ++i)
            ticks = ticks << 8 | d[i];
        std::snprintf(line, sizeof line, "  record: %llu ticks, marks %X, %zu frame bytes, flags %02X, %zu waiting",
                      static_cast<unsigned long long>(ticks), d[6] & 7, d.size() - 8, d.back(), m_recorder.Waiting());
        Trace(line);
    }
}

void CDeviceEngine::BeginReply(std::vector<uint8_t> data, uint64_t nowUs)
{
    std::optional<FaultKind> fault;
    if (!m_faults.empty()) {
        fault = m_faults.front();
        m_faults.pop_front();
        ++m_counters.faultsApplied;
        Trace(std::string("  fault ") + FaultName(*fault));
    }
    size_t limit = 0;
    if (!fault) {
        m_reply = EncodeReply(data);
        limit = m_reply.size();
    } else {
        switch (*fault) {
        case FaultKind::NoReply: return;
        case FaultKind::Short:
            if (!data.empty())
                data.pop_back();
            m_reply = EncodeReply(data);
            limit = m_reply.size();
            break;
        case FaultKind::Stall:
            m_reply = EncodeReply(data);
            limit = m_reply.size() - data.size() + data.size() / 2;
            break;
        case FaultKind::Oversize:
            m_reply.assign(2 + kMaxSerialData, 0);
            m_reply[0] = 0xFF;
            m_reply[1] = 0xFF;
            limit = m_reply.size();
            break;
        case FaultKind::Garbage: {
            const size_t n = 8 + NextRandom(m_random) % 25;
            for (size_t i = 0; i < n; ++i)
                Queue(static_cast<uint8_t>(NextRandom(m_random) >> 24), nowUs);
            return;
        }
        }
    }
    Trace("SIM< " + Hex(m_reply) + "  (" + std::to_string(m_reply.size() - (m_reply[0] & 0x80 ? 2 : 1)) +
          " data bytes)");
    m_replying = true;
    m_replySent = 0;
    m_replyLimit = limit;
    SendNextReplyByte(nowUs);
}

void CDeviceEngine::SendNextReplyByte(uint64_t nowUs)
{
    if (m_replySent < m_replyLimit)
        Queue(m_reply[m_replySent++], nowUs);
    if (m_replySent >= m_reply.size()) {
        m_replying = false;
        m_reply.clear();
    }
}

std::optional<std::vector<uint8_t>> CDeviceEngine::Dispatch(const SerialCommand& command, uint64_t nowUs)
{
    const std::vector<uint8_t>& d = command.data;
    switch (command.code) {
    case 0x7F: return std::vector<uint8_t>(m_config.ident.begin(), m_config.ident.end());

    case 0x11: return std::vector<uint8_t>{static_cast<uint8_t>(115200 / m_baud)};

    case 0x80:
        if (d.size() != 1 || !(d[0] == 1 || d[0] == 2 || d[0] == 3 || d[0] == 6))
            return std::nullopt;
        m_pendingRate = 115200 / d[0];
        return std::vector<uint8_t>{};

    case 0x91: {
        if (d.size() == 2 && d[0] == 0xEE && d[1] == 0x00) {
            m_channel.LevelCommand(command.frame);  // back to the transceiver's defaults
            return std::vector<uint8_t>{
                static_cast<uint8_t>(m_config.tickNum >> 8), static_cast<uint8_t>(m_config.tickNum),
                static_cast<uint8_t>(m_config.tickDen >> 8), static_cast<uint8_t>(m_config.tickDen)};
        }
        std::optional<std::vector<uint8_t>> level = m_channel.LevelCommand(command.frame);
        if (level)
            return level;
        if (d.empty() || d.size() == 2)
            return std::vector<uint8_t>{};
        return std::nullopt;
    }

    case 0x13: return m_channel.LevelCommand(command.frame).value_or(std::vector<uint8_t>{});

    case 0x43: {
        const auto block = m_recorder.StatusBlock(nowUs);
        return std::vector<uint8_t>(block.begin(), block.end());
    }

    case 0x41: return m_recorder.Fetch().value_or(std::vector<uint8_t>{});

    case 0x44: {
        std::vector<uint8_t> out;
        for (const auto& id : m_channel.TakeHeardIds(50))
            out.insert(out.end(), id.begin(), id.end());
        return out;
    }

    case 0x10: {
        std::optional<std::vector<uint8_t>> message = m_channel.HostReceive();
        std::vector<uint8_t> out;
        if (message && !message->empty()) {
            out.push_back((*message)[0]);
            if (message->size() > 2)
                out.insert(out.end(), message->begin() + 2, message->end());
        }
        return out;
    }

    case 0x90: {
        // Data: the message's command byte, then the bytes after its count byte.
        if (d.empty() || d.size() - 1 > 255)
            return std::nullopt;
        std::vector<uint8_t> message;
        message.reserve(d.size() + 1);
        message.push_back(d[0]);
        message.push_back(static_cast<uint8_t>(d.size() - 1));
        message.insert(message.end(), d.begin() + 1, d.end());
        const bool taken = m_channel.HostSend(message);
        if (!taken)
            Trace("  message refused by the analyzer's node");
        return std::vector<uint8_t>{static_cast<uint8_t>(taken ? 0 : 1)};
    }

    case 0x20: m_recorder.Stop(); return std::vector<uint8_t>{};

    case 0xA0: {
        if (d.size() != 11 || d[0] > 1)
            return std::nullopt;
        const uint16_t occurrences = static_cast<uint16_t>(d[1] << 8 | d[2]);
        const uint16_t postTrigger = static_cast<uint16_t>(d[3] << 8 | d[4]);
        uint64_t ticks = 0;
        for (size_t i = 5; i < 11; ++i)
            ticks = ticks << 8 | d[i];
        m_recorder.Start(d[0], occurrences, postTrigger, ticks, nowUs);
        return std::vector<uint8_t>{};
    }

    case 0xA1:
        if (!m_recorder.ApplyFilterCommand(d))
            return std::nullopt;
        return std::vector<uint8_t>{static_cast<uint8_t>(m_recorder.Filters().Size())};

    default: return std::nullopt;
    }
}

}  // namespace kuvsim
