/*
 * Builds a frameless progress window in code and keeps it up to date while the calling code is
 * busy on the same thread. Text goes through ShowInfo, which repaints the label at once and can
 * also process pending events; DoShowInfo and DoStatus adapt the text and the bar to callback
 * signatures. SetColorScheme reads two colours from a skin, stores them in the base form and hands
 * them to the labels and the border. ShowProgressMessage fills the window before showing it and
 * returns it to the caller.
 */
#include "forms/mvfProgressMessageNewForm.h"

#include "platform/ProgressBar.h"
#include "platform/Shape.h"
#include "platform/Skins.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include <cmath>
#include <cstdlib>

namespace mv {

namespace {

// A label's text colour; clDefault gives the application's own.
void setTextColor(QLabel *label, TColor color)
{
    // Works on a copy of the label's palette, so its other colour roles stay as they are.
    QPalette palette = label->palette();
    const QColor text =
        color == clDefault ? QApplication::palette().color(QPalette::WindowText) : ColorToQColor(color);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

QFont pixelFont(const QFont &base, int pixels, bool bold)
{
    QFont font = base;
    // A pixel size replaces the base font's point size, so the text height does not depend on the
    // screen's resolution.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

TProgressMessageNewForm::TProgressMessageNewForm(QWidget *AOwner) : TScaleForm(AOwner)
{
    setObjectName(QStringLiteral("ProgressMessageNewForm"));
    // Qt::Window makes the form a top-level window even with a parent; without it the form would
    // appear inside its owner.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("ProgressMessageNewForm"));
    resize(564, 152);

    // The child widgets get the form as parent, so Qt deletes them with it and the destructor has
    // nothing to free.
    AdvOfficeImage1 = new QLabel(this);
    AdvOfficeImage1->setObjectName(QStringLiteral("AdvOfficeImage1"));
    AdvOfficeImage1->setGeometry(3, 3, 126, 126);

    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setGeometry(25, 1, 337, 80);
    lblCaption->setFont(pixelFont(font(), 60, true));
    setTextColor(lblCaption, clTeal);
    lblCaption->setAttribute(Qt::WA_TranslucentBackground);
    lblCaption->setText(QStringLiteral("Willkommen"));

    lblHinweis = new QLabel(this);
    lblHinweis->setObjectName(QStringLiteral("lblHinweis"));
    lblHinweis->setGeometry(56, 87, 497, 34);
    lblHinweis->setWordWrap(true);
    lblHinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblHinweis->setFont(pixelFont(font(), 13, false));
    lblHinweis->setAttribute(Qt::WA_TranslucentBackground);
    lblHinweis->setText(QStringLiteral("Was drinnen"));

    objProgress = new ProgressBar(this);
    objProgress->setObjectName(QStringLiteral("objProgress"));
    // The information label ends at 87 + 34 = 121, so the bar at 123 starts just below it. The
    // height comes from the bar's own size hint.
    objProgress->setGeometry(56, 123, 501, objProgress->sizeHint().height());
    objProgress->setBarStyle(ProgressBar::Animated);
    objProgress->setBeginColor(54056);
    // With this range a position is a percentage, as ProgressPercent expects.
    objProgress->setRange(0, 100);
    objProgress->setPeakValue(50);
    objProgress->setShowTextProperty(true);

    objProgress_temp = new QProgressBar(this);
    objProgress_temp->setObjectName(QStringLiteral("objProgress_temp"));
    objProgress_temp->hide();

    shpBorder = new Shape(this);
    shpBorder->setObjectName(QStringLiteral("shpBorder"));
    // The shape covers the client area and lies above the other widgets, so it has to stay
    // unfilled or it would hide them.
    shpBorder->setBrushColor(clNone);
    shpBorder->setAlignClient(true);
    shpBorder->raise();
}

TProgressMessageNewForm::~TProgressMessageNewForm() = default;

QString TProgressMessageNewForm::Caption() const
{
    return lblCaption->text();
}

void TProgressMessageNewForm::SetCaption(const QString &Value)
{
    lblCaption->setText(Value);
}

QString TProgressMessageNewForm::Info() const
{
    return lblHinweis->text();
}

void TProgressMessageNewForm::SetInfo(const QString &Value)
{
    // Passing false means that setting the property does not run handlers of pending events.
    ShowInfo(Value, false);
}

bool TProgressMessageNewForm::Progress() const
{
    // Tests the bar's own hidden flag. isVisible would also be false while the form itself is not
    // shown yet.
    return !objProgress->isHidden();
}

void TProgressMessageNewForm::SetProgress(bool Value)
{
    objProgress->setVisible(Value);
    lblHinweis->move(lblHinweis->x(), Value ? 92 : 99);
}

int TProgressMessageNewForm::ProgressPercent() const
{
    // The fraction is cut before the sign is dropped: 41.9 gives 41 and -3.7 gives 3.
    return std::abs(int(std::trunc(objProgress->position())));
}

void TProgressMessageNewForm::SetProgressPercent(int Value)
{
    // Converting to double before taking the absolute value avoids an overflow for the smallest
    // int. -25 sets 25.
    objProgress->setPosition(std::abs(double(Value)));
}

void TProgressMessageNewForm::ShowInfo(const QString &AText, bool AProcessMessages)
{
    lblHinweis->setText(AText);
    // setText merely schedules a paint, which would wait until the busy thread returns to its
    // event loop; repaint draws now.
    lblHinweis->repaint();
    // Handlers of pending events run inside this call, so callers must be prepared for re-entry.
    if (AProcessMessages)
        QCoreApplication::processEvents();
}

void TProgressMessageNewForm::DoShowInfo(const QString &AText)
{
    ShowInfo(AText, true);
}

void TProgressMessageNewForm::DoStatus(const QString &, int, int APosition, int)
{
    // The minimum and maximum are ignored and nothing is scaled, so APosition must already be a
    // percentage.
    SetProgressPercent(APosition);
}

void TProgressMessageNewForm::GetSkinFormColors(const QString &ASkinName, TColor &ATextColor,
                                                TColor &ABackgroundColor)
{
    // Both results are set first, so each early return leaves them defined as clDefault.
    ATextColor = clDefault;
    ABackgroundColor = clDefault;
    const TdxLookAndFeelPainter *painter = FindLookAndFeelPainter(ASkinName);
    if (!painter || !painter->SkinData)
        return;
    const TdxSkinElement *element =
        painter->SkinData->Element(QStringLiteral("Form"), QStringLiteral("FormContent"));
    if (!element)
        return;
    ABackgroundColor = element->Color;
    // A colour stated by the element wins. Otherwise the element is drawn into a small image and
    // its centre pixel is used, away from the edges. The black fill gives the pixels a defined
    // value before drawing.
    if (ABackgroundColor == clDefault && element->Draw) {
        QImage bitmap(20, 20, QImage::Format_RGB32);
        bitmap.fill(Qt::black);
        {
            // The inner block ends the painter before the pixel is read.
            QPainter canvas(&bitmap);
            element->Draw(canvas, QRect(0, 0, 20, 20));
        }
        ABackgroundColor = QColorToColor(QColor::fromRgb(bitmap.pixel(10, 10)));
    }
    if (element->TextColor != clDefault)
        ATextColor = element->TextColor;
}

void TProgressMessageNewForm::SetColorScheme(const QString &AName)
{
    TColor text = clDefault;
    TColor background = clDefault;
    GetSkinFormColors(AName, text, background);
    SetBackgroundColor(background);
    SetForegroundColor(text);
    setTextColor(lblCaption, ForegroundColor());
    setTextColor(lblHinweis, ForegroundColor());
    // setTextColor resolves clDefault itself, but the pen is set directly, so the replacement is
    // chosen here.
    shpBorder->setPenColor(ForegroundColor() == clDefault ? clWindowText : ForegroundColor());
}

void TProgressMessageNewForm::showEvent(QShowEvent *AEvent)
{
    // Centring happens on the first show only; hiding and showing again keeps the window where it
    // is.
    if (!FCentred) {
        FCentred = true;
        const QWidget *main = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        // The active window can be this form, which cannot serve as its own reference; the primary
        // screen is used then.
        if (main == this)
            main = nullptr;
        QRect area;
        if (main)
            area = main->frameGeometry();
        else if (const QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        // Without a window or a screen the rectangle stays invalid and the form is not moved. For
        // a 1000 x 800 frame at 0, 0 the centre is 499, 399, so a form of 564 x 152 goes to 217,
        // 323.
        if (area.isValid())
            move(area.center() - QPoint(width() / 2, height() / 2));
    }
    TScaleForm::showEvent(AEvent);
}

TProgressMessageNewForm *ShowProgressMessage(QObject *AOwner, const QString &ACaption, const QString &AInfo,
                                             bool AShowProgress)
{
    // An owner that is null or not a widget gives a form without a parent, which nothing but the
    // caller then deletes.
    auto *form = new TProgressMessageNewForm(qobject_cast<QWidget *>(AOwner));
    // The form is still hidden, so this processes events that were already pending before the
    // window appears.
    form->ShowInfo(AInfo, true);
    form->SetCaption(ACaption);
    form->SetProgress(AShowProgress);
    form->SetProgressPercent(0);
    form->show();
    // Gives the new window a chance to paint before the caller goes on with its work.
    QCoreApplication::processEvents();
    return form;
}

} // namespace mv
