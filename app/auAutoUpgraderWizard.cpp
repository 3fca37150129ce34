/*
 * Leads the user through an update in one window with three pages and supplies the numbered texts
 * for it. ShowUpdateQuestion blocks in a local event loop until the user starts or closes;
 * ShowDownloadPage then reuses the same window and links it to the component, which feeds ShowFile
 * and ShowProgress until Finish. OnFileDone unpacks a finished cabinet and queues its files in the
 * component for a later move. Closing by button, close box or Escape runs through closeEvent,
 * where FormCloseQuery may refuse and FormClose releases whoever waits. The flags for started,
 * finished and closed decide what a close means.
 */
#include "app/auAutoUpgraderWizard.h"

#include "app/auAutoUpgrader.h"
#include "app/auAutoUpgraderPassword.h"
#include "app/mvuUpgradeSwitches.h"
#include "base/mvcCab.h"
#include "base/mvuDebugLog.h"
#include "base/mvuMessages.h"
#include "forms/mvcNewEdit.h"
#include "platform/TaskDialog.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace mv {

// ---- Update message table -----------------------------------------------------------------------------

namespace {

using MessageBlock = std::array<const char *, 50>;

// Block 1: English.
constexpr MessageBlock EnglishMessages = {
    "Upgrade Application Wizard",
    "Downloading files...",
    "Upgrade finished!",
    "Current file",
    "All files",
    "Downloading file from",
    "File size: %.1f Kb",
    "Transfer rate: %.1f Kb/s",
    "Time left: %d:%.2d:%.2d",
    "Downloading %d of %d",
    "The upgrade of %s has been completed successfully.\n\nPress the OK button to restart the program.",
    "Password",
    "User name",
    "Password",
    nullptr,
    nullptr,
    "&OK",
    "&Cancel",
    "&Next >",
    nullptr,
    nullptr,
    "Error",
    "Preparing. . .",
    "A newer version of %s is available.\n%s\nDo you want to update this software?",
    "No newer version found. You are using\nthe latest version of this application.",
    "The file with the upgrade information was not found on the vendor's site.",
    "Host %s is unreachable.\n\nPlease check your Internet connection\nand try again later.",
    "The upgrade has not been completed.\nDo you want to cancel it?",
    "File %s not found.\n\nContinue the upgrade?",
    "The file %s is protected by a password.\nPlease enter your user name and password.",
    "Connection to the server lost.\n\nPlease restore your Internet connection\nand try again later.",
};

// Block 3: German.
constexpr MessageBlock GermanMessages = {
    "Upgrade Anwendungsassistent",
    "Dateien herunterladen...",
    "Upgrade fertig!",
    "Aktuelle Datei",
    "Alle Dateien",
    "Herunterladen der Datei von",
    "Datei Grösse: %.1f Kb",
    "Übertragungsgeschwindigkeit: %.1f Kb/s",
    "Verbleibende Zeit: %d:%.2d:%.2d",
    "Herunterladen %d von %d",
    "Das Upgrade von %s wurde erfolgreich beendet.\n\nDrücken Sie den OK Button, um das Programm "
    "neuzustarten.",
    "Passworteingabe",
    "Benutzername",
    "Passwort",
    nullptr,
    nullptr,
    "&OK",
    "&Abbruch",
    "&Weiter >",
    nullptr,
    nullptr,
    "Fehler",
    "Vorbereiten. . .",
    "Neuere Version von %s erhältlich.\n%s\nMöchten Sie diese Software aktualisieren?",
    "Keine neuere Version gefunden. Sie verwenden\ndie aktuellste Version dieser Anwendung.",
    "Datei mit Upgrade Informationen wurde auf der Herstellerseite nicht gefunden.",
    "Host %s unerreichbar.\n\nBitte überprüfen Sie Ihre Internet Verbindung\nund versuchen Sie es später "
    "nochmal.",
    "Das Upgrade wurde nicht vollständig ausgeführt.\nMöchten Sie den Vorgang abbrechen ?",
    "Datei %s nicht gefunden.\n\nUpgrade fortsetzen ?",
    "Die Datei %s ist durch ein Passwort geschützt.\nBitte geben Sie Ihren Benutzernamen und Ihr Passwort "
    "ein.",
    "Verbindung mit Server verloren.\n\nBitte stellen Sie Ihre Internet Verbindung\nwieder her und versuchen "
    "Sie es später.",
};

// The pack's name (string 40999, the last of block 0).
constexpr const char *PackName = "Auto Upgrader";

// Qt falls back to the application name when no display name has been set.
QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// The one record of the current window. FormClose empties it before the window is freed, so a
// wizard that is still waiting for its deletion is not reused.
QPointer<TauAutoUpgraderWizardForm> &wizardInstance()
{
    static QPointer<TauAutoUpgraderWizardForm> instance;
    return instance;
}

} // namespace

