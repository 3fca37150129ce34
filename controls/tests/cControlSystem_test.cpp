/*
 * Checks how a tree of control units turns the texts of its edits into SQL: the condition, the
 * FROM part and the whole SELECT statement. The fixture holds a parent unit over tblPatienten and
 * a child over tblDokumente that joins the tree once addDocuments has run; addEdit hangs an edit
 * on either of them. A test sets texts and unit options first and then reads WherePart,
 * GetSQLFilter or BuildFromWhere, which reflect the state at that moment. Many expectations are
 * exact strings, so blanks, parentheses and the order of the terms count. Two tests also run the
 * statement on a temporary SQLite file, to show which rows it selects. The others cover control
 * mode, client list, search content, errors and events.
 */
#include "controls/cControlSystem.h"

#include "base/mvuHashUtils.h"
#include "controls/cNCEdit.h"
#include "platform/db/SqliteConnection.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::raisedMessage;

// A search form: a unit over tblPatienten with edits that the tests fill.
class ControlUnitTest : public mv::testing::GermanSettingsTest {
protected:
    // The object name is needed as well as the table: it stands in the search content
    // ("cuPatienten.edtName=Meier") and in the text of the AddClient error. Search mode matters
    // too, because GetSearchContent gives nothing in cmOffline unless the unit is unbound.
    void SetUp() override
    {
        patients.setObjectName(QStringLiteral("cuPatienten"));
        patients.SetTableName(QStringLiteral("tblPatienten"));
        patients.SetKeyField(QStringLiteral("PATID"));
        patients.SetControlMode(cmSearch);
    }

    // The form owns the edit as its Qt parent, so the returned pointer is valid until the form
    // goes or a test deletes the edit itself. Setting the control unit makes the edit a client of
    // that unit, and the conditions later appear in the order in which the edits were added.
    TCustomNCEdit *addEdit(TCustomControlUnit &unit, const QString &name, const QString &field)
    {
        auto *edit = new TCustomNCEdit(&form);
        edit->setObjectName(name);
        edit->SetDataField(field);
        edit->SetControlUnit(&unit);
        return edit;
    }

    // A child unit over tblDokumente linked by PATID.
    void addDocuments()
    {
        // The link condition pairs the parent's key field with this unit's foreign key field, here
        // tblPatienten.PATID = tblDokumente.PATID. A test that wants another join type sets it on
        // patients before calling this; the child then reports the parent's type.
        documents.setObjectName(QStringLiteral("cuDokumente"));
        documents.SetTableName(QStringLiteral("tblDokumente"));
        documents.SetKeyField(QStringLiteral("DOCID"));
        documents.SetForeignKeyField(QStringLiteral("PATID"));
        documents.SetControlUnit(&patients);
    }

    // Members are destroyed in reverse order: documents, patients, and the form last. The units
    // therefore go while the edits owned by the form still exist, so an edit must survive the end
    // of its unit.
    QWidget form;
    TControlUnit patients;
    TControlUnit documents;
};

TEST_F(ControlUnitTest, EditConditionsJoinWithTheBindingOperationAndTheFixFilterHoldsForAll)
{
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    TCustomNCEdit *city = addEdit(patients, QStringLiteral("edtOrt"), QStringLiteral("Ort"));
    name->SetText(QStringLiteral("Meier"));
    city->SetText(QStringLiteral("Graz"));
    // Each edit's condition brings its own parentheses and the unit's table name in front of the
    // field, so the terms can be joined by AND or OR as they are.
    const QString c1 = QStringLiteral("(tblPatienten.Name = 'Meier')");
    const QString c2 = QStringLiteral("(tblPatienten.Ort = 'Graz')");

    EXPECT_EQ(patients.WherePart(), c1 + QStringLiteral(" AND ") + c2);
    patients.SetBindingOperation(mvboOR);
    EXPECT_EQ(patients.WherePart(), c1 + QStringLiteral(" OR ") + c2);
    // The fixed filter is no alternative: it holds around the whole group of search terms.
    patients.SetFixFilter(QStringLiteral("f"));
    // AND binds tighter than OR in SQL. Without the group, f AND c1 OR c2 would also accept rows
    // that match c2 but fail f.
    EXPECT_EQ(patients.WherePart(), QStringLiteral("f AND (") + c1 + QStringLiteral(" OR ") + c2 + ')');
    EXPECT_EQ(patients.GetSQLFilter(), QStringLiteral("SELECT *\r\n  FROM tblPatienten\r\n  WHERE f AND (") +
                                           c1 + QStringLiteral(" OR ") + c2 + ')');
    // An empty edit gives no term. With only c1 left the group parentheses disappear, even though
    // the operation is still OR.
    city->SetText(QString());
    EXPECT_EQ(patients.WherePart(), QStringLiteral("f AND ") + c1);
    patients.SetBindingOperation(mvboAND);
    city->SetText(QStringLiteral("Graz"));
    EXPECT_EQ(patients.WherePart(), QStringLiteral("f AND ") + c1 + QStringLiteral(" AND ") + c2);
}

