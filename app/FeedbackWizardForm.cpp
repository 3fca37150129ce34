#include "app/FeedbackWizardForm.h"

#include "app/modData.h"
#include "app/mvuMedNetParticipants.h"
#include "app/mvuTVDiagnosticReport.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDateUtils.h"
#include "base/mvuDebugLog.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuMessages.h"
#include "base/mvuVariantJSON.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcSearchEdit.h"
#include "forms/mvcSpeedButton.h"
#include "forms/mvfProgressMessageNewForm.h"
#include "forms/mvuDDSystem.h"
#include "forms/mvuSearchSystem.h"
#include "forms/mvuSearchSystemCustomProvider.h"
#include "platform/EditControls.h"
#include "platform/TaskDialog.h"
#include "platform/WindowMessages.h"
#include "platform/pdf/BackgroundPdfRenderer.h"
#include "platform/pdfview/PdfViewer.h"
#include "platform/richedit/DocxPackage.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/SysUtils.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>

namespace mv {

namespace {

const QString PdfFailedText = QStringLiteral(
    "Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren Administrator.");
const QString NotDeliveredText = QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden.");
const QString DeliveredText = QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.");
const QString RequiredText = QStringLiteral("Der Wert darf nicht leer bleiben.");
const QString DiscardQuestionText = QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?");
const QString SVNrErrorText =
    QStringLiteral("Die SVNr ist syntaktisch falsch. Bitte kontrollieren Sie die Nummer.");

// The columns the wizard's edits are stored in, with the caption (text hint) the user sees.
struct ColumnCaption {
    const char *table;
    const char *column;
    const char *caption;
};
const ColumnCaption ColumnCaptions[] = {
    {"tblPatienten", "PATNachname", "Nachname"},
    {"tblPatienten", "PATVorname", "Vorname"},
    {"tblPatienten", "PATSuchname", "Nachname und Vorname"},
    {"tblPatienten", "PATPrivStrasse", "Straße, Hausnummer"},
    {"tblPatienten", "PATPrivLand", "PLZ und Ortsname"},
    {"tblPatienten", "PATPrivPLZ", "PLZ und Ortsname"},
    {"tblPatienten", "PATPrivOrtsname", "PLZ und Ortsname"},
    {"tblPatienten", "PATSVNR", "SVNr (10-stellig)"},
    {"tblPatienten", "PATTitel", "Titel vorang."},
    {"tblPatienten", "PATTitelNachgestellt", "Titel nachgest."},
    {"tblPatienten", "PATVersicherung", "Versicherung"},
    {"tblAdressen", "ADRSuchname", "Name (Vorname + Nachname oder Institutsname)"},
    {"tblAdressen", "ADRAdressname", "Name (Vorname + Nachname oder Institutsname)"},
    {"tblAdressen", "ADRStrasse", "Straße, Hausnummer"},
    {"tblAdressen", "ADRLand", "PLZ und Ortsname"},
    {"tblAdressen", "ADRPLZ", "PLZ und Ortsname"},
    {"tblAdressen", "ADROrtsname", "PLZ und Ortsname"},
    {"tblAdressen", "ADRAnrede", "Direkte Anrede"},
    {"tblAdressen", "ADRDaMeCode", "Mailboxadresse"},
    {"tblTherapeuten", "TPTZusatzText1", "Name Therapeut(in)"},
    {"tblTherapeuten", "TPTZusatzText2", "Berufsbezeichnung Therapeut(in)"},
    {"tblTherapeuten", "TPTDaMeFachgebiet", "Fachgebiet Therapeut"},
    {"tblTherapeuten", "TPTDaMeCode", "Mailboxadresse Therapeut"},
    {"tblDokumente", "DOCDiagName", "Diagnose"},
    {"tblDokumente", "DOCDiagTherapeutName", "Name Therapeut(in)"},
};

// The size of a text column from the table information; 0 when unknown.
int columnSize(ImvDBConnection *AConn, const QString &ATable, const QString &AColumn)
{
    TmvTableInfo *info = GetTableInfo(AConn, ATable);
    TmvFieldInfo *field = info ? info->FindField(AColumn) : nullptr;
    return field ? std::max(field->Size(), 0) : 0;
}

// The search name "<last name> <first name> (<birth date part>)" cut to its column: the names give way,
// the birth date part stays, as it tells patients of the same name apart.
QString fittedSearchName(const QString &ALastName, const QString &AFirstName, const QString &ADatePart,
                         int ASize)
{
    const QString suffix = QStringLiteral(" (") + ADatePart + QLatin1Char(')');
    QString names = ALastName + QLatin1Char(' ') + AFirstName;
    if (ASize > 0 && names.size() + suffix.size() > ASize)
        names = Trim(names.left(std::max<qsizetype>(ASize - suffix.size(), 0)));
    const QString result = names + suffix;
    return ASize > 0 ? result.left(ASize) : result;
}

const QString BuiltInQuestionsResource = QStringLiteral(":/resources/questions.json");
const QString BuiltInTemplateResource = QStringLiteral(":/resources/feedback.docx");

struct PageText {
    const char *title;
    const char *description;
};
const PageText PageTexts[TFeedbackWizardForm::PageCount] = {
    {"Patientendaten", "Füllen Sie hier die Patientendaten aus. Diese werden auf dem Ausdruck des "
                       "Rückmeldebogens verwendet."},
    {"Überweiser / Überweisung",
     "Füllen Sie bitte den überweisenden Arzt und die wichgsten Daten der Überweisung aus."},
    {"Rückmeldung", "Füllen Sie hier die Inhalte des Rückmeldebogens aus."},
    {"Export, Druck oder Versand", "Sie sehen hier die Vorschau des Dokuments. Exportieren, drucken, oder "
                                   "versenden Sie es per DaMe oder MedicalNet."},
};

const QStringList GenderItems = {QStringLiteral("Männlich"), QStringLiteral("Weiblich"),
                                 QStringLiteral("Unbestimmt")};
const QStringList TitleItems = {QStringLiteral("Dr."), QStringLiteral("Mag."), QStringLiteral("Dipl.Ing."),
                                QStringLiteral("DDr."), QStringLiteral("Mag.(FH)")};

QPointer<TFeedbackWizardForm> g_wizard;

// ---- The office renderer ----------------------------------------------------------------------------------

std::unique_ptr<BackgroundPdfRenderer> g_officeRenderer;
TDocumentRenderer g_documentRenderer;

BackgroundPdfRenderer &officeRenderer()
{
    if (!g_officeRenderer)
        g_officeRenderer = std::make_unique<BackgroundPdfRenderer>();
    return *g_officeRenderer;
}

// ---- JSON helpers -----------------------------------------------------------------------------------------

bool isJSONObject(const Variant &AValue)
{
    return JSONVariantDataOrEmpty(AValue, jvObject)->GetKind() == jvObject;
}

bool isJSONArray(const Variant &AValue)
{
    return JSONVariantDataOrEmpty(AValue, jvArray)->GetKind() == jvArray;
}

// A member read late-bound: an empty text for a missing member, and for a value that is no object.
Variant member(const Variant &AObject, const QString &AName)
{
    if (!isJSONObject(AObject))
        return Variant(QString());
    return jsonGet(AObject, AName);
}

QString memberText(const Variant &AObject, const QString &AName)
{
    const Variant value = member(AObject, AName);
    return value.isNull() || value.isEmpty() ? QString() : value.toString();
}

bool hasMember(const Variant &AObject, const QString &AName)
{
    return isJSONObject(AObject) && JSONHasName(AObject, AName);
}

QString readUtf8File(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// Trimmed UTF-8 text of a resource of the program.
QString resourceText(const QString &AName)
{
    return Trim(readUtf8File(AName));
}

Variant parseJSON(const QString &AText)
{
    Variant value;
    TJSONParseError error;
    // A broken text counts as none, not as the part read before the error.
    if (!JSONTextToVariant(AText, value, error) && error.failed())
        return Variant();
    return value;
}

StringList sqlLines(const QString &AText)
{
    StringList lines;
    lines.setText(AText);
    return lines;
}

bool canTakeFocus(QWidget *AControl)
{
    return AControl && AControl->isVisible() && AControl->isEnabled() &&
           AControl->focusPolicy() != Qt::NoFocus;
}

QByteArray readFileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(Format(QStringLiteral("Datei %s kann nicht geöffnet werden. %s"),
                                 {AFileName, file.errorString()}));
    return file.readAll();
}

void writeFileBytes(const QString &AFileName, const QByteArray &ABytes)
{
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size() || !file.commit())
        throw EFCreateError(Format(QStringLiteral("Datei %s kann nicht erstellt werden. %s"),
                                   {AFileName, file.errorString()}));
}

// The content widget of an entry page: inside a scroll box, so that at the window's minimum size the page
// scrolls instead of squeezing its edits and cutting its notes.
QWidget *scrollingContent(QWidget *ACard)
{
    auto *layout = new QVBoxLayout(ACard);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(ACard);
    scroll->setObjectName(ACard->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(ACard->objectName() + QStringLiteral("Content"));
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return content;
}

// Says why a JSON argument could not be read: a message, the debug log, and for a scripted start
// standard error as well.
void reportJSONArgumentError(const QString &AError, const QString &ADetail, const QString &AConsequence)
{
    const QString text = AError + QLatin1Char(' ') + AConsequence;
    DebugLog(1, text + QStringLiteral(" (") + ADetail + QLatin1Char(')'));
    const bool scripted = HasCommandLineParam(QStringLiteral("v")) ||
                          GetCommandLineParam(QStringLiteral("nodb")) == QLatin1String("1") ||
                          GetCommandLineParam(QStringLiteral("rc")) == QLatin1String("1");
    if (scripted) {
        const QByteArray line = (text + QStringLiteral(" (") + ADetail + QStringLiteral(")\n")).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    ShowErrorMessageDetail(text, ADetail);
}

// A file named by a switch that is not there: the silent fallback, with one line in the debug log.
void logMissingFile(const QString &ASwitch, const QString &AFileName, const QString &AFallback)
{
    DebugLog(1, Format(QStringLiteral("Schalter %s: Datei \"%s\" nicht gefunden, %s."),
                       {ASwitch, AFileName, AFallback}));
}

} // namespace

void FitDropDownWidth(QComboBox *ACombo)
{
    if (!ACombo)
        return;
    QAbstractItemView *view = ACombo->view();
    const QFontMetrics metrics(view->font());
    int widest = 0;
    for (int i = 0; i < ACombo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(ACombo->itemText(i)));
    // The item's own margins, the frame and a vertical scroll bar.
    const int chrome = 4 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 16 +
                       2 * view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, view) +
                       view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    int width = widest + chrome;
    const QScreen *screen = ACombo->screen() ? ACombo->screen() : QGuiApplication::primaryScreen();
    // The list's window adds its own frame around the view.
    if (screen)
        width = std::min(width, screen->availableGeometry().width() - 16);
    view->setMinimumWidth(std::max(width, 0));
}

// ---- Value rules ------------------------------------------------------------------------------------------

bool IsValidSVNr(const QString &ASVNr, bool AAllowZero)
{
    if (ASVNr.length() != 10)
        return false;
    const auto number = [&ASVNr](int APos, int &AValue) {
        return TryStrToInt(ASVNr.mid(APos - 1, 2), AValue);
    };
    int day = 0;
    int month = 0;
    int year = 0;
    if (!number(5, day))
        day = 0;
    if (!number(7, month))
        month = 0;
    if (!number(9, year) || year < 0 || day < 1 || day > 31 || month < 1 || month > 15)
        return false;
    if (AAllowZero && ASVNr.left(4) == QLatin1String("0000"))
        return true;

    int d[10];
    for (int i = 0; i < 10; ++i) {
        const QChar c = ASVNr.at(i);
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (i < 4 && !digit)
            return false;
        d[i] = digit ? c.unicode() - '0' : 0;
    }
    const int rest = 5 * d[4] + 8 * d[5] + 4 * d[6] + 2 * d[7] + 1 * d[8] + 6 * d[9];
    int r = (3 * d[0] + 7 * d[1] + 9 * d[2] + rest) % 11;
    if (r == 10 && ASVNr.left(3) != QLatin1String("000")) {
        // The weights of the first three digits are taken from 380, 381, ... until the rest is no 10;
        // a first digit other than 0 makes that happen within a hundred steps.
        for (int weights = 380; r == 10 && weights <= 999; ++weights)
            r = ((weights / 100) * d[0] + (weights / 10 % 10) * d[1] + (weights % 10) * d[2] + rest) % 11;
    }
    return r == d[3];
}

TDateTime BirthDateFromSVNr(const QString &ASVNr)
{
    if (ASVNr.length() != 10)
        return 0;
    int day = 0;
    int month = 0;
    int year = 0;
    if (!TryStrToInt(ASVNr.mid(4, 2), day) || !TryStrToInt(ASVNr.mid(6, 2), month) ||
        !TryStrToInt(ASVNr.mid(8, 2), year) || year < 0)
        return 0;
    int thisYear = 0;
    int thisMonth = 0;
    int thisDay = 0;
    DecodeDate(Date(), thisYear, thisMonth, thisDay);
    year += year > thisYear % 100 ? 1900 : 2000;
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        return 0;
    return result;
}

int GenderIndexToCode(int AIndex)
{
    const int code = AIndex + 2;
    return code > 3 ? 0 : code;
}

void SplitZipCity(const QString &AText, QString &ACountry, QString &AZipCode, QString &ACity)
{
    const int dash = AText.indexOf(QLatin1Char('-'));
    const QString candidate = dash >= 0 ? AText.left(dash) : AText;
    QString rest;
    if (candidate.length() <= 2) {
        ACountry = candidate;
        rest = dash >= 0 ? AText.mid(dash + 1) : QString();
    } else {
        ACountry = QStringLiteral("A");
        rest = AText;
    }
    const int blank = rest.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        AZipCode = rest.left(blank);
        ACity = rest.mid(blank + 1);
    } else {
        AZipCode = rest;
        ACity = QString();
    }
}

