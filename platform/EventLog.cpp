/*
 * Sends event entries either to a replaceable sink or to syslog. reportEvent asks for the sink
 * first and falls back to syslog when none is set. Two separate mutexes guard the sink slot and
 * the openlog, syslog and closelog sequence, so calls from several threads do not mix their
 * identifiers.
 */
#include "platform/EventLog.h"

#include <QFileInfo>

#include <mutex>
#include <syslog.h>

namespace mv {

namespace {

std::mutex sinkMutex;
std::mutex syslogMutex; // openlog/closelog work on process-wide state
EventLogSink &sinkSlot()
{
    static EventLogSink sink;
    return sink;
}

} // namespace

bool eventLogAvailable()
{
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        if (sinkSlot())
            return true;
    }
    return QFileInfo::exists(QStringLiteral("/dev/log"));
}

EventLogSink setEventLogSink(EventLogSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    EventLogSink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}

int syslogPriority(int type)
{
    switch (type) {
    case EventLogError:
        return LOG_ERR;
    case EventLogWarning:
        return LOG_WARNING;
    case EventLogInformation:
        return LOG_INFO;
    default:
        return LOG_NOTICE;
    }
}

QString syslogText(const EventLogEntry &entry)
{
    // Event id 100 becomes 0x00000064. The entry's text is appended after arg has run, so a %1
    // inside it stays as written.
    return QStringLiteral("[event 0x%1, category %2] ")
               .arg(QString::number(entry.eventId, 16).toUpper().rightJustified(8, QLatin1Char('0')))
               .arg(entry.category) +
           entry.text;
}

void reportEvent(const EventLogEntry &entry)
{
    EventLogSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        // Called from a copy outside the lock, the sink may itself call setEventLogSink without a
        // deadlock.
        sink = sinkSlot();
    }
    if (sink) {
        sink(entry);
        return;
    }
    // openlog keeps the identifier pointer until closelog: keep it alive across the three calls.
    const QByteArray ident = entry.source.toUtf8();
    const QByteArray text = syslogText(entry).toUtf8();
    std::lock_guard<std::mutex> lock(syslogMutex);
    openlog(ident.constData(), LOG_PID, LOG_USER);
    syslog(syslogPriority(entry.type), "%s", text.constData());
    closelog();
}

} // namespace mv
