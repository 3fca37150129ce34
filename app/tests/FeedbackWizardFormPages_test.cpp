// The wizard's pages: navigation, cancelling, focus, the single instance, the therapists, the stored
// patients and doctors, and the participants directory.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
#include "app/mvuMedNetParticipants.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvuMessageBinder.h"
#include "base/testing/BindOnlyServer.h"
#include "base/testing/ModalBox.h"
#include "base/testing/SilentServer.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcSearchEdit.h"
#include "forms/mvfProgressMessageNewForm.h"
#include "forms/mvuSearchSystem.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <functional>
#include <gtest/gtest.h>

namespace mv {
namespace {

using testing::WizardTest;

// ---- Pages and navigation

TEST_F(WizardTest, Navigation_NextNeedsAValidPageAndFinishOnlyOnTheLast)
{
    // The fixture's open() shows a new wizard and keeps it in the pointer "wizard", which turns
    // null once the form is deleted. The tests rely on that null to tell a closed wizard from an
    // open one.
    open();
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
    EXPECT_EQ(wizard->cpWizard->currentWidget(), wizard->crdPatient);
    EXPECT_TRUE(wizard->lblCaptions->text().contains(QStringLiteral("Patientendaten")));
    EXPECT_FALSE(wizard->cmdNext->isEnabled());
    EXPECT_FALSE(wizard->cmdBack->isEnabled());

    wizard->edtPATLastname->setText(QStringLiteral("Muster"));
    wizard->edtPATFirstname->setText(QStringLiteral("Max"));
    // The fourth digit is the check digit of an Austrian insurance number. The weighted sum of the
    // others is 1*3 + 2*7 + 3*9 + 1*8 + 1*2 + 8*1 = 62, which leaves 7 modulo 11, so the 4 is
    // wrong. With 1237010180, used further down, the digit fits.
    wizard->edtPATSVNr->setText(QStringLiteral("1234010180"));
    EXPECT_FALSE(wizard->cmdNext->isEnabled());
    EXPECT_EQ(editValidationError(wizard->edtPATSVNr),
              QStringLiteral("Die SVNr ist syntaktisch falsch. Bitte kontrollieren Sie die Nummer."));
    // Four zeros before the birth date are accepted as well, although the sum of 18 leaves 7 and
    // not 0. A patient can thus be entered without a number whose check digit fits.
    wizard->edtPATSVNr->setText(QStringLiteral("0000010180"));
    EXPECT_TRUE(wizard->cmdNext->isEnabled());

    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    EXPECT_EQ(wizard->ActivePageIndex(), 1);
    EXPECT_TRUE(wizard->lblCaptions->text().contains(QStringLiteral("Überweiser / Überweisung")));
    EXPECT_TRUE(wizard->cmdBack->isEnabled());
    EXPECT_FALSE(wizard->cmdNext->isEnabled()); // the therapist is not enough

    // Fills the whole second page validly, so that each change below is the only thing that can
    // hold it.
    fillReferral();
    wizard->edtDOCStreet->clear(); // marked, but it does not hold the page
    EXPECT_FALSE(editValidationError(wizard->edtDOCStreet).isEmpty());
    EXPECT_TRUE(wizard->cmdNext->isEnabled());
    // Unlike the street, the end of the treatment is required. The date is put back two lines on,
    // because a click on a disabled button does nothing and the wizard would stay on page 1.
    wizard->edtTHPEnd->setValue(Variant::null());
    EXPECT_FALSE(wizard->cmdNext->isEnabled());
    wizard->edtTHPEnd->setValue(Variant::fromDate(EncodeDate(2024, 4, 30)));

    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    EXPECT_EQ(wizard->ActivePageIndex(), 2);
    EXPECT_TRUE(wizard->cmdNext->isEnabled()); // the answers are never required
    // isVisibleTo asks whether the button would show if the wizard does, so the result depends on
    // the button's own state and not on whether the window is on screen yet.
    EXPECT_TRUE(wizard->cmdNext->isVisibleTo(wizard));
    EXPECT_FALSE(wizard->cmdFinish->isVisibleTo(wizard));

    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    EXPECT_EQ(wizard->ActivePageIndex(), 3);
    EXPECT_FALSE(wizard->cmdNext->isVisibleTo(wizard));
    EXPECT_TRUE(wizard->cmdFinish->isVisibleTo(wizard));
    EXPECT_TRUE(wizard->cmdFinish->isEnabled());

    QTest::mouseClick(wizard->cmdBack, Qt::LeftButton);
    EXPECT_EQ(wizard->ActivePageIndex(), 2);
    EXPECT_TRUE(wizard->cmdNext->isVisibleTo(wizard));
    EXPECT_FALSE(wizard->cmdFinish->isVisibleTo(wizard));
    // Going back disables the finish button besides hiding it, so it cannot be triggered from a
    // page where it is not shown.
    EXPECT_FALSE(wizard->cmdFinish->isEnabled());
}

// The optional patient fields show no warning mark on a fresh letter, where nothing explains it; the mark
// comes with its reason when a text does not fit, and goes again. Checked on the edit's own button, as the
// user sees it.
TEST_F(WizardTest, Marks_OptionalFieldsShowNoMarkUntilSomethingIsWrong)
{
    open();
    // isVisible is true only for widgets whose window is really shown, so the test waits for the
    // window first and then gives the edits a moment to settle their marks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    QTest::qWait(50);
    // Returns null unless the edit has exactly one tool button. A second button in the edit would
    // therefore fail the test instead of letting it check the wrong one.
    const auto markOf = [](QLineEdit *edit) {
        const QList<QToolButton *> buttons = edit->findChildren<QToolButton *>();
        return buttons.size() == 1 ? buttons.first() : nullptr;
    };
    // The two titles are combo boxes, so their inner line edits stand in here. That way all five
    // fields can be treated alike in the loop.
    QLineEdit *const optional[] = {wizard->edtPATStreet, wizard->edtPATZIPCity,
                                   wizard->edtPATTitle1->lineEdit(), wizard->edtPATTitle2->lineEdit(),
                                   wizard->edtPATAssurance};
    for (QLineEdit *edit : optional) {
        SCOPED_TRACE(edit->placeholderText().toStdString());
        ASSERT_TRUE(edit->isVisible());
        QToolButton *mark = markOf(edit);
        ASSERT_NE(mark, nullptr);
        EXPECT_FALSE(mark->isVisible());

        // A pre-filled value longer than its column (typing never makes it longer).
        feedbackwizard_detail::takeOver(
            edit,
            QString(edit->property(feedbackwizard_detail::ColumnSizeProperty).toInt() + 1, QLatin1Char('x')));
        // One character more than the column holds is the shortest text that does not fit: a
        // column size of 30 gives 31 times "x". The short wait lets the mark appear before it is
        // checked.
        QTest::qWait(20);
        EXPECT_TRUE(mark->isVisible());
        EXPECT_FALSE(mark->toolTip().isEmpty());
        // The text is removed by key press, as the user would do it. An empty optional field is
        // valid again, so the mark has to go.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::qWait(20);
        EXPECT_FALSE(mark->isVisible());
    }
    // A required field that is empty is marked from the start.
    ASSERT_NE(markOf(wizard->edtPATLastname), nullptr);
    EXPECT_TRUE(markOf(wizard->edtPATLastname)->isVisible());
}

// SetActivePage treats the two cases differently: for the current page it returns without touching
// anything, for an index outside 0 to 3 it keeps the page but still updates the buttons. A button
// hidden by hand shows which of the two happened.
TEST_F(WizardTest, Navigation_SameOrInvalidPage)
{
    open();
    // The current page again changes nothing, not even the buttons.
    wizard->cmdNext->setVisible(false);
    wizard->SetActivePage(0);
    EXPECT_TRUE(wizard->cmdNext->isHidden());
    // An index outside the pages keeps the page but puts the buttons right.
    wizard->SetActivePage(7);
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
    // The button hidden by hand is back, so the call with 7 did run the button update although it
    // changed no page.
    EXPECT_FALSE(wizard->cmdNext->isHidden());
    wizard->SetActivePage(-1);
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
}

// Enter acts like the next button and is bound to the same page check, while Escape acts like
// cancelling with its question. Both keys are sent to an edit, since that is where the user's
// focus is.
TEST_F(WizardTest, Navigation_EnterGoesOnAndEscapeCancels)
{
    open();
    fillPatient();
    QTest::keyClick(wizard->edtPATLastname, Qt::Key_Return);
    EXPECT_EQ(wizard->ActivePageIndex(), 1);
    // An invalid page keeps Enter from going on.
    QTest::keyClick(wizard->edtDOCName, Qt::Key_Return);
    // Nothing was filled in on the second page, so it is invalid and the index stays at 1.
    EXPECT_EQ(wizard->ActivePageIndex(), 1);

    // Something was entered: Escape asks first.
    messages.answer(mrYes);
    // The answer was queued beforehand because the question comes up while this key press is being
    // handled.
    QTest::keyClick(wizard->edtDOCName, Qt::Key_Escape);
    QTest::qWait(0);
    // Qt holds back deleteLater until control is back in the event loop it was called from. A test
    // function has no such loop of its own, so it delivers these events itself before looking at
    // the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?"));
}

// Cancelling compares the letter with the state it was opened in, so a pre-filled text alone does
// not count as an entry, but a change to it does. Each row opens a wizard, makes at most one
// entry, cancels, and checks both the question and whether the wizard is gone.
TEST_F(WizardTest, Cancel_AsksOnlyWhenSomethingWasEntered)
{
    // With a therapist stored, the therapist's edit is filled when the wizard opens. Without this
    // row the case "therapist cleared" would clear an empty edit and change nothing.
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    const QString prefill = QStringLiteral("{\"patient\": {\"lastname\": \"Muster\"}}");
    const struct {
        const char *name;
        // Holds the JSON itself and not a file name. An empty string selects the fixture's file
        // content.json instead.
        QString prefill;
        std::function<void(TFeedbackWizardForm *)> enter; // none: nothing entered
        int answer;                                       // 0: no question expected
        bool closed;
    } cases[] = {
        {"empty wizard closes at once", QString(), nullptr, 0, true},
        {"pre-filled, untouched, closes at once", prefill, nullptr, 0, true},
        {"typed text, No keeps the letter", QString(),
         [](TFeedbackWizardForm *w) { QTest::keyClicks(w->edtPATLastname, QStringLiteral("Mu")); }, mrNo,
         false},
        {"typed text, Yes throws it away", QString(),
         [](TFeedbackWizardForm *w) { QTest::keyClicks(w->edtPATSVNr, QStringLiteral("1")); }, mrYes, true},
        {"chosen gender", QString(), [](TFeedbackWizardForm *w) { w->edtPATGender->setCurrentIndex(1); },
         mrNo, false},
        {"chosen answer", QString(),
         [](TFeedbackWizardForm *w) { w->Content()[1].Combo->setCurrentIndex(0); }, mrNo, false},
        {"a remark", QString(),
         [](TFeedbackWizardForm *w) { w->memContent->setPlainText(QStringLiteral("gut")); }, mrNo, false},
        {"therapist cleared", QString(), [](TFeedbackWizardForm *w) { w->edtTHPTherapist->clear(); }, mrNo,
         false},
        {"changed pre-fill", prefill,
         [](TFeedbackWizardForm *w) { w->edtPATLastname->setText(QStringLiteral("Muster-Huber")); }, mrNo,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // The second argument of open() may be a file name or the JSON text, so a case can carry
        // its own pre-fill without a file of its own.
        open(QStringLiteral("questions.json"),
             c.prefill.isEmpty() ? QStringLiteral("content.json") : c.prefill);
        if (c.enter)
            c.enter(wizard);
        // An answer is queued only where a question is expected. The cases with 0 then show by the
        // empty recorder that none came.
        if (c.answer)
            messages.answer(c.answer);
        QTest::mouseClick(wizard->cmdCancel, Qt::LeftButton);
        // One pass of the event loop, then the deferred deletions: only after both does a null
        // pointer reliably mean that the wizard was closed.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(wizard.isNull(), c.closed);
        if (c.answer) {
            // This has to be an ASSERT, since last() below needs a recorded message.
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().shownText,
                      QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?"));
            // Enter after Escape keeps the letter.
            EXPECT_EQ(messages.last().buttons, (TmvMessageButtons{mbtYes, mbtNo}.withDefault(mbtNo)));
        } else {
            EXPECT_TRUE(messages.isEmpty());
        }
        // After "No" the wizard is still open and has to go before the next row opens its own.
        // Where it was closed already, data() is null and the delete does nothing.
        delete wizard.data();
    }
}

// Escape asks whether to throw the letter away; Enter in that question, as the user sees it, is "Nein": the
// letter stays.
TEST_F(WizardTest, Cancel_EnterAfterEscapeKeepsTheLetter)
{
    open();
    QTest::keyClicks(wizard->edtPATLastname, QStringLiteral("Muster"));
    // Switches from recorded messages to real dialogs for this test only. The destructor undoes
    // both steps in reverse order, also when an ASSERT leaves the test early, so later tests get
    // their recorder back.
    struct RealDialogs {
        RealDialogs()
        {
            BindTaskDialogMessages();
            setTaskDialogsUnattended(false);
        }
        ~RealDialogs()
        {
            setTaskDialogsUnattended(true);
            UnbindTaskDialogMessages();
        }
    } realDialogs;
    QString asked;
    // Has to be set up before Escape is sent, because the box opens during that key press and the
    // test gets control back only when it has been answered. Return is sent to the box without
    // choosing a button, so its default button decides.
    testing::whenBoxShown([&asked](QMessageBox *box) {
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(wizard->edtPATLastname, Qt::Key_Escape);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(asked, QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?"));
    // The lines below use the wizard, so a closed one has to end the test here. The text is
    // checked too: the entry must survive and not only the window.
    ASSERT_FALSE(wizard.isNull());
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Muster"));
}

// The answers' drop-down may be wider than its box. The test measures the longest answer of one
// question, opens the list and compares the widths, then makes sure that a list of short answers
// is not widened.
TEST_F(WizardTest, Answers_DropDownShowsTheLongestAnswerWhole)
{
    open();
    // Looked up by the question's name, so the test does not depend on where the question stands
    // in the list.
    QComboBox *procedere = nullptr;
    for (const TContentInfo &info : wizard->Content())
        if (info.QuestionName == QLatin1String("q04"))
            procedere = info.Combo;
    ASSERT_TRUE(procedere);
    wizard->SetActivePage(TFeedbackWizardForm::PageContent);
    int longest = 0;
    // The font of the list's view is measured, not that of the combo box, because the two may
    // differ and it is the list that has to show the text whole.
    const QFontMetrics metrics(procedere->view()->font());
    for (int i = 0; i < procedere->count(); ++i)
        longest = std::max(longest, metrics.horizontalAdvance(procedere->itemText(i)));
    // If every answer fitted into the box, the checks below would pass without any widening. The
    // ASSERT makes the test fail when the questions or the layout no longer give this case.
    ASSERT_GT(longest, procedere->width()); // the case this is about

    procedere->showPopup();
    QTest::qWait(50);
    QWidget *popup = procedere->view()->window();
    ASSERT_TRUE(popup->isVisible());
    // The viewport is what is left for the text once the frame and a scroll bar have taken their
    // share, so it is measured here and not the popup.
    EXPECT_GE(procedere->view()->viewport()->width(), longest);
    const QRect screen = procedere->screen()->availableGeometry();
    // The widening has a limit: however long the answer, the popup must not be wider than the
    // usable screen.
    EXPECT_LE(popup->width(), screen.width());
    procedere->hidePopup();

    // A short list keeps the box's width.
    QComboBox *compliance = wizard->Content()[6].Combo;
    // Guards the fixed index 6: if the questions were reordered, this fails and names the cause
    // instead of leaving a puzzling width below.
    ASSERT_EQ(wizard->Content()[6].QuestionName, QStringLiteral("q02"));
    compliance->showPopup();
    QTest::qWait(50);
    EXPECT_EQ(compliance->view()->window()->width(), compliance->width());
    compliance->hidePopup();
}

// Covers two messages that the wizard posts to its own window or gets from its controls: one moves
// the focus to the widget it carries, the other asks the wizard to close. The close request is
// ignored once after Escape has closed a result list.
TEST_F(WizardTest, Messages_ResetFocusAndFeedBackClose)
{
    open();
    wizard->activateWindow();
    // A widget has the keyboard focus only in an active window, so without this wait hasFocus
    // could be false even when the message was handled correctly.
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
    // The message carries the widget as a plain number. The pointer is converted to QWidget*
    // first, because the base class part of an object may have another address than the object
    // itself and the receiver can only cast back to the type that was put in.
    postWindowMessage(wizard, TFeedbackWizardForm::ResetFocusMessage(),
                      reinterpret_cast<quintptr>(static_cast<QWidget *>(wizard->edtPATSVNr)), 0);
    // Delivers the posted message at once, so the test needs no waiting time.
    QCoreApplication::sendPostedEvents(wizard);
    EXPECT_TRUE(wizard->edtPATSVNr->hasFocus());

    // Esc in an open result list keeps the next close request from closing the wizard.
    auto *search = wizard->edtPATSearch;
    search->ShowSearchPanel();
    ASSERT_TRUE(search->SearchPanelVisible());
    // Sent straight to the search edit, so the key reaches it whatever has the focus at this
    // moment.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(search, &escape);
    postWindowMessage(wizard, TFeedbackWizardForm::FeedBackCloseMessage(), 0, 0);
    QCoreApplication::sendPostedEvents(wizard);
    // Deferred deletions are flushed before the wizard is expected to be there. Otherwise a wizard
    // already on its way out would still pass the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(wizard.isNull());
    // The second request finds no Escape to excuse it and closes the wizard. The exception
    // therefore holds for one request and is used up by it.
    postWindowMessage(wizard, TFeedbackWizardForm::FeedBackCloseMessage(), 0, 0);
    QCoreApplication::sendPostedEvents(wizard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull());
}

// The focus is set with a small delay after a page is shown, so the test waits after each change
// of page before it looks.
TEST_F(WizardTest, Focus_TheFirstFieldOfEachPageShortlyAfterItIsShown)
{
    open();
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
    // Accepts the control itself or a child of it, since a compound control passes the focus on to
    // the edit inside.
    const auto focusedIn = [](QWidget *AControl) {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == AControl || AControl->isAncestorOf(focus));
    };
    QTest::qWait(300);
    EXPECT_TRUE(focusedIn(wizard->edtPATSearch));
    fillPatient();
    // The handler is called directly instead of clicking, so no click can move the focus to the
    // button and blur what is measured.
    wizard->cmdNextClick();
    QTest::qWait(300);
    EXPECT_TRUE(focusedIn(wizard->edtADRSearch));
    fillReferral();
    wizard->cmdNextClick();
    QTest::qWait(300);
    EXPECT_TRUE(focusedIn(wizard->Content()[1].Combo)); // the first answer, below the first heading
}

// FeedbackWizardForm() creates the wizard when there is none and otherwise returns the existing
// one, while FeedbackWizardFormInstance() only reports it. Closing must clear the shared pointer,
// or the next caller would get a deleted form.
TEST_F(WizardTest, SingleInstance_ClearedWhenClosed)
{
    TFeedbackWizardForm *first = FeedbackWizardForm();
    EXPECT_EQ(FeedbackWizardForm(), first);
    EXPECT_EQ(FeedbackWizardFormInstance(), first);
    wizard = first;
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull());
    // Asked through the reporting function on purpose: FeedbackWizardForm() would create a new
    // wizard here and never return null.
    EXPECT_EQ(FeedbackWizardFormInstance(), nullptr);
}

// ---- The field table

// A row of the field table with a column the database does not have would fail only when a letter is
// stored: every field's edit is on its page, and every column it is limited to and stored in exists.
TEST_F(WizardTest, FieldTable_EditsOnTheirPagesAndColumnsInTheDatabase)
{
    open();
    for (const feedbackwizard_detail::WizardField &field : feedbackwizard_detail::wizardFields()) {
        SCOPED_TRACE(field.name);
        QWidget *edit = feedbackwizard_detail::fieldWidget(*wizard, field);
        ASSERT_NE(edit, nullptr);
        // The table knows two pages with fields, so whatever is not on the patient page must be on
        // the referral page.
        QWidget *page =
            field.page == TFeedbackWizardForm::PagePatient ? wizard->crdPatient : wizard->crdDoctorReferral;
        EXPECT_TRUE(page->isAncestorOf(edit));
        // Each field has at least one column, in the first place. The further places may be empty,
        // marked by a null table, and the loop skips them.
        ASSERT_NE(field.columns[0].table, nullptr);
        for (const feedbackwizard_detail::FieldColumn &column : field.columns) {
            if (!column.table)
                continue;
            // The table's description comes from the test database, so a column misspelt in the
            // field table is found here by name and not at the first stored letter.
            TmvTableInfo *info = GetTableInfo(connection.get(), QString::fromLatin1(column.table));
            ASSERT_NE(info, nullptr) << column.table;
            EXPECT_NE(info->FindField(QString::fromLatin1(column.column)), nullptr) << column.column;
        }
    }
}

// The notes name the entries that hold their page, in the words and groups of the page.
TEST_F(WizardTest, FieldTable_NotesOfTheRequiredEntries)
{
    open();
    // The labels are found by object name and below their own page, so a note placed on the other
    // page would not be found and would fail the null checks.
    const auto *patient = wizard->crdPatient->findChild<QLabel *>(QStringLiteral("lblPatientRequired"));
    const auto *referral =
        wizard->crdDoctorReferral->findChild<QLabel *>(QStringLiteral("lblReferralRequired"));
    ASSERT_NE(patient, nullptr);
    ASSERT_NE(referral, nullptr);
    EXPECT_EQ(patient->text(), QStringLiteral("Erforderliche Angaben: <b>Nachname</b>, <b>Vorname</b>, "
                                              "<b>Sozialversicherungsnummer</b>"));
    EXPECT_EQ(referral->text(),
              QStringLiteral("Erforderliche Angaben: <b>Name</b> und <b>Mailboxadresse</b> des Überweisers, "
                             "<b>Diagnose</b>, <b>Behandlung Start</b> und <b>Ende</b>, <b>Name</b>, "
                             "<b>Berufsbezeichnung</b>, <b>Fachgebiet</b> und <b>Mailboxadresse</b> "
                             "des Therapeuten"));
}

// ---- Therapists

TEST_F(WizardTest, Therapists_FirstByNameAndBrowsing)
{
    // Stored in the reverse order of the names, so that a list in order of insertion would start
    // with Zora Weiss and fail.
    addTherapist(QStringLiteral("Zora Weiss"), QStringLiteral("Ergotherapeutin"), QStringLiteral("75"),
                 QStringLiteral("ME2"));
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    // By name Berta Alt would come between the other two. As her record is deleted, the list must
    // have two entries and the next button must lead from Anton Bauer straight to Zora Weiss.
    const int64_t removed = addTherapist(QStringLiteral("Berta Alt"), QStringLiteral("x"),
                                         QStringLiteral("63"), QStringLiteral("ME0"));
    ASSERT_TRUE(DeleteRecord(connection.get(), QStringLiteral("tblTherapeuten"), QStringLiteral("TPTID"),
                             false, removed));
    open();
    ASSERT_EQ(wizard->Therapists().size(), 2u);
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("Anton Bauer"));
    EXPECT_EQ(wizard->edtTHPTherapistField->text(), QStringLiteral("63"));
    // Hidden and disabled are separate states: with more than one therapist both buttons are
    // shown, and at either end of the list the one leading outwards is disabled.
    EXPECT_FALSE(wizard->cmdPrevTPT->isHidden());
    EXPECT_FALSE(wizard->cmdPrevTPT->isEnabled());
    EXPECT_TRUE(wizard->cmdNextTPT->isEnabled());

    wizard->cmdNextTPTClick();
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("Zora Weiss"));
    EXPECT_EQ(wizard->edtTHPTherapistExtension->text(), QStringLiteral("Ergotherapeutin"));
    EXPECT_EQ(wizard->edtTHPTherapistMailbox->text(), QStringLiteral("ME2"));
    EXPECT_TRUE(wizard->cmdPrevTPT->isEnabled());
    EXPECT_FALSE(wizard->cmdNextTPT->isEnabled());
    wizard->cmdNextTPTClick(); // never past the end
    // The index counts from 0, so 1 is the last of two therapists and the extra click has left it
    // there.
    EXPECT_EQ(wizard->TherapistIndex(), 1);
    wizard->cmdPrevTPTClick();
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("Anton Bauer"));
}

// With a single therapist there is nowhere to browse to, so the buttons are hidden and not merely
// disabled.
TEST_F(WizardTest, Therapists_OneHidesTheBrowseButtons)
{
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    open();
    EXPECT_TRUE(wizard->cmdPrevTPT->isHidden());
    EXPECT_TRUE(wizard->cmdNextTPT->isHidden());
}

// ---- Stored patients and doctors

TEST_F(WizardTest, SelectingStoredRowsFillsTheEdits)
{
    // InsertRecord returns the new row's key, which is all the selection handler below is given to
    // find the patient.
    const int64_t patient = InsertRecord(
        connection.get(), QStringLiteral("tblPatienten"),
        {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"), QStringLiteral("PATPrivLand"),
         QStringLiteral("PATPrivPLZ"), QStringLiteral("PATPrivOrtsname"), QStringLiteral("PATGeschlecht"),
         QStringLiteral("PATSVNR"), QStringLiteral("PATTitel"), QStringLiteral("PATVersicherung")},
        {Variant(QStringLiteral("Gruber")), Variant(QStringLiteral("Anna")), Variant(QStringLiteral("A")),
         Variant(QStringLiteral("8010")), Variant(QStringLiteral("Graz")), Variant(3),
         Variant(QStringLiteral("1237010180")), Variant(QStringLiteral("Dr.")),
         Variant(QStringLiteral("BVAEB"))});
    const int64_t doctor =
        InsertRecord(connection.get(), QStringLiteral("tblAdressen"),
                     {QStringLiteral("ADRSuchname"), QStringLiteral("ADRStrasse"), QStringLiteral("ADRLand"),
                      QStringLiteral("ADRPLZ"), QStringLiteral("ADROrtsname"), QStringLiteral("ADRDaMeCode")},
                     {Variant(QStringLiteral("Dr. Otto Klein")), Variant(QStringLiteral("Platz 1")),
                      Variant(QStringLiteral("A")), Variant(QStringLiteral("1010")),
                      Variant(QStringLiteral("Wien")), Variant(QStringLiteral("ME555"))});
    open();
    bool handled = false;
    // Calls the handler as the search would after a hit was chosen, but with the key alone. It has
    // to read the row from the database, since the other arguments are null.
    wizard->ProviderPATSelectItem(nullptr, nullptr, 0, patient, nullptr, handled);
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Gruber"));
    // The edit joins three columns: country "A", postal code "8010" and place "Graz" become
    // "A-8010 Graz". The gender likewise goes through a conversion, from the stored 3 to
    // "Weiblich".
    EXPECT_EQ(wizard->edtPATZIPCity->text(), QStringLiteral("A-8010 Graz"));
    EXPECT_EQ(wizard->edtPATGender->currentText(), QStringLiteral("Weiblich"));
    EXPECT_EQ(wizard->edtPATTitle1->currentText(), QStringLiteral("Dr."));
    EXPECT_EQ(wizard->edtPATAssurance->text(), QStringLiteral("BVAEB"));
    // The stored row fills all that the page requires, and its number 1237010180 passes the check
    // digit, so the page is valid without any typing.
    EXPECT_TRUE(wizard->IsPageValid(0));

    wizard->ProviderADRSelectItem(nullptr, nullptr, 0, doctor, nullptr, handled);
    EXPECT_EQ(wizard->edtDOCName->text(), QStringLiteral("Dr. Otto Klein"));
    EXPECT_EQ(wizard->edtDOCZIPCity->text(), QStringLiteral("A-1010 Wien"));
    EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME555"));
}

// The search runs over the stored search name, finds it by its beginning in any case of letters,
// and Return in the search edit takes the hit over into the patient's fields.
TEST_F(WizardTest, PatientSearchFindsStoredPatients)
{
    InsertRecord(connection.get(), QStringLiteral("tblPatienten"),
                 {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"), QStringLiteral("PATSuchname")},
                 {Variant(QStringLiteral("Gruber")), Variant(QStringLiteral("Anna")),
                  Variant(QStringLiteral("Gruber Anna (010180)"))});
    open();
    wizard->edtPATSearch->setText(QStringLiteral("grub"));
    // Started directly, so the hits are there when the call returns and the test does not depend
    // on the delay after typing.
    wizard->edtPATSearch->DoSearch(QStringLiteral("grub"), QString());
    ASSERT_TRUE(wizard->ProviderPAT->ProviderItem());
    ASSERT_EQ(wizard->ProviderPAT->ProviderItem()->SearchRecordCount(), 1);
    QTest::keyClick(wizard->edtPATSearch, Qt::Key_Return);
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Gruber"));
    EXPECT_EQ(wizard->edtPATFirstname->text(), QStringLiteral("Anna"));
}

// The quick searches show "postal code, place" beside the name: built in SQL, where "+" would add the two
// as numbers on SQLite. A patient's line also has the whole name and the birth date.
TEST_F(WizardTest, QuickSearchShowsPostalCodeAndPlace)
{
    InsertRecord(connection.get(), QStringLiteral("tblPatienten"),
                 {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"), QStringLiteral("PATSuchname"),
                  QStringLiteral("PATPrivPLZ"), QStringLiteral("PATPrivOrtsname")},
                 {Variant(QStringLiteral("Gruber")), Variant(QStringLiteral("Anna")),
                  Variant(QStringLiteral("Gruber Anna (010180)")), Variant(QStringLiteral("1010")),
                  Variant(QStringLiteral("Wien"))});
    // This patient has no first name, postal code or insurance number. The parts that are missing
    // must take their separators with them, which leaves "Grubmüller, Graz".
    InsertRecord(
        connection.get(), QStringLiteral("tblPatienten"),
        {QStringLiteral("PATNachname"), QStringLiteral("PATSuchname"), QStringLiteral("PATPrivOrtsname")},
        {Variant(QStringLiteral("Grubmüller")), Variant(QStringLiteral("Grubmüller (020290)")),
         Variant(QStringLiteral("Graz"))});
    InsertRecord(connection.get(), QStringLiteral("tblAdressen"),
                 {QStringLiteral("ADRSuchname"), QStringLiteral("ADRPLZ"), QStringLiteral("ADROrtsname")},
                 {Variant(QStringLiteral("Dr. Otto Klein")), Variant(QStringLiteral("8010")),
                  Variant(QStringLiteral("Graz"))});
    open();
    // Gives name and description of each hit as one text. It returns an empty list while there is
    // no result yet, so it can be polled from the start.
    const auto hits = [](TmvSearchIndexProvider *provider) {
        QStringList texts;
        if (provider->ProviderItem())
            for (const TmvSearchData &hit : provider->ProviderItem()->SearchResult())
                texts << hit.AValue + QStringLiteral(" | ") + hit.ADescription;
        return texts;
    };

    wizard->edtPATSearch->setFocus();
    QTest::keyClicks(wizard->edtPATSearch, QStringLiteral("grub"));
    // On SQLite, '1010' + ', ' + 'Wien' would be the number 1010, because texts without leading
    // digits count as 0. The comma and the place in the expected lines show that the parts were
    // joined as texts.
    const QStringList patients = {QStringLiteral("Gruber Anna (010180) | Gruber Anna, 1010, Wien"),
                                  QStringLiteral("Grubmüller (020290) | Grubmüller, Graz")};
    // Typing starts the search by itself after a while, so the test polls for the number of hits.
    // The texts are compared separately below, where a difference is printed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hits(wizard->ProviderPAT).size() == patients.size(); }, 5000));
    EXPECT_EQ(hits(wizard->ProviderPAT), patients);

    wizard->SetActivePage(TFeedbackWizardForm::PageDoctorReferral);
    wizard->edtADRSearch->setFocus();
    QTest::keyClicks(wizard->edtADRSearch, QStringLiteral("klein"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hits(wizard->ProviderADR).isEmpty(); }, 5000));
    EXPECT_EQ(hits(wizard->ProviderADR), QStringList{QStringLiteral("Dr. Otto Klein | 8010, Graz")});
}

// Two patients whose search names are the same (the names cut to the column, the same birth date part)
// are told apart in the quick search's list by their whole names and birth dates.
TEST_F(WizardTest, QuickSearchTellsPatientsOfOneSearchNameApart)
{
    // The insurance number holds the year with two digits only. With the clock fixed in 2024 the
    // 80 of 010180 is read as 1980, whatever the day on which the test runs.
    ScopedClock clock(QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    const QString lastName = QStringLiteral("Oberhofer-Weissenbach-Lichtner");
    const struct {
        const char *firstName;
        const char *svnr;
    } patients[] = {{"Maria-Theresia Josefa Anna", "1237010180"},
                    {"Maria-Theresia Josefa Lena", "4325010180"}};
    // Both rows get the same search name, cut off inside "Josefa" and thus before "Anna" and
    // "Lena". Only the description, built from the whole names, can tell them apart.
    for (const auto &p : patients)
        InsertRecord(
            connection.get(), QStringLiteral("tblPatienten"),
            {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"), QStringLiteral("PATSVNR"),
             QStringLiteral("PATSuchname"), QStringLiteral("PATPrivPLZ"), QStringLiteral("PATPrivOrtsname")},
            {Variant(lastName), Variant(QString::fromUtf8(p.firstName)), Variant(QString::fromUtf8(p.svnr)),
             Variant(QStringLiteral("Oberhofer-Weissenbach-Lichtner Maria-Theresia Josef (010180)")),
             Variant(QStringLiteral("1010")), Variant(QStringLiteral("Wien"))});
    open();
    wizard->edtPATSearch->setFocus();
    QTest::keyClicks(wizard->edtPATSearch, QStringLiteral("oberhofer"));
    const auto descriptions = [this] {
        QStringList texts;
        if (wizard->ProviderPAT->ProviderItem())
            for (const TmvSearchData &hit : wizard->ProviderPAT->ProviderItem()->SearchResult())
                texts << hit.ADescription;
        // Rows with equal search names have no order to rely on, so the texts are sorted before
        // they are compared.
        texts.sort();
        return texts;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return descriptions().size() == 2; }, 5000));
    EXPECT_EQ(
        descriptions(),
        (QStringList{lastName + QStringLiteral(" Maria-Theresia Josefa Anna, geb. 01.01.1980, 1010, Wien"),
                     lastName + QStringLiteral(" Maria-Theresia Josefa Lena, geb. 01.01.1980, 1010, Wien")}));
}

