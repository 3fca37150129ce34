// The native fields of a data-object node: named, typed values with captions and modified flags.
#include "forms/mvuDDSystem.h"

#include "base/mvuVarUtils.h"
#include "platform/rtl/SysUtils.h"

#include <memory>

namespace mv {

// ==== Native fields
// ==========================================================================================

namespace {

// The list built here indexes the field table by name. It is sorted for quick lookup, takes names
// without regard to case and silently ignores a name it already holds.
std::unique_ptr<StringList> newFieldNameList()
{
    auto list = std::make_unique<StringList>();
    list->setSorted(true);
    list->setCaseSensitive(false);
    list->setDuplicates(TDuplicates::dupIgnore);
    return list;
}

// AIndex is written on a hit and left alone on a miss or a null list. The field number is the
// object stored beside the name, because the list is sorted and a name's place in it differs from
// its place in FData. Adding "Name" and then "Age" gives the list order Age, Name with the stored
// numbers 1 and 0.
bool lookUpField(const StringList *AList, const QString &AName, int &AIndex)
{
    if (!AList)
        return false;
    const int i = AList->indexOf(AName);
    if (i < 0)
        return false;
    AIndex = *AList->objectAs<int>(i);
    return true;
}

} // namespace

TmvNativeFields::TmvNativeFields(TDataInfo *ADataInfo) : FFields(newFieldNameList()), FDataInfo(ADataInfo) {}

TmvNativeFields::~TmvNativeFields() = default;

// Between the start and end of an update the flag stays as it is, so values can be filled in
// without marking the set as modified.
void TmvNativeFields::Changed()
{
    if (!IsUpdating())
        FModified = true;
}

void TmvNativeFields::NeedAdditionalFields()
{
    if (!FAdditionalFields)
        FAdditionalFields = newFieldNameList();
}

// A surplus call is ignored, which keeps the count from going below zero. Changes made during the
// update are not marked afterwards.
void TmvNativeFields::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
}

void TmvNativeFields::AddField(const QString &AName, const QString &ADescription, TVarType AVarType,
                               bool AIsPublic)
{
    int index = 0;
    // A known name keeps its type, caption and value; the new arguments are dropped.
    if (FindFieldIndex(AName, index))
        return;
    TmvNativeFieldInfo info;
    info.Data = Variant::null();
    info.DataType = AVarType;
    info.FieldName = AName;
    info.Description = ADescription;
    info.IsPublic = AIsPublic;
    FData.push_back(info);
    // The entry has to be in FData already, since its number is taken from the size after the
    // push.
    FFields->addObject(AName, std::make_shared<int>(int(FData.size()) - 1));
    Changed();
}

void TmvNativeFields::AddDataField(const QString &AName, TVarType AVarType)
{
    AddField(AName, AName, AVarType, false);
}

// FFields is not rebuilt here, so the order of ADefaults must match the numbers that FFields or
// OnGetFieldIndex deliver. The additional names go, because their numbers pointed into the table
// just replaced.
void TmvNativeFields::InitializeFields(const std::vector<TmvNativeFieldInfo> &ADefaults)
{
    FData = ADefaults;
    if (FAdditionalFields)
        FAdditionalFields->clear();
}

bool TmvNativeFields::FindFieldIndex(const QString &AName, int &AIndex) const
{
    // A handler, when set, takes the place of the FFields lookup; the additional fields are
    // searched after either one fails.
    bool found = OnGetFieldIndex ? OnGetFieldIndex(AName, AIndex) : lookUpField(FFields.get(), AName, AIndex);
    if (!found)
        found = lookUpField(FAdditionalFields.get(), AName, AIndex);
    return found;
}

// The range check also covers numbers that come from the handler. The pointer leads into FData, so
// adding a field or replacing the table can invalidate it.
const TmvNativeFieldInfo *TmvNativeFields::fieldByName(const QString &AName) const
{
    int index = -1;
    if (!FindFieldIndex(AName, index) || index < 0 || index >= int(FData.size()))
        return nullptr;
    return &FData[size_t(index)];
}

QString TmvNativeFields::FieldName(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() ? FData[size_t(AIndex)].FieldName : QString();
}

