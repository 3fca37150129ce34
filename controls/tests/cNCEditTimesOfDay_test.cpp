// Times of day as they are written in German ("12:30 Uhr", "8 Uhr"), typed with keys into typed edits bound
// to a real SQLite table, left with the focus and read back from the table; durations take no "Uhr".
#include "controls/cNCEdit.h"

#include "controls/cPolyInput.h"
#include "controls/tests/NCEditTestSupport.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace mv;

// Each case runs bind, keyInAndLeave and stored in that order on one control. The table is emptied
// and refilled in between, so no case sees what an earlier one wrote.
class TimesOfDayTest : public mv::testing::EditFormTest {
protected:
    void SetUp() override
    {
        EditFormTest::SetUp();
        // A failed ASSERT returns from SetUp at once, so no database is opened in a directory that
        // could not be created.
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<db::SqliteConnection>(dir.filePath(QStringLiteral("termine.db")));
        connection->open();
        // Beginn and Dauer share the declared type DATETIME. What sets a duration apart in these
        // cases is the format fmtHugeTime that is passed to bind.
        connection->execute(QStringLiteral(
            "CREATE TABLE tblTermine (ID INTEGER, Uhrzeit TIME, Beginn DATETIME, Dauer DATETIME)"));
        edit->OnDisplayError = [this](QObject *, const QString &message) { shown << message; };
    }
    void TearDown() override
    {
        // The control holds a pointer to source, a member of this fixture that is destroyed before
        // the base class part. Deleting the control here ends it while source still exists, and
        // the null pointer keeps later code off the dead object.
        delete edit;
        edit = nullptr;
    }

    // A fresh row with the stored values, the control bound to the column.
    void bind(const char *AColumn, std::optional<TFormatType> AFormat)
    {
        // The control is unbound first, because the data set of the previous case is destroyed on
        // the next line.
        edit->SetDataSource(nullptr);
        dataSet.reset();
        connection->execute(QStringLiteral("DELETE FROM tblTermine"));
        // These values double as the expected result of every refused input. 1899-12-30 is day
        // zero of TDateTime, so Dauer holds a bare two hours with no date part.
        connection->execute(QStringLiteral(
            "INSERT INTO tblTermine VALUES (1, '07:45:00', '2026-12-01 07:45:00', '1899-12-30 02:00:00')"));
        dataSet = connection->openQuery(QStringLiteral("SELECT * FROM tblTermine"));
        const QString column = QString::fromLatin1(AColumn);
        // The edited row reaches the table through this hook, which runs on post. The column name
        // has to go into the SQL text, as identifiers cannot be bound as parameters, while the
        // value is bound. The column is captured by copy because the hook outlives this call.
        db::DataSetEditor::of(dataSet.get())->beforePost = [this, column](db::DataSet &row) {
            const db::Field *value = row.fieldByName(column);
            db::Params params;
            params.add(QString(), value->dataType(), value->value());
            connection->execute(QStringLiteral("UPDATE tblTermine SET %1 = ? WHERE ID = 1").arg(column),
                                &params);
        };
        source.setDataSet(dataSet.get());
        edit->SetDataSource(&source);
        edit->SetDataField(column);
        if (AFormat)
            edit->SetFormatType(*AFormat);
        // Drops messages from earlier cases, so that shown holds only what the typing causes.
        shown.clear();
    }
    // Keys the text in, one key a character, and tabs away.
    void keyInAndLeave(const QString &AText)
    {
        enter();
        // With everything selected, the first key replaces the displayed value instead of adding
        // to it.
        edit->selectAll();
        QTest::keyClicks(edit, AText);
        leave();
        // Runs the event loop for a moment, so that events queued while leaving are handled before
        // the test looks at focus and messages.
        QTest::qWait(20);
    }
    // The row posted and the column as the table holds it.
    QString stored(const char *AColumn)
    {
        // In browse state no edit is pending and there is nothing to post.
        if (source.state() != db::dsBrowse)
            db::DataSetEditor::of(dataSet.get())->post();
        // A new query reads the table itself and not the data set's copy, which proves that the
        // update arrived. The cast returns the stored characters, free of any date conversion.
        return connection
            ->openQuery(QStringLiteral("SELECT CAST(%1 AS TEXT) FROM tblTermine").arg(QLatin1String(AColumn)))
            ->field(0)
            ->value()
            .toString();
    }

    // Members are destroyed in reverse order: the data set goes before its connection, and the
    // connection before the directory holding the database file.
    QTemporaryDir dir;
    std::unique_ptr<db::SqliteConnection> connection;
    std::unique_ptr<db::DataSet> dataSet;
    db::DataSource source;
    QStringList shown;
};

