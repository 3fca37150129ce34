/*
 * Keeps each exception message both as a QString and as UTF-8 text, and answers handler lookups by
 * comparing a class name with the virtual ancestry list.
 */
#include "platform/rtl/Exception.h"

namespace mv {

Exception::Exception(const QString &message) : m_message(message), m_utf8(message.toStdString()) {}

Exception::~Exception() = default;

bool Exception::inheritsFrom(const QString &className) const
{
    const QStringList names = ancestry();
    for (const QString &name : names) {
        if (name.compare(className, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void Abort()
{
    throw EAbort(QStringLiteral("Operation aborted"));
}

} // namespace mv
