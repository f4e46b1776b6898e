// The filter list and group: use counts, deleting, activation and the file records.

#include "tests/core/filters/fake_filter_link.h"

#include "core/base/archive.h"
#include "core/filters/filter_set.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

CLON_Filter* AddAddressFilter(CFilterSet& set, const std::string& name)
{
    auto f = std::make_unique<CLON_Filter>(nullptr, CLON_Filter::kAddressFilter);
    f->m_name = name;
    return set.AddFilter(std::move(f));
}

TEST(FilterSet, UseCountFollowsTheEntries)
{
    CFilterSet set;
    CLON_Filter* a = AddAddressFilter(set, "a");
    CLON_Filter* b = AddAddressFilter(set, "b");

    set.AddGroupEntry(nullptr, a);
    set.AddGroupEntry(nullptr, a);
    EXPECT_EQ(a->AdjustUseCount(0), 2);
    EXPECT_TRUE(set.HasUnusedFilter());  // b is unused

    set.Group().GetAt(1)->SetFilter(b);
    EXPECT_EQ(a->AdjustUseCount(0), 1);
    EXPECT_EQ(b->AdjustUseCount(0), 1);
    EXPECT_FALSE(set.HasUnusedFilter());

    EXPECT_TRUE(set.RemoveGroupEntry(0));
    EXPECT_FALSE(set.RemoveGroupEntry(5));
    EXPECT_EQ(a->AdjustUseCount(0), 0);
    EXPECT_EQ(set.Group().GetCount(), 1u);
    EXPECT_EQ(set.Group().GetAt(0)->GetFilter(), b);
}

TEST(FilterSet, DeleteRemovesTheEntriesThatNameTheFilter)
{
    CFilterSet set;
    CLON_Filter* a = AddAddressFilter(set, "a");
    CLON_Filter* b = AddAddressFilter(set, "b");
    set.AddGroupEntry(nullptr, a);
    set.AddGroupEntry(nullptr, b);
    set.AddGroupEntry(nullptr, a);

    EXPECT_EQ(set.DeleteFilter(a), 2);
    ASSERT_EQ(set.Filters().GetCount(), 1u);
    EXPECT_EQ(set.Filters().GetAt(0), b);
    ASSERT_EQ(set.Group().GetCount(), 1u);
    EXPECT_EQ(set.Group().GetAt(0)->GetFilter(), b);
    EXPECT_EQ(b->AdjustUseCount(0), 1);

    CLON_Filter stranger(nullptr, CLON_Filter::kAddressFilter);
    EXPECT_EQ(set.DeleteFilter(&stranger), -1);
    EXPECT_EQ(set.DeleteFilter(nullptr), -1);
}

TEST(FilterSet, DeleteOfAFilterWithAWrongUseCountLeavesNoDanglingEntry)
{
    CFilterSet set;
    CLON_Filter* a = AddAddressFilter(set, "a");
    set.AddGroupEntry(nullptr, a);
    a->AdjustUseCount(-1);  // as a file with a lying count would load
    EXPECT_TRUE(set.HasUnusedFilter());
    EXPECT_EQ(set.DeleteFilter(a), 1);
    EXPECT_TRUE(set.Group().IsEmpty());
}

