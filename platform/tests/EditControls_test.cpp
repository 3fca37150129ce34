// The edit stand-ins: validation handlers with their error mark, and the date edit that may be empty.
#include "platform/EditControls.h"

#include "platform/testing/TestSupport.h"

#include <QAction>
#include <QCalendarWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace mv {
namespace {

// What the user sees: the line edit's own button for the mark, not the flag of its action.
QToolButton *markButton(const QLineEdit &edit)
{
    const QList<QToolButton *> buttons = edit.findChildren<QToolButton *>();
    return buttons.size() == 1 ? buttons.first() : nullptr;
}

bool markShown(const QLineEdit &edit)
{
    const QToolButton *button = markButton(edit);
    return button && button->isVisible();
}

TEST(EditValidation, MarksTheEditWhileTheTextIsInvalid)
{
    QWidget form;
    QLineEdit &edit = *new QLineEdit(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(validateEdit(&edit)); // no handler
    EXPECT_FALSE(hasEditValidationHandler(&edit));

    setEditValidationHandler(&edit, [](const QString &text, QString &error) {
        if (text.size() >= 3)
            return true;
        error = QStringLiteral("Zu kurz.");
        return false;
    });
    EXPECT_TRUE(hasEditValidationHandler(&edit));
    EXPECT_TRUE(markShown(edit)); // checked at once
    EXPECT_EQ(markButton(edit)->toolTip(), QStringLiteral("Zu kurz."));
    EXPECT_EQ(editValidationError(&edit), QStringLiteral("Zu kurz."));
    EXPECT_FALSE(validateEdit(&edit));

    edit.setText(QStringLiteral("abc"));
    EXPECT_FALSE(markShown(edit));
    EXPECT_TRUE(editValidationError(&edit).isEmpty());
    EXPECT_TRUE(validateEdit(&edit));

    edit.setText(QStringLiteral("a"));
    EXPECT_TRUE(markShown(edit));
    QTest::qWait(20);
    EXPECT_TRUE(markShown(edit));

    setEditValidationHandler(&edit, {});
    EXPECT_FALSE(hasEditValidationHandler(&edit));
    EXPECT_FALSE(markShown(edit));
    EXPECT_TRUE(validateEdit(&edit));
}

// A text that is valid when the handler is set shows no mark, also once the window has been laid out and
// painted; a mark without an error has no tooltip to explain it.
TEST(EditValidation, ValidTextShowsNoMarkFromTheStart)
{
    for (const char *text : {"", "abc"}) {
        SCOPED_TRACE(text);
        QWidget form;
        auto *edit = new QLineEdit(QString::fromUtf8(text), &form);
        const auto optional = [](const QString &value, QString &error) {
            if (value.isEmpty() || value.size() >= 3)
                return true;
            error = QStringLiteral("Zu kurz.");
            return false;
        };
        setEditValidationHandler(edit, optional);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(20);
        ASSERT_NE(markButton(*edit), nullptr);
        EXPECT_FALSE(markShown(*edit));

        edit->setText(QStringLiteral("a"));
        EXPECT_TRUE(markShown(*edit));
        edit->setText(QString::fromUtf8(text));
        QTest::qWait(20);
        EXPECT_FALSE(markShown(*edit));
    }
}

// An edit that goes while its handler is set (a form closing) takes the validator along; the validator
// then meets an edit of which only the QWidget part is left (the sanitizer run checks that it keeps to it).
TEST(EditValidation, EditThatGoesTakesItsValidatorAlong)
{
    QWidget form;
    auto *edit = new QLineEdit(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    setEditValidationHandler(edit, [](const QString &, QString &error) {
        error = QStringLiteral("Immer falsch.");
        return false;
    });
    ASSERT_TRUE(markShown(*edit));
    QPointer<QObject> validator =
        edit->findChild<QObject *>(QStringLiteral("mvEditValidator"), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(validator.isNull());
    delete edit;
    EXPECT_TRUE(validator.isNull());
    EXPECT_TRUE(form.findChildren<QAction *>().isEmpty());
}

class DateEditTest : public testing::GermanSettingsTest {};

TEST_F(DateEditTest, ValueFromTextOrNull)
{
    DateEdit edit;
    EXPECT_TRUE(edit.value().isNull());
    EXPECT_EQ(edit.date(), 0.0);

    edit.setValue(Variant::fromDate(EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)));
    EXPECT_EQ(edit.text(), QStringLiteral("05.03.2024"));
    EXPECT_EQ(edit.date(), EncodeDate(2024, 3, 5)); // no time of day

    // Typed text counts before the edit is left.
    edit.setText(QStringLiteral("7.4.24"));
    EXPECT_EQ(edit.date(), EncodeDate(2024, 4, 7));
    // Text that is no date gives the last valid value.
    edit.setText(QStringLiteral("morgen"));
    EXPECT_EQ(edit.date(), EncodeDate(2024, 3, 5));
    edit.setText(QStringLiteral("  "));
    EXPECT_TRUE(edit.value().isNull());
    edit.setValue(Variant::null());
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST_F(DateEditTest, LeavingTheEditShowsTheDateOrGivesTheOldOneBack)
{
    QWidget window;
    auto *edit = new DateEdit(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy changed(edit, &DateEdit::valueChanged);

    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("1.2.24"));
    other->setFocus();
    EXPECT_EQ(edit->text(), QStringLiteral("01.02.2024"));
    EXPECT_EQ(changed.count(), 1);

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("31.02.2024"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("01.02.2024"));
    EXPECT_EQ(edit->date(), EncodeDate(2024, 2, 1));
    EXPECT_EQ(changed.count(), 1);

    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    other->setFocus();
    EXPECT_TRUE(edit->value().isNull());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(DateEditTest, CalendarChoosesTheDate)
{
    DateEdit edit;
    edit.show();
    edit.setValue(Variant::fromDate(EncodeDate(2024, 6, 10)));
    edit.showCalendar();
    ASSERT_TRUE(edit.calendar());
    EXPECT_EQ(edit.calendar()->selectedDate(), QDate(2024, 6, 10));
    emit edit.calendar()->clicked(QDate(2024, 6, 21));
    EXPECT_EQ(edit.text(), QStringLiteral("21.06.2024"));
    EXPECT_FALSE(edit.calendar()->isVisible());
}

} // namespace
} // namespace mv
