#include "app/mvuTVDiagnosticReport.h"
#include "platform/rtl/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <unistd.h>

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

const QByteArray Pdf = QByteArrayLiteral("%PDF-1.4\n\x00\x01\xFF binary\r\n%%EOF\n");

// The worked example: specialty 63, report date 21 March 2018, number 1237010180 (born 1 January 1980),
// written at 10:15.
class MedrptWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_outbox.isValid());
        values = std::make_shared<TmvNamedValues>();
        values->SetValueAsString(QStringLiteral("CFGDaMeOutbox"), m_outbox.path());
        values->SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("ME100200"));
        values->SetValueAsString(QStringLiteral("TPTZusatzText1"), QStringLiteral("Therapeutin"));
        values->SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME300400"));
        values->SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("63"));
        values->SetValueAsString(QStringLiteral("PATSVNr"), QStringLiteral("1237010180"));
        values->SetValueAsDateTime(QStringLiteral("PATGeburtstag"), EncodeDate(1980, 1, 1));
        values->SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral("Muster"));
        values->SetValueAsString(QStringLiteral("PATVorname"), QStringLiteral("Max"));
        values->SetValueAsString(QStringLiteral("PATTitel"), QStringLiteral("Dr."));
        values->SetValueAsString(QStringLiteral("PATTitel2"), QStringLiteral("MSc"));
        values->SetValueAsString(QStringLiteral("PATPrivStrasse"), QStringLiteral("Hauptstraße 1"));
        values->SetValueAsString(QStringLiteral("PATPrivPLZ"), QStringLiteral("1010"));
        values->SetValueAsString(QStringLiteral("PATPrivOrtsname"), QStringLiteral("Wien"));
    }

    QString outbox() const { return m_outbox.path(); }
    QStringList outboxFiles() const
    {
        return QDir(outbox()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Writes with the example's date and clock; the file's bytes, or empty when refused.
    QByteArray write(QString *reasons = nullptr)
    {
        ScopedClock clock(QDateTime(QDate(2018, 3, 21), QTime(10, 15, 42)));
        MemoryStream pdf(Pdf);
        pdf.seek(0, SeekOrigin::soEnd); // the whole stream is copied wherever it stands
        QString why = QStringLiteral("stale");
        const bool written = WriteDaMeReport(*values, pdf, why, EncodeDate(2018, 3, 21));
        if (reasons)
            *reasons = why;
        if (!written)
            return {};
        EXPECT_TRUE(why.isEmpty());
        QFile file(values->GetValueAsString(QStringLiteral("ResultFileName")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static QByteArray headerOf(const QByteArray &bytes) { return bytes.left(bytes.indexOf("\r\n")); }

    std::shared_ptr<TmvNamedValues> values;

private:
    QTemporaryDir m_outbox;
};

TEST_F(MedrptWriter, WorkedExampleGivesTheGoldenBytes)
{
    const QByteArray bytes = write();
    const QByteArray expected =
        QByteArrayLiteral("UNA:+.? 'UNB+ANSI:1+ME300400+ME100200+180321+1015+1'UNH+0+MEDRPT:1:901:UN'"
                          "BGM+63+++20180321++123701011980+19800101'"
                          "NAD+PAT++Muster:Max:Dr?.:Hauptstra\xDF"
                          "e 1+++Wien++1010\r\n") +
        Pdf;
    EXPECT_EQ(bytes, expected);

    const QString name = values->GetValueAsString(QStringLiteral("ResultFileName"));
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.pdf$"));
    EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(outbox()).absoluteFilePath());
    EXPECT_TRUE(form.match(QFileInfo(name).fileName()).hasMatch()) << name.toStdString();
    EXPECT_EQ(outboxFiles(), QStringList{QFileInfo(name).fileName()}); // no temporary file left
}

TEST_F(MedrptWriter, TrailingDelimitersOfTheFolderDoNotDouble)
{
    values->SetValueAsString(QStringLiteral("CFGDaMeOutbox"), outbox() + QLatin1Char('/'));
    ASSERT_FALSE(write().isEmpty());
    const QString name = values->GetValueAsString(QStringLiteral("ResultFileName"));
    EXPECT_EQ(name.left(outbox().size() + 2), outbox() + QStringLiteral("/{"));
}

TEST_F(MedrptWriter, TwoCallsGiveTwoFiles)
{
    const QByteArray first = write();
    const QString firstName = values->GetValueAsString(QStringLiteral("ResultFileName"));
    const QByteArray second = write();
    const QString secondName = values->GetValueAsString(QStringLiteral("ResultFileName"));
    EXPECT_NE(firstName, secondName);
    EXPECT_EQ(first, second);
    EXPECT_EQ(outboxFiles().size(), 2);
}

TEST_F(MedrptWriter, MissingValuesAreRefusedWithOneLineEach)
{
    const QString folder = outbox() + QStringLiteral("/missing");
    const struct {
        const char *what;
        std::function<void(TmvNamedValues &)> change;
        QString reasons;
    } cases[] = {
        {"folder and doctor",
         [&](TmvNamedValues &v) {
             v.SetValueAsString(QStringLiteral("CFGDaMeOutbox"), folder);
             v.SetValueAsString(QStringLiteral("ADRDaMeCode"), QString());
         },
         QStringLiteral("- Verzeichnis \"%1\" nicht vorhanden.\r\n- Arzt konnte nicht gefunden werden.")
             .arg(folder)},
        {"no birth date", [](TmvNamedValues &v) { v.Delete(QStringLiteral("PATGeburtstag")); },
         QStringLiteral("- Geburtsdatum wurde beim Patienten nicht angegeben.")},
        {"zero birth date",
         [](TmvNamedValues &v) { v.SetValueAsDateTime(QStringLiteral("PATGeburtstag"), 0); },
         QStringLiteral("- Geburtsdatum wurde beim Patienten nicht angegeben.")},
        {"birth date before 1900",
         [](TmvNamedValues &v) { v.SetValueAsDateTime(QStringLiteral("PATGeburtstag"), -1); },
         QStringLiteral("- Geburtsdatum wurde beim Patienten nicht angegeben.")},
        {"transmission code", [](TmvNamedValues &v) { v.Delete(QStringLiteral("TPTDaMeCode")); },
         QStringLiteral("- beim Therapeuten wurde kein Übermittlungscode eingegeben.")},
        {"specialty only a line break",
         [](TmvNamedValues &v) {
             v.SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("\r\n"));
         },
         QStringLiteral("- beim Therapeuten wurde kein Fachgebiet eingegeben.")},
        {"empty export folder",
         [](TmvNamedValues &v) { v.SetValueAsString(QStringLiteral("CFGDaMeOutbox"), QString()); },
         QStringLiteral("- Verzeichnis \"\" nicht vorhanden.")},
        {"everything", [](TmvNamedValues &v) { v.Clear(); },
         QStringLiteral("- Verzeichnis \"\" nicht vorhanden.\r\n"
                        "- Geburtsdatum wurde beim Patienten nicht angegeben.\r\n"
                        "- Arzt konnte nicht gefunden werden.\r\n"
                        "- beim Therapeuten wurde kein Übermittlungscode eingegeben.\r\n"
                        "- beim Therapeuten wurde kein Fachgebiet eingegeben.")},
    };
    for (const auto &c : cases) {
        SetUp();
        c.change(*values);
        QString reasons;
        EXPECT_TRUE(write(&reasons).isEmpty()) << c.what;
        EXPECT_EQ(reasons, c.reasons) << c.what;
        EXPECT_FALSE(values->ValueExists(QStringLiteral("ResultFileName"))) << c.what;
        EXPECT_TRUE(outboxFiles().isEmpty()) << c.what;
    }
}

TEST_F(MedrptWriter, InsuranceNumberElement)
{
    const struct {
        const char *number;
        const char *bgm;
    } cases[] = {
        {"1237010180", "BGM+63+++20180321++123701011980+19800101"},
        {"  1237010180 ", "BGM+63+++20180321++123701011980+19800101"},
        {"0000", "BGM+63+++20180321+++19800101"},
        {" 0000 ", "BGM+63+++20180321+++19800101"},
        {"", "BGM+63+++20180321+++19800101"},
        {"1237", "BGM+63+++20180321++12371980+19800101"},
    };
    for (const auto &c : cases) {
        values->SetValueAsString(QStringLiteral("PATSVNr"), QString::fromUtf8(c.number));
        TmvDiagnosticTextEntry entry;
        entry.ADate = EncodeDate(2018, 3, 21);
        EXPECT_EQ(BuildBgmSegment(*values, entry), QString::fromUtf8(c.bgm)) << c.number;
    }
}

TEST_F(MedrptWriter, ValuesAreEscapedAndKeptOnOneLine)
{
    values->SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral(" O'Neil+Co: "));
    values->SetValueAsString(QStringLiteral("PATVorname"), QStringLiteral("Wer?"));
    values->SetValueAsString(QStringLiteral("PATTitel"), QStringLiteral("Mag.\r\nDr."));
    values->SetValueAsString(QStringLiteral("PATPrivStrasse"), QStringLiteral("Gasse 2\n"));
    values->SetValueAsString(QStringLiteral("PATPrivOrtsname"), QStringLiteral("St. Pölten"));
    values->SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("6'UNT+3"));
    values->SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("ME1+2:3"));
    values->SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME\r\n9"));
    const QByteArray bytes = write();
    EXPECT_EQ(headerOf(bytes),
              QByteArrayLiteral("UNA:+.? 'UNB+ANSI:1+ME9+ME1?+2?:3+180321+1015+1'UNH+0+MEDRPT:1:901:UN'"
                                "BGM+6?'UNT?+3+++20180321++123701011980+19800101'"
                                "NAD+PAT++O?'Neil?+Co?::Wer??:Mag?.Dr?.:Gasse 2+++St?. P\xF6lten++1010"));
    EXPECT_EQ(bytes.mid(headerOf(bytes).size()), QByteArrayLiteral("\r\n") + Pdf);
}

