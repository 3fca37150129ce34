/*
 * Keeps one tint per page position and lets two registered painters mix it into the tab colour.
 * Marking a page as holding data is no separate flag: it stores the data colour as the page's
 * tint, and the query compares the two again. A changed tint asks the current painter to repaint
 * that tab, which comes back through GetTabColor to read the stored value. The page menu uses the
 * same state for its check marks and finds its page again through the index in each item's name.
 * The painters must be registered before a control can select them by style.
 */
#include "forms/uColPgControl.h"

#include "base/mvuStrUtils.h"

#include <QAction>
#include <QMenu>

namespace mv {

namespace {

const QString PageMenuItemPrefix = QStringLiteral("CPCxx");

// The cast gives null for a page control of another class, so the painters also work there and
// leave the base colour as it is.
TColor tintedTabColor(const TcxPCPainter &APainter, int APageIndex, TColor APainterColor)
{
    const auto *control = qobject_cast<const TColoredPageControl *>(APainter.PageControl());
    if (!control)
        return APainterColor;
    const TColor tint = control->GetTabColor(APageIndex);
    if (tint == clDefault)
        return APainterColor;
    return MorphTabColor(APainterColor, tint, control->DataColorMorphGrade());
}

} // namespace

TColor MorphTabColor(TColor APainterColor, TColor ATint, int AGrade)
{
    // ColorToRGB comes first because system colour constants carry an index, not channel bytes,
    // and could not be mixed.
    const auto painter = uint32_t(ColorToRGB(APainterColor));
    const auto tint = uint32_t(ColorToRGB(ATint));
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int p = int((painter >> shift) & 0xFF);
        const int t = int((tint >> shift) & 0xFF);
        // A white tab with a red tint at grade 8 gets 92 * 255 / 100 = 234 plus 8 * 255 / 100 =
        // 20, so 254 in the red byte, and 234 + 0 in the other two. AGrade belongs in 0 .. 100;
        // the mask below cuts a larger sum, it does not clamp it.
        const int mixed = (100 - AGrade) * p / 100 + AGrade * t / 100;
        result |= (uint32_t(mixed) & 0xFF) << shift;
    }
    return TColor(result);
}

TColor TColoredPageControlPainter::GetTabColor(int APageIndex) const
{
    return tintedTabColor(*this, APageIndex, TcxPCTabsPainter::GetTabColor(APageIndex));
}

TColor TColoredPageControlFlatPainter::GetTabColor(int APageIndex) const
{
    return tintedTabColor(*this, APageIndex, TcxPCFlatPainter::GetTabColor(APageIndex));
}

// ---- TColoredPageControl
// ------------------------------------------------------------------------------------

TColoredPageControl::TColoredPageControl(QWidget *AOwner) : TcxPageControl(AOwner), FPageMenu(new QMenu)
{
    FTabColors.fill(clDefault);
}

// Defined here, where QMenu is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
TColoredPageControl::~TColoredPageControl() = default;

void TColoredPageControl::SetDataColorMorphGrade(int Value)
{
    FDataColorMorphGrade = Value;
    update();
}

TColor TColoredPageControl::GetTabColor(int AIndex) const
{
    if (AIndex < 0 || AIndex >= TabColorCount)
        return clDefault;
    return FTabColors[size_t(AIndex)];
}

void TColoredPageControl::SetTabColor(int AIndex, TColor AColor)
{
    if (AIndex < 0 || AIndex >= TabColorCount || FTabColors[size_t(AIndex)] == AColor)
        return;
    // Stored before the repaint, since the painter reads the colour back from here. The colour
    // belongs to the position, not to the page object.
    FTabColors[size_t(AIndex)] = AColor;
    const TcxTabSheet *page = Pages(AIndex);
    if (page && page->TabVisible() && Painter())
        Painter()->RepaintTab(VisibleIndexOfPage(AIndex));
}

void TColoredPageControl::SetHasData(int AIndex, bool AValue)
{
    SetTabColor(AIndex, AValue ? FDataColor : clDefault);
}

bool TColoredPageControl::GetHasData(int AIndex)
{
    // After SetDataColor, a tab tinted with the former colour no longer counts as holding data.
    return GetTabColor(AIndex) == FDataColor;
}

