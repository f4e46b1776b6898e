// The device over a real pseudo-terminal: the host loop runs in a thread, the test is the PC
// (sim_client.h) and the operator on the control channel (a pair of pipes).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/sim/device_fake_channel.h"
#include "tests/sim/device_test_frames.h"
#include "sim/device/device_host.h"
#include "tests/sim/sim_client.h"

using namespace kuvsim;
using namespace kuvsim::test;
using Bytes = std::vector<uint8_t>;

namespace {

class DevicePty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(m_controlIn), 0);
        ASSERT_EQ(pipe(m_controlOut), 0);
        m_link = ::testing::TempDir() + "kuvsim-device-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        auto channel = std::make_unique<CDeviceFakeChannel>();
        m_channel = channel.get();
        HostOptions options;
        options.controlIn = m_controlIn[0];
        options.controlOut = m_controlOut[1];
        options.linkPath = m_link;
        m_host = std::make_unique<CDeviceHost>(std::move(channel), options);
        std::string error;
        ASSERT_TRUE(m_host->Open(error)) << error;
        m_path = m_host->SlavePath();
        m_thread = std::thread([this] { m_host->Run(); });
        ASSERT_TRUE(m_client.Open(m_path));
    }

    void TearDown() override
    {
        m_client.Close();
        if (m_host)
            m_host->RequestStop();
        if (m_thread.joinable())
            m_thread.join();
        m_host.reset();
        for (int fd : {m_controlIn[0], m_controlIn[1], m_controlOut[0], m_controlOut[1]})
            if (fd >= 0)
                close(fd);
        unlink(m_link.c_str());
    }

    // Sends one control line; the answer lines up to and including "ok" or "error: ...".
    std::vector<std::string> Control(const std::string& line)
    {
        const std::string text = line + "\n";
        EXPECT_EQ(write(m_controlIn[1], text.data(), text.size()), ssize_t(text.size()));
        std::vector<std::string> lines;
        std::string current;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_controlOut[0], POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char c;
            if (read(m_controlOut[0], &c, 1) != 1)
                break;
            if (c != '\n') {
                current += c;
                continue;
            }
            lines.push_back(current);
            if (current == "ok" || current.rfind("error:", 0) == 0)
                return lines;
            current.clear();
        }
        ADD_FAILURE() << "no answer to " << line;
        return lines;
    }

    std::string Ident(CSimClient& client)
    {
        auto reply = client.Exchange(0x7F);
        return reply ? std::string(reply->begin(), reply->end()) : std::string("<") + client.LastError() + ">";
    }

    int m_controlIn[2] = {-1, -1};
    int m_controlOut[2] = {-1, -1};
    std::string m_link;
    std::string m_path;
    CDeviceFakeChannel* m_channel = nullptr;
    std::unique_ptr<CDeviceHost> m_host;
    std::thread m_thread;
    CSimClient m_client;
};

TEST_F(DevicePty, ConnectionSequenceAsThePcRunsIt)
{
    EXPECT_EQ(Ident(m_client), "KUV-SIM 1");
    EXPECT_EQ(m_client.Exchange(0x91, {0xEE, 0x00}), (Bytes{0x0C, 0x35, 0x00, 0x30}));
    EXPECT_EQ(m_client.Exchange(0x11), Bytes{0x06});
    EXPECT_EQ(m_client.Exchange(0x80, {0x01}), Bytes{});
    auto status = m_client.Exchange(0x43);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size(), 16u);
    const auto state = Control("status");
    EXPECT_NE(std::find(state.begin(), state.end(), "line rate: 115200"), state.end());
}

TEST_F(DevicePty, ReplyAbandonedMidWayLeavesNothingBehind)
{
    ASSERT_TRUE(m_client.SendCommand(0x43));
    EXPECT_EQ(m_client.ReadByte(1000), 0x10);
    for (int i = 0; i < 3; ++i) {
        m_client.Pace();
        EXPECT_TRUE(m_client.ReadByte(1000));
    }
    EXPECT_EQ(Ident(m_client), "KUV-SIM 1");
    m_client.Pace();  // one stray pacing byte: ignored
    EXPECT_TRUE(m_client.ReadRaw(8, 50).empty());
    EXPECT_EQ(m_client.Exchange(0x11), Bytes{0x06});
}