// The arguments are Qt enumeration values passed as plain integers. Portuguese is decided by the
// country and Chinese by the script alone, so the other argument has no effect there.
int UpgraderLanguageBlock(int ALanguage, int ACountry, int AScript)
{
    switch (QLocale::Language(ALanguage)) {
    case QLocale::English:
        return 1;
    case QLocale::German:
        return 3;
    case QLocale::Portuguese:
        return QLocale::Territory(ACountry) == QLocale::Brazil ? 7 : 6;
    case QLocale::Chinese:
        return QLocale::Script(AScript) == QLocale::SimplifiedChineseScript ? 23 : 22;
    default:
        return 1;
    }
}

int UpgraderDefaultLanguageBlock()
{
    // The language only chooses the texts of the wizard; no conversion depends on it.
    const QLocale system = QLocale::system();
    return UpgraderLanguageBlock(system.language(), system.territory(), system.script());
}

QString UpgraderMessage(int N, int ABlock)
{
    // The bounds match the 50 entries of a block. Entries past the last listed text are null, so
    // numbers 31 to 49 are valid but give an empty string.
    if (N < 0 || N > 49)
        return QString();
    // Must come before the table is chosen: block 0 stands for the system's language and is
    // replaced by a real block number here, on each call.
    if (ABlock <= 0)
        ABlock = UpgraderDefaultLanguageBlock();
    // Only block 3 has a table beside the English one. Blocks such as 7 or 23 are accepted and
    // read the English table directly.
    const MessageBlock &block = ABlock == 3 ? GermanMessages : EnglishMessages;
    const char *text = block[std::size_t(N)];
    // A gap in the German table is filled from the English one; where both are null, the result is
    // empty.
    if (!text && ABlock == 3)
        text = EnglishMessages[std::size_t(N)];
    return text ? QString::fromUtf8(text) : QString();
}

QString UpgraderString(int ANumber)
{
    // Splits the number into block and message. For example 41112 gives offset 162, so block 162 /
    // 50 = 3 and message 162 % 50 = 12, which is "Benutzername". Offsets 0 to 48 fall into block 0
    // and therefore follow the system's language.
    const int offset = ANumber - UpgraderMessageBase;
    if (offset < 0)
        return QString();
    // Has to be caught before the split, since message 49 has no text in either table and would
    // come back empty.
    if (offset == 49)
        return QString::fromUtf8(PackName);
    return UpgraderMessage(offset % 50, offset / 50);
}

// ---- Wizard window ------------------------------------------------------------------------------------

namespace {

// The information panel on the left and where the pages begin beside it.
constexpr int InfoPanelWidth = 216;
// 216 + 12 = 228; the title, the pages and the buttons take their horizontal position from this
// value.
constexpr int PagesLeft = InfoPanelWidth + 12;

// The vertical layout installed here is the one the constructor later reaches through layout() to
// add the contents, so a panel made without this function would need a layout of its own first.
TmvSmallPanel *newPanel(QWidget *AParent, const QString &AName, const QString &ACaption)
{
    auto *panel = new TmvSmallPanel(AParent);
    panel->setObjectName(AName);
    panel->SetHeaderCaption(ACaption);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 26, 8, 8);
    return panel;
}

QLabel *newLabel(QWidget *AParent, const QString &AName, const QString &AText = QString())
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(AName);
    return label;
}

} // namespace

