#pragma once
// The analyzer's recorder: timer, record buffer, marks, trigger and the status block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/channel/channel.h"
#include "sim/device/filter_table.h"

namespace kuvsim {

// Marks in the status byte of a record.
enum : uint8_t { kMarkSeparator = 0x01, kMarkTrigger = 0x02, kMarkPunchOut = 0x04 };
// Flags byte of a record.
enum : uint8_t { kFlagTooShort = 0x01, kFlagBadFrame = 0x02 };

constexpr size_t kMaxRecordedFrame = 500;
constexpr size_t kDefaultBufferCapacity = 65535;

struct RecorderCounters {
    uint64_t framesSeen = 0;  // every frame the channel delivered
    uint64_t framesRecorded = 0;
    uint64_t framesFiltered = 0;  // not recorded because of the filter table
    uint64_t framesDropped = 0;   // not recorded because the buffer was full
    uint64_t recordsFetched = 0;
};

enum class TriggerState : uint8_t { None = 0, Armed = 1, PostTrigger = 2, Done = 3 };

class CRecorder {
public:
    CRecorder(uint16_t tickNum, uint16_t tickDen, size_t capacity = kDefaultBufferCapacity);

    // Analyzer timer (48 bits) at channel time nowUs.
    uint64_t TicksAt(uint64_t nowUs) const;

    // Start command: mode 0 keeps the buffer, 1 empties it.
    void Start(uint8_t mode, uint16_t occurrences, uint16_t postTrigger, uint64_t startTicks, uint64_t nowUs);
    void Stop() { m_recording = false; }
    bool IsRecording() const { return m_recording; }

    void OnFrame(const ChannelFrame& frame);

    // The oldest record, removed from the buffer; nothing when the buffer is empty.
    std::optional<std::vector<uint8_t>> Fetch();
    size_t Waiting() const { return m_records.size(); }
    size_t Capacity() const { return m_capacity; }
    uint16_t PacketsUpToTrigger() const;
    TriggerState Trigger() const { return m_triggerState; }

    std::array<uint8_t, 16> StatusBlock(uint64_t nowUs) const;

    // A filter command's data bytes (empty: clear the table); false when refused. A trigger
    // entry added while recording arms the trigger; clearing the table disarms it.
    bool ApplyFilterCommand(const std::vector<uint8_t>& data);
    const CFilterTable& Filters() const { return m_filters; }
    const RecorderCounters& Counters() const { return m_counters; }

    // Flags byte for a channel frame: line quality in bits 5-4, bad-frame bits 1-0.
    static uint8_t FrameFlags(const ChannelFrame& frame);

private:
    struct Record {
        uint64_t sequence = 0;
        std::vector<uint8_t> bytes;
    };

    uint16_t m_tickNum;
    uint16_t m_tickDen;
    size_t m_capacity;
    uint64_t m_originUs = 0;     // channel time of the last start (0: power-up)
    uint64_t m_originTicks = 0;  // timer value at m_originUs
    bool m_recording = false;
    bool m_separatorPending = false;
    uint16_t m_packetCounter = 0;
    uint64_t m_droppedSinceStart = 0;

    TriggerState m_triggerState = TriggerState::None;
    uint16_t m_occurrences = 1;
    uint16_t m_occurrencesSeen = 0;
    uint16_t m_postTrigger = 0;
    uint16_t m_postRemaining = 0;
    std::optional<uint64_t> m_triggerSequence;

    std::deque<Record> m_records;
    uint64_t m_nextSequence = 0;
    CFilterTable m_filters;
    RecorderCounters m_counters;
};

}  // namespace kuvsim
