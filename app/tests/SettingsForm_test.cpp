// The settings page: therapist entries, saving therapists and the settings record, the dialogs and the
// sample template.
#include "app/SettingsForm.h"
#include "base/mvuAppEnvironment.h"
#include "platform/EditControls.h"
#include "platform/ShellExecute.h"
#include "platform/db/DataSet.h"
#include "platform/wizard/WizardControl.h"

#include "AppTestSupport.h"
#include "FeedbackWizardTestSupport.h"
#include "platform/db/SqliteConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace mv {
namespace {

using testing::MessageRecorder;

// Runs the real settings page against a test database. Tests fill the tables, open the page, drive
// its edits and buttons, and then compare the database with what the page showed. The page is a
// single shared instance that SettingsForm hands out again while it is open, so a test must close
// it or leave that to TearDown.
class SettingsPage : public testing::AppDatabaseTest {
protected:
    // The page is deleted before the base class is torn down. A page left open, for instance after
    // a failed ASSERT, would otherwise be handed to the next test.
    void TearDown() override
    {
        // When the page has already closed itself the instance is null, and deleting null does
        // nothing.
        delete SettingsFormInstance();
        // A launcher set by a test can hold references to that test's local variables, so it must
        // not outlive the test.
        setShellLauncher({});
        AppDatabaseTest::TearDown();
    }

