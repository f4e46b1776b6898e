#include "core/netmgmt/node_commands.h"

#include "core/link/analyzer_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/scan.h"
#include "core/packet/nm_codes.h"
#include "core/base/text_util.h"
#include "core/report/report_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kLevelReply = 64;
constexpr std::size_t kFetchReply = 512;
// More records than the analyzer's buffer can hold: a reply stream that never ends.
constexpr int kMaxFetches = 70000;

// The data bytes of an exchange reply (after its length field); nullptr when the reply
// is shorter than its length field says.
const std::uint8_t* ReplyData(const std::uint8_t* reply, std::size_t received, std::size_t& count)
{
    count = 0;
    if (received == 0)
        return nullptr;
    std::size_t header = 1;
    std::size_t n = reply[0];
    if (reply[0] & 0x80) {
        if (received < 2)
            return nullptr;
        header = 2;
        n = (static_cast<std::size_t>(reply[0] & 0x7F) << 8) | reply[1];
    }
    if (received < header + n)
        return nullptr;
    count = n;
    return reply + header;
}

// Sends the command bytes; reply data into data (up to its size). False when the
// exchange failed.
bool ExchangeBytes(CAnalyzerLink& link, std::initializer_list<std::uint8_t> command, std::uint8_t* data = nullptr,
                   std::size_t dataSize = 0, std::size_t* dataCount = nullptr)
{
    std::uint8_t buffer[kLevelReply + 2 + 32] = {};
    std::size_t i = 0;
    for (std::uint8_t b : command)
        buffer[i++] = b;
    const std::size_t got = link.Exchange(buffer, kLevelReply);
    if (got == 0)
        return false;
    std::size_t n = 0;
    const std::uint8_t* reply = ReplyData(buffer, std::min(got, kLevelReply + 2), n);
    if (!reply)
        n = 0;
    if (data && reply)
        std::memcpy(data, reply, std::min(n, dataSize));
    if (dataCount)
        *dataCount = n;
    return true;
}

// Fetches and discards packets until the analyzer has none; the number fetched, or -1
// when a fetch failed.
int DrainPackets(CAnalyzerLink& link)
{
    int fetched = 0;
    for (int i = 0; i < kMaxFetches; ++i) {
        std::uint8_t buffer[kFetchReply + 2];
        const std::size_t got = link.FetchPacket(buffer, kFetchReply);
        if (got == 0)
            return -1;
        std::size_t n = 0;
        if (!ReplyData(buffer, std::min(got, kFetchReply + 2), n) || n == 0)
            return fetched;
        ++fetched;
    }
    return fetched;
}

// One measuring step: the level setting, the node's answer, the packets it left.
// 1 ok, 0 a failed exchange (silent end), -1 the read failed.
int MeasureStep(CAnalyzerLink& link, CNetMgmt& nm, const CNeuron& node, std::uint8_t level, std::uint8_t peak,
                int& packets)
{
    if (!ExchangeBytes(link, {0x91, 0x02, level, peak}))
        return 0;
    std::uint8_t id[6];
    if (!nm.NmReadMemory(&node, kNmMemoryReadOnly, 0, 6, id))
        return -1;
    packets = DrainPackets(link);
    return packets < 0 ? 0 : 1;
}

}  // namespace

bool ResetNode(CNetMgmt& nm, const CNeuron& node)
{
    const std::uint8_t data[] = {kNmSetNodeMode, kNmNodeModeReset};
    return nm.NmSendUnacked(&node, data, 2);
}

bool WinkNode(CNetMgmt& nm, const CNeuron& node)
{
    const std::uint8_t data[] = {kNmWink};
    return nm.NmSendUnacked(&node, data, 1);
}

bool SetNodeMode(CNetMgmt& nm, const CNeuron& node, int mode)
{
    const std::uint8_t data[] = {kNmSetNodeMode, static_cast<std::uint8_t>(mode)};
    return nm.NmSendUnacked(&node, data, 2);
}

bool ClearNodeStatus(CNetMgmt& nm, const CNeuron& node)
{
    std::uint8_t buffer[64] = {kNdClearStatus};
    return nm.NmRequest(&node, buffer, 1, sizeof buffer) > 0;
}

bool QueryNodeStatus(CNetMgmt& nm, const CNeuron& node, std::array<std::uint8_t, 16>& response)
{
    std::uint8_t buffer[64] = {kNdQueryStatus};
    if (nm.NmRequest(&node, buffer, 1, sizeof buffer) < kNdStatusLength)
        return false;
    std::memcpy(response.data(), buffer, response.size());
    return true;
}

bool WriteLocation(CNetMgmt& nm, CNeuron& node, const std::string& text, CReportLog* report)
{
    std::uint8_t bytes[6] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 6));
    if (!nm.NmWriteMemory(&node, kNmMemoryConfig, 2, 6, bytes, kNmFormChecksums)) {
        if (report)
            report->AddLine(CNetworkScan::UploadErrorLine(node, "WriteLocation failed"));
        return false;
    }
    std::memcpy(node.ConfigImage().data() + 2, bytes, 6);
    return true;
}

