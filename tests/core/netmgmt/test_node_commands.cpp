#include "tests/core/netmgmt/nm_responder.h"

#include "core/app/app_context.h"

#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_commands.h"
#include "core/netmgmt/node_db.h"
#include "core/report/report_log.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const std::uint8_t kId[6] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A};

class NodeCommandTest : public ::testing::Test {
protected:
    NodeCommandTest() : link(clock), nm(&link, timers)
    {
        std::uint8_t identity[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A, 'R', 'O', 'O', 'M'};
        node.SetIdentity(identity);
    }

    CTestClock clock;
    CFakeLink link;
    CTransactionTimers timers;
    CNetMgmt nm;
    CNeuron node;
};

TEST_F(NodeCommandTest, CommandMessages)
{
    AnswerRequests(link, [](const Bytes&) { return Bytes{}; });
    EXPECT_TRUE(ResetNode(nm, node));
    EXPECT_TRUE(WinkNode(nm, node));
    EXPECT_TRUE(SetNodeMode(nm, node, 1));
    EXPECT_TRUE(SetNodeMode(nm, node, 0));
    EXPECT_TRUE(ClearNodeStatus(nm, node));
    EXPECT_TRUE(ClearF1FE(nm, &node));
    EXPECT_TRUE(ClearF1FE(nm, nullptr));
    const std::vector<Bytes> expected = {{0x6C, 0x02},
                                         {0x70},
                                         {0x6C, 0x01},
                                         {0x6C, 0x00},
                                         {0x53},
                                         {0x6E, 0x00, 0xF1, 0xFE, 0x02, 0x01, 0x00, 0x00},
                                         {0x6E, 0x00, 0xF1, 0xFE, 0x02, 0x01, 0x00, 0x00}};
    EXPECT_EQ(SentData(link), expected);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((link.m_sent[i][2] >> 5) & 3, CNetMgmt::kServiceUnacked) << i;
    EXPECT_EQ(link.m_sent[0][0], CNetMgmt::kCmdNetwork);
    EXPECT_EQ(link.m_sent[6][0], CNetMgmt::kCmdLocal);  // no node: the analyzer's own node
}

TEST_F(NodeCommandTest, StatusLines)
{
    const Bytes data = {0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x04, 0x07, 0x00, 0x0A};
    const std::vector<std::string> expected = {"Status:",          "xmit_errors:  5",  "trx_timeouts: 0",
                                               "rcv_full:     1",  "lost_msgs:    0",  "missed_msgs:  0",
                                               "Power-up reset",   "CNFG_ONLINE",      "version_num:   7",
                                               "error_log:     0", "model_num:     10"};
    EXPECT_EQ(StatusLines(data.data(), static_cast<int>(data.size())), expected);
    EXPECT_TRUE(StatusLines(data.data(), 14).empty());

    // 16-bit counters are high byte first.
    Bytes counters = data;
    counters[0] = 0x01;
    counters[1] = 0x02;
    EXPECT_EQ(StatusLines(counters.data(), 15)[1], "xmit_errors:  258");

    const std::map<int, std::string> causes = {{0x05, "Power-up reset"},   {0x02, "External reset"},
                                               {0x0C, "Watchdog reset"},   {0x14, "Software reset"},
                                               {0x08, "reset_cause:  08"}, {0x00, "reset_cause:  00"}};
    for (const auto& [cause, text] : causes) {
        Bytes d = data;
        d[10] = static_cast<std::uint8_t>(cause);
        EXPECT_EQ(StatusLines(d.data(), 15)[6], text) << cause;
    }
    const std::map<int, std::string> states = {{2, "APPL_UNCNFG"},       {3, "NO_APPL_UNCNFG"},   {4, "CNFG_ONLINE"},
                                               {6, "CNFG_OFFLINE"},      {0x0C, "SOFT_OFFLINE"},  {0x8C, "CNFG_BYPASS"},
                                               {0x05, "node_state: 05"}, {0xAB, "node_state: AB"}};
    for (const auto& [state, text] : states) {
        Bytes d = data;
        d[11] = static_cast<std::uint8_t>(state);
        EXPECT_EQ(StatusLines(d.data(), 15)[7], text) << state;
    }
}

