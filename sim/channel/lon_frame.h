#pragma once
// LonTalk frames as the simulated channel carries them: CRC, encoding, parsing and a
// one-line description for the trace. Independent of the analyzer's own decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kuvsim {

using NeuronId = std::array<uint8_t, 6>;

// CRC-16 of a frame: polynomial 0x1021, preset 0xFFFF, MSB first, inverted.
uint16_t LonCrc16(const uint8_t* data, size_t count);
inline uint16_t LonCrc16(const std::vector<uint8_t>& bytes)
{
    return LonCrc16(bytes.data(), bytes.size());
}

struct LonDomain {
    uint8_t length = 0;  // 0, 1, 3 or 6
    std::array<uint8_t, 6> id{};
    bool operator==(const LonDomain& other) const;
    bool operator!=(const LonDomain& other) const { return !(*this == other); }
    std::string Text() const;  // upper-case hex of the significant bytes
};

enum class LonAddrFormat : uint8_t { Broadcast = 0, Group = 1, SubnetNode = 2, NeuronId = 3, GroupAck = 4 };
enum class LonPdu : uint8_t { Tpdu = 0, Spdu = 1, Auth = 2, Apdu = 3 };

// PDU types (TPDU / SPDU header bits 6-4).
enum : uint8_t {
    kPduAckd = 0,
    kPduRequest = 0,
    kPduUnackdRpt = 1,
    kPduAck = 2,
    kPduResponse = 2,
    kPduReminder = 4,
    kPduRemMsg = 5
};
// AuthPDU types (header bits 5-4); the body is the 8 challenge or reply bytes (and the
// group number when the message went to a group).
enum : uint8_t { kAuthChallenge = 0, kAuthReply = 2 };

struct LonFrame {
    bool priority = false;
    bool altPath = false;
    uint8_t backlog = 0;  // delta backlog 0-63
    LonAddrFormat format = LonAddrFormat::Broadcast;
    LonPdu pdu = LonPdu::Apdu;
    uint8_t pduType = 0;  // TPDU/SPDU type
    uint8_t tid = 0;
    bool authenticated = false;
    uint8_t srcSubnet = 0;
    uint8_t srcNode = 0;    // 0-127
    uint8_t dstSubnet = 0;  // broadcast subnet, subnet/node, group ack, Neuron ID subnet
    uint8_t dstNode = 0;
    uint8_t group = 0;   // group, group ack
    uint8_t member = 0;  // group ack
    NeuronId dstNid{};
    LonDomain domain;
    std::vector<uint8_t> memberList;  // reminders (PDU types 4 and 5)
    uint8_t authFormat = 0;           // AuthPDU: address format of the message it authenticates
    std::vector<uint8_t> apdu;        // empty for ACK and REMINDER
};

// Frame bytes from the layer-2 header to the end of the APDU (no CRC).
std::vector<uint8_t> EncodeFrame(const LonFrame& frame);
// Parses frame bytes without CRC; false when the bytes are too short or malformed.
bool ParseFrame(const uint8_t* data, size_t count, LonFrame& frame);
inline bool ParseFrame(const std::vector<uint8_t>& bytes, LonFrame& frame)
{
    return ParseFrame(bytes.data(), bytes.size(), frame);
}

// One readable line for the trace, e.g. "1/7 -> 1/5 [2A] ACKD tid 5: NV update 0x0020 = C8 01".
std::string DescribeFrame(const LonFrame& frame);
std::string DescribeApdu(const std::vector<uint8_t>& apdu, bool isResponse);
std::string HexBytes(const uint8_t* data, size_t count, const char* separator = " ");
inline std::string HexBytes(const std::vector<uint8_t>& bytes, const char* separator = " ")
{
    return HexBytes(bytes.data(), bytes.size(), separator);
}
// Parses hex digits with optional blanks, colons or a 0x prefix; false on odd or bad input.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out);

}  // namespace kuvsim
