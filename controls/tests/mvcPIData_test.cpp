/*
 * Exercises the lookup lists built on TPIData: lines of text whose fields are read through typed
 * columns, one column being the key. The fixture sets up a small code-and-text list, and its tests
 * go from key to text, from text to key and from line to line, with bookmarks that are line
 * indexes written as text. A subclass that counts seeks makes the lookup cache visible from
 * outside. The other tests build their own lists to cover column changes, streaming, assignment
 * and the lookup of lists by name, where a list's entry must follow its renaming and its
 * destruction.
 */
#include "controls/mvcPIData.h"

#include "base/testing/NCEValues.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::intValue;
using mv::testing::raisedMessage;
using mv::testing::textValue;

// Divides the fields of a line. A line without it has its first field only, which is how the line
// "9" further down comes to lack a text.
const QChar Sep(7);

// Builds one record for a two-column list: line("2", "Zwei") reads as 2 in column 0 and as Zwei in
// column 1.
QString line(const QString &key, const QString &text)
{
    return key + Sep + text;
}

// Counts the key seeks that reach the records.
class CountingList : public TPIStringList {
public:
    using TPIStringList::TPIStringList;
    // Counts first and then delegates, so results are those of the base class. A lookup answered
    // from the cache does not come through here and leaves the counter alone.
    QString DSSeekValue(int AColumn, const TNCEValue &AValue) override
    {
        ++seeks;
        return TPIStringList::DSSeekValue(AColumn, AValue);
    }
    // Starts at 0 in each test, because gtest constructs a new fixture object for each one.
    int seeks = 0;
};

// The specialty-like list: code (integer, hidden) and text (visible), key column 0.
class PIStringListTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        TPIColumn *code = list.AddColumn();
        code->SetFieldName(QStringLiteral("Code"));
        // With the integer type a key read back from a line arrives as vtInt, which the
        // translation test checks.
        code->SetDataType(dtInteger);
        // Hiding the code makes Text the first visible column, and that is the one text seeks and
        // display texts work on.
        code->SetVisible(false);
        TPIColumn *text = list.AddColumn();
        text->SetFieldName(QStringLiteral("Text"));
        // Comes after the columns are added, since an index without a column leaves the key column
        // at -1.
        list.SetKeyColumn(0);
        // These two lines get the bookmarks "0" and "1", so the bookmark of a record is one less
        // than its key here.
        list.DataList().add(line(QStringLiteral("1"), QStringLiteral("Eins")));
        list.DataList().add(line(QStringLiteral("2"), QStringLiteral("Zwei")));
    }
    CountingList list;
};

