// A scan and upload of the demo network the way the analyzer's PC side does it, and the
// consistency check's findings on the uploaded data: the demo network's deliberate faults
// must come out exactly as sim/NETWORK.md documents them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "tests/sim/test_channel_util.h"

namespace kuvsim {
namespace {

using test::BroadcastRequest;
using test::Bytes;
using test::CChannelRig;

// Lays out one outgoing message: ten header bytes, the node's six-byte id at offset 10, then the
// data from offset 16. Service sits in the top three bits of byte 2 and tag below it, so service 3
// with tag 0 gives 0x60 and service 2 with tag 1 gives 0x41.
std::vector<uint8_t> ById(const NeuronId& nid, const std::vector<uint8_t>& data, uint8_t service, uint8_t tag,
                          uint8_t rptRetry = 0x43, uint8_t timers = 0x08)
{
    std::vector<uint8_t> m(16 + data.size(), 0);
    // Two lengths must agree with the data: byte 1 counts what follows the first two bytes, byte 4
    // the data alone. For the single byte 0x51 the message is 17 bytes long, with 15 in byte 1 and
    // 1 in byte 4. Both are one byte wide, so data over 241 bytes would wrap the first.
    const uint8_t head[10] = {0x12,
                              static_cast<uint8_t>(14 + data.size()),
                              static_cast<uint8_t>((service << 5) | tag),
                              0x08,
                              static_cast<uint8_t>(data.size()),
                              0x02,
                              0x00,
                              rptRetry,
                              timers,
                              0x00};
    std::copy(std::begin(head), std::end(head), m.begin());
    std::copy(nid.begin(), nid.end(), m.begin() + 10);
    std::copy(data.begin(), data.end(), m.begin() + 16);
    return m;
}

struct Domain {
    // -1 marks an entry not in use; 0 is a real domain with an empty id, so the two must stay
    // distinct.
    int length = -1;
    std::vector<uint8_t> id;
    int subnet = 0, node = 0;
    std::string Text() const { return length > 0 ? HexBytes(id.data(), id.size(), "") : ""; }
    // An unused entry matches nothing, not even another unused one, whereas two zero-length
    // domains do match.
    bool Same(const Domain& o) const { return length >= 0 && length == o.length && id == o.id; }
};

struct Nv {
    std::string name;
    std::array<uint8_t, 3> config{};
    // The selector is 14 bits, high part first: config bytes 3F BA give 0x3FBA. The two top bits
    // of the first byte are masked off because they are flags, 0x40 being the direction.
    int Selector() const { return ((config[0] & 0x3F) << 8) | config[1]; }
    bool Output() const { return (config[0] & 0x40) != 0; }
};

struct Node {
    NeuronId nid{};
    std::array<uint8_t, 8> pid{};
    std::string location;
    Domain domains[2];
    std::vector<std::array<uint8_t, 5>> addresses;
    std::vector<Nv> nvs;
    int state = 0;

    // A first byte of 0x80 or more means a binary program id, shown as the hex of bytes 3 to 6;
    // otherwise the id is text that ends at its first zero byte.
    std::string DisplayName() const
    {
        std::string text;
        if (pid[0] >= 0x80)
            text = HexBytes(pid.data() + 3, 4, "");
        else
            for (uint8_t c : pid)
                if (c)
                    text += static_cast<char>(c);
                else
                    break;
        if (!location.empty()) {
            // Pads short names to eight characters so that the location brackets line up; the max
            // keeps longer text from being cut.
            text.resize(std::max<size_t>(text.size(), 8), ' ');
            text += " [" + location + "]";
        }
        return text;
    }
};

// Plays the PC side over the rig's channel: Scan finds the ids, Upload reads one node through
// Request and Read. It holds the rig by reference, so the rig must outlive it.
class CUploader {
public:
    explicit CUploader(CChannelRig& rig) : m_rig(rig) {}

    // Returns the last response with its code still in front, so data starts at index 1. Needs at
    // least one byte of data, since the expected answer code is worked out from the request code.
    std::optional<std::vector<uint8_t>> Request(const NeuronId& nid, const std::vector<uint8_t>& data)
    {
        const auto o = m_rig.Transact(ById(nid, data, 3, 0));
        // Success codes lie 0x40 below requests from 0x60 up and 0x20 below the others: 0x6D
        // expects 0x2D, 0x51 expects 0x31. A failure code such as 0x0D differs and so yields
        // nullopt.
        const uint8_t expected = data[0] >= 0x60 ? data[0] - 0x40 : data[0] - 0x20;
        if (o.completion != 1 || o.responses.empty() || o.responses.back()[0] != expected)
            return std::nullopt;
        return o.responses.back();
    }

