/*
 * Checks the two ways a mail draft leaves the program, as an argument list for xdg-email and as a
 * mailto: URL, and that the function opening a draft can be swapped. One sample draft feeds most
 * cases, so both forms are held to the same text.
 */
#include "platform/MailDraft.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The text is picked to break careless encoding: "&", "%" and "?" have a meaning in URLs, the
// umlaut needs UTF-8, and the CRLF line ends must come out as plain LF in both forms.
mv::MailDraft sampleDraft()
{
    mv::MailDraft draft;
    draft.recipient = QStringLiteral("support@example.org");
    draft.subject = QStringLiteral("Fehlerbericht Quarlen & Co (Version 1.0.0.1)");
    draft.body = QString::fromUtf8("Zeile 1\r\n\r\nUmstände: 100% & mehr?");
    draft.attachments = {QStringLiteral("/tmp/r/bugreport.txt"), QStringLiteral("/tmp/r/screenshot.png")};
    return draft;
}

TEST(MailDraft, XdgEmailGetsEveryPartAsItsOwnArgument)
{
    EXPECT_EQ(
        mv::xdgEmailArguments(sampleDraft()),
        (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                     QStringLiteral("Fehlerbericht Quarlen & Co (Version 1.0.0.1)"), QStringLiteral("--body"),
                     QString::fromUtf8("Zeile 1\n\nUmstände: 100% & mehr?"), QStringLiteral("--attach"),
                     QStringLiteral("/tmp/r/bugreport.txt"), QStringLiteral("--attach"),
                     QStringLiteral("/tmp/r/screenshot.png"), QStringLiteral("mailto:support@example.org")}));
}

TEST(MailDraft, RecipientCanNeverBeReadAsAnOption)
{
    mv::MailDraft draft;
    draft.recipient = QStringLiteral("--attach=/etc/shadow");
    const QStringList arguments = mv::xdgEmailArguments(draft);
    EXPECT_TRUE(arguments.last().startsWith(QLatin1String("mailto:")));
    draft.recipient.clear();
    // Five remain: --utf8 and the --subject and --body pairs. An empty recipient adds no bare
    // "mailto:".
    EXPECT_EQ(mv::xdgEmailArguments(draft).size(), 5);
}

TEST(MailDraft, MailtoUrlEncodesSubjectAndBody)
{
    const QUrl url = mv::mailtoUrl(sampleDraft());
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "support@example.org");
    const QUrlQuery query(url);
    // An unescaped "&" in the subject would end the value after "Quarlen ". FullyDecoded is needed
    // because the default decoding may leave some percent codes in place.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              "Fehlerbericht Quarlen & Co (Version 1.0.0.1)");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QString::fromUtf8("Zeile 1\n\nUmstände: 100% & mehr?"));
    // Subject and body only: the attachments do not go into the URL.
    EXPECT_EQ(query.queryItems().size(), 2);
}

TEST(MailDraft, TheOpenerCanBeReplaced)
{
    QList<QString> subjects;
    // The setter hands back the opener it replaces. The false returned here must come out of
    // openMailDraft unchanged.
    const mv::MailDraftOpener saved = mv::setMailDraftOpener([&](const mv::MailDraft &draft) {
        subjects << draft.subject;
        return false;
    });
    EXPECT_FALSE(mv::openMailDraft(sampleDraft()));
    EXPECT_EQ(subjects.size(), 1);
    // The replacement refers to the local list, so it must be gone before the test returns. The
    // checks above are EXPECTs so that this line is reached even when one fails.
    mv::setMailDraftOpener(saved);
}

} // namespace
