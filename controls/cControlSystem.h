#pragma once
// Control units: the filter-SQL builder of search forms. A unit groups the typed edits of one table and
// turns their search texts into the FROM and WHERE parts of a statement. Units form a tree (a
// TControlUnit names its parent and becomes one of its clients), so a search over a main table can carry
// conditions on related tables: joined in, linked through EXISTS sub-selects, or tied through the
// record-link table tblRecordLinks. A unit also switches all its edits between entry and search mode,
// clears and resets them, saves and restores their search texts, and binds a database connection that
// answers the edits' Unicode questions.
//
// Table and field names, FixFilter and AdditionalFilter are configuration of the program and go into the
// SQL as they are; search texts reach the SQL only through the edits' filter conditions, which escape
// them.
#include "base/mvhNCEUtils.h"
#include "base/mviDataSet.h"
#include "data/mvcDBConnection.h"
#include "platform/ComponentStream.h"
#include "platform/rtl/StringList.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

class TCustomNCEdit;
class TControlUnit;

enum TJoinType : uint8_t { jtJoin, jtInnerJoin, jtSubSelect, jtPlain, jtUnbound };
// The data direction of the typed edits: bound to a field, unbound input, or search text.
enum TNCEControlMode : uint8_t { cmOnline, cmOffline, cmSearch };
enum TCUClientType : uint8_t { ctCustomControlUnit, ctNCEdit };
enum TmvBindingOperation : uint8_t { mvboAND, mvboOR };

// The parts of a statement; the builder fills the first three.
struct TSQLParts {
    QString strSelect;
    QString strFrom;
    QString strWhere;
    QString strOrderBy;
    QString strGroupBy;
    QString strHaving;
};

// One client of a unit: a typed edit or a child unit (not owned).
struct TCUClientInfo {
    TCUClientType FClientType = ctNCEdit;
    QObject *FClient = nullptr;

    TCustomNCEdit *Edit() const;
    TControlUnit *Unit() const;
};

class TCustomControlUnit;

using TGetSQLEvent = std::function<void(TSQLParts &SQLPart)>;
using TCUGetSearchContent = std::function<void(TCustomControlUnit *Sender, StringList &SearchContent)>;
using TCUSetSearchContent = std::function<void(TCustomControlUnit *Sender, StringList &SearchContent)>;
using TGetJoinedFilterEvent = std::function<void(QString &AFilter)>;
using TCUNotifyEvent = std::function<void(TCustomControlUnit *Sender)>;