TEST_F(PIStringListTest, KeysAndTexts_TranslateBothWays)
{
    EXPECT_EQ(list.DisplayTextFromKey(intValue(2), false), QStringLiteral("Zwei"));

    TNCEValue key;
    // The complete text is compared ignoring case, so "zwei" finds "Zwei".
    EXPECT_TRUE(list.TextToValue(QStringLiteral("zwei"), key));
    EXPECT_EQ(key.Kind, vtInt);
    EXPECT_EQ(key.intValue, 2);

    // SeekText is content with a beginning and answers with a bookmark: "Z" gives "1", the second
    // line. TextToValue wants the complete text, so it refuses the same "Z" and resets the key,
    // which still held 2 from the call before.
    EXPECT_EQ(list.SeekText(QStringLiteral("Z")), QStringLiteral("1"));
    EXPECT_FALSE(list.TextToValue(QStringLiteral("Z"), key));
    EXPECT_EQ(key.Kind, vtNull);

    // Empty text is a successful translation to Null, unlike an unknown text, which also leaves
    // Null but returns false. Callers must look at the result to tell the two apart.
    EXPECT_TRUE(list.TextToValue(QString(), key));
    EXPECT_EQ(key.Kind, vtNull);

    QString text;
    EXPECT_TRUE(list.ValueToText(intValue(1), text));
    EXPECT_EQ(text, QStringLiteral("Eins"));
    // A failed lookup empties the output text; the "Eins" of the previous call must not survive.
    EXPECT_FALSE(list.ValueToText(intValue(9), text));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(PIStringListTest, UnknownKey_GivesKeyTextUnlessItMustExist)
{
    // The flag decides what an unknown key turns into: its own text "7" when the record may be
    // missing, an empty text when it must exist.
    EXPECT_EQ(list.DisplayTextFromKey(intValue(7), false), QStringLiteral("7"));
    EXPECT_EQ(list.DisplayTextFromKey(intValue(7), true), QString());

    struct Fallback {
        void text(TPIData *, const TNCEValue &key, QString &text)
        {
            // The handler receives the key that was not found and returns its text through the
            // reference.
            text = QStringLiteral("#") + NCEVToString(key);
        }
    } fallback;
    list.OnGetTextByKey = TPIGetTextByKeyEvent::of<&Fallback::text>(&fallback);
    // The handler is asked even when the record must exist, so key 7 now shows as "#7" instead of
    // an empty text.
    EXPECT_EQ(list.DisplayTextFromKey(intValue(7), true), QStringLiteral("#7"));
}

TEST_F(PIStringListTest, VariantKeys_TakeTheKeyColumnsKind)
{
    // The key column holds integers, yet the Variant with the text "2" finds the record with key
    // 2.
    EXPECT_EQ(list.DisplayTextFromKey(Variant(QStringLiteral("2")), true), QStringLiteral("Zwei"));
    // The second argument is a column index: column 1 of the record with key 1 is "Eins".
    EXPECT_EQ(list.ValueFromKey(Variant(1), 1).strValue, QStringLiteral("Eins"));
    // Field names are matched ignoring case; the column is called "Text".
    const TNCEValue named = list.NamedValueFromKey(Variant(2), QStringLiteral("text"), true);
    EXPECT_EQ(named.Kind, vtString);
    EXPECT_EQ(named.strValue, QStringLiteral("Zwei"));
}

TEST_F(PIStringListTest, NamedValueFromKey_MissingColumnOrRecord)
{
    // With an unknown column and the flag off, the key itself comes back, still an integer 2, just
    // as a display text falls back to the key.
    const TNCEValue missingColumn = list.NamedValueFromKey(intValue(2), QStringLiteral("Nope"), false);
    EXPECT_EQ(missingColumn.Kind, vtInt);
    EXPECT_EQ(missingColumn.intValue, 2);
    // Here the column exists but the record does not. The result is an empty string value, not
    // Null, so a test of Kind alone would not reveal the missing record.
    const TNCEValue mustExist = list.NamedValueFromKey(intValue(5), QStringLiteral("Text"), true);
    EXPECT_EQ(mustExist.Kind, vtString);
    EXPECT_TRUE(mustExist.strValue.isEmpty());
    // Reading a cell by an unknown field name gives Null, whereas an index outside the columns
    // raises an exception.
    EXPECT_EQ(list.GetValueCellByFieldName(QStringLiteral("Nope"), QStringLiteral("0")).Kind, vtNull);
}

TEST_F(PIStringListTest, LookupCache_SkipsTheSeekUntilTheLinesChange)
{
    QString text;
    ASSERT_TRUE(list.ValueToText(intValue(2), text));
    ASSERT_TRUE(list.ValueToText(intValue(2), text));
    // Two lookups of the same key cost one seek; the second was answered from the remembered
    // result.
    EXPECT_EQ(list.seeks, 1);
    EXPECT_EQ(text, QStringLiteral("Zwei"));

    // Any added line must drop the remembered result. Key 2 has not moved, but the next lookup
    // seeks again and the counter goes from 1 to 2.
    list.DataList().add(line(QStringLiteral("3"), QStringLiteral("Drei")));
    ASSERT_TRUE(list.ValueToText(intValue(2), text));
    EXPECT_EQ(list.seeks, 2);
}

TEST_F(PIStringListTest, LookupCache_EmptyCacheDoesNotMatchKeyZero)
{
    // Third line, therefore bookmark "2". The word "Null" is ordinary text here, not a missing
    // value.
    list.DataList().add(line(QStringLiteral("0"), QStringLiteral("Null")));
    QString text;
    // First lookup on this list, so nothing is remembered yet. If the empty cache passed for a
    // remembered key 0, this call would answer without having found the line.
    EXPECT_TRUE(list.ValueToText(intValue(0), text));
    EXPECT_EQ(text, QStringLiteral("Null"));
    EXPECT_EQ(list.SeekKey(intValue(0)), QStringLiteral("2"));
}

TEST_F(PIStringListTest, NullMatchesNoKey_NotEvenZero)
{
    list.DataList().add(line(QStringLiteral("0"), QStringLiteral("keine Angabe")));
    // Filled beforehand so that the clearing done by a failed lookup can be seen.
    QString text = QStringLiteral("alt");
    // Cold cache, then with key 0 cached: Null finds nothing either way.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(list.ValueToText(TNCEValue(), text)) << round;
        EXPECT_EQ(text, QString()) << round;
        EXPECT_EQ(list.SeekKey(TNCEValue()), QString()) << round;
        EXPECT_EQ(list.DisplayTextFromKey(TNCEValue(), true), QString()) << round;
        // Puts key 0 into the cache for round 1. It is an ASSERT because without this hit the
        // second round would merely repeat the first.
        ASSERT_TRUE(list.ValueToText(intValue(0), text));
        EXPECT_EQ(text, QStringLiteral("keine Angabe"));
    }
    // The seek underneath refuses Null as well, so the rule does not depend on the cache.
    EXPECT_EQ(list.DSSeekValue(0, TNCEValue()), QString());
}

