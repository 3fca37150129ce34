/*
 * Keeps an ordered list of named values that are found by name without regard to case. FOrder
 * holds the entries in order, and FIndex maps each name to its position there; adding and deleting
 * must change both together. Containers built from table rows share one index and keep their
 * entries in a single block, FBlock, which FOrder points into without owning. Reads go through
 * GetNamedValue, which turns such a pointer into an owning one, and the first change to the names
 * gives the container its own index. Plain values live in a variant, while objects, classes,
 * pointers and interfaces live in separately allocated slots.
 */
#include "base/mvuNamedValues.h"

#include "base/mvuVariantJSON.h"
#include "platform/rtl/Ansi.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>

namespace mv {

namespace {

// Names compare code point by code point after the case folding Qt's case-insensitive comparison uses;
// hash and comparison fold on the fly, so neither a lookup nor an insert makes a folded copy.
template <class F> inline void forEachFolded(const QString &name, F &&f)
{
    const QChar *in = name.constData();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i].unicode();
        // ASCII letters are folded by arithmetic without a Unicode table lookup: 'A' is 65 and
        // becomes 97, 'a'. Other ASCII characters pass unchanged.
        if (c < 0x80) {
            f(char32_t(c >= u'A' && c <= u'Z' ? c + 32 : c));
        } else if (in[i].isHighSurrogate() && i + 1 < n && in[i + 1].isLowSurrogate()) {
            // A surrogate pair is folded as one code point, and the extra step of i skips its
            // second half. A lone surrogate falls through to the last branch and is treated as a
            // single unit.
            f(QChar::toCaseFolded(QChar::surrogateToUcs4(in[i], in[i + 1])));
            ++i;
        } else {
            f(char32_t(in[i].toCaseFolded().unicode()));
        }
    }
}

// Must agree with FoldedEqual: names that compare equal need the same hash, or a lookup would
// search the wrong bucket. Both therefore take their characters from forEachFolded.
struct FoldedHash {
    size_t operator()(const QString &name) const
    {
        uint64_t hash = 0xcbf29ce484222325ull;
        forEachFolded(name, [&](char32_t c) { hash = (hash ^ c) * 0x100000001b3ull; });
        // Mixes the upper half into the lower, so the upper bits still count where size_t has 32
        // bits or the table uses only the low bits.
        return size_t(hash ^ (hash >> 32));
    }
};

struct FoldedEqual {
    bool operator()(const QString &a, const QString &b) const
    {
        // Lengths are compared in UTF-16 units before any folding, so names of different length
        // are never equal.
        if (a.size() != b.size())
            return false;
        const QChar *pa = a.constData();
        const QChar *pb = b.constData();
        // Equal units need no folding; the first difference decides by the folded rest.
        qsizetype i = 0;
        // For "UserId" and "UserID" the loop stops at i = 5, the first differing unit.
        while (i < a.size() && pa[i] == pb[i])
            ++i;
        if (i == a.size())
            return true;
        // Both names are folded from the start, not from i, because i may stand in the middle of a
        // surrogate pair that has to be read whole.
        return fold(a) == fold(b);
    }
    static std::u32string fold(const QString &name)
    {
        std::u32string out;
        // Folding yields at most one code point per UTF-16 unit, so this reservation is enough and
        // push_back does not reallocate.
        out.reserve(size_t(name.size()));
        forEachFolded(name, [&](char32_t c) { out.push_back(c); });
        return out;
    }
};

} // namespace

// Invariant: positions[names[i]] is i, and i is also the entry's place in FOrder. Several
// containers may hold the same index, so it may be changed only through ownIndex.
class TmvNamedValues::NameIndex {
public:
    // Name (as first written) to the position of its entry.
    std::unordered_map<QString, int, FoldedHash, FoldedEqual> positions;
    // The names in entry order, for the rows made with this dictionary.
    QStringList names;
};

namespace {

[[noreturn]] void raiseMissing(const QString &name)
{
    throw Exception(Format(QStringLiteral("The named value \"%s\" does not exist!"), {name}));
}

} // namespace

// ---- TmvNamedValue -------------------------------------------------------------------------------------

TmvNamedValue::TmvNamedValue(const QString &AName, const Variant &AValue) : FName(AName), FValue(AValue) {}

