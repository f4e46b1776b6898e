// Soak: kuv-sim at a high traffic rate, automatic fetching and the packet log with a small
// size limit, the log's clock running across midnight. Every frame the simulator recorded
// reaches the log files exactly once, the packet list stays capped. Runs 15 s in the
// suite (on a busy machine until enough was fetched and the log clock is past midnight);
// QUINTAR_SOAK_SECONDS lengthens it (scripts/soak).

#include "tests/e2e/capture_sim_process.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/packet_log.h"
#include "core/link/serial_link.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer runtime's count
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Bytes the process holds on the heap now.
size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

long SoakSeconds()
{
    const char* env = std::getenv("QUINTAR_SOAK_SECONDS");
    const long s = env ? std::atol(env) : 0;
    return s > 0 ? s : 15;
}

TEST(Soak, EveryRecordedFrameIsLoggedOnceAcrossRotations)
{
    std::string dir = ::testing::TempDir();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    dir += "soak_" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);

    auto profile = std::make_shared<CMemoryProfile>();
    auto clock = std::make_shared<CTestClock>();
    clock->SetLocalTime(2026, 12, 18, 23, 59, 40);
    profile->SetInt(profile_keys::kLogFileActive, 1);
    profile->SetString(profile_keys::kLogFile, dir);
    CAppContext context(profile, clock);

    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--rate", "20000", "--seed", "17"}));
    auto owned = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
    CSerialLink* link = owned.get();
    link->SetDevicePath(sim.Path());
    context.SetLink(std::move(owned));
    ASSERT_TRUE(link->Initialize()) << link->GetOpenError();
    link->Identify();
    ASSERT_TRUE(link->IsConnected());

    CKuvDoc doc(context);
    doc.OnNewDocument();
    context.SetAutoFetch(true);
    ASSERT_TRUE(doc.StartRecording(1));
    ASSERT_NE(doc.GetLogWriter(), nullptr) << doc.GetLogError();
    doc.GetLogWriter()->SetMaxFileSize(30000);

    const long seconds = SoakSeconds();
    const auto start = SteadyClock::now();
    size_t fetched = 0, maxListed = 0;
    // Memory grows with the packets listed and with nothing else: bounded per listed
    // packet, and flat once the list is at its cap.
    const size_t heapBase = HeapInUse();
    constexpr size_t kBytesPerListedPacket = 1024, kSlack = 4u << 20;
    size_t heapMax = 0, heapAtCap = 0, heapMaxAtCap = 0;
    constexpr size_t kLeastFetched = 3000;
    const int64_t midnight = clock->Now() + 20;  // 19 December, 00:00:00
    int32_t expectedNumber = 1;
    bool stopped = false;
    while (true) {
        // one log-clock second per tick, so rotated files get their own names and the
        // log crosses midnight after 20 ticks
        clock->SetNow(clock->Now() + 1);
        const size_t n = AutoFetchTick(context);
        ASSERT_TRUE(link->IsConnected());
        const size_t count = doc.GetPacketList().GetCount();
        // the newest n packets carry the next numbers
        for (size_t i = count - std::min(n, count); i < count; ++i) {
            ASSERT_EQ(doc.GetPacketList().GetAt(i)->GetNumber(), expectedNumber);
            expectedNumber = (expectedNumber + 1) % CKuvDoc::kPacketNumberModulus;  // 9999 is followed by 0
        }
        fetched += n;
        maxListed = std::max(maxListed, count);
        const size_t heap = HeapInUse();
        heapMax = std::max(heapMax, heap);
        ASSERT_LE(heap, heapBase + count * kBytesPerListedPacket + kSlack) << count << " packets listed";
        if (count == CKuvDoc::kMaxPackets) {
            if (heapAtCap == 0)
                heapAtCap = heap;
            heapMaxAtCap = std::max(heapMaxAtCap, heap);
        }
        const long elapsed = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - start).count();
        // The recording ends after its time and once enough was fetched and the log clock
        // is past midnight; on a busy machine that takes more ticks, and longer.
        if (!stopped && elapsed >= seconds && fetched >= kLeastFetched && clock->Now() >= midnight + 10) {
            ASSERT_TRUE(link->StopRecording());
            stopped = true;
        }
        ASSERT_LT(elapsed, 10 * seconds + 300)
            << fetched << " packets fetched, still " << link->GetStatusBlock().packetsInBuffer << " waiting";
        if (stopped && link->GetStatusBlock().packetsInBuffer == 0 && n == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    doc.StopLog();

    EXPECT_GT(fetched, 2000u);
    EXPECT_LE(maxListed, CKuvDoc::kMaxPackets);
    EXPECT_EQ(sim.Counter("counters", "frames recorded"), static_cast<long>(fetched));
    EXPECT_EQ(sim.Counter("counters", "records fetched"), static_cast<long>(fetched));
    EXPECT_EQ(sim.Counter("counters", "frames dropped"), 0);

    // every fetched packet is one line of a log file; each file starts with two header lines
    size_t files = 0, lines = 0;
    std::set<std::string> days;
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("kuvlog_", 0) != 0)
            continue;
        ++files;
        days.insert(name.substr(7, 10));
        std::ifstream in(dir + "/" + name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        size_t fileLines = 0;
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ++fileLines;
        EXPECT_GE(fileLines, 2u) << name;
        EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) << name;
        lines += fileLines - 2;
        std::remove((dir + "/" + name).c_str());
    }
    ::closedir(d);
    ::rmdir(dir.c_str());
    std::printf("soak: %ld s, %zu packets fetched and logged in %zu files, at most %zu listed; "
                "heap %zu KiB at start, at most %zu KiB\n",
                seconds, fetched, files, maxListed, heapBase / 1024, heapMax / 1024);
    if (heapAtCap != 0) {
        std::printf("soak: heap %zu KiB when the list reached its cap, at most %zu KiB after\n", heapAtCap / 1024,
                    heapMaxAtCap / 1024);
        EXPECT_LE(heapMaxAtCap, heapAtCap + kSlack);
    }
    EXPECT_EQ(lines, fetched);
    EXPECT_GT(files, 3u);
    EXPECT_EQ(days.size(), 2u);  // 18 and 19 December
}

}  // namespace
