#include "app/PatientListForm.h"

#include "app/FeedbackListForm.h"
#include "app/modData.h"
#include "base/mviDataSet.h"
#include "forms/mvcSpeedButton.h"
#include "platform/db/DataSet.h"
#include "platform/grid/GridTableView.h"
#include "platform/wizard/WizardControl.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace mv {

namespace {

const QString PatientsSQL = QStringLiteral(
    "SELECT PATID, PATGeschlecht, PATVorname, PATNachname, PATSVNR, PATPrivStrasse, PATPrivLand, PATPrivPLZ, "
    "PATPrivOrtsname, PATVersicherung FROM tblPatienten ORDER BY PATSuchname, PATVorname, PATPrivOrtsname");

} // namespace

QString PatientZipCityText(const QString &ACountry, const QString &AZipCode, const QString &ACity)
{
    if (ACountry != QLatin1String("A"))
        return ACountry + QLatin1Char('-') + AZipCode + QLatin1Char(' ') + ACity;
    return AZipCode + QLatin1Char(' ') + ACity;
}

TPatientListForm::TPatientListForm(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("PatientListForm"));
    setWindowTitle(QStringLiteral("Patienten"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WizardControl1 = new WizardControl(this);
    WizardControl1->setObjectName(QStringLiteral("WizardControl1"));
    WizardControl1->setPageTitle(QStringLiteral("Patienten"));
    WizardControl1->setPageDescription(
        QStringLiteral("Filtern Sie hier Ihre Patienten. Tragen Sie dazu einen Namensteil des Patienten in "
                       "den Suchbegriff ein."));
    WizardControl1->OnButtonClick = [this](WizardButtonKind AKind, bool &AHandled) {
        WizardControlButtonClick(AKind, AHandled);
    };
    layout->addWidget(WizardControl1);

    auto *pageLayout = new QHBoxLayout(WizardControl1->page());
    auto *gridSide = new QVBoxLayout;
    lblGrid = new TmvCaptionLabel(WizardControl1->page());
    lblGrid->setObjectName(QStringLiteral("lblGrid"));
    lblGrid->SetCaption(QStringLiteral("Patienten"));
    gridSide->addWidget(lblGrid);
    tvPAT = new GridTableView(WizardControl1->page());
    tvPAT->setObjectName(QStringLiteral("tvPAT"));
    tvPAT->addColumn(QStringLiteral("DOCID"));
    tvPAT->addColumn(QStringLiteral("Patient"));
    tvPAT->addColumn(QStringLiteral("SVNr"));
    tvPAT->addColumn(QStringLiteral("Straße"));
    tvPAT->addColumn(QStringLiteral("PLZ / Ort"));
    tvPAT->OnFilterRecord = [this](int ARecord) { return tvPATDataControllerFilterRecord(ARecord); };
    tvPAT->OnCanFocusRecord = [this](int ARecord, bool &AAllow) { tvPATCanFocusRecord(ARecord, AAllow); };
    gridSide->addWidget(tvPAT, 1);
    edtSearch = new QLineEdit(WizardControl1->page());
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("Suchbegriff"));
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { edtSearchPropertiesChange(); });
    gridSide->addWidget(edtSearch);
    pageLayout->addLayout(gridSide, 2);

    auto *previewSide = new QVBoxLayout;
    lblPreview = new TmvCaptionLabel(WizardControl1->page());
    lblPreview->setObjectName(QStringLiteral("lblPreview"));
    lblPreview->SetCaption(QStringLiteral("Vorschau"));
    previewSide->addWidget(lblPreview);
    previewSide->addStretch(1);
    pageLayout->addLayout(previewSide, 1);

    timSearchWait = new QTimer(this);
    timSearchWait->setObjectName(QStringLiteral("timSearchWait"));
    timSearchWait->setInterval(150);
    timSearchWait->setSingleShot(true);
    connect(timSearchWait, &QTimer::timeout, this, [this] { timSearchWaitTimer(); });

    Initialize();
}

TPatientListForm::~TPatientListForm() = default;

void TPatientListForm::Initialize()
{
    FLoading = true;
    try {
        const std::shared_ptr<db::DataSet> rows =
            modData->Connection()->PSOpenQueryEx(PatientsSQL, {}, true, false, false);
        std::vector<std::vector<Variant>> records;
        if (!rows->eof()) {
            // Looked up once: a name lookup per row and field would cost more than reading the rows.
            const auto field = [&rows](const char *AField) {
                return rows->fieldByName(QLatin1String(AField));
            };
            db::Field *id = field("PATID");
            db::Field *firstName = field("PATVorname");
            db::Field *lastName = field("PATNachname");
            db::Field *svnr = field("PATSVNR");
            db::Field *street = field("PATPrivStrasse");
            db::Field *country = field("PATPrivLand");
            db::Field *zipCode = field("PATPrivPLZ");
            db::Field *city = field("PATPrivOrtsname");
            while (!rows->eof()) {
                records.push_back(
                    {Variant(static_cast<long long>(id->asLargeInt())),
                     Variant((firstName->asString() + QLatin1Char(' ') + lastName->asString()).trimmed()),
                     Variant(svnr->asString()), Variant(street->asString()),
                     Variant(
                         PatientZipCityText(country->asString(), zipCode->asString(), city->asString()))});
                rows->next();
            }
        }
        tvPAT->setRecords(records);
    } catch (...) {
        FLoading = false;
        throw;
    }
    FLoading = false;
    const std::vector<int> visible = tvPAT->visibleRecords();
    if (!visible.empty())
        tvPAT->focusRecord(visible.front());
}

void TPatientListForm::edtSearchPropertiesChange()
{
    timSearchWait->stop();
    if (edtSearch->text().isEmpty())
        tvPAT->refilter();
    else
        timSearchWait->start();
}

void TPatientListForm::timSearchWaitTimer()
{
    timSearchWait->stop();
    tvPAT->refilter();
}

bool TPatientListForm::tvPATDataControllerFilterRecord(int ARecordIndex) const
{
    return GridRecordMatches(*tvPAT, ARecordIndex, edtSearch->text());
}

void TPatientListForm::tvPATCanFocusRecord(int, bool &AAllow)
{
    AAllow = true;
}

void TPatientListForm::WizardControlButtonClick(WizardButtonKind AKind, bool &AHandled)
{
    if (AKind == WizardButtonKind::Cancel || AKind == WizardButtonKind::Finish) {
        AHandled = true;
        close();
    }
}

} // namespace mv
