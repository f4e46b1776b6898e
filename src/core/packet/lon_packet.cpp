#include "core/packet/lon_packet.h"

#include "core/base/text_util.h"

#include <algorithm>
#include <cstring>

using namespace lon_image;

bool CLON_Packet::SetImage(int32_t number, const uint8_t* image, size_t size)
{
    if (!image || size < 2)
        return false;
    const int length = (image[0] << 8) | image[1];
    if (length < kOverhead || length > kMaxImageLength || static_cast<size_t>(length) > size)
        return false;

    m_number = number;
    m_image.assign(image, image + length);
    m_imageLength = length;
    m_trailingCount = m_image[static_cast<size_t>(length - 3)];
    m_extra = m_image[static_cast<size_t>(length - 2)];
    m_flags = m_image[static_cast<size_t>(length - 1)];
    ClearDecoded();
    ResetNodeCache();

    // An image too short for any frame is labelled "too short" unless the analyzer
    // already flagged the frame bad.
    if (length < kMinGoodLength && !IsBad())
        m_flags |= kFlagBad | kFlagTooShort;
    if (!IsBad() && !Decode())
        m_flags |= kFlagBad;
    return true;
}

void CLON_Packet::ClearDecoded()
{
    m_addressFormat = 0;
    m_pduFormat = 0;
    m_pduType = 0;
    m_dataLength = 0;
    m_domainLength = 0;
    m_destinationPos = -1;
    m_domainPos = -1;
    m_pduHeaderPos = -1;
    m_dataPos = -1;
}

bool CLON_Packet::Decode()
{
    ClearDecoded();
    if (IsBad() || m_imageLength < kMinGoodLength)
        return true;  // bad packets keep no decoded fields

    const int h = m_image[kNpduHeader];
    m_destinationPos = kDestination;
    m_addressFormat = (h >> 2) & 3;
    static const int kDestinationBytes[4] = {1, 1, 2, 7};
    int pos = m_destinationPos + kDestinationBytes[m_addressFormat];
    m_pduFormat = (h >> 4) & 3;
    if ((m_image[kSourceNode] & 0x80) == 0)
        pos += 2;  // group and member of the group-acknowledgement form

    static const int kDomainBytes[4] = {0, 1, 3, 6};
    m_domainLength = kDomainBytes[h & 3];
    if (m_domainLength != 0) {
        m_domainPos = pos;
        pos += m_domainLength;
    }

    if (m_pduFormat != kPduApdu) {
        m_pduHeaderPos = pos;
        const int header = ImageByte(pos);
        ++pos;
        // A header past the frame reads as 0: type 0, no further bytes.
        const int hv = header < 0 || pos > m_imageLength - kTrailerSize ? 0 : header;
        m_pduType = (hv >> 4) & 7;
        if (m_pduFormat == kPduTpdu || m_pduFormat == kPduSpdu) {
            if (m_pduType == 4 || m_pduType == 5) {
                const int lengthByte = pos < m_imageLength - kTrailerSize ? m_image[static_cast<size_t>(pos)] : 0;
                pos += 1 + (lengthByte & 0x0F);
            } else if (m_pduFormat == kPduTpdu && m_pduType == 2) {
                pos += 1;
            }
        } else {  // AuthPDU
            m_pduType &= 3;
            if (m_pduType == 0 || m_pduType == 2) {
                pos += 8;
                if ((hv & 0xC0) == 0x40)
                    pos += 1;
            }
        }
    }
    m_dataPos = pos;

    const int length = m_imageLength - 7 - (m_dataPos - m_destinationPos) - 9 - m_trailingCount;
    m_dataLength = std::max(length, 0);
    return true;
}

void CLON_Packet::SetTime(uint8_t hour, uint8_t minute, uint8_t second, uint16_t millisecond)
{
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    m_millisecond = millisecond;
}

void CLON_Packet::TakeTimeAndMarksFromImage()
{
    if (m_imageLength < kOverhead)
        return;
    m_hour = m_image[kHour];
    m_minute = m_image[kMinute];
    m_second = m_image[kSecond];
    m_millisecond = static_cast<uint16_t>(m_image[kHundredths] * 10 + (m_image[kThousandthsMarks] >> 4));
    m_marks = m_image[kThousandthsMarks] & 0x0F;
}

SPacketTime CLON_Packet::TimeOfDay(uint64_t milliseconds)
{
    SPacketTime t;
    t.millisecond = static_cast<uint16_t>(milliseconds % 1000);
    const uint64_t s = milliseconds / 1000;
    t.second = static_cast<uint8_t>(s % 60);
    t.minute = static_cast<uint8_t>((s % 3600) / 60);
    t.hour = static_cast<uint8_t>((s / 3600) % 24);
    return t;
}