    // Read Memory or Query SNVT in 16-byte chunks.
    std::optional<std::vector<uint8_t>> Read(const NeuronId& nid, int mode, uint32_t address, uint32_t count,
                                             bool querySnvt = false)
    {
        std::vector<uint8_t> out;
        // A count of 30 becomes requests for 16 and 14 bytes. One failed or short chunk discards
        // the whole read, so callers never see partial data; a count of 0 sends nothing and
        // returns an empty vector.
        for (uint32_t pos = 0; pos < count; pos += 16) {
            const uint8_t n = static_cast<uint8_t>(std::min<uint32_t>(16, count - pos));
            const uint32_t a = address + pos;
            // Query SNVT has no mode byte, so the mode argument is ignored in that case.
            std::vector<uint8_t> req =
                querySnvt ? std::vector<uint8_t>{0x72, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), n}
                          : std::vector<uint8_t>{0x6D, static_cast<uint8_t>(mode), static_cast<uint8_t>(a >> 8),
                                                 static_cast<uint8_t>(a), n};
            auto r = Request(nid, req);
            if (!r || r->size() != 1u + n)
                return std::nullopt;
            out.insert(out.end(), r->begin() + 1, r->end());
        }
        return out;
    }

    // Repeatedly asks for any node that still responds, notes its id and silences it, so that the
    // next round brings out another. Ids come back in the order of discovery, which callers should
    // not rely on.
    std::vector<NeuronId> Scan()
    {
        std::vector<NeuronId> found;
        // One node can turn up both as an answer and as a heard id, so duplicates are dropped
        // here.
        auto add = [&](const NeuronId& id) {
            if (std::find(found.begin(), found.end(), id) == found.end())
                found.push_back(id);
        };
        // Respond to Query on, for all nodes: without it a node silenced earlier would stay hidden
        // from the queries below.
        EXPECT_EQ(m_rig.Transact(BroadcastRequest("62 01", 1)).completion, 1);
        int selector = 1;
        for (int round = 0; round < 60; ++round) {
            const auto o = m_rig.Transact(BroadcastRequest(selector == 1 ? "61 01" : "61 02", 3));
            EXPECT_NE(o.completion, 0);
            // Completion 2 means this selector has no more takers. The first time it switches the
            // query from 61 01 to 61 02, the second time the scan is done.
            if (o.completion == 2) {
                if (selector == 2)
                    return found;
                selector = 2;
                continue;
            }
            // A usable Query ID answer is 15 bytes: the code 0x21, six id bytes and eight of
            // program id. Anything else costs one of the 60 rounds and is asked again.
            if (o.responses.empty() || o.responses.back()[0] != 0x21 || o.responses.back().size() != 15)
                continue;
            NeuronId id;
            std::copy(o.responses.back().begin() + 1, o.responses.back().begin() + 7, id.begin());
            add(id);
            // Respond to Query off for this node; left on, it could answer the following rounds
            // again and the scan would not get to an end.
            EXPECT_EQ(m_rig.Transact(ById(id, {0x62, 0x00}, 2, 1, 0x43, 0x05)).completion, 1);
            // Several nodes may answer one broadcast, and the channel hands over the ids it heard
            // besides. Each is recorded and silenced too, and since those transactions take time,
            // the list is fetched again until it comes back empty.
            for (auto heard = m_rig.channel->TakeHeardIds(50); !heard.empty(); heard = m_rig.channel->TakeHeardIds(50))
                for (const auto& h : heard)
                    if (h != id) {
                        add(h);
                        m_rig.Transact(ById(h, {0x62, 0x00}, 2, 1, 0x43, 0x05));
                    }
        }
        ADD_FAILURE() << "the scan does not end";
        return found;
    }

