#pragma once
// The feedback wizard "Rückmeldeformular": the page on which one feedback letter to the referring doctor
// is written. Four pages in a fixed order: the patient, the referring doctor with the referral and the
// therapist, the answers of the questionnaire, and the letter itself, which is delivered from there.
//
// Life cycle: the main window gets the one wizard through FeedbackWizardForm() (created on first use),
// configures it with LoadConfig, CreateQuestions and PrepareValues, in this order, and pushes it. The
// wizard frees itself when it closes (cancel, or after a successful delivery); the next feedback then
// gets a new one.
//
// Configuration: the settings record "DAME"/"SYSTEM" and the therapists come from the database; the
// questionnaire and the pre-fill are JSON, each given as a file name or as the JSON text itself:
//
//   questionnaire  {"questions": [{"name": "q01", "description": "...",
//                                  "items": [{"code": "01", "caption": "..."}, ...],
//                                  "subcategories": [{"name": "q01.1", "description": "...",
//                                                     "items": [...]}, ...]}, ...]}
//   pre-fill       {"patient":  {"lastname", "firstname", "street", "zipcity", "gender" ("female", "male",
//                                "undefined"), "title", "title2", "assurance", "ssnr"},
//                   "referrer": {"mailbox", "name", "salutation", "street", "zipcity"},
//                   "referral": {"diagnosis", "therapist", "therapistextension", "therapistfield",
//                                "therapistmailbox", "start", "end"},
//                   "presets":  {"<question name>": "<answer code>", ...}}
//
// The letter: a DOCX template (switch tf, the setting DOCXTemplate, "tvsurvey.docx" in the working folder,
// each only when the file exists, else the built-in one) whose placeholders "{NAME}" are replaced by the
// template values (Values()) in the body, its text boxes and every header and footer; "{INHALT}" receives
// the answers and the remarks. The page opens the letter in the office for editing (OfficeEditor); what
// is delivered, saved as PDF or previewed for printing is the office's PDF of the letter as edited.
//
// Delivery (cmdExportClick): the letter is checked as the MEDRPT writer would, therapist, patient and
// doctor are stored in one transaction, the PDF is rendered, the MEDRPT
// result file goes into the export folder, the document row is stored (not with switch rf or in console
// mode), switch rf copies the result file, console mode (switch rc "1") prints {"document": "<base64>"}.
//
// User-interface thread only.
#include "app/LetterOffice.h"
#include "base/mvuNamedValues.h"
#include "forms/uForms.h"
#include "platform/richedit/DocxDocument.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace mv {

class DateEdit;
class EmvFieldTooLong;
class ImvDBConnection;
class OfficeEditor;
class OfficeRuler;
class TmvCaptionLabel;
class TmvCustomSearchProviderItem;
class TmvMedNetParticipants;
class TmvSearchEdit;
class TmvSearchIndexManager;
class TmvSearchIndexProvider;
namespace feedbackwizard_detail {
struct WizardField;
}

// ---- Questionnaire ----------------------------------------------------------------------------------------

// One answer choice.
struct TQuestionPair {
    QString Code;
    QString Caption;
};
using TQuestionPairArray = std::vector<TQuestionPair>;

// One line of the answers block, in the order the lines were created: a question's heading, or an answer
// line with its combo box (whose items are index-aligned with QuestionPairs).
struct TContentInfo {
    QString QuestionName;             // "name" of the question or subcategory
    TQuestionPairArray QuestionPairs; // empty for a heading
    QString Caption;                  // "description"
    bool IsHeader = false;
    QString Indent;            // one tab per level (1 or 2); empty for a heading
    QPointer<QComboBox> Combo; // none for a heading
};

// ---- Value rules ------------------------------------------------------------------------------------------

// The Austrian social-insurance number check for a text of exactly 10 characters: the date part (day 1..31,
// month 1..15, a year that is a number) must be valid; numbers beginning with "0000" are accepted on the
// date part alone when AAllowZero; otherwise the check digit (position 4) must match the weighted sum of
// the other digits modulo 11 (with the replacement weights taken from 380 upwards where the sum gives 10).
bool IsValidSVNr(const QString &ASVNr, bool AAllowZero);
// The birth date in a 10-character number (positions 5-10 as DDMMYY; a year above this year's last two
// digits is 19YY, else 20YY); 0 for any other length and for an impossible date (month 13 to 15).
TDateTime BirthDateFromSVNr(const QString &ASVNr);
// The stored gender code of a gender combo index: "Männlich" (0) 2, "Weiblich" (1) 3, "Unbestimmt" (2) 0,
// no choice (-1) 1.
int GenderIndexToCode(int AIndex);
// Splits "A-1234 Wien" into country "A", postal code "1234" and place "Wien". A part of at most two
// characters before the first "-" is the country; otherwise the country is "A" and the whole text is split
// at its first blank ("2232 Deutsch-Wagram" -> A, 2232, Deutsch-Wagram).
void SplitZipCity(const QString &AText, QString &ACountry, QString &AZipCode, QString &ACity);

