// The entry fields of the patient and doctor pages, described once: what the pages, the pre-fill, the
// column sizes, the letter, the selection of a stored row and the storing read.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
#include "platform/EditControls.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QLineEdit>

#include <iterator>

namespace mv {

namespace feedbackwizard_detail {

namespace {

using F = TFeedbackWizardForm;
// Short names that keep the rows of the table below readable.
constexpr int Patient = F::PagePatient;
constexpr int Doctor = F::PageDoctorReferral;

// Each row holds the caption, the word used by the pre-fill, the stored code and the letter's
// text. The row number is the index of the choice in the combo box, so reordering rows changes
// what a selected index means in storage and letter.
const GenderChoice Genders[] = {
    {"Männlich", "male", 2, "Ihres Patienten"},
    {"Weiblich", "female", 3, "Ihrer Patientin"},
    {"Unbestimmt", "undefined", 0, "von"},
};
// The row number of "Unbestimmt" in the table above; it must move along if rows are added before
// it or reordered.
constexpr int UndeterminedGender = 2;
// No gender chosen: the stored code and the letter's text.
constexpr int NoGenderCode = 1;
const char *const NoGenderLetterText = "von";

// In the order of the pages. A field added here is on its page, limited to its columns, pre-filled, taken
// over from a stored row, stored, given to the letter and the result file, and named in its page's note
// when it holds the page.
constexpr bool Id = true;
// The order of a row's columns matters. The first one decides from which table's row the field is
// taken over, and for FieldKind::ZipCity the three must stand as country, postal code, town, as
// storedValue picks the part by column number. Columns must be filled from the front, as several
// loops stop at the first one without a table.
const WizardField Fields[] = {
    // page, section, span, member, edit, caption, kind, rule, note, pre-fill group and key, template value,
    // columns (table, column, the result file's value, Id: tells a stored person apart)
    {Patient, "Patientendaten", 2, &F::edtPATLastname, "edtPATLastname", "Nachname", FieldKind::Text,
     FieldRule::Required, {}, "patient", "lastname", nullptr,
     {{"tblPatienten", "PATNachname", "PATNachname", Id}}},
    {Patient, nullptr, 1, &F::edtPATFirstname, "edtPATFirstname", "Vorname", FieldKind::Text,
     FieldRule::Required, {}, "patient", "firstname", nullptr,
     {{"tblPatienten", "PATVorname", "PATVorname", Id}}},
    {Patient, nullptr, 3, &F::edtPATStreet, "edtPATStreet", "Straße, Hausnummer", FieldKind::Text,
     FieldRule::None, {}, "patient", "street", nullptr,
     {{"tblPatienten", "PATPrivStrasse", "PATPrivStrasse"}}},
    {Patient, nullptr, 3, &F::edtPATZIPCity, "edtPATZIPCity", "PLZ und Ortsname", FieldKind::ZipCity,
     FieldRule::None, {}, "patient", "zipcity", nullptr,
     {{"tblPatienten", "PATPrivLand"}, {"tblPatienten", "PATPrivPLZ", "PATPrivPLZ"},
      {"tblPatienten", "PATPrivOrtsname", "PATPrivOrtsname"}}},
    {Patient, nullptr, 1, &F::edtPATGender, "edtPATGender", "Geschlecht", FieldKind::Gender, FieldRule::None,
     {}, "patient", "gender", "PATGESCHLECHT", {{"tblPatienten", "PATGeschlecht"}}},
    {Patient, nullptr, 1, &F::edtPATTitle1, "edtPATTitle1", "Titel vorang.", FieldKind::Title, FieldRule::None,
     {}, "patient", "title", nullptr, {{"tblPatienten", "PATTitel", "PATTitel"}}},
    {Patient, nullptr, 1, &F::edtPATTitle2, "edtPATTitle2", "Titel nachgest.", FieldKind::Title,
     FieldRule::None, {}, "patient", "title2", nullptr,
     {{"tblPatienten", "PATTitelNachgestellt", "PATTitel2"}}},
    {Patient, "Versicherungsdaten", 1, &F::edtPATSVNr, "edtPATSVNr", "SVNr (10-stellig)", FieldKind::Text,
     FieldRule::SVNr, {"Sozialversicherungsnummer"}, "patient", "ssnr", nullptr,
     {{"tblPatienten", "PATSVNR", "PATSVNr", Id}}},
    {Patient, nullptr, 2, &F::edtPATAssurance, "edtPATAssurance", "Versicherung", FieldKind::Text,
     FieldRule::None, {}, "patient", "assurance", nullptr, {{"tblPatienten", "PATVersicherung"}}},

    {Doctor, "Überweiser", 4, &F::edtDOCName, "edtDOCName", "Name (Vorname + Nachname oder Institutsname)",
     FieldKind::Text, FieldRule::Required, {"Name", " des Überweisers"}, "referrer", "name", "ARZT_NAME",
     {{"tblAdressen", "ADRSuchname"}, {"tblAdressen", "ADRAdressname", nullptr, Id}}},
    {Doctor, nullptr, 2, &F::edtDOCStreet, "edtDOCStreet", "Straße, Hausnummer", FieldKind::Text,
     FieldRule::Marked, {}, "referrer", "street", "ARZT_STRASSE", {{"tblAdressen", "ADRStrasse"}}},
    {Doctor, nullptr, 2, &F::edtDOCZIPCity, "edtDOCZIPCity", "PLZ und Ortsname", FieldKind::ZipCity,
     FieldRule::Marked, {}, "referrer", "zipcity", "ARZT_PLZORT",
     {{"tblAdressen", "ADRLand"}, {"tblAdressen", "ADRPLZ"}, {"tblAdressen", "ADROrtsname"}}},
    {Doctor, nullptr, 2, &F::edtDOCMailbox, "edtDOCMailbox", "Mailboxadresse (ME123456)", FieldKind::Text,
     FieldRule::Required, {"Mailboxadresse", " des Überweisers"}, "referrer", "mailbox", nullptr,
     {{"tblAdressen", "ADRDaMeCode", "ADRDaMeCode", Id}}},
    // Hidden: taken over from a stored doctor and the pre-fill, and given to the letter.
    {Doctor, nullptr, 2, &F::edtDOCSalutation, "edtDOCSalutation", "Direkte Anrede", FieldKind::Text,
     FieldRule::None, {}, "referrer", "salutation", "ARZT_DIREKTANREDE", {{"tblAdressen", "ADRAnrede"}},
     true},
    {Doctor, "Überweisung Daten", 4, &F::edtTHPDiagnosis, "edtTHPDiagnosis", "Diagnose", FieldKind::Text,
     FieldRule::Required, {}, "referral", "diagnosis", "DIAGNOSE", {{"tblDokumente", "DOCDiagName"}}},
    {Doctor, nullptr, 2, &F::edtTHPStart, "edtTHPStart", "Behandlung Start", FieldKind::Date,
     FieldRule::Required, {nullptr, ""}, "referral", "start", "VON", {{"tblDokumente", "DOCDiagStart"}}},
    {Doctor, nullptr, 2, &F::edtTHPEnd, "edtTHPEnd", "Behandlung Ende", FieldKind::Date, FieldRule::Required,
     {"Ende", ""}, "referral", "end", "BIS", {{"tblDokumente", "DOCDiagEnde"}}},
    // The therapist's result values are those of the stored row.
    {Doctor, "Therapeut(in)", 2, &F::edtTHPTherapist, "edtTHPTherapist", "Name Therapeut(in)",
     FieldKind::Text, FieldRule::Required, {"Name", " des Therapeuten"}, "referral", "therapist", "THERAPEUT",
     {{"tblTherapeuten", "TPTZusatzText1", "TPTZusatzText1", Id}, {"tblDokumente", "DOCDiagTherapeutName"}}},
    {Doctor, nullptr, 2, &F::edtTHPTherapistExtension, "edtTHPTherapistExtension",
     "Berufsbezeichnung Therapeut(in)", FieldKind::Text, FieldRule::Required,
     {"Berufsbezeichnung", " des Therapeuten"}, "referral", "therapistextension", "BERUFSBEZEICHNUNG",
     {{"tblTherapeuten", "TPTZusatzText2", "TPTZusatzText2"}}},
    {Doctor, nullptr, 2, &F::edtTHPTherapistField, "edtTHPTherapistField", "Fachgebiet Therapeut (63)",
     FieldKind::Text, FieldRule::Required, {"Fachgebiet", " des Therapeuten"}, "referral", "therapistfield",
     nullptr, {{"tblTherapeuten", "TPTDaMeFachgebiet", "TPTDaMeFachgebiet"}}},
    {Doctor, nullptr, 2, &F::edtTHPTherapistMailbox, "edtTHPTherapistMailbox", "Mailboxadresse Therapeut",
     FieldKind::Text, FieldRule::Required, {"Mailboxadresse", " des Therapeuten"}, "referral",
     "therapistmailbox", nullptr, {{"tblTherapeuten", "TPTDaMeCode", "TPTDaMeCode"}}},
};

} // namespace

std::span<const WizardField> wizardFields()
{
    // A view of the static table: nothing is copied, and the span stays valid for the whole run.
    return Fields;
}

std::span<const GenderChoice> genderChoices()
{
    return Genders;
}

// The way back from a stored code to the combo index: code 3 gives index 1. A code that is not in
// the table gives the index of "Unbestimmt", so a stored row always leads to a valid choice.
int genderIndexOfCode(int ACode)
{
    for (size_t i = 0; i < std::size(Genders); ++i)
        if (Genders[i].code == ACode)
            return int(i);
    return UndeterminedGender;
}

// Compares without regard to case, so "Male" and "male" both give 0. Unlike a stored code, an
// unknown or empty word gives -1, which stands for no choice.
int genderIndexOfPrefill(const QString &AGender)
{
    for (size_t i = 0; i < std::size(Genders); ++i)
        if (SameText(AGender, QString::fromLatin1(Genders[i].prefill)))
            return int(i);
    return -1;
}

QWidget *fieldWidget(const TFeedbackWizardForm &AForm, const WizardField &AField)
{
    // Looks the widget up by its object name, so the widget must carry exactly the name given in
    // the table. The result is null if the form has no such child.
    return AForm.findChild<QWidget *>(QString::fromLatin1(AField.name));
}

QLineEdit *fieldLineEdit(const TFeedbackWizardForm &AForm, const WizardField &AField)
{
    // Lets callers treat plain edits and combo boxes alike: for a combo box it returns the line
    // edit inside, which Qt provides only if the box is editable. Null if the widget is neither.
    QWidget *widget = fieldWidget(AForm, AField);
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->lineEdit();
    return qobject_cast<QLineEdit *>(widget);
}

namespace {

QComboBox *fieldCombo(const TFeedbackWizardForm &AForm, const WizardField &AField)
{
    // Null if the field is no combo box; the callers use the result unchecked, so a field of kind
    // Title or Gender must be built as one.
    return qobject_cast<QComboBox *>(fieldWidget(AForm, AField));
}

TDateTime fieldDate(const TFeedbackWizardForm &AForm, const WizardField &AField)
{
    // A missing widget, or one that is no DateEdit, reads as the zero date, the same as having no
    // date.
    const auto *edit = qobject_cast<DateEdit *>(fieldWidget(AForm, AField));
    return edit ? edit->date() : TDateTime(0);
}

// The value of the field's column number AColumn.
Variant storedValue(const TFeedbackWizardForm &AForm, const WizardField &AField, int AColumn)
{
    // The column number matters only for a ZipCity field. The other kinds give the same value for
    // each of their columns, which is how the referrer's name reaches both ADRSuchname and
    // ADRAdressname.
    switch (AField.kind) {
    case FieldKind::Text:
        return Variant(fieldLineEdit(AForm, AField)->text());
    case FieldKind::ZipCity: {
        // The text is split in the order of the field's three columns, so AColumn must be 0, 1 or
        // 2 here.
        QString parts[3];
        SplitZipCity(fieldLineEdit(AForm, AField)->text(), parts[0], parts[1], parts[2]);
        return Variant(parts[AColumn]);
    }
    case FieldKind::Title:
        return Variant(fieldCombo(AForm, AField)->currentText());
    case FieldKind::Gender:
        // Stores the code, not the index: index 0 is stored as 2, and no choice as 1.
        return Variant(GenderIndexToCode(fieldCombo(AForm, AField)->currentIndex()));
    case FieldKind::Date:
        return Variant::fromDate(fieldDate(AForm, AField));
    }
    return Variant();
}

} // namespace

// Gives the text for the letter, which can differ from what is stored: postal code and town stay
// in one piece as typed, the gender becomes a phrase, and a date is written out as text.
QString fieldTemplateText(const TFeedbackWizardForm &AForm, const WizardField &AField)
{
    switch (AField.kind) {
    case FieldKind::Text:
    case FieldKind::ZipCity:
        return fieldLineEdit(AForm, AField)->text();
    case FieldKind::Title:
        return fieldCombo(AForm, AField)->currentText();
    case FieldKind::Gender: {
        const int index = fieldCombo(AForm, AField)->currentIndex();
        // With nothing chosen the index is -1, which must not reach the table; the text for no
        // gender is used instead.
        return QString::fromUtf8(index >= 0 && index < int(std::size(Genders)) ? Genders[index].letterText
                                                                                 : NoGenderLetterText);
    }
    case FieldKind::Date: {
        // A date cleared since the last build leaves its place empty, not the earlier date.
        const TDateTime date = fieldDate(AForm, AField);
        return date > ZeroDate ? DateToStr(date) : QString();
    }
    }
    return QString();
}

// Takes a stored row over into the form, overwriting what the fields held. Only fields of the
// table named by ATable are touched, so choosing a doctor leaves the patient as entered.
void fillFieldsFromRow(const TFeedbackWizardForm &AForm, const QString &ATable, ImvNamedValues &ARow)
{
    for (const WizardField &field : Fields) {
        // Only the first column's table counts. The therapist's name is also stored in
        // tblDokumente, but is taken over from a tblTherapeuten row alone.
        if (!SameText(QString::fromLatin1(field.columns[0].table), ATable))
            continue;
        // Reads one of the field's columns by its number in the table, so the cases below need no
        // column names.
        const auto value = [&ARow, &field](int AColumn) {
            return ARow.GetAsString(QString::fromLatin1(field.columns[AColumn].column));
        };
        switch (field.kind) {
        case FieldKind::Text:
            fieldLineEdit(AForm, field)->setText(value(0));
            break;
        case FieldKind::ZipCity:
            // Joins the three columns to the form that is split again on storing: "A", "1010" and
            // "Wien" become "A-1010 Wien".
            fieldLineEdit(AForm, field)->setText(Format(QStringLiteral("%s-%s %s"), {value(0), value(1), value(2)}));
            break;
        case FieldKind::Title:
            // Sets the text rather than an index, so a stored title that is not in the list is
            // kept.
            fieldCombo(AForm, field)->setEditText(value(0));
            break;
        case FieldKind::Gender:
            fieldCombo(AForm, field)->setCurrentIndex(
                genderIndexOfCode(ARow.GetAsInteger(QString::fromLatin1(field.columns[0].column))));
            break;
        case FieldKind::Date:
            break; // no stored person has one
        }
    }
}

// Appends column names and values for ATable to two parallel lists: the entry at a position in
// AFields belongs to the one at the same position in AValues. What the caller put in before stays,
// provided it filled both lists equally.
void addStoredValues(const TFeedbackWizardForm &AForm, const QString &ATable, QStringList &AFields,
                     std::vector<Variant> &AValues)
{
    for (const WizardField &field : Fields) {
        // Not every field uses all column places; the first one without a table ends the row. All
        // columns are checked here, not just the first, so the therapist's name is also given out
        // for tblDokumente.
        for (int i = 0; i < int(std::size(field.columns)) && field.columns[i].table; ++i) {
            if (!SameText(QString::fromLatin1(field.columns[i].table), ATable))
                continue;
            AFields << QString::fromLatin1(field.columns[i].column);
            AValues.push_back(storedValue(AForm, field, i));
        }
    }
}

// Turns a database column back into the caption the user knows. Several columns can lead to one
// caption: ADRSuchname and ADRAdressname both give that of the referrer's name. A column that
// belongs to no field gives an empty string.
QString fieldCaptionOfColumn(const QString &ATable, const QString &AColumn)
{
    for (const WizardField &field : Fields)
        for (const FieldColumn &column : field.columns)
            if (column.table && SameText(ATable, QString::fromLatin1(column.table)) &&
                SameText(AColumn, QString::fromLatin1(column.column)))
                return QString::fromUtf8(field.caption);
    return QString();
}

// Collects the columns marked Id for one table, with the form's current values as text and in the
// order of the fields. For tblPatienten these are PATNachname, PATVorname and PATSVNR; for
// tblTherapeuten TPTZusatzText1 alone.
std::vector<std::pair<QString, QString>> identifyingValues(const TFeedbackWizardForm &AForm,
                                                           const QString &ATable)
{
    std::vector<std::pair<QString, QString>> values;
    for (const WizardField &field : Fields)
        for (int i = 0; i < int(std::size(field.columns)) && field.columns[i].table; ++i)
            if (field.columns[i].identifies && SameText(QString::fromLatin1(field.columns[i].table), ATable))
                values.emplace_back(QString::fromLatin1(field.columns[i].column),
                                    VarToStr(storedValue(AForm, field, i)));
    return values;
}

// Fills the result from two sources: columns of AStoredTable are read from the stored row, all
// others from the form. With tblTherapeuten as the stored table, the therapist's values are those
// of the database even if the form shows something else.
void setResultValues(const TFeedbackWizardForm &AForm, const QString &AStoredTable, ImvNamedValues &AStored,
                     ImvNamedValues &AResult)
{
    for (const WizardField &field : Fields) {
        for (int i = 0; i < int(std::size(field.columns)) && field.columns[i].table; ++i) {
            const FieldColumn &column = field.columns[i];
            // Columns without a result name are stored but not reported.
            if (!column.resultName)
                continue;
            // The name in the result can differ from the column: PATTitelNachgestellt is reported
            // as PATTitel2.
            const QString name = QString::fromLatin1(column.resultName);
            if (SameText(QString::fromLatin1(column.table), AStoredTable))
                AResult.SetValueAsString(name, AStored.GetAsString(QString::fromLatin1(column.column)));
            else
                AResult.SetValueAsString(name, VarToStr(storedValue(AForm, field, i)));
        }
    }
}

// Builds the note from the table in two steps: neighbouring fields that share a group text are
// gathered, then each group is written as a list with the text once at its end. "Name" and
// "Mailboxadresse" with the group " des Überweisers" become "Name und Mailboxadresse des
// Überweisers", the words in bold.
QString requiredNote(int APage)
{
    struct Group {
        QStringList words;
        const char *text = nullptr;
    };
    std::vector<Group> groups;
    for (const WizardField &field : Fields) {
        // Fields with the rule Marked are left out of the note. As they are skipped before
        // grouping, they do not part two required fields around them: the referrer's street and
        // town stand between name and mailbox.
        if (field.page != APage || (field.rule != FieldRule::Required && field.rule != FieldRule::SVNr))
            continue;
        // The note's own word replaces the caption where one is given, such as
        // "Sozialversicherungsnummer" for "SVNr (10-stellig)".
        const QString word =
            QStringLiteral("<b>") + QString::fromUtf8(field.note.word ? field.note.word : field.caption) +
            QStringLiteral("</b>");
        const char *group = field.note.group;
        // Only the last group is compared, so the fields of one group must follow each other in
        // the table. The texts are compared by content, not by address. A field without a group
        // text always starts a group of its own.
        if (group && !groups.empty() && groups.back().text && qstrcmp(groups.back().text, group) == 0)
            groups.back().words << word;
        else
            groups.push_back({{word}, group});
    }
    QStringList parts;
    for (const Group &group : groups) {
        // The last word is set apart because "und" goes before it: three words give "A, B und C",
        // a single one stands alone. No group is ever empty, so last() has something to return.
        QString part = group.words.last();
        if (group.words.size() > 1)
            part = group.words.mid(0, group.words.size() - 1).join(QStringLiteral(", ")) +
                   QStringLiteral(" und ") + part;
        parts << part + QString::fromUtf8(group.text ? group.text : "");
    }
    return QStringLiteral("Erforderliche Angaben: ") + parts.join(QStringLiteral(", "));
}

} // namespace feedbackwizard_detail

int GenderIndexToCode(int AIndex)
{
    using namespace feedbackwizard_detail;
    // The counterpart of genderIndexOfCode: 0, 1 and 2 give the codes 2, 3 and 0.
    if (AIndex >= 0 && AIndex < int(genderChoices().size()))
        return genderChoices()[size_t(AIndex)].code;
    // -1 is the combo box's index for no choice and has a code of its own, 1. Any other index
    // outside the table gives 0, the code of "Unbestimmt".
    return AIndex == -1 ? NoGenderCode : 0;
}

} // namespace mv
