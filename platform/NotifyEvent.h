#pragma once
// The platform's notify event: a handler of an object that takes the sender. It is either a member
// routine bound at compile time (of<&Form::handler>(form)) or a published method of an object found by
// its name at run time (a slot or Q_INVOKABLE method taking QObject *), which is how a text can assign
// an event. Two events are equal when they name the same object and the same routine.
// As a Q_PROPERTY type it marks an event property.
#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

namespace mv {

class TNotifyEvent {
public:
    TNotifyEvent() = default;

    template <auto Member, class C> static TNotifyEvent of(C *object)
    {
        TNotifyEvent event;
        event.m_object = object;
        event.m_thunk = [](void *obj, QObject *Sender) { (static_cast<C *>(obj)->*Member)(Sender); };
        event.m_routine = &routineId<Member>;
        return event;
    }

    // The published method of that name (ignoring case) that takes a QObject *; an empty event when the
    // object has none.
    static TNotifyEvent published(QObject *object, const QString &methodName);
    // True when the object publishes a method of that name (ignoring case) that takes a QObject *.
    static bool hasPublishedMethod(const QObject *object, const QString &methodName);

    explicit operator bool() const { return isAssigned(); }
    bool isAssigned() const { return m_thunk != nullptr || !m_method.isEmpty(); }
    void clear() { *this = TNotifyEvent(); }
    const void *object() const { return m_object; }
    // The name of a published method; empty for a bound routine.
    QString methodName() const { return QString::fromLatin1(m_method); }

    // Calls the handler; nothing when it is empty or its published object is gone.
    void operator()(QObject *Sender) const;

    friend bool operator==(const TNotifyEvent &a, const TNotifyEvent &b)
    {
        return a.m_object == b.m_object && a.m_routine == b.m_routine && a.m_method == b.m_method;
    }

private:
    template <auto Member> static inline const char routineId = 0;
    void *m_object = nullptr;
    void (*m_thunk)(void *, QObject *) = nullptr;
    const char *m_routine = nullptr;
    // A published method: the object (watched) and the method's signature.
    QPointer<QObject> m_target;
    QByteArray m_method;
};

} // namespace mv

Q_DECLARE_METATYPE(mv::TNotifyEvent)