// The names of the rows a statement returns, in their order.
QStringList names(db::Connection &connection, const QString &sql, const QString &field)
{
    // One entry for each row, duplicates included, so a row that a faulty join multiplies shows up
    // in the comparison. The statement needs an ORDER BY for the list to be predictable.
    QStringList result;
    std::unique_ptr<db::DataSet> rows = connection.openQuery(sql);
    for (rows->first(); !rows->eof(); rows->next())
        result << rows->fieldByName(field)->asString();
    return result;
}

// Patient 1 (Meier) has document 10; patient 2 (Huber) has documents 11 and 12. Each step below
// picks texts for which a wrongly grouped OR would return other rows than the expected ones.
TEST_F(ControlUnitTest, MixedOperatorsKeepTheJoinOnARealDatabase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after the directory, so the connection is destroyed before the directory that holds
    // its file is removed.
    db::SqliteConnection connection(dir.filePath(QStringLiteral("units.db")));
    connection.open();
    connection.execute(QStringLiteral("CREATE TABLE tblPatienten (PATID INTEGER, Name VARCHAR(40))"));
    connection.execute(QStringLiteral(
        "CREATE TABLE tblDokumente (DOCID INTEGER, PATID INTEGER, Titel VARCHAR(40), Art VARCHAR(10))"));
    connection.execute(QStringLiteral("INSERT INTO tblPatienten VALUES (1, 'Meier'), (2, 'Huber')"));
    connection.execute(QStringLiteral("INSERT INTO tblDokumente VALUES (10, 1, 'Befund', 'A'), (11, 2, "
                                      "'Brief', 'B'), (12, 2, 'Notiz', 'C')"));

    addDocuments();
    TCustomNCEdit *title = addEdit(documents, QStringLiteral("edtTitel"), QStringLiteral("Titel"));
    TCustomNCEdit *kind = addEdit(documents, QStringLiteral("edtArt"), QStringLiteral("Art"));
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    // Builds the statement anew on each call and so follows the current edits and filters. DOCID
    // serves for sorting because only tblDokumente has it; a bare PATID would be ambiguous in the
    // join.
    const auto run = [&] {
        return names(connection, patients.GetSQLFilter() + QStringLiteral(" ORDER BY DOCID"),
                     QStringLiteral("Name"));
    };

    // The child's alternatives stay inside the join: each document with its own patient only.
    documents.SetBindingOperation(mvboOR);
    // Document 10 matches by title and document 11 by kind, each with its own patient, which gives
    // two rows. Without parentheses around the alternatives the join would bind only the title,
    // and document 11 would pair with both patients, giving three rows.
    title->SetText(QStringLiteral("Befund"));
    kind->SetText(QStringLiteral("B"));
    EXPECT_EQ(
        patients.WherePart(),
        QStringLiteral("(tblPatienten.PATID = tblDokumente.PATID) AND ((tblDokumente.Titel = 'Befund') OR "
                       "(tblDokumente.Art = 'B'))"));
    EXPECT_EQ(run(), QStringList({"Meier", "Huber"}));

    // The parent's alternatives too: the join and the fixed filter hold for all of them.
    documents.SetBindingOperation(mvboAND);
    kind->SetText(QString());
    title->SetText(QStringLiteral("Notiz"));
    patients.SetBindingOperation(mvboOR);
    name->SetText(QStringLiteral("Huber"));
    patients.SetFixFilter(QStringLiteral("tblPatienten.PATID > 0"));
    EXPECT_EQ(run(), QStringList({"Huber"}));
    // The parent's OR applies among its own edits only. The fixed filter, the join condition and
    // the child's condition are still attached with AND.
    EXPECT_EQ(patients.WherePart(),
              QStringLiteral("tblPatienten.PATID > 0 AND (tblPatienten.Name = 'Huber') AND (tblPatienten.PATID "
                             "= tblDokumente.PATID) AND (tblDokumente.Titel = 'Notiz')"));
    // The only Notiz is document 12, which belongs to Huber. If the parent's OR reached the join,
    // that document would be let through and Huber would appear.
    name->SetText(QStringLiteral("Meier"));
    EXPECT_EQ(run(), QStringList()) << "Meier has no Notiz";

    // Fix and additional filter hold together around the edits' alternatives.
    TCustomNCEdit *id = addEdit(patients, QStringLiteral("edtID"), QStringLiteral("tblPatienten.PATID"));
    id->SetDataType(dtInteger);
    id->SetIgnoreTableName(true);
    patients.SetFixFilter(QStringLiteral("tblPatienten.PATID = 2"));
    patients.SetAdditionalFilter(QStringLiteral("tblDokumente.Art <> 'C'"));
    title->SetText(QString());
    name->SetText(QStringLiteral("Meier"));
    id->SetText(QStringLiteral("2"));
    // The alternatives are Name = 'Meier' or PATID = 2, and the fixed filter leaves only patient
    // 2. Of the documents, 12 drops out through Art <> 'C'. The child has no search text left but
    // its join must stay: without it patient 2 would pair with documents 10 and 11, and Huber
    // would come twice.
    EXPECT_EQ(run(), QStringList({"Huber"}));
    name->SetText(QStringLiteral("Niemand"));
    // The emptied ID edit is no longer an alternative, so only the name that nobody has remains.
    // The filters restrict the result and never add rows.
    id->SetText(QString());
    EXPECT_EQ(run(), QStringList());
}

