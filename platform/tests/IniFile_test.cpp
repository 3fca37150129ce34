/*
 * Checks how INI files are read, changed and saved, comparing exact file bytes as well as values
 * read back. A typical test writes raw bytes to a path in a temporary directory, opens an IniFile
 * on it, and looks at what the object returns or leaves on disk. Changes stay in the object until
 * updateFile() or, with automatic saving on, the destructor writes them. Tests therefore end the
 * object's life in an inner block before they compare the bytes or open the path again. Line
 * breaks, comments and encoding count as much as the values, because a save has to preserve what
 * it did not change.
 */
#include "platform/rtl/IniFile.h"

#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using mv::IniFile;
using mv::StringList;
using mv::testing::readFileBytes;
using mv::testing::writeFileBytes;

// A file as people write them: a preamble, comments, blanks around "=", odd lines.
const QByteArray Sample = "; Einstellungen\r\n"
                          "orphan=ignored\r\n"
                          "\r\n"
                          "[Datenbank]\r\n"
                          "  Host = db1.local  \r\n"
                          "Port=3050\r\n"
                          "; Kommentar im Abschnitt\r\n"
                          "Pfad=\"C:\\Daten\\mv.fdb\"\r\n"
                          "Leer=\r\n"
                          "Formel=a=b\r\n"
                          "fremde Zeile ohne Gleichheitszeichen\r\n"
                          "host=zweiter\r\n"
                          "\r\n"
                          "[ Anzeige ] ; Farben\r\n"
                          "Farbe=rot\r\n"
                          "\r\n"
                          "[Leer]\r\n";

// Every test gets a temporary directory of its own, which QTemporaryDir removes along with the
// fixture. m_path only names a file in it; nothing exists there until a test or an IniFile writes
// it.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works on a path
        // without a directory.
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("mv.ini"));
    }
    QTemporaryDir m_dir;
    QString m_path;
};

// Blanks around names and values are dropped, but quotation marks stay part of the value. A line
// is split at its first "=", so "Formel=a=b" gives "a=b". Lines before the first section header
// belong to no section and cannot be reached even through an empty section name.
TEST_F(IniFileTest, ReadsValuesTrimmedNotUnquotedIgnoringCase)
{
    writeFileBytes(m_path, Sample);
    IniFile ini(m_path);
    struct Case {
        const char *section;
        const char *ident;
        QString expected;
    };
    // Every read passes "-" as the default, so "-" means that the key was not found, while an
    // empty text means that the key is there without a value.
    const Case cases[] = {
        {"Datenbank", "Host", "db1.local"},
        {"DATENBANK", "host", "db1.local"}, // the first of two keys
        {"datenbank", "PORT", "3050"},
        {"Datenbank", "Pfad", "\"C:\\Daten\\mv.fdb\""},
        {"Datenbank", "Leer", ""}, // present and empty: not the default
        {"Datenbank", "Formel", "a=b"},
        {"Datenbank", "fremde Zeile ohne Gleichheitszeichen", "-"},
        {"Datenbank", "; Kommentar im Abschnitt", "-"},
        {"Datenbank", "fehlt", "-"},
        {"Anzeige", "Farbe", "rot"},
        {"Datenbank", "orphan", "-"},
        {"", "orphan", "-"},
        {"Fehlt", "Host", "-"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.ident), QStringLiteral("-")),
            c.expected)
            << c.section << "/" << c.ident;
    }
}

TEST_F(IniFileTest, ListsSectionsKeysAndLines)
{
    // The added header differs from "[Datenbank]" only in case, so both name the same section. The
    // name is listed once, in its first spelling, and key lookups use only the first of the two:
    // "Noch" is neither listed nor found.
    writeFileBytes(m_path, Sample + "[datenbank]\r\nNoch=eins\r\n");
    IniFile ini(m_path);
    StringList list;
    // The old entry shows that the read methods replace the content of the list instead of adding
    // to it.
    list.add(QStringLiteral("alter Inhalt"));
    // "[ Anzeige ] ; Farben" is listed as "Anzeige": blanks inside the brackets and the text after
    // them are not part of the name. "Leer" is listed although it has no keys, unlike in
    // sectionExists() below.
    ini.readSections(list);
    EXPECT_EQ(list.toQStringList(), (QStringList{"Datenbank", "Anzeige", "Leer"}));
    // Repeated keys are listed as often as they occur, each in its own spelling, hence both "Host"
    // and "host". The comment and the line without "=" are left out.
    ini.readSection(QStringLiteral("datenbank"), list);
    EXPECT_EQ(list.toQStringList(), (QStringList{"Host", "Port", "Pfad", "Leer", "Formel", "host"}));
    ini.readSectionValues(QStringLiteral("Anzeige"), list);
    EXPECT_EQ(list.toQStringList(), QStringList{"Farbe=rot"});
    // An unknown section empties the list, so no keys of an earlier call remain in it.
    ini.readSection(QStringLiteral("fehlt"), list);
    EXPECT_TRUE(list.isEmpty());

    EXPECT_TRUE(ini.sectionExists(QStringLiteral("ANZEIGE")));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("Leer"))); // no keys: does not count
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("fehlt")));
    EXPECT_TRUE(ini.valueExists(QStringLiteral("datenbank"), QStringLiteral("LEER")));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("datenbank"), QStringLiteral("Noch")));
}

