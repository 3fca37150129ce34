#pragma once
// The system's event log on Linux: entries go to syslog(3) under the source name as identifier. The
// Windows event type decides the priority (error LOG_ERR, warning LOG_WARNING, information LOG_INFO,
// success LOG_NOTICE); event id and category travel at the start of the text. An event source needs no
// registration and no message library here.
//
// The writer can be replaced by a sink (tests), so nothing depends on a running syslog daemon.
#include <QString>

#include <cstdint>
#include <functional>

namespace mv {

// Event types, with the Windows event log's numbers.
enum EventLogType : int {
    EventLogSuccess = 0,
    EventLogError = 1,
    EventLogWarning = 2,
    EventLogInformation = 4,
};

struct EventLogEntry {
    QString source; // identifier of the writer ("morvane")
    int type = EventLogInformation;
    uint32_t eventId = 0;
    int category = 0;
    QString text; // the one string of the entry
};

using EventLogSink = std::function<void(const EventLogEntry &entry)>;

// True when entries can be written: a sink is set, or the syslog socket /dev/log exists.
bool eventLogAvailable();
// Writes one entry; never raises.
void reportEvent(const EventLogEntry &entry);
// Routes every entry to sink instead of syslog; an empty sink restores syslog. Returns the previous sink.
EventLogSink setEventLogSink(EventLogSink sink);

// The syslog priority of an event type (LOG_NOTICE for unknown types).
int syslogPriority(int type);
// The text that syslog receives: "[event 0xC0020064, category 1] " followed by the entry's text.
QString syslogText(const EventLogEntry &entry);

} // namespace mv
