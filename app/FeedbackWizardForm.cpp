// The wizard's value rules, the office renderer, the wizard's creation and its single instance.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
#include "app/modData.h"
#include "app/mvuMedNetParticipants.h"
#include "base/mvuDateUtils.h"
#include "base/mvuDebugLog.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuVariantJSON.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcSearchEdit.h"
#include "forms/mvuDDSystem.h"
#include "forms/mvuSearchSystem.h"
#include "forms/mvuSearchSystemCustomProvider.h"
#include "platform/WindowMessages.h"
#include "platform/richedit/DocxPackage.h"
#include "platform/rtl/SysUtils.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mv {

namespace feedbackwizard_detail {

// The size of a text column from the table information; 0 when unknown.
int columnSize(ImvDBConnection *AConn, const QString &ATable, const QString &AColumn)
{
    TmvTableInfo *info = GetTableInfo(AConn, ATable);
    TmvFieldInfo *field = info ? info->FindField(AColumn) : nullptr;
    // A negative size is reported as 0 too, so a caller has a single value to test before using
    // the result as a limit.
    return field ? std::max(field->Size(), 0) : 0;
}

// A file that cannot be opened gives an empty text and no exception, so the caller cannot tell it
// from an empty file.
QString readUtf8File(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    // The UTF-8 byte order mark is dropped so that the text begins with its first real character.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// Unlike readUtf8File this throws when the file cannot be opened, and the bytes come back
// unchanged, without any decoding.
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
    // QSaveFile writes to a temporary file and puts it in place of the target only in commit().
    // When opening, writing or committing fails, an existing file of that name therefore keeps its
    // old content and the caller gets the exception.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size() || !file.commit())
        throw EFCreateError(Format(QStringLiteral("Datei %s kann nicht erstellt werden. %s"),
                                   {AFileName, file.errorString()}));
}

// A file named by a switch that is not there: the silent fallback, with one line in the debug log.
void logMissingFile(const QString &ASwitch, const QString &AFileName, const QString &AFallback)
{
    DebugLog(1, Format(QStringLiteral("Schalter %s: Datei \"%s\" nicht gefunden, %s."),
                       {ASwitch, AFileName, AFallback}));
}

} // namespace feedbackwizard_detail

using namespace feedbackwizard_detail;

namespace {

// The search providers take their SQL as a list of lines, so the statements below are written with
// CR LF and split here.
StringList sqlLines(const QString &AText)
{
    StringList lines;
    lines.setText(AText);
    return lines;
}

// The wizard deletes itself when it closes; QPointer then turns null by itself, where a plain
// pointer would be left dangling.
QPointer<TFeedbackWizardForm> g_wizard;

} // namespace

// Measures the items present at the time of the call, so it has to be called again after the list
// changes. A null combo is ignored.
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
    // Text plus frame, then limited to the screen: with 1920 available pixels the list gets at
    // most 1904.
    int width = widest + chrome;
    const QScreen *screen = ACombo->screen() ? ACombo->screen() : QGuiApplication::primaryScreen();
    // The list's window adds its own frame around the view.
    if (screen)
        width = std::min(width, screen->availableGeometry().width() - 16);
    // Only the minimum width of the list is set; the combo box itself keeps its size.
    view->setMinimumWidth(std::max(width, 0));
}

// ---- Value rules ------------------------------------------------------------------------------------------

