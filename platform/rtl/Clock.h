#pragma once
// The clock of the whole program. Tests set a fixed clock; nothing else asks the system clock.
#include <QDateTime>
#include <memory>

namespace mv {

class Clock {
public:
    virtual ~Clock();
    virtual QDateTime now() const = 0; // local wall-clock time
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
};

class FixedClock : public Clock {
public:
    explicit FixedClock(const QDateTime &at) : m_at(at) {}
    QDateTime now() const override { return m_at; }
    void set(const QDateTime &at) { m_at = at; }

private:
    QDateTime m_at;
};

// The current clock (a SystemClock unless one was set).
const Clock &clock();
// Replaces the clock; null restores the system clock.
void setClock(std::shared_ptr<Clock> clock);

// Sets a clock for the life of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(const QDateTime &at);
    ~ScopedClock();
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

    // Moves the fixed clock of this scope to another moment.
    void set(const QDateTime &at);

private:
    std::shared_ptr<Clock> m_previous;
    std::shared_ptr<FixedClock> m_clock;
};

} // namespace mv