    // Requests the page with an update check that counts its calls in updateChecks. If the page is
    // still open, the same object comes back freshly loaded. The lambda captures the fixture, so
    // the page must not outlive it.
    TSettingsForm *open()
    {
        TSettingsForm *form = SettingsForm([this] {
            ++updateChecks;
            return false;
        });
        form->show();
        return form;
    }
    // Inserts the row directly, without going through the page, and returns its TPTID. Arguments
    // left out are passed as null strings, so the name alone is enough for a therapist.
    int64_t addTherapist(const QString &AName, const QString &ATitle = QString(),
                         const QString &AField = QString(), const QString &ACode = QString())
    {
        return InsertRecord(conn(), QStringLiteral("tblTherapeuten"),
                            {QStringLiteral("TPTZusatzText1"), QStringLiteral("TPTZusatzText2"),
                             QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("TPTDaMeCode")},
                            {Variant(AName), Variant(ATitle), Variant(AField), Variant(ACode)});
    }
    // The database sorts the names, so expected lists have to be written in alphabetical order,
    // whatever the order of insertion. The statement has no condition, so it does not by itself
    // leave out rows marked as deleted.
    QStringList storedNames()
    {
        QStringList names;
        conn()->PSForEachRecordEx(
            QStringLiteral("SELECT TPTZusatzText1 FROM tblTherapeuten ORDER BY TPTZusatzText1"),
            [&names](db::DataSet &ADataSet, int) { names << ADataSet.field(0)->asString(); }, {}, false,
            false, true);
        return names;
    }
    // Reads the record under the same two keys the load test writes. Where nothing has been saved,
    // the result is still an object, with a count of 0.
    std::shared_ptr<TmvNamedValues> storedSettings()
    {
        return ReadSysConfigValues(conn(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"));
    }
    // The page frees itself through a deferred delete, which needs an event loop to be carried
    // out. No loop runs in a test body, so the event is delivered by hand. Afterwards a plain
    // pointer to the page may dangle; tests that look at the page again hold a QPointer. With
    // Finish disabled the click has no effect and the page stays.
    static void finish(TSettingsForm *AForm)
    {
        QTest::mouseClick(AForm->WizardControl1->button(WizardButtonKind::Finish), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Packs the enabled state of the three buttons into one string, in the order previous, next,
    // remove. "-NR" means that there is nothing before the entry, next is offered and the entry
    // may be removed.
    static QString buttons(TSettingsForm *AForm)
    {
        return QString::fromLatin1("%1%2%3")
            .arg(AForm->cmdPrev->isEnabled() ? 'P' : '-')
            .arg(AForm->cmdNext->isEnabled() ? 'N' : '-')
            .arg(AForm->cmdRemove->isEnabled() ? 'R' : '-');
    }

    // GoogleTest builds a new fixture object for each test, so the count starts at 0 every time.
    int updateChecks = 0;
};

TEST_F(SettingsPage, EmptyDatabase_ShowsOneEmptyEntryAndFinishingStoresNoTherapist)
{
    // The QPointer turns null when the page is destroyed, which makes the check after finish()
    // possible.
    QPointer<TSettingsForm> form = open();
    ASSERT_EQ(form->Therapists().size(), 1u);
    EXPECT_TRUE(form->edtTPTZusatzText1->text().isEmpty());
    // No entry comes before this one, a blank entry does not allow a further one, and the only
    // entry cannot be removed.
    EXPECT_EQ(buttons(form), QStringLiteral("---"));
    EXPECT_FALSE(form->WizardControl1->button(WizardButtonKind::Back)->isEnabled());
    EXPECT_TRUE(form->chkAutoOpen->isChecked());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Einstellungen"));

    form->edtExportFolder->clear();
    finish(form);
    EXPECT_TRUE(form.isNull()) << "finishing closes and frees the page";
    EXPECT_EQ(SettingsFormInstance(), nullptr);
    EXPECT_TRUE(storedNames().isEmpty());
    // The settings are written even with an empty export folder.
    const std::shared_ptr<TmvNamedValues> settings = storedSettings();
    // The count does not depend on what was filled in: an empty folder is stored as an existing
    // value with empty text. ValueExists tells that apart from a value that was never written.
    EXPECT_EQ(settings->Count(), 3);
    EXPECT_TRUE(settings->ValueExists(QStringLiteral("ExportFolder")));
    EXPECT_TRUE(settings->GetAsString(QStringLiteral("ExportFolder")).isEmpty());
}

TEST_F(SettingsPage, Load_ShowsTherapistsByNameAndTheSettings)
{
    // Zita is inserted before Anton, so finding Anton on the first entry shows that the page sorts
    // by name and does not follow the order of insertion.
    addTherapist(QStringLiteral("Zita Zach"), QStringLiteral("PT"), QStringLiteral("63"),
                 QStringLiteral("MEZITA"));
    addTherapist(QStringLiteral("Anton Ahorn"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("MEANTON"));
    // This row stays in the table and is only marked as deleted. The page must leave it out, so
    // three inserted rows give two entries.
    const int64_t deleted = addTherapist(QStringLiteral("Berta Weg"));
    markDeleted(QStringLiteral("tblTherapeuten"), QStringLiteral("TPT"), deleted);
    auto values = std::make_shared<TmvNamedValues>();
    values->SetValueAsString(QStringLiteral("ExportFolder"), QStringLiteral("/srv/dame out"));
    values->SetValueAsString(QStringLiteral("Executable"), QStringLiteral("/usr/bin/dame"));
    values->SetValueAsString(QStringLiteral("DOCXTemplate"), QStringLiteral("/srv/vorlage.docx"));
    // The record has to be written before the page is opened, because the page fills its edits
    // while loading.
    WriteSysConfigValues(conn(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"), values);

    TSettingsForm *form = open();
    ASSERT_EQ(form->Therapists().size(), 2u);
    EXPECT_EQ(form->edtTPTZusatzText1->text(), QStringLiteral("Anton Ahorn"));
    EXPECT_EQ(form->edtTPTZusatzText2->text(), QStringLiteral("Physiotherapeut"));
    EXPECT_EQ(form->edtTPTDaMeFachgebiet->text(), QStringLiteral("63"));
    EXPECT_EQ(form->edtTPTDaMeCode->text(), QStringLiteral("MEANTON"));
    // First of two entries: nothing before it, one after it, and removable because another would
    // remain.
    EXPECT_EQ(buttons(form), QStringLiteral("-NR"));
    EXPECT_EQ(form->edtExportFolder->text(), QStringLiteral("/srv/dame out"));
    EXPECT_EQ(form->edtExecutable->text(), QStringLiteral("/usr/bin/dame"));
    EXPECT_EQ(form->edtDOCXTemplate->text(), QStringLiteral("/srv/vorlage.docx"));

    form->cmdNextClick();
    EXPECT_EQ(form->edtTPTZusatzText1->text(), QStringLiteral("Zita Zach"));
    EXPECT_EQ(form->edtTPTDaMeCode->text(), QStringLiteral("MEZITA"));
    EXPECT_EQ(buttons(form), QStringLiteral("PNR")) << "the last entry is valid, so next adds one";

    // Every request of the page loads again.
    addTherapist(QStringLiteral("Carl Clemens"));
    // The page is still open, so the request returns the same object instead of a second page.
    EXPECT_EQ(SettingsForm({}), form);
    // The two entries shown before plus Carl make three. The index returns to 0 although the page
    // stood on entry 1, so a reload also resets the position.
    EXPECT_EQ(form->Therapists().size(), 3u);
    EXPECT_EQ(form->TherapistIndex(), 0);
}

TEST_F(SettingsPage, Next_WithOneEntryAsksFirst)
{
    // The answer is the number of the button in the question, counted from 1. Answer 1 adds a
    // blank entry and moves to it: two entries, index 1, no name shown. Answer 2 leaves one entry
    // at index 0 with the typed name still in the edit.
    const struct {
        int answer;
        size_t entries;
        int index;
        QString shownName;
    } cases[] = {
        {1, 2, 1, QString()},
        {2, 1, 0, QStringLiteral("Anton Ahorn")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        TSettingsForm *form = open();
        form->edtTPTZusatzText1->setText(QStringLiteral("Anton Ahorn"));
        form->edtTPTDaMeCode->setText(QStringLiteral("MEANTON"));
        // A name and a code are enough to offer a further entry, while removing stays disabled for
        // a single one.
        EXPECT_EQ(buttons(form), QStringLiteral("-N-"));
        MessageRecorder messages;
        // The answer has to be set before the click, because the question is asked and answered
        // while the click is being handled.
        messages.answer(c.answer);
        QTest::mouseClick(form->cmdNext, Qt::LeftButton);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().caption, QStringLiteral("Weiterer Therapeut"));
        EXPECT_EQ(messages.last().shownText,
                  QStringLiteral("Möchten Sie mehr als einen Therapeuten einrichten?"));
        EXPECT_EQ(messages.last().customButtons,
                  (QStringList{QStringLiteral("Ja, ich benötige weitere Therapeuten"),
                               QStringLiteral("Ups nein, ich brauche keine weiteren Therapeuten")}));
        EXPECT_EQ(form->Therapists().size(), c.entries);
        EXPECT_EQ(form->TherapistIndex(), c.index);
        EXPECT_EQ(form->edtTPTZusatzText1->text(), c.shownName);
        // The code edit must follow the name: blank on the new entry, unchanged when the user
        // declined.
        EXPECT_EQ(form->edtTPTDaMeCode->text().isEmpty(), c.shownName.isEmpty());
        // Reads the entry, not the edit. After answer 2 the code is still visible in the edit but
        // has not reached the entry, so an empty string is expected there.
        EXPECT_EQ(form->Therapists()[0]->GetAsString(QStringLiteral("TPTDaMeCode")),
                  c.answer == 1 ? QStringLiteral("MEANTON") : QString())
            << "stored into the entry only when going on";
        if (c.answer == 1) {
            // The new second entry is blank, so there is no next; with two entries, either may be
            // removed.
            EXPECT_EQ(buttons(form), QStringLiteral("P-R"));
            // Going back shows the stored entry; with two entries nothing is asked.
            form->cmdPrevClick();
            EXPECT_EQ(form->edtTPTDaMeCode->text(), QStringLiteral("MEANTON"));
            form->cmdNextClick();
            EXPECT_EQ(messages.count(), 1);
            EXPECT_EQ(form->TherapistIndex(), 1);
        }
        // Deleted directly, so that the next round starts with a new page and not with a reload of
        // this one.
        delete form;
    }
}

TEST_F(SettingsPage, Finish_InsertsUpdatesAndDeletesTherapists)
{
    const int64_t anton = addTherapist(QStringLiteral("Anton Ahorn"), QStringLiteral("PT"),
                                       QStringLiteral("63"), QStringLiteral("MEANTON"));
    const int64_t berta = addTherapist(QStringLiteral("Berta Birke"));
    TSettingsForm *form = open();
    // This change is made before moving away from Anton. It has to survive next, remove and the
    // later additions to reach the row checked at the end.
    form->edtTPTZusatzText2->setText(QStringLiteral("Physiotherapeut"));
    form->cmdNextClick(); // Berta
    EXPECT_EQ(form->edtTPTZusatzText1->text(), QStringLiteral("Berta Birke"));
    form->cmdRemoveClick();
    EXPECT_EQ(form->TherapistIndex(), 0) << "moved to the last entry";
    EXPECT_EQ(form->edtTPTZusatzText1->text(), QStringLiteral("Anton Ahorn"));
    EXPECT_EQ(buttons(form), QStringLiteral("-N-")) << "the only entry cannot be removed";
    // Calls the handler directly, past the disabled button, so the handler itself must refuse to
    // remove the last entry.
    form->cmdRemoveClick();
    EXPECT_EQ(form->Therapists().size(), 1u);

    MessageRecorder messages;
    // Only Anton is left at this point, so the following next asks its question again and needs an
    // answer. The next after that starts from two entries and does not ask.
    messages.answer(1);
    form->cmdNextClick();
    form->edtTPTZusatzText1->setText(QStringLiteral("Carla Ceder"));
    form->edtTPTDaMeCode->setText(QStringLiteral("MECARLA"));
    form->cmdNextClick(); // a third, empty entry: skipped on saving
    form->edtExportFolder->setText(QStringLiteral("/srv/dame"));
    finish(form);

    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Anton Ahorn"), QStringLiteral("Carla Ceder")}));
    // Counts by ID with no other condition, so a row that was merely marked as deleted would still
    // be found.
    EXPECT_EQ(countRows(QStringLiteral("SELECT count(*) FROM tblTherapeuten WHERE TPTID = %1").arg(berta)), 0)
        << "removed physically";
    EXPECT_EQ(conn()
                  ->PSQueryValue(
                      QStringLiteral("SELECT TPTZusatzText2 FROM tblTherapeuten WHERE TPTID = %1").arg(anton),
                      Variant(QString()), nullptr, true)
                  .toString(),
              QStringLiteral("Physiotherapeut"));
    EXPECT_EQ(storedSettings()->GetAsString(QStringLiteral("ExportFolder")), QStringLiteral("/srv/dame"));

    // Saved again: the new therapist keeps its row.
    form = open();
    // Two entries and not three: the blank one left no row behind.
    ASSERT_EQ(form->Therapists().size(), 2u);
    // Nothing has changed, so this save must update the two rows. If the page took Carla for new
    // again, her name would be listed twice below.
    finish(form);
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Anton Ahorn"), QStringLiteral("Carla Ceder")}));
}

TEST_F(SettingsPage, Finish_RefusedWhileAStoredTherapistHasNoName)
{
    addTherapist(QStringLiteral("Anton Ahorn"), QStringLiteral("PT"), QStringLiteral("63"),
                 QStringLiteral("MEANTON"));
    addTherapist(QStringLiteral("Berta Birke"));
    TSettingsForm *form = open();
    // A second, guarded pointer to the same page: calls go through the plain one, and this one
    // tells whether the page still exists.
    QPointer<TSettingsForm> page(form);
    QPushButton *finishButton = form->WizardControl1->button(WizardButtonKind::Finish);
    MessageRecorder messages;

    // The shown entry cleared: Finish is disabled and a click stores nothing.
    form->edtTPTZusatzText1->selectAll();
    QTest::keyClick(form->edtTPTZusatzText1, Qt::Key_Delete);
    // A name made of blanks counts as no name, so typing two spaces must not enable Finish again.
    QTest::keyClicks(form->edtTPTZusatzText1, QStringLiteral("  "));
    EXPECT_FALSE(finishButton->isEnabled());
    EXPECT_FALSE(editValidationError(form->edtTPTZusatzText1).isEmpty());
    // The button is disabled, so the click does not reach the save at all and no message appears.
    finish(form);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Anton Ahorn"), QStringLiteral("Berta Birke")}));

    // Another entry shown: SaveAndClose brings the nameless one back and says why.
    form->cmdNextClick();
    EXPECT_EQ(form->edtTPTZusatzText1->text(), QStringLiteral("Berta Birke"));
    // The button reflects only the entry on display. Berta has a name, so Finish is enabled
    // although the first entry has none; the save itself has to check the others.
    EXPECT_TRUE(finishButton->isEnabled());
    finish(form);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(form->TherapistIndex(), 0);
    EXPECT_FALSE(finishButton->isEnabled());
    // A single message in total: the earlier click on the disabled button added none.
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Der Name des Therapeuten darf nicht leer bleiben."));
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Anton Ahorn"), QStringLiteral("Berta Birke")}));

    // Named again: saved.
    form->edtTPTZusatzText1->setText(QStringLiteral("Anton Esche"));
    EXPECT_TRUE(finishButton->isEnabled());
    finish(form);
    EXPECT_TRUE(page.isNull());
    // Still two rows, so the renamed therapist was updated in place and not inserted as a third.
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Anton Esche"), QStringLiteral("Berta Birke")}));
}

// A new entry with everything but the name is a therapist the user meant to keep: Finish is refused while
// it is shown, and refused with a message while it is not.
TEST_F(SettingsPage, Finish_RefusedWhileANewTherapistHasValuesButNoName)
{
    addTherapist(QStringLiteral("Anton Ahorn"), QStringLiteral("PT"), QStringLiteral("63"),
                 QStringLiteral("MEANTON"));
    QPointer<TSettingsForm> form = open();
    QPushButton *finishButton = form->WizardControl1->button(WizardButtonKind::Finish);
    MessageRecorder messages;
    // One therapist is stored, so next will ask whether more are wanted; the answer lets it add
    // the second entry.
    messages.answer(1);
    QTest::mouseClick(form->cmdNext, Qt::LeftButton);
    ASSERT_EQ(form->TherapistIndex(), 1);
    EXPECT_TRUE(finishButton->isEnabled()) << "an empty entry is no therapist";
    // The first value typed turns the blank entry into a therapist without a name, and Finish is
    // disabled from then on.
    QTest::keyClicks(form->edtTPTZusatzText2, QStringLiteral("Physiotherapeutin"));
    EXPECT_FALSE(finishButton->isEnabled());
    QTest::keyClicks(form->edtTPTDaMeFachgebiet, QStringLiteral("63"));
    QTest::keyClicks(form->edtTPTDaMeCode, QStringLiteral("MEBERTA"));
    finish(form);
    ASSERT_FALSE(form.isNull());

    // Back on the first entry Finish is offered; pressing it brings the nameless entry back.
    messages.clear();
    QTest::mouseClick(form->cmdPrev, Qt::LeftButton);
    EXPECT_TRUE(finishButton->isEnabled());
    finish(form);
    ASSERT_FALSE(form.isNull());
    // The refused save moves from the first entry to the nameless one at index 1. The values typed
    // there earlier must still be in place, as the code shows.
    EXPECT_EQ(form->TherapistIndex(), 1);
    EXPECT_EQ(form->edtTPTDaMeCode->text(), QStringLiteral("MEBERTA"));
    EXPECT_FALSE(editValidationError(form->edtTPTZusatzText1).isEmpty());
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Der Name des Therapeuten darf nicht leer bleiben.")});
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Anton Ahorn")});

    // Completes the entry where the refused save left the page; the earlier values are not typed
    // again and still have to be stored.
    QTest::keyClicks(form->edtTPTZusatzText1, QStringLiteral("Berta Birke"));
    finish(form);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Anton Ahorn"), QStringLiteral("Berta Birke")}));
    EXPECT_EQ(
        conn()
            ->PSQueryValue(QStringLiteral("SELECT TPTDaMeCode FROM tblTherapeuten WHERE TPTZusatzText1 = "
                                          "'Berta Birke'"),
                           Variant(QString()), nullptr, true)
            .toString(),
        QStringLiteral("MEBERTA"));
}

// A row the database did not store is reported with its reason, the page stays open and nothing of the
// attempt is kept; once the cause is gone the same page saves.
TEST_F(SettingsPage, Finish_FailedSaveIsReportedAndSavesNothing)
{
    // Two ways in which a statement succeeds but stores nothing. RAISE(IGNORE) makes SQLite skip
    // the insert without an error, and an update whose row is gone changes zero rows. The page has
    // to notice both by itself, because the database reports no failure.
    const struct {
        const char *name;
        // Chooses the path taken: a therapist loaded from the table is updated, one typed into the
        // blank entry is inserted.
        bool storedTherapist;
        QString cause; // run after the page was loaded
        // Empty where the cause cannot be taken back. The round then ends after the failed save,
        // without a second attempt.
        QString undo;
        QString reason;
    } cases[] = {
        {"an insert that stores no row", false,
         QStringLiteral(
             "CREATE TRIGGER tptIgnore BEFORE INSERT ON tblTherapeuten BEGIN SELECT RAISE(IGNORE); END"),
         QStringLiteral("DROP TRIGGER tptIgnore"),
         QStringLiteral(
             "Der Therapeut \"Dora Dach\" konnte nicht angelegt werden: die Datenbank hat keine Zeile "
             "gespeichert.")},
        {"an update whose row is gone", true, QStringLiteral("DELETE FROM tblTherapeuten"), QString(),
         QStringLiteral(
             "Der Therapeut \"Dora Dach\" ist nicht mehr in der Datenbank gespeichert. Bitte öffnen Sie "
             "die Einstellungen erneut.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        conn()->PSExecuteStatement(QStringLiteral("DELETE FROM tblTherapeuten"), nullptr, nullptr, false,
                                   true);
        if (c.storedTherapist)
            addTherapist(QStringLiteral("Dora Dach"));
        QPointer<TSettingsForm> form = open();
        // Read anew in each round, since the first one ends with a successful save that changes
        // the folder.
        const QString before = storedSettings()->GetAsString(QStringLiteral("ExportFolder"));
        // Has to come after open(): the page must already have loaded the row that the second case
        // deletes, or it would show a blank entry and insert instead of update.
        conn()->PSExecuteStatement(c.cause, nullptr, nullptr, false, true);
        // In the second case the edit already holds the loaded name, so typing without clearing
        // would add to it.
        form->edtTPTZusatzText1->clear();
        QTest::keyClicks(form->edtTPTZusatzText1, QStringLiteral("Dora Dach"));
        QTest::keyClicks(form->edtTPTDaMeCode, QStringLiteral("MEDORA"));
        form->edtExportFolder->setText(QStringLiteral("/srv/neu"));
        MessageRecorder messages;
        finish(form);
        ASSERT_FALSE(form.isNull()) << "a failed save keeps the page";
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().kind, mkError);
        EXPECT_EQ(messages.last().shownText,
                  QStringLiteral("Die Einstellungen konnten nicht gespeichert werden. ") + c.reason);
        // Therapists and settings are saved together or not at all: the new folder must not be
        // stored when a therapist fails.
        EXPECT_EQ(storedSettings()->GetAsString(QStringLiteral("ExportFolder")), before);
        // Empty in both cases. The ignored insert left no row, and an update that finds its row
        // missing must not create it again.
        EXPECT_TRUE(storedNames().isEmpty());

        if (c.undo.isEmpty()) {
            delete form.data();
            continue;
        }
        conn()->PSExecuteStatement(c.undo, nullptr, nullptr, false, true);
        // The same page tries again with the values still in its edits. The failed attempt must
        // not have left an ID in the entry, or this would be an update and not an insert.
        finish(form);
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Dora Dach")});
        EXPECT_EQ(storedSettings()->GetAsString(QStringLiteral("ExportFolder")), QStringLiteral("/srv/neu"));
    }
}

// Right after a start on a database that another program changed, the whole-file check still runs: the
// save waits for it instead of being refused. A page closed meanwhile (with the main window) saves nothing.
TEST_F(SettingsPage, Finish_WaitsForTheCheckAfterTheStart)
{
    const struct {
        const char *name;
        bool closedMeanwhile;
    } cases[] = {{"the page stays", false}, {"the page is closed meanwhile", true}};
    addLetters(40);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        conn()->PSExecuteStatement(QStringLiteral("DELETE FROM tblTherapeuten"), nullptr, nullptr, false, false);
        // The data module is taken down while its file is rewritten and created again afterwards,
        // as on a start of the program.
        data.reset();
        // Gives the clock time to move on, so the rewritten file gets a different time of change.
        QTest::qWait(20);
        // Copied back as a restore does: the same bytes, a time of change of their own.
        ASSERT_TRUE(testing::writeFileBytes(TmodData::DatabaseFileName(),
                                            testing::readFileBytes(TmodData::DatabaseFileName())));
        data = std::make_unique<TmodData>();
        ASSERT_TRUE(data->IsAvailable());
        // A precondition, not a result: if the check had already ended here, the save would have
        // nothing to wait for and the test would prove nothing.
        ASSERT_EQ(data->DatabaseCheck(), TmodData::TDatabaseCheck::Running);

        QPointer<TSettingsForm> form = open();
        QTest::keyClicks(form->edtTPTZusatzText1, QStringLiteral("Dora Dach"));
        MessageRecorder messages;
        if (c.closedMeanwhile) {
            // The timer can fire only when events are processed, which happens while SaveAndClose
            // waits. The page is therefore deleted in the middle of its own method, and the method
            // must not touch the page once the wait is over.
            QTimer::singleShot(0, form, [&form] { delete form.data(); });
            form->SaveAndClose(); // a button of the page would go with it
        } else {
            finish(form);
        }
        // Neither waiting nor the loss of the page is an error, so no message is expected in
        // either case.
        EXPECT_TRUE(messages.shownTexts().isEmpty()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(form.isNull());
        // The wait lasts until the check is through, even when the page has gone in the meantime.
        EXPECT_EQ(data->DatabaseCheck(), TmodData::TDatabaseCheck::Passed);
        EXPECT_EQ(storedNames(), c.closedMeanwhile ? QStringList() : QStringList{QStringLiteral("Dora Dach")});
    }
}

TEST_F(SettingsPage, Finish_KeepsTheNewIDOfAnInsertedEntry)
{
    TSettingsForm *form = open();
    form->edtTPTZusatzText1->setText(QStringLiteral("Dora Dach"));
    form->SaveAndClose();
    ASSERT_EQ(form->Therapists().size(), 1u);
    // An entry that is not stored has ID 0. The page object is still alive here because its
    // deferred delete has not been delivered yet, so its entries can be read after the save.
    EXPECT_NE(form->Therapists()[0]->GetAsIdentifier(QStringLiteral("TPTID")), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Dora Dach")});
}

// Mailbox codes typed with blanks at either end are stored without them, as the result file's header
// carries them; read back by a second connection.
TEST_F(SettingsPage, Finish_StoresMailboxCodesWithoutBlanksAtTheEnds)
{
    const int64_t stored = addTherapist(QStringLiteral("Anton Ahorn"), QString(), QStringLiteral("63"),
                                        QStringLiteral("MEANTON"));
    // Only the ends are trimmed: " ME300400 " becomes "ME300400", while "ME 300402  " keeps its
    // inner blank. A code of nothing but blanks becomes the empty string.
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {
        {" ME300400 ", "ME300400"},
        {"   ME300401", "ME300401"},
        {"ME 300402  ", "ME 300402"}, // a blank inside is the writer's to refuse, not the page's to mend
        {"   ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        TSettingsForm *form = open();
        ASSERT_EQ(form->Therapists().size(), 1u);
        // Each round saves to the same row, so the page opens with the code of the round before,
        // and that has to go before typing.
        form->edtTPTDaMeCode->clear();
        QTest::keyClicks(form->edtTPTDaMeCode, QString::fromLatin1(c.typed));
        finish(form);

        // A separate connection sees committed data only, so this also shows that the save did not
        // stay in an open transaction.
        db::SqliteConnection other(TmodData::DatabaseFileName());
        other.open();
        std::vector<Variant> row;
        const std::unique_ptr<db::Cursor> cursor = other.openCursor(
            QStringLiteral("SELECT TPTDaMeCode FROM tblTherapeuten WHERE TPTID = %1").arg(stored), nullptr);
        ASSERT_TRUE(cursor->fetch(row));
        EXPECT_EQ(row.at(0).toString(), QString::fromLatin1(c.kept));
    }
}

TEST_F(SettingsPage, Cancel_ClosesWithoutSaving)
{
    QPointer<TSettingsForm> form = open();
    form->edtTPTZusatzText1->setText(QStringLiteral("Emil Esche"));
    form->edtExportFolder->setText(QStringLiteral("/srv/x"));
    QTest::mouseClick(form->WizardControl1->button(WizardButtonKind::Cancel), Qt::LeftButton);
    // Closing takes two steps: the shared instance is cleared immediately, the object is freed
    // later by the deferred delete. A request made in between must not get the page that is about
    // to go.
    EXPECT_EQ(SettingsFormInstance(), nullptr) << "closing forgets the page at once";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(storedNames().isEmpty());
    // No record at all, whereas finishing writes three values even for an empty folder.
    EXPECT_EQ(storedSettings()->Count(), 0);
    // The next request makes a new page.
    EXPECT_NE(open(), nullptr);
}

TEST_F(SettingsPage, NameValidation_RequiresNonBlankText)
{
    // Spaces and a tab alone are as invalid as no text, but blanks around a real name do no harm.
    const struct {
        const char *text;
        bool valid;
    } cases[] = {{"", false}, {"   ", false}, {"\t", false}, {"A", true}, {" Anna ", true}};
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(TSettingsForm::EmptyValidate(QString::fromLatin1(c.text), error), c.valid) << c.text;
        // The error text has to stay empty for a valid name, not just be ignored by the caller.
        EXPECT_EQ(error, c.valid ? QString() : QStringLiteral("Der Wert darf nicht leer bleiben.")) << c.text;
    }
    TSettingsForm *form = open();
    EXPECT_TRUE(hasEditValidationHandler(form->edtTPTZusatzText1));
    // A new page shows a blank entry, so its name fails the check until text is set.
    EXPECT_FALSE(validateEdit(form->edtTPTZusatzText1));
    form->edtTPTZusatzText1->setText(QStringLiteral("Anna"));
    EXPECT_TRUE(validateEdit(form->edtTPTZusatzText1));
    // The name reaches the entry without next or a save, unlike the mailbox code, which is taken
    // over on moving on.
    EXPECT_EQ(form->Therapists()[0]->GetAsString(QStringLiteral("TPTZusatzText1")), QStringLiteral("Anna"))
        << "the name goes into the entry at once";
}

TEST_F(SettingsPage, PathButtons_TakeTheChosenPathOnlyWhenConfirmed)
{
    TSettingsForm *form = open();
    // Both replaced dialogs return this variable by reference, so each round can change the answer
    // between two clicks. An empty string means that the user cancelled.
    QString answer;
    QStringList filters;
    QString suffix;
    form->SelectFolderDialog = [&answer](QWidget *, const QString &) { return answer; };
    form->OpenFileDialog = [&](QWidget *, const QString &, const QStringList &AFilters,
                               const QString &ASuffix) {
        filters = AFilters;
        suffix = ASuffix;
        return answer;
    };
    const struct {
        QLineEdit *edit;
        // The handlers are called through member pointers, so the same steps serve all three
        // buttons without clicking inside the edits.
        void (TSettingsForm::*click)();
        QStringList filters;
        QString suffix;
    } cases[] = {
        {form->edtExportFolder, &TSettingsForm::edtExportFolderPropertiesButtonClick, {}, QString()},
        {form->edtExecutable,
         &TSettingsForm::edtExecutablePropertiesButtonClick,
         {QStringLiteral("Ausführbare Dateien (*.exe)"),
          QStringLiteral("Commandezeilen Dateien (*.bat;*.cmd)")},
         QStringLiteral("exe")},
        {form->edtDOCXTemplate,
         &TSettingsForm::edtDOCXTemplatePropertiesButtonClick,
         {QStringLiteral("Open XML Word Dokumente (*.docx)"), QStringLiteral("Alle Dateien (*.*)")},
         QStringLiteral("docx")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString());
        // Cleared in each round: the folder dialog receives no filters, so its case expects both
        // values to be untouched.
        filters.clear();
        suffix.clear();
        c.edit->setText(QStringLiteral("vorher"));
        answer.clear();
        (form->*c.click)();
        EXPECT_EQ(c.edit->text(), QStringLiteral("vorher")) << "cancelled";
        answer = QStringLiteral("/srv/gewählt");
        (form->*c.click)();
        EXPECT_EQ(c.edit->text(), answer);
        EXPECT_EQ(filters, c.filters);
        EXPECT_EQ(suffix, c.suffix);
    }
}

TEST_F(SettingsPage, SampleTemplate_IsWrittenNamedAndOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile resource(QStringLiteral(":/resources/feedback.docx"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray templateBytes = resource.readAll();
    // With an empty template the byte comparison below would prove nothing.
    ASSERT_FALSE(templateBytes.isEmpty());

    QStringList opened;
    // Records what would be opened instead of starting a program; true reports a successful start.
    setShellLauncher([&opened](const QString &, const QStringList &AArguments, const QString &) {
        opened << AArguments;
        return true;
    });
    // In the first case the edit is empty, so it takes the path of the saved file, and the file is
    // opened. In the second the user's own template stays in the edit, and nothing is opened
    // because the box is not ticked.
    const struct {
        const char *name;
        QString templateBefore;
        bool autoOpen;
        QString templateAfter; // "*": the saved file
    } cases[] = {
        {"empty template edit", QString(), true, QStringLiteral("*")},
        {"template edit set", QStringLiteral("/srv/eigene.docx"), false, QStringLiteral("/srv/eigene.docx")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSettingsForm *form = open();
        // The files are numbered muster1.docx and muster2.docx, so the second round cannot pass on
        // the file written by the first.
        const QString target = dir.filePath(QStringLiteral("muster%1.docx").arg(++n));
        form->SaveFileDialog = [&target](QWidget *, const QStringList &, const QString &) { return target; };
        form->edtDOCXTemplate->setText(c.templateBefore);
        form->chkAutoOpen->setChecked(c.autoOpen);
        opened.clear();
        QTest::mouseClick(form->cmdSaveTemplate, Qt::LeftButton);
        EXPECT_EQ(testing::readFileBytes(target), templateBytes);
        EXPECT_EQ(form->edtDOCXTemplate->text(),
                  c.templateAfter == QLatin1String("*") ? target : c.templateAfter);
        EXPECT_EQ(opened, c.autoOpen ? QStringList{target} : QStringList());
    }

    // Cancelled: nothing written, nothing changed.
    TSettingsForm *form = open();
    // An empty path is how the dialog reports that it was cancelled.
    form->SaveFileDialog = [](QWidget *, const QStringList &, const QString &) { return QString(); };
    form->edtDOCXTemplate->clear();
    QTest::mouseClick(form->cmdSaveTemplate, Qt::LeftButton);
    EXPECT_TRUE(form->edtDOCXTemplate->text().isEmpty());

    // A file that cannot be written is reported.
    form->SaveFileDialog = [&dir](QWidget *, const QStringList &, const QString &) {
        // The folder "fehlt" does not exist, and opening a file for writing does not create
        // folders, so the save must fail.
        return dir.filePath(QStringLiteral("fehlt/muster.docx"));
    };
    MessageRecorder messages;
    QTest::mouseClick(form->cmdSaveTemplate, Qt::LeftButton);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().kind, mkError);
    // The path goes into the edit only after the file has been written, so a failed save must not
    // name a file that does not exist.
    EXPECT_TRUE(form->edtDOCXTemplate->text().isEmpty());
}

// The program's own save dialog, not a stand-in: it opens in the user's documents folder, wherever the
// program was started.
TEST_F(SettingsPage, SampleTemplate_SaveDialogStartsInTheDocumentsFolder)
{
    const QString documents = GetFolderByKind(FolderKindDocuments, QString(), true);
    ASSERT_TRUE(DirectoryExists(documents));
    QTemporaryDir working;
    ASSERT_TRUE(working.isValid());
    const QString before = QDir::currentPath();
    // Moves the program to a folder unrelated to the documents, so a dialog that merely opened in
    // the current folder would be noticed.
    ASSERT_TRUE(QDir::setCurrent(working.path()));

    TSettingsForm *form = open();
    QString shown;
    QTimer poll;
    // The click below does not return while the modal dialog is open. The timer runs inside the
    // dialog's own event loop, reads its folder and closes it. Until the dialog appears the cast
    // yields null, and the next tick tries again.
    QObject::connect(&poll, &QTimer::timeout, [&shown, &poll] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            shown = dialog->directory().absolutePath();
            poll.stop();
            dialog->reject();
        }
    });
    poll.start(10);
    QTest::mouseClick(form->cmdSaveTemplate, Qt::LeftButton);
    // The current folder belongs to the whole process. It is restored before the next ASSERT,
    // which could leave the test early, and before the temporary folder is removed.
    QDir::setCurrent(before);
    ASSERT_FALSE(shown.isEmpty()) << "no save dialog";
    // Canonical paths resolve symbolic links, so two spellings of the same folder compare as
    // equal.
    EXPECT_EQ(QFileInfo(shown).canonicalFilePath(), QFileInfo(documents).canonicalFilePath());
    EXPECT_TRUE(form->edtDOCXTemplate->text().isEmpty()) << "cancelled: nothing taken";
}

TEST_F(SettingsPage, UpdateButton_CallsTheBoundCheck)
{
    TSettingsForm *form = open();
    QTest::mouseClick(form->cmdCheckUpdate, Qt::LeftButton);
    EXPECT_EQ(updateChecks, 1);
    // With no check bound the button must do nothing, so the count stays at 1 after the second
    // click.
    form->FOnCheckUpdate = nullptr;
    QTest::mouseClick(form->cmdCheckUpdate, Qt::LeftButton);
    EXPECT_EQ(updateChecks, 1);
}

// ---- Another workstation on the same database

// The wizard's fixture: the delivery after the save needs its stand-in renderer and its entries.
using SettingsOnASharedDatabase = testing::WizardTest;

// A save that the other workstation's lock makes fail leaves nothing behind: no open transaction that
// would lock the other workstation out or make the next delivery fail, no IDs of rows that were not
// stored. Once the lock is gone, the same page saves and a letter is delivered.
TEST_F(SettingsOnASharedDatabase, FailedSaveReleasesTheDatabase)
{
    // In SQLite a commit has to wait for readers, so a foreign read transaction lets the insert
    // through and stops the save at its end. BEGIN IMMEDIATE takes the write lock, so the save
    // cannot even start.
    const struct {
        const char *name;
        const char *lock; // what the other workstation holds while the page saves
    } cases[] = {
        {"a read transaction (the commit fails)", "BEGIN"},
        {"the write lock (the start fails)", "BEGIN IMMEDIATE"},
    };
    // Keeps the rounds apart: it is part of the therapist's name and of the patient's ID, and it
    // is the number of files expected in the outbox.
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // The page starts with one new entry: the therapist typed is inserted.
        connection->PSExecuteStatement(QStringLiteral("DELETE FROM tblTherapeuten"), nullptr, nullptr, false, false);
        db::SqliteOptions other;
        other.busyTimeoutMs = 300;
        db::SqliteConnection workstation(TmodData::DatabaseFileName(), other);
        workstation.open();
        workstation.execute(QString::fromLatin1(c.lock));
        // A plain BEGIN takes no lock in SQLite until the first access. This read is what makes
        // the first case hold the database.
        workstation.execute(QStringLiteral("SELECT Count(*) FROM tblTherapeuten"));
        // The other workstation holds on longer than this program waits for it.
        connection->PSExecuteStatement(QStringLiteral("PRAGMA busy_timeout = 300"), nullptr, nullptr, false,
                                       false);

        QPointer<TSettingsForm> form = SettingsForm({});
        form->show();
        const QString name = QStringLiteral("Dora Dach %1").arg(round);
        form->edtTPTZusatzText1->clear();
        QTest::keyClicks(form->edtTPTZusatzText1, name);
        form->edtExportFolder->setText(outbox());
        QTest::mouseClick(form->WizardControl1->button(WizardButtonKind::Finish), Qt::LeftButton);
        // Lets the event loop run, so a page that had wrongly scheduled its own deletion would be
        // gone by the next check.
        QTest::qWait(10);
        ASSERT_FALSE(form.isNull()) << "a failed save keeps the page";
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().kind, mkError);
        const QString shown = messages.last().shownText;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Die Einstellungen konnten nicht gespeichert werden. Die "
                                                    "Datenbank wird gerade von einem anderen Programm verwendet.")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("locked"))) << "the database's own text is for the detail";
        // SQLite keeps the transaction open when a commit fails because the database is busy, so
        // the page has to roll it back itself.
        EXPECT_FALSE(connection->PSInTransaction()) << "the database is still locked by the page";
        ASSERT_EQ(form->Therapists().size(), 1u);
        // In the first case the insert had already produced an ID before the commit failed. Were
        // it kept, the next attempt would try to update a row that does not exist.
        EXPECT_EQ(form->Therapists()[0]->GetAsIdentifier(QStringLiteral("TPTID")), 0)
            << "the entry keeps the ID of a row that was not stored";

        // The other workstation finishes its work and writes.
        workstation.execute(QStringLiteral("COMMIT"));
        // One row written proves that the page's connection holds no lock any more. The IDs are -1
        // and -2, so the two rounds do not collide.
        EXPECT_EQ(workstation.execute(QStringLiteral("INSERT INTO tblPatienten (PATID, PATNachname) "
                                                     "VALUES (%1, 'Andere')")
                                          .arg(-round)),
                  1);

        // The page saves now, and every later write works.
        QTest::mouseClick(form->WizardControl1->button(WizardButtonKind::Finish), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull()) << messages.last().detail.toStdString();
        // Still the one message of the failed attempt: the second save reported nothing.
        EXPECT_EQ(messages.count(), 1);
        const TmvNamedValuesList therapists = rows(QStringLiteral("tblTherapeuten"));
        EXPECT_TRUE(std::any_of(therapists.begin(), therapists.end(), [&](const auto &row) {
            return row->GetAsString(QStringLiteral("TPTZusatzText1")) == name;
        }));

        open();
        toLetter();
        deliver();
        EXPECT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(messages.last().shownText, QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt."));
        // Each round delivers one letter into the folder saved by the page, so one file is
        // expected after the first round and two after the second.
        EXPECT_EQ(outboxFiles().size(), round);
        messages.clear();
        // Does nothing when the page closed as expected; after a failed check it keeps the old
        // page out of the next round.
        delete SettingsFormInstance();
    }
}

} // namespace
} // namespace mv