TEST_F(DevicePty, RecordFetchAndMessages)
{
    ASSERT_EQ(m_client.Exchange(0xA0, {0x01, 0, 1, 0, 100, 0, 0, 0, 0, 0, 0}), Bytes{});
    m_channel->InjectFrame(kAckdUpdate);
    m_channel->InjectFrame(kAck);
    std::optional<Bytes> status;
    for (int i = 0; i < 100; ++i) {
        status = m_client.Exchange(0x43);
        ASSERT_TRUE(status && status->size() == 16);
        if ((*status)[5] == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ((*status)[0], 1);
    EXPECT_EQ((*status)[5], 2);
    auto first = m_client.Exchange(0x41, {}, 1000, 512);
    auto second = m_client.Exchange(0x41, {}, 1000, 512);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Bytes(first->begin() + 7, first->end() - 1), kAckdUpdate);
    EXPECT_EQ(Bytes(second->begin() + 7, second->end() - 1), kAck);
    EXPECT_EQ(m_client.Exchange(0x41), Bytes{});

    const Bytes request{0x22, 0x60, 0x08, 0x03, 0x02, 0x00, 0x43, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0x7D, 0x01, 0x01};
    EXPECT_EQ(m_client.Exchange(0x90, request), Bytes{0x00});
    const auto sent = m_channel->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 0x22);
    EXPECT_EQ(sent[0][1], 17);  // count byte rebuilt
    m_channel->QueueReceive({0x26, 0x03, 0x60, 0x00, 0x3D});
    EXPECT_EQ(m_client.Exchange(0x10), (Bytes{0x26, 0x60, 0x00, 0x3D}));

    const auto counters = Control("counters");
    EXPECT_NE(std::find(counters.begin(), counters.end(), "frames recorded: 2"), counters.end());
    EXPECT_NE(std::find(counters.begin(), counters.end(), "records fetched: 2"), counters.end());
    EXPECT_NE(std::find(counters.begin(), counters.end(), "records waiting: 0"), counters.end());
}

