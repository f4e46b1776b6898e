// Network scan and upload against a scripted channel of fake nodes: FastScan's message
// sequence and its bounds, the upload of Neuron-based and host-based nodes, the
// self-identification structure (versions 0 and 1, NV arrays), error lines, and the
// scan dialog's state machine.
#include "tests/core/netmgmt/fake_link.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/scan.h"
#include "core/capture/scan_run.h"
#include "core/packet/lon_packet.h"
#include "core/report/report_log.h"

#include <gtest/gtest.h>

#include <set>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Id = std::array<std::uint8_t, 6>;

// The two tables share the absolute memory. Between them are 0x200 bytes, room for 170 fixed-table
// entries of three bytes before they would overwrite the self-identification data.
constexpr int kFixedTable = 0x5000;
constexpr int kSelfIdBase = 0x5200;

// Describes one declared variable. An array of 4 is a single item here with one descriptor, but it
// takes four entries in the configuration and fixed tables; 0 means no array.
struct SNv {
    std::string name;
    std::string selfDoc;
    int type = 0;
    int length = 2;
    int array = 0;
    bool extension = true;
    std::uint8_t config0 = 0x40;  // output, selector high bits 0
};

// A node on the scripted channel with its memory: read-only data (mode 1),
// configuration (mode 2) and the absolute space (NV fixed table, SI structure).
struct CFakeNode {
    Id nid{};
    std::array<std::uint8_t, 8> pid{};
    Bytes ro = Bytes(48, 0);
    Bytes config = Bytes(256, 0);
    Bytes memory = Bytes(0x10000, 0);
    Bytes hostSi;                                           // answered by Query SNVT
    std::vector<std::array<std::uint8_t, 3>> hostNvConfig;  // answered by Query NV Config
    size_t hostAliases = 0;                                 // alias entries after them (NV config, 0xFF, primary index)
    // With 4 an upload runs without a state message. States 2 and 3 are the ones that Answer
    // treats as unconfigured for Query ID.
    int state = 4;
    bool mute = false;
    bool selected = false;
    bool stubborn = false;  // answers Query ID whatever it was told
    // True: the request (data from the code on) gets the failure code.
    std::function<bool(const Bytes& data)> fail;

    // Plays the node's side of one request, d[0] being the code. No value means silence, as from a
    // node that was not meant; a lone failure code means it heard and refused. Query ID is decided
    // before the fail hook, so that hook cannot disturb the search for nodes.
    std::optional<Bytes> Answer(const Bytes& d) const
    {
        const int code = d[0];
        const int success = CNetMgmt::ExpectedResponseCode(code);
        // A refusal is the success code without bit 0x20: memory read 0x6D succeeds with 0x2D and
        // fails with 0x0D.
        const Bytes failure{static_cast<std::uint8_t>(success & ~0x20)};
        if (code == 0x61) {
            const int selector = d[1];
            const bool unconfigured = state == 2 || state == 3;
            // Selector 1 reaches nodes told to respond, selector 2 those that are unconfigured as
            // well. In state 4 a node is therefore silent to selector 2, which is how a search
            // comes to its end.
            if (!(stubborn || (selector == 1 && selected) || (selector == 2 && selected && unconfigured)))
                return std::nullopt;
            Bytes r{0x21};
            r.insert(r.end(), nid.begin(), nid.end());
            r.insert(r.end(), pid.begin(), pid.end());
            return r;
        }
        if (fail && fail(d))
            return failure;
        switch (code) {
        case 0x6D: {
            // Mode 0 reads absolute memory, 1 the read-only data and other modes the
            // configuration. The address is relative to the chosen space, high byte first, and a
            // read reaching past its end is refused as a whole.
            const Bytes& space = d[1] == 0 ? memory : d[1] == 1 ? ro : config;
            const size_t at = static_cast<size_t>((d[2] << 8) | d[3]);
            const size_t count = d[4];
            if (at + count > space.size())
                return failure;
            Bytes r{0x2D};
            r.insert(r.end(), space.begin() + static_cast<long>(at), space.begin() + static_cast<long>(at + count));
            return r;
        }
        case 0x51: {
            Bytes r(16, 0);
            r[0] = 0x31;
            // Counting from the reply code, the state is at index 12, that is, byte 11 of the data
            // after the code.
            r[12] = static_cast<std::uint8_t>(state);
            return r;
        }
        case 0x68: {
            // A two-byte request has its index in d[1]; a longer one has it as 16 bits in d[2] and
            // d[3], needed for indices that one byte cannot express.
            const size_t i = d.size() == 2 ? d[1] : static_cast<size_t>((d[2] << 8) | d[3]);
            if (i >= hostNvConfig.size() + hostAliases)
                return failure;
            // Alias replies carry six bytes after the code where a variable has three. The extra
            // FF 00 01 names variable 1 as the primary, and the longer form lets the scan tell the
            // tables apart.
            if (i >= hostNvConfig.size())
                return Bytes{0x28, 0x00, 0x35, 0x0F, 0xFF, 0x00, 0x01};
            return Bytes{0x28, hostNvConfig[i][0], hostNvConfig[i][1], hostNvConfig[i][2]};
        }
        case 0x72: {
            const size_t at = static_cast<size_t>((d[1] << 8) | d[2]);
            const size_t count = d[3];
            if (at + count > hostSi.size())
                return failure;
            Bytes r{0x32};
            r.insert(r.end(), hostSi.begin() + static_cast<long>(at), hostSi.begin() + static_cast<long>(at + count));
            return r;
        }
        case 0x73: return Bytes{0x33, d[1], 0x11, 0x22, 0x33};  // a 3-byte value
        default: return failure;
        }
    }
};

SNv Nv(const std::string& name, int type, const std::string& selfDoc = "")
{
    SNv nv;
    nv.name = name;
    nv.type = type;
    nv.selfDoc = selfDoc;
    return nv;
}

// Without an extension record the descriptor's top bit is clear, and there is nowhere for a name
// to come from, so an upload leaves the default such as "< 6>".
SNv PlainNv(int type)
{
    SNv nv = Nv("", type);
    nv.extension = false;
    return nv;
}

struct SNodeSpec {
    Id nid{};
    std::string pid = "DEVICE";
    bool twoDomains = false;
    int version = 0;
    bool hostBased = false;
    int addressCount = 3;
    std::string location = "ROOM1";
    std::string selfDoc = "Node doc";
    std::vector<SNv> nvs;
};

