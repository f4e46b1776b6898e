// What the shell tells of a live session: a lost link once and reconnecting, the trigger
// and analyzer-filter panes, names for packets once nodes are known, and the Delete
// Packets question.

#include "tests/core/capture/script_link.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/app/command_registry.h"
#include "core/app/link_watch.h"
#include "core/base/profile.h"
#include "core/app/session_panes.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filt_def.h"
#include "core/capture/filter_doc.h"
#include "core/filters/lon_filter.h"
#include "core/link/link_state.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

namespace {

// A link that can be lost with a reason and comes back on Reopen when allowed to.
class CLosableLink : public CScriptLink {
public:
    using CScriptLink::CScriptLink;
    bool comesBack = true;
    int reopens = 0;
    void Lose(const std::string& reason)
    {
        SetConnected(false);
        Failed(reason);
    }
    void Reopen() override
    {
        ++reopens;
        SetConnected(comesBack);
    }
    void SetFiltersFlag(uint8_t on) { m_status.filters = on; }
    bool ClearFilters() override
    {
        if (!m_connected)
            return false;
        m_status.filters = 0;
        return true;
    }
};

class LiveSessionTest : public ::testing::Test {
protected:
    LiveSessionTest() : context(std::make_shared<CMemoryProfile>(), std::make_shared<CTestClock>())
    {
        auto l = std::make_unique<CLosableLink>(context.GetClock());
        link = l.get();
        context.SetLink(std::move(l));
        doc = std::make_unique<CKuvDoc>(context);
        doc->OnNewDocument();
    }

    void Queue(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            link->records.push_back(SerialRecord(65104 * (i + 1), 0, BroadcastFrame()));
        link->SetWaiting(static_cast<uint16_t>(link->records.size()), link->GetStatusBlock().packetsToTrigger);
    }

    // A group entry of the given action on an untouched address filter.
    static void AddEntry(CKuvDoc& d, int action)
    {
        CLON_Filter* filter = KeepNewFilter(d, CreateFilter(d, CLON_Filter::kAddressFilter));
        d.GetFilterSet().AddGroupEntry(&d, filter)->SetAction(action);
    }

    SLinkState State() const { return ReadLinkState(context.PeekLink()); }