TEST_F(TimesOfDayTest, UhrAfterATimeOfDayIsTakenNotAfterADuration)
{
    const QString invalid = QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch");
    // A bare hour counts as full, so "8 Uhr" gives 08:00:00. Refused are the word without a time,
    // the word twice, hour 24, a dot between hours and minutes, and a date followed by the word
    // alone. For those rows stored repeats the value from bind.
    const struct {
        const char *column;
        std::optional<TFormatType> format;
        const char *text;
        bool taken;
        const char *stored;
    } cases[] = {
        {"Uhrzeit", std::nullopt, "12:30 Uhr", true, "12:30:00"},
        {"Uhrzeit", std::nullopt, "12:30Uhr", true, "12:30:00"},
        {"Uhrzeit", std::nullopt, "9:05 UHR", true, "09:05:00"},
        {"Uhrzeit", std::nullopt, "23:59:59 uhr", true, "23:59:59"},
        {"Uhrzeit", std::nullopt, "8 Uhr", true, "08:00:00"},
        {"Uhrzeit", fmtLongTime, "14 uhr", true, "14:00:00"},
        {"Beginn", std::nullopt, "17.12.2026 12:30 Uhr", true, "2026-12-17 12:30:00"},
        {"Beginn", std::nullopt, "17.12.2026 8 Uhr", true, "2026-12-17 08:00:00"},
        {"Uhrzeit", std::nullopt, "Uhr", false, "07:45:00"},
        {"Uhrzeit", std::nullopt, "12:30 Uhr Uhr", false, "07:45:00"},
        {"Uhrzeit", std::nullopt, "24:00 Uhr", false, "07:45:00"},
        {"Uhrzeit", std::nullopt, "12.30 Uhr", false, "07:45:00"},
        {"Beginn", std::nullopt, "17.12.2026 Uhr", false, "2026-12-01 07:45:00"},
        // A duration in hours is no time of day.
        {"Dauer", fmtHugeTime, "1:30 Uhr", false, "1899-12-30 02:00:00"},
        {"Dauer", fmtHugeTime, "8 Uhr", false, "1899-12-30 02:00:00"},
        {"Dauer", fmtHugeTime, "1:30", true, "1899-12-30 01:30:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.text);
        bind(c.column, c.format);
        keyInAndLeave(QString::fromUtf8(c.text));
        if (c.taken) {
            EXPECT_EQ(shown, QStringList());
            EXPECT_EQ(edit->ErrorType(), etNone);
            EXPECT_FALSE(edit->hasFocus());
        } else {
            // A refusal gives exactly one message, keeps the focus in the control and leaves the
            // typed text standing for correction.
            EXPECT_EQ(shown, QStringList{invalid});
            EXPECT_EQ(edit->ErrorType(), etInvalidValue);
            EXPECT_TRUE(edit->hasFocus());
            EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.text));
        }
        // Checked in both branches: a refused text must leave the old column value untouched.
        EXPECT_EQ(stored(c.column), QString::fromUtf8(c.stored));
    }
}

// The poly-input edit with its calendar button reads the time itself, unbound.
TEST_F(TimesOfDayTest, PolyInputTakesUhrAfterATimeOfDay)
{
    const struct {
        TFormatType format;
        const char *text;
        std::optional<TDateTime> value; // none: refused
    } cases[] = {
        {fmtShortTime, "12:30 Uhr", EncodeTime(12, 30, 0, 0)},
        {fmtShortTime, "8 Uhr", EncodeTime(8, 0, 0, 0)},
        {fmtDateTime, "17.12.2026 8:15 uhr", EncodeDateTime(2026, 12, 17, 8, 15, 0, 0)},
        {fmtShortTime, "12:30 Uhr Uhr", std::nullopt},
        {fmtHugeTime, "1:30 Uhr", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto *poly = new TCustomPolyInput(&form);
        // replaceWidget hands back the layout item of the old widget, which the caller must
        // delete. The widget itself is not owned by the layout and is deleted separately, after it
        // has left its place.
        delete form.layout()->replaceWidget(edit, poly);
        delete edit;
        // keyInAndLeave and TearDown work on edit, so it has to point to the new control.
        edit = poly;
        edit->show();
        // The handler from SetUp went away with the deleted control, so each new one needs its
        // own.
        edit->OnDisplayError = [this](QObject *, const QString &message) { shown << message; };
        shown.clear();
        edit->SetControlMode(cmOffline);
        edit->SetControlType(ctCombo);
        // The type comes before the format, because setting the type selects that type's default
        // format and would overwrite fmtHugeTime or fmtShortTime.
        edit->SetDataType(dtDateTime);
        edit->SetFormatType(c.format);
        keyInAndLeave(QString::fromUtf8(c.text));
        if (c.value) {
            EXPECT_EQ(shown, QStringList());
            EXPECT_EQ(edit->Value().Kind, vtDateTime);
            // Times are fractions of a day, 12:30 being about 0.5208. The tolerance of 1e-9 days
            // is under a tenth of a millisecond.
            EXPECT_NEAR(edit->Value().dtmValue, *c.value, 1e-9);
        } else {
            EXPECT_EQ(shown.size(), 1);
            EXPECT_EQ(edit->ErrorType(), etInvalidValue);
            EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.text));
        }
    }
}

} // namespace