TEST_F(ControlUnitTest, SoftDeletedRowsStayHiddenWithAlternatives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    db::SqliteConnection connection(dir.filePath(QStringLiteral("hidden.db")));
    connection.open();
    connection.execute(QStringLiteral("CREATE TABLE tblPatienten (PATID INT, Name VARCHAR(40), "
                                      "Ort VARCHAR(40), PATVisibleState INT)"));
    // Row 1 matches by name and row 3 by city, both with state 0. Rows 2 and 4 match as well but
    // have another state, and row 5 matches neither term. Without the group around the OR, row 4
    // would slip in through its city.
    connection.execute(QStringLiteral("INSERT INTO tblPatienten VALUES (1, 'Meier', 'Wien', 0), "
                                      "(2, 'Meier', 'Linz', 1), (3, 'Huber', 'Graz', 0), (4, 'Huber', 'Graz', 2), "
                                      "(5, 'Bauer', 'Wien', 0)"));
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    TCustomNCEdit *city = addEdit(patients, QStringLiteral("edtOrt"), QStringLiteral("Ort"));
    patients.SetBindingOperation(mvboOR);
    patients.SetFixFilter(QStringLiteral("PATVisibleState = 0"));
    name->SetText(QStringLiteral("Meier"));
    city->SetText(QStringLiteral("Graz"));
    EXPECT_EQ(patients.WherePart(), QStringLiteral("PATVisibleState = 0 AND ((tblPatienten.Name = 'Meier') OR "
                                                   "(tblPatienten.Ort = 'Graz'))"));
    EXPECT_EQ(names(connection, patients.GetSQLFilter() + QStringLiteral(" ORDER BY PATID"),
                    QStringLiteral("PATID")),
              QStringList({"1", "3"}));
}

TEST_F(ControlUnitTest, SearchTextsAreEscapedOnTheirWayIntoTheStatement)
{
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    name->SetText(QStringLiteral("x' OR '1'='1"));
    // The literal holds " OR ", so the alternative gets its second pair of parentheses.
    EXPECT_EQ(patients.WherePart(), QStringLiteral("((tblPatienten.Name = 'x'' OR ''1''=''1'))"));
    // Semicolons split the text into several search values, which become an IN list. The three
    // parts x'), DROP TABLE t and -- each get a literal of their own, and the quote inside the
    // first is doubled, so the text stays data.
    name->SetText(QStringLiteral("x');DROP TABLE t;--"));
    EXPECT_EQ(patients.WherePart(), QStringLiteral("(tblPatienten.Name in ('x'')','DROP TABLE t','--'))"));
}