TEST_F(PIStringListTest, Cells_OutsideTheColumnsRaise)
{
    // The object name opens the exception messages compared below.
    list.setObjectName(QStringLiteral("slTest"));
    // The columns are 0 and 1, so 2 and -1 are the nearest indexes on either side that must raise.
    EXPECT_EQ(raisedMessage([&] { list.GetValueCell(2, QStringLiteral("0")); }),
              QStringLiteral("slTest.GetValueCell: 2 Ungültige Spaltennummer!"));
    EXPECT_EQ(raisedMessage([&] { list.GetTextCell(-1, QStringLiteral("0")); }),
              QStringLiteral("slTest.GetTextCell: -1 Ungültige Spaltennummer!"));
    // A line with fewer fields, or a bookmark that is no line, gives Null.
    list.DataList().add(QStringLiteral("9"));
    // The line "9" just added has bookmark "2" and a field for column 0 alone, so column 1 reads
    // as Null.
    EXPECT_EQ(list.GetValueCell(1, QStringLiteral("2")).Kind, vtNull);
    EXPECT_EQ(list.GetValueCell(1, QStringLiteral("x")).Kind, vtNull);
    EXPECT_EQ(list.GetKey(QString()).Kind, vtNull);
    EXPECT_EQ(list.GetText(QStringLiteral("1")), QStringLiteral("Zwei"));
}

TEST_F(PIStringListTest, Moving_ClampsToTheLines)
{
    // Replaces the fixture's lines by keys 0 to 4, so that key, line index and bookmark are the
    // same number.
    list.DataList().clear();
    for (int i = 0; i < 5; ++i)
        list.DataList().add(line(QString::number(i), QStringLiteral("t")));
    struct Case {
        const char *bookmark;
        int distance;
        const char *expected;
    };
    // From "3" a distance of 10 would lead to 13 and stops at 4; from "1" a distance of -5 would
    // lead to -4 and stops at 0. The bookmark "x" is no line: a move by -1 lands on "0", while a
    // distance of 0 hands it back unchanged.
    const Case cases[] = {{"3", 10, "4"}, {"x", -1, "0"}, {"2", 0, "2"},
                          {"x", 0, "x"},  {"1", -5, "0"}, {"1", 2, "3"}};
    for (const Case &c : cases)
        EXPECT_EQ(list.DSMoveBy(QLatin1String(c.bookmark), c.distance), QLatin1String(c.expected))
            << c.bookmark;

    QString record = QStringLiteral("4");
    // The record is already the last one, so there is nothing to move to and the result is false.
    EXPECT_FALSE(list.MoveNext(record));
    // Steps back two lines, from 4 to 2, and changes the bookmark in place.
    EXPECT_TRUE(list.MovePrev(record, 2));
    EXPECT_EQ(record, QStringLiteral("2"));
    QString none;
    // An empty bookmark has no next line; MoveNext does not start at the first one.
    EXPECT_FALSE(list.MoveNext(none));
    EXPECT_EQ(list.FirstRecord(), QStringLiteral("0"));
    EXPECT_EQ(list.LastRecord(), QStringLiteral("4"));
    EXPECT_EQ(list.ActiveRecord(), QStringLiteral("4"));
    EXPECT_EQ(list.RecordCount(), 5);

    list.DeleteLine(4); // forgets the cached last record
    EXPECT_EQ(list.LastRecord(), QStringLiteral("3"));
}