TEST_F(IniFileTest, MissingFileIsEmptyAndStaysMissingWithoutChanges)
{
    {
        IniFile ini(m_path);
        EXPECT_EQ(ini.readString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("def")),
                  QStringLiteral("def"));
        StringList sections;
        ini.readSections(sections);
        EXPECT_TRUE(sections.isEmpty());
        // With nothing changed, neither this call nor the destructor at the end of the block may
        // create the file.
        ini.updateFile();
    }
    EXPECT_FALSE(QFile::exists(m_path));
}

// The expected bytes are the whole sample with four lines touched or added plus one new section.
// Everything else, including odd blanks, comments and the line without "=", must come back
// exactly.
TEST_F(IniFileTest, WritingChangesOnlyWhatChangedAndKeepsTheRest)
{
    writeFileBytes(m_path, Sample);
    {
        IniFile ini(m_path);
        // The line is replaced where it stands and takes the caller's spelling of the key:
        // "Port=3050" becomes "PORT=3051". The section header keeps its own spelling.
        ini.writeString(QStringLiteral("datenbank"), QStringLiteral("PORT"), QStringLiteral("3051"));
        // A new key goes behind the last line of its section that is not blank. "Neu=x" therefore
        // follows "host=zweiter", and the blank line before the next header stays where it was.
        ini.writeString(QStringLiteral("Datenbank"), QStringLiteral("Neu"), QStringLiteral("x"));
        ini.writeString(QStringLiteral("Anzeige"), QStringLiteral("Farbe"), QStringLiteral("rot")); // same
        // An unknown section is added at the end of the file, with a blank line before its header.
        ini.writeInteger(QStringLiteral("Zusatz"), QStringLiteral("Zahl"), -7);
        // A true value is stored as "1", the form readBool() reads as a number.
        ini.writeBool(QStringLiteral("Leer"), QStringLiteral("An"), true);
        ini.updateFile();
    }
    EXPECT_EQ(readFileBytes(m_path), QByteArray("; Einstellungen\r\n"
                                                "orphan=ignored\r\n"
                                                "\r\n"
                                                "[Datenbank]\r\n"
                                                "  Host = db1.local  \r\n"
                                                "PORT=3051\r\n"
                                                "; Kommentar im Abschnitt\r\n"
                                                "Pfad=\"C:\\Daten\\mv.fdb\"\r\n"
                                                "Leer=\r\n"
                                                "Formel=a=b\r\n"
                                                "fremde Zeile ohne Gleichheitszeichen\r\n"
                                                "host=zweiter\r\n"
                                                "Neu=x\r\n"
                                                "\r\n"
                                                "[ Anzeige ] ; Farben\r\n"
                                                "Farbe=rot\r\n"
                                                "\r\n"
                                                "[Leer]\r\n"
                                                "An=1\r\n"
                                                "\r\n"
                                                "[Zusatz]\r\n"
                                                "Zahl=-7\r\n"));
    // Hidden files are listed too, so a leftover would be noticed even under a hidden name.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"mv.ini"}); // no temp left
}

