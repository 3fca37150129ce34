#include "platform/rtl/Clock.h"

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

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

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

ScopedClock::~ScopedClock()
{
    swapClock(std::move(m_previous));
}

void ScopedClock::set(const QDateTime &at)
{
    m_clock->set(at);
}

} // namespace mv
