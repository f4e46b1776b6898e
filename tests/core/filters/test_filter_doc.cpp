// The filters as part of the capture document: container order, save and load, and the
// Filter menu commands.

#include "tests/core/filters/fake_filter_link.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/filter_doc.h"
#include "core/filters/filter_set.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FilterDocFile, FiltersAndGroupSitBetweenNodesAndPackets)
{
    CAppContext context;
    CKuvDoc doc(context);
    CFilterSet& set = doc.GetFilterSet();
    CLON_Filter* f = set.AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kAddressFilter));
    set.AddGroupEntry(&doc, f);

    const Bytes data = doc.SaveBytes();
    ASSERT_GE(data.size(), 20u);
    // nodes absent, filters present, group present, packets absent
    EXPECT_EQ(Bytes(data.begin() + 6, data.begin() + 14), (Bytes{0, 0, 1, 0, 1, 0, 0, 0}));
    // the filter list follows the header of 20 bytes
    EXPECT_EQ(Bytes(data.begin() + 20, data.begin() + 24), (Bytes{0x01, 0x00, 0xFF, 0xFF}));
    // the four timer words end the file
    EXPECT_EQ(Bytes(data.end() - 8, data.end()), (Bytes{3, 0, 4, 0, 8, 0, 0, 0}));
}

TEST(FilterDocFile, SaveAndLoadKeepFiltersAndGroup)
{
    CAppContext context;
    CKuvDoc doc(context);
    CFilterSet& set = doc.GetFilterSet();
    CLON_Filter* a = set.AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kAddressFilter));
    a->m_name = "a";
    a->m_sourceSubnet = 5;
    a->SetMatchValue("x1");
    CLON_Filter* b = set.AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kNvFilter));
    b->m_name = "b";
    b->m_nvIndex = 4;
    set.AddGroupEntry(&doc, b)->SetAction(CFiltDef::kTrigger);
    CFiltDef* e = set.AddGroupEntry(&doc, a);
    e->SetAction(CFiltDef::kIgnore);
    e->SetCondition(1);
    doc.SetOccurrenceCount(7);
    doc.SetPostTriggerCount(9);

    const Bytes data = doc.SaveBytes();
    CKuvDoc back(context);
    std::string error;
    ASSERT_TRUE(back.LoadBytes(data.data(), data.size(), error)) << error;

    const CFilterSet& got = back.GetFilterSet();
    ASSERT_EQ(got.Filters().GetCount(), 2u);
    ASSERT_EQ(got.Group().GetCount(), 2u);
    CLON_Filter* ga = got.Filters().GetAt(0);
    CLON_Filter* gb = got.Filters().GetAt(1);
    EXPECT_EQ(ga->m_nvIndex, 65535);  // written as -1
    ga->m_nvIndex = -1;
    EXPECT_TRUE(ga->HasSameFields(*a));
    EXPECT_TRUE(gb->HasSameFields(*b));
    EXPECT_EQ(ga->GetDocument(), &back);
    EXPECT_EQ(got.Group().GetAt(0)->GetFilter(), gb);
    EXPECT_EQ(got.Group().GetAt(0)->GetAction(), CFiltDef::kTrigger);
    EXPECT_EQ(got.Group().GetAt(1)->GetFilter(), ga);
    EXPECT_EQ(got.Group().GetAt(1)->GetCondition(), 1);
    EXPECT_EQ(got.Group().GetAt(1)->GetDocument(), &back);
    // the counts are not part of the file
    EXPECT_EQ(back.GetOccurrenceCount(), 1);
    EXPECT_EQ(back.GetPostTriggerCount(), 100);

    // a failed load leaves the document as it was
    const Bytes cut(data.begin(), data.end() - 9);
    EXPECT_FALSE(back.LoadBytes(cut.data(), cut.size(), error));
    EXPECT_EQ(back.GetFilterSet().Filters().GetCount(), 2u);

    back.DeleteContents();
    EXPECT_FALSE(back.GetFilterSet().HasFilters());
    EXPECT_FALSE(back.GetFilterSet().HasGroup());
}

}  // namespace

// --- the document's Filter menu commands

namespace {

class CCountingView : public CDocObserver {
public:
    void OnUpdate(CKuvDoc&, int hint, void*) override { hints.push_back(hint); }
    std::vector<int> hints;
};

class FilterDocCommands : public ::testing::Test {
protected:
    FilterDocCommands()
    {
        auto link = std::make_unique<CFakeFilterLink>(context.GetClock());
        fake = link.get();
        context.SetLink(std::move(link));
        doc.AddObserver(&view);
    }
    ~FilterDocCommands() override { doc.RemoveObserver(&view); }

    bool Enabled(ECommandId id) const { return GetFilterCommandState(doc, id).enabled; }