TEST_F(IniFileTest, NewFileGetsSectionsInOrder)
{
    {
        IniFile ini(m_path);
        ini.writeString(QStringLiteral("Eins"), QStringLiteral("a"), QStringLiteral("1"));
        ini.writeString(QStringLiteral("Zwei"), QStringLiteral("b"), QStringLiteral("Größe 2"));
        // "eins" finds the existing "[Eins]", so "c=3" joins that section although "[Zwei]" was
        // created in between.
        ini.writeString(QStringLiteral("eins"), QStringLiteral("c"), QStringLiteral("3"));
    } // saved by the destructor
    // A new file gets CRLF line ends, a blank line between sections, and UTF-8 without a byte
    // order mark: "ö" is C3 B6 and "ß" is C3 9F. The literal is broken after \x9F because the
    // following "e" would otherwise be read as another hex digit.
    EXPECT_EQ(readFileBytes(m_path), QByteArray("[Eins]\r\na=1\r\nc=3\r\n\r\n[Zwei]\r\nb=Gr\xC3\xB6\xC3\x9F"
                                                "e 2\r\n"));
    IniFile again(m_path);
    EXPECT_EQ(again.readString(QStringLiteral("ZWEI"), QStringLiteral("B"), QString()),
              QStringLiteral("Größe 2"));
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    writeFileBytes(m_path, Sample + "[DATENBANK]\r\nNoch=eins\r\n");
    {
        IniFile ini(m_path);
        ini.deleteKey(QStringLiteral("Datenbank"), QStringLiteral("HOST")); // both Host lines
        // Deleting a key or naming a section that does not exist is no error and leaves the other
        // keys alone.
        ini.deleteKey(QStringLiteral("Datenbank"), QStringLiteral("fehlt"));
        ini.deleteKey(QStringLiteral("fehlt"), QStringLiteral("Host"));
        EXPECT_EQ(ini.readString(QStringLiteral("Datenbank"), QStringLiteral("Host"), QStringLiteral("-")),
                  QStringLiteral("-"));
        ini.eraseSection(QStringLiteral("anzeige"));
        EXPECT_FALSE(ini.sectionExists(QStringLiteral("Anzeige")));
        ini.updateFile();
    }
    IniFile back(m_path);
    StringList list;
    back.readSections(list);
    EXPECT_EQ(list.toQStringList(), (QStringList{"Datenbank", "Leer"}));
    // "Noch" from the second section of the name is still not listed, because deleting keys does
    // not merge the two sections.
    back.readSection(QStringLiteral("Datenbank"), list);
    EXPECT_EQ(list.toQStringList(), (QStringList{"Port", "Pfad", "Leer", "Formel"}));
    // Only key lines were removed; the comment between them has to survive the save.
    EXPECT_TRUE(readFileBytes(m_path).contains("; Kommentar im Abschnitt\r\n"));

    // Had only the first section gone, the list below would now show the second one as
    // "DATENBANK".
    back.eraseSection(QStringLiteral("datenbank")); // every section of the name
    back.readSections(list);
    EXPECT_EQ(list.toQStringList(), QStringList{"Leer"});
}

TEST_F(IniFileTest, NumbersAndBooleansFallBackToTheDefault)
{
    // The keys cover decimal, signed and hexadecimal numbers, words, an empty value, and numbers
    // with a comma or trailing text.
    writeFileBytes(m_path, "[N]\nDez=42\nNeg=-5\nHexDollar=$1F\nHex0x=0x1F\nHexGross=0X10\nText=abc\nLeer=\n"
                           "Null=0\nEins=1\nMinus=-1\nWahr=True\nKomma=1,5\nPunkt=1.5e3x\n");
    IniFile ini(m_path);
    struct IntCase {
        const char *ident;
        int expected;
    };
    // Both "$" and "0x" introduce hexadecimal digits, the latter in either case: 1F is 1 * 16 + 15
    // = 31, and 0X10 is 16. A word, an empty value and a missing key all give the default 99.
    const IntCase ints[] = {{"Dez", 42},      {"Neg", -5},  {"HexDollar", 31}, {"Hex0x", 31},
                            {"HexGross", 16}, {"Text", 99}, {"Leer", 99},      {"fehlt", 99}};
    for (const IntCase &c : ints)
        EXPECT_EQ(ini.readInteger(QStringLiteral("N"), QString::fromUtf8(c.ident), 99), c.expected)
            << c.ident;

    // The default is part of each case, because a value that is no number returns it.
    struct BoolCase {
        const char *ident;
        bool def;
        bool expected;
    };
    // A boolean is read as a number: 0 is false, and any other number, such as -1 or 42, is true.
    // The word "True" is no number, so "Wahr" appears with both defaults to show that the default
    // alone decides.
    const BoolCase bools[] = {{"Null", true, false}, {"Eins", false, true},  {"Minus", false, true},
                              {"Dez", false, true},  {"Wahr", false, false}, {"Wahr", true, true},
                              {"fehlt", true, true}, {"Text", false, false}};
    for (const BoolCase &c : bools)
        EXPECT_EQ(ini.readBool(QStringLiteral("N"), QString::fromUtf8(c.ident), c.def), c.expected)
            << c.ident;

    // The comma is the decimal separator here, so "1,5" reads as 1.5.
    EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("N"), QStringLiteral("Komma"), -1), 1.5);
    EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("N"), QStringLiteral("Text"), -1), -1);
    // The trailing "x" makes the whole text invalid. The number in front of it is not used, and
    // the default comes back.
    EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("N"), QStringLiteral("Punkt"), -1), -1);
    EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("N"), QStringLiteral("Leer"), -1), -1);
    EXPECT_DOUBLE_EQ(ini.readDateTime(QStringLiteral("N"), QStringLiteral("Text"), 7.5), 7.5);
}

