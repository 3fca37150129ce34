/*
 * Pins down what the message routines pass on: the kind, icon, buttons and text that reach the
 * display hook, the wording made from a technical error, and the entry written to the event log.
 * MessageRecorder takes over the hooks while it is in scope, records the calls and returns the
 * answers queued in it, so the tests can check both directions without a dialog. Hooks, log sink
 * and log switch are global. A test that changes them by hand therefore saves them first and puts
 * them back at the end.
 */
#include "base/mvuMessages.h"

#include "base/testing/MessageRecorder.h"
#include "platform/EventLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using mv::testing::MessageRecorder;
using mv::testing::RecordedMessage;

// ---- Routing through the display callback -------------------------------------------------------------

struct CallForm {
    const char *name;
    // Makes the call under test. The members after it hold what the recorder must have seen.
    std::function<int()> call;
    mv::TmvMessageKind kind;
    QString caption;
    QString detail;
    mv::TmvMessageDialogType dialogType;
    mv::TmvMessageButtons buttons;
    QStringList customButtons;
};

// The short forms must fill in what their callers leave out. ShowWarningMessage, for example, has
// to arrive with mkWarning, mdtWarning, a single OK, and no caption or detail.
TEST(MessageRouting, EveryCallFormReachesTheHookWithItsKindIconAndButtons)
{
    const QString text = QStringLiteral("Die Datei fehlt.");
    const QStringList twoButtons{QStringLiteral("Ja, ich benötige weitere Therapeuten"),
                                 QStringLiteral("Ups nein, ich brauche keine weiteren Therapeuten")};
    const std::vector<CallForm> forms = {
        {"ShowErrorMessage",
         [&] { return mv::ShowErrorMessage(text); },
         mv::mkError,
         {},
         {},
         mv::mdtError,
         {mv::mbtOK},
         {}},
        {"ShowErrorMessageDetail",
         [&] { return mv::ShowErrorMessageDetail(text, QStringLiteral("Stapel")); },
         mv::mkError,
         {},
         QStringLiteral("Stapel"),
         mv::mdtError,
         {mv::mbtOK},
         {}},
        {"ShowWarningMessage",
         [&] { return mv::ShowWarningMessage(text); },
         mv::mkWarning,
         {},
         {},
         mv::mdtWarning,
         {mv::mbtOK},
         {}},
        {"ShowInfoMessage",
         [&] { return mv::ShowInfoMessage(text); },
         mv::mkInformation,
         {},
         {},
         mv::mdtInformation,
         {mv::mbtOK},
         {}},
        {"ButtonMessageDialog",
         [&] {
             // No kind is passed here. The expected mkInformation is derived from mdtQuestion, and
             // the set of standard buttons stays empty because the captions take its place.
             return mv::ButtonMessageDialog(QStringLiteral("Weiterer Therapeut"), text, QString(), {},
                                            mv::mdtQuestion, twoButtons);
         },
         mv::mkInformation,
         QStringLiteral("Weiterer Therapeut"),
         {},
         mv::mdtQuestion,
         {},
         twoButtons},
        {"ShowMessageDialog",
         [&] {
             // Kind and icon are both given and must arrive unchanged. Derived from mdtShield, the
             // kind would be mkInformation and not mkSuccess.
             return mv::ShowMessageDialog(mv::mkSuccess, QStringLiteral("Titel"), text, QStringLiteral("D"),
                                          {}, mv::mdtShield, {mv::mbtYes, mv::mbtNo, mv::mbtCancel}, {},
                                          false);
         },
         mv::mkSuccess,
         QStringLiteral("Titel"),
         QStringLiteral("D"),
         mv::mdtShield,
         {mv::mbtYes, mv::mbtNo, mv::mbtCancel},
         {}},
    };
    for (const CallForm &form : forms) {
        // A new recorder for each form, so the count of 1 and the last message belong to this form
        // alone.
        MessageRecorder messages;
        // The recorder's default answer is mrOk. With mrNo the test can tell that the hook's
        // result is returned, even by forms that offer only OK.
        messages.answer(mv::mrNo);
        EXPECT_EQ(form.call(), mv::mrNo) << form.name;
        ASSERT_EQ(messages.count(), 1) << form.name;
        const RecordedMessage &shown = messages.last();
        EXPECT_EQ(shown.kind, form.kind) << form.name;
        EXPECT_EQ(shown.caption, form.caption) << form.name;
        EXPECT_EQ(shown.shownText, text) << form.name;
        EXPECT_EQ(shown.detail, form.detail) << form.name;
        EXPECT_EQ(shown.dialogType, form.dialogType) << form.name;
        EXPECT_EQ(shown.buttons, form.buttons) << form.name;
        EXPECT_EQ(shown.customButtons, form.customButtons) << form.name;
        // These forms go through the plain hook. The extended hook, which takes a check box text,
        // is the one that records a verification.
        EXPECT_FALSE(shown.withVerification) << form.name;
    }
}

