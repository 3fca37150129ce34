/*
 * Exercises the helpers of mvuSysUtils through their public calls: a lockable string list, a stack
 * of saved format settings, a class registry, hex conversion and a password scrambler. The format
 * settings, their stack and the loaded scrambler key and fallback outlive a single test, so two
 * fixtures bring them back to a known state around each of their tests. Checks that could block on
 * the list's lock run on a second thread with a time limit. The gadget classes exist for their
 * meta-objects, which the moc include at the end defines for this source file.
 */
#include "base/mvhSysConsts.h"
#include "base/mvuSysUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/testing/TestSupport.h"

#include <QMetaObject>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace sysutilstest {
// Q_GADGET supplies a staticMetaObject without deriving from QObject, and the registry needs no
// more than that, so no instance is ever made.
class TmvAlphaProperties {
    Q_GADGET
};
class TmvBetaProperties {
    Q_GADGET
};
} // namespace sysutilstest

namespace othertest {
// Shares its unqualified name with the class in sysutilstest but has a different meta-object,
// which lets a test register two classes that collide by name.
class TmvAlphaProperties {
    Q_GADGET
};
} // namespace othertest

namespace {

using namespace mv;

// ---- Thread-safe string list --------------------------------------------------------------------------

// Runs work on another thread and says whether it finished in time. A thread that hangs on the lock is
// left behind (detached), so a fault fails the test instead of hanging the run; the caller then leaks
// what the thread uses.
bool finishesInTime(std::function<void()> work)
{
    // The thread and the caller share ownership of the promise, so a detached thread that finishes
    // late still sets a living object after this function has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread thread([work = std::move(work), done] {
        work();
        // Reached only when work returns normally. An exception leaving work would end the whole
        // process, because nothing in the thread catches it.
        done->set_value();
    });
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Destroying a std::thread that is still joinable calls std::terminate, so the hanging
        // thread must be detached before returning.
        thread.detach();
        return false;
    }
    // A ready future shows only that the value is set; the join waits until the thread has really
    // ended and released its captures.
    thread.join();
    return true;
}

TEST(ThreadStringList, LockedHolderMayCallTheListItself)
{
    // On the heap because a failed ASSERT_TRUE leaves the test before the delete. A local list
    // would be destroyed while the hanging thread still uses it.
    auto *list = new TThreadStringList;
    int count = 0;
    const bool finished = finishesInTime([list, &count] {
        StringList *inner = list->LockList();
        inner->add(QStringLiteral("inner"));
        list->Add(QStringLiteral("outer")); // the same thread re-enters the lock
        // Read while the lock is still held, so Count() has to re-enter it too. The expected 2
        // also shows that the locked inner list and the wrapper work on the same entries.
        count = list->Count();
        list->UnlockList();
    });
    ASSERT_TRUE(finished) << "deadlock";
    EXPECT_EQ(count, 2);
    delete list;
}

TEST(ThreadStringList, ConcurrentAddsLoseNothing)
{
    TThreadStringList list;
    constexpr int threads = 4;
    constexpr int perThread = 5000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&list, t] {
            // Thread number and counter make each string unique, for example "3-4999", so a lost
            // entry can't be hidden by an equal one.
            for (int i = 0; i < perThread; ++i)
                list.Add(QStringLiteral("%1-%2").arg(t).arg(i));
        });
    }
    for (std::thread &w : workers)
        w.join();
    // 4 threads times 5000 entries gives 20000.
    ASSERT_EQ(list.Count(), threads * perThread);
    QSet<QString> seen;
    for (int i = 0; i < list.Count(); ++i)
        seen.insert(list.Get(i));
    // The count alone would miss one entry overwriting another while a third appears twice; the
    // set of distinct strings shows that.
    EXPECT_EQ(seen.size(), threads * perThread);
}

