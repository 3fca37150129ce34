/*
 * Keeps a tree of table nodes in memory and turns it into one component stream and back. A node is
 * owned by its Qt parent, while the parent's list only points to it and is kept right by the
 * destroyed signal. Writing asks a node for its properties and children; reading creates nodes
 * through the class factory and hands them to readChild. That factory holds TTableCascade only
 * between startDBCascade and finishDBCascade, so reading a tree belongs between those two calls.
 */
#include "data/mvuDBCascade.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace mv {

namespace {

ComponentClassFactory &cascadeFactory()
{
    static ComponentClassFactory factory;
    return factory;
}

QString deleteModeIdent(TDeleteMode AMode)
{
    return AMode == dmDisconnect ? QStringLiteral("dmDisconnect") : QStringLiteral("dmDelete");
}

} // namespace

TTableCascade::TTableCascade(QObject *AOwner) : Component(AOwner) {}

// The loop ends because deleting a child emits destroyed, and childDestroyed then drops its entry.
// Without that connection back() would return the same freed node again.
TTableCascade::~TTableCascade()
{
    // Children go first, while this node can still take them out of its list.
    while (!FSubTables.empty())
        delete FSubTables.back();
}

TTableCascade *TTableCascade::CreateChild(const QString &pName)
{
    auto *child = new TTableCascade(this);
    child->FTableName = pName;
    appendChild(child);
    return child;
}

// Only lists the node and does not take ownership: callers must also make this node its Qt parent,
// as CreateChild does through the constructor and readChild through setParent.
void TTableCascade::appendChild(TTableCascade *AChild)
{
    FSubTables.push_back(AChild);
    connect(AChild, &QObject::destroyed, this, [this](QObject *obj) { childDestroyed(obj); });
}

// The signal comes from the QObject destructor, when the TTableCascade part is already gone, so
// AChild may only be compared as an address, not cast or read.
void TTableCascade::childDestroyed(QObject *AChild)
{
    auto it = std::find(FSubTables.begin(), FSubTables.end(), AChild);
    if (it != FSubTables.end())
        FSubTables.erase(it);
}

TTableCascade *TTableCascade::Items(int AIndex) const
{
    // The check has to come before the cast to size_t, which would turn -1 into a huge index.
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(QStringLiteral("Listenindex überschreitet das Maximum (%d)"), {AIndex}));
    return FSubTables[size_t(AIndex)];
}

void TTableCascade::SetItems(int AIndex, const TTableCascade *ANode)
{
    Items(AIndex)->Assign(ANode);
}

void TTableCascade::Assign(const QObject *Source)
{
    if (const auto *src = qobject_cast<const TTableCascade *>(Source)) {
        FTableName = src->FTableName;
        FDeleteMode = src->FDeleteMode;
        FParentKey = src->FParentKey;
        FMasterKey = src->FMasterKey;
        return;
    }
    // A null Source also ends up here, because qobject_cast passes null through; it is reported as
    // "nil".
    const QString className =
        Source ? ComponentClassFactory::classNameOf(*Source->metaObject()) : QStringLiteral("nil");
    throw Exception(QStringLiteral("Ein Objekt vom Typ ") + className + QStringLiteral(" kann nicht zugewiesen werden."));
}

// Writes only what differs from a new node's values. A property absent from the stream keeps its
// default on reading, so these conditions must match the defaults in the class.
void TTableCascade::writeProperties(ComponentWriter &writer) const
{
    Component::writeProperties(writer);
    if (!FTableName.isEmpty())
        writer.writeStringProperty(QStringLiteral("TableName"), FTableName);
    if (FDeleteMode != dmDelete)
        writer.writeIdentProperty(QStringLiteral("DeleteMode"), deleteModeIdent(FDeleteMode));
    if (!FParentKey.isEmpty())
        writer.writeStringProperty(QStringLiteral("ParentKey"), FParentKey);
    if (!FMasterKey.isEmpty())
        writer.writeStringProperty(QStringLiteral("MasterKey"), FMasterKey);
    if (!FPrefix.isEmpty())
        writer.writeStringProperty(QStringLiteral("Prefix"), FPrefix);
}

bool TTableCascade::readProperty(const QString &name, ComponentReader &reader)
{
    auto is = [&name](const char *n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("TableName"))
        FTableName = reader.readString();
    else if (is("DeleteMode")) {
        const QString ident = reader.readIdent();
        if (ident.compare(QLatin1String("dmDelete"), Qt::CaseInsensitive) == 0)
            FDeleteMode = dmDelete;
        else if (ident.compare(QLatin1String("dmDisconnect"), Qt::CaseInsensitive) == 0)
            FDeleteMode = dmDisconnect;
        else
            ComponentReader::raiseInvalid(QStringLiteral("DeleteMode ") + ident);
    } else if (is("ParentKey"))
        FParentKey = reader.readString();
    else if (is("MasterKey"))
        FMasterKey = reader.readString();
    else if (is("Prefix"))
        FPrefix = reader.readString();
    else
        return Component::readProperty(name, reader);
    return true;
}

std::vector<const Component *> TTableCascade::streamedChildren() const
{
    return {FSubTables.begin(), FSubTables.end()};
}

void TTableCascade::readChild(std::unique_ptr<Component> child)
{
    // The class is checked while the unique_ptr still owns the child, so a wrong one is freed when
    // the exception leaves. After release the Qt parent owns it.
    auto *node = qobject_cast<TTableCascade *>(child.get());
    if (!node)
        ComponentReader::raiseInvalid(QStringLiteral("Klasse ") + child->streamClassName() +
                                      QStringLiteral(" unter TTableCascade"));
    child.release();
    node->setParent(this);
    appendChild(node);
}

QByteArray tableCascadeToBytes(const TTableCascade &ARoot)
{
    return componentToBytes(ARoot);
}

std::unique_ptr<TTableCascade> tableCascadeFromBytes(const QByteArray &ABytes)
{
    std::unique_ptr<Component> root = componentFromBytes(ABytes, cascadeClasses());
    auto *node = qobject_cast<TTableCascade *>(root.get());
    if (!node)
        ComponentReader::raiseInvalid(QStringLiteral("kein TTableCascade"));
    root.release();
    return std::unique_ptr<TTableCascade>(node);
}

const ComponentClassFactory &cascadeClasses()
{
    return cascadeFactory();
}

void startDBCascade()
{
    cascadeFactory().registerClass<TTableCascade>();
}

void finishDBCascade()
{
    cascadeFactory().unregisterClass<TTableCascade>();
}

} // namespace mv
