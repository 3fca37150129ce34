/*
 * Finds methods that take one QObject * by name through the meta-object, and calls an event's
 * handler. published() keeps the object and the method's signature; the call operator turns that
 * signature back into an index each time, while a bound routine goes through its thunk instead. A
 * failed lookup gives an empty event, and calling that does nothing.
 */
#include "platform/NotifyEvent.h"

#include <QMetaMethod>

namespace mv {

namespace {

// The index of the method of that name (ignoring case) taking one QObject *; -1 when none.
int publishedMethodIndex(const QMetaObject *meta, const QString &name)
{
    if (!meta || name.isEmpty())
        return -1;
    // A meta-object lists inherited methods before its own, so counting down lets a derived
    // class's method win over a base method of the same name.
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal || method.parameterCount() != 1)
            continue;
        if (method.parameterMetaType(0) != QMetaType::fromType<QObject *>())
            continue;
        if (QString::fromLatin1(method.name()).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

TNotifyEvent TNotifyEvent::published(QObject *object, const QString &methodName)
{
    TNotifyEvent event;
    if (!object)
        return event;
    const int index = publishedMethodIndex(object->metaObject(), methodName);
    if (index < 0)
        return event;
    event.m_object = object;
    event.m_target = object;
    event.m_method = object->metaObject()->method(index).methodSignature();
    return event;
}

bool TNotifyEvent::hasPublishedMethod(const QObject *object, const QString &methodName)
{
    return object && publishedMethodIndex(object->metaObject(), methodName) >= 0;
}

void TNotifyEvent::operator()(QObject *Sender) const
{
    if (m_thunk) {
        m_thunk(m_object, Sender);
        return;
    }
    if (m_method.isEmpty() || !m_target)
        return;
    const int index = m_target->metaObject()->indexOfMethod(m_method.constData());
    if (index < 0)
        return;
    // The direct connection runs the handler in the caller's thread, before this operator returns.
    m_target->metaObject()->method(index).invoke(m_target.data(), Qt::DirectConnection,
                                                 Q_ARG(QObject *, Sender));
}

} // namespace mv
