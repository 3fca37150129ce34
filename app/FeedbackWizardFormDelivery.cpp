// Delivery: the entries saved to the database, the result file exported and the letter delivered.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
#include "app/ScriptedRun.h"
#include "app/modData.h"
#include "app/mvuTVDiagnosticReport.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuMessages.h"
#include "base/mvuVariantJSON.h"
#include "data/mvuDBUtils.h"
#include "forms/mvuDDSystem.h"
#include "platform/EditControls.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include <algorithm>
#include <cstdio>

namespace mv {

using namespace feedbackwizard_detail;

namespace {

const QString NotDeliveredText = QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden.");
const QString DeliveredText = QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.");

// The search name "<last name> <first name> (<birth date part>)" cut to its column: the names give way,
// the birth date part stays, as it tells patients of the same name apart.
QString fittedSearchName(const QString &ALastName, const QString &AFirstName, const QString &ADatePart,
                         int ASize)
{
    const QString suffix = QStringLiteral(" (") + ADatePart + QLatin1Char(')');
    QString names = ALastName + QLatin1Char(' ') + AFirstName;
    if (ASize > 0 && names.size() + suffix.size() > ASize)
        names = Trim(names.left(std::max<qsizetype>(ASize - suffix.size(), 0)));
    const QString result = names + suffix;
    return ASize > 0 ? result.left(ASize) : result;
}

// Whether a stored value is the one entered: blanks at either end and letter case aside, as the search
// columns compare. A value only one side has does not agree.
bool sameValue(const QString &AStored, const QString &AEntered)
{
    return QString::compare(Trim(AStored), Trim(AEntered), Qt::CaseInsensitive) == 0;
}

// Mailbox codes go into the rows as the result file's header writes them: without blanks at either end.
// With AKeepStored a blank code is left out, so that it does not overwrite the code a stored row holds.
void trimMailboxCode(QStringList &AFields, std::vector<Variant> &AValues, const QString &AColumn,
                     bool AKeepStored)
{
    const qsizetype at = AFields.indexOf(AColumn);
    if (at < 0)
        return;
    const QString code = Trim(AValues[size_t(at)].toString());
    if (code.isEmpty() && AKeepStored) {
        AFields.removeAt(at);
        AValues.erase(AValues.begin() + at);
        return;
    }
    AValues[size_t(at)] = Variant(code);
}

// Stores one person: the rows whose search column (ASearchColumn) holds ASearchValue are candidates, and
// the first one on which every column of ASame agrees with what was entered is updated; when none does
// (a different person under the same, possibly cut, search name) a new row is inserted. Returns the ID
// of the row; raises AFailure when nothing was stored.
int64_t storePerson(ImvDBConnection *AConn, const QString &ATable, const QString &AKeyField,
                    const QString &ASearchColumn, const QString &ASearchValue,
                    const std::vector<std::pair<QString, QString>> &ASame, const QStringList &AFields,
                    const std::vector<Variant> &AValues, const QString &AFailure)
{
    const TmvNamedValuesList candidates = QueryRowsAsNamedValuesList(
        AConn, QStringLiteral("SELECT * FROM %s WHERE %s = '%s'"),
        {ATable, ASearchColumn, EscapeSQLString(ASearchValue, AConn->PSGetQueryMode())}, true, false);
    int64_t id = 0;
    for (const std::shared_ptr<ImvNamedValues> &row : candidates) {
        if (std::all_of(ASame.begin(), ASame.end(), [&row](const std::pair<QString, QString> &AColumn) {
                return sameValue(row->GetAsString(AColumn.first), AColumn.second);
            })) {
            id = row->GetAsIdentifier(AKeyField);
            break;
        }
    }
    if (id != 0) {
        if (!UpdateRecord(AConn, ATable, AKeyField, QString::number(id), mviuhAddChangedFields, rmAuto,
                          AFields, AValues))
            throw Exception(AFailure);
        return id;
    }
    id = InsertRecord(AConn, ATable, AFields, AValues);
    if (id == 0)
        throw Exception(AFailure);
    return id;
}

} // namespace

namespace feedbackwizard_detail {

void FailedWithReason(const QString &AText, const QString &ATechnical)
{
    NoteRunFailed(ErrorTextWithReason(AText, ATechnical));
    ShowErrorMessageCause(AText, ATechnical);
}

} // namespace feedbackwizard_detail

// ---- Delivery ---------------------------------------------------------------------------------------------

void TFeedbackWizardForm::SaveTPTToDatabase()
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const QString name = edtTHPTherapist->text();
    QStringList fields;
    std::vector<Variant> values;
    addStoredValues(*this, QStringLiteral("tblTherapeuten"), fields, values);
    trimMailboxCode(fields, values, QStringLiteral("TPTDaMeCode"), true);
    // The practice's own therapists: one per name, whatever else the letter says about them.
    const int64_t id =
        storePerson(connection.get(), QStringLiteral("tblTherapeuten"), QStringLiteral("TPTID"),
                    QStringLiteral("TPTZusatzText1"), name,
                    identifyingValues(*this, QStringLiteral("tblTherapeuten")), fields, values,
                    QStringLiteral("Der Therapeut konnte nicht gespeichert werden."));
    FTPT = QueryFirstRowAsNamedValues(connection.get(),
                                      QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTID = %d"),
                                      {static_cast<long long>(id)}, false, false);
}

