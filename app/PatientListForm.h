#pragma once
// The patient list: every stored patient (rows marked deleted left out), filtered while the user types.
// The main window creates the page anew each time and pushes it; the page frees itself when it closes.
//
// User-interface thread only.
#include "app/SearchListForm.h"

#include <QString>

namespace mv {

class GridTableView;

// The "PLZ / Ort" text of a patient: postal code, blank and place; for any country other than "A" the
// country and "-" in front ("D-1234 Wien").
QString PatientZipCityText(const QString &ACountry, const QString &AZipCode, const QString &ACity);

class TPatientListForm : public TSearchListForm {
    Q_OBJECT

public:
    // Builds the page and fills the grid once.
    explicit TPatientListForm(QWidget *AOwner = nullptr);
    ~TPatientListForm() override;

    // Fills the grid from the database and focuses the first row. Database errors reach the caller.
    void Initialize();

    bool tvPATDataControllerFilterRecord(int ARecordIndex) const;
    // The patient list has no preview: focusing a row shows nothing.
    void tvPATCanFocusRecord(int ARecordIndex, bool &AAllow);

    // ---- Components (the rest in TSearchListForm)
    GridTableView *tvPAT = nullptr;

    enum { colDOCID, colPatient, colSVNr, colStrasse, colPLZOrt };
};

} // namespace mv