TmvNamedValue::TmvNamedValue(const QString &AName, Variant &&AValue) : FName(AName), FValue(std::move(AValue))
{
}

// The copy stores the name itself instead of pointing into the source's row block, so it can
// outlive that block. It also gets Slots of its own, and setting a slot in one entry leaves the
// other alone.
TmvNamedValue::TmvNamedValue(const TmvNamedValue &AOther)
    : FName(AOther.Name()), FValue(AOther.FValue),
      FSlots(AOther.FSlots ? std::make_unique<Slots>(*AOther.FSlots) : nullptr),
      FFieldType(AOther.FFieldType), FTag(AOther.FTag)
{
}

TmvNamedValue &TmvNamedValue::operator=(const TmvNamedValue &AOther)
{
    if (this != &AOther) {
        FName = AOther.Name();
        // The entry now carries its own name, so the pointer to the name in its former row must
        // go.
        FSharedName = nullptr;
        FFieldType = AOther.FFieldType;
        FTag = AOther.FTag;
        ApplyValueFrom(AOther);
    }
    return *this;
}

// A moved entry may end up outside its row block, so it takes the name itself.
TmvNamedValue::TmvNamedValue(TmvNamedValue &&AOther) noexcept
    : FName(AOther.FSharedName ? *AOther.FSharedName : std::move(AOther.FName)),
      FValue(std::move(AOther.FValue)), FSlots(std::move(AOther.FSlots)), FFieldType(AOther.FFieldType),
      FTag(AOther.FTag)
{
}

// As with the move constructor, the target ends up owning its name, whichever way the source held
// it.
TmvNamedValue &TmvNamedValue::operator=(TmvNamedValue &&AOther) noexcept
{
    if (this != &AOther) {
        // A shared name is copied, not moved, because the row's name list also serves the other
        // rows.
        if (AOther.FSharedName)
            FName = *AOther.FSharedName;
        else
            FName = std::move(AOther.FName);
        FSharedName = nullptr;
        FValue = std::move(AOther.FValue);
        FSlots = std::move(AOther.FSlots);
        FFieldType = AOther.FFieldType;
        FTag = AOther.FTag;
    }
    return *this;
}

TmvNamedValue::~TmvNamedValue() = default;

// Slots are allocated on first use, so an entry that has only ever held a variant costs no extra
// allocation.
TmvNamedValue::Slots &TmvNamedValue::slotData()
{
    if (!FSlots)
        FSlots = std::make_unique<Slots>();
    return *FSlots;
}

const std::shared_ptr<IInterface> &TmvNamedValue::AInterface() const
{
    // The static empty pointer lets the method return a reference even when there are no slots.
    static const std::shared_ptr<IInterface> none;
    return FSlots ? FSlots->intf : none;
}

// The type is derived from which slot is filled, not stored. Object is tested first, then class,
// pointer and interface. Slots that exist but are all null count as nvVariant, so an entry whose
// object was set to null reports a variant.
TmvNamedValueDataType TmvNamedValue::DataType() const
{
    if (!FSlots)
        return nvVariant;
    if (FSlots->object)
        return nvObject;
    if (FSlots->metaClass)
        return nvClass;
    if (FSlots->pointer)
        return nvPointer;
    if (FSlots->intf)
        return nvInterface;
    return nvVariant;
}

// Empty and Null read as 0 here and as the matching zero value in the numeric, date and Boolean
// reads below, so the variant's conversion is not asked to handle them.
int32_t TmvNamedValue::AsInteger() const
{
    return VarIsEmptyOrNull(FValue) ? 0 : FValue.toInt();
}

// Text is parsed and gives 0 when it is not a number: "4711" reads as 4711, "abc" as 0. Other
// types use the variant's own conversion.
int64_t TmvNamedValue::AsIdentifier() const
{
    if (VarIsEmptyOrNull(FValue))
        return 0;
    // A 64-bit reading: IDs above 2^31 (system numbers from 215 on) must not turn into 0.
    if (FValue.varType() == varOleStr || FValue.varType() == varString)
        return StrToInt64Def(FValue.toString(), 0);
    return FValue.toInt64();
}

QString TmvNamedValue::AsString() const
{
    return VarToStr(FValue);
}

double TmvNamedValue::AsDouble() const
{
    return VarIsEmptyOrNull(FValue) ? 0.0 : FValue.toDouble();
}