TEST(PIDataColumns, DeletingAColumn_KeepsTheKeyColumnInRange)
{
    struct Case {
        int keyColumn;
        int expected;
    };
    // Column 2 of three is removed. A key column of 2 would point past the end and falls back to
    // 1, while 0 and 1 still exist and stay.
    for (const Case c : {Case{0, 0}, Case{2, 1}, Case{1, 1}}) {
        TPIStringList list;
        for (int i = 0; i < 3; ++i)
            list.AddColumn();
        list.SetKeyColumn(c.keyColumn);
        list.DeleteColumn(2);
        EXPECT_EQ(list.ColumnCount(), 2);
        EXPECT_EQ(list.KeyColumn(), c.expected) << c.keyColumn;
    }
    TPIStringList list;
    list.AddColumn();
    list.DeleteColumn(5); // ignored
    EXPECT_EQ(list.ColumnCount(), 1);
    // The list has one column, so index 3 is stored as -1, meaning no key column.
    list.SetKeyColumn(3);
    EXPECT_EQ(list.KeyColumn(), -1);
}

TEST(PIDataColumns, VisibleColumns_AreFoundAndRecomputedAfterChanges)
{
    TPIStringList list;
    // Asked once before any column exists, so the answer -1 must not be kept when columns arrive.
    EXPECT_EQ(list.FirstVisibleColumn(), -1);
    TPIColumn *a = list.AddColumn();
    TPIColumn *b = list.AddColumn();
    TPIColumn *c = list.AddColumn();
    EXPECT_EQ(list.FirstVisibleColumn(), 0);
    a->SetVisible(false);
    EXPECT_EQ(list.FirstVisibleColumn(), 1);
    c->SetVisible(false);
    // With a and c hidden, b is both the first and the last visible column.
    EXPECT_EQ(list.LastVisibleColumn(), 1);
    b->SetVisible(false);
    EXPECT_EQ(list.FirstVisibleColumn(), -1);
    EXPECT_EQ(list.SeekText(QStringLiteral("x")), QString());
}

TEST(PIDataColumns, ColumnChanges_FireOnlyForNewValues)
{
    struct Counter {
        void changed(QObject *) { ++count; }
        int count = 0;
    } counter;
    TPIStringList list;
    list.OnColumnChange = TPINotifyEvent::of<&Counter::changed>(&counter);
    TPIColumn *column = list.AddColumn();
    // Taken after AddColumn, which may fire the event itself, so that the changes below are
    // counted from here.
    const int afterAdd = counter.count;
    column->SetWidth(10); // the default: no change
    column->SetFieldName(QStringLiteral("X"));
    column->SetFieldName(QStringLiteral("X"));
    // One event for three calls: width 10 is already set, the first "X" is new, the second "X" is
    // not.
    EXPECT_EQ(counter.count, afterAdd + 1);
    EXPECT_FALSE(column->ToEvaluate());
    column->SetToEvaluate(true);
    // On this list the flag stays off even when it is switched on explicitly.
    EXPECT_FALSE(column->ToEvaluate());
}

