// The filters as part of the capture document: container order, save and load.

#include "app/app_context.h"
#include "capture/kuv_doc.h"
#include "filters/filter_set.h"

#include <gtest/gtest.h>

#include <string>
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
