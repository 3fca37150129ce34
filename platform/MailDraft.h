#pragma once
// A mail draft in the desktop's mail program: nothing is sent by the program itself, the user sees the
// draft and sends it or not. xdg-email carries the attachments; when it cannot be started, a mailto: URL
// opens the draft without them (their names are then listed at the end of the body).
//
// The opener can be replaced (tests), so no mail program is started for real.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace mv {

struct MailDraft {
    QString recipient; // may be empty: the user fills it in
    QString subject;
    QString body;            // line ends "\r\n" or "\n"
    QStringList attachments; // absolute file paths
};

using MailDraftOpener = std::function<bool(const MailDraft &draft)>;

// Opens the draft; false when neither xdg-email nor the mailto: handler could be started.
bool openMailDraft(const MailDraft &draft);
// Replaces the opener; an empty one restores the desktop's mail program. Returns the previous opener.
MailDraftOpener setMailDraftOpener(MailDraftOpener opener);

// The arguments for xdg-email: "--utf8", subject, body with "\n" line ends, one "--attach" per file,
// then the recipient when there is one.
QStringList xdgEmailArguments(const MailDraft &draft);
// The mailto: URL of the draft (subject and body percent-encoded; attachments left out).
QUrl mailtoUrl(const MailDraft &draft);

} // namespace mv