QString TmvNativeFields::FieldCaption(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() ? FData[size_t(AIndex)].Description : QString();
}

// A number out of range yields varString, the same answer GetFieldType gives for an unknown name.
TVarType TmvNativeFields::FieldType(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() ? FData[size_t(AIndex)].DataType : TVarType(varString);
}

bool TmvNativeFields::FieldModified(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() && FData[size_t(AIndex)].Modified;
}

bool TmvNativeFields::FieldPublic(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() && FData[size_t(AIndex)].IsPublic;
}

Variant TmvNativeFields::GetFieldData(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field ? field->Data : Variant::null();
}

QString TmvNativeFields::GetFieldDescription(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field ? field->Description : QString();
}

TVarType TmvNativeFields::GetFieldType(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field ? field->DataType : TVarType(varString);
}

bool TmvNativeFields::GetFieldModified(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field && field->Modified;
}

bool TmvNativeFields::GetFieldPublic(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field && field->IsPublic;
}

void TmvNativeFields::SetFieldData(const QString &AName, const Variant &AValue)
{
    // An unknown name becomes a private field typed after its first value; later values of another
    // type leave DataType as it was.
    AddField(AName, AName, AValue.varType(), false);
    int index = -1;
    if (FindFieldIndex(AName, index)) {
        if (index < 0 || index >= int(FData.size()))
            return;
        TmvNativeFieldInfo &field = FData[size_t(index)];
        // An equal value sets no flag. Storing null in a field just created falls under this too,
        // as new fields start out null.
        if (VarSameValueTolerant(field.Data, AValue))
            return;
        field.Data = AValue;
        if (!IsUpdating())
            field.Modified = true;
        Changed();
    } else if (!AName.isEmpty()) {
        TmvNativeFieldInfo info;
        info.Data = AValue;
        info.DataType = AValue.varType();
        info.Modified = true;
        info.FieldName = AName;
        info.Description = AName;
        info.IsPublic = false;
        FData.push_back(info);
        NeedAdditionalFields();
        FAdditionalFields->addObject(AName, std::make_shared<int>(int(FData.size()) - 1));
        Changed();
    }
}

// The search runs in name order and returns the number in FData, not the place in the list. If two
// fields share a caption, the one whose name sorts first wins; -1 means no match.
int TmvNativeFields::CaptionIndex(const QString &ACaption) const
{
    for (int i = 0; i < FFields->count(); ++i) {
        const int index = *FFields->objectAs<int>(i);
        if (index >= 0 && index < int(FData.size()) && SameText(FData[size_t(index)].Description, ACaption))
            return index;
    }
    return -1;
}

// Names, types and captions stay; values and flags are reset.
void TmvNativeFields::ClearData()
{
    for (TmvNativeFieldInfo &field : FData) {
        field.Data = Variant::null();
        field.Modified = false;
    }
    FModified = false;
    FDataAvailable = false;
}

// Unlike ClearData, this leaves typed starting values instead of null: a zero date, an empty
// string of the field's own string type, false, or 0 for the remaining types.
void TmvNativeFields::PresetData()
{
    for (TmvNativeFieldInfo &field : FData) {
        switch (field.DataType) {
        case varDate:
            field.Data = Variant::fromDate(0);
            break;
        case varOleStr:
        case varString:
        case varUString:
            field.Data = Variant::fromString(QString(), field.DataType);
            break;
        case varBoolean:
            field.Data = Variant(false);
            break;
        default:
            field.Data = Variant(0);
            break;
        }
        field.Modified = false;
    }
    FModified = false;
    FDataAvailable = false;
}

// This touches the flags of the fields and leaves FModified, the flag of the whole set, unchanged.
void TmvNativeFields::ResetFieldModifiedFlags()
{
    for (TmvNativeFieldInfo &field : FData)
        field.Modified = false;
}

void TmvNativeFields::LoadFieldData() {}

void TmvNativeFields::SaveFieldData() {}

void TmvNativeFields::ValidateFieldData(TmvValidationMode, bool &AValid)
{
    AValid = true;
}

} // namespace mv
