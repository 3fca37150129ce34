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
#include "platform/pdf/OfficeEditor.h"
#include "platform/pdfview/PdfPageImages.h"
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
#include <QLoggingCategory>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include <map>

namespace mv {

using namespace feedbackwizard_detail;

namespace {

// Used twice by LetterLost, as the text on the page and as the main message of the dialog, so both
// say the same.
const QString LetterLostText = QStringLiteral(
    "Die Verbindung zum Office ist abgebrochen. Der Brief kann neu erstellt werden; Ihre Änderungen am Brief "
    "sind dabei verloren.");

// One line at info level when a letter opened on the page first reaches the window, with the editor's view
// on the screen; off unless switched on with QT_LOGGING_RULES="mv.app.letter.info=true". Lets a caller
// outside the program time the letter until the user sees it.
Q_LOGGING_CATEGORY(lcLetterPage, "mv.app.letter", QtWarningMsg)

// Writes that line once the office's first tiles of the letter opened last were painted into the window.
class LetterOnScreenSign : public QObject {
public:
    // The editor is the parent, so the sign is deleted along with it and m_editor stays valid for
    // as long as the sign lives.
    explicit LetterOnScreenSign(OfficeEditor *AEditor) : QObject(AEditor), m_editor(AEditor)
    {
        // armLetterOnScreenSign finds an existing sign by this name; changing it in one place only
        // would add another sign, with its own event filter, at each arming.
        setObjectName(QStringLiteral("letterOnScreenSign"));
        AEditor->viewport()->installEventFilter(this);
        // Tiles count only while the sign is armed: an unarmed sign copies false here, so ordinary
        // repaints while the user edits write no line.
        connect(AEditor, &OfficeEditor::repainted, this, [this] { m_tilesIn = m_armed; });
    }
    // Starts the wait for one letter. The sign then needs two events in order, first repainted
    // from the editor and then a paint event of its viewport.
    void arm()
    {
        m_armed = true;
        // Tiles that came in for an earlier letter must not let the next paint pass as the new
        // letter's.
        m_tilesIn = false;
    }

protected:
    // Sees the viewport's events before the viewport does and lets them all through.
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (m_tilesIn && AEvent->type() == QEvent::Paint) {
            // Both flags drop at once, so one arming gives at most one line, however many paints
            // follow before the timer fires.
            m_armed = m_tilesIn = false;
            // Written after this paint, once the painted view went to the window system.
            QTimer::singleShot(0, this, [this] {
                // The position and size are read when the timer runs, not at the paint, so they
                // are the view's values at the time of the line.
                const QWidget *view = m_editor->viewport();
                const QPoint at = view->mapToGlobal(QPoint(0, 0));
                qCInfo(lcLetterPage, "letter on screen: view at %d,%d size %dx%d", at.x(), at.y(),
                       view->width(), view->height());
            });
        }
        // Returning true would swallow the event, and the viewport would never paint.
        return false;
    }

private:
    OfficeEditor *m_editor;
    bool m_armed = false;
    bool m_tilesIn = false;
};

void armLetterOnScreenSign(OfficeEditor *AEditor)
{
    // With the category switched off, no sign is created and no event filter slows the viewport.
    if (!lcLetterPage().isInfoEnabled())
        return;
    // The class has no Q_OBJECT macro, so findChild cannot look for its type. The search goes by
    // object name instead, and the static_cast holds because the name is given to this class
    // alone.
    auto *sign = static_cast<LetterOnScreenSign *>(AEditor->findChild<QObject *>(
        QStringLiteral("letterOnScreenSign"), Qt::FindDirectChildrenOnly));
    if (!sign)
        sign = new LetterOnScreenSign(AEditor);
    sign->arm();
}

} // namespace

// ---- The letter -------------------------------------------------------------------------------------------

void TFeedbackWizardForm::LoadPredefinedTemplate()
{
    // Replaces whatever FDocument held with the raw template, its placeholders still unfilled.
    // BuildDocument calls this when no template file was chosen and handles an exception from it.
    FDocument.loadFromBytes(readFileBytes(BuiltInTemplateResource));
}