Currency TmvNamedValue::AsCurrency() const
{
    return VarIsEmptyOrNull(FValue) ? Currency() : FValue.toCurrency();
}

TDateTime TmvNamedValue::AsDateTime() const
{
    return VarIsEmptyOrNull(FValue) ? TDateTime(0) : FValue.toDateTime();
}

bool TmvNamedValue::AsBoolean() const
{
    return VarIsEmptyOrNull(FValue) ? false : FValue.toBool();
}

// No conversion takes place: a value of another type, text included, gives an empty array.
QByteArray TmvNamedValue::AsBytes() const
{
    return FValue.isByteArray() ? FValue.toByteArray() : QByteArray();
}

// Takes over the variant and the slots only; name, field type and tag stay as they are.
void TmvNamedValue::ApplyValueFrom(const TmvNamedValue &AValue)
{
    FValue = AValue.FValue;
    // The slots are copied, not shared. When the source has none, the old ones are dropped, since
    // DataType would otherwise still report the former object or pointer.
    if (AValue.FSlots)
        slotData() = *AValue.FSlots;
    else
        FSlots.reset();
}

// ---- ConstArg ------------------------------------------------------------------------------------------

ConstArg::ConstArg(char v) : m_kind(vtChar), m_char(fromAnsiChar(static_cast<unsigned char>(v))) {}

// The bytes are decoded on construction, so AddValues finds text in value() and only has to mark
// it as varString.
ConstArg::ConstArg(const QByteArray &v) : m_kind(vtAnsiString), m_value(fromAnsi(v)) {}

// ---- TmvNamedValues ------------------------------------------------------------------------------------

TmvNamedValues::TmvNamedValues(const QStringList &ANames, const std::vector<ConstArg> &AValues)
{
    // Checked before the first entry is made, because AddValues alone would accept surplus values
    // silently.
    if (static_cast<size_t>(ANames.size()) != AValues.size()) {
        throw EAssertionFailed(QStringLiteral(
            "TmvDispatchBase.Create: The count of parameter names mismatches the count of values."));
    }
    AddValues(ANames, AValues);
}

// Builds the index once for all rows of a result. Returns null when two names are equal after
// folding, as with "ID" and "Id", because one position per name could not then describe the row;
// the caller must test for this before building rows.
std::shared_ptr<TmvNamedValues::NameIndex> TmvNamedValues::rowIndex(const QStringList &ANames)
{
    auto index = std::make_shared<NameIndex>();
    index->names = ANames;
    index->positions.reserve(size_t(ANames.size()));
    for (int i = 0; i < ANames.size(); ++i) {
        if (!index->positions.emplace(ANames.at(i), i).second)
            return nullptr;
    }
    return index;
}

namespace {

// A table row's entries, made in one piece; every entry handed out keeps the piece alive.
struct RowEntries {
    explicit RowEntries(const QStringList &ANames) : names(ANames) {}
    // The entries' names (shared with the other rows of the result); never changed, as the entries
    // point into it.
    const QStringList names;
    // Must not grow beyond its reserved size, since FOrder and the handed-out entries hold
    // addresses into it.
    std::vector<TmvNamedValue> entries;
};

} // namespace

// AIndex must not be null, and AValues and ATypes need at least as many elements as the index has
// names; neither length is checked. The values are moved out of the caller's span.
TmvNamedValues::TmvNamedValues(std::shared_ptr<NameIndex> AIndex, std::span<Variant> AValues,
                               const std::vector<TFieldType> &ATypes)
    : FIndex(std::move(AIndex))
{
    // An entry each was two allocator calls and two name reference counts per value read, and freeing a
    // result's many small pieces made the allocator merge them all at the next larger request.
    auto block = std::make_shared<RowEntries>(FIndex->names);
    const size_t count = size_t(block->names.size());
    // The full reservation keeps emplace_back from relocating entries whose addresses FOrder has
    // already taken.
    block->entries.reserve(count);
    FOrder.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        TmvNamedValue &entry = block->entries.emplace_back(QString(), std::move(AValues[i]));
        // The address is taken from the block's own constant list, which lives as long as the
        // entry does. The entry's own name stays empty.
        entry.FSharedName = &block->names.at(qsizetype(i));
        entry.FFieldType = ATypes[i];
        // Pairs an empty owner with a real address: the pointer is usable, but its use count is 0
        // and it keeps nothing alive. FBlock does that for the whole row.
        FOrder.emplace_back(std::shared_ptr<void>(), &entry);
    }
    FBlock = std::move(block);
}