// The SI structure: header, descriptors, node self-documentation, extension records.
Bytes BuildSelfId(const SNodeSpec& s)
{
    const int n = static_cast<int>(s.nvs.size());
    // Header and body are built apart because the header starts with the total length, known only
    // when the body is finished.
    Bytes body;
    for (const SNv& nv : s.nvs) {
        body.push_back(static_cast<std::uint8_t>(nv.extension ? 0x80 : 0x00));
        body.push_back(static_cast<std::uint8_t>(nv.type));
    }
    body.insert(body.end(), s.selfDoc.begin(), s.selfDoc.end());
    // The terminator is written for an empty text too, so the extension records start after it in
    // either case.
    body.push_back(0);
    // Records appear in variable order, and a variable without one leaves no gap. A reader has to
    // consult the descriptors' top bits to know which variable the next record belongs to.
    for (const SNv& nv : s.nvs) {
        if (!nv.extension)
            continue;
        // The mask tells which fields follow, in fixed order: name 0x20, self-documentation 0x10,
        // array count 0x08. For "temp" with "Setpoints" and 4 elements it is 0x38, then both texts
        // with terminators and 00 04.
        std::uint8_t mask = 0;
        if (!nv.name.empty())
            mask |= 0x20;
        if (!nv.selfDoc.empty())
            mask |= 0x10;
        if (nv.array > 0)
            mask |= 0x08;
        body.push_back(mask);
        if (mask & 0x20) {
            body.insert(body.end(), nv.name.begin(), nv.name.end());
            body.push_back(0);
        }
        if (mask & 0x10) {
            body.insert(body.end(), nv.selfDoc.begin(), nv.selfDoc.end());
            body.push_back(0);
        }
        if (mask & 0x08) {
            body.push_back(static_cast<std::uint8_t>(nv.array >> 8));
            body.push_back(static_cast<std::uint8_t>(nv.array));
        }
    }
    // Version 0 has a five-byte header and version 1 a six-byte one, so descriptors start at
    // offset 5 or 6. Byte 2 counts descriptors, with an array counting once.
    Bytes header = s.version == 0 ? Bytes{0, 0, static_cast<std::uint8_t>(n), 0, 7}
                                  : Bytes{0, 0, static_cast<std::uint8_t>(n), 1, 0, 9};
    const size_t total = header.size() + body.size();
    header[0] = static_cast<std::uint8_t>(total >> 8);
    header[1] = static_cast<std::uint8_t>(total);
    header.insert(header.end(), body.begin(), body.end());
    return header;
}

SNodeSpec NodeSpecFor(const Id& nid, const std::string& pid = "DEVICE")
{
    SNodeSpec s;
    s.nid = nid;
    s.pid = pid;
    return s;
}

CFakeNode MakeNode(const SNodeSpec& s)
{
    CFakeNode node;
    node.nid = s.nid;
    for (size_t i = 0; i < s.pid.size() && i < 8; ++i)
        node.pid[i] = static_cast<std::uint8_t>(s.pid[i]);
    // Array elements count singly here: one variable, an array of four and two more variables make
    // 7 entries, though there are four descriptors.
    int entries = 0;
    for (const SNv& nv : s.nvs)
        entries += nv.array > 0 ? nv.array : 1;

    Bytes& ro = node.ro;
    std::copy(s.nid.begin(), s.nid.end(), ro.begin());
    ro[6] = 14;
    ro[7] = 0x35;  // minor model 3 in bits 7-4
    ro[8] = kFixedTable >> 8;
    ro[9] = kFixedTable & 0xFF;
    // The count shares its byte with bit 6, so 7 entries give 0x47 and fewer than 64 can be
    // expressed. A host-based node reports 0 here and FFFF as its self-identification address,
    // which sends the scan to the query messages.
    ro[10] = static_cast<std::uint8_t>(0x40 | (s.hostBased ? 0 : entries));  // run_when_unconf is not kept
    ro[11] = s.hostBased ? 0xFF : kSelfIdBase >> 8;
    ro[12] = s.hostBased ? 0xFF : kSelfIdBase & 0xFF;
    std::copy(node.pid.begin(), node.pid.end(), ro.begin() + 13);
    // Bits that an upload has to drop are set on purpose: 0x0C here, the low nibble of the next
    // byte, and the high nibble of the one after. With three addresses 0x3F must come out as 0x30,
    // and 0xF3 as 0x03.
    ro[21] = static_cast<std::uint8_t>((s.twoDomains ? 0x40 : 0) | 0x08 | 0x04);
    ro[22] = static_cast<std::uint8_t>((s.addressCount << 4) | 0x0F);
    ro[23] = 0xF3;
    const std::uint8_t buffers[5] = {0x99, 0xBB, 0x22, 0x33, 0x33};
    std::copy(buffers, buffers + 5, ro.begin() + 24);

    Bytes& c = node.config;
    std::copy(s.location.begin(), s.location.end(), c.begin() + 2);
    // One 15-byte entry: ID 2A in a six-byte field, subnet 1, node 5 with bit 7 set, ID length 1,
    // then the key 1-6.
    const Bytes d0{0x2A, 0, 0, 0, 0, 0, 1, 0x85, 1, 1, 2, 3, 4, 5, 6};
    std::copy(d0.begin(), d0.end(), c.begin() + 0x19);
    // Tables follow each other without gaps, so their place depends on the domains. The first
    // entry is at 0x19 and 15 bytes long, giving 0x28; a second one moves the address table to
    // 0x37.
    int table = 0x28;
    if (s.twoDomains) {
        const Bytes d1{0x42, 0x4C, 0x44, 0, 0, 0, 3, 0x81, 3, 0, 0, 0, 0, 0, 0};
        std::copy(d1.begin(), d1.end(), c.begin() + 0x28);
        table = 0x37;
    }
    for (int a = 0; a < s.addressCount; ++a) {
        // The second byte numbers the entries from 1, so a table read from the wrong offset is
        // noticed.
        const Bytes entry{0x01, static_cast<std::uint8_t>(a + 1), 0x33, 0x07, 0x01};
        std::copy(entry.begin(), entry.end(), c.begin() + table + 5 * a);
    }
    int index = 0;
    for (const SNv& nv : s.nvs)
        for (int e = 0; e < std::max(nv.array, 1); ++e, ++index) {
            // The selector is 0x10 plus the running index, which increases across array elements.
            // Each entry thus has its own selector and can be traced to its position.
            const std::array<std::uint8_t, 3> cfg{nv.config0, static_cast<std::uint8_t>(0x10 + index), 0x0F};
            if (s.hostBased) {
                node.hostNvConfig.push_back(cfg);
            } else {
                // Configuration entries come straight after the address table: with one domain and
                // three addresses that is 0x28 + 15 = 0x37, with two domains and two addresses
                // 0x37 + 10 = 0x41.
                std::copy(cfg.begin(), cfg.end(), c.begin() + table + 5 * s.addressCount + 3 * index);
                // The length is in the low bits beside a set bit 7, and the address is stored high
                // byte first as 0xE800 plus the index.
                node.memory[static_cast<size_t>(kFixedTable + 3 * index)] = static_cast<std::uint8_t>(0x80 | nv.length);
                node.memory[static_cast<size_t>(kFixedTable + 3 * index + 1)] = 0xE8;
                node.memory[static_cast<size_t>(kFixedTable + 3 * index + 2)] = static_cast<std::uint8_t>(index);
            }
        }
    const Bytes si = BuildSelfId(s);
    if (s.hostBased)
        node.hostSi = si;
    else
        std::copy(si.begin(), si.end(), node.memory.begin() + kSelfIdBase);
    return node;
}

