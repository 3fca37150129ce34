// Delivering the letter: rows, result file, console output, switches, and a mailbox that takes the result
// file the moment it appears.
#include "app/FeedbackWizardForm.h"

#include "app/ScriptedRun.h"
#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuVariantJSON.h"
#include "data/mvuDBUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/PrivateMounts.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mv {
namespace {

// The mailbox software: while mailboxFolder is set, a result file ("{GUID}.pdf") is taken from the outbox
// into that folder the moment it appears under its name, as a mailbox program that watches the outbox may do.
QByteArray mailboxFolder;

// The disk's side of publishing a result file: the files synced and renamed, in order ("sync <path>",
// "rename <from> <to>"), while recordDisk is on; the disk refuses to sync a file in failingSyncFolder
// with the error failingSync.
bool recordDisk = false;
// Held as encoded bytes without a trailing slash, since it is compared with the raw path of a
// descriptor. While it is empty no sync is refused, whatever failingSync holds.
QByteArray failingSyncFolder;
// An errno value such as ENOSPC. It is read only while failingSyncFolder is set, so a test that
// wants no refusal leaves the folder empty instead of relying on 0 here.
int failingSync = 0;
// Grows until a test clears it; switching recordDisk off keeps what was recorded, so the list can
// be examined after the delivery.
QList<QByteArray> diskEvents;

// Finds the file behind an open descriptor through the link that Linux keeps under /proc/self/fd.
// An empty result means the link could not be read, and such a descriptor matches no folder in
// fsync below.
QByteArray pathOfDescriptor(int fd)
{
    // readlink writes no terminating zero and returns the number of bytes it wrote, so the buffer
    // is cut to that length; otherwise the path would carry a tail of zero bytes and no comparison
    // with it would hold.
    QByteArray path(4096, '\0');
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), path.data(), size_t(path.size()));
    return length > 0 ? path.left(length) : QByteArray();
}

} // namespace
} // namespace mv

// Stand-ins of the C library's calls that reach the disk, each doing the real system call.
extern "C" int fsync(int fd)
{
    // Looked up even while nothing is recorded, because the refusal below depends on the path as
    // well.
    const QByteArray path = mv::pathOfDescriptor(fd);
    // Recorded before the refusal is decided, so a refused sync is in diskEvents too. A test that
    // wants to know whether a file was published has to look for the rename, not for the sync.
    if (mv::recordDisk)
        mv::diskEvents << "sync " + path;
    // The added slash keeps the match to files below the folder: with "/tmp/out" set,
    // "/tmp/out/a.tmp" is refused while "/tmp/out2/a.tmp" is synced as usual.
    if (!mv::failingSyncFolder.isEmpty() && path.startsWith(mv::failingSyncFolder + '/')) {
        // Fails the way the C library does, with the reason in errno and -1 as the result, so the
        // caller's ordinary error path runs. The real sync is not attempted.
        errno = mv::failingSync;
        return -1;
    }
    // Goes to the kernel directly, because a call of fsync here would end in this same function
    // again. syscall also reports a failure by -1 and errno, so the caller sees the usual
    // contract.
    return int(::syscall(SYS_fsync, fd));
}

// The program publishes a result file by renaming it; this stand-in lets the mailbox take the file
// within that same call.
extern "C" int rename(const char *from, const char *to) noexcept
{
    // Noted before the attempt, so a rename that fails is listed as well.
    if (mv::recordDisk)
        mv::diskEvents << QByteArray("rename ") + from + ' ' + to;
    // With AT_FDCWD on both sides renameat does what rename does, relative paths included, and
    // does not come back into this function.
    const int rc = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
    const QByteArray target(to);
    // Without a slash lastIndexOf gives -1, so the name starts at 0 and is the whole target.
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    // Three things must hold before the file is taken: the rename worked, a mailbox is set, and
    // the name has the form "{...}.pdf". Renames of other files therefore pass untouched even
    // while the mailbox is active.
    if (rc == 0 && !mv::mailboxFolder.isEmpty() && name.startsWith('{') && name.endsWith(".pdf"))
        ::renameat(AT_FDCWD, to, AT_FDCWD, (mv::mailboxFolder + '/' + name).constData());
    // The caller gets the result of its own rename. It sees success although the file may already
    // have left the outbox, which is the situation the mailbox tests need.
    return rc;
}

namespace mv {
namespace {

using testing::WizardTest;
using testing::FakePdf;
using testing::allText;

// ---- Delivering

TEST_F(WizardTest, Delivery_StoresEverythingAndClosesTheWizard)
{
    // The document date is today's date, so the clock is set for the duration of the test;
    // 20240502 in the header and DOCDatum below both come from it.
    ScopedClock clock(QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    open();
    toLetter();
    wizard->edtPATTitle1->setEditText(QStringLiteral("Dr."));
    wizard->edtPATAssurance->setText(QStringLiteral("ÖGK"));
    QTest::mouseClick(wizard->cmdFinish, Qt::LeftButton);
    // The wizard is deleted by a posted event, and no event loop runs here to handle it. Sending
    // the deferred deletions by hand is what lets the guarded pointer turn null in the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull());
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});

    const TmvNamedValuesList therapists = rows(QStringLiteral("tblTherapeuten"));
    ASSERT_EQ(therapists.size(), 1u);
    EXPECT_EQ(therapists[0]->GetAsString(QStringLiteral("TPTZusatzText1")), QStringLiteral("Eva Huber"));
    EXPECT_EQ(therapists[0]->GetAsString(QStringLiteral("TPTDaMeFachgebiet")), QStringLiteral("63"));

    const TmvNamedValuesList patients = rows(QStringLiteral("tblPatienten"));
    ASSERT_EQ(patients.size(), 1u);
    const auto &patient = patients[0];
    // The search name is last name, first name and the last six digits of the number: 1237010180
    // gives 010180.
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATSuchname")), QStringLiteral("Muster Max (010180)"));
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATPrivLand")), QStringLiteral("A"));
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATPrivPLZ")), QStringLiteral("1010"));
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATPrivOrtsname")), QStringLiteral("Wien"));
    EXPECT_EQ(patient->GetAsInteger(QStringLiteral("PATGeschlecht")), 2);
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATTitel")), QStringLiteral("Dr."));
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATVersicherung")), QStringLiteral("ÖGK"));