TEST(FilterSet, NamesAndSorting)
{
    CFilterSet set;
    CLON_Filter* u1 = AddAddressFilter(set, "Untitled");
    AddAddressFilter(set, "beta");
    CLON_Filter* alpha = AddAddressFilter(set, "Alpha");
    EXPECT_TRUE(set.IsNameTaken("Untitled", nullptr));
    EXPECT_FALSE(set.IsNameTaken("Untitled", u1));
    EXPECT_FALSE(set.IsNameTaken("untitled", nullptr));

    set.AddGroupEntry(nullptr, alpha);
    std::vector<std::string> names;
    for (CLON_Filter* f : set.SortedFilters(false))
        names.push_back(f->m_name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Untitled", "beta"}));
    EXPECT_EQ(set.SortedFilters(true).size(), 2u);
}

TEST(FilterSet, AddListDisappearsAtTwentyThreeEntries)
{
    CFilterSet set;
    CLON_Filter* a = AddAddressFilter(set, "a");
    for (int i = 0; i < 22; ++i)
        set.AddGroupEntry(nullptr, a);
    EXPECT_TRUE(set.CanAddGroupEntry());
    set.AddGroupEntry(nullptr, a);
    EXPECT_FALSE(set.CanAddGroupEntry());
    set.RemoveGroupEntry(3);
    EXPECT_TRUE(set.CanAddGroupEntry());
}

class FilterActivation : public ::testing::Test {
protected:
    CTestClock clock;
    CFakeFilterLink link{clock};
    CFilterSet set;
};

TEST_F(FilterActivation, EmptyGroupOnlyClears)
{
    EXPECT_FALSE(set.ActivateFilters(&link, nullptr));
    ASSERT_EQ(link.m_sent.size(), 1u);
    EXPECT_EQ(link.m_sent[0], (Bytes{0xA1, 0x00}));
    EXPECT_EQ(link.m_maxReplies[0], 20u);
}

TEST_F(FilterActivation, ClearsThenSendsEveryEntryInOrderDespiteFailures)
{
    CLON_Filter* any = AddAddressFilter(set, "any");
    CLON_Filter* src5 = AddAddressFilter(set, "src5");
    src5->m_sourceSubnet = 5;
    auto nv = std::make_unique<CLON_Filter>(nullptr, CLON_Filter::kNvFilter);
    nv->m_nvIndex = 3;  // on a node nobody knows
    CLON_Filter* lost = set.AddFilter(std::move(nv));
    CLON_Filter* none = set.AddFilter(std::make_unique<CLON_Filter>(nullptr, CLON_Filter::kNvFilter));

    set.AddGroupEntry(nullptr, any)->SetAction(CFiltDef::kTrigger);
    set.AddGroupEntry(nullptr, lost);
    set.AddGroupEntry(nullptr, none);
    CFiltDef* e = set.AddGroupEntry(nullptr, src5);
    e->SetAction(CFiltDef::kIgnore);
    e->SetCondition(1);
    set.AddGroupEntry(nullptr, any);

    link.m_failAt = {1};  // the first filter command fails
    CNeuronList nodes;
    EXPECT_TRUE(set.ActivateFilters(&link, &nodes));

    const std::vector<Bytes> expected = {
        {0xA1, 0x00},
        {0xA1, 0x02, 0x02, 0x00},
        {0xA1, 0x05, 0x80, 0x01, 0x03, 0xFF, 0x05},
        {0xA1, 0x02, 0x01, 0x00},
    };
    EXPECT_EQ(link.m_sent, expected);
    EXPECT_EQ(link.m_maxReplies[1], 256u);

    EXPECT_FALSE(set.Group().GetAt(1)->SendToAnalyzer(link, &nodes));
    EXPECT_TRUE(set.Group().GetAt(2)->SendToAnalyzer(link, &nodes));
    EXPECT_EQ(link.m_sent.size(), expected.size());
}

TEST_F(FilterActivation, NoLinkNoActivation)
{
    AddAddressFilter(set, "a");
    set.AddGroupEntry(nullptr, set.Filters().GetAt(0));
    EXPECT_FALSE(set.ActivateFilters(nullptr, nullptr));
    EXPECT_FALSE(set.DeactivateFilters(nullptr));
}

// --- file records

Bytes Store(CFilterSet& set)
{
    CArchive ar;
    EXPECT_TRUE(set.SerializeFilters(ar));
    EXPECT_TRUE(set.SerializeGroup(ar));
    return ar.TakeData();
}

bool Load(const Bytes& data, CFilterSet& set, std::string* error = nullptr)
{
    CArchive ar(data.data(), data.size());
    const bool ok = set.SerializeFilters(ar) && set.SerializeGroup(ar) && ar.AtEnd();
    if (error)
        *error = ar.GetError();
    return ok;
}

TEST(FilterRecords, RoundTripKeepsEveryField)
{
    CFilterSet set;
    CLON_Filter* a = AddAddressFilter(set, "Door sensors");
    a->m_serviceType = 7;
    a->m_distortion = 4;
    a->m_addressFormat = CLON_Filter::kGroup;
    a->m_sourceSubnet = 255;
    a->m_destSubnet = 17;
    a->m_sourceNode = 127;
    a->m_destNode = 3;
    a->m_sourceId = {1, 2, 3, 4, 5, 6};
    a->m_destId = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
    a->m_domainLength = 3;
    a->m_domainId = {0x11, 0x22, 0x33, 0, 0, 0};
    a->SetMatchValue("x1FF" + std::string(60, '7'));
    auto nv = std::make_unique<CLON_Filter>(nullptr, CLON_Filter::kNvFilter);
    nv->m_name = std::string(300, 'n');  // long string form
    nv->m_sourceId = nv->m_destId = {9, 8, 7, 6, 5, 4};
    nv->m_nvIndex = 12;
    nv->SetMatchValue("A");
    CLON_Filter* b = set.AddFilter(std::move(nv));
    CLON_Filter* c = AddAddressFilter(set, "");

    set.AddGroupEntry(nullptr, b)->SetAction(CFiltDef::kPunchOutTrigger);
    CFiltDef* e = set.AddGroupEntry(nullptr, a);
    e->SetAction(CFiltDef::kTrigger);
    e->SetCondition(1);
    set.AddGroupEntry(nullptr, b);
    set.AddGroupEntry(nullptr, nullptr);  // an entry without filter stores index -1

    const Bytes data = Store(set);
    CFilterSet back;
    std::string error;
    ASSERT_TRUE(Load(data, back, &error)) << error;

    ASSERT_EQ(back.Filters().GetCount(), 3u);
    EXPECT_EQ(back.Filters().GetAt(0)->m_nvIndex, 65535);
    back.Filters().GetAt(0)->m_nvIndex = -1;
    EXPECT_TRUE(back.Filters().GetAt(0)->HasSameFields(*a));
    EXPECT_TRUE(back.Filters().GetAt(1)->HasSameFields(*b));
    EXPECT_EQ(back.Filters().GetAt(1)->AdjustUseCount(0), 2);
    EXPECT_EQ(back.Filters().GetAt(2)->AdjustUseCount(0), c->AdjustUseCount(0));

    ASSERT_EQ(back.Group().GetCount(), 4u);
    const int expectedFilter[] = {1, 0, 1, -1};
    for (size_t i = 0; i < 4; ++i) {
        const CFiltDef* got = back.Group().GetAt(i);
        const CFiltDef* want = set.Group().GetAt(i);
        EXPECT_EQ(back.Filters().Find(got->GetFilter()), expectedFilter[i]) << i;
        EXPECT_EQ(got->GetAction(), want->GetAction()) << i;
        EXPECT_EQ(got->GetCondition(), want->GetCondition()) << i;
    }

    // Stored again, the bytes do not change (after the NV index is put back).
    EXPECT_EQ(Store(back), data);
}

TEST(FilterRecords, BytesOfAnUntouchedFilterAndAnEntry)
{
    CFilterSet set;
    CLON_Filter* f = set.AddFilter(std::make_unique<CLON_Filter>(nullptr, CLON_Filter::kAddressFilter));
    set.AddGroupEntry(nullptr, f)->SetAction(CFiltDef::kIgnore);

    auto append = [](Bytes& b, std::initializer_list<int> bytes) {
        for (int v : bytes)
            b.push_back(static_cast<std::uint8_t>(v));
    };
    auto text = [](Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };

    Bytes want;
    append(want, {0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00});  // count, new class, schema 1
    text(want, "CLON_Filter");
    append(want, {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x08});  // reserved, use count, kind, name
    text(want, "Untitled");
    append(want, {0x00, 0x00, 0x02, 0x00});  // service type, distortion, address format
    want.insert(want.end(), 8, 0x00);        // subnets and nodes
    want.insert(want.end(), 12, 0x00);       // both identities
    want.insert(want.end(), 8, 0x00);        // domain length and ID
    append(want, {0xFF, 0xFF, 0x00, 0x00});  // NV index -1, value length 0
    append(want, {0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00});
    text(want, "CFiltDef");
    append(want, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});

    EXPECT_EQ(FormatCommandHex(Store(set)), FormatCommandHex(want));
}

