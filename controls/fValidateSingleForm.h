#pragma once
// TValidateSingleForm: the small modal window in which a typed edit shows why its input was rejected
// (when the edit has no OnDisplayError handler of its own): one message with an icon and an Ok button
// that is both the default and the cancel button, so Enter and Esc close it.
#include "forms/uForms.h"

#include <QString>

class QEventLoop;
class QFrame;
class QLabel;
class QPushButton;

namespace mv {

class TmvCaptionLabel;

class TValidateSingleForm : public TScaleForm {
    Q_OBJECT

public:
    // The form with its owner (the edit) and the message in lblInfo.
    TValidateSingleForm(QWidget *AOwner, const QString &AMessage);
    ~TValidateSingleForm() override;
    static TValidateSingleForm *CreateEx(QWidget *AOwner, const QString &AMessage)
    {
        return new TValidateSingleForm(AOwner, AMessage);
    }

    // Shows the form application-modal, centred on its owner's window, and returns when it has been
    // closed (1, the runtime's Ok result).
    int ShowModal();

    TmvCaptionLabel *lblInfo() const { return FInfo; }
    QPushButton *cmdOk() const { return FOk; }
    QLabel *imgMain() const { return FImage; }
    QFrame *Bevel1() const { return FBevel; }

public slots:
    void cmdOkClick(QObject *Sender = nullptr);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    QLabel *FImage;
    QFrame *FBevel;
    TmvCaptionLabel *FInfo;
    QPushButton *FOk;
    QEventLoop *FModalLoop = nullptr;
};

} // namespace mv
