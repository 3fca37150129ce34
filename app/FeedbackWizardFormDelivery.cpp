// Delivery: the entries saved to the database, the result file exported and the letter delivered.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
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
#include <QLineEdit>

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

} // namespace

// ---- Delivery ---------------------------------------------------------------------------------------------

void TFeedbackWizardForm::SaveTPTToDatabase()
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const QString name = edtTHPTherapist->text();
    const std::shared_ptr<TmvNamedValues> found = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTZusatzText1 = '%s'"),
        {EscapeSQLString(name, connection->PSGetQueryMode())}, true, false);
    const QStringList fields = {QStringLiteral("TPTZusatzText1"), QStringLiteral("TPTZusatzText2"),
                                QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("TPTDaMeCode")};
    const std::vector<Variant> values = {Variant(name), Variant(edtTHPTherapistExtension->text()),
                                         Variant(edtTHPTherapistField->text()),
                                         Variant(edtTHPTherapistMailbox->text())};
    int64_t id = found->GetAsIdentifier(QStringLiteral("TPTID"));
    if (id != 0) {
        if (!UpdateRecord(connection.get(), QStringLiteral("tblTherapeuten"), QStringLiteral("TPTID"),
                          QString::number(id), mviuhAddChangedFields, rmAuto, fields, values))
            throw Exception(QStringLiteral("Der Therapeut konnte nicht gespeichert werden."));
    } else {
        id = InsertRecord(connection.get(), QStringLiteral("tblTherapeuten"), fields, values);
        if (id == 0)
            throw Exception(QStringLiteral("Der Therapeut konnte nicht gespeichert werden."));
    }
    FTPT = QueryFirstRowAsNamedValues(connection.get(),
                                      QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTID = %d"),
                                      {static_cast<long long>(id)}, false, false);
}