void TFeedbackWizardForm::SaveAddressesToDatabase()
{
    if (!FStandaloneMode)
        return;
    const std::shared_ptr<ImvDBConnection> connection = Connection();

    const QString searchName =
        fittedSearchName(Trim(edtPATLastname->text()), Trim(edtPATFirstname->text()), Copy(edtPATSVNr->text(), 5, 6),
                         columnSize(connection.get(), QStringLiteral("tblPatienten"), QStringLiteral("PATSuchname")));
    QStringList patientFields = {QStringLiteral("PATSuchname")};
    std::vector<Variant> patientValues = {Variant(searchName)};
    addStoredValues(*this, QStringLiteral("tblPatienten"), patientFields, patientValues);
    // Two patients whose names only differ past the search name's cut, or who share a birth date part,
    // are told apart by their names and numbers.
    const int64_t patientID = storePerson(connection.get(), QStringLiteral("tblPatienten"),
                                          QStringLiteral("PATID"), QStringLiteral("PATSuchname"), searchName,
                                          identifyingValues(*this, QStringLiteral("tblPatienten")),
                                          patientFields, patientValues,
                                          QStringLiteral("Der Patient konnte nicht gespeichert werden."));
    FPAT = QueryFirstRowAsNamedValues(connection.get(),
                                      QStringLiteral("SELECT * FROM tblPatienten WHERE PATID = %d"),
                                      {static_cast<long long>(patientID)}, false, false);

    const QString doctorName = edtDOCName->text();
    QStringList doctorFields;
    std::vector<Variant> doctorValues;
    addStoredValues(*this, QStringLiteral("tblAdressen"), doctorFields, doctorValues);
    trimMailboxCode(doctorFields, doctorValues, QStringLiteral("ADRDaMeCode"), false);
    // Doctors of the same name are told apart by their mailboxes: the letters sent to one stay with
    // the address they went to.
    const int64_t doctorID =
        storePerson(connection.get(), QStringLiteral("tblAdressen"), QStringLiteral("ADRID"),
                    QStringLiteral("ADRSuchname"), doctorName,
                    identifyingValues(*this, QStringLiteral("tblAdressen")),
                    doctorFields, doctorValues, QStringLiteral("Der Arzt konnte nicht gespeichert werden."));
    FADR = QueryFirstRowAsNamedValues(connection.get(),
                                      QStringLiteral("SELECT * FROM tblAdressen WHERE ADRID = %d"),
                                      {static_cast<long long>(doctorID)}, false, false);
}

void TFeedbackWizardForm::SaveContentToDatabase(const QByteArray &AResultFile)
{
    if (!FStandaloneMode)
        return;
    const QByteArray &bytes = AResultFile;
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    QStringList fields = {QStringLiteral("DOCDatum"), QStringLiteral("DOCThema"),
                          QStringLiteral("DOCFragenkatalog"), QStringLiteral("DOCDokumentPDF"),
                          QStringLiteral("PATID"), QStringLiteral("ADRID")};
    std::vector<Variant> values = {
        Variant::fromDate(Date()),
        Variant(QStringLiteral("Rückmeldebogen")),
        // Not the questionnaire itself: whether the questionnaire JSON had its "questions" member (a Boolean
        // stored in the memo), which tells a letter with answers from one with an empty answers page.
        FActualQuestions,
        Variant(bytes),
        Variant(static_cast<long long>(FPAT->GetAsIdentifier(QStringLiteral("PATID")))),
        Variant(static_cast<long long>(FADR->GetAsIdentifier(QStringLiteral("ADRID"))))};
    addStoredValues(*this, QStringLiteral("tblDokumente"), fields, values);
    // The file has gone out already: a diagnosis longer than its column is cut in the row rather than
    // losing the row (the letter holds it whole).
    if (InsertRecord(connection.get(), QStringLiteral("tblDokumente"), fields, values, false) == 0)
        throw Exception(QStringLiteral("Das Dokument konnte nicht gespeichert werden."));
}