// The JSON of a questionnaire or pre-fill argument: the contents of the file of that name when it exists
// (UTF-8), else the argument itself as JSON text; Null for an empty argument. Text that is no JSON gives
// Empty.
Variant ReadJSONArgument(const QString &FileOrValues);
// The same, and why a file or a JSON text (an argument that begins with "{" or "[") could not be read:
// AError names the file (or "JSON-Text") and the line and column of the error, ADetail is the parser's
// own text; both empty when the value was read, and when the argument names no file and is no JSON text
// (a missing default file), which gives Empty as above.
Variant ReadJSONArgument(const QString &FileOrValues, QString &AError, QString &ADetail);
// A date from a JSON value: Null for empty or Null, a date Variant as it is, any other value read as
// ISO 8601 (UTC), else tolerantly as a German date text; Null when neither reads.
Variant JSONValueToDate(const Variant &AValue);
// The console output of a delivery: {"document":"<Base64 of ABytes, lines of 76 characters joined by
// CR LF>"} as one line of JSON text, in UTF-8.
QByteArray ConsoleDocumentJSON(const QByteArray &ABytes);

// ---- The wizard -------------------------------------------------------------------------------------------

class TFeedbackWizardForm : public TScaleForm {
    Q_OBJECT

public:
    // The page indexes.
    enum { PagePatient = 0, PageDoctorReferral = 1, PageContent = 2, PagePublish = 3, PageCount = 4 };

    explicit TFeedbackWizardForm(QWidget *AOwner = nullptr);
    ~TFeedbackWizardForm() override;

    std::shared_ptr<ImvNamedValues> Config() const { return FConfig; }
    TmvNamedValues &Values() { return *FValues; }
    bool StandaloneMode() const { return FStandaloneMode; }
    void SetStandaloneMode(bool Value) { FStandaloneMode = Value; }

    // ---- Configuration, called by the main window in this order before the wizard is shown
    // The therapists (rows marked deleted left out, by name) and the settings record "DAME"/"SYSTEM"; the
    // edits are limited to the sizes of the columns they are stored in (from the table information).
    void LoadConfig();
    // A value longer than its column, worded with the caption of the field as the user sees it
    // ("Nachname"); the error's own message for a column the wizard has no edit for.
    static QString FieldLengthMessage(const EmvFieldTooLong &AError);
    // Builds the answers page from the questionnaire (file name or JSON text); the built-in questionnaire
    // when the argument gives nothing.
    void CreateQuestions(const QString &FileOrValues);
    // Fills the entry pages and the answers from the pre-fill (file name or JSON text).
    void PrepareValues(const QString &FileOrValues);

    // ---- Pages
    int ActivePageIndex() const { return FActivePageIndex; }
    // Shows page i (0..3) and runs its page-entered step; the current page or an index outside 0..3
    // changes nothing but the navigation buttons (not even those for the current page).
    void SetActivePage(int i);
    // Whether the page's required edits are valid (page 2 always, page 3 never).
    bool IsPageValid(int i);
    // Runs the action updates at once (they also run after every change of an edit and of the page).
    void UpdateActions();
    // Whether the user changed any field since the wizard was configured (a pre-fill counts as given, the
    // first therapist filled in by the wizard too). Cancelling then asks before the letter is thrown away.
    bool HasUserEntries() const;
    // Whether what the user entered may be thrown away: true without entries, else the question of
    // Abbrechen, whose default button is "Nein". A yes counts as given up, so a close that follows does
    // not ask again.
    bool ConfirmDiscardEntries();
    // Not while PreventClose; then only with ConfirmDiscardEntries (closing the wizard or the main window
    // with a letter half written asks first).
    bool CloseQuery() override;