// With the default jtJoin the child's table goes into the FROM list after a comma, and the link
// condition stands in WHERE ahead of the child's own terms.
TEST_F(ControlUnitTest, JoinedChildAddsItsTableAndTheKeyCondition)
{
    addDocuments();
    TCustomNCEdit *title = addEdit(documents, QStringLiteral("edtTitel"), QStringLiteral("Titel"));
    title->SetText(QStringLiteral("Befund"));
    EXPECT_EQ(documents.JoinType(), jtJoin);
    EXPECT_EQ(patients.GetSQLFilter(),
              QStringLiteral("SELECT *\r\n  FROM tblPatienten, tblDokumente\r\n  WHERE (tblPatienten.PATID = "
                             "tblDokumente.PATID) AND (tblDokumente.Titel = 'Befund')"));
}

// Here the link condition moves into the ON clause, so WHERE stays empty as long as no edit has a
// text. The join type is set before the child is attached, because the child takes it over.
TEST_F(ControlUnitTest, InnerJoinNestsTheFromPart)
{
    patients.SetJoinType(jtInnerJoin);
    addDocuments();
    TSQLParts parts;
    patients.BuildFromWhere(nullptr, parts);
    EXPECT_EQ(
        parts.strFrom,
        QStringLiteral("(tblPatienten INNER JOIN tblDokumente ON tblDokumente.PATID = tblPatienten.PATID)"));
    EXPECT_EQ(parts.strWhere, QString());
}

TEST_F(ControlUnitTest, SubSelectLinksTheChildThroughExists)
{
    patients.SetJoinType(jtSubSelect);
    addDocuments();
    EXPECT_EQ(documents.JoinType(), jtSubSelect);
    // The two blanks before WHERE enclose the place where the record link join goes when there is
    // one. The unit adds the DOCDeleted term without any edit asking for it; Is Null is needed
    // because a comparison with NULL is not true in SQL, and such rows would otherwise be lost.
    const QString exists =
        QStringLiteral("EXISTS(SELECT DOCID FROM tblDokumente  WHERE ((tblDokumente.PATID = "
                       "tblPatienten.PATID) AND (DOCDeleted <> 'J' OR DOCDeleted Is Null)))");
    EXPECT_EQ(patients.WherePart(), exists);
    // The sub-select's own FROM part stays empty unless OnGetSQL fills it.
    EXPECT_EQ(patients.GetSQLFilter(), QStringLiteral("SELECT *\r\n  FROM \r\n  WHERE ") + exists);

    // Reversing the child negates the whole EXISTS, deletion check included, so it selects
    // patients without an undeleted document.
    documents.SetReverseSelect(true);
    EXPECT_EQ(patients.WherePart(), QStringLiteral("not(") + exists + QLatin1Char(')'));
}

// Once an alias is set, it replaces the table name in the column references, and the table name
// itself is left only in the FROM part. DOCID and DOCDeleted, which stand bare without an alias,
// get the prefix too.
TEST_F(ControlUnitTest, SubSelectWithAliasesAndChildConditions)
{
    patients.SetJoinType(jtSubSelect);
    patients.SetTableAlias(QStringLiteral("P"));
    addDocuments();
    documents.SetTableAlias(QStringLiteral("D"));
    TCustomNCEdit *title = addEdit(documents, QStringLiteral("edtTitel"), QStringLiteral("Titel"));
    title->SetText(QStringLiteral("Befund"));
    EXPECT_EQ(patients.WherePart(),
              QStringLiteral("EXISTS(SELECT D.DOCID FROM tblDokumente D  WHERE ((D.PATID = P.PATID) AND "
                             "(D.Titel = 'Befund') AND (D.DOCDeleted <> 'J' OR D.DOCDeleted Is Null)))"));
    // The first 19 characters reach just past "FROM ", so the test checks the aliased column list
    // and not what follows it.
    EXPECT_EQ(patients.GetSQLFilter().left(19), QStringLiteral("SELECT P.*\r\n  FROM "));
}

