#pragma once
// A small ordered dictionary from names (ignoring case) to tagged values, in insertion order. The
// data-object tree hands one over when parameters are dragged.
#include "base/mvhNCEUtils.h"
#include "forms/mvuDDSystem.h"

#include <QString>
#include <memory>
#include <vector>

namespace mv {

// The holder of one value; Null when created.
class TNCEValueObject {
public:
    TNCEValueObject();
    TNCEValue FValue;
};

class TNCEValueList : public ImvParamValueList {
public:
    TNCEValueList();
    ~TNCEValueList();
    TNCEValueList(const TNCEValueList &) = delete;
    TNCEValueList &operator=(const TNCEValueList &) = delete;

    // Replaces the value of a present name by a copy, else appends the name.
    void AddValue(const QString &AName, const TNCEValue &ANCEValue);
    // AddValue for every entry of pValues, in its order.
    void AddValues(const TNCEValueList &pValues);
    void Clear();
    // Removes the entry of that name when present.
    void Delete(const QString &AName);
    // A copy of the value; Null when the name is absent.
    TNCEValue GetValue(const QString &AName) const;
    bool ExistValue(const QString &AName) const;
    // The value at a zero-based position; Null out of range.
    TNCEValue Values(int AIndex) const;
    int Count() const { return int(FValueList.size()); }
    // -1 when absent.
    int IndexOf(const QString &AName) const;

private:
    struct Entry {
        QString name;
        std::unique_ptr<TNCEValueObject> holder;
    };
    std::vector<Entry> FValueList;
};

} // namespace mv