void TFeedbackWizardForm::LoadTemplateByFileName(const QString &AFileName)
{
    // Opened for reading with sharing allowed, so that a template still open in another program
    // can be used. A file that cannot be opened ends in an exception, which BuildDocument turns
    // into the change to the built-in template.
    FileStream stream(AFileName, fmOpenRead | fmShareDenyNone);
    FDocument.loadFromStream(stream);
}

QByteArray TFeedbackWizardForm::DocumentBytes() const
{
    // An empty array stands for "no document loaded"; ShowPreview checks for it and reports it as
    // an error instead of handing the office an empty file.
    return FDocument.isLoaded() ? FDocument.saveToBytes() : QByteArray();
}

void TFeedbackWizardForm::FillTemplateValues()
{
    // Empty entries are written as well, so a value left in FValues by an earlier build cannot
    // show up in the new letter. Fields without a template name are passed over; the patient's
    // names and number are among them and go into PATIENT below.
    for (const WizardField &field : wizardFields())
        if (field.templateName)
            FValues->SetValueAsString(QString::fromLatin1(field.templateName), fieldTemplateText(*this, field));
    QStringList names;
    for (const QString &item : {edtPATFirstname->text(), edtPATLastname->text()})
        if (!Trim(item).isEmpty())
            names << Trim(item);
    // Only names that are not blank were collected, so a single name gets no stray space. With
    // both names and a number the result reads "Vorname Nachname (1234010180)".
    QString patient = names.join(QLatin1Char(' '));
    if (!edtPATSVNr->text().isEmpty())
        patient += QStringLiteral(" (") + edtPATSVNr->text() + QLatin1Char(')');
    FValues->SetValueAsString(QStringLiteral("PATIENT"), patient);
}

// Works on one text part of the document; BuildDocument calls it for each part after
// FillTemplateValues has set the values. INHALT is the one placeholder not taken from FValues: it
// is built here from FContent and the remarks.
void TFeedbackWizardForm::ReplacePlaceholders(DocxTextPart &APart)
{
    // One pass over the template's own text: the placeholders are found first and filled from the last to
    // the first, so that nothing inserted is ever searched again (a "{INHALT}" typed into a field stays
    // text) and a filled place never moves one still to come.
    const QString content = QStringLiteral("INHALT");
    // A copy keyed by name for quick lookup. Names must match exactly, upper and lower case
    // included, and if a name occurred twice in the list the first one would hold.
    std::map<QString, QString> values;
    for (const std::shared_ptr<TmvNamedValue> &value : FValues->GetValueList())
        values.emplace(value->Name(), value->AsString());
    // The positions in found refer to this copy, taken before any change to the part.
    const QString text = APart.text();
    std::vector<std::pair<DocxRange, QString>> found;
    for (qsizetype open = text.indexOf(QLatin1Char('{')); open >= 0;
         open = text.indexOf(QLatin1Char('{'), open + 1)) {
        // No closing brace after this point means no further placeholder can be complete, so the
        // search ends.
        const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0)
            break;
        // In "{{VON}" the first brace gives the name "{VON" and is passed over; the search resumes
        // at position 1 and finds "VON" there.
        const QString name = text.mid(open + 1, close - open - 1);
        if (name.contains(QLatin1Char('{')) || (!values.contains(name) && name != content))
            continue; // "{{NAME}" or no placeholder of ours: the search goes on at the next brace
        // The range includes both braces: "{VON}" opening at 12 closes at 16, so it is stored as
        // start 12, length 5.
        found.emplace_back(DocxRange{int(open), int(close - open + 1)}, name);
        // The loop step adds one, so the search continues behind the closing brace.
        open = close;
    }

    // With placeholders at 10 and 40, the one at 40 is replaced first. Its new text may have any
    // length, and the stored start 10 is still right.
    for (auto occurrence = found.rbegin(); occurrence != found.rend(); ++occurrence) {
        const auto value = values.find(occurrence->second);
        // An empty value still removes the placeholder, so no braces are left standing in the
        // letter.
        if (value != values.end()) {
            APart.deleteRange(occurrence->first);
            if (!value->second.isEmpty())
                APart.insertText(occurrence->first.start, value->second);
            continue;
        }
        // From here on the occurrence is INHALT, the only name let through above without a value.
        // position moves along behind each inserted piece.
        int position = occurrence->first.start;
        // Read before the deletion, while the placeholder's own characters are still there to give
        // their size. The entries take this size, so the template decides how large the content is
        // set.
        const double size = APart.fontSizeAt(position);
        APart.deleteRange(occurrence->first);
        APart.setParagraphIndents(position, 0, 0);
        APart.clearTabStops(position);
        // The stops are given in document units and converted, as the part expects twips. They
        // line up the text after the tab that each entry has between caption and answer.
        for (int stop : {80, 160, 900})
            APart.addTabStop(position, DocxDocument::twipsFromDocumentUnits(stop));
        bool first = true;
        for (const TContentInfo &info : FContent) {
            QString piece;
            // The separator goes in front of each piece but the first, so neither an empty line
            // before the content nor one after it arises. A header is set off with a carriage
            // return, an entry with character 11.
            if (!first)
                piece = info.IsHeader ? QStringLiteral("\r") : QString(QChar(11));
            first = false;
            if (info.IsHeader) {
                // Headers are a fifth larger than the entries: with a placeholder of size 10 they
                // are set in 12.
                position = APart.insertText(position, piece + info.Caption, size * 1.2);
            } else {
                // An entry without a combo box keeps its caption and tab and has nothing after
                // them.
                piece += info.Indent + info.Caption + QStringLiteral(": \t") +
                         (info.Combo ? info.Combo->currentText() : QString());
                position = APart.insertText(position, piece, size);
            }
        }
        // Remarks of blanks alone count as none and add no paragraph.
        const QString remarks = Trim(memContent->toPlainText());
        if (!remarks.isEmpty())
            position = APart.insertText(position, QStringLiteral("\r") + remarks, size);
    }
}

