/*
 * Pins down the application's shared helpers: the idle action queue, slash switches, date groups,
 * text conversions, position tables, salutations, phone numbers and country data. Many of them are
 * plain functions, checked by tables of input and expected result. Others read process-wide state
 * such as the clock, the default connection, a callback or the country lists, which fixtures,
 * scoped objects or closing lines set back for later tests. Stored salutations run against a
 * SQLite file in a temporary folder, through a connection that records each formatted statement,
 * so both the resulting text and the SQL behind it can be checked.
 */
#include "base/mvuAppUtils.h"

#include "base/mvhAppConsts.h"
#include "base/mviDataSet.h"
#include "base/testing/NullDBConnection.h"
#include "platform/Graphics.h"
#include "platform/db/DataSet.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using mv::TmvIdleActionCollection;
using mv::TmvIdleActionItem;
using mv::TmvIdleActionNotifyEvent;
using namespace mv;

// ---- Idle actions -------------------------------------------------------------------------------------

// Records which items ran and can act on the queue from inside a handler.
struct IdleRunner {
    // IDs in the order in which the handlers ran. other() stores them negated, so the two routines
    // can be told apart.
    std::vector<int64_t> ran;
    std::vector<bool> inProcess;
    // Optional hook, called while the item is still being processed. It is empty by default and
    // therefore tested before the call.
    std::function<void(TmvIdleActionCollection *, TmvIdleActionItem *)> during;

    void run(TmvIdleActionCollection *Sender, TmvIdleActionItem *Item)
    {
        ran.push_back(Item->ID());
        // Has to be noted inside the handler, because the mode is false again once ProcessNextItem
        // has returned.
        inProcess.push_back(Sender->InProcessMode());
        if (during)
            during(Sender, Item);
    }
    void other(TmvIdleActionCollection *, TmvIdleActionItem *Item) { ran.push_back(-Item->ID()); }

    // The event joins a member function, fixed at compile time, with a plain pointer to this
    // runner. The runner must outlive the queue that holds the event, which is why the tests
    // declare it first.
    TmvIdleActionNotifyEvent runEvent() { return TmvIdleActionNotifyEvent::of<&IdleRunner::run>(this); }
    TmvIdleActionNotifyEvent otherEvent() { return TmvIdleActionNotifyEvent::of<&IdleRunner::other>(this); }
};

// Lists the IDs by index, which is also the order in which ProcessNextItem takes the items.
std::vector<int64_t> queuedIds(const TmvIdleActionCollection &queue)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < queue.count(); ++i)
        ids.push_back(queue.GetItem(i)->ID());
    return ids;
}

TEST(IdleActions, NewItemsCarryTheirDefaults)
{
    TmvIdleActionCollection queue;
    // Insert creates an item at the given position without ID, priority or handler from the
    // caller, so what it holds are the defaults.
    TmvIdleActionItem *item = queue.Insert(0);
    EXPECT_EQ(item->Priority(), 10);
    EXPECT_EQ(item->Milliseconds(), 200);
    EXPECT_EQ(item->ID(), 0);
    EXPECT_FALSE(item->Notify());
    EXPECT_FALSE(queue.InProcessMode());
}

TEST(IdleActions, AddKeepsPriorityOrderFirstInFirstOut)
{
    IdleRunner runner;
    TmvIdleActionCollection queue;
    queue.Add(1, 10, runner.runEvent());
    queue.Add(2, 5, runner.runEvent());
    queue.Add(3, 10, runner.runEvent());
    // A lower number runs earlier, and equal numbers keep the order in which they were added: 2
    // with priority 5 overtakes 1, while 3 lines up behind 1.
    EXPECT_EQ(queuedIds(queue), (std::vector<int64_t>{2, 1, 3}));
    queue.Add(4, 50, runner.runEvent());
    queue.Add(5, -1, runner.runEvent());
    queue.Add(6, 5, runner.runEvent());
    // The priorities in order are -1, 5, 5, 10, 10 and 50. Item 6 lands behind 2 because both have
    // priority 5.
    EXPECT_EQ(queuedIds(queue), (std::vector<int64_t>{5, 2, 6, 1, 3, 4}));
    EXPECT_EQ(queue.GetItem(2)->Priority(), 5);
}

TEST(IdleActions, AnItemIsFoundByIdAndHandlerRoutineNotByObject)
{
    IdleRunner first;
    IdleRunner second;
    TmvIdleActionCollection queue;
    // ID and routine together identify an item; the object behind the handler is left out of the
    // comparison. Adding the same pair again therefore creates nothing and hands back the existing
    // item.
    TmvIdleActionItem *item = queue.Add(7, 10, first.runEvent());
    // The same routine on another object finds it and gets it back unchanged.
    EXPECT_EQ(queue.Add(7, 1, second.runEvent()), item);
    EXPECT_EQ(queue.count(), 1);
    // The second Add asked for priority 1 and another object, and neither replaces what the item
    // already had.
    EXPECT_EQ(item->Priority(), 10);
    EXPECT_EQ(item->Notify().object(), &first);
    // Another routine with the same ID is a different item.
    EXPECT_EQ(queue.FindItemIndex(7, first.otherEvent()), -1);
    EXPECT_EQ(queue.FindItem(8, first.runEvent()), nullptr);
    TmvIdleActionItem *other = queue.Add(7, 10, first.otherEvent());
    EXPECT_NE(other, item);
    EXPECT_EQ(queue.FindItemIndex(7, second.otherEvent()), 1);

    // Removal uses the same matching, so the event of the second runner removes the item added for
    // the first. The pointer item must not be used after this.
    queue.RemoveItem(7, second.runEvent());
    ASSERT_EQ(queue.count(), 1);
    EXPECT_EQ(queue.GetItem(0), other);
    queue.RemoveItem(99, first.runEvent()); // nothing to remove
    EXPECT_EQ(queue.count(), 1);
}

TEST(IdleActions, ProcessNextItemRunsAndRemovesTheFirstItem)
{
    IdleRunner runner;
    TmvIdleActionCollection queue;
    // Nothing to do is reported as success too, so the return value does not tell whether a
    // handler ran.
    EXPECT_TRUE(queue.ProcessNextItem()); // empty queue
    queue.Add(1, 10, runner.runEvent());
    queue.Add(2, 5, runner.runEvent());
    EXPECT_TRUE(queue.ProcessNextItem());
    EXPECT_EQ(runner.ran, (std::vector<int64_t>{2}));
    EXPECT_EQ(runner.inProcess, (std::vector<bool>{true}));
    EXPECT_FALSE(queue.InProcessMode());
    EXPECT_EQ(queuedIds(queue), (std::vector<int64_t>{1}));
    // An item without handler is removed all the same.
    queue.Insert(0);
    // Insert(0) put the item without a handler in front of item 1, so it is the one taken here. If
    // it were kept, it would block the items behind it.
    EXPECT_TRUE(queue.ProcessNextItem());
    EXPECT_EQ(queuedIds(queue), (std::vector<int64_t>{1}));
}

TEST(IdleActions, ProcessingInsideAHandlerRunsNothing)
{
    IdleRunner runner;
    TmvIdleActionCollection queue;
    // The nested call returns true but runs nothing, because the queue is already processing.
    // Otherwise item 1, still queued at this point, could be started again from within its own
    // handler.
    runner.during = [](TmvIdleActionCollection *Sender, TmvIdleActionItem *) {
        EXPECT_TRUE(Sender->ProcessNextItem());
    };
    queue.Add(1, 10, runner.runEvent());
    queue.Add(2, 10, runner.runEvent());
    queue.ProcessNextItem();
    EXPECT_EQ(runner.ran, (std::vector<int64_t>{1}));
    EXPECT_EQ(queuedIds(queue), (std::vector<int64_t>{2}));
}