// The scripted channel, a document and the scan over it.
struct CScanRig {
    CScanRig()
    {
        clock = std::make_shared<CTestClock>();
        context = std::make_unique<CAppContext>(std::make_shared<CMemoryProfile>(), clock);
        report = std::make_shared<CReportLog>();
        context->SetReportLog(report);
        auto owned = std::make_unique<CFakeLink>(*clock);
        // The plain pointer is taken before the context becomes owner, so tests can still script
        // and inspect the link. The responder below captures this rig, which therefore must stay
        // where it was built.
        link = owned.get();
        context->SetLink(std::move(owned));
        link->m_responder = [this](const Bytes& sent) { return Respond(sent); };
        doc = std::make_unique<CKuvDoc>(*context);
        scan = std::make_unique<CNetworkScan>(*doc);
    }

    // Acts as analyzer and channel for one sent message. The low four bits of byte 2 are the
    // transaction tag, bits 5-6 the service; byte 4 is the data length, and the data starts at 16.
    // Address type 3 reaches each node that is not muted, type 2 the one whose ID is at byte 10.
    std::vector<Bytes> Respond(const Bytes& m)
    {
        const int tag = m[2] & 0x0F;
        const int service = (m[2] >> 5) & 0x03;
        const Bytes data(m.begin() + 16, m.begin() + 16 + m[4]);
        std::vector<CFakeNode*> targets;
        for (CFakeNode& node : nodes)
            if (!node.mute &&
                (m[5] == 3 || (m[5] == 2 && std::equal(node.nid.begin(), node.nid.end(), m.begin() + 10))))
                targets.push_back(&node);
        // Messages without a response are just completed. Respond to Query changes which nodes
        // answer later: data 1 selects the targets, anything else releases them.
        if (service != CNetMgmt::kServiceRequest) {
            if (data[0] == 0x62)
                for (CFakeNode* node : targets)
                    node->selected = data[1] == 1;
            return {CompletionMessage(tag, 1)};
        }
        std::vector<Bytes> out;
        Bytes heard;
        for (CFakeNode* node : targets)
            if (auto answer = node->Answer(data)) {
                out.push_back(ResponseMessage(tag, (*answer)[0], Bytes(answer->begin() + 1, answer->end())));
                // IDs from Query ID answers also go to the analyzer's seen list. This is how the
                // scan learns of nodes whose answers coincided with the one it took.
                if (data[0] == 0x61)
                    heard.insert(heard.end(), node->nid.begin(), node->nid.end());
            }
        if (!heard.empty())
            link->m_idLists.push_back(heard);
        // Completion 2 means that no answer came and nobody was addressed by ID; otherwise it is
        // 1. It comes last, after the responses with the same tag.
        const bool addressed = m[5] == 2 && !targets.empty();
        out.push_back(CompletionMessage(tag, out.empty() && !addressed ? 2 : 1));
        return out;
    }

    // The messages sent with this code (data byte 0).
    std::vector<Bytes> Sent(int code) const
    {
        std::vector<Bytes> out;
        for (const Bytes& m : link->m_sent)
            if (m.size() > 16 && m[16] == code)
                out.push_back(m);
        return out;
    }

    // Enters a node of which just the ID is known, with "?" as program ID. It is looked up by ID
    // at the end, so a node already in the list is returned as well.
    CNeuron* Add(const Id& nid)
    {
        std::uint8_t identity[14] = {};
        std::copy(nid.begin(), nid.end(), identity);
        identity[6] = '?';
        doc->GetNodeList().AddNeuron(identity);
        return doc->GetNodeList().FindByNeuronId(nid.data());
    }

    // Members are destroyed in reverse order: the scan goes before the document it works on, and
    // the document before its context.
    std::shared_ptr<CTestClock> clock;
    std::unique_ptr<CAppContext> context;
    std::shared_ptr<CReportLog> report;
    CFakeLink* link = nullptr;
    std::unique_ptr<CKuvDoc> doc;
    std::unique_ptr<CNetworkScan> scan;
    std::vector<CFakeNode> nodes;
};

// Deriving from the rig gives tests direct access to its members. Loops over cases build a
// separate CScanRig instead, so that no state carries over.
class ScanTest : public ::testing::Test, public CScanRig {};

const Id kA{0x04, 0x12, 0x34, 0x56, 0x78, 0x9A};
const Id kB{0x04, 0x12, 0x34, 0x56, 0x78, 0xA1};
const Id kC{0x06, 0x00, 0x00, 0xAB, 0xCD, 0x01};
const Id kOwn{0x01, 0x4B, 0x55, 0x56, 0x00, 0x01};

Bytes Ids(std::initializer_list<Id> ids)
{
    Bytes out;
    for (const Id& id : ids)
        out.insert(out.end(), id.begin(), id.end());
    return out;
}

// ---- FastScan ------------------------------------------------------------------------------

TEST_F(ScanTest, UploadOnlyTakesTheSeenListWithoutBroadcasts)
{
    // The analyzer's own ID must be known before step 0. It is in the seen list between the other
    // two and has to be left out, so three IDs give two nodes.
    std::copy(kOwn.begin(), kOwn.end(), context->AnalyzerId().begin());
    nodes = {MakeNode(NodeSpecFor(kA)), MakeNode(NodeSpecFor(kB))};
    link->m_idLists.push_back(Ids({kA, kOwn, kB}));
    doc->GetScanOptions().uploadOnly = true;

    ASSERT_TRUE(scan->ScanStep(0));
    ASSERT_EQ(doc->GetNodeList().GetCount(), 2);
    EXPECT_EQ(doc->GetNodeList().GetAt(0)->GetNeuronIdText(), "04123456789A");
    EXPECT_EQ(doc->GetNodeList().GetAt(1)->GetNeuronIdText(), "0412345678A1");
    EXPECT_EQ(doc->GetNodeList().GetAt(0)->GetProgramIdText(), "?");
    EXPECT_TRUE(link->m_sent.empty());

    // Step 0 finds the nodes and step n uploads the node at index n - 1. False at step 3 means
    // that no node is left, not that something failed.
    EXPECT_TRUE(scan->ScanStep(1));
    EXPECT_TRUE(scan->ScanStep(2));
    EXPECT_FALSE(scan->ScanStep(3));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(doc->GetNodeList().GetAt(i)->GetUploadState(), 255);
        EXPECT_EQ(doc->GetNodeList().GetAt(i)->GetProgramIdText(), "DEVICE");  // from the read-only data
    }
    EXPECT_TRUE(report->GetLines().empty());
}

