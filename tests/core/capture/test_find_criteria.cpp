/*
 * Checks which packets a search accepts and where a search through a packet list stops. Frame
 * builds packets from hex text, CNodeFixture answers address lookups from a small node list,
 * MatchesFindCriteria judges one packet against a FindCriteria, and FindFromCursor looks along a
 * list for a match. The last argument of both search functions says that the node database is
 * empty, and the tests then pass a null lookup. Search texts have to be in lower case before
 * matching, because the comparison ignores case in the searched text but takes the pattern as it
 * is.
 */
#include "core/capture/find_criteria.h"

#include "core/base/my_list.h"
#include "core/netmgmt/node_db.h"
#include "tests/core/packet/packet_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace packet_test;

namespace {

// Subnet/node frame with a 1-byte domain 0x2A, TPDU ACKD, then the data bytes.
CLON_Packet Frame(int srcSubnet, int srcNode, int dstSubnet, int dstNode, const std::string& data, uint8_t flags = 0x20)
{
    // Eight groups of three characters and the terminator take 25 bytes, provided each number fits
    // two hex digits. Both node bytes carry bit 0x80, so node 5 is sent as 85.
    char head[64];
    std::snprintf(head, sizeof head, "00 09 %02X %02X %02X %02X 2A 05 ", srcSubnet, 0x80 | srcNode, dstSubnet,
                  0x80 | dstNode);
    return Packet(head + data, flags);
}

// A node list whose records answer the packets' address lookups.
class CNodeFixture : public INodeLookup {
public:
    // Adds a node and returns a pointer to the record, which the list goes on owning.
    CNeuron* Add(int subnet, int node, const char* programId, const char* location)
    {
        // Six bytes of Neuron ID, the last one a running number so that nodes differ, then eight
        // bytes of program ID, left zero where the text is shorter.
        std::uint8_t identity[14] = {1, 2, 3, 4, 5, static_cast<std::uint8_t>(m_list.GetCount() + 1)};
        for (int i = 0; i < 8 && programId[i]; ++i)
            identity[6 + i] = static_cast<std::uint8_t>(programId[i]);
        m_list.AddNeuron(identity);
        CNeuron* n = m_list.GetAt(m_list.GetCount() - 1);
        std::uint8_t* e = n->DomainEntry(0);
        std::memset(e, 0, CNeuron::kDomainEntrySize);
        // These are the values that Frame puts into a packet: domain 0x2A of length 1, the subnet,
        // and the node with bit 0x80. They have to agree for an address lookup to find the node.
        e[0] = 0x2A;
        e[6] = static_cast<std::uint8_t>(subnet);
        e[7] = static_cast<std::uint8_t>(0x80 | node);
        e[8] = 1;
        // Copies at most six characters and no terminator, so a longer location is cut off.
        std::memcpy(n->ConfigImage().data() + 2, location, std::min<std::size_t>(6, std::strlen(location)));
        return n;
    }
    CNeuron* FindByAddress(int subnet, int node, int length, const uint8_t* id) const override
    {
        return m_list.FindByAddress(0, subnet, node, length, id);
    }
    CNeuron* FindByNeuronId(const uint8_t id[6]) const override { return m_list.FindByNeuronId(id); }
    bool Empty() const { return m_list.IsEmpty(); }
    CNeuronList m_list;
};

}  // namespace

TEST(FindCriteria, IsDefinedNeedsACriterionAndItsText)
{
    FindCriteria c;
    EXPECT_FALSE(c.IsDefined());
    c.m_findHexData = true;
    EXPECT_FALSE(c.IsDefined());  // no text
    c.m_hexData = "0a";
    EXPECT_TRUE(c.IsDefined());
    // A CRC error search has no text to enter, so the tick alone defines it.
    FindCriteria crc;
    crc.m_findCrcError = true;
    EXPECT_TRUE(crc.IsDefined());
    FindCriteria text;
    text.m_nvName = "nvo";  // text without its check box
    EXPECT_FALSE(text.IsDefined());

    FindCriteria lower;
    lower.m_hexData = "0A1B";
    lower.m_location = "Hall";
    lower.m_nvName = "NvoTemp";
    lower.m_programId = "ABC";
    // Lowers the four texts in place. This step has to come before matching, as the last check of
    // this test shows: the pattern HALL is not found in MyHALL.
    lower.LowerTexts();
    EXPECT_EQ(lower.m_hexData, "0a1b");
    EXPECT_EQ(lower.m_location, "hall");
    EXPECT_EQ(lower.m_nvName, "nvotemp");
    EXPECT_EQ(lower.m_programId, "abc");
    EXPECT_TRUE(ContainsNoCase("MyHALL", "hall"));
    EXPECT_FALSE(ContainsNoCase("MyHALL", "HALL"));  // the pattern is taken as it is
}

