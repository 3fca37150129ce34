// Finding fields of data sets by name (the field cache and its lookup), record IDs in fields, and the
// optimised query of the connection component.
//
// A field cache maps names to field positions, not to field objects: a data set makes new fields every
// time it opens, so a position is checked against the field's name before it is handed out, and a cache
// that no longer matches its data set is built anew.
#include "base/mvhSysTypes.h"
#include "base/mviDataSet.h"
#include "data/mvcDBConnection.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/rtl/SysUtils.h"

#include <QPointer>
#include <map>
#include <mutex>
#include <unordered_map>

namespace mv {

namespace {

struct NameLess {
    bool operator()(const QString &a, const QString &b) const { return CompareText(a, b) < 0; }
};

// Which data set has a field cache of its own (the runtime kept it in the data set's Tag).
std::mutex registryMutex;
std::unordered_map<const db::DataSet *, TmvDataSetFieldCache *> &cacheRegistry()
{
    static std::unordered_map<const db::DataSet *, TmvDataSetFieldCache *> caches;
    return caches;
}

void registerFieldCache(const db::DataSet *ADataSet, TmvDataSetFieldCache *ACache)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    cacheRegistry().emplace(ADataSet, ACache);
}

void unregisterFieldCache(const db::DataSet *ADataSet, const TmvDataSetFieldCache *ACache)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto &caches = cacheRegistry();
    const auto found = caches.find(ADataSet);
    if (found != caches.end() && found->second == ACache)
        caches.erase(found);
}

TmvDataSetFieldCache *registeredFieldCache(const db::DataSet *ADataSet)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    const auto &caches = cacheRegistry();
    const auto found = caches.find(ADataSet);
    return found == caches.end() ? nullptr : found->second;
}

[[noreturn]] void raiseFieldNotFound(const QString &AFieldName)
{
    throw db::DatabaseError(Format(QStringLiteral("Das Feld '%s' wurde nicht gefunden"), {AFieldName}));
}

} // namespace

// ---- Field cache ------------------------------------------------------------------------------------------

struct TmvDataSetFieldCache::Private {
    QPointer<db::DataSet> dataSet;
    const db::DataSet *key = nullptr; // the data set as the registry knows it, also after it is gone
    std::map<QString, int, NameLess> positions;
    // The field names by position when the positions were taken. Field objects cannot tell a reopened
    // data set: a new field may get the address of the old one.
    QStringList names;

    bool matchesDataSet() const
    {
        if (!dataSet || !dataSet->isActive())
            return names.isEmpty();
        if (dataSet->fieldCount() != names.size())
            return false;
        for (int i = 0; i < names.size(); ++i) {
            if (dataSet->field(i)->fieldName() != names[i])
                return false;
        }
        return true;
    }

    db::Field *lookup(const QString &AName) const
    {
        if (!dataSet || !dataSet->isActive())
            return nullptr;
        const auto found = positions.find(AName);
        if (found == positions.end() || found->second >= dataSet->fieldCount())
            return nullptr;
        db::Field *field = dataSet->field(found->second);
        return SameText(field->fieldName(), AName) ? field : nullptr;
    }
};

TmvDataSetFieldCache::TmvDataSetFieldCache(db::DataSet *ADataSet) : d(std::make_unique<Private>())
{
    d->dataSet = ADataSet;
    d->key = ADataSet;
    RebuildCache();
}

TmvDataSetFieldCache::~TmvDataSetFieldCache()
{
    unregisterFieldCache(d->key, this);
}

db::Field *TmvDataSetFieldCache::FindField(const QString &AName)
{
    if (db::Field *field = d->lookup(AName))
        return field;
    if (d->positions.empty() || !d->matchesDataSet()) {
        RebuildCache();
        return d->lookup(AName);
    }
    return nullptr;
}

void TmvDataSetFieldCache::ClearCache()
{
    d->positions.clear();
    d->names.clear();
}

void TmvDataSetFieldCache::RebuildCache()
{
    ClearCache();
    db::DataSet *dataSet = d->dataSet;
    if (!dataSet || !dataSet->isActive())
        return;
    const int count = dataSet->fieldCount();
    for (int i = 0; i < count; ++i) {
        const QString name = dataSet->field(i)->fieldName();
        d->positions.emplace(name, i); // the first field of a name wins
        d->names += name;
    }
}

db::Field *FindDataSetField(db::DataSet *DataSet, const QString &FieldName, bool MayBeMissing)
{
    db::Field *field = nullptr;
    if (DataSet) {
        if (auto *cached = dynamic_cast<ImvFieldCacheEnabledDataSet *>(DataSet))
            field = cached->FindField(FieldName);
        else if (TmvDataSetFieldCache *cache = registeredFieldCache(DataSet))
            field = cache->FindField(FieldName);
        else
            field = DataSet->findField(FieldName);
    }
    if (!field && !MayBeMissing)
        raiseFieldNotFound(FieldName);
    return field;
}

// ---- Record IDs in fields ---------------------------------------------------------------------------------

int64_t GetFieldID(const db::Field &Field)
{
    return Field.asLargeInt();
}

void SetFieldID(db::Field &Field, int64_t ID)
{
    checkFieldIDAssignment(Field.dataType(), GetComponentPath(Field), ID);
    Field.setValue(Variant(static_cast<long long>(ID)));
}

QString GetComponentPath(const db::Field &Field)
{
    QString path = Field.fieldName();
    for (const QObject *owner = Field.dataSet(); owner; owner = owner->parent())
        path += QStringLiteral("-> ") + owner->objectName();
    return path;
}

// ---- Optimised query --------------------------------------------------------------------------------------

TmvOptimizedADQuery::TmvOptimizedADQuery(QObject *AOwner)
    : db::DataSet(AOwner), FFieldCache(std::make_unique<TmvDataSetFieldCache>(this))
{
    registerFieldCache(this, FFieldCache.get());
}

TmvOptimizedADQuery::~TmvOptimizedADQuery()
{
    unregisterFieldCache(this, FFieldCache.get());
}

db::Field *TmvOptimizedADQuery::FindField(const QString &AFieldName, bool ADoError)
{
    db::Field *field = FFieldCache->FindField(AFieldName);
    if (!field && ADoError)
        raiseFieldNotFound(AFieldName);
    return field;
}

} // namespace mv
