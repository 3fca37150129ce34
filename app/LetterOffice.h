#pragma once
// The office behind the feedback wizard's letter: it shows the letter on the letter page for editing and
// turns it into PDF. The program has one for the whole process, the real office through the PDF helper,
// started and ended with the application's modules; another one can be put in its place.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace mv {

class BackgroundPdfRenderer;
class OfficeEditor;

// The folder of the office profile kept across starts (the office loads seconds sooner with a profile it
// made before): "tvsurvey/officeprofile" in the process's cache folder.
QString keptOfficeProfilePath();

class ILetterOffice {
public:
    using TLetterDone = std::function<void(const QByteArray &APdf, const QString &AError)>;

    virtual ~ILetterOffice() = default;
    // Loads the office in the background, so that the first letter rarely waits; nothing when it runs.
    virtual void start() = 0;
    // Ends the office (the next letter starts it again).
    virtual void stop() = 0;
    // Nothing is being loaded or rendered.
    virtual bool idle() const = 0;
    // Turns a letter (DOCX bytes) into PDF bytes, the calling thread waiting; raises an Exception when it
    // cannot.
    virtual QByteArray render(const QByteArray &ADocx) = 0;

    // Opens the letter (ALetter: its DOCX, raising an Exception when there is none) in the page's editor,
    // calling AOpening just before; the editor reports the outcome. An office that edits nothing asks for
    // neither and leaves the editor empty.
    virtual void openLetter(OfficeEditor &AEditor, const std::function<QByteArray()> &ALetter,
                            const std::function<void()> &AOpening) = 0;
    // The letter can be delivered: open in the editor, or its DOCX built (ADocumentLoaded).
    virtual bool letterReady(const OfficeEditor &AEditor, bool ADocumentLoaded) const = 0;
    // The letter as PDF to ADone: as edited in the editor, or rendered from ADocx (asked only then).
    virtual void renderLetter(OfficeEditor &AEditor, const std::function<QByteArray()> &ADocx,
                              const TLetterDone &ADone) = 0;
};

// The process's letter office; the real office unless one was set.
ILetterOffice &letterOffice();
// Puts AOffice in the real office's place; an empty one restores the real office.
void SetLetterOffice(std::unique_ptr<ILetterOffice> AOffice);
// The real office's renderer, made on first use.
BackgroundPdfRenderer &officeRenderer();

// Renders with the current office; the calling thread waits for the answer.
QByteArray RenderDocumentPDF(const QByteArray &ADocx);
// Starts the office in the background (called at program start); nothing when it is running.
void StartDocumentRenderer();
// Ends the office (the next letter starts it again).
void StopDocumentRenderer();
// Whether the office has nothing to do (nothing being loaded or rendered).
bool DocumentRendererIdle();

// The module's end: the office set in its place goes, the real office is ended.
void finishLetterOffice();

} // namespace mv
