#pragma once
// Captures as pcap files and back: every good packet becomes one CN/IP data packet in
// UDP/IPv4/Ethernet (cnip_frame.h), and CN/IP traffic recorded elsewhere becomes the
// packets of a capture document. libpcap reads and writes the files (pcap and pcapng
// on reading).
//
// Time stamps: a packet's time of day on the recording date (the document's recording
// start time, local time); a time earlier than the one before by more than 12 hours
// means midnight has passed. A capture without a recording start time is written
// undated: on 1 January 1970, time of day in UTC. Reading a file whose first CN/IP
// packet lies within that first day takes it as undated in the same way.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/base/my_list.h"

class CKuvDoc;
class CLON_Packet;

struct SPcapExportSummary {
    size_t written = 0;       // CN/IP packets written
    size_t badSkipped = 0;    // bad packets (CRC error, too short): not written
    size_t emptySkipped = 0;  // good packets with no data bytes once the trailing bytes are off
    bool dated = true;        // false: no recording start time, written on 1 January 1970
};

// Writes the packets to path as every output is written (base/output_file.h; "-" is
// standard output). False with error when the file cannot be written.
bool ExportPcap(const CmyList<CLON_Packet>& packets, std::optional<int64_t> recordingStart, const std::string& path,
                SPcapExportSummary& summary, std::string& error);
bool ExportPcap(const CKuvDoc& doc, const std::string& path, SPcapExportSummary& summary, std::string& error);

// The pcap time stamp (seconds, microseconds) of each packet in turn.
class CPcapTimeLine {
public:
    explicit CPcapTimeLine(std::optional<int64_t> recordingStart);
    // Seconds since the epoch of the time of day h:m:s on the current day; advances
    // the day when the time runs back by more than 12 hours.
    int64_t Seconds(int hour, int minute, int second, int millisecond);
    bool IsDated() const { return m_dated; }

private:
    bool m_dated = false;
    int m_year = 70, m_month = 0, m_mday = 1;  // struct tm fields of the recording date
    int m_day = 0;
    int64_t m_lastMs = -1;
    int64_t m_startMs = -1;
};

struct SPcapImport {
    std::deque<std::unique_ptr<CLON_Packet>> packets;  // at most the document's 10000, newest kept
    std::optional<int64_t> recordingStart;             // time stamp of the first LonTalk packet
    bool undated = false;
    int32_t nextNumber = 0;
    size_t records = 0;    // pcap records read
    size_t frames = 0;     // LonTalk frames found
    size_t dropped = 0;    // frames beyond the 10000 kept (oldest dropped)
    size_t notCnip = 0;    // other traffic
    size_t notData = 0;    // CN/IP packets that are not LonTalk data packets
    size_t fragments = 0;  // IPv4 fragments
    size_t malformed = 0;  // lengths that do not fit
    size_t badFrames = 0;  // CN/IP data whose frame is shorter than 4 or longer than 500 bytes
};

// One captured packet of the link type (what libpcap hands over, or the fuzzer).
void AddCapturedPacket(SPcapImport& import, int linkType, const uint8_t* data, size_t size, int64_t seconds,
                       int64_t microseconds);

// The largest pcap or pcapng file read. Reading streams (only the newest 10000 LonTalk
// packets are kept), so the bound is on time, not memory.
inline constexpr uint64_t kMaxPcapFileBytes = uint64_t{2} << 30;

// Reads a pcap or pcapng file. False with error when it is not a regular file of at most
// kMaxPcapFileBytes, when libpcap cannot open or read it (another format, truncated) or
// when its link type is not one we read.
bool ReadPcapFile(const std::string& path, SPcapImport& import, std::string& error);

// Replaces the document's packets with the imported ones (their domains go into the
// domain list), sets the recording start time and the modified flag, and lays the
// views out again.
void ApplyPcapImport(SPcapImport& import, CKuvDoc& doc);

// The one-line summary of an import or export, for the front ends.
std::string ImportSummaryText(const SPcapImport& import);
std::string ExportSummaryText(const SPcapExportSummary& summary);
