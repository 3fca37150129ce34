#pragma once
// Posting a data set on the user's request (Ctrl+S in a data-entry control): the owner window may refuse,
// and a database error becomes a warning that lets the user keep editing or drop the changes.
#include "platform/db/DataSetFwd.h"

#include <QEvent>
#include <QString>
#include <functional>

class QWidget;

namespace mv {

// Asked of the window before posting; an answer other than 0 means "do not post".
constexpr int UM_PI_POSTPROMPT = QEvent::User + 261;

// Asks Control (when given) with UM_PI_POSTPROMPT; a refusal gives false without posting. Otherwise posts
// the data set and gives true. A database error shows the warning "Hinweis: " with the error's message and
// the buttons "Abbrechen" (the data set stays in edit mode) and "Ignorieren" (its changes are cancelled);
// both give false. Other errors travel on.
bool PostDataSetWithPrompt(QWidget *Control, db::DataSet *DataSet);

// The record the form notification hook receives.
struct TFormNotification {
    QWidget *Form = nullptr;
};
using TFormNotificationHook = std::function<void(const TFormNotification &ARecord)>;
// Installed by the module's start-up: sends UserMessageBase + 95 to the record's form. Nothing in the
// program calls it.
extern TFormNotificationHook FormNotificationHook;

void startPostDataSet();
void finishPostDataSet();

} // namespace mv
