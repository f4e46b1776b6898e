#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::array<std::uint8_t, 14> Identity(std::uint8_t last, const char* pid)
{
    std::array<std::uint8_t, 14> id{0x01, 0x02, 0x03, 0x04, 0x05, last};
    for (int i = 0; i < 8 && pid[i]; ++i)
        id[static_cast<std::size_t>(6 + i)] = static_cast<std::uint8_t>(pid[i]);
    return id;
}

void SetDomain(CNeuron& node, int d, int subnet, int nodeNumber, std::vector<std::uint8_t> id)
{
    std::uint8_t* e = node.DomainEntry(d);
    std::memset(e, 0, CNeuron::kDomainEntrySize);
    std::copy(id.begin(), id.end(), e);
    e[6] = static_cast<std::uint8_t>(subnet);
    e[7] = static_cast<std::uint8_t>(0x80 | nodeNumber);
    e[8] = static_cast<std::uint8_t>(id.size());
}

void SetLocation(CNeuron& node, const char* location)
{
    std::memcpy(node.ConfigImage().data() + 2, location, std::min<std::size_t>(6, std::strlen(location)));
}

TEST(NeuronList, AddNeuronKeepsFirstRecordAndNotifies)
{
    CNeuronList list;
    std::vector<int> hints;
    list.SetNotify([&](int hint) { hints.push_back(hint); });
    std::vector<std::string> log;
    list.SetTestLog([&](const std::string& label, const std::uint8_t* bytes, int count) {
        log.push_back(label + std::to_string(count) + ":" + std::to_string(bytes[5]));
    });

    auto a = Identity(6, "FIRST");
    auto b = Identity(6, "SECOND");
    EXPECT_TRUE(list.AddNeuron(a.data()));
    EXPECT_FALSE(list.AddNeuron(b.data()));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->GetProgramIdText(), "FIRST");
    EXPECT_EQ(list.GetAt(0)->GetOwner(), &list);
    EXPECT_EQ(list.GetAt(0)->GetNeuronIdText(), "010203040506");
    EXPECT_EQ(hints, std::vector<int>{505});
    // Both attempts are logged, the refused one too.
    EXPECT_EQ(log, (std::vector<std::string>{"AddNeuron: 6:6", "AddNeuron: 6:6"}));

    const std::uint8_t other[6] = {1, 2, 3, 4, 5, 7};
    EXPECT_EQ(list.FindByNeuronId(a.data()), list.GetAt(0));
    EXPECT_EQ(list.FindByNeuronId(other), nullptr);
}

TEST(NeuronList, FindByAddressSkipsMatchesInListAndEntryOrder)
{
    CNeuronList list;
    auto a = Identity(1, "A");
    auto b = Identity(2, "B");
    list.AddNeuron(a.data());
    list.AddNeuron(b.data());
    const std::vector<std::uint8_t> dom{0x11, 0x22, 0x33};
    SetDomain(*list.GetAt(0), 0, 2, 5, dom);
    SetDomain(*list.GetAt(1), 1, 2, 5, dom);
    SetDomain(*list.GetAt(1), 0, 9, 9, {});

    EXPECT_EQ(list.FindByAddress(0, 2, 5, 3, dom.data()), list.GetAt(0));
    EXPECT_EQ(list.FindByAddress(1, 2, 5, 3, dom.data()), list.GetAt(1));
    EXPECT_EQ(list.FindByAddress(2, 2, 5, 3, dom.data()), nullptr);

    const std::uint8_t otherDom[3] = {0x11, 0x22, 0x34};
    EXPECT_EQ(list.FindByAddress(0, 2, 5, 3, otherDom), nullptr);
    EXPECT_EQ(list.FindByAddress(0, 2, 5, 3, nullptr), nullptr);  // length without ID
    EXPECT_EQ(list.FindByAddress(0, 2, 5, 1, dom.data()), nullptr);
    EXPECT_EQ(list.FindByAddress(0, 9, 9, 0, nullptr), list.GetAt(1));

    // A fresh record has no domain entries in use, so it never matches 0/0.
    auto c = Identity(3, "C");
    list.AddNeuron(c.data());
    EXPECT_EQ(list.FindByAddress(0, 0, 0, 0, nullptr), nullptr);
    EXPECT_FALSE(list.GetAt(2)->HasDomain(0));
    EXPECT_EQ(list.GetAt(2)->GetDomainLength(1), -1);
}

