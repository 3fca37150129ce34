#include "app/LetterOffice.h"

#include "app/FeedbackWizardFormInternal.h"
#include "platform/ShellFolders.h"
#include "platform/pdf/BackgroundPdfRenderer.h"
#include "platform/pdf/OfficeEditor.h"
#include "platform/rtl/Exception.h"

namespace mv {

using namespace feedbackwizard_detail;

QString keptOfficeProfilePath()
{
    return processCachePath() + QStringLiteral("tvsurvey/officeprofile");
}

namespace {

std::unique_ptr<BackgroundPdfRenderer> g_officeRenderer;
std::unique_ptr<ILetterOffice> g_letterOffice; // set in the real office's place

// LibreOffice through the PDF helper, on a thread of its own: the page waits for it without blocking.
class TRealLetterOffice final : public ILetterOffice {
public:
    void start() override
    {
        // The built-in template as the office's first document: its fonts and picture are then loaded too.
        QByteArray primer;
        try {
            primer = readFileBytes(BuiltInTemplateResource);
        } catch (const Exception &) {
            // The renderer's own small document does most of it.
        }
        officeRenderer().warmUp(primer);
    }
    void stop() override { g_officeRenderer.reset(); }
    bool idle() const override { return !g_officeRenderer || g_officeRenderer->pendingCount() == 0; }
    QByteArray render(const QByteArray &ADocx) override { return officeRenderer().render(ADocx); }

    void openLetter(OfficeEditor &AEditor, const std::function<QByteArray()> &ALetter,
                    const std::function<void()> &AOpening) override
    {
        const QByteArray docx = ALetter();
        AOpening();
        AEditor.open(officeRenderer(), docx);
    }
    bool letterReady(const OfficeEditor &AEditor, bool) const override { return AEditor.isReady(); }
    void renderLetter(OfficeEditor &AEditor, const std::function<QByteArray()> &,
                      const TLetterDone &ADone) override
    {
        // The letter as edited, in the office's own PDF export.
        AEditor.exportDocument("pdf", [ADone](const QByteArray &APdf, const QString &AError) {
            ADone(APdf, APdf.startsWith("%PDF-") || !AError.isEmpty() ? AError : PdfFailedText);
        });
    }
};

} // namespace

BackgroundPdfRenderer &officeRenderer()
{
    if (!g_officeRenderer) {
        PdfRendererOptions options;
        options.profileFolder = keptOfficeProfilePath();
        g_officeRenderer = std::make_unique<BackgroundPdfRenderer>(options);
    }
    return *g_officeRenderer;
}

ILetterOffice &letterOffice()
{
    static TRealLetterOffice realOffice;
    return g_letterOffice ? *g_letterOffice : realOffice;
}

void SetLetterOffice(std::unique_ptr<ILetterOffice> AOffice)
{
    g_letterOffice = std::move(AOffice);
}

QByteArray RenderDocumentPDF(const QByteArray &ADocx)
{
    if (ADocx.isEmpty())
        throw EPdfRenderError(QStringLiteral("Es ist kein Dokument geladen."));
    return letterOffice().render(ADocx);
}

void StartDocumentRenderer()
{
    letterOffice().start();
}

void StopDocumentRenderer()
{
    letterOffice().stop();
}

bool DocumentRendererIdle()
{
    return letterOffice().idle();
}

void finishLetterOffice()
{
    g_letterOffice.reset();
    g_officeRenderer.reset();
}

} // namespace mv
