// The wizard's configuration, the questionnaire of the content page and the pre-fill of the entries.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
#include "app/ScriptedRun.h"
#include "app/modData.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuMessages.h"
#include "base/mvuVariantJSON.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcSpeedButton.h"
#include "forms/mvuDDSystem.h"
#include "platform/EditControls.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>

#include <algorithm>

namespace mv {

using namespace feedbackwizard_detail;

namespace {

// The patient's search name is made of the names when stored; no field has it.
const char *const SearchNameCaption = "Nachname und Vorname";

// The ":/" prefix makes Qt read from the resources compiled into the program, so the fallback
// catalogue does not depend on a file on disk.
const QString BuiltInQuestionsResource = QStringLiteral(":/resources/questions.json");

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

// A missing, Null or empty member gives the same empty text, so callers cannot tell these cases
// apart. AddAnswerCombo relies on that to drop items without a caption.
QString memberText(const Variant &AObject, const QString &AName)
{
    const Variant value = member(AObject, AName);
    return value.isNull() || value.isEmpty() ? QString() : value.toString();
}

// Looks for the name, not the value. The object check comes first, so Null, arrays and plain
// values simply answer false.
bool hasMember(const Variant &AObject, const QString &AName)
{
    return isJSONObject(AObject) && JSONHasName(AObject, AName);
}

// Trimmed UTF-8 text of a resource of the program.
QString resourceText(const QString &AName)
{
    return Trim(readUtf8File(AName));
}

Variant parseJSON(const QString &AText)
{
    Variant value;
    // The value is dropped only if the call fails and an error is recorded as well; a failure
    // without an error still hands back what was read.
    TJSONParseError error;
    // A broken text counts as none, not as the part read before the error.
    if (!JSONTextToVariant(AText, value, error) && error.failed())
        return Variant();
    return value;
}

// Says why a JSON argument could not be read: a message (in a scripted run a line on standard error) and
// the debug log.
void reportJSONArgumentError(const QString &AError, const QString &ADetail, const QString &AConsequence)
{
    const QString text = AError + QLatin1Char(' ') + AConsequence;
    DebugLog(1, text + QStringLiteral(" (") + ADetail + QLatin1Char(')'));
    ShowErrorMessageDetail(text, ADetail);
}

} // namespace

// ---- Configuration ----------------------------------------------------------------------------------------

std::shared_ptr<ImvDBConnection> TFeedbackWizardForm::Connection() const
{
    // Throws rather than returning a null pointer, so callers can pass on connection.get() without
    // a check of their own.
    if (!modData || !modData->IsAvailable())
        throw Exception(TmodData::UnavailableText());
    return modData->Connection();
}

// Loads the therapists sorted by TPTZusatzText1, makes the first one current and reads the
// configuration. The field limits come last and use the same connection.
void TFeedbackWizardForm::LoadConfig()
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    FTPTs = QueryRowsAsNamedValuesList(connection.get(),
                                       QStringLiteral("SELECT * FROM tblTherapeuten ORDER BY TPTZusatzText1"),
                                       {}, true, false);
    // An empty table gives an empty set of values instead of a null pointer.
    FTPT = FTPTs.empty() ? std::make_shared<TmvNamedValues>() : FTPTs.front();
    FConfig = ReadSysConfigValues(connection.get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"));
    // Has to agree with FTPT, which was just set to the front of the list.
    FTPTIndex = 0;
    UpdateTherapistButtons();
    ApplyFieldLengths(connection.get());
}

void TFeedbackWizardForm::ApplyFieldLengths(ImvDBConnection *AConn)
{
    // The smallest of the columns an edit goes into; a text that does not fit cannot be typed.
    const auto limit = [AConn](QLineEdit *AEdit, const std::vector<std::pair<const char *, const char *>> &AColumns,
                               int AExtra) {
        // Zero means that no column has been counted yet. A field without columns stays at zero
        // and gets no limit.
        int size = 0;
        for (const auto &[table, column] : AColumns) {
            const int columnLength = columnSize(AConn, QString::fromLatin1(table), QString::fromLatin1(column));
            // Leaves the whole lambda, so one unknown column also discards the sizes found before
            // it.
            if (columnLength <= 0)
                return; // unknown: no limit rather than a wrong one
            // With AExtra above zero the columns share one text and their sizes add up: 3, 10 and
            // 50 give 63, and 2 separators make 65. Otherwise the same text goes into every column
            // and the smallest counts: 50 and 30 give 30.
            size = size == 0 ? columnLength : (AExtra > 0 ? size + columnLength : std::min(size, columnLength));
        }
        if (size <= 0 || !AEdit)
            return;
        // Typing stops at the column; a longer value taken over whole is only ever shortened.
        const int column = size + AExtra;
        // Keeps the real column size, because maxLength may be larger while an overlong value is
        // shown.
        AEdit->setProperty(ColumnSizeProperty, column);
        // setMaxLength cuts a text longer than the new limit, so the limit never goes below the
        // current length. With a column of 30 and a text of 42 it is 42; after deleting down to 35
        // it is 35, and it stops falling at 30.
        const auto fit = [AEdit, column] { AEdit->setMaxLength(std::max<int>(column, int(AEdit->text().size()))); };
        fit();
        // The edit is also the context object, so the connection ends with it and the captured
        // pointer is not used afterwards.
        QObject::connect(AEdit, &QLineEdit::textChanged, AEdit, fit);
    };
    for (const WizardField &field : wizardFields()) {
        // These two kinds are held by a combo box and a date edit, not by a line edit that could
        // take a limit.
        if (field.kind == FieldKind::Gender || field.kind == FieldKind::Date)
            continue;
        std::vector<std::pair<const char *, const char *>> columns;
        for (const FieldColumn &column : field.columns)
            if (column.table)
                columns.emplace_back(column.table, column.column);
        // "A-1234 Wien": country, "-", postal code, blank, place.
        limit(fieldLineEdit(*this, field), columns, field.kind == FieldKind::ZipCity ? 2 : 0);
    }
}

// Turns the table and column of the error into the caption the user sees on the form. If no
// caption is known, the error's own message is used.
QString TFeedbackWizardForm::FieldLengthMessage(const EmvFieldTooLong &AError)
{
    QString caption = fieldCaptionOfColumn(AError.TableName(), AError.FieldName());
    if (caption.isEmpty() && SameText(AError.TableName(), QStringLiteral("tblPatienten")) &&
        SameText(AError.FieldName(), QStringLiteral("PATSuchname")))
        caption = QString::fromUtf8(SearchNameCaption);
    if (caption.isEmpty())
        return AError.message();
    return Format(TooLongText, {caption, AError.Excess(), AError.Size()});
}

void TFeedbackWizardForm::ClearContent()
{
    // The combos must go before the list is cleared, since FContent is what leads to them. Header
    // entries have no combo, and deleting a null pointer does nothing.
    for (TContentInfo &info : FContent)
        delete info.Combo.data();
    FContent.clear();
    // The question labels are not stored in FContent, so they are found as direct children of the
    // host. findChildren returns its own list, which stays valid while the labels are deleted.
    for (TmvCaptionLabel *label : FQuestionsHost->findChildren<TmvCaptionLabel *>(Qt::FindDirectChildrenOnly))
        delete label;
    // It pointed to one of the combos just deleted; AddAnswerCombo sets it again only while it is
    // null.
    FFirstQuestionField = nullptr;
}

// Rebuilds the questionnaire from the argument, or from the built-in catalogue if the argument is
// unreadable or yields nothing. PrepareValues selects answers in the combos made here, so it has
// to run afterwards.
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
        // FActualTop is the running vertical position in unscaled pixels; each question and combo
        // advances it, and _dpi is applied only when a widget is placed.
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
    // Records only whether the catalogue has a "questions" member; an empty array there also gives
    // true.
    FActualQuestions = Variant(hasMember(questions, QStringLiteral("questions")));
    // Needs the final FActualTop, so it follows the loop.
    FQuestionsHost->resize(_dpi(345) + _dpi(8), _dpi(FActualTop) + _dpi(4));
    RememberEntries();
}