// Builds the letter anew from template and entries, in a fixed order: choose the template, load
// it, fill it, then show it. The loaded template replaces the earlier document, so what was typed
// into the letter on the page is not carried over.
void TFeedbackWizardForm::BuildDocument()
{
    QString fileName;
    const QString switchTemplate = GetCommandLineParam(QStringLiteral("tf"));
    const QString settingTemplate =
        FConfig ? FConfig->GetAsString(QStringLiteral("DOCXTemplate")) : QString();
    const QString localTemplate = QDir::current().filePath(QStringLiteral("tvsurvey.docx"));
    // Names the template used in place of a missing one from the tf switch, for the log entry
    // below. Each branch that picks another file replaces it.
    QString fallback = QStringLiteral("eingebaute Vorlage");
    // Order of choice: the built-in template if forced, then the tf switch, the DOCXTemplate
    // setting, and tvsurvey.docx in the current folder. A path that is no existing file is passed
    // over; an empty fileName at the end means the built-in template.
    if (FBuiltInTemplateOnly)
        fileName.clear();
    else if (HasCommandLineParam(QStringLiteral("tf")) && QFileInfo(switchTemplate).isFile())
        fileName = switchTemplate;
    else if (!settingTemplate.isEmpty() && QFileInfo(settingTemplate).isFile()) {
        fileName = settingTemplate;
        fallback = QStringLiteral("Vorlage der Einstellungen \"") + fileName + QLatin1Char('"');
    } else if (QFileInfo(localTemplate).isFile()) {
        fileName = localTemplate;
        fallback = QStringLiteral("Vorlage \"") + fileName + QLatin1Char('"');
    }
    // Reached with a different name only if the file given by the switch was not found. The forced
    // built-in build is left out, as its template was not chosen by this search.
    if (!FBuiltInTemplateOnly && HasCommandLineParam(QStringLiteral("tf")) && fileName != switchTemplate)
        logMissingFile(QStringLiteral("tf"), switchTemplate, fallback);

    try {
        if (fileName.isEmpty())
            LoadPredefinedTemplate();
        else
            LoadTemplateByFileName(fileName);
    } catch (const Exception &e) {
        // If this returns true, a nested BuildDocument has already built and shown the letter with
        // the built-in template, and going on here would undo that.
        if (GiveWayToBuiltInTemplate(fileName, e.message()))
            return;
        // The earlier letter is cleared from the page, so that it cannot be taken for the one that
        // failed to build.
        CancelPreview();
        RichEditControl->clear();
        UpdateActions();
        lblPreviewError->setText(QStringLiteral("Die Dokumentvorlage konnte nicht geladen werden."));
        lblPreviewError->setVisible(true);
        const QString text = Format(QStringLiteral("Die Dokumentvorlage \"%s\" konnte nicht geladen werden."),
                                    {fileName.isEmpty() ? QStringLiteral("Rückmeldebogen") : fileName});
        FailedWithReason(text, e.message());
        return;
    }

    // Groups the many small changes into one update. endUpdate must be reached on both ways out,
    // hence the catch that calls it and passes the exception on.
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
    // Set before ShowPreview, because LetterOpenFailed reads it to decide whether a template file
    // can be blamed and the built-in one tried.
    FTemplateFileName = fileName;
    ShowPreview();
}

