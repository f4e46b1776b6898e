#include "sim/channel/lon_frame.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace kuvsim {

uint16_t LonCrc16(const uint8_t* data, size_t count)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

bool LonDomain::operator==(const LonDomain& other) const
{
    if (length != other.length)
        return false;
    for (size_t i = 0; i < length && i < id.size(); ++i)
        if (id[i] != other.id[i])
            return false;
    return true;
}

std::string LonDomain::Text() const
{
    return HexBytes(id.data(), length < 7 ? length : 6, "");
}

namespace {

uint8_t DomainCode(uint8_t length)
{
    switch (length) {
    case 1: return 1;
    case 3: return 2;
    case 6: return 3;
    default: return 0;
    }
}

constexpr uint8_t kDomainLengths[4] = {0, 1, 3, 6};

}  // namespace

std::vector<uint8_t> EncodeFrame(const LonFrame& f)
{
    std::vector<uint8_t> out;
    out.reserve(32 + f.apdu.size());
    out.push_back(static_cast<uint8_t>((f.priority ? 0x80 : 0) | (f.altPath ? 0x40 : 0) | (f.backlog & 0x3F)));
    const uint8_t fmt = f.format == LonAddrFormat::GroupAck ? 2 : static_cast<uint8_t>(f.format);
    out.push_back(static_cast<uint8_t>((static_cast<uint8_t>(f.pdu) << 4) | (fmt << 2) | DomainCode(f.domain.length)));
    out.push_back(f.srcSubnet);
    out.push_back(f.format == LonAddrFormat::GroupAck ? static_cast<uint8_t>(f.srcNode & 0x7F)
                                                      : static_cast<uint8_t>(0x80 | (f.srcNode & 0x7F)));
    switch (f.format) {
    case LonAddrFormat::Broadcast: out.push_back(f.dstSubnet); break;
    case LonAddrFormat::Group: out.push_back(f.group); break;
    case LonAddrFormat::SubnetNode:
        out.push_back(f.dstSubnet);
        out.push_back(static_cast<uint8_t>(0x80 | (f.dstNode & 0x7F)));
        break;
    case LonAddrFormat::GroupAck:
        out.push_back(f.dstSubnet);
        out.push_back(static_cast<uint8_t>(0x80 | (f.dstNode & 0x7F)));
        out.push_back(f.group);
        out.push_back(static_cast<uint8_t>(f.member & 0x3F));
        break;
    case LonAddrFormat::NeuronId:
        out.push_back(f.dstSubnet);
        out.insert(out.end(), f.dstNid.begin(), f.dstNid.end());
        break;
    }
    const uint8_t dlen = kDomainLengths[DomainCode(f.domain.length)];
    out.insert(out.end(), f.domain.id.begin(), f.domain.id.begin() + dlen);
    if (f.pdu == LonPdu::Auth) {
        out.push_back(static_cast<uint8_t>(((f.authFormat & 3) << 6) | ((f.pduType & 3) << 4) | (f.tid & 0x0F)));
    } else if (f.pdu != LonPdu::Apdu) {
        out.push_back(static_cast<uint8_t>((f.authenticated ? 0x80 : 0) | ((f.pduType & 7) << 4) | (f.tid & 0x0F)));
        if (f.pdu != LonPdu::Auth && (f.pduType == kPduReminder || f.pduType == kPduRemMsg)) {
            out.push_back(static_cast<uint8_t>(f.memberList.size() & 0x0F));
            out.insert(out.end(), f.memberList.begin(), f.memberList.begin() + (f.memberList.size() & 0x0F));
            if (f.pduType == kPduReminder)
                return out;
        }
    }
    out.insert(out.end(), f.apdu.begin(), f.apdu.end());
    return out;
}

