#include "core/packet/packet_formatter.h"

#include "core/packet/message_names.h"
#include "core/base/text_util.h"
#include "core/packet/nm_codes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

using namespace packet_colour;
using namespace packet_column;

namespace {

std::string DisplayName(const CNeuron* node, const SPacketLookups& lookups)
{
    if (!node || !lookups.names)
        return std::string();
    return lookups.names->GetDisplayName(*node);
}

// Name width of a variable text column: the name's length limited to 16..32.
int NameWidth(const std::string& name)
{
    return std::clamp(static_cast<int>(name.size()), 16, 32);
}

// Gathers the short pieces of a text line in a fixed buffer and appends them to the string
// in one piece, before any text that goes to the string directly.
class CLineWriter {
public:
    explicit CLineWriter(std::string& out) : m_out(out) {}
    ~CLineWriter() { Flush(); }
    CLineWriter(const CLineWriter&) = delete;
    CLineWriter& operator=(const CLineWriter&) = delete;

    void Char(char c)
    {
        Room(1);
        m_buffer[m_length++] = c;
    }
    void Text(const char* text, size_t length)
    {
        if (length > kSize) {
            Flush();
            m_out.append(text, length);
            return;
        }
        Room(length);
        std::memcpy(m_buffer + m_length, text, length);
        m_length += length;
    }
    void Text(const std::string& text) { Text(text.data(), text.size()); }
    // Two characters, then a decimal number.
    void Field(const char (&prefix)[3], long long n)
    {
        Room(2 + kIntChars);
        m_buffer[m_length++] = prefix[0];
        m_buffer[m_length++] = prefix[1];
        Int(n);
    }
    void Int(long long n)
    {
        Room(kIntChars);
        m_length = static_cast<size_t>(std::to_chars(m_buffer + m_length, m_buffer + kSize, n).ptr - m_buffer);
    }
    // The string itself, for the texts that write to it directly.
    std::string& Direct()
    {
        Flush();
        return m_out;
    }
    void Flush()
    {
        m_out.append(m_buffer, m_length);
        m_length = 0;
    }

private:
    static constexpr size_t kSize = 128;
    static constexpr size_t kIntChars = 20;  // "-9223372036854775808"

    void Room(size_t n)
    {
        if (m_length + n > kSize)
            Flush();
    }

    std::string& m_out;
    char m_buffer[kSize];
    size_t m_length = 0;
};

}  // namespace

const char* CPacketFormatter::QualityText(int quality)
{
    switch (quality & 3) {
    case 0: return "Q--";
    case 1: return "Q+-";
    case 2: return "   ";
    default: return "Q++";
    }
}

void CPacketFormatter::StartLine(const CLON_Packet& packet)
{
    ++m_lineCounter;
    if (m_lineCounter == 1) {
        SetTextColour(kBlack);
        const uint8_t marks = packet.GetMarks();
        if (marks & (lon_image::kMarkTrigger | lon_image::kMarkPunchOut)) {
            std::string mark;
            if (marks & lon_image::kMarkTrigger) {
                SetTextColour(kMagenta);
                mark = "T";
            }
            if (marks & lon_image::kMarkPunchOut)
                mark = "P";
            PutText(kMarks, mark);
        }
        if ((marks & lon_image::kMarkSeparator) && packet.GetNumber() != 1)
            DrawSeparator();
        PutText(kNumber, PadLeft(packet.GetNumber(), 4));
        PutText(kTime, packet.GetTimeText());
        ServiceText(packet);
    } else if (m_lineCounter == 2) {
        SetTextColour(kDarkGreen);
        if (packet.GetExtra() != 0)
            PutText(kTime, PadLeft(packet.GetExtra(), 2));
        PutText(kService, QualityText(packet.GetQuality()));
    }
}

void CPacketFormatter::AddressLine(const CLON_Packet& packet)
{
    StartLine(packet);
    if (!packet.IsBad()) {
        SourceText(packet);
        DestinationText(packet);
    }
}

void CPacketFormatter::ServiceText(const CLON_Packet& packet)
{
    SetTextColour(packet.IsBad() ? kMagenta : kBlue);
    PutText(kService, packet.GetServiceName());
    const std::string transaction = packet.GetTransactionText();
    if (!transaction.empty()) {
        SetTextColour(kBlack);
        PutText(kTransaction, transaction);
        SetTextColour(kBlue);
    }
}

