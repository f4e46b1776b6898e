#pragma once
// Time sources of the system: a steady millisecond tick, the calendar time and the local
// time of day. Production code uses CSystemClock; tests set the time with CTestClock.

#include <cstdint>
#include <ctime>

class CClock {
public:
    virtual ~CClock() = default;

    // Steady millisecond tick; wraps at 2^32 like the tick counter it replaces.
    virtual uint32_t TickMs() const = 0;
    // Calendar time: seconds since 1 January 1970, 00:00 UTC.
    virtual int64_t Now() const = 0;
    // A calendar time as local broken-down time.
    virtual std::tm ToLocalTime(int64_t t) const = 0;
    // Blocks for ms milliseconds (a test clock may only advance its tick).
    virtual void SleepMs(uint32_t ms) = 0;

    std::tm LocalTime() const { return ToLocalTime(Now()); }
};

class CSystemClock : public CClock {
public:
    uint32_t TickMs() const override;
    int64_t Now() const override;
    std::tm ToLocalTime(int64_t t) const override;
    void SleepMs(uint32_t ms) override;
};

// A clock for tests. Local time is UTC here, so a test fixes the time of day with
// SetLocalTime regardless of the machine's time zone. The tick follows the steady clock
// plus an offset that AdvanceTicks moves on, so real deadlines still expire.
class CTestClock : public CClock {
public:
    CTestClock();

    void SetNow(int64_t t) { m_now = t; }
    // month 1-12, day 1-31
    void SetLocalTime(int year, int month, int day, int hour, int minute, int second);
    void AdvanceTicks(uint32_t ms) { m_tickOffset += ms; }
    // When set, SleepMs only advances the tick instead of sleeping.
    void SetVirtualSleep(bool on) { m_virtualSleep = on; }

    uint32_t TickMs() const override;
    int64_t Now() const override { return m_now; }
    std::tm ToLocalTime(int64_t t) const override;
    void SleepMs(uint32_t ms) override;

private:
    int64_t m_now = 0;
    uint32_t m_tickOffset = 0;
    bool m_virtualSleep = false;
};