// The order of the entries is the display order: a header, followed by its answer lines.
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
    // Labels and combos draw their numbers from the same growing list, so the first question is
    // lblQuestion0 and its first combo cmbQuestion1.
    label->setObjectName(QStringLiteral("lblQuestion%1").arg(FContent.size()));
    label->SetRelativeFontSize(120);
    label->SetCaption(memberText(AQuestion, QStringLiteral("description")));
    // Left 0 with the label's margins of 3 pixels.
    label->move(_dpi(3), _dpi(FActualTop + 4));
    label->show();

    // The header entry has no combo, which is how PrepareValues passes over it.
    TContentInfo header;
    header.QuestionName = memberText(AQuestion, QStringLiteral("name"));
    header.Caption = label->Caption();
    header.IsHeader = true;
    AddContentInfo(header);
    FActualTop += 31;

    // Items of the question itself give a combo at level 1, those of each subcategory one at level
    // 2. A question may have both.
    if (hasMember(AQuestion, QStringLiteral("items")))
        AddAnswerCombo(AQuestion, 1);
    if (hasMember(AQuestion, QStringLiteral("subcategories"))) {
        const Variant subcategories = jsonGet(AQuestion, QStringLiteral("subcategories"));
        // A value that is no array ends the loop before the first pass.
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
    // Typed text is not added to the list, so the list positions keep matching QuestionPairs.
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
        // List entry and pair are added together, and skipped items get neither. The index of a
        // pair is therefore also the index in the combo.
        combo->addItem(caption);
        line.QuestionPairs.push_back({memberText(item, QStringLiteral("code")), caption});
    }
    // Qt selects the first item added to an empty combo; without this reset every question would
    // start out answered.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    FitDropDownWidth(combo);
    const int height = combo->sizeHint().height();
    // The indent is taken off the width, so all combos end at 345: level 1 starts at 16 with width
    // 329, level 2 at 32 with width 313.
    combo->setGeometry(_dpi(ALevel * 16), _dpi(FActualTop), _dpi(345 - ALevel * 16), height);
    combo->show();
    // The size hint is in screen pixels, so it is converted back before it is added to the
    // unscaled position.
    FActualTop += _rdpi(height) + 1;

    line.QuestionName = memberText(AObject, QStringLiteral("name"));
    line.Caption = combo->lineEdit()->placeholderText();
    line.IsHeader = false;
    line.Indent = QString(ALevel, QLatin1Char('\t'));
    line.Combo = combo;
    AddContentInfo(line);
}