// The channel is empty while the list knows one node. That node is told to be quiet before the
// first query, since its answer would bring nothing new, and silence to both selectors counts as a
// successful search.
TEST_F(ScanTest, QueryIdWithNobodyAnsweringTriesSelectorTwoThenSucceeds)
{
    Add(kA);
    doc->GetScanOptions().subnet = 7;
    ASSERT_TRUE(scan->FastScan(doc->GetNodeList(), false, 7));

    ASSERT_EQ(link->m_sent.size(), 4u);
    // Each message carries its transaction's own tag (header byte 1, bits 0-3); the rest
    // of the header is compared without it.
    std::set<int> tags;
    for (Bytes& m : link->m_sent) {
        tags.insert(m[2] & 0x0F);
        // Clearing the tag leaves the service visible: 0x20, 0x40 and 0x60 are services 1, 2 and
        // 3. Byte 5 is the address type, 3 for a broadcast and 2 for a Neuron ID, and byte 9 holds
        // subnet 7.
        m[2] &= 0xF0;
    }
    EXPECT_EQ(tags.size(), 4u);
    // Respond to Query on: unacknowledged-repeated broadcast, subnet 7.
    const Bytes on = link->m_sent[0];
    EXPECT_EQ(Bytes(on.begin(), on.begin() + 10), (Bytes{0x12, 16, 0x20, 0x08, 2, 3, 0, 0x43, 0x05, 7}));
    EXPECT_EQ(Bytes(on.begin() + 16, on.end()), (Bytes{0x62, 0x01}));
    // Respond to Query off to the known node: unacknowledged, by Neuron ID, fixed timers.
    const Bytes off = link->m_sent[1];
    EXPECT_EQ(Bytes(off.begin(), off.begin() + 10), (Bytes{0x12, 16, 0x40, 0x08, 2, 2, 0, 0x43, 0x05, 7}));
    EXPECT_EQ(Bytes(off.begin() + 10, off.begin() + 16), Bytes(kA.begin(), kA.end()));
    EXPECT_EQ(Bytes(off.begin() + 16, off.end()), (Bytes{0x62, 0x00}));
    // Query ID, request/response broadcast, selectors 1 then 2.
    for (int k = 0; k < 2; ++k) {
        const Bytes q = link->m_sent[static_cast<size_t>(2 + k)];
        EXPECT_EQ(Bytes(q.begin(), q.begin() + 10), (Bytes{0x12, 16, 0x60, 0x08, 2, 3, 0, 0x43, 0x05, 7}));
        EXPECT_EQ(Bytes(q.begin() + 16, q.end()), (Bytes{0x61, static_cast<std::uint8_t>(1 + k)}));
    }
}

// One query is answered by A, B and C in this order. The answer from C is taken with its program
// ID, so C is first in the list; A and B follow from the seen list and have "?" until they are
// uploaded.
TEST_F(ScanTest, QueryIdFindsNodesAnsweringTogetherThroughTheSeenList)
{
    nodes = {MakeNode(NodeSpecFor(kA)), MakeNode(NodeSpecFor(kB)), MakeNode(NodeSpecFor(kC))};
    ASSERT_TRUE(scan->FastScan(doc->GetNodeList(), false, 0));

    const CNeuronList& list = doc->GetNodeList();
    ASSERT_EQ(list.GetCount(), 3);
    // The last of the answers is the one taken; the others came from the seen list.
    EXPECT_EQ(list.GetAt(0)->GetNeuronIdText(), "060000ABCD01");
    EXPECT_EQ(list.GetAt(1)->GetNeuronIdText(), "04123456789A");
    EXPECT_EQ(list.GetAt(0)->GetProgramIdText(), "DEVICE");
    EXPECT_EQ(list.GetAt(1)->GetProgramIdText(), "?");
    EXPECT_EQ(list.GetAt(2)->GetProgramIdText(), "?");
    // Each node found must also have been told to stop responding, whichever way it was found, or
    // the next query would hear it again.
    for (const CFakeNode& node : nodes)
        EXPECT_FALSE(node.selected);
    EXPECT_EQ(Sent(0x61).back()[17], 2);  // ended by selector 2 finding nobody
}

// This node ignores being told to stop, so waiting for silence alone would never end. Rounds
// without a new node are counted, and after kIdleRoundLimit of them the selector is given up; the
// other node must still be found.
TEST_F(ScanTest, NodeThatKeepsAnsweringDoesNotHoldTheScan)
{
    CFakeNode stubborn = MakeNode(NodeSpecFor(kA));
    stubborn.stubborn = true;
    nodes = {stubborn, MakeNode(NodeSpecFor(kB))};
    ASSERT_TRUE(scan->FastScan(doc->GetNodeList(), false, 0));

    EXPECT_EQ(doc->GetNodeList().GetCount(), 2);
    const auto queries = Sent(0x61);
    // Per selector: the rounds that found something, then the idle rounds.
    EXPECT_LE(queries.size(), static_cast<size_t>(2 * (2 + CNetworkScan::kIdleRoundLimit)));
    EXPECT_EQ(queries.back()[17], 2);
}

// A channel that answers every Query ID with a node never heard before, and every read
// of the seen list with 50 more.
struct CEndlessChannel {
    explicit CEndlessChannel(CScanRig& rig, std::uint32_t msPerMessage = 0, bool seenLists = true)
        : m_rig(rig), m_cost(msPerMessage), m_seenLists(seenLists)
    {}
    std::vector<Bytes> operator()(const Bytes& m)
    {
        // Time passes only through this call, as the test clock does not run by itself. With a
        // cost of 0 the node limit is reached, with 1000 ms a message the time limit.
        m_rig.clock->AdvanceTicks(m_cost);
        const int tag = m[2] & 0x0F;
        if (m[16] != 0x61)
            return {CompletionMessage(tag, 1)};
        // Supplies as many lists as the scan may read in one round, each with the maximum number
        // of IDs, so no list ever looks like the last one.
        for (int read = 0; m_seenLists && read < CNetworkScan::kMaxSeenListReads; ++read) {
            Bytes ids;
            for (int k = 0; k < CNetworkScan::kMaxSeenIds; ++k)
                Append(ids);
            m_rig.link->m_idLists.push_back(ids);
        }
        Bytes answer;
        Append(answer);
        answer.insert(answer.end(), 8, 0x11);
        return {ResponseMessage(tag, 0x21, answer), CompletionMessage(tag, 1)};
    }
    // The counter fills the last four ID bytes, so no ID repeats within a test and the duplicate
    // check never stops the growth.
    void Append(Bytes& out)
    {
        ++m_next;
        const Bytes id{0x07,
                       0x00,
                       static_cast<std::uint8_t>(m_next >> 24),
                       static_cast<std::uint8_t>(m_next >> 16),
                       static_cast<std::uint8_t>(m_next >> 8),
                       static_cast<std::uint8_t>(m_next)};
        out.insert(out.end(), id.begin(), id.end());
    }
    CScanRig& m_rig;
    std::uint32_t m_cost;
    bool m_seenLists;
    std::uint32_t m_next = 0;
};

// The search must end by the node limit and not by silence, which never comes here. 32385 is 255
// subnets times 127 nodes; the list stops at exactly that size, and the run reports a failure with
// its reason.
TEST_F(ScanTest, NetworkThatKeepsAnsweringWithNewNodesEndsStepZero)
{
    link->m_responder = CEndlessChannel(*this);
    CScanRun run(*doc);
    ASSERT_EQ(run.OnScanUpload(run.GetControls()), CScanRun::ECommand::Started);
    EXPECT_EQ(run.Tick(), CScanRun::ETick::Failed);
    EXPECT_EQ(doc->GetNodeList().GetCount(), CNetworkScan::kMaxNodes);
    EXPECT_EQ(run.GetStatusText(),
              "the network keeps answering with new nodes (more than 32385, all that a domain can address)");
}

