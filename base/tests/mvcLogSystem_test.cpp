/*
 * Checks how a TmvLOG builds its lines and hands them on, always under a clock fixed by the
 * LineLog fixture so that time stamps can be compared as literals. Each test writes through the
 * log's own calls and then compares the whole list, so a stray or missing line fails as well as a
 * wrong one. ChangeCounter hooks into the log's change notification and RecordingProvider stands
 * at its saving end; both only record what reaches them.
 */
#include "base/mvcLogSystem.h"

#include "base/mvuAppEnvironment.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this overload by argument type, so a failed comparison prints readable quoted
// text. It has to stay in the global namespace, where QString lives.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

const QString dashes(89, QLatin1Char('-'));

// Counts OnLogChanged and remembers the sender.
class ChangeCounter {
public:
    // The log calls back into this very object, so the counter must stay alive for as long as the
    // log can still change.
    explicit ChangeCounter(TmvLOG &log)
    {
        log.OnLogChanged = MethodRef<void(QObject *)>::of<&ChangeCounter::changed>(this);
    }
    void changed(QObject *sender)
    {
        ++count;
        lastSender = sender;
    }
    int count = 0;
    QObject *lastSender = nullptr;
};

// Records what it was asked to save.
class RecordingProvider : public ImvLogSaveProvider {
public:
    // The text is read during the call, because the log itself is kept only as a pointer and may
    // change afterwards.
    bool SaveLog(TmvLOG &ALog, const std::vector<Variant> &AParams) override
    {
        ++calls;
        savedLog = &ALog;
        savedText = ALog.LogText();
        savedParams = AParams;
        return answer;
    }
    bool answer = true;
    int calls = 0;
    TmvLOG *savedLog = nullptr;
    QString savedText;
    std::vector<Variant> savedParams;
};

class LineLog : public ::testing::Test {
protected:
    // Declared before the log, so the time is already fixed when the log is built and stays so
    // until it is gone. Single-digit parts show the zero padding, and day 1 in month 2 shows that
    // the day comes first.
    ScopedClock clock{QDateTime(QDate(2024, 2, 1), QTime(9, 5, 7))};
    TmvLOG log;
    QStringList lines() const { return log.LogList().toQStringList(); }
};

TEST_F(LineLog, LinesCarryIndentWidthIndentAndOptionalTime)
{
    log.SetIndentWidth(4);
    log.SetIndent(QStringLiteral("> "));
    log.Log(QStringLiteral("text"));
    // The stamp goes before the indent: time, two spaces, four spaces of indent width, then "> ",
    // which makes six spaces in a row.
    log.Log(QStringLiteral("timed"), true);
    log.SetIndentWidth(0);
    log.SetIndent(QString());
    log.Log(QStringLiteral("plain"));
    EXPECT_EQ(lines(), QStringList({"    > text", "01.02.2024 09:05:07      > timed", "plain"}));
}