// The numbers 0, 1 and 2 select error, warning and information. A number outside that range, such
// as 3 or -1, shows nothing and raises nothing.
TEST(MessageRouting, ShowMessageByKindPicksTheRoutineAndIgnoresOtherKinds)
{
    const struct {
        int kind;
        bool shown;
        mv::TmvMessageKind messageKind;
        mv::TmvMessageDialogType icon;
    } cases[] = {
        {0, true, mv::mkError, mv::mdtError},
        {1, true, mv::mkWarning, mv::mdtWarning},
        {2, true, mv::mkInformation, mv::mdtInformation},
        {3, false, {}, {}},
        {-1, false, {}, {}},
    };
    for (const auto &c : cases) {
        MessageRecorder messages;
        mv::ShowMessageByKind(c.kind, QStringLiteral("Hinweis"));
        // Asserted before last is read, since the rows for 3 and -1 record no message. Their empty
        // kind and icon are not compared.
        ASSERT_EQ(messages.count(), c.shown ? 1 : 0) << c.kind;
        if (c.shown) {
            EXPECT_EQ(messages.last().kind, c.messageKind) << c.kind;
            EXPECT_EQ(messages.last().dialogType, c.icon) << c.kind;
            EXPECT_EQ(messages.last().shownText, "Hinweis") << c.kind;
        }
    }
}

// The hook's number is handed through as it is, counted from 1. The two queued answers are used up
// in order, one for each call.
TEST(MessageRouting, ButtonMessageDialogReturnsTheChosenButtonNumber)
{
    MessageRecorder messages;
    messages.answer(1);
    messages.answer(2);
    const QStringList buttons{QStringLiteral("Ja"), QStringLiteral("Nein")};
    EXPECT_EQ(
        mv::ButtonMessageDialog(QString(), QStringLiteral("?"), QString(), {}, mv::mdtQuestion, buttons), 1);
    EXPECT_EQ(
        mv::ButtonMessageDialog(QString(), QStringLiteral("?"), QString(), {}, mv::mdtQuestion, buttons), 2);
}

// Types without a clear severity still need a kind: mdtNone and mdtUnused count as success,
// mdtQuestion and mdtShield as information.
TEST(MessageRouting, KindFollowsTheDialogTypeWhereOnlyTheTypeIsGiven)
{
    const struct {
        mv::TmvMessageDialogType type;
        mv::TmvMessageKind kind;
    } cases[] = {
        {mv::mdtNone, mv::mkSuccess},
        {mv::mdtWarning, mv::mkWarning},
        {mv::mdtQuestion, mv::mkInformation},
        {mv::mdtError, mv::mkError},
        {mv::mdtInformation, mv::mkInformation},
        {mv::mdtUnused, mv::mkSuccess},
        {mv::mdtShield, mv::mkInformation},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mv::MessageKindOfDialogType(c.type), c.kind) << int(c.type);
        MessageRecorder messages;
        // ButtonMessageDialog has no parameter for the kind, so it has to arrive at the same kind
        // as the function checked above.
        mv::ButtonMessageDialog(QString(), QStringLiteral("x"), QString(), {}, c.type, {QStringLiteral("A")});
        EXPECT_EQ(messages.last().kind, c.kind) << int(c.type);
    }
}

