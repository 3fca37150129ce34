// The unbound grid: cells set by the program, filtering by hiding records, and focus with its veto.
#include "platform/grid/GridTableView.h"
#include "platform/rtl/DateTime.h"
#include "platform/testing/TestSupport.h"

#include <QHeaderView>
#include <QTest>

namespace mv {
namespace {

// Each test starts with four records in which record i has a name in column 0 and the number 100 +
// i in column 1, so an expected cell can be worked out from its index. The date texts expected
// below rely on the German settings of the base class.
class Grid : public testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        grid.addColumn(QStringLiteral("Name"));
        grid.addColumn(QStringLiteral("ID"), false);
        // The records must exist before their cells are set, because setValue() stores nothing for
        // a record outside the range.
        grid.setRecordCount(4);
        const char *names[] = {"Anna", "Bert", "Cora", "Dana"};
        for (int i = 0; i < 4; ++i) {
            grid.setValue(i, 0, Variant(QString::fromLatin1(names[i])));
            grid.setValue(i, 1, Variant(static_cast<long long>(100 + i)));
        }
        grid.resize(300, 200);
        // Qt reports a child of a hidden window as not visible, so without show() the header check
        // in the last test would pass whatever the grid did.
        grid.show();
    }
    GridTableView grid;
};

TEST_F(Grid, Cells_ShowTheirValues)
{
    // Captions are matched without regard to case, so "id" finds "ID"; an unknown caption gives
    // -1. A column added as hidden still delivers its text: record 2 reads 100 + 2.
    EXPECT_EQ(grid.columnIndex(QStringLiteral("id")), 1);
    EXPECT_EQ(grid.columnIndex(QStringLiteral("nope")), -1);
    EXPECT_FALSE(grid.isColumnVisible(1));
    EXPECT_EQ(grid.displayText(2, 1), QStringLiteral("102"));
    // A date whose time part is zero shows the date alone, any other shows the time with seconds
    // too, and Null shows as empty text.
    const struct {
        Variant value;
        QString text;
    } cases[] = {
        {Variant::fromDate(EncodeDate(2024, 3, 5)), QStringLiteral("05.03.2024")},
        {Variant::fromDate(EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)), QStringLiteral("05.03.2024 14:30:00")},
        {Variant::null(), QString()},
        {Variant(QStringLiteral("Text")), QStringLiteral("Text")},
    };
    for (const auto &c : cases) {
        grid.setValue(0, 0, c.value);
        EXPECT_EQ(grid.displayText(0, 0), c.text);
        // The model must deliver the same text as displayText(), since a Qt view gets what it
        // displays from its model.
        EXPECT_EQ(grid.model()->data(grid.model()->index(0, 0)).toString(), c.text);
    }
    // Out of range: nothing stored, Null read.
    grid.setValue(9, 0, Variant(1));
    EXPECT_TRUE(grid.value(9, 0).isNull());
    EXPECT_TRUE(grid.value(0, 5).isNull());
    // Record 1 held "Bert" and its index is still valid after shrinking from 4 to 2, yet its value
    // is gone.
    grid.setRecordCount(2);
    EXPECT_TRUE(grid.value(1, 0).isNull()) << "a new record set starts empty";
}

TEST_F(Grid, Records_ReplaceTheSetAndShortRowsLeaveNull)
{
    grid.setRecords({{Variant(QStringLiteral("Emil")), Variant(7LL)}, {Variant(QStringLiteral("Fritz"))}});
    EXPECT_EQ(grid.recordCount(), 2);
    EXPECT_EQ(grid.displayText(0, 0), QStringLiteral("Emil"));
    EXPECT_EQ(grid.displayText(0, 1), QStringLiteral("7"));
    EXPECT_EQ(grid.displayText(1, 0), QStringLiteral("Fritz"));
    EXPECT_TRUE(grid.value(1, 1).isNull()) << "not the 101 of the set before";
    grid.setRecords({});
    EXPECT_EQ(grid.recordCount(), 0);
}

TEST_F(Grid, Filter_HidesRecordsAndDropsAHiddenFocus)
{
    QString search;
    // The lambda reads search by reference, so a new search text takes effect only when the grid
    // filters again. While search is empty, every text contains it and all records pass.
    grid.OnFilterRecord = [&](int ARecord) { return grid.displayText(ARecord, 0).contains(search); };
    grid.focusRecord(1);
    EXPECT_EQ(grid.focusedRecord(), 1);
    // "a" occurs in Anna, Cora and Dana but not in Bert, which leaves records 0, 2 and 3.
    search = QStringLiteral("a");
    grid.refilter();
    EXPECT_EQ(grid.visibleRecords(), (std::vector<int>{0, 2, 3}));
    EXPECT_FALSE(grid.isRecordVisible(1));
    EXPECT_EQ(grid.focusedRecord(), -1) << "Bert is hidden";
    grid.focusRecord(1);
    EXPECT_EQ(grid.focusedRecord(), -1) << "a hidden record is never focused";
    grid.focusRecord(3);
    EXPECT_EQ(grid.focusedRecord(), 3);
    // Record 3 stays visible through this refilter, so it keeps the focus.
    search.clear();
    grid.refilter();
    EXPECT_EQ(grid.visibleRecords().size(), 4u);
    EXPECT_EQ(grid.focusedRecord(), 3);

    // New records are filtered by their own values while a search is on.
    search = QStringLiteral("d");
    // setRecords() runs the filter itself, without refilter(): only "Bodo" contains "d", which
    // leaves index 2.
    grid.setRecords({{Variant(QStringLiteral("Otto"))},
                     {Variant(QStringLiteral("Emil"))},
                     {Variant(QStringLiteral("Bodo"))}});
    EXPECT_EQ(grid.visibleRecords(), (std::vector<int>{2}));
    search = QStringLiteral("E");
    grid.refilter();
    EXPECT_EQ(grid.visibleRecords(), (std::vector<int>{1}));
}

TEST_F(Grid, Focus_AsksFirstAndCanBeRefused)
{
    std::vector<int> asked;
    bool allow = true;
    grid.OnCanFocusRecord = [&](int ARecord, bool &AAllow) {
        asked.push_back(ARecord);
        AAllow = allow;
    };
    grid.focusRecord(0);
    grid.focusRecord(2);
    EXPECT_EQ(asked, (std::vector<int>{0, 2}));
    // A refused key press must still have asked about the target, record 3, while both focus and
    // selection stay on record 2.
    allow = false;
    QTest::keyClick(grid.viewport(), Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.focusedRecord(), 2) << "refused";
    EXPECT_EQ(asked.back(), 3);
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_FALSE(grid.selectionModel()->isRowSelected(3, QModelIndex()));
    allow = true;
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.focusedRecord(), 3);
}

TEST_F(Grid, Looks_HeaderAndEmptyText)
{
    grid.setHeaderVisible(false);
    EXPECT_FALSE(grid.horizontalHeader()->isVisible());
    // Qt's own grid draws lines in both directions, so it has to be off here.
    grid.setHorizontalLinesOnly(true);
    EXPECT_FALSE(grid.showGrid());
    grid.setEmptyText(QStringLiteral("<leer>"));
    grid.setRecordCount(0);
    EXPECT_EQ(grid.emptyText(), QStringLiteral("<leer>"));
    // The fixture sets neither property, so these are the grid's own defaults: no editing in
    // place, and whole rows selected.
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
}

} // namespace
} // namespace mv
