#pragma once
// What the source files of the feedback wizard share; not part of the unit's interface.
#include "app/FeedbackWizardForm.h"
#include "platform/pdf/BackgroundPdfRenderer.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace mv {

class ImvDBConnection;

namespace feedbackwizard_detail {

const QString PdfFailedText = QStringLiteral(
    "Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren Administrator.");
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

} // namespace feedbackwizard_detail
} // namespace mv
