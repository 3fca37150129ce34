// The wizard's pages: their creation, the navigation between them, the therapists and the search providers
// with the participants directory.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
#include "app/mvuMedNetParticipants.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuMessages.h"
#include "base/mvuStrUtils.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcSearchEdit.h"
#include "forms/mvcSpeedButton.h"
#include "forms/mvfProgressMessageNewForm.h"
#include "forms/mvuDDSystem.h"
#include "forms/mvuSearchSystem.h"
#include "forms/mvuSearchSystemCustomProvider.h"
#include "platform/EditControls.h"
#include "platform/TaskDialog.h"
#include "platform/VirtualStringTree.h"
#include "platform/WindowMessages.h"
#include "platform/pdf/OfficeEditor.h"
#include "platform/rtl/SysUtils.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace mv {

using namespace feedbackwizard_detail;

namespace {

const QString RequiredText = QStringLiteral("Der Wert darf nicht leer bleiben.");
const QString DiscardQuestionText = QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?");
const QString SVNrErrorText =
    QStringLiteral("Die SVNr ist syntaktisch falsch. Bitte kontrollieren Sie die Nummer.");

// Both texts are plain UTF-8: SetActivePage escapes them before it puts them into its HTML, so
// markup written here would appear as text.
struct PageText {
    const char *title;
    const char *description;
};
// Indexed by the page number that SetActivePage also hands to cpWizard, so the order here, the
// page constants and the order in which the pages are added to cpWizard have to agree.
const PageText PageTexts[TFeedbackWizardForm::PageCount] = {
    {"Patientendaten", "Füllen Sie hier die Patientendaten aus. Diese werden auf dem Ausdruck des "
                       "Rückmeldebogens verwendet."},
    {"Überweiser / Überweisung",
     "Füllen Sie bitte den überweisenden Arzt und die wichgsten Daten der Überweisung aus."},
    {"Rückmeldung", "Füllen Sie hier die Inhalte des Rückmeldebogens aus."},
    {"Export, Druck oder Versand", "Sie sehen hier die Vorschau des Dokuments. Exportieren, drucken, oder "
                                   "versenden Sie es per DaMe oder MedicalNet."},
};

// Suggestions for the title fields: NewField makes their combo box editable, so a title outside
// this list can be typed as well.
const QStringList TitleItems = {QStringLiteral("Dr."), QStringLiteral("Mag."), QStringLiteral("Dipl.Ing."),
                                QStringLiteral("DDr."), QStringLiteral("Mag.(FH)")};

// Accepts nullptr, so callers can pass a target that may not exist. isVisible is also false when a
// parent is hidden, so an edit on a page that is not the current one is refused.
bool canTakeFocus(QWidget *AControl)
{
    return AControl && AControl->isVisible() && AControl->isEnabled() &&
           AControl->focusPolicy() != Qt::NoFocus;
}

// The content widget of an entry page: inside a scroll box, so that at the window's minimum size the page
// scrolls instead of squeezing its edits and cutting its notes.
QWidget *scrollingContent(QWidget *ACard)
{
    // The callers create their edits with the card as parent; adding them to the grid of the
    // returned widget moves them into it. They stay descendants of the card, so a recursive search
    // from the card, as in overlongErrors, still finds them.
    auto *layout = new QVBoxLayout(ACard);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(ACard);
    scroll->setObjectName(ACard->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll box but does not shrink below its minimum
    // height. With the horizontal bar switched off, what does not fit is reached by scrolling
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(ACard->objectName() + QStringLiteral("Content"));
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return content;
}

// The parts of a patient's caption in the quick search.
const QString PartSeparator = QStringLiteral(", ");
// Written by patientSearchDescription and recognised again by fittedPatientSearchDescription,
// where a caption that starts with it has no name to shorten. Both have to use the same text.
const QString BirthDatePrefix = QStringLiteral("geb. ");

// The text of a patient's line in the drop-down: the search system's text, its caption fitted to the
// column. Kept in the tree's text handler, whose own it wraps.
struct PatientLineText {
    // The handler found on the tree when this one was put in its place. The tool tip calls it
    // directly to get the caption before it is shortened.
    VirtualStringTree::GetTextEvent searchText;

    // Runs the wrapped handler first and then changes its result for column 1 of nodes that have a
    // parent; column 0 and the top-level nodes keep their text. With a column of 204 pixels the
    // caption is fitted into 200.
    void operator()(VirtualStringTree *ASender, PVirtualNode ANode, int AColumn, QString &AText) const
    {
        if (searchText)
            searchText(ASender, ANode, AColumn, AText);
        // The tree draws a cell's text in its width less two pixels at either side.
        if (AColumn == 1 && ASender->NodeParent(ANode))
            AText = feedbackwizard_detail::fittedPatientSearchDescription(
                AText, QFontMetrics(ASender->font()), ASender->ColumnWidth(1) - 4);
    }
};

// On the drop-down tree's viewport: before each paint the tree's text handler is wrapped (the search
// system sets its own whenever it takes the tree), and the tool tip of a patient's line is the whole line.
class PatientLines : public QObject {
public:
    // Owned by the viewport it watches, so it is deleted together with it and FTree needs no check
    // of its own.
    explicit PatientLines(VirtualStringTree *ATree) : QObject(ATree->viewport()), FTree(ATree)
    {
        // showWholePatientLines looks for this name to see whether the viewport already has its
        // filter.
        setObjectName(QStringLiteral("PatientLines"));
    }

protected:
    // A paint event is passed on after the handler is in place, so the tree draws with the fitted
    // text at once. A tool tip event ends here in either case, so the viewport does not handle it
    // a second time.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // The check of the handler's type keeps a wrapper from being wrapped again. Without it
        // each paint would add another layer, and every text request would run through all of
        // them.
        if (AEvent->type() == QEvent::Paint && FTree->OnGetText &&
            !FTree->OnGetText.target<PatientLineText>())
            FTree->OnGetText = PatientLineText{FTree->OnGetText};
        if (AEvent->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(AEvent);
            const PVirtualNode node = FTree->GetNodeAt(help->pos());
            // Null as long as the tree's handler is not the wrapper, for example when the search
            // system has set its own and no paint has followed yet. No tip is shown then.
            const PatientLineText *text = FTree->OnGetText.target<PatientLineText>();
            if (!node || !FTree->NodeParent(node) || !text || !text->searchText) {
                // A tip left over from another line is taken away when the mouse is over empty
                // space or a top-level node.
                QToolTip::hideText();
                AEvent->ignore();
                return true;
            }
            QString searchName;
            QString description;
            // Asks the wrapped handler and not FTree->OnGetText, which would return the caption
            // already shortened to the column.
            text->searchText(FTree, node, 0, searchName);
            text->searchText(FTree, node, 1, description);
            // The line's rectangle limits the tip: Qt hides it when the mouse leaves that area, so
            // the next line gets a tip of its own.
            QToolTip::showText(help->globalPos(),
                               ConcatNonEmpty(searchName, description, QStringLiteral("\n"), false),
                               FTree->viewport(), FTree->GetDisplayRect(node));
            return true;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    VirtualStringTree *FTree;
};

// The edit's check: its text fits its column (known once LoadConfig ran), then the page's own rule.
void setEntryRule(QLineEdit *AEdit, const EditValidationHandler &ARule)
{
    // The length is checked before the page's rule, so a text that is too long gets the message
    // about its length whatever the rule says. An empty ARule accepts whatever fits. The handler
    // keeps the pointer to the edit it is set on, because overlongError needs the edit's column
    // size and text hint.
    setEditValidationHandler(AEdit, [AEdit, ARule](const QString &AText, QString &AErrorText) {
        AErrorText = overlongError(AEdit);
        if (!AErrorText.isEmpty())
            return false;
        return !ARule || ARule(AText, AErrorText);
    });
}

} // namespace

namespace feedbackwizard_detail {

// Builds three parts and joins those that are not empty. "Gruber", "Anna", a number that yields
// 01.01.1980, "1010" and "Wien" become "Gruber Anna", "geb. 01.01.1980" and "1010, Wien".
// fittedPatientSearchDescription relies on the name being in front of the first separator.
QString patientSearchDescription(const QString &ATabbedColumns)
{
    const QStringList columns = ATabbedColumns.split(QLatin1Char('\t'));
    const auto column = [&columns](int AIndex) {
        // A line with fewer than five columns is accepted: a missing column counts as empty and
        // its part is left out.
        return AIndex < columns.size() ? Trim(columns[AIndex]) : QString();
    };
    // The birth date is derived from the social-insurance number and not read from a column of its
    // own. A result of zero or below means that there is none, and the part is dropped.
    const TDateTime birthDate = BirthDateFromSVNr(column(2));
    // Postal code and place are joined first and enter the outer list as one term. When both are
    // empty, that term is empty too and leaves no separator behind.
    return CombineTermArray({ConcatNonEmpty(column(0), column(1), QStringLiteral(" "), false),
                             birthDate > 0 ? BirthDatePrefix + DateToFixedText(birthDate) : QString(),
                             CombineTermArray({column(3), column(4)}, PartSeparator, false, QString())},
                            PartSeparator, false, QString());
}

// Cuts the caption at the first separator and shortens what is in front of it. The caption comes
// back unchanged when it fits, has no separator, begins with one, or begins with the birth date
// because the name is missing.
QString fittedPatientSearchDescription(const QString &ADescription, const QFontMetrics &AMetrics, int AWidth)
{
    const qsizetype nameEnd = ADescription.indexOf(PartSeparator);
    if (AMetrics.horizontalAdvance(ADescription) <= AWidth || nameEnd <= 0 ||
        ADescription.startsWith(BirthDatePrefix))
        return ADescription;
    // Starts with the separator itself, so the shortened name and the rest can be put together
    // directly. For "Gruber Anna, geb. 01.01.1980, 1010, Wien" nameEnd is 11 and the rest begins
    // with ", geb.".
    const QString rest = ADescription.mid(nameEnd);
    // The name gets what the rest leaves over: with 200 pixels and a rest of 150 it has 50. At
    // least the width of an ellipsis is granted, so when the rest alone nearly fills the line or
    // exceeds it, the result may be wider than AWidth.
    const int room =
        std::max(AWidth - AMetrics.horizontalAdvance(rest), AMetrics.horizontalAdvance(QChar(0x2026)));
    return AMetrics.elidedText(ADescription.left(nameEnd), Qt::ElideMiddle, room) + rest;
}

// Runs after each showing of the panel, so it has to be repeatable: the search by name finds a
// filter that is already installed and nothing is added. A panel that is no VirtualStringTree, or
// nullptr, is left alone.
void showWholePatientLines(QWidget *APanel)
{
    auto *tree = qobject_cast<VirtualStringTree *>(APanel);
    if (tree &&
        !tree->viewport()->findChild<QObject *>(QStringLiteral("PatientLines"), Qt::FindDirectChildrenOnly))
        tree->viewport()->installEventFilter(new PatientLines(tree));
}

void takeOver(QLineEdit *AEdit, const QString &AText)
{
    // The plus sign makes a whole run one match, so "A", carriage return, line feed, "B" becomes
    // "A B" with a single blank. The object is static so that the pattern is compiled once.
    static const QRegularExpression breaks(QStringLiteral("[\\x{0}-\\x{1F}\\x{7F}-\\x{9F}\\x{2028}\\x{2029}]+"));
    QString text = AText;
    text.replace(breaks, QStringLiteral(" "));
    // Has to come before setText, which would cut the text at the old limit without a word. The
    // limit becomes exactly the length of the value: 32 characters in an edit limited to 30 raise
    // it to 32, and overlongError still measures against the column.
    if (text.size() > AEdit->maxLength())
        AEdit->setMaxLength(int(text.size()));
    AEdit->setText(text);
}

// Measures against the column size kept as a property and not against maxLength, which takeOver
// may have raised. 32 characters in a column of 30 give an excess of 2.
QString overlongError(const QLineEdit *AEdit)
{
    // An edit without the property yields 0 here, which the check below treats as an unknown size
    // and therefore as no error.
    const int size = AEdit->property(ColumnSizeProperty).toInt();
    const qsizetype excess = AEdit->text().size() - size;
    if (size <= 0 || excess <= 0)
        return QString();
    return Format(TooLongText, {AEdit->placeholderText(), static_cast<long long>(excess), size});
}

// The search is recursive and also reaches the line edits inside editable combo boxes, so a title
// that is too long is reported as well. Edits without a known column size add nothing.
QStringList overlongErrors(const QWidget *AParent)
{
    QStringList errors;
    for (const QLineEdit *edit : AParent->findChildren<QLineEdit *>()) {
        const QString error = overlongError(edit);
        if (!error.isEmpty())
            errors << error;
    }
    return errors;
}

} // namespace feedbackwizard_detail

// The page is one grid of three columns: the quick search, the fields from the table, the note,
// then an empty row. Its place in cpWizard is its page number, so the pages have to be added in
// the order of the page constants.
void TFeedbackWizardForm::CreatePatientPage()
{
    crdPatient = new QWidget(cpWizard);
    crdPatient->setObjectName(QStringLiteral("crdPatient"));
    auto *grid = new QGridLayout(scrollingContent(crdPatient));
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    int row = 0;

    edtPATSearch = new TmvSearchEdit(crdPatient);
    edtPATSearch->setObjectName(QStringLiteral("edtPATSearch"));
    edtPATSearch->SetEmptyText(QStringLiteral("Schnellsuche Patient"));
    edtPATSearch->SetSearchIndex(SearchIndexPatient);
    // Lets the form's eventFilter see the key presses of the search, which is how Escape in an
    // open result panel is noticed.
    edtPATSearch->installEventFilter(this);
    // This hook and the next one take Escape and Enter away from the wizard's buttons while the
    // result panel is open and give them back afterwards. They belong together: without the second
    // one the keys would stay switched off.
    edtPATSearch->OnBeforeShowSearchPanel = [this](QWidget *APanel) { BeforeShowSearchPanel(APanel); };
    edtPATSearch->OnAfterHideSearchPanel = [this](QWidget *APanel) { AfterHideSearchPanel(APanel); };
    edtPATSearch->OnAfterShowSearchPanel = [](QWidget *APanel) { showWholePatientLines(APanel); };
    grid->addWidget(edtPATSearch, row++, 0, 1, 3);

    // The row is passed by reference and comes back as the first free one, so the note below lands
    // under the last field however many the table has.
    CreateFields(PagePatient, crdPatient, grid, row, 3);

    auto *note = new QLabel(crdPatient);
    note->setObjectName(QStringLiteral("lblPatientRequired"));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    note->setText(requiredNote(PagePatient));
    grid->addWidget(note, row++, 0, 1, 3);
    // The empty row after the note takes the spare height. Without it the rows above would be
    // spread over the page.
    grid->setRowStretch(row, 1);
    cpWizard->addWidget(crdPatient);
}

// Built like the patient page but on four columns, with two additions: the button beside the
// search that loads the participants directory, and the therapist's row with its browse buttons.
void TFeedbackWizardForm::CreateDoctorReferralPage()
{
    crdDoctorReferral = new QWidget(cpWizard);
    crdDoctorReferral->setObjectName(QStringLiteral("crdDoctorReferral"));
    auto *grid = new QGridLayout(scrollingContent(crdDoctorReferral));
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    int row = 0;

    auto *searchRow = new QHBoxLayout();
    edtADRSearch = new TmvSearchEdit(crdDoctorReferral);
    edtADRSearch->setObjectName(QStringLiteral("edtADRSearch"));
    edtADRSearch->SetEmptyText(QStringLiteral("Schnellsuche Arzt"));
    edtADRSearch->SetSearchIndex(SearchIndexArzt);
    edtADRSearch->installEventFilter(this);
    edtADRSearch->OnBeforeShowSearchPanel = [this](QWidget *APanel) { BeforeShowSearchPanel(APanel); };
    edtADRSearch->OnAfterHideSearchPanel = [this](QWidget *APanel) { AfterHideSearchPanel(APanel); };
    searchRow->addWidget(edtADRSearch, 1);
    cmdChangeADRSearchProvider = new QToolButton(crdDoctorReferral);
    cmdChangeADRSearchProvider->setObjectName(QStringLiteral("cmdChangeADRSearchProvider"));
    cmdChangeADRSearchProvider->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    cmdChangeADRSearchProvider->setToolTip(
        QStringLiteral("Ärztestamm von DaMe laden - dies kann etwas dauern."));
    connect(cmdChangeADRSearchProvider, &QToolButton::clicked, this,
            &TFeedbackWizardForm::cmdChangeADRSearchProviderClick);
    searchRow->addWidget(cmdChangeADRSearchProvider);
    grid->addLayout(searchRow, row++, 0, 1, 4);

    // The therapist's name with the buttons that browse the stored therapists.
    const auto placeTherapist = [this, grid](QWidget *AEdit, int ARow, int AColumn, int ASpan) {
        // Returning false leaves the placing to CreateFields. The comparison works because
        // NewField has stored the new edit in its member before this function is called.
        if (AEdit != edtTHPTherapist)
            return false;
        auto *therapistRow = new QHBoxLayout();
        therapistRow->addWidget(edtTHPTherapist, 1);
        cmdPrevTPT = new QToolButton(crdDoctorReferral);
        cmdPrevTPT->setObjectName(QStringLiteral("cmdPrevTPT"));
        cmdPrevTPT->setArrowType(Qt::LeftArrow);
        connect(cmdPrevTPT, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdPrevTPTClick);
        cmdNextTPT = new QToolButton(crdDoctorReferral);
        cmdNextTPT->setObjectName(QStringLiteral("cmdNextTPT"));
        cmdNextTPT->setArrowType(Qt::RightArrow);
        connect(cmdNextTPT, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdNextTPTClick);
        therapistRow->addWidget(cmdPrevTPT);
        therapistRow->addWidget(cmdNextTPT);
        // The edit and both buttons share the cells meant for the edit alone, so the fields around
        // them keep their places.
        grid->addLayout(therapistRow, ARow, AColumn, 1, ASpan);
        return true;
    };
    CreateFields(PageDoctorReferral, crdDoctorReferral, grid, row, 4, placeTherapist);

    auto *note = new QLabel(crdDoctorReferral);
    note->setObjectName(QStringLiteral("lblReferralRequired"));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    note->setText(requiredNote(PageDoctorReferral));
    grid->addWidget(note, row++, 0, 1, 4);
    grid->setRowStretch(row, 1);

    // Has to follow CreateFields, because the two browse buttons are created there through
    // placeTherapist and this call uses them without a check.
    UpdateTherapistButtons();
    cpWizard->addWidget(crdDoctorReferral);
}

// Lays the table's fields of one page out from left to right. With three columns and two fields of
// span 2, the second would need column 4 and starts the next row. ARow goes in as the first row to
// use and comes back as the first free one.
void TFeedbackWizardForm::CreateFields(int APage, QWidget *AParent, QGridLayout *AGrid, int &ARow, int AColumns,
                                       const FieldPlacement &APlace)
{
    int column = 0;
    // Moves on only when the current row holds something, so calls that follow each other, as at a
    // section after a full row, leave no empty row.
    const auto nextRow = [&ARow, &column] {
        if (column > 0)
            ++ARow;
        column = 0;
    };
    for (const WizardField &field : wizardFields()) {
        if (field.page != APage)
            continue;
        // A section caption closes the row begun before it and takes a full row of its own; the
        // field it belongs to starts below it in column 0.
        if (field.section) {
            nextRow();
            auto *caption = new TmvCaptionLabel(AParent);
            caption->SetCaption(QString::fromUtf8(field.section));
            caption->SetRelativeFontSize(120);
            AGrid->addWidget(caption, ARow++, 0, 1, AColumns);
        }
        if (column + field.span > AColumns)
            nextRow();
        QWidget *edit = NewField(AParent, field);
        // APlace gets the first chance to place the edit. When it is empty or returns false, the
        // edit goes into the grid here.
        if (!APlace || !APlace(edit, ARow, column, field.span))
            AGrid->addWidget(edit, ARow, column, 1, field.span);
        // A hidden field is counted too: it takes up its columns, and the fields after it are
        // placed as if it were shown.
        column += field.span;
        if (column >= AColumns)
            nextRow();
    }
    nextRow();
}

// Creates the edit for the field's kind, stores it in the form's member, hides it if asked and
// attaches the check for its rule. The object name, the hint and the rule come from the table, so
// a new field of a known kind needs no code here.
QWidget *TFeedbackWizardForm::NewField(QWidget *AParent, const WizardField &AField)
{
    const QString name = QString::fromLatin1(AField.name);
    const QString caption = QString::fromUtf8(AField.caption);
    QWidget *edit = nullptr;
    switch (AField.kind) {
    case FieldKind::Text:
    case FieldKind::ZipCity:
        edit = NewEdit(AParent, name, caption);
        break;
    case FieldKind::Title:
        edit = NewCombo(AParent, name, caption, TitleItems, true);
        break;
    // The items are added in the order of genderChoices, so the combo box's index is also the
    // index into that list, which genderIndexOfCode and genderIndexOfPrefill return.
    case FieldKind::Gender: {
        QStringList items;
        for (const GenderChoice &gender : genderChoices())
            items << QString::fromUtf8(gender.item);
        edit = NewCombo(AParent, name, caption, items, false);
        break;
    }
    case FieldKind::Date: {
        auto *date = new DateEdit(AParent);
        date->setObjectName(name);
        date->setPlaceholderText(caption);
        // A changed date re-evaluates the wizard's buttons at once.
        connect(date, &QLineEdit::textChanged, this, &TFeedbackWizardForm::UpdateActions);
        edit = date;
        break;
    }
    }
    // The table names the member by a pointer to it, which may have one of three types. The
    // visitor stores the edit for whichever type is held and does nothing for a field without a
    // member.
    std::visit(
        [this, edit](auto AMember) {
            using Member = decltype(AMember);
            if constexpr (!std::is_same_v<Member, std::monostate>) {
                using Edit = std::remove_pointer_t<std::remove_reference_t<decltype(this->*AMember)>>;
                // The cast is not checked at run time, so the member's type in the table has to
                // match the field's kind: a date edit for Date, a combo box for Title and Gender,
                // a line edit for the others.
                this->*AMember = static_cast<Edit *>(edit);
            }
        },
        AField.member);
    if (AField.hidden)
        edit->setVisible(false);
    // The gender has no text of its own to check.
    auto *combo = qobject_cast<QComboBox *>(edit);
    // For an editable combo box the check goes to its inner line edit. The gender's combo box is
    // not editable and has no line edit, so no check is attached to it.
    if (QLineEdit *line = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(edit)) {
        switch (AField.rule) {
        // Even without a rule the field gets a handler, because setEntryRule adds the check of the
        // length.
        case FieldRule::None:
            setEntryRule(line, {});
            break;
        // Required and Marked are checked alike and show the same message. They differ in
        // IsPageValid, which ignores the result of a marked field.
        case FieldRule::Required:
        case FieldRule::Marked:
            setEntryRule(line, &TFeedbackWizardForm::FieldRequiredValidate);
            break;
        case FieldRule::SVNr:
            setEntryRule(line, &TFeedbackWizardForm::edtPATSVNrPropertiesValidate);
            break;
        }
    }
    return edit;
}

// The questions scroll in the upper part and the free remarks stand below. The host of the
// questions starts out empty.
void TFeedbackWizardForm::CreateContentPage()
{
    crdContent = new QWidget(cpWizard);
    crdContent->setObjectName(QStringLiteral("crdContent"));
    auto *layout = new QVBoxLayout(crdContent);
    scrQuestions = new QScrollArea(crdContent);
    scrQuestions->setObjectName(QStringLiteral("scrQuestions"));
    scrQuestions->setFrameShape(QFrame::NoFrame);
    // The host keeps the size it is given instead of following the scroll box, so whatever fills
    // it with questions also has to set its size.
    scrQuestions->setWidgetResizable(false);
    // Created without a parent because setWidget hands it to the scroll box, which owns it from
    // then on.
    FQuestionsHost = new QWidget();
    FQuestionsHost->setObjectName(QStringLiteral("scrQuestionsContent"));
    scrQuestions->setWidget(FQuestionsHost);
    // The stretch factors 3 and 1 give the questions about three quarters of the height and the
    // remarks the rest.
    layout->addWidget(scrQuestions, 3);
    memContent = new QPlainTextEdit(crdContent);
    memContent->setObjectName(QStringLiteral("memContent"));
    memContent->setPlaceholderText(QStringLiteral("Anmerkungen"));
    layout->addWidget(memContent, 1);
    cpWizard->addWidget(crdContent);
}

// From top to bottom: the tool buttons, an error text with a button to build the letter again, a
// waiting text, the ruler and the editor. The error text, the rebuild button and the waiting text
// start hidden.
void TFeedbackWizardForm::CreatePublishPage()
{
    crdPublish = new QWidget(cpWizard);
    crdPublish->setObjectName(QStringLiteral("crdPublish"));
    auto *layout = new QVBoxLayout(crdPublish);
    auto *tools = new QHBoxLayout();
    // Each call appends its button to the tool row, so the order of the calls is the order on the
    // screen.
    const auto makeTool = [this, tools](const char *AName, QStyle::StandardPixmap AIcon,
                                        const QString &AHint) {
        auto *button = new QToolButton(crdPublish);
        button->setObjectName(QString::fromLatin1(AName));
        button->setIcon(style()->standardIcon(AIcon));
        button->setToolTip(AHint);
        button->setAutoRaise(true);
        tools->addWidget(button);
        return button;
    };
    cmdExport = makeTool("cmdExport", QStyle::SP_DialogApplyButton,
                         QStringLiteral("Dokument in dieser Form versenden"));
    connect(cmdExport, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdExportClick);
    cmdZoom = makeTool("cmdZoom", QStyle::SP_FileDialogContentsView, QStringLiteral("Zoom"));
    acRTCZoomPageWidth = new QAction(QStringLiteral("Auf Seitenbreite einpassen"), this);
    acRTCZoomPageWidth->setObjectName(QStringLiteral("acRTCZoomPageWidth"));
    connect(acRTCZoomPageWidth, &QAction::triggered, this, &TFeedbackWizardForm::acRTCZoomPageWidthExecute);
    acRTCZoomWholePage = new QAction(QStringLiteral("Auf ganze Seite einpassen"), this);
    acRTCZoomWholePage->setObjectName(QStringLiteral("acRTCZoomWholePage"));
    connect(acRTCZoomWholePage, &QAction::triggered, this, &TFeedbackWizardForm::acRTCZoomWholePageExecute);
    auto *zoomMenu = new QMenu(cmdZoom);
    zoomMenu->addAction(acRTCZoomPageWidth);
    zoomMenu->addAction(acRTCZoomWholePage);
    cmdZoom->setMenu(zoomMenu);
    // A click opens the menu straight away; the button has no click handler, and its two actions
    // do the work.
    cmdZoom->setPopupMode(QToolButton::InstantPopup);
    cmdExportPDF =
        makeTool("cmdExportPDF", QStyle::SP_DialogSaveButton, QStringLiteral("Als PDF Dokument speichern"));
    connect(cmdExportPDF, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdExportPDFClick);
    cmdPrint = makeTool("cmdPrint", QStyle::SP_FileIcon, QStringLiteral("Dokument drucken"));
    cmdPrint->setVisible(false);
    connect(cmdPrint, &QToolButton::clicked, this, &TFeedbackWizardForm::cmdPrintClick);
    cxButton3 = makeTool("cxButton3", QStyle::SP_BrowserReload, QString());
    cxButton3->setVisible(false);
    connect(cxButton3, &QToolButton::clicked, this, &TFeedbackWizardForm::cxButton3Click);
    // Takes the spare width, so that the buttons stay together at the left.
    tools->addStretch(1);
    layout->addLayout(tools);

    lblPreviewError = new QLabel(crdPublish);
    lblPreviewError->setObjectName(QStringLiteral("lblPreviewError"));
    lblPreviewError->setWordWrap(true);
    lblPreviewError->setVisible(false);
    layout->addWidget(lblPreviewError);
    cmdRebuildLetter = new QPushButton(QStringLiteral("Brief neu erstellen"), crdPublish);
    cmdRebuildLetter->setObjectName(QStringLiteral("cmdRebuildLetter"));
    cmdRebuildLetter->setVisible(false);
    // Rebuilding runs the same BuildDocument that entering the page starts.
    connect(cmdRebuildLetter, &QPushButton::clicked, this, &TFeedbackWizardForm::BuildDocument);
    layout->addWidget(cmdRebuildLetter, 0, Qt::AlignLeft);
    lblPreviewBusy = new QLabel(QStringLiteral("Der Brief wird geöffnet …"), crdPublish);
    lblPreviewBusy->setObjectName(QStringLiteral("lblPreviewBusy"));
    lblPreviewBusy->setVisible(false);
    layout->addWidget(lblPreviewBusy);
    RichEditControl = new OfficeEditor(crdPublish);
    RichEditControl->setObjectName(QStringLiteral("RichEditControl"));
    // The ruler needs the editor it belongs to, so it is created after it although it is placed
    // above it.
    rulHorizontal = new OfficeRuler(RichEditControl, crdPublish);
    rulHorizontal->setObjectName(QStringLiteral("rulHorizontal"));
    layout->addWidget(rulHorizontal);
    layout->addWidget(RichEditControl, 1);
    // Opening the letter ends in a signal and not in a return value: opened or openFailed. The
    // third signal reports a letter that is lost. All three are connected before the page can be
    // entered for the first time.
    connect(RichEditControl, &OfficeEditor::opened, this, &TFeedbackWizardForm::LetterOpened);
    connect(RichEditControl, &OfficeEditor::openFailed, this, &TFeedbackWizardForm::LetterOpenFailed);
    connect(RichEditControl, &OfficeEditor::lost, this, &TFeedbackWizardForm::LetterLost);
    cpWizard->addWidget(crdPublish);
}

// ---- Pages and navigation ---------------------------------------------------------------------------------

void TFeedbackWizardForm::SetActivePage(int i)
{
    // Entering the current page again does nothing; on the publish page this keeps the letter from
    // being built a second time.
    if (i == FActivePageIndex)
        return;
    // A page number out of range leaves the current page as it is; the buttons are brought up to
    // date all the same.
    if (i >= 0 && i < PageCount) {
        // Leaving the publish page cancels the preview before the editor is cleared, so no preview
        // still under way is left to fill the editor again.
        if (FActivePageIndex == PagePublish) {
            // The letter is built again when the page is entered again.
            CancelPreview();
            RichEditControl->clear();
        }
        // Set before the page is entered, because the focus timer, the buttons and the checks read
        // the current page from this field.
        FActivePageIndex = i;
        cpWizard->setCurrentIndex(i);
        // Both texts go into one call of arg, which fills the two places in a single pass. A
        // percent sign with a digit in the title would therefore not be taken for the second
        // place.
        lblCaptions->setText(QStringLiteral("<span style=\"font-size:x-large\">%1</span><br>"
                                            "<table style=\"margin-left:25px\"><tr><td>%2</td></tr></table>")
                                 .arg(QString::fromUtf8(PageTexts[i].title).toHtmlEscaped(),
                                      QString::fromUtf8(PageTexts[i].description).toHtmlEscaped()));
        PageEntered(i);
    }
    UpdateNavigationButtons();
    UpdateActions();
}

void TFeedbackWizardForm::PageEntered(int i)
{
    // The focus is set by the timer and not here, since tmrSetFocusTimer accepts a control only
    // once it is visible.
    tmrSetFocus->start();
    if (i == PagePublish)
        BuildDocument(); // zoomed to the page width once the office has the letter open
}

void TFeedbackWizardForm::UpdateNavigationButtons()
{
    // Next and Finish take turns: on the last page Finish is shown, on the others Next. Whether
    // the one shown can be pressed is decided in UpdateActions.
    const bool last = FActivePageIndex == PageCount - 1;
    cmdNext->setVisible(!last);
    cmdFinish->setVisible(last);
}

// Besides its result this has a visible effect: validateEdit runs on the fields of the page that
// have a rule, so their marks are brought up to date with each call.
bool TFeedbackWizardForm::IsPageValid(int i)
{
    switch (i) {
    case PagePatient:
    case PageDoctorReferral: {
        // A marked field shows its mark but does not hold the page (unless too long).
        bool valid = true;
        for (const WizardField &field : wizardFields()) {
            // Fields without a rule are skipped here; if one of them is too long, overlongErrors
            // below still holds the page.
            if (field.page != i || field.rule == FieldRule::None)
                continue;
            // Called before the result is combined, so a field that fails does not keep the later
            // ones from being checked and marked.
            const bool fieldValid = validateEdit(fieldLineEdit(*this, field));
            if (field.rule != FieldRule::Marked)
                valid = fieldValid && valid;
        }
        return valid && overlongErrors(i == PagePatient ? crdPatient : crdDoctorReferral).isEmpty();
    }
    case PageContent:
        return true;
    default:
        // The publish page and a number outside the wizard end up here. Nothing comes after them,
        // so Next stays disabled.
        return false;
    }
}

// Recomputes the state of the buttons from the current page, the entries and the letter. Whatever
// changes one of these has to call it, or the buttons show the old state.
void TFeedbackWizardForm::UpdateActions()
{
    acBackUpdate();
    acNextUpdate();
    acFinishUpdate();
    acCancelUpdate();
}

void TFeedbackWizardForm::acBackUpdate()
{
    // Going back is blocked while a delivery runs, since leaving the publish page would clear the
    // letter being delivered.
    acBack->setEnabled(FActivePageIndex > 0 && !FDelivering);
    cmdBack->setEnabled(acBack->isEnabled());
}

void TFeedbackWizardForm::acNextUpdate()
{
    // The range is tested before IsPageValid, so nothing is validated as long as no page is
    // active.
    const bool enabled =
        FActivePageIndex >= 0 && FActivePageIndex < PageCount && IsPageValid(FActivePageIndex);
    acNext->setEnabled(enabled);
    cmdNext->setEnabled(enabled);
}

void TFeedbackWizardForm::acFinishUpdate()
{
    // Nothing is delivered cut: an entry longer than its column holds the letter back.
    const bool enabled = FActivePageIndex == PageCount - 1 && cpWizard->currentWidget() == crdPublish &&
                         !FDelivering && LetterReady() && overlongErrors(cpWizard).isEmpty();
    // Finish and the tools of the publish page share one condition: its page is shown, no delivery
    // runs, the letter is ready and no edit on any page is too long. The PDF button also waits for
    // a running PDF export to end.
    acFinish->setEnabled(enabled);
    cmdFinish->setEnabled(enabled);
    cmdExport->setEnabled(enabled);
    cmdExportPDF->setEnabled(enabled && !FExportingPDF);
    cmdPrint->setEnabled(enabled);
}

void TFeedbackWizardForm::acCancelUpdate()
{
    // Cancelling is always possible.
}

void TFeedbackWizardForm::cmdBackClick()
{
    if (FDelivering)
        return;
    // The question is asked only when the letter was edited. Its answers are "Nein" and "Ja", and
    // 2 stands for the second, so closing the question in another way keeps the user on the page.
    if (FActivePageIndex == PagePublish) {
        // The letter is built again when the page is entered again: edits on it would be lost.
        if (LetterEdited() &&
            ButtonMessageDialog(QString(), QStringLiteral("Ihre Änderungen am Brief gehen verloren. Trotzdem zurück?"),
                                QString(), {}, mdtQuestion, {QStringLiteral("Nein"), QStringLiteral("Ja")}) != 2)
            return;
    }
    // On the first page this asks for page -1, which SetActivePage turns down.
    SetActivePage(FActivePageIndex - 1);
}

void TFeedbackWizardForm::cmdNextClick()
{
    // The action may be triggered by a short-cut after the page became invalid.
    acNextUpdate();
    if (!acNext->isEnabled())
        return;
    // Cannot run past the end: on the last page IsPageValid returns false, so the check above has
    // already returned.
    SetActivePage(FActivePageIndex + 1);
}

void TFeedbackWizardForm::cmdCancelClick()
{
    close();
}

// Returns true when the entries may be dropped, either because there is nothing to lose or because
// the user agreed. Letter edits the user has already given up do not lead to a second question.
bool TFeedbackWizardForm::ConfirmDiscardEntries()
{
    if (!HasUserEntries() && (!LetterEdited() || FLetterEditsReleased))
        return true;
    // Enter after Escape must not throw the letter away.
    if (ShowMessageDialog(mkInformation, QString(), DiscardQuestionText, QString(), {}, mdtQuestion,
                          TmvMessageButtons{mbtYes, mbtNo}.withDefault(mbtNo), {}, false) != mrYes)
        return false;
    // After a yes the present state becomes the new starting point, so another attempt to close
    // does not ask again unless something has changed since.
    RememberEntries();
    return true;
}

bool TFeedbackWizardForm::CloseQuery()
{
    // The base class is asked first; if it refuses to close, the user is not bothered with the
    // question.
    return TScaleForm::CloseQuery() && ConfirmDiscardEntries();
}

// Writes the entries of all pages as a list of texts that HasUserEntries compares with the
// snapshot. The comparison covers order and number too, so a line edit or combo box added after
// the snapshot counts as a change.
QStringList TFeedbackWizardForm::EntryState() const
{
    QStringList state;
    for (const QLineEdit *edit : cpWizard->findChildren<QLineEdit *>()) {
        // Typing into a quick search enters nothing into the letter.
        bool inSearch = false;
        // Climbs from the edit to the top and stops at the first search edit among its parents.
        for (const QObject *parent = edit->parent(); parent && !inSearch; parent = parent->parent())
            inSearch = qobject_cast<const TmvSearchEdit *>(parent) != nullptr;
        if (!inSearch)
            state << edit->objectName() + QLatin1Char('=') + edit->text();
    }
    // Index and text are both recorded, as in "name#1=text", because in an editable combo box the
    // text can change without the index changing.
    for (const QComboBox *combo : cpWizard->findChildren<QComboBox *>())
        state << combo->objectName() + QLatin1Char('#') + QString::number(combo->currentIndex()) +
                     QLatin1Char('=') + combo->currentText();
    // The remarks are in a QPlainTextEdit, which neither search above finds, so they are added by
    // hand.
    state << memContent->toPlainText();
    return state;
}

// Takes the present state as the one without user entries. It has to be called again after the
// program itself has filled fields, or those values would count as typed.
void TFeedbackWizardForm::RememberEntries()
{
    FEntrySnapshot = EntryState();
    FLetterEditsReleased = LetterEdited();
}

bool TFeedbackWizardForm::HasUserEntries() const
{
    return EntryState() != FEntrySnapshot;
}

void TFeedbackWizardForm::cmdFinishClick()
{
    // Finishing is the same as the export button of the tool row, so both run through one path.
    cmdExportClick();
}

void TFeedbackWizardForm::tmrSetFocusTimer()
{
    // Stopped first, so that one start sets the focus once and does not keep pulling it back while
    // the user works elsewhere.
    tmrSetFocus->stop();
    QWidget *target = nullptr;
    switch (FActivePageIndex) {
    case PagePatient:
        target = edtPATSearch;
        break;
    case PageDoctorReferral:
        target = edtADRSearch;
        break;
    case PageContent:
        // Can be nullptr when the page has no question field; canTakeFocus then leaves the focus
        // where it is. The publish page has no target at all.
        target = FFirstQuestionField;
        break;
    default:
        break;
    }
    if (canTakeFocus(target))
        target->setFocus();
}

void TFeedbackWizardForm::FormShow()
{
    tmrSetFocus->start();
}

void TFeedbackWizardForm::showEvent(QShowEvent *AEvent)
{
    TScaleForm::showEvent(AEvent);
    FormShow();
}

// Handles two messages the form posts to itself or receives: one returns the focus to a control,
// the other asks the form to close. Everything else goes to the base class.
bool TFeedbackWizardForm::event(QEvent *AEvent)
{
    const int type = static_cast<int>(AEvent->type());
    if (type == ResetFocusMessage()) {
        // Only a control of this form takes the focus.
        auto *message = static_cast<WindowMessageEvent *>(AEvent);
        // The address in the message is compared with the children that exist now and is not used
        // directly. If the control was deleted while the message was waiting, nothing matches and
        // nothing happens.
        for (QWidget *control : findChildren<QWidget *>()) {
            if (reinterpret_cast<quintptr>(control) == message->wParam()) {
                control->setFocus();
                break;
            }
        }
        return true;
    }
    if (type == FeedBackCloseMessage()) {
        // A close request after Escape in an open result panel finds FCanClose false: it is
        // swallowed and sets the flag again, and the next request closes the form. So one Escape
        // closes the panel without closing the wizard too.
        if (FCanClose)
            close();
        else
            FCanClose = true;
        return true;
    }
    return TScaleForm::event(AEvent);
}

bool TFeedbackWizardForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The comparison with the two search edits is what makes the cast valid. The key is only
    // observed: the call below passes it on, so the search still gets it.
    if (AEvent->type() == QEvent::KeyPress && (AWatched == edtPATSearch || AWatched == edtADRSearch))
        edtPATSearchKeyDown(static_cast<TmvSearchEdit *>(AWatched), static_cast<QKeyEvent *>(AEvent));
    return TScaleForm::eventFilter(AWatched, AEvent);
}

void TFeedbackWizardForm::edtPATSearchKeyDown(TmvSearchEdit *Sender, QKeyEvent *AKey)
{
    // With the panel closed Escape is left alone here and can reach the wizard's cancel button.
    if (AKey->key() == Qt::Key_Escape && Sender->SearchPanelVisible()) {
        FCanClose = false;
        // Posted and not done at once, so the search can finish with the key and close its panel
        // before the focus returns to it. The inner cast to QWidget matters: event compares the
        // number with QWidget addresses, which may differ from the address of the derived class.
        postWindowMessage(this, ResetFocusMessage(),
                          reinterpret_cast<quintptr>(static_cast<QWidget *>(Sender)), 0);
    }
}

void TFeedbackWizardForm::keyPressEvent(QKeyEvent *AEvent)
{
    // The navigator's cancel and default buttons, as a dialog has them.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        // While a result panel is open the flag is false, and the key goes on to the base class
        // instead of cancelling the wizard.
        if (FCancelIsCancelButton && cmdCancel->isVisible() && cmdCancel->isEnabled()) {
            cmdCancel->click();
            return;
        }
    } else if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) &&
               (AEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Enter is used up even when Next is disabled, so on an incomplete page it does nothing
        // and does not reach the base class. The keypad's Enter counts as well, since its modifier
        // is masked out above.
        if (FNextIsDefaultButton && cmdNext->isVisible()) {
            if (cmdNext->isEnabled())
                cmdNext->click();
            return;
        }
        // Reached on the last page, where Next is hidden. A disabled Finish uses up the key in the
        // same way.
        if (cmdFinish->isVisible()) {
            if (cmdFinish->isEnabled())
                cmdFinish->click();
            return;
        }
    }
    TScaleForm::keyPressEvent(AEvent);
}