Variant ReadJSONArgument(const QString &FileOrValues)
{
    QString error;
    QString detail;
    return ReadJSONArgument(FileOrValues, error, detail);
}

Variant ReadJSONArgument(const QString &FileOrValues, QString &AError, QString &ADetail)
{
    AError.clear();
    ADetail.clear();
    if (FileOrValues.isEmpty())
        return Variant::null();
    const bool isFile = QFileInfo(FileOrValues).isFile();
    const QString text = isFile ? readUtf8File(FileOrValues) : FileOrValues;
    Variant value;
    TJSONParseError parseError;
    if (JSONTextToVariant(text, value, parseError) || !parseError.failed())
        return value;
    const QString trimmed = text.trimmed();
    if (!isFile && !trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('[')))
        return Variant(); // the name of a missing file, not meant as JSON
    const int offset = std::clamp(parseError.Offset, 0, int(text.size()));
    const QStringView before = QStringView(text).left(offset);
    const int line = int(before.count(QLatin1Char('\n'))) + 1;
    const int column = offset - int(before.lastIndexOf(QLatin1Char('\n')));
    AError = Format(QStringLiteral("%s ist kein gültiges JSON: Fehler in Zeile %d, Spalte %d (Zeichen %d)."),
                    {isFile ? QStringLiteral("Die Datei \"") + QDir::toNativeSeparators(FileOrValues) +
                                  QLatin1Char('"')
                            : QStringLiteral("Der übergebene JSON-Text"),
                     line, column, offset + 1});
    ADetail = parseError.message();
    return Variant();
}

Variant JSONValueToDate(const Variant &AValue)
{
    if (AValue.isEmpty() || AValue.isNull())
        return Variant::null();
    if (AValue.varType() == varDate)
        return AValue;
    const QString text = AValue.toString();
    TDateTime value = ISO8601ToDateDef(text, true, 0);
    if (value == 0) {
        try {
            value = StrToDateTimeTolerant(text);
        } catch (const Exception &) {
            value = 0;
        }
    }
    return value == 0 ? Variant::null() : Variant::fromDate(value);
}

QString ConsoleDocumentJSON(const QByteArray &ABytes)
{
    // RFC 2045 style: lines of 76 characters separated by CR LF.
    const QString base64 = QString::fromLatin1(ABytes.toBase64());
    QString text;
    text.reserve(base64.size() + base64.size() / 76 * 2);
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i > 0)
            text += QStringLiteral("\r\n");
        text += base64.mid(i, 76);
    }
    Variant object;
    NewJSONObject(object);
    jsonSet(object, QStringLiteral("document"), Variant(text));
    return JSONVariantDataOf(object)->ToJSON();
}

void SetDocumentRenderer(TDocumentRenderer ARenderer)
{
    g_documentRenderer = std::move(ARenderer);
}

void StartDocumentRenderer()
{
    if (!g_documentRenderer)
        officeRenderer().warmUp();
}

bool DocumentRendererIdle()
{
    return g_documentRenderer || !g_officeRenderer || g_officeRenderer->pendingCount() == 0;
}

QByteArray RenderDocumentPDF(const QByteArray &ADocx)
{
    if (ADocx.isEmpty())
        throw EPdfRenderError(QStringLiteral("Es ist kein Dokument geladen."));
    if (g_documentRenderer)
        return g_documentRenderer(ADocx);
    return officeRenderer().render(ADocx);
}

// ---- The wizard: creation ---------------------------------------------------------------------------------

int TFeedbackWizardForm::FeedBackCloseMessage()
{
    return registerWindowMessage(QStringLiteral("FeedBackClose"));
}

int TFeedbackWizardForm::ResetFocusMessage()
{
    return registerWindowMessage(QStringLiteral("ResetFocus"));
}