bool ParseFrame(const uint8_t* d, size_t n, LonFrame& f)
{
    f = LonFrame{};
    if (n < 5)
        return false;
    f.priority = (d[0] & 0x80) != 0;
    f.altPath = (d[0] & 0x40) != 0;
    f.backlog = d[0] & 0x3F;
    if ((d[1] >> 6) != 0)
        return false;  // only classic LonTalk on this channel
    f.pdu = static_cast<LonPdu>((d[1] >> 4) & 3);
    const uint8_t fmt = (d[1] >> 2) & 3;
    f.domain.length = kDomainLengths[d[1] & 3];
    f.srcSubnet = d[2];
    f.srcNode = d[3] & 0x7F;
    const bool groupAck = fmt == 2 && (d[3] & 0x80) == 0;
    size_t pos = 4;
    auto need = [&](size_t k) { return pos + k <= n; };
    switch (fmt) {
    case 0:
        f.format = LonAddrFormat::Broadcast;
        if (!need(1))
            return false;
        f.dstSubnet = d[pos++];
        break;
    case 1:
        f.format = LonAddrFormat::Group;
        if (!need(1))
            return false;
        f.group = d[pos++];
        break;
    case 2:
        f.format = groupAck ? LonAddrFormat::GroupAck : LonAddrFormat::SubnetNode;
        if (!need(groupAck ? 4 : 2))
            return false;
        f.dstSubnet = d[pos++];
        f.dstNode = d[pos++] & 0x7F;
        if (groupAck) {
            f.group = d[pos++];
            f.member = d[pos++] & 0x3F;
        }
        break;
    default:
        f.format = LonAddrFormat::NeuronId;
        if (!need(7))
            return false;
        f.dstSubnet = d[pos++];
        for (auto& b : f.dstNid)
            b = d[pos++];
        break;
    }
    if (!need(f.domain.length))
        return false;
    for (size_t i = 0; i < f.domain.length; ++i)
        f.domain.id[i] = d[pos++];
    if (f.pdu != LonPdu::Apdu) {
        if (!need(1))
            return false;
        const uint8_t h = d[pos++];
        f.authenticated = (h & 0x80) != 0;
        f.pduType = (h >> 4) & 7;
        f.tid = h & 0x0F;
        if (f.pdu == LonPdu::Auth) {
            f.authenticated = false;
            f.authFormat = h >> 6;
            f.pduType = (h >> 4) & 3;
            const size_t body = f.authFormat == 1 ? 9 : 8;
            if ((f.pduType != kAuthChallenge && f.pduType != kAuthReply) || n - pos != body)
                return false;
            f.apdu.assign(d + pos, d + n);
            return true;
        }
        if (f.pduType == kPduReminder || f.pduType == kPduRemMsg) {
            if (!need(1))
                return false;
            const size_t len = d[pos++] & 0x0F;
            if (len > 8 || !need(len))
                return false;
            f.memberList.assign(d + pos, d + pos + len);
            pos += len;
            if (f.pduType == kPduReminder)
                return pos == n;
        }
        if (f.pduType == kPduAck && f.pdu == LonPdu::Tpdu)
            return pos == n;
        if (f.pduType == 3 || f.pduType > 5)
            return false;
        if (f.pdu == LonPdu::Tpdu && f.pduType != kPduAckd && f.pduType != kPduUnackdRpt && f.pduType != kPduRemMsg)
            return false;
    }
    if (pos >= n)
        return false;  // every message carries at least its code byte
    f.apdu.assign(d + pos, d + n);
    return true;
}

