#include "core/base/clock.h"

#include <chrono>
#include <thread>

uint32_t CSystemClock::TickMs() const
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t CSystemClock::Now() const
{
    return static_cast<int64_t>(std::time(nullptr));
}

std::tm CSystemClock::ToLocalTime(int64_t t) const
{
    std::tm tm{};
    const time_t tt = static_cast<time_t>(t);
    localtime_r(&tt, &tm);
    return tm;
}

void CSystemClock::SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

CTestClock::CTestClock()
{
    SetLocalTime(2012, 3, 2, 14, 5, 9);
}

void CTestClock::SetLocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    m_now = static_cast<int64_t>(timegm(&tm));
}

uint32_t CTestClock::TickMs() const
{
    return CSystemClock().TickMs() + m_tickOffset;
}

std::tm CTestClock::ToLocalTime(int64_t t) const
{
    std::tm tm{};
    const time_t tt = static_cast<time_t>(t);
    gmtime_r(&tt, &tm);
    return tm;
}

void CTestClock::SleepMs(uint32_t ms)
{
    if (m_virtualSleep)
        m_tickOffset += ms;
    else
        CSystemClock().SleepMs(ms);
}
