#include "sim/device/serial_frame.h"

namespace kuvsim {

void AppendLengthField(std::vector<uint8_t>& out, size_t count)
{
    if (count > kMaxSerialData)
        count = kMaxSerialData;
    if (count < 128) {
        out.push_back(static_cast<uint8_t>(count));
    } else {
        out.push_back(static_cast<uint8_t>(0x80 | (count >> 8)));
        out.push_back(static_cast<uint8_t>(count & 0xFF));
    }
}

std::vector<uint8_t> EncodeReply(const std::vector<uint8_t>& data)
{
    const size_t count = data.size() > kMaxSerialData ? kMaxSerialData : data.size();
    std::vector<uint8_t> out;
    out.reserve(count + 2);
    AppendLengthField(out, count);
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
}

std::vector<uint8_t> EncodeCommand(uint8_t code, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out{code};
    if (code & 0x80) {
        const size_t count = data.size() > kMaxSerialData ? kMaxSerialData : data.size();
        AppendLengthField(out, count);
        out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return out;
}

void CCommandFramer::Reset()
{
    m_state = State::Code;
    m_expected = 0;
    m_command = SerialCommand{};
}

bool CCommandFramer::Push(uint8_t byte)
{
    switch (m_state) {
    case State::Code:
        m_command = SerialCommand{};
        m_command.code = byte;
        m_command.frame.push_back(byte);
        if (!(byte & 0x80))
            return true;
        m_state = State::Length1;
        return false;
    case State::Length1:
        m_command.frame.push_back(byte);
        if (byte & 0x80) {
            m_expected = static_cast<size_t>(byte & 0x7F) << 8;
            m_state = State::Length2;
            return false;
        }
        m_expected = byte;
        break;
    case State::Length2:
        m_command.frame.push_back(byte);
        m_expected |= byte;
        break;
    case State::Data:
        m_command.frame.push_back(byte);
        m_command.data.push_back(byte);
        if (m_command.data.size() < m_expected)
            return false;
        m_state = State::Code;
        return true;
    }
    // A length field has just been completed.
    if (m_expected == 0) {
        m_state = State::Code;
        return true;
    }
    m_command.data.reserve(m_expected);
    m_state = State::Data;
    return false;
}

}  // namespace kuvsim