// A letter the code page lacks is a "?" in the file, released like any "?": it cannot release the
// separator after it.
TEST_F(MedrptWriter, LettersOutsideWindows1252BecomeReleasedQuestionMarks)
{
    values->SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral("Dvořák"));
    values->SetValueAsString(QStringLiteral("PATVorname"), QStringLiteral("Zoë €ř"));
    EXPECT_TRUE(headerOf(write()).contains(QByteArrayLiteral("NAD+PAT++Dvo??\xE1k:Zo\xEB \x80??:Dr?.:")));
}

// A PDF stream that breaks off while it is copied.
class BrokenStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    int64_t read(void *, int64_t) override { throw EReadError(QStringLiteral("Stream-Lesefehler")); }
};

TEST_F(MedrptWriter, AFailedWriteLeavesNothingInTheOutbox)
{
    ScopedClock clock(QDateTime(QDate(2018, 3, 21), QTime(10, 15)));
    BrokenStream pdf(Pdf);
    QString reasons;
    EXPECT_THROW(WriteDaMeReport(*values, pdf, reasons, EncodeDate(2018, 3, 21)), EReadError);
    EXPECT_TRUE(outboxFiles().isEmpty());
}

TEST_F(MedrptWriter, AnOutboxThatCannotBeWrittenRaises)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QFile::setPermissions(outbox(), QFile::ReadOwner | QFile::ExeOwner);
    ScopedClock clock(QDateTime(QDate(2018, 3, 21), QTime(10, 15)));
    MemoryStream pdf(Pdf);
    QString reasons;
    EXPECT_THROW(WriteDaMeReport(*values, pdf, reasons, EncodeDate(2018, 3, 21)), EFCreateError);
    QFile::setPermissions(outbox(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(outboxFiles().isEmpty());
}

// ---- Building blocks -----------------------------------------------------------------------------------

TEST(MedrptSegments, EscapingReleasesEachSpecialCharacterOnce)
{
    const struct {
        const char *text;
        const char *escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a:b", "a?:b"},
        {"1.5", "1?.5"},
        {"x+y", "x?+y"},
        {"O'Neil", "O?'Neil"},
        {"?", "??"},
        {"??:", "?????:"},
        {"", ""},
        {"ä ß", "ä ß"},
        // Written as Windows-1252, in one line: no character may release a separator or end the line.
        {"Ā'", "???'"},
        {"€+", "€?+"},
        {"\xF0\x9F\x98\x80:", "?????:"},
        {"Weg\r\n2", "Weg  2"},
        {"a\tb", "a b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EdifactEscape(QString::fromUtf8(c.text)), QString::fromUtf8(c.escaped)) << c.text;
}

TEST(MedrptSegments, FreeTextIsCutIntoPiecesAndSegments)
{
    const QString a70(70, QLatin1Char('a'));
    const struct {
        QString text;
        QString segments;
        int count;
    } cases[] = {
        {QString(), QString(), 0},
        {QStringLiteral("  kurz. "), QStringLiteral("FTX+BFD++kurz?.'"), 1},
        {a70 + QStringLiteral("b"), QStringLiteral("FTX+BFD++") + a70 + QStringLiteral(":b'"), 1},
        // A cut never separates "?" from the character it releases.
        {QString(69, QLatin1Char('a')) + QStringLiteral(".x"),
         QStringLiteral("FTX+BFD++") + QString(69, QLatin1Char('a')) + QStringLiteral(":?.x'"), 1},
        {QString(68, QLatin1Char('a')) + QStringLiteral("?x"),
         QStringLiteral("FTX+BFD++") + QString(68, QLatin1Char('a')) + QStringLiteral("??:x'"), 1},
        // Five pieces to a segment; pieces are trimmed and empty ones left out.
        {a70.repeated(5) + QStringLiteral("tail"),
         QStringLiteral("FTX+BFD++") + QStringList(5, a70).join(':') + QStringLiteral("'FTX+BFD++tail'"), 2},
        {a70 + QString(70, QLatin1Char(' ')) + QStringLiteral(" b"),
         QStringLiteral("FTX+BFD++") + a70 + QStringLiteral(":b'"), 1},
        {QStringLiteral("Zeile 1\r\nZeile 2"), QStringLiteral("FTX+BFD++Zeile 1Zeile 2'"), 1},
    };
    for (const auto &c : cases) {
        int count = 4;
        EXPECT_EQ(BuildFtxSegments(QStringLiteral("FTX+BFD++"), c.text, count), c.segments)
            << c.text.toStdString();
        EXPECT_EQ(count, 4 + c.count) << c.text.toStdString();
    }
}

TEST(MedrptSegments, InterchangeCountsSegmentsPerEntry)
{
    ScopedClock clock(QDateTime(QDate(2024, 12, 31), QTime(23, 5)));
    TmvNamedValues values;
    values.SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME1"));
    values.SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("ME2"));
    values.SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("11"));
    values.SetValueAsDateTime(QStringLiteral("PATGeburtstag"), EncodeDate(2001, 2, 3));
    values.SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral("N"));
    EXPECT_EQ(BuildMedrptInterchange(values, {}), QString());
    TmvDiagnosticTextEntry first;
    first.ANumber = 7;
    first.ADate = EncodeDate(2024, 12, 30);
    first.AText = QStringLiteral("Befund");
    first.AReason = QStringLiteral("Ergebnis");
    TmvDiagnosticTextEntry second;
    second.ANumber = 8;
    second.ADate = EncodeDate(2024, 12, 31);
    EXPECT_EQ(BuildMedrptInterchange(values, {first, second}),
              QStringLiteral("UNA:+.? 'UNB+ANSI:1+ME1+ME2+241231+2305+1'"
                             "UNH+7+MEDRPT:1:901:UN'BGM+11+++20241230+++20010203'FTX+BFD++Befund'"
                             "FTX+ERG++Ergebnis'NAD+PAT++N:::+++++'UNT+6+7'"
                             "UNH+8+MEDRPT:1:901:UN'BGM+11+++20241231+++20010203'NAD+PAT++N:::+++++'UNT+4+8'"
                             "UNZ+2+1'"));
}

TEST(MedrptSegments, ReasonsAreTrimmedAndJoinedByLineBreaks)
{
    QString reasons;
    bool success = true;
    AddReportError(false, QStringLiteral("never"), reasons, success);
    EXPECT_TRUE(success);
    EXPECT_EQ(reasons, QString());
    AddReportError(true, QStringLiteral(" - eins "), reasons, success);
    AddReportError(true, QString(), reasons, success);
    AddReportError(true, QStringLiteral("- zwei\r\n"), reasons, success);
    EXPECT_FALSE(success);
    EXPECT_EQ(reasons, QStringLiteral("- eins\r\n- zwei"));
}

} // namespace
