/*
 * Shows the stored patients in the shared list page and narrows the rows by the search text. The
 * constructor sets up the columns and handlers and then calls Initialize, which runs the query,
 * turns the rows into grid records through PatientFields and ListRecords, and focuses the first
 * visible row. Columns and handlers have to be in place before that fill. Later typing reaches the
 * filter handler through the base class, without a new query.
 */
#include "app/PatientListForm.h"

#include "app/FeedbackListForm.h"
#include "app/modData.h"
#include "base/mviDataSet.h"
#include "platform/db/DataSet.h"
#include "platform/grid/GridTableView.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace mv {

namespace {

// The records reach the grid in this sort order, so it also decides which patient gets the first
// focus.
const QString PatientsSQL = QStringLiteral(
    "SELECT PATID, PATGeschlecht, PATVorname, PATNachname, PATSVNR, PATPrivStrasse, PATPrivLand, PATPrivPLZ, "
    "PATPrivOrtsname, PATVersicherung FROM tblPatienten ORDER BY PATSuchname, PATVorname, PATPrivOrtsname");

} // namespace

QString PatientZipCityText(const QString &ACountry, const QString &AZipCode, const QString &ACity)
{
    // The comparison is exact: "AT" counts as another country and gives "AT-1010 Wien", while "A"
    // gives "1010 Wien".
    if (ACountry != QLatin1String("A"))
        return ACountry + QLatin1Char('-') + AZipCode + QLatin1Char(' ') + ACity;
    return AZipCode + QLatin1Char(' ') + ACity;
}

namespace {

// The fields a patient row is read from, looked up once per query rather than once per row.
struct PatientFields {
    // The field pointers are borrowed from ARows and read its current row, so this object must not
    // outlive the dataset.
    explicit PatientFields(db::DataSet &ARows)
        : id(ARows.fieldByName(QStringLiteral("PATID"))),
          firstName(ARows.fieldByName(QStringLiteral("PATVorname"))),
          lastName(ARows.fieldByName(QStringLiteral("PATNachname"))),
          svnr(ARows.fieldByName(QStringLiteral("PATSVNR"))),
          street(ARows.fieldByName(QStringLiteral("PATPrivStrasse"))),
          country(ARows.fieldByName(QStringLiteral("PATPrivLand"))),
          zipCode(ARows.fieldByName(QStringLiteral("PATPrivPLZ"))),
          city(ARows.fieldByName(QStringLiteral("PATPrivOrtsname")))
    {
    }
    std::vector<Variant> record() const
    {
        // The values stand in the order of the columns added in the constructor and of the enum in
        // the header; change all three together. The trim removes the blank left by an empty name
        // part: "" and "Huber" give "Huber".
        return {Variant(static_cast<long long>(id->asLargeInt())),
                Variant((firstName->asString() + QLatin1Char(' ') + lastName->asString()).trimmed()),
                Variant(svnr->asString()), Variant(street->asString()),
                Variant(PatientZipCityText(country->asString(), zipCode->asString(), city->asString()))};
    }
    db::Field *id;
    db::Field *firstName;
    db::Field *lastName;
    db::Field *svnr;
    db::Field *street;
    db::Field *country;
    db::Field *zipCode;
    db::Field *city;
};

} // namespace

TPatientListForm::TPatientListForm(QWidget *AOwner)
    : TSearchListForm(AOwner, {QStringLiteral("PatientListForm"), QStringLiteral("Patienten"),
                               QStringLiteral("Filtern Sie hier Ihre Patienten. Tragen Sie dazu einen "
                                              "Namensteil des Patienten in den Suchbegriff ein."),
                               QStringLiteral("tvPAT"), 2})
{
    tvPAT = grid();
    tvPAT->addColumn(QStringLiteral("DOCID"));
    tvPAT->addColumn(QStringLiteral("Patient"));
    tvPAT->addColumn(QStringLiteral("SVNr"));
    tvPAT->addColumn(QStringLiteral("Straße"));
    tvPAT->addColumn(QStringLiteral("PLZ / Ort"));
    tvPAT->OnFilterRecord = [this](int ARecord) { return tvPATDataControllerFilterRecord(ARecord); };
    tvPAT->OnCanFocusRecord = [this](int ARecord, bool &AAllow) { tvPATCanFocusRecord(ARecord, AAllow); };

    // Takes up the free height, so that the caption stays at the top of the otherwise empty side.
    previewSide()->addStretch(1);

    // A database error leaves the constructor here, so the caller gets no page.
    Initialize();
}

TPatientListForm::~TPatientListForm() = default;

void TPatientListForm::Initialize()
{
    FillGridAndFocusFirst([] {
        // The shared pointer keeps the rows alive until ListRecords has read them to the end.
        const std::shared_ptr<db::DataSet> rows =
            modData->Connection()->PSOpenQueryEx(PatientsSQL, {}, true, false, false);
        return ListRecords<PatientFields>(*rows);
    });
}

bool TPatientListForm::tvPATDataControllerFilterRecord(int ARecordIndex) const
{
    return GridRecordMatches(*tvPAT, ARecordIndex, edtSearch->text());
}

void TPatientListForm::tvPATCanFocusRecord(int, bool &AAllow)
{
    AAllow = true;
}

} // namespace mv