TEST(IdleActions, AnItemAddedWhileRunningStaysAndTheRunOneGoes)
{
    IdleRunner runner;
    TmvIdleActionCollection queue;
    // Item 9 has priority 1 and moves to the front while item 1 is still running. The queue must
    // then remove the item that ran: dropping whatever is at index 0 would lose 9 and run 1 a
    // second time.
    runner.during = [&runner](TmvIdleActionCollection *Sender, TmvIdleActionItem *Item) {
        if (Item->ID() == 1)
            Sender->Add(9, 1, runner.runEvent());
    };
    queue.Add(1, 10, runner.runEvent());
    queue.Add(2, 10, runner.runEvent());
    queue.ProcessNextItem();
    EXPECT_EQ(queuedIds(queue), (std::vector<int64_t>{9, 2}));
}

TEST(IdleActions, AHandlerMayRemoveItsOwnItem)
{
    IdleRunner runner;
    TmvIdleActionCollection queue;
    // Afterwards the queue finds its current item already gone. It must neither touch the deleted
    // item nor remove the first one left, which is 2.
    runner.during = [&runner](TmvIdleActionCollection *Sender, TmvIdleActionItem *Item) {
        Sender->RemoveItem(Item->ID(), runner.runEvent());
    };
    queue.Add(1, 10, runner.runEvent());
    queue.Add(2, 10, runner.runEvent());
    queue.ProcessNextItem();
    EXPECT_EQ(queuedIds(queue), (std::vector<int64_t>{2}));
}

TEST(IdleActions, AFailingHandlerStillEndsItsRun)
{
    IdleRunner runner;
    TmvIdleActionCollection queue;
    // The exception reaches the caller, but the item is still removed and the processing mode
    // ended. Otherwise the same item would fail on each call, or the mode would stay on and keep
    // later items from running.
    runner.during = [](TmvIdleActionCollection *, TmvIdleActionItem *) {
        throw std::runtime_error("kaputt");
    };
    queue.Add(1, 10, runner.runEvent());
    queue.Add(2, 10, runner.runEvent());
    EXPECT_THROW(queue.ProcessNextItem(), std::runtime_error);
    EXPECT_FALSE(queue.InProcessMode());
    EXPECT_EQ(queuedIds(queue), (std::vector<int64_t>{2}));
}

// ---- Command-line switches ----------------------------------------------------------------------------

TEST(AppCmdLine, KeepsOnlySlashSwitches)
{
    // "/c:Neu" overwrites "/C:Titel" at its place and brings its own spelling along, so "c=Neu"
    // stays first. Unlike mv::parseCommandLine, this parser drops "file.txt", which has no slash.
    StringList switches;
    parseAppCmdLine({QStringLiteral("/opt/prog"), QStringLiteral("/C:Titel"), QStringLiteral("/X"),
                     QStringLiteral("file.txt"), QStringLiteral("/tf:C:\\a.docx"), QStringLiteral("/c:Neu"),
                     QStringLiteral("/E:")},
                    switches);
    EXPECT_EQ(switches.toQStringList(),
              (QStringList{QStringLiteral("c=Neu"), QStringLiteral("X"), QStringLiteral("tf=C:\\a.docx"),
                           QStringLiteral("E"), QStringLiteral("ExeName=/opt/prog")}));
}

TEST(AppCmdLine, QueriesReadTheModuleList)
{
    rebuildAppCmdLineSwitches({QStringLiteral("/opt/prog"), QStringLiteral("/C:Titel"), QStringLiteral("/X"),
                               QStringLiteral("plain")});
    EXPECT_EQ(CmdLineParamValue(QStringLiteral("c")), QStringLiteral("Titel"));
    EXPECT_TRUE(CmdLineParamHasValue(QStringLiteral("C")));
    // CmdLineSwitchGiven is true only for a switch without a value, so "/C:Titel" answers false
    // here although CmdLineParamHasValue finds it. To learn whether a switch was passed in either
    // form, both have to be asked.
    EXPECT_FALSE(CmdLineSwitchGiven(QStringLiteral("C")));
    EXPECT_TRUE(CmdLineSwitchGiven(QStringLiteral("x")));
    EXPECT_FALSE(CmdLineParamHasValue(QStringLiteral("X")));
    EXPECT_EQ(CmdLineParamValue(QStringLiteral("X")), QString());
    EXPECT_FALSE(CmdLineSwitchGiven(QStringLiteral("plain")));
    EXPECT_EQ(CmdLineParamValue(QStringLiteral("ExeName")), QStringLiteral("/opt/prog"));
    // Leaves the shared list with nothing but the program entry, so the switches used here do not
    // reach later tests.
    rebuildAppCmdLineSwitches({QStringLiteral("/opt/prog")});
}

// ---- Date groups --------------------------------------------------------------------------------------

// Today is Wednesday 13.03.2024 (a leap year), 10:00.
class DateGroups : public ::testing::Test {
protected:
    // Holds the current time for as long as the fixture lives. The expected groups are relative to
    // this day and would shift with the real date.
    ScopedClock clock{QDateTime(QDate(2024, 3, 13), QTime(10, 0))};
};

TEST_F(DateGroups, GroupDateValueByPeriod)
{
    // Counted back from Wednesday 13 March: 0 is today, 1 yesterday, 2 earlier this week, 3 last
    // week from Monday 4 to Sunday 10, 4 earlier this month, 5 last month, 6 earlier this year, 7
    // last year and 8 anything older. Ahead of today, -11 is tomorrow, -12 reaches 21 days to 3
    // April, and -13 is everything later.
    const struct {
        int year, month, day;
        int group;
    } cases[] = {
        {2024, 3, 13, 0},  {2024, 3, 12, 1}, {2024, 3, 14, -11}, {2024, 3, 15, -12}, {2024, 4, 3, -12},
        {2024, 4, 4, -13}, {2024, 3, 11, 2}, {2024, 3, 10, 3},   {2024, 3, 4, 3},    {2024, 3, 3, 4},
        {2024, 3, 1, 4},   {2024, 2, 29, 5}, {2024, 2, 1, 5},    {2024, 1, 31, 6},   {2024, 1, 1, 6},
        {2023, 12, 31, 7}, {2023, 1, 1, 7},  {2022, 12, 31, 8},  {1990, 5, 5, 8},
    };
    for (const auto &c : cases) {
        // Adding 0.75 sets the time to 18:00, later than the clock's 10:00. The group must depend
        // on the day alone, so today stays 0 and does not count as the future.
        EXPECT_EQ(GroupDateValue(EncodeDate(c.year, c.month, c.day) + 0.75), c.group)
            << c.day << "." << c.month << "." << c.year;
    }
    // A date of 0 means that no date is known and has a group of its own.
    EXPECT_EQ(GroupDateValue(0), 99);
}

TEST(DateGroupsAtYearStart, LastWeekAndLastMonthReachIntoLastYear)
{
    // The current week starts on Monday 1 January, so last week is 25 to 31 December. The week is
    // tested before the month and the month before the year: 25 December gives 3, 24 December
    // gives 5, and only 30 November falls through to last year's 7.
    ScopedClock clock(QDateTime(QDate(2024, 1, 2), QTime(8, 0))); // a Tuesday
    EXPECT_EQ(GroupDateValue(EncodeDate(2023, 12, 30)), 3);
    EXPECT_EQ(GroupDateValue(EncodeDate(2023, 12, 25)), 3);
    EXPECT_EQ(GroupDateValue(EncodeDate(2023, 12, 24)), 5);
    EXPECT_EQ(GroupDateValue(EncodeDate(2023, 12, 1)), 5);
    EXPECT_EQ(GroupDateValue(EncodeDate(2023, 11, 30)), 7);
}