// Builds all three pages at once; later calls only switch pages and change texts. Many captions
// set here are German defaults that ShowDownloadPage and Finish replace with texts from the
// message table.
TauAutoUpgraderWizardForm::TauAutoUpgraderWizardForm(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("TauAutoUpgraderWizardForm"));
    setWindowTitle(QStringLiteral("Quarlen Update Assistent"));
    // Dialog border: no resizing, no minimise/maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // An accepted close also frees the window. Code that keeps a pointer to it across an event
    // loop therefore needs a QPointer, as in ShowUpdateQuestion.
    setAttribute(Qt::WA_DeleteOnClose);
    FUnCompressedFiles.setCaseSensitive(false);

    // Left: the three steps and the marker beside the current one.
    pnlInfo = new QFrame(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->setGeometry(0, 0, InfoPanelWidth, 330);
    pnlInfo->setFrameShape(QFrame::StyledPanel);
    const QStringList steps = {
        QStringLiteral("Prüfen, ob Neuerungen zur Verfügung stehen."),
        QStringLiteral("Herunterladen der neuen Dateien und Installieren der neuen Programme"),
        QStringLiteral("Fertig. Status anzeigen.")};
    // Pointers to the label members let one loop create the labels and store them in lblStep1 to
    // lblStep3. The rows are 56 pixels apart, at 8, 64 and 120; SetStep uses the same tops for the
    // marker, so both must change together.
    QLabel **stepLabels[] = {&lblStep1, &lblStep2, &lblStep3};
    for (int i = 0; i < 3; ++i) {
        auto *number =
            newLabel(pnlInfo, QStringLiteral("lblStepNo%1").arg(i + 1), QStringLiteral("%1.)").arg(i + 1));
        number->setGeometry(22, 8 + 56 * i, 20, 16);
        *stepLabels[i] = newLabel(pnlInfo, QStringLiteral("lblStep%1").arg(i + 1), steps.at(i));
        (*stepLabels[i])->setWordWrap(true);
        // Each step has the room down to the next step's marker; the panel is wide enough for the longest.
        const int width = InfoPanelWidth - 44 - 4;
        (*stepLabels[i])->setGeometry(44, 8 + 56 * i, width, 54);
        (*stepLabels[i])->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    shpMarker = new QFrame(pnlInfo);
    shpMarker->setObjectName(QStringLiteral("shpMarker"));
    shpMarker->setFrameShape(QFrame::Box);
    shpMarker->setStyleSheet(QStringLiteral("background-color: #2f6fb0;"));

    WizardTitle = newLabel(this, QStringLiteral("WizardTitle"));
    WizardTitle->setGeometry(PagesLeft, 8, 420, 22);
    QFont titleFont = WizardTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 2);
    WizardTitle->setFont(titleFont);
    lblAboutShadow = newLabel(this, QStringLiteral("lblAboutShadow"));
    lblAboutShadow->setGeometry(9, 339, 160, 16);
    lblAboutShadow->setStyleSheet(QStringLiteral("color: #a0a0a0;"));
    lblAbout = newLabel(this, QStringLiteral("lblAbout"));
    lblAbout->setGeometry(8, 338, 160, 16);

    pcMain = new QStackedWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));

    // Page 0: the question.
    auto *page0 = new QWidget(pcMain);
    auto *layout0 = new QVBoxLayout(page0);
    layout0->setContentsMargins(0, 0, 0, 0);
    pnlWelcome = newPanel(page0, QStringLiteral("pnlWelcome"), QStringLiteral("Aktualisierung"));
    lblWelcome = newLabel(pnlWelcome, QStringLiteral("lblWelcome"));
    lblWelcome->setWordWrap(true);
    lblWelcome->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pnlWelcome->layout()->addWidget(lblWelcome);
    layout0->addWidget(pnlWelcome);
    pcMain->addWidget(page0);

    // Page 1: the download.
    auto *page1 = new QWidget(pcMain);
    auto *layout1 = new QVBoxLayout(page1);
    layout1->setContentsMargins(0, 0, 0, 0);
    pnlCurrentFile = newPanel(page1, QStringLiteral("pnlCurrentFile"), QStringLiteral("Aktuelle Datei"));
    LDownloadingFileFrom = newLabel(pnlCurrentFile, QStringLiteral("LDownloadingFileFrom"));
    FileURL = new QLineEdit(pnlCurrentFile);
    FileURL->setObjectName(QStringLiteral("FileURL"));
    FileURL->setReadOnly(true);
    // Sends the field's key presses through eventFilter, which swallows those that carry text.
    FileURL->installEventFilter(this);
    LFileSize = newLabel(pnlCurrentFile, QStringLiteral("LFileSize"));
    LTransferRate = newLabel(pnlCurrentFile, QStringLiteral("LTransferRate"));
    LEstimatedTime = newLabel(pnlCurrentFile, QStringLiteral("LEstimatedTime"));
    ProgressCurrentFile = new QProgressBar(pnlCurrentFile);
    ProgressCurrentFile->setObjectName(QStringLiteral("ProgressCurrentFile"));
    ProgressCurrentFile->setRange(0, 100);
    ProgressCurrentFile->setValue(0);
    // The order of this list is the order of the widgets from top to bottom.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             LDownloadingFileFrom, FileURL, LFileSize, LTransferRate, LEstimatedTime, ProgressCurrentFile})
        pnlCurrentFile->layout()->addWidget(widget);
    pnlAllFiles = newPanel(page1, QStringLiteral("pnlAllFiles"), QStringLiteral("Gesamtstatus"));
    AllDownloading = newLabel(pnlAllFiles, QStringLiteral("AllDownloading"));
    ProgressAllFiles = new QProgressBar(pnlAllFiles);
    ProgressAllFiles->setObjectName(QStringLiteral("ProgressAllFiles"));
    ProgressAllFiles->setRange(0, 100);
    ProgressAllFiles->setValue(0);
    pnlAllFiles->layout()->addWidget(AllDownloading);
    pnlAllFiles->layout()->addWidget(ProgressAllFiles);
    pnlSQL = newPanel(page1, QStringLiteral("pnlSQL"), QStringLiteral("SQL - Statements"));
    pnlSQL->hide();
    layout1->addWidget(pnlCurrentFile);
    layout1->addWidget(pnlAllFiles);
    layout1->addWidget(pnlSQL);
    pcMain->addWidget(page1);

    // Page 2: the end.
    auto *page2 = new QWidget(pcMain);
    auto *layout2 = new QVBoxLayout(page2);
    layout2->setContentsMargins(0, 0, 0, 0);
    pnlStatus = newPanel(page2, QStringLiteral("pnlStatus"), QStringLiteral("Status"));
    AfterNote = newLabel(pnlStatus, QStringLiteral("AfterNote"));
    AfterNote->setWordWrap(true);
    AfterNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pnlStatus->layout()->addWidget(AfterNote);
    layout2->addWidget(pnlStatus);
    pcMain->addWidget(page2);

    cmdStartDownload = new QPushButton(QStringLiteral("Download starten"), this);
    cmdStartDownload->setObjectName(QStringLiteral("cmdStartDownload"));
    FinishBtn = new QPushButton(this);
    FinishBtn->setObjectName(QStringLiteral("FinishBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // The start and finish buttons share one rectangle. Each page shows one of them and hides the
    // other, so a new page must keep to this or they will overlap.
    cmdStartDownload->setGeometry(PagesLeft + 140, 338, 110, 25);
    FinishBtn->setGeometry(PagesLeft + 140, 338, 110, 25);
    CancelBtn->setGeometry(PagesLeft + 258, 338, 110, 25);
    connect(cmdStartDownload, &QPushButton::clicked, this, [this] { cmdStartDownloadClick(); });
    connect(FinishBtn, &QPushButton::clicked, this, [this] { FinishBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    mvCabReader = new TmvCabReader(this);
    // This callback is how OnFileDone learns what a cabinet contained: each name the reader
    // reports ends up in FUnCompressedFiles. The other details of the file are dropped and the
    // target name is left unchanged.
    mvCabReader->OnCopyFile = [this](QObject *Sender, const QString &SourceFileName, uint32_t, uint16_t,
                                     uint16_t, uint16_t, uint16_t, QString &TargetFileName,
                                     bool &) { mvCabReaderCopyFile(Sender, SourceFileName, TargetFileName); };

    // Comes last because it reads the geometry of CancelBtn and moves pcMain and shpMarker, which
    // must exist by then.
    FormCreate();
}

TauAutoUpgraderWizardForm::~TauAutoUpgraderWizardForm()
{
    // Covers a window destroyed without being closed, for example together with its owner. The
    // comparison keeps a late destruction from clearing the entry of a newer window.
    if (wizardInstance() == this)
        wizardInstance() = nullptr;
}

void TauAutoUpgraderWizardForm::FormCreate()
{
    pcMain->setCurrentIndex(0);
    SetStep(1);
    // The page control reaches the cancel button's right edge; the client area ends 8 pixels right of
    // and below it.
    const QRect cancel = CancelBtn->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. The cancel button starts at 228 +
    // 258 = 486 and is 110 wide, so right() is 595: the pages become 595 - 228 + 1 = 368 wide and
    // 338 - 8 - 36 = 294 high, and the window 604 by 371.
    pcMain->setGeometry(PagesLeft, 36, cancel.right() - PagesLeft + 1, cancel.top() - 8 - 36);
    setFixedSize(cancel.right() + 1 + 8, cancel.bottom() + 1 + 8);
}

TauAutoUpgraderWizardForm *TauAutoUpgraderWizardForm::Instance()
{
    return wizardInstance();
}

QString TauAutoUpgraderWizardForm::msg(int N) const
{
    return UpgraderMessage(N, FLanguage);
}

void TauAutoUpgraderWizardForm::SetStep(int AStep)
{
    // Values outside 1 to 3 are pulled to the nearest step, which also keeps the index into the
    // tops valid.
    FStep = std::clamp(AStep, 1, 3);
    static constexpr int tops[] = {8, 64, 120};
    shpMarker->setGeometry(6, tops[FStep - 1], 12, 12);
}

namespace {

// Returns the current window or creates one owned by the active window. Thanks to this the
// download page appears in the window that asked the question, while a closed one is replaced by a
// new window with fresh flags.
TauAutoUpgraderWizardForm *ensureWizard()
{
    if (!wizardInstance()) {
        QWidget *owner = QApplication::activeWindow();
        wizardInstance() = new TauAutoUpgraderWizardForm(owner);
    }
    return wizardInstance();
}

} // namespace

bool TauAutoUpgraderWizardForm::ShowUpdateQuestion(const QString &AMessage, int ALanguage)
{
    // Guarded because the window frees itself when it closes, which can happen while the loop
    // below runs.
    QPointer<TauAutoUpgraderWizardForm> form = ensureWizard();
    // Must be set before the first msg(), which reads the language from this field.
    form->FLanguage = ALanguage;
    form->pcMain->setCurrentIndex(0);
    form->SetStep(1);
    // The message gets a line break on both sides, so that with those in the pattern it stands
    // between blank lines. An empty message stays empty and leaves a single blank line.
    const QString text =
        AMessage.isEmpty() ? AMessage : QStringLiteral("\n") + AMessage + QStringLiteral("\n");
    form->lblWelcome->setText(Format(form->msg(23), {applicationTitle(), text}));
    form->cmdStartDownload->show();
    form->cmdStartDownload->setDefault(true);
    form->CancelBtn->setDefault(false);
    form->FinishBtn->hide();
    form->FStarted = false;
    // Set before the window is shown, so that a click or close handled early can clear it and the
    // wait below is skipped.
    form->FWaiting = true;
    form->show();
    form->raise();

    QEventLoop loop;
    form->FLoop = &loop;
    QObject::connect(form.data(), &TauAutoUpgraderWizardForm::closed, &loop, &QEventLoop::quit);
    // quit() has no effect on a loop that is not running yet. Without this check an answer given
    // before exec() would be lost and the call would keep waiting.
    if (form->FWaiting && !form->FClosed)
        loop.exec();
    // The window was closed and already freed, which counts as a refusal.
    if (!form)
        return false;
    // The loop lives on this stack frame while the window stays open after a start, so the pointer
    // must be cleared before returning; later clicks and closes would otherwise use a dead loop.
    form->FLoop = nullptr;
    // A window that was closed but not yet freed still gives false, even if the start button had
    // been clicked first.
    return form->FStarted && !form->FClosed;
}

TauAutoUpgraderWizardForm *TauAutoUpgraderWizardForm::ShowDownloadPage(TauAutoUpgrader *AComponent)
{
    TauAutoUpgraderWizardForm *form = ensureWizard();
    // From here until Finish, closing the window asks for confirmation, because FormCloseQuery
    // finds a linked component.
    form->AutoUpgrader = AComponent;
    if (AComponent)
        form->FLanguage = AComponent->Wizard.Language;
    form->pcMain->setCurrentIndex(1);
    form->SetStep(2);
    const QString about =
        QStringLiteral(" ") + UpgraderString(UpgraderMessageBase + 49) + QStringLiteral(" ");
    form->lblAbout->setText(about);
    form->lblAboutShadow->setText(about);
    const bool onTop = AComponent && AComponent->Wizard.StayOnTop;
    // Changing a window flag hides the window in Qt. It is therefore done only when the setting
    // differs, and the show() at the end brings the window back.
    if (form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
        form->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Stands in the place of the remaining time until ShowProgress has enough data for a first
    // estimate.
    form->LEstimatedTime->setText(form->msg(22));
    form->WizardTitle->setText(form->msg(1));
    form->pnlCurrentFile->SetHeaderCaption(form->msg(3));
    form->pnlAllFiles->SetHeaderCaption(form->msg(4));
    form->LDownloadingFileFrom->setText(form->msg(5));
    form->FinishBtn->setText(form->msg(18));
    form->CancelBtn->setText(form->msg(17));
    form->cmdStartDownload->hide();
    form->cmdStartDownload->setDefault(false);
    form->FinishBtn->show();
    // Visible but disabled during the download, with cancel as the default button; Finish reverses
    // both.
    form->FinishBtn->setEnabled(false);
    form->CancelBtn->setEnabled(true);
    form->CancelBtn->setDefault(true);
    form->FFinished = false;
    form->show();
    return form;
}

void TauAutoUpgraderWizardForm::ShowFile(const QString &AUrl, int AIndex, int ACount)
{
    FileURL->setText(AUrl);
    AllDownloading->setText(Format(msg(9), {AIndex, ACount}));
    ProgressCurrentFile->setValue(0);
    // The index counts from 1, so only the files before this one are complete: file 3 of 4 starts
    // at 100 * 2 / 4 = 50.
    if (ACount > 0)
        ProgressAllFiles->setValue(100 * (AIndex - 1) / ACount);
}

void TauAutoUpgraderWizardForm::ShowProgress(qint64 ABytes, qint64 ATotal, double ASecondsElapsed, int AIndex,
                                             int ACount)
{
    // An unknown or zero total gives a share of 0, which avoids the division and leaves the file's
    // bar at the start.
    const double share = ATotal > 0 ? double(ABytes) / double(ATotal) : 0.0;
    LFileSize->setText(Format(msg(6), {double(std::max<qint64>(ATotal, 0)) / 1024.0}));
    ProgressCurrentFile->setValue(int(share * 100.0));
    // Adds the share of the current file to the completed ones. Half of file 3 of 4 gives (2 +
    // 0.5) / 4 * 100 = 62.5, cut to 62.
    if (ACount > 0)
        ProgressAllFiles->setValue(int((double(AIndex - 1) + share) / double(ACount) * 100.0));
    // Without elapsed time there is no rate to divide by; the rate and the remaining time keep
    // their last texts.
    if (ASecondsElapsed <= 0.0)
        return;
    const double rate = double(ABytes) / 1024.0 / ASecondsElapsed;
    LTransferRate->setText(Format(msg(7), {rate}));
    if (ATotal > 0 && ABytes > 0) {
        // Divides the missing bytes by the average speed since the start of the measurement. With
        // 3725 seconds left the parts are 3725 / 3600 = 1 hour, 3725 / 60 % 60 = 2 minutes and
        // 3725 % 60 = 5 seconds.
        const long long left = std::llround(double(ATotal - ABytes) / (double(ABytes) / ASecondsElapsed));
        LEstimatedTime->setText(Format(msg(8), {int(left / 3600), int(left / 60 % 60), int(left % 60)}));
    }
}

void TauAutoUpgraderWizardForm::Finish()
{
    SetStep(3);
    pcMain->setCurrentIndex(2);
    FWaiting = true;
    // Lets the window close without the cancel question, although the component is still linked.
    // FormClose then signals that component, so the link must stay.
    FFinished = true;
    WizardTitle->setText(msg(2));
    AfterNote->setText(Format(msg(10), {applicationTitle()}));
    CancelBtn->setEnabled(false);
    FinishBtn->setText(msg(16));
    FinishBtn->show();
    FinishBtn->setEnabled(true);
    FinishBtn->setDefault(true);
    FinishBtn->setFocus();
    ProgressAllFiles->setValue(100);
}

void TauAutoUpgraderWizardForm::cmdStartDownloadClick()
{
    // Ends the wait in ShowUpdateQuestion with true and leaves the window open for the download
    // page. Since no component is linked until that page is shown, closing in between asks
    // nothing.
    FStarted = true;
    FWaiting = false;
    AutoUpgrader = nullptr;
    if (FLoop)
        FLoop->quit();
}

void TauAutoUpgraderWizardForm::FinishBtnClick()
{
    close();
}

void TauAutoUpgraderWizardForm::CancelBtnClick()
{
    close();
}

// Asks only while a download is linked and unfinished; on the question page and after Finish the
// close is allowed at once.
void TauAutoUpgraderWizardForm::FormCloseQuery(bool &CanClose)
{
    CanClose = true;
    if (!AutoUpgrader || FFinished)
        return;
    // The message dialog lets events run, so the component may be gone when it returns. The local
    // copy also stays usable after the member is cleared below.
    QPointer<TauAutoUpgrader> component = AutoUpgrader;
    // The download rests while the question is open and is resumed before the answer is acted on,
    // so Abort meets a component that is not left paused by this method.
    component->PauseDownload();
    const int answer = ShowMessageDialog(MessageKindOfDialogType(mdtQuestion), applicationTitle(), msg(27),
                                         QString(), {}, mdtQuestion, {mbtYes, mbtNo}, {}, false);
    if (component)
        component->ResumeDownload();
    if (answer == mrYes) {
        // Both links are cut before Abort: Instance() no longer returns this window, a further
        // close would not ask again, and FormClose does not signal the component as well.
        if (wizardInstance() == this)
            wizardInstance() = nullptr;
        AutoUpgrader = nullptr;
        if (component)
            component->Abort(true);
    } else {
        // Any answer other than Yes, including a dismissed dialog, keeps the window open and the
        // download running.
        CanClose = false;
    }
}

void TauAutoUpgraderWizardForm::FormClose()
{
    // A second close must not repeat the broadcast or emit closed() again.
    if (FClosed)
        return;
    FClosed = true;
    FWaiting = false;
    // Done before the calls below, so that code reached through them no longer finds this window
    // as the current one.
    if (wizardInstance() == this)
        wizardInstance() = nullptr;
    BroadcastCloseToolsForUpdate(true);
    // Still linked when the window closes after Finish, but not after a confirmed cancel, where
    // the component has already received Abort.
    if (AutoUpgrader)
        AutoUpgrader->SignalWaitHandle();
    // Set only while ShowUpdateQuestion waits; its call then returns false because FClosed is set.
    if (FLoop)
        FLoop->quit();
    Q_EMIT closed();
}

// Does not pass the event to QDialog's handler, which would call reject() and, with the override
// here, lead back into close(). A refused close leaves all state as it was.
void TauAutoUpgraderWizardForm::closeEvent(QCloseEvent *AEvent)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    FormClose();
}

// QDialog's own reject() would end the dialog without reaching closeEvent, so neither the cancel
// question nor FormClose would run.
void TauAutoUpgraderWizardForm::reject()
{
    // Escape goes through the same questions as the close box.
    close();
}

bool TauAutoUpgraderWizardForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FileURL && AEvent->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // Keys without text, such as the arrow keys, pass on to the field, so the cursor can still
        // be moved through a long address.
        if (!key->text().isEmpty()) {
            QChar c = key->text().at(0);
            // The handler answers through its argument: a null character means the key is used up,
            // and true then stops the event.
            FileURLKeyPress(c);
            if (c.isNull())
                return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TauAutoUpgraderWizardForm::FileURLKeyPress(QChar &Key)
{
    Key = QChar();
}

void TauAutoUpgraderWizardForm::mvCabReaderCopyFile(QObject *, const QString &SourceFileName,
                                                    QString &TargetFileName)
{
    Q_UNUSED(TargetFileName);
    FUnCompressedFiles.add(SourceFileName);
}

// Looks up where the cabinet's contents belong, unpacks them into a folder of the component and
// adds one queue entry per file, from unpacked path to final path. Nothing is moved to its final
// place here.
void TauAutoUpgraderWizardForm::OnFileDone(TauAutoUpgrader *AComponent, const QString &AFileName)
{
    static const QLatin1String cabSuffix(".cab.utmp");
    static const QLatin1String tmpSuffix(".uTMP");
    // Other downloads, a missing component and a file that is not there are passed over silently;
    // only a failure with an actual cabinet raises an error.
    if (!AComponent || !AFileName.endsWith(cabSuffix, Qt::CaseInsensitive) || !FileExists(AFileName))
        return;
    // The list is shared with the reader's callback and still holds the names of the previous
    // cabinet, which would otherwise be queued again under this one's folder.
    FUnCompressedFiles.clear();
    // The queue entry is looked up by the upper-case name without the download suffix:
    // "Tools.cab.uTMP" becomes "TOOLS.CAB.UTMP" and, with 5 characters cut, "TOOLS.CAB".
    QString key = AnsiUpperCase(ExtractFileName(AFileName));
    key.chop(tmpSuffix.size());
    QString targetFolder = AComponent->FExtractQueue.values(key);
    // A cabinet without a target of its own unpacks for where it lies, not for the root folder.
    if (targetFolder.isEmpty())
        targetFolder = ExtractFileDir(AFileName);
    // Keeps the original case, unlike the key, because it names the folder and appears in the
    // messages: "Tools.cab".
    const QString cabinetName = ExtractFileName(AFileName.left(AFileName.size() - tmpSuffix.size()));
    try {
        // Named as a cabinet, it is one: a file cut inside its header is no help file to install.
        FDICABINETINFO info{};
        if (!mvCabReader->IsCabinet(AFileName, info))
            throw Exception(QStringLiteral("not a cabinet"));
        // Never into the live folders: the updater moves the files, with backups, once the program has
        // ended. Each cabinet has a folder of its own so that equal names of two cabinets stay apart.
        const QString unpackFolder = AComponent->UnpackFolder();
        // An empty result would turn the path below into a relative one, so the update stops
        // instead.
        if (unpackFolder.isEmpty())
            throw Exception(QStringLiteral("no folder for unpacking"));
        // The cabinet name is appended directly, so UnpackFolder() has to end with a separator.
        const QString folder = unpackFolder + cabinetName + QLatin1Char('/');
        // The callback fills FUnCompressedFiles during this call, so the loop below must come
        // after it.
        mvCabReader->ExtractFiles(AFileName, folder);
        QFile::setPermissions(AFileName, QFile::ReadOwner | QFile::WriteOwner);
        for (int i = 0; i < FUnCompressedFiles.count(); ++i) {
            // For "bin\app.exe.uTMP" the source keeps its suffix, as the file lies on disk under
            // that name: folder + "bin/app.exe.uTMP". The target loses it and becomes targetFolder
            // + "/bin/app.exe", which ExpandUpgradePath then resolves.
            QString name = FUnCompressedFiles[i];
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            QString target = name;
            if (target.endsWith(tmpSuffix, Qt::CaseInsensitive))
                target.chop(tmpSuffix.size());
            AComponent->FExtractQueue.setValue(
                folder + name, ExpandUpgradePath(targetFolder + QStringLiteral("/") + target, QString()));
        }
    } catch (const Exception &e) {
        // The technical reason goes to the log only. Both throws above and errors raised by the
        // reader as Exception end here and leave as one message naming the cabinet; entries queued
        // before a failure stay in the queue.
        DebugLog(0, QStringLiteral("%s: %s"), {cabinetName, e.message()});
        throw Exception(
            Format(QStringLiteral("Das Archiv %s ist unvollständig oder beschädigt und kann nicht "
                                  "entpackt werden. Das Update wurde abgebrochen."),
                   {cabinetName}));
    }
}

} // namespace mv
