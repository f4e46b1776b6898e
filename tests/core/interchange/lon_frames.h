#pragma once
// LonTalk frames (layer-2 header on) covering every address format, domain length and
// PDU format, and capture packets built from them; shared by the interchange, the
// statistics and the Wireshark tests.

#include "core/base/my_list.h"
#include "core/packet/lon_packet.h"
#include "core/base/text_util.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lon_frames {

struct SFrame {
    const char* what;
    const char* hex;
};

// NPDU header: bits 5-4 PDU format, 3-2 address format, 1-0 domain length code.
inline const std::vector<SFrame>& AllForms()
{
    static const std::vector<SFrame> frames = {
        {"broadcast, no domain, TPDU ACKD NV update", "00 00 01 85 00 03 80 01 12 34"},
        {"group, 1-byte domain, TPDU UACKD_RPT", "00 05 01 86 07 2A 15 81 02 00 64"},
        {"subnet/node, 3-byte domain, SPDU REQUEST", "00 1A 02 81 01 85 11 22 33 07 6D 00 00 10 04"},
        {"group acknowledgement, 6-byte domain, TPDU ACK", "00 0B 01 05 02 86 07 03 01 02 03 04 05 06 24"},
        {"Neuron ID, 1-byte domain, SPDU RESPONSE", "00 1D 01 87 01 01 02 03 04 05 06 2A 29 21 00 01 02 03 04 05 06"},
        {"subnet/node, AuthPDU challenge", "00 29 01 85 02 86 2A 02 11 22 33 44 55 66 77 88"},
        {"broadcast, APDU service pin", "00 31 01 88 00 2A 7F 01 02 03 04 05 06 80 00 00 00 00 00 00 01"},
        {"group, TPDU REMINDER", "00 05 01 85 07 2A 46 02 0F 01"},
        {"group, SPDU REM/MSG", "00 15 01 85 07 2A 58 01 03 6D 00 00 10 04"},
        {"priority, subnet/node, 6-byte domain, APDU diagnostics", "80 3B 03 82 01 85 A1 A2 A3 A4 A5 A6 51"},
    };
    return frames;
}

inline std::vector<uint8_t> FrameBytes(const std::string& hex)
{
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    return HexTextToBytes(digits);
}

// A packet of the frame with a time of day; flags 0x20 (good), or as given.
inline std::unique_ptr<CLON_Packet> MakePacket(const std::vector<uint8_t>& frame, int32_t number, int hour, int minute,
                                               int second, int millisecond, uint8_t flags = 0x20, uint8_t trailing = 0)
{
    const size_t length = frame.size() + 12;
    std::vector<uint8_t> image(length, 0);
    image[0] = static_cast<uint8_t>(length >> 8);
    image[1] = static_cast<uint8_t>(length);
    image[2] = static_cast<uint8_t>(hour);
    image[3] = static_cast<uint8_t>(minute);
    image[4] = static_cast<uint8_t>(second);
    image[5] = static_cast<uint8_t>(millisecond / 10);
    image[6] = static_cast<uint8_t>((millisecond % 10) << 4);
    if (!frame.empty())
        std::memcpy(image.data() + 7, frame.data(), frame.size());
    image[length - 3] = trailing;
    image[length - 1] = flags;
    auto packet = std::make_unique<CLON_Packet>();
    packet->SetImage(number, image);
    packet->SetTime(static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
                    static_cast<uint16_t>(millisecond));
    return packet;
}

// Every form above, one packet each, 250 ms apart from 10:00:00.
inline void AddAllForms(CmyList<CLON_Packet>& list)
{
    int32_t number = 0;
    for (const SFrame& f : AllForms()) {
        const int ms = number * 250;
        ++number;
        list.AddTail(MakePacket(FrameBytes(f.hex), number, 10, 0, ms / 1000, ms % 1000));
    }
}

}  // namespace lon_frames