    CAppContext context;
    CFakeFilterLink* fake = nullptr;
    CKuvDoc doc{context};
    CCountingView view;
};

TEST_F(FilterDocCommands, EnablingRules)
{
    // empty document, connected link
    EXPECT_FALSE(Enabled(ECommandId::ActivateFilters));
    EXPECT_FALSE(Enabled(ECommandId::DeactivateFilters));
    EXPECT_FALSE(Enabled(ECommandId::FilterGroup));
    EXPECT_FALSE(Enabled(ECommandId::NewNvFilter));
    EXPECT_TRUE(Enabled(ECommandId::NewAddressFilter));
    EXPECT_FALSE(Enabled(ECommandId::ModifyFilter));
    EXPECT_FALSE(Enabled(ECommandId::DeleteFilter));
    EXPECT_TRUE(Enabled(ECommandId::Filters));
    EXPECT_FALSE(Enabled(ECommandId::StartRecording));

    CLON_Filter* f = KeepNewFilter(doc, CreateFilter(doc, CLON_Filter::kAddressFilter));
    EXPECT_EQ(f->m_name, "Untitled");
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(view.hints.empty());
    EXPECT_TRUE(Enabled(ECommandId::FilterGroup));
    EXPECT_TRUE(Enabled(ECommandId::ModifyFilter));
    EXPECT_TRUE(Enabled(ECommandId::DeleteFilter));
    EXPECT_FALSE(Enabled(ECommandId::ActivateFilters));

    doc.GetFilterSet().AddGroupEntry(&doc, f);
    EXPECT_FALSE(Enabled(ECommandId::DeleteFilter));  // its only filter is used
    EXPECT_TRUE(Enabled(ECommandId::ActivateFilters));

    // deactivate follows the flag or the analyzer's own filters flag
    fake->SetFiltersStatus(1);
    EXPECT_TRUE(Enabled(ECommandId::DeactivateFilters));
    fake->SetFiltersStatus(0);
    doc.SetFiltersActive(true);
    EXPECT_TRUE(Enabled(ECommandId::DeactivateFilters));

    std::uint8_t identity[14] = {1};
    doc.GetNodeList().AddNeuron(identity);
    EXPECT_TRUE(Enabled(ECommandId::NewNvFilter));

    fake->SetConnected(false);
    EXPECT_FALSE(Enabled(ECommandId::ActivateFilters));
    EXPECT_FALSE(Enabled(ECommandId::DeactivateFilters));
    EXPECT_FALSE(RunFilterCommand(doc, ECommandId::ActivateFilters));
    EXPECT_TRUE(fake->m_sent.empty());
}

TEST_F(FilterDocCommands, ActivateAndDeactivateSetTheFlag)
{
    CLON_Filter* f = KeepNewFilter(doc, CreateFilter(doc, CLON_Filter::kAddressFilter));
    doc.GetFilterSet().AddGroupEntry(&doc, f);
    EXPECT_TRUE(RunFilterCommand(doc, ECommandId::ActivateFilters));
    EXPECT_TRUE(doc.IsFiltersActive());
    EXPECT_EQ(fake->m_sent, (std::vector<Bytes>{{0xA1, 0x00}, {0xA1, 0x02, 0x01, 0x00}}));

    EXPECT_TRUE(RunFilterCommand(doc, ECommandId::DeactivateFilters));
    EXPECT_FALSE(doc.IsFiltersActive());
    EXPECT_EQ(fake->m_sent.back(), (Bytes{0xA1, 0x00}));
    EXPECT_FALSE(RunFilterCommand(doc, ECommandId::FilterGroup));
}

TEST_F(FilterDocCommands, ExchangesGoThroughTheContextsLinkRunner)
{
    // the desktop application's runner puts them on its link thread
    int runs = 0;
    context.SetLinkRunner([&](const CAppContext::LinkCall& call) {
        ++runs;
        return call(context.PeekLink());
    });
    CLON_Filter* f = KeepNewFilter(doc, CreateFilter(doc, CLON_Filter::kAddressFilter));
    doc.GetFilterSet().AddGroupEntry(&doc, f);
    EXPECT_TRUE(ActivateFilters(doc));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(context.GetAnalyzerFilters().held);
    EXPECT_TRUE(DeactivateFilters(doc));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(context.GetAnalyzerFilters().held);
    EXPECT_EQ(fake->m_sent, (std::vector<Bytes>{{0xA1, 0x00}, {0xA1, 0x02, 0x01, 0x00}, {0xA1, 0x00}}));
    context.SetLinkRunner(nullptr);
}

TEST_F(FilterDocCommands, GroupDialogStoresCountsAndActivatesEvenAnEmptyGroup)
{
    EXPECT_FALSE(EndFilterGroupDialog(doc, 100, 0, false));
    EXPECT_FALSE(EndFilterGroupDialog(doc, 100, 101, false));
    EXPECT_FALSE(EndFilterGroupDialog(doc, -1, 1, false));
    EXPECT_FALSE(doc.IsModified());

    EXPECT_TRUE(EndFilterGroupDialog(doc, 250, 100, true));
    EXPECT_EQ(doc.GetPostTriggerCount(), 250);
    EXPECT_EQ(doc.GetOccurrenceCount(), 100);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_FALSE(doc.IsFiltersActive());
    EXPECT_EQ(fake->m_sent, (std::vector<Bytes>{{0xA1, 0x00}}));

    // the counts travel with the next start
    ASSERT_TRUE(doc.StartRecording(0));
    ASSERT_EQ(fake->m_starts.size(), 1u);
    EXPECT_EQ(fake->m_starts[0].occurrences, 100);
    EXPECT_EQ(fake->m_starts[0].postTrigger, 250);
}

TEST_F(FilterDocCommands, DeleteTakesTheEntriesAlong)
{
    CLON_Filter* a = KeepNewFilter(doc, CreateFilter(doc, CLON_Filter::kAddressFilter), true);
    CLON_Filter* b = KeepNewFilter(doc, CreateFilter(doc, CLON_Filter::kNvFilter));
    CFilterSet& set = doc.GetFilterSet();
    set.AddGroupEntry(&doc, a);
    set.AddGroupEntry(&doc, b);
    set.AddGroupEntry(&doc, a);
    doc.SetModifiedFlag(false);

    EXPECT_EQ(DeleteFilter(doc, a, true), 2);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(view.hints, (std::vector<int>{kHintFiltersChanged, kHintFiltersChanged}));
    EXPECT_EQ(set.Filters().GetCount(), 1u);
    ASSERT_EQ(set.Group().GetCount(), 1u);
    EXPECT_EQ(set.Group().GetAt(0)->GetFilter(), b);

    EXPECT_EQ(DeleteFilter(doc, a), -1);
}

TEST_F(FilterDocCommands, LoadAndActivateTheFiltersOfAFile)
{
    // A file with a node, an NV filter on its output variable and an address filter.
    const std::string path = ::testing::TempDir() + "filters-" + std::to_string(getpid()) + ".kuv";
    {
        CAppContext other;
        CKuvDoc source(other);
        std::uint8_t identity[14] = {1, 2, 3, 4, 5, 6};
        source.GetNodeList().AddNeuron(identity);
        CNeuron* node = source.GetNodeList().GetAt(0);
        node->DomainEntry(0)[6] = 1;
        node->DomainEntry(0)[7] = 2;
        node->DomainEntry(0)[8] = 1;
        const std::uint8_t config[3] = {0x41, 0x23, 0};
        node->GetOrCreateNetVar(0)->SetConfiguration(config);
        auto nv = std::make_unique<CLON_Filter>(&source, CLON_Filter::kNvFilter);
        nv->m_sourceId = nv->m_destId = {1, 2, 3, 4, 5, 6};
        nv->m_nvIndex = 0;
        CLON_Filter* f = source.GetFilterSet().AddFilter(std::move(nv));
        source.GetFilterSet().AddGroupEntry(&source, f);
        CLON_Filter* g = source.GetFilterSet().AddFilter(std::make_unique<CLON_Filter>(&source, 1));
        source.GetFilterSet().AddGroupEntry(&source, g)->SetAction(CFiltDef::kTrigger);
        std::string error;
        ASSERT_TRUE(source.SaveFile(path, error)) << error;
    }

    context.Timers().retry = 9;
    std::string error;
    EXPECT_FALSE(LoadAndActivateFilters(doc, path + ".missing", error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fake->m_sent.empty());

    ASSERT_TRUE(LoadAndActivateFilters(doc, path, error)) << error;
    EXPECT_EQ(fake->m_sent, (std::vector<Bytes>{{0xA1, 0x00},
                                                {0xA1, 0x0E, 0x01, 0x04, 0x03, 0xFF, 0x01, 0x04, 0x7F, 0x02, 0x1C, 0xFF,
                                                 0x81, 0x1D, 0xFF, 0x23},
                                                {0xA1, 0x02, 0x02, 0x00}}));
    EXPECT_TRUE(doc.IsFiltersActive());
    EXPECT_EQ(doc.GetFilterSet().Group().GetCount(), 2u);
    EXPECT_EQ(doc.GetFilterSet().Filters().GetAt(0)->GetDocument(), &doc);
    EXPECT_TRUE(doc.GetNodeList().IsEmpty());
    EXPECT_EQ(context.Timers().retry, 9);  // the file's timers are not taken
    std::remove(path.c_str());
}

}  // namespace
