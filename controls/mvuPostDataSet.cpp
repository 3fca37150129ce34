#include "controls/mvuPostDataSet.h"

#include "base/mvuMessages.h"
#include "controls/cNCEdit.h"
#include "platform/db/DataSource.h"
#include "platform/db/DatabaseError.h"

#include <QWidget>

namespace mv {

TFormNotificationHook FormNotificationHook;

namespace {

// The message box's buttons; the second one drops the changes.
const QStringList PostErrorButtons{QStringLiteral("Abbrechen"), QStringLiteral("Ignorieren")};
constexpr int PostErrorIgnore = 2;

void notifyForm(const TFormNotification &ARecord)
{
    if (ARecord.Form)
        SendControlMessage(ARecord.Form, UserMessageBase + 95);
}

} // namespace

bool PostDataSetWithPrompt(QWidget *Control, db::DataSet *DataSet)
{
    if (Control && SendControlMessage(Control, UM_PI_POSTPROMPT) != 0)
        return false;
    if (!DataSet)
        return false;
    db::DataSetEditor *editor = db::DataSetEditor::of(DataSet);
    try {
        editor->post();
    } catch (const db::EDatabaseError &error) {
        const int answer =
            ShowMessageDialog(mkWarning, QString(), QStringLiteral("Hinweis: \r\n\r\n%s"), QString(),
                              {error.message()}, mdtWarning, TmvMessageButtons(), PostErrorButtons, false);
        // Anything but "Ignorieren" (also a closed box) keeps the row in edit mode, so nothing is lost.
        if (answer == PostErrorIgnore)
            editor->cancel();
        return false;
    }
    return true;
}

void startPostDataSet()
{
    FormNotificationHook = notifyForm;
}

void finishPostDataSet()
{
    FormNotificationHook = nullptr;
}

} // namespace mv
