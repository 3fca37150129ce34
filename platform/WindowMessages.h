#pragma once
// Registered window messages inside the process: one registry from message name to a Qt event type.
// The same name (ignoring case) always gives the same number; posting a message posts a
// WindowMessageEvent with its two parameters to a QObject, whose event() picks it up by type().
#include <QEvent>
#include <QString>

class QObject;

namespace mv {

// The event that carries a registered message. type() is the message number.
class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(int message, quintptr wParam, qintptr lParam);
    ~WindowMessageEvent() override;

    int message() const { return static_cast<int>(type()); }
    quintptr wParam() const { return m_wParam; }
    qintptr lParam() const { return m_lParam; }

private:
    quintptr m_wParam;
    qintptr m_lParam;
};

// The number of the message name, registered on first use; 0 for an empty name or when Qt has no
// event type left.
int registerWindowMessage(const QString &name);

// The number of a message registered before, 0 when the name is unknown.
int findWindowMessage(const QString &name);

// Queues the message for receiver (handled by the receiver's thread); false when the receiver is null or
// the number is no registered message.
bool postWindowMessage(QObject *receiver, int message, quintptr wParam, qintptr lParam);

} // namespace mv
