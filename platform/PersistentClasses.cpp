/*
 * Keeps one list of entries that map a class name to its meta-object and creator. Registration,
 * lookup and creation all compare the name without namespace and without regard to case, so a name
 * has at most one entry. Creation looks up the entry and runs its creator with the given owner.
 */
#include "platform/PersistentClasses.h"

#include <vector>

namespace mv {

namespace {

struct Entry {
    const QMetaObject *metaObject;
    QString name;
    TPersistentClassCreator creator;
};

// Function-local so that no static initialisation order matters.
std::vector<Entry> &classes()
{
    static std::vector<Entry> list;
    return list;
}

// The pointer leads into the vector, so it holds only until a class is added or removed.
Entry *find(const QString &name)
{
    for (Entry &entry : classes()) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

} // namespace

QString PersistentClassName(const QMetaObject &AClass)
{
    const QString name = QString::fromLatin1(AClass.className());
    // The last "::" counts, so "a::b::Form" gives "Form".
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

void RegisterClass(const QMetaObject &AClass, TPersistentClassCreator ACreator)
{
    const QString name = PersistentClassName(AClass);
    if (Entry *entry = find(name)) {
        // A replaced entry keeps its place in the order and the spelling of its name. The
        // meta-object is stored by address and must outlive the entry.
        entry->metaObject = &AClass;
        entry->creator = std::move(ACreator);
        return;
    }
    classes().push_back({&AClass, name, std::move(ACreator)});
}

void UnRegisterClass(const QMetaObject &AClass)
{
    const QString name = PersistentClassName(AClass);
    auto &list = classes();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
            // The erased iterator is no longer valid, so the loop ends here; no second entry can
            // match.
            list.erase(it);
            return;
        }
    }
}

const QMetaObject *GetClass(const QString &AClassName)
{
    const Entry *entry = find(AClassName);
    return entry ? entry->metaObject : nullptr;
}

QObject *CreateRegisteredObject(const QString &AClassName, QObject *AOwner)
{
    const Entry *entry = find(AClassName);
    if (!entry || !entry->creator)
        return nullptr;
    // Copy first: a constructor may register classes of its own.
    const TPersistentClassCreator creator = entry->creator;
    return creator(AOwner);
}

QStringList RegisteredClassNames()
{
    QStringList names;
    for (const Entry &entry : classes())
        names << entry.name;
    return names;
}

} // namespace mv