// Fills the entries from the JSON groups, then picks the therapist, then selects the preset
// answers. Without usable values only the therapist is set.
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
        for (const char *group : {"patient", "referrer", "referral"}) {
            if (!hasMember(values, QString::fromLatin1(group)))
                continue;
            const Variant object = jsonGet(values, QString::fromLatin1(group));
            for (const WizardField &field : wizardFields()) {
                if (qstrcmp(field.prefillGroup, group) != 0)
                    continue;
                const QString key = QString::fromLatin1(field.prefillKey);
                if (field.kind == FieldKind::Gender)
                    qobject_cast<QComboBox *>(fieldWidget(*this, field))
                        ->setCurrentIndex(genderIndexOfPrefill(memberText(object, key)));
                else if (field.kind == FieldKind::Date)
                    qobject_cast<DateEdit *>(fieldWidget(*this, field))
                        ->setValue(JSONValueToDate(member(object, key)));
                else
                    takeOver(fieldLineEdit(*this, field), memberText(object, key));
            }
        }
        // Runs after the fields are filled, because the lookup uses the therapist text just taken
        // over from the pre-fill.
        if (hasMember(values, QStringLiteral("referral")) && !edtTHPTherapist->text().isEmpty()) {
            const std::shared_ptr<ImvDBConnection> connection = Connection();
            FTPT = QueryFirstRowAsNamedValues(
                connection.get(), QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTZusatzText1 = '%s'"),
                {EscapeSQLString(edtTHPTherapist->text(), connection->PSGetQueryMode())}, true, false);
        }
        if (hasMember(values, QStringLiteral("presets"))) {
            const Variant presets = jsonGet(values, QStringLiteral("presets"));
            if (isJSONObject(presets)) {
                const std::shared_ptr<TJSONVariantData> data = JSONVariantDataOf(presets);
                // Names and values are parallel lists; the loop stops at the end of the shorter
                // one.
                for (size_t m = 0; m < data->Names.size() && m < data->Values.size(); ++m) {
                    const QString name = data->Names[m];
                    const Variant &value = data->Values[m];
                    const QString code = value.isNull() || value.isEmpty() ? QString() : value.toString();
                    // There is no break, so a preset applies to every answer line with this name,
                    // compared by SameText.
                    for (TContentInfo &info : FContent) {
                        if (!info.Combo || !SameText(info.QuestionName, name))
                            continue;
                        // Stays at -1 if no code matches, which clears the answer. If a code
                        // occurs more than once, the last one wins: codes 1, 2, 1 and a preset of
                        // 1 give index 2.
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
        // Goes back to the first therapist, so a choice from an earlier call does not remain.
        FTPT = FTPTs.empty() ? std::make_shared<TmvNamedValues>() : FTPTs.front();
    }
    // A therapist named in the pre-fill is left as it was entered; only an empty field is filled
    // from FTPT.
    if (edtTHPTherapist->text().isEmpty())
        ShowTherapist(FTPT);
    // A value too long for its column is shown whole and marked; the caller of a scripted run hears of it.
    if (IsScriptedRun())
        for (const QString &error : overlongErrors(cpWizard))
            WriteStandardErrorLine(error);
    UpdateActions();
    RememberEntries();
}

} // namespace mv
