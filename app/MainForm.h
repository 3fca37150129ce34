#pragma once
// The main window: it has no menu of its own but hosts every page of the program. It keeps a stack of
// pages, docks the top one into its client area, and ends the program when the stack runs empty. A footer
// shows the program's version; clicking it checks for an update.
//
// On a normal start the base of the stack is the welcome page, with the settings page above it when the
// stored export folder is empty or names no existing folder. With switch v (also bare), or switch nodb
// "1", the feedback wizard is the base instead (or the settings page when the export folder does not
// exist).
//
// Every page frees itself when it closes; its removal takes it off the stack and the page below is docked
// again. Closing the window closes the pages from the top down; a page that refuses keeps the window
// open.
//
// User-interface thread only.
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QTimer;

namespace mv {

class TDockingPanel;
class TmvAlphaImageCollection;

// The update component the main window owns (objAutoUpgrade). The update feature implements it and
// installs a factory; without one the main window has no update component and says so when a check is
// asked for.
class ImvAutoUpgrader {
public:
    virtual ~ImvAutoUpgrader() = default;
    // The program's comparable version number (ten digits), replacing the value stored with the
    // component.
    virtual void SetVersionNumber(const QString &AValue) = 0;
    // Checks for an update and, unless JustCheckIsUpdateAvailable, runs it; answers whether an update can
    // be installed.
    virtual bool CheckUpdate(bool JustCheckIsUpdateAvailable) = 0;
    // Called when a check finds no newer version; set by the main window.
    std::function<void()> OnNoUpdateAvailable;
};
using TAutoUpgraderFactory = std::function<std::unique_ptr<ImvAutoUpgrader>(QObject *AOwner)>;
// Installs the factory the main window creates its update component with (empty: none).
void SetAutoUpgraderFactory(const TAutoUpgraderFactory &AFactory);

// The version label of the footer: a label that reports clicks.
class TVersionLabel : public QLabel {
    Q_OBJECT

public:
    explicit TVersionLabel(QWidget *AParent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
};

class TMainForm : public QWidget {
    Q_OBJECT

public:
    // Builds the window and its base page (see above).
    explicit TMainForm(QWidget *AOwner = nullptr);
    ~TMainForm() override;

    // Appends the form to the stack and docks it without hiding the form below; the form gets the focus.
    // Returns the form.
    QWidget *PushForm(QWidget *AForm);
    // With two or more forms: closes the top one and returns it (the caller frees it). With fewer: asks for
    // the deferred release of the main window itself and returns none; the stack is unchanged.
    QWidget *PopForm();
    // The welcome page's "new feedback": the configured wizard when the export folder exists, else the
    // error "Es wurde der DaMe Exportpfad nicht oder falsch definiert. Bitte konfigurieren Sie das
    // Rückmeldesystem." and the settings page. Pushes the chosen form and returns it. Without a database
    // nothing is pushed (the pages and lists say so; a scripted start ends).
    QWidget *OpenWizard();
    // Pushes the settings page, bound to CheckForUpdate.
    QWidget *OpenSettings();
    // Create a new list page, fill it and push it. A database error is shown and nothing is pushed.
    void OpenFeedbackList();
    void OpenPatientList();
    // Runs the update check of the update component; false without one.
    bool CheckForUpdate();

    // Closing: asks and closes the forms from the top down (see above).
    void FormCloseQuery(bool &CanClose);
    // A form of the stack was freed.
    void Notification(QObject *AComponent);
    void tmrRefreshLastPageTimer();
    void lblVersionClick();
    void objAutoUpgradeNoUpdateAvailable();

    // The stack from bottom to top, and its base form.
    QList<QWidget *> Forms() const;
    QWidget *BaseForm() const { return FBaseForm; }

    // The registered message "CloseMyApplication" (registered by the module start).
    static int CloseMyApplicationMessage();

    // ---- Components
    TDockingPanel *dckMain = nullptr;
    QFrame *pnlFooter = nullptr;
    TVersionLabel *lblVersion = nullptr;
    std::unique_ptr<ImvAutoUpgrader> objAutoUpgrade; // none without an update feature
    QTimer *tmrRefreshLastPage = nullptr;
    TmvAlphaImageCollection *img32x16 = nullptr;

Q_SIGNALS:
    // A form left the stack.
    void formsChanged();

protected:
    bool event(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void DockTop(QObject *ARemoved);
    void Watch(QWidget *AForm);
    QWidget *SettingsPage();
    QString ExportFolder() const;
    bool DatabaseAvailable() const;
    // Shows that the database is not available and answers true when it is not.
    bool RefuseWithoutDatabase();

    QList<QPointer<QWidget>> FForms;
    QPointer<QWidget> FBaseForm;
    QList<QMetaObject::Connection> FWatches;
};

// Installs Qt's own German translations (qtbase_de from Qt's translations folder; Debian's
// qt6-translations-l10n), so that the standard buttons and dialogs read German ("Speichern", "Details
// einblenden..."). Once per run; false when the file is not there (the texts then stay English).
bool LoadGermanTranslations();

// Module start: registers "CloseMyApplication". Module end: nothing.
void startMainForm();
void finishMainForm();

} // namespace mv
