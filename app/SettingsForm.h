#pragma once
// The settings page "Einstellungen": the practice's therapists and the three program settings (the export
// folder of the mailbox software, an optional executable and the DOCX template), the sample template and
// the update check.
//
// The therapists are rows of tblTherapeuten, edited one entry at a time; the settings are the settings
// record "DAME"/"SYSTEM" with the keys ExportFolder, Executable and DOCXTemplate. Nothing is written before
// the page is finished; cancelling leaves the database as it was.
//
// The page exists once (SettingsForm()); it frees itself when it closes. User-interface thread only.
#include "base/mvuNamedValues.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mv {

class TmvCaptionLabel;
class WizardControl;
enum class WizardButtonKind;

// The update check the page offers; answers whether an update can be installed.
using TCheckUpdateEvent = std::function<bool()>;

class TSettingsForm : public QWidget {
    Q_OBJECT

public:
    explicit TSettingsForm(QWidget *AOwner = nullptr);
    ~TSettingsForm() override;

    // The therapists (rows marked deleted left out, ordered by name; one empty entry when there is none)
    // and the settings record into the page.
    void LoadPreferences();
    // Stores the therapists and the settings, then closes the page. Refused (the page shows the entry and
    // says why) while an entry lacks its name: a stored therapist would be saved nameless, a new one with
    // other values would be lost. Everything is saved in one transaction: when a row cannot be written (a
    // database error, an insert that stores no row, an update whose row is gone) nothing is saved, the
    // reason is shown and the page stays open.
    void SaveAndClose();
    // Finish saves and closes, cancel closes without saving, the other buttons do nothing.
    void actButtonClick(WizardButtonKind AKind, bool &AHandled);

    // ---- Therapist entries
    void StoreTherapistEdits(int i);
    void LoadTherapistEdits(int i);
    // In range, and a TPTID other than 0 or a non-empty name.
    bool IsTherapistValid(int i) const;
    // An entry that holds something (a TPTID other than 0, or any value typed) but whose name fails the
    // name edit's validation; Finish is disabled while the shown entry is one. A wholly empty entry is no
    // therapist and is skipped on saving.
    bool IsTherapistNameMissing(int i) const;
    void UpdateButtons();
    void edtTPTZusatzText1PropertiesEditValueChanged();
    void cmdNextClick();
    void cmdPrevClick();
    void cmdRemoveClick();
    const std::vector<std::shared_ptr<ImvNamedValues>> &Therapists() const { return FTPTs; }
    int TherapistIndex() const { return FTPTIndex; }

    // The validation of the required name: "Der Wert darf nicht leer bleiben." for a text that is empty
    // after trimming.
    static bool EmptyValidate(const QString &AText, QString &AErrorText);

    // ---- Settings
    void edtExportFolderPropertiesButtonClick();
    void edtExecutablePropertiesButtonClick();
    void edtDOCXTemplatePropertiesButtonClick();
    // Saves the built-in template as a file chosen in the save dialog, puts its name into an empty template
    // edit and opens it when chkAutoOpen is checked. A file that cannot be written is reported.
    void cmdSaveTemplateClick();
    void cmdCheckUpdateClick();

    TCheckUpdateEvent FOnCheckUpdate;

    // The dialogs, replaceable (tests). Each answers the chosen path, or an empty text when the dialog was
    // cancelled.
    // A folder that exists.
    std::function<QString(QWidget *AParent, const QString &ACurrent)> SelectFolderDialog;
    // An existing file; AFilters are name filters ("Ausführbare Dateien (*.exe)"), ADefaultSuffix without
    // point.
    std::function<QString(QWidget *AParent, const QString &ACurrent, const QStringList &AFilters,
                          const QString &ADefaultSuffix)>
        OpenFileDialog;
    // A file to write, asking before an existing one is replaced.
    std::function<QString(QWidget *AParent, const QStringList &AFilters, const QString &ADefaultSuffix)>
        SaveFileDialog;

    // ---- Components
    WizardControl *WizardControl1 = nullptr;
    TmvCaptionLabel *lblTherapists = nullptr;
    QLineEdit *edtTPTZusatzText1 = nullptr;
    QLineEdit *edtTPTZusatzText2 = nullptr;
    QLineEdit *edtTPTDaMeFachgebiet = nullptr;
    QLineEdit *edtTPTDaMeCode = nullptr;
    QToolButton *cmdPrev = nullptr;
    QToolButton *cmdNext = nullptr;
    QToolButton *cmdRemove = nullptr;
    TmvCaptionLabel *lblDaMe = nullptr;
    QLineEdit *edtExportFolder = nullptr;
    QLineEdit *edtExecutable = nullptr;
    QLineEdit *edtDOCXTemplate = nullptr;
    TmvCaptionLabel *lblTemplate = nullptr;
    QPushButton *cmdSaveTemplate = nullptr;
    QCheckBox *chkAutoOpen = nullptr;
    QLabel *lblTemplateNote = nullptr;
    TmvCaptionLabel *lblUpdate = nullptr;
    QPushButton *cmdCheckUpdate = nullptr;

protected:
    // Closing forgets the single instance at once; the page is freed afterwards.
    void closeEvent(QCloseEvent *AEvent) override;

private:
    QLineEdit *NewEdit(const QString &AName, const QString &ATextHint);
    QLineEdit *NewButtonEdit(const QString &AName, const QString &ATextHint,
                             void (TSettingsForm::*AHandler)());
    void ShowTherapist(int i);

    std::vector<std::shared_ptr<ImvNamedValues>> FTPTs;
    int FTPTIndex = 0;
};

// The one settings page, created without owner on first use; every request binds the update check and
// loads the preferences again.
TSettingsForm *SettingsForm(const TCheckUpdateEvent &ACheckUpdate);
// The page when it exists, without creating it.
TSettingsForm *SettingsFormInstance();

// Module start and end: forget the page.
void startSettingsForm();
void finishSettingsForm();

} // namespace mv
