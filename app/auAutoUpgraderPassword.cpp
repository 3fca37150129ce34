/*
 * Asks for a login in a modal dialog and hands it straight to the update component. AskPassword
 * builds the dialog on demand, fills in the captions and the known user name, runs it and
 * schedules its deletion. OKBtnClick writes both fields into the linked component before the
 * dialog ends, so the caller gets just a yes or no and finds the login in the component. One
 * guarded pointer, shared by Instance, AskPassword and the destructor, tracks the dialog.
 */
#include "app/auAutoUpgraderPassword.h"

#include "app/auAutoUpgrader.h"
#include "app/auAutoUpgraderWizard.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace mv {

namespace {

QPointer<TauAutoUpgraderPasswordForm> &passwordInstance()
{
    // QPointer turns null by itself when the dialog is destroyed, for example together with its
    // owner window.
    static QPointer<TauAutoUpgraderPasswordForm> instance;
    return instance;
}

} // namespace

TauAutoUpgraderPasswordForm::TauAutoUpgraderPasswordForm(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("TauAutoUpgraderPasswordForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedWidth(360);

    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setWordWrap(true);
    imgKeys = new QLabel(this);
    imgKeys->setObjectName(QStringLiteral("imgKeys"));
    imgKeys->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    lblUserName = new QLabel(this);
    lblUserName->setObjectName(QStringLiteral("lblUserName"));
    lblPassword = new QLabel(this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    edtUserName = new QLineEdit(this);
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    lblUserName->setBuddy(edtUserName);
    lblPassword->setBuddy(edtPassword);

    auto *layout = new QGridLayout(this);
    layout->addWidget(imgKeys, 0, 0, Qt::AlignTop);
    layout->addWidget(lblText, 0, 1, 1, 2);
    layout->addWidget(lblUserName, 1, 1);
    layout->addWidget(edtUserName, 1, 2);
    layout->addWidget(lblPassword, 2, 1);
    layout->addWidget(edtPassword, 2, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons, 3, 0, 1, 3);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TauAutoUpgraderPasswordForm::~TauAutoUpgraderPasswordForm()
{
    // Clears the pointer at the start of destruction, so that Instance() does not return a
    // half-destroyed dialog.
    if (passwordInstance() == this)
        passwordInstance() = nullptr;
}

TauAutoUpgraderPasswordForm *TauAutoUpgraderPasswordForm::Instance()
{
    return passwordInstance();
}

bool TauAutoUpgraderPasswordForm::AskPassword(TauAutoUpgrader *AComponent, const QString &AFileName,
                                              int ALanguage)
{
    if (!passwordInstance())
        passwordInstance() = new TauAutoUpgraderPasswordForm(QApplication::activeWindow());
    // exec() runs an event loop in which the owner, and the dialog with it, can be destroyed. This
    // copy tells afterwards whether there is still a dialog to delete.
    QPointer<TauAutoUpgraderPasswordForm> form = passwordInstance();
    form->AutoUpgrader = AComponent;
    form->lblText->setText(Format(UpgraderMessage(29, ALanguage), {AFileName}));
    // A wrapped label gets its height from its width, so the width must be fixed before
    // adjustSize(). With a dialog 360 wide and an icon hint of 32, the text gets 360 - 18 - 32 =
    // 310.
    form->lblText->setFixedWidth(form->width() - 18 - form->imgKeys->sizeHint().width());
    form->setWindowTitle(UpgraderMessage(11, ALanguage));
    form->lblUserName->setText(UpgraderMessage(12, ALanguage));
    form->lblPassword->setText(UpgraderMessage(13, ALanguage));
    form->OKBtn->setText(UpgraderMessage(16, ALanguage));
    form->CancelBtn->setText(UpgraderMessage(17, ALanguage));
    form->edtUserName->setText(AComponent ? AComponent->LoginUser : QString());
    form->edtPassword->clear();
    form->adjustSize();
    const bool accepted = form->exec() == QDialog::Accepted;
    // Closing frees the dialog.
    if (form)
        form->deleteLater();
    // deleteLater() has only scheduled the deletion; clearing the pointer now makes the next call
    // build a new dialog.
    passwordInstance() = nullptr;
    return accepted;
}

void TauAutoUpgraderPasswordForm::OKBtnClick()
{
    // Null when no component was given or it was destroyed while the dialog was open; OK then
    // still accepts, but stores nothing.
    if (AutoUpgrader) {
        AutoUpgrader->LoginUser = edtUserName->text();
        AutoUpgrader->LoginPassword = edtPassword->text();
    }
    accept();
}

} // namespace mv