// Takes back the busy text, the rebuild button and the busy cursor. It does not stop the office;
// callers that want the button visible must show it after this call.
void TFeedbackWizardForm::CancelPreview()
{
    lblPreviewBusy->setVisible(false);
    cmdRebuildLetter->setVisible(false);
    RichEditControl->unsetCursor();
}

void TFeedbackWizardForm::ShowPreview()
{
    CancelPreview();
    RichEditControl->clear();
    lblPreviewError->setVisible(false);
    // Handed over as a function, so openLetter decides when the bytes are made. An unloaded
    // document becomes an exception here.
    const auto letter = [this] {
        const QByteArray docx = DocumentBytes();
        if (docx.isEmpty())
            throw EPdfRenderError(QStringLiteral("Es ist kein Dokument geladen."));
        return docx;
    };
    // The office opens the letter on its own thread; the page stays usable meanwhile.
    const auto opening = [this] {
        lblPreviewBusy->setText(QStringLiteral("Der Brief wird geöffnet …"));
        lblPreviewBusy->setVisible(true);
        RichEditControl->setCursor(Qt::BusyCursor);
    };
    try {
        letterOffice().openLetter(*RichEditControl, letter, opening);
    } catch (const Exception &e) {
        LetterOpenFailed(e.message());
        return;
    }
    // Reached only if openLetter threw nothing; a letter that failed at once is not waited for.
    armLetterOnScreenSign(RichEditControl);
    UpdateActions();
}

// The good end of an opening started by ShowPreview: removes the busy signs and fits the page to
// the width.
void TFeedbackWizardForm::LetterOpened()
{
    lblPreviewBusy->setVisible(false);
    RichEditControl->unsetCursor();
    RichEditControl->viewport()->setCursor(Qt::IBeamCursor);
    ZoomToPageWidth();
    // The letter may finish opening while the user is on another page; taking the focus then would
    // interrupt typing there.
    if (FActivePageIndex == PagePublish)
        RichEditControl->setFocus();
    UpdateActions();
}

void TFeedbackWizardForm::LetterOpenFailed(const QString &AError)
{
    CancelPreview();
    // A template from a file may be what the office could not open, so the built-in one is tried
    // first. If that happened, the nested build has set up the page and no error belongs on it.
    if (GiveWayToBuiltInTemplate(FTemplateFileName, AError))
        return;
    lblPreviewError->setText(QStringLiteral("Der Brief konnte nicht geöffnet werden: ") + AError);
    lblPreviewError->setVisible(true);
    cmdRebuildLetter->setVisible(true);
    UpdateActions();
}

// Tells the user that the template file failed and rebuilds with the built-in one. Returns false,
// doing nothing, if the built-in template was already in use; the caller then reports the failure
// itself.
bool TFeedbackWizardForm::GiveWayToBuiltInTemplate(const QString &AFileName, const QString &AError)
{
    // Keeps the fallback to a single step: a failure within the nested build finds the flag set,
    // and one reported later finds FTemplateFileName empty. Without this check the two methods
    // could call each other without end.
    if (AFileName.isEmpty() || FBuiltInTemplateOnly)
        return false;
    ShowErrorMessageCause(Format(QStringLiteral("Die Dokumentvorlage \"%s\" konnte nicht geladen werden. Der Brief "
                                                "wird mit der eingebauten Vorlage erstellt."),
                                 {AFileName}),
                          AError);
    FBuiltInTemplateOnly = true;
    BuildDocument();
    FBuiltInTemplateOnly = false;
    return true;
}

