/*
 * Sets one cursor over all windows of the program through a replaceable object. instance() gives
 * the installed object or else a real one created on first use. setInstance only swaps a pointer,
 * so an installed object must outlive its use or be replaced by null first.
 */
#include "platform/ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace mv {

namespace {

ScreenCursor *g_installed = nullptr;

RealScreenCursor &realCursor()
{
    static RealScreenCursor cursor;
    return cursor;
}

} // namespace

ScreenCursor::~ScreenCursor() = default;

ScreenCursor &ScreenCursor::instance()
{
    return g_installed ? *g_installed : realCursor();
}

void ScreenCursor::setInstance(ScreenCursor *cursor)
{
    g_installed = cursor;
}

Qt::CursorShape RealScreenCursor::cursor() const
{
    return m_shape;
}

void RealScreenCursor::setCursor(Qt::CursorShape shape)
{
    m_shape = shape;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (shape == Qt::ArrowCursor) {
        // Qt stacks override cursors. m_overridden tells whether an entry of ours was pushed, so
        // the arrow pops just that one and a second arrow pops nothing.
        if (m_overridden) {
            QGuiApplication::restoreOverrideCursor();
            m_overridden = false;
        }
    } else if (m_overridden) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        m_overridden = true;
    }
}

void FakeScreenCursor::setCursor(Qt::CursorShape shape)
{
    m_shape = shape;
    m_changes.push_back(shape);
}

} // namespace mv