TEST(FilterRecords, MalformedInputFailsCleanly)
{
    CFilterSet set;
    CLON_Filter* f = AddAddressFilter(set, "f");
    f->SetMatchValue("1122");
    set.AddGroupEntry(nullptr, f);
    const Bytes data = Store(set);

    // every truncation fails
    for (size_t n = 0; n < data.size(); ++n) {
        Bytes cut(data.begin(), data.begin() + static_cast<long>(n));
        CFilterSet back;
        EXPECT_FALSE(Load(cut, back)) << n;
    }

    // a value length beyond 32 bytes
    Bytes bad = data;
    const size_t valueLengthAt = 19 + 6 + 2 + 2 + 10 + 12 + 2 + 6 + 2;
    ASSERT_EQ(bad[valueLengthAt], 2);
    bad[valueLengthAt] = 33;
    CFilterSet back;
    EXPECT_FALSE(Load(bad, back));

    // a filter index outside the list resolves to no filter
    Bytes outside = data;
    const size_t indexAt = data.size() - 8;
    ASSERT_EQ(outside[indexAt], 0);
    outside[indexAt] = 4;
    CFilterSet back2;
    ASSERT_TRUE(Load(outside, back2));
    EXPECT_EQ(back2.Group().GetAt(0)->GetFilter(), nullptr);
}

}  // namespace