void TFeedbackWizardForm::BeforeShowSearchPanel(QWidget *)
{
    // While a result panel is open, Esc and Enter belong to the search.
    FCancelIsCancelButton = false;
    // Also switches off the button's own default state below; the flag alone covers just what
    // keyPressEvent handles.
    FNextIsDefaultButton = false;
    cmdNext->setDefault(false);
}

void TFeedbackWizardForm::AfterHideSearchPanel(QWidget *)
{
    FCancelIsCancelButton = true;
    FNextIsDefaultButton = true;
    cmdNext->setDefault(true);
}

bool TFeedbackWizardForm::FieldRequiredValidate(const QString &AText, QString &AErrorText)
{
    // A text of blanks alone counts as empty.
    if (!Trim(AText).isEmpty())
        return true;
    AErrorText = RequiredText;
    return false;
}

bool TFeedbackWizardForm::edtPATSVNrPropertiesValidate(const QString &AText, QString &AErrorText)
{
    if (IsValidSVNr(AText, true))
        return true;
    AErrorText = SVNrErrorText;
    return false;
}

// ---- Therapists -------------------------------------------------------------------------------------------

void TFeedbackWizardForm::ShowTherapist(const std::shared_ptr<ImvNamedValues> &ATherapist)
{
    // Without a therapist the fields keep what they show; otherwise the fields stored in
    // tblTherapeuten are overwritten with the row's values.
    if (!ATherapist)
        return;
    fillFieldsFromRow(*this, QStringLiteral("tblTherapeuten"), *ATherapist);
}