    const std::vector<TContentInfo> &Content() const { return FContent; }
    const std::vector<std::shared_ptr<ImvNamedValues>> &Therapists() const { return FTPTs; }
    std::shared_ptr<ImvNamedValues> CurrentTherapist() const { return FTPT; }
    int TherapistIndex() const { return FTPTIndex; }
    std::shared_ptr<ImvNamedValues> SavedPatient() const { return FPAT; }
    std::shared_ptr<ImvNamedValues> SavedDoctor() const { return FADR; }
    std::shared_ptr<ImvNamedValues> ExportValues() const { return FExport; }
    // Whether the questionnaire had the member "questions".
    bool ActualQuestions() const { return FActualQuestions.toBool(); }
    TmvMedNetParticipants *MedNetData() const { return FMedNetData; }

    // ---- The letter
    // Chooses and loads the template, fills the template values, replaces the placeholders (found once in
    // the template's own text, so that typed values are never taken for placeholders), sets the printed
    // form's page setup (A4, header and footer 6.35 mm from the edge) and title ("Rückmeldeformular") and
    // opens the letter in the office for editing. The office opens it in the background: until it is
    // there the page shows a busy hint (PreviewBusy) and stays usable. Errors (a template that cannot be
    // read, a letter the office cannot open) are shown; a template of the setting or the switch that the
    // office cannot open gives way to the built-in one.
    void BuildDocument();
    // Load the built-in template, or a DOCX file (raises when it cannot be read).
    void LoadPredefinedTemplate();
    void LoadTemplateByFileName(const QString &AFileName);
    void ZoomToPageWidth();
    void ZoomToPageHeight();
    // The letter as it stands (DOCX); empty before a template was loaded.
    QByteArray DocumentBytes() const;
    const DocxDocument &Document() const { return FDocument; }
    // Whether the page waits for the office to open the letter.
    bool PreviewBusy() const;
    // Whether the letter can be delivered, saved and printed: the office has it open (or an office set in
    // its place has a letter to render).
    bool LetterReady() const;
    // Whether the user changed the letter on the page.
    bool LetterEdited() const;
    // The PDF of the letter as it stands on the page, in the background; ADone is called on this thread
    // with the PDF or the error (not when the wizard is gone by then).
    void RenderLetter(const std::function<void(const QByteArray &APdf, const QString &AError)> &ADone);
    // Writes the letter's PDF into the file in the background (replaced only once the PDF is complete);
    // shows the error when that fails. ADone gets whether the file was written.
    void ExportPDFToFile(const QString &AFileName, const std::function<void(bool)> &ADone = {});
    // Whether a delivery waits for the letter's PDF.
    bool Delivering() const { return FDelivering; }

    // ---- Delivery
    void cmdExportClick();
    void SaveTPTToDatabase();
    void SaveAddressesToDatabase();
    // Stores the result file, as the writer wrote it, in a new tblDokumente row.
    void SaveContentToDatabase(const QByteArray &AResultFile);

    // ---- Participants directory
    // The common application-data folder + "tvsurvey/tvsvmedic.json".
    virtual QString GetParticipantsCacheFileName();
    // Loads the directory from the source ("X" XML file APath, "L" LDAP, "C" cache: nothing), fills the
    // directory search provider and saves the cache. Errors are shown.
    virtual void ReloadParticipants(const QString &ASource, const QString &APath);

    // ---- Handlers (public so that the pages' controls and tests reach them)
    void cmdBackClick();
    void cmdNextClick();
    void cmdCancelClick();
    void cmdFinishClick();
    void cmdExportPDFClick();
    // Prepares the pages off the user-interface thread, then opens the print preview.
    void cmdPrintClick();
    // Whether the print preview's pages are being prepared.
    bool PrintPreviewPreparing() const { return FPreparingPrint; }
    void cmdPrevTPTClick();
    void cmdNextTPTClick();
    void cmdChangeADRSearchProviderClick();
    void acRTCZoomPageWidthExecute();
    void acRTCZoomWholePageExecute();
    void cxButton3Click();
    void tmrSetFocusTimer();
    // The selection handlers of the three search providers.
    void ProviderPATSelectItem(QObject *Sender, TmvCustomSearchProviderItem *AProvider, int ATableClass,
                               int64_t AForeignID, void *ACustomData, bool &AHandled);
    void ProviderADRSelectItem(QObject *Sender, TmvCustomSearchProviderItem *AProvider, int ATableClass,
                               int64_t AForeignID, void *ACustomData, bool &AHandled);
    void ProviderXMLSelectItem(QObject *Sender, TmvCustomSearchProviderItem *AProvider, int ATableClass,
                               int64_t AForeignID, void *ACustomData, bool &AHandled);
    // The validation handlers: true when the text is valid, else false with the error text.
    static bool FieldRequiredValidate(const QString &AText, QString &AErrorText);
    static bool edtPATSVNrPropertiesValidate(const QString &AText, QString &AErrorText);