// Two patients of one long name and one birth date, whose search names are cut alike, are two different
// lines in the drop-down as the user sees it: the name gives way in its middle, the birth date and place
// stay; the whole line is the line's tool tip.
TEST_F(WizardTest, QuickSearchLinesOfLongNamesStayApartOnScreen)
{
    ScopedClock clock(QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    const QString lastName = QStringLiteral("Hohenberg-Schwarzenfeldinger");
    // In the first case the place already differs, in the second only the last letter of the first
    // names, A or B. That letter stands just before the birth date, so shortening the name at its
    // end would make both lines equal.
    const struct {
        const char *name;
        const char *places[2];
    } cases[] = {
        {"the places differ", {"Wien", "Graz"}},
        {"only the names' ends differ", {"Wien", "Wien"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The database is shared by the cases, so the patients of the one before are removed.
        // Otherwise the search would find four lines in the second case and the wait for two would
        // fail.
        connection->PSExecuteStatement(QStringLiteral("DELETE FROM tblPatienten"), nullptr, nullptr, false,
                                       false);
        const struct {
            const char *firstName;
            const char *svnr;
        } patients[] = {{"Maximiliane Anna-Theresia A", "1237010180"},
                        {"Maximiliane Anna-Theresia B", "4325010180"}};
        QStringList wholeLines;
        for (int i = 0; i < 2; ++i) {
            const QString place = QString::fromUtf8(c.places[i]);
            InsertRecord(
                connection.get(), QStringLiteral("tblPatienten"),
                {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"), QStringLiteral("PATSVNR"),
                 QStringLiteral("PATSuchname"), QStringLiteral("PATPrivPLZ"),
                 QStringLiteral("PATPrivOrtsname")},
                {Variant(lastName), Variant(QString::fromUtf8(patients[i].firstName)),
                 Variant(QString::fromUtf8(patients[i].svnr)),
                 Variant(QStringLiteral("Hohenberg-Schwarzenfeldinger Maximiliane Anna-The (010180)")),
                 Variant(QStringLiteral("1010")), Variant(place)});
            // The full captions, kept as the expected tool tips. They are crossed off one by one
            // at the end of the case.
            wholeLines << lastName + QLatin1Char(' ') + QString::fromUtf8(patients[i].firstName) +
                              QStringLiteral(", geb. 01.01.1980, 1010, ") + place;
        }
        open();
        wizard->edtPATSearch->setFocus();
        QTest::keyClicks(wizard->edtPATSearch, QStringLiteral("hohenberg"));
        TmvSearchTree *tree = wizard->edtPATSearch->SearchTree();
        // Collects the hits only: nodes without a parent are passed over. While the tree is hidden
        // the list is empty, so the lambda can be polled.
        const auto lines = [tree] {
            QList<PVirtualNode> nodes;
            if (tree && tree->isVisible())
                for (PVirtualNode node = tree->GetFirstVisible(); node; node = tree->GetNextVisible(node))
                    if (tree->NodeParent(node))
                        nodes << node;
            return nodes;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 2; }, 5000));
        ASSERT_EQ(tree->ColumnCount(), 2);
        // One picture of the list as it is painted, from which both lines are cut out below. It
        // catches lines that differ as texts but not on screen.
        const QImage screen = tree->viewport()->grab().toImage();

        // What the tree draws in the second column, and the ink of each line there.
        const int width = tree->ColumnWidth(1) - 4;
        const QFontMetrics metrics(tree->font());
        QStringList shown;
        QList<QImage> ink;
        for (PVirtualNode node : lines()) {
            QString text;
            // Asks the tree's own text handler, so this is the caption after it was shortened to
            // the column and not the one stored in the hit.
            tree->OnGetText(tree, node, 1, text);
            shown << text;
            const QRect row = tree->GetDisplayRect(node);
            // The cut-out stays a few pixels inside the cell, so that borders and the neighbouring
            // rows do not make two equal texts look different.
            const QImage cell =
                screen.copy(QRect(tree->ColumnWidth(0) + 4, row.top() + 3, width - 4, row.height() - 6))
                    .convertToFormat(QImage::Format_Grayscale8);
            // Reduces the cell to ink and paper: everything darker than the middle grey of 128
            // counts as 1. Light differences in the background between the rows then play no part
            // in the comparison.
            QImage mask(cell.size(), QImage::Format_Mono);
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    mask.setPixel(x, y, qGray(cell.pixel(x, y)) < 128 ? 1 : 0);
            ink << mask;
        }
        // After sorting, the line of the name ending in A comes before the one ending in B,
        // provided the shortening left these endings in place. Index i then belongs to places[i]
        // in the checks below.
        shown.sort();
        for (int i = 0; i < 2; ++i) {
            // The text must fit into the column as it is, since otherwise the painting would cut
            // it again and take the place at its end away.
            EXPECT_LE(metrics.horizontalAdvance(shown[i]), width) << shown[i].toStdString();
            EXPECT_TRUE(shown[i].endsWith(QStringLiteral(", geb. 01.01.1980, 1010, ") +
                                          QString::fromUtf8(c.places[i])))
                << shown[i].toStdString();
            EXPECT_TRUE(shown[i].startsWith(QStringLiteral("Hohenb"))) << shown[i].toStdString();
        }
        EXPECT_NE(shown[0], shown[1]);
        EXPECT_TRUE(ink[0] != ink[1]) << "the two lines look alike on screen";

        // The tool tip: the search name and the whole caption.
        for (PVirtualNode node : lines()) {
            const QPoint at = tree->GetDisplayRect(node).center();
            // The tool tip is requested by sending the event that Qt sends when the mouse rests,
            // which spares moving the mouse and waiting.
            QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
            QApplication::sendEvent(tree->viewport(), &help);
            ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
            QString searchName;
            tree->OnGetText(tree, node, 0, searchName);
            EXPECT_TRUE(QToolTip::text().startsWith(searchName + QLatin1Char('\n')))
                << QToolTip::text().toStdString();
            // The tip is the search name, a line break and the whole caption. Skipping the name
            // and one character leaves the caption for comparison.
            EXPECT_TRUE(wholeLines.contains(QToolTip::text().mid(searchName.size() + 1)))
                << QToolTip::text().toStdString();
            // A caption found is taken off the list, so two lines with the same tool tip fail at
            // the second one.
            wholeLines.removeAll(QToolTip::text().mid(searchName.size() + 1));
            QToolTip::hideText();
        }
        EXPECT_TRUE(wholeLines.isEmpty()) << "each line has its own tool tip";
        // The next case opens a wizard of its own, and deleting this one directly avoids the
        // question that cancelling might ask.
        delete wizard.data();
    }
}

// ---- The participants directory

const QByteArray ParticipantsXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Participants>"
    "<Participant><Alias>ME111111</Alias><LastName>Mueller</LastName>"
    "<FirstName>Hans</FirstName><ZipCode>1010</ZipCode><City>Wien</City></Participant>"
    "<Participant><Alias>ME222222</Alias><LastName>Zeller</LastName>"
    "<FirstName>Ida</FirstName><ZipCode>8010</ZipCode><City>Graz</City></Participant>"
    "</Participants>";

// The user leaves the wizard: "Abbrechen", and "Ja" should it ask whether to discard the entries. Nothing of
// the wizard is left then: neither its window nor a progress window of the directory.
void leaveWizard(QPointer<TFeedbackWizardForm> &AWizard, testing::MessageRecorder &AMessages)
{
    // The answer is set as a default and not queued, because the wizard may or may not ask, and a
    // queued answer left over would be given to a later question. Afterwards the default is mrOk
    // again.
    AMessages.setDefaultAnswer(mrYes);
    QTest::mouseClick(AWizard->cmdCancel, Qt::LeftButton);
    testing::flushDeletes();
    AMessages.setDefaultAnswer(mrOk);
    EXPECT_TRUE(AWizard.isNull()) << "the wizard stays after Abbrechen";
    // allWidgets also lists hidden widgets and those without a parent, so a window that was merely
    // hidden is found as well.
    for (QWidget *widget : QApplication::allWidgets()) {
        EXPECT_FALSE(qobject_cast<TFeedbackWizardForm *>(widget)) << "a wizard window is left";
        EXPECT_FALSE(qobject_cast<TProgressMessageNewForm *>(widget)) << "a progress window is left";
    }
}

// Follows the directory along its whole way: an XML file is loaded, written to the cache, offered
// in the doctor search, taken over into the doctor's fields, and read from the cache by the next
// wizard.
TEST_F(WizardTest, Participants_ReloadFromXMLFillsTheDoctorSearchAndTheCache)
{
    const QString xml = path(QStringLiteral("teilnehmer.xml"));
    ASSERT_TRUE(testing::writeFileBytes(xml, ParticipantsXml));
    open();
    const QString cache = wizard->GetParticipantsCacheFileName();
    // A cache left from before would make the check for the file below pass without any writing,
    // so it is removed first.
    QFile::remove(cache);
    EXPECT_TRUE(cache.endsWith(QStringLiteral("/tvsurvey/tvsvmedic.json")));

    // The first argument names the source: X for an XML file, L for the directory server, C for
    // the cache. The small letter is used here on purpose and must work like the capital.
    wizard->ReloadParticipants(QStringLiteral("x"), xml);
    EXPECT_TRUE(messages.isEmpty()) << messages.shownTexts().join(' ').toStdString();
    ASSERT_TRUE(wizard->MedNetData());
    EXPECT_EQ(wizard->MedNetData()->Count(), 2);
    EXPECT_TRUE(QFile::exists(cache));

    // The doctor search offers the participants; choosing one fills the doctor.
    wizard->SetActivePage(TFeedbackWizardForm::PageDoctorReferral);
    wizard->edtADRSearch->setText(QStringLiteral("mueller"));
    wizard->edtADRSearch->DoSearch(QStringLiteral("mueller"), QString());
    TmvCustomSearchProviderItem *directory = wizard->ProviderXML->ProviderItem();
    ASSERT_TRUE(directory);
    ASSERT_EQ(directory->SearchRecordCount(), 1);
    bool handled = false;
    // The directory's hits have no database key, so the handler is given the provider's item and
    // the position 0 and gets the participant from there.
    wizard->ProviderXMLSelectItem(nullptr, directory, 0, 0, nullptr, handled);
    EXPECT_EQ(wizard->edtDOCName->text(), QStringLiteral("Hans Mueller"));
    // The participant has no country, so the postal code stands without the prefix that the stored
    // addresses get, as in "A-1010 Wien".
    EXPECT_EQ(wizard->edtDOCZIPCity->text(), QStringLiteral("1010 Wien"));
    EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME111111"));
    EXPECT_EQ(wizard->edtDOCSalutation->text(), QString());

    // The next wizard reads the directory from the cache. The doctor taken over is an entry: leaving asks.
    messages.clear();
    leaveWizard(wizard, messages);
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?")});
    // No reload is called for this wizard. That it has a directory at once, and finds Zeller in
    // it, can only come from the cache file.
    open();
    ASSERT_TRUE(wizard->MedNetData());
    wizard->edtADRSearch->setText(QStringLiteral("zel"));
    wizard->edtADRSearch->DoSearch(QStringLiteral("zel"), QString());
    ASSERT_TRUE(wizard->ProviderXML->ProviderItem());
    EXPECT_EQ(wizard->ProviderXML->ProviderItem()->SearchRecordCount(), 1);
    // The cache lies outside the wizard and would be read by wizards of later tests, so it is
    // removed at the end.
    QFile::remove(cache);
}

// Two ways of getting no directory: a missing file is a failure the user is told about, while an
// absent cache is normal and stays silent.
TEST_F(WizardTest, Participants_FailedReloadIsShownAndKeepsTheDirectory)
{
    open();
    wizard->ReloadParticipants(QStringLiteral("X"), path(QStringLiteral("fehlt.xml")));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Die Teilnehmerliste konnte nicht geladen werden."));
    // The progress window is gone again.
    EXPECT_TRUE(wizard->findChildren<TProgressMessageNewForm *>().isEmpty());
    // findChildren sees only windows that belong to the wizard. This loop also finds a progress
    // window that is left without a parent.
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TProgressMessageNewForm *>(window));
    // The cache source loads nothing and says nothing.
    messages.clear();
    wizard->ReloadParticipants(QStringLiteral("C"), QString());
    EXPECT_TRUE(messages.isEmpty());
}

