// quintar and the analyzer across runs and processes: the port lock, the filter table a run
// leaves behind, a trigger ending the capture, SIGHUP.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/die_with_parent.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filter_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct SResult {
    int status = -1;  // -1: did not end in time (killed)
    std::string out, err;
};

// quintar as a child that runs while the test goes on.
class CQuintarChild {
public:
    CQuintarChild(const std::vector<std::string>& args, const std::string& dir, const std::string& tag)
        : m_out(dir + "/" + tag + ".out"), m_err(dir + "/" + tag + ".err")
    {
        m_pid = StartChild(QUINTAR_CLI_PATH, args, [&] {
            ::dup2(::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        });
    }
    ~CQuintarChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::remove(m_out.c_str());
        std::remove(m_err.c_str());
    }

    void Signal(int sig) { ::kill(m_pid, sig); }

    // Waits for the end, at most timeoutMs; a child still running then is killed.
    SResult Wait(int timeoutMs)
    {
        SResult r;
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_pid = -1;
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
        r.out = Read(m_out);
        r.err = Read(m_err);
        return r;
    }

private:
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_out, m_err;
    pid_t m_pid = -1;
};

class CliAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start({"--rate", "2000", "--seed", "5", "--crc-error-rate", "0"})) << "kuv-sim did not start";
        dir = ::testing::TempDir() + "cli_analyzer_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(dir.c_str(), 0700);
    }
    void TearDown() override
    {
        for (const std::string& f : files)
            std::remove(f.c_str());
        ::rmdir(dir.c_str());
    }

    std::string File(const std::string& name)
    {
        files.push_back(dir + "/" + name);
        return files.back();
    }

    SResult Run(const std::vector<std::string>& args, int timeoutMs = 20000)
    {
        return CQuintarChild(args, dir, "run").Wait(timeoutMs);
    }

    // The value of one line of the simulator's "status" answer ("filter entries: 1").
    std::string SimStatus(const std::string& name)
    {
        for (const std::string& line : sim.Control("status"))
            if (line.rfind(name + ": ", 0) == 0)
                return line.substr(name.size() + 2);
        return "?";
    }

    bool WaitForRecording()
    {
        for (int i = 0; i < 2400; ++i) {
            if (SimStatus("recording") == "yes")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Waits until the analyzer has given more records than `before`.
    bool WaitForFetched(long before = 0)
    {
        for (int i = 0; i < 1200; ++i) {
            if (sim.Counter("counters", "records fetched") > before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // A capture file whose filter group is one entry with an address filter on any frame.
    std::string FilterFile(const std::string& name, int action)
    {
        CAppContext context;
        CKuvDoc doc(context);
        doc.OnNewDocument();
        CLON_Filter* any =
            doc.GetFilterSet().AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kAddressFilter));
        doc.GetFilterSet().AddGroupEntry(&doc, any)->SetAction(action);
        const std::string path = File(name);
        std::string error;
        EXPECT_TRUE(doc.SaveFile(path, error)) << error;
        return path;
    }

    size_t PacketsIn(const std::string& path)
    {
        CAppContext context;
        CKuvDoc doc(context);
        std::string error;
        EXPECT_TRUE(doc.LoadFile(path, error)) << error;
        return doc.GetPacketList().GetCount();
    }

    CCaptureSim sim;
    std::string dir;
    std::vector<std::string> files;
};

// A second process on the port is refused while the first records, and the first is not
// disturbed by the attempt.
TEST_F(CliAnalyzerTest, SecondProcessOnThePortIsRefused)
{
    const std::string out = File("a.kuv");
    // It records until it is told to end, so the second processes find it at work however
    // slowly they start.
    CQuintarChild capture({"capture", "--port", sim.Path(), "--seconds", "600", "-o", out}, dir, "capture");
    ASSERT_TRUE(WaitForRecording());

    for (const char* command : {"status", "identify"}) {
        const SResult second = Run({command, "--port", sim.Path()});
        EXPECT_EQ(second.status, 1) << command;
        EXPECT_NE(second.err.find("Port not free"), std::string::npos) << second.err;
    }
    ASSERT_TRUE(WaitForFetched());
    capture.Signal(SIGINT);
    const SResult first = capture.Wait(60000);
    ASSERT_EQ(first.status, 0) << first.err;
    // every record it fetched is in its file
    const long fetched = sim.Counter("counters", "records fetched");
    EXPECT_GT(fetched, 0);
    EXPECT_EQ(static_cast<long>(PacketsIn(out)), fetched);

    // once the first has ended the port is free again; the status names the round trip
    // of its request, a reply byte taking some time on the line
    const SResult status = Run({"status", "--port", sim.Path()});
    EXPECT_EQ(status.status, 0);
    const size_t at = status.out.find("Round trip: ");
    ASSERT_NE(at, std::string::npos) << status.out;
    const std::string line = status.out.substr(at, status.out.find('\n', at) - at);
    EXPECT_NE(line.find(" ms per reply byte (status request)"), std::string::npos) << line;
    EXPECT_NE(line.substr(12, 5), "0.000") << line;
}

// A run leaves its filter table in the analyzer; the next plain capture clears it first.
TEST_F(CliAnalyzerTest, FilterTableIsClearedBetweenRuns)
{
    const std::string filters = FilterFile("show.kuv", CFiltDef::kShow);
    const std::string out = File("out.kuv");
    struct SStep {
        std::vector<std::string> args;
        const char* entriesAfter;
    } steps[] = {
        {{"capture", "--seconds", "0.5", "--filters", filters, "-o", out}, "1"},
        {{"capture", "--seconds", "0.5", "--keep-filters", "-o", out}, "1"},
        {{"capture", "--seconds", "0.5", "-o", out}, "0"},
        // transaction analysis sets filters of its own
        {{"capture", "--seconds", "0.5", "--mode", "2", "-o", out}, "2"},
        {{"capture", "--seconds", "0.5", "--mode", "1", "-o", out}, "0"},
        {{"capture", "--seconds", "0.5", "--mode", "2", "-o", out}, "2"},
        {{"filters", "--clear"}, "0"},
    };
    for (SStep& step : steps) {
        std::string label;
        for (const std::string& a : step.args)
            label += a + " ";
        step.args.insert(step.args.begin() + 1, {"--port", sim.Path()});
        const SResult r = Run(step.args);
        ASSERT_EQ(r.status, 0) << label << r.err;
        EXPECT_EQ(SimStatus("filter entries"), step.entriesAfter) << label;
    }
    EXPECT_GT(PacketsIn(out), 0u);

    const SResult usage = Run({"filters", "--clear", filters});
    EXPECT_EQ(usage.status, 2) << usage.err;
}

// When the analyzer stops by itself after its trigger, the capture ends once everything is
// fetched, whether it was to run for a time or for a count it never reaches.
TEST_F(CliAnalyzerTest, TriggerEndsTheCapture)
{
    const std::string trigger = FilterFile("trigger.kuv", CFiltDef::kTrigger);
    const std::string out = File("t.kuv");
    for (const std::vector<std::string>& until :
         {std::vector<std::string>{"--seconds", "600"}, {"--packets", "5000"}}) {
        std::vector<std::string> args = {"capture",   "--port", sim.Path(), "--mode", "1",
                                         "--filters", trigger,  "-o",       out};
        args.insert(args.end(), until.begin(), until.end());
        const SResult r = Run(args);
        ASSERT_EQ(r.status, 0) << until[0] << ": " << r.err;
        EXPECT_EQ(SimStatus("trigger"), "done");
        EXPECT_EQ(SimStatus("buffer").rfind("0 of ", 0), 0u);
        // the trigger frame and the default post-trigger count of 100
        EXPECT_EQ(PacketsIn(out), 101u) << r.out;
    }
}

// SIGHUP (the terminal went away) ends a capture as SIGINT and SIGTERM do: the analyzer is
// stopped and what was fetched is saved.
TEST_F(CliAnalyzerTest, HangupSavesAndStopsTheAnalyzer)
{
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        const std::string out = File("h" + std::to_string(sig) + ".kuv");
        const long before = sim.Counter("counters", "records fetched");
        CQuintarChild capture({"capture", "--port", sim.Path(), "--seconds", "600", "-o", out}, dir, "capture");
        ASSERT_TRUE(WaitForRecording());
        ASSERT_TRUE(WaitForFetched(before));
        capture.Signal(sig);
        const SResult r = capture.Wait(20000);
        EXPECT_EQ(r.status, 0) << strsignal(sig) << ": " << r.err;
        EXPECT_EQ(SimStatus("recording"), "no") << strsignal(sig);
        EXPECT_GT(PacketsIn(out), 0u) << strsignal(sig);
    }
}

// Summaries and results go to stdout, progress and errors to stderr, for every command that
// writes a file.
TEST_F(CliAnalyzerTest, SummariesGoToStdout)
{
    const std::string capture = File("c.kuv"), pcap = File("c.pcap"), back = File("b.kuv"), nodes = File("n.kuv");
    struct SCase {
        std::vector<std::string> args;
        std::string lastLine;
    } cases[] = {
        {{"capture", "--port", sim.Path(), "--packets", "20", "--mode", "1", "-o", capture}, " bad, 20 written to "},
        // the channel's collisions may leave bad packets, which the pcap skips: no counts here
        {{"export", capture, "--pcap", pcap}, "Exported "},
        {{"import", pcap, "-o", back}, "Imported "},
        {{"scan", "--port", sim.Path(), "-o", nodes}, " nodes saved to " + nodes},
    };
    SResult scanRun;
    for (const SCase& c : cases) {
        if (c.args[0] == "scan")
            sim.Control("rate 0");  // a scan under heavy traffic takes minutes
        const SResult r = Run(c.args, 60000);
        ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        ASSERT_FALSE(r.out.empty()) << c.args[0];
        const std::string last = r.out.substr(r.out.find_last_of('\n', r.out.size() - 2) + 1);
        EXPECT_NE(last.find(c.lastLine), std::string::npos) << c.args[0] << ": " << r.out;
        EXPECT_EQ(r.err.find(c.lastLine), std::string::npos) << c.args[0] << ": " << r.err;
        if (c.args[0] == "scan")
            scanRun = r;
    }
    // the scan's report lines are results too; its progress is not
    EXPECT_NE(scanRun.out.find(" Node is is not online\n"), std::string::npos) << scanRun.out;
    EXPECT_FALSE(scanRun.err.empty());
    EXPECT_EQ(scanRun.err.find(" Node is is not online"), std::string::npos) << scanRun.err;

    // --nodes: the scan's node database names the captured traffic ("30010004 [ROOF]")
    for (const std::vector<std::string>& args : {std::vector<std::string>{"show", "--format", "view"}, {"stats"}}) {
        std::vector<std::string> plainArgs = args, namedArgs = args;
        plainArgs.push_back(capture);
        namedArgs.insert(namedArgs.end(), {"--nodes", nodes, capture});
        const SResult plain = Run(plainArgs);
        const SResult named = Run(namedArgs);
        ASSERT_EQ(named.status, 0) << args[0] << ": " << named.err;
        EXPECT_EQ(plain.out.find(" ["), std::string::npos) << args[0] << ": " << plain.out;
        EXPECT_NE(named.out.find(" ["), std::string::npos) << args[0] << ": " << named.out;
    }
    const SResult missing = Run({"show", "--nodes", dir + "/none.kuv", capture});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.kuv"), std::string::npos) << missing.err;
}

}  // namespace