    bool DoSetWindowFont() override;

    // The registered window messages of the wizard.
    static int FeedBackCloseMessage();
    static int ResetFocusMessage();

    // ---- Components
    QLabel *lblCaptions = nullptr;
    QStackedWidget *cpWizard = nullptr;
    QWidget *crdPatient = nullptr;
    QWidget *crdDoctorReferral = nullptr;
    QWidget *crdContent = nullptr;
    QWidget *crdPublish = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdNext = nullptr;
    QPushButton *cmdBack = nullptr;
    QPushButton *cmdFinish = nullptr;
    QAction *acCancel = nullptr;
    QAction *acNext = nullptr;
    QAction *acBack = nullptr;
    QAction *acFinish = nullptr;
    QTimer *tmrSetFocus = nullptr;

    // Page 0
    TmvSearchEdit *edtPATSearch = nullptr;
    QLineEdit *edtPATLastname = nullptr;
    QLineEdit *edtPATFirstname = nullptr;
    QLineEdit *edtPATStreet = nullptr;
    QLineEdit *edtPATZIPCity = nullptr;
    QComboBox *edtPATGender = nullptr;
    QComboBox *edtPATTitle1 = nullptr;
    QComboBox *edtPATTitle2 = nullptr;
    QLineEdit *edtPATSVNr = nullptr;
    QLineEdit *edtPATAssurance = nullptr;

    // Page 1
    TmvSearchEdit *edtADRSearch = nullptr;
    QToolButton *cmdChangeADRSearchProvider = nullptr;
    QLineEdit *edtDOCName = nullptr;
    QLineEdit *edtDOCStreet = nullptr;
    QLineEdit *edtDOCZIPCity = nullptr;
    QLineEdit *edtDOCMailbox = nullptr;
    QLineEdit *edtDOCSalutation = nullptr;
    QLineEdit *edtTHPDiagnosis = nullptr;
    DateEdit *edtTHPStart = nullptr;
    DateEdit *edtTHPEnd = nullptr;
    QLineEdit *edtTHPTherapist = nullptr;
    QLineEdit *edtTHPTherapistExtension = nullptr;
    QLineEdit *edtTHPTherapistField = nullptr;
    QLineEdit *edtTHPTherapistMailbox = nullptr;
    QToolButton *cmdPrevTPT = nullptr;
    QToolButton *cmdNextTPT = nullptr;

    // Search components
    TmvSearchIndexManager *SearchIndexPatient = nullptr;
    TmvSearchIndexManager *SearchIndexArzt = nullptr;
    TmvSearchIndexProvider *ProviderPAT = nullptr;
    TmvSearchIndexProvider *ProviderADR = nullptr;
    TmvSearchIndexProvider *ProviderXML = nullptr;

    // Page 2
    QScrollArea *scrQuestions = nullptr;
    QPlainTextEdit *memContent = nullptr;

    // Page 3
    OfficeEditor *RichEditControl = nullptr; // the letter in the office, as it will be delivered
    OfficeRuler *rulHorizontal = nullptr;
    QLabel *lblPreviewError = nullptr;
    QLabel *lblPreviewBusy = nullptr; // shown while the office opens or exports the letter
    QPushButton *cmdRebuildLetter = nullptr; // offered when the letter is lost
    QToolButton *cmdExport = nullptr;
    QToolButton *cmdZoom = nullptr;
    QToolButton *cmdExportPDF = nullptr;
    QToolButton *cmdPrint = nullptr;
    QToolButton *cxButton3 = nullptr;
    QAction *acRTCZoomPageWidth = nullptr;
    QAction *acRTCZoomWholePage = nullptr;

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void ShowPrintPreview(const QByteArray &APdf, const std::vector<QImage> &APages);
    void CreatePatientPage();
    void CreateDoctorReferralPage();
    void CreateContentPage();
    void CreatePublishPage();
    void CreateSearchComponents();
    QLineEdit *NewEdit(QWidget *AParent, const QString &AName, const QString &ATextHint);
    QComboBox *NewCombo(QWidget *AParent, const QString &AName, const QString &ATextHint,
                        const QStringList &AItems, bool AEditable);
    // Places a field's edit itself (answering true), or leaves it to the grid (false).
    using FieldPlacement = std::function<bool(QWidget *AEdit, int ARow, int AColumn, int ASpan)>;
    // The page's entry fields from the field table into the grid, from row ARow on, section captions
    // included; ARow ends below them.
    void CreateFields(int APage, QWidget *AParent, QGridLayout *AGrid, int &ARow, int AColumns,
                      const FieldPlacement &APlace = {});
    QWidget *NewField(QWidget *AParent, const feedbackwizard_detail::WizardField &AField);