bool IsValidSVNr(const QString &ASVNr, bool AAllowZero)
{
    // The ten characters are read by position: three digits of a running number, the check digit,
    // then day, month and year with two digits each. The helper below counts positions from 1, so
    // number(5, day) reads the fifth and sixth character.
    if (ASVNr.length() != 10)
        return false;
    const auto number = [&ASVNr](int APos, int &AValue) {
        return TryStrToInt(ASVNr.mid(APos - 1, 2), AValue);
    };
    int day = 0;
    int month = 0;
    int year = 0;
    // A day or month that is no number is set to 0, which the range check below rejects; for the
    // year the failed conversion itself rejects.
    if (!number(5, day))
        day = 0;
    if (!number(7, month))
        month = 0;
    // This is a range check and not a calendar check: months 13 to 15 pass, and so does 31 with
    // any month. Such a number can be valid although BirthDateFromSVNr finds no date in it and
    // returns 0.
    if (!number(9, year) || year < 0 || day < 1 || day > 31 || month < 1 || month > 15)
        return false;
    // With AAllowZero, "0000" in front is accepted without computing a check digit, but only after
    // the date part has passed: "0000010180" is accepted, "0000990180" is not.
    if (AAllowZero && ASVNr.left(4) == QLatin1String("0000"))
        return true;

    int d[10];
    for (int i = 0; i < 10; ++i) {
        const QChar c = ASVNr.at(i);
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // The first four characters must be digits. The date part has already been read as
        // numbers, and a character there that is no digit counts as 0 in the sum.
        if (i < 4 && !digit)
            return false;
        d[i] = digit ? c.unicode() - '0' : 0;
    }
    // The part of the sum that stays the same when the weights of the first three digits change
    // below.
    const int rest = 5 * d[4] + 8 * d[5] + 4 * d[6] + 2 * d[7] + 1 * d[8] + 6 * d[9];
    // Example "1237010180": the first three digits give 3*1 + 7*2 + 9*3 = 44, the date part gives
    // 8 + 2 + 8 = 18, and 62 % 11 = 7 equals the fourth digit, so the number is valid.
    int r = (3 * d[0] + 7 * d[1] + 9 * d[2] + rest) % 11;
    // A remainder of 10 cannot be a single check digit. Example "1237010100": 44 + 10 = 54 leaves
    // 10, then the weights 3, 8, 0 give 19 + 10 = 29, which leaves 7 and matches. With 000 in
    // front other weights would change nothing, so the loop is skipped.
    if (r == 10 && ASVNr.left(3) != QLatin1String("000")) {
        // The weights of the first three digits are taken from 380, 381, ... until the rest is no 10;
        // a first digit other than 0 makes that happen within a hundred steps.
        for (int weights = 380; r == 10 && weights <= 999; ++weights)
            r = ((weights / 100) * d[0] + (weights / 10 % 10) * d[1] + (weights % 10) * d[2] + rest) % 11;
    }
    // A remainder that is still 10 equals no digit, so such a number is rejected here.
    return r == d[3];
}

// Returns 0 when the text holds no date. The check digit is not looked at, so a caller that needs
// a valid number must also ask IsValidSVNr.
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
    // A two-digit year above the current one belongs to the last century: in 2025, 26 becomes 1926
    // and 25 becomes 2025. The result thus lies in the current year or up to 99 years before it.
    year += year > thisYear % 100 ? 1900 : 2000;
    TDateTime result = 0;
    // Rejects what the calendar does not have, such as 31 February or month 13.
    if (!TryEncodeDate(year, month, day, result))
        return 0;
    return result;
}

void SplitZipCity(const QString &AText, QString &ACountry, QString &AZipCode, QString &ACity)
{
    // A text before the first dash counts as a country only when it has at most two characters.
    // "D-80331 München" gives "D", "80331" and "München"; in "1010 Wien-Nord" the part before the
    // dash is too long, so the country becomes "A" and the whole text is split further.
    const int dash = AText.indexOf(QLatin1Char('-'));
    const QString candidate = dash >= 0 ? AText.left(dash) : AText;
    QString rest;
    // A short text without a dash is taken as the country alone, with postal code and place empty;
    // an empty text leaves all three empty.
    if (candidate.length() <= 2) {
        ACountry = candidate;
        rest = dash >= 0 ? AText.mid(dash + 1) : QString();
    } else {
        ACountry = QStringLiteral("A");
        rest = AText;
    }
    // Only the first blank separates, so "4820 Bad Ischl" keeps "Bad Ischl" together as the place.
    // Without a blank everything left is the postal code.
    const int blank = rest.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        AZipCode = rest.left(blank);
        ACity = rest.mid(blank + 1);
    } else {
        AZipCode = rest;
        ACity = QString();
    }
}

