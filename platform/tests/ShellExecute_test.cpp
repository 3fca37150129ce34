/*
 * Checks how shellExecute turns a verb, file, parameters and folder into a program start, and
 * which result code it returns. The fixture swaps the process launcher for a lambda that records
 * each call and answers with launcherWorks, so no program runs. Files are created in a temporary
 * folder because shellExecute looks for the file before it calls the launcher. Tests that make
 * several calls clear the records before each one.
 */
#include "platform/ShellExecute.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records what would be started instead of starting it.
class ShellExecuteLauncher : public ::testing::Test {
protected:
    struct Call {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };
    // The lambda captures this fixture, so the previous launcher is kept and put back in TearDown;
    // otherwise a later call would reach a destroyed object.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = mv::setShellLauncher(
            [this](const QString &program, const QStringList &arguments, const QString &workingDirectory) {
                calls.push_back({program, arguments, workingDirectory});
                return launcherWorks;
            });
    }
    void TearDown() override { mv::setShellLauncher(saved); }

    QString touch(const QString &name)
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        // EXPECT is needed because the ASSERT macros return without a value, which a function
        // returning QString cannot do. The file stays empty; its existence is enough.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir dir;
    mv::ShellLauncher saved;
    std::vector<Call> calls;
    bool launcherWorks = true;
};

TEST_F(ShellExecuteLauncher, FileGoesToXdgOpenAsOneAbsoluteArgument)
{
    // The names hold spaces, characters a shell would interpret, leading dashes, quotes and an
    // umlaut. Each must arrive unchanged as a single argument, which rules out building a command
    // line as text.
    const QString names[] = {
        QStringLiteral("Vorlage Feedback.docx"),
        QStringLiteral("a;b && rm -rf x $(id) `id`.docx"),
        QStringLiteral("-n.docx"),
        QStringLiteral("--help"),
        QString::fromUtf8("Müller's \"Bericht\".docx"),
    };
    for (const QString &name : names) {
        calls.clear();
        const QString path = touch(name);
        EXPECT_EQ(mv::shellExecute(QStringLiteral("open"), path, QString(), QString(), mv::SW_SHOWNORMAL),
                  mv::ShellExecuteSucceeded)
            << name.toStdString();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].program, "xdg-open");
        EXPECT_EQ(calls[0].arguments, QStringList{path}) << name.toStdString();
    }
}

TEST_F(ShellExecuteLauncher, RelativeNameIsTakenInTheGivenDirectory)
{
    const QString path = touch(QStringLiteral("-rf"));
    // A null verb counts as open. The parameter -x must not reach the launcher, since the
    // arguments below hold the path alone.
    EXPECT_EQ(mv::shellExecute(QString(), QStringLiteral("-rf"), QStringLiteral("-x"), dir.path(), 0),
              mv::ShellExecuteSucceeded);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, QStringList{path});
    // With the folder in front, the argument begins with a slash, so xdg-open cannot take -rf for
    // an option.
    EXPECT_TRUE(calls[0].arguments[0].startsWith(QLatin1Char('/')));
    EXPECT_EQ(calls[0].workingDirectory, dir.path());
}

TEST_F(ShellExecuteLauncher, ResultsInTheShellsNumbering)
{
    const QString file = touch(QStringLiteral("x.docx"));
    // The verb is matched without regard to case, a missing folder is told apart from a missing
    // file, and an empty name counts as a missing file. An unsupported verb and a failed start
    // share SE_ERR_NOASSOC, so only the started column separates them.
    const struct {
        const char *name;
        QString verb;
        QString file;
        bool launcherWorks;
        int expected;
        bool started;
    } cases[] = {
        {"open", QStringLiteral("OPEN"), file, true, mv::ShellExecuteSucceeded, true},
        {"missing file", QStringLiteral("open"), dir.path() + QStringLiteral("/y.docx"), true, mv::SE_ERR_FNF,
         false},
        {"missing folder", QStringLiteral("open"), dir.path() + QStringLiteral("/no/y.docx"), true,
         mv::SE_ERR_PNF, false},
        {"empty name", QStringLiteral("open"), QString(), true, mv::SE_ERR_FNF, false},
        {"other verb", QStringLiteral("print"), file, true, mv::SE_ERR_NOASSOC, false},
        {"cannot start", QStringLiteral("open"), file, false, mv::SE_ERR_NOASSOC, true},
    };
    for (const auto &c : cases) {
        calls.clear();
        launcherWorks = c.launcherWorks;
        EXPECT_EQ(mv::shellExecute(c.verb, c.file, QString(), QString(), mv::SW_SHOWNORMAL), c.expected)
            << c.name;
        // Started means that the launcher was called, even when it then reported failure.
        EXPECT_EQ(!calls.empty(), c.started) << c.name;
    }
}

} // namespace