// For a letter whose office connection broke off. The page is set to the error state, with the
// rebuild button, before the dialog appears, so it is right while the dialog is open.
void TFeedbackWizardForm::LetterLost(const QString &AReason)
{
    CancelPreview();
    lblPreviewError->setText(LetterLostText);
    lblPreviewError->setVisible(true);
    cmdRebuildLetter->setVisible(true);
    UpdateActions();
    ShowErrorMessageDetail(LetterLostText, AReason);
}

bool TFeedbackWizardForm::PreviewBusy() const
{
    return RichEditControl->state() == OfficeEditor::State::Loading;
}

bool TFeedbackWizardForm::LetterEdited() const
{
    // Outside the ready state no changes are reported, whatever the editor's modified flag says.
    return RichEditControl->isReady() && RichEditControl->isModified();
}

bool TFeedbackWizardForm::LetterReady() const
{
    return letterOffice().letterReady(*RichEditControl, FDocument.isLoaded());
}

void TFeedbackWizardForm::RenderLetter(const std::function<void(const QByteArray &, const QString &)> &ADone)
{
    // Passes the document bytes as a function, next to the editor, and hands the result to ADone.
    // The callers here take an empty error text as success.
    letterOffice().renderLetter(*RichEditControl, [this] { return DocumentBytes(); }, ADone);
}

void TFeedbackWizardForm::ZoomTo(bool AWholePage)
{
    // Without a document A4 is assumed, 11906 by 16838 twips.
    const QSize page = FDocument.isLoaded() ? FDocument.firstSectionPageSizeTwips() : QSize(11906, 16838);
    double factor = 0;
    if (AWholePage) {
        const double pixels = page.height() * RichEditControl->logicalDpiY() / 1440.0;
        factor = (RichEditControl->height() - 100) / pixels;
    } else {
        // A twip is 1/1440 inch. At 96 dpi an A4 page is 11906 * 96 / 1440 = about 794 pixels
        // wide; in an editor 900 pixels wide the factor is 800 / 794, about 1.01. The 100 pixels
        // taken off leave room around the page.
        const double pixels = page.width() * RichEditControl->logicalDpiX() / 1440.0;
        factor = (RichEditControl->width() - 100) / pixels;
    }
    // An editor of 100 pixels or less, as before the first layout, gives zero or a negative
    // factor; the zoom then stays as it is.
    if (factor > 0)
        RichEditControl->setZoom(factor);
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

void TFeedbackWizardForm::ExportPDFToFile(const QString &AFileName, const std::function<void(bool)> &ADone)
{
    // ADone is called in this case too, so a caller waiting for the result is not left hanging. It
    // may be empty.
    if (!LetterReady()) {
        if (ADone)
            ADone(false);
        return;
    }
    // Set before UpdateActions, so the actions are updated with the export known to be running;
    // the callback clears it in the same order.
    FExportingPDF = true;
    UpdateActions();
    lblPreviewBusy->setText(QStringLiteral("Das PDF-Dokument wird gespeichert …"));
    lblPreviewBusy->setVisible(true);
    // File name and ADone are captured by value, as the callback may run after this method has
    // returned.
    RenderLetter([this, AFileName, ADone](const QByteArray &APdf, const QString &AError) {
        FExportingPDF = false;
        lblPreviewBusy->setVisible(false);
        UpdateActions();
        bool written = false;
        if (!AError.isEmpty()) {
            // Rendering and writing fail with different messages, so the user can tell a broken
            // PDF conversion from a file that is locked or a folder that cannot be written.
            ShowErrorMessageCause(PdfFailedText, AError);
        } else {
            try {
                writeFileBytes(AFileName, APdf);
                written = true;
            } catch (const Exception &e) {
                // The PDF was made; only the file could not be written.
                ShowErrorMessageCause(
                    Format(QStringLiteral("Das PDF-Dokument konnte nicht als \"%s\" gespeichert werden."),
                           {AFileName}),
                    e.message());
            }
        }
        // Called last, when the flags are reset and any message has been shown; true only if the
        // file was written.
        if (ADone)
            ADone(written);
    });
}

void TFeedbackWizardForm::cmdExportPDFClick()
{
    if (!LetterReady())
        return;
    QFileDialog dialog(this);
    // The user's documents, not the folder the program happened to be started in.
    const QString documents = GetFolderByKind(FolderKindDocuments, QString(), false);
    if (DirectoryExists(documents))
        dialog.setDirectory(documents);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("PDF-Dokumente (*.pdf)"));
    // A name typed without an ending gets one: "brief" becomes "brief.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The letter may have changed its state while the dialog was open; ExportPDFToFile checks
    // LetterReady again.
    ExportPDFToFile(dialog.selectedFiles().constFirst());
}

