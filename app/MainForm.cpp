#include "app/MainForm.h"

#include "app/FeedbackListForm.h"
#include "app/FeedbackWizardForm.h"
#include "app/PatientListForm.h"
#include "app/ScriptedRun.h"
#include "app/SettingsForm.h"
#include "app/WelcomeForm.h"
#include "app/modData.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuAppUtils.h"
#include "base/mvuMessages.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcAlphaImgLst.h"
#include "forms/mvcDockingSystem.h"
#include "forms/mvuDDSystem.h"
#include "forms/uForms.h"
#include "platform/WindowMessages.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace mv {

namespace {

int GCloseMyApplicationMsg = 0;
TAutoUpgraderFactory GAutoUpgraderFactory;

// Runs a step that reads the database; its error is shown instead of ending the program, and handed to
// AError when asked for (both in German; SQLite's own text goes only into the detail).
template <class F> bool showingErrors(F &&AStep, QString *AError = nullptr)
{
    try {
        AStep();
        return true;
    } catch (const Exception &e) {
        if (AError)
            *AError = ErrorTextWithReason(QString(), e.message());
        ShowErrorMessageCause(QString(), e.message());
    }
    return false;
}

// A scripted run learns why it could do nothing: the database named, the reason in German.
void noteDatabaseUnavailable()
{
    NoteRunFailed(Format(QStringLiteral("Die Datenbank \"%s\" konnte nicht geöffnet werden. %s"),
                         {QDir::toNativeSeparators(TmodData::DatabaseFileName()),
                          modData ? modData->UnavailableReason() : TmodData::UnavailableText()}));
}

// The pictures of the image collection, drawn rather than shipped as files.
QImage pageImage(const QString &AName)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x2B, 0x57, 0x9A);
    p.setPen(QPen(ink, 2));
    if (AName == QLatin1String("cloud-employee")) {
        QPainterPath cloud;
        cloud.addEllipse(QRectF(3, 10, 12, 10));
        cloud.addEllipse(QRectF(9, 5, 14, 14));
        cloud.addEllipse(QRectF(17, 10, 12, 10));
        p.setBrush(QColor(0xDD, 0xE8, 0xF6));
        p.drawPath(cloud.simplified());
        p.setBrush(ink);
        p.drawEllipse(QPointF(16, 22), 3, 3);
        p.drawRect(QRectF(11, 26, 10, 4));
    } else if (AName == QLatin1String("people-doctor")) {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 9), 6, 6);
        p.drawArc(QRectF(5, 17, 22, 22), 0, 180 * 16);
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
        p.drawLine(QPointF(16, 20), QPointF(16, 28));
        p.drawLine(QPointF(12, 24), QPointF(20, 24));
    } else {
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(2, 6, 28, 20), 3, 3);
        p.setBrush(ink);
        p.drawEllipse(QPointF(10, 14), 3, 3);
        p.drawLine(QPointF(16, 12), QPointF(26, 12));
        p.drawLine(QPointF(16, 17), QPointF(26, 17));
        p.drawLine(QPointF(6, 21), QPointF(26, 21));
    }
    return image;
}

// Whether a form agrees to close: a scaling base form decides itself, every other page agrees.
bool closeQueryOf(QWidget *AForm)
{
    if (auto *form = qobject_cast<TScaleForm *>(AForm))
        return form->CloseQuery();
    return true;
}

} // namespace

void SetAutoUpgraderFactory(const TAutoUpgraderFactory &AFactory)
{
    GAutoUpgraderFactory = AFactory;
}

TVersionLabel::TVersionLabel(QWidget *AParent) : QLabel(AParent)
{
    setCursor(Qt::PointingHandCursor);
}

void TVersionLabel::mouseReleaseEvent(QMouseEvent *AEvent)
{
    QLabel::mouseReleaseEvent(AEvent);
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
        emit clicked();
}

int TMainForm::CloseMyApplicationMessage()
{
    if (GCloseMyApplicationMsg == 0)
        GCloseMyApplicationMsg = registerWindowMessage(QStringLiteral("CloseMyApplication"));
    return GCloseMyApplicationMsg;
}