// A caller has to expect 0 when no hook is set. It cannot be mistaken for a custom button, as
// their numbers start at 1.
TEST(MessageRouting, WithoutHookNothingIsShownAndTheResultIsZero)
{
    // Saved by hand and without a recorder, because a recorder would install a hook and this test
    // needs none.
    const mv::TmvMessageDialogProc saved = mv::MessageDialogHook;
    mv::MessageDialogHook = nullptr;
    EXPECT_EQ(mv::ShowErrorMessage(QStringLiteral("niemand sieht das")), 0);
    EXPECT_EQ(mv::ButtonMessageDialog(QString(), QStringLiteral("?"), QString(), {}, mv::mdtQuestion,
                                      {QStringLiteral("A"), QStringLiteral("B")}),
              0);
    mv::MessageDialogHook = saved;
}

// ---- Text as a pattern only with arguments ------------------------------------------------------------

// ---- Technical error texts --------------------------------------------------------------------------------

// The user reads what failed and what helps in German; the text of SQLite, libzip or the system stays in
// the detail. A text without a known reading may be the program's own: it is left as it is.
TEST(TechnicalErrors, MainTextIsGermanAndTheOriginalOnlyTheDetail)
{
    // The main text of most rows. A recognised cause adds its German reading after this text, or
    // stands alone when the text is empty. An unrecognised cause adds nothing and is found in the
    // detail only.
    const QString saving = QStringLiteral("Die Daten konnten nicht gespeichert werden.");
    const struct {
        const char *name;
        QString text;
        QString technical;
        QString shownStart; // what the main text begins with
        QString reasonWord; // a word of the German reading; empty: none is added
        // Empty in the last row alone: without a text of its own the message shows the technical
        // text as main text, and repeating it as detail would add nothing.
        QString detail;
    } cases[] = {
        {"SQLite, read-only", saving, QStringLiteral("attempt to write a readonly database (INSERT INTO x)"), saving,
         QStringLiteral("schreibgeschützt"), QStringLiteral("attempt to write a readonly database (INSERT INTO x)")},
        {"SQLite, cannot open", QString(), QStringLiteral("Unable to open database file"),
         QStringLiteral("Die Datenbankdatei kann nicht geöffnet"), QStringLiteral("Ordner"),
         QStringLiteral("Unable to open database file")},
        {"libzip inside a German text", QStringLiteral("Die Vorlage fehlt."),
         QStringLiteral("Das Dokument ist keine gültige DOCX-Datei (ZIP): Not a zip archive"),
         QStringLiteral("Die Vorlage fehlt. Die Datei ist kein Word-Dokument"), QStringLiteral("DOCX"),
         QStringLiteral("Das Dokument ist keine gültige DOCX-Datei (ZIP): Not a zip archive")},
        {"the system", saving, QStringLiteral("Datei /x kann nicht erstellt werden. Operation not permitted"),
         saving + QStringLiteral(" Das Betriebssystem hat den Zugriff verweigert."), QStringLiteral("Zugriffsrechte"),
         QStringLiteral("Datei /x kann nicht erstellt werden. Operation not permitted")},
        {"unknown cause", saving, QStringLiteral("Unknown error"), saving, QStringLiteral("nicht bekannt"),
         QStringLiteral("Unknown error")},
        {"not known: the text alone", saving, QStringLiteral("Der Therapeut fehlt."), saving, QString(),
         QStringLiteral("Der Therapeut fehlt.")},
        {"not known, no text: the program's own", QString(), QStringLiteral("Der Therapeut fehlt."),
         QStringLiteral("Der Therapeut fehlt."), QString(), QString()},
    };
    for (const auto &c : cases) {
        // Names the row in every failure below, so the single checks need not repeat it.
        SCOPED_TRACE(c.name);
        MessageRecorder messages;
        mv::ShowErrorMessageCause(c.text, c.technical);
        ASSERT_EQ(messages.count(), 1);
        const RecordedMessage &message = messages.last();
        EXPECT_EQ(message.kind, mv::mkError);
        EXPECT_TRUE(message.shownText.startsWith(c.shownStart)) << message.shownText.toStdString();
        // Without a German reading the main text must equal the expected start exactly, so nothing
        // may have been appended. Otherwise the start and one typical word are enough, which
        // leaves the rest of the wording free to change.
        if (c.reasonWord.isEmpty())
            EXPECT_EQ(message.shownText, c.shownStart);
        else
            EXPECT_TRUE(message.shownText.contains(c.reasonWord)) << message.shownText.toStdString();
        EXPECT_EQ(message.detail, c.detail);
        // Fragments of the original messages. The search ignores case, so a copied original is
        // found even if its capitals were changed.
        for (const char *english : {"readonly", "Unable to open", "zip archive", "not permitted", "Unknown error"})
            EXPECT_FALSE(message.shownText.contains(QLatin1String(english), Qt::CaseInsensitive))
                << message.shownText.toStdString();
        // Where no detail can hold it (a line on standard error) an unknown text follows as it is.
        if (c.reasonWord.isEmpty())
            EXPECT_TRUE(mv::ErrorTextWithReason(c.text, c.technical).endsWith(c.technical));
        else
            EXPECT_EQ(mv::ErrorTextWithReason(c.text, c.technical), message.shownText);
    }
}