std::string CPacketFormatter::SourceString(const CLON_Packet& packet, const SPacketLookups& lookups)
{
    const int subnet = packet.GetSubnet(kWhichSource);
    const int node = packet.GetNode(kWhichSource);
    std::string text = FormatSubnetNode(subnet, node);
    if (const CNeuron* found = packet.FindNode(kWhichSource, lookups.nodes))
        text += DisplayName(found, lookups);
    else if (subnet == 0 && node == 0)
        text = "unknown";
    return text;
}

void CPacketFormatter::SourceText(const CLON_Packet& packet)
{
    PutText(kText, SourceString(packet, m_lookups));
    PutText(kArrow, "->");
}

std::string CPacketFormatter::DestinationString(const CLON_Packet& packet, const SPacketLookups& lookups)
{
    std::string text;
    switch (packet.GetAddressFormat()) {
    case kAddrBroadcast: text = "Broadcast: " + IntToText(packet.GetSubnet(kWhichDestination)) + "/"; break;
    case kAddrGroup: {
        char group[32];
        std::snprintf(group, sizeof group, "Group: %3d", std::max(packet.GetGroup(), 0));
        text = group;
        break;
    }
    case kAddrSubnetNode:
        text = FormatSubnetNode(packet.GetSubnet(kWhichDestination), packet.GetNode(kWhichDestination));
        if (const CNeuron* found = packet.FindNode(kWhichDestination, lookups.nodes))
            text += DisplayName(found, lookups);
        break;
    default:
        if (const CNeuron* found = packet.FindNode(kWhichDestination, lookups.nodes)) {
            text = IntToText(packet.GetSubnet(kWhichDestination)) + "/" + DisplayName(found, lookups);
        } else {
            int count = 0;
            const uint8_t* id = packet.GetNeuronIdBytes(count);
            text = "Neuron-ID: " + BytesToHex(id, count);
        }
        break;
    }
    if (packet.GetDomainLength() > 0) {
        int count = 0;
        const uint8_t* domain = packet.GetDomainBytes(count);
        text += " Domain: " + HexOrEmpty(domain, count);
    }
    if (packet.IsReminder())
        text += " Members: " + packet.GetMemberList();
    return text;
}

void CPacketFormatter::DestinationText(const CLON_Packet& packet)
{
    PutText(kDestination, DestinationString(packet, m_lookups));
}

void CPacketFormatter::DataLine(const CLON_Packet& packet)
{
    StartLine(packet);
    SetTextColour(kBlack);
    if (packet.IsBad()) {
        PutText(kText, "CRC-Error");
        return;
    }
    if (packet.GetDataLength() == 0)
        return;
    if (packet.GetPduFormat() == kPduAuth)
        PutText(kText, BytesToHex(packet.GetData(), packet.GetDataLength(), ' '));
    else
        DataText(packet);
}

void CPacketFormatter::DataText(const CLON_Packet& packet)
{
    if (packet.DataByte(0) < 0x80)
        MessageText(packet);
    else
        VariableText(packet);
}

void CPacketFormatter::MessageText(const CLON_Packet& packet)
{
    const int code = packet.DataByte(0);
    if (code < 0)
        return;
    if (IsServicePinCode(code)) {
        ServicePinText(packet);
        return;
    }
    PutText(kText, ::MessageText(packet.GetData(), packet.GetDataLength()));
}

void CPacketFormatter::ServicePinText(const CLON_Packet& packet)
{
    PutText(kText, ::ServicePinText(packet.GetData(), packet.GetDataLength()));
}

