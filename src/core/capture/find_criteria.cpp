/*
 * Tests packets against the switched-on search criteria and walks a capture for the first one that
 * fits. FindFromCursor calls MatchesFindCriteria per packet, which feeds the outcome of each
 * ticked criterion to a CHitCounter until the counter has decided. Criteria read from the packet
 * itself come first, those that need the node list last. Text patterns must have gone through
 * LowerTexts beforehand, because only the searched text is lowered during the comparison.
 */
#include "core/capture/find_criteria.h"

#include "core/base/my_list.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
#include "core/base/text_util.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Counts met criteria against the number needed; with logical AND a criterion that is
// not met ends the test.
class CHitCounter {
public:
    explicit CHitCounter(int needed, bool logicalAnd) : m_needed(needed), m_and(logicalAnd) {}
    // True when the test is decided (matched() or failed()).
    bool Add(bool met)
    {
        // With OR the needed count is 1, so the first hit decides and a miss decides nothing. With
        // AND and three criteria, the third hit gives a match, while a miss at any point fails the
        // test at once.
        if (met) {
            ++m_hits;
            if (m_hits == m_needed)
                m_matched = true;
        } else if (m_and) {
            m_failed = true;
        }
        return m_matched || m_failed;
    }
    bool Matched() const { return m_matched; }
    bool Complete() const { return m_hits == m_needed; }

private:
    int m_needed;
    bool m_and;
    int m_hits = 0;
    bool m_matched = false;
    bool m_failed = false;
};

}  // namespace

bool FindCriteria::IsDefined() const
{
    if (m_findSourceNode || m_findDestNode || m_findSourceSubnet || m_findDestSubnet || m_findDestGroup ||
        m_findCrcError)
        return true;
    return (m_findHexData && !m_hexData.empty()) || (m_findLocation && !m_location.empty()) ||
           (m_findNvName && !m_nvName.empty()) || (m_findProgramId && !m_programId.empty());
}

void FindCriteria::LowerTexts()
{
    // Without this step a typed "AB" would never be found, since ContainsNoCase and the hex
    // comparison lower only the packet's side.
    m_hexData = Lower(m_hexData);
    m_location = Lower(m_location);
    m_nvName = Lower(m_nvName);
    m_programId = Lower(m_programId);
}

const char* FindCriteria::UntickedTypedText(const FindCriteria& before) const
{
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const struct {
        const std::string& text;
        const std::string& was;
        bool ticked;
        const char* label;
    } fields[] = {
        {m_hexData, before.m_hexData, m_findHexData, "Find Hex Data"},
        {m_programId, before.m_programId, m_findProgramId, "Find Prog ID"},
        {m_nvName, before.m_nvName, m_findNvName, "Find NV Name"},
        {m_location, before.m_location, m_findLocation, "Find Location"},
    };
    // The order of the table decides which label is returned when several texts qualify. Both
    // sides are lowered because before may already have passed through LowerTexts, and a mere
    // change of case is not new typing.
    for (const auto& f : fields)
        if (!f.ticked && !f.text.empty() && lower(f.text) != lower(f.was))
            return f.label;
    return nullptr;
}

bool ContainsNoCase(const std::string& text, const std::string& pattern)
{
    return Lower(text).find(pattern) != std::string::npos;
}

