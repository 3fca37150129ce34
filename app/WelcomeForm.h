#pragma once
// The welcome page, the base page of a normal start: a title, three tiles that start the program's tasks
// (a new feedback, the feedback list, the patient list), the list of the five latest feedback letters and
// a button for the settings. The main window binds the four events to its own operations; each event
// answers the page it opened.
//
// The page exists once (WelcomeForm()). User-interface thread only.
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace mv {

class GridTableView;
class TmvCaptionLabel;

// Opens a page for the sender and answers it (null when none was opened).
using TmvStartFormEvent = std::function<QWidget *(QObject *Sender)>;

class TWelcomeForm : public QWidget {
    Q_OBJECT

public:
    explicit TWelcomeForm(QWidget *AOwner = nullptr);
    ~TWelcomeForm() override;

    // Binding the configuration event with a handler enables the settings button.
    void SetOnStartWizard(const TmvStartFormEvent &AValue);
    void SetOnStartConfig(const TmvStartFormEvent &AValue);
    const TmvStartFormEvent &OnStartWizard() const { return FOnStartWizard; }
    const TmvStartFormEvent &OnStartConfig() const { return FOnStartConfig; }
    // Bound directly.
    TmvStartFormEvent OnStartFeedbackList;
    TmvStartFormEvent OnStartPatientList;

    // Reloads the five latest feedbacks (rows marked deleted left out; a document whose patient is missing
    // is not listed). Database errors reach the caller. Without a database (modData not available) the
    // list is empty and says "<Die Datenbank ist nicht verfügbar>".
    void RefreshLastPage();

    // The tiles' click handlers: each calls its event when one is bound.
    void StartWizardClick(QObject *Sender);
    void StartFeedbackList(QObject *Sender);
    void StartPatientList(QObject *Sender);
    void cmdConfigClick();

    // Shows the tile's highlight (the panel's first child) while the pointer is over it.
    void PanelMouseEnter(QWidget *APanel);
    void PanelMouseLeave(QWidget *APanel);
    void ElementMouseEnter(QWidget *AElement);
    void ElementMouseLeave(QWidget *AElement);

    // ---- Components
    TmvCaptionLabel *lblTitle = nullptr;
    QFrame *Panel3 = nullptr; // new feedback
    QFrame *Panel4 = nullptr; // feedback list
    QFrame *Panel5 = nullptr; // patient list
    QFrame *Panel6 = nullptr; // latest feedbacks
    TmvCaptionLabel *lblLastFeedbacks = nullptr;
    GridTableView *tvDOC = nullptr;
    QPushButton *cmdConfig = nullptr;

    // The grid's columns.
    enum { colDatum, colPatient, colTherapeut, colDOCID };

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QFrame *CreateTile(const QString &AName, const QString &ATitle, const QString &AText,
                       const QImage &APicture, bool APanelReacts);
    void TileClicked(QFrame *ATile, QObject *Sender);

    TmvStartFormEvent FOnStartWizard;
    TmvStartFormEvent FOnStartConfig;
};

// The one welcome page, created without owner on first use.
TWelcomeForm *WelcomeForm();
// The page when it exists, without creating it.
TWelcomeForm *WelcomeFormInstance();

// Module start and end: forget the page.
void startWelcomeForm();
void finishWelcomeForm();

} // namespace mv