TEST(Neuron, DisplayName)
{
    struct Case {
        std::vector<std::uint8_t> pid;
        const char* location;
        const char* expected;
    } cases[] = {
        {{0x80, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, "ROOM1", "02030405 [ROOM1]"},
        {{0x80, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, "", "02030405"},
        {{'A', 'B', 'C', 'D'}, "", "ABCD"},
        {{'A', 'B', 'C', 'D'}, "X1", "ABCD     [X1]"},
        {{'E', 'I', 'G', 'H', 'T', 'C', 'H', 'R'}, "SIXLOC", "EIGHTCHR [SIXLOC]"},
    };
    for (const Case& c : cases) {
        CNeuron node;
        std::array<std::uint8_t, 14> id{};
        std::copy(c.pid.begin(), c.pid.end(), id.begin() + 6);
        node.SetIdentity(id.data());
        SetLocation(node, c.location);
        EXPECT_EQ(node.GetDisplayName(), c.expected);
    }
}

TEST(Neuron, DomainAccessors)
{
    CNeuron node;
    SetDomain(node, 0, 7, 3, {0xAB, 0x01, 0xFF});
    EXPECT_EQ(node.GetDomainSubnet(0), 7);
    EXPECT_EQ(node.GetDomainNode(0), 3);
    EXPECT_EQ(node.GetDomainLength(0), 3);
    EXPECT_EQ(node.GetDomainIdText(0), "AB01FF");
    EXPECT_EQ(node.GetDomainIdText(1), "");
    EXPECT_EQ(node.GetDomainSubnet(2), 0);
    EXPECT_EQ(node.GetDomainLength(-1), -1);
    SetDomain(node, 1, 4, 1, {});
    EXPECT_EQ(node.GetDomainLength(1), 0);
    EXPECT_EQ(node.GetDomainIdText(1), "");
}

TEST(Neuron, NetVarsNamesSelectorsAndReset)
{
    EXPECT_EQ(CNetVar::DefaultName(9), "< 9>");
    EXPECT_EQ(CNetVar::DefaultName(10), "<10>");

    CNeuron node;
    CNetVar* nv3 = node.GetOrCreateNetVar(3);
    ASSERT_NE(nv3, nullptr);
    EXPECT_EQ(node.GetNetVarCount(), 4);
    EXPECT_EQ(nv3->GetIndex(), 3);
    EXPECT_EQ(nv3->GetNode(), &node);
    EXPECT_EQ(node.GetNetVar(4), nullptr);

    const std::uint8_t cfg[3] = {0xC1, 0x23, 0x00};  // priority, output, selector 0x0123
    nv3->SetConfiguration(cfg);
    EXPECT_EQ(nv3->GetSelector(), 0x0123);
    EXPECT_TRUE(nv3->IsOutput());
    EXPECT_EQ(node.FindNetVarBySelector(0x0123), nv3);
    EXPECT_EQ(node.FindNetVarBySelector(0x0124), nullptr);

    const std::uint8_t fixed[3] = {0xE2, 0x12, 0x34};
    nv3->SetFixed(fixed);
    EXPECT_EQ(nv3->GetLength(), 2);
    EXPECT_EQ(nv3->GetFixedAddress(), 0x1234);
    EXPECT_EQ(nv3->Fixed()[1], 0x34);  // stored little-endian

    EXPECT_EQ(nv3->GetDisplayText(), "< 3>");
    nv3->SetSelfDoc("@0|1.");
    EXPECT_EQ(nv3->GetDisplayText(), "@0|1.");

    node.SetSelfDoc("doc");
    node.SetUploadState(104);
    node.Reset();
    EXPECT_EQ(node.GetUploadState(), 0);
    EXPECT_EQ(node.GetSelfDoc(), "");
    EXPECT_EQ(node.GetNetVarCount(), 0);
}

TEST(Neuron, SmallBufferRule)
{
    struct Case {
        std::uint8_t byte21, byte24, byte25;
        bool small;
    } cases[] = {
        {0x00, 0x00, 0x00, false},  // code 0 does not count
        {0x00, 0x00, 0x20, true},   // net out 2
        {0x00, 0x00, 0xA0, true},   // net out 10
        {0x00, 0x00, 0xB0, false},  // net out 11
        {0x00, 0x08, 0xB0, true},   // app in 8
        {0x00, 0x09, 0xB0, false},  // app in 9 without explicit addressing
        {0x20, 0x09, 0xB0, true},   // app in 9 with explicit addressing
        {0x20, 0x0A, 0xB0, false},
    };
    for (const Case& c : cases) {
        CNeuron node;
        node.ReadOnlyImage()[21] = c.byte21;
        node.ReadOnlyImage()[24] = c.byte24;
        node.ReadOnlyImage()[25] = c.byte25;
        EXPECT_EQ(node.HasSmallBuffers(), c.small) << int(c.byte21) << " " << int(c.byte24) << " " << int(c.byte25);
    }
}

TEST(DomainList, AddDomain)
{
    CDomainList list;
    int notified = 0;
    list.SetNotify([&](int hint) { notified += hint == 505; });
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->m_length, 0);

    const std::uint8_t id[3] = {1, 2, 3};
    EXPECT_TRUE(list.AddDomain(3, id, 7, 0));
    EXPECT_FALSE(list.AddDomain(3, id, 7, 0));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.GetAt(1)->HasSubnet(7));
    EXPECT_FALSE(list.GetAt(1)->HasSubnet(0));
    EXPECT_EQ(notified, 1);

    EXPECT_FALSE(list.AddDomain(7, id, 1, 1));
    EXPECT_FALSE(list.AddDomain(-1, id, 1, 1));
    EXPECT_FALSE(list.AddDomain(1, nullptr, 1, 1));
    EXPECT_EQ(list.GetCount(), 2);

    EXPECT_FALSE(list.AddDomain(0, nullptr, 4, 0));
    EXPECT_TRUE(list.GetAt(0)->HasSubnet(4));

    // Out-of-range subnets become 0; other IDs of the same length are new entries.
    const std::uint8_t id2[3] = {1, 2, 4};
    EXPECT_TRUE(list.AddDomain(3, id2, 300, -5));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.Find(3, id2), list.GetAt(2));
    EXPECT_EQ(list.Find(3, id), list.GetAt(1));
}

