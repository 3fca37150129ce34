/*
 * Edits the therapists, the export folder, the executable and the document template, and stores
 * them together. SettingsForm creates or reuses the single page and calls LoadPreferences, which
 * reads the rows into the list FTPTs; the four therapist edits show the entry at FTPTIndex. Moving
 * between entries first stores the edits into the list, and nothing reaches the database until
 * SaveAndClose writes list and settings in one transaction. FTPTIndex has to be set before an
 * entry is shown, because a change of the name edit is written to the entry at that index.
 */
#include "app/SettingsForm.h"

#include "app/modData.h"
#include "base/mviDataSet.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuMessages.h"
#include "base/mvuShellUtils.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcSpeedButton.h"
#include "platform/EditControls.h"
#include "platform/ShellExecute.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "platform/wizard/WizardControl.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace mv {

namespace {

// Becomes null by itself when the page is destroyed by someone else, for example with its parent
// window.
QPointer<TSettingsForm> GSettingsForm;

// A therapist row that the database did not store, without a database error.
MV_DECLARE_EXCEPTION(ETherapistNotStored, Exception)

const QString SettingsCode = QStringLiteral("DAME");
// Together with SettingsCode this is the key for both reading and writing the settings. If the two
// sides used different pairs, saved values would not be found again.
const QString SettingsUser = QStringLiteral("SYSTEM");
// The order is fixed: 0 name, 1 job title, 2 specialty, 3 mailbox code. The edits and the value
// lists below are matched to these names by index.
const QStringList TherapistFields = {QStringLiteral("TPTZusatzText1"), QStringLiteral("TPTZusatzText2"),
                                     QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("TPTDaMeCode")};
// A path in Qt's resource system, so the sample is read from the program itself and not from a
// file on disk.
const QString TemplateResource = QStringLiteral(":/resources/feedback.docx");

// Qt reads the patterns in the parentheses of a name filter separated by blanks, not by ";".
QStringList qtNameFilters(const QStringList &AFilters)
{
    QStringList filters;
    for (QString filter : AFilters) {
        // Only the part from the last parenthesis on is changed: "Commandezeilen Dateien
        // (*.bat;*.cmd)" becomes "Commandezeilen Dateien (*.bat *.cmd)". A semicolon in the
        // description stays, and a filter without parentheses passes unchanged.
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        if (open >= 0)
            filter.replace(open, filter.size() - open,
                           filter.mid(open).replace(QLatin1Char(';'), QLatin1Char(' ')));
        filters << filter;
    }
    return filters;
}

// Returns an empty text when the user cancels; the caller then keeps its old folder.
QString defaultSelectFolder(QWidget *AParent, const QString &ACurrent)
{
    return QFileDialog::getExistingDirectory(AParent, QStringLiteral("Ausgangsverzeichnis"), ACurrent,
                                             QFileDialog::ShowDirsOnly);
}

QString defaultOpenFile(QWidget *AParent, const QString &ACurrent, const QStringList &AFilters,
                        const QString &ADefaultSuffix)
{
    QFileDialog dialog(AParent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(qtNameFilters(AFilters));
    dialog.setDefaultSuffix(ADefaultSuffix);
    // Selecting the present file also opens the dialog in that file's folder.
    if (!ACurrent.isEmpty())
        dialog.selectFile(ACurrent);
    // Cancelling gives an empty text, which the callers take as "leave the field alone".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString defaultSaveFile(QWidget *AParent, const QStringList &AFilters, const QString &ADefaultSuffix)
{
    QFileDialog dialog(AParent);
    // The user's documents, not the folder the program happened to be started in.
    const QString documents = GetFolderByKind(FolderKindDocuments, QString(), false);
    // If the documents folder does not exist, the dialog chooses its own starting folder.
    if (DirectoryExists(documents))
        dialog.setDirectory(documents);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, unlike the dialog for opening.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(qtNameFilters(AFilters));
    // Completes a name typed without an extension: "Vorlage" becomes "Vorlage.docx".
    dialog.setDefaultSuffix(ADefaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

const QStringList DocxFilters = {QStringLiteral("Open XML Word Dokumente (*.docx)"),
                                 QStringLiteral("Alle Dateien (*.*)")};

} // namespace

TSettingsForm::TSettingsForm(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The button handlers call the dialogs through these members, so that other functions can be
    // put in their place.
    SelectFolderDialog = defaultSelectFolder;
    OpenFileDialog = defaultOpenFile;
    SaveFileDialog = defaultSaveFile;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WizardControl1 = new WizardControl(this);
    WizardControl1->setObjectName(QStringLiteral("WizardControl1"));
    WizardControl1->setPageTitle(QStringLiteral("Einstellungen"));
    WizardControl1->setPageDescription(
        QStringLiteral("Ändern Sie hier die Einstellungen für den Export / Versand der Dokumente."));
    WizardControl1->OnButtonClick = [this](WizardButtonKind AKind, bool &AHandled) {
        actButtonClick(AKind, AHandled);
    };
    layout->addWidget(WizardControl1);

    QWidget *page = WizardControl1->page();
    auto *pageLayout = new QVBoxLayout(page);
    // Creates a section heading and appends it to the page at once, so the order of the calls is
    // the order on the page.
    auto newCaption = [page, pageLayout](const QString &AName, const QString &ACaption) {
        auto *label = new TmvCaptionLabel(page);
        label->setObjectName(AName);
        label->SetCaption(ACaption);
        label->SetRelativeFontSize(130);
        pageLayout->addWidget(label);
        return label;
    };

    // Therapists.
    lblTherapists = newCaption(QStringLiteral("lblTherapists"), QStringLiteral("Therapeut(en)"));
    auto *therapists = new QGridLayout;
    edtTPTZusatzText1 = NewEdit(QStringLiteral("edtTPTZusatzText1"), QStringLiteral("Name Therapeut(in)"));
    edtTPTZusatzText2 =
        NewEdit(QStringLiteral("edtTPTZusatzText2"), QStringLiteral("Berufsbezeichnung Therapeut(in)"));
    edtTPTDaMeFachgebiet =
        NewEdit(QStringLiteral("edtTPTDaMeFachgebiet"), QStringLiteral("Fachgebiet Therapeut (63)"));
    edtTPTDaMeCode =
        NewEdit(QStringLiteral("edtTPTDaMeCode"), QStringLiteral("Mailbox Therapeut (METHERPY)"));
    // IsTherapistNameMissing calls the same function directly, so the edit and the Finish button
    // follow one rule.
    setEditValidationHandler(edtTPTZusatzText1, EmptyValidate);
    // The name is the one edit that is written to its list entry while typing; the other three get
    // there through StoreTherapistEdits.
    connect(edtTPTZusatzText1, &QLineEdit::textChanged, this,
            [this] { edtTPTZusatzText1PropertiesEditValueChanged(); });
    // A value typed into a new entry makes it a therapist that needs a name: Finish follows at once.
    for (QLineEdit *edit : {edtTPTZusatzText2, edtTPTDaMeFachgebiet, edtTPTDaMeCode})
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    therapists->addWidget(edtTPTZusatzText1, 0, 0);
    therapists->addWidget(edtTPTZusatzText2, 0, 1);
    therapists->addWidget(edtTPTDaMeFachgebiet, 1, 0);
    therapists->addWidget(edtTPTDaMeCode, 1, 1);
    auto *therapistButtons = new QHBoxLayout;
    // Takes the handler as a member pointer, so that one connection serves all three buttons. They
    // start disabled and are first enabled by UpdateButtons, once LoadPreferences has filled the
    // list.
    auto newToolButton = [this, page](const QString &AName, QStyle::StandardPixmap AIcon,
                                      const QString &AHint, void (TSettingsForm::*AHandler)()) {
        auto *button = new QToolButton(page);
        button->setObjectName(AName);
        button->setAutoRaise(true);
        button->setIcon(style()->standardIcon(AIcon));
        button->setToolTip(AHint);
        button->setEnabled(false);
        connect(button, &QToolButton::clicked, this, [this, AHandler] { (this->*AHandler)(); });
        return button;
    };
    cmdPrev = newToolButton(QStringLiteral("cmdPrev"), QStyle::SP_ArrowLeft,
                            QStringLiteral("Vorheriger Therapeut"), &TSettingsForm::cmdPrevClick);
    cmdNext = newToolButton(QStringLiteral("cmdNext"), QStyle::SP_ArrowRight,
                            QStringLiteral("Nächster Therapeut"), &TSettingsForm::cmdNextClick);
    cmdRemove = newToolButton(QStringLiteral("cmdRemove"), QStyle::SP_TrashIcon,
                              QStringLiteral("Therapeut entfernen"), &TSettingsForm::cmdRemoveClick);
    therapistButtons->addWidget(cmdPrev);
    therapistButtons->addWidget(cmdNext);
    therapistButtons->addWidget(cmdRemove);
    therapistButtons->addStretch(1);
    // Row 2, across both columns of edits.
    therapists->addLayout(therapistButtons, 2, 0, 1, 2);
    pageLayout->addLayout(therapists);

    // Export folder and executable.
    lblDaMe = newCaption(QStringLiteral("lblDaMe"), QStringLiteral("DaMe / MedicalNet"));
    edtExportFolder = NewButtonEdit(QStringLiteral("edtExportFolder"), QStringLiteral("Ausgangsverzeichnis"),
                                    &TSettingsForm::edtExportFolderPropertiesButtonClick);
    edtExecutable =
        NewButtonEdit(QStringLiteral("edtExecutable"), QStringLiteral("Ausführbare Datei (optional)"),
                      &TSettingsForm::edtExecutablePropertiesButtonClick);
    pageLayout->addWidget(edtExportFolder);
    pageLayout->addWidget(edtExecutable);

    // Template.
    lblTemplate = newCaption(QStringLiteral("lblTemplate"), QStringLiteral("Vorlage für die Rückmeldung"));
    edtDOCXTemplate =
        NewButtonEdit(QStringLiteral("edtDOCXTemplate"), QStringLiteral("Rückmeldebogen Vorlage"),
                      &TSettingsForm::edtDOCXTemplatePropertiesButtonClick);
    pageLayout->addWidget(edtDOCXTemplate);
    auto *templateTools = new QHBoxLayout;
    cmdSaveTemplate = new QPushButton(QStringLiteral("Musterdokument speichern ..."), page);
    cmdSaveTemplate->setObjectName(QStringLiteral("cmdSaveTemplate"));
    connect(cmdSaveTemplate, &QPushButton::clicked, this, [this] { cmdSaveTemplateClick(); });
    chkAutoOpen = new QCheckBox(QStringLiteral("Dokument nach dem Speichern öffnen"), page);
    chkAutoOpen->setObjectName(QStringLiteral("chkAutoOpen"));
    // The choice is not among the saved settings, so a newly created page starts with it ticked.
    chkAutoOpen->setChecked(true);
    templateTools->addWidget(cmdSaveTemplate);
    templateTools->addWidget(chkAutoOpen);
    templateTools->addStretch(1);
    pageLayout->addLayout(templateTools);
    lblTemplateNote = new QLabel(page);
    lblTemplateNote->setObjectName(QStringLiteral("lblTemplateNote"));
    // Set explicitly because the note contains HTML markup and entities.
    lblTemplateNote->setTextFormat(Qt::RichText);
    lblTemplateNote->setWordWrap(true);
    lblTemplateNote->setText(QStringLiteral(
        "<b>Hinweise zur Verwendung der Vorlage:</b><br/>"
        "Um eine eigene Vorlage zu erstellen, führen Sie bitte folgende Schritte aus:"
        "<ol><li>Speichern Sie das Musterdokument</li>"
        "<li>Öffnen Sie das erstellte Dokument und passen es an</li>"
        "<li>Tragen Sie das angepasste Dokument bei &quot;Rückmeldebogen Vorlage&quot; ein</li></ol>"));
    pageLayout->addWidget(lblTemplateNote);

    // Update.
    lblUpdate = newCaption(QStringLiteral("lblUpdate"), QStringLiteral("Software aktualisieren"));
    cmdCheckUpdate = new QPushButton(QStringLiteral("Auf Programmupdate prüfen"), page);
    cmdCheckUpdate->setObjectName(QStringLiteral("cmdCheckUpdate"));
    connect(cmdCheckUpdate, &QPushButton::clicked, this, [this] { cmdCheckUpdateClick(); });
    auto *updateRow = new QHBoxLayout;
    updateRow->addWidget(cmdCheckUpdate);
    updateRow->addStretch(1);
    pageLayout->addLayout(updateRow);
    pageLayout->addStretch(1);
}

TSettingsForm::~TSettingsForm() = default;

QLineEdit *TSettingsForm::NewEdit(const QString &AName, const QString &ATextHint)
{
    auto *edit = new QLineEdit(WizardControl1->page());
    edit->setObjectName(AName);
    edit->setPlaceholderText(ATextHint);
    // The placeholder disappears as soon as the edit holds text; the tooltip keeps the hint
    // available.
    edit->setToolTip(ATextHint);
    return edit;
}

QLineEdit *TSettingsForm::NewButtonEdit(const QString &AName, const QString &ATextHint,
                                        void (TSettingsForm::*AHandler)())
{
    QLineEdit *edit = NewEdit(AName, ATextHint);
    // The icon sits inside the edit at its right end and calls the handler passed in, which opens
    // the matching dialog.
    QAction *button =
        edit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    // For example "edtExportFolderButton".
    button->setObjectName(AName + QStringLiteral("Button"));
    button->setToolTip(QStringLiteral("Auswählen ..."));
    connect(button, &QAction::triggered, this, [this, AHandler] { (this->*AHandler)(); });
    return edit;
}

bool TSettingsForm::EmptyValidate(const QString &AText, QString &AErrorText)
{
    // Blanks alone count as empty. On success AErrorText is left untouched.
    if (AText.trimmed().isEmpty()) {
        AErrorText = QStringLiteral("Der Wert darf nicht leer bleiben.");
        return false;
    }
    return true;
}

// Replaces everything on the page with the stored state, so unsaved input on a reused page is
// lost. Database errors are not caught here and reach the caller of SettingsForm.
void TSettingsForm::LoadPreferences()
{
    const std::shared_ptr<ImvDBConnection> connection = modData->Connection();
    TmvNamedValuesList rows = QueryRowsAsNamedValuesList(
        connection.get(), QStringLiteral("SELECT * FROM tblTherapeuten ORDER BY TPTZusatzText1"), {}, true,
        false);
    FTPTs.assign(rows.begin(), rows.end());
    // With no stored therapist the list gets one blank entry. There is then always an entry for
    // index 0, and the user can type straight away.
    if (FTPTs.empty())
        FTPTs.push_back(std::make_shared<TmvNamedValues>());
    // Must be reset before ShowTherapist: a reused page may still stand on a later entry, and the
    // name edit would write the first name there.
    FTPTIndex = 0;
    // A name longer than its column could not be stored: it cannot be typed.
    if (TmvTableInfo *info = GetTableInfo(connection.get(), QStringLiteral("tblTherapeuten"))) {
        const QList<QLineEdit *> edits = {edtTPTZusatzText1, edtTPTZusatzText2, edtTPTDaMeFachgebiet,
                                          edtTPTDaMeCode};
        for (int i = 0; i < edits.size(); ++i)
            if (TmvFieldInfo *field = info->FindField(TherapistFields[i]); field && field->Size() > 0)
                edits[i]->setMaxLength(field->Size());
    }
    ShowTherapist(0);
    UpdateButtons();

    const std::shared_ptr<TmvNamedValues> config =
        ReadSysConfigValues(connection.get(), SettingsCode, SettingsUser);
    edtExportFolder->setText(config->GetAsString(QStringLiteral("ExportFolder")));
    edtExecutable->setText(config->GetAsString(QStringLiteral("Executable")));
    edtDOCXTemplate->setText(config->GetAsString(QStringLiteral("DOCXTemplate")));
}

void TSettingsForm::StoreTherapistEdits(int i)
{
    // An index outside the list is ignored, so callers may pass FTPTIndex unchecked.
    if (i < 0 || i >= int(FTPTs.size()))
        return;
    const std::shared_ptr<ImvNamedValues> &entry = FTPTs[size_t(i)];
    // Values are stored as typed; the trimming of the mailbox code happens when saving.
    entry->SetValueAsString(TherapistFields[0], edtTPTZusatzText1->text());
    entry->SetValueAsString(TherapistFields[1], edtTPTZusatzText2->text());
    entry->SetValueAsString(TherapistFields[2], edtTPTDaMeFachgebiet->text());
    entry->SetValueAsString(TherapistFields[3], edtTPTDaMeCode->text());
}

// Expects FTPTIndex to be i already, since setting the name edit writes to the entry at FTPTIndex.
void TSettingsForm::LoadTherapistEdits(int i)
{
    if (i < 0 || i >= int(FTPTs.size()))
        return;
    // Copied first: setting the name edit writes the name back into the shown entry.
    const std::shared_ptr<ImvNamedValues> entry = FTPTs[size_t(i)];
    const QString name = entry->GetAsString(TherapistFields[0]);
    const QString title = entry->GetAsString(TherapistFields[1]);
    const QString field = entry->GetAsString(TherapistFields[2]);
    const QString code = entry->GetAsString(TherapistFields[3]);
    // These calls run UpdateButtons while the edits still hold a mix of two entries. The callers
    // therefore update the buttons again afterwards.
    edtTPTZusatzText1->setText(name);
    edtTPTZusatzText2->setText(title);
    edtTPTDaMeFachgebiet->setText(field);
    edtTPTDaMeCode->setText(code);
}

void TSettingsForm::ShowTherapist(int i)
{
    LoadTherapistEdits(i);
}

// An entry counts as a therapist when it has a database ID or a name. It may read the list instead
// of the edits, because the name is written there while typing. A blank new entry gives false, and
// the same entry with "Huber" typed gives true.
bool TSettingsForm::IsTherapistValid(int i) const
{
    if (i < 0 || i >= int(FTPTs.size()))
        return false;
    const std::shared_ptr<ImvNamedValues> &entry = FTPTs[size_t(i)];
    return entry->GetAsIdentifier(QStringLiteral("TPTID")) != 0 ||
           !entry->GetAsString(TherapistFields[0]).isEmpty();
}

// Tells an incomplete entry from an unused one. A new entry with just a mailbox code lacks its
// name, and so does a stored therapist whose name was cleared; a new entry with nothing in it does
// not, and saving skips it.
bool TSettingsForm::IsTherapistNameMissing(int i) const
{
    if (i < 0 || i >= int(FTPTs.size()))
        return false;
    const std::shared_ptr<ImvNamedValues> &entry = FTPTs[size_t(i)];
    // The shown entry is what its edits hold, stored or not yet.
    const QLineEdit *edits[] = {edtTPTZusatzText1, edtTPTZusatzText2, edtTPTDaMeFachgebiet, edtTPTDaMeCode};
    // For the shown entry the edits count, because three of them reach the list only when the user
    // moves on or saves.
    const auto value = [this, i, &entry, &edits](int AField) {
        return i == FTPTIndex ? edits[AField]->text() : entry->GetAsString(TherapistFields[AField]);
    };
    QString error;
    if (EmptyValidate(value(0), error))
        return false;
    return entry->GetAsIdentifier(QStringLiteral("TPTID")) != 0 || !value(1).trimmed().isEmpty() ||
           !value(2).trimmed().isEmpty() || !value(3).trimmed().isEmpty();
}

void TSettingsForm::UpdateButtons()
{
    const int count = int(FTPTs.size());
    cmdPrev->setEnabled(FTPTIndex > 0);
    // On the last entry Next appends a new one, which is allowed only when this one is a
    // therapist. With three entries, index 1 can always go on, and index 2 only with a name or an
    // ID.
    cmdNext->setEnabled(FTPTIndex < count - 1 || IsTherapistValid(FTPTIndex));
    cmdRemove->setEnabled(count > 1);
    // Looks at the shown entry alone; SaveAndClose checks the whole list.
    WizardControl1->setButtonEnabled(WizardButtonKind::Finish, !IsTherapistNameMissing(FTPTIndex));
}

void TSettingsForm::edtTPTZusatzText1PropertiesEditValueChanged()
{
    // Changes are ignored while the index has no entry, as before the list is filled.
    if (FTPTIndex >= 0 && FTPTIndex < int(FTPTs.size()))
        FTPTs[size_t(FTPTIndex)]->SetValueAsString(TherapistFields[0], edtTPTZusatzText1->text());
    UpdateButtons();
}

void TSettingsForm::cmdNextClick()
{
    // Asked only while there is a single entry, so a practice with several therapists is not asked
    // at each step.
    if (FTPTs.size() == 1) {
        const int answer = ButtonMessageDialog(
            QStringLiteral("Weiterer Therapeut"),
            QStringLiteral("Möchten Sie mehr als einen Therapeuten einrichten?"), QString(), {}, mdtQuestion,
            {QStringLiteral("Ja, ich benötige weitere Therapeuten"),
             QStringLiteral("Ups nein, ich brauche keine weiteren Therapeuten")});
        // Only the first button goes on; the second one and the close box keep the single entry.
        if (answer != 1)
            return;
    }
    // Has to come before the index moves, or the three edits that are not written while typing
    // would lose their input.
    StoreTherapistEdits(FTPTIndex);
    // From one named entry at index 0 the list grows to two, and the step below moves to index 1.
    // A last entry without ID and name adds nothing, so blank entries do not pile up.
    if (FTPTIndex == int(FTPTs.size()) - 1 && IsTherapistValid(FTPTIndex))
        FTPTs.push_back(std::make_shared<TmvNamedValues>());
    if (FTPTIndex < int(FTPTs.size()) - 1) {
        ++FTPTIndex;
        ShowTherapist(FTPTIndex);
    }
    UpdateButtons();
}

void TSettingsForm::cmdPrevClick()
{
    // A blank new entry stays in the list when the user goes back; saving skips it.
    StoreTherapistEdits(FTPTIndex);
    if (FTPTIndex > 0) {
        --FTPTIndex;
        ShowTherapist(FTPTIndex);
    }
    UpdateButtons();
}

void TSettingsForm::cmdRemoveClick()
{
    // The page always keeps one entry to edit.
    if (FTPTs.size() <= 1 || FTPTIndex < 0 || FTPTIndex >= int(FTPTs.size()))
        return;
    // The edits are not stored first, as their entry is being dropped. The database row goes only
    // when the page is saved, so Cancel keeps the therapist.
    FTPTs.erase(FTPTs.begin() + FTPTIndex);
    // Removing index 2 of three entries moves to index 1. Removing index 1 keeps the index, which
    // now shows the entry that followed.
    if (FTPTIndex >= int(FTPTs.size()))
        FTPTIndex = int(FTPTs.size()) - 1;
    ShowTherapist(FTPTIndex);
    UpdateButtons();
}

// Checks the names, asks whether the database can be written, then stores therapists and settings
// in one transaction. The page closes only after the commit; each earlier way out leaves it open
// with the input intact, unless it was closed meanwhile.
void TSettingsForm::SaveAndClose()
{
    // Brings the shown entry up to date, since the writing below reads the list and not the edits.
    StoreTherapistEdits(FTPTIndex);
    for (int i = 0; i < int(FTPTs.size()); ++i) {
        if (!IsTherapistNameMissing(i))
            continue;
        // Moves to the first entry without a name, so that the message refers to what the user
        // sees. The index is set before the entry is shown.
        FTPTIndex = i;
        ShowTherapist(i);
        UpdateButtons();
        validateEdit(edtTPTZusatzText1);
        edtTPTZusatzText1->setFocus();
        ShowErrorMessage(QStringLiteral("Der Name des Therapeuten darf nicht leer bleiben."));
        return;
    }
    // The page may be closed with the main window while the save waits for the database check.
    const QPointer<TSettingsForm> self(this);
    // The order matters: self is tested after the call, during which the page may have been
    // deleted. If so, no member may be touched any more.
    if (!modData->ConfirmWritable() || !self)
        return;
    // The IDs given to new entries by this attempt: a failed attempt stores nothing, so they go again.
    std::vector<std::shared_ptr<ImvNamedValues>> inserted;
    // Declared outside the try block, because the handler needs it for the rollback.
    std::shared_ptr<ImvDBConnection> connection;
    bool started = false;
    try {
        connection = modData->Connection();
        ImvDBConnection *conn = connection.get();
        conn->PSStartTransaction();
        // Set only after the start succeeded; a start that throws has nothing to roll back.
        started = true;

        // Begins with every stored ID and loses those that are still on the page; the rest is
        // deleted. With 3, 5 and 8 stored and 3 and 8 on the page, 5 is deleted. It is read before
        // the inserts, so new rows are not in it.
        std::set<int64_t> storedIDs;
        conn->PSForEachRecordEx(
            QStringLiteral("SELECT TPTID FROM tblTherapeuten"),
            [&storedIDs](db::DataSet &ADataSet, int) {
                storedIDs.insert(ADataSet.fieldByName(QStringLiteral("TPTID"))->asLargeInt());
            },
            {}, true, false, false);

        for (const std::shared_ptr<ImvNamedValues> &entry : FTPTs) {
            const QString name = entry->GetAsString(TherapistFields[0]);
            // The mailbox code as the result file's header carries it, and as the wizard stores it.
            const std::vector<Variant> values = {Variant(name),
                                                 Variant(entry->GetAsString(TherapistFields[1])),
                                                 Variant(entry->GetAsString(TherapistFields[2])),
                                                 Variant(Trim(entry->GetAsString(TherapistFields[3])))};
            // An ID of 0 marks an entry that has no row yet: it is inserted, the others are
            // updated.
            const int64_t id = entry->GetAsIdentifier(QStringLiteral("TPTID"));
            if (id == 0) {
                // The name check above has passed, so an entry without ID and name holds no other
                // value that could be lost.
                if (name.trimmed().isEmpty())
                    continue; // a wholly empty entry
                const int64_t newID =
                    InsertRecord(conn, QStringLiteral("tblTherapeuten"), TherapistFields, values);
                // Thrown and not shown here, so that the handler below rolls back the rows already
                // written.
                if (newID == 0)
                    throw ETherapistNotStored(
                        Format(QStringLiteral("Der Therapeut \"%s\" konnte nicht angelegt werden: die "
                                              "Datenbank hat keine Zeile gespeichert."),
                               {name}));
                entry->SetValueAsIdentifier(QStringLiteral("TPTID"), newID);
                inserted.push_back(entry);
            } else {
                // A false answer means that the row was not updated; the exception then undoes the
                // whole save.
                if (!UpdateRecord(conn, QStringLiteral("tblTherapeuten"), QStringLiteral("TPTID"),
                                  QString::number(id), mviuhAddChangedFields, rmAuto, TherapistFields,
                                  values))
                    throw ETherapistNotStored(
                        Format(QStringLiteral("Der Therapeut \"%s\" ist nicht mehr in der Datenbank "
                                              "gespeichert. Bitte öffnen Sie die Einstellungen erneut."),
                               {name}));
                // Still on the page, so it must not be deleted below.
                storedIDs.erase(id);
            }
        }
        // The therapists removed on the page; one that is gone already needs no deleting.
        for (const int64_t id : storedIDs) {
            // 0 means "no ID" throughout this page and is never used to delete by.
            if (id != 0)
                DeleteRecord(conn, QStringLiteral("tblTherapeuten"), QStringLiteral("TPTID"), true, id);
        }

        auto settings = std::make_shared<TmvNamedValues>();
        settings->SetValueAsString(QStringLiteral("ExportFolder"), edtExportFolder->text());
        settings->SetValueAsString(QStringLiteral("Executable"), edtExecutable->text());
        settings->SetValueAsString(QStringLiteral("DOCXTemplate"), edtDOCXTemplate->text());
        // Written inside the same transaction, so therapists and settings are stored together or
        // not at all.
        WriteSysConfigValues(conn, SettingsCode, SettingsUser, settings);
        // A commit that fails ends the level itself (rolled back): it is not ended a second time.
        started = false;
        conn->PSEndTransaction(true);
    } catch (const Exception &e) {
        if (started)
            connection->PSEndTransaction(false);
        // Without this the next Finish would try to update rows that the rollback has removed,
        // instead of inserting them again.
        for (const std::shared_ptr<ImvNamedValues> &entry : inserted)
            entry->SetValueAsIdentifier(QStringLiteral("TPTID"), 0);
        const QString failed = QStringLiteral("Die Einstellungen konnten nicht gespeichert werden.");
        // A row that was not stored is said in the message itself; a database error is said in German,
        // its own text goes into the detail.
        if (e.inheritsFrom(QStringLiteral("ETherapistNotStored")))
            ShowErrorMessage(failed + QLatin1Char(' ') + e.message());
        else
            ShowErrorMessageCause(failed, e.message());
        // The page stays open with all entries, so the user can correct the cause and press Finish
        // again.
        return;
    }
    close();
}

void TSettingsForm::actButtonClick(WizardButtonKind AKind, bool &AHandled)
{
    // Other buttons leave AHandled unchanged. Cancel closes without asking and drops what was not
    // saved.
    if (AKind == WizardButtonKind::Finish) {
        AHandled = true;
        SaveAndClose();
    } else if (AKind == WizardButtonKind::Cancel) {
        AHandled = true;
        close();
    }
}

void TSettingsForm::edtExportFolderPropertiesButtonClick()
{
    // The dialog starts from the present text; an empty answer, meaning cancelled, keeps it.
    const QString folder = SelectFolderDialog(this, edtExportFolder->text());
    if (!folder.isEmpty())
        edtExportFolder->setText(folder);
}

void TSettingsForm::edtExecutablePropertiesButtonClick()
{
    // The field is optional, and a cancelled dialog leaves it as it was.
    const QString file = OpenFileDialog(this, edtExecutable->text(),
                                        {QStringLiteral("Ausführbare Dateien (*.exe)"),
                                         QStringLiteral("Commandezeilen Dateien (*.bat;*.cmd)")},
                                        QStringLiteral("exe"));
    if (!file.isEmpty())
        edtExecutable->setText(file);
}

void TSettingsForm::edtDOCXTemplatePropertiesButtonClick()
{
    const QString file = OpenFileDialog(this, edtDOCXTemplate->text(), DocxFilters, QStringLiteral("docx"));
    if (!file.isEmpty())
        edtDOCXTemplate->setText(file);
}

// Copies the built-in sample document to a place the user chooses, as the starting point for a
// template of their own.
void TSettingsForm::cmdSaveTemplateClick()
{
    const QString fileName = SaveFileDialog(this, DocxFilters, QStringLiteral("docx"));
    if (fileName.isEmpty())
        return;
    QFile resource(TemplateResource);
    // Writes to a temporary file first and replaces the target on commit, so a failed save leaves
    // an existing file as it was.
    QSaveFile file(fileName);
    QByteArray bytes;
    if (resource.open(QIODevice::ReadOnly))
        bytes = resource.readAll();
    // The tests run from left to right and stop at the first failure: an unreadable resource gives
    // no bytes and the target is not even opened, and a short write is never committed.
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        ShowErrorMessageCause(
            QStringLiteral("Das Musterdokument konnte nicht gespeichert werden."),
            file.errorString().isEmpty() ? fileName : fileName + QStringLiteral("\r\n") + file.errorString());
        return;
    }
    // A template already chosen is kept. The new path is only entered in the edit and is stored
    // with Finish.
    if (edtDOCXTemplate->text().isEmpty())
        edtDOCXTemplate->setText(fileName);
    // Reached only after the commit, so the complete document is opened.
    if (chkAutoOpen->isChecked())
        ShellExecuteFile(this, QStringLiteral("open"), fileName, QString(), QString(), SW_SHOWNORMAL);
}

void TSettingsForm::closeEvent(QCloseEvent *AEvent)
{
    // The base class runs first, because it settles whether the event is accepted.
    QWidget::closeEvent(AEvent);
    // Deletion on close is deferred, so the pointer would still be set for a while. Clearing it
    // now makes SettingsForm build a new page instead of returning one that is about to go.
    if (AEvent->isAccepted() && GSettingsForm == this)
        GSettingsForm = nullptr;
}

void TSettingsForm::cmdCheckUpdateClick()
{
    // The check itself belongs to whoever opened the page; without a callback the click does
    // nothing.
    if (FOnCheckUpdate)
        FOnCheckUpdate();
}

// While a page is open it is returned again, with its callback replaced and its contents reloaded.
// If loading throws, the page stays in GSettingsForm and the next call uses it again.
TSettingsForm *SettingsForm(const TCheckUpdateEvent &ACheckUpdate)
{
    if (!GSettingsForm)
        GSettingsForm = new TSettingsForm(nullptr);
    GSettingsForm->FOnCheckUpdate = ACheckUpdate;
    GSettingsForm->LoadPreferences();
    return GSettingsForm;
}

// Null when no page is open; unlike SettingsForm it neither creates nor reloads one.
TSettingsForm *SettingsFormInstance()
{
    return GSettingsForm;
}

void startSettingsForm()
{
    GSettingsForm = nullptr;
}

void finishSettingsForm()
{
    // Frees a page that was never closed; with none left this deletes a null pointer, which does
    // nothing.
    delete GSettingsForm.data();
    GSettingsForm = nullptr;
}

} // namespace mv
