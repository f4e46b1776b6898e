#include "core/capture/packet_log_reader.h"

#include "core/base/input_file.h"
#include "core/base/text_util.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A log file is replaced past 1 MB; this leaves room for logs of other writers.
constexpr uint64_t kMaxLogBytes = 256ull << 20;
constexpr std::string_view kHeaderStart = "Halvorn Quintar Analyser Version ";

std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

bool ReadInt(std::string_view text, int lo, int hi, int& value)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && value >= lo && value <= hi;
}

// "<prefix><number>" with the number in lo..hi.
bool ReadTagged(std::string_view field, std::string_view prefix, int lo, int hi, int& value)
{
    return field.substr(0, prefix.size()) == prefix && field.size() > prefix.size() &&
           ReadInt(field.substr(prefix.size()), lo, hi, value);
}

bool ReadHex(std::string_view text, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2 != 0 || !IsHexText(text, maxBytes * 2))
        return false;
    bytes = HexTextToBytes(text);
    return true;
}

// " h:mm:ss.mmm"
bool ReadTime(std::string_view text, SPacketTime& time)
{
    int h = 0, m = 0, s = 0, ms = 0;
    const size_t c1 = text.find(':');
    const size_t c2 = c1 == std::string_view::npos ? c1 : text.find(':', c1 + 1);
    const size_t dot = c2 == std::string_view::npos ? c2 : text.find('.', c2 + 1);
    if (dot == std::string_view::npos || !ReadInt(text.substr(0, c1), 0, 99, h) ||
        !ReadInt(text.substr(c1 + 1, c2 - c1 - 1), 0, 99, m) || !ReadInt(text.substr(c2 + 1, dot - c2 - 1), 0, 99, s) ||
        !ReadInt(text.substr(dot + 1), 0, 999, ms))
        return false;
    time = {static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s), static_cast<uint16_t>(ms)};
    return true;
}

struct SService {
    std::string_view name;
    int format;
    int type;
};
constexpr SService kServices[] = {
    {"ACKD", kPduTpdu, 0},    {"UACKD_RPT", kPduTpdu, 1}, {"ACK", kPduTpdu, 2},      {"REMINDER", kPduTpdu, 4},
    {"REM/MSG", kPduTpdu, 5}, {"REQUEST", kPduSpdu, 0},   {"RESPONSE", kPduSpdu, 2}, {"CHALL", kPduAuth, 0},
    {"REPLY", kPduAuth, 2},   {"", kPduApdu, 0},
};

bool Refuse(std::string& why, const char* text)
{
    why = text;
    return false;
}

std::vector<uint8_t> ImageOf(const std::vector<uint8_t>& frame, uint8_t flags)
{
    const size_t length = frame.size() + lon_image::kOverhead;
    std::vector<uint8_t> image(length, 0);
    image[0] = static_cast<uint8_t>(length >> 8);
    image[1] = static_cast<uint8_t>(length);
    std::copy(frame.begin(), frame.end(), image.begin() + lon_image::kFrameStart);
    image[length - 1] = flags;
    return image;
}

}  // namespace