void TFeedbackWizardForm::UpdateTherapistButtons()
{
    // With three therapists and index 0, Previous is disabled and Next enabled; at index 2 it is
    // the other way round. With one or none there is nothing to browse and both are hidden.
    const int count = static_cast<int>(FTPTs.size());
    cmdPrevTPT->setEnabled(FTPTIndex > 0);
    cmdNextTPT->setEnabled(FTPTIndex < count - 1);
    cmdPrevTPT->setVisible(count > 1);
    cmdNextTPT->setVisible(count > 1);
}

void TFeedbackWizardForm::cmdPrevTPTClick()
{
    if (FTPTIndex <= 0 || FTPTs.empty())
        return;
    --FTPTIndex;
    ShowTherapist(FTPTs[static_cast<size_t>(FTPTIndex)]);
    UpdateTherapistButtons();
}

void TFeedbackWizardForm::cmdNextTPTClick()
{
    // The size is converted to int before 1 is subtracted. An empty list gives -1 and returns
    // here, where an unsigned size would wrap to a huge number.
    if (FTPTIndex >= static_cast<int>(FTPTs.size()) - 1)
        return;
    ++FTPTIndex;
    ShowTherapist(FTPTs[static_cast<size_t>(FTPTIndex)]);
    UpdateTherapistButtons();
}