// For callers that need no reason for a failure: the result is the same, the two messages are
// dropped.
Variant ReadJSONArgument(const QString &FileOrValues)
{
    QString error;
    QString detail;
    return ReadJSONArgument(FileOrValues, error, detail);
}

// The result tells three cases apart: Null for an empty argument, an empty Variant when nothing
// could be read, otherwise the value. Both messages are cleared first, so texts from an earlier
// call do not remain.
Variant ReadJSONArgument(const QString &FileOrValues, QString &AError, QString &ADetail)
{
    AError.clear();
    ADetail.clear();
    if (FileOrValues.isEmpty())
        return Variant::null();
    // The argument is tried as a file name first; only when no such file exists is it taken as the
    // JSON text itself.
    const bool isFile = QFileInfo(FileOrValues).isFile();
    const QString text = isFile ? readUtf8File(FileOrValues) : FileOrValues;
    Variant value;
    TJSONParseError parseError;
    if (JSONTextToVariant(text, value, parseError) || !parseError.failed())
        return value;
    // A message is made only for an existing file or for text that starts like an object or array.
    // In the remaining case AError stays empty, so a caller can tell a missing file from broken
    // JSON by looking at it.
    const QString trimmed = text.trimmed();
    if (!isFile && !trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('[')))
        return Variant(); // the name of a missing file, not meant as JSON
    // Clamped so that cutting the text at the error position stays within its bounds.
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

// Empty, Null and unreadable values all come back as Null, and a value that already is a date is
// returned unchanged.
Variant JSONValueToDate(const Variant &AValue)
{
    if (AValue.isEmpty() || AValue.isNull())
        return Variant::null();
    if (AValue.varType() == varDate)
        return AValue;
    const QString text = AValue.toString();
    // ISO 8601 is tried first and the tolerant reading only when that fails. Since 0 marks the
    // failure in both attempts, a date whose value is 0 also ends as Null.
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

// Packs the bytes as the base64 text of the member "document" in a JSON object and returns that
// object as UTF-8.
QByteArray ConsoleDocumentJSON(const QByteArray &ABytes)
{
    // RFC 2045 style: lines of 76 characters separated by CR LF.
    const QString base64 = QString::fromLatin1(ABytes.toBase64());
    QString text;
    text.reserve(base64.size() + base64.size() / 76 * 2);
    // The separator goes in front of each line but the first, so the text does not end with one.
    // 100 bytes give 136 base64 characters: a line of 76, CR LF, and a line of 60.
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i > 0)
            text += QStringLiteral("\r\n");
        text += base64.mid(i, 76);
    }
    Variant object;
    NewJSONObject(object);
    jsonSet(object, QStringLiteral("document"), Variant(text));
    return JSONVariantDataOf(object)->ToJSONUtf8();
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
    // Closing the window destroys the wizard and everything entered in it, so pointers to it must
    // not be kept beyond that; g_wizard follows by itself.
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
    // Creates a button and its action with the same caption and stores both in the members passed
    // by reference. The order of the calls below is the order on screen.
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

    // Back, next and cancel pass their click on to the action, which calls the handler. Finish
    // differs: the button calls cmdFinishClick directly, while acFinish leads to cmdExportClick,
    // so triggering the action is not the same as clicking the button.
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
    // Each start of the timer leads to one call of tmrSetFocusTimer, 150 milliseconds later.
    tmrSetFocus->setSingleShot(true);
    tmrSetFocus->setInterval(150);
    connect(tmrSetFocus, &QTimer::timeout, this, &TFeedbackWizardForm::tmrSetFocusTimer);

    // Has to run before the cache is read below, because the cached directory is put into
    // ProviderXML.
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

    // Above 96 dpi the search fields and the button beside them take the height of a plain edit
    // field. The controls come from the page methods called above, so this cannot move ahead of
    // them.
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
    // textChanged is also emitted when code sets the text, so UpdateActions runs while a form is
    // being filled and not only while the user types.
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
    // Qt selects the first item when items are added to an empty combo box; without this line it
    // would look like a choice the user had made, and the hint would not show.
    combo->setCurrentIndex(-1);
    if (AEditable) {
        // Otherwise pressing Enter would add the typed text to the list as a new item.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setPlaceholderText(ATextHint);
        combo->setEditText(QString());
    } else {
        combo->setPlaceholderText(ATextHint);
    }
    // Connected last, so that adding the items and clearing the selection above do not call
    // UpdateActions.
    connect(combo, &QComboBox::currentTextChanged, this, &TFeedbackWizardForm::UpdateActions);
    return combo;
}