// Numbers and dates are stored as local text, with a decimal comma and without a thousands
// separator. Reading them back therefore depends on the same settings that were in force when they
// were written.
TEST_F(IniFileTest, FloatsAndDatesUseTheCurrentSettings)
{
    const mv::TDateTime when = mv::EncodeDateTime(2024, 3, 1, 14, 30, 5, 0);
    {
        IniFile ini(m_path);
        ini.writeFloat(QStringLiteral("W"), QStringLiteral("Betrag"), 1234.25);
        ini.writeDateTime(QStringLiteral("W"), QStringLiteral("Zeit"), when);
        EXPECT_EQ(ini.readString(QStringLiteral("W"), QStringLiteral("Betrag"), QString()),
                  QStringLiteral("1234,25"));
        EXPECT_EQ(ini.readString(QStringLiteral("W"), QStringLiteral("Zeit"), QString()),
                  QStringLiteral("01.03.2024 14:30:05"));
    }
    IniFile back(m_path);
    EXPECT_DOUBLE_EQ(back.readFloat(QStringLiteral("W"), QStringLiteral("Betrag"), 0), 1234.25);
    // The stored text ends at whole seconds, and the sample time has 0 milliseconds, so only
    // rounding can separate the two values.
    EXPECT_NEAR(back.readDateTime(QStringLiteral("W"), QStringLiteral("Zeit"), 0), when, 1e-9);
}

TEST_F(IniFileTest, AutoSaveOffAndReloadDropChanges)
{
    writeFileBytes(m_path, "[A]\nx=1\n");
    {
        // The second argument turns automatic saving off, so without updateFile() no change
        // reaches the disk.
        IniFile ini(m_path, false);
        ini.writeString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"));
        // reload() reads the file again and drops the unsaved "2", which is why the next read
        // gives "1".
        ini.reload();
        EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("x"), QString()), QStringLiteral("1"));
        // This change is still pending when the object is destroyed, and it must be lost: the file
        // keeps "x=1".
        ini.writeString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("3"));
    }
    EXPECT_EQ(readFileBytes(m_path), QByteArray("[A]\nx=1\n"));
}

TEST_F(IniFileTest, KeepsTheFilesLineBreaksAndReadsWindows1252)
{
    // The byte FC cannot occur in UTF-8, so the file is taken as Windows-1252, where it stands for
    // "ü".
    writeFileBytes(m_path, "[A]\nName=M\xFCller\n"); // Windows-1252
    {
        IniFile ini(m_path);
        EXPECT_EQ(ini.readString(QStringLiteral("a"), QStringLiteral("name"), QString()),
                  QStringLiteral("Müller"));
        ini.writeString(QStringLiteral("A"), QStringLiteral("Ort"), QStringLiteral("Graz"));
    }
    // The added line ends in a bare LF like the lines before it, not in the CRLF of a new file,
    // and "ü" is still one byte.
    EXPECT_EQ(readFileBytes(m_path), QByteArray("[A]\nName=M\xFCller\nOrt=Graz\n"));

    // The byte order mark must not become part of the first line, or "[B]" would not be recognised
    // as a header. E2 82 AC is "€" in UTF-8.
    writeFileBytes(m_path, "\xEF\xBB\xBF[B]\r\nk=\xE2\x82\xAC\r\n");
    IniFile bom(m_path);
    EXPECT_EQ(bom.readString(QStringLiteral("B"), QStringLiteral("k"), QString()), QStringLiteral("€"));
}