void TFeedbackWizardForm::cmdPrintClick()
{
    // The flag keeps a second click from starting another preview while the first is prepared. It
    // has to be cleared on each way out of the two callbacks, or printing would stay blocked.
    if (!LetterReady() || FPreparingPrint)
        return;
    FPreparingPrint = true;
    lblPreviewBusy->setText(QStringLiteral("Die Druckvorschau wird vorbereitet …"));
    lblPreviewBusy->setVisible(true);
    // Two steps follow one another: the office makes the PDF, then its pages are drawn as
    // pictures. The busy text stays up through both.
    RenderLetter([this](const QByteArray &APdf, const QString &AError) {
        if (!AError.isEmpty()) {
            FPreparingPrint = false;
            lblPreviewBusy->setVisible(false);
            ShowErrorMessageCause(PdfFailedText, AError);
            return;
        }
        // The preview shows pictures of the pages at the screen's resolution (at 150 %, so that a closer
        // look stays sharp), made off this thread; only printing renders at the printer's.
        const double dpi = logicalDpiY() * devicePixelRatioF() * 1.5;
        // At 96 dpi and a pixel ratio of 1 this is 144 dpi, at a ratio of 2 it is 288. The inner
        // callback holds its own copy of the PDF, because the outer parameter need not outlive the
        // outer callback.
        renderPdfPagesAsync(APdf, dpi, this,
                            [this, APdf](const std::vector<QImage> &APages, const QString &APagesError) {
                                FPreparingPrint = false;
                                lblPreviewBusy->setVisible(false);
                                // A PDF without pages counts as failed as well, since there would
                                // be nothing to preview.
                                if (!APagesError.isEmpty() || APages.empty()) {
                                    ShowErrorMessageCause(PdfFailedText, APagesError);
                                    return;
                                }
                                ShowPrintPreview(APdf, APages);
                            });
    });
}

void TFeedbackWizardForm::ShowPrintPreview(const QByteArray &APdf, const std::vector<QImage> &APages)
{
    // The viewer serves only to load the PDF and own its document; it is never shown. It must
    // outlive the dialog, as the paint handler reads from it.
    PdfViewer pages;
    if (!pages.loadFromBytes(APdf)) {
        ShowErrorMessage(PdfFailedText);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("Rückmeldeformular"));
    QPrintPreviewDialog preview(&printer, this);
    // Capturing by reference is sound because exec blocks until the dialog closes, and pages and
    // APages live until then. The dialog emits this signal for the preview and again for the real
    // print, so the handler serves both.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&pages, &APages](QPrinter *APrinter) {
        QPdfDocument *document = pages.document();
        QPainter painter(APrinter);
        // The preview records what is drawn and shows it scaled: the ready pictures serve it.
        const bool preview = painter.paintEngine()->type() == QPaintEngine::Picture;
        for (int page = 0; page < document->pageCount(); ++page) {
            // The painter starts on the first page by itself; a new page is needed only before the
            // later ones, else the print would begin with a blank sheet.
            if (page > 0)
                APrinter->newPage();
            const QRect target = painter.viewport();
            // Printing, and a page for which no picture is at hand, take the other branch and
            // render from the PDF itself.
            if (preview && size_t(page) < APages.size())
                painter.drawImage(target, APages[size_t(page)]);
            else
                drawPdfPageInBands(*document, page, painter, target);
        }
    });
    preview.exec();
}

} // namespace mv
