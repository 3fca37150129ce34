// What the user reads when the database, a folder or the outbox fails: German, saying what failed and what
// helps; the text of SQLite or the system only in the detail. Real failing conditions: a read-only
// database, a data folder that cannot be created, an outbox that cannot be written.
#include "app/ScriptedRun.h"
#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvuMessages.h"
#include "platform/testing/ReadOnlyFolder.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace mv {
namespace {

using testing::WizardTest;

// Texts of SQLite and the system that must stay out of what the user reads.
const QStringList TechnicalTexts = {QStringLiteral("readonly"), QStringLiteral("Read-only file system"),
                                    QStringLiteral("unable to open"), QStringLiteral("Permission denied"),
                                    QStringLiteral("Unknown error")};

void expectGermanOnly(const QString &AText)
{
    for (const QString &technical : TechnicalTexts)
        EXPECT_FALSE(AText.contains(technical, Qt::CaseInsensitive)) << AText.toStdString();
}

// The one message shown: its main text begins with AStart and is German; the detail holds ATechnical.
void expectOneMessage(const testing::MessageRecorder &AMessages, const QString &AStart, const QString &ATechnical)
{
    ASSERT_EQ(AMessages.count(), 1) << AMessages.shownTexts().join('|').toStdString();
    const testing::RecordedMessage &message = AMessages.last();
    EXPECT_TRUE(message.shownText.startsWith(AStart)) << message.shownText.toStdString();
    expectGermanOnly(message.shownText);
    EXPECT_TRUE(message.detail.contains(ATechnical)) << message.detail.toStdString();
}

QString dataFolder()
{
    return ExtractFileDir(TmodData::IniFileName());
}

class FailureMessages : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        ResetScriptedRun();
    }
    void TearDown() override
    {
        ResetScriptedRun();
        WizardTest::TearDown();
    }
};

TEST_F(FailureMessages, ReadOnlyDatabase_SavingTheLetterSaysWhyInGerman)
{
    testing::ReadOnlyFolder readOnly(dataFolder());
    ASSERT_TRUE(readOnly.ok()) << readOnly.why().toStdString();
    reopenDatabase();
    // The file changed since its last check: the whole-file check runs first, and reads.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return modData->DatabaseCheck() != TmodData::TDatabaseCheck::Running; }, 20000));
    ASSERT_TRUE(messages.isEmpty()) << "reading works: " << messages.shownTexts().join('|').toStdString();
    open();
    toLetter();
    deliver();
    ASSERT_FALSE(wizard.isNull()) << "the wizard stays with the entries";
    expectOneMessage(messages,
                     QStringLiteral("Die Daten konnten nicht gespeichert werden. Die Datenbank ist schreibgeschützt."),
                     QStringLiteral("readonly"));
    // The caller of a scripted run reads the same.
    EXPECT_TRUE(ScriptedRunLine().contains(QStringLiteral("schreibgeschützt"))) << ScriptedRunLine().toStdString();
    expectGermanOnly(ScriptedRunLine());
    EXPECT_TRUE(outboxFiles().isEmpty());
}

TEST_F(FailureMessages, DataFolderThatCannotBeCreated_SaysWhyInGerman)
{
    connection.reset();
    ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
    testing::ReadOnlyFolder readOnly(ExtractFileDir(dataFolder()));
    ASSERT_TRUE(readOnly.ok()) << readOnly.why().toStdString();
    reopenDatabase();
    expectOneMessage(messages,
                     QStringLiteral("Die Datenbank des Rückmeldesystems \"%1\" konnte nicht geöffnet werden. Der "
                                    "Datenträger ist schreibgeschützt.")
                         .arg(QDir::toNativeSeparators(TmodData::DatabaseFileName())),
                     QStringLiteral("Read-only file system"));
    EXPECT_TRUE(messages.last().detail.contains(QDir::toNativeSeparators(dataFolder())));
    EXPECT_FALSE(modData->IsAvailable());
}

TEST_F(FailureMessages, UnwritableOutbox_SaysWhyInGerman)
{
    open();
    toLetter();
    testing::ReadOnlyFolder readOnly(outbox());
    ASSERT_TRUE(readOnly.ok()) << readOnly.why().toStdString();
    deliver();
    ASSERT_FALSE(wizard.isNull()) << "nothing went out: the letter stays";
    expectOneMessage(messages,
                     QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden. Der Datenträger ist "
                                    "schreibgeschützt."),
                     QStringLiteral("Read-only file system"));
    EXPECT_TRUE(messages.last().detail.contains(outbox()));
    EXPECT_TRUE(ScriptedRunLine().startsWith(QStringLiteral("Fehler: Es konnte das Dokument nicht bereitgestellt "
                                                            "werden. Der Datenträger ist schreibgeschützt.")))
        << ScriptedRunLine().toStdString();
    expectGermanOnly(ScriptedRunLine());
    EXPECT_TRUE(outboxFiles().isEmpty());
}

// The letter saved as PDF into a folder that cannot be written: the PDF was made, the file could not be
// written, and the message says so rather than that making the PDF failed.
TEST_F(FailureMessages, PdfFileInAFolderThatCannotBeWritten_SaysWhyInGerman)
{
    open();
    toLetter();
    const QString folder = path(QStringLiteral("dokumente"));
    ASSERT_TRUE(QDir().mkpath(folder));
    testing::ReadOnlyFolder readOnly(folder);
    ASSERT_TRUE(readOnly.ok()) << readOnly.why().toStdString();
    const QString file = folder + QStringLiteral("/brief.pdf");
    std::optional<bool> written;
    wizard->ExportPDFToFile(file, [&written](bool AWritten) { written = AWritten; });
    ASSERT_TRUE(QTest::qWaitFor([&written] { return written.has_value(); }, 10000));
    EXPECT_FALSE(*written);
    expectOneMessage(messages,
                     QStringLiteral("Das PDF-Dokument konnte nicht als \"%1\" gespeichert werden. Der Datenträger "
                                    "ist schreibgeschützt.")
                         .arg(file),
                     QStringLiteral("Read-only file system"));
}

} // namespace
} // namespace mv
