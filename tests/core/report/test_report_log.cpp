// The report line collector: marks, hex dumps, view refresh and the saved-text form.
#include "core/app/app_context.h"
#include "core/report/report_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class CCountingView : public CReportView {
public:
    void OnReportUpdate() override { ++m_updates; }
    int m_updates = 0;
};

struct SMarkCase {
    std::string line;
    int level;
    bool heading;
    std::string text;
    std::string saved;
};

TEST(ReportLog, LineMarks)
{
    const std::vector<SMarkCase> cases = {
        {"@Neuron: X", 0, true, "Neuron: X", "Neuron: X"},
        {"2more", 2, false, "more", std::string(20, ' ') + "more"},
        {"Check Connections ...", 0, false, "Check Connections ...", "Check Connections ..."},
        {"1", 1, false, "", std::string(10, ' ')},
        {"5deep", 5, false, "deep", std::string(50, ' ') + "deep"},
        {"0zero", 0, false, "0zero", "0zero"},
        {"6six", 0, false, "6six", "6six"},
        {"@", 0, true, "", ""},
        {"", 0, false, "", ""},
    };
    for (const SMarkCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReportLineLevel(c.line), c.level);
        EXPECT_EQ(IsReportHeading(c.line), c.heading);
        EXPECT_EQ(ReportLineText(c.line), c.text);
        EXPECT_EQ(ReportSavedLine(c.line), c.saved);
    }
}

TEST(ReportLog, TextNumberAndHexDumpLines)
{
    CReportLog log;
    log.AddText("plain");
    log.AddText(nullptr);
    log.AddNumber("Count: ", -42);
    std::vector<std::uint8_t> bytes(130);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 0xA0);
    log.AddHexDump("RM_ROD: ", bytes.data(), 0);
    log.AddHexDump("RM_ROD: ", bytes.data(), 30);
    log.AddHexDump("X: ", bytes.data(), 130);

    const std::vector<std::string>& lines = log.GetLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "plain");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Count: -42");
    EXPECT_EQ(lines[3].size(), 8u + 30 * 3);
    EXPECT_EQ(lines[3].substr(0, 20), "RM_ROD: A0 A7 AE B5 ");
    // 64, 64 and 2 bytes, each block with the label.
    EXPECT_EQ(lines[4].size(), 3u + 64 * 3);
    EXPECT_EQ(lines[5].size(), 3u + 64 * 3);
    EXPECT_EQ(lines[5].substr(0, 6), "X: 60 ");  // byte 64
    EXPECT_EQ(lines[6], "X: 20 27 ");            // bytes 128 and 129
}

TEST(ReportLog, LiveRefreshUpdatesTheAttachedView)
{
    CAppContext context;
    EXPECT_TRUE(context.IsLiveRefresh());
    CReportLog log(context);
    CCountingView view;

    log.AddLine("before the view");
    log.AttachView(&view);
    EXPECT_EQ(view.m_updates, 0);
    log.AddLine("a");
    EXPECT_EQ(view.m_updates, 1);

    context.SetLiveRefresh(false);
    log.AddLine("b");
    log.AddHexDump("h: ", reinterpret_cast<const std::uint8_t*>("xyz"), 3);
    EXPECT_EQ(view.m_updates, 1);
    context.SetLiveRefresh(true);
    log.AddLine("c");
    EXPECT_EQ(view.m_updates, 2);
    EXPECT_EQ(log.GetCount(), 5);  // lines collect with or without a view

    log.Clear();
    EXPECT_TRUE(log.IsEmpty());
    EXPECT_EQ(view.m_updates, 3);

    log.AttachView(nullptr);
    log.AddLine("d");
    EXPECT_EQ(view.m_updates, 3);
}

TEST(ReportLog, SavedTextFile)
{
    CReportLog log;
    log.AddLine("@Neuron: A");
    log.AddLine("1NV: x");
    log.AddLine("Check Subnet/Node\xC2\xB4s ...");
    const std::string expected = "Neuron: A\r\n          NV: x\r\nCheck Subnet/Node\xC2\xB4s ...\r\n";
    EXPECT_EQ(log.GetSavedText(), expected);

    char dir[] = "/tmp/quintar_report_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/report.txt";
    ASSERT_TRUE(log.SaveText(path));
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, expected);

    // A file that cannot be created: false, nothing written.
    EXPECT_FALSE(log.SaveText(std::string(dir) + "/missing/report.txt"));
    std::remove(path.c_str());
    ::rmdir(dir);
}

TEST(ReportLog, PrintedPages)
{
    // Printer line height 44: a page of 3000 holds (3000 - 176) / 44 = 64 lines.
    EXPECT_EQ(ReportLinesPerPage(3000, 44), 64);
    EXPECT_EQ(ReportLinesPerPage(100, 44), 1);  // too small a page still prints
    EXPECT_EQ(ReportLinesPerPage(3000, 0), 1);
    EXPECT_EQ(ReportPageCount(0, 64), 0);
    EXPECT_EQ(ReportPageCount(64, 64), 1);
    EXPECT_EQ(ReportPageCount(65, 64), 2);
    EXPECT_EQ(ReportPageCount(5, 0), 5);
    EXPECT_EQ(ReportPageHeader("/data/site.kuv", 2), "/data/site.kuv    Page: 2");
}

}  // namespace