TEST_F(DevicePty, ControlChannelAnswers)
{
    struct Case {
        const char* line;
        std::vector<std::string> answer;
    } cases[] = {
        {"ping", {"pong", "ok"}},
        {"fault", {"pending: none", "ok"}},
        {"fault short 2", {"ok"}},
        {"fault noreply", {"ok"}},
        {"fault", {"pending: short short noreply", "ok"}},
        {"fault clear", {"ok"}},
        {"fault short 0", {"error: fault count must be 1 to 10000"}},
        {"fault sideways",
         {"error: unknown fault 'sideways' (noreply, short, stall, oversize, garbage, hangup, clear)"}},
        {"bogus 1 2", {"error: unknown command 'bogus' (try help)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Control(c.line), c.answer) << c.line;
    const auto help = Control("help");
    EXPECT_NE(std::find(help.begin(), help.end(), "ping  answers pong"), help.end());
    EXPECT_EQ(help.back(), "ok");
}

TEST_F(DevicePty, FaultsAsThePcSeesThem)
{
    struct Case {
        const char* fault;
        std::function<void(CSimClient&)> check;
    } cases[] = {
        {"noreply",
         [](CSimClient& c) {
             EXPECT_FALSE(c.Exchange(0x43, {}, 300));
             EXPECT_EQ(c.LastError(), "timeout");
         }},
        {"short", [](CSimClient& c) { EXPECT_EQ(c.Exchange(0x43)->size(), 15u); }},
        {"stall",
         [](CSimClient& c) {
             EXPECT_FALSE(c.Exchange(0x43, {}, 300));
             EXPECT_EQ(c.LastError(), "timeout");
             EXPECT_EQ(c.Announced(), 16u);
         }},
        {"oversize",
         [](CSimClient& c) {
             EXPECT_FALSE(c.Exchange(0x41, {}, 1000, 512));
             EXPECT_EQ(c.LastError(), "too long");
         }},
        {"garbage",
         [](CSimClient& c) {
             ASSERT_TRUE(c.SendCommand(0x43));
             EXPECT_GE(c.ReadRaw(64, 100).size(), 8u);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Control(std::string("fault ") + c.fault), std::vector<std::string>{"ok"});
        c.check(m_client);
        m_client.Purge();
        EXPECT_EQ(m_client.Exchange(0x43)->size(), 16u) << "after " << c.fault;
    }
}

TEST_F(DevicePty, HangupOpensANewPtyBehindTheLink)
{
    EXPECT_EQ(Ident(m_client), "KUV-SIM 1");
    const auto answer = Control("fault hangup");
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[1], "ok");
    const std::string newPath = answer[0];
    EXPECT_EQ(newPath.rfind("/dev/pts/", 0), 0u);

    EXPECT_FALSE(m_client.Exchange(0x7F, {}, 300));
    EXPECT_EQ(m_client.LastError(), "hangup");

    char target[PATH_MAX] = {};
    ASSERT_GT(readlink(m_link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), newPath);
    CSimClient again(m_link);
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(Ident(again), "KUV-SIM 1");
}

TEST_F(DevicePty, PcClosesAndReopensThePort)
{
    ASSERT_EQ(m_client.Exchange(0x80, {0x01}), Bytes{});
    ASSERT_TRUE(m_client.SendCommand(0x43));
    EXPECT_EQ(m_client.ReadByte(1000), 0x10);
    m_client.Close();  // mid-reply
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(m_client.Open(m_path));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_client.ReadRaw(8, 50).empty());     // nothing stale
    EXPECT_EQ(m_client.Exchange(0x11), Bytes{0x06});  // back at 19200
    EXPECT_EQ(Ident(m_client), "KUV-SIM 1");

    // An opener that leaves the line echoing does not leave it so for the next one.
    m_client.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int fd = open(m_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the device sees each open and close
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    tio.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fd = open(m_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
    close(fd);
}

TEST_F(DevicePty, EndOfControlInputKeepsServingAndQuitEnds)
{
    close(m_controlIn[1]);
    m_controlIn[1] = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Ident(m_client), "KUV-SIM 1");
}

TEST(DeviceHost, QuitEndsTheLoop)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    HostOptions options;
    options.controlIn = in[0];
    options.controlOut = out[1];
    CDeviceHost host(std::make_unique<CDeviceFakeChannel>(), options);
    std::string error;
    ASSERT_TRUE(host.Open(error)) << error;
    ASSERT_EQ(write(in[1], "quit\n", 5), 5);
    std::thread loop([&] { host.Run(); });
    loop.join();  // hangs here if quit does not end the loop
    char answer[8] = {};
    EXPECT_EQ(read(out[0], answer, sizeof answer), 3);
    EXPECT_STREQ(answer, "ok\n");
    for (int fd : {in[0], in[1], out[0], out[1]})
        close(fd);
}

}  // namespace

TEST(DevicePtyPort, LinkReplacesOnlyASymbolicLinkAndGoesOnExit)
{
    const std::string path = ::testing::TempDir() + "kuvsim-link-" + std::to_string(getpid());
    {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("keep me", f);
        fclose(f);
        CPtyPort port;
        std::string error;
        EXPECT_FALSE(port.Open(path, error));
        EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
        char text[16] = {};
        f = fopen(path.c_str(), "r");
        ASSERT_TRUE(f);
        EXPECT_TRUE(fgets(text, sizeof text, f));
        fclose(f);
        EXPECT_STREQ(text, "keep me");
        unlink(path.c_str());
    }
    {
        ASSERT_EQ(symlink("/nonexistent", path.c_str()), 0);  // a stale link of an earlier run
        CPtyPort port;
        std::string error;
        ASSERT_TRUE(port.Open(path, error)) << error;
        char target[PATH_MAX] = {};
        ASSERT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(port.SlavePath(), target);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);  // removed with the port
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0);
}
