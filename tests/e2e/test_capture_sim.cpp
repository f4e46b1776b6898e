// Capture against kuv-sim over a real pty: connection, recording, automatic fetch, stop,
// save and reload; every fault of the simulator's control channel; the CLI end to end.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"
#include "core/link/serial_link.h"
#include "core/packet/lon_packet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

long ElapsedMs(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::string TempDir(const std::string& name)
{
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/')
        base += '/';
    const std::string dir = base + "capture_e2e_" + std::to_string(::getpid()) + "_" + name;
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class CaptureSimTest : public ::testing::Test {
protected:
    void StartSim(const std::vector<std::string>& args)
    {
        ASSERT_TRUE(sim.Start(args)) << "kuv-sim did not start";
        auto owned = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
        link = owned.get();
        link->SetDevicePath(sim.Path());
        context.SetLink(std::move(owned));
        ASSERT_TRUE(link->Initialize()) << link->GetOpenError();
        Connect();
        doc = std::make_unique<CKuvDoc>(context);
        doc->OnNewDocument();
    }

    void Connect()
    {
        const std::string text = link->Identify();
        ASSERT_TRUE(link->IsConnected()) << text;
        EXPECT_EQ(text.rfind("KUV", 0), 0u) << text;
    }

    // Waits until the analyzer holds at least n packets.
    void WaitForPackets(size_t n)
    {
        const auto start = Clock::now();
        while (ElapsedMs(start) < 15000) {
            ASSERT_TRUE(link->GetStatus(true));
            if (link->GetStatusBlock().packetsInBuffer >= n)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        FAIL() << "the analyzer recorded fewer than " << n << " packets";
    }

    CAppContext context;
    CCaptureSim sim;
    CSerialLink* link = nullptr;
    std::unique_ptr<CKuvDoc> doc;
};

TEST_F(CaptureSimTest, RecordFetchSaveReload)
{
    StartSim({"--rate", "5000", "--seed", "3"});
    context.SetAutoFetch(true);
    ASSERT_TRUE(doc->StartRecording(1));
    EXPECT_TRUE(link->IsRecording());

    // Automatic fetch at the application's one-second tick while recording; stop once a
    // few hundred packets were recorded (or, on a machine too busy for that, after a
    // minute), then let back-to-back ticks fetch the rest. Without new packets every tick
    // that finds packets waiting takes some, so the fetch ends.
    const auto start = Clock::now();
    for (;;) {
        const auto tick = Clock::now();
        AutoFetchTick(context);
        ASSERT_TRUE(link->IsConnected());
        // the tick's status was read before its batch: ask again, or the batch counts twice
        ASSERT_TRUE(link->GetStatus(true));
        if (doc->GetPacketList().GetCount() + link->GetStatusBlock().packetsInBuffer >= 300 ||
            ElapsedMs(start) >= 60000)
            break;
        std::this_thread::sleep_until(tick + std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(doc->StopRecording());
    EXPECT_FALSE(link->IsRecording());
    ASSERT_TRUE(link->GetStatus(true));
    for (size_t waiting = link->GetStatusBlock().packetsInBuffer; waiting > 0;) {
        const size_t fetched = AutoFetchTick(context);
        ASSERT_TRUE(link->IsConnected());
        ASSERT_GT(fetched, 0u) << waiting << " packets waiting";
        ASSERT_TRUE(link->GetStatus(true));
        ASSERT_LT(link->GetStatusBlock().packetsInBuffer, waiting);
        waiting = link->GetStatusBlock().packetsInBuffer;
    }
    ASSERT_GT(doc->GetPacketList().GetCount(), 0u);

    // Nothing was lost between the analyzer and the document.
    const size_t count = doc->GetPacketList().GetCount();
    EXPECT_EQ(sim.Counter("counters", "frames recorded"), static_cast<long>(count));
    EXPECT_EQ(sim.Counter("counters", "records fetched"), static_cast<long>(count));
    EXPECT_EQ(sim.Counter("counters", "records waiting"), 0);
    EXPECT_EQ(sim.Counter("counters", "frames dropped"), 0);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(doc->GetPacketList().GetAt(i)->GetNumber(), static_cast<int>(i + 1));

    const std::string dir = TempDir("reload");
    const std::string path = dir + "/capture.kuv";
    std::string error;
    ASSERT_TRUE(doc->SaveFile(path, error)) << error;
    CKuvDoc loaded(context);
    ASSERT_TRUE(loaded.LoadFile(path, error)) << error;
    ASSERT_EQ(loaded.GetPacketList().GetCount(), count);
    for (size_t i = 0; i < count; ++i) {
        const CLON_Packet& a = *doc->GetPacketList().GetAt(i);
        const CLON_Packet& b = *loaded.GetPacketList().GetAt(i);
        ASSERT_EQ(a.GetTimeText(), b.GetTimeText());
        ASSERT_EQ(Bytes(a.GetImage(), a.GetImage() + a.GetImageLength()),
                  Bytes(b.GetImage(), b.GetImage() + b.GetImageLength()));
    }
    EXPECT_EQ(loaded.SaveBytes(), ReadAll(path));
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
}

TEST_F(CaptureSimTest, FaultsEndWithinTheDeadlineAndIdentifyRecovers)
{
    StartSim({"--rate", "2000", "--seed", "5"});
    ASSERT_TRUE(doc->StartRecording(1));
    WaitForPackets(20);
    ASSERT_EQ(doc->FetchPackets(10), 10u);

    struct Case {
        const char* fault;
        bool duringFetch;  // else during a status request
    } cases[] = {{"noreply", true}, {"stall", true},    {"oversize", true}, {"garbage", true},
                 {"short", false},  {"garbage", false}, {"noreply", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        WaitForPackets(5);
        const size_t before = doc->GetPacketList().GetCount();
        bool ok = false;
        sim.Control(std::string("fault ") + c.fault, &ok);
        ASSERT_TRUE(ok);
        const auto start = Clock::now();
        if (!c.duringFetch && std::string(c.fault) == "garbage") {
            // Unpaced bytes in place of the reply are thrown away; a status request is
            // asked again, and answered.
            EXPECT_TRUE(link->GetStatus(true));
            EXPECT_LE(ElapsedMs(start), 1500);
            EXPECT_TRUE(link->IsConnected());
            EXPECT_EQ(doc->FetchPackets(3), 3u);
            continue;
        }
        if (c.duringFetch)
            EXPECT_EQ(doc->FetchPackets(5), 0u);
        else
            EXPECT_FALSE(link->GetStatus(true));
        EXPECT_LE(ElapsedMs(start), 1500);
        EXPECT_FALSE(link->IsConnected());
        EXPECT_EQ(doc->GetPacketList().GetCount(), before);
        // Refused at once while not connected.
        const auto quick = Clock::now();
        EXPECT_FALSE(link->GetStatus(true));
        EXPECT_LE(ElapsedMs(quick), 50);
        Connect();
        ASSERT_TRUE(link->GetStatus(true));
        EXPECT_EQ(doc->FetchPackets(3), 3u);
    }

    // Hang-up: the exchange fails at once; the device is back on a new pty.
    WaitForPackets(5);
    const size_t before = doc->GetPacketList().GetCount();
    bool ok = false;
    const std::vector<std::string> answer = sim.Control("fault hangup", &ok);
    ASSERT_TRUE(ok);
    ASSERT_FALSE(answer.empty());
    const auto start = Clock::now();
    EXPECT_EQ(doc->FetchPackets(5), 0u);
    EXPECT_LE(ElapsedMs(start), 1500);
    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(doc->GetPacketList().GetCount(), before);
    link->SetDevicePath(answer[0]);
    link->Reopen();
    ASSERT_TRUE(link->HasPort());
    Connect();
    EXPECT_TRUE(link->GetStatus(true));
}

// ---- the CLI ---------------------------------------------------------------------------

SCliRun RunCli(const std::vector<std::string>& args, const std::string& dir)
{
    return RunQuintar(args, dir);
}

size_t Lines(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CaptureCli, CaptureConvertShow)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--rate", "5000", "--seed", "9"}));
    const std::string dir = TempDir("cli");
    const std::string logs = dir + "/logs";
    ::mkdir(logs.c_str(), 0700);

    SCliRun r = RunCli({"identify", "--port", sim.Path()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("KUV", 0), 0u);

    r = RunCli(
        {"capture", "--port", sim.Path(), "--packets", "200", "--mode", "1", "--log", logs, "-o", dir + "/a.kuv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("200 packets fetched, ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" bad, 200 written to " + dir + "/a.kuv\n"), std::string::npos) << r.out;
    EXPECT_EQ(Lines(r.out), 1u);

    r = RunCli({"convert", dir + "/a.kuv", dir + "/b.kuv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(dir + "/a.kuv"), ReadAll(dir + "/b.kuv"));

    r = RunCli({"show", dir + "/b.kuv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), 202u);
    EXPECT_EQ(r.out.rfind("Halvorn Quintar Analyser Version ", 0), 0u);
    EXPECT_NE(r.out.find("\n1\t"), std::string::npos);

    r = RunCli({"show", "--format", "view", "--lines", "d", dir + "/a.kuv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GE(Lines(r.out), 200u);

    // The log holds the header and every packet.
    std::string logName;
    if (DIR* d = ::opendir(logs.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                logName = e->d_name;
        ::closedir(d);
    }
    ASSERT_FALSE(logName.empty());
    const Bytes log = ReadAll(logs + "/" + logName);
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), 202u);
    std::remove((logs + "/" + logName).c_str());

    // Failures: exit 1 with a one-line reason; bad usage: exit 2.
    r = RunCli({"show", dir + "/missing.kuv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.kuv"), std::string::npos);
    r = RunCli({"capture", "--port", sim.Path(), "-o", dir + "/c.kuv"}, dir);
    EXPECT_EQ(r.status, 2);
    r = RunCli({"identify", "--port", dir + "/no-such-tty"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Port not free"), std::string::npos) << r.err;

    for (const char* f : {"/a.kuv", "/b.kuv", "/cli.out", "/cli.err"})
        std::remove((dir + f).c_str());
    ::rmdir(logs.c_str());
    ::rmdir(dir.c_str());
}

TEST(CaptureCli, LinkLostEndsWithTheReasonAndSavesWhatArrived)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--rate", "50", "--seed", "4"}));
    const std::string dir = TempDir("cli-lost");
    const std::string out = dir + "/lost.kuv";
    // The analyzer goes away a few seconds into the capture.
    std::thread away([&sim] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        sim.Stop();
    });
    const SCliRun r =
        RunQuintar({"capture", "--port", sim.Path(), "--seconds", "60", "--mode", "1", "-o", out}, dir, 0, 100);
    away.join();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("quintar: connection to the analyzer lost (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" written to " + out), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    // The file holds what was fetched before the loss.
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    ASSERT_TRUE(doc.LoadFile(out, error)) << error;
    EXPECT_GT(doc.GetPacketList().GetCount(), 0u);
    EXPECT_NE(r.err.find(std::to_string(doc.GetPacketList().GetCount()) + " written to"), std::string::npos) << r.err;
    for (const char* f : {"/lost.kuv", "/cli.out", "/cli.err"})
        std::remove((dir + f).c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