TEST_F(LineLog, FormattedLinesAndFormatErrors)
{
    log.Log(QStringLiteral("%d Zeilen in %s"), {3, "tblPatienten"});
    log.Log(QStringLiteral("%d Zeilen"), {"drei"}, true);
    log.Log2(QStringLiteral("-> %s"), {"ok"});
    // A Log2 text that can't be formatted gets a line of its own instead of joining the last one,
    // whereas "-> ok" above joined even an error line. The five calls therefore give four lines.
    log.Log2(QStringLiteral("%d"), {"x"});
    // A "%" in a text without arguments is logged as it stands.
    log.Log(QStringLiteral("LIKE '%x%'"));

    // Calls Format directly to learn the wording of the error, so the expected lines don't depend
    // on it. An empty result means nothing was thrown.
    const auto formatError = [](const QString &pattern, const FormatArgs &args) {
        try {
            Format(pattern, args);
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    };
    const QString logError = formatError(QStringLiteral("%d Zeilen"), {"drei"});
    const QString log2Error = formatError(QStringLiteral("%d"), {"x"});
    ASSERT_FALSE(logError.isEmpty());
    EXPECT_EQ(lines(), QStringList({"3 Zeilen in tblPatienten",
                                    "01.02.2024 09:05:07  Exception: " + logError + " -> ok",
                                    "LogException: " + log2Error, "LIKE '%x%'"}));
}

TEST_F(LineLog, ExceptionObjectsAreLoggedWithClassName)
{
    log.SetIndent(QStringLiteral("  "));
    const EConvertError error(QStringLiteral("'abc' ist kein gültiger Integerwert"));
    log.Log(&error);
    ChangeCounter counter(log);
    // The cast selects the exception overload. A null exception adds no line and fires no change.
    log.Log(static_cast<const Exception *>(nullptr));
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(lines(), QStringList({"  Exception: EConvertError  -  'abc' ist kein gültiger Integerwert"}));
}

TEST_F(LineLog, Log2AppendsToTheLastLine)
{
    log.SetIndent(QStringLiteral("> "));
    log.Log2(QStringLiteral("first")); // empty log: a new line even without NewLine
    log.Log2(QStringLiteral("more"));
    log.Log2(QStringLiteral("second"), true);
    // Even an empty text brings its separating space, hence the trailing blank in "> second ".
    // Appended text gets no indent of its own.
    log.Log2(QString());
    EXPECT_EQ(lines(), QStringList({"> first more", "> second "}));
}

TEST_F(LineLog, IndentStepsByTwoAndNeverBelowZero)
{
    struct Case {
        int start;
        bool increment;
        int expected;
    };
    // Steps are plain additions of two with no rounding to even widths, so 3 becomes 5, while 1
    // stops at 0 instead of reaching -1.
    const Case cases[] = {{0, true, 2}, {3, true, 5}, {4, false, 2}, {1, false, 0}, {0, false, 0}};
    for (const Case &c : cases) {
        log.SetIndentWidth(c.start);
        if (c.increment)
            log.IncrementIndent();
        else
            log.DecrementIndent();
        EXPECT_EQ(log.IndentWidth(), c.expected) << c.start << " " << c.increment;
    }
    log.SetIndentWidth(-3);
    EXPECT_EQ(log.IndentWidth(), 0);
}

TEST_F(LineLog, HeaderAndFooterLines)
{
    log.SetApplicationUserName(QStringLiteral("Dr. Maier"));
    log.SetIndentWidth(2);
    ChangeCounter counter(log);
    log.CreateLogHeader(QStringLiteral("Strukturabgleich"));
    // One change per line: two rules, title, time and three name lines make 7, and the footer's
    // rule, text and rule bring it to 10. The rules ignore the indent width of 2.
    EXPECT_EQ(counter.count, 7);
    log.CreateLogFooter(QStringLiteral("Ende"));
    EXPECT_EQ(counter.count, 10);
    EXPECT_EQ(lines(), QStringList({
                           dashes,
                           "  Strukturabgleich",
                           "  01.02.2024 09:05:07",
                           "  Benutzername: Dr. Maier",
                           "  Computername: " + GetComputerNameText(),
                           "  Windows Anmeldung: " + GetUserNameText(),
                           dashes,
                           dashes,
                           "01.02.2024 09:05:07    Ende",
                           dashes,
                       }));
}

TEST_F(LineLog, EveryChangeFiresOnce)
{
    ChangeCounter counter(log);
    log.Log(QStringLiteral("a"));
    log.Log2(QStringLiteral("b"));
    log.LogLine();
    log.LogCR();
    EXPECT_EQ(counter.count, 4);
    EXPECT_EQ(counter.lastSender, &log);

    // Adding to the list behind the log's back is reported too, so the notification follows the
    // list and not just the logging methods.
    log.LogList().add(QStringLiteral("direct"));
    EXPECT_EQ(counter.count, 5);

    // Four lines go at once but count as a single change; clearing an empty log counts as none.
    log.Clear();
    EXPECT_EQ(counter.count, 6);
    log.ClearLog(); // nothing left to change
    EXPECT_EQ(counter.count, 6);
    EXPECT_TRUE(log.LogList().isEmpty());
}

TEST_F(LineLog, SavesTheLinesAsText)
{
    log.Log(QStringLiteral("Größe: 5"));
    log.LogCR();
    log.Log(QStringLiteral("Ende"));
    // Each line ends in CR LF, the last one included, and LogCR contributes an empty line between
    // the two texts.
    const QByteArray expected = QStringLiteral("Größe: 5\r\n\r\nEnde\r\n").toUtf8();
    EXPECT_EQ(log.ToString(), QString::fromUtf8(expected));
    EXPECT_EQ(log.LogText(), log.ToString());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("protokoll.log"));
    log.SaveLogToFile(fileName);
    QFile file(fileName);
    // Opened without text mode, so the line ends are compared as the bytes on disk.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);

    MemoryStream stream;
    // The byte already in the stream must survive: saving continues after it and doesn't start
    // over.
    stream.writeBytes("x");
    log.SaveLogToStream(stream);
    EXPECT_EQ(stream.bytes(), "x" + expected);

    // A missing folder isn't created on the way; the caller gets an exception.
    EXPECT_THROW(log.SaveLogToFile(dir.filePath(QStringLiteral("missing/protokoll.log"))), EFCreateError);
}

TEST_F(LineLog, SaveLogHandsTheLogToTheProvider)
{
    log.Log(QStringLiteral("Zeile"));
    auto provider = std::make_shared<RecordingProvider>();
    EXPECT_TRUE(log.SaveLog(provider, {Variant("STRUKTUR"), Variant(42)}));
    EXPECT_EQ(provider->calls, 1);
    EXPECT_EQ(provider->savedLog, &log);
    EXPECT_EQ(provider->savedText, QStringLiteral("Zeile\r\n"));
    ASSERT_EQ(provider->savedParams.size(), 2u);
    EXPECT_EQ(provider->savedParams[0], Variant("STRUKTUR"));
    EXPECT_EQ(provider->savedParams[1], Variant(42));

    provider->answer = false;
    EXPECT_FALSE(log.SaveLog(provider, {}));
    // Without a provider the result is false as well, but nobody is called, so the count stays at
    // 2.
    EXPECT_FALSE(log.SaveLog(nullptr, {}));
    EXPECT_EQ(provider->calls, 2);
}

} // namespace