std::vector<uint8_t> CLON_Packet::BuildSerialImage(const uint8_t* record, size_t size, uint16_t tickNumerator,
                                                   uint16_t tickDenominator)
{
    std::vector<uint8_t> image;
    if (!record || size < kSerialRecordOverhead || size - kSerialRecordOverhead > static_cast<size_t>(kMaxFrameLength))
        return image;

    uint64_t ticks = 0;
    for (int i = 0; i < 6; ++i)
        ticks = (ticks << 8) | record[i];
    // 48-bit ticks times a 16-bit denominator fits in 64 bits. Without a tick rate
    // the time stays 0.
    const uint64_t ms = tickNumerator == 0 ? 0 : ticks * tickDenominator / tickNumerator;
    const SPacketTime t = TimeOfDay(ms);
    const uint8_t marks = record[6] & 0x07;

    const size_t frameBytes = size - kSerialRecordOverhead;
    const size_t length = size + 4;
    image.reserve(length);
    image.push_back(static_cast<uint8_t>(length >> 8));
    image.push_back(static_cast<uint8_t>(length));
    image.push_back(t.hour);
    image.push_back(t.minute);
    image.push_back(t.second);
    image.push_back(static_cast<uint8_t>(t.millisecond / 10));
    image.push_back(static_cast<uint8_t>(((t.millisecond % 10) << 4) | marks));
    image.insert(image.end(), record + 7, record + 7 + frameBytes);
    image.insert(image.end(), 4, 0);
    image.push_back(record[size - 1]);
    return image;
}

std::unique_ptr<CLON_Packet> CLON_Packet::FromSerialRecord(int32_t number, const uint8_t* record, size_t size,
                                                           uint16_t tickNumerator, uint16_t tickDenominator)
{
    const std::vector<uint8_t> image = BuildSerialImage(record, size, tickNumerator, tickDenominator);
    if (image.empty())
        return nullptr;
    auto packet = std::make_unique<CLON_Packet>();
    if (!packet->SetImage(number, image))
        return nullptr;
    packet->TakeTimeAndMarksFromImage();
    return packet;
}

int CLON_Packet::ImageByte(int pos) const
{
    if (pos < 0 || pos >= m_imageLength)
        return -1;
    return m_image[static_cast<size_t>(pos)];
}

std::string CLON_Packet::GetTimeText() const
{
    std::string text;
    AppendTimeText(text);
    return text;
}

void CLON_Packet::AppendTimeText(std::string& out) const
{
    if (m_hour < 100 && m_minute < 100 && m_second < 100 && m_millisecond < 1000) {
        // every field fits its width: the text is always 12 characters
        const char text[12] = {m_hour < 10 ? ' ' : static_cast<char>('0' + m_hour / 10),
                               static_cast<char>('0' + m_hour % 10),
                               ':',
                               static_cast<char>('0' + m_minute / 10),
                               static_cast<char>('0' + m_minute % 10),
                               ':',
                               static_cast<char>('0' + m_second / 10),
                               static_cast<char>('0' + m_second % 10),
                               '.',
                               static_cast<char>('0' + m_millisecond / 100),
                               static_cast<char>('0' + m_millisecond / 10 % 10),
                               static_cast<char>('0' + m_millisecond % 10)};
        out.append(text, sizeof text);
        return;
    }
    AppendPadded(out, m_hour, 2, ' ');
    out.push_back(':');
    AppendPadded(out, m_minute, 2, '0');
    out.push_back(':');
    AppendPadded(out, m_second, 2, '0');
    out.push_back('.');
    AppendPadded(out, m_millisecond, 3, '0');
}

const uint8_t* CLON_Packet::GetFrame() const
{
    return GetFrameLength() > 0 ? m_image.data() + kFrameStart : nullptr;
}

int CLON_Packet::GetFrameLength() const
{
    return std::max(m_imageLength - kOverhead, 0);
}

// Image position one past the last frame byte.
static int FrameEnd(int imageLength)
{
    return std::max(imageLength - kTrailerSize, kFrameStart);
}

const uint8_t* CLON_Packet::GetData() const
{
    if (m_dataLength <= 0 || m_dataPos < kFrameStart || m_dataPos + m_dataLength > FrameEnd(m_imageLength))
        return nullptr;
    return m_image.data() + m_dataPos;
}

int CLON_Packet::DataByte(int i) const
{
    const uint8_t* data = GetData();
    if (!data || i < 0 || i >= m_dataLength)
        return -1;
    return data[i];
}

const uint8_t* CLON_Packet::GetDomainBytes(int& count) const
{
    count = 0;
    if (m_domainLength <= 0 || m_domainPos < kFrameStart)
        return nullptr;
    const int end = FrameEnd(m_imageLength);
    count = std::clamp(end - m_domainPos, 0, m_domainLength);
    return count > 0 ? m_image.data() + m_domainPos : nullptr;
}