// ---- Search providers and the participants directory ------------------------------------------------------

void TFeedbackWizardForm::ProviderPATSelectItem(QObject *, TmvCustomSearchProviderItem *, int,
                                                int64_t AForeignID, void *, bool &)
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const std::shared_ptr<TmvNamedValues> row = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblPatienten WHERE PATID = %d"),
        {static_cast<long long>(AForeignID)}, false, false);
    // Fills the fields whose first column is in tblPatienten; those of the other tables stay as
    // they are.
    fillFieldsFromRow(*this, QStringLiteral("tblPatienten"), *row);
}

void TFeedbackWizardForm::ProviderADRSelectItem(QObject *, TmvCustomSearchProviderItem *, int,
                                                int64_t AForeignID, void *, bool &)
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    const std::shared_ptr<TmvNamedValues> row = QueryFirstRowAsNamedValues(
        connection.get(), QStringLiteral("SELECT * FROM tblAdressen WHERE ADRID = %d"),
        {static_cast<long long>(AForeignID)}, false, false);
    fillFieldsFromRow(*this, QStringLiteral("tblAdressen"), *row);
    // With the doctor filled in, the entry goes on at the diagnosis.
    if (canTakeFocus(edtTHPDiagnosis))
        edtTHPDiagnosis->setFocus();
}

