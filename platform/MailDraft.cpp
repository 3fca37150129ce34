/*
 * Hands a mail draft to a replaceable opener kept in one process-wide slot, or to the desktop
 * while that slot is empty. The desktop path tries xdg-email first and falls back to a mailto:
 * URL, given to xdg-open or, when that is not found, to Qt. Both forms carry the body with "\n"
 * line ends.
 */
#include "platform/MailDraft.h"

#include "platform/ChildProcess.h"

#include <QDesktopServices>
#include <QStandardPaths>

namespace mv {

namespace {

MailDraftOpener &openerSlot()
{
    static MailDraftOpener opener;
    return opener;
}

QString unixLineEnds(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

bool openWithDesktop(const MailDraft &draft)
{
    const QString xdgEmail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!xdgEmail.isEmpty() && startDetachedProcess(xdgEmail, xdgEmailArguments(draft)))
        return true;
    // The paths become text in a copy of the draft: body "Hi" with files /a and /b ends as "Hi", a
    // blank line, "/a" and "/b".
    MailDraft withoutFiles = draft;
    if (!draft.attachments.isEmpty())
        withoutFiles.body += QLatin1String("\n\n") + draft.attachments.join(QLatin1Char('\n'));
    const QUrl url = mailtoUrl(withoutFiles);
    // Qt's own opener would start xdg-open with every descriptor of the program.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty())
        return startDetachedProcess(xdgOpen, {url.toString(QUrl::FullyEncoded)});
    return QDesktopServices::openUrl(url);
}

} // namespace

MailDraftOpener setMailDraftOpener(MailDraftOpener opener)
{
    // Moving out leaves the slot's content unspecified, so the assignment on the next line has to
    // follow.
    MailDraftOpener previous = std::move(openerSlot());
    openerSlot() = std::move(opener);
    return previous;
}

bool openMailDraft(const MailDraft &draft)
{
    const MailDraftOpener &opener = openerSlot();
    return opener ? opener(draft) : openWithDesktop(draft);
}

QStringList xdgEmailArguments(const MailDraft &draft)
{
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), draft.subject,
                          QStringLiteral("--body"), unixLineEnds(draft.body)};
    for (const QString &file : draft.attachments)
        arguments << QStringLiteral("--attach") << file;
    // As a mailto: URI the recipient can never be read as an option.
    if (!draft.recipient.isEmpty())
        arguments << QStringLiteral("mailto:") +
                         QString::fromLatin1(QUrl::toPercentEncoding(draft.recipient, "@"));
    return arguments;
}

QUrl mailtoUrl(const MailDraft &draft)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(draft.recipient);
    // Encoding each value before joining keeps its own "&" or "=" from splitting the query:
    // subject "A&B" becomes "A%26B". StrictMode then takes the text as already encoded.
    const QString query =
        QLatin1String("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(draft.subject)) +
        QLatin1String("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(unixLineEnds(draft.body)));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

} // namespace mv
