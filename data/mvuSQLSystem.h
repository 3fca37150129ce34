#pragma once
// Text-level tools for SQL in the SQL Server dialect the library writes (TOP, IsNull):
// - TSQLObject splits one SELECT into its clauses, lets callers change single clauses and rebuilds it;
// - TSQLTokenizer splits a statement at its top-level UNION keywords;
// - TmvSQLiteParser rewrites a statement for SQLite (ISNULL -> IFNULL, SUM -> TOTAL, TOP n -> LIMIT n).
// None of them checks syntax: they work on characters, words, quotes and parentheses. Blanks are space, tab,
// CR and LF.
//
// Quoted text is opaque to all three: a single-quoted literal ('' inside it included) and a double-quoted
// name are read as one piece. No keyword is found inside them, their blanks are kept, and nothing in them is
// upper-cased or rewritten, so an escaped value can never change the structure of a statement.
#include "platform/rtl/StringList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <vector>

namespace mv {

// One statement split at its top-level UNION keywords: UNION inside parentheses or quotes does not split.
class TSQLTokenizer {
public:
    explicit TSQLTokenizer(const QString &ASQL = QString());

    // The items joined with CR LF + "UNION" + CR LF.
    QString SQL() const;
    // Splits: the blanks before a UNION are dropped, those after it start the next item ("UNION ALL" leaves
    // " ALL ..." as the next item, which joins back to the same statement); empty items are left out.
    void SetSQL(const QString &Value);

    int ItemCount() const { return FItems.count(); }
    // 0-based; EStringListError when out of range.
    QString GetItem(int Index) const { return FItems.strings(Index); }
    void SetItem(int Index, const QString &Value) { FItems.setString(Index, Value); }

private:
    StringList FItems;
};

// One SELECT (or INSERT INTO ... SELECT) split into clause texts without their keywords.
//
// Reading: the statement is read word by word (a word ends at a blank outside parentheses and quotes); the
// words after a clause keyword up to the next clause keyword form that clause, joined by one blank, so runs
// of blanks outside parentheses and quotes come back as one. "ORDER BY", "GROUP BY" and "INSERT INTO" count
// as keywords only with exactly one blank between their words. A later occurrence of a keyword replaces the
// earlier clause. When the first word is no clause keyword, every clause stays empty (and SQL() gives "").
//
// Sub-selects: a FROM clause that selects from "(SELECT ...) alias" keeps the sub-select apart as a source
// query, and Where() then addresses the WHERE of that inner statement, so a condition added through
// AddWhereCondition lands inside the parentheses.
class TSQLObject {
public:
    explicit TSQLObject(const QString &ASQL = QString());
    ~TSQLObject();
    TSQLObject(const TSQLObject &) = delete;
    TSQLObject &operator=(const TSQLObject &) = delete;

    // The statement rebuilt in the order INSERT INTO, SELECT, FROM, WHERE, GROUP BY, HAVING, ORDER BY; empty
    // clauses are left out. With FormatOutput every clause after the first starts a line indented by Indent
    // blanks.
    QString SQL() const;
    void SetSQL(const QString &Value);

    const QString &InsertInto() const { return FInsertInto; }
    void SetInsertInto(const QString &Value) { FInsertInto = Value; }
    const QString &Select() const { return FSelect; }
    void SetSelect(const QString &Value) { FSelect = Value; }
    // With every sub-select put back: "(" + its SQL + ") " + alias.
    QString From() const;
    // Takes every "(SELECT ...) alias" out as a source query (the previous ones are freed); a sub-select
    // without an alias after it stays in the text.
    void SetFrom(const QString &Value);
    // With a source query: the WHERE of the first statement of the first source query; else the own one.
    QString Where() const;
    // With a source query the condition is written into the first statement of the first source query.
    void SetWhere(const QString &Value);
    const QString &OrderBy() const { return FOrderBy; }
    void SetOrderBy(const QString &Value) { FOrderBy = Value; }
    const QString &GroupBy() const { return FGroupBy; }
    void SetGroupBy(const QString &Value) { FGroupBy = Value; }
    const QString &Having() const { return FHaving; }
    void SetHaving(const QString &Value) { FHaving = Value; }

    int Indent() const { return FIndent; }
    void SetIndent(int Value) { FIndent = Value; }
    bool FormatOutput() const { return FFormatOutput; }
    void SetFormatOutput(bool Value) { FFormatOutput = Value; }

    // Drops repeated ORDER BY items (compared trimmed and ignoring case; the first one stays) and joins the
    // rest with ", ". Commas inside parentheses or quotes, and a comma at the very end, do not split.
    void ClearOrderBy();

    int SourceQueryCount() const { return FSourceQueries.count(); }
    void ClearSourceQueries() { FSourceQueries.clear(); }
    // 0-based, in the order the sub-selects stand in FROM; EStringListError when out of range.
    TSQLTokenizer *GetSourceQuery(int Index) const;

private:
    bool takeOutSubSelect(QString &Text);

    QString FInsertInto;
    QString FSelect;
    QString FFrom; // with a placeholder "$$$" + alias + "$$$" for every source query
    QString FWhere;
    QString FOrderBy;
    QString FGroupBy;
    QString FHaving;
    bool FFormatOutput = false;
    int FIndent = 0;
    StringList FSourceQueries; // placeholders, each with the TSQLTokenizer of its sub-select
};

// SQL with Condition added to its WHERE (the source query's when FROM selects from a sub-select):
// "(old) AND (Condition)", or "(Condition)" when there was none. A blank Condition returns SQL unchanged.
QString AddWhereCondition(const QString &SQL, const QString &Condition);

// State of one parenthesis level of the SQLite rewriter.
struct TmvStats {
    bool IsInString = false;
    QString TopStatement; // the TOP count of the level, empty when none
};

struct TmvReplaceDefs {
    QString OldFunc;
    QString NewFunc;
};

// Rewrites SQL Server text for SQLite: the names of the replacement table (ISNULL -> IFNULL, SUM -> TOTAL)
// and "TOP n", which becomes " LIMIT n" at the end of the same parenthesis level. Names are matched as whole
// identifiers ([A-Za-z0-9_]) outside single-quoted text, ignoring case, wherever they stand; TOP must be
// followed by a plain count. A trailing ";" ends up before the LIMIT.
//
// A parser is meant for one statement: its level, token and states carry over into the next ParseSQL call.
class TmvSQLiteParser {
public:
    TmvSQLiteParser();

    // Sets or replaces the entry AName (ignoring case): the identifier AName is replaced by ANewFunc after
    // as many characters as AOldFunc has are taken off.
    void AddReplace(const QString &AName, const QString &AOldFunc, const QString &ANewFunc);
    void RemoveReplace(const QString &AName);

    // The rewritten text. Unbalanced parentheses give an error text instead, starting with "ERROR: ";
    // sent to the database it fails there like any other bad statement.
    QString ParseSQL(const QString &ASQL);

private:
    const TmvReplaceDefs *findReplace(QStringView AToken) const;

    TmvStats FStates;
    std::vector<TmvStats> FStatsStack;
    QString FToken;
    int FLevel = 0;
    // Upper-cased names with their replacements, each name once; shared with the default table until changed.
    QList<std::pair<QString, TmvReplaceDefs>> FFunctionReplace;
};

} // namespace mv