TEST(PIDataColumns, ColumnStream_RoundTripsAndAcceptsNoColumns)
{
    TPIStringList empty;
    MemoryStream none;
    empty.SaveColumnsToStream(none);
    // Writing leaves the position behind the data; reading needs it back at the start.
    none.setPosition(0);
    TPIStringList loadedEmpty;
    loadedEmpty.LoadColumnsFromStream(none);
    EXPECT_EQ(loadedEmpty.ColumnCount(), 0);
    // Loading no columns ends with key column 0, not with the -1 that SetKeyColumn gives for a
    // missing column.
    EXPECT_EQ(loadedEmpty.KeyColumn(), 0);

    TPIStringList source;
    TPIColumn *key = source.AddColumn();
    key->SetFieldName(QStringLiteral("Key"));
    // The settings from here on differ from those of a new column, such as visible and width 10,
    // so a property lost in the stream would show.
    key->SetVisible(false);
    key->SetDataType(dtInteger);
    TPIColumn *text = source.AddColumn();
    text->SetFieldName(QStringLiteral("Text"));
    text->SetAlignment(TPIAlignment::taRightJustify);
    text->SetWidth(30);
    source.SetKeyColumn(1);
    MemoryStream stream;
    source.SaveColumnsToStream(stream);
    stream.setPosition(0);
    TPIStringList target;
    target.LoadColumnsFromStream(stream);
    ASSERT_EQ(target.ColumnCount(), 2);
    EXPECT_EQ(target.Columns(0)->FieldName(), QStringLiteral("Key"));
    EXPECT_FALSE(target.Columns(0)->Visible());
    EXPECT_EQ(target.Columns(0)->DataType(), dtInteger);
    EXPECT_EQ(target.Columns(1)->Alignment(), TPIAlignment::taRightJustify);
    EXPECT_EQ(target.Columns(1)->Width(), 30);
    EXPECT_EQ(target.KeyColumn(), 1);
    // The first visible column follows from the loaded flags: column 0 was stored as hidden.
    EXPECT_EQ(target.FirstVisibleColumn(), 1);

    MemoryStream broken(QByteArray("\x02\x05\x01", 3));
    TPIStringList failing;
    // Data that ends too early or makes no sense must raise EReadError, not leave the caller with
    // a list that looks loaded.
    EXPECT_THROW(failing.LoadColumnsFromStream(broken), EReadError);
}

TEST(PIDataColumns, Assign_CopiesColumnsKeyAndSorting)
{
    TPIStringList source;
    source.AddColumn()->SetFieldName(QStringLiteral("A"));
    source.AddColumn()->SetFieldName(QStringLiteral("B"));
    source.SetKeyColumn(1);
    // Set before the lines are added, so they are sorted on arrival: "b" and "a" are kept as a, b.
    source.SetSorted(true);
    source.DataList().add(QStringLiteral("b"));
    source.DataList().add(QStringLiteral("a"));
    TPIStringList target;
    // This column must be replaced, not added to: the target ends with 2 columns, not 3.
    target.AddColumn();
    target.Assign(&source);
    ASSERT_EQ(target.ColumnCount(), 2);
    EXPECT_EQ(target.Columns(1)->FieldName(), QStringLiteral("B"));
    EXPECT_EQ(target.KeyColumn(), 1);
    EXPECT_TRUE(target.Sorted());
    EXPECT_EQ(target.DataList().toQStringList(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));

    QObject other;
    // The message names the class of the target, which is why the TPIData below gives a different
    // text for the same source.
    EXPECT_EQ(raisedMessage<EConvertError>([&] { target.Assign(&other); }),
              QStringLiteral("Assign error: Source is not TPIStringList"));
    TPIData plain;
    EXPECT_EQ(raisedMessage<EConvertError>([&] { plain.Assign(&other); }),
              QStringLiteral("Assign error: Source is not TPIData"));
}

TEST(PIDataRegistry, Names_RegisterAndFollowRenames)
{
    // Allocated on the heap so that the test can destroy it while another list of the same name is
    // alive.
    auto *list = new TPIStringList;
    list->setObjectName(QStringLiteral("slOne"));
    EXPECT_EQ(FindPIData(QStringLiteral("SLONE")), list);
    // Renaming moves the entry: the old name finds nothing from here on.
    list->setObjectName(QStringLiteral("slTwo"));
    EXPECT_EQ(FindPIData(QStringLiteral("slOne")), nullptr);
    EXPECT_EQ(FindPIData(QStringLiteral("slTwo")), list);
    // Switching registration off removes the entry, and switching it on again enters the list
    // under its current name.
    list->SetAutoRegister(false);
    EXPECT_EQ(FindPIData(QStringLiteral("slTwo")), nullptr);
    list->SetAutoRegister(true);
    EXPECT_EQ(FindPIData(QStringLiteral("slTwo")), list);

    // Two sources under one name: the entry of each goes with it.
    TPIStringList second;
    second.setObjectName(QStringLiteral("slTwo"));
    // Must remove the entry of this list alone. Removal by name without looking at the object
    // could take the entry of second with it.
    delete list;
    EXPECT_EQ(FindPIData(QStringLiteral("slTwo")), &second);

    TPIStringList unnamed;
    // The generated name also registers the list, as a name set by hand does.
    unnamed.AutoSetName();
    EXPECT_TRUE(unnamed.objectName().startsWith(QStringLiteral("pi__")));
    EXPECT_EQ(FindPIData(unnamed.objectName()), &unnamed);
}

