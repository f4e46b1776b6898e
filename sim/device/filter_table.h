#pragma once
// The analyzer's filter table and the fixed match layout every frame is compared in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kuvsim {

// Positions of the match layout (see sim/README.md for the full table).
enum : size_t {
    kMatchLineStatus = 0,   // flags byte of the record: quality bits 5-4, bad-frame bits 1-0
    kMatchFrameStatus = 1,  // bit 7 priority, bit 6 failed or retried transaction, bits 5-0 backlog
    kMatchNpdu = 2,
    kMatchSrcSubnet = 3,
    kMatchSrcNode = 4,
    kMatchDst = 5,      // 5-11: destination address, by address format
    kMatchDomain = 12,  // 12-17
    kMatchPduHeader = 18,
    kMatchLayer2 = 19,  // the layer-2 header byte as sent
    kMatchMemberLength = 20,
    kMatchMemberList = 21,  // 21-27: first 7 bytes of a reminder's member list
    kMatchData = 28,        // APDU (or authentication body) from here on
};

// Lays out one frame (layer-2 header onward, no CRC). A truncated frame fills what it has;
// the layout is at least kMatchData bytes long.
std::vector<uint8_t> BuildMatchLayout(const uint8_t* frame, size_t count, uint8_t lineStatus, bool failedTransaction);

struct MatchTriple {
    uint8_t position = 0;
    uint8_t mask = 0;
    uint8_t value = 0;
};

// Action bits of an entry (low three bits of its flags byte); 0 is Ignore.
enum : uint8_t { kActionShow = 0x01, kActionTrigger = 0x02, kActionPunchOut = 0x04 };
constexpr uint8_t kConditionUnequal = 0x80;

struct FilterEntry {
    uint8_t flags = 0;
    std::vector<MatchTriple> triples;
    uint8_t Action() const { return flags & 0x07; }
    bool Unequal() const { return (flags & kConditionUnequal) != 0; }
    // Every triple holds; a triple on a position past the layout holds only with mask 0.
    bool Matches(const std::vector<uint8_t>& layout) const;
    // Matches, inverted for "unequal".
    bool Fires(const std::vector<uint8_t>& layout) const { return Matches(layout) != Unequal(); }
};

struct FilterVerdict {
    bool record = true;    // Show and Ignore keep the frame
    bool trigger = false;  // a Trigger entry fires, whether or not the frame is kept
    bool punchOut = false;
};

class CFilterTable {
public:
    static constexpr size_t kMaxEntries = 64;

    // The data bytes of a filter command: empty clears the table; otherwise flags, triple
    // count, triples. False (table unchanged) when the bytes do not add up or the table is full.
    bool Apply(const std::vector<uint8_t>& data);
    void Clear() { m_entries.clear(); }
    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    bool HasTrigger() const;
    const std::vector<FilterEntry>& Entries() const { return m_entries; }

    FilterVerdict Evaluate(const std::vector<uint8_t>& layout) const;

private:
    std::vector<FilterEntry> m_entries;
};

}  // namespace kuvsim