void CPacketFormatter::VariableText(const CLON_Packet& packet)
{
    const uint8_t* data = packet.GetData();
    const int count = packet.GetDataLength();
    if (!data || count <= 0)
        return;

    INetVarLookup* netVars = m_lookups.netVars;
    CNetVar* destination = nullptr;
    CNetVar* source = nullptr;
    // A message of one byte carries no whole selector: it is shown as its byte.
    if (netVars && count >= 2) {
        const int selector = ((data[0] & 0x3F) << 8) + data[1];
        if (const CNeuron* node = packet.FindNode(kWhichDestination, m_lookups.nodes))
            destination = netVars->FindNetVarBySelector(*node, selector);
        if (packet.GetAddressFormat() != kAddrNeuronId)
            if (const CNeuron* node = packet.FindNode(kWhichSource, m_lookups.nodes))
                source = netVars->FindNetVarBySelector(*node, selector);
    }

    if (!source && !destination) {
        std::string text;
        if (count > 2)
            text = BytesToHex(data, 2) + ": " + BytesToHex(data + 2, count - 2, ' ');
        else
            text = BytesToHex(data, count, ' ');
        PutText(kText, text);
        return;
    }

    int p = 48;
    int w = 16;
    if (source) {
        const std::string name = netVars->GetName(*source);
        PutText(kText, name);
        w = NameWidth(name);
        p = w + 32;
    } else {
        const uint32_t previous = SetTextColour(kRed);
        PutText(kText, "???");
        SetTextColour(previous);
    }

    PutText(p, "->");
    p += 3;

    if (destination) {
        const std::string name = netVars->GetName(*destination);
        PutText(p, name);
        w = NameWidth(name);
    } else if (packet.GetAddressFormat() == kAddrGroup) {
        PutText(p, "Group");
        w = 16;
    } else {
        const uint32_t previous = SetTextColour(kRed);
        PutText(p, "???");
        SetTextColour(previous);
        w = 16;
    }

    CNetVar* variable = source ? source : destination;
    if (netVars->GetLength(*variable) == count - 2) {
        netVars->StoreValue(*variable, data + 2, count - 2);
        PutText(p + w, netVars->FormatValue(*variable));
    }
}

std::string CPacketFormatter::HexString(const CLON_Packet& packet)
{
    const uint8_t* frame = packet.GetFrame();
    const int f = packet.GetFrameLength();
    if (!frame || f <= 0)
        return std::string();
    const int d = std::clamp(packet.GetDataLength(), 0, f);
    // A trailing count larger than the frame is limited to the bytes left after the data.
    const int k = std::clamp(packet.GetTrailingCount(), 0, f - d);
    const int head = std::max(f - d - k, 0);

    std::string text = ::HexString(frame, head, ' ');
    if (d != 0)
        text += "| " + ::HexString(frame + head, d, ' ');
    if (k != 0)
        text += "| " + ::HexString(frame + head + d, k, ' ');
    return text;
}

void CPacketFormatter::HexLine(const CLON_Packet& packet)
{
    StartLine(packet);
    SetTextColour(kBlack);
    PutText(kText, HexString(packet));
}

std::string CPacketFormatter::TextLine(const CLON_Packet& packet) const
{
    std::string line;
    AppendTextLine(packet, line);
    return line;
}

void CPacketFormatter::AppendTextLine(const CLON_Packet& packet, std::string& line) const
{
    CLineWriter w(line);
    const char tab = '\t';
    w.Int(packet.GetNumber());
    w.Char(tab);
    packet.AppendTimeText(w.Direct());
    w.Char(tab);
    w.Text(packet.GetServiceName());
    if (packet.IsBad()) {
        w.Char('\n');
        return;
    }
    w.Char(tab);
    w.Char(packet.IsPriority() ? '1' : '0');
    w.Field("\tS", packet.GetSubnet(kWhichSource));
    w.Field("\tN", packet.GetNode(kWhichSource));

    const int format = packet.GetAddressFormat();
    if (format == kAddrGroup)
        w.Field("\tG", std::max(packet.GetGroup(), 0));
    else
        w.Field("\tS", packet.GetSubnet(kWhichDestination));

    if (format == kAddrSubnetNode) {
        w.Field("\tN", packet.GetNode(kWhichDestination));
    } else if (format == kAddrNeuronId) {
        int count = 0;
        const uint8_t* id = packet.GetNeuronIdBytes(count);
        w.Text("\tID", 3);
        AppendHex(w.Direct(), id, count);
    } else {
        w.Char(tab);
    }

    if ((packet.ImageByte(lon_image::kSourceNode) & 0x80) == 0) {
        w.Field("\tG", std::max(packet.ImageByte(13), 0));
        w.Field("\tM", std::max(packet.ImageByte(14), 0));
    } else {
        w.Text("\t\t", 2);
    }

    int domainCount = 0;
    const uint8_t* domain = packet.GetDomainBytes(domainCount);
    w.Char(tab);
    if (domain && domainCount > 0 && domainCount < 32)
        AppendHex(w.Direct(), domain, domainCount);  // HexOrEmpty
    w.Char(tab);
    if (packet.IsReminder())
        w.Text(packet.GetMemberList());
    w.Char(tab);
    w.Text(packet.GetTransactionText());
    w.Char(tab);
    const int dataLength = packet.GetDataLength();
    if (dataLength > 0 && dataLength < 300)
        AppendHex(w.Direct(), packet.GetData(), dataLength);  // ::HexString
    w.Char('\n');
}
