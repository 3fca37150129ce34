/*
 * Builds message boxes from a TaskDialogOptions record, shows them modally and turns the clicked
 * button into a result number. showTaskDialog gets its box from createTaskDialog, which stores a
 * result on the buttons it adds as a dynamic property; after the dialog closes, that property is
 * read back. taskDialogCloseResult works out the close-box answer from the options without
 * building a box, and createTaskDialog uses the same function to pick the escape button for common
 * buttons, so the two agree. A process-wide flag makes showTaskDialog log the texts and return the
 * close-box answer instead of waiting for a user.
 */
#include "platform/TaskDialog.h"

#include <atomic>

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <memory>

namespace mv {

namespace {

// Ties a button's bit in the options to the Qt button that shows it and the modal result it
// returns.
struct CommonButton {
    unsigned bit;
    QMessageBox::StandardButton button;
    int result;
};

// In the system's bit order.
constexpr CommonButton commonButtons[] = {
    {TaskDialogOk, QMessageBox::Ok, mrOk},          {TaskDialogYes, QMessageBox::Yes, mrYes},
    {TaskDialogNo, QMessageBox::No, mrNo},          {TaskDialogCancel, QMessageBox::Cancel, mrCancel},
    {TaskDialogRetry, QMessageBox::Retry, mrRetry}, {TaskDialogClose, QMessageBox::Close, mrClose},
};

// The button the close box stands for, in order of preference.
constexpr unsigned escapePreference[] = {TaskDialogCancel, TaskDialogNo, TaskDialogClose, TaskDialogOk};

// Returns mrNone for a bit that is not in the table; taskDialogCloseResult passes bits from
// escapePreference, which all are.
int resultOfBit(unsigned bit)
{
    for (const CommonButton &common : commonButtons)
        if (common.bit == bit)
            return common.result;
    return mrNone;
}

void setIcon(QMessageBox &box, int icon)
{
    switch (static_cast<TaskDialogIcon>(icon)) {
    case TaskDialogIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TaskDialogIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case TaskDialogIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case TaskDialogIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case TaskDialogIcon::Shield: {
        // A style may have no shield picture and give a null icon, so the warning icon takes its
        // place.
        const QIcon shield = box.style()->standardIcon(QStyle::SP_VistaShield, nullptr, &box);
        if (shield.isNull()) {
            box.setIcon(QMessageBox::Warning);
        } else {
            // A custom pixmap is not scaled by setIcon, so it is made at the size the style uses
            // for message box icons.
            const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
            box.setIconPixmap(shield.pixmap(size, size));
        }
        break;
    }
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
}

// Command links read best one below the other, as in a task dialog.
void stackButtonsVertically(QMessageBox &box)
{
    if (auto *buttonBox = box.findChild<QDialogButtonBox *>())
        buttonBox->setOrientation(Qt::Vertical);
}

} // namespace

namespace {
// Atomic, so one thread may set the flag while another reads it without a lock.
std::atomic<bool> g_unattended{false};
} // namespace

void setTaskDialogsUnattended(bool on)
{
    g_unattended = on;
}

bool taskDialogsUnattended()
{
    return g_unattended;
}

namespace {
// Written on the buttons by createTaskDialog and read by showTaskDialog; both must use the same
// name.
const char *const ResultProperty = "taskDialogResult";
} // namespace

std::unique_ptr<QMessageBox> createTaskDialog(const TaskDialogOptions &options)
{
    QWidget *owner = options.owner ? options.owner : QApplication::activeWindow();
    auto dialog = std::make_unique<QMessageBox>(owner);
    QMessageBox &box = *dialog;
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    // Messages carry outside text (file names, database errors): never read them as markup.
    box.setTextFormat(Qt::PlainText);
    if (options.instruction.isEmpty()) {
        box.setText(options.content);
    } else {
        box.setText(options.instruction);
        box.setInformativeText(options.content);
        // This is the object name Qt gives its main text label inside QMessageBox. If the lookup
        // finds nothing, the instruction just stays in the normal font.
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        }
    }
    if (!options.expandedText.isEmpty())
        box.setDetailedText(options.expandedText);
    setIcon(box, options.icon);

