#pragma once
// CLON_Packet: one frame captured by the analyzer, kept as its frame image, with the
// positions of its LonTalk fields found once by Decode.
//
// Frame image layout (L = 12 + F bytes for F frame bytes):
//   0-1     L, big-endian (counts these two bytes too)
//   2-5     hour, minute, second, hundredths
//   6       bits 7-4 thousandths digit, bits 3-0 marks
//   7..L-6  the frame, starting with the layer-2 header byte
//   L-5,L-4 reserved (0)
//   L-3     trailing count (frame bytes at the end that are not data)
//   L-2     extra value
//   L-1     flags
//
// Every read through a decoded position is checked against the image, and the
// accessors that return byte runs (domain, data, Neuron ID, member list) clip them to
// the frame bytes: a truncated or lying frame yields shorter runs, never a read past
// the end. Bytes a frame announces but does not hold are left out of the texts; a PDU
// header or reminder length byte past the frame reads as 0 (and the transaction text
// is then empty); a domain cut short matches no node.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CNeuron;  // node record of the node database

namespace lon_image {
constexpr int kLengthField = 0;  // bytes 0-1
constexpr int kHour = 2;
constexpr int kMinute = 3;
constexpr int kSecond = 4;
constexpr int kHundredths = 5;
constexpr int kThousandthsMarks = 6;
constexpr int kFrameStart = 7;  // layer-2 header
constexpr int kNpduHeader = 8;
constexpr int kSourceSubnet = 9;
constexpr int kSourceNode = 10;
constexpr int kDestination = 11;
constexpr int kOverhead = 12;       // image bytes that are not frame bytes
constexpr int kTrailerSize = 5;     // reserved, reserved, trailing count, extra, flags
constexpr int kMinGoodLength = 16;  // shorter images are bad ("too short")
constexpr int kMaxImageLength = 512;
constexpr int kMaxFrameLength = kMaxImageLength - kOverhead;  // 500

// Marks (image byte 6 bits 3-0, as delivered).
constexpr uint8_t kMarkSeparator = 0x01;
constexpr uint8_t kMarkTrigger = 0x02;
constexpr uint8_t kMarkPunchOut = 0x04;

// Flags (image byte L-1).
constexpr uint8_t kFlagTooShort = 0x01;  // with kFlagBad: "too short", else "CRC-Error"
constexpr uint8_t kFlagBad = 0x02;
constexpr uint8_t kFlagQualityMask = 0x30;
constexpr int kFlagQualityShift = 4;

// Serial analyzer packet record: 6 time-stamp bytes, status, frame, flags.
constexpr size_t kSerialRecordOverhead = 8;
}  // namespace lon_image

// PDU formats (NPDU header bits 5-4) and address formats (bits 3-2).
enum : int { kPduTpdu = 0, kPduSpdu = 1, kPduAuth = 2, kPduApdu = 3 };
enum : int { kAddrBroadcast = 0, kAddrGroup = 1, kAddrSubnetNode = 2, kAddrNeuronId = 3 };

// "which" of GetSubnet, GetNode and FindNode.
enum : int { kWhichSource = 1, kWhichDestination = 2 };

// The node lookups the packet needs from a node database. Implemented by the node
// database of a document (or by a test double). The domain ID is domainLength bytes
// (nullptr when domainLength is 0).
class INodeLookup {
public:
    virtual ~INodeLookup() = default;
    // The first node whose domain entry has this subnet, node number, domain length and
    // domain ID (FindByAddress with skip count 0), or nullptr.
    virtual CNeuron* FindByAddress(int subnet, int node, int domainLength, const uint8_t* domainId) const = 0;
    // The node with this 6-byte Neuron ID, or nullptr.
    virtual CNeuron* FindByNeuronId(const uint8_t neuronId[6]) const = 0;
};

// Time of day of a packet.
struct SPacketTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint16_t millisecond = 0;
};

class CLON_Packet {
public:
    // Every field zero or none, no image. Copies copy the image and the node cache.
    CLON_Packet() = default;

    // --- building ------------------------------------------------------------------
    // Takes a copy of the image (size bytes available at image; L is read from bytes
    // 0-1 and L bytes are copied). Refused (false, packet unchanged) when size < 2,
    // L < 12, L > 512 or L > size. An accepted image with L < 16 or flags bit 1 set
    // makes a bad packet that is kept undecoded: use IsBad (an image below 16 bytes
    // that the analyzer did not flag gets flags bits 1 and 0, "too short"). The time
    // and marks are not taken from the image; the creator sets them (SetTime, SetMarks,
    // or TakeTimeAndMarksFromImage).
    bool SetImage(int32_t number, const uint8_t* image, size_t size);
    bool SetImage(int32_t number, const std::vector<uint8_t>& image)
    {
        return SetImage(number, image.data(), image.size());
    }

    // Locates the fields of the frame; always true. Called by SetImage for good packets;
    // a bad packet keeps no decoded fields.
    bool Decode();

    void SetTime(uint8_t hour, uint8_t minute, uint8_t second, uint16_t millisecond);
    void SetTime(const SPacketTime& t) { SetTime(t.hour, t.minute, t.second, t.millisecond); }
    void SetMarks(uint8_t marks) { m_marks = marks; }
    // Time and marks from image bytes 2-6 (the form in which both links build images).
    void TakeTimeAndMarksFromImage();