// Seen lists are switched off so that time runs out before the node limit is reached.
TEST_F(ScanTest, StepZeroEndsAtItsTimeLimit)
{
    // A second a message (inside the transaction deadline): the rounds of Query ID (and
    // Respond to Query off) run into the step's time limit.
    link->m_responder = CEndlessChannel(*this, 1000, false);
    const std::uint32_t start = clock->TickMs();
    EXPECT_FALSE(scan->ScanStep(0));
    EXPECT_EQ(scan->GetFailure(), "step 0 of the scan took longer than 600 s");
    // The limit is checked between messages, so messages under way may exceed it; two seconds are
    // allowed for them.
    EXPECT_LE(clock->TickMs() - start, CNetworkScan::kStepTimeLimitMs + 2 * 1000u);
}

// Without even a completion the link itself is not working. This differs from an empty network,
// where completions arrive and the search succeeds.
TEST_F(ScanTest, AnalyzerNotAnsweringFailsStepZero)
{
    link->m_responder = [](const Bytes&) { return std::vector<Bytes>{}; };
    EXPECT_FALSE(scan->ScanStep(0));
    EXPECT_EQ(report->GetLines(), std::vector<std::string>{"FastScan failed"});
}

// ---- upload ---------------------------------------------------------------------------------

TEST_F(ScanTest, UploadsNeuronNodeWithNvArray)
{
    SNodeSpec desc = NodeSpecFor(kA, "ROOMCTRL");
    desc.nvs = {Nv("nviSwitch", 95), Nv("temp", 105, "Setpoints"), Nv("nvoTemp", 105, "@0|1."), PlainNv(3)};
    desc.nvs[0].config0 = 0x00;  // an input
    desc.nvs[1].array = 4;
    nodes = {MakeNode(desc)};
    Add(kA);
    // Turns on the extra report lines that the end of this test looks at; in the other upload
    // tests the report has errors alone.
    context->SetTestLog(true);
    ASSERT_TRUE(scan->UploadNode(0));

    const CNeuron& n = *doc->GetNodeList().GetAt(0);
    EXPECT_EQ(n.GetUploadState(), 255);
    EXPECT_EQ(n.GetModel(), 14);
    EXPECT_EQ(n.GetMinorModel(), 3);
    EXPECT_EQ(n.GetNvFixedAddress(), kFixedTable);
    EXPECT_EQ(n.GetSnvtAddress(), kSelfIdBase);
    EXPECT_EQ(n.GetNvCount(), 7);
    // The node sends 0x47; without the mask the count would read 71 instead of 7.
    EXPECT_EQ(n.ReadOnlyImage()[10], 7);     // bit 6 is not kept
    EXPECT_EQ(n.ReadOnlyImage()[21], 0x00);  // nor the state bits
    EXPECT_EQ(n.ReadOnlyImage()[22], 0x30);
    EXPECT_EQ(n.ReadOnlyImage()[23], 0x03);
    EXPECT_EQ(n.ReadOnlyImage()[25], 0xBB);
    EXPECT_EQ(n.GetProgramIdText(), "ROOMCTRL");
    EXPECT_EQ(n.GetLocationText(), "ROOM1");
    EXPECT_EQ(n.GetSelfDoc(), "Node doc");
    EXPECT_EQ(n.GetDomainIdText(0), "2A");
    EXPECT_EQ(n.GetDomainSubnet(0), 1);
    EXPECT_EQ(n.DomainEntry(0)[7], 5);   // node number without bit 7
    EXPECT_EQ(n.DomainEntry(0)[14], 6);  // key
    EXPECT_EQ(Bytes(n.GetAddressEntry(2), n.GetAddressEntry(2) + 5), (Bytes{0x01, 3, 0x33, 0x07, 0x01}));
    // The node has three addresses, so entry 3 must remain empty and not take up the configuration
    // data that follows the table.
    EXPECT_EQ(n.GetAddressEntry(3)[0], 0);

    // The array's single descriptor is spread over indices 1-4, so "nvoTemp" moves from position 2
    // to index 5. The last variable has no extension record and keeps its default name.
    const std::vector<std::string> names = {"nviSwitch", "temp[0]", "temp[1]", "temp[2]", "temp[3]", "nvoTemp", "< 6>"};
    ASSERT_EQ(n.GetNetVarCount(), 7);
    for (int i = 0; i < 7; ++i) {
        const CNetVar& nv = *n.GetNetVar(i);
        EXPECT_EQ(nv.GetName(), names[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(nv.GetSelector(), 0x10 + i);
        EXPECT_EQ(nv.GetFixedAddress(), 0xE800 + i);
    }
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(n.GetNetVar(i)->GetTypeIndex(), 105);
        EXPECT_EQ(n.GetNetVar(i)->GetArrayCount(), 4);
        // Ordinary documentation of an array gets the element number, as the name does. For a text
        // such as "@0|1." the variable's name is appended instead.
        EXPECT_EQ(n.GetNetVar(i)->GetSelfDoc(), "Setpoints[" + std::to_string(i - 1) + "]");
    }
    EXPECT_FALSE(n.GetNetVar(0)->IsOutput());
    EXPECT_EQ(n.GetNetVar(0)->GetTypeIndex(), 95);
    EXPECT_EQ(n.GetNetVar(5)->GetSelfDoc(), "@0|1.nvoTemp");
    EXPECT_EQ(n.GetNetVar(6)->GetTypeIndex(), 3);
    EXPECT_EQ(n.GetNetVar(6)->GetLength(), 2);

    ASSERT_EQ(doc->GetDomainList().GetCount(), 2);
    EXPECT_TRUE(doc->GetDomainList().GetAt(1)->HasSubnet(1));

    // The read-only data comes in 16-byte chunks, later reads in 32-byte chunks.
    const auto reads = Sent(0x6D);
    // Byte 20 of the message is the count. The 30 read-only bytes are fetched as 16 and 14; the
    // last read takes 7 times 3 bytes of the fixed table.
    EXPECT_EQ(reads[0][20], 16);
    EXPECT_EQ(reads[1][20], 14);
    EXPECT_EQ(reads.back()[20], 21);  // NV fixed table, 7 entries

    const auto& lines = report->GetLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "@?");
    EXPECT_EQ(lines[1].substr(0, 8), "RM_ROD: ");
    // Each of the 30 bytes is printed as two digits and a blank behind the eight-character label.
    // The count reported next is of descriptors, 4, and not of the 7 entries.
    EXPECT_EQ(lines[1].size(), 8u + 30 * 3);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "num_netvars: 4"), lines.end());
    EXPECT_EQ(lines.back(), "1ok");
}

