#include "core/filters/lon_filter.h"
#include "core/base/text_util.h"

#include "core/base/archive.h"
#include "core/netmgmt/node_db.h"

#include <algorithm>

namespace {

struct SServiceType {
    const char* label;
    int pduFormat;  // -1 = any
    int type;
    std::uint8_t headerMask;
};

constexpr SServiceType kServiceTypes[CLON_Filter::kServiceTypeCount] = {
    {"...", -1, 0, 0x00},       {"ACKD", 0, 0, 0x70},      {"UnACKD_RPT", 0, 1, 0x70}, {"  ACK", 0, 2, 0x70},
    {"  REMINDER", 0, 4, 0x70}, {"  REM/MSG", 0, 5, 0x70}, {"REQUEST", 1, 0, 0x70},    {"  RESPONSE", 1, 2, 0x70},
    {"  REMINDER", 1, 4, 0x70}, {"  REM/MSG", 1, 5, 0x70}, {"CHALLENGE", 2, 0, 0x30},  {"  REPLY", 2, 2, 0x30},
};

struct SDistortion {
    const char* label;
    std::uint8_t mask;
    std::uint8_t value;
};

constexpr SDistortion kDistortions[CLON_Filter::kDistortionCount] = {
    {"...", 0x00, 0x00}, {"> 10 %", 0x20, 0x00}, {"> 30 %", 0x10, 0x00}, {"< 10 %", 0x20, 0x20}, {"< 30 %", 0x10, 0x10},
};

constexpr const char* kAddressFormats[3] = {"Broadcast", "Group", "Subnet/Node"};

void Add(MatchList& list, int position, int mask, int value)
{
    list.push_back(
        {static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(value)});
}

}  // namespace

CLON_Filter::CLON_Filter() {}

CLON_Filter::CLON_Filter(CKuvDoc* document, int kind) : m_kind(kind), m_name("Untitled"), m_document(document) {}

int CLON_Filter::AdjustUseCount(int delta)
{
    m_useCount += delta;
    return m_useCount;
}

void CLON_Filter::SetMatchValue(const std::string& text)
{
    m_value.fill(0);
    m_mask.fill(0);
    m_valueLength = ParseMatchValue(text, kMaxValueBytes, m_value.data(), m_mask.data());
}

std::string CLON_Filter::GetMatchValueText() const
{
    return FormatMatchValue(m_value.data(), m_mask.data(), GetValueLength());
}

int CLON_Filter::GetValueLength() const
{
    return std::clamp(m_valueLength, 0, kMaxValueBytes);
}

bool CLON_Filter::HasSameFields(const CLON_Filter& o) const
{
    return m_useCount == o.m_useCount && m_kind == o.m_kind && m_name == o.m_name && m_serviceType == o.m_serviceType &&
           m_distortion == o.m_distortion && m_addressFormat == o.m_addressFormat &&
           m_sourceSubnet == o.m_sourceSubnet && m_destSubnet == o.m_destSubnet && m_sourceNode == o.m_sourceNode &&
           m_destNode == o.m_destNode && m_sourceId == o.m_sourceId && m_destId == o.m_destId &&
           m_domainLength == o.m_domainLength && m_domainId == o.m_domainId && m_nvIndex == o.m_nvIndex &&
           m_valueLength == o.m_valueLength && m_value == o.m_value && m_mask == o.m_mask;
}

// --- match-value notation

int ParseMatchValue(const std::string& text, int maxBytes, std::uint8_t* value, std::uint8_t* mask)
{
    if (maxBytes <= 0 || value == nullptr || mask == nullptr)
        return 0;
    int bytes = 0;
    bool high = true;
    for (char c : text) {
        if (high && bytes >= maxBytes)
            break;
        const int digit = HexDigitValue(c);
        const std::uint8_t v = digit < 0 ? 0 : static_cast<std::uint8_t>(digit);
        const std::uint8_t m = digit < 0 ? 0 : 0x0F;
        if (high) {
            value[bytes] = static_cast<std::uint8_t>(v << 4);
            mask[bytes] = static_cast<std::uint8_t>(m << 4);
            ++bytes;
        } else {
            value[bytes - 1] = static_cast<std::uint8_t>(value[bytes - 1] | v);
            mask[bytes - 1] = static_cast<std::uint8_t>(mask[bytes - 1] | m);
        }
        high = !high;
    }
    return bytes;
}

