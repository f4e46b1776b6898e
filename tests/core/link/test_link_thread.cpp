// The link thread: jobs run in order on one thread, results come back, a job behind a
// failing exchange finds the link as the failure left it, and stopping drops what waits.

#include "core/link/link_thread.h"

#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/link/serial_link.h"
#include "tests/core/link/fake_analyzer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace {

// A serial link on the in-process analyzer, which answers the identification, the status
// request and, unless it is told to fall silent, every other command with no data.
struct CLinkOnFake {
    CTestClock clock;
    CMemoryProfile profile;
    CFakeState state;
    std::atomic<bool> silent{false};
    // Declared last, so it is destroyed first, while the clock, the profile and the state that it
    // and its transport were given still exist.
    std::unique_ptr<CSerialLink> link;

    CLinkOnFake()
    {
        // The identification is answered before the silent flag is looked at, so a link on a
        // silent analyzer can still identify it.
        state.handler = [this](const std::vector<uint8_t>& frame) -> std::optional<CFakeReply> {
            if (frame[0] == 0x7F)
                return Reply({'K', 'U', 'V', '-', 'T', 'E', 'S', 'T'});
            if (silent)
                return std::nullopt;
            // A 16-byte status block: byte 0 is the recording flag, bytes 4 and 5 give 7 packets
            // in the buffer, bytes 8 and 9 give a packet counter of 9.
            // PublishedStateFollowsTheStatusBlock expects these numbers.
            if (frame[0] == 0x43)
                return Reply({1, 0, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 0, 1, 0});
            // Two big-endian words, 0x0C35 = 3125 and 0x0030 = 48, the numerator and denominator
            // of the tick rate.
            if (frame[0] == 0x91)
                return Reply({0x0C, 0x35, 0x00, 0x30});
            return Reply({});
        };
        clock.SetVirtualSleep(true);
        link = std::make_unique<CSerialLink>(profile, clock);
        link->SetDevicePath("/dev/fake");
        link->SetTransportFactory(
            [this](const std::string&, int) { return std::make_unique<CFakeAnalyzer>(state, clock); });
    }
};

}  // namespace

TEST(LinkThread, JobsRunInOrderOnOneThreadAndResultsArrive)
{
    // A getter that returns null is enough here: these jobs never touch a link.
    CLinkThread thread([]() -> CAnalyzerLink* { return nullptr; });
    // Neither vector has a lock. The link thread alone writes them, and the test reads them only
    // after WaitIdle.
    std::vector<int> order;
    std::vector<std::thread::id> where;
    std::promise<int> last;
    // The counter is captured by value because the jobs run while the loop is still changing it;
    // everything else is shared by reference.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(thread.Call<int>(
            [&, i] {
                order.push_back(i);
                where.push_back(std::this_thread::get_id());
                return i * 2;
            },
            [&, i](std::optional<int> result) {
                ASSERT_TRUE(result.has_value());
                EXPECT_EQ(*result, i * 2);
                // The result callback runs on the link thread too, not on the thread that made the
                // call.
                EXPECT_TRUE(thread.IsLinkThread());
                if (i == 49)
                    last.set_value(*result);
            }));
    ASSERT_EQ(last.get_future().get(), 98);
    // The promise is set inside the last callback, so the thread may still be finishing that job
    // when the future becomes ready.
    ASSERT_TRUE(thread.WaitIdle(10000));
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    for (const auto& id : where) {
        EXPECT_EQ(id, where.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_FALSE(thread.IsLinkThread());
}

TEST(LinkThread, AJobBehindAFailingExchangeSeesTheLinkAsTheFailureLeftIt)
{
    CLinkOnFake fake;
    CAnalyzerLink* link = fake.link.get();
    CLinkThread thread([link] { return link; });
    std::promise<bool> opened;
    thread.Post([&] { opened.set_value(link->Initialize() && link->Identify() == "KUV-TEST"); });
    ASSERT_TRUE(opened.get_future().get());
    ASSERT_TRUE(thread.WaitIdle(10000));
    EXPECT_TRUE(thread.GetState().connected);

    // The status refresh fails; the job queued behind it finds the link unconnected and
    // the failure named, and the published state says the same.
    std::promise<bool> refreshed;
    std::promise<std::pair<bool, std::string>> after;
    thread.Post([&] {
        // Set inside the job, so the analyzer falls silent exactly before this refresh and not
        // during earlier work.
        fake.silent = true;
        refreshed.set_value(link->GetStatus(true));
    });
    // Both values are read in one job, so no other job can change the link between them.
    thread.Post([&] { after.set_value({link->IsConnected(), link->GetFailure()}); });
    EXPECT_FALSE(refreshed.get_future().get());
    const auto [connected, failure] = after.get_future().get();
    EXPECT_FALSE(connected);
    EXPECT_NE(failure.find("status request"), std::string::npos) << failure;
    ASSERT_TRUE(thread.WaitIdle(10000));
    // Read after WaitIdle, since the promise in the job is fulfilled before the job has ended and
    // its outcome is published.
    const SLinkState state = thread.GetState();
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.failure, failure);
}