TFeedbackWizardForm::TFeedbackWizardForm(QWidget *AOwner)
    : TScaleForm(AOwner), FValues(std::make_shared<TmvNamedValues>()), FActualQuestions(false),
      FConfig(std::make_shared<TmvNamedValues>()), FTPT(std::make_shared<TmvNamedValues>()),
      FPAT(std::make_shared<TmvNamedValues>()), FADR(std::make_shared<TmvNamedValues>()),
      FExport(std::make_shared<TmvNamedValues>())
{
    setObjectName(QStringLiteral("FeedbackWizardForm"));
    SetCaption(QStringLiteral("Rückmeldeformular"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    lblCaptions = new QLabel(this);
    lblCaptions->setObjectName(QStringLiteral("lblCaptions"));
    lblCaptions->setTextFormat(Qt::RichText);
    lblCaptions->setWordWrap(true);
    lblCaptions->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(lblCaptions);

    cpWizard = new QStackedWidget(this);
    cpWizard->setObjectName(QStringLiteral("cpWizard"));
    layout->addWidget(cpWizard, 1);

    // The navigator: right-aligned, in the order back, next, finish, cancel.
    auto *navigator = new QWidget(this);
    navigator->setObjectName(QStringLiteral("pnlNavigator"));
    auto *buttons = new QHBoxLayout(navigator);
    buttons->addStretch(1);
    const auto makeButton = [this, navigator, buttons](QPushButton *&AButton, QAction *&AAction,
                                                       const char *AButtonName, const char *AActionName,
                                                       const QString &ACaption) {
        AAction = new QAction(ACaption, this);
        AAction->setObjectName(QString::fromLatin1(AActionName));
        AButton = new QPushButton(ACaption, navigator);
        AButton->setObjectName(QString::fromLatin1(AButtonName));
        AButton->setAutoDefault(true);
        buttons->addWidget(AButton);
    };
    makeButton(cmdBack, acBack, "cmdBack", "acBack", QStringLiteral("&Zurück"));
    makeButton(cmdNext, acNext, "cmdNext", "acNext", QStringLiteral("&Weiter"));
    makeButton(cmdFinish, acFinish, "cmdFinish", "acFinish", QStringLiteral("&Fertigstellen"));
    makeButton(cmdCancel, acCancel, "cmdCancel", "acCancel", QStringLiteral("&Abbrechen"));
    cmdNext->setDefault(true);
    cmdFinish->setDefault(true);
    layout->addWidget(navigator);

    connect(cmdBack, &QPushButton::clicked, acBack, &QAction::trigger);
    connect(cmdNext, &QPushButton::clicked, acNext, &QAction::trigger);
    connect(cmdFinish, &QPushButton::clicked, this, &TFeedbackWizardForm::cmdFinishClick);
    connect(cmdCancel, &QPushButton::clicked, acCancel, &QAction::trigger);
    connect(acBack, &QAction::triggered, this, &TFeedbackWizardForm::cmdBackClick);
    connect(acNext, &QAction::triggered, this, &TFeedbackWizardForm::cmdNextClick);
    connect(acFinish, &QAction::triggered, this, &TFeedbackWizardForm::cmdExportClick);
    connect(acCancel, &QAction::triggered, this, &TFeedbackWizardForm::cmdCancelClick);

    tmrSetFocus = new QTimer(this);
    tmrSetFocus->setObjectName(QStringLiteral("tmrSetFocus"));
    tmrSetFocus->setSingleShot(true);
    tmrSetFocus->setInterval(150);
    connect(tmrSetFocus, &QTimer::timeout, this, &TFeedbackWizardForm::tmrSetFocusTimer);

    CreateSearchComponents();
    CreatePatientPage();
    CreateDoctorReferralPage();
    CreateContentPage();
    CreatePublishPage();

    // The directory from the cache of the last load, when there is one.
    const QString cacheFile = GetParticipantsCacheFileName();
    if (QFileInfo(cacheFile).isFile()) {
        try {
            FMedNetData = GetMedNetParticipants(mnsFileCache, cacheFile, true);
            FMedNetData->AddToSearchProvider(ProviderXML);
        } catch (const Exception &) {
            // A damaged cache only means an empty directory until the next reload.
            FMedNetData = nullptr;
        }
    }

    FActivePageIndex = -1;
    SetActivePage(PagePatient);
    RememberEntries();

    if (logicalDpiY() > 96) {
        const int height = edtPATLastname->sizeHint().height();
        edtPATSearch->setFixedHeight(height);
        edtADRSearch->setFixedHeight(height);
        cmdChangeADRSearchProvider->setFixedHeight(height);
    }

    // The office takes a few seconds to load: start it now, long before the letter is needed (the
    // program already did at its start).
    StartDocumentRenderer();
}

TFeedbackWizardForm::~TFeedbackWizardForm()
{
    if (FPreviewTicket != 0 && g_officeRenderer)
        g_officeRenderer->cancel(FPreviewTicket);
    // The providers belong to the form's components and go with them; the lines refer to controls that
    // die with the form as well.
    FContent.clear();
}

bool TFeedbackWizardForm::DoSetWindowFont()
{
    return false;
}

QLineEdit *TFeedbackWizardForm::NewEdit(QWidget *AParent, const QString &AName, const QString &ATextHint)
{
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(AName);
    edit->setPlaceholderText(ATextHint);
    connect(edit, &QLineEdit::textChanged, this, &TFeedbackWizardForm::UpdateActions);
    return edit;
}

QComboBox *TFeedbackWizardForm::NewCombo(QWidget *AParent, const QString &AName, const QString &ATextHint,
                                         const QStringList &AItems, bool AEditable)
{
    auto *combo = new QComboBox(AParent);
    combo->setObjectName(AName);
    combo->setEditable(AEditable);
    combo->addItems(AItems);
    combo->setCurrentIndex(-1);
    if (AEditable) {
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setPlaceholderText(ATextHint);
        combo->setEditText(QString());
    } else {
        combo->setPlaceholderText(ATextHint);
    }
    connect(combo, &QComboBox::currentTextChanged, this, &TFeedbackWizardForm::UpdateActions);
    return combo;
}

void TFeedbackWizardForm::CreateSearchComponents()
{
    SearchIndexPatient = new TmvSearchIndexManager(this);
    SearchIndexPatient->setObjectName(QStringLiteral("SearchIndexPatient"));
    SearchIndexPatient->SetPageSize(0);
    SearchIndexPatient->SetColumnWidthPercent(0);

    SearchIndexArzt = new TmvSearchIndexManager(this);
    SearchIndexArzt->setObjectName(QStringLiteral("SearchIndexArzt"));
    SearchIndexArzt->SetPageSize(0);
    SearchIndexArzt->SetColumnWidthPercent(0);
    SearchIndexArzt->SetTotalChildCount(20);

    const std::shared_ptr<ImvDBConnection> connection = modData ? modData->Connection() : nullptr;
    // "postal code, place" as the drop-down's second caption, joined in the connection's dialect.
    const TServerQueryMode mode = connection ? connection->PSGetQueryMode() : qsmSQLite;
    const auto zipCity = [mode](const QString &AZip, const QString &ACity) {
        return SQLConcat(mode, {QStringLiteral("IsNull(%1, '')").arg(AZip), QStringLiteral("', '"),
                                QStringLiteral("IsNull(%1, '')").arg(ACity)});
    };

    ProviderPAT = new TmvSearchIndexProvider(this);
    ProviderPAT->setObjectName(QStringLiteral("ProviderPAT"));
    ProviderPAT->SetPropertiesClass(&TmvDatabaseSearchIndexProviderProperties::staticMetaObject);
    if (auto *properties =
            dynamic_cast<TmvDatabaseSearchIndexProviderProperties *>(ProviderPAT->Properties())) {
        properties->SetCaption(QStringLiteral("Patienten2"));
        properties->SetImageName(QStringLiteral("contact-card"));
        properties->SetTableName(QStringLiteral("tblPatienten"));
        properties->SetBaseSQL(
            sqlLines(QStringLiteral("SELECT PATID, PATSuchname, ") +
                     zipCity(QStringLiteral("PATPrivPLZ"), QStringLiteral("PATPrivOrtsname")) +
                     QStringLiteral(" As Additional\r\nFROM tblPatienten\r\nORDER BY PATSuchname")));
        properties->SetFilterFields(QStringLiteral("PATSuchname"));
        properties->SetSortFields(QStringLiteral("PATSuchname"));
        properties->SetIDField(QStringLiteral("PATID"));
        properties->SetCaptionField(QStringLiteral("PATSuchname"));
        properties->SetCaptionField2(QStringLiteral("Additional"));
        properties->SetFieldClass(0);
        properties->SetConnection(connection);
    }
    ProviderPAT->SetSearchIndexManager(SearchIndexPatient);
    ProviderPAT->OnSelectItem = [this](QObject *Sender, TmvCustomSearchProviderItem *AProvider,
                                       int ATableClass, int64_t AForeignID, void *ACustomData,
                                       bool &AHandled) {
        ProviderPATSelectItem(Sender, AProvider, ATableClass, AForeignID, ACustomData, AHandled);
    };

    ProviderADR = new TmvSearchIndexProvider(this);
    ProviderADR->setObjectName(QStringLiteral("ProviderADR"));
    ProviderADR->SetPropertiesClass(&TmvDatabaseSearchIndexProviderProperties::staticMetaObject);
    if (auto *properties =
            dynamic_cast<TmvDatabaseSearchIndexProviderProperties *>(ProviderADR->Properties())) {
        properties->SetCaption(QStringLiteral("Ärzte"));
        properties->SetImageName(QStringLiteral("people-doctor"));
        properties->SetImageIndex(DataImageIndexOf(QStringLiteral("people-doctor")));
        properties->SetTableName(QStringLiteral("tblAdressen"));
        properties->SetBaseSQL(
            sqlLines(QStringLiteral("SELECT ADRID, ADRSuchname, ") +
                     zipCity(QStringLiteral("ADRPLZ"), QStringLiteral("ADROrtsname")) +
                     QStringLiteral(" As Additional\r\nFROM tblAdressen\r\nORDER BY ADRSuchname")));
        properties->SetFilterFields(QStringLiteral("ADRSuchname"));
        properties->SetSortFields(QStringLiteral("ADRSuchname"));
        properties->SetIDField(QStringLiteral("ADRID"));
        properties->SetCaptionField(QStringLiteral("ADRSuchname"));
        properties->SetCaptionField2(QStringLiteral("Additional"));
        properties->SetFieldClass(0);
        properties->SetConnection(connection);
    }
    ProviderADR->SetSearchSequenceIndex(1);
    ProviderADR->SetSearchIndexManager(SearchIndexArzt);
    ProviderADR->OnSelectItem = [this](QObject *Sender, TmvCustomSearchProviderItem *AProvider,
                                       int ATableClass, int64_t AForeignID, void *ACustomData,
                                       bool &AHandled) {
        ProviderADRSelectItem(Sender, AProvider, ATableClass, AForeignID, ACustomData, AHandled);
    };

    ProviderXML = new TmvSearchIndexProvider(this);
    ProviderXML->setObjectName(QStringLiteral("ProviderXML"));
    ProviderXML->SetPropertiesClass(&TmvCustomDataIndexProviderProperties::staticMetaObject);
    if (auto *properties = dynamic_cast<TmvCustomDataIndexProviderProperties *>(ProviderXML->Properties())) {
        properties->SetCaption(QStringLiteral("Mailboxen - Teilnehmer"));
        properties->SetImageName(QStringLiteral("cloud-employee"));
        properties->SetImageIndex(DataImageIndexOf(QStringLiteral("cloud-employee")));
        properties->SetSearchMode(smName);
    }
    ProviderXML->SetSearchSequenceIndex(2);
    ProviderXML->SetSearchIndexManager(SearchIndexArzt);
    ProviderXML->OnSelectItem = [this](QObject *Sender, TmvCustomSearchProviderItem *AProvider,
                                       int ATableClass, int64_t AForeignID, void *ACustomData,
                                       bool &AHandled) {
        ProviderXMLSelectItem(Sender, AProvider, ATableClass, AForeignID, ACustomData, AHandled);
    };

    for (TmvSearchIndexProvider *provider : {ProviderPAT, ProviderADR, ProviderXML})
        if (provider->Properties())
            provider->Properties()->ApplyPropertiesToItem();
}

void TFeedbackWizardForm::CreatePatientPage()
{
    crdPatient = new QWidget(cpWizard);
    crdPatient->setObjectName(QStringLiteral("crdPatient"));
    auto *grid = new QGridLayout(scrollingContent(crdPatient));
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    int row = 0;

    edtPATSearch = new TmvSearchEdit(crdPatient);
    edtPATSearch->setObjectName(QStringLiteral("edtPATSearch"));
    edtPATSearch->SetEmptyText(QStringLiteral("Schnellsuche Patient"));
    edtPATSearch->SetSearchIndex(SearchIndexPatient);
    edtPATSearch->installEventFilter(this);
    edtPATSearch->OnBeforeShowSearchPanel = [this](QWidget *APanel) { BeforeShowSearchPanel(APanel); };
    edtPATSearch->OnAfterHideSearchPanel = [this](QWidget *APanel) { AfterHideSearchPanel(APanel); };
    grid->addWidget(edtPATSearch, row++, 0, 1, 3);

    auto *caption = new TmvCaptionLabel(crdPatient);
    caption->SetCaption(QStringLiteral("Patientendaten"));
    caption->SetRelativeFontSize(120);
    grid->addWidget(caption, row++, 0, 1, 3);

    edtPATLastname = NewEdit(crdPatient, QStringLiteral("edtPATLastname"), QStringLiteral("Nachname"));
    edtPATFirstname = NewEdit(crdPatient, QStringLiteral("edtPATFirstname"), QStringLiteral("Vorname"));
    grid->addWidget(edtPATLastname, row, 0, 1, 2);
    grid->addWidget(edtPATFirstname, row++, 2);
    edtPATStreet = NewEdit(crdPatient, QStringLiteral("edtPATStreet"), QStringLiteral("Straße, Hausnummer"));
    grid->addWidget(edtPATStreet, row++, 0, 1, 3);
    edtPATZIPCity = NewEdit(crdPatient, QStringLiteral("edtPATZIPCity"), QStringLiteral("PLZ und Ortsname"));
    grid->addWidget(edtPATZIPCity, row++, 0, 1, 3);
    edtPATGender = NewCombo(crdPatient, QStringLiteral("edtPATGender"), QStringLiteral("Geschlecht"),
                            GenderItems, false);
    edtPATTitle1 = NewCombo(crdPatient, QStringLiteral("edtPATTitle1"), QStringLiteral("Titel vorang."),
                            TitleItems, true);
    edtPATTitle2 = NewCombo(crdPatient, QStringLiteral("edtPATTitle2"), QStringLiteral("Titel nachgest."),
                            TitleItems, true);
    grid->addWidget(edtPATGender, row, 0);
    grid->addWidget(edtPATTitle1, row, 1);
    grid->addWidget(edtPATTitle2, row++, 2);

    caption = new TmvCaptionLabel(crdPatient);
    caption->SetCaption(QStringLiteral("Versicherungsdaten"));
    caption->SetRelativeFontSize(120);
    grid->addWidget(caption, row++, 0, 1, 3);
    edtPATSVNr = NewEdit(crdPatient, QStringLiteral("edtPATSVNr"), QStringLiteral("SVNr (10-stellig)"));
    edtPATAssurance = NewEdit(crdPatient, QStringLiteral("edtPATAssurance"), QStringLiteral("Versicherung"));
    grid->addWidget(edtPATSVNr, row, 0);
    grid->addWidget(edtPATAssurance, row++, 1, 1, 2);

    auto *note = new QLabel(crdPatient);
    note->setObjectName(QStringLiteral("lblPatientRequired"));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    note->setText(QStringLiteral("Erforderliche Angaben: <b>Nachname</b>, <b>Vorname</b>, "
                                 "<b>Sozialversicherungsnummer</b>"));
    grid->addWidget(note, row++, 0, 1, 3);
    grid->setRowStretch(row, 1);

    setEditValidationHandler(edtPATLastname, &TFeedbackWizardForm::FieldRequiredValidate);
    setEditValidationHandler(edtPATFirstname, &TFeedbackWizardForm::FieldRequiredValidate);
    setEditValidationHandler(edtPATSVNr, &TFeedbackWizardForm::edtPATSVNrPropertiesValidate);

    cpWizard->addWidget(crdPatient);
}

void TFeedbackWizardForm::CreateDoctorReferralPage()
{
    crdDoctorReferral = new QWidget(cpWizard);
    crdDoctorReferral->setObjectName(QStringLiteral("crdDoctorReferral"));
    auto *grid = new QGridLayout(scrollingContent(crdDoctorReferral));
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    int row = 0;

    auto *searchRow = new QHBoxLayout();
    edtADRSearch = new TmvSearchEdit(crdDoctorReferral);
    edtADRSearch->setObjectName(QStringLiteral("edtADRSearch"));
    edtADRSearch->SetEmptyText(QStringLiteral("Schnellsuche Arzt"));
    edtADRSearch->SetSearchIndex(SearchIndexArzt);
    edtADRSearch->installEventFilter(this);
    edtADRSearch->OnBeforeShowSearchPanel = [this](QWidget *APanel) { BeforeShowSearchPanel(APanel); };
    edtADRSearch->OnAfterHideSearchPanel = [this](QWidget *APanel) { AfterHideSearchPanel(APanel); };
    searchRow->addWidget(edtADRSearch, 1);
    cmdChangeADRSearchProvider = new QToolButton(crdDoctorReferral);
    cmdChangeADRSearchProvider->setObjectName(QStringLiteral("cmdChangeADRSearchProvider"));
    cmdChangeADRSearchProvider->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    cmdChangeADRSearchProvider->setToolTip(
        QStringLiteral("Ärztestamm von DaMe laden - dies kann etwas dauern."));
    connect(cmdChangeADRSearchProvider, &QToolButton::clicked, this,
            &TFeedbackWizardForm::cmdChangeADRSearchProviderClick);
    searchRow->addWidget(cmdChangeADRSearchProvider);
    grid->addLayout(searchRow, row++, 0, 1, 4);

    const auto addCaption = [this, grid, &row](const QString &AText) {
        auto *caption = new TmvCaptionLabel(crdDoctorReferral);
        caption->SetCaption(AText);
        caption->SetRelativeFontSize(120);
        grid->addWidget(caption, row++, 0, 1, 4);
    };

    addCaption(QStringLiteral("Überweiser"));
    edtDOCName = NewEdit(crdDoctorReferral, QStringLiteral("edtDOCName"),
                         QStringLiteral("Name (Vorname + Nachname oder Institutsname)"));
    grid->addWidget(edtDOCName, row++, 0, 1, 4);
    edtDOCStreet =
        NewEdit(crdDoctorReferral, QStringLiteral("edtDOCStreet"), QStringLiteral("Straße, Hausnummer"));
    edtDOCZIPCity =
        NewEdit(crdDoctorReferral, QStringLiteral("edtDOCZIPCity"), QStringLiteral("PLZ und Ortsname"));
    grid->addWidget(edtDOCStreet, row, 0, 1, 2);
    grid->addWidget(edtDOCZIPCity, row++, 2, 1, 2);
    edtDOCMailbox = NewEdit(crdDoctorReferral, QStringLiteral("edtDOCMailbox"),
                            QStringLiteral("Mailboxadresse (ME123456)"));
    edtDOCSalutation =
        NewEdit(crdDoctorReferral, QStringLiteral("edtDOCSalutation"), QStringLiteral("Direkte Anrede"));
    edtDOCSalutation->setVisible(false);
    grid->addWidget(edtDOCMailbox, row, 0, 1, 2);
    grid->addWidget(edtDOCSalutation, row++, 2, 1, 2);

    addCaption(QStringLiteral("Überweisung Daten"));
    edtTHPDiagnosis =
        NewEdit(crdDoctorReferral, QStringLiteral("edtTHPDiagnosis"), QStringLiteral("Diagnose"));
    grid->addWidget(edtTHPDiagnosis, row++, 0, 1, 4);
    edtTHPStart = new DateEdit(crdDoctorReferral);
    edtTHPStart->setObjectName(QStringLiteral("edtTHPStart"));
    edtTHPStart->setPlaceholderText(QStringLiteral("Behandlung Start"));
    edtTHPEnd = new DateEdit(crdDoctorReferral);
    edtTHPEnd->setObjectName(QStringLiteral("edtTHPEnd"));
    edtTHPEnd->setPlaceholderText(QStringLiteral("Behandlung Ende"));
    for (DateEdit *edit : {edtTHPStart, edtTHPEnd})
        connect(edit, &QLineEdit::textChanged, this, &TFeedbackWizardForm::UpdateActions);
    grid->addWidget(edtTHPStart, row, 0, 1, 2);
    grid->addWidget(edtTHPEnd, row++, 2, 1, 2);

    addCaption(QStringLiteral("Therapeut(in)"));
    edtTHPTherapist =
        NewEdit(crdDoctorReferral, QStringLiteral("edtTHPTherapist"), QStringLiteral("Name Therapeut(in)"));
    auto *therapistRow = new QHBoxLayout();
    therapistRow->addWidget(edtTHPTherapist, 1);
    cmdPrevTPT = new QToolButton(crdDoctorReferral);
    cmdPrevTPT->setObjectName(QStringLiteral("cmdPrevTPT"));
    cmdPrevTPT->setArrowType(Qt::LeftArrow);
    connect(cmdPrevTPT, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdPrevTPTClick);
    cmdNextTPT = new QToolButton(crdDoctorReferral);
    cmdNextTPT->setObjectName(QStringLiteral("cmdNextTPT"));
    cmdNextTPT->setArrowType(Qt::RightArrow);
    connect(cmdNextTPT, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdNextTPTClick);
    therapistRow->addWidget(cmdPrevTPT);
    therapistRow->addWidget(cmdNextTPT);
    grid->addLayout(therapistRow, row, 0, 1, 2);
    edtTHPTherapistExtension = NewEdit(crdDoctorReferral, QStringLiteral("edtTHPTherapistExtension"),
                                       QStringLiteral("Berufsbezeichnung Therapeut(in)"));
    grid->addWidget(edtTHPTherapistExtension, row++, 2, 1, 2);
    edtTHPTherapistField = NewEdit(crdDoctorReferral, QStringLiteral("edtTHPTherapistField"),
                                   QStringLiteral("Fachgebiet Therapeut (63)"));
    edtTHPTherapistMailbox = NewEdit(crdDoctorReferral, QStringLiteral("edtTHPTherapistMailbox"),
                                     QStringLiteral("Mailboxadresse Therapeut"));
    grid->addWidget(edtTHPTherapistField, row, 0, 1, 2);
    grid->addWidget(edtTHPTherapistMailbox, row++, 2, 1, 2);

    auto *note = new QLabel(crdDoctorReferral);
    note->setObjectName(QStringLiteral("lblReferralRequired"));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    note->setText(
        QStringLiteral("Erforderliche Angaben: <b>Name</b> und <b>Mailboxadresse</b> des Überweisers, "
                       "<b>Diagnose</b>, <b>Behandlung Start</b> und <b>Ende</b>, <b>Name</b>, "
                       "<b>Berufsbezeichnung</b>, <b>Fachgebiet</b> und <b>Mailboxadresse</b> "
                       "des Therapeuten"));
    grid->addWidget(note, row++, 0, 1, 4);
    grid->setRowStretch(row, 1);

    for (QLineEdit *edit :
         {edtDOCName, edtDOCStreet, edtDOCZIPCity, edtDOCMailbox, edtTHPDiagnosis,
          static_cast<QLineEdit *>(edtTHPStart), static_cast<QLineEdit *>(edtTHPEnd), edtTHPTherapist,
          edtTHPTherapistExtension, edtTHPTherapistField, edtTHPTherapistMailbox})
        setEditValidationHandler(edit, &TFeedbackWizardForm::FieldRequiredValidate);

    UpdateTherapistButtons();
    cpWizard->addWidget(crdDoctorReferral);
}

void TFeedbackWizardForm::CreateContentPage()
{
    crdContent = new QWidget(cpWizard);
    crdContent->setObjectName(QStringLiteral("crdContent"));
    auto *layout = new QVBoxLayout(crdContent);
    scrQuestions = new QScrollArea(crdContent);
    scrQuestions->setObjectName(QStringLiteral("scrQuestions"));
    scrQuestions->setFrameShape(QFrame::NoFrame);
    scrQuestions->setWidgetResizable(false);
    FQuestionsHost = new QWidget();
    FQuestionsHost->setObjectName(QStringLiteral("scrQuestionsContent"));
    scrQuestions->setWidget(FQuestionsHost);
    layout->addWidget(scrQuestions, 3);
    memContent = new QPlainTextEdit(crdContent);
    memContent->setObjectName(QStringLiteral("memContent"));
    memContent->setPlaceholderText(QStringLiteral("Anmerkungen"));
    layout->addWidget(memContent, 1);
    cpWizard->addWidget(crdContent);
}

void TFeedbackWizardForm::CreatePublishPage()
{
    crdPublish = new QWidget(cpWizard);
    crdPublish->setObjectName(QStringLiteral("crdPublish"));
    auto *layout = new QVBoxLayout(crdPublish);
    auto *tools = new QHBoxLayout();
    const auto makeTool = [this, tools](const char *AName, QStyle::StandardPixmap AIcon,
                                        const QString &AHint) {
        auto *button = new QToolButton(crdPublish);
        button->setObjectName(QString::fromLatin1(AName));
        button->setIcon(style()->standardIcon(AIcon));
        button->setToolTip(AHint);
        button->setAutoRaise(true);
        tools->addWidget(button);
        return button;
    };
    cmdExport = makeTool("cmdExport", QStyle::SP_DialogApplyButton,
                         QStringLiteral("Dokument in dieser Form versenden"));
    connect(cmdExport, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdExportClick);
    cmdZoom = makeTool("cmdZoom", QStyle::SP_FileDialogContentsView, QStringLiteral("Zoom"));
    acRTCZoomPageWidth = new QAction(QStringLiteral("Auf Seitenbreite einpassen"), this);
    acRTCZoomPageWidth->setObjectName(QStringLiteral("acRTCZoomPageWidth"));
    connect(acRTCZoomPageWidth, &QAction::triggered, this, &TFeedbackWizardForm::acRTCZoomPageWidthExecute);
    acRTCZoomWholePage = new QAction(QStringLiteral("Auf ganze Seite einpassen"), this);
    acRTCZoomWholePage->setObjectName(QStringLiteral("acRTCZoomWholePage"));
    connect(acRTCZoomWholePage, &QAction::triggered, this, &TFeedbackWizardForm::acRTCZoomWholePageExecute);
    auto *zoomMenu = new QMenu(cmdZoom);
    zoomMenu->addAction(acRTCZoomPageWidth);
    zoomMenu->addAction(acRTCZoomWholePage);
    cmdZoom->setMenu(zoomMenu);
    cmdZoom->setPopupMode(QToolButton::InstantPopup);
    cmdExportPDF =
        makeTool("cmdExportPDF", QStyle::SP_DialogSaveButton, QStringLiteral("Als PDF Dokument speichern"));
    connect(cmdExportPDF, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdExportPDFClick);
    cmdPrint = makeTool("cmdPrint", QStyle::SP_FileIcon, QStringLiteral("Dokument drucken"));
    cmdPrint->setVisible(false);
    connect(cmdPrint, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdPrintClick);
    cxButton3 = makeTool("cxButton3", QStyle::SP_BrowserReload, QString());
    cxButton3->setVisible(false);
    connect(cxButton3, &QToolButton::clicked, this, &TFeedbackWizardForm::cxButton3Click);
    tools->addStretch(1);
    layout->addLayout(tools);

    lblPreviewError = new QLabel(crdPublish);
    lblPreviewError->setObjectName(QStringLiteral("lblPreviewError"));
    lblPreviewError->setWordWrap(true);
    lblPreviewError->setVisible(false);
    layout->addWidget(lblPreviewError);
    lblPreviewBusy = new QLabel(QStringLiteral("Die Vorschau des Dokuments wird erstellt …"), crdPublish);
    lblPreviewBusy->setObjectName(QStringLiteral("lblPreviewBusy"));
    lblPreviewBusy->setVisible(false);
    layout->addWidget(lblPreviewBusy);
    RichEditControl = new PdfViewer(crdPublish);
    RichEditControl->setObjectName(QStringLiteral("RichEditControl"));
    layout->addWidget(RichEditControl, 1);
    cpWizard->addWidget(crdPublish);
}

// ---- Pages and navigation ---------------------------------------------------------------------------------

void TFeedbackWizardForm::SetActivePage(int i)
{
    if (i == FActivePageIndex)
        return;
    if (i >= 0 && i < PageCount) {
        FActivePageIndex = i;
        cpWizard->setCurrentIndex(i);
        lblCaptions->setText(QStringLiteral("<span style=\"font-size:x-large\">%1</span><br>"
                                            "<table style=\"margin-left:25px\"><tr><td>%2</td></tr></table>")
                                 .arg(QString::fromUtf8(PageTexts[i].title).toHtmlEscaped(),
                                      QString::fromUtf8(PageTexts[i].description).toHtmlEscaped()));
        PageEntered(i);
    }
    UpdateNavigationButtons();
    UpdateActions();
}

void TFeedbackWizardForm::PageEntered(int i)
{
    tmrSetFocus->start();
    if (i == PagePublish) {
        QApplication::processEvents();
        ZoomToPageWidth();
        BuildDocument();
        ZoomToPageWidth();
    }
}

void TFeedbackWizardForm::UpdateNavigationButtons()
{
    const bool last = FActivePageIndex == PageCount - 1;
    cmdNext->setVisible(!last);
    cmdFinish->setVisible(last);
}

bool TFeedbackWizardForm::IsPageValid(int i)
{
    const auto allValid = [](std::initializer_list<QLineEdit *> AEdits) {
        bool valid = true;
        for (QLineEdit *edit : AEdits)
            valid = validateEdit(edit) && valid;
        return valid;
    };
    switch (i) {
    case PagePatient:
        return allValid({edtPATLastname, edtPATFirstname, edtPATSVNr});
    case PageDoctorReferral:
        // Street and place of the doctor show their mark but do not hold the page.
        validateEdit(edtDOCStreet);
        validateEdit(edtDOCZIPCity);
        return allValid({edtDOCName, edtDOCMailbox, edtTHPDiagnosis, edtTHPStart, edtTHPEnd, edtTHPTherapist,
                         edtTHPTherapistExtension, edtTHPTherapistField, edtTHPTherapistMailbox});
    case PageContent:
        return true;
    default:
        return false;
    }
}

void TFeedbackWizardForm::UpdateActions()
{
    acBackUpdate();
    acNextUpdate();
    acFinishUpdate();
    acCancelUpdate();
}

void TFeedbackWizardForm::acBackUpdate()
{
    acBack->setEnabled(FActivePageIndex > 0);
    cmdBack->setEnabled(acBack->isEnabled());
}

void TFeedbackWizardForm::acNextUpdate()
{
    const bool enabled =
        FActivePageIndex >= 0 && FActivePageIndex < PageCount && IsPageValid(FActivePageIndex);
    acNext->setEnabled(enabled);
    cmdNext->setEnabled(enabled);
}

void TFeedbackWizardForm::acFinishUpdate()
{
    const bool enabled =
        FActivePageIndex == PageCount - 1 && cpWizard->currentWidget() == crdPublish && !FDelivering;
    acFinish->setEnabled(enabled);
    cmdFinish->setEnabled(enabled);
}

void TFeedbackWizardForm::acCancelUpdate()
{
    // Cancelling is always possible.
}

void TFeedbackWizardForm::cmdBackClick()
{
    SetActivePage(FActivePageIndex - 1);
}

void TFeedbackWizardForm::cmdNextClick()
{
    // The action may be triggered by a short-cut after the page became invalid.
    acNextUpdate();
    if (!acNext->isEnabled())
        return;
    SetActivePage(FActivePageIndex + 1);
}

void TFeedbackWizardForm::cmdCancelClick()
{
    if (HasUserEntries() &&
        ShowMessageDialog(mkInformation, QString(), DiscardQuestionText, QString(), {}, mdtQuestion,
                          {mbtYes, mbtNo}, {}, false) != mrYes)
        return;
    close();
}

QStringList TFeedbackWizardForm::EntryState() const
{
    QStringList state;
    for (const QLineEdit *edit : cpWizard->findChildren<QLineEdit *>()) {
        // Typing into a quick search enters nothing into the letter.
        bool inSearch = false;
        for (const QObject *parent = edit->parent(); parent && !inSearch; parent = parent->parent())
            inSearch = qobject_cast<const TmvSearchEdit *>(parent) != nullptr;
        if (!inSearch)
            state << edit->objectName() + QLatin1Char('=') + edit->text();
    }
    for (const QComboBox *combo : cpWizard->findChildren<QComboBox *>())
        state << combo->objectName() + QLatin1Char('#') + QString::number(combo->currentIndex()) +
                     QLatin1Char('=') + combo->currentText();
    state << memContent->toPlainText();
    return state;
}

void TFeedbackWizardForm::RememberEntries()
{
    FEntrySnapshot = EntryState();
}

bool TFeedbackWizardForm::HasUserEntries() const
{
    return EntryState() != FEntrySnapshot;
}

void TFeedbackWizardForm::cmdFinishClick()
{
    cmdExportClick();
}

void TFeedbackWizardForm::tmrSetFocusTimer()
{
    tmrSetFocus->stop();
    QWidget *target = nullptr;
    switch (FActivePageIndex) {
    case PagePatient:
        target = edtPATSearch;
        break;
    case PageDoctorReferral:
        target = edtADRSearch;
        break;
    case PageContent:
        target = FFirstQuestionField;
        break;
    default:
        break;
    }
    if (canTakeFocus(target))
        target->setFocus();
}

void TFeedbackWizardForm::FormShow()
{
    tmrSetFocus->start();
}

void TFeedbackWizardForm::showEvent(QShowEvent *AEvent)
{
    TScaleForm::showEvent(AEvent);
    FormShow();
}

bool TFeedbackWizardForm::event(QEvent *AEvent)
{
    const int type = static_cast<int>(AEvent->type());
    if (type == ResetFocusMessage()) {
        // Only a control of this form takes the focus.
        auto *message = static_cast<WindowMessageEvent *>(AEvent);
        for (QWidget *control : findChildren<QWidget *>()) {
            if (reinterpret_cast<quintptr>(control) == message->wParam()) {
                control->setFocus();
                break;
            }
        }
        return true;
    }
    if (type == FeedBackCloseMessage()) {
        if (FCanClose)
            close();
        else
            FCanClose = true;
        return true;
    }
    return TScaleForm::event(AEvent);
}

bool TFeedbackWizardForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && (AWatched == edtPATSearch || AWatched == edtADRSearch))
        edtPATSearchKeyDown(static_cast<TmvSearchEdit *>(AWatched), static_cast<QKeyEvent *>(AEvent));
    return TScaleForm::eventFilter(AWatched, AEvent);
}

