#pragma once
// Hand-built frames in a 1-byte domain (layer-2 header first) and short captures of them,
// for the tests that follow transactions and traffic frame by frame.

#include "tests/core/interchange/lon_frames.h"

#include "core/base/my_list.h"
#include "core/packet/lon_packet.h"

#include <cstdint>
#include <vector>

namespace frame_builder {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// NPDU header with a 1-byte domain: pdu 0 TPDU, 1 SPDU, 2 AuthPDU, 3 APDU; address 0
// broadcast, 1 group, 2 subnet/node.
inline uint8_t Npdu(int pdu, int address)
{
    return static_cast<uint8_t>((pdu << 4) | (address << 2) | 1);
}

// From s/n to d/m: the layer-2 byte, the address, the domain, the transport or session
// header (none for an APDU, pdu 3) and rest.
inline Bytes NodeFrame(uint8_t l2, int pdu, int s, int n, int d, int m, uint8_t domain, uint8_t header,
                       const Bytes& rest)
{
    Bytes f = {l2,
               Npdu(pdu, 2),
               static_cast<uint8_t>(s),
               static_cast<uint8_t>(0x80 | n),
               static_cast<uint8_t>(d),
               static_cast<uint8_t>(0x80 | m),
               domain};
    if (pdu != 3)
        f.push_back(header);
    return Cat(f, rest);
}

// From s/n to a group, as NodeFrame.
inline Bytes GroupFrame(uint8_t l2, int pdu, int s, int n, int group, uint8_t domain, uint8_t header, const Bytes& rest)
{
    Bytes f = {
        l2, Npdu(pdu, 1), static_cast<uint8_t>(s), static_cast<uint8_t>(0x80 | n), static_cast<uint8_t>(group), domain};
    if (pdu != 3)
        f.push_back(header);
    return Cat(f, rest);
}

// Group acknowledgement from member s/n to the sender d/m.
inline Bytes GroupAckFrame(int s, int n, int d, int m, int group, int member, uint8_t domain, int tid)
{
    return {0x00,
            Npdu(0, 2),
            static_cast<uint8_t>(s),
            static_cast<uint8_t>(n),
            static_cast<uint8_t>(d),
            static_cast<uint8_t>(0x80 | m),
            static_cast<uint8_t>(group),
            static_cast<uint8_t>(member),
            domain,
            static_cast<uint8_t>(0x20 | tid)};
}

// A frame ms after 10:00:00, with the packet's flags (0x20 a good frame).
struct SStep {
    Bytes frame;
    int ms;
    uint8_t flags = 0x20;
};

// The steps as packets numbered from 1.
inline CmyList<CLON_Packet> Capture(const std::vector<SStep>& steps)
{
    CmyList<CLON_Packet> list;
    int32_t number = 0;
    for (const SStep& s : steps) {
        const int ms = 36000000 + s.ms;
        list.AddTail(lon_frames::MakePacket(s.frame, ++number, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000,
                                            s.flags));
    }
    return list;
}

}  // namespace frame_builder
