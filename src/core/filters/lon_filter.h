#pragma once
// Filter definitions: a named class of LonTalk frames, compiled into the match list
// (position, mask, value) that the analyzer applies while it records.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CKuvDoc;
class CNeuronList;
class CArchive;

// One condition of a match list: (frame byte at position) & mask == value, on the
// analyzer's fixed match layout.
struct SMatchTriple {
    std::uint8_t position = 0;
    std::uint8_t mask = 0;
    std::uint8_t value = 0;

    bool operator==(const SMatchTriple&) const = default;
};

using MatchList = std::vector<SMatchTriple>;

// Positions of the analyzer's match layout.
namespace match_pos {
constexpr int kLineStatus = 0;
constexpr int kNpduHeader = 2;
constexpr int kSourceSubnet = 3;
constexpr int kSourceNode = 4;
constexpr int kDestSubnet = 5;
constexpr int kDestNode = 6;
constexpr int kDomainId = 12;
constexpr int kTransportHeader = 18;
constexpr int kData = 28;
}  // namespace match_pos

class CLON_Filter {
public:
    static constexpr const char* kClassName = "CLON_Filter";
    static constexpr int kSchema = 1;

    static constexpr int kAddressFilter = 1;
    static constexpr int kNvFilter = 2;

    static constexpr int kBroadcast = 0;
    static constexpr int kGroup = 1;
    static constexpr int kSubnetNode = 2;

    static constexpr int kMaxValueBytes = 32;
    static constexpr int kServiceTypeCount = 12;
    static constexpr int kDistortionCount = 5;

    // For the archive: no document, empty name, until Serialize fills it.
    CLON_Filter();
    // A new filter of a document with every field at its default ("Untitled").
    CLON_Filter(CKuvDoc* document, int kind);
    virtual ~CLON_Filter() = default;

    CLON_Filter(const CLON_Filter&) = default;
    CLON_Filter& operator=(const CLON_Filter&) = default;

    // Adds delta to the use count and returns the new count; 0 queries it.
    virtual int AdjustUseCount(int delta);

    // The record of the capture file, both directions; loading takes the archive's
    // document. False on a truncated or malformed record.
    virtual bool Serialize(CArchive& ar);

    CKuvDoc* GetDocument() const { return m_document; }
    void SetDocument(CKuvDoc* document) { m_document = document; }

    bool IsAddressFilter() const { return m_kind == kAddressFilter; }
    bool IsNvFilter() const { return m_kind == kNvFilter; }

    // Value, mask and value length from a match text (at most kMaxValueBytes); bytes
    // beyond the new length are zeroed.
    void SetMatchValue(const std::string& text);
    // The stored value in match notation ("" when there is none).
    std::string GetMatchValueText() const;
    // The value length clamped to 0..kMaxValueBytes.
    int GetValueLength() const;

    // Every stored field equal (the document reference is not compared).
    bool HasSameFields(const CLON_Filter& other) const;

    // Record fields, in declaration order.
    int m_kind = kAddressFilter;
    std::string m_name;
    std::uint8_t m_serviceType = 0;
    std::uint8_t m_distortion = 0;
    int m_addressFormat = kSubnetNode;
    int m_sourceSubnet = 0;
    int m_destSubnet = 0;  // the group number when the address format is Group
    int m_sourceNode = 0;
    int m_destNode = 0;
    std::array<std::uint8_t, 6> m_sourceId{};
    std::array<std::uint8_t, 6> m_destId{};
    int m_domainLength = 0;
    std::array<std::uint8_t, 6> m_domainId{};
    int m_nvIndex = -1;
    int m_valueLength = 0;
    std::array<std::uint8_t, kMaxValueBytes> m_value{};
    std::array<std::uint8_t, kMaxValueBytes> m_mask{};

private:
    CKuvDoc* m_document = nullptr;
    int m_useCount = 0;
};

// --- match-value notation: two hex digits per byte, "x" = nibble not compared

// Parses text into value and mask (each at least maxBytes long) and returns the number
// of bytes produced. An odd last digit gives a byte whose low nibble is not compared.
// Characters outside the notation count as "x" (the dialogs never let them through).
int ParseMatchValue(const std::string& text, int maxBytes, std::uint8_t* value, std::uint8_t* mask);
// Empty, or at most maxChars of "x", "0"-"9", "A"-"F", "a"-"f".
bool IsValidMatchText(const std::string& text, int maxChars);
// Upper-case hex, "x" where the mask nibble is 0.
std::string FormatMatchValue(const std::uint8_t* value, const std::uint8_t* mask, int length);

// --- labels of the address filter's lists

// Service-type label of index 0..11 (leading blanks kept); "" outside.
const char* ServiceTypeLabel(int index);
// Signal-distortion label of index 0..4; "" outside.
const char* DistortionLabel(int index);
// "Broadcast", "Group", "Subnet/Node"; "" outside.
const char* AddressFormatLabel(int format);

// --- compilation into match lists

// The match list of an address filter (every field is honoured, whatever the kind).
MatchList BuildAddressMatchList(const CLON_Filter& filter);
// The match list of an NV filter on the node list. False when the filter's node or
// its variable is not known; the list is then left empty.
bool BuildNvMatchList(const CLON_Filter& filter, const CNeuronList& nodes, MatchList& list);