TEST(LinkThread, PublishedStateFollowsTheStatusBlock)
{
    CLinkOnFake fake;
    CAnalyzerLink* link = fake.link.get();
    CLinkThread thread([link] { return link; });
    // A link is reported as present before any job has run, because the getter returns one;
    // connected needs an identification.
    EXPECT_TRUE(thread.GetState().present);
    EXPECT_FALSE(thread.GetState().connected);
    thread.Post([&] {
        link->Initialize();
        link->Identify();
        link->GetStatus(true);
    });
    ASSERT_TRUE(thread.WaitIdle(10000));
    const SLinkState state = thread.GetState();
    EXPECT_TRUE(state.connected);
    EXPECT_TRUE(state.statusValid);
    EXPECT_TRUE(state.IsRecording());
    EXPECT_EQ(state.status.packetsInBuffer, 7);
    EXPECT_EQ(state.status.packetCounter, 9);
    EXPECT_EQ(state.kind, EDeviceKind::Serial);
    EXPECT_EQ(state.fetchBatch, link->GetFetchBatch());
}

TEST(LinkThread, AnIdleThreadPublishesWhatADirectUseOfTheLinkLeft)
{
    CLinkOnFake fake;
    CAnalyzerLink* link = fake.link.get();
    CLinkThread thread([link] { return link; });
    // connected by a caller of its own while the thread was idle
    ASSERT_TRUE(link->Initialize());
    EXPECT_EQ(link->Identify(), "KUV-TEST");
    // Using the link directly does not touch the published copy, which stays old until
    // PublishStateIfIdle renews it.
    EXPECT_FALSE(thread.GetState().connected);
    EXPECT_TRUE(thread.PublishStateIfIdle());
    EXPECT_TRUE(thread.GetState().connected);

    // not while a job runs: the job owns the link
    std::promise<void> started;
    std::atomic<bool> release{false};
    thread.Post([&] {
        started.set_value();
        while (!release)
            std::this_thread::yield();
    });
    // Waits until the job is really running, so the refusal below does not depend on how fast the
    // thread picks it up.
    started.get_future().wait();
    EXPECT_FALSE(thread.PublishStateIfIdle());
    release = true;
    ASSERT_TRUE(thread.WaitIdle(10000));
}

TEST(LinkThread, StopLetsTheRunningJobEndAndDropsTheQueuedOnes)
{
    CLinkThread thread([]() -> CAnalyzerLink* { return nullptr; });
    std::promise<void> started;
    std::atomic<bool> release{false};
    std::atomic<bool> firstEnded{false};
    thread.Post([&] {
        started.set_value();
        while (!release)
            std::this_thread::yield();
        firstEnded = true;
    });
    started.get_future().wait();
    std::atomic<int> ran{0};
    std::vector<std::optional<int>> results;
    // None of these jobs may run, but each result callback must still be called, with an empty
    // optional.
    for (int i = 0; i < 5; ++i)
        thread.Call<int>([&] { return ++ran; }, [&](std::optional<int> r) { results.push_back(r); });
    // The running job counts as pending: 1 running and 5 queued make 6.
    EXPECT_EQ(thread.GetPending(), 6u);
    EXPECT_FALSE(thread.WaitIdle(20));

    // Stop waits for the running job, which spins until release is set, so another thread has to
    // set it while Stop is blocking.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    thread.Stop();
    releaser.join();
    EXPECT_TRUE(firstEnded);
    EXPECT_EQ(ran, 0);
    // All five callbacks have been called by the time Stop returns, so the vector can be read
    // without a lock.
    ASSERT_EQ(results.size(), 5u);
    for (const auto& r : results)
        EXPECT_FALSE(r.has_value());
    EXPECT_TRUE(thread.IsStopped());
    EXPECT_TRUE(thread.WaitIdle(0));
    // After Stop a new job is refused with false instead of being queued for a thread that will
    // not run it.
    EXPECT_FALSE(thread.Post([&] { ++ran; }));
    EXPECT_EQ(ran, 0);
}