    CAppContext context;
    CLosableLink* link;
    std::unique_ptr<CKuvDoc> doc;
};

TEST_F(LiveSessionTest, LostLinkIsToldOnceThenReconnectResumesTheRecording)
{
    CLinkWatch& watch = context.GetLinkWatch();
    watch.SetDeviceLabel("the KUV simulator (/dev/pts/4)");
    EXPECT_FALSE(watch.Poll(context));
    ASSERT_TRUE(doc->StartRecording(1));
    context.SetAutoFetch(true);
    Queue(4);
    ASSERT_EQ(AutoFetchTick(context), 4u);
    EXPECT_FALSE(watch.Poll(context));
    EXPECT_FALSE(CLinkWatch::CanReconnect(context));

    link->Lose("no reply to the status request");
    const auto loss = watch.Poll(context);
    ASSERT_TRUE(loss);
    EXPECT_EQ(
        loss->Message(),
        "The connection to the analyzer on the KUV simulator (/dev/pts/4) was lost: no reply to the status request.");
    EXPECT_TRUE(loss->wasRecording);
    EXPECT_FALSE(watch.Poll(context));  // once
    EXPECT_FALSE(watch.Poll(context));
    EXPECT_TRUE(CLinkWatch::IsNotConnected(context));
    EXPECT_TRUE(CLinkWatch::CanReconnect(context));
    const SCommandRow& reconnect = *FindCommandRow(ECommandId::Reconnect);
    EXPECT_TRUE(GetCommandRowState(reconnect, context, nullptr).enabled);
    SLinkState published = State();
    published.connected = true;  // what the link thread last published
    EXPECT_FALSE(GetCommandRowState(reconnect, context, nullptr, &published).enabled);
    EXPECT_EQ(AutoFetchTick(context), 0u);

    // A device that does not come back: still lost, nothing told again.
    link->comesBack = false;
    const SReconnectResult failed = watch.Reconnect(context);
    EXPECT_FALSE(failed.connected);
    EXPECT_EQ(failed.Summary("the KUV simulator").rfind("Reconnect to the KUV simulator failed: ", 0), 0u);
    EXPECT_FALSE(watch.Poll(context));
    EXPECT_TRUE(watch.GetLoss());

    // It comes back: the recording starts again in the capture document, keeping the
    // analyzer's buffer, and Auto Get goes on fetching into the same capture.
    // The reconnect as the application runs it: the link's part elsewhere, and a state
    // showing the link back before its result is taken in.
    link->comesBack = true;
    link->SetRecordingFlag(false);
    watch.BeginReconnect();
    SReconnectResult back = CLinkWatch::ReconnectLink(*link);
    EXPECT_FALSE(watch.Poll(context));
    watch.OnReconnected(context, back);
    EXPECT_TRUE(back.connected);
    EXPECT_TRUE(back.recordingResumed);
    EXPECT_EQ(back.Summary("the KUV simulator"), "Connected again to the KUV simulator; recording goes on");
    ASSERT_EQ(link->starts.size(), 2u);
    EXPECT_EQ(link->starts.back()[0], 0);
    EXPECT_FALSE(watch.GetLoss());
    Queue(3);
    EXPECT_EQ(AutoFetchTick(context), 3u);
    EXPECT_EQ(doc->GetPacketList().GetCount(), 7u);
    EXPECT_EQ(doc->GetPacketList().GetAt(6)->GetNumber(), 7);

    // A link lost while idle comes back idle.
    link->StopRecording();
    EXPECT_FALSE(watch.Poll(context));
    link->Lose("no reply to the packet fetch");
    ASSERT_TRUE(watch.Poll(context));
    EXPECT_FALSE(watch.GetLoss()->wasRecording);
    EXPECT_FALSE(watch.Reconnect(context).recordingResumed);
    EXPECT_EQ(link->starts.size(), 2u);
}

TEST_F(LiveSessionTest, FilterPaneNamesTheDocumentWhoseTableTheAnalyzerHolds)
{
    EXPECT_EQ(AnalyzerFiltersPaneText(context, State(), doc.get()), "");
    link->SetFiltersFlag(1);  // a table left by an earlier run
    EXPECT_EQ(AnalyzerFiltersPaneText(context, State(), doc.get()), "Analyzer filters: not from this session");

    AddEntry(*doc, CFiltDef::kShow);
    ASSERT_TRUE(ActivateFilters(*doc));
    EXPECT_EQ(AnalyzerFiltersPaneText(context, State(), doc.get()), "Analyzer filters: Untitled");
    auto other = std::make_unique<CKuvDoc>(context);
    other->OnNewDocument();
    EXPECT_EQ(AnalyzerFiltersPaneText(context, State(), other.get()), "Analyzer filters: Untitled (another document)");
    // Deactivate works from the other document, whose own group is empty.
    EXPECT_FALSE(GetFilterCommandState(*other, ECommandId::ActivateFilters).enabled);
    link->SetFiltersFlag(0);  // a status from before the table was sent
    EXPECT_TRUE(GetFilterCommandState(*other, ECommandId::DeactivateFilters).enabled);

    doc.reset();
    EXPECT_EQ(AnalyzerFiltersPaneText(context, State(), other.get()), "Analyzer filters: Untitled (closed)");
    ASSERT_TRUE(DeactivateFilters(*other));
    EXPECT_EQ(AnalyzerFiltersPaneText(context, State(), other.get()), "");
    EXPECT_FALSE(GetFilterCommandState(*other, ECommandId::DeactivateFilters).enabled);

    other->SetTitle("morning.kuv");
    ASSERT_TRUE(other->StartRecording(2));
    EXPECT_EQ(AnalyzerFiltersPaneText(context, State(), other.get()),
              "Analyzer filters: Transaction Analysis (morning.kuv)");
}

TEST_F(LiveSessionTest, TriggerPaneFollowsThePacketsUpToTrigger)
{
    // A group without a trigger entry: nothing, recording or not.
    AddEntry(*doc, CFiltDef::kShow);
    ASSERT_TRUE(ActivateFilters(*doc));
    ASSERT_TRUE(doc->StartRecording(1));
    EXPECT_EQ(TriggerPaneText(context, State()), "");

    AddEntry(*doc, CFiltDef::kTrigger);
    doc->SetOccurrenceCount(3);
    ASSERT_TRUE(ActivateFilters(*doc));
    ASSERT_TRUE(doc->StartRecording(1));
    EXPECT_EQ(TriggerPaneText(context, State()), "Trigger armed (occurrence 3)");

    // Two packets fetched, then the analyzer reports the trigger as the 2nd of 3 waiting.
    Queue(2);
    doc->FetchPackets(2);
    Queue(3);
    link->SetWaiting(3, 2);
    EXPECT_EQ(TriggerPaneText(context, State()), "Triggered at packet 4");
    doc->FetchPackets(3);
    link->SetWaiting(0, 0);
    link->SetRecordingFlag(false);
    EXPECT_EQ(doc->GetTriggerPacketNumber(), 4);
    EXPECT_EQ(TriggerPaneText(context, State()), "Triggered at packet 4");

    // A new start arms it again; the trigger of the last recording is no longer shown.
    ASSERT_TRUE(doc->StartRecording(0));
    EXPECT_EQ(TriggerPaneText(context, State()), "Trigger armed (occurrence 3)");
    ASSERT_TRUE(DeactivateFilters(*doc));
    EXPECT_EQ(TriggerPaneText(context, State()), "");
}

TEST_F(LiveSessionTest, NodesAddedOrChangedGivePacketsTheirNames)
{
    Queue(3);
    doc->FetchPackets(3);
    const SPacketLookups lookups = doc->GetPacketLookups();
    for (const auto& packet : doc->GetPacketList())
        EXPECT_FALSE(packet->FindNode(kWhichSource, lookups.nodes));  // kept as "no node"

    // The scan finds the sender 1/5 (domain length 0), then uploads its domain entry.
    const uint8_t identity[14] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x05, 'R', 'O', 'O', 'F'};
    ASSERT_TRUE(doc->GetNodeList().AddNeuron(identity));
    CNeuron* node = doc->GetNodeList().GetAt(0);
    uint8_t* entry = node->DomainEntry(0);
    entry[6] = 1;
    entry[7] = 0x80 | 5;
    entry[8] = 0;
    doc->UpdateAllViews(kHintNodeDatabase);
    for (const auto& packet : doc->GetPacketList())
        EXPECT_EQ(packet->FindNode(kWhichSource, lookups.nodes), node);

    // Moved to another address: the packets let go of it.
    entry[7] = 0x80 | 6;
    doc->UpdateAllViews(kHintNodeDatabase);
    EXPECT_FALSE(doc->GetPacketList().GetAt(0)->FindNode(kWhichSource, lookups.nodes));
}

TEST_F(LiveSessionTest, DeletePacketsAsksOnlyForACaptureNotSaved)
{
    EXPECT_EQ(doc->DeletePacketsQuestion(), "");
    Queue(12);
    doc->FetchPackets(12);
    EXPECT_EQ(doc->DeletePacketsQuestion(), "Delete all 12 packets of this capture?");
    doc->SetModifiedFlag(false);  // saved
    EXPECT_EQ(doc->DeletePacketsQuestion(), "");
}

}  // namespace
