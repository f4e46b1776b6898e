// quintar capture --log against kuv-sim when the packet log cannot be written: the
// failure is told once on stderr, the capture goes on and is saved whole, and the exit
// status tells a script that log lines were lost.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CaptureLogCli : public ::testing::Test {
protected:
    CaptureLogCli()
    {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/')
            base += '/';
        dir = base + "capture_log_cli_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(dir.c_str(), 0700);
        logs = dir + "/logs";
        ::mkdir(logs.c_str(), 0700);
    }
    ~CaptureLogCli() override
    {
        const std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }

    // The CLI as a child with a file-size limit (0: none); SIGXFSZ keeps its default
    // action, as under prlimit, so a CLI that does not ignore it dies of it.
    SCliRun Run(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
    {
        return RunQuintar(args, dir, fileSizeLimit);
    }

    std::vector<std::string> LogFiles() const
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(logs.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    std::string dir, logs;
};

// A disk that fills up under the log: 300 packets make a capture file of about 12 kB and
// a log of about 15 kB, so a 13500-byte limit stops the log but not the save.
TEST_F(CaptureLogCli, FullDiskUnderTheLogIsToldOnceAndFailsTheRun)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--rate", "5000", "--seed", "9"}));
    const rlim_t limit = 13500;
    const std::string output = dir + "/capture.kuv";
    const SCliRun r =
        Run({"capture", "--port", sim.Path(), "--packets", "300", "--mode", "1", "--log", logs, "-o", output}, limit);
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");

    const std::vector<std::string> files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string logName = logs + "/" + files[0];
    const std::vector<std::string> err = Lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "quintar: packet log: " + logName + ": writing failed (File too large); the capture goes on");

    // The log holds whole lines only; the summary counts the packets missing from it.
    const std::string log = ReadAll(logName);
    EXPECT_LE(log.size(), limit);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    const size_t logged = static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) - 2;
    ASSERT_LT(logged, 300u);
    const std::string prefix = "quintar: packet log incomplete: 300 packets fetched, ";
    ASSERT_EQ(err[1].rfind(prefix, 0), 0u) << err[1];
    const std::string tail = " bad, 300 written to " + output + ", " + std::to_string(300 - logged) + " log lines lost";
    EXPECT_EQ(err[1].substr(err[1].find(" bad, ")), tail);

    // The capture itself is whole.
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    ASSERT_TRUE(doc.LoadFile(output, error)) << error;
    EXPECT_EQ(doc.GetPacketList().GetCount(), 300u);
}

// A timed capture fetches the packets recorded up to the stop after the stop; they are
// part of the capture and so of its log, and nothing counts as lost.
TEST_F(CaptureLogCli, TimedCaptureLogsEveryPacketItSaves)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--rate", "5000", "--seed", "4"}));
    const SCliRun r = Run(
        {"capture", "--port", sim.Path(), "--seconds", "2", "--mode", "1", "--log", logs, "-o", dir + "/timed.kuv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t fetched = std::stoul(r.out);
    EXPECT_GT(fetched, 0u);
    EXPECT_EQ(r.out.find("lost"), std::string::npos) << r.out;
    const std::vector<std::string> files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string log = ReadAll(logs + "/" + files[0]);
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), fetched + 2);
}

// A log directory that cannot be one is refused before the analyzer is touched.
TEST_F(CaptureLogCli, UnusableLogDirectoryIsRefusedUpFront)
{
    const std::string plainFile = dir + "/plain";
    std::ofstream(plainFile) << "x";
    const struct {
        std::string logDir, message;
    } cases[] = {
        {dir + "/missing", "quintar: log directory does not exist: " + dir + "/missing\n"},
        {plainFile, "quintar: log directory is not a directory: " + plainFile + "\n"},
    };
    for (const auto& c : cases) {
        const SCliRun r = Run(
            {"capture", "--port", dir + "/no-such-tty", "--packets", "5", "--log", c.logDir, "-o", dir + "/never.kuv"});
        EXPECT_EQ(r.status, 1) << c.logDir;
        EXPECT_EQ(r.err, c.message);
        EXPECT_NE(::access((dir + "/never.kuv").c_str(), F_OK), 0);
    }
}

}  // namespace