bool CLON_Packet::HasWholeDomain() const
{
    int count = 0;
    GetDomainBytes(count);
    return count == m_domainLength;
}

const uint8_t* CLON_Packet::GetNeuronIdBytes(int& count) const
{
    count = 0;
    if (IsBad() || m_addressFormat != kAddrNeuronId)
        return nullptr;
    const int start = kDestination + 1;
    count = std::clamp(FrameEnd(m_imageLength) - start, 0, 6);
    return count > 0 ? m_image.data() + start : nullptr;
}

int CLON_Packet::GetSubnet(int which) const
{
    if (which == kWhichSource)
        return std::max(ImageByte(kSourceSubnet), 0);
    if (m_addressFormat == kAddrGroup)
        return 0;
    return std::max(ImageByte(kDestination), 0);
}

int CLON_Packet::GetGroup() const
{
    if (m_addressFormat != kAddrGroup)
        return -1;
    return ImageByte(kDestination);
}

int CLON_Packet::GetNode(int which) const
{
    if (which == kWhichSource)
        return std::max(ImageByte(kSourceNode), 0) & 0x7F;
    if (m_addressFormat != kAddrSubnetNode)
        return 0;
    return std::max(ImageByte(kDestination + 1), 0) & 0x7F;
}

bool CLON_Packet::IsPriority() const
{
    return (std::max(ImageByte(kFrameStart), 0) & 0x80) != 0;
}

CNeuron* CLON_Packet::FindNode(int which, const INodeLookup* nodes) const
{
    const bool source = which == kWhichSource;
    bool& lookedUp = source ? m_sourceLookedUp : m_destinationLookedUp;
    CNeuron*& node = source ? m_sourceNode : m_destinationNode;
    if (lookedUp)
        return node;
    if (!nodes)
        return nullptr;

    node = nullptr;
    if (!source && m_addressFormat == kAddrNeuronId) {
        int count = 0;
        const uint8_t* id = GetNeuronIdBytes(count);
        if (id && count == 6 && m_imageLength >= 18)
            node = nodes->FindByNeuronId(id);
    } else if (HasWholeDomain()) {
        // A domain cut off by the end of the frame matches no node.
        int count = 0;
        const uint8_t* domain = GetDomainBytes(count);
        node = nodes->FindByAddress(GetSubnet(which), GetNode(which), m_domainLength, domain);
    }
    lookedUp = true;
    return node;
}

void CLON_Packet::ResetNodeCache()
{
    m_sourceNode = nullptr;
    m_destinationNode = nullptr;
    m_sourceLookedUp = false;
    m_destinationLookedUp = false;
}

std::string CLON_Packet::GetServiceName() const
{
    if (IsBad())
        return (m_flags & kFlagTooShort) ? "too short" : "CRC-Error";
    switch (m_pduFormat) {
    case kPduTpdu:
        switch (m_pduType) {
        case 0: return "ACKD";
        case 1: return "UACKD_RPT";
        case 2: return "ACK";
        case 4: return "REMINDER";
        case 5: return "REM/MSG";
        default: return "???";
        }
    case kPduSpdu:
        switch (m_pduType) {
        case 0: return "REQUEST";
        case 2: return "RESPONSE";
        case 4: return "REMINDER";
        case 5: return "REM/MSG";
        default: return "???";
        }
    case kPduAuth:
        switch (m_pduType) {
        case 0: return "CHALL";
        case 2: return "REPLY";
        default: return "???";
        }
    default: return "";
    }
}

std::string CLON_Packet::GetTransactionText() const
{
    if (IsBad() || m_pduHeaderPos < 0 || m_pduFormat == kPduApdu)
        return "";
    const int header = m_pduHeaderPos < FrameEnd(m_imageLength) ? ImageByte(m_pduHeaderPos) : -1;
    if (header < 0)
        return "";  // header byte missing from the frame
    return IntToText(header & 0x0F);
}

bool CLON_Packet::IsReminder() const
{
    return !IsBad() && m_pduHeaderPos >= 0 && (m_pduFormat == kPduTpdu || m_pduFormat == kPduSpdu) &&
           (m_pduType == 4 || m_pduType == 5);
}

std::string CLON_Packet::GetMemberList() const
{
    if (!IsReminder())
        return "";
    const int end = FrameEnd(m_imageLength);
    const int lengthPos = m_pduHeaderPos + 1;
    if (lengthPos >= end)
        return "";
    const int count = std::clamp(end - (lengthPos + 1), 0, static_cast<int>(m_image[static_cast<size_t>(lengthPos)]));
    return BytesToHex(m_image.data() + lengthPos + 1, count);
}