// An empty argument list switches formatting off. With formatting on, "%s %d %%" would ask for two
// arguments that are not there, and the "%20b" in the file address would be taken for a format as
// well.
TEST(MessageText, PercentWithoutArgumentsIsShownAsItStands)
{
    const QString texts[] = {
        QStringLiteral("SELECT * FROM tblPatient WHERE PATName LIKE '%mai%'"),
        QStringLiteral("file:///home/a%20b/Vorlage.docx"),
        QStringLiteral("100%"),
        QStringLiteral("%s %d %%"),
    };
    for (const QString &text : texts) {
        MessageRecorder messages;
        // A pattern that cannot be formatted raises EConvertError, so a text wrongly taken for a
        // pattern would show up here as an exception.
        EXPECT_NO_THROW(mv::ShowErrorMessage(text)) << text.toStdString();
        EXPECT_EQ(messages.last().shownText, text);
        // Asks the formatting function directly as well, so the rule is checked apart from the
        // routing.
        EXPECT_EQ(mv::MessageText(text, {}), text);
    }
}

// With arguments the text is a pattern: 3 replaces %d, "Feldern" replaces %s, and the doubled
// percent sign becomes a single one.
TEST(MessageText, ArgumentsAreFormattedIntoThePattern)
{
    MessageRecorder messages;
    mv::ShowMessageDialog(mv::mkWarning, QString(), QStringLiteral("%d von %s: 50%%"), QString(),
                          {3, QStringLiteral("Feldern")}, mv::mdtWarning, {mv::mbtOK}, {}, false);
    EXPECT_EQ(messages.last().shownText, "3 von Feldern: 50%");
    // The hook receives the raw pattern together with its arguments. The recorder keeps that
    // pattern in text and the formatted result in shownText.
    EXPECT_EQ(messages.last().text, "%d von %s: 50%%");
}

// A string for %d is not converted or skipped but raises. Whoever passes arguments must therefore
// match their types to the pattern.
TEST(MessageText, ArgumentsThatDoNotFitThePatternRaise)
{
    EXPECT_THROW(mv::MessageText(QStringLiteral("%d"), {QStringLiteral("x")}), mv::EConvertError);
}

// ---- Event log ----------------------------------------------------------------------------------------

class EventLogEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedEnabled = mv::EventLogEnabled;
        // Setting a sink returns the previous one, which TearDown puts back. The new sink captures
        // this fixture, so it must not stay installed after the test.
        savedSink = mv::setEventLogSink([this](const mv::EventLogEntry &entry) {
            entries.push_back(entry);
            // Tests may add their own steps to the same list, which makes the sequence of dialog
            // and log entry visible.
            order.push_back(QStringLiteral("log"));
        });
        // Switched on explicitly, so the tests do not depend on the value they find.
        mv::EventLogEnabled = true;
    }
    void TearDown() override
    {
        mv::setEventLogSink(savedSink);
        mv::EventLogEnabled = savedEnabled;
    }

    bool savedEnabled = false;
    mv::EventLogSink savedSink;
    // Grows over the whole test. A test that looks at several calls clears it in between.
    std::vector<mv::EventLogEntry> entries;
    QStringList order;
};

// Type and id follow the kind alone: the dialog type is mdtNone in all rows, so it cannot be what
// tells the entries apart. Source and category are the same for all four kinds.
TEST_F(EventLogEntries, KindDecidesTypeAndIdEveryEntryHasCategoryOne)
{
    const struct {
        mv::TmvMessageKind kind;
        int type;
        uint32_t id;
    } cases[] = {
        {mv::mkError, 1, 0xC0020064u},
        {mv::mkWarning, 2, 0x80020065u},
        {mv::mkInformation, 4, 0x40020066u},
        {mv::mkSuccess, 0, 0x00020067u},
    };
    MessageRecorder messages;
    for (const auto &c : cases) {
        // Without this the second row would find two entries, and index 0 would still be the one
        // from the first row.
        entries.clear();
        // The last argument asks for the log entry. With false, as in the tests further up, the
        // message is only displayed.
        mv::ShowMessageDialog(c.kind, QStringLiteral("Titel"), QStringLiteral("Text"), QString(), {},
                              mv::mdtNone, {mv::mbtOK}, {}, true);
        ASSERT_EQ(entries.size(), 1u) << int(c.kind);
        EXPECT_EQ(entries[0].source, "morvane");
        EXPECT_EQ(entries[0].type, c.type) << int(c.kind);
        EXPECT_EQ(entries[0].eventId, c.id) << int(c.kind);
        EXPECT_EQ(entries[0].category, 1);
    }
}

TEST_F(EventLogEntries, EntryHoldsCaptionAndFormattedTextButNoDetailAndFollowsTheDialog)
{
    MessageRecorder messages;
    // A copy of the recorder's hook, taken before the next statement replaces it. Calling
    // MessageDialogHook from inside the wrapper would make it call itself.
    mv::TmvMessageDialogProc recording = mv::MessageDialogHook;
    // Notes the moment of display and passes the call on, so the recorder still supplies the
    // answer. The wrapper refers to local variables, and the recorder removes it at the end of the
    // test by restoring the earlier hook.
    mv::MessageDialogHook = [&](auto... args) {
        order.push_back(QStringLiteral("dialog"));
        return recording(args...);
    };
    mv::ShowMessageDialog(mv::mkError, QStringLiteral("Import"), QStringLiteral("%d Fehler in %s"),
                          QStringLiteral("geheime Einzelheiten"), {2, QStringLiteral("a%b.csv")},
                          mv::mdtError, {mv::mbtOK}, {}, true);
    ASSERT_EQ(entries.size(), 1u);
    // Caption and formatted text are joined by a carriage return and line feed. The percent sign
    // in "a%b.csv" comes in through an argument and must not be read as a format a second time.
    EXPECT_EQ(entries[0].text, "Import\r\n2 Fehler in a%b.csv");
    // The detail can hold content that does not belong in a system log, so it must stay out of the
    // entry.
    EXPECT_FALSE(entries[0].text.contains(QLatin1String("geheime")));
    // The entry is written after the dialog has returned, not before it.
    EXPECT_EQ(order, (QStringList{QStringLiteral("dialog"), QStringLiteral("log")}));
}