// One row of the table: the ticked criteria, the hex text and the expected result. The numbers to
// look for are the same for each row and are set in the loop.
struct SRawCase {
    const char* what;
    bool logicalAnd;
    bool srcNode, dstSubnet, group, hex, crc;
    const char* hexText;
    bool expected;
};

TEST(FindCriteria, RawCriteriaWithAndWithoutLogicalAnd)
{
    // From node 1/5 to subnet 1, data 0A 1B 2C.
    const CLON_Packet packet = Frame(1, 5, 1, 7, "0A 1B 2C");
    const CLON_Packet across = Frame(1, 5, 1, 7, "00 A1 B2");
    // The packet comes from node 5 but goes to subnet 1, so looking for node 5 and subnet 3 gives
    // one hit out of two: enough without AND, too few with it. In the last row the CRC tick does
    // not count towards the hits needed, so zero out of zero lets a good packet through.
    const SRawCase cases[] = {
        {"node 5 or subnet 3 matches", false, true, true, false, false, false, "", true},
        {"node 5 and subnet 3 does not", true, true, true, false, false, false, "", false},
        {"group criterion on a unicast frame", false, false, false, true, false, false, "", false},
        {"hex data inside a byte run", false, false, false, false, true, false, "0a1b", true},
        {"hex data not present", false, false, false, false, true, false, "1b0a", false},
        {"CRC criterion on a good packet", false, false, false, false, false, true, "", false},
        {"AND with only CRC: needed 0, empty node list", true, false, false, false, false, true, "", true},
    };
    for (const SRawCase& c : cases) {
        SCOPED_TRACE(c.what);
        FindCriteria f;
        f.m_logicalAnd = c.logicalAnd;
        f.m_findSourceNode = c.srcNode;
        // Filled in even when its box is off. The group row expects no match although the packet
        // does come from node 5, so an unticked number must not count.
        f.m_sourceNode = 5;
        f.m_findDestSubnet = c.dstSubnet;
        f.m_destSubnet = 3;
        f.m_findDestGroup = c.group;
        f.m_findHexData = c.hex;
        f.m_hexData = c.hexText;
        f.m_findCrcError = c.crc;
        EXPECT_EQ(MatchesFindCriteria(f, packet, nullptr, true), c.expected);
    }
    FindCriteria hex;
    hex.m_findHexData = true;
    hex.m_hexData = "0a1b";
    // 00 A1 B2 is searched as 00a1b2, where 0a1b begins at the second digit.
    EXPECT_TRUE(MatchesFindCriteria(hex, across, nullptr, true));  // digits across a byte boundary
}

TEST(FindCriteria, CrcErrorMatchesEveryBadPacket)
{
    // 0x22 is the usual 0x20 with the CRC error bit 0x02 added.
    const CLON_Packet bad = Frame(1, 5, 1, 7, "0A", 0x22);
    ASSERT_TRUE(bad.IsBad());
    FindCriteria f;
    f.m_findCrcError = true;
    f.m_logicalAnd = true;
    f.m_findSourceNode = true;
    f.m_sourceNode = 99;  // not met
    // The CRC error decides by itself, before AND could reject the packet for its source node.
    EXPECT_TRUE(MatchesFindCriteria(f, bad, nullptr, true));
}

