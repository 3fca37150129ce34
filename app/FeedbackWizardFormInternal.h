#pragma once
// What the source files of the feedback wizard share; not part of the unit's interface.
#include "app/FeedbackWizardForm.h"

#include <QByteArray>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QWidget;

#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace mv {

class DateEdit;
class ImvDBConnection;
class ImvNamedValues;

namespace feedbackwizard_detail {

const QString PdfFailedText = QStringLiteral(
    "Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren Administrator.");
// A value longer than its column: the field's caption, the excess and the column's size.
const QString TooLongText =
    QStringLiteral("Die Eingabe im Feld \"%s\" ist um %d Zeichen zu lang (höchstens %d Zeichen).");
const QString BuiltInTemplateResource = QStringLiteral(":/resources/feedback.docx");

int columnSize(ImvDBConnection *AConn, const QString &ATable, const QString &AColumn);
QString readUtf8File(const QString &AFileName);
QByteArray readFileBytes(const QString &AFileName);
void writeFileBytes(const QString &AFileName, const QByteArray &ABytes);
void logMissingFile(const QString &ASwitch, const QString &AFileName, const QString &AFallback);

// The size of the column an edit's text is stored in, kept on the edit by LoadConfig; none: unknown.
inline constexpr const char *ColumnSizeProperty = "columnSize";
// A value from outside (the pre-fill, the directory) as a one-line edit takes it: each run of line breaks,
// tabs and other control characters becomes one blank, and the whole value goes in, also when it is longer
// than the column (the edit then shows that it is too long; typing never makes it longer).
void takeOver(QLineEdit *AEdit, const QString &AText);
// Why the edit's text does not fit its column, worded with the edit's text hint ("Die Eingabe im Feld
// "Nachname" ist um 2 Zeichen zu lang (höchstens 30 Zeichen)."); empty when it fits.
QString overlongError(const QLineEdit *AEdit);
// overlongError of every edit inside AParent that has one, in the order of the edits.
QStringList overlongErrors(const QWidget *AParent);
// The second caption of a stored patient in the quick search, from the columns last name, first name,
// social-insurance number, postal code and place joined by tabs: "Gruber Anna, geb. 01.01.1980, 1010,
// Wien", empty parts left out. The whole name and the birth date tell apart patients whose search names
// are the same.
QString patientSearchDescription(const QString &ATabbedColumns);
// That caption as the drop-down shows it in AWidth pixels: the name is shortened in its middle (its start
// and end stay) so that the birth date, postal code and place that tell patients apart stay whole.
QString fittedPatientSearchDescription(const QString &ADescription, const QFontMetrics &AMetrics, int AWidth);
// The patient quick search's drop-down (APanel, its tree): each line shows its caption fitted that way,
// and the whole line is the line's tool tip.
void showWholePatientLines(QWidget *APanel);
// A step of the letter that failed: the caller of a scripted run learns it, the user sees it, both in
// German (the technical text only in the detail).
void FailedWithReason(const QString &AText, const QString &ATechnical);

// ---- The entry fields of the patient and doctor pages

// How a field is edited and how its value goes into its columns.
enum class FieldKind {
    Text,    // a line edit; its text goes into every column, the first one is read back
    ZipCity, // a line edit for "A-1234 Wien": country, postal code and place in the three columns
    Title,   // an editable combo box of the titles; its text
    Gender,  // a combo box of the genders; the gender code
    Date,    // a date edit; the date
};

// What the field's check asks besides fitting its columns.
enum class FieldRule {
    None,
    Required, // not empty; holds the page
    Marked,   // not empty; marked, but does not hold the page
    SVNr,     // a valid social-insurance number; holds the page
};

struct FieldColumn {
    const char *table = nullptr;
    const char *column = nullptr;
    // The result file's named value of the column's value, or nullptr.
    const char *resultName = nullptr;
    // A stored row is the person entered only when this column agrees with the entry.
    bool identifies = false;
};

// How a field that holds its page is named in the page's note of the required entries: its word, and the
// group it is said in ("Name und Mailboxadresse des Überweisers"): the words of neighbours in one group
// are joined and followed by the group's text; nullptr: on its own.
struct RequiredNote {
    const char *word = nullptr; // nullptr: the caption
    const char *group = nullptr;
};

// The form's member that holds the field's edit; none for a field only reached through the table.
using FieldMember = std::variant<std::monostate, QLineEdit *TFeedbackWizardForm::*,
                                 QComboBox *TFeedbackWizardForm::*, DateEdit *TFeedbackWizardForm::*>;

// One entry field. The columns are where it is stored, and their sizes limit it (the smallest; the sum
// and the separators for a ZipCity field); the first column's table is the row a stored person's values
// are taken over from (ProviderPATSelectItem, ProviderADRSelectItem, ShowTherapist).
struct WizardField {
    int page;            // TFeedbackWizardForm::PagePatient or PageDoctorReferral
    const char *section; // the caption label shown above the field, or nullptr
    int span;            // grid columns; a field that does not fit in the row starts the next one
    FieldMember member;
    const char *name;         // the edit's object name
    const char *caption;      // the text hint: the field's name in every message
    FieldKind kind;
    FieldRule rule;
    RequiredNote note;        // for a rule that holds the page
    const char *prefillGroup; // the pre-fill's member ("patient", "referrer", "referral") ...
    const char *prefillKey;   // ... and the field's member in it
    const char *templateName; // the letter's template value "{NAME}" of the field, or nullptr
    FieldColumn columns[3];
    bool hidden = false;
};

std::span<const WizardField> wizardFields();

// The genders, in the order of the gender combo box.
struct GenderChoice {
    const char *item;       // the combo box's item
    const char *prefill;    // the pre-fill's "gender"
    int code;               // stored in PATGeschlecht
    const char *letterText; // the letter's PATGESCHLECHT
};
std::span<const GenderChoice> genderChoices();
// The gender combo index of a stored code: a code of no gender of the list is "Unbestimmt".
int genderIndexOfCode(int ACode);
// The gender combo index of the pre-fill's "gender" (any case); -1 for none of the list.
int genderIndexOfPrefill(const QString &AGender);

// The field's edit on the wizard, and the line edit its text is typed into (none for the gender).
QWidget *fieldWidget(const TFeedbackWizardForm &AForm, const WizardField &AField);
QLineEdit *fieldLineEdit(const TFeedbackWizardForm &AForm, const WizardField &AField);
// The field's text for the letter's template value.
QString fieldTemplateText(const TFeedbackWizardForm &AForm, const WizardField &AField);
// Fills the fields whose first column is in ATable from a row of it.
void fillFieldsFromRow(const TFeedbackWizardForm &AForm, const QString &ATable, ImvNamedValues &ARow);
// Appends the columns of ATable the fields are stored in, and their values.
void addStoredValues(const TFeedbackWizardForm &AForm, const QString &ATable, QStringList &AFields,
                     std::vector<Variant> &AValues);
// The caption of the field stored in the column; empty for a column no field is stored in.
QString fieldCaptionOfColumn(const QString &ATable, const QString &AColumn);
// The columns of ATable that tell a stored person apart, each with the value entered.
std::vector<std::pair<QString, QString>> identifyingValues(const TFeedbackWizardForm &AForm,
                                                           const QString &ATable);
// Sets the result file's named values of the fields: as entered, the columns of AStoredTable as the
// stored row AStored holds them.
void setResultValues(const TFeedbackWizardForm &AForm, const QString &AStoredTable, ImvNamedValues &AStored,
                     ImvNamedValues &AResult);
// The page's note of the required entries: "Erforderliche Angaben: <b>Nachname</b>, …".
QString requiredNote(int APage);

} // namespace feedbackwizard_detail
} // namespace mv