    // Reads a node in dependent steps, since the read-only data decides the size and place of the
    // later tables. A failed step returns what was gathered so far, leaving the remaining fields
    // at their defaults.
    Node Upload(const NeuronId& nid, std::vector<std::string>& report)
    {
        Node n;
        n.nid = nid;
        const std::string idText = HexBytes(nid.data(), 6, "");
        // The read starts at address 6, so index i holds address 6 + i: the NV count at index 4 is
        // address 0x0A, and the SNVT pointer at 5 and 6 is 0x0B and 0x0C.
        const auto ro = Read(nid, 1, 6, 30);
        if (!ro) {
            report.push_back(idText + " RM_ROD failed");
            return n;
        }
        std::copy(ro->begin() + 7, ro->begin() + 15, n.pid.begin());
        // Only six bits hold the count, so it reaches 63 at most; nodes with the pointer 0xFFFF
        // are counted by querying instead.
        const int nvCount = (*ro)[4] & 0x3F;
        const int pSnvt = ((*ro)[5] << 8) | (*ro)[6];
        const bool two = ((*ro)[15] & 0x40) != 0;
        const int addressCount = (*ro)[16] >> 4;
        const auto status = Request(nid, {0x51});
        if (!status)
            return n;
        // State is at 11 in the Query Status data, one further on here because the response code
        // is still in front.
        n.state = (*status)[12];
        // Without an application there are no tables to upload. The program id was copied before
        // this point, so the node still has a display name in the report.
        if (n.state == 3) {
            report.push_back(idText + " Node is applicationless");
            return n;
        }
        if (n.state != 4)
            report.push_back(idText + " Node is is not online");
        const auto dom = Read(nid, 2, 0x19, two ? 30 : 15);
        if (!dom)
            return n;
        // Each 15-byte record holds the id at 0 to 5, the subnet at 6, the node at 7 and the id
        // length at 8.
        for (int d = 0; d < 2; ++d) {
            // The upload's image: entry 1 of a one-domain node stays zero (length 0).
            const uint8_t* e = d * 15 < static_cast<int>(dom->size()) ? dom->data() + d * 15 : nullptr;
            const int len = e ? e[8] : 0;
            // Only 255 is above 254; it marks an entry not in use and becomes -1, so that Same
            // refuses it.
            n.domains[d].length = len > 254 ? -1 : len;
            if (e && len > 0 && len <= 6)
                n.domains[d].id.assign(e, e + len);
            n.domains[d].subnet = e ? e[6] : 0;
            n.domains[d].node = e ? e[7] & 0x7F : 0;
        }
        const auto loc = Read(nid, 2, 2, 6);
        if (!loc)
            return n;
        for (uint8_t c : *loc)
            if (c)
                n.location += static_cast<char>(c);
            else
                break;
        // The address table follows the domain table directly: 0x19 plus one 15-byte record is
        // 0x28, plus two is 0x37.
        const uint32_t at = two ? 0x37 : 0x28;
        const auto table = Read(nid, 2, at, 5u * static_cast<uint32_t>(addressCount));
        if (!table)
            return n;
        for (int i = 0; i < addressCount; ++i) {
            std::array<uint8_t, 5> e{};
            std::copy(table->begin() + 5 * i, table->begin() + 5 * i + 5, e.begin());
            n.addresses.push_back(e);
        }
        if (pSnvt == 0xFFFF) {
            // Host-based nodes keep the NV table outside readable memory, so entries are queried
            // one by one until one is refused; 4096 only bounds the loop.
            for (int i = 0; i < 4096; ++i) {
                // 0xFF in the index byte announces a 16-bit index, so 255 itself already needs the
                // long form: 68 FF 00 FF.
                const auto r = Request(nid, i < 255 ? std::vector<uint8_t>{0x68, static_cast<uint8_t>(i)}
                                                    : std::vector<uint8_t>{0x68, 0xFF, static_cast<uint8_t>(i >> 8),
                                                                           static_cast<uint8_t>(i)});
                if (!r)
                    break;
                Nv nv;
                std::copy(r->begin() + 1, r->begin() + 4, nv.config.begin());
                n.nvs.push_back(nv);
            }
        } else if (nvCount > 0) {
            // The NV table starts where the address table ends, at three bytes an entry: with one
            // domain and 15 addresses that is 0x28 + 75 = 0x73.
            const auto cfg =
                Read(nid, 2, at + 5u * static_cast<uint32_t>(addressCount), 3u * static_cast<uint32_t>(nvCount));
            if (!cfg)
                return n;
            for (int i = 0; i < nvCount; ++i) {
                Nv nv;
                std::copy(cfg->begin() + 3 * i, cfg->begin() + 3 * i + 3, nv.config.begin());
                n.nvs.push_back(nv);
            }
        }
        // Placeholder names by index, padded to the same width below 100; ReadNames replaces those
        // for which the node supplies a name.
        for (size_t i = 0; i < n.nvs.size(); ++i)
            n.nvs[i].name = (i < 10 ? "< " : "<") + std::to_string(i) + ">";
        if (pSnvt != 0)
            ReadNames(n, pSnvt);
        return n;
    }

private:
    // Returns void because the ASSERT macros need it. A failed one leaves only this method, and
    // Upload still returns the node with its placeholder names.
    void ReadNames(Node& n, int pSnvt)
    {
        const bool host = pSnvt == 0xFFFF;
        // Offsets are relative to the start of the SNVT data. Query SNVT takes them as they are,
        // while a memory read needs the pointer added.
        auto read = [&](uint32_t offset, uint32_t count) {
            return host ? Read(n.nid, 0, offset, count, true)
                        : Read(n.nid, 0, static_cast<uint32_t>(pSnvt) + offset, count);
        };
        const auto head = read(0, 17);
        ASSERT_TRUE(head);
        const int total = ((*head)[0] << 8) | (*head)[1];
        const int count = (*head)[2];
        // Version 0 has a five-byte header, later ones six. A version 1 header with 70 descriptors
        // puts these at offset 6 and the documentation at 6 + 140 = 146.
        const int h = (*head)[3] == 0 ? 5 : 6;
        const auto desc = read(static_cast<uint32_t>(h), 2u * static_cast<uint32_t>(count));
        ASSERT_TRUE(desc);
        const int docLength = total - h - 2 * count;
        ASSERT_GT(docLength, 0);
        const auto doc = read(static_cast<uint32_t>(h + 2 * count), static_cast<uint32_t>(docLength));
        ASSERT_TRUE(doc);
        // Steps over the node's own documentation string and its terminating zero to the first
        // extension record.
        size_t pos = std::find(doc->begin(), doc->end(), 0) - doc->begin() + 1;
        int described = 0, element = -1;
        // Two counters run side by side: i over the NVs and described over the descriptors. An
        // array has one descriptor and one record for all its elements, so described and pos wait
        // until its last element is done.
        for (size_t i = 0; described < count && i < n.nvs.size(); ++i) {
            const bool ext = ((*desc)[2 * described] & 0x80) != 0;
            size_t p = pos;
            std::string name;
            int arrayCount = 0;
            // The mask tells which fields follow, in this fixed order. Fields not wanted must
            // still be stepped over, or the next record would be read from the wrong place.
            if (ext && p < doc->size()) {
                const uint8_t mask = (*doc)[p++];
                if (mask & 0x80)
                    ++p;
                if (mask & 0x40)
                    ++p;
                if (mask & 0x20) {
                    while (p < doc->size() && (*doc)[p])
                        name += static_cast<char>((*doc)[p++]);
                    ++p;
                }
                if (mask & 0x10) {
                    while (p < doc->size() && (*doc)[p])
                        ++p;
                    ++p;
                }
                if (mask & 0x08) {
                    arrayCount = ((*doc)[p] << 8) | (*doc)[p + 1];
                    p += 2;
                }
            }
            // Entered only at an array's first element; inside the array, element is already 0 or
            // more and must not be reset.
            if (element < 0 && arrayCount > 0)
                element = 0;
            if (!name.empty())
                n.nvs[i].name = name + (element >= 0 ? "[" + std::to_string(element) + "]" : "");
            // With a count of 2, the first NV is named [0] and element becomes 1; the same record
            // is parsed again for the next NV, named [1], and element returns to -1, which
            // releases the descriptor.
            if (element >= 0 && ++element == arrayCount)
                element = -1;
            if (element < 0) {
                ++described;
                pos = p;
            }
        }
    }