// A save writes the file in the encoding it was read in: lines nobody changed keep their bytes, and the
// changed ones are written the same way.
TEST_F(IniFileTest, SavingKeepsTheEncodingTheFileWasReadIn)
{
    // Builds the file bytes by hand, so that the expectation does not depend on a converter. The
    // byte order mark comes first, then two bytes for each unit: "Ö" (U+00D6) is 00 D6 in
    // big-endian and D6 00 in little-endian order.
    const auto utf16 = [](bool ABigEndian, const QString &AText) {
        QByteArray bytes = ABigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (const QChar c : AText) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            bytes.append(ABigEndian ? high : low).append(ABigEndian ? low : high);
        }
        return bytes;
    };
    const QString text = QStringLiteral("[Patient]\r\nName=Müller €\r\n");
    const QString written = QStringLiteral("[Patient]\r\nName=Müller €\r\nOrt=Graz ÖÄ\r\n");
    // Each case gives the bytes before, the value stored under the new key "Ort", and the exact
    // bytes after saving. In the Windows-1252 case "Łódź" is saved as "?", F3, "d", "?", because
    // that encoding has "ó" but neither "Ł" nor "ź". In the first case the bytes 81, 8D, 8F, 90
    // and 9D, which Windows-1252 leaves unassigned, must also come back unchanged.
    const struct {
        const char *name;
        QByteArray before;
        QString value;
        QByteArray after;
    } cases[] = {
        // UTF-8 with one byte that is none: read whole as Windows-1252, so it must be written so too.
        {"utf-8 with a stray byte",
         QByteArray("; Gr\xFC\xDF Gott \x81\x8D\x8F\x90\x9D\r\n[Patient]\r\nName=M\xC3\xBCller\r\n"),
         QStringLiteral("Graz ÖÄ"),
         QByteArray("; Gr\xFC\xDF Gott \x81\x8D\x8F\x90\x9D\r\n[Patient]\r\nName=M\xC3\xBCller\r\n"
                    "Ort=Graz \xD6\xC4\r\n")},
        {"windows-1252", QByteArray("[Patient]\nName=M\xFCller \x80\n"), QStringLiteral("Łódź ÖÄ"),
         QByteArray("[Patient]\nName=M\xFCller \x80\nOrt=?\xF3"
                    "d? \xD6\xC4\n")},
        {"utf-8", text.toUtf8(), QStringLiteral("Graz ÖÄ"), written.toUtf8()},
        {"utf-8 with bom", "\xEF\xBB\xBF" + text.toUtf8(), QStringLiteral("Graz ÖÄ"),
         "\xEF\xBB\xBF" + written.toUtf8()},
        {"utf-16 le", utf16(false, text), QStringLiteral("Graz ÖÄ"), utf16(false, written)},
        {"utf-16 be", utf16(true, text), QStringLiteral("Graz ÖÄ"), utf16(true, written)},
        // An odd last byte makes no character; it stays where it was.
        {"utf-16 le with a stray last byte", utf16(false, text) + "\x41", QStringLiteral("Graz ÖÄ"),
         utf16(false, written) + "\x41"},
        {"utf-16 be with a stray last byte", utf16(true, text) + "\xFF", QStringLiteral("Graz ÖÄ"),
         utf16(true, written) + "\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(m_path, c.before);
        QString name;
        {
            IniFile ini(m_path);
            // The name is remembered as read instead of being compared with "Müller". In the first
            // case the bytes C3 BC are read as two Windows-1252 characters, and what matters is
            // that the saved file gives the same text again.
            name = ini.readString(QStringLiteral("Patient"), QStringLiteral("Name"), QString());
            ini.writeString(QStringLiteral("Patient"), QStringLiteral("Ort"), c.value);
        }
        EXPECT_EQ(readFileBytes(m_path), c.after);
        IniFile back(m_path);
        EXPECT_EQ(back.readString(QStringLiteral("Patient"), QStringLiteral("Name"), QString()), name);
    }
}