void TFeedbackWizardForm::edtPATSearchKeyDown(TmvSearchEdit *Sender, QKeyEvent *AKey)
{
    if (AKey->key() == Qt::Key_Escape && Sender->SearchPanelVisible()) {
        FCanClose = false;
        postWindowMessage(this, ResetFocusMessage(),
                          reinterpret_cast<quintptr>(static_cast<QWidget *>(Sender)), 0);
    }
}

void TFeedbackWizardForm::keyPressEvent(QKeyEvent *AEvent)
{
    // The navigator's cancel and default buttons, as a dialog has them.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        if (FCancelIsCancelButton && cmdCancel->isVisible() && cmdCancel->isEnabled()) {
            cmdCancel->click();
            return;
        }
    } else if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) &&
               (AEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (FNextIsDefaultButton && cmdNext->isVisible()) {
            if (cmdNext->isEnabled())
                cmdNext->click();
            return;
        }
        if (cmdFinish->isVisible()) {
            if (cmdFinish->isEnabled())
                cmdFinish->click();
            return;
        }
    }
    TScaleForm::keyPressEvent(AEvent);
}

void TFeedbackWizardForm::BeforeShowSearchPanel(QWidget *)
{
    // While a result panel is open, Esc and Enter belong to the search.
    FCancelIsCancelButton = false;
    FNextIsDefaultButton = false;
    cmdNext->setDefault(false);
}