bool ClearF1FE(CNetMgmt& nm, const CNeuron* node)
{
    const std::uint8_t zero[2] = {0, 0};
    return nm.NmWriteMemory(node, kNmMemoryAbsolute, 0xF1FE, 2, zero, kNmFormChecksums);
}

std::vector<std::string> StatusLines(const std::uint8_t* d, int count)
{
    std::vector<std::string> lines;
    if (!d || count < 15)
        return lines;
    lines.push_back("Status:");
    static const char* const kCounters[] = {
        "xmit_errors:  ", "trx_timeouts: ", "rcv_full:     ", "lost_msgs:    ", "missed_msgs:  "};
    for (int i = 0; i < 5; ++i)
        lines.push_back(kCounters[i] + std::to_string((d[2 * i] << 8) | d[2 * i + 1]));
    // A cleared reset cause shows as its byte.
    const int c = d[10];
    const char* cause = c == 0 ? nullptr : ResetCauseName(c);
    lines.push_back(cause ? std::string(cause) : "reset_cause:  " + HexByte(c));
    const char* state = NodeStateName(d[11]);
    lines.push_back(state ? std::string(state) : "node_state: " + HexByte(d[11]));
    lines.push_back("version_num:   " + std::to_string(d[12]));
    lines.push_back("error_log:     " + std::to_string(d[13]));
    lines.push_back("model_num:     " + std::to_string(d[14]));
    return lines;
}

std::vector<std::string> ShowStatus(CNetMgmt& nm, const CNeuron& node)
{
    std::array<std::uint8_t, 16> response{};
    if (!QueryNodeStatus(nm, node, response))
        return {"Query_Status failed"};
    return StatusLines(response.data() + 1, 15);
}

std::string LevelLine(int s, int factor)
{
    long long v = static_cast<long long>(46 - 3 * s) * factor;
    if (v < 0)
        v = 0;
    char number[32];
    std::snprintf(number, sizeof number, "%5lld", v);
    const int full = std::max(0, std::min(16, 16 - s));
    std::string line = std::string(number) + " mV  ";
    line.append(static_cast<std::size_t>(full), static_cast<char>(0x80));
    line.append(static_cast<std::size_t>(16 - full), static_cast<char>(0xB7));
    return line;
}

std::string LevelBarText(const std::string& line, const std::string& full, const std::string& empty)
{
    std::string text;
    text.reserve(line.size());
    for (char c : line) {
        const auto code = static_cast<unsigned char>(c);
        if (code == 0x80)
            text += full;
        else if (code == 0xB7)
            text += empty;
        else
            text += c;
    }
    return text;
}

std::vector<std::string> RunLevelAnalysis(CAnalyzerLink& link, CNetMgmt& nm, const CNeuron& node, std::int64_t now)
{
    std::vector<std::string> lines;
    if (!ExchangeBytes(link, {0xA1, 0x00}))
        return lines;
    const std::array<std::uint8_t, 6> id = node.GetNeuronId();
    std::uint8_t filter[kLevelReply + 2 + 32] = {0xA1, 0x17, 0x01, 0x07, 0x1C, 0xFF, 0x2D};
    for (int i = 0; i < 6; ++i) {
        filter[7 + 3 * i] = static_cast<std::uint8_t>(0x1D + i);
        filter[8 + 3 * i] = 0xFF;
        filter[9 + 3 * i] = id[static_cast<std::size_t>(i)];
    }
    if (link.Exchange(filter, kLevelReply) == 0)
        return lines;
    if (!link.StartRecording(1, 100, 1, now))
        return lines;
    std::uint8_t scale[4] = {};
    std::size_t n = 0;
    if (!ExchangeBytes(link, {0x91, 0x00}, scale, sizeof scale, &n))
        return lines;
    if (n < 3)
        return lines;
    const int factor = (scale[1] << 8) | scale[2];

    int s = 0;
    for (; s < 16; ++s) {
        int packets = 0;
        const int r = MeasureStep(link, nm, node, static_cast<std::uint8_t>(0xE0 + s), 0x00, packets);
        if (r == 0)
            return lines;
        if (r < 0) {
            lines.push_back("Level Analysis failed");
            return lines;
        }
        if (packets > 0)
            break;
    }
    lines.push_back("Amplitude:");
    lines.push_back(LevelLine(s, factor));

    // Peak and noise: the analyzer counts the answers (or the noise) reaching level s.
    auto countStep = [&](int step, std::uint8_t peak, int& count) -> int {
        int packets = 0;
        const int r = MeasureStep(link, nm, node, static_cast<std::uint8_t>(step * 16 + 0x0E), peak, packets);
        if (r <= 0)
            return r;
        if (packets == 0)
            return -1;
        std::uint8_t data[4] = {};
        std::size_t got = 0;
        if (!ExchangeBytes(link, {0x13}, data, sizeof data, &got) || got < 2)
            return 0;
        count = (data[0] << 8) | data[1];
        return 1;
    };

    for (s = 0; s < 16; ++s) {
        int count = 0;
        const int r = countStep(s, 0x01, count);
        if (r == 0)
            return lines;
        if (r < 0) {
            lines.push_back("Level Analysis failed");
            return lines;
        }
        if (count > 3)
            break;
    }
    lines.push_back("Peak:");
    lines.push_back(LevelLine(s, factor));

    for (s = 15; s >= 0; --s) {
        int count = 0;
        const int r = countStep(s, 0x00, count);
        if (r == 0)
            return lines;
        if (r < 0) {
            lines.push_back("Level Analysis failed");
            return lines;
        }
        if (count < 128)
            break;
    }
    lines.push_back("Noise:");
    lines.push_back(LevelLine(s + 1, factor));
    return lines;
}

