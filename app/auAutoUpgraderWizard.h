#pragma once
// The update wizard window: asks whether to update, shows the download progress and the end, and unpacks
// downloaded cabinets. Its texts come from the update message table. The window exists at most once and
// frees itself when it closes; every closing asks the maker's running tools to close for the update.
// User-interface thread only.
#include "platform/rtl/StringList.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QEventLoop;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace mv {

class TauAutoUpgrader;
class TmvCabReader;
class TmvSmallPanel;

// ---- Update message table -----------------------------------------------------------------------------

// The first string number of the table; block b starts at 40950 + 50 * b.
constexpr int UpgraderMessageBase = 40950;
// The table block of a language and country (Qt's enumerations): English 1, German 3, Portuguese 7 for
// Brazil and 6 otherwise, Chinese 23 for the simplified script and 22 otherwise; a language not in the
// table gives English.
int UpgraderLanguageBlock(int ALanguage, int ACountry, int AScript);
// The block of the system's language.
int UpgraderDefaultLanguageBlock();
// Message N (0 to 49) of the block (0: the system's language). Blocks without texts of their own show
// the English ones. Message 49 of block 0 (string 40999) is the pack's name.
QString UpgraderMessage(int N, int ABlock = 0);
// The string with the number (40950 + 50 * block + n).
QString UpgraderString(int ANumber);

// ---- Wizard window ------------------------------------------------------------------------------------

class TauAutoUpgraderWizardForm : public QDialog {
    Q_OBJECT

public:
    explicit TauAutoUpgraderWizardForm(QWidget *AOwner = nullptr);
    ~TauAutoUpgraderWizardForm() override;

    // The one window; none when it is not shown.
    static TauAutoUpgraderWizardForm *Instance();

    // Shows the question page with AMessage and waits until the start button is clicked (true) or the
    // window is closed (false). Language: the block (0: the system's).
    static bool ShowUpdateQuestion(const QString &AMessage, int ALanguage = 0);
    // Shows the download page, linked to the component.
    static TauAutoUpgraderWizardForm *ShowDownloadPage(TauAutoUpgrader *AComponent);
    // The finish page.
    void Finish();
    // A downloaded file is complete: unpacks a "*.cab.uTMP" cabinet (see the source). One that the reader
    // cannot open or read whole raises Exception with the German message that ends the update.
    void OnFileDone(TauAutoUpgrader *AComponent, const QString &AFileName);
    // Fills the progress of the current file (called by the component).
    void ShowFile(const QString &AUrl, int AIndex, int ACount);
    void ShowProgress(qint64 ABytes, qint64 ATotal, double ASecondsElapsed, int AIndex, int ACount);

    // ---- Handlers
    void cmdStartDownloadClick();
    void FinishBtnClick();
    void CancelBtnClick();
    void FormCloseQuery(bool &CanClose);
    void FormClose();
    void FileURLKeyPress(QChar &Key);
    void mvCabReaderCopyFile(QObject *Sender, const QString &SourceFileName, QString &TargetFileName);

    // ---- Components
    QFrame *pnlInfo = nullptr;
    QLabel *lblStep1 = nullptr, *lblStep2 = nullptr, *lblStep3 = nullptr;
    QFrame *shpMarker = nullptr;
    QLabel *WizardTitle = nullptr;
    QLabel *lblAbout = nullptr;
    QLabel *lblAboutShadow = nullptr;
    QStackedWidget *pcMain = nullptr;
    TmvSmallPanel *pnlWelcome = nullptr;
    QLabel *lblWelcome = nullptr;
    TmvSmallPanel *pnlCurrentFile = nullptr;
    QLineEdit *FileURL = nullptr;
    QLabel *LDownloadingFileFrom = nullptr;
    QLabel *LFileSize = nullptr;
    QLabel *LTransferRate = nullptr;
    QLabel *LEstimatedTime = nullptr;
    QProgressBar *ProgressCurrentFile = nullptr;
    TmvSmallPanel *pnlAllFiles = nullptr;
    QLabel *AllDownloading = nullptr;
    QProgressBar *ProgressAllFiles = nullptr;
    TmvSmallPanel *pnlSQL = nullptr;
    TmvSmallPanel *pnlStatus = nullptr;
    QLabel *AfterNote = nullptr;
    QPushButton *cmdStartDownload = nullptr;
    QPushButton *FinishBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    TmvCabReader *mvCabReader = nullptr;

    // ---- Fields
    QPointer<TauAutoUpgrader> AutoUpgrader;
    bool FWaiting = false;
    bool FFinished = false;
    StringList FUnCompressedFiles;
    int FLanguage = 0;

    // The marker's top for step 1 to 3.
    void SetStep(int AStep);
    int Step() const { return FStep; }

Q_SIGNALS:
    // The window was closed (emitted once, before it is freed).
    void closed();

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void reject() override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void FormCreate();
    QString msg(int N) const;

    int FStep = 1;
    bool FClosed = false;
    bool FStarted = false;
    QEventLoop *FLoop = nullptr;
};

} // namespace mv