void TFeedbackWizardForm::AfterHideSearchPanel(QWidget *)
{
    FCancelIsCancelButton = true;
    FNextIsDefaultButton = true;
    cmdNext->setDefault(true);
}

bool TFeedbackWizardForm::FieldRequiredValidate(const QString &AText, QString &AErrorText)
{
    if (!Trim(AText).isEmpty())
        return true;
    AErrorText = RequiredText;
    return false;
}

bool TFeedbackWizardForm::edtPATSVNrPropertiesValidate(const QString &AText, QString &AErrorText)
{
    if (IsValidSVNr(AText, true))
        return true;
    AErrorText = SVNrErrorText;
    return false;
}

// ---- Configuration ----------------------------------------------------------------------------------------

std::shared_ptr<ImvDBConnection> TFeedbackWizardForm::Connection() const
{
    if (!modData || !modData->IsAvailable())
        throw Exception(TmodData::UnavailableText());
    return modData->Connection();
}

void TFeedbackWizardForm::LoadConfig()
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    FTPTs = QueryRowsAsNamedValuesList(connection.get(),
                                       QStringLiteral("SELECT * FROM tblTherapeuten ORDER BY TPTZusatzText1"),
                                       {}, true, false);
    FTPT = FTPTs.empty() ? std::make_shared<TmvNamedValues>() : FTPTs.front();
    FConfig = ReadSysConfigValues(connection.get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"));
    FTPTIndex = 0;
    UpdateTherapistButtons();
    ApplyFieldLengths(connection.get());
}

void TFeedbackWizardForm::ApplyFieldLengths(ImvDBConnection *AConn)
{
    // The smallest of the columns an edit goes into; a text that does not fit cannot be typed.
    const auto limit = [AConn](QLineEdit *AEdit, std::initializer_list<std::pair<const char *, const char *>> AColumns,
                               int AExtra = 0) {
        int size = 0;
        for (const auto &[table, column] : AColumns) {
            const int columnLength = columnSize(AConn, QString::fromLatin1(table), QString::fromLatin1(column));
            if (columnLength <= 0)
                return; // unknown: no limit rather than a wrong one
            size = size == 0 ? columnLength : (AExtra > 0 ? size + columnLength : std::min(size, columnLength));
        }
        if (size > 0 && AEdit)
            AEdit->setMaxLength(size + AExtra);
    };
    limit(edtPATLastname, {{"tblPatienten", "PATNachname"}});
    limit(edtPATFirstname, {{"tblPatienten", "PATVorname"}});
    limit(edtPATStreet, {{"tblPatienten", "PATPrivStrasse"}});
    // "A-1234 Wien": country, "-", postal code, blank, place.
    limit(edtPATZIPCity, {{"tblPatienten", "PATPrivLand"}, {"tblPatienten", "PATPrivPLZ"}, {"tblPatienten", "PATPrivOrtsname"}}, 2);
    limit(edtPATTitle1->lineEdit(), {{"tblPatienten", "PATTitel"}});
    limit(edtPATTitle2->lineEdit(), {{"tblPatienten", "PATTitelNachgestellt"}});
    limit(edtPATSVNr, {{"tblPatienten", "PATSVNR"}});
    limit(edtPATAssurance, {{"tblPatienten", "PATVersicherung"}});
    limit(edtDOCName, {{"tblAdressen", "ADRSuchname"}, {"tblAdressen", "ADRAdressname"}});
    limit(edtDOCStreet, {{"tblAdressen", "ADRStrasse"}});
    limit(edtDOCZIPCity, {{"tblAdressen", "ADRLand"}, {"tblAdressen", "ADRPLZ"}, {"tblAdressen", "ADROrtsname"}}, 2);
    limit(edtDOCMailbox, {{"tblAdressen", "ADRDaMeCode"}});
    limit(edtDOCSalutation, {{"tblAdressen", "ADRAnrede"}});
    limit(edtTHPDiagnosis, {{"tblDokumente", "DOCDiagName"}});
    limit(edtTHPTherapist, {{"tblTherapeuten", "TPTZusatzText1"}, {"tblDokumente", "DOCDiagTherapeutName"}});
    limit(edtTHPTherapistExtension, {{"tblTherapeuten", "TPTZusatzText2"}});
    limit(edtTHPTherapistField, {{"tblTherapeuten", "TPTDaMeFachgebiet"}});
    limit(edtTHPTherapistMailbox, {{"tblTherapeuten", "TPTDaMeCode"}});
}

QString TFeedbackWizardForm::FieldLengthMessage(const QString &AMessage)
{
    static const QRegularExpression pattern(QStringLiteral(
        "Der Inhalt des Feldes (\\w+) überschreitet die maximale Länge von (\\d+) Zeichen um (\\d+) Zeichen\\."));
    QString result = AMessage;
    QRegularExpressionMatch match = pattern.match(result);
    while (match.hasMatch()) {
        QString caption;
        for (const ColumnCaption &column : ColumnCaptions)
            if (SameText(match.captured(1), QString::fromLatin1(column.column)))
                caption = QString::fromUtf8(column.caption);
        if (caption.isEmpty())
            break;
        const QString worded =
            Format(QStringLiteral("Die Eingabe im Feld \"%s\" ist um %s Zeichen zu lang (höchstens %s Zeichen)."),
                   {caption, match.captured(3), match.captured(2)});
        result.replace(match.capturedStart(), match.capturedLength(), worded);
        match = pattern.match(result, match.capturedStart() + worded.size());
    }
    return result;
}

void TFeedbackWizardForm::ClearContent()
{
    for (TContentInfo &info : FContent)
        delete info.Combo.data();
    FContent.clear();
    for (TmvCaptionLabel *label : FQuestionsHost->findChildren<TmvCaptionLabel *>(Qt::FindDirectChildrenOnly))
        delete label;
    FFirstQuestionField = nullptr;
}

void TFeedbackWizardForm::CreateQuestions(const QString &FileOrValues)
{
    ClearContent();
    QString error;
    QString detail;
    Variant questions = ReadJSONArgument(FileOrValues, error, detail);
    if (!error.isEmpty())
        reportJSONArgumentError(error, detail, QStringLiteral("Es wird der eingebaute Fragenkatalog verwendet."));
    else if (HasCommandLineParam(QStringLiteral("q")) && FileOrValues == GetCommandLineParam(QStringLiteral("q")) &&
             questions.isEmpty())
        logMissingFile(QStringLiteral("q"), FileOrValues, QStringLiteral("eingebauter Fragenkatalog"));
    if (questions.isNull() || questions.isEmpty())
        questions = parseJSON(resourceText(BuiltInQuestionsResource));
    if (!questions.isNull() && !questions.isEmpty()) {
        FActualTop = 0;
        if (hasMember(questions, QStringLiteral("questions"))) {
            const Variant list = jsonGet(questions, QStringLiteral("questions"));
            if (isJSONArray(list)) {
                for (int i = 0; i < JSONArrayCount(list); ++i) {
                    Variant question;
                    JSONArrayItem(list, i, question);
                    AddQuestion(question);
                }
            }
        }
    }
    FActualQuestions = Variant(hasMember(questions, QStringLiteral("questions")));
    FQuestionsHost->resize(_dpi(345) + _dpi(8), _dpi(FActualTop) + _dpi(4));
    RememberEntries();
}

void TFeedbackWizardForm::AddContentInfo(const TContentInfo &AInfo)
{
    FContent.push_back(AInfo);
}

void TFeedbackWizardForm::AddQuestion(const Variant &AQuestion)
{
    // Elements that are no object (Null among them) carry no question.
    if (!isJSONObject(AQuestion))
        return;
    auto *label = new TmvCaptionLabel(FQuestionsHost);
    label->setObjectName(QStringLiteral("lblQuestion%1").arg(FContent.size()));
    label->SetRelativeFontSize(120);
    label->SetCaption(memberText(AQuestion, QStringLiteral("description")));
    // Left 0 with the label's margins of 3 pixels.
    label->move(_dpi(3), _dpi(FActualTop + 4));
    label->show();

    TContentInfo header;
    header.QuestionName = memberText(AQuestion, QStringLiteral("name"));
    header.Caption = label->Caption();
    header.IsHeader = true;
    AddContentInfo(header);
    FActualTop += 31;

    if (hasMember(AQuestion, QStringLiteral("items")))
        AddAnswerCombo(AQuestion, 1);
    if (hasMember(AQuestion, QStringLiteral("subcategories"))) {
        const Variant subcategories = jsonGet(AQuestion, QStringLiteral("subcategories"));
        for (int i = 0; isJSONArray(subcategories) && i < JSONArrayCount(subcategories); ++i) {
            Variant subcategory;
            JSONArrayItem(subcategories, i, subcategory);
            if (hasMember(subcategory, QStringLiteral("items")))
                AddAnswerCombo(subcategory, 2);
        }
    }
}

void TFeedbackWizardForm::AddAnswerCombo(const Variant &AObject, int ALevel)
{
    const QString description = memberText(AObject, QStringLiteral("description"));
    auto *combo = new QComboBox(FQuestionsHost);
    combo->setObjectName(QStringLiteral("cmbQuestion%1").arg(FContent.size()));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setPlaceholderText(description);
    combo->setToolTip(description);
    if (!FFirstQuestionField)
        FFirstQuestionField = combo;

    TContentInfo line;
    const Variant items = jsonGet(AObject, QStringLiteral("items"));
    for (int i = 0; isJSONArray(items) && i < JSONArrayCount(items); ++i) {
        Variant item;
        JSONArrayItem(items, i, item);
        if (!isJSONObject(item))
            continue;
        const QString caption = memberText(item, QStringLiteral("caption"));
        if (caption.isEmpty())
            continue;
        combo->addItem(caption);
        line.QuestionPairs.push_back({memberText(item, QStringLiteral("code")), caption});
    }
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    FitDropDownWidth(combo);
    const int height = combo->sizeHint().height();
    combo->setGeometry(_dpi(ALevel * 16), _dpi(FActualTop), _dpi(345 - ALevel * 16), height);
    combo->show();
    FActualTop += _rdpi(height) + 1;

    line.QuestionName = memberText(AObject, QStringLiteral("name"));
    line.Caption = combo->lineEdit()->placeholderText();
    line.IsHeader = false;
    line.Indent = QString(ALevel, QLatin1Char('\t'));
    line.Combo = combo;
    AddContentInfo(line);
}

