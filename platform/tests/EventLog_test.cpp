/*
 * Checks how an event entry is turned into a syslog priority and a syslog line, and that an
 * installed sink receives reported entries. The first two tests call the conversions directly; the
 * last swaps the process-wide sink and puts the previous one back.
 */
#include "platform/EventLog.h"

#include <gtest/gtest.h>

#include <syslog.h>
#include <vector>

namespace {

TEST(EventLog, TypeDecidesTheSyslogPriority)
{
    // The number 99 matches no known type and falls back to the same priority as success.
    const struct {
        int type;
        int priority;
    } cases[] = {
        {mv::EventLogError, LOG_ERR},
        {mv::EventLogWarning, LOG_WARNING},
        {mv::EventLogInformation, LOG_INFO},
        {mv::EventLogSuccess, LOG_NOTICE},
        {99, LOG_NOTICE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mv::syslogPriority(c.type), c.priority) << c.type;
}

TEST(EventLog, SyslogTextCarriesEventIdAndCategory)
{
    mv::EventLogEntry entry;
    entry.source = QStringLiteral("morvane");
    // Leading zeros must survive: the id is printed with eight hex digits.
    entry.eventId = 0x00020067u;
    entry.category = 1;
    // Line breaks and a percent sign pass through unchanged, so the text is not treated as a
    // format string.
    entry.text = QStringLiteral("Titel\r\n50% fertig");
    EXPECT_EQ(mv::syslogText(entry), "[event 0x00020067, category 1] Titel\r\n50% fertig");
    entry.eventId = 0xC0020064u;
    EXPECT_TRUE(mv::syslogText(entry).startsWith(QLatin1String("[event 0xC0020064, category 1] ")));
}

TEST(EventLog, ASinkReceivesEveryEntryAndMakesTheLogAvailable)
{
    std::vector<mv::EventLogEntry> entries;
    // The sink captures the local vector by reference, so it must be replaced before the test
    // ends.
    const mv::EventLogSink saved =
        mv::setEventLogSink([&](const mv::EventLogEntry &entry) { entries.push_back(entry); });
    EXPECT_TRUE(mv::eventLogAvailable());
    mv::EventLogEntry entry;
    entry.source = QStringLiteral("morvane");
    entry.type = mv::EventLogWarning;
    entry.eventId = 0x80020065u;
    entry.category = 1;
    entry.text = QStringLiteral("%s %n");
    mv::reportEvent(entry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "%s %n");
    EXPECT_EQ(entries[0].type, mv::EventLogWarning);
    // Setting a sink returns the one it replaces, here the lambda from above.
    const mv::EventLogSink mine = mv::setEventLogSink(saved);
    EXPECT_TRUE(bool(mine));
}

} // namespace
