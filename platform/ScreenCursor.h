#pragma once
// The screen cursor: the one cursor shown over every window of the program, as a small interface so
// that tests can watch it. Qt::ArrowCursor is the default cursor (no override shown).
// The real one works through the application's override cursor and keeps at most one override of its
// own; without a GUI application it only remembers the value.
#include <Qt>

#include <vector>

namespace mv {

class ScreenCursor {
public:
    virtual ~ScreenCursor();
    virtual Qt::CursorShape cursor() const = 0;
    virtual void setCursor(Qt::CursorShape shape) = 0;

    // The screen cursor in use: the real one unless a test installed another.
    static ScreenCursor &instance();
    // Installs a screen cursor (not owned); null installs the real one again.
    static void setInstance(ScreenCursor *cursor);
};

// Over the application's override cursor.
class RealScreenCursor : public ScreenCursor {
public:
    Qt::CursorShape cursor() const override;
    void setCursor(Qt::CursorShape shape) override;

private:
    Qt::CursorShape m_shape = Qt::ArrowCursor;
    bool m_overridden = false;
};

// For tests: keeps the value and records every change.
class FakeScreenCursor : public ScreenCursor {
public:
    Qt::CursorShape cursor() const override { return m_shape; }
    void setCursor(Qt::CursorShape shape) override;

    const std::vector<Qt::CursorShape> &changes() const { return m_changes; }
    void clearChanges() { m_changes.clear(); }

private:
    Qt::CursorShape m_shape = Qt::ArrowCursor;
    std::vector<Qt::CursorShape> m_changes;
};

} // namespace mv