    const TmvNamedValuesList doctors = rows(QStringLiteral("tblAdressen"));
    ASSERT_EQ(doctors.size(), 1u);
    EXPECT_EQ(doctors[0]->GetAsString(QStringLiteral("ADRAdressname")), QStringLiteral("Dr. Anna Berger"));
    EXPECT_EQ(doctors[0]->GetAsString(QStringLiteral("ADROrtsname")), QStringLiteral("Deutsch-Wagram"));
    EXPECT_EQ(doctors[0]->GetAsString(QStringLiteral("ADRDaMeCode")), QStringLiteral("ME100200"));

    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1);
    const QByteArray result = testing::readFileBytes(QDir(outbox()).filePath(files[0]));
    EXPECT_TRUE(result.startsWith("UNA:+.? '"));
    // The header writes the year of the number in full: 1237 01 01 80 becomes 123701011980,
    // followed by the birth date 19800101 taken from the same digits. 20240502 is the date set by
    // the clock above.
    EXPECT_TRUE(result.contains("BGM+63+++20240502++123701011980+19800101"));
    // The UNA line names "." as the decimal mark and "?" as the release character, so the dot of
    // "Dr." goes out as "?.". The byte DF is the Latin-1 "ß". The literal is split after it
    // because the following "e" is a hexadecimal digit and would otherwise be read as part of the
    // escape.
    EXPECT_TRUE(result.contains("NAD+PAT++Muster:Max:Dr?.:Hauptstra\xDF"
                                "e 1+++Wien++1010\r\n%PDF-"));
    // The PDF follows the header unchanged and ends the file; nothing is appended after it.
    EXPECT_TRUE(result.endsWith(FakePdf));

    const TmvNamedValuesList documents = rows(QStringLiteral("tblDokumente"));
    ASSERT_EQ(documents.size(), 1u);
    const auto &document = documents[0];
    EXPECT_EQ(document->GetAsString(QStringLiteral("DOCThema")), QStringLiteral("Rückmeldebogen"));
    EXPECT_EQ(document->GetAsString(QStringLiteral("DOCDiagName")), QStringLiteral("Lumbalgie"));
    EXPECT_EQ(toQDate(document->GetAsDateTime(QStringLiteral("DOCDatum"))), QDate(2024, 5, 2));
    EXPECT_EQ(toQDate(document->GetAsDateTime(QStringLiteral("DOCDiagStart"))), QDate(2024, 3, 1));
    EXPECT_EQ(toQDate(document->GetAsDateTime(QStringLiteral("DOCDiagEnde"))), QDate(2024, 4, 30));
    EXPECT_EQ(document->GetAsString(QStringLiteral("DOCDiagTherapeutName")), QStringLiteral("Eva Huber"));
    EXPECT_EQ(document->GetAsString(QStringLiteral("DOCFragenkatalog")), QStringLiteral("True"));
    // The row keeps the complete result file, header included, not just the PDF.
    EXPECT_EQ(document->GetAsBytes(QStringLiteral("DOCDokumentPDF")), result);
    // The document row refers to the patient and the doctor by the ids of the rows stored in the
    // same delivery.
    EXPECT_EQ(document->GetAsIdentifier(QStringLiteral("PATID")),
              patient->GetAsIdentifier(QStringLiteral("PATID")));
    EXPECT_EQ(document->GetAsIdentifier(QStringLiteral("ADRID")),
              doctors[0]->GetAsIdentifier(QStringLiteral("ADRID")));
}

// Three letters go out: two for Max and one for Moritz, whose numbers share the birth digits. The
// first name alone makes the second patient row, while therapist and doctor stay at one row and
// every letter adds a document and a file.
TEST_F(WizardTest, Delivery_SamePatientIsUpdatedAChangedNameIsNew)
{
    for (const char *firstName : {"Max", "Max", "Moritz"}) {
        // A successful delivery destroys the wizard, so every round needs a new one.
        open();
        toLetter();
        wizard->edtPATFirstname->setText(QString::fromLatin1(firstName));
        wizard->edtPATStreet->setText(QStringLiteral("Gasse ") + QString::fromLatin1(firstName));
        deliver();
        ASSERT_TRUE(wizard.isNull()) << messages.shownTexts().join(QStringLiteral(" | ")).toStdString();
    }
    // Sorted by first name so that the indexes below are fixed: Max is row 0, Moritz row 1.
    const TmvNamedValuesList patients = QueryRowsAsNamedValuesList(
        connection.get(), QStringLiteral("SELECT * FROM tblPatienten ORDER BY PATVorname"), {}, false, false);
    ASSERT_EQ(patients.size(), 2u);
    EXPECT_EQ(patients[0]->GetAsString(QStringLiteral("PATPrivStrasse")), QStringLiteral("Gasse Max"));
    EXPECT_EQ(patients[1]->GetAsString(QStringLiteral("PATSuchname")),
              QStringLiteral("Muster Moritz (010180)"));
    EXPECT_EQ(rows(QStringLiteral("tblTherapeuten")).size(), 1u);
    EXPECT_EQ(rows(QStringLiteral("tblAdressen")).size(), 1u);
    EXPECT_EQ(rows(QStringLiteral("tblDokumente")).size(), 3u);
    EXPECT_EQ(outboxFiles().size(), 3);
}