TEST(FindCriteria, SelfDocumentationCriteria)
{
    CNodeFixture nodes;
    // This pointer is used again after the second Add, so records must not move when the list
    // grows.
    CNeuron* a = nodes.Add(1, 5, "PROGA", "HALL");
    nodes.Add(1, 7, "PROGB", "ROOF");
    auto nv = std::make_unique<CNetVar>();
    nv->SetName("nvoTemp");
    const std::uint8_t config[3] = {0x40, 0x20, 0x00};  // selector 0x0020
    nv->SetConfiguration(config);
    a->AddNetVar(std::move(nv));

    // The data starts with 80 20, which carries selector 0x0020 below its two top bits. That ties
    // the packet to nvoTemp on its source node.
    const CLON_Packet packet = Frame(1, 5, 1, 7, "80 20 C8 01");
    const CLON_Packet stranger = Frame(3, 9, 3, 10, "80 20 C8 01");

    FindCriteria pid;
    pid.m_findProgramId = true;
    pid.m_programId = "progb";  // the destination's
    EXPECT_TRUE(MatchesFindCriteria(pid, packet, &nodes, false));
    EXPECT_FALSE(MatchesFindCriteria(pid, stranger, &nodes, false));

    FindCriteria both = pid;
    both.m_programId = "proga";
    both.m_findLocation = true;
    both.m_location = "roof";
    EXPECT_TRUE(MatchesFindCriteria(both, packet, &nodes, false));  // destination's location
    both.m_logicalAnd = true;
    // Neither node is in the cellar, so the program ID is the one hit out of two, and AND needs
    // both.
    both.m_location = "cellar";
    EXPECT_FALSE(MatchesFindCriteria(both, packet, &nodes, false));

    FindCriteria name;
    name.m_findNvName = true;
    name.m_nvName = "temp";
    EXPECT_TRUE(MatchesFindCriteria(name, packet, &nodes, false));
    EXPECT_FALSE(MatchesFindCriteria(name, stranger, &nodes, false));  // neither record found
    name.m_nvName = "hum";
    EXPECT_FALSE(MatchesFindCriteria(name, packet, &nodes, false));

    // An empty node database never matches on the NV name, but the raw criteria still work.
    name.m_nvName = "temp";
    EXPECT_FALSE(MatchesFindCriteria(name, packet, nullptr, true));
    name.m_findSourceNode = true;
    // The name cannot be looked up here, but without AND the source node is enough.
    name.m_sourceNode = 5;
    EXPECT_TRUE(MatchesFindCriteria(name, packet, nullptr, true));
}

TEST(FindCriteria, FindFromCursorWalksWithoutWrapping)
{
    CmyList<CLON_Packet> packets;
    // The packets from node 5 stand at positions 1 and 3, which are the two results a search can
    // give below.
    for (int node : {1, 5, 2, 5, 3})
        packets.AddTail(std::make_unique<CLON_Packet>(Frame(1, node, 1, 7, "01")));
    FindCriteria f;
    f.m_findSourceNode = true;
    f.m_sourceNode = 5;
    EXPECT_EQ(FindFromCursor(f, packets, 0, nullptr, true), 1);
    EXPECT_EQ(FindFromCursor(f, packets, 2, nullptr, true), 3);
    EXPECT_EQ(FindFromCursor(f, packets, 4, nullptr, true), -1);  // no wrap to the start
    EXPECT_EQ(FindFromCursor(f, packets, -1, nullptr, true), 1);
    EXPECT_EQ(FindFromCursor(f, packets, 5, nullptr, true), -1);  // past the last packet
    f.m_backward = true;
    EXPECT_EQ(FindFromCursor(f, packets, 2, nullptr, true), 1);
    // Backwards, a cursor beyond the end starts at the last packet, so 99 finds position 3,
    // whereas forwards such a cursor finds nothing.
    EXPECT_EQ(FindFromCursor(f, packets, 99, nullptr, true), 3);
    EXPECT_EQ(FindFromCursor(f, packets, 0, nullptr, true), -1);
    EXPECT_EQ(FindFromCursor(f, CmyList<CLON_Packet>(), 0, nullptr, true), -1);
}

TEST(FindCriteria, TextTypedBesideAnUntickedBoxIsNamed)
{
    FindCriteria before;
    before.m_nvName = "nvotemp";  // from the last search, lowered
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to plain function pointers.
        void (*change)(FindCriteria&);
        const char* expected;
    };
    const Case cases[] = {
        {"nothing typed", [](FindCriteria&) {}, nullptr},
        {"the last search's text, in any case", [](FindCriteria& c) { c.m_nvName = "nvoTemp"; }, nullptr},
        {"hex typed, box off", [](FindCriteria& c) { c.m_hexData = "0A"; }, "Find Hex Data"},
        {"hex typed, box on",
         [](FindCriteria& c) {
             c.m_hexData = "0A";
             c.m_findHexData = true;
         },
         nullptr},
        {"a new NV name, box off", [](FindCriteria& c) { c.m_nvName = "nviSwitch"; }, "Find NV Name"},
        {"location and program ID: the first in the dialog's order",
         [](FindCriteria& c) {
             c.m_location = "roof";
             c.m_programId = "9000";
         },
         "Find Prog ID"},
    };
    for (const Case& c : cases) {
        // Each case begins as a copy of the last search, with nvotemp beside its unticked box.
        // Such text is reported once it differs from the last search in more than case.
        FindCriteria now = before;
        c.change(now);
        const char* got = now.UntickedTypedText(before);
        // A dash stands for null, because a std::string must not be built from a null pointer.
        EXPECT_EQ(got ? std::string(got) : std::string("-"), c.expected ? std::string(c.expected) : std::string("-"))
            << c.what;
    }
}