std::string HexBytes(const uint8_t* data, size_t count, const char* separator)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i && separator)
            out += separator;
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == ':' || c == '-' || c == '\t' || c == ',')
            continue;
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits += c;
    }
    if (digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

namespace {

const char* NmName(uint8_t code)
{
    switch (code) {
    case 0x60: return "NM escape";
    case 0x61: return "Query ID";
    case 0x62: return "Respond to Query";
    case 0x63: return "Update Domain";
    case 0x64: return "Leave Domain";
    case 0x65: return "Update Key";
    case 0x66: return "Update Address";
    case 0x67: return "Query Address";
    case 0x68: return "Query NV Config";
    case 0x69: return "Update Group Address";
    case 0x6A: return "Query Domain";
    case 0x6B: return "Update NV Config";
    case 0x6C: return "Set Node Mode";
    case 0x6D: return "Read Memory";
    case 0x6E: return "Write Memory";
    case 0x6F: return "Checksum Recalculate";
    case 0x70: return "Wink";
    case 0x71: return "Memory Refresh";
    case 0x72: return "Query SNVT";
    case 0x73: return "NV Fetch";
    case 0x7D: return "NM escape";
    case 0x7E: return "Far Side Escape";
    case 0x7F: return "Service Pin";
    case 0x51: return "Query Status";
    case 0x52: return "Proxy";
    case 0x53: return "Clear Status";
    case 0x54: return "Query XCVR Status";
    case 0x56: return "Query Status (flex)";
    default: return nullptr;
    }
}

std::string Address(const LonFrame& f)
{
    char buf[96];
    const std::string src = std::to_string(f.srcSubnet) + "/" + std::to_string(f.srcNode);
    switch (f.format) {
    case LonAddrFormat::Broadcast: std::snprintf(buf, sizeof buf, "%s -> bcast %u", src.c_str(), f.dstSubnet); break;
    case LonAddrFormat::Group: std::snprintf(buf, sizeof buf, "%s -> group %u", src.c_str(), f.group); break;
    case LonAddrFormat::SubnetNode:
        std::snprintf(buf, sizeof buf, "%s -> %u/%u", src.c_str(), f.dstSubnet, f.dstNode);
        break;
    case LonAddrFormat::GroupAck:
        std::snprintf(buf, sizeof buf, "%s -> %u/%u (group %u member %u)", src.c_str(), f.dstSubnet, f.dstNode, f.group,
                      f.member);
        break;
    case LonAddrFormat::NeuronId:
        std::snprintf(buf, sizeof buf, "%s -> NID %s", src.c_str(), HexBytes(f.dstNid.data(), 6, "").c_str());
        break;
    }
    return buf;
}

}  // namespace

std::string DescribeApdu(const std::vector<uint8_t>& apdu, bool isResponse)
{
    if (apdu.empty())
        return "";
    const uint8_t c = apdu[0];
    std::string rest = apdu.size() > 1 ? " " + HexBytes(apdu.data() + 1, apdu.size() - 1) : "";
    if (c & 0x80) {
        if (apdu.size() < 2)
            return "NV message (truncated)";
        char buf[48];
        const unsigned sel = ((c & 0x3F) << 8) | apdu[1];
        const bool poll = (c & 0x40) != 0;
        std::snprintf(buf, sizeof buf, "%s 0x%04X", poll ? "NV poll" : (isResponse ? "NV poll response" : "NV update"),
                      sel);
        std::string out = buf;
        if (apdu.size() > 2)
            out += " = " + HexBytes(apdu.data() + 2, apdu.size() - 2);
        return out;
    }
    if (isResponse && c < 0x40 && c != 0x3F) {
        // Responses: success = request - 0x40 (NM) or - 0x20 (ND); failure has bit 5 clear.
        const bool ok = (c & 0x20) != 0;
        const char* name = nullptr;
        if (c >= 0x20 && c < 0x40) {
            name = NmName(static_cast<uint8_t>(c + 0x40));
            if (c >= 0x31 && c <= 0x36 && name == nullptr)
                name = NmName(static_cast<uint8_t>(c + 0x20));
        } else if (c < 0x20) {
            name = NmName(static_cast<uint8_t>(c + 0x60));
        }
        return std::string(name ? name : "response") + (ok ? " OK" : " failed") + " (" + HexBytes(&c, 1) + ")" + rest;
    }
    if (c < 0x40)
        return "application message " + HexBytes(&c, 1) + rest;
    if (c < 0x50)
        return "foreign frame " + HexBytes(&c, 1) + rest;
    const char* name = NmName(c);
    return std::string(name ? name : (c < 0x60 ? "diagnostic" : "NM")) + " (" + HexBytes(&c, 1) + ")" + rest;
}

std::string DescribeFrame(const LonFrame& f)
{
    std::string out = Address(f);
    out += " [" + (f.domain.length ? f.domain.Text() : std::string("-")) + "]";
    if (f.priority)
        out += " prio";
    if (f.altPath)
        out += " alt";
    bool response = false;
    if (f.pdu == LonPdu::Apdu) {
        out += " UNACKD";
    } else {
        static const char* tpdu[8] = {"ACKD", "UNACKD_RPT", "ACK", "?", "REMINDER", "REM/MSG", "?", "?"};
        static const char* spdu[8] = {"REQUEST", "?", "RESPONSE", "?", "REMINDER", "REM/MSG", "?", "?"};
        out += " ";
        out += (f.pdu == LonPdu::Tpdu ? tpdu : spdu)[f.pduType & 7];
        out += " tid " + std::to_string(f.tid);
        if (!f.memberList.empty() || f.pduType == kPduReminder || f.pduType == kPduRemMsg)
            out += " M_List [" + HexBytes(f.memberList) + "]";
        response = f.pdu == LonPdu::Spdu && f.pduType == kPduResponse;
    }
    if (!f.apdu.empty())
        out += ": " + DescribeApdu(f.apdu, response);
    return out;
}

}  // namespace kuvsim
