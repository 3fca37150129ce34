#pragma once
// The page control of the control suite: pages (tab sheets) with captions, a strip of tabs for the pages
// whose tab is visible, one page shown at a time. Tabs are drawn by a painter chosen by style; painters are
// registered by style id and name in one factory, which always knows the tab style and the flat style.
// User-interface thread only.
#include "platform/Graphics.h"

#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

class TcxPageControl;

class TcxTabSheet : public QWidget {
    Q_OBJECT

public:
    explicit TcxTabSheet(QWidget *AOwner = nullptr);
    // Leaves its page control.
    ~TcxTabSheet() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value);
    // A page whose tab is hidden stays a page; it has no tab in the strip.
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool Value);
    TcxPageControl *PageControl() const { return FPageControl; }
    // Appends the page to the control (null takes it out).
    void SetPageControl(TcxPageControl *Value);
    // The position among the control's pages; -1 without a control.
    int PageIndex() const;

private:
    friend class TcxPageControl;
    QString FCaption;
    bool FTabVisible = true;
    QPointer<TcxPageControl> FPageControl;
};

// Draws the tabs of one page control.
class TcxPCPainter {
public:
    explicit TcxPCPainter(TcxPageControl *AControl);
    virtual ~TcxPCPainter();
    TcxPCPainter(const TcxPCPainter &) = delete;
    TcxPCPainter &operator=(const TcxPCPainter &) = delete;

    TcxPageControl *PageControl() const { return FControl; }
    // The colour of the page's tab (a plain colour).
    virtual TColor GetTabColor(int APageIndex) const = 0;
    // Draws the page's tab into ARect.
    virtual void PaintTab(QPainter &ACanvas, const QRect &ARect, int APageIndex, bool AActive) const;
    // Repaints the tab at that position among the visible tabs.
    void RepaintTab(int AVisibleIndex);

private:
    TcxPageControl *FControl;
};

// Raised tabs: every tab in the button face colour.
class TcxPCTabsPainter : public TcxPCPainter {
public:
    static constexpr int StyleID = 1;
    using TcxPCPainter::TcxPCPainter;
    TColor GetTabColor(int APageIndex) const override;
    void PaintTab(QPainter &ACanvas, const QRect &ARect, int APageIndex, bool AActive) const override;
};

// Flat tabs: the active tab in the window colour, the others in the button face colour.
class TcxPCFlatPainter : public TcxPCPainter {
public:
    static constexpr int StyleID = 2;
    using TcxPCPainter::TcxPCPainter;
    TColor GetTabColor(int APageIndex) const override;
    void PaintTab(QPainter &ACanvas, const QRect &ARect, int APageIndex, bool AActive) const override;
};

using TcxPCPainterCreator = std::function<std::unique_ptr<TcxPCPainter>(TcxPageControl *AControl)>;

// Adds (or replaces) the painter of a style id under a style name.
void RegisterPCPainterClass(int AStyleID, const QString &AStyleName, TcxPCPainterCreator ACreator);
// Removes a registered style; the two built-in styles stay.
void UnregisterPCPainterClass(int AStyleID);
bool PCPainterRegistered(int AStyleID);
// The style id of that name (ignoring case); -1 for none.
int PCPainterStyleID(const QString &AStyleName);
// The name of a style id; empty for none.
QString PCPainterStyleName(int AStyleID);

class TcxPageControl : public QWidget {
    Q_OBJECT

public:
    // The tab style, no pages.
    explicit TcxPageControl(QWidget *AOwner = nullptr);
    ~TcxPageControl() override;

    int PageCount() const { return int(FPages.size()); }
    // Null outside 0..PageCount-1.
    TcxTabSheet *Pages(int AIndex) const;
    TcxTabSheet *ActivePage() const { return FActivePage; }
    // Shows that page (one of this control's; others are ignored).
    void SetActivePage(TcxTabSheet *Value);
    // -1 without an active page.
    int ActivePageIndex() const;
    void SetActivePageIndex(int Value);

    // The painter style; an id that no painter is registered for gives the tab style.
    int Style() const { return FStyle; }
    void SetStyle(int AStyleID);
    TcxPCPainter *Painter() const { return FPainter.get(); }

    // Without tabs only the active page shows.
    bool HideTabs() const { return FHideTabs; }
    void SetHideTabs(bool Value);
    // The control's own context menu (not owned).
    QMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu *Value) { FPopupMenu = Value; }

    // ---- Tabs
    int VisibleTabCount() const;
    // The position of the page's tab among the visible tabs; -1 when its tab is hidden.
    int VisibleIndexOfPage(int APageIndex) const;
    // The page of the tab at that position; -1 outside.
    int PageIndexOfVisibleTab(int AVisibleIndex) const;
    // The rectangle of a visible tab; empty outside or with hidden tabs.
    QRect TabRect(int AVisibleIndex) const;
    // The page of the tab at a client position; -1 for none.
    int PageIndexAt(const QPoint &APos) const;
    // Where the pages are shown.
    QRect PageRect() const;

protected:
    // A mouse button went down on the control itself (not on a page): the left button on a tab shows its
    // page, the right button pops up the control's own menu.
    virtual void MouseDown(Qt::MouseButton AButton, const QPoint &APos);

    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    friend class TcxTabSheet;
    void insertPage(TcxTabSheet *APage);
    void removePage(TcxTabSheet *APage);
    void layoutPages();
    int tabHeight() const;

    std::vector<TcxTabSheet *> FPages;
    QPointer<TcxTabSheet> FActivePage;
    int FStyle = TcxPCTabsPainter::StyleID;
    std::unique_ptr<TcxPCPainter> FPainter;
    bool FHideTabs = false;
    QPointer<QMenu> FPopupMenu;
};

} // namespace mv
