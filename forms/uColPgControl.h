#pragma once
// TColoredPageControl: a page control whose tabs can be tinted per page (DataColor marks the pages that
// hold data), with a right-click menu of the visible pages, and the two tab painters that mix the tint
// into their own tab colour: "QeskTabs" (style 801) and "QeskFlat" (style 802), registered at start-up.
#include "platform/PageControl.h"
#include "platform/rtl/Interface.h"

#include <QString>

#include <array>
#include <memory>

class QMenu;

namespace mv {

// A control that holds pages.
class ImvPagedControl : public virtual IInterface {
public:
    virtual TcxTabSheet *FindPage(const QString &AName) = 0;
    virtual TcxTabSheet *FindPageByCaption(const QString &ACaption) = 0;
    virtual TcxTabSheet *CreatePage(const QString &ACaption, const QString &AName, int AInsertPos) = 0;
    virtual int GetPageCount() = 0;
    virtual TcxTabSheet *GetPage(int AIndex) = 0;
    virtual void SetHasData(int AIndex, bool AValue) = 0;
    virtual bool GetHasData(int AIndex) = 0;
    virtual int GetPageIndex(QWidget *AControl) = 0;
    virtual TcxTabSheet *FindTabSheet(QWidget *AControl) = 0;
    virtual int GetActivePageIndex() = 0;
};

class TColoredPageControl : public TcxPageControl, public ImvPagedControl {
    Q_OBJECT

public:
    // Tab colours exist for the page indexes 0 .. TabColorCount - 1.
    static constexpr int TabColorCount = 256;

    // Every tab colour clDefault (no tint), DataColor clRed, DataColorMorphGrade 8, an empty page menu.
    explicit TColoredPageControl(QWidget *AOwner = nullptr);
    ~TColoredPageControl() override;

    // The tint that marks a page as holding data. Tabs tinted already keep their colour.
    TColor DataColor() const { return FDataColor; }
    void SetDataColor(TColor Value) { FDataColor = Value; }
    // The percentage of the tint in a tinted tab's colour; repaints.
    int DataColorMorphGrade() const { return FDataColorMorphGrade; }
    void SetDataColorMorphGrade(int Value);

    // clDefault outside 0 .. TabColorCount - 1.
    TColor GetTabColor(int AIndex) const;
    // Stores a different colour (ignored outside the range) and repaints the page's tab when it is visible.
    void SetTabColor(int AIndex, TColor AColor);

    // The menu of the visible pages, rebuilt on every right click; items are named "CPCxx" + page index.
    QMenu *PageMenu() const { return FPageMenu.get(); }

    // ---- ImvPagedControl
    // The first page whose name equals AName ignoring case; null for none.
    TcxTabSheet *FindPage(const QString &AName) override;
    // The first page whose caption equals ACaption ignoring case; null for none.
    TcxTabSheet *FindPageByCaption(const QString &ACaption) override;
    // A new page appended to this control (AInsertPos is not used), named after AName by the
    // caption-to-name transliteration when AName is not empty, with ACaption.
    TcxTabSheet *CreatePage(const QString &ACaption, const QString &AName, int AInsertPos) override;
    int GetPageCount() override { return PageCount(); }
    TcxTabSheet *GetPage(int AIndex) override { return Pages(AIndex); }
    // The tab colour becomes DataColor, or clDefault.
    void SetHasData(int AIndex, bool AValue) override;
    // Whether the tab colour equals DataColor now.
    bool GetHasData(int AIndex) override;
    // The position of AControl among the pages; -1 when it is none of them.
    int GetPageIndex(QWidget *AControl) override;
    // The first parent of AControl (from its parent up) that is one of this control's pages; null for none.
    TcxTabSheet *FindTabSheet(QWidget *AControl) override;
    int GetActivePageIndex() override { return ActivePageIndex(); }

protected:
    // The right button rebuilds the page menu; after the base handling it pops up at the click unless the
    // control has a menu of its own.
    void MouseDown(Qt::MouseButton AButton, const QPoint &APos) override;

private:
    void rebuildPageMenu();
    void pageMenuItemClick(const QString &AItemName);

    std::array<TColor, TabColorCount> FTabColors;
    TColor FDataColor = clRed;
    int FDataColorMorphGrade = 8;
    std::unique_ptr<QMenu> FPageMenu;
};

// Byte by byte over the four bytes of the two plain colours: (100 - AGrade) x painter byte / 100 +
// AGrade x tint byte / 100, each product divided on its own.
TColor MorphTabColor(TColor APainterColor, TColor ATint, int AGrade);

// The tab colour of both painters: the base painter's, mixed with the page's tint when the control is a
// TColoredPageControl and the page has one.
class TColoredPageControlPainter : public TcxPCTabsPainter {
public:
    static constexpr int StyleID = 801;
    static QString StyleName() { return QStringLiteral("QeskTabs"); }
    using TcxPCTabsPainter::TcxPCTabsPainter;
    TColor GetTabColor(int APageIndex) const override;
};

class TColoredPageControlFlatPainter : public TcxPCFlatPainter {
public:
    static constexpr int StyleID = 802;
    static QString StyleName() { return QStringLiteral("QeskFlat"); }
    using TcxPCFlatPainter::TcxPCFlatPainter;
    TColor GetTabColor(int APageIndex) const override;
};

// Registers the two painters; the finalisation removes them.
void startColPgControl();
void finishColPgControl();

} // namespace mv
