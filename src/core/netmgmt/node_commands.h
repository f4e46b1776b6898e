#pragma once
// Commands on one node of the node database, the status lines of "Show Status", the
// level analysis with the serial analyzer and the subnet text of the known domains.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CAnalyzerLink;
class CDomainEntry;
class CNetMgmt;
class CNeuron;
class CReportLog;

bool ResetNode(CNetMgmt& nm, const CNeuron& node);
bool WinkNode(CNetMgmt& nm, const CNeuron& node);
// mode 1 online, 0 offline.
bool SetNodeMode(CNetMgmt& nm, const CNeuron& node, int mode);
bool ClearNodeStatus(CNetMgmt& nm, const CNeuron& node);
// The response of Query Status, response code first; false when none came.
bool QueryNodeStatus(CNetMgmt& nm, const CNeuron& node, std::array<std::uint8_t, 16>& response);
// The first 6 characters of text, zero-padded, into the node's location; on success the
// record takes them, on failure report (may be empty) gets the node's error line.
bool WriteLocation(CNetMgmt& nm, CNeuron& node, const std::string& text, CReportLog* report);
// Clears the word at 0xF1FE; no node: the analyzer's own node.
bool ClearF1FE(CNetMgmt& nm, const CNeuron* node);

// The lines of "Show Status" from the response data after the code (count bytes).
std::vector<std::string> StatusLines(const std::uint8_t* data, int count);
// QueryNodeStatus and its lines, or "Query_Status failed".
std::vector<std::string> ShowStatus(CNetMgmt& nm, const CNeuron& node);

// The level line of step s with scale factor f; its bar is made of the codes 0x80 (full)
// and 0xB7 (empty).
std::string LevelLine(int s, int factor);
// A line with the bar codes of LevelLine replaced by the texts a display draws them with.
std::string LevelBarText(const std::string& line, const std::string& full, const std::string& empty);

// The three result lines of the level analysis ("Amplitude:", its line, "Peak:", ...);
// may end early (a failed exchange: silently; a failed read: "Level Analysis failed").
// now: calendar time in seconds for the recording's start.
std::vector<std::string> RunLevelAnalysis(CAnalyzerLink& link, CNetMgmt& nm, const CNeuron& node, std::int64_t now);
// Stops the recording, clears the filters, empties the buffer and resets the levels.
void RestoreAnalyzer(CAnalyzerLink& link);

// The entries of the command list, "Commands..." first.
enum class ENodeCommand {
    None,
    Reset,
    Wink,
    ClearStatus,
    ShowStatus,
    WriteLocation,
    SetOnline,
    SetOffline,
    ClearF1FE,
    LevelAnalysis
};
const std::vector<std::string>& NodeCommandTexts();

struct CNodeCommandResult {
    std::vector<std::string> lines;  // the status list
    bool refreshNodeList = false;    // the node list must be filled again
    bool ok = false;                 // the command did what it was asked
};

// A command choice of the Node Information dialog. node may be empty (then only
// ClearF1FE runs); location is the location edit's text.
CNodeCommandResult RunNodeCommand(ENodeCommand command, CNetMgmt& nm, CNeuron* node, const std::string& location,
                                  CReportLog* report, std::int64_t now);

// The subnets 1-255 of a known domain, ascending, joined by ", ".
std::string SubnetListText(const CDomainEntry& domain);
// The Known Domains list: every domain's ID text (empty for length 0), in list order.
class CDomainList;
std::vector<std::string> KnownDomainTexts(const CDomainList& domains);

// The domain fields of the Node Information dialog for entry d: "not used" with empty
// subnet and node when the entry is not in use.
struct CNodeDomainFields {
    std::string id;
    std::string subnet;
    std::string node;
};
CNodeDomainFields NodeDomainFields(const CNeuron& node, int d);