    // The serial link's packet record (time stamp, status, frame, flags; `size` bytes)
    // as a packet: the time stamp converted with the link's tick rate
    // (ms = ticks * denominator / numerator), time of day, marks = status & 7.
    // nullptr when the record has fewer than 8 bytes or more than 500 frame bytes.
    static std::unique_ptr<CLON_Packet> FromSerialRecord(int32_t number, const uint8_t* record, size_t size,
                                                         uint16_t tickNumerator, uint16_t tickDenominator);
    // The image FromSerialRecord builds (empty when refused), for callers that want it.
    static std::vector<uint8_t> BuildSerialImage(const uint8_t* record, size_t size, uint16_t tickNumerator,
                                                 uint16_t tickDenominator);
    // Time of day of a time stamp in milliseconds; whole days drop out.
    static SPacketTime TimeOfDay(uint64_t milliseconds);

    // --- record --------------------------------------------------------------------
    int32_t GetNumber() const { return m_number; }
    void SetNumber(int32_t number) { m_number = number; }
    const uint8_t* GetImage() const { return m_image.empty() ? nullptr : m_image.data(); }
    int GetImageLength() const { return m_imageLength; }
    // Image byte pos, or -1 outside the image.
    int ImageByte(int pos) const;
    bool HasImage() const { return !m_image.empty(); }

    uint8_t GetHour() const { return m_hour; }
    uint8_t GetMinute() const { return m_minute; }
    uint8_t GetSecond() const { return m_second; }
    uint16_t GetMillisecond() const { return m_millisecond; }
    // "%2d:%02d:%02d.%03d"
    std::string GetTimeText() const;
    // GetTimeText() appended to out.
    void AppendTimeText(std::string& out) const;

    uint8_t GetMarks() const { return m_marks; }
    uint8_t GetFlags() const { return m_flags; }
    uint8_t GetExtra() const { return m_extra; }
    int GetTrailingCount() const { return m_trailingCount; }
    bool IsBad() const { return (m_flags & lon_image::kFlagBad) != 0; }
    // Line quality code 0-3 (flags bits 5-4).
    int GetQuality() const { return (m_flags & lon_image::kFlagQualityMask) >> lon_image::kFlagQualityShift; }

    // --- decoded fields (0 / -1 for bad packets) -------------------------------------
    int GetAddressFormat() const { return m_addressFormat; }
    int GetPduFormat() const { return m_pduFormat; }
    int GetPduType() const { return m_pduType; }
    int GetDataLength() const { return m_dataLength; }
    int GetDomainLength() const { return m_domainLength; }
    // Image positions; -1 for none. They may lie past the frame when its headers
    // announce more than it holds.
    int GetDestinationPos() const { return m_destinationPos; }
    int GetDomainPos() const { return m_domainPos; }
    int GetPduHeaderPos() const { return m_pduHeaderPos; }
    int GetDataPos() const { return m_dataPos; }

    // Frame bytes 0..F-1 (image bytes 7..L-6) and their count.
    const uint8_t* GetFrame() const;
    int GetFrameLength() const;
    // The data bytes (GetDataLength of them, always inside the frame); nullptr when 0.
    const uint8_t* GetData() const;
    // Data byte i, or -1 past the data.
    int DataByte(int i) const;
    // The domain ID bytes present in the frame (fewer than the domain length when the
    // frame is cut short); count receives their number.
    const uint8_t* GetDomainBytes(int& count) const;
    // True when the whole domain ID lies inside the frame.
    bool HasWholeDomain() const;
    // The destination Neuron ID bytes present in the frame (address format 3).
    const uint8_t* GetNeuronIdBytes(int& count) const;

    int GetSubnet(int which) const;
    // Destination group, or -1 when the frame is not group-addressed.
    int GetGroup() const;
    int GetNode(int which) const;
    // Layer-2 priority bit.
    bool IsPriority() const;

    // --- node lookup ---------------------------------------------------------------
    // The node that sent (1) or is addressed by (2) the frame. The first call for a
    // direction asks `nodes` and keeps the answer (even none) until ResetNodeCache; a
    // null `nodes` finds nothing and keeps nothing.
    CNeuron* FindNode(int which, const INodeLookup* nodes) const;
    void ResetNodeCache();

    // --- texts of the decoded fields -------------------------------------------------
    // "too short" / "CRC-Error" for bad packets, else the service or PDU name ("" APDU).
    std::string GetServiceName() const;
    // Decimal transaction number, or "" when there is no PDU header.
    std::string GetTransactionText() const;
    // True for a TPDU or SPDU reminder (type 4 or 5) with a PDU header.
    bool IsReminder() const;
    // The member list of a reminder in upper-case hex without separators ("" otherwise).
    std::string GetMemberList() const;

private:
    void ClearDecoded();

    uint8_t m_hour = 0;
    uint8_t m_minute = 0;
    uint8_t m_second = 0;
    uint16_t m_millisecond = 0;
    int32_t m_addressFormat = 0;
    int32_t m_pduFormat = 0;
    int32_t m_pduType = 0;
    int32_t m_dataLength = 0;
    int32_t m_domainLength = 0;
    int32_t m_trailingCount = 0;
    int32_t m_destinationPos = -1;
    int32_t m_domainPos = -1;
    int32_t m_pduHeaderPos = -1;
    int32_t m_dataPos = -1;
    int32_t m_number = 0;
    mutable CNeuron* m_sourceNode = nullptr;
    mutable CNeuron* m_destinationNode = nullptr;
    mutable bool m_sourceLookedUp = false;
    mutable bool m_destinationLookedUp = false;
    int32_t m_imageLength = 0;
    std::vector<uint8_t> m_image;
    uint8_t m_marks = 0;
    uint8_t m_flags = 0;
    uint8_t m_extra = 0;
};