// Two patients whose names differ only past the search name's cut, two patients with the same names and
// birth date but different numbers, and two doctors of one name: each keeps its own row and its letters.
TEST_F(WizardTest, Delivery_PeopleUnderOneSearchNameAreToldApart)
{
    // The position in this table is the letter's number: patientOf and doctorOf further down are
    // indexed by it, so a letter added or moved here needs the same change there.
    const struct {
        const char *firstName;
        const char *svnr;
        const char *street;
        const char *mailbox;
    } letters[] = {
        {"Maximiliane Anna-Theresia A", "1237010180", "Gasse A", "ME100"},
        {"Maximiliane Anna-Theresia B", "1237010180", "Gasse B", "ME200"},
        {"Maximiliane Anna-Theresia A", "1237010180", "Gasse A2", "ME100"}, // the first patient again
        {"Maximiliane Anna-Theresia B", "1018010180", "Gasse C", "ME100"},  // same birth date, other number
    };
    for (const auto &letter : letters) {
        open();
        toLetter();
        // The edits and the texts are matched by position. Both lists and the bound of the loop
        // have to be changed together.
        QLineEdit *edits[] = {wizard->edtPATLastname, wizard->edtPATFirstname, wizard->edtPATSVNr,
                              wizard->edtPATStreet,   wizard->edtDOCName,      wizard->edtDOCMailbox};
        const QString texts[] = {QStringLiteral("Hohenberg-Schwarzenfeldinger"),
                                 QString::fromUtf8(letter.firstName),
                                 QString::fromUtf8(letter.svnr),
                                 QString::fromUtf8(letter.street),
                                 QStringLiteral("Dr. Thomas Müller"),
                                 QString::fromUtf8(letter.mailbox)};
        for (int i = 0; i < 6; ++i)
            edits[i]->setText(texts[i]);
        deliver();
        ASSERT_TRUE(wizard.isNull()) << messages.shownTexts().join(QStringLiteral(" | ")).toStdString();
    }

    // Sorted by street, the rows come as "Gasse A2", "Gasse B", "Gasse C". "Gasse A" is gone
    // because the third letter was for the first patient again and replaced the street in that
    // row.
    const TmvNamedValuesList patients = QueryRowsAsNamedValuesList(
        connection.get(), QStringLiteral("SELECT * FROM tblPatienten ORDER BY PATPrivStrasse"), {}, false,
        false);
    ASSERT_EQ(patients.size(), 3u);
    const QStringList expected[] = {
        {QStringLiteral("Maximiliane Anna-Theresia A"), QStringLiteral("1237010180"),
         QStringLiteral("Gasse A2")},
        {QStringLiteral("Maximiliane Anna-Theresia B"), QStringLiteral("1237010180"),
         QStringLiteral("Gasse B")},
        {QStringLiteral("Maximiliane Anna-Theresia B"), QStringLiteral("1018010180"),
         QStringLiteral("Gasse C")},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((QStringList{patients[i]->GetAsString(QStringLiteral("PATVorname")),
                               patients[i]->GetAsString(QStringLiteral("PATSVNR")),
                               patients[i]->GetAsString(QStringLiteral("PATPrivStrasse"))}),
                  expected[i]);
        // The cut applies to the search name only; the last name itself is stored in full.
        EXPECT_EQ(patients[i]->GetAsString(QStringLiteral("PATNachname")),
                  QStringLiteral("Hohenberg-Schwarzenfeldinger"));
    }
    // The two A/B patients share the cut search name.
    EXPECT_EQ(patients[0]->GetAsString(QStringLiteral("PATSuchname")),
              patients[1]->GetAsString(QStringLiteral("PATSuchname")));

    // Four letters name a "Dr. Thomas Müller", and the mailbox code decides which one is meant:
    // ME100 and ME200 make two rows.
    const TmvNamedValuesList doctors = QueryRowsAsNamedValuesList(
        connection.get(), QStringLiteral("SELECT * FROM tblAdressen ORDER BY ADRDaMeCode"), {}, false, false);
    ASSERT_EQ(doctors.size(), 2u);
    EXPECT_EQ(doctors[0]->GetAsString(QStringLiteral("ADRDaMeCode")), QStringLiteral("ME100"));
    EXPECT_EQ(doctors[1]->GetAsString(QStringLiteral("ADRDaMeCode")), QStringLiteral("ME200"));

    // Every letter belongs to the patient and the doctor it was written for.
    const TmvNamedValuesList documents = QueryRowsAsNamedValuesList(
        connection.get(), QStringLiteral("SELECT * FROM tblDokumente ORDER BY DOCID"), {}, false, false);
    ASSERT_EQ(documents.size(), 4u);
    const auto id = [](const std::shared_ptr<ImvNamedValues> &ARow, const char *AKey) {
        return ARow->GetAsIdentifier(QString::fromLatin1(AKey));
    };
    // For every letter, the index of its patient in the rows sorted by street and of its doctor in
    // the rows sorted by code. Letter 2 belongs to patient 0 because it is the first patient
    // again; letter 3 has another number and so is patient 2, with the doctor of ME100.
    const size_t patientOf[] = {0, 1, 0, 2};
    const size_t doctorOf[] = {0, 1, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(id(documents[i], "PATID"), id(patients[patientOf[i]], "PATID"));
        EXPECT_EQ(id(documents[i], "ADRID"), id(doctors[doctorOf[i]], "ADRID"));
        // A stored letter keeps the street it was written with: letter 0 still says "Gasse A"
        // although the patient's row now says "Gasse A2". The ":" before and "+++" after the
        // street delimit it, so "Gasse A2" would not pass for "Gasse A".
        EXPECT_TRUE(documents[i]
                        ->GetAsBytes(QStringLiteral("DOCDokumentPDF"))
                        .contains(QByteArray(":") + letters[i].street + "+++"));
    }
}

// The therapist's name decides between updating and inserting. The stored Eva Huber has the text
// "alt", which a delivery under the same name overwrites; a changed name leaves that row and adds
// a second one.
TEST_F(WizardTest, Delivery_NewTherapistNameInsertsARow)
{
    addTherapist(QStringLiteral("Eva Huber"), QStringLiteral("alt"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    open();
    toLetter();
    deliver();
    ASSERT_TRUE(wizard.isNull());
    TmvNamedValuesList therapists = rows(QStringLiteral("tblTherapeuten"));
    ASSERT_EQ(therapists.size(), 1u);
    EXPECT_EQ(therapists[0]->GetAsString(QStringLiteral("TPTZusatzText2")),
              QStringLiteral("Physiotherapeutin"));

    open();
    toLetter();
    wizard->edtTHPTherapist->setText(QStringLiteral("Eva Huber-Maier"));
    deliver();
    EXPECT_EQ(rows(QStringLiteral("tblTherapeuten")).size(), 2u);
}

// Mailbox codes are stored as the result file's header carries them, without blanks at the ends; a code
// that is blank leaves the stored therapist's code alone.
TEST_F(WizardTest, Delivery_MailboxCodesAreStoredTrimmed)
{
    addTherapist(QStringLiteral("Eva Huber"), QStringLiteral("Physiotherapeutin"), QStringLiteral("63"),
                 QStringLiteral("ME300400"));
    // Sends real key events instead of calling setText, so the code runs that reacts to a user's
    // typing. The old content is deleted first, since an edit may already be filled when its page
    // is shown.
    const auto typeInto = [](QLineEdit *AEdit, const QString &AText) {
        AEdit->setFocus();
        AEdit->selectAll();
        QTest::keyClick(AEdit, Qt::Key_Delete);
        QTest::keyClicks(AEdit, AText);
    };
    open();
    // The pages are filled one by one instead of through toLetter, because the codes with blanks
    // have to be typed before their page is left.
    fillPatient();
    wizard->cmdNextClick();
    fillReferral();
    typeInto(wizard->edtDOCMailbox, QStringLiteral(" ME100200 "));
    typeInto(wizard->edtTHPTherapistMailbox, QStringLiteral("  ME300401 "));
    wizard->cmdNextClick();
    wizard->cmdNextClick();
    // Had a page refused an entry, the wizard would still stand on that page; checking here keeps
    // such a refusal from showing up later as a puzzling delivery failure.
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);
    deliver();
    ASSERT_TRUE(wizard.isNull());
    const TmvNamedValuesList doctors = rows(QStringLiteral("tblAdressen"));
    ASSERT_EQ(doctors.size(), 1u);
    EXPECT_EQ(doctors[0]->GetAsString(QStringLiteral("ADRDaMeCode")), QStringLiteral("ME100200"));
    TmvNamedValuesList therapists = rows(QStringLiteral("tblTherapeuten"));
    ASSERT_EQ(therapists.size(), 1u);
    EXPECT_EQ(therapists[0]->GetAsString(QStringLiteral("TPTDaMeCode")), QStringLiteral("ME300401"));

    // The page holds no blank code, but one may be blank by the time the letter goes: the stored code
    // stays and is the one the result file names.
    open();
    toLetter();
    wizard->edtTHPTherapistMailbox->setText(QStringLiteral("   "));
    deliver();
    ASSERT_TRUE(wizard.isNull());
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt."));
    therapists = rows(QStringLiteral("tblTherapeuten"));
    ASSERT_EQ(therapists.size(), 1u);
    EXPECT_EQ(therapists[0]->GetAsString(QStringLiteral("TPTDaMeCode")), QStringLiteral("ME300401"));
    EXPECT_EQ(rows(QStringLiteral("tblAdressen")).size(), 1u);
    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 2);
    // The header names the therapist's code first and the doctor's second. The check covers both
    // letters, so the second one carries ME300401 from the stored row although its edit held only
    // blanks.
    for (const QString &file : files)
        EXPECT_TRUE(testing::readFileBytes(QDir(outbox()).filePath(file)).contains("+ME300401+ME100200+"));
}

