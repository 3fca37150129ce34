/*
 * Groups edit fields and nested units into a tree and turns what the user typed into SQL
 * conditions. BuildFromWhere is the core: it collects the filters of the edits, lets each child
 * unit build its own parts, and links those by join or EXISTS sub-select according to the join
 * type. GetSQLFilter and WherePart are wrappers that run a fresh build. Control mode spreads down
 * and up the tree, the join type travels up, and units marked unbound keep their own. Search
 * content is saved and restored as lines keyed by unit and edit name.
 */
#include "controls/cControlSystem.h"

#include "base/mvuHashUtils.h"
#include "base/mvuStrUtils.h"
#include "controls/cNCEdit.h"
#include "controls/mvcPIData.h"
#include "data/mvuDBUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QSet>

#include <algorithm>

namespace mv {

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// The operators AND / OR that stand outside parentheses and string literals of a condition.
QSet<QString> topLevelOperators(const QString &Term)
{
    // One pass with two pieces of state, the parenthesis depth and whether a string literal is
    // open. Operators count only at depth 0 outside literals, so "(a OR b) AND c" yields just AND.
    QSet<QString> found;
    int depth = 0;
    bool inString = false;
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (qsizetype i = 0; i < Term.size(); ++i) {
        const QChar c = Term.at(i);
        if (inString) {
            // A doubled quote inside a literal closes it and the next character opens it again, so
            // the text behind it is still treated as literal.
            inString = c != QLatin1Char('\'');
        } else if (c == QLatin1Char('\'')) {
            inString = true;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (depth == 0 && (i == 0 || !isWordChar(Term.at(i - 1)))) {
            // Both neighbours must be non-word characters: "ORDER" fails at the D behind OR, and
            // "BRAND" fails at the R before AND. Near the end of the text the slice is shorter
            // than the word and simply does not match.
            for (const QLatin1String word : {QLatin1String("AND"), QLatin1String("OR")}) {
                const qsizetype end = i + word.size();
                if (QStringView(Term).mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0 &&
                    (end == Term.size() || !isWordChar(Term.at(end))))
                    found.insert(word);
            }
        }
    }
    return found;
}

// A op B, each side in parentheses when it holds another operator outside parentheses: without them
// "(P.k = C.fk) AND c1 OR c2" would also return rows outside the join. A side that only chains the same
// operator stays as it is (joining is associative), so "c1 OR c2 OR c3" keeps its form.
QString joinConditions(const QString &A, const QString &B, const QString &Operator)
{
    // For AND, a side "a=1 OR b=2" gets parentheses because OR differs from AND, while "a=1 AND
    // b=2" stays as it is.
    const auto side = [&Operator](const QString &Term) {
        const QSet<QString> ops = topLevelOperators(Term);
        const bool other = std::any_of(ops.begin(), ops.end(), [&Operator](const QString &op) {
            return op.compare(Operator, Qt::CaseInsensitive) != 0;
        });
        return other ? BracketTerm(Term) : Term;
    };
    // A blank side adds no operator and no parentheses. Callers can therefore start with an empty
    // string and join terms in a loop; a group with OR stays bare until something is joined to it.
    if (A.trimmed().isEmpty())
        return B;
    if (B.trimmed().isEmpty())
        return A;
    return CombineTerms(side(A), side(B), Operator, false);
}

QString andTerms(const QString &A, const QString &B)
{
    return joinConditions(A, B, QStringLiteral("AND"));
}

// A list part appended after ", " (nothing for an empty part).
QString appendList(const QString &A, const QString &B)
{
    return ConcatNonEmpty(A, B, QStringLiteral(", "), false);
}

} // namespace

// The cast relies on the type tag that AddClient stored after its qobject_cast. For a client of
// another kind the result is null, so callers test Edit and Unit in turn.
TCustomNCEdit *TCUClientInfo::Edit() const
{
    return FClientType == ctNCEdit ? static_cast<TCustomNCEdit *>(FClient) : nullptr;
}

TControlUnit *TCUClientInfo::Unit() const
{
    return FClientType == ctCustomControlUnit ? static_cast<TControlUnit *>(FClient) : nullptr;
}

// ---- TCustomControlUnit -----------------------------------------------------------------------------------

TCustomControlUnit::TCustomControlUnit(QObject *AOwner) : Component(AOwner) {}

TCustomControlUnit::~TCustomControlUnit() = default;

// Registers an edit or a unit as a client and hands it the current mode. Adding a client again
// makes no second entry but does repeat the hand-over. Null is ignored.
void TCustomControlUnit::AddClient(QObject *AComponent)
{
    if (!AComponent)
        return;
    TCUClientType type;
    if (qobject_cast<TControlUnit *>(AComponent))
        type = ctCustomControlUnit;
    else if (qobject_cast<TCustomNCEdit *>(AComponent))
        type = ctNCEdit;
    else {
        // With a handler the unknown class is reported and the call returns without adding
        // anything; without one it raises an exception.
        if (OnError) {
            OnError(this);
            return;
        }
        throw Exception(objectName() + QStringLiteral(".AddClient: Unbekannte Klasse!"));
    }
    const bool present = std::any_of(FClients.begin(), FClients.end(),
                                     [AComponent](const auto &info) { return info->FClient == AComponent; });
    if (!present) {
        auto info = std::make_unique<TCUClientInfo>();
        info->FClientType = type;
        info->FClient = AComponent;
        FClients.push_back(std::move(info));
        // The signal comes from the QObject destructor, when the derived part is already gone, so
        // the handler may only compare the pointer. With this unit as context, the connection also
        // ends when the unit dies.
        connect(AComponent, &QObject::destroyed, this, [this](QObject *gone) { clientDestroyed(gone); });
    }
    if (type == ctNCEdit) {
        static_cast<TCustomNCEdit *>(AComponent)->SetControlMode(FControlMode);
    } else {
        auto *unit = static_cast<TControlUnit *>(AComponent);
        // An unbound unit stays in the list but keeps its own mode and join type.
        if (unit->JoinType() != jtUnbound) {
            unit->SetControlMode(FControlMode);
            unit->SetJoinType(FJoinType);
        }
    }
}

void TCustomControlUnit::RemoveClient(QObject *AComponent)
{
    const auto it = std::find_if(FClients.begin(), FClients.end(),
                                 [AComponent](const auto &info) { return info->FClient == AComponent; });
    if (it == FClients.end())
        return;
    // Removes the connection made in AddClient along with all others from this component to the
    // unit. Otherwise a client that is removed and added again would be connected twice.
    disconnect(AComponent, nullptr, this, nullptr);
    FClients.erase(it);
}

// Drops the entry of a dying client by address alone and must not call into the object.
void TCustomControlUnit::clientDestroyed(QObject *AClient)
{
    const auto it = std::find_if(FClients.begin(), FClients.end(),
                                 [AClient](const auto &info) { return info->FClient == AClient; });
    if (it != FClients.end())
        FClients.erase(it);
}

TCUClientInfo *TCustomControlUnit::GetClient(int AIndex) const
{
    // An index out of range gives null. The entry belongs to the list, so the pointer is valid
    // only until that client is removed.
    if (AIndex < 0 || AIndex >= ClientCount())
        return nullptr;
    return FClients[size_t(AIndex)].get();
}

// ---- Modes and state --------------------------------------------------------------------------------------

void TCustomControlUnit::SetJoinType(TJoinType Value)
{
    // The value goes up through the parents, not down to the clients. Clients receive it in
    // AddClient or SetControlUnit.
    FJoinType = Value;
    if (TCustomControlUnit *parent = ParentUnit())
        parent->SetJoinType(Value);
}

void TCustomControlUnit::SetControlMode(TNCEControlMode Value)
{
    // This test ends the recursion. The new mode is stored before clients and parent are told, so
    // when the parent passes it back down, this unit returns here at once.
    if (Value == FControlMode)
        return;
    FControlMode = Value;
    // Handlers may change the client list; work on a copy of the entries.
    std::vector<TCUClientInfo> clients;
    for (const auto &info : FClients)
        clients.push_back(*info);
    for (const TCUClientInfo &info : clients) {
        if (TCustomNCEdit *edit = info.Edit())
            edit->SetControlMode(Value);
        else if (TControlUnit *unit = info.Unit(); unit && unit->JoinType() != jtUnbound)
            unit->SetControlMode(Value);
    }
    // Going up after the clients means that a change at one unit reaches the siblings too, through
    // the parent's own loop over its clients.
    if (TCustomControlUnit *parent = ParentUnit())
        parent->SetControlMode(Value);
}

void TCustomControlUnit::SetEnabled(bool Value)
{
    // The flag is set before the notification, so a handler that reads it sees the new state.
    // Setting the same value again notifies nobody.
    const bool changed = Value != FEnabled;
    FEnabled = Value;
    if (changed)
        EnabledStateChanged();
}

void TCustomControlUnit::EnabledStateChanged()
{
    if (OnEnabledStateChanged)
        OnEnabledStateChanged(this);
}

QString TCustomControlUnit::BindingOperationText()
{
    return FBindingOperation == mvboOR ? QStringLiteral("OR") : QStringLiteral("AND");
}

void TCustomControlUnit::Clear()
{
    for (const auto &info : FClients) {
        if (TCustomNCEdit *edit = info->Edit())
            edit->Clear();
        else if (TControlUnit *unit = info->Unit())
            unit->Clear();
    }
    // The handler runs after the clients are cleared, so values it sets are not wiped again.
    if (OnClear)
        OnClear(this);
}

void TCustomControlUnit::Reset()
{
    for (const auto &info : FClients) {
        if (TCustomNCEdit *edit = info->Edit())
            edit->Reset();
        else if (TControlUnit *unit = info->Unit())
            unit->Reset();
    }
}

TNCEErrorType TCustomControlUnit::Error() const
{
    // Depth-first in client order: the first error found wins, including one from deep inside a
    // nested unit, and later clients are not asked.
    for (const auto &info : FClients) {
        TNCEErrorType error = etNone;
        if (TCustomNCEdit *edit = info->Edit())
            error = edit->ErrorType();
        else if (TControlUnit *unit = info->Unit())
            error = unit->Error();
        if (error != etNone)
            return error;
    }
    return etNone;
}

bool TCustomControlUnit::AnyClientContainsFilter() const
{
    // Looks at the direct edits only. Text in the edits of a nested unit does not count.
    return std::any_of(FClients.begin(), FClients.end(), [](const auto &info) {
        TCustomNCEdit *edit = info->Edit();
        return edit && !edit->GetText().isEmpty();
    });
}

QString TCustomControlUnit::GetJoinTableName() const
{
    // A join name, when set, takes the place of the own table. BuildFromWhere clears both join
    // fields at its start, so each build begins with the own table and alias.
    return FJoinTableName.isEmpty() ? FTableName : FJoinTableName;
}

QString TCustomControlUnit::GetJoinTableAlias() const
{
    return FJoinTableAlias.isEmpty() ? FTableAlias : FJoinTableAlias;
}

// ---- Connection -------------------------------------------------------------------------------------------

void TCustomControlUnit::SetConnection(const std::shared_ptr<ImvDBConnection> &Value)
{
    FConnection = Value;
    // Passing null drops the connection but keeps the stored name, so RebindConnection can look it
    // up again later.
    if (FConnection) {
        FConnection->PSFreeNotification(this);
        FConnectionName = FConnection->PSAliasName();
    }
}

void TCustomControlUnit::SetConnectionName(const QString &Value)
{
    // The same name triggers no new lookup, even when no connection is held; RebindConnection has
    // to be called for that.
    if (Value == FConnectionName)
        return;
    FConnectionName = Value;
    RebindConnection();
}

void TCustomControlUnit::RebindConnection()
{
    if (FConnectionName.isEmpty()) {
        FConnection.reset();
        return;
    }
    std::shared_ptr<ImvDBConnection> found = GetConnectionByName(FConnectionName);
    // An unknown name leaves the connection null while the name stays stored for a later attempt.
    FConnection = found;
    if (found)
        found->PSFreeNotification(this);
}

bool TCustomControlUnit::AutoBind(const QString &AName)
{
    // A connection already held wins and is not compared with the name, so true means that some
    // connection exists, not that it is the named one.
    if (!FConnection)
        SetConnection(GetConnectionByName(AName));
    return FConnection != nullptr;
}

void TCustomControlUnit::componentFreed(QObject *AComponent)
{
    // Compares the freed object with the one behind the connection; news about other components
    // changes nothing.
    if (FConnection && FConnection->PSSelf() == AComponent)
        FConnection.reset();
}

bool TCustomControlUnit::PSUnicodeEnabled()
{
    // Without a connection this and the next two answers are neutral: no Unicode and no prefix.
    // SQL text can thus be built before a database is bound.
    return FConnection ? FConnection->PSUnicodeEnabled() : false;
}

QString TCustomControlUnit::PSUnicodeStringPrefix()
{
    return FConnection ? FConnection->PSUnicodeStringPrefix() : QString();
}

bool TCustomControlUnit::PSIsFieldUnicode(const QString &ATableName, const QString &AFieldName)
{
    return FConnection ? FConnection->PSIsFieldUnicode(ATableName, AFieldName) : false;
}

void TCustomControlUnit::CheckConnection()
{
    if (!FConnection)
        throw EDBConnectionException(QStringLiteral("Es wurde wurde keine Datenbankverbindung definiert!"));
}

// ---- SQL --------------------------------------------------------------------------------------------------

QString TCustomControlUnit::JoinedCondition(TCustomControlUnit *C, const TSQLParts &ChildParts)
{
    const QString uName = GetJoinTableAlias().isEmpty() ? GetJoinTableName() : GetJoinTableAlias();
    const QString cName = C->GetJoinTableAlias().isEmpty() ? C->GetJoinTableName() : C->GetJoinTableAlias();
    const QString parentKey = C->ParentKeyField().isEmpty() ? FKeyField : C->ParentKeyField();
    // The EXISTS form needs the sub-select mode, a name for both sides, a foreign key and a parent
    // key. If one is lacking, the child's own condition is used bare. Plain mode takes this exit
    // each time.
    if (FJoinType != jtSubSelect || uName.isEmpty() || cName.isEmpty() || C->ForeignKeyField().isEmpty() ||
        parentKey.isEmpty())
        return ChildParts.strWhere;

    const QString cAliasOrTable = C->TableAlias().isEmpty() ? C->TableName() : C->TableAlias();
    // The link table gets an alias per child, such as "RLNK_K" for the child alias "K", so several
    // linked children do not clash in one statement.
    const QString link = QStringLiteral("RLNK_") + cAliasOrTable;
    const TmvLinkedRecordBindingType binding = C->LinkedRecordBinding();

    // 1. The link between the two tables.
    QString condition;
    switch (binding) {
    case mvbtNone:
        condition = Format(QStringLiteral("(%s.%s = %s.%s)"),
                           {cAliasOrTable, C->ForeignKeyField().isEmpty() ? FKeyField : C->ForeignKeyField(),
                            uName, parentKey});
        break;
    case mvbtSource:
        // For this binding the child is the source of the link record, so the key of this unit
        // must match the destination. The next case is the mirror image.
        condition =
            Format(QStringLiteral("(%s.%s = %s)"), {FTableName, FKeyField, QStringLiteral("RLKDestID")});
        break;
    case mvbtDestination:
        condition =
            Format(QStringLiteral("(%s.%s = %s)"), {FTableName, FKeyField, QStringLiteral("RLKSourceID")});
        break;
    case mvbtBoth: {
        // Either end of the link record may be this unit. The class is tested together with the
        // id, since the same id can occur in another table.
        const int32_t h = mvHashIdentifier(uName);
        condition =
            Format(QStringLiteral("((%s=%s.%s AND RLKDestClass=%d) OR (%s=%s.%s AND RLKSourceClass=%d))"),
                   {QStringLiteral("RLKDestID"), uName, parentKey, int(h), QStringLiteral("RLKSourceID"),
                    uName, parentKey, int(h)});
        break;
    }
    }
    // Qualifies the link columns: "RLKDestID" becomes "RLNK_K.RLKDestID". The alias itself does
    // not contain "RLK", so it is left intact.
    if (binding != mvbtNone)
        condition.replace(QStringLiteral("RLK"), link + QStringLiteral(".RLK"));

    // 2. The child's soft-delete condition.
    const QString prefix = C->KeyField().left(3);
    const QString columnPrefix = C->TableAlias().isEmpty() ? QString() : C->TableAlias() + QLatin1Char('.');
    const QString deletedColumn = columnPrefix + prefix + QStringLiteral("Deleted");
    // The NULL test is needed because in SQL a comparison of NULL with 'J' is not true, and rows
    // never marked would drop out. The outer parentheses hide the OR from andTerms.
    const QString deletedCondition =
        Format(QStringLiteral("(%s <> 'J' OR %s Is Null)"), {deletedColumn, deletedColumn});
    QString softDelete;
    ImvDBConnection *connection = DefaultConnection.get();
    // The visible state is used when it is preferred and the column exists, with the deleted flag
    // added if the table has that too. Otherwise the flag is used where it exists. Without a
    // default connection the columns cannot be looked up, and the flag is taken for granted.
    if (PreferVisibleState && connection &&
        TableFieldExists(connection, C->TableName(), prefix + QStringLiteral("VisibleState"))) {
        softDelete =
            Format(QStringLiteral("(%s = 0)"), {columnPrefix + prefix + QStringLiteral("VisibleState")});
        if (TableFieldExists(connection, C->TableName(), prefix + QStringLiteral("Deleted")))
            softDelete = andTerms(softDelete, deletedCondition);
    } else if (connection) {
        if (TableFieldExists(connection, C->TableName(), prefix + QStringLiteral("Deleted")))
            softDelete = deletedCondition;
    } else {
        softDelete = deletedCondition;
    }

    // 3. and 4. The EXISTS sub-select.
    condition = andTerms(andTerms(condition, ChildParts.strWhere), softDelete);
    const QString key = columnPrefix + C->KeyField();
    const QString table =
        C->TableAlias().isEmpty() ? C->TableName() : C->TableName() + QLatin1Char(' ') + C->TableAlias();
    const QString k0 = C->KeyField();
    // The class numbers in the link table are the hashes of the table names, so renaming a table
    // changes the numbers this condition looks for.
    const int hc = int(mvHashIdentifier(C->TableName()));
    const int hu = int(mvHashIdentifier(FTableName));
    QString join;
    switch (binding) {
    case mvbtNone:
        break;
    case mvbtSource:
        // The child's key sits on the source side here, and both classes are fixed, so links
        // between other tables are ignored. The following case swaps the sides.
        join =
            Format(QStringLiteral("INNER JOIN tblRecordLinks %s ON (RLKVisibleState=0 AND RLKSourceID=%s AND "
                                  "RLKSourceClass=%d AND RLKDestClass=%d)"),
                   {link, k0, hc, hu});
        break;
    case mvbtDestination:
        join =
            Format(QStringLiteral("INNER JOIN tblRecordLinks %s ON (RLKVisibleState=0 AND RLKDestID=%s AND "
                                  "RLKDestClass=%d AND RLKSourceClass=%d)"),
                   {link, k0, hc, hu});
        break;
    case mvbtBoth:
        // The child may stand on either end, so each id is paired with its own class test. The
        // matching test for the parent is in the condition built above.
        join =
            Format(QStringLiteral("INNER JOIN tblRecordLinks %s ON (RLKVisibleState=0 AND ((RLKDestID=%s AND "
                                  "RLKDestClass=%d) OR (RLKSourceID=%s AND RLKSourceClass=%d)))"),
                   {link, k0, hc, k0, hc});
        break;
    }
    join.replace(QStringLiteral("RLK"), link + QStringLiteral(".RLK"));
    // With child table Orders, alias O, key OrdID and foreign key OrdCust under a parent P with
    // key CusID, the core is EXISTS(SELECT O.OrdID FROM Orders O WHERE ((O.OrdCust = P.CusID))),
    // to which the child's condition and the soft-delete term are added. The join part is empty
    // for a plain foreign key.
    condition =
        Format(QStringLiteral("EXISTS(SELECT %s FROM %s %s WHERE (%s))"), {key, table, join, condition});

    // 5. The child's own say.
    if (C->OnGetJoinedFilter)
        C->OnGetJoinedFilter(condition);
    // Negation comes after the handler, so whatever the handler changed is negated as well.
    if (C->ReverseSelect())
        condition = QStringLiteral("not(") + condition + QLatin1Char(')');
    return condition;
}

void TCustomControlUnit::BuildFromWhere(TCustomControlUnit *AParent, TSQLParts &Parts)
{
    Q_UNUSED(AParent);
    Parts.strSelect.clear();
    Parts.strFrom.clear();
    Parts.strWhere.clear();
    FJoinTableName.clear();
    FJoinTableAlias.clear();
    // The output is cleared before this exit, so a disabled unit contributes nothing rather than
    // leftovers, and its OnGetSQL handler is not called.
    if (!FEnabled)
        return;

    // The search terms form one group joined by the binding operation; the fixed filters and the links of
    // the child units hold for the whole group, so "OR" never turns them into one more alternative.
    const QString fixedTerms = andTerms(FFixFilter, FAdditionalFilter);
    QString searchTerms;
    QString linkTerms;

    const QString op = BindingOperationText();
    // The alias is used only in the modes that do not put the bare table name into strFrom below.
    // In the join modes the columns must be qualified with that table name.
    const QString filterTable = (!FTableAlias.isEmpty() && (FJoinType == jtSubSelect || FJoinType == jtPlain))
                                    ? FTableAlias
                                    : FTableName;
    // Edits are handled before units, so their terms come first in the condition whatever the
    // client order. A blank filter leaves the terms unchanged.
    for (const auto &info : FClients) {
        if (TCustomNCEdit *edit = info->Edit()) {
            QString filter;
            edit->GetFilter(filterTable, QString(), filter, this);
            searchTerms = joinConditions(searchTerms, filter, op);
        }
    }

    if (FJoinType == jtJoin || FJoinType == jtInnerJoin || FJoinType == jtUnbound) {
        Parts.strFrom = FTableName;
        Parts.strSelect = FFieldNames;
    }

    for (const auto &info : FClients) {
        TControlUnit *C = info->Unit();
        // AddClient alone does not make this unit the child's parent. A client that names another
        // ControlUnit is skipped, so its condition is not built in two places.
        if (!C || !C->Enabled() || C->ControlUnit() != this)
            continue;
        TSQLParts child;
        // The child builds its whole subtree first; its result already contains the conditions of
        // its own children.
        C->BuildFromWhere(this, child);
        // Without a key or a table there is nothing to link, so the child serves as a mere group
        // of fields: its condition and select list are taken over and its FROM part is dropped.
        if (C->KeyField().isEmpty() || C->TableName().isEmpty()) {
            linkTerms = andTerms(linkTerms, child.strWhere);
            Parts.strSelect = appendList(Parts.strSelect, child.strSelect);
            continue;
        }
        const QString parentKey = C->ParentKeyField().isEmpty() ? FKeyField : C->ParentKeyField();
        switch (FJoinType) {
        case jtJoin:
            Parts.strFrom = appendList(Parts.strFrom, child.strFrom);
            // Here the tables are listed with commas in FROM, so the link has to go into WHERE.
            // Without it each parent row would pair with every child row.
            linkTerms = andTerms(linkTerms, Format(QStringLiteral("(%s.%s = %s.%s)"),
                                                   {FTableName, FKeyField, C->TableName(), C->ForeignKeyField()}));
            linkTerms = andTerms(linkTerms, child.strWhere);
            Parts.strSelect = appendList(Parts.strSelect, child.strSelect);
            break;
        case jtInnerJoin:
            // Each child wraps what has been built so far: a parent P with children A and B gives
            // ((P INNER JOIN A ON A.fk = P.k) INNER JOIN B ON B.fk = P.k). The child's select list
            // is not taken over in this mode.
            Parts.strFrom = Format(QStringLiteral("(%s INNER JOIN %s ON %s.%s = %s.%s)"),
                                   {Parts.strFrom, C->GetJoinTableName(), C->GetJoinTableName(),
                                    C->ForeignKeyField(), GetJoinTableName(), parentKey});
            linkTerms = andTerms(linkTerms, child.strWhere);
            break;
        case jtSubSelect:
        case jtPlain:
            // A linked table searched: one of the search terms.
            searchTerms = joinConditions(searchTerms, JoinedCondition(C, child), op);
            break;
        // The child has been built, including its handlers, but its parts do not enter this unit's
        // statement.
        case jtUnbound:
            break;
        }
    }
    // andTerms puts a group of alternatives in parentheses: "f AND ((c1) OR (c2))".
    Parts.strWhere = andTerms(andTerms(fixedTerms, searchTerms), linkTerms);

    // The handler sees the finished parts and may change them. For a child this happens before the
    // parent reads them, so the change ends up in the parent's condition too.
    if (OnGetSQL)
        OnGetSQL(Parts);
}

QString TCustomControlUnit::GetSQLFilter()
{
    TSQLParts parts;
    BuildFromWhere(nullptr, parts);
    QString result = QStringLiteral("SELECT ") + FFieldNames + LineBreak;
    switch (FJoinType) {
    case jtJoin:
    case jtInnerJoin:
        result += QStringLiteral("  FROM ") + parts.strFrom + LineBreak;
        break;
    case jtSubSelect:
        result = QStringLiteral("SELECT ") +
                 (FTableAlias.isEmpty() ? QString() : FTableAlias + QLatin1Char('.')) + FFieldNames +
                 LineBreak + QStringLiteral("  FROM ") + parts.strFrom + LineBreak;
        break;
    // These two modes give no FROM line: the result is the SELECT line followed by WHERE, if there
    // is a condition.
    case jtPlain:
    case jtUnbound:
        break;
    }
    if (!parts.strWhere.isEmpty())
        result += QStringLiteral("  WHERE ") + parts.strWhere;
    return result;
}

QString TCustomControlUnit::WherePart()
{
    // Each call is a full build that runs the OnGetSQL handlers again; nothing is cached.
    TSQLParts parts;
    BuildFromWhere(nullptr, parts);
    return parts.strWhere;
}

// ---- Search content ---------------------------------------------------------------------------------------

QString TCustomControlUnit::GetSearchContent()
{
    // Outside search mode the edits hold record data rather than search terms, so bound units
    // return nothing. Unbound units answer in any mode.
    if (FControlMode != cmSearch && FJoinType != jtUnbound)
        return QString();
    FSearchContent.clear();
    for (const auto &info : FClients) {
        if (TCustomNCEdit *edit = info->Edit()) {
            const QString text = edit->GetText();
            if (!text.isEmpty())
                FSearchContent.add(objectName() + QLatin1Char('.') + edit->objectName() + QLatin1Char('=') +
                                   text);
        } else if (TControlUnit *unit = info->Unit()) {
            // A child returns its lines packed as comma text. They are unpacked and added one by
            // one, so nesting does not quote them twice and the result stays a flat list of
            // "unit.edit=text" lines.
            StringList childLines;
            childLines.setCommaText(unit->GetSearchContent());
            FSearchContent.addStrings(childLines);
        }
    }
    if (OnGetSearchContent)
        OnGetSearchContent(this, FSearchContent);
    // Runs backwards because removing a line shifts the ones behind it, which have already been
    // checked. It comes after the handler, so blank lines added there go as well.
    for (int i = FSearchContent.count() - 1; i >= 0; --i) {
        if (FSearchContent[i].trimmed().isEmpty())
            FSearchContent.remove(i);
    }
    return FSearchContent.commaText();
}

void TCustomControlUnit::SetSearchContent(const QString &pSearchContent)
{
    if (FControlMode != cmSearch && FJoinType != jtUnbound)
        return;
    FSearchContent.setCommaText(pSearchContent);
    // The handler can adjust the lines before the edits of this unit read them. Child units get
    // the original text, not the adjusted list.
    if (OnSetSearchContent)
        OnSetSearchContent(this, FSearchContent);
    for (const auto &info : FClients) {
        // Each child receives the complete text and picks its lines by its own object name, so two
        // units of the same name with equally named edits would read the same line.
        if (TControlUnit *unit = info->Unit())
            unit->SetSearchContent(pSearchContent);
    }
    for (const auto &info : FClients) {
        TCustomNCEdit *edit = info->Edit();
        if (!edit)
            continue;
        // An edit without a line gets an empty text, so restoring also empties fields that were
        // blank when the content was saved.
        const QString text = FSearchContent.values(objectName() + QLatin1Char('.') + edit->objectName());
        TPIData *source = edit->Format().FPopupData;
        // An online edit with popup data holds a key, so the displayed text is translated back
        // first. If no key is found for it, the edit keeps its present value.
        if (source && edit->ControlMode() == cmOnline) {
            TNCEValue key;
            if (source->TextToValue(text, key))
                edit->SetValue(key);
        } else {
            edit->SetText(text);
        }
    }
}

// ---- TControlUnit -----------------------------------------------------------------------------------------

TControlUnit::TControlUnit(QObject *AOwner) : TCustomControlUnit(AOwner) {}

// Leaves the parent's list while the unit is still whole, so the parent no longer reaches it once
// the base part is torn down.
TControlUnit::~TControlUnit()
{
    if (FControlUnit)
        FControlUnit->RemoveClient(this);
}

void TControlUnit::SetControlUnit(TCustomControlUnit *Value)
{
    // A unit that is its own client would make BuildFromWhere call itself without end.
    if (Value == this)
        throw Exception(QStringLiteral("Selbstbezug ist nicht erlaubt!"));
    if (FControlUnit == Value)
        return;
    // The old parent lets go before the new one takes over, so the unit is in one parent's list at
    // a time and the old one stops sending it modes.
    if (FControlUnit)
        FControlUnit->RemoveClient(this);
    // Set before AddClient, because the parent's build accepts only clients whose ControlUnit is
    // the parent itself.
    FControlUnit = Value;
    if (Value) {
        Value->AddClient(this);
        // A bound unit takes over the parent's join type and mode; an unbound one is listed but
        // keeps both. If AddClient has already passed on the mode, the call ends at once.
        if (FJoinType != jtUnbound) {
            FJoinType = Value->JoinType();
            SetControlMode(Value->ControlMode());
        }
    }
}

void TControlUnit::SetEnabled(bool Value)
{
    TCustomControlUnit::SetEnabled(Value);
    // With a proxy parent the state is passed on after the own change, even when the own value was
    // already the same.
    if (FParentIsProxy && FControlUnit)
        FControlUnit->SetEnabled(Value);
}

void TControlUnit::BuildFromWhere(TCustomControlUnit *AParent, TSQLParts &Parts)
{
    const auto wrap = [this, &Parts] {
        // Only a root unit is negated here. For a child in a sub-select JoinedCondition sets the
        // not() around the whole EXISTS; negating its inner condition as well would change the
        // meaning. An empty condition stays empty, since "not()" is no valid SQL.
        if (!FControlUnit && FReverseSelect && !Parts.strWhere.isEmpty())
            Parts.strWhere = QStringLiteral("not(") + Parts.strWhere + QLatin1Char(')');
    };
    try {
        TCustomControlUnit::BuildFromWhere(AParent, Parts);
    } catch (...) {
        // When a handler or a filter throws, the caller's Parts gets the same treatment as on the
        // normal path before the exception goes on.
        wrap();
        throw;
    }
    wrap();
}

} // namespace mv