TEST_F(DateGroups, DaysVariantCountsTheLastWeekBackwards)
{
    // Today is -7 and each day back adds one: yesterday is -6, and 7 March, six days back, is -1.
    // At seven days back the ordinary groups take over, so 6 March gives 3 for last week.
    EXPECT_EQ(GroupDateValueDays(EncodeDate(2024, 3, 13)), -7);
    EXPECT_EQ(GroupDateValueDays(EncodeDate(2024, 3, 12)), -6);
    EXPECT_EQ(GroupDateValueDays(EncodeDate(2024, 3, 7)), -1);
    EXPECT_EQ(GroupDateValueDays(EncodeDate(2024, 3, 6)), 3);
    EXPECT_EQ(GroupDateValueDays(EncodeDate(2024, 3, 14)), -11);
}

// Values beyond any calendar reach these routines from the expression language (GROUPDATEVALUE(5E181)):
// they fall into the furthest groups instead of an undefined conversion.
TEST_F(DateGroups, ValuesBeyondAnyCalendarFallIntoTheFurthestGroups)
{
    // 9.3e18 lies just above the largest 64-bit integer, about 9.22e18, so it already fails to
    // convert although it looks harmless beside 5e181. NaN compares false with everything and is
    // expected in the oldest group.
    const struct {
        double date;
        int group;
        int days;
    } cases[] = {
        {5e181, -13, -13},
        {1e300, -13, -13},
        {std::numeric_limits<double>::infinity(), -13, -13},
        {-5e181, 8, 8},
        {-std::numeric_limits<double>::infinity(), 8, 8},
        {std::numeric_limits<double>::quiet_NaN(), 8, 8},
        {9.3e18, -13, -13},
        {-9.3e18, 8, 8},
    };
    for (const auto &c : cases) {
        // Adds the date to the failure message of both checks below.
        SCOPED_TRACE(c.date);
        EXPECT_EQ(GroupDateValue(c.date), c.group);
        EXPECT_EQ(GroupDateValueDays(c.date), c.days);
    }
}

TEST_F(DateGroups, DisplayTexts)
{
    EXPECT_EQ(GroupDateDisplay(EncodeDate(2024, 3, 13)), QStringLiteral("Heute"));
    EXPECT_EQ(GroupDateDisplay(EncodeDate(2024, 3, 4)), QStringLiteral("Letzte Woche"));
    EXPECT_EQ(GroupDateDisplay(EncodeDate(2024, 2, 4)), QStringLiteral("Letzter Monat"));
    EXPECT_EQ(GroupDateDisplay(EncodeDate(2020, 2, 4)), QStringLiteral("Vor langer Zeit"));
    EXPECT_EQ(GroupDateDisplay(EncodeDate(2024, 6, 1)), QStringLiteral("In ferner Zukunft"));
    EXPECT_EQ(GroupDateDisplay(0), QStringLiteral("(unbekannt)"));

    EXPECT_EQ(GroupDateDisplayDays(EncodeDate(2024, 3, 13)), QStringLiteral("Heute"));
    // The same day gives "Heute" at midnight and its weekday name at 14:00. For a date without a
    // time, the weekday names start at yesterday and reach back to 7 March.
    EXPECT_EQ(GroupDateDisplayDays(EncodeDateTime(2024, 3, 13, 14, 0, 0, 0)), QStringLiteral("Mittwoch"));
    EXPECT_EQ(GroupDateDisplayDays(EncodeDate(2024, 3, 12)), QStringLiteral("Dienstag"));
    EXPECT_EQ(GroupDateDisplayDays(EncodeDate(2024, 3, 10)), QStringLiteral("Sonntag"));
    EXPECT_EQ(GroupDateDisplayDays(EncodeDate(2024, 3, 7)), QStringLiteral("Donnerstag"));
    EXPECT_EQ(GroupDateDisplayDays(EncodeDate(2024, 3, 6)), QStringLiteral("Letzte Woche"));
}

TEST(WorkWeek, IsTheIsoWeek)
{
    EXPECT_EQ(WorkWeekOf(EncodeDate(2024, 3, 13)), 11);
    // An ISO week belongs to the year that holds its Thursday. 1 January 2021 was a Friday and
    // still counts to week 53 of 2020, while Monday 30 December 2024 already opens week 1 of 2025.
    EXPECT_EQ(WorkWeekOf(EncodeDate(2021, 1, 1)), 53);
    EXPECT_EQ(WorkWeekOf(EncodeDate(2024, 12, 30)), 1);
}

// ---- Texts --------------------------------------------------------------------------------------------