// The result file's values: the entries as typed, the postal code and place split, the birth date from
// the number and the therapist as stored (a blank mailbox code keeps the stored one).
TEST_F(WizardTest, Delivery_ResultValuesAreTheEntriesAndTheStoredTherapist)
{
    addTherapist(QStringLiteral("Eva Huber"), QStringLiteral("Physiotherapeutin"), QStringLiteral("63"),
                 QStringLiteral("ME300400"));
    open();
    toLetter();
    wizard->edtPATTitle1->setEditText(QStringLiteral("Dr."));
    wizard->edtPATTitle2->setEditText(QStringLiteral("MSc"));
    wizard->edtPATAssurance->setText(QStringLiteral("ÖGK"));
    wizard->edtTHPTherapistExtension->setText(QStringLiteral("Physiotherapeut"));
    wizard->edtTHPTherapistMailbox->setText(QStringLiteral("   "));
    // Fetched before the delivery, because that destroys the wizard; the shared pointer keeps the
    // values alive for the checks after it. The stored mailbox code is therefore already filled in
    // before the rows are written.
    const std::shared_ptr<ImvNamedValues> exported = wizard->ExportValues();
    deliver();
    ASSERT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();

    const struct {
        const char *name;
        QString value;
    } cases[] = {
        {"CFGDaMeOutbox", outbox()},
        {"ADRDaMeCode", QStringLiteral("ME100200")},
        {"TPTZusatzText1", QStringLiteral("Eva Huber")},
        {"TPTZusatzText2", QStringLiteral("Physiotherapeut")},
        {"TPTDaMeFachgebiet", QStringLiteral("63")},
        {"TPTDaMeCode", QStringLiteral("ME300400")},
        {"PATSVNr", QStringLiteral("1237010180")},
        {"PATNachname", QStringLiteral("Muster")},
        {"PATVorname", QStringLiteral("Max")},
        {"PATTitel", QStringLiteral("Dr.")},
        {"PATTitel2", QStringLiteral("MSc")},
        {"PATPrivStrasse", QStringLiteral("Hauptstraße 1")},
        {"PATPrivPLZ", QStringLiteral("1010")},
        {"PATPrivOrtsname", QStringLiteral("Wien")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exported->GetAsString(QString::fromLatin1(c.name)), c.value) << c.name;
    // Comes from the last six digits of the number, day, month and two-digit year: 010180 is 1
    // January 1980.
    EXPECT_EQ(toQDate(exported->GetAsDateTime(QStringLiteral("PATGeburtstag"))), QDate(1980, 1, 1));
    // Stored, but no value of the result file.
    for (const char *name : {"PATPrivLand", "PATVersicherung", "PATGeschlecht", "PATTitelNachgestellt"})
        EXPECT_FALSE(exported->ValueExists(QString::fromLatin1(name))) << name;
}

// The stored therapists cannot be read for the writer's check: nothing is stored, nothing goes out.
TEST_F(WizardTest, Delivery_TherapistsThatCannotBeReadStopBeforeAnythingIsStored)
{
    open();
    toLetter();
    // Done after the pages have been passed, so that they still found the table and the first read
    // to fail is the one made for the delivery.
    connection->PSExecuteStatement(QStringLiteral("ALTER TABLE tblTherapeuten RENAME TO tblTherapeutenAlt"),
                                   nullptr, nullptr, false, true);
    deliver();
    ASSERT_FALSE(wizard.isNull());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden."));
    // The message itself is general; the cause is in its detail text, which must not be empty.
    EXPECT_FALSE(messages.last().detail.isEmpty());
    // The therapists are not queried here, since their table bears another name by now and the
    // query itself would fail.
    EXPECT_TRUE(rows(QStringLiteral("tblPatienten")).empty());
    EXPECT_TRUE(rows(QStringLiteral("tblAdressen")).empty());
    EXPECT_TRUE(outboxFiles().isEmpty());
    EXPECT_TRUE(wizard->cmdFinish->isEnabled());
}

// A letter the result-file writer refuses changes no row, however often it is tried; once mended it is
// delivered with one row each.
TEST_F(WizardTest, Delivery_RefusedByTheWriterKeepsTheWizardAndChangesNoRow)
{
    // A case spoils an otherwise complete letter and later mends the same wizard. reasonStarts
    // holds one entry for every line expected in the message's detail, in the order of the lines,
    // so two faults at once must yield two reasons.
    const struct {
        const char *name;
        std::function<void(TFeedbackWizardForm *)> spoil;
        std::function<void(TFeedbackWizardForm *)> mend;
        QStringList reasonStarts;
    } cases[] = {
        {"no export folder and no birth date",
         [this](TFeedbackWizardForm *w) {
             // The last six digits, 011380, would be day 1 of month 13, which is no date, so no
             // birth date can be derived.
             w->edtPATSVNr->setText(QStringLiteral("0000011380"));
             // The wizard is already open and has its settings; writing the file changes nothing
             // for it until LoadConfig reads them again. Mending takes the same two steps.
             writeSettings(path(QStringLiteral("gibtsnicht")), QString());
             w->LoadConfig();
         },
         [this](TFeedbackWizardForm *w) {
             w->edtPATSVNr->setText(QStringLiteral("1237010180"));
             writeSettings(outbox(), QString());
             w->LoadConfig();
         },
         {QStringLiteral("- Verzeichnis"), QStringLiteral("- Geburtsdatum wurde beim Patienten nicht angegeben.")}},
        {"a doctor's mailbox with a blank inside",
         [](TFeedbackWizardForm *w) { w->edtDOCMailbox->setText(QStringLiteral("ME 100200")); },
         [](TFeedbackWizardForm *w) { w->edtDOCMailbox->setText(QStringLiteral("ME100200")); }, {QStringLiteral("- ")}},
        {"no therapist specialty", [](TFeedbackWizardForm *w) { w->edtTHPTherapistField->clear(); },
         [](TFeedbackWizardForm *w) { w->edtTHPTherapistField->setText(QStringLiteral("63")); },
         {QStringLiteral("- ")}},
    };
    const QStringList tables = {QStringLiteral("tblTherapeuten"), QStringLiteral("tblPatienten"),
                                QStringLiteral("tblAdressen"), QStringLiteral("tblDokumente")};
    // What the tables held before: the rows of the letters delivered in earlier rounds.
    const auto rowCounts = [&] {
        // Gives the four row counts as one text, for example "1 2 2 2" after two delivered
        // letters: one therapist for both, and a patient, a doctor and a document for each.
        // Comparing the texts covers all tables at once and shows the counts when they differ.
        QStringList counts;
        for (const QString &table : tables)
            counts << QString::number(rows(table).size());
        return counts.join(QLatin1Char(' '));
    };
    // Counts the letters that went out and also numbers the names, Max0, Max1 and so on, so that
    // every round adds exactly one patient and one doctor.
    int delivered = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        toLetter();
        // Each round's letter is another patient to another doctor.
        wizard->edtPATFirstname->setText(QStringLiteral("Max%1").arg(delivered));
        wizard->edtDOCName->setText(QStringLiteral("Dr. Anna Berger %1").arg(delivered));
        // Taken once per round, ahead of both attempts, so rows left by the first attempt would
        // show up at either check.
        const QString before = rowCounts();
        c.spoil(wizard);
        // The second attempt shows that the first refusal left the wizard in a state in which
        // delivering gives the same answer again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            messages.clear();
            deliver();
            ASSERT_FALSE(wizard.isNull());
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().shownText,
                      QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden."));
            // The detail has one reason per line, separated by CR LF. The sizes are asserted
            // before the loop, because it indexes both lists.
            const QStringList reasons = messages.last().detail.split(QStringLiteral("\r\n"));
            ASSERT_EQ(reasons.size(), c.reasonStarts.size()) << messages.last().detail.toStdString();
            for (int i = 0; i < reasons.size(); ++i)
                EXPECT_TRUE(reasons[i].startsWith(c.reasonStarts[i])) << reasons[i].toStdString();
            EXPECT_EQ(wizard->ActivePageIndex(), 3);
            EXPECT_TRUE(wizard->cmdFinish->isEnabled());
            EXPECT_EQ(rowCounts(), before) << "attempt " << attempt;
            // An id of 0 belongs to a record without a row. The wizard's own copies have to return
            // to 0 along with the tables; an id kept from an undone insert would point the next
            // delivery at a row that does not exist.
            EXPECT_EQ(wizard->SavedPatient()->GetAsIdentifier(QStringLiteral("PATID")), 0);
            EXPECT_EQ(wizard->SavedDoctor()->GetAsIdentifier(QStringLiteral("ADRID")), 0);
        }
        // The outbox holds the letters of the earlier rounds and nothing from the two refused
        // attempts.
        EXPECT_EQ(outboxFiles().size(), delivered);

        messages.clear();
        c.mend(wizard);
        deliver();
        EXPECT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
        ++delivered;
        EXPECT_EQ(outboxFiles().size(), delivered);
        // The therapist is the same in all rounds and stays one row; patients, doctors and
        // documents grow by one with each letter.
        EXPECT_EQ(int(rows(QStringLiteral("tblTherapeuten")).size()), 1);
        EXPECT_EQ(int(rows(QStringLiteral("tblPatienten")).size()), delivered);
        EXPECT_EQ(int(rows(QStringLiteral("tblAdressen")).size()), delivered);
        EXPECT_EQ(int(rows(QStringLiteral("tblDokumente")).size()), delivered);
    }
}

