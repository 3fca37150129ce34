#pragma once
// The cascade definition: a tree of tables that hang below a table, with the key columns that link each
// node to its parent and what happens to its rows when a parent row goes away. It is only held and
// streamed (as one component stream); nothing walks it or deletes rows by it.
#include "platform/ComponentStream.h"
#include "platform/rtl/Exception.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

namespace mv {

enum TDeleteMode { dmDelete, dmDisconnect };

class TTableCascade : public Component {
    Q_OBJECT

public:
    // Empty name and keys, dmDelete, no children.
    explicit TTableCascade(QObject *AOwner = nullptr);
    // Frees the children first.
    ~TTableCascade() override;

    // A new node owned by this one, appended to the children, with TableName = pName.
    TTableCascade *CreateChild(const QString &pName);
    int Count() const { return int(FSubTables.size()); }
    // Raises EListError for an index out of range.
    TTableCascade *Items(int AIndex) const;
    // Assigns ANode's values into the existing child at that index.
    void SetItems(int AIndex, const TTableCascade *ANode);

    // From another TTableCascade: TableName, DeleteMode, ParentKey and MasterKey; any other class (or
    // none) raises Exception "Ein Objekt vom Typ <class> kann nicht zugewiesen werden.".
    void Assign(const QObject *Source);

    const QString &TableName() const { return FTableName; }
    void SetTableName(const QString &AValue) { FTableName = AValue; }
    TDeleteMode DeleteMode() const { return FDeleteMode; }
    void SetDeleteMode(TDeleteMode AValue) { FDeleteMode = AValue; }
    const QString &ParentKey() const { return FParentKey; }
    void SetParentKey(const QString &AValue) { FParentKey = AValue; }
    const QString &MasterKey() const { return FMasterKey; }
    void SetMasterKey(const QString &AValue) { FMasterKey = AValue; }
    const QString &Prefix() const { return FPrefix; }
    void SetPrefix(const QString &AValue) { FPrefix = AValue; }

    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;
    std::vector<const Component *> streamedChildren() const override;
    // A node read below this one becomes its last child; any other class raises EReadError.
    void readChild(std::unique_ptr<Component> child) override;

private:
    void appendChild(TTableCascade *AChild);
    void childDestroyed(QObject *AChild);

    QString FTableName;
    TDeleteMode FDeleteMode = dmDelete;
    QString FParentKey;
    QString FMasterKey;
    QString FPrefix;
    std::vector<TTableCascade *> FSubTables; // owned as Qt children, not by the list
};

// The root stream of a tree, and a tree from one (only TTableCascade nodes are created).
QByteArray tableCascadeToBytes(const TTableCascade &ARoot);
std::unique_ptr<TTableCascade> tableCascadeFromBytes(const QByteArray &ABytes);
// The classes a cascade stream may hold.
const ComponentClassFactory &cascadeClasses();

void startDBCascade();
void finishDBCascade();

} // namespace mv
