#include "core/interchange/cnip_frame.h"

#include <cstring>

namespace cnip {
namespace {

constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr size_t kEthernetHeader = 14;
constexpr size_t kIpv4Header = 20;
constexpr size_t kUdpHeader = 8;
constexpr uint8_t kProtocolUdp = 17;
constexpr int kMaxVlanTags = 4;

uint16_t Be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void PutBe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

SParsed Result(EParse r)
{
    SParsed p;
    p.result = r;
    return p;
}

SParsed ParseUdp(const uint8_t* data, size_t size)
{
    if (size < kUdpHeader)
        return Result(EParse::kMalformed);
    const uint16_t source = Be16(data);
    const uint16_t destination = Be16(data + 2);
    const bool cnipPort =
        source == kPort || source == kPortUrgent || destination == kPort || destination == kPortUrgent;
    if (!cnipPort)
        return Result(EParse::kNotCnip);
    const uint16_t length = Be16(data + 4);
    if (length < kUdpHeader || length > size)
        return Result(EParse::kMalformed);
    return ParseCnipPacket(data + kUdpHeader, length - kUdpHeader);
}

SParsed ParseIpv4(const uint8_t* data, size_t size)
{
    if (size < kIpv4Header || (data[0] >> 4) != 4)
        return Result(size < kIpv4Header ? EParse::kMalformed : EParse::kNotCnip);
    const size_t headerLength = static_cast<size_t>(data[0] & 0x0F) * 4;
    const size_t totalLength = Be16(data + 2);
    if (headerLength < kIpv4Header || headerLength > size || totalLength < headerLength || totalLength > size)
        return Result(EParse::kMalformed);
    if (data[9] != kProtocolUdp)
        return Result(EParse::kNotCnip);
    const uint16_t fragment = Be16(data + 6);
    if ((fragment & 0x3FFF) != 0)  // more-fragments flag or an offset
        return Result(EParse::kFragment);
    return ParseUdp(data + headerLength, totalLength - headerLength);
}

// Network-layer payload by its EtherType (after any VLAN tags).
SParsed ParseEtherType(uint16_t type, const uint8_t* data, size_t size)
{
    for (int tags = 0; tags <= kMaxVlanTags; ++tags) {
        if (type == kEtherIpv4)
            return ParseIpv4(data, size);
        if (type != 0x8100 && type != 0x88A8 && type != 0x9100)
            return Result(EParse::kNotCnip);
        if (size < 4)
            return Result(EParse::kMalformed);
        type = Be16(data + 2);
        data += 4;
        size -= 4;
    }
    return Result(EParse::kNotCnip);
}

}  // namespace

SParsed ParseCnipPacket(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize)
        return Result(EParse::kMalformed);
    const size_t length = Be16(data);
    const size_t payload = kHeaderSize + static_cast<size_t>(data[4]) * 4;  // extended header in words
    if (length < payload || length > size)
        return Result(EParse::kMalformed);
    const uint8_t flags = data[5];
    if (data[2] != kVersion || data[3] != kTypeData || (flags & kProtocolMask) != kProtocolLonTalk)
        return Result(EParse::kNotData);
    size_t end = length;
    if (flags & kFlagSecure) {
        if (end - payload < kDigestSize)
            return Result(EParse::kMalformed);
        end -= kDigestSize;
    }
    const size_t frameLength = end - payload;
    if (frameLength < kMinFrame || frameLength > kMaxFrame)
        return Result(EParse::kBadFrame);
    SParsed parsed;
    parsed.result = EParse::kFrame;
    parsed.frame = data + payload;
    parsed.frameLength = frameLength;
    return parsed;
}

SParsed ParseLinkPacket(int linkType, const uint8_t* data, size_t size)
{
    if (!data)
        return Result(EParse::kMalformed);
    switch (linkType) {
    case kLinkEthernet:
        if (size < kEthernetHeader)
            return Result(EParse::kMalformed);
        return ParseEtherType(Be16(data + 12), data + kEthernetHeader, size - kEthernetHeader);
    case kLinkRaw:
    case kLinkRawDlt12:
    case kLinkRawDlt14:
    case kLinkIpv4: return ParseIpv4(data, size);
    case kLinkNull:
    case kLinkLoop: {
        if (size < 4)
            return Result(EParse::kMalformed);
        // AF_INET is 2 everywhere; the family is in host order (NULL) or big-endian (LOOP).
        const bool inet = (data[0] == 2 && data[1] == 0 && data[2] == 0 && data[3] == 0) ||
                          (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 2);
        return inet ? ParseIpv4(data + 4, size - 4) : Result(EParse::kNotCnip);
    }
    case kLinkLinuxSll:
        if (size < 16)
            return Result(EParse::kMalformed);
        return ParseEtherType(Be16(data + 14), data + 16, size - 16);
    case kLinkLinuxSll2:
        if (size < 20)
            return Result(EParse::kMalformed);
        return ParseEtherType(Be16(data), data + 20, size - 20);
    default: return Result(EParse::kNotCnip);
    }
}

std::vector<uint8_t> BuildEthernetPacket(const uint8_t* frame, size_t length, uint32_t sequence, uint32_t timeStamp)
{
    if (length > kMaxFrame || (length > 0 && !frame))
        return {};
    const size_t cnipLength = kHeaderSize + length;
    const size_t udpLength = kUdpHeader + cnipLength;
    const size_t ipLength = kIpv4Header + udpLength;
    std::vector<uint8_t> out(kEthernetHeader + ipLength, 0);
    uint8_t* p = out.data();

    std::memcpy(p, kDestinationMac, 6);
    std::memcpy(p + 6, kSourceMac, 6);
    PutBe16(p + 12, kEtherIpv4);
    p += kEthernetHeader;

    uint8_t* ip = p;
    ip[0] = 0x45;
    PutBe16(ip + 2, static_cast<uint32_t>(ipLength));
    PutBe16(ip + 4, sequence & 0xFFFF);  // identification
    PutBe16(ip + 6, 0x4000);             // don't fragment
    ip[8] = 64;                          // TTL
    ip[9] = kProtocolUdp;
    std::memcpy(ip + 12, kSourceIp, 4);
    std::memcpy(ip + 16, kDestinationIp, 4);
    uint32_t sum = 0;
    for (size_t i = 0; i < kIpv4Header; i += 2)
        sum += Be16(ip + i);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    PutBe16(ip + 10, ~sum & 0xFFFF);
    p += kIpv4Header;

    PutBe16(p, kPort);
    PutBe16(p + 2, kPort);
    PutBe16(p + 4, static_cast<uint32_t>(udpLength));
    // UDP checksum 0: none (allowed over IPv4)
    p += kUdpHeader;

    PutBe16(p, static_cast<uint32_t>(cnipLength));
    p[2] = kVersion;
    p[3] = kTypeData;
    p[4] = 0;  // no extended header
    p[5] = kProtocolLonTalk;
    // vendor code 0, session ID 0
    PutBe32(p + 12, sequence);
    PutBe32(p + 16, timeStamp);
    if (length > 0)
        std::memcpy(p + kHeaderSize, frame, length);
    return out;
}

}  // namespace cnip