// A directory server that takes the connection and never answers: the progress window is up while the
// wizard waits, the wait ends at the time limit, and the failure is shown.
TEST_F(WizardTest, Participants_SilentDirectoryShowsProgressAndGivesUp)
{
    // Listens on a free local port for as long as the test runs, so the connection succeeds and
    // only the answer is missing.
    mv::testing::SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    Registry registry(Registry::CurrentUser);
    const QString key = QStringLiteral("\\Software\\Quarlen\\Feedback");
    // Limits the wait to one second, so the test sees the real time limit at work without taking
    // long.
    registry.writeString(key, QStringLiteral("MedNetLDAPTimeout"), QStringLiteral("1"));
    SetMedNetLDAPHost(QStringLiteral("127.0.0.1"), silent.port());
    open();

    bool progressShown = false;
    // ReloadParticipants returns only when the wait is over, but it handles events meanwhile. The
    // timer is thus the way to look at the progress window while it is up.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (TProgressMessageNewForm *progress : wizard->findChildren<TProgressMessageNewForm *>())
            progressShown = progressShown || progress->isVisible();
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    wizard->ReloadParticipants(QStringLiteral("L"), QString());
    const qint64 elapsed = clock.elapsed();
    watch.stop();
    // Host and registry value are put back before the first check, since a failing ASSERT would
    // leave the test and the settings would reach the tests after it.
    SetMedNetLDAPHost(QString());
    registry.deleteValue(key, QStringLiteral("MedNetLDAPTimeout"));

    EXPECT_TRUE(progressShown);
    // The bound is generous against the limit of one second, so a slow machine does not fail the
    // test, yet a wait without an end or with a long limit would.
    EXPECT_LT(elapsed, 8000);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Die Teilnehmerliste konnte nicht geladen werden."));
    EXPECT_EQ(messages.last().detail, QStringLiteral("Timed out"));
    EXPECT_TRUE(wizard->findChildren<TProgressMessageNewForm *>().isEmpty());
}