    void PageEntered(int i);
    void ApplyFieldLengths(ImvDBConnection *AConn);
    QStringList EntryState() const;
    void RememberEntries();
    void UpdateNavigationButtons();
    void acBackUpdate();
    void acNextUpdate();
    void acFinishUpdate();
    void acCancelUpdate();
    void FormShow();
    void BeforeShowSearchPanel(QWidget *ASearchPanel);
    void AfterHideSearchPanel(QWidget *ASearchPanel);
    void edtPATSearchKeyDown(TmvSearchEdit *Sender, QKeyEvent *AKey);

    // Questionnaire
    void ClearContent();
    void AddQuestion(const Variant &AQuestion);
    void AddAnswerCombo(const Variant &AObject, int ALevel);
    void AddContentInfo(const TContentInfo &AInfo);

    // Therapists
    void UpdateTherapistButtons();
    void ShowTherapist(const std::shared_ptr<ImvNamedValues> &ATherapist);

    // The letter
    void FillTemplateValues();
    void ReplacePlaceholders(DocxTextPart &APart);
    void ShowPreview();
    void CancelPreview();
    void LetterOpened();
    void LetterOpenFailed(const QString &AError);
    // A chosen template that cannot be read (by the program or by the office) gives way to the built-in
    // one: the message names the file and why, and the letter is built again. False for the built-in
    // template itself, which has nothing to give way to.
    bool GiveWayToBuiltInTemplate(const QString &AFileName, const QString &AError);
    void LetterLost(const QString &AReason);
    void Delivered(const QByteArray &APdf, const QString &AError);
    void ZoomTo(bool AWholePage);

    std::shared_ptr<ImvDBConnection> Connection() const;
    // Delivery: stores the entries and asks for the letter's PDF (false when it stopped), then delivers
    // the PDF (true when the result file is in the outbox). A letter the result-file writer would refuse
    // is refused before any row is stored; the rows are stored in one transaction.
    bool Deliver();
    bool DeliverPDF(const QByteArray &APdf, const QString &AError);
    // The export values (FExport) of the entries, the therapist's from ATherapist.
    void FillExport(ImvNamedValues &ATherapist);

    std::shared_ptr<TmvNamedValues> FValues;
    std::vector<TContentInfo> FContent;
    int FActualTop = 0;
    Variant FActualQuestions;
    QPointer<QWidget> FFirstQuestionField;
    TmvMedNetParticipants *FMedNetData = nullptr;
    bool FStandaloneMode = true;
    bool FCanClose = true;
    std::shared_ptr<ImvNamedValues> FConfig;
    std::vector<std::shared_ptr<ImvNamedValues>> FTPTs;
    std::shared_ptr<ImvNamedValues> FTPT;
    int FTPTIndex = 0;
    std::shared_ptr<ImvNamedValues> FPAT;
    std::shared_ptr<ImvNamedValues> FADR;
    std::shared_ptr<ImvNamedValues> FExport;
    int FActivePageIndex = -1;

    DocxDocument FDocument;
    QString FTemplateFileName;          // the template file of the letter; empty for the built-in one
    bool FBuiltInTemplateOnly = false;  // the office could not open the chosen template
    bool FExportingPDF = false;
    bool FPreparingPrint = false;
    QWidget *FQuestionsHost = nullptr; // the scroll box's content
    bool FCancelIsCancelButton = true;
    bool FNextIsDefaultButton = true;
    bool FDelivering = false;
    QStringList FEntrySnapshot; // EntryState() after the configuration
    bool FLetterEditsReleased = false; // the letter as edited went out, or the user gave its edits up
};

// Lets the drop-down list of a combo box open as wide as its longest item (at least the box, at most the
// screen), so that long answers can be read whole.
void FitDropDownWidth(QComboBox *ACombo);

// The one wizard, created without owner on first use; the reference is cleared when the wizard is freed.
TFeedbackWizardForm *FeedbackWizardForm();
// The wizard when one exists, without creating it.
TFeedbackWizardForm *FeedbackWizardFormInstance();

// Module start: registers "FeedBackClose" and "ResetFocus".
void startFeedbackWizardForm();

} // namespace mv
