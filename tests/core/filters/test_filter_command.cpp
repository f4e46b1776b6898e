// Match lists of address and NV filters and the filter commands of group entries.

#include "core/filters/filter_set.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct AddressCase {
    const char* name;
    std::function<void(CLON_Filter&)> setup;
    MatchList triples;
};

std::string Describe(const MatchList& list)
{
    std::string s;
    char buf[24];
    for (const SMatchTriple& t : list) {
        std::snprintf(buf, sizeof buf, "(%d,%02X,%02X)", t.position, t.mask, t.value);
        s += buf;
    }
    return s;
}

TEST(AddressMatchList, Table)
{
    const AddressCase cases[] = {
        {"untouched filter", [](CLON_Filter&) {}, {}},
        {"group 0 still addresses the group",
         [](CLON_Filter& f) { f.m_addressFormat = CLON_Filter::kGroup; },
         {{5, 0xFF, 0x00}, {2, 0x0C, 0x04}}},
        {"broadcast to any subnet",
         [](CLON_Filter& f) { f.m_addressFormat = CLON_Filter::kBroadcast; },
         {{2, 0x0C, 0x00}}},
        {"broadcast to subnet 9",
         [](CLON_Filter& f) {
             f.m_addressFormat = CLON_Filter::kBroadcast;
             f.m_destSubnet = 9;
         },
         {{5, 0xFF, 0x09}, {2, 0x0C, 0x00}}},
        {"subnet/node destination, node only",
         [](CLON_Filter& f) { f.m_destNode = 3; },
         {{6, 0x7F, 0x03}, {2, 0x0C, 0x08}}},
        {"subnet/node destination both",
         [](CLON_Filter& f) {
             f.m_destSubnet = 2;
             f.m_destNode = 127;
         },
         {{5, 0xFF, 0x02}, {6, 0x7F, 0x7F}, {2, 0x0C, 0x08}}},
        {"source subnet and node",
         [](CLON_Filter& f) {
             f.m_sourceSubnet = 255;
             f.m_sourceNode = 12;
         },
         {{3, 0xFF, 0xFF}, {4, 0x7F, 0x0C}}},
        {"challenge", [](CLON_Filter& f) { f.m_serviceType = 10; }, {{18, 0x30, 0x00}, {2, 0x30, 0x20}}},
        {"response", [](CLON_Filter& f) { f.m_serviceType = 7; }, {{18, 0x70, 0x20}, {2, 0x30, 0x10}}},
        {"acknowledged", [](CLON_Filter& f) { f.m_serviceType = 1; }, {{18, 0x70, 0x00}, {2, 0x30, 0x00}}},
        {"unacknowledged repeated", [](CLON_Filter& f) { f.m_serviceType = 2; }, {{18, 0x70, 0x10}, {2, 0x30, 0x00}}},
        {"session reminder/message", [](CLON_Filter& f) { f.m_serviceType = 9; }, {{18, 0x70, 0x50}, {2, 0x30, 0x10}}},
        {"authentication reply", [](CLON_Filter& f) { f.m_serviceType = 11; }, {{18, 0x30, 0x20}, {2, 0x30, 0x20}}},
        {"service type beyond the table", [](CLON_Filter& f) { f.m_serviceType = 12; }, {}},
        {"distortion > 10 %", [](CLON_Filter& f) { f.m_distortion = 1; }, {{0, 0x20, 0x00}}},
        {"distortion > 30 %", [](CLON_Filter& f) { f.m_distortion = 2; }, {{0, 0x10, 0x00}}},
        {"distortion < 10 %", [](CLON_Filter& f) { f.m_distortion = 3; }, {{0, 0x20, 0x20}}},
        {"distortion < 30 %", [](CLON_Filter& f) { f.m_distortion = 4; }, {{0, 0x10, 0x10}}},
        {"distortion beyond the table", [](CLON_Filter& f) { f.m_distortion = 5; }, {}},
        {"domain of one byte",
         [](CLON_Filter& f) {
             f.m_domainLength = 1;
             f.m_domainId = {0x42, 0x99};
         },
         {{12, 0xFF, 0x42}, {2, 0x03, 0x01}}},
        {"domain of three bytes",
         [](CLON_Filter& f) {
             f.m_domainLength = 3;
             f.m_domainId = {1, 2, 3, 4};
         },
         {{12, 0xFF, 1}, {13, 0xFF, 2}, {14, 0xFF, 3}, {2, 0x03, 0x02}}},
        {"domain length 2 is no domain",
         [](CLON_Filter& f) {
             f.m_domainLength = 2;
             f.m_domainId = {1, 2};
         },
         {}},
        {"data with don't-care nibbles",
         [](CLON_Filter& f) { f.SetMatchValue("x1FF"); },
         {{28, 0x0F, 0x01}, {29, 0xFF, 0xFF}}},
        {"every kind of condition in order",
         [](CLON_Filter& f) {
             f.m_domainLength = 1;
             f.m_domainId = {7};
             f.m_distortion = 3;
             f.m_serviceType = 6;
             f.m_sourceSubnet = 1;
             f.m_sourceNode = 2;
             f.m_addressFormat = CLON_Filter::kGroup;
             f.m_destSubnet = 4;
             f.SetMatchValue("80");
         },
         {{12, 0xFF, 7},
          {0, 0x20, 0x20},
          {18, 0x70, 0x00},
          {3, 0xFF, 1},
          {4, 0x7F, 2},
          {5, 0xFF, 4},
          {2, 0x3F, 0x15},
          {28, 0xFF, 0x80}}},
    };
    for (const AddressCase& c : cases) {
        CLON_Filter f(nullptr, CLON_Filter::kAddressFilter);
        c.setup(f);
        EXPECT_EQ(Describe(BuildAddressMatchList(f)), Describe(c.triples)) << c.name;
    }
}