// The PDF is needed before anything can be published, so a failed rendering leaves no file and no
// document row, and the wizard stays open with its entries.
TEST_F(WizardTest, Delivery_PDFFailureStops)
{
    open();
    toLetter();
    failRendering = true;
    deliver();
    ASSERT_FALSE(wizard.isNull());
    EXPECT_EQ(messages.shownTexts(),
              QStringList{
                  QStringLiteral("Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren "
                                 "Administrator.")});
    EXPECT_TRUE(outboxFiles().isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("tblDokumente")).empty());
}

TEST_F(WizardTest, Delivery_OverlongValueIsReportedBeforeAnythingGoesOut)
{
    open();
    toLetter();
    // The edits take no more than their columns; a postal code longer than its column still can be.
    wizard->edtPATZIPCity->setText(QStringLiteral("A-123456789012 Wien"));
    deliver();
    ASSERT_FALSE(wizard.isNull());
    ASSERT_EQ(messages.count(), 1);
    // The country prefix "A-" is split off first. What remains, 123456789012, has 12 characters
    // against the column's 10, hence "um 2 Zeichen". The user is told the label of the edit, while
    // the column name is in the detail.
    EXPECT_EQ(
        messages.last().shownText,
        QStringLiteral("Die Daten konnten nicht gespeichert werden. Die Eingabe im Feld \"PLZ und Ortsname\" "
                       "ist um 2 Zeichen zu lang (höchstens 10 Zeichen)."));
    EXPECT_TRUE(messages.last().detail.contains(QStringLiteral("PATPrivPLZ")));
    // The rows are written before the PDF is made, so a value that cannot be stored costs no
    // rendering.
    EXPECT_EQ(renders, 0); // no PDF was asked for
    EXPECT_TRUE(outboxFiles().isEmpty());
    // The therapist was stored before the patient failed: the rows go together or not at all.
    EXPECT_TRUE(rows(QStringLiteral("tblTherapeuten")).empty());
    // The undone insert must also be taken back in the wizard's own copy of the therapist, whose
    // id is 0 again as before the attempt.
    EXPECT_EQ(wizard->CurrentTherapist()->GetAsIdentifier(QStringLiteral("TPTID")), 0);
}

TEST_F(WizardTest, Delivery_ConsoleModeAndCopy)
{
    const QString copy = path(QStringLiteral("kopie.pdf"));
    // A file with other content already lies at the target, so the copy has to replace it.
    ASSERT_TRUE(testing::writeFileBytes(copy, "alt"));
    rebuildCommandLineSwitches(
        {QStringLiteral("quarlen-feedback"), QStringLiteral("/rc:1"), QStringLiteral("/rf:") + copy});
    // The switch alone is not enough for output: the program also has to believe that it has a
    // console. The next test covers the switch without one.
    ConsoleAllocated = true;
    open();
    toLetter();
    ::testing::internal::CaptureStdout();
    deliver();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(wizard.isNull());
    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1);
    const QByteArray result = testing::readFileBytes(QDir(outbox()).filePath(files[0]));
    EXPECT_EQ(testing::readFileBytes(copy), result);
    // With /rc:1 the letter is handed to the caller and no document row is stored.
    EXPECT_TRUE(rows(QStringLiteral("tblDokumente")).empty());

    const QString line = QString::fromStdString(out);
    // The output must be a single line with its line end. The Base64 text is itself broken into
    // lines, so its CR LF have to be inside the JSON string as escapes, or the count of line feeds
    // would be higher.
    ASSERT_TRUE(line.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(line.count(QLatin1Char('\n')), 1);
    Variant object;
    ASSERT_TRUE(JSONTextToVariant(line, object));
    QString document = jsonGet(object, QStringLiteral("document")).toString();
    // remove changes the string in place, taking out the breaks of the Base64 text before it is
    // decoded. What comes back is the whole result file with its header.
    EXPECT_EQ(QByteArray::fromBase64(document.remove(QStringLiteral("\r\n")).toLatin1()), result);
}