TEST(ThreadStringList, LockListExcludesOtherThreadsAcrossSteps)
{
    // Each worker reads the count and appends it in one locked section: the numbers come out gapless.
    TThreadStringList list;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&list] {
            for (int i = 0; i < 500; ++i) {
                StringList *inner = list.LockList();
                const int next = inner->count();
                // Invites a switch between reading the count and appending. Without exclusion two
                // workers could both read 7 and append "7" twice, and the entry at index 8 would
                // no longer be "8".
                std::this_thread::yield();
                inner->add(QString::number(next));
                list.UnlockList();
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    ASSERT_EQ(list.Count(), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(list.Get(i), QString::number(i));
}

TEST(ThreadStringList, FailingOperationReleasesTheLock)
{
    auto *list = new TThreadStringList;
    list->Add(QStringLiteral("a"));
    // The list holds one entry, so index 5 is out of range and the call throws from inside the
    // wrapper.
    EXPECT_THROW(list->Get(5), EStringListError);
    EXPECT_THROW(list->Delete(-1), EStringListError);
    int index = -1;
    // This add must run on another thread. The lock is re-entrant, so the thread that left it held
    // could still add and the test would notice nothing.
    ASSERT_TRUE(finishesInTime([list, &index] { index = list->Add(QStringLiteral("b")); }))
        << "lock still held";
    // "a" sits at 0, so the new entry gets 1: the two failed calls changed nothing in the list.
    EXPECT_EQ(index, 1);
    delete list;
}

TEST(ThreadStringList, WrapsTheListOperations)
{
    TThreadStringList list;
    // Sorting and duplicate handling are set before the first Add, so the second "b=2" is dropped
    // and "a=1" moves to the front.
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupIgnore);
    EXPECT_TRUE(list.GetSorted());
    EXPECT_EQ(list.GetDuplicates(), TDuplicates::dupIgnore);
    list.Add(QStringLiteral("b=2"));
    list.Add(QStringLiteral("a=1"));
    list.Add(QStringLiteral("b=2"));
    EXPECT_EQ(list.GetText(), QStringLiteral("a=1\r\nb=2\r\n"));
    int index = -1;
    EXPECT_TRUE(list.Find(QStringLiteral("b=2"), index));
    EXPECT_EQ(index, 1);
    // The name before the equals sign is matched without regard to case, so "B" finds "b=2".
    EXPECT_EQ(list.GetValue(QStringLiteral("B")), QStringLiteral("2"));
    EXPECT_THROW(list.Insert(0, QStringLiteral("x")), EStringListError); // sorted lists refuse Insert

    // Sorting has to be off first, as a sorted list refuses insertion at a position. The steps
    // then give z,y,x after SetText, x,y,z after Exchange, x,w,z after Put and obj,x,w,z after
    // InsertObject.
    list.SetSorted(false);
    list.SetText(QStringLiteral("z\r\ny\r\nx"));
    list.Exchange(0, 2);
    EXPECT_EQ(list.Get(0), QStringLiteral("x"));
    list.Put(1, QStringLiteral("w"));
    list.InsertObject(0, QStringLiteral("obj"), std::make_shared<int>(7));
    EXPECT_EQ(*std::static_pointer_cast<int>(list.GetObject(0)), 7);
    // Negating the comparison sorts in descending order, so obj,x,w,z becomes z,x,w,obj and "w"
    // ends up at index 2.
    list.CustomSort([](const StringList &l, int a, int b) { return -l.compareStrings(l[a], l[b]); });
    EXPECT_EQ(list.GetText(), QStringLiteral("z\r\nx\r\nw\r\nobj\r\n"));
    EXPECT_EQ(list.IndexOf(QStringLiteral("W")), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// ---- Format-settings stack ----------------------------------------------------------------------------

class SettingsStack : public ::testing::Test {
protected:
    // Stops a test at once if entries are left on the shared stack, since the depths checked later
    // count from zero.
    void SetUp() override { ASSERT_EQ(settingsStackDepth(), 0); }
    void TearDown() override
    {
        // Removes what a test left behind after an early exit, so the next test starts at depth 0.
        while (settingsStackDepth() > 0)
            PopSetting();
    }
    // Puts the settings into one comparable string: decimal, thousand, date and time separator in
    // that order, then the short and the long date format after a bar each.
    static QString snapshot()
    {
        const FormatSettings &fs = formatSettings();
        return QString(fs.DecimalSeparator) + fs.ThousandSeparator + fs.DateSeparator + fs.TimeSeparator +
               '|' + fs.ShortDateFormat + '|' + fs.LongDateFormat;
    }

private:
    // As a member it is built before SetUp and destroyed after TearDown, so the leftover pops
    // still run within its lifetime.
    mv::testing::ScopedFormatSettings m_settings{FormatSettings::invariant()};
};

TEST_F(SettingsStack, PushGermanAndPopRestores)
{
    const QString before = snapshot();
    PushGermanSettings();
    EXPECT_EQ(settingsStackDepth(), 1);
    // Decimal comma, thousand point, date point and time colon, then the German short format. The
    // long date format keeps its earlier value.
    EXPECT_EQ(snapshot(), QStringLiteral(",..:|dd.mm.yyyy|") + FormatSettings::invariant().LongDateFormat);
    PopSetting();
    EXPECT_EQ(settingsStackDepth(), 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SettingsStack, PushesNestAndPopInReverse)
{
    PushSetting('a', 'b', 'c', 'd', QStringLiteral("S1"), QStringLiteral("L1"));
    const QString first = snapshot();
    EXPECT_EQ(first, QStringLiteral("abcd|S1|L1"));
    PushSetting('e', 'f', 'g', 'h', QString(), QStringLiteral("L2")); // empty short format stays
    EXPECT_EQ(snapshot(), QStringLiteral("efgh|S1|L2"));
    // Returns to the values of the first push, not to those from before both pushes.
    PopSetting();
    EXPECT_EQ(snapshot(), first);
}

TEST_F(SettingsStack, EmptySavedDateFormatsAreNotRestored)
{
    // Cleared before the push, so the value saved is empty. The pop skips it and "L" stays in
    // force, while the short format and the separators come back.
    formatSettings().LongDateFormat.clear();
    PushSetting(',', '.', '.', ':', QStringLiteral("S"), QStringLiteral("L"));
    PopSetting();
    EXPECT_EQ(formatSettings().ShortDateFormat, FormatSettings::invariant().ShortDateFormat);
    EXPECT_EQ(formatSettings().LongDateFormat, QStringLiteral("L"));
    EXPECT_EQ(formatSettings().DecimalSeparator, QLatin1Char('.'));
}

TEST_F(SettingsStack, DepthLimitIs128)
{
    const QString original = snapshot();
    // Each level gets its own short format, and the decimal separator cycles through the digits.
    // The last push, with i = 127, sets '7' and "S127", so a wrong level would show in the
    // snapshot.
    for (int i = 0; i < 128; ++i)
        PushSetting(QChar(u'0' + i % 10), ';', '-', '.', QStringLiteral("S%1").arg(i), QString());
    EXPECT_EQ(settingsStackDepth(), 128);
    const QString full = snapshot();
    try {
        PushGermanSettings();
        // FAIL() returns from the test instead of throwing, so the handler below doesn't catch it;
        // TearDown then pops the entries still on the stack.
        FAIL() << "the 129th push must raise";
    } catch (const Exception &e) {
        EXPECT_EQ(e.className(), QStringLiteral("Exception"));
        EXPECT_EQ(e.message(), QStringLiteral("Es wurden zu viele Settings verwendet !\r\n\r\n"
                                              "Routine 'PushSetting' im Modul 'Tools'."));
    }
    EXPECT_EQ(settingsStackDepth(), 128);
    // The refused push must leave the settings as well as the depth untouched, so the limit is
    // checked before anything is changed.
    EXPECT_EQ(snapshot(), full);
    for (int i = 0; i < 128; ++i)
        PopSetting();
    EXPECT_EQ(snapshot(), original);
}

TEST_F(SettingsStack, PopOnEmptyStackChangesNothing)
{
    const QString before = snapshot();
    PopSetting();
    EXPECT_EQ(settingsStackDepth(), 0);
    EXPECT_EQ(snapshot(), before);
}

// ---- Class registry ------------------------------------------------------------------------------------

TEST(RegisteredClasses, FindsByNameIgnoringCaseAndByDescription)
{
    const QMetaObject *alpha = &sysutilstest::TmvAlphaProperties::staticMetaObject;
    const QMetaObject *beta = &sysutilstest::TmvBetaProperties::staticMetaObject;
    TmvRegisteredClasses classes(true);
    EXPECT_TRUE(classes.RegisterClasses());
    classes.Register(alpha, QStringLiteral("SearchIndex Table"));
    classes.Register(beta, QStringLiteral("Database SQL"));
    EXPECT_EQ(classes.Count(), 2);
    EXPECT_EQ(classes.FindByClassName(QStringLiteral("tmvalphaproperties")), alpha);
    EXPECT_EQ(classes.FindByClassName(QStringLiteral("TMVBETAPROPERTIES")), beta);
    // Classes are found by their bare name. The qualified form that QMetaObject::className()
    // reports for this class matches nothing.
    EXPECT_EQ(classes.FindByClassName(QStringLiteral("sysutilstest::TmvAlphaProperties")), nullptr);
    EXPECT_EQ(classes.FindByClassName(QStringLiteral("Unknown")), nullptr);
    EXPECT_EQ(classes.FindByDescription(QStringLiteral("database sql")), beta);
    EXPECT_EQ(classes.FindByDescription(QStringLiteral("Custom Data")), nullptr);
    EXPECT_EQ(classes.GetDescriptionByClass(alpha), QStringLiteral("SearchIndex Table"));
    EXPECT_EQ(classes.GetHintByClass(beta), QStringLiteral("Database SQL"));
    // Descriptions come back in the order of registration, not alphabetically.
    EXPECT_EQ(classes.GetDescriptions(), QStringList({"SearchIndex Table", "Database SQL"}));
}

TEST(RegisteredClasses, RegisterReplacesByNameAndUnregisterRemoves)
{
    const QMetaObject *alpha = &sysutilstest::TmvAlphaProperties::staticMetaObject;
    const QMetaObject *otherAlpha = &othertest::TmvAlphaProperties::staticMetaObject;
    const QMetaObject *beta = &sysutilstest::TmvBetaProperties::staticMetaObject;
    TmvRegisteredClasses classes(false);
    classes.Register(alpha, QStringLiteral("first"));
    classes.Register(beta, QStringLiteral("second"));
    classes.Register(otherAlpha, QStringLiteral("replaced")); // same class name
    EXPECT_EQ(classes.Count(), 2);
    EXPECT_EQ(classes.FindByClassName(QStringLiteral("TmvAlphaProperties")), otherAlpha);
    // The replacement takes over the position of the entry it replaces, so "replaced" still comes
    // before "second".
    EXPECT_EQ(classes.GetDescriptions(), QStringList({"replaced", "second"}));

    classes.Unregister(alpha); // by name: removes the replacement
    EXPECT_EQ(classes.Count(), 1);
    // A class that isn't registered yields an empty description rather than an error.
    EXPECT_EQ(classes.GetDescriptionByClass(otherAlpha), QString());
    classes.Unregister(alpha); // absent: nothing happens
    classes.Register(nullptr, QStringLiteral("ignored"));
    EXPECT_EQ(classes.Count(), 1);
    classes.Clear();
    EXPECT_EQ(classes.Count(), 0);
    EXPECT_EQ(classes.FindByDescription(QStringLiteral("second")), nullptr);
}

// ---- Hexadecimal text ----------------------------------------------------------------------------------

TEST(HexText, BothDirections)
{
    struct Case {
        QString text;
        QString hex;
    };
    // Each character becomes two uppercase hex digits, so 0xFF, 0xC4, a space and 0x01 give
    // FFC42001. The last row shows that a text of one null character is not the same as an empty
    // text.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("abc"), QStringLiteral("616263")},
        {QStringLiteral("\u00FF\u00C4 \u0001"), QStringLiteral("FFC42001")},
        {QString(QChar(0)), QStringLiteral("00")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TextToHex(c.text), c.hex) << c.hex.toStdString();
        EXPECT_EQ(HexToText(c.hex), c.text) << c.hex.toStdString();
    }
}

TEST(HexText, KeepsLowByteAndDoesNotValidateDigits)
{
    // U+20AC keeps AC and U+0141 keeps 41, so the upper byte is lost for good and such text can't
    // be converted back.
    EXPECT_EQ(TextToHex(QStringLiteral("\u20AC\u0141")), QStringLiteral("AC41")); // low 8 bits only
    EXPECT_EQ(HexToText(QStringLiteral("6162636")), QStringLiteral("abc"));       // odd last digit dropped
    // A character above '9' counts as its code minus 55. For 'a' that is 97 - 55 = 42, and 6 * 16
    // + 42 = 138, which is 0x8A. Lowercase digits are therefore not read as hex.
    EXPECT_EQ(HexToText(QStringLiteral("6a")), QString(QChar(0x8A)));             // 'a' counts as 42
    EXPECT_EQ(HexToText(QStringLiteral("G0")), QString(QChar(0x00)));             // 'G' = 16: cut to 8 bits
    EXPECT_EQ(HexToText(QStringLiteral("7")), QString());
}

// ---- Password scrambler ---------------------------------------------------------------------------------

class Scrambler : public ::testing::Test {
protected:
    void SetUp() override { loadScramblerSettings(QString()); } // the built-in defaults
    void TearDown() override { loadScramblerSettings(QString()); }
};

TEST_F(Scrambler, TablesHoldDistinctLatin1Characters)
{
    const QStringView a = ScramblerTableA();
    const QStringView b = ScramblerTableB();
    ASSERT_EQ(a.size(), 101);
    ASSERT_EQ(b.size(), 103);
    // Table B is table A followed by two more characters, 103 against 101.
    EXPECT_TRUE(b.startsWith(a));
    QSet<QChar> seen;
    for (const QChar c : b) {
        EXPECT_LE(c.unicode(), 0xFF); // the stored form keeps only 8 bits of each character
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 103);
    for (const QChar c : QStringLiteral("azAZ09 \u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF.,!?-_@#"))
        EXPECT_TRUE(a.contains(c)) << int(c.unicode());
}

TEST_F(Scrambler, UnscrambleInvertsScrambleForEveryKey)
{
    // 27 characters times 8 gives a key of 216. The texts below run from 0 to 303 characters, so
    // keys longer and shorter than the text are both covered.
    const QString longKey = QStringLiteral("Ein sehr langer Schl\u00FCssel, ").repeated(8);
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("Passwort123"),
        QStringLiteral("\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF ?!"),
        ScramblerTableA().toString(),
        ScramblerTableA().toString().repeated(3),
    };
    // Includes an empty key, a blank one and one whose character lies outside the table; each must
    // still give a reversible result.
    const QString keys[] = {
        QString(), QStringLiteral("   "),   QStringLiteral("k"), QStringLiteral("Schl\u00FCssel"),
        longKey,   QStringLiteral("\u20AC")};
    for (const QString &text : texts) {
        for (const QString &key : keys) {
            const QString scrambled = ScrambleText(text, key);
            EXPECT_EQ(scrambled.size(), text.size());
            EXPECT_EQ(UnscrambleText(scrambled, key), text)
                << text.toStdString() << " / " << key.toStdString();
        }
    }
    // A function that returned its input unchanged would pass the round trips above, so one
    // visible change is required as well.
    EXPECT_NE(ScrambleText(QStringLiteral("Passwort"), QStringLiteral("k")), QStringLiteral("Passwort"));
}

TEST_F(Scrambler, KnownScrambledValuesStayStable)
{
    // Stored passwords depend on the table order and the default key; these must never change.
    struct Case {
        QString text, key, scrambled, alt;
    };
    const Case cases[] = {
        {QStringLiteral("Passwort"), QStringLiteral("Schl\u00FCssel"), QStringLiteral("_WZq?Pp:"),
         QStringLiteral("eWZq?Pp:")},
        {QStringLiteral("Passwort"), QString(), QStringLiteral("&_pj1d>("), QStringLiteral("o_pj1r4(")},
        {QStringLiteral("Geheim!"), QStringLiteral("k"), QStringLiteral("d0\u00C40nF5"),
         QStringLiteral("d0\u00C40nF'")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ScrambleText(c.text, c.key), c.scrambled) << c.text.toStdString();
        EXPECT_EQ(ScrambleTextAlt(c.text, c.key), c.alt) << c.text.toStdString();
    }
    // A key made only of blanks and tabs works like the default key.
    EXPECT_EQ(ScrambleText(QStringLiteral("Passwort"), QStringLiteral(" \t ")),
              ScrambleText(QStringLiteral("Passwort"), ScramblerDefaultKey()));
}

TEST_F(Scrambler, CharactersOutsideTheTableFoldOntoItsLast)
{
    const QString last = ScramblerTableA().right(1).toString();
    const QString key = QStringLiteral("k");
    // The round trip returns the last character of table A instead of the euro sign: characters
    // outside the table are lost without an error.
    EXPECT_EQ(UnscrambleText(ScrambleText(QStringLiteral("\u20AC"), key), key), last);
    EXPECT_EQ(ScrambleText(QStringLiteral("\u20AC"), key), ScrambleText(last, key));
    EXPECT_EQ(ScrambleText(QString(), key), QString());
}

TEST_F(Scrambler, PasswordsAndTheirStoredForm)
{
    EXPECT_EQ(PasswordFallback(), QStringLiteral("lupovretkaminzo"));
    const QString key = QStringLiteral("Schl\u00FCssel");
    const QString encodedEmpty = EncodePassword(QString(), key);
    EXPECT_FALSE(encodedEmpty.isEmpty());
    // A password of blanks alone is encoded like an empty one. The encoded form isn't empty, so it
    // stays distinct from a missing value, which decodes to the fallback.
    EXPECT_EQ(EncodePassword(QStringLiteral("  "), key), encodedEmpty);
    EXPECT_EQ(DecodePassword(encodedEmpty, key), QString());
    EXPECT_EQ(DecodePassword(QString(), key), PasswordFallback());

    // The entry " x " shows that outer blanks survive when the password holds anything else.
    const QString passwords[] = {QStringLiteral("geheim"), QStringLiteral("P@ss w\u00F6rd#1"),
                                 QStringLiteral(" x ")};
    for (const QString &password : passwords) {
        const QString stored = ToStoredPassword(EncodePassword(password, key));
        EXPECT_TRUE(stored.startsWith(QStringLiteral("PWD")));
        // The prefix takes 3 characters and each password character two hex digits, so "geheim"
        // gives 3 + 2 * 6 = 15.
        EXPECT_EQ(stored.size(), 3 + 2 * password.size());
        EXPECT_EQ(ToStoredPassword(stored), stored) << "PWD only once";
        EXPECT_EQ(DecodePassword(FromStoredPassword(stored), key), password);
        // A wrong key raises no error; it yields a different text of the same length, so callers
        // can't tell from the call itself that the key was wrong.
        EXPECT_EQ(DecodePassword(FromStoredPassword(stored), QStringLiteral("other")).size(),
                  password.size());
        EXPECT_NE(DecodePassword(FromStoredPassword(stored), QStringLiteral("other")), password);
    }
    EXPECT_EQ(ToStoredPassword(QStringLiteral("abc")), QStringLiteral("PWD616263"));
    EXPECT_EQ(FromStoredPassword(QStringLiteral("PWD616263")), QStringLiteral("abc"));
    // Text without the prefix passes through unchanged, whereas the prefix alone gives an empty
    // string.
    EXPECT_EQ(FromStoredPassword(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(FromStoredPassword(QStringLiteral("PWD")), QString());
}

TEST_F(Scrambler, KeyAndFallbackComeFromTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("scrambler.ini"));
    // Both values are taken before any file is loaded, as the reference for the checks after the
    // later loads.
    const QString defaultKey = ScramblerDefaultKey();
    const QString encodedWithDefault = EncodePassword(QStringLiteral("geheim"), QString());

    ASSERT_TRUE(mv::testing::writeFileBytes(
        fileName, "[Scrambler]\r\nDefaultKey=Anderer Schluessel\r\nPasswordFallback=\r\n"));
    loadScramblerSettings(fileName);
    EXPECT_EQ(ScramblerDefaultKey(), QStringLiteral("Anderer Schluessel"));
    // A fallback that is present but empty is accepted as empty, unlike a blank DefaultKey, which
    // is replaced by the built-in one.
    EXPECT_EQ(PasswordFallback(), QString());
    EXPECT_EQ(DecodePassword(QString(), QString()), QString());
    const QString encoded = EncodePassword(QStringLiteral("geheim"), QString());
    EXPECT_NE(encoded, encodedWithDefault);
    EXPECT_EQ(encoded, EncodePassword(QStringLiteral("geheim"), QStringLiteral("Anderer Schluessel")));
    EXPECT_EQ(DecodePassword(encoded, QString()), QStringLiteral("geheim"));

    // Overwrites the file without a PasswordFallback line. The built-in fallback must return, so a
    // load may not keep values from the load before it.
    ASSERT_TRUE(mv::testing::writeFileBytes(fileName, "[Scrambler]\r\nDefaultKey=   \r\n"));
    loadScramblerSettings(fileName);
    EXPECT_EQ(ScramblerDefaultKey(), defaultKey) << "a blank key counts as missing";
    EXPECT_EQ(PasswordFallback(), QStringLiteral("lupovretkaminzo"));

    loadScramblerSettings(dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_EQ(ScramblerDefaultKey(), defaultKey);
    // With the file missing the default key applies again, so the password encoded at the start
    // can be decoded.
    EXPECT_EQ(DecodePassword(encodedWithDefault, QString()), QStringLiteral("geheim"));
}

TEST_F(Scrambler, SettingsFileLiesInTheUserDataFolder)
{
    // Compares only the end of the path, because the folder before it depends on the user and the
    // platform.
    EXPECT_TRUE(scramblerSettingsFileName().endsWith(QStringLiteral("/scrambler.ini")));
}

} // namespace

#include "mvuSysUtils_test.moc"