void TFeedbackWizardForm::cmdExportClick()
{
    if (FDelivering || !LetterReady())
        return;
    FDelivering = true;
    UpdateActions();
    // The wizard may be closed with the main window while the delivery waits for the database check.
    const QPointer<TFeedbackWizardForm> self(this);
    bool started = false;
    try {
        started = Deliver();
    } catch (...) {
        if (self) {
            FDelivering = false;
            UpdateActions();
        }
        throw;
    }
    if (!self)
        return;
    if (!started) {
        FDelivering = false;
        UpdateActions();
    }
}

bool TFeedbackWizardForm::Deliver()
{
    // The send button of the letter page too: nothing goes out cut to its column.
    const QStringList overlong = overlongErrors(cpWizard);
    if (!overlong.isEmpty()) {
        ShowErrorMessageDetail(NotDeliveredText, overlong.join(QStringLiteral("\r\n")));
        return false;
    }
    // Nothing goes out that the database could not keep: the wizard stays open with its entries.
    const QPointer<TFeedbackWizardForm> self(this);
    if (modData && (!modData->ConfirmWritable() || !self))
        return false;
    // A letter the writer would refuse stores nothing: its checks run on what is about to be stored.
    {
        QStringList fields;
        std::vector<Variant> values;
        addStoredValues(*this, QStringLiteral("tblTherapeuten"), fields, values);
        trimMailboxCode(fields, values, QStringLiteral("TPTDaMeCode"), true);
        // A value left out is the one the stored therapist of the name keeps.
        std::shared_ptr<TmvNamedValues> therapist;
        try {
            const std::shared_ptr<ImvDBConnection> connection = Connection();
            therapist = QueryFirstRowAsNamedValues(
                connection.get(), QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTZusatzText1 = '%s'"),
                {EscapeSQLString(edtTHPTherapist->text(), connection->PSGetQueryMode())}, true, false);
        } catch (const Exception &e) {
            ShowErrorMessageDetail(NotDeliveredText, e.message());
            return false;
        }
        for (int i = 0; i < fields.size(); ++i)
            therapist->SetValueAsString(fields[i], VarToStr(values[size_t(i)]));
        FillExport(*therapist);
        QString reasons;
        if (!CheckDaMeReport(*FExport, reasons)) {
            NoteLetterRefused(reasons);
            ShowErrorMessageDetail(NotDeliveredText, reasons);
            return false;
        }
    }
    // The therapist, the patient and the doctor are stored together or not at all.
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    bool storing = false;
    const auto abandon = [&] {
        if (storing) {
            storing = false;
            try {
                connection->PSEndTransaction(false);
            } catch (...) {
                // The storing's own error is the one to report.
            }
        }
        // Rows that were rolled back are no rows of this letter.
        FTPT = std::make_shared<TmvNamedValues>();
        FPAT = std::make_shared<TmvNamedValues>();
        FADR = std::make_shared<TmvNamedValues>();
    };
    try {
        connection->PSStartTransaction();
        storing = true;
        SaveTPTToDatabase();
        SaveAddressesToDatabase();
        storing = false; // a commit that fails ends the transaction itself
        connection->PSEndTransaction(true);
    } catch (const EmvFieldTooLong &e) {
        abandon();
        // Said with the field's caption; the database's text is the detail.
        const QString text =
            QStringLiteral("Die Daten konnten nicht gespeichert werden. ") + FieldLengthMessage(e);
        NoteRunFailed(text);
        ShowErrorMessageDetail(text, e.message());
        return false;
    } catch (const Exception &e) {
        abandon();
        const QString text = QStringLiteral("Die Daten konnten nicht gespeichert werden.");
        FailedWithReason(text, e.message());
        return false;
    }
    FillExport(*FTPT);

    // The office makes the PDF of the letter as edited on its own thread; the window answers meanwhile.
    lblPreviewBusy->setText(QStringLiteral("Der Brief wird bereitgestellt …"));
    lblPreviewBusy->setVisible(true);
    setCursor(Qt::BusyCursor);
    RenderLetter([this](const QByteArray &APdf, const QString &AError) { Delivered(APdf, AError); });
    return true;
}