TEST_F(WizardTest, Delivery_SwitchesDecideRowAndOutput)
{
    const QString delivered = QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.");
    const QString notPrinted = QStringLiteral("Das Dokument konnte nicht ausgegeben werden.");
    // "row" says whether a document row is added, "printed" whether anything reaches standard
    // output. With /rc:0 the outcome is the same as without the switch, even though a console is
    // there.
    const struct {
        QStringList switches;
        bool console;
        bool row;
        bool printed;
        QString message;
    } cases[] = {
        {{}, false, true, false, delivered},
        // A console run without a console has not done its work: no success.
        {{QStringLiteral("/rc:1")}, false, false, false, notPrinted},
        {{QStringLiteral("/rc:1")}, true, false, true, delivered},
        {{QStringLiteral("/rc:0")}, true, true, false, delivered},
    };
    int documents = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches.join(' ').toStdString() + (c.console ? " console" : " no console"));
        rebuildCommandLineSwitches(QStringList{QStringLiteral("quarlen-feedback")} + c.switches);
        ConsoleAllocated = c.console;
        messages.clear();
        open();
        toLetter();
        ::testing::internal::CaptureStdout();
        deliver();
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(wizard.isNull()); // the letter is in the outbox either way
        // The database lasts through all rounds, so the expected number is a running total: 1, 1,
        // 1, 2.
        documents += c.row ? 1 : 0;
        EXPECT_EQ(rows(QStringLiteral("tblDokumente")).size(), size_t(documents));
        EXPECT_EQ(!out.empty(), c.printed);
        EXPECT_EQ(messages.shownTexts(), QStringList{c.message});
    }
}

// The mailbox software may take the result file as soon as it appears: the row, the copy and the console
// output are the bytes written, never read back from the outbox.
TEST_F(WizardTest, Delivery_UsesTheBytesWrittenNotTheOutbox)
{
    const QString copy = path(QStringLiteral("kopie.pdf"));
    const QString mailbox = path(QStringLiteral("mailbox"));
    // One case for each way the bytes are handed on: the document row without a switch, the copy
    // with /rf:, the console output with /rc:1.
    const struct {
        QStringList switches;
    } cases[] = {
        {{}},
        {{QStringLiteral("/rf:") + copy}},
        {{QStringLiteral("/rc:1")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches.join(' ').toStdString());
        rebuildCommandLineSwitches(QStringList{QStringLiteral("quarlen-feedback")} + c.switches);
        ConsoleAllocated = true;
        messages.clear();
        // Emptied for every round, so that the one file found afterwards is the one taken in this
        // round.
        QDir(mailbox).removeRecursively();
        QDir().mkpath(mailbox);
        open();
        toLetter();
        ::testing::internal::CaptureStdout();
        // Set just for the delivery and cleared before the first assertion that can leave the
        // test. The variable is global, and a value left behind would empty the outbox under later
        // tests.
        mailboxFolder = QFile::encodeName(mailbox);
        deliver();
        mailboxFolder.clear();
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        ASSERT_TRUE(wizard.isNull());
        EXPECT_EQ(messages.shownTexts(),
                  QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});
        // Confirms that the file was really taken; with the file still in the outbox, the
        // comparison below would prove nothing about where the bytes came from.
        EXPECT_TRUE(outboxFiles().isEmpty());
        const QStringList taken = QDir(mailbox).entryList(QDir::Files);
        ASSERT_EQ(taken.size(), 1);
        const QByteArray result = testing::readFileBytes(QDir(mailbox).filePath(taken[0]));
        ASSERT_TRUE(result.endsWith(FakePdf));
        // Collects what the program handed out by the way this round's switch selects, to be
        // compared with the file in the mailbox.
        QByteArray handedOut;
        if (c.switches.isEmpty()) {
            const TmvNamedValuesList documents = rows(QStringLiteral("tblDokumente"));
            ASSERT_FALSE(documents.empty());
            handedOut = documents.back()->GetAsBytes(QStringLiteral("DOCDokumentPDF"));
        } else if (c.switches.first().startsWith(QStringLiteral("/rf:"))) {
            handedOut = testing::readFileBytes(copy);
        } else {
            Variant object;
            ASSERT_TRUE(JSONTextToVariant(out, object));
            QString document = jsonGet(object, QStringLiteral("document")).toString();
            handedOut = QByteArray::fromBase64(document.remove(QStringLiteral("\r\n")).toLatin1());
        }
        EXPECT_EQ(handedOut, result);
    }
}

// A line break that a pre-fill brings into a value is one blank in the edit, so in the letter too; one
// put into an edit otherwise is one blank in the header's one line.
TEST_F(WizardTest, Delivery_LineBreakInAValueIsOneBlankInTheHeader)
{
    // In a raw literal the \r\n stays as written, so it is the JSON parser that turns it into a
    // line break. The first name has CR LF and the street a plain LF.
    open(QStringLiteral("questions.json"),
         QStringLiteral(R"({"patient": {"firstname": "Anna\r\nMaria", "street": "Weg 5\nStiege 2"}})"));
    // Kept before fillPatient overwrites the edit and put back afterwards, so the letter carries
    // the first name as the pre-fill left it.
    const QString firstName = wizard->edtPATFirstname->text();
    fillPatient();
    wizard->edtPATFirstname->setText(firstName);
    // Here the compiler makes a real line feed, and setText bypasses the pre-fill. This is the
    // second way into the header, where the break is replaced only when the line is written.
    wizard->edtPATStreet->setText(QStringLiteral("Weg 5\nStiege 2"));
    wizard->cmdNextClick();
    fillReferral();
    wizard->cmdNextClick();
    wizard->cmdNextClick();
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);
    // The letter's text is checked before the delivery, because the wizard is gone after it. CR LF
    // must have become one blank, not two.
    const QString letter = allText(wizard->DocumentBytes());
    EXPECT_TRUE(letter.contains(QStringLiteral("Anna Maria Muster (1237010180)"))) << letter.toStdString();
    deliver();
    ASSERT_TRUE(wizard.isNull());
    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1);
    const QByteArray result = testing::readFileBytes(QDir(outbox()).filePath(files[0]));
    // The two colons after the first name enclose an empty title. The one CR LF in the match ends
    // the header, directly before the PDF.
    EXPECT_TRUE(result.contains("NAD+PAT++Muster:Anna Maria::Weg 5 Stiege 2+++Wien++1010\r\n%PDF-"))
        << result.left(result.indexOf("%PDF-")).toStdString();
}

// The folder for the copy does not exist. The copy is made after the file has been published, so
// its failure cannot take the letter back, and the message says both that it was delivered and
// that the copy is missing.
TEST_F(WizardTest, Delivery_FailedCopyIsReportedNotSuccess)
{
    rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"),
                                QStringLiteral("/rf:") + path(QStringLiteral("fehlt/ordner/kopie.pdf"))});
    open();
    toLetter();
    deliver();
    EXPECT_TRUE(wizard.isNull()); // the letter went out: no second delivery
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().shownText.startsWith(
        QStringLiteral("Das Dokument wurde bereitgestellt, konnte aber nicht")));
    EXPECT_EQ(outboxFiles().size(), 1);
}

