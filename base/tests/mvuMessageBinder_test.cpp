/*
 * Drives the message box that the bound hooks put up, and checks both what it displays and which
 * number comes back to the caller. A test first hands whenBoxShown a callback and then makes the
 * call that shows the box. The callback reads the box and leaves it by a click, a key or closing,
 * and the call's result is compared after that. The fixture binds the hooks and turns unattended
 * mode off around each test, because both are global state that other tests would otherwise
 * inherit.
 */
#include "base/mvuMessageBinder.h"

#include "base/testing/ModalBox.h"
#include "platform/TaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using mv::testing::whenBoxShown;

// What the shown box looked like.
struct Seen {
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
};

// Copies the values out of the box, so that a test can compare them after the call that showed the
// box has returned.
Seen look(QMessageBox *box)
{
    Seen seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.informativeText = box->informativeText();
    seen.detailedText = box->detailedText();
    seen.icon = box->icon();
    seen.format = box->textFormat();
    for (QAbstractButton *button : box->buttons()) {
        // A box with detailed text carries an extra button in ActionRole, with which Qt unfolds
        // that text. It is not an answer, so it is left out. Command links are kept whatever their
        // role is.
        if (box->buttonRole(button) != QMessageBox::ActionRole || qobject_cast<QCommandLinkButton *>(button))
            seen.buttons << button->text();
    }
    return seen;
}

// Keeps the order in which the box returns its buttons. The tests index the result, with 0
// standing for the first caption.
QList<QCommandLinkButton *> commandLinks(QMessageBox *box)
{
    QList<QCommandLinkButton *> links;
    for (QAbstractButton *button : box->buttons()) {
        if (auto *link = qobject_cast<QCommandLinkButton *>(button))
            links << link;
    }
    return links;
}

class TaskDialogDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before binding, because binding replaces the hooks and a later copy would hold the
        // bound ones.
        saved = mv::MessageDialogHook;
        savedEx = mv::MessageDialogHookEx;
        mv::BindTaskDialogMessages();
        // These tests drive the real dialog.
        mv::setTaskDialogsUnattended(false);
    }
    void TearDown() override
    {
        // Set to true outright and not to a remembered value, so the code that runs after this
        // fixture is unattended again.
        mv::setTaskDialogsUnattended(true);
        mv::UnbindTaskDialogMessages();
        // Comes after unbinding, which writes the hooks too. The bind test leaves its own hook
        // behind as the one to restore: unbinding brings back the function that returns 42, and
        // this line then replaces it with the hook found in SetUp. In the reverse order that
        // function would stay installed.
        mv::MessageDialogHook = saved;
        mv::MessageDialogHookEx = savedEx;
    }
    mv::TmvMessageDialogProc saved;
    mv::TmvMessageDialogProcEx savedEx;
};

// Checks first that binding puts TaskDialogMessage itself into the hook, then that unbinding gives
// back whatever hooks were there before, a null one included.
TEST_F(TaskDialogDisplay, BindInstallsTheTaskDialogAndUnbindRestoresTheHooks)
{
    using Display =
        int (*)(mv::TmvMessageKind, const QString &, const QString &, const QString &, const mv::FormatArgs &,
                mv::TmvMessageDialogType, mv::TmvMessageButtons, const QStringList &);
    // target returns null unless the stored callable has exactly the type asked for, so Display
    // has to repeat the parameter list of TaskDialogMessage to the letter. The assertion stops the
    // test here because the next line dereferences the result.
    ASSERT_NE(mv::MessageDialogHook.target<Display>(), nullptr);
    EXPECT_EQ(*mv::MessageDialogHook.target<Display>(), &mv::TaskDialogMessage);
    EXPECT_TRUE(bool(mv::MessageDialogHookEx));

    // Starts the second half unbound, so that the next binding finds the two hooks assigned below
    // and has these to give back.
    mv::UnbindTaskDialogMessages();
    mv::TmvMessageDialogProc mine = [](auto...) { return 42; };
    mv::MessageDialogHook = mine;
    mv::MessageDialogHookEx = nullptr;
    mv::BindTaskDialogMessages();
    mv::UnbindTaskDialogMessages();
    // The 42 comes from the function assigned above, so unbinding has restored it and has not
    // merely cleared the hook.
    EXPECT_EQ(mv::ShowErrorMessage(QStringLiteral("x")), 42);
    EXPECT_FALSE(bool(mv::MessageDialogHookEx));
    mv::BindTaskDialogMessages(); // for TearDown
}