TEST_F(ScanTest, SelfIdVersionOneOnTwoDomainNode)
{
    // Total length 40 with 3 NVs: 6 header bytes, 6 descriptor bytes, 28 bytes of documentation.
    SNodeSpec desc = NodeSpecFor(kB);
    desc.twoDomains = true;
    desc.version = 1;
    desc.addressCount = 2;
    desc.selfDoc = "Two-domain node";
    desc.nvs = {Nv("nvoA", 105), Nv("nvoB", 105), PlainNv(0)};
    nodes = {MakeNode(desc)};
    // Confirms the sum before the upload: the node text takes 16 bytes with its terminator and the
    // records of nvoA and nvoB 6 each, together 28. The third variable adds a descriptor but no
    // record.
    ASSERT_EQ(nodes[0].memory[kSelfIdBase + 1], 40);
    Add(kB);
    ASSERT_TRUE(scan->UploadNode(0));

    const CNeuron& n = *doc->GetNodeList().GetAt(0);
    EXPECT_EQ(n.GetUploadState(), 255);
    // Two-byte header fields are stored low byte first, so the length 00 28 becomes 40, 0 and the
    // trailing 00 09 becomes 9, 0.
    EXPECT_EQ(Bytes(n.SnvtHeaderImage().begin(), n.SnvtHeaderImage().begin() + 6), (Bytes{40, 0, 3, 1, 9, 0}));
    EXPECT_EQ(n.GetNetVar(1)->GetName(), "nvoB");
    EXPECT_EQ(n.GetDomainIdText(1), "424C44");
    EXPECT_EQ(n.GetDomainSubnet(1), 3);
    EXPECT_EQ(n.GetNetVar(0)->GetSelector(), 0x10);  // NV configuration after the table at 0x37

    // Collects the reads in mode 0 to show how the header steers them: descriptors at offset 6,
    // documentation after 3 times 2 more bytes at 12, and a length of 40 - 12 = 28. The fixed
    // table needs 9 bytes.
    std::vector<std::array<int, 2>> absolute;  // address and count of mode-0 reads
    for (const Bytes& m : Sent(0x6D))
        if (m[17] == 0)
            absolute.push_back({(m[18] << 8) | m[19], m[20]});
    const std::vector<std::array<int, 2>> expected = {
        {kSelfIdBase, 17}, {kSelfIdBase + 6, 6}, {kSelfIdBase + 12, 28}, {kFixedTable, 9}};
    EXPECT_EQ(absolute, expected);
    const auto reads = Sent(0x6D);
    EXPECT_EQ(reads[2][20], 30);                               // both domain entries
    EXPECT_EQ((reads[4][18] << 8) | reads[4][19], 0x37);       // address table
    EXPECT_EQ((reads[5][18] << 8) | reads[5][19], 0x37 + 10);  // NV configuration
    ASSERT_EQ(doc->GetDomainList().GetCount(), 3);
}

// Host-based nodes have no table to read, so configuration comes one index at a time until the
// node refuses, and the descriptions come through Query SNVT.
TEST_F(ScanTest, UploadsHostBasedNode)
{
    SNodeSpec desc = NodeSpecFor(kC, "EMETER");
    desc.hostBased = true;
    desc.nvs = {Nv("nvoPower", 27), Nv("nvoRaw", 0)};
    CFakeNode node = MakeNode(desc);
    // Adds 68 variables that the self-identification data does not describe. Their selector equals
    // their index, so 69 at the end shows that none was skipped.
    for (int i = 2; i < 70; ++i)
        node.hostNvConfig.push_back({0x40, static_cast<std::uint8_t>(i), 0x0F});
    nodes = {node};
    Add(kC);
    ASSERT_TRUE(scan->UploadNode(0));

    const CNeuron& n = *doc->GetNodeList().GetAt(0);
    EXPECT_EQ(n.GetUploadState(), 255);
    EXPECT_EQ(n.GetNetVarCount(), 70);
    // The image has six bits for the count, so 70 is kept as 6; GetNetVarCount is the one to rely
    // on for such nodes.
    EXPECT_EQ(n.GetNvCount(), 6);  // 70 modulo 64
    EXPECT_EQ(n.GetNetVar(69)->GetSelector(), 69);
    EXPECT_EQ(n.GetNetVar(0)->GetName(), "nvoPower");
    EXPECT_EQ(n.GetNetVar(1)->GetName(), "nvoRaw");
    EXPECT_EQ(n.GetNetVar(0)->GetLength(), 2);  // SNVT_power
    EXPECT_EQ(n.GetNetVar(1)->GetLength(), 3);  // unknown type: fetched
    EXPECT_EQ(n.GetNetVar(1)->GetFixedAddress(), 0);
    // 70 answers and the refused request for index 70 that ends the walk.
    EXPECT_EQ(Sent(0x68).size(), 71u);
    EXPECT_FALSE(Sent(0x72).empty());
    EXPECT_EQ(Sent(0x73).size(), 5u);  // indices 1-5: type 0
}

// Past its NV table a host answers Query NV Config with its alias table: the walk stops
// at the first alias entry, so aliases are not taken for variables.
TEST_F(ScanTest, HostBasedNodeWithAliasesUploadsItsVariablesOnly)
{
    SNodeSpec desc = NodeSpecFor(kC, "EMETER");
    desc.hostBased = true;
    desc.nvs = {Nv("nvoPower", 27), Nv("nvoRaw", 0), Nv("nviMode", 0)};
    CFakeNode node = MakeNode(desc);
    node.hostAliases = 4;
    nodes = {node};
    Add(kC);
    ASSERT_TRUE(scan->UploadNode(0));

    const CNeuron& n = *doc->GetNodeList().GetAt(0);
    EXPECT_EQ(n.GetUploadState(), 255);
    EXPECT_EQ(n.GetNvCount(), 3);
    EXPECT_EQ(n.GetNetVarCount(), 3);
    EXPECT_EQ(n.GetNetVar(2)->GetName(), "nviMode");
    // Three variables and the first alias reply, which ends the walk; the other three aliases are
    // not asked for.
    EXPECT_EQ(Sent(0x68).size(), 4u);
}

TEST_F(ScanTest, EmptyDocumentationAreaKeepsTheNodeSelfDoc)
{
    SNodeSpec desc = NodeSpecFor(kA);
    desc.nvs = {Nv("nvoA", 105)};
    CFakeNode node = MakeNode(desc);
    // The length is cut to 7, header 5 plus one descriptor 2, so the texts still in memory lie
    // outside the structure. They must not be read, and an area of length 0 must not erase what
    // the record already has.
    node.memory[kSelfIdBase] = 0;
    node.memory[kSelfIdBase + 1] = 5 + 2;  // header and one descriptor only
    nodes = {node};
    CNeuron* n = Add(kA);
    n->SetSelfDoc("kept");
    ASSERT_TRUE(scan->UploadNode(0));
    EXPECT_EQ(n->GetUploadState(), 255);
    EXPECT_EQ(n->GetSelfDoc(), "kept");
    EXPECT_EQ(n->GetNetVar(0)->GetName(), "< 0>");
}

struct SFaultCase {
    const char* what;
    // Picks the request that the fake node refuses; the rest of the upload is answered as usual.
    std::function<bool(const Bytes&)> fail;
    int state;
    const char* line;  // "" = nothing reported
};

// Looks at the start address of a read alone, in the half-open range from-to. A read that begins
// earlier and merely runs into the range does not match.
bool ReadAt(const Bytes& d, int mode, int from, int to)
{
    if (d.size() < 5 || d[0] != 0x6D)
        return false;
    const int at = (d[2] << 8) | d[3];
    return d[1] == mode && at >= from && at < to;
}