void TFeedbackWizardForm::SaveAddressesToDatabase()
{
    if (!FStandaloneMode)
        return;
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const TServerQueryMode mode = connection->PSGetQueryMode();

    const QString searchName =
        fittedSearchName(Trim(edtPATLastname->text()), Trim(edtPATFirstname->text()), Copy(edtPATSVNr->text(), 5, 6),
                         columnSize(connection.get(), QStringLiteral("tblPatienten"), QStringLiteral("PATSuchname")));
    QString country;
    QString zipCode;
    QString city;
    SplitZipCity(edtPATZIPCity->text(), country, zipCode, city);
    const std::shared_ptr<TmvNamedValues> patient = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblPatienten WHERE PATSuchname = '%s'"),
        {EscapeSQLString(searchName, mode)}, true, false);
    const QStringList patientFields = {
        QStringLiteral("PATNachname"),          QStringLiteral("PATVorname"),
        QStringLiteral("PATSuchname"),          QStringLiteral("PATPrivStrasse"),
        QStringLiteral("PATPrivLand"),          QStringLiteral("PATPrivPLZ"),
        QStringLiteral("PATPrivOrtsname"),      QStringLiteral("PATSVNR"),
        QStringLiteral("PATGeschlecht"),        QStringLiteral("PATTitel"),
        QStringLiteral("PATTitelNachgestellt"), QStringLiteral("PATVersicherung")};
    const std::vector<Variant> patientValues = {Variant(edtPATLastname->text()),
                                                Variant(edtPATFirstname->text()),
                                                Variant(searchName),
                                                Variant(edtPATStreet->text()),
                                                Variant(country),
                                                Variant(zipCode),
                                                Variant(city),
                                                Variant(edtPATSVNr->text()),
                                                Variant(GenderIndexToCode(edtPATGender->currentIndex())),
                                                Variant(edtPATTitle1->currentText()),
                                                Variant(edtPATTitle2->currentText()),
                                                Variant(edtPATAssurance->text())};
    int64_t patientID = patient->GetAsIdentifier(QStringLiteral("PATID"));
    if (patientID != 0) {
        if (!UpdateRecord(connection.get(), QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                          QString::number(patientID), mviuhAddChangedFields, rmAuto, patientFields,
                          patientValues))
            throw Exception(QStringLiteral("Der Patient konnte nicht gespeichert werden."));
    } else {
        patientID =
            InsertRecord(connection.get(), QStringLiteral("tblPatienten"), patientFields, patientValues);
        if (patientID == 0)
            throw Exception(QStringLiteral("Der Patient konnte nicht gespeichert werden."));
    }
    FPAT = QueryFirstRowAsNamedValues(connection.get(),
                                      QStringLiteral("SELECT * FROM tblPatienten WHERE PATID = %d"),
                                      {static_cast<long long>(patientID)}, false, false);

    SplitZipCity(edtDOCZIPCity->text(), country, zipCode, city);
    const QString doctorName = edtDOCName->text();
    const std::shared_ptr<TmvNamedValues> doctor = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblAdressen WHERE ADRSuchname = '%s'"),
        {EscapeSQLString(doctorName, mode)}, true, false);
    const QStringList doctorFields = {QStringLiteral("ADRSuchname"), QStringLiteral("ADRAdressname"),
                                      QStringLiteral("ADRStrasse"),  QStringLiteral("ADRLand"),
                                      QStringLiteral("ADRPLZ"),      QStringLiteral("ADROrtsname"),
                                      QStringLiteral("ADRAnrede"),   QStringLiteral("ADRDaMeCode")};
    const std::vector<Variant> doctorValues = {Variant(doctorName),
                                               Variant(doctorName),
                                               Variant(edtDOCStreet->text()),
                                               Variant(country),
                                               Variant(zipCode),
                                               Variant(city),
                                               Variant(edtDOCSalutation->text()),
                                               Variant(edtDOCMailbox->text())};
    int64_t doctorID = doctor->GetAsIdentifier(QStringLiteral("ADRID"));
    if (doctorID != 0) {
        if (!UpdateRecord(connection.get(), QStringLiteral("tblAdressen"), QStringLiteral("ADRID"),
                          QString::number(doctorID), mviuhAddChangedFields, rmAuto, doctorFields,
                          doctorValues))
            throw Exception(QStringLiteral("Der Arzt konnte nicht gespeichert werden."));
    } else {
        doctorID = InsertRecord(connection.get(), QStringLiteral("tblAdressen"), doctorFields, doctorValues);
        if (doctorID == 0)
            throw Exception(QStringLiteral("Der Arzt konnte nicht gespeichert werden."));
    }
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
    const QStringList fields = {QStringLiteral("DOCDatum"),
                                QStringLiteral("DOCThema"),
                                QStringLiteral("DOCDiagName"),
                                QStringLiteral("DOCDiagStart"),
                                QStringLiteral("DOCDiagEnde"),
                                QStringLiteral("DOCDiagTherapeutName"),
                                QStringLiteral("DOCFragenkatalog"),
                                QStringLiteral("DOCDokumentPDF"),
                                QStringLiteral("PATID"),
                                QStringLiteral("ADRID")};
    const std::vector<Variant> values = {
        Variant::fromDate(Date()),
        Variant(QStringLiteral("Rückmeldebogen")),
        Variant(edtTHPDiagnosis->text()),
        Variant::fromDate(edtTHPStart->date()),
        Variant::fromDate(edtTHPEnd->date()),
        Variant(edtTHPTherapist->text()),
        FActualQuestions,
        Variant(bytes),
        Variant(static_cast<long long>(FPAT->GetAsIdentifier(QStringLiteral("PATID")))),
        Variant(static_cast<long long>(FADR->GetAsIdentifier(QStringLiteral("ADRID"))))};
    // The file has gone out already: a diagnosis longer than its column is cut in the row rather than
    // losing the row (the letter holds it whole).
    if (InsertRecord(connection.get(), QStringLiteral("tblDokumente"), fields, values, false) == 0)
        throw Exception(QStringLiteral("Das Dokument konnte nicht gespeichert werden."));
}

void TFeedbackWizardForm::cmdExportClick()
{
    if (FDelivering)
        return;
    FDelivering = true;
    UpdateActions();
    bool delivered = false;
    try {
        delivered = Deliver();
    } catch (...) {
        FDelivering = false;
        UpdateActions();
        throw;
    }
    FDelivering = false;
    if (delivered)
        close();
    else
        UpdateActions();
}

