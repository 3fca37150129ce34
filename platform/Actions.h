#pragma once
// The platform's actions: a QAction with a category and a hint (TAction), the standard actions of the
// edit, help, window and list families, and the action list that holds actions and their images.
//
// A standard action does its job when it is triggered: the edit actions work on the widget that has the
// focus (cut, copy, paste, select all, undo, delete of the selection) when that widget offers the
// operation; "window close" closes the active window and "minimise all" minimises every top-level window.
// The help, cascade/tile/arrange and list actions have nothing to work on here and do nothing.
// User-interface thread only.
#include "platform/ImageList.h"

#include <QAction>
#include <QPointer>
#include <QString>

#include <vector>

namespace mv {

enum class TStandardActionKind {
    Custom,
    EditCut,
    EditCopy,
    EditPaste,
    EditSelectAll,
    EditUndo,
    EditDelete,
    HelpContents,
    HelpTopicSearch,
    HelpOnHelp,
    HelpContextAction,
    WindowClose,
    WindowCascade,
    WindowTileHorizontal,
    WindowTileVertical,
    WindowMinimizeAll,
    WindowArrange,
    ListControlCopySelection,
    ListControlDeleteSelection,
    ListControlSelectAll,
    ListControlClearSelection,
    ListControlMoveSelection,
    StaticListAction,
    VirtualListAction,
};

class TAction : public QAction {
    Q_OBJECT

public:
    explicit TAction(QObject *AOwner = nullptr, TStandardActionKind AKind = TStandardActionKind::Custom);

    TStandardActionKind Kind() const { return FKind; }
    QString Category() const { return FCategory; }
    void SetCategory(const QString &Value) { FCategory = Value; }
    // The caption is the action's text.
    QString Caption() const { return text(); }
    void SetCaption(const QString &Value) { setText(Value); }
    // Also the status tip; QAction's tool tip falls back to the caption, the hint does not.
    QString Hint() const { return FHint; }
    void SetHint(const QString &Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }

    // Does the standard job on the given target (for the edit actions a widget) instead of the focus
    // widget; false when the target offers nothing for this kind.
    bool ExecuteTarget(QObject *ATarget);

private:
    void execute();

    TStandardActionKind FKind;
    QString FCategory;
    QString FHint;
    int FImageIndex = -1;
};

// An ordered list of actions with a shared image list; the list does not own its actions (their owner
// does).
class TActionList : public QObject {
    Q_OBJECT

public:
    explicit TActionList(QObject *AOwner = nullptr);

    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *Value) { FImages = Value; }

    void Add(TAction *AAction);
    int Count() const { return int(FActions.size()); }
    // Null out of range or when that action is gone.
    TAction *Actions(int Index) const;
    // The action of that object name (ignoring case), or null.
    TAction *FindAction(const QString &AName) const;

private:
    QPointer<TImageList> FImages;
    std::vector<QPointer<TAction>> FActions;
};

} // namespace mv