// ---- The disk under the outbox

// The outbox on a small file system of its own that is full but for ALeftFree bytes: a small tmpfs,
// mounted onto the folder in a private mount namespace of the calling thread, filled up by one file;
// undone when the object goes. ok() is false where that cannot be done, why() says why.
class FullFolder {
public:
    // m_filler is built from m_path, which works because m_path is declared before it: members are
    // initialised in the order of their declaration, not of this list.
    FullFolder(const QString &AFolder, int ALeftFree)
        : m_path(QFile::encodeName(AFolder)), m_filler(m_path + "/belegt.bin")
    {
        // The new file system hides whatever the folder held until it is unmounted. On a failure
        // the constructor returns early, m_ok stays false, and the test can skip itself.
        if (!m_mounts.ok() || !m_mounts.step(::mount("tmpfs", m_path.constData(), "tmpfs",
                                                     MS_NOSUID | MS_NODEV, "size=256k") == 0,
                                             "tmpfs"))
            return;
        // Set right after the mount, so the destructor undoes it even if one of the following
        // steps fails.
        m_mounted = true;
        const int fd = ::open(m_filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (!m_mounts.step(fd >= 0, "filler"))
            return;
        const QByteArray block(4096, 'x');
        ssize_t written = 0;
        off_t size = 0;
        // Writes blocks of 4096 bytes until the disk takes no more; 256k hold 64 of them. A short
        // write counts with the bytes it wrote, and the -1 of the last call is kept out of the
        // sum.
        do {
            written = ::write(fd, block.constData(), size_t(block.size()));
            size += std::max<ssize_t>(written, 0);
        } while (written > 0);
        // Saved at once, because ftruncate and close below may change errno.
        const int error = errno;
        // Just a write refused for lack of space counts as full. Ending for another reason means
        // that the disk is not in the state the test needs.
        const bool full = written < 0 && error == ENOSPC;
        // Shortening the file gives back the wanted room: with 262144 bytes written and 8192 to be
        // left free, the file is cut to 253952. With 0 it keeps its size and nothing is freed.
        const bool room = ::ftruncate(fd, std::max<off_t>(size - ALeftFree, 0)) == 0;
        ::close(fd);
        // Puts back the error of the write, so the judgement of the steps below is not mixed with
        // an errno from ftruncate or close.
        errno = error;
        m_ok = m_mounts.step(full, "full") && m_mounts.step(room, "room");
    }
    ~FullFolder()
    {
        // MNT_DETACH takes the file system out of the folder even if something in it is still
        // open. Without a mount of its own the object must not unmount anything.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time when it goes.
    FullFolder(const FullFolder &) = delete;
    FullFolder &operator=(const FullFolder &) = delete;

    bool ok() const { return m_ok; }
    const QString &why() const { return m_mounts.why(); }
    // Has to be the same name as in the constructor; the test compares the outbox listing with it.
    QString fillerName() const { return QStringLiteral("belegt.bin"); }
    // Room for a letter again.
    void free() { ::unlink(m_filler.constData()); }

private:
    // Declared first, so it is destroyed last. The destructor's body has then already unmounted
    // the folder while the private mounts were still in place.
    testing::PrivateMounts m_mounts;
    QByteArray m_path;
    QByteArray m_filler;
    bool m_mounted = false;
    bool m_ok = false;
};

// A letter that does not fit on the outbox's disk, wholly or in part: the user is told that the disk is
// full (also the caller of a scripted run), nothing is left in the outbox, no document row; with room
// again it goes out.
TEST_F(WizardTest, Delivery_FullDiskIsSaidAndLeavesNothingBehind)
{
    // A letter of some pages: larger than what is left on the disk.
    testing::useStandInOffice([](const QByteArray &) { return FakePdf + QByteArray(64 * 1024, ' '); });
    // The letter is over 65536 bytes long. With 0 bytes free not even its start fits; with 8192
    // writing begins and breaks off, so a partial file has to be cleaned up. The 256k without the
    // filler are ample.
    const struct {
        const char *name;
        int leftFree;
    } cases[] = {{"nothing fits", 0}, {"a part fits", 8192}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Lives for one round. Its end uncovers the folder as it was, so the letter delivered in
        // this round does not count in the next.
        FullFolder full(outbox(), c.leftFree);
        // Where the system does not permit such mounts the test is skipped with the reason, not
        // failed.
        if (!full.ok())
            GTEST_SKIP() << full.why().toStdString();
        open();
        toLetter();
        deliver();
        ASSERT_FALSE(wizard.isNull()) << "the letter did not go out: the wizard keeps it";
        ASSERT_EQ(messages.count(), 1);
        const QString shown = messages.last().shownText;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden. Der "
                                                    "Datenträger ist voll.")))
            << shown.toStdString();
        // A full disk is a known cause, so the wording for an unknown one must not appear beside
        // it.
        EXPECT_FALSE(shown.contains(QStringLiteral("nicht bekannt"))) << shown.toStdString();
        EXPECT_TRUE(ScriptedRunLine().contains(QStringLiteral("Der Datenträger ist voll.")))
            << ScriptedRunLine().toStdString();
        // The filler is the one file there: neither a result file nor a temporary one with part of
        // the letter stays behind.
        EXPECT_EQ(outboxFiles(), QStringList{full.fillerName()});
        EXPECT_TRUE(rows(QStringLiteral("tblDokumente")).empty());

        // Removes the filler and delivers from the same wizard, which shows that the failed
        // attempt left it usable.
        full.free();
        deliver();
        EXPECT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
        const QStringList files = outboxFiles();
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].endsWith(QStringLiteral(".pdf")));
        EXPECT_EQ(rows(QStringLiteral("tblDokumente")).size(), 1u);
        // Unlike the small file system, the database outlasts the round. Without this, the next
        // round's check for an empty document table would find this letter.
        connection->PSExecuteStatement(QStringLiteral("DELETE FROM tblDokumente"), nullptr, nullptr, false,
                                       false);
    }
    // The outcome of a scripted run is kept outside the wizard, so the refusals noted here are
    // reset before another test reads them.
    ResetScriptedRun();
}

