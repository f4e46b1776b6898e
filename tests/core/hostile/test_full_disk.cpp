// Files that cannot be written: an unusable log directory, a disk that fills up under
// the packet log and under a save (a file-size limit in a forked child), a save target
// that cannot be replaced. Each gives a clear error and leaves whole files behind.

#include "tests/core/capture/script_link.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/packet_log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

class FullDisk : public ::testing::Test {
protected:
    FullDisk() : profile(std::make_shared<CMemoryProfile>()), context(profile, std::make_shared<CTestClock>())
    {
        dir = ::testing::TempDir();
        if (dir.empty() || dir.back() != '/')
            dir += '/';
        dir += "full_disk_" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
    }
    ~FullDisk() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }

    // A document that fetches n scripted packets (written to the log when one is open).
    std::unique_ptr<CKuvDoc> Doc(size_t n)
    {
        auto l = std::make_unique<CScriptLink>(context.GetClock());
        for (size_t i = 0; i < n; ++i)
            l->records.push_back(SerialRecord(65104 * (i + 1), 0, BroadcastFrame(static_cast<uint8_t>(i)), 0x30));
        l->SetWaiting(static_cast<uint16_t>(n));
        context.SetLink(std::move(l));
        auto doc = std::make_unique<CKuvDoc>(context);
        doc->OnNewDocument();
        return doc;
    }

    static Bytes ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Runs body in a child under a file-size limit of limit bytes (writes past it fail
    // with EFBIG); the child's exit status is body's result.
    static int UnderFileSizeLimit(rlim_t limit, const std::function<int()>& body)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
                ::_exit(90);
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    std::string dir;
    std::shared_ptr<CMemoryProfile> profile;
    CAppContext context;
};

TEST_F(FullDisk, UnusableLogDirectoryIsReported)
{
    const std::string plainFile = dir + "/not-a-dir";
    std::ofstream(plainFile) << "x";
    for (const std::string& logDir : {dir + "/missing/deeper", plainFile}) {
        profile->SetInt(profile_keys::kLogFileActive, 1);
        profile->SetString(profile_keys::kLogFile, logDir);
        auto doc = Doc(3);
        doc->StartLog();
        EXPECT_EQ(doc->GetLogWriter(), nullptr) << logDir;
        EXPECT_NE(doc->GetLogError().find(logDir), std::string::npos) << doc->GetLogError();
        EXPECT_NE(doc->GetLogError().find("cannot be opened"), std::string::npos) << doc->GetLogError();
        // fetching goes on without a log
        EXPECT_EQ(doc->FetchPackets(3), 3u);
    }
}

TEST_F(FullDisk, LogOnAFullDiskKeepsWholeLinesAndReports)
{
    profile->SetInt(profile_keys::kLogFileActive, 1);
    profile->SetString(profile_keys::kLogFile, dir);
    const rlim_t limit = 700;
    const int rc = UnderFileSizeLimit(limit, [&] {
        auto doc = Doc(40);
        doc->StartLog();
        if (!doc->GetLogWriter())
            return 1;
        if (doc->FetchPackets(40) != 40)
            return 2;  // the capture goes on although the log fails
        const CPacketLogWriter* w = doc->GetLogWriter();
        if (w->GetError().find("writing failed") == std::string::npos)
            return 3;
        if (w->GetLostLines() == 0 || w->GetLostLines() >= 40)
            return 4;
        return 0;
    });
    ASSERT_EQ(rc, 0);
    const std::string name = CPacketLogWriter::FileName(dir, "kuvlog", "log", context.GetClock().LocalTime());
    const Bytes log = ReadAll(name);
    ASSERT_GT(log.size(), 100u);
    EXPECT_LE(log.size(), limit);
    // whole lines only
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], '\r');
    EXPECT_EQ(log[log.size() - 1], '\n');
}

TEST_F(FullDisk, SaveOnAFullDiskKeepsTheOldFile)
{
    const std::string path = dir + "/capture.kuv";
    auto small = Doc(2);
    ASSERT_EQ(small->FetchPackets(2), 2u);
    std::string error;
    ASSERT_TRUE(small->SaveFile(path, error)) << error;
    const Bytes before = ReadAll(path);

    std::string childTemp;
    const int rc = UnderFileSizeLimit(before.size() + 200, [&] {
        auto big = Doc(200);
        if (big->FetchPackets(200) != 200)
            return 1;
        std::string e;
        if (big->SaveFile(path, e))
            return 2;
        if (e.find(path) == std::string::npos || e.find("writing failed") == std::string::npos)
            return 3;
        // no temporary file stays behind
        if (::access((path + ".tmp" + std::to_string(::getpid())).c_str(), F_OK) == 0)
            return 4;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(path), before);

    // a target that is a directory cannot be replaced: the error names it
    const std::string target = dir + "/a-directory.kuv";
    ::mkdir(target.c_str(), 0700);
    EXPECT_FALSE(small->SaveFile(target, error));
    EXPECT_NE(error.find("cannot be replaced"), std::string::npos) << error;
    EXPECT_FALSE(small->SaveFile(dir + "/missing/x.kuv", error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
}

}  // namespace