TEST_F(TaskDialogDisplay, ShowsCaptionFormattedTextDetailAndIcon)
{
    Seen seen;
    whenBoxShown([&](QMessageBox *box) {
        seen = look(box);
        box->button(QMessageBox::Ok)->click();
    });
    const int result =
        mv::ShowMessageDialog(mv::mkError, QStringLiteral("Import fehlgeschlagen"),
                              QStringLiteral("%d Zeilen aus %s"), QStringLiteral("Zeile 7: <leer>"),
                              {7, QStringLiteral("a.csv")}, mv::mdtError, {mv::mbtOK}, {}, false);
    EXPECT_EQ(result, mv::mrOk);
    // The caption does not go into the window title, which shows the application's display name.
    // It becomes the main text, and the formatted message moves to the informative text: "%d
    // Zeilen aus %s" with 7 and "a.csv" gives "7 Zeilen aus a.csv".
    EXPECT_EQ(seen.title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(seen.text, "Import fehlgeschlagen");
    EXPECT_EQ(seen.informativeText, "7 Zeilen aus a.csv");
    EXPECT_EQ(seen.detailedText, "Zeile 7: <leer>");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

// Without a caption the message itself takes the place of the main text and the informative text
// stays empty. As no arguments are passed, "%x%" is not read as a format.
TEST_F(TaskDialogDisplay, EmptyCaptionShowsOnlyTheTextAndMarkupAndPercentStayLiteral)
{
    Seen seen;
    whenBoxShown([&](QMessageBox *box) {
        seen = look(box);
        box->button(QMessageBox::Ok)->click();
    });
    mv::ShowErrorMessage(QStringLiteral("<b>LIKE '%x%'</b>"));
    EXPECT_EQ(seen.text, "<b>LIKE '%x%'</b>");
    // With Qt::AutoText, the value Seen starts with, Qt would guess the format from the content
    // and could render the b tags as bold type. Plain text keeps them visible.
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_TRUE(seen.informativeText.isEmpty());
    EXPECT_TRUE(seen.detailedText.isEmpty());
}

TEST_F(TaskDialogDisplay, IconFollowsTheDialogType)
{
    const struct {
        mv::TmvMessageDialogType type;
        QMessageBox::Icon icon;
    } cases[] = {
        {mv::mdtNone, QMessageBox::NoIcon},
        {mv::mdtWarning, QMessageBox::Warning},
        {mv::mdtQuestion, QMessageBox::Question},
        {mv::mdtError, QMessageBox::Critical},
        {mv::mdtInformation, QMessageBox::Information},
        {mv::mdtUnused, QMessageBox::NoIcon},
    };
    for (const auto &c : cases) {
        Seen seen;
        whenBoxShown([&](QMessageBox *box) {
            seen = look(box);
            box->button(QMessageBox::Ok)->click();
        });
        // The kind stays mkInformation in all rows, so the differing icons can come from the
        // dialog type alone.
        mv::ShowMessageDialog(mv::mkInformation, QString(), QStringLiteral("x"), QString(), {}, c.type,
                              {mv::mbtOK}, {}, false);
        EXPECT_EQ(seen.icon, c.icon) << int(c.type);
    }
}

// How the box is left: a button, the close box, or Escape.
enum class Leave { Click, CloseBox, Escape, Enter };

// One set of buttons, one way to leave the box and the result the caller must get. Rows that do
// not click carry NoButton, which the loop does not use.
struct ButtonCase {
    const char *name;
    mv::TmvMessageButtons buttons;
    QMessageBox::StandardButton click; // for Leave::Click
    Leave leave;
    int expected;
};

// Closing the box must give one of the offered answers. The rows expect the declining one: cancel
// when it is offered, so yes/no/cancel gives mrCancel, otherwise no or close, so yes/no gives
// mrNo. A lone OK gives mrOk.
TEST_F(TaskDialogDisplay, StandardButtonsGiveTheRuntimeResultsAndTheCloseBoxNeverZero)
{
    using mv::mbtCancel, mv::mbtClose, mv::mbtNo, mv::mbtOK, mv::mbtRetry, mv::mbtYes;
    // Enter takes the default button. For yes/no that is yes, and withDefault(mbtNo) moves it to
    // no. A default outside the set, such as mbtRetry for yes/no, changes nothing, so Enter still
    // gives mrYes. An empty set is shown with an OK button.
    const ButtonCase cases[] = {
        {"ok", {mbtOK}, QMessageBox::Ok, Leave::Click, mv::mrOk},
        {"yes", {mbtYes, mbtNo}, QMessageBox::Yes, Leave::Click, mv::mrYes},
        {"no", {mbtYes, mbtNo}, QMessageBox::No, Leave::Click, mv::mrNo},
        {"cancel", {mbtOK, mbtCancel}, QMessageBox::Cancel, Leave::Click, mv::mrCancel},
        {"retry", {mbtRetry, mbtCancel}, QMessageBox::Retry, Leave::Click, mv::mrRetry},
        {"close", {mbtClose}, QMessageBox::Close, Leave::Click, mv::mrClose},
        {"closebox yes/no", {mbtYes, mbtNo}, QMessageBox::NoButton, Leave::CloseBox, mv::mrNo},
        {"closebox yes/no/cancel",
         {mbtYes, mbtNo, mbtCancel},
         QMessageBox::NoButton,
         Leave::CloseBox,
         mv::mrCancel},
        {"closebox ok/cancel", {mbtOK, mbtCancel}, QMessageBox::NoButton, Leave::CloseBox, mv::mrCancel},
        {"closebox ok/close", {mbtOK, mbtClose}, QMessageBox::NoButton, Leave::CloseBox, mv::mrClose},
        {"closebox ok", {mbtOK}, QMessageBox::NoButton, Leave::CloseBox, mv::mrOk},
        {"escape yes/no", {mbtYes, mbtNo}, QMessageBox::NoButton, Leave::Escape, mv::mrNo},
        {"enter yes/no", {mbtYes, mbtNo}, QMessageBox::NoButton, Leave::Enter, mv::mrYes},
        {"enter yes/no with no as default",
         mv::TmvMessageButtons{mbtYes, mbtNo}.withDefault(mbtNo),
         QMessageBox::NoButton,
         Leave::Enter,
         mv::mrNo},
        {"enter ok/cancel with cancel as default",
         mv::TmvMessageButtons{mbtOK, mbtCancel}.withDefault(mbtCancel),
         QMessageBox::NoButton,
         Leave::Enter,
         mv::mrCancel},
        {"a default that is not shown leaves the dialog's own",
         mv::TmvMessageButtons{mbtYes, mbtNo}.withDefault(mbtRetry),
         QMessageBox::NoButton,
         Leave::Enter,
         mv::mrYes},
        {"no buttons gives ok", {}, QMessageBox::Ok, Leave::Click, mv::mrOk},
    };
    for (const ButtonCase &c : cases) {
        QStringList shown;
        whenBoxShown([&](QMessageBox *box) {
            shown = look(box).buttons;
            // button returns null for a standard button that the box does not have, so the click
            // is limited to the rows that name one.
            if (c.leave == Leave::Click)
                box->button(c.click)->click();
            else if (c.leave == Leave::CloseBox)
                box->close();
            else if (c.leave == Leave::Enter)
                QTest::keyClick(box, Qt::Key_Return);
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        const int result = mv::ShowMessageDialog(mv::mkInformation, QString(), QStringLiteral("Frage"),
                                                 QString(), {}, mv::mdtQuestion, c.buttons, {}, false);
        EXPECT_EQ(result, c.expected) << c.name;
        // Holds for the row with the empty set too, where the dialog has to supply a button of its
        // own.
        EXPECT_FALSE(shown.isEmpty()) << c.name;
    }
}

// The result is the position of the caption counted from 1, so index 0 gives 1. The close box and
// Escape give 2 here, the number of the last caption.
TEST_F(TaskDialogDisplay, CustomButtonsAreCommandLinksInOrderAndGiveTheirNumber)
{
    const QStringList captions{QStringLiteral("Ja, ich benötige weitere Therapeuten"),
                               QStringLiteral("Ups nein, ich brauche keine weiteren Therapeuten")};
    const struct {
        const char *name;
        Leave leave;
        // Rows that do not click carry -1, which is not used as an index.
        int click; // 0-based, for Leave::Click
        int expected;
    } cases[] = {
        {"first", Leave::Click, 0, 1},
        {"second", Leave::Click, 1, 2},
        {"close box", Leave::CloseBox, -1, 2},
        {"escape", Leave::Escape, -1, 2},
    };
    for (const auto &c : cases) {
        QStringList texts;
        bool stacked = false;
        bool noStandardButtons = true;
        whenBoxShown([&](QMessageBox *box) {
            const QList<QCommandLinkButton *> links = commandLinks(box);
            for (QCommandLinkButton *link : links)
                texts << link->text();
            // The size is tested first, so a box with fewer links gives false and no access beyond
            // the list.
            stacked = links.size() == 2 && links[1]->geometry().top() > links[0]->geometry().top();
            noStandardButtons = box->standardButtons() == QMessageBox::NoButton;
            if (c.leave == Leave::Click)
                links.at(c.click)->click();
            else if (c.leave == Leave::CloseBox)
                box->close();
            else if (c.leave == Leave::Enter)
                QTest::keyClick(box, Qt::Key_Return);
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        const int result =
            mv::ButtonMessageDialog(QStringLiteral("Weiterer Therapeut"),
                                    QStringLiteral("Möchten Sie mehr als einen Therapeuten einrichten?"),
                                    QString(), {}, mv::mdtQuestion, captions);
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(texts, captions) << c.name;
        EXPECT_TRUE(stacked) << c.name;
        EXPECT_TRUE(noStandardButtons) << c.name;
    }
}

TEST_F(TaskDialogDisplay, CustomButtonsReplaceStandardButtons)
{
    QStringList shown;
    whenBoxShown([&](QMessageBox *box) {
        shown = look(box).buttons;
        commandLinks(box).at(0)->click();
    });
    mv::ShowMessageDialog(mv::mkInformation, QString(), QStringLiteral("x"), QString(), {}, mv::mdtQuestion,
                          {mv::mbtYes, mv::mbtNo}, {QStringLiteral("Eins")}, false);
    // Yes and No do not have ActionRole, so look would have listed them here if they had been
    // shown beside the custom button.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Eins")});
}

TEST_F(TaskDialogDisplay, VerificationCheckBoxStateIsWrittenBack)
{
    for (const bool initially : {false, true}) {
        // Starts with the opposite of the expected value, so the comparison below fails if the
        // callback has not read the check box.
        bool seenInitially = !initially;
        whenBoxShown([&](QMessageBox *box) {
            ASSERT_NE(box->checkBox(), nullptr);
            EXPECT_EQ(box->checkBox()->text(), "Nicht mehr fragen");
            seenInitially = box->checkBox()->isChecked();
            box->checkBox()->setChecked(!seenInitially);
            box->button(QMessageBox::Yes)->click();
        });
        // Passed in as the first state of the check box and read again as its last. The callback
        // flips the box, so false must come back as true and true as false.
        bool checked = initially;
        const int result = mv::MessageDialogHookEx(mv::mkInformation, QString(), QStringLiteral("Weiter?"),
                                                   QString(), {}, mv::mdtQuestion, {mv::mbtYes, mv::mbtNo},
                                                   {}, QStringLiteral("Nicht mehr fragen"), checked);
        EXPECT_EQ(result, mv::mrYes);
        EXPECT_EQ(seenInitially, initially);
        EXPECT_EQ(checked, !initially);
    }
}

} // namespace