TEST_F(EventLogEntries, PercentTextWithoutArgumentsIsLoggedAsItStands)
{
    MessageRecorder messages;
    mv::ShowMessageDialog(mv::mkWarning, QString(), QStringLiteral("LIKE '%x%'"), QString(), {},
                          mv::mdtWarning, {mv::mbtOK}, {}, true);
    ASSERT_EQ(entries.size(), 1u);
    // An empty caption still leaves its line break, so the entry starts with an empty line.
    EXPECT_EQ(entries[0].text, "\r\nLIKE '%x%'");
}

// Display and logging are independent: a missing hook does not stop the entry, and a disabled log
// does not stop the dialog.
TEST_F(EventLogEntries, WrittenWithoutHookButNotWithoutAskingOrWhenDisabled)
{
    const mv::TmvMessageDialogProc saved = mv::MessageDialogHook;
    mv::MessageDialogHook = nullptr;
    // Nothing is displayed and the result is 0, yet the entry is written because the call asks for
    // it.
    EXPECT_EQ(mv::ShowMessageDialog(mv::mkError, QStringLiteral("C"), QStringLiteral("T"), QString(), {},
                                    mv::mdtError, {mv::mbtOK}, {}, true),
              0);
    EXPECT_EQ(entries.size(), 1u);
    mv::MessageDialogHook = saved;

    // Created only now, as it would have filled the hook that the first part needs empty.
    MessageRecorder messages;
    entries.clear();
    // The short forms have no parameter to ask for an entry, so this one leaves the log untouched.
    mv::ShowErrorMessage(QStringLiteral("nicht protokolliert"));
    EXPECT_TRUE(entries.empty());

    mv::EventLogEnabled = false;
    mv::ShowMessageDialog(mv::mkError, QStringLiteral("C"), QStringLiteral("T"), QString(), {}, mv::mdtError,
                          {mv::mbtOK}, {}, true);
    // Counts the short form above and the call with the log switched off, so both were displayed
    // although neither was logged.
    EXPECT_EQ(messages.count(), 2);
    EXPECT_TRUE(entries.empty());
}

// ---- The recorder itself: later tests rely on it ------------------------------------------------------

TEST(MessageRecorderHelper, AnswersInOrderThenTheDefaultAndRestoresThePreviousHooks)
{
    // Only the presence of a hook is remembered, because two std::function objects cannot be
    // compared with each other.
    const bool hadHook = bool(mv::MessageDialogHook);
    {
        MessageRecorder outer;
        {
            MessageRecorder inner;
            // One answer is queued for two calls. The first call takes mrYes, and the second finds
            // the queue empty and gets the default, mrCancel.
            inner.answer(mv::mrYes);
            inner.setDefaultAnswer(mv::mrCancel);
            EXPECT_EQ(mv::ShowInfoMessage(QStringLiteral("1")), mv::mrYes);
            EXPECT_EQ(mv::ShowInfoMessage(QStringLiteral("2")), mv::mrCancel);
            EXPECT_EQ(inner.shownTexts(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        }
        // The inner recorder is gone and the outer one receives the calls again. It still has its
        // own default, mrOk, and counts 1 because the first two messages went to the inner one.
        EXPECT_EQ(mv::ShowInfoMessage(QStringLiteral("3")), mv::mrOk);
        EXPECT_EQ(outer.count(), 1);
    }
    EXPECT_EQ(bool(mv::MessageDialogHook), hadHook);
}

// The extended hook has to be covered by the recorder as well, or code that shows a check box
// would get past it in a test.
TEST(MessageRecorderHelper, RecordsTheVerificationCallback)
{
    MessageRecorder messages;
    messages.setVerificationAnswer(true);
    bool checked = false;
    // Called directly with a variable for the state of the check box. The recorder writes its
    // verification answer there, which turns false into true.
    mv::MessageDialogHookEx(mv::mkInformation, QString(), QStringLiteral("Text"), QString(), {},
                            mv::mdtInformation, {mv::mbtOK}, {}, QStringLiteral("Nicht mehr anzeigen"),
                            checked);
    EXPECT_TRUE(checked);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().withVerification);
    EXPECT_EQ(messages.last().verificationText, "Nicht mehr anzeigen");
}

} // namespace
