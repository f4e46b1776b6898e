#include "sim/device/recorder.h"

#include <algorithm>

namespace kuvsim {

namespace {
constexpr uint64_t kTimerMask = (uint64_t{1} << 48) - 1;
}

CRecorder::CRecorder(uint16_t tickNum, uint16_t tickDen, size_t capacity)
    : m_tickNum(tickNum ? tickNum : 1), m_tickDen(tickDen ? tickDen : 1),
      m_capacity(std::clamp<size_t>(capacity, 1, 65535))
{}

uint64_t CRecorder::TicksAt(uint64_t nowUs) const
{
    const uint64_t elapsed = nowUs > m_originUs ? nowUs - m_originUs : 0;
    // Split so that elapsed * num cannot overflow for any realistic run time.
    const uint64_t perSecondDen = uint64_t{m_tickDen} * 1000;
    const uint64_t whole = elapsed / perSecondDen;
    const uint64_t rest = elapsed % perSecondDen;
    const uint64_t ticks = whole * m_tickNum + rest * m_tickNum / perSecondDen;
    return (m_originTicks + ticks) & kTimerMask;
}

void CRecorder::Start(uint8_t mode, uint16_t occurrences, uint16_t postTrigger, uint64_t startTicks, uint64_t nowUs)
{
    m_originUs = nowUs;
    m_originTicks = startTicks & kTimerMask;
    if (mode == 1) {
        m_records.clear();
        m_triggerSequence.reset();
    }
    m_recording = true;
    m_separatorPending = true;
    m_droppedSinceStart = 0;
    m_occurrences = occurrences ? occurrences : 1;
    m_occurrencesSeen = 0;
    m_postTrigger = postTrigger;
    m_postRemaining = 0;
    m_triggerState = m_filters.HasTrigger() ? TriggerState::Armed : TriggerState::None;
}

bool CRecorder::ApplyFilterCommand(const std::vector<uint8_t>& data)
{
    if (!m_filters.Apply(data))
        return false;
    if (m_filters.HasTrigger()) {
        if (m_recording && m_triggerState == TriggerState::None)
            m_triggerState = TriggerState::Armed;
    } else if (m_triggerState == TriggerState::Armed) {
        m_triggerState = TriggerState::None;
    }
    return true;
}

uint8_t CRecorder::FrameFlags(const ChannelFrame& frame)
{
    uint8_t flags = 0;
    switch (frame.lineQuality) {
    case 0: flags = 0x30; break;   // distortion below 10 %
    case 1: flags = 0x10; break;   // below 30 %
    default: flags = 0x00; break;  // 30 % or more
    }
    if (frame.shortFrame)
        flags |= kFlagBadFrame | kFlagTooShort;
    else if (frame.crcError)
        flags |= kFlagBadFrame;
    if (frame.bytes.size() > kMaxRecordedFrame)
        flags |= kFlagBadFrame;
    return flags;
}

void CRecorder::OnFrame(const ChannelFrame& frame)
{
    ++m_counters.framesSeen;
    if (!m_recording || frame.endUs < m_originUs)
        return;

    const uint8_t flags = FrameFlags(frame);
    const size_t frameLength = std::min(frame.bytes.size(), kMaxRecordedFrame);
    const std::vector<uint8_t> layout =
        BuildMatchLayout(frame.bytes.data(), frameLength, flags, frame.failedTransaction);
    const FilterVerdict verdict = m_filters.Evaluate(layout);
    // The trigger counts every frame its entries fire on, kept or not; the trigger frame
    // itself is always recorded.
    const bool triggerFrame =
        m_triggerState == TriggerState::Armed && verdict.trigger && ++m_occurrencesSeen >= m_occurrences;
    if (!verdict.record && !triggerFrame) {
        ++m_counters.framesFiltered;
        return;
    }
    bool stopAfter = false;
    if (triggerFrame) {
        m_triggerState = TriggerState::PostTrigger;
        m_postRemaining = m_postTrigger;
        stopAfter = m_postRemaining == 0;
    }
    if (m_records.size() >= m_capacity) {
        ++m_counters.framesDropped;
        ++m_droppedSinceStart;
        m_separatorPending = true;  // the next record follows a gap
        if (stopAfter) {
            m_triggerState = TriggerState::Done;
            m_recording = false;
        }
        return;
    }
    if (!triggerFrame && m_triggerState == TriggerState::PostTrigger) {
        if (m_postRemaining > 0)
            --m_postRemaining;
        stopAfter = m_postRemaining == 0;
    }

    uint8_t marks = 0;
    if (m_separatorPending) {
        marks |= kMarkSeparator;
        m_separatorPending = false;
    }
    if (verdict.punchOut)
        marks |= kMarkPunchOut;
    if (triggerFrame) {
        marks |= kMarkTrigger;
        m_triggerSequence = m_nextSequence;
    }

    Record record;
    record.sequence = m_nextSequence++;
    const uint64_t ticks = TicksAt(frame.endUs);
    record.bytes.reserve(frameLength + 8);
    for (int shift = 40; shift >= 0; shift -= 8)
        record.bytes.push_back(static_cast<uint8_t>(ticks >> shift));
    record.bytes.push_back(marks);
    record.bytes.insert(record.bytes.end(), frame.bytes.begin(),
                        frame.bytes.begin() + static_cast<std::ptrdiff_t>(frameLength));
    record.bytes.push_back(flags);
    m_records.push_back(std::move(record));
    ++m_packetCounter;
    ++m_counters.framesRecorded;

    if (stopAfter) {
        m_triggerState = TriggerState::Done;
        m_recording = false;
    }
}

std::optional<std::vector<uint8_t>> CRecorder::Fetch()
{
    if (m_records.empty())
        return std::nullopt;
    Record record = std::move(m_records.front());
    m_records.pop_front();
    if (m_triggerSequence && *m_triggerSequence <= record.sequence)
        m_triggerSequence.reset();
    ++m_counters.recordsFetched;
    return std::move(record.bytes);
}

uint16_t CRecorder::PacketsUpToTrigger() const
{
    if (!m_triggerSequence || m_records.empty())
        return 0;
    const uint64_t oldest = m_records.front().sequence;
    if (*m_triggerSequence < oldest)
        return 0;
    return static_cast<uint16_t>(std::min<uint64_t>(*m_triggerSequence - oldest + 1, 65535));
}

std::array<uint8_t, 16> CRecorder::StatusBlock(uint64_t nowUs) const
{
    std::array<uint8_t, 16> s{};
    auto put16 = [&s](size_t at, uint64_t v) {
        const uint16_t w = static_cast<uint16_t>(std::min<uint64_t>(v, 65535));
        s[at] = static_cast<uint8_t>(w >> 8);
        s[at + 1] = static_cast<uint8_t>(w);
    };
    s[0] = m_recording ? 1 : 0;
    s[1] = m_filters.Empty() ? 0 : 1;
    s[2] = static_cast<uint8_t>(m_triggerState);
    s[3] = static_cast<uint8_t>(m_filters.Size());
    put16(4, m_records.size());
    put16(6, PacketsUpToTrigger());
    s[8] = static_cast<uint8_t>(m_packetCounter >> 8);
    s[9] = static_cast<uint8_t>(m_packetCounter);
    put16(10, m_droppedSinceStart);
    const uint64_t ticks = TicksAt(nowUs);
    for (int i = 0; i < 4; ++i)
        s[12 + i] = static_cast<uint8_t>(ticks >> (24 - 8 * i));
    return s;
}

}  // namespace kuvsim