void TFeedbackWizardForm::ProviderXMLSelectItem(QObject *, TmvCustomSearchProviderItem *AProvider, int,
                                                int64_t AForeignID, void *, bool &)
{
    // Here AForeignID is a position in the provider's own list and not a key of the database, as
    // it is in the two handlers above.
    if (AForeignID < 0 || !FMedNetData || !AProvider)
        return;
    const TmvSearchData hit = AProvider->GetItem(static_cast<int>(AForeignID));
    TmvMedNetParticipant participant;
    // The hit's text is the key into the directory. If the directory does not know it, a beep
    // tells the user and the doctor's fields stay unchanged.
    if (!FMedNetData->TryFindItem(hit.AValue, participant)) {
        QApplication::beep();
        return;
    }
    // The key has the last name first: "Huber, Max" is split at the first comma into "Huber" and "
    // Max" and goes into the field as "Max Huber".
    const QString key = hit.AValue;
    const int comma = key.indexOf(QLatin1Char(','));
    const QString before = comma >= 0 ? key.left(comma) : key;
    const QString after = comma >= 0 ? key.mid(comma + 1) : QString();
    takeOver(edtDOCName, Trim(after) + QLatin1Char(' ') + Trim(before));
    takeOver(edtDOCStreet, participant.Street);
    takeOver(edtDOCZIPCity, participant.ZipCode + QLatin1Char(' ') + participant.City);
    // No salutation is taken from the directory, so the field is emptied; otherwise the one of a
    // doctor chosen earlier would stay beside the new name.
    edtDOCSalutation->setText(QString());
    takeOver(edtDOCMailbox, participant.Alias);
}

