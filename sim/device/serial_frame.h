#pragma once
// Frames of the analyzer's serial line: command frames from the PC, reply frames back.
//
// Command frame: one code byte; when its bit 7 is set a length field and that many data
// bytes follow. Length field: n < 128 is one byte; otherwise 0x80 | (n >> 8), n & 0xFF.
// Reply frame: a length field and the data, no code byte.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kuvsim {

constexpr size_t kMaxSerialData = 32767;

void AppendLengthField(std::vector<uint8_t>& out, size_t count);
// Length field and data; data beyond kMaxSerialData is cut off.
std::vector<uint8_t> EncodeReply(const std::vector<uint8_t>& data);
// A command frame as the PC sends it (code byte, and the length field when bit 7 is set).
std::vector<uint8_t> EncodeCommand(uint8_t code, const std::vector<uint8_t>& data = {});

struct SerialCommand {
    uint8_t code = 0;
    std::vector<uint8_t> data;   // empty for codes below 0x80
    std::vector<uint8_t> frame;  // the whole frame as received
};

// Collects command frames byte by byte.
class CCommandFramer {
public:
    // True when this byte completed a frame; the frame is then in Command().
    bool Push(uint8_t byte);
    // A frame has started but is not complete.
    bool InProgress() const { return m_state != State::Code; }
    void Reset();
    const SerialCommand& Command() const { return m_command; }

private:
    enum class State { Code, Length1, Length2, Data };
    State m_state = State::Code;
    size_t m_expected = 0;
    SerialCommand m_command;
};

}  // namespace kuvsim