// A result file is on the disk before it has its final name, so that a power cut never leaves an empty
// ".pdf" for the mailbox software; a sync the disk refuses publishes nothing.
TEST_F(WizardTest, Delivery_ResultFileIsSyncedBeforeItIsNamed)
{
    // 0 lets the sync through. ENOSPC is chosen as the refusal because it has a message of its own
    // that can be checked.
    const struct {
        const char *name;
        int syncError;
    } cases[] = {{"the disk keeps the file", 0}, {"the disk cannot keep it", ENOSPC}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        diskEvents.clear();
        for (const QString &file : outboxFiles())
            ASSERT_TRUE(QFile::remove(QDir(outbox()).filePath(file)));
        open();
        toLetter();
        // Switched on just before the delivery, so whatever opening and filling the wizard does to
        // the disk is not in the list.
        recordDisk = true;
        if (c.syncError != 0)
            failingSyncFolder = QFile::encodeName(outbox());
        failingSync = c.syncError;
        deliver();
        recordDisk = false;
        // Both are off again before the assertions below, which may leave the test; global
        // settings left on would disturb later tests.
        failingSyncFolder.clear();

        // The list has the syncs and renames of the whole process, other files included. Those
        // that do not touch the outbox say nothing about the letter and are left out.
        QList<QByteArray> outboxEvents;
        for (const QByteArray &event : std::as_const(diskEvents))
            if (event.contains(QFile::encodeName(outbox())))
                outboxEvents << event;
        if (c.syncError == 0) {
            EXPECT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
            const QStringList files = outboxFiles();
            ASSERT_EQ(files.size(), 1);
            const QByteArray final = QFile::encodeName(QDir(outbox()).filePath(files[0]));
            // The temporary file lies in the same folder and has the final name with ".tmp" in
            // place of ".pdf", so publishing it is a plain rename within one folder.
            QByteArray temporary = final;
            temporary.replace(".pdf", ".tmp");
            // The whole list is compared, which fixes the order and also excludes a second sync or
            // rename in the outbox.
            EXPECT_EQ(outboxEvents,
                      (QList<QByteArray>{"sync " + temporary, "rename " + temporary + ' ' + final}));
        } else {
            ASSERT_FALSE(wizard.isNull());
            EXPECT_TRUE(outboxFiles().isEmpty()) << outboxFiles().join(QLatin1Char(' ')).toStdString();
            // The refused sync is in the list too, since it is recorded before the refusal; what
            // must be missing is the rename.
            EXPECT_TRUE(std::none_of(outboxEvents.begin(), outboxEvents.end(),
                                     [](const QByteArray &event) { return event.startsWith("rename "); }));
            ASSERT_EQ(messages.count(), 1);
            EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("Der Datenträger ist voll.")))
                << messages.last().shownText.toStdString();
            // After a refusal the wizard stays open, so it is removed here by hand before the next
            // round opens another. The guarded pointer turns null by itself.
            delete wizard.data();
        }
    }
    ResetScriptedRun();
}

// ---- Scripted runs

// What became of the letter of a scripted run is its exit code, with one German line on standard error;
// a letter delivered after a refusal still counts.
TEST_F(WizardTest, ScriptedRun_ExitCodeAndLineTellWhatBecameOfTheLetter)
{
    enum Step { Deliver, Cancel, FailRendering, Refuse, RefuseThenDeliver };
    const QString brokenTemplate = path(QStringLiteral("kaputt.docx"));
    ASSERT_TRUE(testing::writeFileBytes(brokenTemplate, "kein DOCX"));
    // A pre-fill without any values is enough to make the run a scripted one. The cases with /rf:
    // and /rc:1 show that these switches do so as well.
    const QString scripted = QStringLiteral("/v:{}");
    // The expected codes are 0 for a delivered letter, 1 for a cancelled run, 2 for a refused
    // letter and 3 for a failure. A copy that fails gives 3 although the letter is out.
    const struct {
        const char *name;
        QStringList switches;
        Step step;
        int code;
        QString line; // the start of the line; empty: nothing on standard error
    } cases[] = {
        {"delivered", {scripted}, Deliver, 0, QString()},
        {"cancelled",
         {scripted},
         Cancel,
         1,
         QStringLiteral("Abgebrochen: es wurde kein Dokument bereitgestellt.")},
        {"refused",
         {scripted},
         Refuse,
         2,
         QStringLiteral("Das Dokument wurde nicht bereitgestellt: Geburtsdatum wurde beim Patienten nicht "
                        "angegeben.")},
        {"refused, then delivered", {scripted}, RefuseThenDeliver, 0, QString()},
        {"rendering failed",
         {scripted},
         FailRendering,
         3,
         QStringLiteral("Fehler: Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren "
                        "Administrator. kein Office")},
        // The built-in template takes the place of one that cannot be read.
        {"template unreadable", {scripted, QStringLiteral("/tf:") + brokenTemplate}, Deliver, 0, QString()},
        {"copy failed",
         {QStringLiteral("/rf:") + path(QStringLiteral("fehlt/kopie.pdf"))},
         Deliver,
         3,
         QStringLiteral("Fehler: Das Dokument wurde bereitgestellt, konnte aber nicht nach \"")},
        {"console mode, delivered", {QStringLiteral("/rc:1")}, Deliver, 0, QString()},
        // Not scripted: the exit code of the event loop, and nothing said.
        {"not scripted", {}, Cancel, 7, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rebuildCommandLineSwitches(QStringList{QStringLiteral("quarlen-feedback")} + c.switches);
        // Forgets the outcome of the round before; otherwise its result could become this round's
        // exit code.
        ResetScriptedRun();
        ConsoleAllocated = true;
        // Assigned in every round, so the failure set for one case is off again in the next.
        failRendering = c.step == FailRendering;
        messages.clear();
        open();
        toLetter();
        ::testing::internal::CaptureStdout();
        if (c.step == Refuse || c.step == RefuseThenDeliver) {
            // The valid number is kept and put back after the refusal. In the "refused, then
            // delivered" case the second attempt then succeeds, and the code is 0.
            const QString number = wizard->edtPATSVNr->text();
            wizard->edtPATSVNr->setText(QStringLiteral("0000011380")); // no birth date
            deliver();
            ASSERT_FALSE(wizard.isNull());
            wizard->edtPATSVNr->setText(number);
        }
        if (c.step != Cancel && c.step != Refuse)
            deliver();
        // Whatever is still open is cancelled, also after a refusal or a failed rendering. The
        // expected codes 2 and 3 show that this cancelling does not replace the earlier outcome by
        // 1.
        if (!wizard.isNull()) {
            // The answer has to be ready before the click, because the question is asked and
            // answered within it.
            messages.answer(mrYes);
            QTest::mouseClick(wizard->cmdCancel, Qt::LeftButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(wizard.isNull());

        ::testing::internal::CaptureStderr();
        // 7 takes the place of the event loop's exit code. It differs from all codes of a scripted
        // run, so it can come back just where the run was not scripted.
        const int code = FinishScriptedRun(7);
        const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(code, c.code);
        // Needs its own branch: every text starts with an empty one, so startsWith would accept
        // any output here.
        if (c.line.isEmpty()) {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        } else {
            EXPECT_TRUE(err.startsWith(c.line)) << err.toStdString();
            EXPECT_TRUE(err.endsWith(QLatin1Char('\n')));
            // The message and its detail are joined into one line, as in "... Administrator. kein
            // Office", so a caller can read the outcome as a single line.
            EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << "one line: " << err.toStdString();
        }
    }
}

} // namespace
} // namespace mv