QString TFeedbackWizardForm::GetParticipantsCacheFileName()
{
    return GetFolderByKind(FolderKindCommonAppData, QString(), false) +
           QStringLiteral("tvsurvey/tvsvmedic.json");
}

// Loads the directory behind a progress window, replaces the entries of the search provider and
// writes the cache file. A failure is reported here and not passed on to the caller.
void TFeedbackWizardForm::ReloadParticipants(const QString &ASource, const QString &APath)
{
    const TmvMedNetParticipantsSource source = ParticipantsSourceFromLetter(ASource);
    // The cache file is itself the result of an earlier load, so there is nothing to fetch for it.
    if (source == mnsFileCache)
        return;
    TProgressMessageNewForm *progress = ShowProgressMessage(
        this, QStringLiteral("Lade Teilnehmer"),
        source == mnsXML ? QStringLiteral("Die Teilnehmerliste wird von MedicalNet geladen.")
                         : QStringLiteral("Die Teilnehmerliste wird aus dem Internet geladen."),
        false);
    if (source == mnsLDAP) {
        // The directory server may keep the user waiting up to its time limits: the window offers to give
        // up. Shown application-modal, it alone takes input meanwhile.
        auto *cancel = new QPushButton(QStringLiteral("Abbrechen"), progress);
        cancel->setObjectName(QStringLiteral("cmdCancelParticipants"));
        cancel->adjustSize();
        // Twelve pixels from the right and upper edge: a window 400 wide and a button 80 wide put
        // it at 308. adjustSize has to come first, since the width is used here.
        cancel->move(progress->width() - cancel->width() - 12, 12);
        connect(cancel, &QPushButton::clicked, cancel, [] { CancelMedNetParticipantsLoad(); });
        // Qt applies a changed modality when a window is shown, so it is hidden first and shown
        // again afterwards.
        progress->hide();
        progress->setWindowModality(Qt::ApplicationModal);
        progress->show();
        cancel->show();
        cancel->setFocus();
        SetMedNetParticipantsLoadWindow(progress);
    }
    // Cleans up on every way out of the function, exceptions included. The loader is told to
    // forget the window before it is deleted, so it does not keep a pointer to a dead one.
    struct Finish {
        TProgressMessageNewForm *progress;
        ~Finish()
        {
            SetMedNetParticipantsLoadWindow(nullptr);
            delete progress;
        }
    } finish{progress};
    try {
        // The assignment happens after the load has returned. When it throws, FMedNetData still
        // holds the earlier directory and the search provider has not been touched.
        FMedNetData = GetMedNetParticipants(source, APath, true);
        // The old values are removed before the new ones are added; otherwise participants
        // contained in both would be found twice.
        if (auto *properties =
                dynamic_cast<TmvCustomDataIndexProviderProperties *>(ProviderXML->Properties()))
            properties->ClearValues();
        FMedNetData->AddToSearchProvider(ProviderXML);
        const QString cacheFile = GetParticipantsCacheFileName();
        // The folder may not exist before the first load, and it has to be there when the file is
        // written.
        QDir().mkpath(QFileInfo(cacheFile).absolutePath());
        FMedNetData->SaveCacheToFile(cacheFile);
    } catch (const EAbort &) {
        // Given up by the user: the directory keeps what it held, nothing to report.
    } catch (const Exception &e) {
        // The progress window goes away before the error message opens, so that it does not stand
        // in front of it. Exchanging the pointer for nullptr keeps Finish from deleting the window
        // a second time.
        delete std::exchange(finish.progress, nullptr);
        ShowErrorMessageDetail(QStringLiteral("Die Teilnehmerliste konnte nicht geladen werden."),
                               e.message());
    }
}

void TFeedbackWizardForm::cmdChangeADRSearchProviderClick()
{
    ReloadParticipants(QString(), QString());
    // The focus goes to the doctor search after the load, so the new entries can be searched right
    // away.
    if (canTakeFocus(edtADRSearch))
        edtADRSearch->setFocus();
}

} // namespace mv
