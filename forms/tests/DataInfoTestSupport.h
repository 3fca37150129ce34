#pragma once
// Test helper of the forms tests: an observer that records the notifications of data-object nodes, and a
// holder that keeps a node alive for a test by observing it.
#include "forms/mvuDDSystem.h"

#include <QPointer>

#include <algorithm>
#include <functional>
#include <vector>

namespace mv::testing {

// Records the notifications it gets; onCall runs after recording.
class Observer {
public:
    struct Call {
        TNotifyMode mode;
        void *data;
        TDataInfo *node;
        void *user;
    };
    std::vector<Call> calls;
    std::function<void(const Call &)> onCall;

    void Notify(TNotifyMode AMode, void *AData, TDataInfo *ANode, void *AUser)
    {
        calls.push_back({AMode, AData, ANode, AUser});
        if (onCall)
            onCall(calls.back());
    }
    TDataNotifyEvent handler() { return TDataNotifyEvent::of<&Observer::Notify>(this); }
    int count(TNotifyMode AMode) const
    {
        return int(
            std::count_if(calls.begin(), calls.end(), [AMode](const Call &c) { return c.mode == AMode; }));
    }
};

// A node held by an observer, so that it lives for the test; released at the end unless it is gone.
template <class T = TDataInfo> class Held {
public:
    explicit Held(T *ANode) : node(static_cast<T *>(RegisterDataInfoNotify(ANode, this, observer.handler())))
    {
    }
    ~Held()
    {
        if (watch)
            UnregisterDataInfoNotify(watch, this, observer.handler());
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    Observer observer;
    T *node;
    QPointer<TDataInfo> watch{node};
};

} // namespace mv::testing
