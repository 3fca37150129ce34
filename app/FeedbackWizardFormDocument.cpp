// The letter: the template filled with the entries, its preview, export and print.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
#include "app/ScriptedRun.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuMessages.h"
#include "data/mvuDBUtils.h"
#include "forms/mvuDDSystem.h"
#include "platform/EditControls.h"
#include "platform/pdf/BackgroundPdfRenderer.h"
#include "platform/pdfview/PdfViewer.h"
#include "platform/richedit/DocxPackage.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <map>

namespace mv {

using namespace feedbackwizard_detail;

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
    // A date cleared since the last build leaves its place empty, not the earlier date.
    FValues->SetValueAsString(QStringLiteral("VON"),
                              edtTHPStart->date() > ZeroDate ? DateToStr(edtTHPStart->date()) : QString());
    FValues->SetValueAsString(QStringLiteral("BIS"),
                              edtTHPEnd->date() > ZeroDate ? DateToStr(edtTHPEnd->date()) : QString());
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
    QString fallback = QStringLiteral("eingebaute Vorlage");
    if (HasCommandLineParam(QStringLiteral("tf")) && QFileInfo(switchTemplate).isFile())
        fileName = switchTemplate;
    else if (!settingTemplate.isEmpty() && QFileInfo(settingTemplate).isFile()) {
        fileName = settingTemplate;
        fallback = QStringLiteral("Vorlage der Einstellungen \"") + fileName + QLatin1Char('"');
    } else if (QFileInfo(localTemplate).isFile()) {
        fileName = localTemplate;
        fallback = QStringLiteral("Vorlage \"") + fileName + QLatin1Char('"');
    }
    if (HasCommandLineParam(QStringLiteral("tf")) && fileName != switchTemplate)
        logMissingFile(QStringLiteral("tf"), switchTemplate, fallback);

    try {
        if (fileName.isEmpty())
            LoadPredefinedTemplate();
        else
            LoadTemplateByFileName(fileName);
    } catch (const Exception &e) {
        CancelPreview();
        FPreviewPDF.clear();
        RichEditControl->clear();
        lblPreviewError->setText(QStringLiteral("Die Dokumentvorlage konnte nicht geladen werden."));
        lblPreviewError->setVisible(true);
        const QString text = Format(QStringLiteral("Die Dokumentvorlage \"%s\" konnte nicht geladen werden."),
                                    {fileName.isEmpty() ? QStringLiteral("Rückmeldebogen") : fileName});
        NoteRunFailed(text + QLatin1Char(' ') + e.message());
        ShowErrorMessageDetail(text, e.message());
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

void TFeedbackWizardForm::CancelPreview()
{
    // A preview still on its way shows an older state of the letter: its answer is dropped.
    if (FPreviewTicket != 0 && g_officeRenderer)
        g_officeRenderer->cancel(FPreviewTicket);
    FPreviewTicket = 0;
    lblPreviewBusy->setVisible(false);
    RichEditControl->unsetCursor();
}

void TFeedbackWizardForm::ShowPreview()
{
    CancelPreview();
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
    // The user's documents, not the folder the program happened to be started in.
    const QString documents = GetFolderByKind(FolderKindDocuments, QString(), false);
    if (DirectoryExists(documents))
        dialog.setDirectory(documents);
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

} // namespace mv
