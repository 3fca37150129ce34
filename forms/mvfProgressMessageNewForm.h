#pragma once
// The progress window: a small borderless TScaleForm with a large caption, an information text and an
// optional progress bar, shown while a long operation runs on the user-interface thread, and
// ShowProgressMessage, which creates, fills and shows it in one call. Its colours come from the active
// skin through the base form's colour-scheme hook.
#include "forms/uForms.h"
#include "platform/Graphics.h"

#include <QString>

class QLabel;
class QProgressBar;
class QObject;

namespace mv {

class ProgressBar;
class Shape;

class TProgressMessageNewForm : public TScaleForm {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Info READ Info WRITE SetInfo)
    Q_PROPERTY(bool Progress READ Progress WRITE SetProgress)
    Q_PROPERTY(int ProgressPercent READ ProgressPercent WRITE SetProgressPercent)

public:
    // Designed at 96 pixels per inch: client area 564 x 152, no border, centred on the main window.
    explicit TProgressMessageNewForm(QWidget *AOwner = nullptr);
    ~TProgressMessageNewForm() override;

    // The text of lblCaption (the window's own caption is not shown).
    QString Caption() const;
    void SetCaption(const QString &Value);
    // The text of lblHinweis; writing shows it without letting messages through.
    QString Info() const;
    void SetInfo(const QString &Value);
    // Whether the bar is visible; lblHinweis moves to top 92 with the bar and to 99 without.
    bool Progress() const;
    void SetProgress(bool Value);
    // The bar's position cut to an integer, as an absolute value; writing sets the absolute value.
    int ProgressPercent() const;
    void SetProgressPercent(int Value);

    // Sets the information text, repaints it at once and, with AProcessMessages, lets pending messages
    // through.
    void ShowInfo(const QString &AText, bool AProcessMessages);
    // ShowInfo with message processing (the shape of the info callbacks).
    void DoShowInfo(const QString &AText);
    // Sets ProgressPercent to APosition (the shape of the status callbacks; the rest is not used).
    void DoStatus(const QString &ACode, int AMinimum, int APosition, int AMaximum);

    // Background and text colour of the skin's form content; both clDefault when the skin has no
    // registered painter or no skin data.
    static void GetSkinFormColors(const QString &ASkinName, TColor &ATextColor, TColor &ABackgroundColor);
    // The skin's colours become the form's background and foreground colours; the labels' font colour
    // and the border's pen colour become the foreground colour.
    void SetColorScheme(const QString &AName) override;

protected:
    // The first show centres the window on the main window (the owner's window, else the active one).
    void showEvent(QShowEvent *AEvent) override;

public:
    // Components.
    QLabel *AdvOfficeImage1 = nullptr;
    QLabel *lblCaption = nullptr;
    QLabel *lblHinweis = nullptr;
    ProgressBar *objProgress = nullptr;
    QProgressBar *objProgress_temp = nullptr;
    Shape *shpBorder = nullptr;

private:
    bool FCentred = false;
};

// Creates a progress window owned by AOwner (when it is a widget), shows AInfo with message processing,
// sets the caption, the bar (AShowProgress) at 0, shows the window (not modally), lets pending messages
// through once and returns it. The caller updates and frees it.
TProgressMessageNewForm *ShowProgressMessage(QObject *AOwner, const QString &ACaption, const QString &AInfo,
                                             bool AShowProgress);

} // namespace mv