// A click as the window system delivers it, to the widget's window, so that a modal window blocks it as
// it blocks the user's.
void clickThroughTheWindow(QWidget *AWidget)
{
    QWidget *window = AWidget->window();
    // Only a window created on the screen has a window handle. The ASSERT leaves just this
    // function, so the caller goes on and notices the lost click by its own checks.
    ASSERT_TRUE(window->windowHandle());
    // The click goes to the window, so the widget's centre is converted into the window's
    // coordinates and Qt finds the widget from there.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      AWidget->mapTo(window, AWidget->rect().center()));
}

// A directory server that takes the bind and never answers the search, with time limits far beyond the
// test: the progress window offers "Abbrechen" and alone takes input meanwhile (the wizard's own reload
// button starts nothing); the click ends the wait at once, says nothing and keeps the directory.
TEST_F(WizardTest, Participants_ReloadFromAHangingDirectoryCanBeCancelled)
{
    mv::testing::BindOnlyServer server;
    ASSERT_GT(server.port(), 0);
    const QString xml = path(QStringLiteral("teilnehmer.xml"));
    ASSERT_TRUE(testing::writeFileBytes(xml, ParticipantsXml));
    Registry registry(Registry::CurrentUser);
    const QString key = QStringLiteral("\\Software\\Quarlen\\Feedback");
    registry.writeString(key, QStringLiteral("MedNetLDAPTimeout"), QStringLiteral("60"));
    registry.writeString(key, QStringLiteral("MedNetLDAPSearchTimeLimit"), QStringLiteral("60"));
    SetMedNetLDAPHost(QStringLiteral("127.0.0.1"), server.port());
    open();
    // Loads two participants first, so that there is a directory which the cancelled load could
    // lose.
    wizard->ReloadParticipants(QStringLiteral("X"), xml);
    ASSERT_TRUE(messages.isEmpty());
    ASSERT_EQ(wizard->MedNetData()->Count(), 2);
    // The reload button stands on this page and can be hit by a click through the window only
    // while the page is shown.
    wizard->SetActivePage(TFeedbackWizardForm::PageDoctorReferral);
    QTest::qWait(0);

    // Once the search hangs: a click on the wizard's own reload button, then on "Abbrechen".
    QString caption;
    int cancels = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QPushButton *cancel = nullptr;
        for (TProgressMessageNewForm *progress : wizard->findChildren<TProgressMessageNewForm *>())
            cancel = progress->findChild<QPushButton *>(QStringLiteral("cmdCancelParticipants"));
        // Waits until the server has got one search more than were cancelled. In the first round
        // that is 1 against 0, and after the first cancel the count is 1 against 1 until the
        // second search arrives.
        if (server.searches() == cancels || !cancel || !cancel->isVisible())
            return;
        // The timer stops before the clicks because qWait below runs the event loop, where it
        // would fire again and click a second time.
        watch.stop();
        caption = cancel->text();
        // This click must have no effect, as the progress window is modal. Were it taken, a second
        // load would bind again and the count of binds below would be 2. The short wait gives it
        // time to do so.
        clickThroughTheWindow(wizard->cmdChangeADRSearchProvider);
        QTest::qWait(50);
        clickThroughTheWindow(cancel);
        ++cancels;
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    wizard->ReloadParticipants(QStringLiteral("L"), QString());
    // The time is taken at once, before the checks. It includes the search's way to the server,
    // the wait of 50 ms and both clicks.
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(caption, QStringLiteral("Abbrechen"));
    EXPECT_LT(elapsed, 30000) << "the wait ended at the click, not at the 60 s limit";
    EXPECT_EQ(server.binds(), 1) << "the wizard took no click while the directory was read";
    EXPECT_TRUE(messages.isEmpty());
    // The cancelled load must not have replaced the directory by an empty or partial one: the two
    // participants from the XML file are still there.
    ASSERT_TRUE(wizard->MedNetData());
    EXPECT_EQ(wizard->MedNetData()->Count(), 2);
    EXPECT_TRUE(wizard->findChildren<TProgressMessageNewForm *>().isEmpty());
    EXPECT_FALSE(QApplication::activeModalWidget()) << "nothing keeps blocking the wizard";

    // Afterwards the same click on the reload button is taken: it starts the next load, given up as well.
    watch.start(20);
    // The button's handler runs the whole load, so this call returns only after the timer has
    // cancelled it. The server's count of binds then rises to 2, which shows that the first click
    // was really blocked and not merely missed.
    clickThroughTheWindow(wizard->cmdChangeADRSearchProvider);
    watch.stop();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(server.binds(), 2);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(wizard->MedNetData()->Count(), 2);

    SetMedNetLDAPHost(QString());
    registry.deleteValue(key, QStringLiteral("MedNetLDAPTimeout"));
    registry.deleteValue(key, QStringLiteral("MedNetLDAPSearchTimeLimit"));
    // The load from the XML file has written the cache, which must not outlive the test.
    QFile::remove(wizard->GetParticipantsCacheFileName());
    leaveWizard(wizard, messages);
}