bool IsValidMatchText(const std::string& text, int maxChars)
{
    if (text.empty())
        return true;
    if (static_cast<long long>(text.size()) > maxChars)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c == 'x' || HexDigitValue(c) >= 0; });
}

std::string FormatMatchValue(const std::uint8_t* value, const std::uint8_t* mask, int length)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    if (value == nullptr || mask == nullptr || length <= 0)
        return text;
    text.reserve(static_cast<std::size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        text += (mask[i] & 0xF0) ? kHex[value[i] >> 4] : 'x';
        text += (mask[i] & 0x0F) ? kHex[value[i] & 0x0F] : 'x';
    }
    return text;
}

// --- labels

const char* ServiceTypeLabel(int index)
{
    return index >= 0 && index < CLON_Filter::kServiceTypeCount ? kServiceTypes[index].label : "";
}

const char* DistortionLabel(int index)
{
    return index >= 0 && index < CLON_Filter::kDistortionCount ? kDistortions[index].label : "";
}

const char* AddressFormatLabel(int format)
{
    return format >= 0 && format < 3 ? kAddressFormats[format] : "";
}

// --- compilation

MatchList BuildAddressMatchList(const CLON_Filter& f)
{
    MatchList list;
    int npduMask = 0;
    int npduValue = 0;

    int domainCode = 0;
    switch (f.m_domainLength) {
    case 1: domainCode = 1; break;
    case 3: domainCode = 2; break;
    case 6: domainCode = 3; break;
    default: break;
    }
    if (domainCode != 0) {
        npduMask |= 0x03;
        npduValue |= domainCode;
        for (int i = 0; i < f.m_domainLength; ++i)
            Add(list, match_pos::kDomainId + i, 0xFF, f.m_domainId[static_cast<std::size_t>(i)]);
    }

    if (f.m_distortion >= 1 && f.m_distortion < CLON_Filter::kDistortionCount) {
        const SDistortion& d = kDistortions[f.m_distortion];
        Add(list, match_pos::kLineStatus, d.mask, d.value);
    }

    if (f.m_serviceType >= 1 && f.m_serviceType < CLON_Filter::kServiceTypeCount) {
        const SServiceType& s = kServiceTypes[f.m_serviceType];
        npduMask |= 0x30;
        npduValue |= s.pduFormat << 4;
        Add(list, match_pos::kTransportHeader, s.headerMask, s.type << 4);
    }

    if (f.m_sourceSubnet != 0)
        Add(list, match_pos::kSourceSubnet, 0xFF, f.m_sourceSubnet);
    if (f.m_sourceNode != 0)
        Add(list, match_pos::kSourceNode, 0x7F, f.m_sourceNode);

    switch (f.m_addressFormat) {
    case CLON_Filter::kBroadcast:
        npduMask |= 0x0C;
        if (f.m_destSubnet != 0)
            Add(list, match_pos::kDestSubnet, 0xFF, f.m_destSubnet);
        break;
    case CLON_Filter::kGroup:
        npduMask |= 0x0C;
        npduValue |= 0x04;
        Add(list, match_pos::kDestSubnet, 0xFF, f.m_destSubnet);
        break;
    case CLON_Filter::kSubnetNode:
        if (f.m_destSubnet != 0 || f.m_destNode != 0) {
            npduMask |= 0x0C;
            npduValue |= 0x08;
            if (f.m_destSubnet != 0)
                Add(list, match_pos::kDestSubnet, 0xFF, f.m_destSubnet);
            if (f.m_destNode != 0)
                Add(list, match_pos::kDestNode, 0x7F, f.m_destNode);
        }
        break;
    default: break;
    }

    if (npduMask != 0)
        Add(list, match_pos::kNpduHeader, npduMask, npduValue);

    const int n = f.GetValueLength();
    for (int i = 0; i < n; ++i)
        Add(list, match_pos::kData + i, f.m_mask[static_cast<std::size_t>(i)], f.m_value[static_cast<std::size_t>(i)]);
    return list;
}