class TCustomControlUnit : public Component,
                           public ImvDBConnectionBinding,
                           public ImvUnicodeCache,
                           public FreeNotificationTarget {
    Q_OBJECT

public:
    explicit TCustomControlUnit(QObject *AOwner = nullptr);
    ~TCustomControlUnit() override;

    // ---- Clients
    // A TControlUnit joins as ctCustomControlUnit, a typed edit as ctNCEdit (a client already present is
    // not added twice). Afterwards an edit takes the unit's control mode, a child unit that is not
    // jtUnbound its control mode and join type. Any other object: OnError(this) when set (nothing is
    // added), else Exception "<name>.AddClient: Unbekannte Klasse!". A destroyed client leaves by itself.
    void AddClient(QObject *AComponent);
    void RemoveClient(QObject *AComponent);
    int ClientCount() const { return int(FClients.size()); }
    // Null out of range.
    TCUClientInfo *GetClient(int AIndex) const;
    TCUClientInfo *Client(int AIndex) const { return GetClient(AIndex); }

    // ---- Settings
    bool Enabled() const { return FEnabled; }
    const QString &TableName() const { return FTableName; }
    void SetTableName(const QString &Value) { FTableName = Value; }
    // "*" at creation.
    const QString &FieldNames() const { return FFieldNames; }
    void SetFieldNames(const QString &Value) { FFieldNames = Value; }
    const QString &KeyField() const { return FKeyField; }
    void SetKeyField(const QString &Value) { FKeyField = Value; }
    const QString &ParentKeyField() const { return FParentKeyField; }
    void SetParentKeyField(const QString &Value) { FParentKeyField = Value; }
    const QString &ForeignKeyField() const { return FForeignKeyField; }
    void SetForeignKeyField(const QString &Value) { FForeignKeyField = Value; }
    TJoinType JoinType() const { return FJoinType; }
    // Stores the value; a TControlUnit also sets it on its parent.
    void SetJoinType(TJoinType Value);
    TNCEControlMode ControlMode() const { return FControlMode; }
    // Changed values only: stored, passed to every edit client and to every child unit that is not
    // jtUnbound; a TControlUnit also passes it up to its parent, so the whole tree follows.
    void SetControlMode(TNCEControlMode Value);
    bool ReverseSelect() const { return FReverseSelect; }
    void SetReverseSelect(bool Value) { FReverseSelect = Value; }
    const QString &TableAlias() const { return FTableAlias; }
    void SetTableAlias(const QString &Value) { FTableAlias = Value; }
    TmvLinkedRecordBindingType LinkedRecordBinding() const { return FLinkedRecordBinding; }
    void SetLinkedRecordBinding(TmvLinkedRecordBindingType Value) { FLinkedRecordBinding = Value; }
    TmvBindingOperation BindingOperation() const { return FBindingOperation; }
    void SetBindingOperation(TmvBindingOperation Value) { FBindingOperation = Value; }
    const QString &FixFilter() const { return FFixFilter; }
    void SetFixFilter(const QString &Value) { FFixFilter = Value; }
    const QString &AdditionalFilter() const { return FAdditionalFilter; }
    void SetAdditionalFilter(const QString &Value) { FAdditionalFilter = Value; }
    const QString &TextTag() const { return FTextTag; }
    void SetTextTag(const QString &Value) { FTextTag = Value; }
    bool ParentIsProxy() const { return FParentIsProxy; }
    void SetParentIsProxy(bool Value) { FParentIsProxy = Value; }
    // The join table's name or alias when one is set, else the table's (nothing sets them: every build
    // clears them).
    QString GetJoinTableName() const;
    QString GetJoinTableAlias() const;

    // ---- State
    // Clears every edit client and, recursively, every child unit; then OnClear(this).
    void Clear();
    // Resets the edit clients and the child units.
    void Reset();
    // The first error other than etNone among the edit clients and child units, depth first, in client
    // order.
    TNCEErrorType Error() const;
    TNCEErrorType GetError() const { return Error(); }
    // Whether any edit client has a text.
    bool AnyClientContainsFilter() const;

    // ---- SQL
    // "SELECT " + FieldNames, a FROM line by join type, and "  WHERE " + the conditions when there are
    // any (lines end in CR LF).
    QString GetSQLFilter();
    // The WHERE conditions alone.
    QString WherePart();

    // ---- Search content
    // Only in cmSearch or for a jtUnbound unit (else empty): the comma text of the lines
    // "<unit>.<edit>=<text>" of the edits with a text, the child units' content appended.
    QString GetSearchContent();
    // Only in cmSearch or for a jtUnbound unit: the inverse. A combo edit in cmOnline with a lookup source
    // gets the key its source finds for the text (nothing when none); every other edit gets the text.
    void SetSearchContent(const QString &pSearchContent);
    StringList &SearchContent() { return FSearchContent; }

    // ---- Connection
    std::shared_ptr<ImvDBConnection> Connection() const { return FConnection; }
    // Stored; when set, the unit asks to be told of the connection's destruction and ConnectionName
    // becomes its alias name.
    void SetConnection(const std::shared_ptr<ImvDBConnection> &Value) override;
    std::shared_ptr<ImvDBConnection> GetConnection() override { return FConnection; }
    const QString &ConnectionName() const { return FConnectionName; }
    // Changed values only: binds the registry's connection of that name (none for an empty name).
    void SetConnectionName(const QString &Value);
    void RebindConnection();
    // Without a connection, binds the registry's connection of that name; answers whether one is set.
    bool AutoBind(const QString &AName);

    // ImvUnicodeCache, through the connection (false, "" and false without one).
    bool PSUnicodeEnabled() override;
    QString PSUnicodeStringPrefix() override;
    bool PSIsFieldUnicode(const QString &ATableName, const QString &AFieldName) override;

    // ---- Virtual operations, in slot order
    // Raises EDBConnectionException "Es wurde wurde keine Datenbankverbindung definiert!" without a
    // connection.
    virtual void CheckConnection();
    virtual void BuildFromWhere(TCustomControlUnit *AParent, TSQLParts &Parts);
    virtual void SetEnabled(bool Value);
    virtual void EnabledStateChanged();
    // "AND" or "OR".
    virtual QString BindingOperationText();

    // ---- Events
    TCUNotifyEvent OnError;
    TGetSQLEvent OnGetSQL;
    TCUNotifyEvent OnClear;
    TCUGetSearchContent OnGetSearchContent;
    TCUSetSearchContent OnSetSearchContent;
    TGetJoinedFilterEvent OnGetJoinedFilter;
    TCUNotifyEvent OnEnabledStateChanged;

protected:
    void componentFreed(QObject *AComponent) override;
    // The condition that links the child unit C to this unit, for jtSubSelect and jtPlain (step 5 of the
    // build).
    QString JoinedCondition(TCustomControlUnit *C, const TSQLParts &ChildParts);
    // The parent of a TControlUnit, null for other units.
    virtual TCustomControlUnit *ParentUnit() const { return nullptr; }

    std::vector<std::unique_ptr<TCUClientInfo>> FClients;
    QString FTableName;
    QString FFieldNames = QStringLiteral("*");
    QString FKeyField;
    QString FParentKeyField;
    QString FForeignKeyField;
    QString FJoinTableName;
    QString FJoinTableAlias;
    bool FEnabled = true;
    TNCEControlMode FControlMode = cmOnline;
    TJoinType FJoinType = jtJoin;
    StringList FSearchContent;
    bool FReverseSelect = false;
    QString FTableAlias;
    TmvLinkedRecordBindingType FLinkedRecordBinding = mvbtNone;
    QString FFixFilter;
    QString FAdditionalFilter;
    QString FTextTag;
    TmvBindingOperation FBindingOperation = mvboAND;
    std::shared_ptr<ImvDBConnection> FConnection;
    QString FConnectionName;
    bool FParentIsProxy = false;

private:
    void clientDestroyed(QObject *AClient);
};

class TControlUnit : public TCustomControlUnit {
    Q_OBJECT

public:
    explicit TControlUnit(QObject *AOwner = nullptr);
    ~TControlUnit() override;

    TCustomControlUnit *ControlUnit() const { return FControlUnit; }
    // The unit itself raises "Selbstbezug ist nicht erlaubt!". Leaves the old parent's clients, joins the
    // new parent's and, unless jtUnbound, takes its join type and control mode. A destroyed parent
    // becomes none.
    void SetControlUnit(TCustomControlUnit *Value);

    // With ParentIsProxy the parent gets the same enabled state.
    void SetEnabled(bool Value) override;
    // Without a parent and with ReverseSelect a non-empty WHERE part is wrapped in "not(" ... ")" after
    // the build (also when the build raised).
    void BuildFromWhere(TCustomControlUnit *AParent, TSQLParts &Parts) override;

protected:
    TCustomControlUnit *ParentUnit() const override { return FControlUnit; }

private:
    QPointer<TCustomControlUnit> FControlUnit;
};

} // namespace mv
