/*
 * Hands out one Qt event type per message name and posts events that carry those numbers. Names
 * and numbers sit in one process-wide list guarded by one mutex; registering, finding and posting
 * each lock it before they search. The two search helpers do no locking themselves, so new callers
 * must hold the lock.
 */
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>

#include <utility>
#include <vector>

namespace mv {

namespace {

struct Registered {
    QString name;
    int message;
};

// Function-local so that no static initialisation order matters.
std::vector<Registered> &registry()
{
    static std::vector<Registered> list;
    return list;
}

QMutex &registryLock()
{
    static QMutex lock;
    return lock;
}

// The result points into the vector, so it holds only until the next push_back; callers read the
// number while still holding the lock.
const Registered *lookup(const QString &name)
{
    for (const Registered &entry : registry()) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

bool isRegistered(int message)
{
    for (const Registered &entry : registry()) {
        if (entry.message == message)
            return true;
    }
    return false;
}

} // namespace

WindowMessageEvent::WindowMessageEvent(int message, quintptr wParam, qintptr lParam)
    : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam)
{
}

WindowMessageEvent::~WindowMessageEvent() = default;

int registerWindowMessage(const QString &name)
{
    if (name.isEmpty())
        return 0;
    QMutexLocker locker(&registryLock());
    if (const Registered *entry = lookup(name))
        return entry->message;
    const int message = QEvent::registerEventType();
    // Qt answers -1 when its range is used up. Nothing is stored then, so 0 is never recorded as a
    // number.
    if (message < 0)
        return 0;
    registry().push_back({name, message});
    return message;
}

int findWindowMessage(const QString &name)
{
    if (name.isEmpty())
        return 0;
    QMutexLocker locker(&registryLock());
    const Registered *entry = lookup(name);
    return entry ? entry->message : 0;
}

bool postWindowMessage(QObject *receiver, int message, quintptr wParam, qintptr lParam)
{
    if (!receiver)
        return false;
    {
        QMutexLocker locker(&registryLock());
        if (!isRegistered(message))
            return false;
    }
    // The event must come from the heap, because Qt's queue takes ownership and deletes it after
    // delivery. The lock covers the check alone and is free again here.
    QCoreApplication::postEvent(receiver, new WindowMessageEvent(message, wParam, lParam));
    return true;
}

} // namespace mv
