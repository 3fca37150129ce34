/*
 * Lays out pages under a strip of tabs, paints the strip through an exchangeable painter and turns
 * clicks into page changes. Control and page point at each other, and insertPage and removePage
 * change both sides together. A change of caption, tab visibility, active page or size ends in
 * layoutPages, which shows the active page, hides the others and asks for a repaint. Tab
 * rectangles are not stored but measured anew for painting and for hit tests, so the two agree.
 * Painters come from a process-wide map of creators keyed by style id.
 */
#include "platform/PageControl.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <map>

namespace mv {

namespace {

struct PainterClass {
    QString name;
    TcxPCPainterCreator creator;
};

// The map is built on first use with the two built-in styles, so registration does not depend on
// static initialisation order. It is sorted by id, so a search by name meets the lowest id first.
std::map<int, PainterClass> &painterClasses()
{
    static std::map<int, PainterClass> classes = {
        {TcxPCTabsPainter::StyleID,
         {QStringLiteral("Tabs"),
          [](TcxPageControl *control) {
              return std::unique_ptr<TcxPCPainter>(new TcxPCTabsPainter(control));
          }}},
        {TcxPCFlatPainter::StyleID,
         {QStringLiteral("Flat"),
          [](TcxPageControl *control) {
              return std::unique_ptr<TcxPCPainter>(new TcxPCFlatPainter(control));
          }}},
    };
    return classes;
}

constexpr int TabTextMargin = 10;
constexpr int StripTop = 2;

QString tabText(const QString &ACaption)
{
    // "&&" stands for one "&"; a single "&" only marks the accelerator.
    QString text = ACaption;
    // Pairs are parked as U+FFFF, which is not a character, so that removing the single "&" leaves
    // them alone: "A&&B &C" ends as "A&B C".
    text.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xFFFF), QLatin1Char('&'));
    return text;
}

void drawCaption(QPainter &ACanvas, const QRect &ARect, const QString &ACaption, const QWidget *AControl)
{
    ACanvas.setPen(AControl->palette().color(QPalette::WindowText));
    ACanvas.setFont(AControl->font());
    // Qt resolves the ampersands itself here, so it gets the raw caption; tabText serves only to
    // measure the width.
    ACanvas.drawText(ARect, Qt::AlignCenter | Qt::TextShowMnemonic, ACaption);
}

} // namespace

// ---- Painter factory --------------------------------------------------------------------------------------

void RegisterPCPainterClass(int AStyleID, const QString &AStyleName, TcxPCPainterCreator ACreator)
{
    // A control that already has a painter of this style keeps it until its next SetStyle.
    painterClasses()[AStyleID] = PainterClass{AStyleName, std::move(ACreator)};
}

void UnregisterPCPainterClass(int AStyleID)
{
    // SetStyle relies on finding the tab style when an id is unknown, so that entry must stay in
    // the map.
    if (AStyleID == TcxPCTabsPainter::StyleID || AStyleID == TcxPCFlatPainter::StyleID)
        return;
    painterClasses().erase(AStyleID);
}

bool PCPainterRegistered(int AStyleID)
{
    return painterClasses().count(AStyleID) > 0;
}

int PCPainterStyleID(const QString &AStyleName)
{
    for (const auto &[id, painterClass] : painterClasses()) {
        if (painterClass.name.compare(AStyleName, Qt::CaseInsensitive) == 0)
            return id;
    }
    return -1;
}

QString PCPainterStyleName(int AStyleID)
{
    const auto it = painterClasses().find(AStyleID);
    return it == painterClasses().end() ? QString() : it->second.name;
}

// ---- Painters ---------------------------------------------------------------------------------------------

TcxPCPainter::TcxPCPainter(TcxPageControl *AControl) : FControl(AControl) {}

TcxPCPainter::~TcxPCPainter() = default;

void TcxPCPainter::PaintTab(QPainter &ACanvas, const QRect &ARect, int APageIndex, bool) const
{
    ACanvas.fillRect(ARect, ColorToQColor(GetTabColor(APageIndex)));
    if (const TcxTabSheet *page = FControl->Pages(APageIndex))
        drawCaption(ACanvas, ARect, page->Caption(), FControl);
}

void TcxPCPainter::RepaintTab(int AVisibleIndex)
{
    const QRect rect = FControl->TabRect(AVisibleIndex);
    // The rectangle is empty for a position outside the strip or while the tabs are hidden; then
    // there is nothing to repaint.
    if (!rect.isEmpty())
        FControl->update(rect);
}

TColor TcxPCTabsPainter::GetTabColor(int) const
{
    return ColorToRGB(clBtnFace);
}

void TcxPCTabsPainter::PaintTab(QPainter &ACanvas, const QRect &ARect, int APageIndex, bool AActive) const
{
    // The base class fills the whole rectangle, so it has to run before the edges are drawn.
    TcxPCPainter::PaintTab(ACanvas, ARect, APageIndex, AActive);
    // A raised tab: light on the left and top, shadow on the right.
    ACanvas.fillRect(QRect(ARect.left(), ARect.top(), ARect.width(), 1), ColorToQColor(clBtnHighlight));
    ACanvas.fillRect(QRect(ARect.left(), ARect.top(), 1, ARect.height()), ColorToQColor(clBtnHighlight));
    // QRect::right() is left + width - 1, so this column is the last one inside the tab.
    ACanvas.fillRect(QRect(ARect.right(), ARect.top(), 1, ARect.height()), ColorToQColor(clBtnShadow));
}