// A new directory replaces the old one only when it was read completely. Three different failures
// follow a good load, and after each the two participants must be there and still usable from the
// doctor search.
TEST_F(WizardTest, Participants_FailedReloadKeepsTheLoadedDirectory)
{
    const QString xml = path(QStringLiteral("teilnehmer.xml"));
    ASSERT_TRUE(testing::writeFileBytes(xml, ParticipantsXml));
    const QString broken = path(QStringLiteral("abgebrochen.xml"));
    // Half of the text breaks off inside the first participant, so the file exists and can be
    // opened but is not well-formed XML.
    ASSERT_TRUE(testing::writeFileBytes(broken, ParticipantsXml.left(ParticipantsXml.size() / 2)));
    SetMedNetLDAPHost(QStringLiteral("127.0.0.1"), 1); // nobody listens there
    open();
    wizard->ReloadParticipants(QStringLiteral("X"), xml);
    ASSERT_TRUE(messages.isEmpty());
    ASSERT_EQ(wizard->MedNetData()->Count(), 2);

    // The rows are a file that is missing, a file that is cut off, and a server that refuses the
    // connection, so the failure comes at opening, at parsing and at connecting.
    for (const auto &[source, file] :
         {std::pair{QStringLiteral("X"), path(QStringLiteral("fehlt.xml"))},
          std::pair{QStringLiteral("X"), broken}, std::pair{QStringLiteral("L"), QString()}}) {
        SCOPED_TRACE((source + QLatin1Char(' ') + file).toStdString());
        messages.clear();
        QTest::qWait(0);
        wizard->ReloadParticipants(source, file);
        ASSERT_EQ(messages.count(), 1);
        ASSERT_TRUE(wizard->MedNetData());
        EXPECT_EQ(wizard->MedNetData()->Count(), 2);

        // The doctor search's hits still fill the doctor.
        wizard->SetActivePage(TFeedbackWizardForm::PageDoctorReferral);
        // The name is cleared in each round. Otherwise the doctor taken over in the round before
        // would still stand there and the check would pass without a working search.
        wizard->edtDOCName->clear();
        wizard->edtADRSearch->setText(QStringLiteral("zel"));
        wizard->edtADRSearch->DoSearch(QStringLiteral("zel"), QString());
        TmvCustomSearchProviderItem *directory = wizard->ProviderXML->ProviderItem();
        ASSERT_TRUE(directory);
        ASSERT_EQ(directory->SearchRecordCount(), 1);
        bool handled = false;
        // Goes from the hit to the participant's data, so it would fail if the reload had dropped
        // the directory that the search refers to.
        wizard->ProviderXMLSelectItem(nullptr, directory, 0, 0, nullptr, handled);
        EXPECT_EQ(wizard->edtDOCName->text(), QStringLiteral("Ida Zeller"));
        EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME222222"));
    }
    // Resets the host and removes the cache written by the good load, so that neither is found by
    // later tests.
    SetMedNetLDAPHost(QString());
    QFile::remove(wizard->GetParticipantsCacheFileName());
    leaveWizard(wizard, messages);
}

} // namespace
} // namespace mv