// An entry from the block is returned with FBlock as its owner. Even a single entry kept by a
// caller therefore keeps the complete row in memory, also after the container is cleared or
// destroyed.
std::shared_ptr<TmvNamedValue> TmvNamedValues::handOut(const std::shared_ptr<TmvNamedValue> &entry) const
{
    // Only the block's entries are held without an owner.
    if (entry.use_count() == 0)
        return std::shared_ptr<TmvNamedValue>(FBlock, entry.get());
    return entry;
}

// Every change to the names must go through here. It creates the index for an empty container and
// copies it when other containers share it, so their lookups are not affected.
TmvNamedValues::NameIndex &TmvNamedValues::ownIndex()
{
    if (!FIndex) {
        FIndex = std::make_shared<NameIndex>();
    } else if (FIndex.use_count() > 1) {
        auto copy = std::make_shared<NameIndex>(*FIndex);
        FIndex = std::move(copy);
    } else {
        // The other holders' reads are done before this container writes alone.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *FIndex;
}

// Returns -1 for an unknown name and for a container without an index.
int TmvNamedValues::indexOf(const QString &AName) const
{
    if (!FIndex)
        return -1;
    const auto found = FIndex->positions.find(AName);
    return found == FIndex->positions.end() ? -1 : found->second;
}

// The name must not be present yet. For a known name emplace would change nothing while names and
// FOrder still grew, and the positions would no longer fit; the callers here look the name up
// first.
void TmvNamedValues::append(std::shared_ptr<TmvNamedValue> entry)
{
    NameIndex &index = ownIndex();
    // The position is the size before the push: with three entries the new one gets 3. The push
    // comes last for this reason and because it moves the entry whose name is read here.
    index.positions.emplace(entry->Name(), int(FOrder.size()));
    // Changing this list detaches it from a row block's list with the same data, so the name
    // pointers of the block's entries stay valid.
    index.names.append(entry->Name());
    FOrder.push_back(std::move(entry));
}

// Finds or creates the entry for the slot setters; a new one starts with a Null variant. The
// reference is kept valid by the container, not by the local pointer, so it must not be held
// across a Delete or Clear.
TmvNamedValue &TmvNamedValues::slotEntry(const QString &AName)
{
    if (auto entry = GetNamedValue(AName))
        return *entry;
    auto entry = std::make_shared<TmvNamedValue>(AName, Variant::null());
    // The reference is taken before the pointer is moved away; the object itself does not move.
    TmvNamedValue &result = *entry;
    append(std::move(entry));
    return result;
}

// Returns null for an unknown name. Otherwise the caller gets the stored entry itself, so changes
// made through it show in the container.
std::shared_ptr<TmvNamedValue> TmvNamedValues::GetNamedValue(const QString &AName)
{
    const int index = indexOf(AName);
    return index < 0 ? nullptr : handOut(FOrder[size_t(index)]);
}

std::shared_ptr<TmvNamedValue> TmvNamedValues::GetExistingValue(const QString &AName)
{
    auto entry = GetNamedValue(AName);
    if (!entry)
        raiseMissing(AName);
    return entry;
}

// An existing entry is changed in place: it keeps its position and the spelling of its name, and
// anyone holding that entry sees the new value.
void TmvNamedValues::SetNamedValue(const QString &AName, const Variant &AValue)
{
    if (auto entry = GetNamedValue(AName))
        entry->SetAsVariant(AValue);
    else
        append(std::make_shared<TmvNamedValue>(AName, AValue));
}

std::vector<std::shared_ptr<TmvNamedValue>> TmvNamedValues::GetValueList()
{
    std::vector<std::shared_ptr<TmvNamedValue>> list;
    list.reserve(FOrder.size());
    for (const auto &entry : FOrder)
        list.push_back(handOut(entry));
    return list;
}

// A missing name counts as null, so this cannot tell an absent value from a stored Null.
bool TmvNamedValues::GetIsNull(const QString &AName)
{
    auto entry = GetNamedValue(AName);
    return !entry || entry->IsNull();
}

// The raising reads.
int64_t TmvNamedValues::GetValueAsIdentifier(const QString &AName)
{
    // Only a missing name raises. An entry that exists but holds Null passes and reads as 0.
    return GetExistingValue(AName)->AsIdentifier();
}

int32_t TmvNamedValues::GetValueAsInteger(const QString &AName)
{
    return GetExistingValue(AName)->AsInteger();
}

bool TmvNamedValues::GetValueAsBoolean(const QString &AName)
{
    return GetExistingValue(AName)->AsBoolean();
}

TDateTime TmvNamedValues::GetValueAsDateTime(const QString &AName)
{
    return GetExistingValue(AName)->AsDateTime();
}

double TmvNamedValues::GetValueAsDouble(const QString &AName)
{
    return GetExistingValue(AName)->AsDouble();
}

QObject *TmvNamedValues::GetValueAsObject(const QString &AName)
{
    return GetExistingValue(AName)->AsObject();
}

const QMetaObject *TmvNamedValues::GetValueAsClass(const QString &AName)
{
    return GetExistingValue(AName)->AsClass();
}

void *TmvNamedValues::GetValueAsPointer(const QString &AName)
{
    return GetExistingValue(AName)->AsPointer();
}

QString TmvNamedValues::GetValueAsString(const QString &AName)
{
    return GetExistingValue(AName)->AsString();
}

Currency TmvNamedValues::GetValueAsCurrency(const QString &AName)
{
    return GetExistingValue(AName)->AsCurrency();
}

Variant TmvNamedValues::GetValueAsVariant(const QString &AName)
{
    return GetExistingValue(AName)->AsVariant();
}

QByteArray TmvNamedValues::GetValueAsBytes(const QString &AName)
{
    return GetExistingValue(AName)->AsBytes();
}

// The reads with a fixed default.
int64_t TmvNamedValues::GetAsIdentifier(const QString &AName)
{
    // The second argument selects the overload with a default, which does not raise for a missing
    // name.
    return GetValueAsIdentifier(AName, 0);
}

int32_t TmvNamedValues::GetAsInteger(const QString &AName)
{
    return GetValueAsInteger(AName, 0);
}

bool TmvNamedValues::GetAsBoolean(const QString &AName)
{
    return GetValueAsBoolean(AName, false);
}

TDateTime TmvNamedValues::GetAsDateTime(const QString &AName)
{
    return GetValueAsDateTime(AName, 0);
}

double TmvNamedValues::GetAsDouble(const QString &AName)
{
    return GetValueAsDouble(AName, 0);
}

QObject *TmvNamedValues::GetAsObject(const QString &AName)
{
    return GetValueAsObject(AName, nullptr);
}

const QMetaObject *TmvNamedValues::GetAsClass(const QString &AName)
{
    // The fallback is the meta-object of QObject, not null, so a missing name cannot be recognised
    // by testing for null.
    return GetValueAsClass(AName, &QObject::staticMetaObject);
}

void *TmvNamedValues::GetAsPointer(const QString &AName)
{
    return GetValueAsPointer(AName, nullptr);
}

QString TmvNamedValues::GetAsString(const QString &AName)
{
    return GetValueAsString(AName, QString());
}

Currency TmvNamedValues::GetAsCurrency(const QString &AName)
{
    return GetValueAsCurrency(AName, Currency());
}

Variant TmvNamedValues::GetAsVariant(const QString &AName)
{
    return GetValueAsVariant(AName, Variant::null());
}

QByteArray TmvNamedValues::GetAsBytes(const QString &AName)
{
    return GetValueAsBytes(AName, QByteArray());
}

// The reads with the caller's default.
int64_t TmvNamedValues::GetValueAsIdentifier(const QString &AName, int64_t ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsIdentifier() : ADefault;
}

int32_t TmvNamedValues::GetValueAsInteger(const QString &AName, int32_t ADefault)
{
    // ADefault stands in for a missing name only. With a default of 5, an entry that holds Null
    // still gives 0.
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsInteger() : ADefault;
}

bool TmvNamedValues::GetValueAsBoolean(const QString &AName, bool ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsBoolean() : ADefault;
}

TDateTime TmvNamedValues::GetValueAsDateTime(const QString &AName, TDateTime ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsDateTime() : ADefault;
}

double TmvNamedValues::GetValueAsDouble(const QString &AName, double ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsDouble() : ADefault;
}

QObject *TmvNamedValues::GetValueAsObject(const QString &AName, QObject *ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsObject() : ADefault;
}

const QMetaObject *TmvNamedValues::GetValueAsClass(const QString &AName, const QMetaObject *ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsClass() : ADefault;
}

void *TmvNamedValues::GetValueAsPointer(const QString &AName, void *ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsPointer() : ADefault;
}

QString TmvNamedValues::GetValueAsString(const QString &AName, const QString &ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsString() : ADefault;
}

Currency TmvNamedValues::GetValueAsCurrency(const QString &AName, Currency ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsCurrency() : ADefault;
}

Variant TmvNamedValues::GetValueAsVariant(const QString &AName, const Variant &ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsVariant() : ADefault;
}

QByteArray TmvNamedValues::GetValueAsBytes(const QString &AName, const QByteArray &ADefault)
{
    auto entry = GetNamedValue(AName);
    return entry ? entry->AsBytes() : ADefault;
}

// The writes.
void TmvNamedValues::SetValueAsIdentifier(const QString &AName, int64_t AValue)
{
    // The cast names one exact integer type, since int64_t is long on some platforms and long long
    // on others.
    SetNamedValue(AName, Variant(static_cast<long long>(AValue)));
}

void TmvNamedValues::SetValueAsInteger(const QString &AName, int32_t AValue)
{
    SetNamedValue(AName, Variant(AValue));
}

void TmvNamedValues::SetValueAsBoolean(const QString &AName, bool AValue)
{
    SetNamedValue(AName, Variant(AValue));
}

void TmvNamedValues::SetValueAsDateTime(const QString &AName, TDateTime AValue)
{
    SetNamedValue(AName, Variant::fromDate(AValue));
}

void TmvNamedValues::SetValueAsDouble(const QString &AName, double AValue)
{
    SetNamedValue(AName, Variant(AValue));
}

void TmvNamedValues::SetValueAsObject(const QString &AName, QObject *AValue)
{
    // Written through slotEntry because an object pointer has its place in the slots, not in the
    // variant.
    slotEntry(AName).SetAsObject(AValue);
}

void TmvNamedValues::SetValueAsClass(const QString &AName, const QMetaObject *AValue)
{
    slotEntry(AName).SetAsClass(AValue);
}

void TmvNamedValues::SetValueAsPointer(const QString &AName, void *AValue)
{
    slotEntry(AName).SetAsPointer(AValue);
}

void TmvNamedValues::SetValueAsString(const QString &AName, const QString &AValue)
{
    SetNamedValue(AName, Variant(AValue));
}

void TmvNamedValues::SetValueAsCurrency(const QString &AName, Currency AValue)
{
    SetNamedValue(AName, Variant(AValue));
}

void TmvNamedValues::SetValueAsVariant(const QString &AName, const Variant &AValue)
{
    SetNamedValue(AName, AValue);
}

void TmvNamedValues::SetValueAsBytes(const QString &AName, const QByteArray &AValue)
{
    SetNamedValue(AName, Variant(AValue));
}

void TmvNamedValues::Add(const QString &AName, const Variant &AValue)
{
    // Overwrites the value of an existing name, whereas AddValue keeps the existing entry.
    SetNamedValue(AName, AValue);
}

void TmvNamedValues::AddClass(const QString &AName, const QMetaObject *AValue)
{
    SetValueAsClass(AName, AValue);
}

// Stores the values one by one according to their kind. A name that occurs twice keeps its first
// position and takes the later value. Nothing is rolled back when an exception is raised, so the
// entries stored before it remain.
void TmvNamedValues::AddValues(const QStringList &ANames, const std::vector<ConstArg> &AValues)
{
    for (qsizetype i = 0; i < ANames.size(); ++i) {
        // Raised when there are fewer values than names. Surplus values are ignored, as the loop
        // runs over the names.
        if (static_cast<size_t>(i) >= AValues.size())
            throw ERangeError(QStringLiteral("Fehler bei Bereichsprüfung"));
        const QString &name = ANames.at(i);
        const ConstArg &value = AValues[static_cast<size_t>(i)];
        switch (value.kind()) {
        case ConstArg::vtInteger:
        case ConstArg::vtBoolean:
        case ConstArg::vtExtended:
        case ConstArg::vtString:
        case ConstArg::vtCurrency:
        case ConstArg::vtVariant:
        case ConstArg::vtWideString:
        case ConstArg::vtInt64:
        case ConstArg::vtUnicodeString:
        case ConstArg::vtPWideChar:
            Add(name, value.value());
            break;
        case ConstArg::vtChar:
            Add(name, Variant(QString(value.character())));
            break;
        case ConstArg::vtPChar:
        case ConstArg::vtAnsiString:
            // The varString type keeps byte strings distinguishable from wide text; AsIdentifier
            // parses both.
            Add(name, Variant::fromString(value.value().toString(), varString));
            break;
        case ConstArg::vtPointer:
            SetValueAsPointer(name, value.pointer());
            break;
        case ConstArg::vtObject:
            SetValueAsObject(name, value.object());
            break;
        case ConstArg::vtClass:
            AddClass(name, value.metaClass());
            break;
        case ConstArg::vtWideChar:
            break;
        case ConstArg::vtInterface:
            AddInterface(name, value.intf());
            break;
        default:
            throw EAssertionFailed(QStringLiteral("unknown data type in TmvNamedValues.AddValues!"));
        }
    }
}

// Ignores a null pointer and a name that is already present, so the first entry wins. Without
// DoClone both containers hold the same entry, and a change through one shows in the other.
void TmvNamedValues::AddValue(const std::shared_ptr<TmvNamedValue> &AValue, bool DoClone)
{
    if (!AValue || ValueExists(AValue->Name()))
        return;
    if (DoClone) {
        // The clone takes name, variant and slots; field type and tag keep their initial values.
        auto entry = std::make_shared<TmvNamedValue>(AValue->Name(), Variant());
        entry->ApplyValueFrom(*AValue);
        append(std::move(entry));
    } else {
        append(AValue);
    }
}

bool TmvNamedValues::ValueExists(const QString &AName)
{
    return indexOf(AName) >= 0;
}

std::shared_ptr<TmvNamedValue> TmvNamedValues::FindValue(const QString &AName)
{
    return GetNamedValue(AName);
}

Variant TmvNamedValues::toJSON()
{
    Variant result;
    NewJSONObject(result);
    const auto data = JSONVariantDataOf(result);
    // Each value is written as text, so the number 42 becomes "42". AsString reads the variant
    // alone, so the contents of the slots do not appear.
    for (const auto &entry : FOrder)
        data->AddNameValue(entry->Name(), Variant(entry->AsString()));
    return result;
}

// Gives up only this container's share of the index and the block. Other rows keep the index, and
// entries already handed out stay usable.
void TmvNamedValues::ClearValues()
{
    FIndex.reset();
    FOrder.clear();
    FBlock.reset();
}

int TmvNamedValues::Count()
{
    return static_cast<int>(FOrder.size());
}

void TmvNamedValues::Clear()
{
    ClearValues();
}

// An unknown name is ignored. Each deletion walks the whole index, so its cost grows with the
// number of entries.
void TmvNamedValues::Delete(const QString &AName)
{
    const int position = indexOf(AName);
    if (position < 0)
        return;
    // Taken before the first change, so that rows sharing the index keep the deleted name.
    NameIndex &index = ownIndex();
    index.positions.erase(AName);
    index.names.removeAt(position);
    // Entries behind the gap move up by one: after deleting position 1 of A 0, B 1, C 2, the index
    // holds A 0, C 1.
    for (auto &item : index.positions) {
        if (item.second > position)
            --item.second;
    }
    // For a row entry this removes just the pointer; the entry itself stays in the block until the
    // block is released.
    FOrder.erase(FOrder.begin() + position);
}

void TmvNamedValues::AddInterface(const QString &AName, std::shared_ptr<IInterface> AValue)
{
    slotEntry(AName).SetInterface(std::move(AValue));
}

// The separator stands between names only: A, B and C with ";" give "A;B;C", and an empty
// container gives an empty string.
QString TmvNamedValues::GetNames(const QString &ASeparator)
{
    QString names;
    for (size_t i = 0; i < FOrder.size(); ++i) {
        if (i > 0)
            names += ASeparator;
        names += FOrder[i]->Name();
    }
    return names;
}

} // namespace mv