TColor TcxPCFlatPainter::GetTabColor(int APageIndex) const
{
    // Asks the control for its active page instead of using PaintTab's flag, so the colour can
    // also be queried outside painting.
    return ColorToRGB(APageIndex == PageControl()->ActivePageIndex() ? clWindow : clBtnFace);
}

void TcxPCFlatPainter::PaintTab(QPainter &ACanvas, const QRect &ARect, int APageIndex, bool AActive) const
{
    TcxPCPainter::PaintTab(ACanvas, ARect, APageIndex, AActive);
    ACanvas.save();
    ACanvas.setPen(ColorToQColor(clBtnShadow));
    ACanvas.setBrush(Qt::NoBrush);
    // An outline drawn with a one-pixel pen extends one pixel past the rectangle's width and
    // height, hence the reduction.
    ACanvas.drawRect(ARect.adjusted(0, 0, -1, -1));
    ACanvas.restore();
}

// ---- TcxTabSheet ------------------------------------------------------------------------------------------

TcxTabSheet::TcxTabSheet(QWidget *AOwner) : QWidget(AOwner)
{
    setAutoFillBackground(true);
}

TcxTabSheet::~TcxTabSheet()
{
    // The widget is still intact here, so the control can drop it from its list and bring up
    // another page before it is destroyed.
    if (FPageControl)
        FPageControl->removePage(this);
}

void TcxTabSheet::SetCaption(const QString &Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    if (FPageControl)
        FPageControl->layoutPages();
}

void TcxTabSheet::SetTabVisible(bool Value)
{
    if (Value == FTabVisible)
        return;
    FTabVisible = Value;
    if (FPageControl)
        FPageControl->layoutPages();
}

void TcxTabSheet::SetPageControl(TcxPageControl *Value)
{
    if (Value == FPageControl)
        return;
    // The old control is left first, because insertPage overwrites the back pointer through which
    // it is reached.
    if (FPageControl)
        FPageControl->removePage(this);
    if (Value)
        Value->insertPage(this);
}

int TcxTabSheet::PageIndex() const
{
    if (!FPageControl)
        return -1;
    for (int i = 0; i < FPageControl->PageCount(); ++i) {
        if (FPageControl->Pages(i) == this)
            return i;
    }
    return -1;
}

// ---- TcxPageControl ---------------------------------------------------------------------------------------

TcxPageControl::TcxPageControl(QWidget *AOwner) : QWidget(AOwner)
{
    // Creates the first painter, which paintEvent relies on.
    SetStyle(TcxPCTabsPainter::StyleID);
    resize(289, 193);
}

TcxPageControl::~TcxPageControl()
{
    // The pages die with the control as its children; they need not leave it one by one.
    for (TcxTabSheet *page : FPages)
        page->FPageControl = nullptr;
    FPages.clear();
}

TcxTabSheet *TcxPageControl::Pages(int AIndex) const
{
    if (AIndex < 0 || AIndex >= PageCount())
        return nullptr;
    return FPages[size_t(AIndex)];
}

void TcxPageControl::insertPage(TcxTabSheet *APage)
{
    APage->FPageControl = this;
    // Changing the parent hides a widget; layoutPages below shows the page again if it is the
    // active one.
    if (APage->parentWidget() != this)
        APage->setParent(this);
    FPages.push_back(APage);
    if (!FActivePage)
        FActivePage = APage;
    layoutPages();
}

void TcxPageControl::removePage(TcxTabSheet *APage)
{
    // The page goes out of the list before a successor is picked, so the front page cannot be the
    // one that is leaving.
    std::erase(FPages, APage);
    APage->FPageControl = nullptr;
    if (FActivePage == APage)
        FActivePage = FPages.empty() ? nullptr : FPages.front();
    layoutPages();
}

void TcxPageControl::SetActivePage(TcxTabSheet *Value)
{
    // Null passes this test and leaves the control with no page shown.
    if (Value && Value->FPageControl != this)
        return;
    if (Value == FActivePage)
        return;
    FActivePage = Value;
    layoutPages();
}

int TcxPageControl::ActivePageIndex() const
{
    return FActivePage ? FActivePage->PageIndex() : -1;
}

void TcxPageControl::SetActivePageIndex(int Value)
{
    // An index out of range becomes null in Pages and so clears the active page.
    SetActivePage(Pages(Value));
}

void TcxPageControl::SetStyle(int AStyleID)
{
    const auto &classes = painterClasses();
    auto it = classes.find(AStyleID);
    if (it == classes.end())
        it = classes.find(TcxPCTabsPainter::StyleID);
    // Stores the id that was found, so Style() reports the tab style after an unknown id. The
    // painter is rebuilt even for an unchanged id, which picks up a replaced creator.
    FStyle = it->first;
    FPainter = it->second.creator(this);
    update();
}

