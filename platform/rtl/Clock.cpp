/*
 * Holds the one clock that the program asks for the time and lets callers replace it. The pointer
 * to it starts as a SystemClock on first use, and a mutex guards each read and swap of it.
 * setClock and ScopedClock both go through swapClock, which hands back the clock it replaced so
 * that a scope can restore it.
 */
#include "platform/rtl/Clock.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace mv {

namespace {

std::mutex &clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Clock> &currentClock()
{
    static std::shared_ptr<Clock> current = std::make_shared<SystemClock>();
    return current;
}

std::shared_ptr<Clock> swapClock(std::shared_ptr<Clock> next)
{
    if (!next)
        next = std::make_shared<SystemClock>();
    std::lock_guard<std::mutex> lock(clockMutex());
    std::shared_ptr<Clock> previous = std::move(currentClock());
    currentClock() = std::move(next);
    return previous;
}

} // namespace

Clock::~Clock() = default;

WallClockTime Clock::wallClockNow() const
{
    const QDateTime at = now();
    return {at.date(), at.time()};
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

WallClockTime SystemClock::wallClockNow() const
{
    // QDateTime::currentDateTime() re-reads the zone (tzset) on every call; within one second of UTC the
    // local time only moves on with it, so the zone is asked once per second and thread.
    struct Second {
        int64_t utc = INT64_MIN;
        QDate date;
        int secondOfDay = 0;
    };
    thread_local Second cached;
    const int64_t msecs = QDateTime::currentMSecsSinceEpoch();
    // Rounds down for times before 1970 too: -1 ms gives second -1 and millisecond 999, where
    // plain division would give second 0 and millisecond -1.
    const int64_t utc = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    const int msecOfSecond = int(msecs - utc * 1000);
    if (utc != cached.utc) {
        const time_t seconds = time_t(utc);
        tm local{};
        // localtime_r need not read the zone setting again by itself.
        tzset();
        if (!localtime_r(&seconds, &local)) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(msecs);
            return {at.date(), at.time()};
        }
        cached.utc = utc;
        cached.date = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        // A leap second (60) counts as the last second of its minute.
        cached.secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
    }
    return {cached.date, QTime::fromMSecsSinceStartOfDay(cached.secondOfDay * 1000 + msecOfSecond)};
}

// The lock covers only the lookup. The reference does not keep the clock alive, so do not hold it
// across setClock or the end of a ScopedClock.
const Clock &clock()
{
    std::lock_guard<std::mutex> lock(clockMutex());
    return *currentClock();
}

void setClock(std::shared_ptr<Clock> clock)
{
    swapClock(std::move(clock));
}

ScopedClock::ScopedClock(const QDateTime &at) : m_clock(std::make_shared<FixedClock>(at))
{
    m_previous = swapClock(m_clock);
}

// Nested scopes must end innermost first, since each puts back the clock it found.
ScopedClock::~ScopedClock()
{
    swapClock(std::move(m_previous));
}

void ScopedClock::set(const QDateTime &at)
{
    m_clock->set(at);
}

} // namespace mv