bool BuildNvMatchList(const CLON_Filter& f, const CNeuronList& nodes, MatchList& list)
{
    list.clear();
    const CNeuron* node = nodes.FindByNeuronId(f.m_sourceId.data());
    if (node == nullptr || f.m_nvIndex < 0)
        return false;
    const CNetVar* nv = node->GetNetVar(f.m_nvIndex);
    if (nv == nullptr)
        return false;

    if (nv->IsOutput()) {
        Add(list, match_pos::kSourceSubnet, 0xFF, node->GetDomainSubnet(0));
        Add(list, match_pos::kSourceNode, 0x7F, node->GetDomainNode(0));
    }
    const int selector = nv->GetSelector();
    Add(list, match_pos::kData, 0xFF, 0x80 + ((selector >> 8) & 0x3F));
    Add(list, match_pos::kData + 1, 0xFF, selector & 0xFF);

    const int n = f.GetValueLength();
    for (int i = 0; i < n; ++i)
        Add(list, match_pos::kData + 2 + i, f.m_mask[static_cast<std::size_t>(i)],
            f.m_value[static_cast<std::size_t>(i)]);
    return true;
}

// --- record form

bool CLON_Filter::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        const int n = GetValueLength();
        ar.WriteWord(0);
        ar.WriteWord(static_cast<std::uint16_t>(m_useCount));
        ar.WriteWord(static_cast<std::uint16_t>(m_kind));
        ar.WriteString(m_name);
        ar.WriteByte(m_serviceType);
        ar.WriteByte(m_distortion);
        ar.WriteWord(static_cast<std::uint16_t>(m_addressFormat));
        ar.WriteWord(static_cast<std::uint16_t>(m_sourceSubnet));
        ar.WriteWord(static_cast<std::uint16_t>(m_destSubnet));
        ar.WriteWord(static_cast<std::uint16_t>(m_sourceNode));
        ar.WriteWord(static_cast<std::uint16_t>(m_destNode));
        ar.WriteBytes(m_sourceId.data(), m_sourceId.size());
        ar.WriteBytes(m_destId.data(), m_destId.size());
        ar.WriteWord(static_cast<std::uint16_t>(m_domainLength));
        ar.WriteBytes(m_domainId.data(), m_domainId.size());
        ar.WriteWord(static_cast<std::uint16_t>(m_nvIndex));
        ar.WriteWord(static_cast<std::uint16_t>(n));
        if (n > 0) {
            ar.WriteBytes(m_value.data(), static_cast<std::size_t>(n));
            ar.WriteBytes(m_mask.data(), static_cast<std::size_t>(n));
        }
        return !ar.Failed();
    }

    // Every word is zero-extended into its field.
    auto word = [&ar](int& field) {
        std::uint16_t w = 0;
        if (!ar.ReadWord(w))
            return false;
        field = w;
        return true;
    };
    int valueLength = 0;
    if (!ar.Skip(2) || !word(m_useCount) || !word(m_kind) || !ar.ReadString(m_name) || !ar.ReadByte(m_serviceType) ||
        !ar.ReadByte(m_distortion) || !word(m_addressFormat) || !word(m_sourceSubnet) || !word(m_destSubnet) ||
        !word(m_sourceNode) || !word(m_destNode) || !ar.ReadBytes(m_sourceId.data(), m_sourceId.size()) ||
        !ar.ReadBytes(m_destId.data(), m_destId.size()) || !word(m_domainLength) ||
        !ar.ReadBytes(m_domainId.data(), m_domainId.size()) || !word(m_nvIndex) || !word(valueLength))
        return false;
    if (valueLength > kMaxValueBytes)
        return ar.Fail("filter value longer than 32 bytes");
    m_value.fill(0);
    m_mask.fill(0);
    if (valueLength > 0 && (!ar.ReadBytes(m_value.data(), static_cast<std::size_t>(valueLength)) ||
                            !ar.ReadBytes(m_mask.data(), static_cast<std::size_t>(valueLength))))
        return false;
    m_valueLength = valueLength;
    m_document = ar.GetDocument();
    return true;
}