TEST_F(ScanTest, FailuresStopTheNodeAtItsState)
{
    // The states show how far each upload got: 0, 11, 106, 12, 103, 104, 14 and finally 255. The
    // ranges come from the layout with one domain and three addresses: domains at 0x19, addresses
    // at 0x28, configuration at 0x37. Descriptors start at offset 5, and two of them put the
    // documentation at 9.
    const std::vector<SFaultCase> cases = {
        {"read-only data", [](const Bytes& d) { return ReadAt(d, 1, 0, 48); }, 0, "RM_ROD failed"},
        {"status", [](const Bytes& d) { return d[0] == 0x51; }, 0, "Query_Status failed"},
        {"domains", [](const Bytes& d) { return ReadAt(d, 2, 0x19, 0x28); }, 11, "NM_domain failed"},
        {"location", [](const Bytes& d) { return ReadAt(d, 2, 2, 3); }, 106, "RM_LOCATION failed"},
        {"address table", [](const Bytes& d) { return ReadAt(d, 2, 0x28, 0x37); }, 12, ""},
        {"NV configuration", [](const Bytes& d) { return ReadAt(d, 2, 0x37, 0x50); }, 103, ""},
        {"SI header", [](const Bytes& d) { return ReadAt(d, 0, kSelfIdBase, kSelfIdBase + 1); }, 104, "RM_SNVT failed"},
        {"descriptors", [](const Bytes& d) { return ReadAt(d, 0, kSelfIdBase + 5, kSelfIdBase + 6); }, 104,
         "RM_SNVT_DESC failed"},
        {"documentation", [](const Bytes& d) { return ReadAt(d, 0, kSelfIdBase + 9, kSelfIdBase + 10); }, 104,
         "nv doc failed"},
        {"NV fixed", [](const Bytes& d) { return ReadAt(d, 0, kFixedTable, kFixedTable + 1); }, 14,
         "RM_NV_FIXED failed"},
    };
    SNodeSpec desc = NodeSpecFor(kA);
    desc.nvs = {Nv("nvoA", 105), Nv("nvoB", 105)};
    for (const SFaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        CScanRig fresh;
        fresh.nodes = {MakeNode(desc)};
        fresh.nodes[0].fail = c.fail;
        fresh.Add(kA);
        // The step returns true although the node failed: a refusing node is recorded in its state
        // and in the report, and the scan can go on to the next one.
        ASSERT_TRUE(fresh.scan->UploadNode(0));
        EXPECT_EQ(fresh.doc->GetNodeList().GetAt(0)->GetUploadState(), c.state);
        const std::vector<std::string> expected =
            *c.line ? std::vector<std::string>{std::string("04123456789A ") + c.line} : std::vector<std::string>{};
        EXPECT_EQ(fresh.report->GetLines(), expected);
    }
}

struct SStateCase {
    int state;
    int uploadState;
    const char* line;
};

// A node without an application stops at 0 with nothing more to load, while one that is merely not
// online is uploaded to 255 and still gets its line in the report.
TEST_F(ScanTest, NodeStatesAndErrorLinesKeptWhole)
{
    const std::vector<SStateCase> cases = {
        {3, 0, "Node is applicationless"},
        {2, 255, "Node is is not online"},
        {6, 255, "Node is is not online"},
    };
    const Id leadingDigit{0x15, 0, 0, 0, 0x20, 0x02};
    for (const SStateCase& c : cases) {
        SCOPED_TRACE(c.state);
        CScanRig fresh;
        fresh.nodes = {MakeNode(NodeSpecFor(leadingDigit))};
        fresh.nodes[0].state = c.state;
        fresh.Add(leadingDigit);
        ASSERT_TRUE(fresh.scan->UploadNode(0));
        const CNeuron& n = *fresh.doc->GetNodeList().GetAt(0);
        EXPECT_EQ(n.GetUploadState(), c.uploadState);
        EXPECT_EQ(n.GetProgramIdText(), "DEVICE");  // the read-only data stays
        // A leading 1-5 would be taken as an indentation level.
        EXPECT_EQ(fresh.report->GetLines(), std::vector<std::string>{std::string(" 150000002002 ") + c.line});
    }
}

// The check looks at the first printed digit, the high half of the first ID byte. 0x07 prints "0"
// and 0x60 prints "6", so neither needs the blank; 0x10 and 0x5F are the two ends of the range
// that does.
TEST(ScanErrorLine, OnlyLevelDigitsGetTheBlank)
{
    const struct {
        std::uint8_t first;
        const char* line;
    } cases[] = {{0x07, "070000000001 X"},
                 {0x10, " 100000000001 X"},
                 {0x5F, " 5F0000000001 X"},
                 {0x60, "600000000001 X"},
                 {0xA0, "A00000000001 X"}};
    for (const auto& c : cases) {
        CNeuron node;
        const std::uint8_t identity[14] = {c.first, 0, 0, 0, 0, 1};
        node.SetIdentity(identity);
        EXPECT_EQ(CNetworkScan::UploadErrorLine(node, "X"), c.line);
    }
}

TEST(ScanExtensionRecord, ReadsStayInsideTheArea)
{
    // Rate estimates, name, self-documentation and array count, cut at every length.
    const Bytes record = {0xF8, 1, 2, 'n', 'v', 0, 's', 'd', 0, 0x00, 0x04};
    const SExtensionRecord whole = CNetworkScan::ParseExtensionRecord(record.data(), 11, 0);
    EXPECT_EQ(whole.name, "nv");
    EXPECT_EQ(whole.selfDoc, "sd");
    EXPECT_EQ(whole.arrayCount, 4);
    EXPECT_EQ(whole.next, 11);
    // The array count is the last field, so any shorter size cuts it and has to leave 0. A text
    // without its terminator ends at the area's end, and next must not point beyond it, because
    // the following record is parsed from there.
    for (int size = 0; size < 11; ++size) {
        const SExtensionRecord cut = CNetworkScan::ParseExtensionRecord(record.data(), size, 0);
        EXPECT_LE(cut.next, size);
        EXPECT_EQ(cut.arrayCount, 0);
    }
}

// ---- scan options and the dialog -----------------------------------------------------------

class CCountingLookup : public INodeLookup {
public:
    // Finds nobody but counts the questions. A packet that remembers even this empty answer does
    // not ask again, which makes its memory observable from outside; the counter is mutable
    // because the method is const.
    CNeuron* FindByAddress(int, int, int, const std::uint8_t*) const override
    {
        ++calls;
        return nullptr;
    }
    CNeuron* FindByNeuronId(const std::uint8_t*) const override { return nullptr; }
    mutable int calls = 0;
};