// UTF-16 text may carry a surrogate without its partner, which cannot be saved: it reads as the
// replacement character, so a save keeps every section and value as they were read.
TEST_F(IniFileTest, LoneSurrogatesInUtf16ReadAsReplacementAndSurviveASave)
{
    // Places a surrogate without its partner in a section name, a key and a value. The emoji is a
    // complete surrogate pair, the counterexample that must pass through unchanged.
    const QString text = QStringLiteral("[A") + QChar(0xD800) + QStringLiteral("]\r\nk") + QChar(0xDC01) +
                         QStringLiteral("=v") + QChar(0xD801) + QStringLiteral("\r\n[B]\r\nemoji=") +
                         QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("\r\n");
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        writeFileBytes(m_path, bytes);
        // Each lone surrogate is expected as one U+FFFD, so the section and key have to be looked
        // up by these replaced names.
        const QString a = QStringLiteral("A") + QChar(QChar::ReplacementCharacter);
        const QString k = QStringLiteral("k") + QChar(QChar::ReplacementCharacter);
        const QString v = QStringLiteral("v") + QChar(QChar::ReplacementCharacter);
        {
            IniFile ini(m_path);
            StringList sections;
            ini.readSections(sections);
            EXPECT_EQ(sections.toQStringList(), (QStringList{a, QStringLiteral("B")}));
            EXPECT_EQ(ini.readString(a, k, QString()), v);
            // Changing section B makes the destructor save, so the second read sees a file that
            // IniFile wrote itself, including the section that was not touched.
            ini.writeString(QStringLiteral("B"), QStringLiteral("neu"), QStringLiteral("1"));
        }
        IniFile back(m_path);
        StringList sections;
        back.readSections(sections);
        EXPECT_EQ(sections.toQStringList(), (QStringList{a, QStringLiteral("B")}));
        EXPECT_EQ(back.readString(a, k, QString()), v);
        EXPECT_EQ(back.readString(QStringLiteral("B"), QStringLiteral("emoji"), QString()),
                  QString::fromUtf8("\xF0\x9F\x98\x80"));
        EXPECT_EQ(back.readString(QStringLiteral("B"), QStringLiteral("neu"), QString()),
                  QStringLiteral("1"));
    }
}

TEST_F(IniFileTest, WrittenTextIsStoredAsItReadsBackAndCannotAddLines)
{
    {
        IniFile ini(m_path);
        // Each line break character becomes one blank, so CR LF leaves two: the value is "x
        // [Fremd]  y=1" on a single line, and no section "Fremd" appears.
        ini.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("x\r\n[Fremd]\r\ny=1"));
        // Section names and keys are treated the same way, giving "B [C]" and "k z". The brackets
        // inside the name must not cut it short when the header is read back.
        ini.writeString(QStringLiteral("B\n[C]"), QStringLiteral("k\nz"), QStringLiteral("2"));
        // Outer blanks are dropped, so " A " is the section "A" written above. The read below
        // happens before any save and already gives the trimmed value, the same as after
        // reopening.
        ini.writeString(QStringLiteral(" A "), QStringLiteral(" t "), QStringLiteral("  mit Rand  "));
        EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("T"), QString()),
                  QStringLiteral("mit Rand"));
    }
    IniFile back(m_path);
    StringList sections;
    back.readSections(sections);
    EXPECT_EQ(sections.toQStringList(), (QStringList{"A", "B [C]"}));
    EXPECT_EQ(back.readString(QStringLiteral("A"), QStringLiteral("k"), QString()),
              QStringLiteral("x  [Fremd]  y=1"));
    EXPECT_EQ(back.readString(QStringLiteral("B [C]"), QStringLiteral("k z"), QString()),
              QStringLiteral("2"));
    EXPECT_EQ(back.readString(QStringLiteral("A"), QStringLiteral("t"), QString()),
              QStringLiteral("mit Rand"));
}

TEST_F(IniFileTest, WriteFailureRaisesButNeverFromTheDestructor)
{
    // The folder "kein" does not exist, so the file cannot be created and saving has to fail.
    const QString unreachable = m_dir.filePath(QStringLiteral("kein/ordner.ini"));
    {
        IniFile ini(unreachable);
        ini.writeString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"));
        // The exception is caught by hand because its message is checked too: it has to contain
        // the path that could not be written.
        try {
            ini.updateFile();
            FAIL() << "no exception";
        } catch (const mv::EIniFileException &e) {
            EXPECT_TRUE(e.message().contains(unreachable));
        }
    } // the destructor tries again and must not throw
    EXPECT_FALSE(QFile::exists(unreachable));

    // A path that exists but cannot be read is no empty file to be overwritten later.
    EXPECT_THROW(IniFile(m_dir.path()), mv::EFOpenError);
}

} // namespace
