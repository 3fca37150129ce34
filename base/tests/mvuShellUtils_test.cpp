/*
 * Tests how the result codes of opening a file are turned into success or failure and into error
 * messages, and how a file is opened through a launcher that can be replaced. A message recorder
 * collects what would be shown, and the fixture swaps in a launcher that records calls, so no
 * program is started.
 */
#include "base/mvuShellUtils.h"

#include "base/testing/MessageRecorder.h"
#include "platform/ShellExecute.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using mv::testing::MessageRecorder;

TEST(CheckShellExecuteResult, SuccessAboveThirtyTwoErrorsOfTheTableShownOthersSilent)
{
    // The limit is checked on both sides: 33 is the lowest success and 32 the highest failure.
    // Codes such as 4, 1 and -1 fail without a message, so a caller has to go by the result and
    // not wait for a message.
    const struct {
        int code;
        bool result;
        const char *message; // null: no message
    } cases[] = {
        {33, true, nullptr},
        {42, true, nullptr},
        {32, false, "The specified DLL was not found."},
        {31, false,
         "There is no application associated with the given file name extension. This error will also be "
         "returned if you attempt to print a file that is not printable."},
        {30, false,
         "The DDE transaction could not be completed because other DDE transactions were being processed."},
        {29, false, "The DDE transaction failed."},
        {28, false, "The DDE transaction could not be completed because the request timed out."},
        {27, false, "The file name association is incomplete or invalid."},
        {26, false, "A sharing violation occurred."},
        {11, false, "The .exe file is invalid (non-Win32 .exe or error in .exe image)."},
        {8, false, "There was not enough memory to complete the operation."},
        {5, false, "The operating system denied access to the specified file."},
        {3, false, "The specified path was not found."},
        {2, false, "The specified file was not found."},
        {0, false, "The operating system is out of memory or resources."},
        {4, false, nullptr},
        {1, false, nullptr},
        {-1, false, nullptr},
    };
    for (const auto &c : cases) {
        // A new recorder for each code keeps the messages apart, so a count of 1 belongs to this
        // code alone.
        MessageRecorder messages;
        EXPECT_EQ(mv::CheckShellExecuteResult(c.code), c.result) << c.code;
        if (!c.message) {
            EXPECT_TRUE(messages.isEmpty()) << c.code;
            continue;
        }
        ASSERT_EQ(messages.count(), 1) << c.code;
        EXPECT_EQ(messages.last().shownText, QString::fromLatin1(c.message)) << c.code;
        EXPECT_EQ(messages.last().kind, mv::mkError) << c.code;
        EXPECT_EQ(messages.last().dialogType, mv::mdtError) << c.code;
    }
}

class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Keeps the launcher that was set before. The new one captures this fixture, so it has to
        // be replaced again before the fixture is destroyed, which TearDown does.
        saved = mv::setShellLauncher(
            [this](const QString &program, const QStringList &arguments, const QString &) {
                // Records the program followed by its arguments, also for launches that are then
                // reported as failed.
                calls << (QStringList{program} + arguments);
                // Read at the time of the call, so a test can make the launcher fail halfway
                // through.
                return launcherWorks;
            });
    }
    void TearDown() override { mv::setShellLauncher(saved); }

    QTemporaryDir dir;
    mv::ShellLauncher saved;
    QList<QStringList> calls;
    bool launcherWorks = true;
};

TEST_F(ShellOpen, OpensTheSavedTemplateAndReportsMissingFiles)
{
    // The blank in the name shows that the path reaches the launcher as one argument, without
    // being split.
    const QString file = dir.path() + QStringLiteral("/Vorlage Feedback.docx");
    // Creates an empty file; it has to exist, or the call would end with the message for a missing
    // file.
    QFile(file).open(QIODevice::WriteOnly);

    MessageRecorder messages;
    EXPECT_TRUE(
        mv::ShellExecuteFile(nullptr, QStringLiteral("open"), file, QString(), QString(), mv::SW_SHOWNORMAL));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (QStringList{QStringLiteral("xdg-open"), file}));
    EXPECT_TRUE(messages.isEmpty());

    EXPECT_FALSE(mv::ShellExecuteFile(nullptr, QStringLiteral("open"),
                                      dir.path() + QStringLiteral("/fehlt.docx"), QString(), QString(),
                                      mv::SW_SHOWNORMAL));
    EXPECT_EQ(messages.last().shownText, "The specified file was not found.");

    // The file exists, but the launch fails, which gives the same message as code 31.
    launcherWorks = false;
    EXPECT_FALSE(
        mv::ShellExecuteFile(nullptr, QStringLiteral("open"), file, QString(), QString(), mv::SW_SHOWNORMAL));
    EXPECT_TRUE(messages.last().shownText.startsWith(QLatin1String("There is no application associated")));
    // One message for the missing file and one for the failed launch; the successful call added
    // none.
    EXPECT_EQ(messages.count(), 2);
}

} // namespace