TMainForm::TMainForm(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quarlen Rückmeldesystem für Physiotherapeuten"));
    QFont windowFont = font();
    windowFont.setFamily(QStringLiteral("Segoe UI"));
    setFont(windowFont);
    setMinimumSize(735, 500);
    resize(1058, 682);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    dckMain = new TDockingPanel(this);
    dckMain->setObjectName(QStringLiteral("dckMain"));
    layout->addWidget(dckMain, 1);
    pnlFooter = new QFrame(this);
    pnlFooter->setObjectName(QStringLiteral("pnlFooter"));
    pnlFooter->setFixedHeight(36);
    auto *footer = new QHBoxLayout(pnlFooter);
    footer->setContentsMargins(8, 0, 8, 0);
    footer->addStretch(1);
    lblVersion = new TVersionLabel(pnlFooter);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    footer->addWidget(lblVersion);
    layout->addWidget(pnlFooter);
    connect(lblVersion, &TVersionLabel::clicked, this, [this] { lblVersionClick(); });

    tmrRefreshLastPage = new QTimer(this);
    tmrRefreshLastPage->setObjectName(QStringLiteral("tmrRefreshLastPage"));
    tmrRefreshLastPage->setInterval(250);
    connect(tmrRefreshLastPage, &QTimer::timeout, this, [this] { tmrRefreshLastPageTimer(); });

    img32x16 = new TmvAlphaImageCollection(this);
    img32x16->setObjectName(QStringLiteral("img32x16"));
    for (const QString &name : {QStringLiteral("cloud-employee"), QStringLiteral("people-doctor"),
                                QStringLiteral("contact-card")}) {
        TmvAlphaImageCollectionItem *item = img32x16->Items()->Add();
        item->SetName(name);
        item->Picture()->SetGraphic(std::make_unique<TmvGDIPPicture>(pageImage(name)));
    }

    if (GAutoUpgraderFactory)
        objAutoUpgrade = GAutoUpgraderFactory(this);
    if (objAutoUpgrade)
        objAutoUpgrade->OnNoUpdateAvailable = [this] { objAutoUpgradeNoUpdateAvailable(); };

    // 1. The version, as text for the footer and as comparable number for the update check.
    const QString version = GetAppVersion();
    lblVersion->setText(QStringLiteral("Version ") + version);
    if (objAutoUpgrade)
        objAutoUpgrade->SetVersionNumber(VersionToNumberText(version));
    // 2. The application title from switch C.
    if (CmdLineParamHasValue(QStringLiteral("C")))
        QGuiApplication::setApplicationDisplayName(CmdLineParamValue(QStringLiteral("C")));
    // 4. The pictures for the pages, by name.
    if (DataImageList16 && DataImageList32)
        RegisterAlphaImageCollection(img32x16->Items());

    // 6./7. The base of the stack. A scripted run without its database can do nothing and ends at once
    // (the reason went to standard error when opening failed). Every other run has the user at its window:
    // its messages are boxes from here on.
    const bool endsAtOnce = IsScriptedRun() && !DatabaseAvailable();
    if (!endsAtOnce)
        AttendScriptedRun();
    if (endsAtOnce) {
        noteDatabaseUnavailable();
        postWindowMessage(this, CloseMyApplicationMessage(), 0, 0);
    } else if (!HasCommandLineParam(QStringLiteral("v")) &&
               GetCommandLineParam(QStringLiteral("nodb")) != QLatin1String("1")) {
        TWelcomeForm *welcome = WelcomeForm();
        FBaseForm = welcome;
        welcome->SetOnStartWizard([this](QObject *) { return OpenWizard(); });
        welcome->SetOnStartConfig([this](QObject *) { return OpenSettings(); });
        welcome->OnStartFeedbackList = [this](QObject *) -> QWidget * {
            OpenFeedbackList();
            return Forms().isEmpty() ? nullptr : Forms().last();
        };
        welcome->OnStartPatientList = [this](QObject *) -> QWidget * {
            OpenPatientList();
            return Forms().isEmpty() ? nullptr : Forms().last();
        };
        showingErrors([welcome] { welcome->RefreshLastPage(); });
        // The panel at the window's size before the page docks into it.
        this->layout()->activate();
        PushForm(welcome);
        // Without a database the settings could be neither read nor saved; the welcome page says why.
        if (DatabaseAvailable()) {
            const QString folder = ExportFolder();
            if (folder.isEmpty() || !DirectoryExists(folder)) {
                NoteSettingsFirst();
                OpenSettings();
            }
        }
    } else {
        FBaseForm = OpenWizard();
        // Nothing could be opened: a scripted start ends instead of showing an empty window.
        if (!FBaseForm)
            postWindowMessage(this, CloseMyApplicationMessage(), 0, 0);
    }
}