TEST(RtfTexts, EscapeKeepsPlainCharactersAndEncodesTheRest)
{
    const struct {
        QString text;
        QString escaped;
    } cases[] = {
        {QStringLiteral("Abc 1!"), QStringLiteral("Abc 1!")},
        {QStringLiteral("a\rb"), QStringLiteral("a\r\n\\par b")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\r\n\\par b")},
        {QStringLiteral("a\nb\r\rc"), QStringLiteral("a\r\n\\par b\r\n\\par \r\n\\par c")},
        {QStringLiteral("a\vb\u2028c\u2029d"), QStringLiteral("a\\line b\\line c\r\n\\par d")},
        {QStringLiteral("\u00e4\u00df\u007f"), QStringLiteral("\\'E4\\'DF\\'7F")},
        // Nothing is lost: tabs, the code page's own characters above 127 by their byte, the rest as Unicode.
        {QStringLiteral("Preis 5 \u20ac\t\u010c"), QStringLiteral("Preis 5 \\'80\\tab \\u268?")},
        {QStringLiteral("\u0141\u00f3d\u017a"), QStringLiteral("\\u321?\\'F3d\\u378?")},
        {QStringLiteral("\u201eja\u201c \u0160"), QStringLiteral("\\'84ja\\'93 \\'8A")},
        {QStringLiteral("\uFFFD\u4E2D"), QStringLiteral("\\u-3?\\u20013?")},
        {QString::fromUtf16(u"\U0001F600!"), QStringLiteral("\\u-10179?\\u-8704?!")},
        // Other control characters and a lone surrogate are no text.
        {QString::fromUtf16(u"a\x01\x85"
                            u"b") +
             QChar(0xD800) + QStringLiteral("c"),
         QStringLiteral("abc")},
        {QStringLiteral("C:\\temp {x}"), QStringLiteral("C:\\\\temp \\{x\\}")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EscapeRTFText(c.text), c.escaped) << c.text.toStdString();
}

TEST(RtfTexts, ForceRtfWrapsPlainTextOnly)
{
    EXPECT_EQ(
        ForceRTF(QStringLiteral("x\r\u00fc"), QStringLiteral("Arial"), 10),
        QStringLiteral(
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs20 \r\nx\r\n\\par \\'FC\r\n}"));
    // Text that is already RTF must come back untouched. Escaping it again would turn its braces
    // and backslashes into visible characters.
    const QString rtf = QStringLiteral("{\\rtf1\\ansi x}");
    EXPECT_EQ(ForceRTF(rtf, QStringLiteral("Arial"), 10), rtf);
    EXPECT_TRUE(ForceRTF(QStringLiteral("\u0141\t\u20ac"), QStringLiteral("Arial"), 10)
                    .endsWith(QStringLiteral(" \r\n\\u321?\\tab \\'80\r\n}")));
}

TEST(HtmlTexts, EncodingAndBreaks)
{
    EXPECT_EQ(HTMLEncodeText(QStringLiteral("<b>")), QStringLiteral("&lt;b&gt;"));
    // Spaces become %20 here. The ampersand of an entity just written must not be encoded a second
    // time, so "&" gives "&amp;" and not "&amp;amp;".
    EXPECT_EQ(HTMLEncodeText(QStringLiteral("A & B")), QStringLiteral("A%20&amp;%20B"));
    EXPECT_EQ(HTMLEncodeText(QStringLiteral("\"\u00c4\u00e4\u00d6\u00f6\u00dc\u00fc\u00df\u00a7'")),
              QStringLiteral("&quot;&Auml;&auml;&Ouml;&ouml;&Uuml;&uuml;&szlig;&sect;&apos;"));
    // The spelled-out characters "#13#10" count as a line break just like a real CRLF.
    EXPECT_EQ(TextToHTMLBreaks(QStringLiteral("a\r\nb#13#10c 5\u20ac")),
              QStringLiteral("a<br>b<br>c 5&euro;"));
}

TEST(TextParts, LinesAndBrackets)
{
    const QString text = QStringLiteral("a\r\nb");
    EXPECT_EQ(ExtractTextLine(text, 2), QStringLiteral("b"));
    EXPECT_EQ(ExtractTextLine(text, 3), QString());
    EXPECT_EQ(ExtractTextLine(text, 0), QStringLiteral("a"));
    EXPECT_EQ(ExtractTextLine(QString(), 1), QString());
    // The first pair of brackets wins. If the closing bracket is missing, everything after the
    // opening one is taken, and without brackets the whole text comes back.
    EXPECT_EQ(ExtractBracketText(QStringLiteral("Massage (MT) 30 (x)")), QStringLiteral("MT"));
    EXPECT_EQ(ExtractBracketText(QStringLiteral("Massage (MT")), QStringLiteral("MT"));
    EXPECT_EQ(ExtractBracketText(QStringLiteral("Massage")), QStringLiteral("Massage"));
}

TEST(CommaTexts, ValuesAndNumbers)
{
    ::mv::testing::ScopedFormatSettings german;
    // An entry that contains a space or a comma has to be quoted as a whole, name included;
    // otherwise "p=1,5" would split into "p=1" and "5". Names are found regardless of case.
    const QString text = QStringLiteral("a=1,\"b=x y\",\"p=1,5\"");
    EXPECT_EQ(CommaTextValue(text, QStringLiteral("B")), QStringLiteral("x y"));
    EXPECT_EQ(CommaTextValue(text, QStringLiteral("z")), QString());
    // Reads the comma as the decimal sign because of the German format settings above. A missing
    // name gives an empty text, which raises a conversion error and does not count as 0.
    EXPECT_DOUBLE_EQ(CommaTextFloatValue(text, QStringLiteral("p")), 1.5);
    EXPECT_THROW(CommaTextFloatValue(text, QStringLiteral("z")), EConvertError);
    EXPECT_THROW(CommaTextFloatValue(text, QStringLiteral("b")), EConvertError);
}

TEST(IdLists, EmptyListOrZeroIdAlwaysMatch)
{
    // An empty list sets no restriction, and an ID of 0 is let through by any list. Callers who
    // use this as a filter must not expect an empty list to exclude everything.
    EXPECT_TRUE(IsIDInList(QString(), 5));
    EXPECT_TRUE(IsIDInList(QStringLiteral("1,2"), 0));
    EXPECT_TRUE(IsIDInList(QStringLiteral("1, 5 ,7"), 5));
    // Entries are compared as whole numbers: a search for the character 5 would wrongly find it in
    // "15,50".
    EXPECT_FALSE(IsIDInList(QStringLiteral("15,50"), 5));
    // This ID is larger than 32 bits can hold and must not be cut on the way.
    EXPECT_TRUE(IsIDInList(QStringLiteral("20000000001"), 20000000001));
}

TEST(UserNames, ComeFromTheCallback)
{
    EXPECT_EQ(GetUserDisplayName(7), QString());
    UserNameCallback = [](int64_t id) { return QStringLiteral("Benutzer %1").arg(id); };
    EXPECT_EQ(GetUserDisplayName(7), QStringLiteral("Benutzer 7"));
    // ID 0 stands for no user, so the result is empty even though the installed callback would
    // return a name for it.
    EXPECT_EQ(GetUserDisplayName(0), QString());
    // The callback is global and has to be empty again for the check at the top of this test, for
    // example when the tests are repeated.
    UserNameCallback = nullptr;
}

TEST(SmallRoutines, MixColorsAndMargin)
{
    // Each colour channel is averaged on its own and rounded down: (255 + 0) / 2 = 127, which is
    // 0x7F.
    EXPECT_EQ(MixColors(clWhite, clBlack), TColor(0x7F7F7F));
    EXPECT_EQ(MixColors(clRed, clBlue), TColor(0x7F007F));
    // clWindow is a system colour that holds an index and no colour channels, so it has to be
    // resolved before mixing. Mixing it with itself must then give exactly the resolved colour.
    const TColor window = ColorToRGB(clWindow);
    EXPECT_EQ(MixColors(clWindow, clWindow), window);
    // The margin relates to the first value: (200 - 150) / 200 = 25 percent. A first value of 0
    // gives 0 and avoids the division, and a larger second value gives a negative margin.
    EXPECT_DOUBLE_EQ(MarginPercent(200, 150), 25);
    EXPECT_DOUBLE_EQ(MarginPercent(0, 150), 0);
    EXPECT_DOUBLE_EQ(MarginPercent(100, 150), -50);
}

TEST(ShortKeys, ReduceText)
{
    // Spaces and punctuation disappear, letters are capitalised and the result is cut to the
    // length. In "12a" the letter after the house number is dropped, which gives "MAINSTR12",
    // while the sharp s stays as it is because it has no single capital.
    const struct {
        QString text;
        int length;
        QString key;
    } cases[] = {
        {QStringLiteral("Main Str. 12a"), 20, QStringLiteral("MAINSTR12")},
        {QStringLiteral("Main Str. 12a"), 4, QStringLiteral("MAIN")},
        {QStringLiteral("Gasse 3-5"), 20, QStringLiteral("GASSE35")},
        {QStringLiteral("\u00c4u\u00dfere 1"), 20, QStringLiteral("\u00c4U\u00dfERE1")},
        {QStringLiteral("x-y_z"), 20, QStringLiteral("XYZ")},
        {QStringLiteral("abc"), 0, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReduceText(c.text, c.length), c.key) << c.text.toStdString();

    // The replacement goes into the key exactly as it was entered, so "str" stays in small letters
    // between the capitals. The list is shared, hence the clear() below.
    ReduceTextReplacements().add(QStringLiteral("strasse=str"));
    EXPECT_EQ(ReduceText(QStringLiteral("Hauptstrasse 5"), 20), QStringLiteral("HAUPTstr5"));
    ReduceTextReplacements().clear();
}

// ---- Position table -----------------------------------------------------------------------------------

// A table row with the given columns filled (1-based numbers), 21 columns in all.
QString positionRow(std::initializer_list<std::pair<int, QString>> cells)
{
    QStringList columns(21);
    // Column numbers start at 1 and the list at 0. A number outside 1 to 21 would index past the
    // list.
    for (const auto &[number, text] : cells)
        columns[number - 1] = text;
    return columns.join(QLatin1Char('\t'));
}

class PositionTable : public ::testing::Test {
protected:
    ::mv::testing::ScopedFormatSettings german;
    // Columns as these tests use them: 1 the selection mark, 2 the name, 3 the price, 13 a label
    // that overrides the bracket text, 14 the code, 17 the quantity, and 21 a mark that keeps a
    // row out of labels, codes and total. The first row is the header and is skipped although it
    // carries "Y".
    const QString table =
        QStringList{
            positionRow({{1, QStringLiteral("Y")}, {2, QStringLiteral("Header (H)")}}),
            positionRow({{1, QStringLiteral("y")},
                         {2, QStringLiteral("Massage (MT)")},
                         {3, QStringLiteral("30,50")},
                         {14, QStringLiteral("M1")},
                         {17, QStringLiteral("2")}}),
            positionRow({{1, QStringLiteral("N")},
                         {2, QStringLiteral("Fango (FA)")},
                         {3, QStringLiteral("10")},
                         {14, QStringLiteral("F1")}}),
            positionRow({{1, QStringLiteral("Y")},
                         {2, QStringLiteral("Band")},
                         {3, QStringLiteral("5")},
                         {13, QStringLiteral("MAT")},
                         {14, QStringLiteral("MAT")},
                         {17, QStringLiteral("3")}}),
            positionRow({{1, QStringLiteral("Y")},
                         {2, QStringLiteral("Extra (EX)")},
                         {3, QStringLiteral("99")},
                         {14, QStringLiteral("E1")},
                         {21, QStringLiteral("1")}}),
            positionRow({{1, QStringLiteral("Y")},
                         {2, QStringLiteral("Lymph (LY)")},
                         {3, QStringLiteral("abc")},
                         {13, QStringLiteral("LD")},
                         {14, QStringLiteral("L1")},
                         {17, QStringLiteral("1")}}),
        }
            .join(QStringLiteral("\r\n"));
};

TEST_F(PositionTable, SelectedRowsAsLabelsNamesCodesAndTotal)
{
    // "Massage (MT)" gives MT from its brackets with the quantity 2 in front, while Lymph takes LD
    // from column 13 and not LY. The material row shows no quantity although column 17 holds 3,
    // and a quantity of 1 is not written. The row "Extra" is missing here but does appear among
    // the names below.
    EXPECT_EQ(FormatSelectedPositions(table), QStringLiteral("2 x MT, MAT, LD"));
    EXPECT_EQ(SelectedPositionNames(table), QStringLiteral("Massage (MT), Band, Extra (EX), Lymph (LY)"));
    EXPECT_EQ(SelectedPositionCodes(table, QStringLiteral(";")), QStringLiteral("2 x M1;MAT;L1"));
    // 2 x 30,50 + 3 / 100 for material + 0 for a price that is no number.
    EXPECT_DOUBLE_EQ(SelectedPositionsTotal(table), 61.03);
}

TEST_F(PositionTable, AHeaderAloneHasNoPositions)
{
    // A single row is taken for the header, whatever its mark says. PositionLabel, by contrast,
    // receives one row directly and skips nothing.
    const QString header = positionRow({{1, QStringLiteral("Y")}, {2, QStringLiteral("x")}});
    EXPECT_EQ(FormatSelectedPositions(header), QString());
    EXPECT_DOUBLE_EQ(SelectedPositionsTotal(header), 0);
    EXPECT_EQ(PositionLabel(positionRow({{2, QStringLiteral("Massage (MT)")}})), QStringLiteral("MT"));
    EXPECT_EQ(PositionLabel(positionRow({{2, QStringLiteral("Massage (MT)")}, {13, QStringLiteral("K")}})),
              QStringLiteral("K"));
}

// ---- Salutations --------------------------------------------------------------------------------------

TEST(Salutations, PersonNames)
{
    // The first argument selects the form: 2 is Mr, 3 is Ms, 4 a family and 5 a couple. Families
    // and couples keep only the last name. Parts are trimmed, so a suffix of one blank brings no
    // comma, and for kind 1 the suffix is left out.
    EXPECT_EQ(FormatPersonName("2", "Dr.", "Max", "Berg", "MSc"), QStringLiteral("Hr. Dr. Max Berg, MSc"));
    EXPECT_EQ(FormatPersonName("4", "Dr.", "Max", "Berg", "MSc"), QStringLiteral("Fam. Berg"));
    EXPECT_EQ(FormatPersonName("5", "", "", " Berg ", ""), QStringLiteral("Hr. u. Fr. Berg"));
    EXPECT_EQ(FormatPersonName("3", "", "Anna", "Berg", " "), QStringLiteral("Fr. Anna Berg"));
    EXPECT_EQ(FormatPersonName("1", "", "Anna", "Berg", "MSc"), QStringLiteral("Anna Berg"));
    EXPECT_EQ(FormatPersonName("", "Dr.", "", "Berg", ""), QStringLiteral("Dr. Berg"));
}

TEST(Salutations, AttentionLinesAndWords)
{
    // The arguments here are first name, last name, title and suffix, while FormatPersonName takes
    // the title first. All of them are texts, so the compiler does not notice a mix-up.
    EXPECT_EQ(FormatAttentionLine("3", "Anna", "Berg", "Dr.", ""), QStringLiteral("Frau Dr. Anna Berg"));
    EXPECT_EQ(FormatAttentionLine("2", "Max", "Berg", "", "MSc"), QStringLiteral("Herrn Max Berg, MSc"));
    EXPECT_EQ(FormatAttentionLine("4", "Max", "Berg", "Dr.", ""), QStringLiteral("Familie Berg"));
    EXPECT_EQ(FormatAttentionLine("5", "Max", "Berg", "Dr.", ""), QStringLiteral("Herr und Frau Berg"));
    EXPECT_EQ(FormatAttentionLine("6", "Max", "Berg", "Dr.", ""), QStringLiteral("Berg"));
    // An unknown kind still shows title and names but drops the suffix, whereas kind 6 leaves only
    // the last name.
    EXPECT_EQ(FormatAttentionLine("x", "Max", "Berg", "Dr.", "MSc"), QStringLiteral("Dr. Max Berg"));
    EXPECT_EQ(SalutationWord(""), QStringLiteral("Firma"));
    EXPECT_EQ(SalutationWord("2"), QStringLiteral("Herrn"));
    EXPECT_EQ(SalutationWord("3"), QStringLiteral("Frau"));
    EXPECT_EQ(SalutationWord("4"), QString());
}

TEST(Salutations, LetterSalutations)
{
    // For the kinds "", "0" and "1" the addressee is a firm, and the contact person decides the
    // wording. A contact name, when given, replaces first name, last name and suffix, as with
    // "Prof. Berg". Kinds 2 to 5 greet the addressee and ignore the contact, kind 6 takes the name
    // itself as the complete salutation, and kind 7 gives nothing.
    const struct {
        const char *kind, *name, *contactKind, *contactLast, *contactFirst, *contactName, *contactSuffix;
        QString expected;
    } cases[] = {
        {"1", "Firma X", "3", "Berg", "Dr.", "", "", QStringLiteral("Sehr geehrte Frau Dr. Berg")},
        {"0", "Firma X", "2", "Berg", "Max", "", "MSc", QStringLiteral("Sehr geehrter Herr Max Berg, MSc")},
        {"1", "Firma X", "2", "Berg", "Max", "Prof. Berg", "MSc",
         QStringLiteral("Sehr geehrter Herr Prof. Berg")},
        {"", "Firma X", "4", "Berg", "Max", "", "", QStringLiteral("Sehr geehrte Familie Berg")},
        {"1", "Firma X", "1", "Berg", "Max", "", "", QStringLiteral("Sehr geehrte Damen und Herren")},
        {"2", "Berg", "3", "", "", "", "", QStringLiteral("Sehr geehrter Herr Berg")},
        {"3", "Berg", "", "", "", "", "", QStringLiteral("Sehr geehrte Frau Berg")},
        {"4", "Berg", "", "", "", "", "", QStringLiteral("Sehr geehrte Familie Berg")},
        {"5", "Berg", "", "", "", "", "", QStringLiteral("Sehr geehrter Herr und Frau Berg")},
        {"6", " Liebe Anna ", "", "", "", "", "", QStringLiteral("Liebe Anna")},
        {"7", "Berg", "", "", "", "", "", QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FormatLetterSalutation(c.kind, c.name, c.contactKind, c.contactLast, c.contactFirst,
                                         c.contactName, c.contactSuffix),
                  c.expected)
            << c.kind << "/" << c.contactKind;
    }
}

TEST(Salutations, DoctorSalutations)
{
    // Kind 0 is greeted in general terms. Otherwise a salutation that is not blank wins, and
    // without one the first line of the address is used: "Praxis" in the second line is left out,
    // and an empty first line leads back to the general form.
    EXPECT_EQ(FormatDoctorSalutation("0", "", "Dr. Berg"), QStringLiteral("Sehr geehrte Damen und Herren"));
    EXPECT_EQ(FormatDoctorSalutation("2", "Lieber Max", "Dr. Berg"), QStringLiteral("Lieber Max"));
    EXPECT_EQ(FormatDoctorSalutation("2", " ", "Dr. Berg\r\nPraxis"),
              QStringLiteral("Sehr geehrter Herr Dr. Berg"));
    EXPECT_EQ(FormatDoctorSalutation("3", "", "Dr. Berg"), QStringLiteral("Sehr geehrte Frau Dr. Berg"));
    EXPECT_EQ(FormatDoctorSalutation("7", "", "Dr. Berg"),
              QStringLiteral("Sehr geehrte(r) Herr/Frau Dr. Berg"));
    EXPECT_EQ(FormatDoctorSalutation("2", "", "\r\nPraxis"), QStringLiteral("Sehr geehrte Damen und Herren"));
}

TEST(Salutations, LetterSalutationsFromFields)
{
    // Fixes the first name to Anna and the title to Dr., so each line shows only what it varies.
    // The closing 0 and empty text switch off the lookup of a stored salutation.
    const auto ex = [](const char *addressKind, const char *addressSalutation, const char *gender,
                       const char *last, const char *personSalutation, const char *type, const char *text) {
        return FormatLetterSalutationEx(addressKind, addressSalutation, gender, last, "Anna", "Dr.", "",
                                        personSalutation, type, text, 0, QString());
    };
    EXPECT_EQ(ex("2", "", "3", "Berg", "", "", ""), QStringLiteral("Sehr geehrte Frau Dr. Berg"));
    EXPECT_EQ(ex("2", "", "", "Berg", "", "", ""), QStringLiteral("Sehr geehrte(r) Frau(Herr) Dr. Berg"));
    // Type D, in either case, selects the informal form with the first name. The ending follows
    // the gender and not the name, hence "Lieber Anna" in the next line.
    EXPECT_EQ(ex("3", "", "3", "Berg", "", "d", ""), QStringLiteral("Liebe Anna"));
    EXPECT_EQ(ex("3", "", "2", "Berg", "", "D", ""), QStringLiteral("Lieber Anna"));
    EXPECT_EQ(ex("3", "", "3", "Berg", "", "S", "Hallo Anna"), QStringLiteral("Hallo Anna"));
    // Without a type the person's salutation is the complete text. With type S and no text of its
    // own, it only takes the place of the name after "Sehr geehrte Frau".
    EXPECT_EQ(ex("3", "", "3", "Berg", "Werte Kollegin", "", ""), QStringLiteral("Werte Kollegin"));
    EXPECT_EQ(ex("3", "", "3", "Berg", "Kollegin", "S", ""), QStringLiteral("Sehr geehrte Frau Kollegin"));
    // Without a last name the address speaks: its salutation serves as the name, and its kind 2
    // makes it "Herr" although the gender passed in is 3.
    EXPECT_EQ(ex("2", "Mag.", "3", "", "", "", ""), QStringLiteral("Sehr geehrter Herr Dr. Mag."));
    EXPECT_EQ(ex("4", "", "3", "Berg", "", "", ""), QStringLiteral("Sehr geehrte Familie"));
    EXPECT_EQ(ex("5", "", "3", "Berg", "", "", ""), QStringLiteral("Sehr geehrter Herr und Frau"));
    EXPECT_EQ(ex("6", "x", "3", "Berg", "", "", ""), QString());
    EXPECT_EQ(ex("1", " ", "3", "Berg", "", "", ""), QStringLiteral("Sehr geehrte Damen und Herren"));
    EXPECT_EQ(ex("", "Liebes Team", "3", "Berg", "", "", ""), QStringLiteral("Liebes Team"));
    // The second title argument replaces the first, so "Prof." appears and "Dr." does not.
    EXPECT_EQ(FormatLetterSalutationEx("2", "", "2", "Berg", "Max", "Dr.", "Prof.", "", "", "", 0, QString()),
              QStringLiteral("Sehr geehrter Herr Prof. Berg"));
    // Without a default connection the key column is never used.
    EXPECT_EQ(
        FormatLetterSalutationEx("2", "", "2", "Berg", "Max", "", "", "", "", "", 5, QStringLiteral("PERID")),
        QStringLiteral("Sehr geehrter Herr Berg"));
    EXPECT_EQ(LetterSalutationFromDB(0, 5), QString());
}

// A connection that runs the formatted statements on a SQLite file and records them; everything else is
// inert.
class SqliteBackedConnection : public mv::testing::NullDBConnection {
public:
    explicit SqliteBackedConnection(const QString &fileName) : db(fileName) { db.open(); }

    db::SqliteConnection db;
    QStringList statements;
    // Tests change this to choose which removal mark the salutation table claims to have.
    TmvDeleteFlagKind deleteKind = dfkDeleted;

    // Only tblAnreden reports a mark. The other tables answer that they have none, so no condition
    // about removed rows is needed for them.
    TmvDeleteFlagKind PSGetDeleteFlagKindByTableName(const QString &ATableName) override
    {
        return ATableName == QStringLiteral("tblAnreden") ? deleteKind : dfkNone;
    }

    std::shared_ptr<db::DataSet> PSOpenQueryEx(const QString &ASQL, const FormatArgs &Params, bool, bool,
                                               bool) override
    {
        // The parameters are filled in before the statement is noted, so the list holds the SQL
        // exactly as SQLite receives it.
        const QString sql = Format(ASQL, Params);
        statements << sql;
        // Hands the data set over from its single owner to the shared pointer that the interface
        // asks for.
        return std::shared_ptr<db::DataSet>(db.openQuery(sql).release());
    }
};

class StoredSalutations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here also skips the test body, which could not run without the
        // folder.
        ASSERT_TRUE(folder.isValid());
        connection =
            std::make_shared<SqliteBackedConnection>(folder.filePath(QStringLiteral("salutations.db")));
        auto &db = connection->db;
        db.execute(QStringLiteral("CREATE TABLE tblAnreden (USRID INTEGER, PERID INTEGER, ADRID INTEGER, "
                                  "ANRTyp TEXT, ANRAnrede TEXT, ANRDeleted TEXT, ANRVisibleState INTEGER)"));
        db.execute(QStringLiteral(
            "CREATE TABLE tblPersonen (PERID INTEGER, PERADRID INTEGER, PERGeschlecht TEXT, "
            "PERAnrede TEXT, PERTitel2 TEXT, PERTitel TEXT, PERVorname TEXT, PERNachname TEXT)"));
        db.execute(
            QStringLiteral("CREATE TABLE tblAdressen (ADRID INTEGER, ADRKennzeichen TEXT, ADRAnrede TEXT)"));
        // Person 5 belongs to address 10 and person 6 to address 9. The tests rely on this when
        // they pair a person with the wrong address.
        db.execute(
            QStringLiteral("INSERT INTO tblPersonen VALUES (5, 10, '3', '', '', 'Dr.', 'Anna', 'Berg')"));
        db.execute(QStringLiteral("INSERT INTO tblPersonen VALUES (6, 9, '2', '', '', '', 'Max', 'Berg')"));
        db.execute(QStringLiteral("INSERT INTO tblAdressen VALUES (9, '1', 'Liebes Team')"));
        db.execute(QStringLiteral("INSERT INTO tblAdressen VALUES (10, '3', '')"));
        // A removed row comes first: only a lookup that leaves it out finds the live one.
        db.execute(QStringLiteral("INSERT INTO tblAnreden VALUES (0, 6, NULL, 'S', 'Entfernt', 'J', 1)"));
        db.execute(QStringLiteral("INSERT INTO tblAnreden VALUES (0, 6, NULL, 'D', '', NULL, 0)"));
        // Belongs to user 4, while the test connection acts as user 0. If the lookup forgot the
        // user, person 5 would be greeted with "Servus Anna".
        db.execute(QStringLiteral("INSERT INTO tblAnreden VALUES (4, 5, NULL, '', 'Servus Anna', 'N', 0)"));
        DefaultConnection = connection;
    }
    // Gives up the global reference. Members are destroyed in reverse order, so the connection
    // then closes the database before the folder below it is deleted.
    void TearDown() override { DefaultConnection.reset(); }

    QTemporaryDir folder;
    std::shared_ptr<SqliteBackedConnection> connection;
};

TEST_F(StoredSalutations, PersonRowsAndTheCurrentUsersSalutation)
{
    // The arguments are address ID and person ID, where 0 means none. Person 5 has no stored
    // salutation for user 0, so the text is built from gender, title and last name.
    EXPECT_EQ(LetterSalutationFromDB(0, 5), QStringLiteral("Sehr geehrte Frau Dr. Berg"));
    // User 0's stored type "D" makes it informal.
    EXPECT_EQ(LetterSalutationFromDB(0, 6), QStringLiteral("Lieber Max"));
    EXPECT_EQ(LetterSalutationFromDB(0, 77), QString());
    // Without a person the salutation stored with the address is used.
    EXPECT_EQ(LetterSalutationFromDB(9, 0), QStringLiteral("Liebes Team"));
    EXPECT_EQ(LetterSalutationFromDB(10, 5), QStringLiteral("Sehr geehrte Frau Dr. Berg"));
    // Address 10 has kind 3 and no salutation, so the greeting stays without a name. Person 6
    // belongs to address 9 and is therefore treated the same way, as if no person had been given.
    EXPECT_EQ(LetterSalutationFromDB(10, 0), QStringLiteral("Sehr geehrte Frau"));
    EXPECT_EQ(LetterSalutationFromDB(10, 6), QStringLiteral("Sehr geehrte Frau")); // lives elsewhere
    // An unknown address gives an empty text even though person 5 exists.
    EXPECT_EQ(LetterSalutationFromDB(11, 5), QString());
}

TEST_F(StoredSalutations, RemovedRowsAreLeftOut)
{
    // Person 6 has a removed row first and a live one second. The live row holds NULL in
    // ANRDeleted, and in SQL NULL <> 'J' is not true, so the condition needs its "Is Null" part to
    // find it. For the visible state, the removed row holds 1 and the live one 0.
    const struct {
        TmvDeleteFlagKind kind;
        const char *condition;
        const char *salutation;
    } cases[] = {
        {dfkDeleted, "(ANRDeleted<>'J' OR ANRDeleted Is Null)", "Lieber Max"},
        {dfkVisibleState, "(ANRVisibleState = 0)", "Lieber Max"},
        // A table without a removal mark has no removed rows: the first row counts.
        {dfkNone, "", "Entfernt"},
    };
    for (const auto &c : cases) {
        connection->deleteKind = c.kind;
        // The statements of the previous round have to go, since exactly one is expected below.
        connection->statements.clear();
        EXPECT_EQ(FormatLetterSalutationEx("2", "", "2", "Berg", "Max", "", "", "", "", "", 6,
                                           QStringLiteral("PERID")),
                  QString::fromUtf8(c.salutation))
            << c.condition;
        ASSERT_EQ(connection->statements.size(), 1) << c.condition;
        const QString &sql = connection->statements.first();
        EXPECT_TRUE(sql.startsWith(QStringLiteral("SELECT ANRTyp, ANRAnrede FROM tblAnreden WHERE ")));
        // Checks only the start and the end of the statement, so that the removal condition may
        // stand in between. Without a mark the complete text is compared.
        EXPECT_TRUE(sql.endsWith(QStringLiteral("USRID = 0 AND PERID = 6"))) << sql.toStdString();
        if (*c.condition)
            EXPECT_TRUE(sql.contains(QString::fromUtf8(c.condition))) << sql.toStdString();
        else
            EXPECT_EQ(sql, QStringLiteral(
                               "SELECT ANRTyp, ANRAnrede FROM tblAnreden WHERE USRID = 0 AND PERID = 6"));
    }
}

TEST_F(StoredSalutations, OnlyPlainKeyColumnsReachTheStatement)
{
    // The key column becomes part of the SQL text itself, because a column name cannot be passed
    // as a value. Only a plain identifier may therefore get that far.
    const auto lookup = [](const QString &keyColumn) {
        return FormatLetterSalutationEx("2", "", "2", "Berg", "Max", "", "", "", "", "", 6, keyColumn);
    };
    EXPECT_EQ(lookup(QStringLiteral("PERID")), QStringLiteral("Lieber Max"));
    // The rejected names must leave this count unchanged. The salutation alone would not prove
    // that, as a failing statement leads to the same formal text.
    const qsizetype asked = connection->statements.size();
    EXPECT_EQ(lookup(QStringLiteral("PERID = 6 OR 1")), QStringLiteral("Sehr geehrter Herr Berg"));
    EXPECT_EQ(lookup(QStringLiteral("PERID;--")), QStringLiteral("Sehr geehrter Herr Berg"));
    EXPECT_EQ(connection->statements.size(), asked);
    // A broken statement is ignored.
    EXPECT_EQ(lookup(QStringLiteral("NOSUCHCOLUMN")), QStringLiteral("Sehr geehrter Herr Berg"));
}

// ---- Phone numbers, places and countries ---------------------------------------------------------------

class PhoneNumbers : public ::testing::Test {
protected:
    // Own country, own area, country names and extra prefixes are global and change how numbers
    // and places are written, so each test must start with all of them empty.
    void TearDown() override
    {
        OwnCountryCode.clear();
        OwnAreaCode.clear();
        CountryNames().clear();
        ExtraDialPrefixes().clear();
    }
};

TEST_F(PhoneNumbers, InternationalAndLocalForms)
{
    // The leading 0 of the area code is dropped after a country prefix, except for Italy, where it
    // belongs to the number.
    EXPECT_EQ(FormatPhoneInternational("A", "0662", "123456", "", " "), QStringLiteral("+43 662 123456"));
    EXPECT_EQ(FormatPhoneInternational("I", "06", "123456", "", " "), QStringLiteral("+39 06 123456"));
    // The extension 21 replaces the "-20" already in the number and is not added behind it.
    EXPECT_EQ(FormatPhoneLocal("A", "0662", "123456-20", "21", "/", "-"),
              QStringLiteral("+43/662/123456-21"));
    // Without a number there is nothing to format, so not even the country prefix comes back.
    EXPECT_EQ(FormatPhoneLocal("A", "", "", " ", "/", "-"), QString());
    EXPECT_EQ(FormatPhoneInternational("", "0662", "123456", "", " "), QStringLiteral("0662 123456"));
    // A number that already starts with "+" gets no second country prefix.
    EXPECT_EQ(FormatPhoneInternational("A", "0662", "+43 662 1", "", " "), QStringLiteral("0662 +43 662 1"));
    EXPECT_EQ(FormatPhoneInternational("us", "212", "5550100", "", "-"), QStringLiteral("+1-212-5550100"));

    OwnCountryCode = QStringLiteral("A");
    OwnAreaCode = QStringLiteral("0662");
    // Own country and own area are both left out. With another area in the same country the area
    // code stays, including its leading 0.
    EXPECT_EQ(FormatPhoneLocal("a", "0662", "123456", "", " ", "-"), QStringLiteral("123456"));
    EXPECT_EQ(FormatPhoneLocal("A", "01", "123456", "", " ", "-"), QStringLiteral("01 123456"));
    // With these two flags the own area code is kept while the country prefix is still omitted.
    EXPECT_EQ(FormatPhoneNumber("A", "0662", "123456", "", " ", "-", false, true),
              QStringLiteral("0662 123456"));
    // The full form ignores the own country and area settings.
    EXPECT_EQ(FormatPhoneFull("A", "0662", "123456", "9", " ", "/"), QStringLiteral("+43 662 123456/9"));
    EXPECT_EQ(FormatPhoneLocal("D", "030", "1234", "", " ", "-"), QStringLiteral("+49 30 1234"));
    // A "-" at the very start is no extension.
    EXPECT_EQ(FormatPhoneLocal("A", "0662", "-12", "3", " ", "-"), QStringLiteral("-12-3"));
}

TEST_F(PhoneNumbers, PlaceLines)
{
    EXPECT_EQ(FormatPlaceName("A", "5020", "Salzburg"), QStringLiteral("A 5020 Salzburg"));
    // The country line needs both an own country to compare with and a name for the foreign one.
    // Neither is set yet, so only postal code and place appear.
    EXPECT_EQ(FormatPostalPlace("D", "80331", "M\u00fcnchen"), QStringLiteral("80331 M\u00fcnchen"));
    OwnCountryCode = QStringLiteral("A");
    CountryNames().add(QStringLiteral("D=Deutschland"));
    EXPECT_EQ(FormatPlaceName("a", "5020", "Salzburg"), QStringLiteral("5020 Salzburg"));
    EXPECT_EQ(FormatPlaceName("D", "", "M\u00fcnchen"), QStringLiteral("D M\u00fcnchen"));
    EXPECT_EQ(FormatPostalPlace("D", "80331", "M\u00fcnchen"),
              QStringLiteral("80331 M\u00fcnchen\r\nDEUTSCHLAND"));
    EXPECT_EQ(FormatPostalPlace("A", "5020", "Salzburg"), QStringLiteral("5020 Salzburg"));
    // Switzerland is foreign here, but CountryNames has no entry for CH, so the second line is
    // left out and the code is not used in its place.
    EXPECT_EQ(FormatPostalPlace("CH", "8000", "Z\u00fcrich"), QStringLiteral("8000 Z\u00fcrich"));
}

TEST_F(PhoneNumbers, CountryTableAndPrefixes)
{
    // The built-in table has a fixed size. Adding or removing a country there means changing this
    // number here and in the test below.
    EXPECT_EQ(CountryCount(), 247);
    // Single-letter car codes such as A, D, P and E are found as well as two-letter ones, in
    // either case.
    const struct {
        const char *code;
        const char *prefix;
        const char *name;
        const char *code3;
    } cases[] = {
        {"us", "+1", "United States", "USA"},
        {"AG", "+1-268", "Antigua and Barbuda", "ATG"},
        {"CH", "+41", "Switzerland", "CHE"},
        {"XK", "+383", "Kosovo", "XKX"},
        {"AN", "+599", "Netherlands Antilles", "ANT"},
        {"A", "+43", "Austria", "AUT"},
        {"d", "+49", "Germany", "DEU"},
        {"P", "+351", "Portugal", "PRT"},
        {"E", "+34", "Spain", "ESP"},
        {"ZW", "+263", "Zimbabwe", "ZWE"},
    };
    for (const auto &c : cases) {
        TmvCountryInformation info;
        // Has to stop the test when it fails, because info would then not hold a country to
        // compare with.
        ASSERT_TRUE(FindCountry(c.code, info)) << c.code;
        EXPECT_EQ(info.DialPrefix, QString::fromLatin1(c.prefix)) << c.code;
        EXPECT_EQ(info.Name, QString::fromLatin1(c.name)) << c.code;
        // The field ISOCode2 holds the three-letter code, for example "AUT" for Austria.
        EXPECT_EQ(info.ISOCode2, QString::fromLatin1(c.code3)) << c.code;
        EXPECT_EQ(DialPrefixOf(c.code), QString::fromLatin1(c.prefix)) << c.code;
    }
    EXPECT_EQ(DialPrefixOf("XX"), QString());
    ExtraDialPrefixes().add(QStringLiteral("XX=+999"));
    // The extra prefixes are asked only when the built-in table has no answer: XX gets its prefix
    // from here, while US stays at +1.
    ExtraDialPrefixes().add(QStringLiteral("US=+0"));
    EXPECT_EQ(DialPrefixOf("xx"), QStringLiteral("+999"));
    EXPECT_EQ(DialPrefixOf("US"), QStringLiteral("+1"));
}

TEST_F(PhoneNumbers, AddCountryReplacesAnEntryOfTheSameCode)
{
    // "tl" meets the existing entry TL regardless of case and overwrites it, so the count stays at
    // 247. NX is a new code and raises it to 248.
    AddCountry(QStringLiteral("Testland"), QStringLiteral("+999"), QStringLiteral("tl"),
               QStringLiteral("TST"));
    EXPECT_EQ(CountryCount(), 247);
    EXPECT_EQ(DialPrefixOf("TL"), QStringLiteral("+999"));
    AddCountry(QStringLiteral("East Timor"), QStringLiteral("+670"), QStringLiteral("TL"),
               QStringLiteral("TLS"));
    AddCountry(QStringLiteral("Neuland"), QStringLiteral("+998"), QStringLiteral("NX"),
               QStringLiteral("NXX"));
    EXPECT_EQ(CountryCount(), 248);
    EXPECT_EQ(DialPrefixOf("nx"), QStringLiteral("+998"));
    // Back to the table of a fresh start.
    finishAppUtils();
    // Builds the country table again after finishAppUtils() has cleared it. The fixture's TearDown
    // does not touch this table, so Neuland would otherwise remain and break the count in other
    // tests.
    startAppUtils();
    EXPECT_EQ(CountryCount(), 247);
}

} // namespace