// Sets up two independent searches. SearchIndexPatient is served by ProviderPAT alone;
// SearchIndexArzt is shared by ProviderADR, the doctors in the database, with sequence index 1,
// and ProviderXML, the mailbox participants, with sequence index 2.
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
    // "postal code, place" as the doctors' second caption, joined in the connection's dialect.
    const TServerQueryMode mode = connection ? connection->PSGetQueryMode() : qsmSQLite;
    // IsNull replaces a missing part by an empty text, because joining with a null value would
    // make the whole caption null. "1010" and "Wien" give "1010, Wien".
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
        // Two patients may share a search name (cut to its column, or the same name and birth date part):
        // the second caption holds what tells them apart, joined by tabs and put into words on loading.
        QStringList parts;
        // Five columns are joined with four tabs. An empty column keeps its tab, so each part can
        // be found by its position; a change of the order here must also be made in
        // patientSearchDescription, which receives this text.
        for (const char *column : {"PATNachname", "PATVorname", "PATSVNR", "PATPrivPLZ", "PATPrivOrtsname"}) {
            if (!parts.isEmpty())
                parts << QStringLiteral("'\t'");
            parts << QStringLiteral("IsNull(%1, '')").arg(QLatin1String(column));
        }
        // The column names and the alias Additional must agree with the field names set below,
        // which refer to the columns of this result.
        properties->SetBaseSQL(
            sqlLines(QStringLiteral("SELECT PATID, PATSuchname, ") + SQLConcat(mode, parts) +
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
    ProviderPAT->OnLoadCaptionValue = [](QObject *, TmvCaptionType AType, const Variant &AValue,
                                         bool &AHandled) {
        // Only the second caption is put into words; for any other caption type the handler
        // reports that it did not handle the value.
        AHandled = AType == ctCaption2;
        return AHandled ? feedbackwizard_detail::patientSearchDescription(AValue.toString()) : QString();
    };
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

    // Has neither SQL nor connection: its entries come from the participants' directory through
    // AddToSearchProvider, as the constructor does with the cached file.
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

    // Runs after all three providers have their properties, manager and handlers; a property set
    // later is not covered by this call.
    for (TmvSearchIndexProvider *provider : {ProviderPAT, ProviderADR, ProviderXML})
        if (provider->Properties())
            provider->Properties()->ApplyPropertiesToItem();
}

// ---- Single instance and module ---------------------------------------------------------------------------

TFeedbackWizardForm *FeedbackWizardForm()
{
    // Creates the wizard on the first call and again after it was closed and destroyed, so callers
    // should ask here each time instead of storing the pointer.
    if (!g_wizard)
        g_wizard = new TFeedbackWizardForm(nullptr);
    return g_wizard;
}

// Does not create anything: null means that no wizard exists at the moment.
TFeedbackWizardForm *FeedbackWizardFormInstance()
{
    return g_wizard;
}

void startFeedbackWizardForm()
{
    // The calls are made for their effect, the returned numbers are not needed here: both messages
    // are registered at program start, before a wizard exists.
    TFeedbackWizardForm::FeedBackCloseMessage();
    TFeedbackWizardForm::ResetFocusMessage();
}

} // namespace mv
