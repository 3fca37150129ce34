#pragma once
// Global events: a process-wide list of subscriptions of handlers to numbered application-wide events.
// The base form subscribes to event 67002. Nothing in this program fires an event.
// User-interface thread only.
#include <QObject>

#include <memory>
#include <vector>

namespace mv {

// A handler of an object taking the sender and the event number. Two handlers name the same routine
// when they call the same member, whatever their objects: subscriptions are compared that way.
class TmvGlobalEventHandler {
public:
    TmvGlobalEventHandler() = default;

    template <auto Member, class C> static TmvGlobalEventHandler of(C *object)
    {
        TmvGlobalEventHandler handler;
        handler.m_object = object;
        handler.m_thunk = [](void *obj, QObject *Sender, int EventID) {
            (static_cast<C *>(obj)->*Member)(Sender, EventID);
        };
        handler.m_routine = &routineId<Member>;
        return handler;
    }

    explicit operator bool() const { return m_thunk != nullptr; }
    const void *object() const { return m_object; }
    void operator()(QObject *Sender, int EventID) const { m_thunk(m_object, Sender, EventID); }
    // Same member routine; the objects are not compared.
    bool sameRoutine(const TmvGlobalEventHandler &other) const { return m_routine == other.m_routine; }
    friend bool operator==(const TmvGlobalEventHandler &a, const TmvGlobalEventHandler &b)
    {
        return a.m_object == b.m_object && a.m_routine == b.m_routine;
    }

private:
    template <auto Member> static inline const char routineId = 0;
    void *m_object = nullptr;
    void (*m_thunk)(void *, QObject *, int) = nullptr;
    const char *m_routine = nullptr;
};

// One subscription.
class TmvEventHolder {
public:
    TmvEventHolder(int AEventID, const TmvGlobalEventHandler &AEvent) : FEventID(AEventID), FEvent(AEvent) {}
    int EventID() const { return FEventID; }
    const TmvGlobalEventHandler &Event() const { return FEvent; }

private:
    int FEventID;
    TmvGlobalEventHandler FEvent;
};

// Adds a subscription unless one with the same event number and the same handler routine exists (the
// handler's object is not compared, so a second form's subscription of the same routine is dropped).
// Nothing outside the module's life.
void Subscribe(int EventID, const TmvGlobalEventHandler &Handler);
// Removes every subscription with that event number and handler routine.
void Unsubscribe(int EventID, const TmvGlobalEventHandler &Handler);
// The subscriptions in order (empty outside the module's life).
const std::vector<std::unique_ptr<TmvEventHolder>> &GlobalEventList();

// Module start creates the list, module end frees it with its subscriptions.
void startEvents();
void finishEvents();

} // namespace mv
