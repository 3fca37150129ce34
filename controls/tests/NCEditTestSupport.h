#pragma once
// Test helper of the typed edit's tests: a form with the edit under test and a second edit that takes the
// focus away, and the colours of the palette.
#include "controls/cNCEdit.h"

#include "forms/mvuColorSystem.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace mv::testing {

inline TColor paletteColor(TApplicationColor role)
{
    return AppColorPalette()->GetColor(role)->BackColor();
}

// A form with the edit under test and a second edit that takes the focus away.
class EditFormTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&form);
        edit = new TCustomNCEdit(&form);
        edit->setObjectName(QStringLiteral("edtTest"));
        other = new QLineEdit(&form);
        layout->addWidget(edit);
        layout->addWidget(other);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        other->setFocus();
    }

    void enter()
    {
        edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(edit->hasFocus());
    }
    void leave()
    {
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void type(const QString &text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Text beyond ASCII, which the key simulation cannot type, arrives as an input method commits it.
    void commit(const QString &text)
    {
        edit->selectAll();
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(edit, &event);
    }

    QWidget form;
    TCustomNCEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

} // namespace mv::testing
