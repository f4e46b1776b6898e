// What the CLI does with the paths a user gives it: outputs that are links, devices,
// FIFOs, standard output, the input itself, a missing directory or a full disk; inputs
// that are devices, giants or files of another kind. Nothing a user points at is
// destroyed, nothing captured is lost, and each refusal is one line and status 1.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

bool IsLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class FilesCli : public ::testing::Test {
protected:
    FilesCli()
    {
        char name[] = "/tmp/files_cli_XXXXXX";
        dir = ::mkdtemp(name);
        capture = dir + "/capture.kuv";
        bytes = ReadAll(QUINTAR_SOURCE_DIR "/fuzz/corpus/fuzz_capture_file/one_packet_v3");
        Put(capture, bytes);
    }
    // The one-packet capture with its packet n times: header, count, the first record with
    // its class, then "new object of class 1" and the record again, then the timers.
    std::string Packets(uint8_t n) const
    {
        const size_t header = 20, classTag = 6 + 11, timers = 8;
        const std::string first = bytes.substr(header + 2, bytes.size() - header - 2 - timers);
        std::string file = bytes.substr(0, header) + std::string{static_cast<char>(n), '\0'} + first;
        for (uint8_t i = 1; i < n; ++i)
            file += std::string("\x01\x80", 2) + first.substr(classTag);
        return file + bytes.substr(bytes.size() - timers);
    }
    ~FilesCli() override
    {
        const std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
    // Every run ends within 20 s, or SIGALRM fails it.
    SCliRun Run(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
    {
        return RunQuintar(args, dir, fileSizeLimit, 20);
    }
    std::string dir, capture, bytes;
};

TEST_F(FilesCli, OutputsGoWhereThePathLeads)
{
    ASSERT_FALSE(bytes.empty());
    const SCliRun reference = Run({"export", "--pcap", dir + "/reference.pcap", capture});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string pcap = ReadAll(dir + "/reference.pcap");

    // A link to a file elsewhere: the file is replaced, keeps its mode, the link stays.
    ::mkdir((dir + "/elsewhere").c_str(), 0700);
    Put(dir + "/elsewhere/old.kuv", "old");
    ::chmod((dir + "/elsewhere/old.kuv").c_str(), 0640);
    ASSERT_EQ(::symlink("elsewhere/old.kuv", (dir + "/link.kuv").c_str()), 0);
    SCliRun r = Run({"convert", capture, dir + "/link.kuv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(IsLink(dir + "/link.kuv"));
    EXPECT_EQ(ReadAll(dir + "/elsewhere/old.kuv"), bytes);
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/elsewhere/old.kuv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A device node stays one (as root this would have replaced /dev/null).
    r = Run({"export", "--pcap", "/dev/null", capture});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(::lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // Standard output, as "-" and as /dev/stdout, carries exactly the file.
    for (const char* out : {"-", "/dev/stdout"}) {
        r = Run({"export", "--pcap", out, capture});
        EXPECT_EQ(r.status, 0) << out << ": " << r.err;
        EXPECT_EQ(r.out, pcap) << out;
        r = Run({"convert", capture, out});
        EXPECT_EQ(r.status, 0) << out << ": " << r.err;
        EXPECT_EQ(r.out, bytes) << out;
    }

    // A FIFO's reader gets the file and the FIFO stays.
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = ReadAll(fifo); });
    r = Run({"export", "--pcap", fifo, capture});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, pcap);
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FilesCli, OutputsThatWouldLoseDataAreRefused)
{
    const std::string pcap = dir + "/in.pcap";
    ASSERT_EQ(Run({"export", "--pcap", pcap, capture}).status, 0);
    const std::string pcapBytes = ReadAll(pcap);
    ASSERT_EQ(::symlink("capture.kuv", (dir + "/alias.kuv").c_str()), 0);
    Put(dir + "/text.txt", "not a capture\n");
    const std::string old = "old contents";
    Put(dir + "/old.kuv", old);
    // larger than the file-size limit below, which the error message on stderr is not
    const std::string big = dir + "/big.kuv";
    Put(big, Packets(20));
    const struct {
        std::vector<std::string> args;
        std::string err;
        rlim_t fileSizeLimit;
    } cases[] = {
        {{"convert", capture, capture}, capture + ": is the input file " + capture + "; choose another output", 0},
        {{"convert", capture, dir + "/alias.kuv"},
         dir + "/alias.kuv: is the input file " + capture + "; choose another output",
         0},
        {{"convert", dir + "/text.txt", dir + "/text.txt"},
         dir + "/text.txt: is the input file " + dir + "/text.txt; choose another output",
         0},
        {{"export", "--pcap", capture, capture},
         capture + ": is the input file " + capture + "; choose another output",
         0},
        {{"import", pcap, "-o", pcap}, pcap + ": is the input file " + pcap + "; choose another output", 0},
        {{"convert", capture, dir + "/missing/out.kuv"},
         dir + "/missing/out.kuv: cannot be written (No such file or directory)",
         0},
        {{"convert", capture, dir}, dir + ": cannot be replaced (Is a directory)", 0},
        // a full disk: the old file stays whole
        {{"convert", big, dir + "/old.kuv"}, dir + "/old.kuv: writing failed (File too large)", 400},
        {{"export", "--pcap", dir + "/old.kuv", big}, dir + "/old.kuv: writing failed (File too large)", 400},
        // capture finds out before it records
        {{"capture", "--port", dir + "/no-such-tty", "--packets", "5", "-o", dir + "/missing/out.kuv"},
         dir + "/missing/out.kuv: cannot be written (No such file or directory)",
         0},
        {{"scan", "--port", dir + "/no-such-tty", "-o", dir}, dir + ": cannot be replaced (Is a directory)", 0},
    };
    for (const auto& c : cases) {
        const SCliRun r = Run(c.args, c.fileSizeLimit);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, "quintar: " + c.err + "\n");
    }
    EXPECT_EQ(ReadAll(capture), bytes);
    EXPECT_EQ(ReadAll(pcap), pcapBytes);
    EXPECT_EQ(ReadAll(dir + "/text.txt"), "not a capture\n");
    EXPECT_EQ(ReadAll(dir + "/old.kuv"), old);
    // no temporary file stays behind
    EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 8").c_str()), 0);
}

TEST_F(FilesCli, StandardOutputErrorsFailEveryCommand)
{
    // identify, status and the node commands end their runs the same way
    const std::vector<std::vector<std::string>> commands = {
        {"stats", capture}, {"show", capture}, {"decode", "0102030405060708"}};
    for (const auto& args : commands) {
        std::vector<std::string> shell = {"sh", "-c", std::string(QUINTAR_CLI_PATH) + " \"$@\" > /dev/full", "sh"};
        shell.insert(shell.end(), args.begin(), args.end());
        std::string cmd;
        for (const std::string& a : shell)
            cmd += "'" + a + "' ";
        const int rc = std::system((cmd + "2>/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << args[0];
    }
}

TEST_F(FilesCli, InputsOfAnotherKindFailAtOnce)
{
    Put(dir + "/image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\0'));
    ASSERT_EQ(Run({"export", "--pcap", dir + "/traffic.pcap", capture}).status, 0);
    std::string noise(4096, '\0');
    unsigned seed = 7;
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    noise[0] = 0x5A;  // not a version word that could pass
    Put(dir + "/random.bin", noise);
    std::string future = bytes;
    future[0] = 9;
    Put(dir + "/future.kuv", future);
    Put(dir + "/empty.kuv", "");
    // a sparse 5 GiB file takes no disk
    const int fd = ::open((dir + "/sparse.kuv").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{5} << 30), 0);
    ::close(fd);
    ASSERT_EQ(::mkfifo((dir + "/fifo.kuv").c_str(), 0600), 0);

    const struct {
        std::string file, reason;
    } inputs[] = {
        {dir + "/image.png", "not a capture file (a PNG image)"},
        {dir + "/traffic.pcap", "not a capture file (a pcap file)"},
        {dir + "/random.bin", "not a capture file (unknown format)"},
        {dir + "/future.kuv", "capture file version 9 (only versions 2 and 3 are read)"},
        {dir + "/empty.kuv", "not a capture file (an empty file)"},
        {dir + "/sparse.kuv", "not a capture file (5 GiB, more than the 256 MiB allowed)"},
        {"/dev/zero", "not a capture file (not a regular file)"},
        {dir + "/fifo.kuv", "not a capture file (not a regular file)"},
    };
    for (const auto& in : inputs) {
        const std::vector<std::vector<std::string>> commands = {
            {"show", in.file},
            {"stats", in.file},
            {"nodes", in.file},
            {"filters", in.file},
            {"check", in.file},
            {"export", "--pcap", dir + "/out.pcap", in.file},
            {"convert", in.file, dir + "/out.kuv"},
        };
        for (const auto& args : commands) {
            const SCliRun r = Run(args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << in.file;
            EXPECT_EQ(r.err, "quintar: " + in.file + ": " + in.reason + "\n") << args[0];
            EXPECT_EQ(r.out, "") << args[0] << " " << in.file;
        }
    }
    // pcap input
    const struct {
        std::string file, reason;
    } pcaps[] = {
        {"/dev/zero", "not a pcap or pcapng file (not a regular file)"},
        {dir + "/sparse.kuv", "not a pcap or pcapng file (5 GiB, more than the 2 GiB allowed)"},
        {capture, "not a pcap or pcapng file (unknown file format)"},
    };
    for (const auto& in : pcaps) {
        const SCliRun r = Run({"import", in.file, "-o", dir + "/out.kuv"});
        EXPECT_EQ(r.status, 1) << in.file;
        EXPECT_EQ(r.err, "quintar: " + in.file + ": " + in.reason + "\n");
    }
    EXPECT_NE(::access((dir + "/out.kuv").c_str(), F_OK), 0);
    EXPECT_NE(::access((dir + "/out.pcap").c_str(), F_OK), 0);
}

// The simulator's network file, and the capture's filter file, are refused the same way.
TEST_F(FilesCli, NetworkAndFilterFilesMustBeFiles)
{
    FILE* sim0 = ::popen("timeout 20 '" KUV_SIM_PATH "' --network /dev/zero 2>&1 </dev/null", "r");
    ASSERT_NE(sim0, nullptr);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, sim0))
        said += buffer;
    const int rc = ::pclose(sim0);
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0 && WEXITSTATUS(rc) != 124) << rc;
    EXPECT_NE(said.find("/dev/zero: not a network file (not a regular file)"), std::string::npos) << said;

    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--seed", "3"}));
    const SCliRun r =
        Run({"capture", "--port", sim.Path(), "--packets", "5", "--filters", "/dev/zero", "-o", dir + "/out.kuv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quintar: /dev/zero: not a capture file (not a regular file)\n");
    EXPECT_NE(::access((dir + "/out.kuv").c_str(), F_OK), 0);
}

// The output's directory goes away while the capture records: the capture is saved to
// the fallback file instead, the run tells where, and fails.
TEST_F(FilesCli, CaptureThatCannotBeSavedGoesToTheFallbackFile)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--rate", "5000", "--seed", "5"}));
    const std::string out = dir + "/gone/capture.kuv";
    ::mkdir((dir + "/gone").c_str(), 0700);
    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    std::thread remover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ::rmdir((dir + "/gone").c_str());
    });
    const SCliRun r = Run({"capture", "--port", sim.Path(), "--seconds", "2", "--mode", "1", "-o", out});
    remover.join();
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(r.status, 1);
    const std::string head = "quintar: " + out + ": cannot be written (No such file or directory); saved to ";
    ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    const size_t end = r.err.find(" instead\n");
    ASSERT_EQ(end + 9, r.err.size()) << r.err;
    const std::string path = r.err.substr(head.size(), end - head.size());
    EXPECT_EQ(path.rfind(dir + "/state/quintar/capture-", 0), 0u) << path;
    const SCliRun shown = Run({"stats", path});
    EXPECT_EQ(shown.status, 0) << shown.err;
}

}  // namespace