TEST_F(ControlUnitTest, RecordLinkBindingsJoinTheLinkTable)
{
    patients.SetJoinType(jtSubSelect);
    addDocuments();
    // The link table stores the class of each side as a number, the hash of the table name.
    // Computing it here keeps the expected text in step with mvHashIdentifier.
    const int hc = mvHashIdentifier(QStringLiteral("tblDokumente"));
    const int hu = mvHashIdentifier(QStringLiteral("tblPatienten"));

    // As source, the child is matched on RLKSourceID and the parent on RLKDestID. The link table
    // replaces the foreign key, so no tblDokumente.PATID condition appears.
    documents.SetLinkedRecordBinding(mvbtSource);
    EXPECT_EQ(
        patients.WherePart(),
        QStringLiteral("EXISTS(SELECT DOCID FROM tblDokumente INNER JOIN tblRecordLinks RLNK_tblDokumente ON "
                       "(RLNK_tblDokumente.RLKVisibleState=0 AND RLNK_tblDokumente.RLKSourceID=DOCID AND "
                       "RLNK_tblDokumente.RLKSourceClass=%1 AND RLNK_tblDokumente.RLKDestClass=%2) WHERE "
                       "((tblPatienten.PATID = RLNK_tblDokumente.RLKDestID) AND (DOCDeleted <> 'J' OR "
                       "DOCDeleted Is Null)))")
            .arg(hc)
            .arg(hu));

    // With mvbtBoth either unit may stand on either side of the link, so each gets an OR over
    // source and destination. Both uses of %1 in a fragment are filled by the one arg call, since
    // the ID and class checks in both branches concern the same unit.
    documents.SetLinkedRecordBinding(mvbtBoth);
    const QString where = patients.WherePart();
    EXPECT_TRUE(
        where.contains(QStringLiteral("((RLNK_tblDokumente.RLKDestID=tblPatienten.PATID AND "
                                      "RLNK_tblDokumente.RLKDestClass=%1) OR (RLNK_tblDokumente.RLKSourceID="
                                      "tblPatienten.PATID AND RLNK_tblDokumente.RLKSourceClass=%1))")
                           .arg(hu)))
        << where.toStdString();
    EXPECT_TRUE(where.contains(
        QStringLiteral("((RLNK_tblDokumente.RLKDestID=DOCID AND RLNK_tblDokumente.RLKDestClass=%1) "
                       "OR (RLNK_tblDokumente.RLKSourceID=DOCID AND "
                       "RLNK_tblDokumente.RLKSourceClass=%1))")
            .arg(hc)))
        << where.toStdString();
}

// Disabling the child removes its table, its link condition and the term of its filled edit
// together; a leftover of any of them would give a broken or unlinked statement. The handler
// reports the one change once.
TEST_F(ControlUnitTest, DisabledChildContributesNothing)
{
    addDocuments();
    TCustomNCEdit *title = addEdit(documents, QStringLiteral("edtTitel"), QStringLiteral("Titel"));
    title->SetText(QStringLiteral("Befund"));
    int enabledChanges = 0;
    documents.OnEnabledStateChanged = [&](TCustomControlUnit *) { ++enabledChanges; };
    documents.SetEnabled(false);
    EXPECT_EQ(enabledChanges, 1);
    TSQLParts parts;
    patients.BuildFromWhere(nullptr, parts);
    EXPECT_EQ(parts.strFrom, QStringLiteral("tblPatienten"));
    EXPECT_EQ(parts.strWhere, QString());
}

// With ParentIsProxy set, a change of the child's enabled state passes up to the parent, and a
// disabled root yields an empty condition.
TEST_F(ControlUnitTest, ProxyChildSwitchesItsParent)
{
    addDocuments();
    documents.SetParentIsProxy(true);
    documents.SetEnabled(false);
    EXPECT_FALSE(patients.Enabled());
    EXPECT_EQ(patients.WherePart(), QString());
}

TEST_F(ControlUnitTest, RootReverseSelectNegatesTheWholeCondition)
{
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    name->SetText(QStringLiteral("Meier"));
    patients.SetReverseSelect(true);
    // One pair of parentheses belongs to the edit's term and the other to not(), so the negation
    // would also span several terms joined by AND or OR.
    EXPECT_EQ(patients.WherePart(), QStringLiteral("not((tblPatienten.Name = 'Meier'))"));
}