TEST_F(NodeCommandTest, ShowStatusThroughTheNode)
{
    AnswerRequests(link, [](const Bytes& d) -> std::optional<Bytes> {
        if (d[0] == 0x51)
            return Bytes{0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0x06, 1, 2, 3};
        return Bytes{};
    });
    const std::vector<std::string> lines = ShowStatus(nm, node);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], "xmit_errors:  3");
    EXPECT_EQ(lines[6], "Watchdog reset");
    EXPECT_EQ(lines[7], "CNFG_OFFLINE");

    // A short answer is not a status.
    AnswerRequests(link, [](const Bytes&) { return Bytes{1, 2, 3}; });
    EXPECT_EQ(ShowStatus(nm, node), std::vector<std::string>{"Query_Status failed"});
    link.m_responder = nullptr;
    EXPECT_EQ(ShowStatus(nm, node), std::vector<std::string>{"Query_Status failed"});
}

TEST_F(NodeCommandTest, WriteLocationTakesSixCharacters)
{
    AnswerRequests(link, [](const Bytes&) { return Bytes{}; });
    ASSERT_TRUE(WriteLocation(nm, node, "ROOM12X", nullptr));
    const Bytes expected = {0x6E, 0x02, 0x00, 0x02, 0x06, 0x01, 'R', 'O', 'O', 'M', '1', '2'};
    EXPECT_EQ(SentData(link).back(), expected);
    EXPECT_EQ(node.GetLocationText(), "ROOM12");
    EXPECT_EQ(node.GetDisplayName(), "ROOM     [ROOM12]");

    ASSERT_TRUE(WriteLocation(nm, node, "AB", nullptr));
    EXPECT_EQ(SentData(link).back(), (Bytes{0x6E, 0x02, 0x00, 0x02, 0x06, 0x01, 'A', 'B', 0, 0, 0, 0}));
    EXPECT_EQ(node.GetLocationText(), "AB");

    // A failed write keeps the record and reports the node.
    link.m_responder = nullptr;
    CReportLog report;
    EXPECT_FALSE(WriteLocation(nm, node, "HALL", &report));
    EXPECT_EQ(node.GetLocationText(), "AB");
    ASSERT_EQ(report.GetLines().size(), 1u);
    EXPECT_EQ(report.GetLines()[0], "04123456789A WriteLocation failed");
}

