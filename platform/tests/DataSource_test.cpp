/*
 * Exercises the path between a database row and the links bound to its fields. A query result is
 * attached to a source, links attach to the source and pick a field by name, and changes reach
 * them as callbacks. The editor works on the same data set, so its edit, post, cancel and close
 * show up in the state of the source and its links. Every test starts with two fresh rows in
 * browse mode.
 */
#include "platform/db/DataSource.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace mv;
using namespace mv::db;

// A field link that records what it is told.
class RecordingLink : public FieldDataLink {
public:
    RecordingLink()
    {
        // The callbacks capture this, so a link has to stay at its address while they are in use.
        onDataChange = [this] { ++dataChanges; };
        onEditingChange = [this] { ++editingChanges; };
        onUpdateData = [this] {
            ++updates;
            // Calling an empty std::function throws, and links that only listen leave write unset.
            if (write)
                write();
        };
    }
    int dataChanges = 0;
    int editingChanges = 0;
    int updates = 0;
    std::function<void()> write;
};

class DataSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<SqliteConnection>(dir.filePath(QStringLiteral("ds.db")));
        connection->open();
        connection->execute(QStringLiteral("CREATE TABLE t (ID INTEGER, Name VARCHAR(20))"));
        connection->execute(QStringLiteral("INSERT INTO t VALUES (1, 'Meier')"));
        connection->execute(QStringLiteral("INSERT INTO t VALUES (2, 'Huber')"));
        // The order makes row 1, Meier, the current one, which later tests rely on.
        dataSet = connection->openQuery(QStringLiteral("SELECT ID, Name FROM t ORDER BY ID"));
        source.setDataSet(dataSet.get());
        editor = DataSetEditor::of(dataSet.get());
    }

    // Members are destroyed from the bottom up: source, data set, connection and finally the
    // directory, so the database file is no longer in use when it is deleted.
    QTemporaryDir dir;
    std::unique_ptr<SqliteConnection> connection;
    std::unique_ptr<DataSet> dataSet;
    DataSource source;
    DataSetEditor *editor = nullptr;
};

TEST_F(DataSourceTest, LinkFindsItsFieldAndHearsOfIt)
{
    RecordingLink link;
    link.setDataSource(&source);
    // Lower case on purpose: the lookup ignores case and must find the column Name.
    link.setFieldName(QStringLiteral("name"));
    ASSERT_TRUE(link.active());
    ASSERT_NE(link.field(), nullptr);
    EXPECT_EQ(link.field()->fieldName(), QStringLiteral("Name"));
    EXPECT_GE(link.dataChanges, 1);

    // An unknown name gives a null field instead of an exception.
    link.setFieldName(QStringLiteral("Missing"));
    EXPECT_EQ(link.field(), nullptr);
}

TEST_F(DataSourceTest, CancelPutsTheRowBackAndPostKeepsIt)
{
    RecordingLink link;
    link.setDataSource(&source);
    link.setFieldName(QStringLiteral("Name"));
    EXPECT_FALSE(link.editing());

    source.edit();
    EXPECT_EQ(source.state(), dsEdit);
    EXPECT_TRUE(link.editing());
    EXPECT_EQ(link.editingChanges, 1);
    editor->setFieldValue(link.field(), Variant(QStringLiteral("Maier")));
    editor->cancel();
    EXPECT_EQ(source.state(), dsBrowse);
    EXPECT_EQ(dataSet->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Meier"));

    // Cancel has left edit mode, so a new edit is needed before the value can be set again.
    source.edit();
    editor->setFieldValue(link.field(), Variant(QStringLiteral("Maier")));
    editor->post();
    EXPECT_EQ(dataSet->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Maier"));
}

TEST_F(DataSourceTest, OnlyModifiedLinksWriteAndTheirOwnChangeIsNotEchoed)
{
    RecordingLink writer;
    writer.setDataSource(&source);
    writer.setFieldName(QStringLiteral("Name"));
    RecordingLink other;
    other.setDataSource(&source);
    other.setFieldName(QStringLiteral("Name"));
    // Stands in for a control that stores its content when asked to; it runs from onUpdateData
    // during updateRecord.
    writer.write = [&] { editor->setFieldValue(writer.field(), Variant(QStringLiteral("Neu"))); };

    source.edit();
    // Attaching and starting the edit may already have announced changes, so only the difference
    // from here on is compared.
    const int writerChanges = writer.dataChanges;
    const int otherChanges = other.dataChanges;
    writer.updateRecord();
    EXPECT_EQ(writer.updates, 0); // not modified: nothing to write

    // Marks the link as having something to store; updateRecord clears the mark after writing.
    writer.modified();
    writer.updateRecord();
    EXPECT_EQ(writer.updates, 1);
    EXPECT_FALSE(writer.isModified());
    EXPECT_EQ(writer.dataChanges, writerChanges); // its own write is not announced to it
    EXPECT_EQ(other.dataChanges, otherChanges + 1);
    EXPECT_EQ(dataSet->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Neu"));
}

TEST_F(DataSourceTest, FailingBeforePostKeepsTheRowInEditMode)
{
    // The exception has to reach the caller of post, and the row stays open for another attempt.
    editor->beforePost = [](DataSet &) { throw DatabaseError(QStringLiteral("kaputt")); };
    source.edit();
    EXPECT_THROW(editor->post(), DatabaseError);
    EXPECT_EQ(source.state(), dsEdit);
}

TEST_F(DataSourceTest, EditingNeedsAnOpenModifiableDataSet)
{
    // With automatic editing off, edit on the source does nothing and raises no error, whereas the
    // editor throws when it cannot edit.
    source.setAutoEdit(false);
    source.edit();
    EXPECT_EQ(source.state(), dsBrowse);

    editor->setReadOnly(true);
    EXPECT_THROW(editor->edit(), DatabaseError);
    editor->setReadOnly(false);

    // The data set is writable again, so this fails only because no edit was started.
    EXPECT_THROW(editor->setFieldValue(dataSet->field(0), Variant(5)), DatabaseError);

    editor->close();
    EXPECT_EQ(source.state(), dsInactive);
    EXPECT_THROW(editor->edit(), DatabaseError);
}

TEST_F(DataSourceTest, ClosingAndOpeningTogglesActiveLinks)
{
    RecordingLink link;
    link.setDataSource(&source);
    link.setFieldName(QStringLiteral("ID"));
    EXPECT_TRUE(link.active());
    editor->close();
    EXPECT_FALSE(link.active());
    EXPECT_EQ(link.field(), nullptr);
    // The link keeps its field name while closed and finds the field again without a new
    // setFieldName.
    editor->open();
    EXPECT_TRUE(link.active());
    EXPECT_NE(link.field(), nullptr);
}

TEST_F(DataSourceTest, DestroyedSourceAndDataSetAreForgotten)
{
    RecordingLink link;
    {
        // Shares the data set with the fixture's source and dies at the end of the block while the
        // link still refers to it.
        DataSource temporary;
        temporary.setDataSet(dataSet.get());
        link.setDataSource(&temporary);
        EXPECT_TRUE(link.active());
    }
    EXPECT_EQ(link.dataSource(), nullptr);
    EXPECT_FALSE(link.active());

    link.setDataSource(&source);
    // Destroyed before the source and the link, which must both drop their references.
    dataSet.reset();
    EXPECT_EQ(source.dataSet(), nullptr);
    EXPECT_FALSE(link.active());
}

} // namespace
