#pragma once
// CN/IP (EIA-852) data packets carrying LonTalk frames, and the link, IPv4 and UDP
// layers around them, built and parsed on bytes. No file I/O here: the pcap reader and
// writer (pcap_interchange.h) put these bytes into and take them out of capture files.
//
// Everything parsed here is outside input: every length is checked against the bytes
// actually present, and a packet that does not fit is refused with its reason.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cnip {

constexpr uint16_t kPort = 1628;  // CN/IP data channel (1629: urgent)
constexpr uint16_t kPortUrgent = 1629;
constexpr size_t kHeaderSize = 20;  // common header
constexpr uint8_t kVersion = 1;
constexpr uint8_t kTypeData = 0x01;      // data packet
constexpr uint8_t kProtocolLonTalk = 0;  // protocol code (flags bits 4-0)
constexpr uint8_t kFlagSecure = 0x20;    // protocol flags: packet carries an MD5 digest
constexpr uint8_t kProtocolMask = 0x1F;
constexpr size_t kDigestSize = 16;  // digest appended to secure packets
constexpr size_t kMaxFrame = 500;   // largest LonTalk frame a capture holds
constexpr size_t kMinFrame = 4;     // layer-2 header, NPDU header, source address

// Fixed addresses of exported packets (documented in docs/interchange.md).
constexpr uint8_t kSourceMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kDestinationMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr uint8_t kSourceIp[4] = {192, 0, 2, 1};
constexpr uint8_t kDestinationIp[4] = {192, 0, 2, 2};

// Link types we read (values of the pcap link-layer header types).
enum ELinkType : int {
    kLinkNull = 0,  // BSD loopback: 4-byte address family in host order
    kLinkEthernet = 1,
    kLinkRaw = 101,  // raw IP (also DLT_RAW 12 and 14 as libpcap reports them)
    kLinkRawDlt12 = 12,
    kLinkRawDlt14 = 14,
    kLinkLoop = 108,      // OpenBSD loopback: address family big-endian
    kLinkLinuxSll = 113,  // Linux cooked capture
    kLinkLinuxSll2 = 276,
    kLinkIpv4 = 228,
};

// What became of one captured link-layer packet.
enum class EParse {
    kFrame,      // a LonTalk frame in a CN/IP data packet
    kNotCnip,    // not IPv4/UDP to or from the CN/IP ports: ignored
    kNotData,    // CN/IP, but not a LonTalk data packet (other type or protocol)
    kFragment,   // an IPv4 fragment (not reassembled)
    kMalformed,  // lengths that do not fit, truncated headers
    kBadFrame,   // a data packet whose LonTalk frame is too short or too long
};

struct SParsed {
    EParse result = EParse::kNotCnip;
    const uint8_t* frame = nullptr;  // points into the parsed bytes
    size_t frameLength = 0;
};

// Parses one captured packet of the link type (caplen bytes at data).
SParsed ParseLinkPacket(int linkType, const uint8_t* data, size_t size);
// The CN/IP part alone (UDP payload).
SParsed ParseCnipPacket(const uint8_t* data, size_t size);

// The whole Ethernet/IPv4/UDP/CN-IP packet of one LonTalk frame, with the fixed
// addresses, the CN/IP sequence number and time stamp given. Empty when the frame is
// longer than kMaxFrame.
std::vector<uint8_t> BuildEthernetPacket(const uint8_t* frame, size_t length, uint32_t sequence, uint32_t timeStamp);

}  // namespace cnip
