#include "sim/device/filter_table.h"

#include <algorithm>

namespace kuvsim {

std::vector<uint8_t> BuildMatchLayout(const uint8_t* frame, size_t count, uint8_t lineStatus, bool failedTransaction)
{
    std::vector<uint8_t> layout(kMatchData, 0);
    layout[kMatchLineStatus] = lineStatus;
    layout[kMatchFrameStatus] = failedTransaction ? 0x40 : 0x00;
    if (count == 0 || frame == nullptr)
        return layout;

    const uint8_t l2 = frame[0];
    layout[kMatchFrameStatus] |= static_cast<uint8_t>(l2 & 0xBF);
    layout[kMatchLayer2] = l2;

    size_t pos = 1;
    // Copies up to n bytes of the frame to the layout at 'at'; false when the frame ran out.
    auto copy = [&](size_t at, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (pos >= count)
                return false;
            if (at + i < kMatchData)
                layout[at + i] = frame[pos];
            ++pos;
        }
        return true;
    };

    if (!copy(kMatchNpdu, 1))
        return layout;
    const uint8_t npdu = layout[kMatchNpdu];
    if (!copy(kMatchSrcSubnet, 2))
        return layout;

    size_t dstLength = 1;
    switch ((npdu >> 2) & 0x03) {
    case 0: dstLength = 1; break;                                       // broadcast subnet
    case 1: dstLength = 1; break;                                       // group
    case 2: dstLength = (layout[kMatchSrcNode] & 0x80) ? 2 : 4; break;  // subnet/node or group ack
    case 3: dstLength = 7; break;                                       // subnet + Neuron ID
    }
    if (!copy(kMatchDst, dstLength))
        return layout;

    static const size_t kDomainLengths[4] = {0, 1, 3, 6};
    if (!copy(kMatchDomain, kDomainLengths[npdu & 0x03]))
        return layout;

    const unsigned pduFormat = (npdu >> 4) & 0x03;
    if (pduFormat != 3) {
        if (!copy(kMatchPduHeader, 1))
            return layout;
        const unsigned type = (layout[kMatchPduHeader] >> 4) & 0x07;
        if (pduFormat != 2 && (type == 4 || type == 5)) {
            if (!copy(kMatchMemberLength, 1))
                return layout;
            const size_t listLength = layout[kMatchMemberLength] & 0x0F;
            if (!copy(kMatchMemberList, listLength))  // bytes past 7 are skipped, not laid out
                return layout;
        }
    }
    layout.insert(layout.end(), frame + pos, frame + count);
    return layout;
}

bool FilterEntry::Matches(const std::vector<uint8_t>& layout) const
{
    for (const MatchTriple& t : triples) {
        if (t.mask == 0)
            continue;
        if (t.position >= layout.size())
            return false;
        if ((layout[t.position] & t.mask) != (t.value & t.mask))
            return false;
    }
    return true;
}

bool CFilterTable::Apply(const std::vector<uint8_t>& data)
{
    if (data.empty()) {
        m_entries.clear();
        return true;
    }
    if (data.size() < 2)
        return false;
    const size_t tripleCount = data[1];
    if (data.size() != 2 + 3 * tripleCount)
        return false;
    if (m_entries.size() >= kMaxEntries)
        return false;
    FilterEntry entry;
    entry.flags = data[0];
    for (size_t i = 0; i < tripleCount; ++i) {
        const size_t at = 2 + 3 * i;
        entry.triples.push_back(MatchTriple{data[at], data[at + 1], data[at + 2]});
    }
    m_entries.push_back(std::move(entry));
    return true;
}

bool CFilterTable::HasTrigger() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const FilterEntry& e) { return (e.Action() & kActionTrigger) != 0; });
}

FilterVerdict CFilterTable::Evaluate(const std::vector<uint8_t>& layout) const
{
    FilterVerdict verdict;
    bool anyShow = false;
    bool shown = false;
    bool ignored = false;
    for (const FilterEntry& e : m_entries) {
        const uint8_t action = e.Action();
        const bool fires = e.Fires(layout);
        if (action == 0) {
            ignored = ignored || fires;
            continue;
        }
        if (action & kActionShow) {
            anyShow = true;
            shown = shown || fires;
        }
        if (fires && (action & kActionTrigger))
            verdict.trigger = true;
        if (fires && (action & kActionPunchOut))
            verdict.punchOut = true;
    }
    verdict.record = !ignored && (!anyShow || shown);
    // A trigger condition counts on every frame; a punch-out mark needs a record to go on.
    if (!verdict.record)
        verdict.punchOut = false;
    return verdict;
}

}  // namespace kuvsim