TMainForm::~TMainForm()
{
    // The pages die with the window (they are children of the panel); none of that is a page leaving.
    for (const QMetaObject::Connection &connection : std::as_const(FWatches))
        disconnect(connection);
    FWatches.clear();
    FForms.clear();
}

QList<QWidget *> TMainForm::Forms() const
{
    QList<QWidget *> forms;
    for (const QPointer<QWidget> &form : FForms) {
        if (form)
            forms << form.data();
    }
    return forms;
}

void TMainForm::Watch(QWidget *AForm)
{
    FWatches << connect(AForm, &QObject::destroyed, this,
                        [this](QObject *AComponent) { Notification(AComponent); });
}

QWidget *TMainForm::PushForm(QWidget *AForm)
{
    if (!AForm)
        return nullptr;
    Watch(AForm);
    FForms << AForm;
    dckMain->DockForm(AForm, false, true);
    QPointer<QWidget> form(AForm);
    QTimer::singleShot(0, AForm, [form] {
        if (form)
            form->setFocus();
    });
    return AForm;
}

QWidget *TMainForm::PopForm()
{
    if (FForms.size() < 2) {
        deleteLater();
        return nullptr;
    }
    QWidget *top = FForms.last();
    if (top)
        top->close();
    return top;
}

QString TMainForm::ExportFolder() const
{
    QString folder;
    showingErrors([&folder] {
        folder =
            ReadSysConfigValues(modData->Connection().get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"))
                ->GetAsString(QStringLiteral("ExportFolder"));
    });
    return folder;
}

bool TMainForm::DatabaseAvailable() const
{
    return modData && modData->IsAvailable();
}

bool TMainForm::RefuseWithoutDatabase()
{
    if (DatabaseAvailable())
        return false;
    // The reason was shown when opening failed; here only what it means for the page asked for.
    ShowErrorMessage(TmodData::UnavailableText() + QStringLiteral(" Die Seite kann nicht geöffnet werden."));
    return true;
}

QWidget *TMainForm::SettingsPage()
{
    QWidget *page = nullptr;
    showingErrors([this, &page] { page = SettingsForm([this] { return CheckForUpdate(); }); });
    return page;
}

QWidget *TMainForm::OpenWizard()
{
    // A scripted start has seen the database message already and ends; the welcome page says it again.
    if (!DatabaseAvailable()) {
        noteDatabaseUnavailable();
        if (FBaseForm)
            RefuseWithoutDatabase();
        return nullptr;
    }
    const QString folder = ExportFolder();
    QWidget *form = nullptr;
    if (!folder.isEmpty() && DirectoryExists(folder)) {
        TFeedbackWizardForm *wizard = FeedbackWizardForm();
        QString error;
        const bool configured = showingErrors(
            [wizard] {
                wizard->LoadConfig();
                wizard->CreateQuestions(HasCommandLineParam(QStringLiteral("q"))
                                            ? GetCommandLineParam(QStringLiteral("q"))
                                            : QStringLiteral("questions.json"));
                wizard->PrepareValues(HasCommandLineParam(QStringLiteral("v"))
                                          ? GetCommandLineParam(QStringLiteral("v"))
                                          : QStringLiteral("content.json"));
            },
            &error);
        if (configured) {
            form = wizard;
        } else {
            NoteRunFailed(error);
            delete wizard;
        }
    } else {
        const QString text = QStringLiteral("Es wurde der DaMe Exportpfad nicht oder falsch definiert. Bitte "
                                            "konfigurieren Sie das Rückmeldesystem.");
        NoteRunFailed(text);
        NoteSettingsFirst();
        ShowErrorMessage(text);
        form = SettingsPage();
    }
    return PushForm(form);
}

QWidget *TMainForm::OpenSettings()
{
    if (RefuseWithoutDatabase())
        return nullptr;
    return PushForm(SettingsPage());
}

void TMainForm::OpenFeedbackList()
{
    if (RefuseWithoutDatabase())
        return;
    TFeedbackListForm *list = nullptr;
    const bool opened = showingErrors([this, &list] {
        // The page fills itself once; a second fill would read everything (and the first letter) again.
        list = new TFeedbackListForm(this);
    });
    if (opened)
        PushForm(list);
    else
        delete list;
}

void TMainForm::OpenPatientList()
{
    if (RefuseWithoutDatabase())
        return;
    TPatientListForm *list = nullptr;
    const bool opened = showingErrors([this, &list] {
        // The page fills itself once; a second fill would read everything (and the first letter) again.
        list = new TPatientListForm(this);
    });
    if (opened)
        PushForm(list);
    else
        delete list;
}

bool TMainForm::CheckForUpdate()
{
    if (!objAutoUpgrade) {
        ShowInfoMessage(
            QStringLiteral("Die Prüfung auf Programmupdates ist in dieser Installation nicht verfügbar."));
        return false;
    }
    return objAutoUpgrade->CheckUpdate(false);
}

void TMainForm::FormCloseQuery(bool &CanClose)
{
    // The wizard of a scripted start is the base, which is not asked below: its letter is not thrown away
    // unasked either.
    if (auto *wizard = FForms.isEmpty() ? nullptr : qobject_cast<TFeedbackWizardForm *>(FForms.first());
        wizard && !wizard->ConfirmDiscardEntries()) {
        CanClose = false;
        return;
    }
    CanClose = true;
    bool answer = true;
    do {
        answer = FForms.size() >= 2 ? closeQueryOf(FForms.last()) : true;
        if (answer) {
            QWidget *form = PopForm();
            if (!form)
                break;
            delete form;
        }
    } while (answer && FForms.size() > 1);
    CanClose = FForms.size() <= 1;
    if (FForms.size() == 1) {
        QWidget *base = FBaseForm;
        FBaseForm = nullptr;
        FForms.clear();
        delete base;
    }
}

void TMainForm::Notification(QObject *AComponent)
{
    if (FForms.isEmpty())
        return;
    bool wasTop = false;
    const qsizetype before = FForms.size();
    for (qsizetype i = FForms.size() - 1; i >= 0; --i) {
        // A freed form is null in its pointer by now; compare the slot that no longer points anywhere.
        if (FForms[i].isNull() || FForms[i].data() == AComponent) {
            wasTop = wasTop || i == FForms.size() - 1;
            FForms.removeAt(i);
        }
    }
    if (FForms.size() != before)
        Q_EMIT formsChanged();
    if (!wasTop)
        return;
    if (FForms.size() == 1 && FForms.first() == FBaseForm && qobject_cast<TWelcomeForm *>(FBaseForm))
        tmrRefreshLastPage->start();
    if (!FForms.isEmpty())
        DockTop(AComponent);
    else
        postWindowMessage(this, CloseMyApplicationMessage(), 0, 0);
}

void TMainForm::DockTop(QObject *ARemoved)
{
    // The panel may still hold the form being freed; it must forget it before anything else is docked.
    if (static_cast<QObject *>(dckMain->GetDockedForm()) == ARemoved) {
        QTimer::singleShot(0, this, [this] {
            const QList<QWidget *> forms = Forms();
            if (!forms.isEmpty())
                dckMain->SetDockedForm(forms.last());
        });
        return;
    }
    dckMain->SetDockedForm(FForms.last());
}

void TMainForm::tmrRefreshLastPageTimer()
{
    tmrRefreshLastPage->stop();
    if (auto *welcome = qobject_cast<TWelcomeForm *>(FBaseForm))
        showingErrors([welcome] { welcome->RefreshLastPage(); });
}

void TMainForm::lblVersionClick()
{
    CheckForUpdate();
}

void TMainForm::objAutoUpgradeNoUpdateAvailable()
{
    ShowInfoMessage(
        QStringLiteral("Es ist kein Update verfügbar.\r\n Sie verwenden die aktuellste Version."));
}

bool TMainForm::event(QEvent *AEvent)
{
    if (GCloseMyApplicationMsg != 0 && int(AEvent->type()) == GCloseMyApplicationMsg) {
        close();
        return true;
    }
    return QWidget::event(AEvent);
}

void TMainForm::closeEvent(QCloseEvent *AEvent)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        AEvent->ignore();
        return;
    }
    // The close action "free".
    setAttribute(Qt::WA_DeleteOnClose);
    AEvent->accept();
}

bool LoadGermanTranslations()
{
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    auto *loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(loaded)) {
        delete loaded;
        return false;
    }
    translator = loaded;
    return true;
}

void startMainForm()
{
    GCloseMyApplicationMsg = 0;
    TMainForm::CloseMyApplicationMessage();
}

void finishMainForm() {}

} // namespace mv