TEST_F(NodeCommandTest, CommandChoiceLines)
{
    CReportLog report;
    struct Case {
        ENodeCommand command;
        bool answered;
        std::vector<std::string> lines;
        bool refresh;
    };
    const std::vector<Case> cases = {
        {ENodeCommand::Reset, true, {"OK"}, false},
        {ENodeCommand::Reset, false, {"Reset failed"}, false},
        {ENodeCommand::Wink, false, {"Wink failed"}, false},
        {ENodeCommand::SetOnline, true, {"OK"}, false},
        {ENodeCommand::SetOffline, false, {"Change state failed"}, false},
        {ENodeCommand::ClearStatus, false, {"Clear_Status failed"}, false},
        {ENodeCommand::WriteLocation, true, {"OK"}, true},
        {ENodeCommand::WriteLocation, false, {"WriteLocation failed"}, false},
        {ENodeCommand::ClearF1FE, true, {"OK"}, true},
        {ENodeCommand::ClearF1FE, false, {"Clear F1FE failed"}, false},
    };
    for (const Case& c : cases) {
        if (c.answered)
            AnswerRequests(link, [](const Bytes&) { return Bytes{}; });
        else
            link.m_responder = nullptr;
        const CNodeCommandResult r = RunNodeCommand(c.command, nm, &node, "X", &report, 0);
        EXPECT_EQ(r.lines, c.lines) << static_cast<int>(c.command);
        EXPECT_EQ(r.refreshNodeList, c.refresh) << static_cast<int>(c.command);
        EXPECT_EQ(r.ok, c.answered) << static_cast<int>(c.command);
    }

    // Without a node only Clear F1FE runs, as a local command.
    AnswerRequests(link, [](const Bytes&) { return Bytes{}; });
    link.m_sent.clear();
    EXPECT_TRUE(RunNodeCommand(ENodeCommand::Wink, nm, nullptr, "", nullptr, 0).lines.empty());
    EXPECT_TRUE(link.m_sent.empty());
    EXPECT_EQ(RunNodeCommand(ENodeCommand::ClearF1FE, nm, nullptr, "", nullptr, 0).lines,
              std::vector<std::string>{"OK"});
    ASSERT_EQ(link.m_sent.size(), 1u);
    EXPECT_EQ(link.m_sent[0][0], CNetMgmt::kCmdLocal);

    // The fake link is no serial analyzer.
    EXPECT_EQ(RunNodeCommand(ENodeCommand::LevelAnalysis, nm, &node, "", nullptr, 0).lines,
              (std::vector<std::string>{"Function is not available", "on the target hardware"}));
    EXPECT_EQ(NodeCommandTexts().size(), 10u);
    EXPECT_EQ(NodeCommandTexts()[0], "Commands...");
}