TEST(PIDataRegistry, Translators_AreFoundByNameAndForgottenWhenDestroyed)
{
    TTranslatorList *translators = TranslatorList();
    ASSERT_NE(translators, nullptr);
    auto *list = new TPIStringList;
    list->setObjectName(QStringLiteral("Anrede"));
    translators->AddTranslator(list);
    TPIStringList sameName;
    sameName.setObjectName(QStringLiteral("ANREDE"));
    translators->AddTranslator(&sameName); // the name is taken
    EXPECT_EQ(translators->FindTranslator(QStringLiteral("anrede")), list);
    delete list;
    // sameName is still alive but is not found either: it was refused when added and does not move
    // up when the holder of the name goes.
    EXPECT_EQ(translators->FindTranslator(QStringLiteral("Anrede")), nullptr);
}

TEST(PIDataStreaming, SourceWithColumnsAndLines_ReadsBack)
{
    TPIStringList source;
    source.setObjectName(QStringLiteral("slStream"));
    // Registration is on by default, so switching it off shows that the property itself is
    // streamed.
    source.SetAutoRegister(false);
    source.AddColumn()->SetFieldName(QStringLiteral("Key"));
    source.Columns(0)->SetVisible(false);
    source.AddColumn()->SetFieldName(QStringLiteral("Text"));
    // Column 1 gets a name and column 0 does not, to compare a streamed name with a generated one.
    source.Columns(1)->setObjectName(QStringLiteral("slStreamText"));
    source.DataList().add(line(QStringLiteral("63"), QStringLiteral("PhysiotherapeutIn (63)")));
    const QByteArray bytes = componentToBytes(source);

    // The class list tells the reader which classes it can create. The read object stays owned by
    // this pointer; list below is a typed view of it.
    std::unique_ptr<Component> read = componentFromBytes(bytes, piDataClasses());
    auto *list = qobject_cast<TPIStringList *>(read.get());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->AutoRegister());
    ASSERT_EQ(list->ColumnCount(), 2);
    // A column without a name gets one from its source.
    EXPECT_EQ(list->Columns(0)->objectName(), QStringLiteral("slStreamColumn0"));
    EXPECT_EQ(list->Columns(1)->objectName(), QStringLiteral("slStreamText"));
    // Column 0 was given no data type, so the key is passed as text.
    EXPECT_EQ(list->DisplayTextFromKey(textValue(QStringLiteral("63")), true),
              QStringLiteral("PhysiotherapeutIn (63)"));
}

TEST(TasciiStringListOrder, ComparesUpperCasedTexts)
{
    TasciiStringList list;
    list.add(QStringLiteral("_x"));
    list.add(QStringLiteral("bx"));
    list.add(QStringLiteral("ax"));
    list.setSorted(true);
    // Upper-cased, "A" and "B" come before "_"; folding to lower case would put "_" first.
    EXPECT_EQ(list.toQStringList(),
              QStringList({QStringLiteral("ax"), QStringLiteral("bx"), QStringLiteral("_x")}));
    list.add(QStringLiteral("Bw"));
    // Compared as "BW", the new text belongs between "AX" and "BX", which makes the list ax, Bw,
    // bx, _x.
    EXPECT_EQ(list.strings(1), QStringLiteral("Bw"));
    int index = -1;
    EXPECT_TRUE(list.find(QStringLiteral("BX"), index));
    EXPECT_EQ(index, 2);
    // Needed before the next add, because "AX" equals the existing "ax" in this order.
    list.setDuplicates(TDuplicates::dupAccept);
    list.add(QStringLiteral("AX"));
    EXPECT_TRUE(list.find(QStringLiteral("ax"), index));
    // Of two equal entries the index of the first is returned.
    EXPECT_EQ(index, 0);
}

} // namespace
