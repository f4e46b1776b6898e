#include "core/interchange/pcap_interchange.h"

#include "core/base/input_file.h"
#include "core/base/output_file.h"
#include "core/capture/kuv_doc.h"
#include "core/interchange/cnip_frame.h"
#include "core/interchange/pcap_loader.h"
#include "core/packet/lon_packet.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kDayMs = 86400 * 1000LL;
constexpr int64_t kHalfDayMs = kDayMs / 2;

int64_t TimeOfDayMs(int hour, int minute, int second, int millisecond)
{
    return ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

bool SupportedLinkType(int type)
{
    switch (type) {
    case cnip::kLinkNull:
    case cnip::kLinkEthernet:
    case cnip::kLinkRaw:
    case cnip::kLinkRawDlt12:
    case cnip::kLinkRawDlt14:
    case cnip::kLinkLoop:
    case cnip::kLinkLinuxSll:
    case cnip::kLinkLinuxSll2:
    case cnip::kLinkIpv4: return true;
    default: return false;
    }
}

std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// ---- time line ----------------------------------------------------------------------------

CPcapTimeLine::CPcapTimeLine(std::optional<int64_t> recordingStart)
{
    if (!recordingStart)
        return;
    const time_t start = static_cast<time_t>(*recordingStart);
    struct tm local {};
    if (!localtime_r(&start, &local))
        return;
    m_dated = true;
    m_year = local.tm_year;
    m_month = local.tm_mon;
    m_mday = local.tm_mday;
    m_startMs = TimeOfDayMs(local.tm_hour, local.tm_min, local.tm_sec, 0);
}

int64_t CPcapTimeLine::Seconds(int hour, int minute, int second, int millisecond)
{
    const int64_t tod = TimeOfDayMs(hour, minute, second, millisecond);
    if (m_lastMs < 0) {
        // A first packet well before the start's time of day was seen after midnight.
        if (m_dated && tod + kHalfDayMs < m_startMs)
            m_day = 1;
    } else if (tod + kHalfDayMs < m_lastMs) {
        ++m_day;
    }
    m_lastMs = tod;
    if (m_dated) {
        struct tm t {};
        t.tm_year = m_year;
        t.tm_mon = m_month;
        t.tm_mday = m_mday + m_day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        const time_t seconds = mktime(&t);
        if (seconds != static_cast<time_t>(-1))
            return static_cast<int64_t>(seconds);
    }
    return m_day * 86400LL + tod / 1000;
}

// ---- export -----------------------------------------------------------------------------

bool ExportPcap(const CmyList<CLON_Packet>& packets, std::optional<int64_t> recordingStart, const std::string& path,
                SPcapExportSummary& summary, std::string& error)
{
    summary = SPcapExportSummary{};
    CPcapTimeLine timeLine(recordingStart);
    summary.dated = timeLine.IsDated();
    const pcap_loader::SPcapFunctions* pcap = pcap_loader::Pcap(error);
    if (!pcap)
        return false;

    // The file is made in memory (at most the document's 10000 packets) and written as a
    // whole, so that it goes wherever every output goes (output_file.h).
    char* buffer = nullptr;
    size_t bufferSize = 0;
    FILE* file = ::open_memstream(&buffer, &bufferSize);
    if (!file) {
        error = path + ": cannot be written (out of memory)";
        return false;
    }
    pcap_t* dead = pcap->open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = dead ? pcap->dump_fopen(dead, file) : nullptr;
    if (!dumper) {
        std::fclose(file);
        std::free(buffer);
        if (dead)
            pcap->close(dead);
        error = path + ": cannot be written (libpcap)";
        return false;
    }

    uint32_t sequence = 0;
    for (const auto& packet : packets) {
        if (packet->IsBad()) {
            ++summary.badSkipped;
            continue;
        }
        const int length = packet->GetFrameLength() - packet->GetTrailingCount();
        if (length <= 0 || !packet->GetFrame()) {
            ++summary.emptySkipped;
            continue;
        }
        const int64_t seconds =
            timeLine.Seconds(packet->GetHour(), packet->GetMinute(), packet->GetSecond(), packet->GetMillisecond());
        const uint32_t todMs = static_cast<uint32_t>(
            TimeOfDayMs(packet->GetHour(), packet->GetMinute(), packet->GetSecond(), packet->GetMillisecond()));
        const std::vector<uint8_t> bytes =
            cnip::BuildEthernetPacket(packet->GetFrame(), static_cast<size_t>(length), ++sequence, todMs);
        if (bytes.empty()) {
            ++summary.emptySkipped;
            continue;
        }
        struct pcap_pkthdr header {};
        header.ts.tv_sec = static_cast<time_t>(seconds);
        header.ts.tv_usec = static_cast<suseconds_t>(packet->GetMillisecond() % 1000) * 1000;
        header.caplen = static_cast<bpf_u_int32>(bytes.size());
        header.len = header.caplen;
        pcap->dump(reinterpret_cast<u_char*>(dumper), &header, bytes.data());
        ++summary.written;
    }
    const bool flushed = pcap->dump_flush(dumper) == 0 && !std::ferror(file);
    pcap->dump_close(dumper);  // closes the stream: buffer and bufferSize are final
    pcap->close(dead);
    const bool written = flushed && output_file::WriteFile(path, buffer, bufferSize, error, true);
    std::free(buffer);
    if (!flushed)
        error = path + ": cannot be written (out of memory)";
    return written;
}

bool ExportPcap(const CKuvDoc& doc, const std::string& path, SPcapExportSummary& summary, std::string& error)
{
    return ExportPcap(doc.GetPacketList(), doc.GetRecordingStartTime(), path, summary, error);
}

std::string ExportSummaryText(const SPcapExportSummary& summary)
{
    std::string text = "Exported " + Plural(summary.written, "packet", "packets");
    if (summary.badSkipped)
        text += ", skipped " + Plural(summary.badSkipped, "bad packet", "bad packets");
    if (summary.emptySkipped)
        text +=
            ", skipped " + Plural(summary.emptySkipped, "packet without frame bytes", "packets without frame bytes");
    if (!summary.dated)
        text += " (no recording start time: dated 1 January 1970)";
    return text;
}

// ---- import -------------------------------------------------------------------------------

void AddCapturedPacket(SPcapImport& import, int linkType, const uint8_t* data, size_t size, int64_t seconds,
                       int64_t microseconds)
{
    ++import.records;
    const cnip::SParsed parsed = cnip::ParseLinkPacket(linkType, data, size);
    switch (parsed.result) {
    case cnip::EParse::kFrame: break;
    case cnip::EParse::kNotCnip: ++import.notCnip; return;
    case cnip::EParse::kNotData: ++import.notData; return;
    case cnip::EParse::kFragment: ++import.fragments; return;
    case cnip::EParse::kMalformed: ++import.malformed; return;
    case cnip::EParse::kBadFrame: ++import.badFrames; return;
    }

    if (import.frames++ == 0) {
        import.undated = seconds >= 0 && seconds < 86400;
        if (!import.undated)
            import.recordingStart = seconds;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm tod {};
    const bool converted = import.undated ? gmtime_r(&t, &tod) != nullptr : localtime_r(&t, &tod) != nullptr;
    if (!converted)
        tod = {};
    int millisecond = static_cast<int>(microseconds / 1000);
    if (millisecond < 0 || millisecond > 999)
        millisecond = 0;

    const size_t frameLength = parsed.frameLength;
    const size_t imageLength = frameLength + lon_image::kOverhead;
    std::vector<uint8_t> image(imageLength, 0);
    image[0] = static_cast<uint8_t>(imageLength >> 8);
    image[1] = static_cast<uint8_t>(imageLength);
    image[lon_image::kHour] = static_cast<uint8_t>(tod.tm_hour);
    image[lon_image::kMinute] = static_cast<uint8_t>(tod.tm_min);
    image[lon_image::kSecond] = static_cast<uint8_t>(tod.tm_sec > 59 ? 59 : tod.tm_sec);
    image[lon_image::kHundredths] = static_cast<uint8_t>(millisecond / 10);
    image[lon_image::kThousandthsMarks] = static_cast<uint8_t>((millisecond % 10) << 4);
    for (size_t i = 0; i < frameLength; ++i)
        image[lon_image::kFrameStart + i] = parsed.frame[i];
    // trailing count 0 (CN/IP carries no CRC), extra 0, quality code 2 (shown blank)
    image[imageLength - 1] = 0x20;

    auto packet = std::make_unique<CLON_Packet>();
    import.nextNumber = (import.nextNumber + 1) % CKuvDoc::kPacketNumberModulus;
    if (!packet->SetImage(import.nextNumber, image)) {
        ++import.badFrames;
        return;
    }
    packet->SetTime(image[lon_image::kHour], image[lon_image::kMinute], image[lon_image::kSecond],
                    static_cast<uint16_t>(millisecond));
    import.packets.push_back(std::move(packet));
    if (import.packets.size() > CKuvDoc::kMaxPackets) {
        import.packets.pop_front();
        ++import.dropped;
    }
}

bool ReadPcapFile(const std::string& path, SPcapImport& import, std::string& error)
{
    import = SPcapImport{};
    const pcap_loader::SPcapFunctions* pcap = pcap_loader::Pcap(error);
    if (!pcap)
        return false;
    const char* kind = "pcap or pcapng file";
    int fd = -1;
    if (!input_file::OpenRegular(path, kMaxPcapFileBytes, kind, fd, error))
        return false;
    ::close(fd);
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap->open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, errbuf);
    if (!p) {
        std::string reason = errbuf[0] ? errbuf : "unknown file format";
        // libpcap names the file itself when it cannot open it
        if (reason.rfind(path + ": ", 0) == 0)
            reason.erase(0, path.size() + 2);
        error = input_file::NotA(path, kind, reason);
        return false;
    }
    const int linkType = pcap->datalink(p);
    if (!SupportedLinkType(linkType)) {
        const char* name = pcap->datalink_val_to_name(linkType);
        error = path + ": link type " + (name ? std::string(name) : std::to_string(linkType)) + " is not read";
        pcap->close(p);
        return false;
    }
    bool ok = true;
    for (;;) {
        struct pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int r = pcap->next_ex(p, &header, &data);
        if (r == 1) {
            AddCapturedPacket(import, linkType, data, header->caplen, header->ts.tv_sec, header->ts.tv_usec);
            continue;
        }
        if (r == PCAP_ERROR_BREAK)  // end of file
            break;
        error = path + ": " + pcap->geterr(p);
        ok = false;
        break;
    }
    pcap->close(p);
    return ok;
}

void ApplyPcapImport(SPcapImport& import, CKuvDoc& doc)
{
    doc.DeletePackets(0);
    for (auto& packet : import.packets) {
        int present = 0;
        const uint8_t* domain = packet->GetDomainBytes(present);
        const int length = packet->GetDomainLength();
        if (length == 0 || present >= length)
            doc.GetDomainList().AddDomain(length, domain, packet->GetSubnet(kWhichSource),
                                          packet->GetSubnet(kWhichDestination));
        doc.GetPacketList().AddTail(std::move(packet));
    }
    import.packets.clear();
    doc.SetRecordingStartTime(import.recordingStart);
    doc.SetModifiedFlag(true);
    doc.UpdateAllViews(kHintLayout);
}

std::string ImportSummaryText(const SPcapImport& import)
{
    std::string text = "Imported " + Plural(import.frames - import.dropped, "packet", "packets") + " of " +
                       Plural(import.records, "record", "records");
    const std::pair<size_t, const char*> parts[] = {
        {import.dropped, "oldest dropped beyond 10000"},
        {import.notCnip, "not CN/IP"},
        {import.notData, "CN/IP not LonTalk data"},
        {import.fragments, "IP fragments"},
        {import.malformed, "malformed"},
        {import.badFrames, "frames too short or too long"},
    };
    for (const auto& [count, what] : parts) {
        if (count)
            text += ", " + std::to_string(count) + " " + what;
    }
    if (import.undated)
        text += " (undated: times of day in UTC)";
    return text;
}