    QAbstractButton *escape = nullptr;
    if (!options.customButtons.isEmpty()) {
        for (int i = 0; i < options.customButtons.size(); ++i) {
            auto *button = new QCommandLinkButton(options.customButtons.at(i), &box);
            box.addButton(button, QMessageBox::AcceptRole);
            // Numbers start at 1 because 0 means no result. With three custom buttons they are 1,
            // 2 and 3, and the last one, 3, also becomes the escape button, matching the list size
            // that taskDialogCloseResult returns.
            button->setProperty(ResultProperty, i + 1);
            if (i == 0)
                box.setDefaultButton(button);
            escape = button;
        }
        stackButtonsVertically(box);
    } else {
        // Bits outside the six are dropped before the test for none, so 0x40 counts as empty and
        // gives an OK button.
        unsigned bits = options.commonButtons & TaskDialogAllButtons;
        if (bits == 0)
            bits = TaskDialogOk;
        QHash<unsigned, QAbstractButton *> byBit;
        for (const CommonButton &common : commonButtons) {
            if (!(bits & common.bit))
                continue;
            QAbstractButton *button = box.addButton(common.button);
            button->setProperty(ResultProperty, common.result);
            byBit.insert(common.bit, button);
            escape = button;
        }
        // value() gives null for 0 or for a button that is not shown, and the cast passes null on,
        // so Qt then picks the default itself.
        if (auto *chosen = qobject_cast<QPushButton *>(byBit.value(options.defaultButton)))
            box.setDefaultButton(chosen);
        // The last button added is replaced by the one whose result equals the close-box answer.
        // The results in the table differ from each other, so the hash's order does not matter.
        const int closeResult = taskDialogCloseResult(options);
        for (QAbstractButton *button : std::as_const(byBit))
            if (button->property(ResultProperty).toInt() == closeResult)
                escape = button;
    }
    // Set explicitly because Qt disables the close box and Escape when it cannot work out an
    // escape button, as with Yes and No.
    box.setEscapeButton(escape);

    if (!options.verificationText.isEmpty()) {
        auto *verification = new QCheckBox(options.verificationText, &box);
        verification->setChecked(options.verificationChecked);
        box.setCheckBox(verification);
    }
    return dialog;
}

int taskDialogCloseResult(const TaskDialogOptions &options)
{
    if (!options.customButtons.isEmpty())
        return int(options.customButtons.size());
    unsigned bits = options.commonButtons & TaskDialogAllButtons;
    if (bits == 0)
        bits = TaskDialogOk;
    // The first preferred button that is shown wins: Yes and No together give mrNo, since Cancel
    // is absent.
    for (unsigned bit : escapePreference)
        if (bits & bit)
            return resultOfBit(bit);
    // Reached when just Yes or Retry are shown. Yes with Retry gives mrRetry, the later of the two
    // in the table.
    int last = mrOk;
    for (const CommonButton &common : commonButtons)
        if (bits & common.bit)
            last = common.result;
    return last;
}

int showTaskDialog(TaskDialogOptions &options)
{
    const std::unique_ptr<QMessageBox> box = createTaskDialog(options);
    const auto resultOf = [](const QAbstractButton *AButton) {
        return AButton ? AButton->property(ResultProperty).toInt() : 0;
    };
    // The box is built even for an unattended run, so the answer comes from the same escape button
    // a user would trigger. This path leaves verificationChecked as the caller set it.
    if (taskDialogsUnattended()) {
        qCritical("Unattended message box: %s / %s", qPrintable(options.instruction),
                  qPrintable(options.content));
        return resultOf(box->escapeButton());
    }
    box->exec();

    if (QCheckBox *verification = box->checkBox())
        options.verificationChecked = verification->isChecked();
    // The return value of exec() is not used, because it does not carry the 1-based numbers of
    // custom buttons. With no clicked button, or one without the property, the variant is invalid
    // and the escape button answers.
    const QVariant clicked =
        box->clickedButton() ? box->clickedButton()->property(ResultProperty) : QVariant();
    return clicked.isValid() ? clicked.toInt() : resultOf(box->escapeButton());
}

} // namespace mv