void TFeedbackWizardForm::FillExport(ImvNamedValues &ATherapist)
{
    FExport->Clear();
    FExport->SetValueAsString(QStringLiteral("CFGDaMeOutbox"),
                              FConfig->GetAsString(QStringLiteral("ExportFolder")));
    setResultValues(*this, QStringLiteral("tblTherapeuten"), ATherapist, *FExport);
    // Not an entry of its own: read from the number.
    FExport->SetValueAsDateTime(QStringLiteral("PATGeburtstag"), BirthDateFromSVNr(edtPATSVNr->text()));
}

void TFeedbackWizardForm::Delivered(const QByteArray &APdf, const QString &AError)
{
    lblPreviewBusy->setVisible(false);
    unsetCursor();
    bool delivered = false;
    try {
        delivered = DeliverPDF(APdf, AError);
    } catch (...) {
        FDelivering = false;
        UpdateActions();
        throw;
    }
    FDelivering = false;
    if (delivered) {
        RememberEntries(); // delivered: nothing is left to lose
        close();
    }
    else
        UpdateActions();
}

bool TFeedbackWizardForm::DeliverPDF(const QByteArray &APdf, const QString &AError)
{
    if (!AError.isEmpty() || APdf.isEmpty()) {
        FailedWithReason(PdfFailedText, AError);
        return false;
    }
    const QByteArray &pdf = APdf;
    MemoryStream stream(pdf);
    QString reasons;
    bool written = false;
    // What went into the outbox: the mailbox software may take the file away at once, so nothing below
    // reads it back.
    QByteArray resultFile;
    try {
        written = WriteDaMeReport(*FExport, stream, reasons, Date(), &resultFile);
    } catch (const Exception &e) {
        FailedWithReason(NotDeliveredText, e.message());
        return false;
    }
    if (!written) {
        NoteLetterRefused(reasons);
        ShowErrorMessageDetail(NotDeliveredText, reasons);
        return false;
    }

    const bool consoleRun = GetCommandLineParam(QStringLiteral("rc")) == QLatin1String("1");
    const bool copyRequested = HasCommandLineParam(QStringLiteral("rf"));
    bool complete = true;
    if (!consoleRun && !copyRequested) {
        try {
            SaveContentToDatabase(resultFile);
        } catch (const Exception &e) {
            complete = false;
            const QString text = QStringLiteral("Das Dokument wurde bereitgestellt, konnte aber nicht in der "
                                                "Datenbank gespeichert werden.");
            FailedWithReason(text, e.message());
        }
    }
    if (copyRequested) {
        const QString target = GetCommandLineParam(QStringLiteral("rf"));
        try {
            writeFileBytes(target, resultFile);
        } catch (const Exception &e) {
            complete = false;
            const QString text = Format(
                QStringLiteral(
                    "Das Dokument wurde bereitgestellt, konnte aber nicht nach \"%s\" kopiert werden."),
                {target});
            FailedWithReason(text, e.message());
        }
    }
    if (consoleRun) {
        // The caller of a console run reads the document from standard output: without it the run has
        // not done its work, whatever the outbox holds.
        QString failure;
        if (!ConsoleAllocated)
            failure = QStringLiteral("Es steht keine Konsole für die Ausgabe zur Verfügung.");
        else {
            const QByteArray line = ConsoleDocumentJSON(resultFile) + '\n';
            const size_t count = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            if (std::fflush(stdout) != 0 || count != static_cast<size_t>(line.size()) || std::ferror(stdout))
                failure = QStringLiteral("Die Standardausgabe konnte nicht geschrieben werden.");
        }
        if (!failure.isEmpty()) {
            complete = false;
            const QString text =
                QStringLiteral("Das Dokument wurde bereitgestellt, konnte aber nicht ausgegeben werden.");
            NoteRunFailed(text + QLatin1Char(' ') + failure);
            ShowErrorMessageDetail(QStringLiteral("Das Dokument konnte nicht ausgegeben werden."), failure);
        }
    }
    // A step after the outbox that failed is what the caller of a scripted run learns about.
    if (complete) {
        NoteLetterDelivered();
        ShowInfoMessage(DeliveredText);
    }
    // The file is in the outbox: the wizard closes even after a later step failed, so that a second
    // attempt does not deliver the letter twice.
    return true;
}

} // namespace mv
