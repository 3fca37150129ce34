/*
 * Checks the small message window: its texts and fixed geometry, the keys that close it, and a
 * modal run that ends by a click on its button.
 */
#include "controls/fValidateSingleForm.h"

#include "forms/mvcSpeedButton.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace mv;

TEST(ValidateSingleForm, ShowsTheMessageInAFixedWindow)
{
    // 24 characters taken 12 times give 288, too long for one line of the 327 pixel wide label;
    // the window and label sizes checked below must hold for such a wrapped text too.
    const QString text = QStringLiteral("Die Eingabe ist falsch. ").repeated(12);
    TValidateSingleForm form(nullptr, text);
    EXPECT_EQ(form.Caption(), QStringLiteral("Ungültiger Feldinhalt"));
    EXPECT_EQ(form.lblInfo()->Caption(), text);
    EXPECT_TRUE(form.lblInfo()->wordWrap());
    EXPECT_EQ(form.lblInfo()->RelativeFontSize(), 130);
    EXPECT_EQ(form.cmdOk()->text(), QStringLiteral("Ok"));
    EXPECT_TRUE(form.cmdOk()->isDefault());
    form.show();
    EXPECT_EQ(form.size(), QSize(407, 135));
    EXPECT_EQ(form.lblInfo()->geometry(), QRect(72, 8, 327, 73));
}

TEST(ValidateSingleForm, EnterAndEscapeBothClose)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        TValidateSingleForm form(nullptr, QStringLiteral("Nachricht"));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.cmdOk()->setFocus();
        QTest::keyClick(form.cmdOk(), key);
        EXPECT_FALSE(form.isVisible()) << key;
    }
}

TEST(ValidateSingleForm, ShowModalReturnsOnceClosed)
{
    TValidateSingleForm form(nullptr, QStringLiteral("Nachricht"));
    // Queued before ShowModal blocks; the timer fires once the modal loop handles events, and
    // without this click nothing would end that loop.
    QTimer::singleShot(0, form.cmdOk(), [&] { form.cmdOk()->click(); });
    EXPECT_EQ(form.ShowModal(), 1);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