TEST_F(ControlUnitTest, ControlModeSpreadsThroughTheTree)
{
    TControlUnit root;
    root.SetTableName(QStringLiteral("tblPatienten"));
    TControlUnit child;
    child.SetControlUnit(&root);
    TControlUnit unbound;
    // The type is set before the unit joins the tree. An attached child otherwise takes over the
    // parent's type, but jtUnbound survives, as the last check shows.
    unbound.SetJoinType(jtUnbound);
    unbound.SetControlUnit(&root);
    auto *rootEdit = new TCustomNCEdit(&form);
    rootEdit->SetControlUnit(&root);
    auto *childEdit = new TCustomNCEdit(&form);
    childEdit->SetControlUnit(&child);

    // The mode is set on the child, not on the root: it has to travel up to the root and from
    // there down to the edits of both units.
    child.SetControlMode(cmSearch);
    EXPECT_EQ(root.ControlMode(), cmSearch);
    EXPECT_EQ(rootEdit->ControlMode(), cmSearch);
    EXPECT_EQ(childEdit->ControlMode(), cmSearch);
    EXPECT_EQ(unbound.ControlMode(), cmOnline); // an unbound unit keeps its own mode
    EXPECT_EQ(unbound.JoinType(), jtUnbound);
}

TEST_F(ControlUnitTest, ClientsComeAndGo)
{
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    EXPECT_EQ(name->FilterOperations(), AllFilterOperations);
    EXPECT_EQ(patients.ClientCount(), 1);
    EXPECT_EQ(patients.Client(0)->FClientType, ctNCEdit);
    // An index past the end answers nullptr instead of failing. Edits and child units share one
    // client list, so the same index refers to the child unit once it is added below.
    EXPECT_EQ(patients.Client(1), nullptr);
    addDocuments();
    EXPECT_EQ(patients.ClientCount(), 2);
    EXPECT_EQ(patients.Client(1)->FClientType, ctCustomControlUnit);
    // Deleting the edit directly is allowed: Qt takes it out of the form's children, and the unit
    // drops it from its list, which leaves only the child unit.
    delete name;
    EXPECT_EQ(patients.ClientCount(), 1);
    documents.SetControlUnit(nullptr);
    EXPECT_EQ(patients.ClientCount(), 0);

    // A destroyed parent is forgotten.
    auto parent = std::make_unique<TControlUnit>();
    documents.SetControlUnit(parent.get());
    parent.reset();
    EXPECT_EQ(documents.ControlUnit(), nullptr);
}

TEST_F(ControlUnitTest, UnknownClientsAndSelfReferenceAreRefused)
{
    QObject stranger;
    EXPECT_EQ(raisedMessage([&] { patients.AddClient(&stranger); }),
              QStringLiteral("cuPatienten.AddClient: Unbekannte Klasse!"));
    // With a handler on OnError the same call no longer raises; it reports through the handler,
    // and the object is still not taken in as a client.
    int errors = 0;
    patients.OnError = [&](TCustomControlUnit *) { ++errors; };
    patients.AddClient(&stranger);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(patients.ClientCount(), 0);

    // The handler is still set here, yet the self-reference raises all the same.
    EXPECT_EQ(raisedMessage([&] { patients.SetControlUnit(&patients); }),
              QStringLiteral("Selbstbezug ist nicht erlaubt!"));
}

TEST_F(ControlUnitTest, SearchContentOnlyInSearchModeOrUnbound)
{
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    TCustomNCEdit *city = addEdit(patients, QStringLiteral("edtOrt"), QStringLiteral("Ort"));
    name->SetText(QStringLiteral("Meier"));
    // Each entry reads unit.edit=value, and the still empty city edit gives none. These names are
    // how SetSearchContent finds the edits again, so they must not change between saving and
    // restoring.
    EXPECT_EQ(patients.GetSearchContent(), QStringLiteral("cuPatienten.edtName=Meier"));

    city->SetText(QStringLiteral("Graz"));
    const QString content = patients.GetSearchContent();
    patients.Clear();
    EXPECT_EQ(name->GetText(), QString());
    patients.SetSearchContent(content);
    EXPECT_EQ(name->GetText(), QStringLiteral("Meier"));
    EXPECT_EQ(city->GetText(), QStringLiteral("Graz"));

    patients.SetControlMode(cmOffline);
    EXPECT_EQ(patients.GetSearchContent(), QString());
    // The mode is still cmOffline here; being unbound is enough for the unit to give its search
    // content.
    patients.SetJoinType(jtUnbound);
    name->SetText(QStringLiteral("Huber"));
    EXPECT_TRUE(patients.GetSearchContent().contains(QStringLiteral("cuPatienten.edtName=Huber")));
}