void TFeedbackWizardForm::PrepareValues(const QString &FileOrValues)
{
    QString error;
    QString detail;
    const Variant values = ReadJSONArgument(FileOrValues, error, detail);
    if (!error.isEmpty())
        reportJSONArgumentError(error, detail,
                                QStringLiteral("Der Rückmeldebogen wird ohne diese Vorbelegung geöffnet."));
    else if (HasCommandLineParam(QStringLiteral("v")) && !FileOrValues.isEmpty() &&
             FileOrValues == GetCommandLineParam(QStringLiteral("v")) && values.isEmpty())
        logMissingFile(QStringLiteral("v"), FileOrValues, QStringLiteral("ohne Vorbelegung"));
    if (!values.isNull() && !values.isEmpty()) {
        if (hasMember(values, QStringLiteral("patient"))) {
            const Variant patient = jsonGet(values, QStringLiteral("patient"));
            edtPATLastname->setText(memberText(patient, QStringLiteral("lastname")));
            edtPATFirstname->setText(memberText(patient, QStringLiteral("firstname")));
            edtPATStreet->setText(memberText(patient, QStringLiteral("street")));
            edtPATZIPCity->setText(memberText(patient, QStringLiteral("zipcity")));
            edtPATTitle1->setEditText(memberText(patient, QStringLiteral("title")));
            edtPATTitle2->setEditText(memberText(patient, QStringLiteral("title2")));
            edtPATAssurance->setText(memberText(patient, QStringLiteral("assurance")));
            edtPATSVNr->setText(memberText(patient, QStringLiteral("ssnr")));
            const QString gender = memberText(patient, QStringLiteral("gender"));
            if (SameText(gender, QStringLiteral("female")))
                edtPATGender->setCurrentIndex(1);
            else if (SameText(gender, QStringLiteral("male")))
                edtPATGender->setCurrentIndex(0);
            else if (SameText(gender, QStringLiteral("undefined")))
                edtPATGender->setCurrentIndex(2);
            else
                edtPATGender->setCurrentIndex(-1);
        }
        if (hasMember(values, QStringLiteral("referrer"))) {
            const Variant referrer = jsonGet(values, QStringLiteral("referrer"));
            edtDOCMailbox->setText(memberText(referrer, QStringLiteral("mailbox")));
            edtDOCName->setText(memberText(referrer, QStringLiteral("name")));
            edtDOCSalutation->setText(memberText(referrer, QStringLiteral("salutation")));
            edtDOCStreet->setText(memberText(referrer, QStringLiteral("street")));
            edtDOCZIPCity->setText(memberText(referrer, QStringLiteral("zipcity")));
        }
        if (hasMember(values, QStringLiteral("referral"))) {
            const Variant referral = jsonGet(values, QStringLiteral("referral"));
            edtTHPDiagnosis->setText(memberText(referral, QStringLiteral("diagnosis")));
            edtTHPTherapist->setText(memberText(referral, QStringLiteral("therapist")));
            edtTHPTherapistExtension->setText(memberText(referral, QStringLiteral("therapistextension")));
            edtTHPTherapistField->setText(memberText(referral, QStringLiteral("therapistfield")));
            edtTHPTherapistMailbox->setText(memberText(referral, QStringLiteral("therapistmailbox")));
            edtTHPStart->setValue(JSONValueToDate(member(referral, QStringLiteral("start"))));
            edtTHPEnd->setValue(JSONValueToDate(member(referral, QStringLiteral("end"))));
            if (!edtTHPTherapist->text().isEmpty()) {
                const std::shared_ptr<ImvDBConnection> connection = Connection();
                FTPT = QueryFirstRowAsNamedValues(
                    connection.get(),
                    QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTZusatzText1 = '%s'"),
                    {EscapeSQLString(edtTHPTherapist->text(), connection->PSGetQueryMode())}, true, false);
            }
        }
        if (hasMember(values, QStringLiteral("presets"))) {
            const Variant presets = jsonGet(values, QStringLiteral("presets"));
            if (isJSONObject(presets)) {
                const std::shared_ptr<TJSONVariantData> data = JSONVariantDataOf(presets);
                for (size_t m = 0; m < data->Names.size() && m < data->Values.size(); ++m) {
                    const QString name = data->Names[m];
                    const Variant &value = data->Values[m];
                    const QString code = value.isNull() || value.isEmpty() ? QString() : value.toString();
                    for (TContentInfo &info : FContent) {
                        if (!info.Combo || !SameText(info.QuestionName, name))
                            continue;
                        int found = -1;
                        for (size_t p = 0; p < info.QuestionPairs.size(); ++p)
                            if (SameText(info.QuestionPairs[p].Code, code))
                                found = static_cast<int>(p);
                        info.Combo->setCurrentIndex(found);
                        if (found < 0)
                            info.Combo->setEditText(QString());
                    }
                }
            }
        }
    } else {
        FTPT = FTPTs.empty() ? std::make_shared<TmvNamedValues>() : FTPTs.front();
    }
    if (edtTHPTherapist->text().isEmpty())
        ShowTherapist(FTPT);
    UpdateActions();
    RememberEntries();
}

// ---- Therapists -------------------------------------------------------------------------------------------

void TFeedbackWizardForm::ShowTherapist(const std::shared_ptr<ImvNamedValues> &ATherapist)
{
    if (!ATherapist)
        return;
    edtTHPTherapist->setText(ATherapist->GetAsString(QStringLiteral("TPTZusatzText1")));
    edtTHPTherapistExtension->setText(ATherapist->GetAsString(QStringLiteral("TPTZusatzText2")));
    edtTHPTherapistField->setText(ATherapist->GetAsString(QStringLiteral("TPTDaMeFachgebiet")));
    edtTHPTherapistMailbox->setText(ATherapist->GetAsString(QStringLiteral("TPTDaMeCode")));
}

void TFeedbackWizardForm::UpdateTherapistButtons()
{
    const int count = static_cast<int>(FTPTs.size());
    cmdPrevTPT->setEnabled(FTPTIndex > 0);
    cmdNextTPT->setEnabled(FTPTIndex < count - 1);
    cmdPrevTPT->setVisible(count > 1);
    cmdNextTPT->setVisible(count > 1);
}

void TFeedbackWizardForm::cmdPrevTPTClick()
{
    if (FTPTIndex <= 0 || FTPTs.empty())
        return;
    --FTPTIndex;
    ShowTherapist(FTPTs[static_cast<size_t>(FTPTIndex)]);
    UpdateTherapistButtons();
}

void TFeedbackWizardForm::cmdNextTPTClick()
{
    if (FTPTIndex >= static_cast<int>(FTPTs.size()) - 1)
        return;
    ++FTPTIndex;
    ShowTherapist(FTPTs[static_cast<size_t>(FTPTIndex)]);
    UpdateTherapistButtons();
}

// ---- Search providers and the participants directory ------------------------------------------------------

void TFeedbackWizardForm::ProviderPATSelectItem(QObject *, TmvCustomSearchProviderItem *, int,
                                                int64_t AForeignID, void *, bool &)
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const std::shared_ptr<TmvNamedValues> row = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblPatienten WHERE PATID = %d"),
        {static_cast<long long>(AForeignID)}, false, false);
    edtPATLastname->setText(row->GetAsString(QStringLiteral("PATNachname")));
    edtPATFirstname->setText(row->GetAsString(QStringLiteral("PATVorname")));
    edtPATStreet->setText(row->GetAsString(QStringLiteral("PATPrivStrasse")));
    edtPATZIPCity->setText(
        Format(QStringLiteral("%s-%s %s"), {row->GetAsString(QStringLiteral("PATPrivLand")),
                                            row->GetAsString(QStringLiteral("PATPrivPLZ")),
                                            row->GetAsString(QStringLiteral("PATPrivOrtsname"))}));
    switch (row->GetAsInteger(QStringLiteral("PATGeschlecht"))) {
    case 2:
        edtPATGender->setCurrentIndex(0);
        break;
    case 3:
        edtPATGender->setCurrentIndex(1);
        break;
    default:
        edtPATGender->setCurrentIndex(2);
        break;
    }
    edtPATSVNr->setText(row->GetAsString(QStringLiteral("PATSVNR")));
    edtPATTitle1->setEditText(row->GetAsString(QStringLiteral("PATTitel")));
    edtPATTitle2->setEditText(row->GetAsString(QStringLiteral("PATTitelNachgestellt")));
    edtPATAssurance->setText(row->GetAsString(QStringLiteral("PATVersicherung")));
}

void TFeedbackWizardForm::ProviderADRSelectItem(QObject *, TmvCustomSearchProviderItem *, int,
                                                int64_t AForeignID, void *, bool &)
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const std::shared_ptr<TmvNamedValues> row = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblAdressen WHERE ADRID = %d"),
        {static_cast<long long>(AForeignID)}, false, false);
    edtDOCName->setText(row->GetAsString(QStringLiteral("ADRSuchname")));
    edtDOCStreet->setText(row->GetAsString(QStringLiteral("ADRStrasse")));
    edtDOCZIPCity->setText(
        Format(QStringLiteral("%s-%s %s"),
               {row->GetAsString(QStringLiteral("ADRLand")), row->GetAsString(QStringLiteral("ADRPLZ")),
                row->GetAsString(QStringLiteral("ADROrtsname"))}));
    edtDOCSalutation->setText(row->GetAsString(QStringLiteral("ADRAnrede")));
    edtDOCMailbox->setText(row->GetAsString(QStringLiteral("ADRDaMeCode")));
    if (canTakeFocus(edtTHPDiagnosis))
        edtTHPDiagnosis->setFocus();
}

void TFeedbackWizardForm::ProviderXMLSelectItem(QObject *, TmvCustomSearchProviderItem *AProvider, int,
                                                int64_t AForeignID, void *, bool &)
{
    if (AForeignID < 0 || !FMedNetData || !AProvider)
        return;
    const TmvSearchData hit = AProvider->GetItem(static_cast<int>(AForeignID));
    TmvMedNetParticipant participant;
    if (!FMedNetData->TryFindItem(hit.AValue, participant)) {
        QApplication::beep();
        return;
    }
    const QString key = hit.AValue;
    const int comma = key.indexOf(QLatin1Char(','));
    const QString before = comma >= 0 ? key.left(comma) : key;
    const QString after = comma >= 0 ? key.mid(comma + 1) : QString();
    edtDOCName->setText(Trim(after) + QLatin1Char(' ') + Trim(before));
    edtDOCStreet->setText(participant.Street);
    edtDOCZIPCity->setText(participant.ZipCode + QLatin1Char(' ') + participant.City);
    edtDOCSalutation->setText(QString());
    edtDOCMailbox->setText(participant.Alias);
}

QString TFeedbackWizardForm::GetParticipantsCacheFileName()
{
    return GetFolderByKind(FolderKindCommonAppData, QString(), false) +
           QStringLiteral("tvsurvey/tvsvmedic.json");
}

void TFeedbackWizardForm::ReloadParticipants(const QString &ASource, const QString &APath)
{
    const TmvMedNetParticipantsSource source = ParticipantsSourceFromLetter(ASource);
    if (source == mnsFileCache)
        return;
    TProgressMessageNewForm *progress = ShowProgressMessage(
        this, QStringLiteral("Lade Teilnehmer"),
        source == mnsXML ? QStringLiteral("Die Teilnehmerliste wird von MedicalNet geladen.")
                         : QStringLiteral("Die Teilnehmerliste wird aus dem Internet geladen."),
        false);
    try {
        FMedNetData = GetMedNetParticipants(source, APath, true);
        if (auto *properties =
                dynamic_cast<TmvCustomDataIndexProviderProperties *>(ProviderXML->Properties()))
            properties->ClearValues();
        FMedNetData->AddToSearchProvider(ProviderXML);
        const QString cacheFile = GetParticipantsCacheFileName();
        QDir().mkpath(QFileInfo(cacheFile).absolutePath());
        FMedNetData->SaveCacheToFile(cacheFile);
    } catch (const Exception &e) {
        delete progress;
        ShowErrorMessageDetail(QStringLiteral("Die Teilnehmerliste konnte nicht geladen werden."),
                               e.message());
        return;
    }
    delete progress;
}

void TFeedbackWizardForm::cmdChangeADRSearchProviderClick()
{
    ReloadParticipants(QString(), QString());
    if (canTakeFocus(edtADRSearch))
        edtADRSearch->setFocus();
}

// ---- The letter -------------------------------------------------------------------------------------------

void TFeedbackWizardForm::LoadPredefinedTemplate()
{
    FDocument.loadFromBytes(readFileBytes(BuiltInTemplateResource));
}

