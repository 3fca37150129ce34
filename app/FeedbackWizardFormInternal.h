#pragma once
// What the source files of the feedback wizard share; not part of the unit's interface.
#include "app/FeedbackWizardForm.h"
#include "platform/pdf/BackgroundPdfRenderer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;

#include <memory>

namespace mv {

class ImvDBConnection;

namespace feedbackwizard_detail {

const QString PdfFailedText = QStringLiteral(
    "Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren Administrator.");
// A value longer than its column: the field's caption, the excess and the column's size.
const QString TooLongText =
    QStringLiteral("Die Eingabe im Feld \"%s\" ist um %d Zeichen zu lang (höchstens %d Zeichen).");
const QString BuiltInTemplateResource = QStringLiteral(":/resources/feedback.docx");

// The office that turns letters into PDF, made on first use; a renderer set by SetDocumentRenderer
// takes its place.
extern std::unique_ptr<BackgroundPdfRenderer> g_officeRenderer;
extern TDocumentRenderer g_documentRenderer;
BackgroundPdfRenderer &officeRenderer();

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
// Whether the program was started for a scripted run (pre-fill, /nodb:1 or console mode).
bool scriptedStart();
// One line on standard error, for the caller of a scripted run.
void writeStandardError(const QString &ALine);

} // namespace feedbackwizard_detail
} // namespace mv