TEST(KnownDomains, SubnetText)
{
    CDomainList domains;
    const std::uint8_t id[1] = {0x2A};
    domains.AddDomain(1, id, 3, 1);
    const CDomainEntry* entry = domains.Find(1, id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(SubnetListText(*entry), "1, 3");
    domains.AddDomain(1, id, 255, 0);  // subnet 0 is never listed
    EXPECT_EQ(SubnetListText(*entry), "1, 3, 255");
    EXPECT_EQ(SubnetListText(CDomainEntry{}), "");
    EXPECT_EQ(KnownDomainTexts(domains), (std::vector<std::string>{"", "2A"}));
}

TEST(NodeInformation, DomainFields)
{
    CNeuron node;
    std::uint8_t* e = node.DomainEntry(0);
    e[0] = 0x2A;
    e[6] = 3;
    e[7] = 0x85;
    e[8] = 1;
    node.DomainEntry(1)[8] = 0xFF;  // not in use
    const CNodeDomainFields d0 = NodeDomainFields(node, 0);
    EXPECT_EQ(d0.id, node.GetDomainIdText(0));
    EXPECT_EQ(d0.subnet, "3");
    EXPECT_EQ(d0.node, std::to_string(node.GetDomainNode(0)));
    const CNodeDomainFields d1 = NodeDomainFields(node, 1);
    EXPECT_EQ(d1.id, "not used");
    EXPECT_EQ(d1.subnet, "");
    EXPECT_EQ(d1.node, "");
}

// ---- level analysis against a scripted serial analyzer

// The analyzer's level hardware: a node answer is recorded when its amplitude reaches
// the comparator step, and command 13 counts answers (peak) or noise reaching a step.
class CLevelLink : public CFakeLink {
public:
    explicit CLevelLink(CTestClock& clock) : CFakeLink(clock)
    {
        m_deviceKind = EDeviceKind::Serial;
        m_responder = [this](const Bytes& sent) -> std::vector<Bytes> {
            const int tag = sent[2] & 0x0F;
            if (failRead)
                return {};
            // Amplitude steps (Es 00) record the answer when it is strong enough; once the
            // peak steps (sE 01) have begun, every answer is recorded.
            if (recording && m_level.size() && (m_peakPhase || StepMv(m_level[0] & 0x0F) <= amplitude))
                ++waiting;
            return {ResponseMessage(tag, 0x2D, Bytes(kId, kId + 6)), CompletionMessage(tag, 1)};
        };
    }

    int StepMv(int s) const { return (46 - 3 * s) * factor; }

    size_t Exchange(uint8_t* buffer, size_t maxReply) override
    {
        const std::size_t length = buffer[0] & 0x80 ? buffer[1] : 0;
        Bytes frame(buffer, buffer + (buffer[0] & 0x80 ? 2 + length : 1));
        exchanges.push_back(frame);
        if (failAt >= 0 && static_cast<int>(exchanges.size()) == failAt)
            return 0;
        Bytes reply;
        if (frame == Bytes{0x91, 0x00})
            reply = {0x00, static_cast<std::uint8_t>(factor >> 8), static_cast<std::uint8_t>(factor), 0};
        if (frame.size() == 4 && frame[0] == 0x91 && frame[1] == 0x02) {
            m_level = {frame[2], frame[3]};
            m_peakPhase = m_peakPhase || frame[3] == 0x01;
        }
        if (frame == Bytes{0x13}) {
            const int s = m_level[0] >> 4;
            const int level = m_level[1] == 0x01 ? peak : noise;
            const int count = StepMv(s) <= level ? 200 : 0;
            reply = {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
        }
        buffer[0] = static_cast<std::uint8_t>(reply.size());
        std::copy(reply.begin(), reply.end(), buffer + 1);
        (void)maxReply;
        return reply.size() + 1;
    }

    size_t FetchPacket(uint8_t* buffer, size_t) override
    {
        ++fetches;
        if (waiting == 0) {
            buffer[0] = 0;
            return 1;
        }
        --waiting;
        buffer[0] = 3;
        buffer[1] = buffer[2] = buffer[3] = 0;
        return 4;
    }

    bool Start(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t) override
    {
        started = occurrences == 1 && postTrigger == 100 && mode == 1;
        recording = true;
        return startOk;
    }
    bool StopRecording() override
    {
        ++stops;
        recording = false;
        return true;
    }

    int factor = 10;
    int amplitude = 370;
    int peak = 400;
    int noise = 60;
    int failAt = -1;
    bool failRead = false;
    bool startOk = true;
    bool started = false;
    bool recording = false;
    int waiting = 0;
    int fetches = 0;
    int stops = 0;
    std::vector<Bytes> exchanges;

private:
    Bytes m_level;
    bool m_peakPhase = false;
};

std::string Bar(int full)
{
    return std::string(static_cast<std::size_t>(full), static_cast<char>(0x80)) +
           std::string(static_cast<std::size_t>(16 - full), static_cast<char>(0xB7));
}

class LevelTest : public ::testing::Test {
protected:
    LevelTest() : link(clock), nm(&link, timers)
    {
        std::uint8_t identity[14] = {};
        std::copy(kId, kId + 6, identity);
        node.SetIdentity(identity);
    }
    CTestClock clock;
    CLevelLink link;
    CTransactionTimers timers;
    CNetMgmt nm;
    CNeuron node;
};

TEST_F(LevelTest, LevelLines)
{
    EXPECT_EQ(LevelLine(3, 10), "  370 mV  " + Bar(13));
    EXPECT_EQ(LevelLine(16, 10), "    0 mV  " + Bar(0));
    EXPECT_EQ(LevelLine(0, 50), " 2300 mV  " + Bar(16));
    EXPECT_EQ(LevelLine(15, 1000), " 1000 mV  " + Bar(1));
}

TEST_F(LevelTest, BarTextsReplaceOnlyTheBarCodes)
{
    EXPECT_EQ(LevelBarText(LevelLine(14, 10), "#", "."), "   40 mV  ##" + std::string(14, '.'));
    // a display's characters may take more than one byte each
    std::string dots;
    for (int i = 0; i < 15; ++i)
        dots += "\u00B7";
    EXPECT_EQ(LevelBarText(LevelLine(15, 1), "\u2588", "\u00B7"), "    1 mV  \u2588" + dots);
    EXPECT_EQ(LevelBarText("Amplitude:", "#", "."), "Amplitude:");
}

TEST_F(LevelTest, AnalysisFindsTheThreeLevels)
{
    const std::vector<std::string> lines = RunLevelAnalysis(link, nm, node, 1000);
    // amplitude 370 mV reaches step 3, the peak of 400 mV step 2; the noise of 60 mV
    // stays below step 13 (70 mV), so the noise line shows step 14.
    const std::vector<std::string> expected = {"Amplitude:", "  370 mV  " + Bar(13), "Peak:", "  400 mV  " + Bar(14),
                                               "Noise:",     "   40 mV  " + Bar(2)};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(link.started);
    ASSERT_GE(link.exchanges.size(), 3u);
    EXPECT_EQ(link.exchanges[0], (Bytes{0xA1, 0x00}));
    const Bytes filter = {0xA1, 0x17, 0x01, 0x07, 0x1C, 0xFF, 0x2D, 0x1D, 0xFF, 0x04, 0x1E, 0xFF, 0x12,
                          0x1F, 0xFF, 0x34, 0x20, 0xFF, 0x56, 0x21, 0xFF, 0x78, 0x22, 0xFF, 0x9A};
    EXPECT_EQ(link.exchanges[1], filter);
    EXPECT_EQ(link.exchanges[2], (Bytes{0x91, 0x00}));
    EXPECT_EQ(link.exchanges[3], (Bytes{0x91, 0x02, 0xE0, 0x00}));
    EXPECT_EQ(link.exchanges[4], (Bytes{0x91, 0x02, 0xE1, 0x00}));

    // Restore: stop, clear the filters, empty the buffer, reset the levels.
    link.exchanges.clear();
    link.waiting = 5;
    RestoreAnalyzer(link);
    EXPECT_EQ(link.stops, 1);
    EXPECT_EQ(link.waiting, 0);
    EXPECT_EQ(link.exchanges, (std::vector<Bytes>{{0xA1, 0x00}, {0x91, 0x02, 0xEE, 0x00}}));
}

TEST_F(LevelTest, NoAnswerAtAnyAmplitudeStep)
{
    link.amplitude = 0;
    const std::vector<std::string> lines = RunLevelAnalysis(link, nm, node, 0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "    0 mV  " + Bar(0));
}

TEST_F(LevelTest, FailuresEndTheAnalysis)
{
    link.failRead = true;
    EXPECT_EQ(RunLevelAnalysis(link, nm, node, 0), std::vector<std::string>{"Level Analysis failed"});

    // A failed exchange ends it silently: the filter command, the scale, a level step.
    for (int at : {1, 2, 3, 4, 5}) {
        CLevelLink other(clock);
        CNetMgmt otherNm(&other, timers);
        other.failAt = at;
        EXPECT_TRUE(RunLevelAnalysis(other, otherNm, node, 0).empty()) << at;
    }
    CLevelLink noStart(clock);
    CNetMgmt startNm(&noStart, timers);
    noStart.startOk = false;
    EXPECT_TRUE(RunLevelAnalysis(noStart, startNm, node, 0).empty());
}

TEST_F(LevelTest, CommandChecksTheAnalyzerAndRestoresIt)
{
    const CNodeCommandResult r = RunNodeCommand(ENodeCommand::LevelAnalysis, nm, &node, "", nullptr, 0);
    EXPECT_EQ(r.lines.size(), 6u);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(link.stops, 1);
    EXPECT_EQ(link.exchanges.back(), (Bytes{0x91, 0x02, 0xEE, 0x00}));

    ASSERT_TRUE(link.StartRecording(0, 0, 0, 0));
    EXPECT_EQ(RunNodeCommand(ENodeCommand::LevelAnalysis, nm, &node, "", nullptr, 0).lines,
              (std::vector<std::string>{"Analyzer is recording", "Stop the recording first"}));
}

}  // namespace