void RestoreAnalyzer(CAnalyzerLink& link)
{
    link.StopRecording();
    if (!ExchangeBytes(link, {0xA1, 0x00}))
        return;
    DrainPackets(link);
    ExchangeBytes(link, {0x91, 0x02, 0xEE, 0x00});
}

const std::vector<std::string>& NodeCommandTexts()
{
    static const std::vector<std::string> texts = {"Commands...", "Reset",          "Wink",       "Clear Status",
                                                   "Show Status", "Write Location", "Set Online", "Set Offline",
                                                   "Clear F1FE",  "Level Analysis"};
    return texts;
}

CNodeCommandResult RunNodeCommand(ENodeCommand command, CNetMgmt& nm, CNeuron* node, const std::string& location,
                                  CReportLog* report, std::int64_t now)
{
    CNodeCommandResult result;
    auto& lines = result.lines;
    if (command == ENodeCommand::ClearF1FE) {
        if (!ClearF1FE(nm, node)) {
            lines.push_back("Clear F1FE failed");
        } else {
            result.refreshNodeList = true;
            result.ok = true;
            lines.push_back("OK");
        }
        return result;
    }
    if (!node)
        return result;
    switch (command) {
    case ENodeCommand::Reset:
        result.ok = ResetNode(nm, *node);
        lines.push_back(result.ok ? "OK" : "Reset failed");
        break;
    case ENodeCommand::Wink:
        result.ok = WinkNode(nm, *node);
        lines.push_back(result.ok ? "OK" : "Wink failed");
        break;
    case ENodeCommand::ClearStatus:
        if (!ClearNodeStatus(nm, *node)) {
            lines.push_back("Clear_Status failed");
        } else {
            lines = ShowStatus(nm, *node);
            result.ok = lines.size() > 1;
        }
        break;
    case ENodeCommand::ShowStatus:
        lines = ShowStatus(nm, *node);
        result.ok = lines.size() > 1;
        break;
    case ENodeCommand::WriteLocation:
        if (!WriteLocation(nm, *node, location, report)) {
            lines.push_back("WriteLocation failed");
        } else {
            result.refreshNodeList = true;
            result.ok = true;
            lines.push_back("OK");
        }
        break;
    case ENodeCommand::SetOnline:
    case ENodeCommand::SetOffline:
        result.ok = SetNodeMode(nm, *node, command == ENodeCommand::SetOnline ? kNmNodeModeOnline : kNmNodeModeOffline);
        lines.push_back(result.ok ? "OK" : "Change state failed");
        break;
    case ENodeCommand::LevelAnalysis: {
        CAnalyzerLink* link = nm.GetLink();
        if (!link || link->GetDeviceKind() != EDeviceKind::Serial) {
            lines.push_back("Function is not available");
            lines.push_back("on the target hardware");
            break;
        }
        if (link->IsRecording()) {
            lines.push_back("Analyzer is recording");
            lines.push_back("Stop the recording first");
            break;
        }
        lines = RunLevelAnalysis(*link, nm, *node, now);
        result.ok = lines.size() == 6;
        RestoreAnalyzer(*link);
        break;
    }
    default: break;
    }
    return result;
}

std::string SubnetListText(const CDomainEntry& domain)
{
    std::string text;
    for (int s = 1; s < 256; ++s) {
        if (!domain.HasSubnet(s))
            continue;
        if (!text.empty())
            text += ", ";
        text += std::to_string(s);
    }
    return text;
}

std::vector<std::string> KnownDomainTexts(const CDomainList& domains)
{
    std::vector<std::string> texts;
    for (int i = 0; i < domains.GetCount(); ++i) {
        const CDomainEntry* entry = domains.GetAt(i);
        texts.push_back(entry ? HexOrEmpty(entry->m_id.data(), std::clamp(entry->m_length, 0, 6)) : std::string());
    }
    return texts;
}

CNodeDomainFields NodeDomainFields(const CNeuron& node, int d)
{
    if (!node.HasDomain(d))
        return {"not used", "", ""};
    return {node.GetDomainIdText(d), std::to_string(node.GetDomainSubnet(d)), std::to_string(node.GetDomainNode(d))};
}