TEST(DomainList, FindTellsLengthsAndBytesApartAndKeepsTheOrderOfSighting)
{
    // IDs that are prefixes of one another, or differ only in their length or last byte
    const std::vector<std::vector<std::uint8_t>> ids = {{0},
                                                        {0, 0},
                                                        {0, 0, 0},
                                                        {0, 0, 0, 0, 0, 0},
                                                        {0, 0, 0, 0, 0, 1},
                                                        {1},
                                                        {0, 1},
                                                        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    CDomainList list;
    for (const auto& id : ids)
        EXPECT_TRUE(list.AddDomain(static_cast<int>(id.size()), id.data(), 1, 2));
    ASSERT_EQ(list.GetCount(), static_cast<int>(ids.size()) + 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const CDomainEntry* entry = list.GetAt(static_cast<int>(i) + 1);
        EXPECT_EQ(entry->m_length, static_cast<int>(ids[i].size()));
        EXPECT_EQ(list.Find(static_cast<int>(ids[i].size()), ids[i].data()), entry) << i;
    }
    EXPECT_EQ(list.Find(0, nullptr), list.GetAt(0));
    const std::uint8_t unknown[6] = {0, 0, 0, 0, 0, 2};
    EXPECT_EQ(list.Find(6, unknown), nullptr);
    EXPECT_EQ(list.Find(2, nullptr), nullptr);
    EXPECT_EQ(list.Find(7, unknown), nullptr);

    // the index moves with the entries and starts afresh after a reset
    CDomainList other;
    other.TakeFrom(list);
    EXPECT_EQ(other.Find(6, unknown + 0), nullptr);
    EXPECT_EQ(other.Find(1, ids[5].data()), other.GetAt(6));
    EXPECT_EQ(list.Find(1, ids[5].data()), nullptr);
    EXPECT_EQ(list.Find(0, nullptr), list.GetAt(0));
    EXPECT_TRUE(list.AddDomain(1, ids[5].data(), 1, 0));
    other.Reset();
    EXPECT_EQ(other.GetCount(), 1);
    EXPECT_EQ(other.Find(1, ids[5].data()), nullptr);
    EXPECT_EQ(other.Find(0, nullptr), other.GetAt(0));
}

TEST(NodeText, ListAndViewLines)
{
    CNeuronList list;
    auto a = Identity(6, "ABCD");
    list.AddNeuron(a.data());
    CNeuron& node = *list.GetAt(0);
    SetDomain(node, 1, 5, 3, {0x42});
    node.SetUploadState(255);

    EXPECT_EQ(NodeDomainText(node, 1), "  5/3");
    EXPECT_EQ(NodeListCellText(node, 3), "");
    EXPECT_EQ(NodeListExportLine(node), "010203040506\tABCD\t  5/3\t");
    // Upload complete: blanks in columns 0-3; domain 0 missing: padded to column 45.
    EXPECT_EQ(NodeViewLine(node), "    010203040506 ABCD" + std::string(45 - 21, ' ') + "  5/3");

    SetDomain(node, 0, 12, 100, {0x42});
    node.SetUploadState(104);
    node.SetSelfDoc("&3.0@0Sensor");
    EXPECT_EQ(NodeListExportLine(node), "010203040506\tABCD\t 12/100\t  5/3\t&3.0@0Sensor\t");
    std::string view = NodeViewLine(node);
    EXPECT_EQ(view.substr(0, 4), "104 ");
    EXPECT_EQ(view.substr(37, 8), " 12/100 ");
    EXPECT_EQ(view.substr(45, 8), "  5/3   ");
    EXPECT_EQ(view.substr(53), "&3.0@0Sensor");
    EXPECT_EQ(NodeViewText(list), view + "\r\n");
}

}  // namespace