void TcxPageControl::SetHideTabs(bool Value)
{
    if (Value == FHideTabs)
        return;
    FHideTabs = Value;
    layoutPages();
}

int TcxPageControl::tabHeight() const
{
    return fontMetrics().height() + 8;
}

int TcxPageControl::VisibleTabCount() const
{
    return int(std::count_if(FPages.begin(), FPages.end(),
                             [](const TcxTabSheet *page) { return page->TabVisible(); }));
}

// Counts the visible tabs in front of the page. With three pages and the tab of page 1 hidden,
// page 2 has position 1, and PageIndexOfVisibleTab(1) leads back to 2.
int TcxPageControl::VisibleIndexOfPage(int APageIndex) const
{
    const TcxTabSheet *page = Pages(APageIndex);
    if (!page || !page->TabVisible())
        return -1;
    int visible = 0;
    for (int i = 0; i < APageIndex; ++i) {
        if (FPages[size_t(i)]->TabVisible())
            ++visible;
    }
    return visible;
}

int TcxPageControl::PageIndexOfVisibleTab(int AVisibleIndex) const
{
    int visible = 0;
    for (int i = 0; i < PageCount(); ++i) {
        if (!FPages[size_t(i)]->TabVisible())
            continue;
        if (visible++ == AVisibleIndex)
            return i;
    }
    return -1;
}

QRect TcxPageControl::TabRect(int AVisibleIndex) const
{
    if (FHideTabs || AVisibleIndex < 0)
        return QRect();
    const QFontMetrics metrics = fontMetrics();
    int left = 2;
    int visible = 0;
    for (const TcxTabSheet *page : FPages) {
        if (!page->TabVisible())
            continue;
        // The tabs stand side by side from x = 2: if the first caption measures 30 pixels, its tab
        // is 30 + 2 * 10 = 50 wide and the second starts at 52.
        const int width = metrics.horizontalAdvance(tabText(page->Caption())) + 2 * TabTextMargin;
        if (visible++ == AVisibleIndex)
            return QRect(left, StripTop, width, tabHeight());
        left += width;
    }
    return QRect();
}

int TcxPageControl::PageIndexAt(const QPoint &APos) const
{
    for (int i = 0, count = VisibleTabCount(); i < count; ++i) {
        if (TabRect(i).contains(APos))
            return PageIndexOfVisibleTab(i);
    }
    return -1;
}

QRect TcxPageControl::PageRect() const
{
    if (FHideTabs)
        return rect();
    // With a font height of 16 the tabs are 24 high and the page area starts at 26, which leaves
    // 167 of a height of 193. A control lower than the strip gets height 0, not a negative one.
    const int top = StripTop + tabHeight();
    return QRect(0, top, width(), qMax(0, height() - top));
}

void TcxPageControl::layoutPages()
{
    // With tabs showing, the page is inset by one pixel on each side so that it does not cover the
    // frame paintEvent draws around PageRect.
    const QRect area = FHideTabs ? PageRect() : PageRect().adjusted(1, 1, -1, -1);
    for (TcxTabSheet *page : FPages) {
        if (page == FActivePage) {
            // Only the active page is sized; the others get the current area when they become
            // active.
            page->setGeometry(area);
            page->show();
        } else {
            page->hide();
        }
    }
    update();
}

void TcxPageControl::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    layoutPages();
}

void TcxPageControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorToQColor(clBtnFace));
    if (FHideTabs)
        return;
    // An active page whose tab is hidden matches no position in the loop, so no tab is then
    // painted as active.
    const int active = ActivePageIndex();
    for (int i = 0, count = VisibleTabCount(); i < count; ++i) {
        const int pageIndex = PageIndexOfVisibleTab(i);
        FPainter->PaintTab(painter, TabRect(i), pageIndex, pageIndex == active);
    }
    painter.setPen(ColorToQColor(clBtnShadow));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(PageRect().adjusted(0, 0, -1, -1));
}

void TcxPageControl::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    // A click that a page left unhandled is the page's, not the control's.
    if (FActivePage && FActivePage->isVisible() && FActivePage->geometry().contains(pos)) {
        // Ignoring the event lets Qt pass it on to the control's parent.
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    MouseDown(AEvent->button(), pos);
}

void TcxPageControl::MouseDown(Qt::MouseButton AButton, const QPoint &APos)
{
    if (AButton == Qt::LeftButton) {
        // This is a page index, not a position in the strip, as SetActivePageIndex expects. With
        // hidden tabs the rectangles are empty and no page is found.
        const int pageIndex = PageIndexAt(APos);
        if (pageIndex >= 0)
            SetActivePageIndex(pageIndex);
    } else if (AButton == Qt::RightButton && FPopupMenu) {
        // popup() returns at once instead of waiting for a choice, and it needs screen
        // coordinates.
        FPopupMenu->popup(mapToGlobal(APos));
    }
}

} // namespace mv