bool MatchesFindCriteria(const FindCriteria& c, const CLON_Packet& packet, const INodeLookup* nodes, bool nodeListEmpty)
{
    // With AND the needed count is the number of ticked boxes, for example 2 for source node and
    // location; with OR one hit is enough. The CRC criterion is not counted.
    int needed = 1;
    if (c.m_logicalAnd) {
        needed = 0;
        for (bool on : {c.m_findSourceNode, c.m_findDestNode, c.m_findSourceSubnet, c.m_findDestSubnet,
                        c.m_findDestGroup, c.m_findHexData, c.m_findLocation, c.m_findNvName, c.m_findProgramId})
            needed += on ? 1 : 0;
    }
    // A bad packet matches on its own, even with AND and whatever the other criteria say.
    if (c.m_findCrcError && packet.IsBad())
        return true;

    CHitCounter hits(needed, c.m_logicalAnd);
    // The && keeps an unticked criterion away from Add, where it would count as a miss and fail an
    // AND search. Once Add returns true, Matched() tells whether the decision was a match or a
    // failure. The criteria below follow the same pattern.
    if (c.m_findSourceNode && hits.Add(packet.GetNode(kWhichSource) == c.m_sourceNode))
        return hits.Matched();
    if (c.m_findDestNode && hits.Add(packet.GetNode(kWhichDestination) == c.m_destNode))
        return hits.Matched();
    if (c.m_findSourceSubnet && hits.Add(packet.GetSubnet(kWhichSource) == c.m_sourceSubnet))
        return hits.Matched();
    if (c.m_findDestSubnet && hits.Add(packet.GetSubnet(kWhichDestination) == c.m_destSubnet))
        return hits.Matched();
    if (c.m_findDestGroup && hits.Add(packet.GetGroup() == c.m_destGroup))
        return hits.Matched();
    if (c.m_findHexData) {
        bool met = false;
        // A packet without data counts as a miss rather than being skipped, so it fails an AND
        // search.
        if (packet.GetDataLength() > 0 && packet.GetDataPos() >= 0 && packet.GetData()) {
            const std::string hex = Lower(BytesToHex(packet.GetData(), packet.GetDataLength()));
            met = hex.find(c.m_hexData) != std::string::npos;
        }
        if (hits.Add(met))
            return hits.Matched();
    }
    // Ticked node criteria were counted in needed but cannot be tested here, so an AND search that
    // includes one does not match: source node plus location gives 1 hit of 2.
    if (nodeListEmpty || !nodes)
        return hits.Complete();

    const CNeuron* source = packet.FindNode(kWhichSource, nodes);
    const CNeuron* dest = packet.FindNode(kWhichDestination, nodes);
    // One of the two end nodes is enough, and an unknown node is passed over.
    const auto either = [&](auto text, const std::string& pattern) {
        return (source && ContainsNoCase(text(*source), pattern)) || (dest && ContainsNoCase(text(*dest), pattern));
    };
    if (c.m_findProgramId && hits.Add(either([](const CNeuron& n) { return n.GetProgramIdText(); }, c.m_programId)))
        return hits.Matched();
    if (c.m_findLocation && hits.Add(either([](const CNeuron& n) { return n.GetLocationText(); }, c.m_location)))
        return hits.Matched();
    if (c.m_findNvName) {
        // This is the last criterion, so without a node to ask there is nothing left that could
        // still produce a match.
        if (!source && !dest)
            return false;
        bool met = false;
        const uint8_t* data = packet.GetData();
        // Only messages with the top bit set carry a network variable selector, which is the low 6
        // bits of the first byte followed by the second byte. Bytes 0x81 0x23 give 0x123, and so
        // do 0xC1 0x23, because the mask drops the top two bits.
        if (packet.GetDataPos() >= 0 && data && packet.GetDataLength() >= 2 && data[0] >= 0x80) {
            const int selector = ((data[0] & 0x3F) << 8) + data[1];
            for (const CNeuron* node : {source, dest}) {
                const CNetVar* nv = node ? node->FindNetVarBySelector(selector) : nullptr;
                if (nv && ContainsNoCase(nv->GetName(), c.m_nvName)) {
                    met = true;
                    break;
                }
            }
        }
        if (hits.Add(met))
            return hits.Matched();
    }
    return false;
}

int FindFromCursor(const FindCriteria& criteria, const CmyList<CLON_Packet>& packets, int cursor,
                   const INodeLookup* nodes, bool nodeListEmpty)
{
    const int count = static_cast<int>(packets.GetCount());
    if (count == 0)
        return -1;
    // The packet at the cursor is tested too, so a caller that wants the next hit must move the
    // cursor first. Forward, a cursor of -5 starts at 0, while one at or past the end enters no
    // loop and gives -1. Backward with 10 packets, a cursor of 25 starts at 9.
    if (!criteria.m_backward) {
        for (int i = std::max(cursor, 0); i < count; ++i) {
            if (MatchesFindCriteria(criteria, *packets.GetAt(static_cast<size_t>(i)), nodes, nodeListEmpty))
                return i;
        }
    } else {
        for (int i = std::min(cursor, count - 1); i > -1; --i) {
            if (MatchesFindCriteria(criteria, *packets.GetAt(static_cast<size_t>(i)), nodes, nodeListEmpty))
                return i;
        }
    }
    return -1;
}