TEST(AddressMatchList, LargestFilterFitsTheCommand)
{
    CLON_Filter f(nullptr, CLON_Filter::kAddressFilter);
    f.m_domainLength = 6;
    f.m_distortion = 1;
    f.m_serviceType = 1;
    f.m_sourceSubnet = 1;
    f.m_sourceNode = 1;
    f.m_destSubnet = 1;
    f.m_destNode = 1;
    f.SetMatchValue(std::string(64, 'A'));
    CFiltDef entry(nullptr);
    entry.SetFilter(&f);
    const Bytes cmd = BuildEntryCommand(entry, nullptr);
    ASSERT_EQ(cmd.size(), 139u);
    EXPECT_EQ(cmd[1], 137);
    EXPECT_EQ(cmd[3], 45);
    entry.SetFilter(nullptr);
}

// A node at subnet 1 / node 2 with an input variable 0 (selector 0x0045) and an output
// variable 1 (selector 0x0123), each 2 bytes long.
struct NodeFixture {
    CNeuronList nodes;
    std::array<std::uint8_t, 6> id{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

    NodeFixture()
    {
        std::uint8_t identity[14] = {};
        std::copy(id.begin(), id.end(), identity);
        nodes.AddNeuron(identity);
        CNeuron* node = nodes.GetAt(0);
        std::uint8_t* d = node->DomainEntry(0);
        d[6] = 1;
        d[7] = 2;
        d[8] = 1;
        const std::uint8_t fixed[3] = {2, 0, 0};
        const std::uint8_t in[3] = {0x00, 0x45, 0x00};
        const std::uint8_t out[3] = {0x41, 0x23, 0x00};
        node->GetOrCreateNetVar(0)->SetConfiguration(in);
        node->GetOrCreateNetVar(0)->SetFixed(fixed);
        node->GetOrCreateNetVar(1)->SetConfiguration(out);
        node->GetOrCreateNetVar(1)->SetFixed(fixed);
    }

    CLON_Filter NvFilter(int index, const std::string& value = "") const
    {
        CLON_Filter f(nullptr, CLON_Filter::kNvFilter);
        f.m_sourceId = id;
        f.m_destId = id;
        f.m_nvIndex = index;
        f.SetMatchValue(value);
        return f;
    }
};

TEST(NvMatchList, InputHasNoSourceOutputHasTheNodesAddress)
{
    NodeFixture fx;
    MatchList list;
    ASSERT_TRUE(BuildNvMatchList(fx.NvFilter(0), fx.nodes, list));
    EXPECT_EQ(Describe(list), Describe({{28, 0xFF, 0x80}, {29, 0xFF, 0x45}}));

    ASSERT_TRUE(BuildNvMatchList(fx.NvFilter(1, "x1FF"), fx.nodes, list));
    EXPECT_EQ(
        Describe(list),
        Describe({{3, 0xFF, 1}, {4, 0x7F, 2}, {28, 0xFF, 0x81}, {29, 0xFF, 0x23}, {30, 0x0F, 0x01}, {31, 0xFF, 0xFF}}));
}

TEST(NvMatchList, UnknownNodeOrVariableBuildsNothing)
{
    NodeFixture fx;
    MatchList list{{1, 1, 1}};
    EXPECT_FALSE(BuildNvMatchList(fx.NvFilter(2), fx.nodes, list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(BuildNvMatchList(fx.NvFilter(-1), fx.nodes, list));
    CLON_Filter other = fx.NvFilter(0);
    other.m_sourceId[5] = 0x66;
    EXPECT_FALSE(BuildNvMatchList(other, fx.nodes, list));
    // loaded from a file, -1 reads back as 65535
    EXPECT_FALSE(BuildNvMatchList(fx.NvFilter(65535), fx.nodes, list));
}

struct CommandCase {
    const char* name;
    int action;
    int condition;
    std::function<CLON_Filter(const NodeFixture&)> filter;
    Bytes command;
};

TEST(FilterCommand, Table)
{
    auto address = [](std::function<void(CLON_Filter&)> setup) {
        return [setup](const NodeFixture&) {
            CLON_Filter f(nullptr, CLON_Filter::kAddressFilter);
            setup(f);
            return f;
        };
    };
    const CommandCase cases[] = {
        {"show, equal, untouched filter", 0, 0, address([](CLON_Filter&) {}), {0xA1, 0x02, 0x01, 0x00}},
        {"ignore, unequal, source subnet 5",
         1,
         1,
         address([](CLON_Filter& f) { f.m_sourceSubnet = 5; }),
         {0xA1, 0x05, 0x80, 0x01, 0x03, 0xFF, 0x05}},
        {"show, equal, NV filter on an output",
         0,
         0,
         [](const NodeFixture& fx) { return fx.NvFilter(1); },
         {0xA1, 0x0E, 0x01, 0x04, 0x03, 0xFF, 0x01, 0x04, 0x7F, 0x02, 0x1C, 0xFF, 0x81, 0x1D, 0xFF, 0x23}},
        {"trigger", 2, 0, address([](CLON_Filter&) {}), {0xA1, 0x02, 0x02, 0x00}},
        {"punch out, unequal", 3, 1, address([](CLON_Filter&) {}), {0xA1, 0x02, 0x84, 0x00}},
        {"punch out and trigger", 4, 0, address([](CLON_Filter&) {}), {0xA1, 0x02, 0x06, 0x00}},
        {"any non-zero condition is unequal", 0, 7, address([](CLON_Filter&) {}), {0xA1, 0x02, 0x81, 0x00}},
        {"NV filter without variable sends nothing", 0, 0, [](const NodeFixture& fx) { return fx.NvFilter(-1); }, {}},
        {"NV filter on a lost variable sends nothing", 0, 0, [](const NodeFixture& fx) { return fx.NvFilter(9); }, {}},
    };
    NodeFixture fx;
    for (const CommandCase& c : cases) {
        CLON_Filter f = c.filter(fx);
        CFiltDef entry(nullptr);
        entry.SetFilter(&f);
        entry.SetAction(c.action);
        entry.SetCondition(c.condition);
        EXPECT_EQ(FormatCommandHex(BuildEntryCommand(entry, &fx.nodes)), FormatCommandHex(c.command)) << c.name;
        entry.SetFilter(nullptr);
    }
}

TEST(FilterCommand, LineTextOfTheGroupDialog)
{
    CLON_Filter f(nullptr, CLON_Filter::kAddressFilter);
    CFiltDef entry(nullptr);
    entry.SetFilter(&f);
    entry.SetAction(CFiltDef::kTrigger);
    EXPECT_EQ(entry.GetLineText(), "Trigger, if equal       'Untitled'");
    entry.SetAction(CFiltDef::kPunchOutTrigger);
    entry.SetCondition(1);
    EXPECT_EQ(entry.GetLineText(), "Punch out & Trigger, if unequal    'Untitled'");
    entry.SetAction(CFiltDef::kShow);
    EXPECT_EQ(entry.GetLineText(), "Show,   if unequal    'Untitled'");
    entry.SetFilter(nullptr);
}

}  // namespace
