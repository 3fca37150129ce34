/*
 * Builds the message window from fixed pixel positions and runs it in an event loop of its own.
 * ShowModal blocks in that loop while input still reaches the window. The button, Enter and Esc
 * all end in cmdOkClick, whose close() hides the form, and hideEvent then ends the loop so that
 * ShowModal returns.
 */
#include "controls/fValidateSingleForm.h"

#include "forms/mvcSpeedButton.h"
#include "platform/Graphics.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace mv {

TValidateSingleForm::TValidateSingleForm(QWidget *AOwner, const QString &AMessage) : TScaleForm(AOwner)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    SetCaption(QStringLiteral("Ungültiger Feldinhalt"));
    setFixedSize(407, 135);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(clBtnFace));
    setPalette(pal);
    TFont formFont;
    formFont.SetName(QStringLiteral("Segoe UI"));
    formFont.SetHeight(-11);
    setFont(formFont.toQFont());

    FOk = new QPushButton(QStringLiteral("Ok"), this);
    FOk->setObjectName(QStringLiteral("cmdOk"));
    FOk->setGeometry(264, 104, 137, 25);
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, [this] { cmdOkClick(FOk); });

    FImage = new QLabel(this);
    FImage->setObjectName(QStringLiteral("imgMain"));
    FImage->setGeometry(8, 8, 48, 48);
    FImage->setScaledContents(true);
    FImage->setAttribute(Qt::WA_TranslucentBackground);
    FImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));

    FBevel = new QFrame(this);
    FBevel->setObjectName(QStringLiteral("Bevel1"));
    FBevel->setFrameShape(QFrame::HLine);
    FBevel->setFrameShadow(QFrame::Sunken);
    FBevel->setGeometry(8, 96, 393, 2);

    FInfo = new TmvCaptionLabel(this);
    FInfo->setObjectName(QStringLiteral("lblInfo"));
    FInfo->SetAutoSize(false);
    FInfo->SetWordWrap(true);
    FInfo->SetTransparent(true);
    FInfo->SetRelativeFontSize(130);
    FInfo->setGeometry(72, 8, 327, 73);
    FInfo->SetCaption(AMessage);

    // The Ok button comes first in the tab order.
    setTabOrder(FOk, FInfo);
    FOk->setFocus();
}

TValidateSingleForm::~TValidateSingleForm() = default;

// The loop lives on this stack frame; FModalLoop lends it to hideEvent and is cleared before the
// frame goes. The result is 1 however the window was closed.
int TValidateSingleForm::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    AfterConstruction();
    // Without an owner the window is centred on the active window, and with neither it is not
    // moved. Example: around a centre of (800, 500) the 407 x 135 form moves to (597, 433), as the
    // halves round down to 203 and 67.
    const QWidget *anchor = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (anchor && anchor != this)
        move(anchor->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    QEventLoop loop;
    FModalLoop = &loop;
    show();
    FOk->setFocus();
    loop.exec();
    FModalLoop = nullptr;
    return 1;
}

void TValidateSingleForm::cmdOkClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    close();
}

void TValidateSingleForm::keyPressEvent(QKeyEvent *AEvent)
{
    // Ok is the default and the cancel button.
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        FOk->click();
        AEvent->accept();
        return;
    default:
        TScaleForm::keyPressEvent(AEvent);
    }
}

void TValidateSingleForm::hideEvent(QHideEvent *AEvent)
{
    TScaleForm::hideEvent(AEvent);
    // Null unless ShowModal is running, so a form shown by other means hides without further
    // effect.
    if (FModalLoop)
        FModalLoop->quit();
}

} // namespace mv