void TFeedbackWizardForm::LoadTemplateByFileName(const QString &AFileName)
{
    FileStream stream(AFileName, fmOpenRead | fmShareDenyNone);
    FDocument.loadFromStream(stream);
}

QByteArray TFeedbackWizardForm::DocumentBytes() const
{
    return FDocument.isLoaded() ? FDocument.saveToBytes() : QByteArray();
}

void TFeedbackWizardForm::FillTemplateValues()
{
    switch (edtPATGender->currentIndex()) {
    case 0:
        FValues->SetValueAsString(QStringLiteral("PATGESCHLECHT"), QStringLiteral("Ihres Patienten"));
        break;
    case 1:
        FValues->SetValueAsString(QStringLiteral("PATGESCHLECHT"), QStringLiteral("Ihrer Patientin"));
        break;
    default:
        FValues->SetValueAsString(QStringLiteral("PATGESCHLECHT"), QStringLiteral("von"));
        break;
    }
    QStringList names;
    for (const QString &item : {edtPATFirstname->text(), edtPATLastname->text()})
        if (!Trim(item).isEmpty())
            names << Trim(item);
    QString patient = names.join(QLatin1Char(' '));
    if (!edtPATSVNr->text().isEmpty())
        patient += QStringLiteral(" (") + edtPATSVNr->text() + QLatin1Char(')');
    FValues->SetValueAsString(QStringLiteral("PATIENT"), patient);
    if (edtTHPStart->date() > ZeroDate)
        FValues->SetValueAsString(QStringLiteral("VON"), DateToStr(edtTHPStart->date()));
    if (edtTHPEnd->date() > ZeroDate)
        FValues->SetValueAsString(QStringLiteral("BIS"), DateToStr(edtTHPEnd->date()));
    FValues->SetValueAsString(QStringLiteral("DIAGNOSE"), edtTHPDiagnosis->text());
    FValues->SetValueAsString(QStringLiteral("THERAPEUT"), edtTHPTherapist->text());
    FValues->SetValueAsString(QStringLiteral("BERUFSBEZEICHNUNG"), edtTHPTherapistExtension->text());
    FValues->SetValueAsString(QStringLiteral("ARZT_NAME"), edtDOCName->text());
    FValues->SetValueAsString(QStringLiteral("ARZT_STRASSE"), edtDOCStreet->text());
    FValues->SetValueAsString(QStringLiteral("ARZT_PLZORT"), edtDOCZIPCity->text());
    FValues->SetValueAsString(QStringLiteral("ARZT_DIREKTANREDE"), edtDOCSalutation->text());
}

void TFeedbackWizardForm::ReplacePlaceholders(DocxTextPart &APart)
{
    // One pass over the template's own text: the placeholders are found first and filled from the last to
    // the first, so that nothing inserted is ever searched again (a "{INHALT}" typed into a field stays
    // text) and a filled place never moves one still to come.
    const QString content = QStringLiteral("INHALT");
    std::map<QString, QString> values;
    for (const std::shared_ptr<TmvNamedValue> &value : FValues->GetValueList())
        values.emplace(value->Name(), value->AsString());
    const QString text = APart.text();
    std::vector<std::pair<DocxRange, QString>> found;
    for (qsizetype open = text.indexOf(QLatin1Char('{')); open >= 0;
         open = text.indexOf(QLatin1Char('{'), open + 1)) {
        const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0)
            break;
        const QString name = text.mid(open + 1, close - open - 1);
        if (name.contains(QLatin1Char('{')) || (!values.contains(name) && name != content))
            continue; // "{{NAME}" or no placeholder of ours: the search goes on at the next brace
        found.emplace_back(DocxRange{int(open), int(close - open + 1)}, name);
        open = close;
    }

    for (auto occurrence = found.rbegin(); occurrence != found.rend(); ++occurrence) {
        const auto value = values.find(occurrence->second);
        if (value != values.end()) {
            APart.deleteRange(occurrence->first);
            if (!value->second.isEmpty())
                APart.insertText(occurrence->first.start, value->second);
            continue;
        }
        int position = occurrence->first.start;
        const double size = APart.fontSizeAt(position);
        APart.deleteRange(occurrence->first);
        APart.setParagraphIndents(position, 0, 0);
        APart.clearTabStops(position);
        for (int stop : {80, 160, 900})
            APart.addTabStop(position, DocxDocument::twipsFromDocumentUnits(stop));
        bool first = true;
        for (const TContentInfo &info : FContent) {
            QString piece;
            if (!first)
                piece = info.IsHeader ? QStringLiteral("\r") : QString(QChar(11));
            first = false;
            if (info.IsHeader) {
                position = APart.insertText(position, piece + info.Caption, size * 1.2);
            } else {
                piece += info.Indent + info.Caption + QStringLiteral(": \t") +
                         (info.Combo ? info.Combo->currentText() : QString());
                position = APart.insertText(position, piece, size);
            }
        }
        const QString remarks = Trim(memContent->toPlainText());
        if (!remarks.isEmpty())
            position = APart.insertText(position, QStringLiteral("\r") + remarks, size);
    }
}

void TFeedbackWizardForm::BuildDocument()
{
    QString fileName;
    const QString switchTemplate = GetCommandLineParam(QStringLiteral("tf"));
    const QString settingTemplate =
        FConfig ? FConfig->GetAsString(QStringLiteral("DOCXTemplate")) : QString();
    const QString localTemplate = QDir::current().filePath(QStringLiteral("tvsurvey.docx"));
    if (HasCommandLineParam(QStringLiteral("tf")) && !QFileInfo(switchTemplate).isFile())
        logMissingFile(QStringLiteral("tf"), switchTemplate, QStringLiteral("Vorlage der Einstellungen"));
    if (HasCommandLineParam(QStringLiteral("tf")) && QFileInfo(switchTemplate).isFile())
        fileName = switchTemplate;
    else if (!settingTemplate.isEmpty() && QFileInfo(settingTemplate).isFile())
        fileName = settingTemplate;
    else if (QFileInfo(localTemplate).isFile())
        fileName = localTemplate;

    try {
        if (fileName.isEmpty())
            LoadPredefinedTemplate();
        else
            LoadTemplateByFileName(fileName);
    } catch (const Exception &e) {
        FPreviewPDF.clear();
        RichEditControl->clear();
        lblPreviewError->setText(QStringLiteral("Die Dokumentvorlage konnte nicht geladen werden."));
        lblPreviewError->setVisible(true);
        ShowErrorMessageDetail(
            Format(QStringLiteral("Die Dokumentvorlage \"%s\" konnte nicht geladen werden."),
                   {fileName.isEmpty() ? QStringLiteral("Rückmeldebogen") : fileName}),
            e.message());
        return;
    }

    FDocument.beginUpdate();
    try {
        FillTemplateValues();
        for (DocxTextPart &part : FDocument.parts())
            ReplacePlaceholders(part);
        // The page setup and title of the printed letter, whatever the template says.
        FDocument.setPageSetup(DocxPageSetup());
        FDocument.setTitle(QStringLiteral("Rückmeldeformular"));
    } catch (...) {
        FDocument.endUpdate();
        throw;
    }
    FDocument.endUpdate();
    ShowPreview();
}

void TFeedbackWizardForm::ShowPreview()
{
    // A preview still on its way shows an older state of the letter: its answer is dropped.
    if (FPreviewTicket != 0 && g_officeRenderer)
        g_officeRenderer->cancel(FPreviewTicket);
    FPreviewTicket = 0;
    FPreviewPDF.clear();
    RichEditControl->clear();
    lblPreviewError->setVisible(false);

    QByteArray docx;
    try {
        docx = DocumentBytes();
        if (g_documentRenderer) {
            PreviewRendered(RenderDocumentPDF(docx), QString());
            return;
        }
        if (docx.isEmpty())
            throw EPdfRenderError(QStringLiteral("Es ist kein Dokument geladen."));
    } catch (const Exception &e) {
        PreviewRendered(QByteArray(), e.message());
        return;
    }
    // The office renders on its own thread; the page stays usable meanwhile.
    lblPreviewBusy->setVisible(true);
    RichEditControl->setCursor(Qt::BusyCursor);
    FPreviewTicket = officeRenderer().renderAsync(
        docx, this, [this](const QByteArray &APdf, const QString &AError) {
            FPreviewTicket = 0;
            PreviewRendered(APdf, AError);
        });
}

void TFeedbackWizardForm::PreviewRendered(const QByteArray &APdf, const QString &AError)
{
    lblPreviewBusy->setVisible(false);
    RichEditControl->unsetCursor();
    if (!AError.isEmpty() || APdf.isEmpty()) {
        FPreviewPDF.clear();
        RichEditControl->clear();
        lblPreviewError->setText(QStringLiteral("Die Vorschau des Dokuments konnte nicht erstellt werden: ") +
                                 AError);
        lblPreviewError->setVisible(true);
        return;
    }
    FPreviewPDF = APdf;
    lblPreviewError->setVisible(!RichEditControl->loadFromBytes(FPreviewPDF));
    if (lblPreviewError->isVisible())
        lblPreviewError->setText(QStringLiteral("Die Vorschau des Dokuments konnte nicht angezeigt werden."));
}

void TFeedbackWizardForm::ZoomTo(bool AWholePage)
{
    const QSize page = FDocument.isLoaded() ? FDocument.firstSectionPageSizeTwips() : QSize(11906, 16838);
    double factor = 0;
    if (AWholePage) {
        const double pixels = page.height() * RichEditControl->logicalDpiY() / 1440.0;
        factor = (RichEditControl->height() - 100) / pixels;
    } else {
        const double pixels = page.width() * RichEditControl->logicalDpiX() / 1440.0;
        factor = (RichEditControl->width() - 100) / pixels;
    }
    if (factor > 0)
        RichEditControl->setZoomFactor(factor);
}

void TFeedbackWizardForm::ZoomToPageWidth()
{
    ZoomTo(false);
}

void TFeedbackWizardForm::ZoomToPageHeight()
{
    ZoomTo(true);
}

void TFeedbackWizardForm::acRTCZoomPageWidthExecute()
{
    ZoomToPageWidth();
}

void TFeedbackWizardForm::acRTCZoomWholePageExecute()
{
    ZoomToPageHeight();
}

void TFeedbackWizardForm::cxButton3Click()
{
    try {
        LoadPredefinedTemplate();
    } catch (const Exception &e) {
        ShowErrorMessageDetail(QStringLiteral("Die Dokumentvorlage konnte nicht geladen werden."),
                               e.message());
        return;
    }
    BuildDocument();
}

bool TFeedbackWizardForm::ExportPDFToFile(const QString &AFileName)
{
    try {
        writeFileBytes(AFileName, RenderDocumentPDF(DocumentBytes()));
    } catch (const Exception &e) {
        ShowErrorMessageDetail(PdfFailedText, e.message());
        return false;
    }
    return true;
}

void TFeedbackWizardForm::cmdExportPDFClick()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("PDF-Dokumente (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ExportPDFToFile(dialog.selectedFiles().constFirst());
}

void TFeedbackWizardForm::cmdPrintClick()
{
    QByteArray pdf;
    try {
        pdf = RenderDocumentPDF(DocumentBytes());
    } catch (const Exception &e) {
        ShowErrorMessageDetail(PdfFailedText, e.message());
        return;
    }
    PdfViewer pages;
    if (!pages.loadFromBytes(pdf)) {
        ShowErrorMessage(PdfFailedText);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("Rückmeldeformular"));
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&pages](QPrinter *APrinter) {
        QPdfDocument *document = pages.document();
        QPainter painter(APrinter);
        for (int page = 0; page < document->pageCount(); ++page) {
            if (page > 0)
                APrinter->newPage();
            const QRect target = painter.viewport();
            const QImage image = document->render(page, target.size());
            painter.drawImage(target, image);
        }
    });
    preview.exec();
}

// ---- Delivery ---------------------------------------------------------------------------------------------

void TFeedbackWizardForm::SaveTPTToDatabase()
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const QString name = edtTHPTherapist->text();
    const std::shared_ptr<TmvNamedValues> found = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTZusatzText1 = '%s'"),
        {EscapeSQLString(name, connection->PSGetQueryMode())}, true, false);
    const QStringList fields = {QStringLiteral("TPTZusatzText1"), QStringLiteral("TPTZusatzText2"),
                                QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("TPTDaMeCode")};
    const std::vector<Variant> values = {Variant(name), Variant(edtTHPTherapistExtension->text()),
                                         Variant(edtTHPTherapistField->text()),
                                         Variant(edtTHPTherapistMailbox->text())};
    int64_t id = found->GetAsIdentifier(QStringLiteral("TPTID"));
    if (id != 0) {
        if (!UpdateRecord(connection.get(), QStringLiteral("tblTherapeuten"), QStringLiteral("TPTID"),
                          QString::number(id), mviuhAddChangedFields, rmAuto, fields, values))
            throw Exception(QStringLiteral("Der Therapeut konnte nicht gespeichert werden."));
    } else {
        id = InsertRecord(connection.get(), QStringLiteral("tblTherapeuten"), fields, values);
        if (id == 0)
            throw Exception(QStringLiteral("Der Therapeut konnte nicht gespeichert werden."));
    }
    FTPT = QueryFirstRowAsNamedValues(connection.get(),
                                      QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTID = %d"),
                                      {static_cast<long long>(id)}, false, false);
}