TEST_F(ControlUnitTest, SearchContentCollectsChildUnits)
{
    addDocuments();
    TCustomNCEdit *title = addEdit(documents, QStringLiteral("edtTitel"), QStringLiteral("Titel"));
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    name->SetText(QStringLiteral("Meier"));
    title->SetText(QStringLiteral("Befund"));
    StringList seen;
    patients.OnGetSearchContent = [&](TCustomControlUnit *, StringList &list) { seen.assign(list); };
    // An entry carries the name of the unit that holds the edit, not of the unit that was asked,
    // so equally named edits of two units stay apart.
    EXPECT_EQ(patients.GetSearchContent(),
              QStringLiteral("cuDokumente.edtTitel=Befund,cuPatienten.edtName=Meier"));
    EXPECT_EQ(seen.count(), 2);
}

TEST_F(ControlUnitTest, ErrorIsTheFirstOneDepthFirst)
{
    TCustomNCEdit *name = addEdit(patients, QStringLiteral("edtName"), QStringLiteral("Name"));
    addDocuments();
    TCustomNCEdit *number = addEdit(documents, QStringLiteral("edtNr"), QStringLiteral("Nr"));
    number->SetDataType(dtInteger);
    // Setting a text that is no integer raises no error yet. The text is parsed when the condition
    // is built, so Error stays etNone until WherePart has run. The first client, the name edit,
    // has no error, and the search goes on into the child unit.
    number->SetText(QStringLiteral("abc"));
    name->SetText(QStringLiteral("Meier"));
    EXPECT_EQ(patients.Error(), etNone);
    patients.WherePart();
    EXPECT_EQ(patients.Error(), etParse);
    EXPECT_EQ(number->ErrorNumber(), 6);
    EXPECT_TRUE(patients.AnyClientContainsFilter());
}

TEST_F(ControlUnitTest, ClearEmptiesTheTreeAndTellsTheOwner)
{
    addDocuments();
    TCustomNCEdit *title = addEdit(documents, QStringLiteral("edtTitel"), QStringLiteral("Titel"));
    title->SetText(QStringLiteral("Befund"));
    int cleared = 0;
    patients.OnClear = [&](TCustomControlUnit *) { ++cleared; };
    // Clearing the parent reaches the edits of the child unit, while the parent's handler runs
    // once for the whole call.
    patients.Clear();
    EXPECT_EQ(title->GetText(), QString());
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(patients.AnyClientContainsFilter());
}

TEST_F(ControlUnitTest, OnGetSQLHasTheLastWord)
{
    patients.SetJoinType(jtPlain);
    // The handler changes the finished parts in place, so its condition appears although no edit
    // exists. With jtPlain the statement has no FROM line.
    patients.OnGetSQL = [](TSQLParts &parts) { parts.strWhere = QStringLiteral("(1=1)"); };
    EXPECT_EQ(patients.GetSQLFilter(), QStringLiteral("SELECT *\r\n  WHERE (1=1)"));
}

// Without a connection the Unicode questions answer false or an empty prefix instead of raising,
// so conditions can be built offline. Only CheckConnection insists on a connection and raises.
TEST_F(ControlUnitTest, WithoutConnectionNoUnicodeAndNoCheck)
{
    EXPECT_FALSE(patients.PSUnicodeEnabled());
    EXPECT_EQ(patients.PSUnicodeStringPrefix(), QString());
    EXPECT_FALSE(patients.PSIsFieldUnicode(QStringLiteral("tblPatienten"), QStringLiteral("Name")));
    EXPECT_EQ(raisedMessage([&] { patients.CheckConnection(); }),
              QStringLiteral("Es wurde wurde keine Datenbankverbindung definiert!"));
    EXPECT_FALSE(patients.AutoBind(QStringLiteral("nirgends")));
    EXPECT_EQ(patients.BindingOperationText(), QStringLiteral("AND"));
}

} // namespace
