#include "core/capture/packet_record.h"

#include "core/base/archive.h"
#include "core/packet/lon_packet.h"

#include <string>

void StorePacket(CArchive& ar, const CLON_Packet& packet)
{
    ar.WriteWord(kPacketRecordVersion);
    ar.WriteDword(0);
    ar.WriteWord(static_cast<uint16_t>(packet.GetNumber()));
    ar.WriteByte(packet.GetHour());
    ar.WriteByte(packet.GetMinute());
    ar.WriteByte(packet.GetSecond());
    ar.WriteByte(0);
    ar.WriteWord(packet.GetMillisecond());
    const int length = packet.HasImage() ? packet.GetImageLength() : 0;
    ar.WriteWord(static_cast<uint16_t>(length));
    ar.WriteBytes(packet.GetImage(), static_cast<size_t>(length));
}

std::unique_ptr<CLON_Packet> LoadPacket(CArchive& ar)
{
    const size_t at = ar.Position();
    uint16_t version = 0, number = 0;
    if (!ar.ReadWord(version))
        return nullptr;
    if (version >= 1 && !ar.Skip(4))
        return nullptr;
    if (!ar.ReadWord(number))
        return nullptr;
    uint8_t hour = 0, minute = 0, second = 0;
    uint16_t millisecond = 0;
    if (version >= 2) {
        uint8_t reserved;
        if (!ar.ReadByte(hour) || !ar.ReadByte(minute) || !ar.ReadByte(second) || !ar.ReadByte(reserved) ||
            !ar.ReadWord(millisecond))
            return nullptr;
    } else {
        uint8_t hundredths;
        if (!ar.ReadByte(hour) || !ar.ReadByte(minute) || !ar.ReadByte(second) || !ar.ReadByte(hundredths))
            return nullptr;
        millisecond = static_cast<uint16_t>(hundredths * 10);
    }
    uint16_t length = 0;
    if (!ar.ReadWord(length))
        return nullptr;
    if (length > lon_image::kMaxImageLength || length < lon_image::kOverhead) {
        ar.Fail("packet " + std::to_string(number) + " at offset " + std::to_string(at) + " has an image of " +
                std::to_string(length) + " bytes (allowed 12 to 512)");
        return nullptr;
    }
    uint8_t image[lon_image::kMaxImageLength];
    if (!ar.ReadBytes(image, length))
        return nullptr;
    auto packet = std::make_unique<CLON_Packet>();
    if (!packet->SetImage(number, image, length)) {
        ar.Fail("packet " + std::to_string(number) + " at offset " + std::to_string(at) +
                " has an image whose length field disagrees with its size");
        return nullptr;
    }
    // The image keeps the marks as delivered, in every record version; restoring them
    // keeps trigger, punch-out and separator marks across a save and reload.
    const uint8_t marks = image[lon_image::kThousandthsMarks] & 0x0F;
    if (version < 2)
        millisecond = static_cast<uint16_t>(millisecond + (image[lon_image::kThousandthsMarks] >> 4));
    packet->SetTime(hour, minute, second, millisecond);
    packet->SetMarks(marks);
    return packet;
}
