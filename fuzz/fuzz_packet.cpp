// Arbitrary bytes as a frame image, a serial packet record and a bare frame, through
// the decoder and every packet text.
#include "packet/lon_packet.h"
#include "packet/packet_formatter.h"
#include "packet/text_formatter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Render(const CLON_Packet& packet)
{
    CTextPacketFormatter text;
    text.WritePacket(packet, CTextPacketFormatter::kLineAddress | CTextPacketFormatter::kLineData |
                                 CTextPacketFormatter::kLineHex);
    (void)text.TextLine(packet);
    (void)packet.GetMemberList();
    int count = 0;
    (void)packet.GetDomainBytes(count);
    (void)packet.GetNeuronIdBytes(count);
    for (int which = 1; which <= 2; ++which) {
        (void)packet.GetSubnet(which);
        (void)packet.GetNode(which);
    }
    (void)packet.GetGroup();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As an image, with its own length field.
    CLON_Packet image;
    if (image.SetImage(1, data, size))
        Render(image);

    // As a serial packet record.
    if (auto record = CLON_Packet::FromSerialRecord(2, data, size, 3125, 48))
        Render(*record);

    // As a bare frame in a well-formed image, with the first byte choosing the trailer.
    if (size >= 1 && size - 1 <= static_cast<size_t>(lon_image::kMaxFrameLength)) {
        const size_t length = size - 1 + lon_image::kOverhead;
        std::vector<uint8_t> built(length, 0);
        built[0] = static_cast<uint8_t>(length >> 8);
        built[1] = static_cast<uint8_t>(length);
        for (size_t i = 1; i < size; ++i)
            built[lon_image::kFrameStart + i - 1] = data[i];
        built[length - 3] = data[0] & 0x0F;  // trailing count
        built[length - 2] = data[0] >> 6;    // extra value
        built[length - 1] = data[0] & 0x30;  // flags: good, any quality
        CLON_Packet frame;
        if (frame.SetImage(3, built))
            Render(frame);
    }
    return 0;
}
