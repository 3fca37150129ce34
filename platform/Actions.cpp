/*
 * Runs standard editing and window commands when a QAction is triggered, and keeps such actions in
 * an ordered list. A trigger goes through execute(), which picks the target, and on to
 * ExecuteTarget(), which does the work and reports whether it was done. Edit commands reach the
 * widget by method name through Qt's meta-object, except deletion, which goes by widget class. The
 * list holds guarded pointers, so an entry turns null when its action is destroyed.
 */
#include "platform/Actions.h"

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace mv {

namespace {

// The invokable method of that name without arguments, when the object has one.
bool invokeIfPresent(QObject *ATarget, const char *AMethod)
{
    const QMetaObject *meta = ATarget->metaObject();
    const QByteArray signature = QByteArray(AMethod) + "()";
    // Looking the method up first turns a widget without it into a plain false; invokeMethod alone
    // would also print a warning. The lookup needs the full signature, so "cut" becomes "cut()".
    if (meta->indexOfMethod(signature.constData()) < 0)
        return false;
    // Direct, so the method has run by the time this returns; true means it was called, not that
    // it changed anything.
    return QMetaObject::invokeMethod(ATarget, AMethod, Qt::DirectConnection);
}

bool deleteSelection(QObject *ATarget)
{
    if (auto *line = qobject_cast<QLineEdit *>(ATarget)) {
        line->del();
        return true;
    }
    if (auto *text = qobject_cast<QTextEdit *>(ATarget)) {
        // textCursor() returns a copy, but the copy edits the same document, so it need not be set
        // back.
        text->textCursor().removeSelectedText();
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(ATarget)) {
        plain->textCursor().removeSelectedText();
        return true;
    }
    return false;
}

} // namespace

TAction::TAction(QObject *AOwner, TStandardActionKind AKind) : QAction(AOwner), FKind(AKind)
{
    connect(this, &QAction::triggered, this, &TAction::execute);
}

void TAction::SetHint(const QString &Value)
{
    FHint = Value;
    setStatusTip(Value);
    // An empty tool tip lets QAction fall back to the caption.
    setToolTip(Value);
}

void TAction::execute()
{
    switch (FKind) {
    case TStandardActionKind::EditCut:
    case TStandardActionKind::EditCopy:
    case TStandardActionKind::EditPaste:
    case TStandardActionKind::EditSelectAll:
    case TStandardActionKind::EditUndo:
    case TStandardActionKind::EditDelete:
        if (QWidget *focus = QApplication::focusWidget())
            ExecuteTarget(focus);
        break;
    default:
        ExecuteTarget(nullptr);
        break;
    }
}

bool TAction::ExecuteTarget(QObject *ATarget)
{
    switch (FKind) {
    case TStandardActionKind::EditCut:
        return ATarget && invokeIfPresent(ATarget, "cut");
    case TStandardActionKind::EditCopy:
        return ATarget && invokeIfPresent(ATarget, "copy");
    case TStandardActionKind::EditPaste:
        return ATarget && invokeIfPresent(ATarget, "paste");
    case TStandardActionKind::EditSelectAll:
        return ATarget && invokeIfPresent(ATarget, "selectAll");
    case TStandardActionKind::EditUndo:
        return ATarget && invokeIfPresent(ATarget, "undo");
    case TStandardActionKind::EditDelete:
        return ATarget && deleteSelection(ATarget);
    case TStandardActionKind::WindowClose: {
        QWidget *window = qobject_cast<QWidget *>(ATarget);
        if (!window)
            window = QApplication::activeWindow();
        // window() climbs from a child widget to its top-level window; close() gives false when
        // that window ignores its close event.
        return window && window->window()->close();
    }
    case TStandardActionKind::WindowMinimizeAll: {
        bool any = false;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                window->showMinimized();
                any = true;
            }
        }
        return any;
    }
    default:
        return false;
    }
}

// ---- TActionList
// --------------------------------------------------------------------------------------------

TActionList::TActionList(QObject *AOwner) : QObject(AOwner) {}

void TActionList::Add(TAction *AAction)
{
    if (AAction)
        FActions.emplace_back(AAction);
}

TAction *TActionList::Actions(int Index) const
{
    // Count() includes entries whose action is gone, so indexes stay put when an action is
    // destroyed.
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FActions[size_t(Index)];
}

TAction *TActionList::FindAction(const QString &AName) const
{
    for (const QPointer<TAction> &action : FActions) {
        if (action && action->objectName().compare(AName, Qt::CaseInsensitive) == 0)
            return action;
    }
    return nullptr;
}

} // namespace mv
