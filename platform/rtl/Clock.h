#pragma once
// The clock of the whole program. Tests set a fixed clock; nothing else asks the system clock.
#include <QDateTime>
#include <memory>

namespace mv {

// A local date and wall-clock time, without a zone.
struct WallClockTime {
    QDate date;
    QTime time;
};

class Clock {
public:
    virtual ~Clock();
    virtual QDateTime now() const = 0; // local wall-clock time
    // The date and time of now(), for callers that need no QDateTime (building one looks up the zone).
    virtual WallClockTime wallClockNow() const;
};

// The system clock. wallClockNow() looks the local zone up once per second of UTC time and gives the
// same date and time as now() otherwise.
class SystemClock : public Clock {
public:
    QDateTime now() const override;
    WallClockTime wallClockNow() const override;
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