void TFeedbackWizardForm::SaveAddressesToDatabase()
{
    if (!FStandaloneMode)
        return;
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const TServerQueryMode mode = connection->PSGetQueryMode();

    const QString searchName =
        fittedSearchName(Trim(edtPATLastname->text()), Trim(edtPATFirstname->text()), Copy(edtPATSVNr->text(), 5, 6),
                         columnSize(connection.get(), QStringLiteral("tblPatienten"), QStringLiteral("PATSuchname")));
    QString country;
    QString zipCode;
    QString city;
    SplitZipCity(edtPATZIPCity->text(), country, zipCode, city);
    const std::shared_ptr<TmvNamedValues> patient = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblPatienten WHERE PATSuchname = '%s'"),
        {EscapeSQLString(searchName, mode)}, true, false);
    const QStringList patientFields = {
        QStringLiteral("PATNachname"),          QStringLiteral("PATVorname"),
        QStringLiteral("PATSuchname"),          QStringLiteral("PATPrivStrasse"),
        QStringLiteral("PATPrivLand"),          QStringLiteral("PATPrivPLZ"),
        QStringLiteral("PATPrivOrtsname"),      QStringLiteral("PATSVNR"),
        QStringLiteral("PATGeschlecht"),        QStringLiteral("PATTitel"),
        QStringLiteral("PATTitelNachgestellt"), QStringLiteral("PATVersicherung")};
    const std::vector<Variant> patientValues = {Variant(edtPATLastname->text()),
                                                Variant(edtPATFirstname->text()),
                                                Variant(searchName),
                                                Variant(edtPATStreet->text()),
                                                Variant(country),
                                                Variant(zipCode),
                                                Variant(city),
                                                Variant(edtPATSVNr->text()),
                                                Variant(GenderIndexToCode(edtPATGender->currentIndex())),
                                                Variant(edtPATTitle1->currentText()),
                                                Variant(edtPATTitle2->currentText()),
                                                Variant(edtPATAssurance->text())};
    int64_t patientID = patient->GetAsIdentifier(QStringLiteral("PATID"));
    if (patientID != 0) {
        if (!UpdateRecord(connection.get(), QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                          QString::number(patientID), mviuhAddChangedFields, rmAuto, patientFields,
                          patientValues))
            throw Exception(QStringLiteral("Der Patient konnte nicht gespeichert werden."));
    } else {
        patientID =
            InsertRecord(connection.get(), QStringLiteral("tblPatienten"), patientFields, patientValues);
        if (patientID == 0)
            throw Exception(QStringLiteral("Der Patient konnte nicht gespeichert werden."));
    }
    FPAT = QueryFirstRowAsNamedValues(connection.get(),
                                      QStringLiteral("SELECT * FROM tblPatienten WHERE PATID = %d"),
                                      {static_cast<long long>(patientID)}, false, false);

    SplitZipCity(edtDOCZIPCity->text(), country, zipCode, city);
    const QString doctorName = edtDOCName->text();
    const std::shared_ptr<TmvNamedValues> doctor = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblAdressen WHERE ADRSuchname = '%s'"),
        {EscapeSQLString(doctorName, mode)}, true, false);
    const QStringList doctorFields = {QStringLiteral("ADRSuchname"), QStringLiteral("ADRAdressname"),
                                      QStringLiteral("ADRStrasse"),  QStringLiteral("ADRLand"),
                                      QStringLiteral("ADRPLZ"),      QStringLiteral("ADROrtsname"),
                                      QStringLiteral("ADRAnrede"),   QStringLiteral("ADRDaMeCode")};
    const std::vector<Variant> doctorValues = {Variant(doctorName),
                                               Variant(doctorName),
                                               Variant(edtDOCStreet->text()),
                                               Variant(country),
                                               Variant(zipCode),
                                               Variant(city),
                                               Variant(edtDOCSalutation->text()),
                                               Variant(edtDOCMailbox->text())};
    int64_t doctorID = doctor->GetAsIdentifier(QStringLiteral("ADRID"));
    if (doctorID != 0) {
        if (!UpdateRecord(connection.get(), QStringLiteral("tblAdressen"), QStringLiteral("ADRID"),
                          QString::number(doctorID), mviuhAddChangedFields, rmAuto, doctorFields,
                          doctorValues))
            throw Exception(QStringLiteral("Der Arzt konnte nicht gespeichert werden."));
    } else {
        doctorID = InsertRecord(connection.get(), QStringLiteral("tblAdressen"), doctorFields, doctorValues);
        if (doctorID == 0)
            throw Exception(QStringLiteral("Der Arzt konnte nicht gespeichert werden."));
    }
    FADR = QueryFirstRowAsNamedValues(connection.get(),
                                      QStringLiteral("SELECT * FROM tblAdressen WHERE ADRID = %d"),
                                      {static_cast<long long>(doctorID)}, false, false);
}

void TFeedbackWizardForm::SaveContentToDatabase(const QByteArray &AResultFile)
{
    if (!FStandaloneMode)
        return;
    const QByteArray &bytes = AResultFile;
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const QStringList fields = {QStringLiteral("DOCDatum"),
                                QStringLiteral("DOCThema"),
                                QStringLiteral("DOCDiagName"),
                                QStringLiteral("DOCDiagStart"),
                                QStringLiteral("DOCDiagEnde"),
                                QStringLiteral("DOCDiagTherapeutName"),
                                QStringLiteral("DOCFragenkatalog"),
                                QStringLiteral("DOCDokumentPDF"),
                                QStringLiteral("PATID"),
                                QStringLiteral("ADRID")};
    const std::vector<Variant> values = {
        Variant::fromDate(Date()),
        Variant(QStringLiteral("Rückmeldebogen")),
        Variant(edtTHPDiagnosis->text()),
        Variant::fromDate(edtTHPStart->date()),
        Variant::fromDate(edtTHPEnd->date()),
        Variant(edtTHPTherapist->text()),
        FActualQuestions,
        Variant(bytes),
        Variant(static_cast<long long>(FPAT->GetAsIdentifier(QStringLiteral("PATID")))),
        Variant(static_cast<long long>(FADR->GetAsIdentifier(QStringLiteral("ADRID"))))};
    // The file has gone out already: a diagnosis longer than its column is cut in the row rather than
    // losing the row (the letter holds it whole).
    if (InsertRecord(connection.get(), QStringLiteral("tblDokumente"), fields, values, false) == 0)
        throw Exception(QStringLiteral("Das Dokument konnte nicht gespeichert werden."));
}

void TFeedbackWizardForm::cmdExportClick()
{
    if (FDelivering)
        return;
    FDelivering = true;
    UpdateActions();
    bool delivered = false;
    try {
        delivered = Deliver();
    } catch (...) {
        FDelivering = false;
        UpdateActions();
        throw;
    }
    FDelivering = false;
    if (delivered)
        close();
    else
        UpdateActions();
}

bool TFeedbackWizardForm::Deliver()
{
    try {
        SaveTPTToDatabase();
        SaveAddressesToDatabase();
    } catch (const Exception &e) {
        // A value too long for its column is said with the field's caption; the database's text is the
        // detail.
        const QString worded = FieldLengthMessage(e.message());
        if (worded != e.message())
            ShowErrorMessageDetail(QStringLiteral("Die Daten konnten nicht gespeichert werden. ") + worded,
                                   e.message());
        else
            ShowErrorMessageDetail(QStringLiteral("Die Daten konnten nicht gespeichert werden."), e.message());
        return false;
    }

    FExport->Clear();
    FExport->SetValueAsString(QStringLiteral("CFGDaMeOutbox"),
                              FConfig->GetAsString(QStringLiteral("ExportFolder")));
    FExport->SetValueAsString(QStringLiteral("ADRDaMeCode"), edtDOCMailbox->text());
    for (const char *name : {"TPTZusatzText1", "TPTZusatzText2", "TPTDaMeFachgebiet", "TPTDaMeCode"})
        FExport->SetValueAsString(QString::fromLatin1(name), FTPT->GetAsString(QString::fromLatin1(name)));
    FExport->SetValueAsString(QStringLiteral("PATSVNr"), edtPATSVNr->text());
    FExport->SetValueAsDateTime(QStringLiteral("PATGeburtstag"), BirthDateFromSVNr(edtPATSVNr->text()));
    FExport->SetValueAsString(QStringLiteral("PATNachname"), edtPATLastname->text());
    FExport->SetValueAsString(QStringLiteral("PATVorname"), edtPATFirstname->text());
    FExport->SetValueAsString(QStringLiteral("PATTitel"), edtPATTitle1->currentText());
    FExport->SetValueAsString(QStringLiteral("PATTitel2"), edtPATTitle2->currentText());
    FExport->SetValueAsString(QStringLiteral("PATPrivStrasse"), edtPATStreet->text());
    QString country;
    QString zipCode;
    QString city;
    SplitZipCity(edtPATZIPCity->text(), country, zipCode, city);
    FExport->SetValueAsString(QStringLiteral("PATPrivPLZ"), zipCode);
    FExport->SetValueAsString(QStringLiteral("PATPrivOrtsname"), city);

    QByteArray pdf;
    try {
        pdf = RenderDocumentPDF(DocumentBytes());
    } catch (const Exception &) {
        ShowErrorMessage(PdfFailedText);
        return false;
    }

    MemoryStream stream(pdf);
    QString reasons;
    bool written = false;
    // What went into the outbox: the mailbox software may take the file away at once, so nothing below
    // reads it back.
    QByteArray resultFile;
    try {
        written = WriteDaMeReport(*FExport, stream, reasons, Date(), &resultFile);
    } catch (const Exception &e) {
        ShowErrorMessageDetail(NotDeliveredText, e.message());
        return false;
    }
    if (!written) {
        ShowErrorMessageDetail(NotDeliveredText, reasons);
        return false;
    }

    const bool consoleRun = GetCommandLineParam(QStringLiteral("rc")) == QLatin1String("1");
    const bool copyRequested = HasCommandLineParam(QStringLiteral("rf"));
    bool complete = true;
    if (!consoleRun && !copyRequested) {
        try {
            SaveContentToDatabase(resultFile);
        } catch (const Exception &e) {
            complete = false;
            ShowErrorMessageDetail(QStringLiteral("Das Dokument wurde bereitgestellt, konnte aber nicht in "
                                                  "der Datenbank gespeichert werden."),
                                   e.message());
        }
    }
    if (copyRequested) {
        const QString target = GetCommandLineParam(QStringLiteral("rf"));
        try {
            writeFileBytes(target, resultFile);
        } catch (const Exception &e) {
            complete = false;
            ShowErrorMessageDetail(
                Format(
                    QStringLiteral(
                        "Das Dokument wurde bereitgestellt, konnte aber nicht nach \"%s\" kopiert werden."),
                    {target}),
                e.message());
        }
    }
    if (consoleRun) {
        // The caller of a console run reads the document from standard output: without it the run has
        // not done its work, whatever the outbox holds.
        QString failure;
        if (!ConsoleAllocated)
            failure = QStringLiteral("Es steht keine Konsole für die Ausgabe zur Verfügung.");
        else {
            const QByteArray line = ConsoleDocumentJSON(resultFile).toUtf8() + '\n';
            const size_t count = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            if (std::fflush(stdout) != 0 || count != static_cast<size_t>(line.size()) || std::ferror(stdout))
                failure = QStringLiteral("Die Standardausgabe konnte nicht geschrieben werden.");
        }
        if (!failure.isEmpty()) {
            complete = false;
            ShowErrorMessageDetail(QStringLiteral("Das Dokument konnte nicht ausgegeben werden."), failure);
        }
    }
    if (complete)
        ShowInfoMessage(DeliveredText);
    // The file is in the outbox: the wizard closes even after a later step failed, so that a second
    // attempt does not deliver the letter twice.
    return true;
}

// ---- Single instance and module ---------------------------------------------------------------------------

TFeedbackWizardForm *FeedbackWizardForm()
{
    if (!g_wizard)
        g_wizard = new TFeedbackWizardForm(nullptr);
    return g_wizard;
}

TFeedbackWizardForm *FeedbackWizardFormInstance()
{
    return g_wizard;
}

void startFeedbackWizardForm()
{
    TFeedbackWizardForm::FeedBackCloseMessage();
    TFeedbackWizardForm::ResetFocusMessage();
}

void finishFeedbackWizardForm()
{
    g_documentRenderer = nullptr;
    g_officeRenderer.reset();
}

void StopDocumentRenderer()
{
    g_officeRenderer.reset();
}

} // namespace mv