TEST_F(ScanTest, LoadUnknownOnlyDecidesWhetherFinishedNodesAreUploadedAgain)
{
    nodes = {MakeNode(NodeSpecFor(kA))};
    CNeuron* n = Add(kA);
    n->SetUploadState(255);
    n->GetOrCreateNetVar(0)->SetName("kept");

    CLON_Packet packet;
    const Bytes frame = {0x01, 0x09, 0x01, 0x87, 0x01, 0x85, 0x2A, 0x05, 0x80, 0x20, 0xC8, 0x01};
    // The 12 frame bytes and the 12 around them give the length 24, which fits into the second
    // byte.
    Bytes image = {0, static_cast<std::uint8_t>(12 + frame.size()), 0, 0, 0, 0, 0};
    image.insert(image.end(), frame.begin(), frame.end());
    image.insert(image.end(), 5, 0);
    ASSERT_TRUE(packet.SetImage(1, image));
    doc->GetPacketList().AddTail(std::make_unique<CLON_Packet>(packet));
    CCountingLookup lookup;
    // The first question fills the packet's memory, so the count stays at 1 until something makes
    // the packet forget.
    doc->GetPacketList().GetAt(0)->FindNode(kWhichSource, &lookup);
    ASSERT_EQ(lookup.calls, 1);

    doc->GetScanOptions().uploadOnly = true;
    // The node has state 255 and counts as known, so step 1 passes over it without a message and
    // its variable keeps its name.
    ASSERT_TRUE(scan->ScanStep(0));
    ASSERT_TRUE(scan->ScanStep(1));
    EXPECT_TRUE(link->m_sent.empty());
    EXPECT_EQ(n->GetNetVar(0)->GetName(), "kept");
    doc->GetPacketList().GetAt(0)->FindNode(kWhichSource, &lookup);
    EXPECT_EQ(lookup.calls, 1);

    doc->GetScanOptions().loadUnknownOnly = false;
    // Without the option step 0 resets the finished node, including its variables. Packets must
    // forget their remembered nodes at the same time, which the second call to the lookup shows.
    ASSERT_TRUE(scan->ScanStep(0));
    EXPECT_EQ(n->GetUploadState(), 0);
    EXPECT_EQ(n->GetNetVarCount(), 0);
    doc->GetPacketList().GetAt(0)->FindNode(kWhichSource, &lookup);
    EXPECT_EQ(lookup.calls, 2);  // asked again
    ASSERT_TRUE(scan->ScanStep(1));
    EXPECT_EQ(n->GetUploadState(), 255);
}

class CHintLog : public CDocObserver {
public:
    void OnUpdate(CKuvDoc&, int hint, void*) override { hints.push_back(hint); }
    std::vector<int> hints;
};

// Walks the dialog from a refused input through a pause to its end, calling Tick in place of a
// timer. Each call does one step, so the status and the buttons can be checked in between.
TEST_F(ScanTest, DialogRunsStepsAndEndsWithOk)
{
    nodes = {MakeNode(NodeSpecFor(kA)), MakeNode(NodeSpecFor(kB))};
    // The second node is in the seen list but does not answer, so it is found and then fails its
    // upload. The run still ends with OK and counts it as one error.
    nodes[1].mute = true;
    link->m_idLists.push_back(Ids({kA, kB}));
    doc->GetScanOptions().subnet = 9;

    CScanRun run(*doc);
    EXPECT_EQ(run.GetControls().subnet, 9);
    EXPECT_TRUE(run.IsScanButtonVisible());
    EXPECT_FALSE(run.IsOkVisible());
    EXPECT_EQ(run.Tick(), CScanRun::ETick::Idle);

    CScanOptions controls;
    // 256 is just above the valid subnets. The input is refused before anything is taken over, so
    // the document keeps 9.
    controls.subnet = 256;
    EXPECT_EQ(run.OnScanUpload(controls), CScanRun::ECommand::SubnetOutOfRange);
    EXPECT_FALSE(run.IsRunning());
    EXPECT_TRUE(run.IsScanButtonVisible());
    EXPECT_EQ(doc->GetScanOptions().subnet, 9);

    controls.subnet = 0;
    controls.uploadOnly = true;
    EXPECT_EQ(run.OnScanUpload(controls), CScanRun::ECommand::Started);
    EXPECT_EQ(doc->GetScanOptions(), controls);
    EXPECT_EQ(run.GetStatusText(), "Start Scan");
    EXPECT_TRUE(run.IsWaitCursor());
    EXPECT_FALSE(run.IsScanButtonVisible());
    EXPECT_FALSE(run.IsCancelVisible());
    EXPECT_FALSE(run.AreOptionsEnabled());

    std::vector<std::string> statuses;
    EXPECT_FALSE(run.HasStarted() && run.GetProgressTotal() != 0);  // still looking for nodes
    EXPECT_EQ(run.Tick(), CScanRun::ETick::Running);
    statuses.push_back(run.GetStatusText());
    // Step 0 has just finished: two nodes are known and none is uploaded yet. Before it the total
    // is 0, which tells a caller that the search is still going on.
    EXPECT_EQ(std::pair(run.GetProgressDone(), run.GetProgressTotal()), std::pair(0, 2));
    // Paused and resumed at the same step.
    EXPECT_EQ(run.OnScanUpload(run.GetControls()), CScanRun::ECommand::Paused);
    EXPECT_EQ(run.GetStatusText(), "Scan stopped");
    EXPECT_EQ(run.Tick(), CScanRun::ETick::Idle);
    EXPECT_EQ(run.OnScanUpload(run.GetControls()), CScanRun::ECommand::Started);
    EXPECT_EQ(run.GetStep(), 1);
    EXPECT_EQ(run.Tick(), CScanRun::ETick::Running);
    statuses.push_back(run.GetStatusText());
    EXPECT_EQ(run.Tick(), CScanRun::ETick::Finished);
    statuses.push_back(run.GetStatusText());
    EXPECT_EQ(statuses, (std::vector<std::string>{"Loading: Node   1 of   2", "Loading: Node   2 of   2", "OK"}));
    EXPECT_EQ(run.GetSummaryText(), "2 nodes, 1 uploaded, 1 error \u2014 see the report");
    EXPECT_TRUE(run.HasStarted());
    EXPECT_TRUE(run.IsEndedWithOk());
    EXPECT_FALSE(run.IsRunning());
    EXPECT_FALSE(run.IsWaitCursor());
    EXPECT_EQ(report->GetLines(), std::vector<std::string>{"0412345678A1 RM_ROD failed"});

    CHintLog views;
    // Registered after the run so that the two hints seen come from OnScanDialogOk alone, which
    // also marks the document as modified.
    doc->AddObserver(&views);
    OnScanDialogOk(*doc);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(views.hints, (std::vector<int>{0, kHintNodeDatabase}));
    doc->RemoveObserver(&views);
}

// A failed run stops and offers Cancel, but it does not count as ended with OK. The summary names
// the broken communication apart from the node errors, of which there are none.
TEST_F(ScanTest, DialogShowsCommunicationFailure)
{
    link->m_responder = [](const Bytes&) { return std::vector<Bytes>{}; };
    CScanRun run(*doc);
    run.OnScanUpload(run.GetControls());
    EXPECT_EQ(run.Tick(), CScanRun::ETick::Failed);
    EXPECT_EQ(run.GetStatusText(), "Communication failed");
    EXPECT_EQ(run.GetSummaryText(), "0 nodes, 0 uploaded, 0 errors, communication failed \u2014 see the report");
    EXPECT_TRUE(run.IsCancelVisible());
    EXPECT_FALSE(run.IsRunning());
    EXPECT_FALSE(run.IsWaitCursor());
    EXPECT_FALSE(run.IsEndedWithOk());

    // Whether a scan can be started depends on the link being connected; the failed run before
    // does not lock it.
    EXPECT_TRUE(GetScanNetworkState(*doc).enabled);
    link->SetConnected(false);
    EXPECT_FALSE(GetScanNetworkState(*doc).enabled);
}

}  // namespace