namespace {

TEST(NodeLists, TakeFromMovesNodesAndOwnership)
{
    CNeuronList a, b;
    int notifiedA = 0;
    a.SetNotify([&](int) { ++notifiedA; });
    auto id = Identity(1, "X");
    b.AddNeuron(id.data());
    a.TakeFrom(b);
    ASSERT_EQ(a.GetCount(), 1);
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(a.GetAt(0)->GetOwner(), &a);
    EXPECT_EQ(notifiedA, 0);

    CDomainList d1, d2;
    const std::uint8_t dom[1] = {9};
    d2.AddDomain(1, dom, 3, 0);
    d1.TakeFrom(d2);
    EXPECT_EQ(d1.GetCount(), 2);
    EXPECT_EQ(d2.GetCount(), 1);
}

}  // namespace

namespace {

TEST(NodeText, SortAndFind)
{
    CNeuronList list;
    auto a = Identity(1, "abc");
    auto b = Identity(2, "ABD");
    list.AddNeuron(a.data());
    list.AddNeuron(b.data());
    CNeuron& x = *list.GetAt(0);
    CNeuron& y = *list.GetAt(1);
    SetDomain(x, 0, 5, 3, {});
    SetDomain(y, 0, 5, 2, {});
    SetDomain(y, 1, 9, 1, {});
    EXPECT_LT(CompareNodesByColumn(x, y, 1), 0);  // case ignored: "abc" < "ABD"
    EXPECT_LT(CompareNodesByColumn(x, y, 0), 0);
    EXPECT_GT(CompareNodesByColumn(x, y, 3), 0);  // same subnet, node 3 > 2
    EXPECT_EQ(CompareNodesByColumn(x, x, 2), 0);

    EXPECT_TRUE(NodeRowContains(y, "  5/2"));
    EXPECT_TRUE(NodeRowContains(y, "AB"));
    EXPECT_FALSE(NodeRowContains(y, "9/1"));  // domain 1 is not searched
    EXPECT_FALSE(NodeRowContains(y, "abd"));  // case-sensitive
}

}  // namespace