bool TFeedbackWizardForm::Deliver()
{
    // Nothing goes out that the database could not keep: the wizard stays open with its entries.
    if (modData && !modData->ConfirmWritable())
        return false;
    try {
        SaveTPTToDatabase();
        SaveAddressesToDatabase();
    } catch (const Exception &e) {
        // A value too long for its column is said with the field's caption; the database's text is the
        // detail.
        const QString worded = FieldLengthMessage(e.message());
        if (worded != e.message())
            ShowErrorMessageDetail(QStringLiteral("Die Daten konnten nicht gespeichert werden. ") + worded,
                                   e.message());
        else
            ShowErrorMessageDetail(QStringLiteral("Die Daten konnten nicht gespeichert werden."), e.message());
        return false;
    }

    FExport->Clear();
    FExport->SetValueAsString(QStringLiteral("CFGDaMeOutbox"),
                              FConfig->GetAsString(QStringLiteral("ExportFolder")));
    FExport->SetValueAsString(QStringLiteral("ADRDaMeCode"), edtDOCMailbox->text());
    for (const char *name : {"TPTZusatzText1", "TPTZusatzText2", "TPTDaMeFachgebiet", "TPTDaMeCode"})
        FExport->SetValueAsString(QString::fromLatin1(name), FTPT->GetAsString(QString::fromLatin1(name)));
    FExport->SetValueAsString(QStringLiteral("PATSVNr"), edtPATSVNr->text());
    FExport->SetValueAsDateTime(QStringLiteral("PATGeburtstag"), BirthDateFromSVNr(edtPATSVNr->text()));
    FExport->SetValueAsString(QStringLiteral("PATNachname"), edtPATLastname->text());
    FExport->SetValueAsString(QStringLiteral("PATVorname"), edtPATFirstname->text());
    FExport->SetValueAsString(QStringLiteral("PATTitel"), edtPATTitle1->currentText());
    FExport->SetValueAsString(QStringLiteral("PATTitel2"), edtPATTitle2->currentText());
    FExport->SetValueAsString(QStringLiteral("PATPrivStrasse"), edtPATStreet->text());
    QString country;
    QString zipCode;
    QString city;
    SplitZipCity(edtPATZIPCity->text(), country, zipCode, city);
    FExport->SetValueAsString(QStringLiteral("PATPrivPLZ"), zipCode);
    FExport->SetValueAsString(QStringLiteral("PATPrivOrtsname"), city);

    QByteArray pdf;
    try {
        pdf = RenderDocumentPDF(DocumentBytes());
    } catch (const Exception &) {
        ShowErrorMessage(PdfFailedText);
        return false;
    }

    MemoryStream stream(pdf);
    QString reasons;
    bool written = false;
    // What went into the outbox: the mailbox software may take the file away at once, so nothing below
    // reads it back.
    QByteArray resultFile;
    try {
        written = WriteDaMeReport(*FExport, stream, reasons, Date(), &resultFile);
    } catch (const Exception &e) {
        ShowErrorMessageDetail(NotDeliveredText, e.message());
        return false;
    }
    if (!written) {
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
            ShowErrorMessageDetail(QStringLiteral("Das Dokument wurde bereitgestellt, konnte aber nicht in "
                                                  "der Datenbank gespeichert werden."),
                                   e.message());
        }
    }
    if (copyRequested) {
        const QString target = GetCommandLineParam(QStringLiteral("rf"));
        try {
            writeFileBytes(target, resultFile);
        } catch (const Exception &e) {
            complete = false;
            ShowErrorMessageDetail(
                Format(
                    QStringLiteral(
                        "Das Dokument wurde bereitgestellt, konnte aber nicht nach \"%s\" kopiert werden."),
                    {target}),
                e.message());
        }
    }
    if (consoleRun) {
        // The caller of a console run reads the document from standard output: without it the run has
        // not done its work, whatever the outbox holds.
        QString failure;
        if (!ConsoleAllocated)
            failure = QStringLiteral("Es steht keine Konsole für die Ausgabe zur Verfügung.");
        else {
            const QByteArray line = ConsoleDocumentJSON(resultFile).toUtf8() + '\n';
            const size_t count = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            if (std::fflush(stdout) != 0 || count != static_cast<size_t>(line.size()) || std::ferror(stdout))
                failure = QStringLiteral("Die Standardausgabe konnte nicht geschrieben werden.");
        }
        if (!failure.isEmpty()) {
            complete = false;
            ShowErrorMessageDetail(QStringLiteral("Das Dokument konnte nicht ausgegeben werden."), failure);
        }
    }
    if (complete)
        ShowInfoMessage(DeliveredText);
    // The file is in the outbox: the wizard closes even after a later step failed, so that a second
    // attempt does not deliver the letter twice.
    return true;
}

} // namespace mv
