#include "tests/core/capture/script_link.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"

#include <gtest/gtest.h>

namespace {

class DocTest : public ::testing::Test {
protected:
    DocTest() : context(std::make_shared<CMemoryProfile>(), std::make_shared<CTestClock>())
    {
        auto l = std::make_unique<CScriptLink>(context.GetClock());
        link = l.get();
        context.SetLink(std::move(l));
        doc = std::make_unique<CKuvDoc>(context);
        doc->OnNewDocument();
    }

    void Queue(size_t n, uint8_t flags = 0)
    {
        for (size_t i = 0; i < n; ++i)
            link->records.push_back(SerialRecord(65104 * (i + 1), 0, BroadcastFrame(), flags));
        link->SetWaiting(static_cast<uint16_t>(link->records.size()), link->GetStatusBlock().packetsToTrigger);
    }

    std::vector<int> Numbers() const
    {
        std::vector<int> n;
        for (const auto& p : doc->GetPacketList())
            n.push_back(p->GetNumber());
        return n;
    }

    CAppContext context;
    CScriptLink* link;
    std::unique_ptr<CKuvDoc> doc;
};

struct CountingView : CDocObserver {
    std::vector<int> hints;
    void OnUpdate(CKuvDoc&, int hint, void*) override { hints.push_back(hint); }
};

TEST_F(DocTest, GetCommandsFetchWhatWaits)
{
    CountingView view;
    doc->AddObserver(&view);
    EXPECT_FALSE(doc->GetCommandState(ECommandId::Get100).enabled);
    Queue(30);
    EXPECT_TRUE(doc->GetCommandState(ECommandId::Get100).enabled);
    EXPECT_TRUE(doc->GetCommandState(ECommandId::GetAll).enabled);
    EXPECT_FALSE(doc->GetCommandState(ECommandId::GetUntilTrigger).enabled);
    EXPECT_FALSE(doc->GetCommandState(ECommandId::DeletePackets).enabled);
    EXPECT_TRUE(doc->OnCommand(ECommandId::Get100));
    EXPECT_EQ(doc->GetPacketList().GetCount(), 30u);
    EXPECT_EQ(Numbers().front(), 1);
    EXPECT_EQ(Numbers().back(), 30);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(view.hints, std::vector<int>{3});
    EXPECT_EQ(context.GetCurrentCaptureDoc(), doc.get());

    EXPECT_TRUE(doc->GetCommandState(ECommandId::DeletePackets).enabled);
    doc->OnCommand(ECommandId::DeletePackets);
    EXPECT_TRUE(doc->GetPacketList().IsEmpty());
    Queue(1);
    doc->OnCommand(ECommandId::GetAll);
    EXPECT_EQ(Numbers(), std::vector<int>{1});
}

TEST_F(DocTest, UntilTriggerMarksTheTriggerPacket)
{
    Queue(5);
    link->SetWaiting(5, 3);
    ASSERT_TRUE(doc->GetCommandState(ECommandId::GetUntilTrigger).enabled);
    doc->OnCommand(ECommandId::GetUntilTrigger);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(doc->GetTriggerPacketNumber(), 3);
}

TEST_F(DocTest, BufferKeepsTenThousandAndNumbersWrap)
{
    Queue(10002);
    EXPECT_EQ(doc->FetchPackets(10002), 10002u);
    ASSERT_EQ(doc->GetPacketList().GetCount(), CKuvDoc::kMaxPackets);
    const std::vector<int> n = Numbers();
    EXPECT_EQ(n.front(), 3);  // the two oldest were dropped
    EXPECT_EQ(n[n.size() - 4], 9999);
    EXPECT_EQ(n[n.size() - 3], 0);
    EXPECT_EQ(n[n.size() - 2], 1);
    EXPECT_EQ(n.back(), 2);
}

TEST_F(DocTest, FailedOrCancelledFetchKeepsWhatArrived)
{
    Queue(10);
    link->failAfter = 4;
    EXPECT_EQ(doc->FetchPackets(10), 4u);
    EXPECT_EQ(doc->GetPacketList().GetCount(), 4u);
    EXPECT_FALSE(link->IsConnected());

    link->SetConnected(true);
    link->failAfter = SIZE_MAX;
    Queue(0);
    size_t calls = 0;
    EXPECT_EQ(doc->FetchPackets(6,
                                [&](size_t done, size_t) {
                                    ++calls;
                                    return done < 2;
                                }),
              2u);
    EXPECT_EQ(doc->GetPacketList().GetCount(), 6u);
    EXPECT_GE(calls, 3u);
}

TEST_F(DocTest, BadAndUnusableRecords)
{
    link->records.push_back(SerialRecord(1, 0, BroadcastFrame(), 0x02));  // CRC error
    link->records.push_back(SerialRecord(1, 0, {}, 0));                   // no frame: too short
    link->records.push_back({1, 2, 3});                                   // not even a record
    link->records.push_back(SerialRecord(1, 0, BroadcastFrame(), 0));
    link->SetWaiting(4);
    EXPECT_EQ(doc->FetchPackets(4), 4u);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(doc->GetBadFetched(), 2u);
    EXPECT_EQ(doc->GetDroppedRecords(), 1u);
    EXPECT_TRUE(doc->GetPacketList().GetAt(1)->IsBad());
    EXPECT_FALSE(doc->GetPacketList().GetAt(2)->IsBad());
}

TEST_F(DocTest, FetchAfterStopTakesWhatTheAnalyzerHeld)
{
    Queue(40);
    SDrainResult r = doc->FetchAfterStop(SIZE_MAX);
    EXPECT_EQ(r.fetched, 40u);
    EXPECT_EQ(r.problem, "");
    Queue(40);
    r = doc->FetchAfterStop(15);  // the caller's packet limit
    EXPECT_EQ(r.fetched, 15u);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(doc->GetPacketList().GetCount(), 55u);
}

TEST_F(DocTest, FetchAfterStopEndsWhenTheDeviceKeepsClaimingMore)
{
    link->endless = true;
    link->SetWaiting(0xFFFF);
    const SDrainResult r = doc->FetchAfterStop(SIZE_MAX);
    EXPECT_EQ(r.fetched, 65535u);
    EXPECT_EQ(link->fetchCalls, 65535u);
    EXPECT_EQ(doc->GetDroppedRecords(), 65535u);
    EXPECT_EQ(doc->GetPacketList().GetCount(), 0u);
    EXPECT_EQ(r.problem,
              "the analyzer still reports 65535 packets waiting after the 65535 it held at the stop were fetched; "
              "they were not fetched");
}

TEST_F(DocTest, FetchEndsAtItsTimeLimit)
{
    // A second per record: 100 records at the base link's 500 per second may take 60 s.
    Queue(100);
    link->fetchCostMs = 1000;
    EXPECT_EQ(doc->FetchTimeLimitMs(100), CKuvDoc::kMinFetchTimeMs);
    EXPECT_EQ(doc->FetchTimeLimitMs(65535), 4u * 65535u);  // twice 2 ms a record
    const size_t fetched = doc->FetchPackets(100);
    EXPECT_EQ(doc->GetLastFetchEnd(), EFetchEnd::TimeLimit);
    EXPECT_GE(fetched, 60u);
    EXPECT_LE(fetched, 61u);

    Queue(100);
    const SDrainResult r = doc->FetchAfterStop(SIZE_MAX);
    EXPECT_NE(r.problem.find("time limit of 60 s"), std::string::npos) << r.problem;
}

TEST_F(DocTest, AutomaticFetchFeedsTheCurrentDocument)
{
    Queue(700);
    EXPECT_EQ(AutoFetchTick(context), 0u);  // switch off
    EXPECT_TRUE(GetAutoFetchState(context).enabled);
    ToggleAutoFetch(context);
    EXPECT_TRUE(GetAutoFetchState(context).checked);
    EXPECT_EQ(AutoFetchTick(context), 500u);  // the base link's batch
    EXPECT_EQ(AutoFetchTick(context), 200u);
    EXPECT_EQ(AutoFetchTick(context), 0u);

    // After the current document is gone, nothing is fetched.
    Queue(5);
    doc.reset();
    EXPECT_EQ(context.GetCurrentCaptureDoc(), nullptr);
    EXPECT_EQ(AutoFetchTick(context), 0u);
    CKuvDoc other(context);
    other.OnNewDocument();
    EXPECT_EQ(AutoFetchTick(context), 5u);

    link->SetConnected(false);
    EXPECT_FALSE(GetAutoFetchState(context).enabled);
}

// A caller with a packet limit (the CLI's capture) takes no more than it asks for, and is
// told when the tick's status refresh failed.
TEST_F(DocTest, AutomaticFetchTickKeepsToItsLimitAndTellsTheStatus)
{
    ToggleAutoFetch(context);
    Queue(700);
    bool statusOk = false;
    EXPECT_EQ(AutoFetchTick(context, {}, 30, &statusOk), 30u);
    EXPECT_TRUE(statusOk);
    EXPECT_EQ(AutoFetchTick(context, {}, 0, &statusOk), 0u);
    EXPECT_TRUE(statusOk);
    EXPECT_EQ(AutoFetchTick(context, {}, 1000, &statusOk), 500u);  // still the batch at most
    EXPECT_EQ(Numbers().size(), 530u);
    EXPECT_EQ(Numbers().back(), 530);

    link->statusOk = false;
    EXPECT_EQ(AutoFetchTick(context, {}, 1000, &statusOk), 0u);
    EXPECT_FALSE(statusOk);
    EXPECT_EQ(link->records.size(), 170u);
}

TEST_F(DocTest, RecordingCommandRules)
{
    struct Row {
        bool connected, recording;
        bool start, newRec, newChecked, analysis, stop;
    } rows[] = {
        {true, false, true, true, false, true, false},
        {true, true, false, true, true, false, true},
        {false, false, false, false, false, false, false},
        {false, true, false, false, true, false, false},
    };
    for (const Row& r : rows) {
        link->SetConnected(r.connected);
        link->SetRecordingFlag(r.recording);
        EXPECT_EQ(doc->GetCommandState(ECommandId::StartRecording).enabled, r.start);
        EXPECT_EQ(doc->GetCommandState(ECommandId::NewRecording).enabled, r.newRec);
        EXPECT_EQ(doc->GetCommandState(ECommandId::NewRecording).checked, r.newChecked);
        EXPECT_EQ(doc->GetCommandState(ECommandId::TransactionAnalysis).enabled, r.analysis);
        EXPECT_EQ(doc->GetCommandState(ECommandId::StopRecording).enabled, r.stop);
    }
    CAppContext empty;
    CKuvDoc lonely(empty);
    for (ECommandId id : {ECommandId::StartRecording, ECommandId::NewRecording, ECommandId::TransactionAnalysis,
                          ECommandId::StopRecording, ECommandId::Get100, ECommandId::AutoGet})
        EXPECT_FALSE(lonely.GetCommandState(id).enabled) << CommandNumber(id);
}

TEST_F(DocTest, StartAndStopRecording)
{
    link->SetConnected(true);
    CKuvDoc second(context);
    EXPECT_TRUE(second.OnCommand(ECommandId::StartRecording));
    EXPECT_EQ(context.GetCurrentCaptureDoc(), &second);
    EXPECT_EQ(second.GetRecordingStartTime(), context.GetClock().Now());
    ASSERT_EQ(link->starts.size(), 1u);
    EXPECT_EQ(link->starts[0], (std::vector<uint8_t>{0, 1, 100}));
    EXPECT_TRUE(link->IsRecording());
    second.OnCommand(ECommandId::StopRecording);
    EXPECT_FALSE(link->IsRecording());
    second.OnCommand(ECommandId::NewRecording);
    EXPECT_EQ(link->starts.back()[0], 1);

    // A status showing recording 0 enables Start again without a Stop.
    link->SetRecordingFlag(false);
    EXPECT_TRUE(second.GetCommandState(ECommandId::StartRecording).enabled);
}

}  // namespace