TcxTabSheet *TColoredPageControl::FindPage(const QString &AName)
{
    for (int i = 0; i < PageCount(); ++i) {
        if (Pages(i)->objectName().compare(AName, Qt::CaseInsensitive) == 0)
            return Pages(i);
    }
    return nullptr;
}

TcxTabSheet *TColoredPageControl::FindPageByCaption(const QString &ACaption)
{
    for (int i = 0; i < PageCount(); ++i) {
        if (Pages(i)->Caption().compare(ACaption, Qt::CaseInsensitive) == 0)
            return Pages(i);
    }
    return nullptr;
}

TcxTabSheet *TColoredPageControl::CreatePage(const QString &ACaption, const QString &AName, int)
{
    auto *page = new TcxTabSheet(this);
    page->SetPageControl(this);
    // FindPage compares with this transliterated name, not with the AName passed in.
    if (!AName.isEmpty())
        page->setObjectName(TransliterateToName(AName));
    page->SetCaption(ACaption);
    return page;
}

int TColoredPageControl::GetPageIndex(QWidget *AControl)
{
    for (int i = 0; i < PageCount(); ++i) {
        // Only the page itself matches; for a control placed on a page use FindTabSheet.
        if (Pages(i) == AControl)
            return i;
    }
    return -1;
}

TcxTabSheet *TColoredPageControl::FindTabSheet(QWidget *AControl)
{
    for (QWidget *parent = AControl ? AControl->parentWidget() : nullptr; parent;
         parent = parent->parentWidget()) {
        auto *page = qobject_cast<TcxTabSheet *>(parent);
        // The owner check passes over the pages of a page control nested inside this one.
        if (page && page->PageControl() == this)
            return page;
    }
    return nullptr;
}

void TColoredPageControl::rebuildPageMenu()
{
    FPageMenu->clear();
    for (int i = 0; i < PageCount(); ++i) {
        const TcxTabSheet *page = Pages(i);
        if (!page->TabVisible())
            continue;
        QAction *item = FPageMenu->addAction(page->Caption());
        // The name carries the page index, not the menu position: with page 0 hidden, the first
        // item is "CPCxx1".
        item->setObjectName(PageMenuItemPrefix + QString::number(i));
        item->setCheckable(true);
        item->setChecked(GetHasData(i));
        item->setEnabled(true);
        const QString name = item->objectName();
        connect(item, &QAction::triggered, this, [this, name] { pageMenuItemClick(name); });
    }
}

void TColoredPageControl::pageMenuItemClick(const QString &AItemName)
{
    bool ok = false;
    // "CPCxx12" gives 12; a rest that is no number leaves the active page alone.
    const int index = AItemName.mid(PageMenuItemPrefix.size()).toInt(&ok);
    if (ok)
        SetActivePageIndex(index);
}

void TColoredPageControl::MouseDown(Qt::MouseButton AButton, const QPoint &APos)
{
    // Rebuilt before the base handling, so that PageMenu() is already current while that runs.
    if (AButton == Qt::RightButton)
        rebuildPageMenu();
    TcxPageControl::MouseDown(AButton, APos);
    if (AButton == Qt::RightButton && !PopupMenu())
        FPageMenu->popup(mapToGlobal(APos));
}

// ---- Module ---------------------------------------------------------------------------------------------

void startColPgControl()
{
    RegisterPCPainterClass(TColoredPageControlPainter::StyleID, TColoredPageControlPainter::StyleName(),
                           [](TcxPageControl *control) {
                               return std::unique_ptr<TcxPCPainter>(new TColoredPageControlPainter(control));
                           });
    RegisterPCPainterClass(TColoredPageControlFlatPainter::StyleID,
                           TColoredPageControlFlatPainter::StyleName(), [](TcxPageControl *control) {
                               return std::unique_ptr<TcxPCPainter>(
                                   new TColoredPageControlFlatPainter(control));
                           });
}

void finishColPgControl()
{
    UnregisterPCPainterClass(TColoredPageControlFlatPainter::StyleID);
    UnregisterPCPainterClass(TColoredPageControlPainter::StyleID);
}

} // namespace mv