    CChannelRig& m_rig;
};

// Makes two passes over the nodes: first states and duplicate addresses, then the bindings of
// output NVs. Node order matters, since a duplicate is reported under the later node.
std::vector<std::string> ConsistencyReport(const std::vector<Node>& nodes)
{
    std::vector<std::string> out{"--- Start Test ---", "Check Subnet/Node\u00b4s ..."};
    std::string nodeHeading, nvHeading;
    // Headings are written late, just before the first finding below them, and then cleared. A
    // node or NV without findings therefore leaves no line, and one with several gets its heading
    // once.
    auto error = [&](const std::string& line) {
        if (!nodeHeading.empty())
            out.push_back(nodeHeading), nodeHeading.clear();
        if (!nvHeading.empty())
            out.push_back(nvHeading), nvHeading.clear();
        out.push_back(line);
    };
    std::map<int, const Node*> keys;
    for (const auto& n : nodes) {
        nodeHeading = "@Neuron: " + n.DisplayName();
        static const std::map<int, std::string> states{{2, "APPL_UNCNFG"},
                                                       {3, "NO_APPL_UNCNFG"},
                                                       {6, "CNFG_OFFLINE"},
                                                       {0x0C, "SOFT_OFFLINE"},
                                                       {0x8C, "CNFG_BYPASS"}};
        // The at() throws for a state missing from the table above, so a new state needs its text
        // there.
        if (n.state != 4)
            error("1Neuron-Status: " + states.at(n.state));
        // The key comes from the first domain entry alone: 1/9 gives 265. The map keeps the first
        // node for each key, and later ones are compared with that one.
        const int key = n.domains[0].subnet * 256 + n.domains[0].node;
        auto f = keys.find(key);
        if (f == keys.end()) {
            keys[key] = &n;
            continue;
        }
        // Equal numbers clash only within a shared domain, so both entries of each node are
        // compared; setting a and b to 2 leaves both loops after one report.
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                if (n.domains[a].Same(f->second->domains[b])) {
                    error("1" + f->second->DisplayName() +
                          " has same Net/Node: " + std::to_string(n.domains[0].subnet) + "/" +
                          std::to_string(n.domains[0].node) + " in Domain: '" + n.domains[a].Text() + "'");
                    a = b = 2;
                }
    }
    out.push_back("Check Connections ...");
    for (const auto& n : nodes) {
        nodeHeading = "@Neuron: " + n.DisplayName();
        for (const auto& nv : n.nvs) {
            if (!nv.Output())
                continue;
            // Selectors with bit 13 set, 0x2000 and up, count as not bound, such as 0x3FBA.
            if (nv.Selector() & 0x2000) {
                error("1Output-NV not bound: " + nv.name);
                continue;
            }
            // The low four bits index the address table; 15 stands for no address, so there is no
            // destination to check.
            const int i = nv.config[2] & 0x0F;
            if (i == 15 || i >= static_cast<int>(n.addresses.size()))
                continue;
            const auto& e = n.addresses[static_cast<size_t>(i)];
            // The top bit of byte 1 chooses which of the sender's two domains the entry uses.
            const Domain& dom = n.domains[e[1] >> 7];
            if (e[0] & 0x80) {
                const int size = e[0] & 0x7F;
                nvHeading = "1Check group: " + std::to_string(e[4]) + "  NV: " + nv.name;
                // found counts matching address entries, while members keeps the first node for
                // each member number. Two nodes claiming one number thus raise the count but show
                // as a single line.
                std::map<int, const Node*> members;
                int found = 0;
                for (const auto& m : nodes)
                    for (const auto& me : m.addresses)
                        if ((me[0] & 0x80) && me[4] == e[4] && m.domains[me[1] >> 7].Same(dom)) {
                            ++found;
                            members.emplace(me[1] & 0x3F, &m);
                        }
                if (found != size) {
                    error("2Group-Size: " + std::to_string(size) + "  found: " + std::to_string(found));
                    for (const auto& [m, who] : members)
                        error(std::string("2Group-Member ") + (m < 10 ? " " : "") + std::to_string(m) + ": " +
                              who->DisplayName());
                }
                // Must be cleared even when nothing was wrong, or the next finding of this node
                // would appear under this NV's heading.
                nvHeading.clear();
            } else if (e[0] == 1) {
                nvHeading = "1Check Net/Node Addressing: " + std::to_string(e[4]) + "/" + std::to_string(e[1] & 0x7F) +
                            " for NV: " + nv.name;
                bool any = false;
                for (const auto& t : nodes)
                    for (const auto& td : t.domains)
                        if (&t != &n && td.subnet == e[4] && td.node == (e[1] & 0x7F) && td.Same(dom)) {
                            any = true;
                            // An NV with the same selector is enough; its direction is not looked
                            // at.
                            const bool has = std::any_of(t.nvs.begin(), t.nvs.end(),
                                                         [&](const Nv& x) { return x.Selector() == nv.Selector(); });
                            if (!has)
                                error("2in Destination-Neuron: " + t.DisplayName() + " Selector not found");
                        }
                if (!any)
                    error("2Destination-Neuron not found" + (dom.Text().empty() ? "" : "; in Domain: " + dom.Text()));
                nvHeading.clear();
            }
        }
    }
    out.push_back("--- End of Test ---");
    return out;
}

TEST(ChannelScan, DemoNetworkScanUploadAndItsDocumentedFaults)
{
    CChannelRig rig;
    CUploader up(rig);
    const auto found = up.Scan();
    ASSERT_EQ(found.size(), 14u);

    std::vector<std::string> uploadReport;
    std::vector<Node> nodes;
    for (const auto& id : found)
        nodes.push_back(up.Upload(id, uploadReport));
    // The upload follows the scan's order, so the lines are sorted before they are compared.
    std::sort(uploadReport.begin(), uploadReport.end());
    EXPECT_EQ(uploadReport,
              (std::vector<std::string>{"070000001001 Node is is not online", "070000002002 Node is applicationless"}));

    // Names from the extension records, array elements included.
    const auto room = std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.nid[5] == 0x9A; });
    ASSERT_NE(room, nodes.end());
    ASSERT_EQ(room->nvs.size(), 4u);
    EXPECT_EQ(room->nvs[3].name, "nviSetpt[1]");
    EXPECT_EQ(room->DisplayName(), "0A040004 [ROOM12]");

    // The report, with the node blocks in node-list order as NETWORK.md describes.
    auto position = [&](uint8_t last) {
        // Gives a node's index in the list by the last byte of its id.
        return std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.nid[5] == last; }) -
               nodes.begin();
    };
    // The clash is reported under whichever node was found second, so the expected text depends on
    // the scan order. In "10C010004" the leading 1 belongs to the report line and the name is
    // 0C010004.
    const bool displayFirst = position(0xB3) < position(0xC4);
    // Keyed by list position, so walking the maps yields the blocks in node order. There is one
    // map per pass, because a node can have findings in both.
    std::map<long, std::vector<std::string>> blocks1, blocks2;
    blocks1[std::max(position(0xB3), position(0xC4))] =
        displayFirst ? std::vector<std::string>{"@Neuron: 01020004 [HALL2]",
                                                "10C010004 [HALL2] has same Net/Node: 1/9 in Domain: '2A'"}
                     : std::vector<std::string>{"@Neuron: 0C010004 [HALL2]",
                                                "101020004 [HALL2] has same Net/Node: 1/9 in Domain: '2A'"};
    blocks1[std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.nid[4] == 0x10; }) - nodes.begin()] =
        {"@Neuron: 06000A04", "1Neuron-Status: APPL_UNCNFG"};
    blocks1[std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.nid[4] == 0x20; }) - nodes.begin()] =
        {"@Neuron: 00000004", "1Neuron-Status: NO_APPL_UNCNFG"};
    // Three separate faults on one node: a group of 4 with only members 0 to 2 present, a
    // destination 2/7 that no node has, and an output left unbound.
    blocks2[std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.nid[0] == 5 && n.nid[5] == 1; }) -
            nodes.begin()] = {"@Neuron: 30010004 [ROOF]",
                              "1Check group: 5  NV: nvoSupplyTemp",
                              "2Group-Size: 4  found: 3",
                              "2Group-Member  0: 30010004 [ROOF]",
                              "2Group-Member  1: 30020004 [OFF101]",
                              "2Group-Member  2: 30020004 [OFF102]",
                              "1Check Net/Node Addressing: 2/7 for NV: nvoFanSpeed",
                              "2Destination-Neuron not found; in Domain: 2A",
                              "1Output-NV not bound: nvoAlarm"};
    // The unconfigured node appears again here, since Upload goes on reading its tables for any
    // state but 3.
    blocks2[std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.nid[4] == 0x10; }) - nodes.begin()] =
        {"@Neuron: 06000A04", "1Output-NV not bound: nvoOccupancy"};
    std::vector<std::string> expected{"--- Start Test ---", "Check Subnet/Node\u00b4s ..."};
    for (const auto& [pos, lines] : blocks1)
        expected.insert(expected.end(), lines.begin(), lines.end());
    expected.push_back("Check Connections ...");
    for (const auto& [pos, lines] : blocks2)
        expected.insert(expected.end(), lines.begin(), lines.end());
    expected.push_back("--- End of Test ---");
    // Compares the complete report, so an extra, missing or reordered line fails the test.
    EXPECT_EQ(ConsistencyReport(nodes), expected);
}

}  // namespace
}  // namespace kuvsim
