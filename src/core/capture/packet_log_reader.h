#pragma once
// Reading packet log files back (capture/packet_log.h writes them): every packet line
// becomes a packet again with its number and time of day, its frame rebuilt from the
// line's fields (priority, addresses, domain, service, transaction number, member list,
// data). A bad packet's line comes back as a bad packet.
//
// What a line does not carry is made up the same way every time: no alternate path or
// backlog, a reminder or REM/MSG is a transport PDU, an authentication PDU's challenge
// bytes are zeros. A line with the service "???" cannot be rebuilt and is skipped.

#include "core/base/my_list.h"
#include "core/packet/lon_packet.h"

#include <cstddef>
#include <string>
#include <string_view>

struct SPacketLogRead {
    size_t packets = 0;   // packets appended
    size_t skipped = 0;   // lines that are not a packet line
    std::string problem;  // the first skipped line: "<file>: line <n>: <why>"
};

// The packet of one TextLine (without or with its line end); false with the reason
// when the line is not one.
bool PacketFromLogLine(std::string_view line, CLON_Packet& packet, std::string& why);

// True when the file begins with the log header (a packet log, not a capture file).
bool IsPacketLogFile(const std::string& path);

// Appends the packets of a log file to `packets` and adds to `read`. False, with
// "<file>: ..." in error and nothing appended, when the file cannot be read or does not
// begin with the log header.
bool ReadPacketLog(const std::string& path, CmyList<CLON_Packet>& packets, SPacketLogRead& read, std::string& error);
