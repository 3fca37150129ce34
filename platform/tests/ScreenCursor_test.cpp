/*
 * Checks that the real screen cursor maps onto at most one entry of Qt's override cursor stack,
 * and that a fake can take its place without touching that stack. The stack belongs to the whole
 * application, so each test has to leave it empty and the real instance installed for the next
 * one.
 */
#include "platform/ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

Qt::CursorShape overrideShape()
{
    // No override also reads as an arrow here, so tests that must tell the two apart ask for a
    // null overrideCursor instead.
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

int overrideDepth()
{
    // Counts the override levels by taking them off, then puts them back.
    std::vector<Qt::CursorShape> shapes;
    while (const QCursor *cursor = QGuiApplication::overrideCursor()) {
        // The shape is copied first because restoring removes the cursor that the pointer refers
        // to.
        shapes.push_back(cursor->shape());
        QGuiApplication::restoreOverrideCursor();
    }
    // Shapes were collected from the top down, so they go back in reverse: a stack of wait below
    // cross is read as cross, wait and set again as wait, cross.
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        QGuiApplication::setOverrideCursor(QCursor(*it));
    return int(shapes.size());
}

TEST(ScreenCursor, RealCursorKeepsOneOverrideOfItsOwn)
{
    mv::RealScreenCursor screen;
    ASSERT_EQ(overrideDepth(), 0);

    screen.setCursor(Qt::WaitCursor);
    EXPECT_EQ(screen.cursor(), Qt::WaitCursor);
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    screen.setCursor(Qt::CrossCursor);
    EXPECT_EQ(overrideShape(), Qt::CrossCursor);
    EXPECT_EQ(overrideDepth(), 1);

    // The arrow stands for no override at all, so it takes the entry off rather than setting an
    // arrow over it.
    screen.setCursor(Qt::ArrowCursor);
    EXPECT_EQ(screen.cursor(), Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    screen.setCursor(Qt::ArrowCursor);
    EXPECT_EQ(overrideDepth(), 0);
}

TEST(ScreenCursor, InstalledFakeReplacesTheRealOne)
{
    mv::FakeScreenCursor fake;
    mv::ScreenCursor::setInstance(&fake);
    mv::ScreenCursor::instance().setCursor(Qt::BusyCursor);
    EXPECT_EQ(fake.cursor(), Qt::BusyCursor);
    EXPECT_EQ(fake.changes(), std::vector<Qt::CursorShape>{Qt::BusyCursor});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The fake lives on this test's stack, so it must be uninstalled before the test ends.
    mv::ScreenCursor::setInstance(nullptr);
    EXPECT_NE(&mv::ScreenCursor::instance(), &fake);
}

} // namespace
