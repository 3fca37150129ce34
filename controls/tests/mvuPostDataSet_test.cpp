/*
 * Checks how a pending change of a data set is posted after a window had its say, and what follows
 * when the post fails. The fixture leaves a row in edit state, PromptWindow plays the window that
 * agrees or refuses, and a recorder answers the message box in place of a user. The editor's state
 * and the field's value then show whether the change was posted, kept or dropped.
 */
#include "controls/mvuPostDataSet.h"

#include "base/testing/MessageRecorder.h"
#include "controls/cNCEdit.h"
#include "platform/db/DataSource.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteConnection.h"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mv;

// A window that answers the post prompt.
class PromptWindow : public QWidget {
public:
    // 0 lets the post go ahead, 1 refuses it.
    qintptr answer = 0;
    QList<int> received;

protected:
    bool event(QEvent *AEvent) override
    {
        if (auto *message = dynamic_cast<TControlMessage *>(AEvent)) {
            received << message->message();
            message->Result = answer;
            return true;
        }
        return QWidget::event(AEvent);
    }
};

class PostDataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<db::SqliteConnection>(dir.filePath(QStringLiteral("post.db")));
        connection->open();
        connection->execute(QStringLiteral("CREATE TABLE tblOrt (ID INTEGER, Ort VARCHAR(40))"));
        connection->execute(QStringLiteral("INSERT INTO tblOrt VALUES (1, 'Graz')"));
        dataSet = connection->openQuery(QStringLiteral("SELECT * FROM tblOrt"));
        source.setDataSet(dataSet.get());
        editor = db::DataSetEditor::of(dataSet.get());
        editor->edit();
        // The change stays unposted: the field reads Wien while the table still holds Graz.
        editor->setFieldValue(field(), Variant(QStringLiteral("Wien")));
    }
    db::Field *field() const { return dataSet->fieldByName(QStringLiteral("Ort")); }

    // Members are destroyed from the last to the first, so the order matters: the source goes
    // before its data set, the data set before its connection, and the database is released before
    // its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::SqliteConnection> connection;
    std::unique_ptr<db::DataSet> dataSet;
    db::DataSource source;
    db::DataSetEditor *editor = nullptr;
};

TEST_F(PostDataSetTest, PostsUnlessTheWindowRefuses)
{
    PromptWindow window;
    window.answer = 1;
    EXPECT_FALSE(PostDataSetWithPrompt(&window, dataSet.get()));
    EXPECT_EQ(window.received, QList<int>{UM_PI_POSTPROMPT});
    EXPECT_EQ(editor->state(), db::dsEdit);

    // The refusal left the edit open, so the same change can be posted now.
    window.answer = 0;
    EXPECT_TRUE(PostDataSetWithPrompt(&window, dataSet.get()));
    EXPECT_EQ(editor->state(), db::dsBrowse);
    EXPECT_EQ(field()->asString(), QStringLiteral("Wien"));
}

TEST_F(PostDataSetTest, DatabaseErrorOffersCancelAndIgnore)
{
    // Throwing here makes the post fail on demand, and the handler stays set for both calls below.
    editor->beforePost = [](db::DataSet &) {
        throw db::DatabaseError(QStringLiteral("UNIQUE constraint failed: tblOrt.Ort"),
                                db::DatabaseErrorKind::Constraint);
    };
    mv::testing::MessageRecorder messages;
    messages.answer(1); // "Abbrechen"
    EXPECT_FALSE(PostDataSetWithPrompt(nullptr, dataSet.get()));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText,
              QStringLiteral("Hinweis: \r\n\r\nUNIQUE constraint failed: tblOrt.Ort"));
    EXPECT_EQ(messages.last().kind, mkWarning);
    EXPECT_EQ(messages.last().customButtons,
              (QStringList{QStringLiteral("Abbrechen"), QStringLiteral("Ignorieren")}));
    EXPECT_EQ(editor->state(), db::dsEdit);
    EXPECT_EQ(field()->asString(), QStringLiteral("Wien"));

    messages.answer(2); // "Ignorieren"
    // Ignoring drops the edit instead of forcing it through: the field is back at Graz, and the
    // result is false because nothing was posted.
    EXPECT_FALSE(PostDataSetWithPrompt(nullptr, dataSet.get()));
    EXPECT_EQ(editor->state(), db::dsBrowse);
    EXPECT_EQ(field()->asString(), QStringLiteral("Graz"));
}

TEST_F(PostDataSetTest, OtherErrorsTravelOn)
{
    // An error that is no DatabaseError gets no message box and reaches the caller.
    editor->beforePost = [](db::DataSet &) { throw Exception(QStringLiteral("kaputt")); };
    mv::testing::MessageRecorder messages;
    EXPECT_THROW(PostDataSetWithPrompt(nullptr, dataSet.get()), Exception);
    EXPECT_EQ(messages.count(), 0);
}

TEST(PostDataSetModule, NotificationHookSendsToTheForm)
{
    // The test installs no hook itself, so one has to be in place before it starts.
    ASSERT_TRUE(FormNotificationHook);
    PromptWindow form;
    FormNotificationHook(TFormNotification{&form});
    EXPECT_EQ(form.received, QList<int>{UserMessageBase + 95});
}

} // namespace
