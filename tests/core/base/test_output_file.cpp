// The one output writer: what each kind of path becomes, what is refused, and the
// fallback file.

#include "core/base/output_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class OutputFile : public ::testing::Test {
protected:
    OutputFile()
    {
        char name[] = "/tmp/output_file_XXXXXX";
        dir = ::mkdtemp(name);
    }
    ~OutputFile() override
    {
        const std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
    // No temporary file stays in the directory.
    bool OnlyFiles(size_t n) const
    {
        const std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq " + std::to_string(n);
        return std::system(cmd.c_str()) == 0;
    }
    std::string dir;
};

mode_t Mode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool IsLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(OutputFile, EachKindOfPathIsWrittenWhereItLeads)
{
    struct SCase {
        const char* what;
        std::function<std::string(const std::string&)> setUp;  // returns the path to write
        std::function<void(const std::string&)> check;
        size_t filesAfter;
    };
    const std::string& d = dir;
    const SCase cases[] = {
        {"new file", [](const std::string& d) { return d + "/new.kuv"; },
         [&](const std::string& p) { EXPECT_EQ(ReadAll(p), "NEW"); }, 1},
        {"regular file keeps its mode",
         [](const std::string& d) {
             Put(d + "/old.kuv", "OLD CONTENT");
             ::chmod((d + "/old.kuv").c_str(), 0640);
             return d + "/old.kuv";
         },
         [&](const std::string& p) {
             EXPECT_EQ(ReadAll(p), "NEW");
             EXPECT_EQ(Mode(p) & 07777, 0640u);
         },
         1},
        {"symbolic link: the target is replaced, the link stays",
         [](const std::string& d) {
             ::mkdir((d + "/real").c_str(), 0700);
             Put(d + "/real/target.kuv", "OLD");
             ::chmod((d + "/real/target.kuv").c_str(), 0604);
             // a relative link to a relative link
             if (::symlink("real/target.kuv", (d + "/hop").c_str()) != 0 ||
                 ::symlink("hop", (d + "/link.kuv").c_str()) != 0)
                 ADD_FAILURE() << "symlink";
             return d + "/link.kuv";
         },
         [&](const std::string& p) {
             EXPECT_TRUE(IsLink(p));
             EXPECT_TRUE(IsLink(d + "/hop"));
             EXPECT_EQ(ReadAll(d + "/real/target.kuv"), "NEW");
             EXPECT_EQ(Mode(d + "/real/target.kuv") & 07777, 0604u);
             EXPECT_EQ(std::system(("test $(ls -A '" + d + "/real' | wc -l) -eq 1").c_str()), 0);
         },
         3},
        {"dangling link: its target is created",
         [](const std::string& d) {
             if (::symlink("made.kuv", (d + "/dangling.kuv").c_str()) != 0)
                 ADD_FAILURE() << "symlink";
             return d + "/dangling.kuv";
         },
         [&](const std::string& p) {
             EXPECT_TRUE(IsLink(p));
             EXPECT_EQ(ReadAll(d + "/made.kuv"), "NEW");
         },
         2},
        {"character device written in place", [](const std::string&) { return std::string("/dev/null"); },
         [](const std::string& p) { EXPECT_TRUE(S_ISCHR(Mode(p))); }, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cmd = "rm -rf '" + d + "'/* '" + d + "'/.[!.]*";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string path = c.setUp(d);
        std::string error;
        ASSERT_TRUE(output_file::CheckWritable(path, false, error)) << error;
        ASSERT_TRUE(output_file::WriteFile(path, std::string("NEW"), error)) << error;
        c.check(path);
        EXPECT_TRUE(OnlyFiles(c.filesAfter));
    }
}

TEST_F(OutputFile, FifoIsWrittenInPlace)
{
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = ReadAll(fifo); });
    std::string error;
    EXPECT_TRUE(output_file::WriteFile(fifo, std::string("THROUGH"), error)) << error;
    reader.join();
    EXPECT_EQ(got, "THROUGH");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(OutputFile, RefusalsNameThePathAndLeaveNothingBehind)
{
    ::mkdir((dir + "/sub").c_str(), 0700);
    if (::symlink("loop", (dir + "/loop").c_str()) != 0)
        FAIL() << "symlink";
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir + "/sub", "cannot be replaced (Is a directory)"},
        {dir + "/missing/x.kuv", "cannot be written (No such file or directory)"},
        {dir + "/loop", "cannot be written (Too many levels of symbolic links)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(output_file::CheckWritable(c.path, false, error)) << c.path;
        EXPECT_EQ(error, c.path + ": " + c.reason);
        error.clear();
        EXPECT_FALSE(output_file::WriteFile(c.path, std::string("X"), error)) << c.path;
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
    EXPECT_TRUE(OnlyFiles(2));

    // output equal to input, also through a link; "-" is never the input
    Put(dir + "/in.kuv", "IN");
    if (::symlink("in.kuv", (dir + "/alias.kuv").c_str()) != 0)
        FAIL() << "symlink";
    std::string error;
    EXPECT_FALSE(output_file::CheckNotInput(dir + "/in.kuv", dir + "/alias.kuv", error));
    EXPECT_EQ(error, dir + "/alias.kuv: is the input file " + dir + "/in.kuv; choose another output");
    EXPECT_TRUE(output_file::CheckNotInput(dir + "/in.kuv", dir + "/other.kuv", error));
    EXPECT_TRUE(output_file::CheckNotInput(dir + "/in.kuv", "-", error));
}

TEST_F(OutputFile, FallbackGoesToTheStateDirectoryOrTheTemporaryOne)
{
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string keepState = savedState ? savedState : "", keepTmp = savedTmp ? savedTmp : "";

    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    std::string saved, error;
    ASSERT_TRUE(output_file::WriteFallbackFile("capture", ".kuv", "DATA", 4, saved, error)) << error;
    EXPECT_EQ(saved.rfind(dir + "/state/quintar/capture-", 0), 0u) << saved;
    EXPECT_EQ(saved.substr(saved.size() - 4), ".kuv");
    EXPECT_EQ(ReadAll(saved), "DATA");

    // a state directory that cannot be made: the temporary directory
    Put(dir + "/blocked", "");
    ::setenv("XDG_STATE_HOME", (dir + "/blocked").c_str(), 1);
    ::mkdir((dir + "/tmp").c_str(), 0700);
    ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    ASSERT_TRUE(output_file::WriteFallbackFile("scan", ".kuv", "DATA", 4, saved, error)) << error;
    EXPECT_EQ(saved.rfind(dir + "/tmp/scan-", 0), 0u) << saved;

    if (savedState)
        ::setenv("XDG_STATE_HOME", keepState.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    if (savedTmp)
        ::setenv("TMPDIR", keepTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