bool PacketFromLogLine(std::string_view line, CLON_Packet& packet, std::string& why)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    const std::vector<std::string_view> f = SplitTabs(line);
    int number = 0;
    SPacketTime time;
    if (f.size() < 3 || !ReadInt(f[0], 0, 0x7FFFFFFF, number))
        return Refuse(why, "no packet number");
    if (!ReadTime(f[1], time))
        return Refuse(why, "no time of day");

    if (f[2] == "too short" || f[2] == "CRC-Error") {
        if (f.size() != 3)
            return Refuse(why, "a bad packet with fields");
        const uint8_t flags = lon_image::kFlagBad | (f[2] == "too short" ? lon_image::kFlagTooShort : 0);
        if (!packet.SetImage(number, ImageOf({}, flags)))
            return Refuse(why, "no packet");
        packet.SetTime(time);
        return true;
    }
    if (f.size() != 14)
        return Refuse(why, "not 14 fields");
    const SService* service = nullptr;
    for (const SService& s : kServices)
        if (f[2] == s.name)
            service = &s;
    if (!service)
        return Refuse(why, "a service that cannot be rebuilt");

    int subnet = 0, node = 0;
    if ((f[3] != "0" && f[3] != "1") || !ReadTagged(f[4], "S", 0, 255, subnet) || !ReadTagged(f[5], "N", 0, 127, node))
        return Refuse(why, "no source address");
    std::vector<uint8_t> destination;
    int format = kAddrBroadcast;
    int value = 0;
    if (ReadTagged(f[6], "G", 0, 255, value)) {
        format = kAddrGroup;
        destination = {static_cast<uint8_t>(value)};
        if (!f[7].empty())
            return Refuse(why, "a group with a node");
    } else if (ReadTagged(f[6], "S", 0, 255, value)) {
        destination = {static_cast<uint8_t>(value)};
        std::vector<uint8_t> id;
        int destNode = 0;
        if (ReadTagged(f[7], "N", 0, 127, destNode)) {
            format = kAddrSubnetNode;
            destination.push_back(static_cast<uint8_t>(0x80 | destNode));
        } else if (f[7].substr(0, 2) == "ID" && ReadHex(f[7].substr(2), 6, id) && id.size() == 6) {
            format = kAddrNeuronId;
            destination.insert(destination.end(), id.begin(), id.end());
        } else if (!f[7].empty()) {
            return Refuse(why, "no destination address");
        }
    } else {
        return Refuse(why, "no destination address");
    }
    int ackGroup = 0, ackMember = 0;
    const bool groupAck = !f[8].empty() || !f[9].empty();
    if (groupAck && (format != kAddrSubnetNode || !ReadTagged(f[8], "G", 0, 255, ackGroup) ||
                     !ReadTagged(f[9], "M", 0, 255, ackMember)))
        return Refuse(why, "no group acknowledgement address");

    std::vector<uint8_t> domain, members, data;
    if (!ReadHex(f[10], 6, domain) ||
        (domain.size() != 0 && domain.size() != 1 && domain.size() != 3 && domain.size() != 6))
        return Refuse(why, "no domain");
    if (!ReadHex(f[11], 15, members))
        return Refuse(why, "no member list");
    if (!ReadHex(f[13], lon_image::kMaxFrameLength, data))
        return Refuse(why, "no data");
    int transaction = 0;
    if (service->format == kPduApdu ? !f[12].empty() : !ReadInt(f[12], 0, 15, transaction))
        return Refuse(why, "no transaction number");
    const bool reminder = service->format == kPduTpdu && (service->type == 4 || service->type == 5);
    if (!members.empty() && !reminder)
        return Refuse(why, "a member list outside a reminder");

    static const int kDomainCode[7] = {0, 1, 0, 2, 0, 0, 3};
    std::vector<uint8_t> frame;
    frame.push_back(f[3] == "1" ? 0x80 : 0x00);
    frame.push_back(static_cast<uint8_t>((service->format << 4) | (format << 2) | kDomainCode[domain.size()]));
    frame.push_back(static_cast<uint8_t>(subnet));
    frame.push_back(static_cast<uint8_t>(groupAck ? node : 0x80 | node));
    frame.insert(frame.end(), destination.begin(), destination.end());
    if (groupAck) {
        frame.push_back(static_cast<uint8_t>(ackGroup));
        frame.push_back(static_cast<uint8_t>(ackMember));
    }
    frame.insert(frame.end(), domain.begin(), domain.end());
    if (service->format != kPduApdu) {
        frame.push_back(static_cast<uint8_t>((service->type << 4) | transaction));
        if (reminder) {
            frame.push_back(static_cast<uint8_t>(members.size()));
            frame.insert(frame.end(), members.begin(), members.end());
        } else if (service->format == kPduTpdu && service->type == 2) {
            frame.push_back(0);
        } else if (service->format == kPduAuth) {
            frame.insert(frame.end(), 8, 0);
        }
    }
    frame.insert(frame.end(), data.begin(), data.end());
    if (frame.size() > static_cast<size_t>(lon_image::kMaxFrameLength))
        return Refuse(why, "a frame above 500 bytes");
    // line quality code 2 (blank): the line does not carry it
    if (!packet.SetImage(number, ImageOf(frame, 0x20)))
        return Refuse(why, "no packet");
    packet.SetTime(time);
    return true;
}

bool IsPacketLogFile(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    char start[kHeaderStart.size()];
    return file && std::fread(start, 1, sizeof start, file.get()) == sizeof start &&
           std::string_view(start, sizeof start) == kHeaderStart;
}

bool ReadPacketLog(const std::string& path, CmyList<CLON_Packet>& packets, SPacketLogRead& read, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!input_file::ReadWhole(path, kMaxLogBytes, "packet log", bytes, error))
        return false;
    const std::string text(bytes.begin(), bytes.end());
    if (std::string_view(text).substr(0, kHeaderStart.size()) != kHeaderStart) {
        error = input_file::NotA(path, "packet log", "no log header");
        return false;
    }

    CmyList<CLON_Packet> added;
    SPacketLogRead result = read;
    size_t lineNumber = 0;
    bool dateLine = false;
    std::string why;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        // a header (the first, or one a writer appended after reopening) and its date line
        if (line.substr(0, kHeaderStart.size()) == kHeaderStart) {
            dateLine = true;
            continue;
        }
        if (dateLine) {
            dateLine = false;
            continue;
        }
        auto packet = std::make_unique<CLON_Packet>();
        if (!PacketFromLogLine(line, *packet, why)) {
            if (result.skipped++ == 0 && result.problem.empty())
                result.problem = path + ": line " + std::to_string(lineNumber) + ": " + why;
            continue;
        }
        added.AddTail(std::move(packet));
        ++result.packets;
    }
    for (auto& packet : added)
        packets.AddTail(std::move(packet));
    read = result;
    return true;
}
