/*
 * Keeps named values in a vector of entries and finds a name by a linear scan that ignores case,
 * so inserting, deleting and reading by name all rest on IndexOf. Readers get copies, and an
 * absent name or a position out of range reads as Null instead of failing, so GetValue alone
 * cannot tell a stored Null from a missing name.
 */
#include "controls/mvuNCEVList.h"

namespace mv {

namespace {
TNCEValue nullValue()
{
    TNCEValue value;
    NCEVNull(value);
    return value;
}
} // namespace

TNCEValueObject::TNCEValueObject()
{
    NCEVNull(FValue);
}

TNCEValueList::TNCEValueList() = default;

TNCEValueList::~TNCEValueList() = default;

void TNCEValueList::AddValue(const QString &AName, const TNCEValue &ANCEValue)
{
    const int index = IndexOf(AName);
    if (index >= 0) {
        // Only the value changes: the entry keeps its position and the spelling it was first added
        // with.
        FValueList[size_t(index)].holder->FValue = ANCEValue;
        return;
    }
    auto holder = std::make_unique<TNCEValueObject>();
    holder->FValue = ANCEValue;
    FValueList.push_back(Entry{AName, std::move(holder)});
}

void TNCEValueList::AddValues(const TNCEValueList &pValues)
{
    // Adding a list to itself would only assign every value to itself.
    if (&pValues == this)
        return;
    for (const Entry &entry : pValues.FValueList)
        AddValue(entry.name, entry.holder->FValue);
}

void TNCEValueList::Clear()
{
    FValueList.clear();
}

void TNCEValueList::Delete(const QString &AName)
{
    const int index = IndexOf(AName);
    if (index >= 0)
        FValueList.erase(FValueList.begin() + index);
}

TNCEValue TNCEValueList::GetValue(const QString &AName) const
{
    const int index = IndexOf(AName);
    return index >= 0 ? FValueList[size_t(index)].holder->FValue : nullValue();
}

bool TNCEValueList::ExistValue(const QString &AName) const
{
    return IndexOf(AName) >= 0;
}

TNCEValue TNCEValueList::Values(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return nullValue();
    return FValueList[size_t(AIndex)].holder->FValue;
}

int TNCEValueList::IndexOf(const QString &AName) const
{
    for (size_t i = 0; i < FValueList.size(); ++i) {
        if (FValueList[i].name.compare(AName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

} // namespace mv
