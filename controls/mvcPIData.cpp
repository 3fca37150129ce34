/*
 * Serves lookup tables to edit controls: a record is named by a bookmark text, one column holds
 * the key and the first visible column holds the display text. TPIData does the translating
 * between key and text, the small cache for the last record and the column bookkeeping, and leaves
 * the record access to virtual DS operations; TPIStringList implements those over lines split into
 * fields. Columns report changes through their OnColumnChange to the owning source, which passes
 * them on to its listeners. Sources enter a registry under their object name, which exists between
 * startPIData and finishPIData, so start-up has to come before the first lookup by name.
 */
#include "controls/mvcPIData.h"

#include "base/mviCommon.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuStrUtils.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace mv {

namespace {

// A key matches a cell when neither is Null and they are equal (texts ignoring case). Null equals a blank
// value by NCEVEqualText, which would make an empty control show the record with key 0.
bool KeyEquals(const TNCEValue &ACell, const TNCEValue &AKey)
{
    return ACell.Kind != vtNull && AKey.Kind != vtNull && NCEVEqualText(ACell, AKey);
}

// Both pointers are null before startPIData and after finishPIData. The registry functions test
// for that and do nothing, so sources may outlive the registry.
struct PIDataGlobals {
    std::unique_ptr<StringList> registry;
    std::unique_ptr<TTranslatorList> translators;
};

PIDataGlobals &globals()
{
    static PIDataGlobals g;
    return g;
}

// The lists hold sources they do not own.
std::shared_ptr<void> unowned(void *object)
{
    // The empty deleter lets the string lists keep a shared_ptr to the source while dropping a
    // line leaves the source itself alive.
    return std::shared_ptr<void>(object, [](void *) {});
}

// The position of a name is the number of its enum value: writing indexes these tables with the
// value and reading casts the index back. Both tables must therefore stay in the order of their
// enums.
const char *const AlignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
const char *const DataTypeNames[] = {"dtString", "dtDateTime", "dtInteger", "dtDouble"};

// Returns the position of the name in the table, ignoring case, so "tacenter" gives 2. An unknown
// name ends in raiseInvalid, which has to raise because no return follows it.
template <size_t N> int identIndex(const char *const (&names)[N], const QString &ident)
{
    for (size_t i = 0; i < N; ++i) {
        if (ident.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    ComponentReader::raiseInvalid(QStringLiteral("unbekannter Wert %1").arg(ident));
}

} // namespace

// ---- TasciiStringList -----------------------------------------------------------------------------------

TasciiStringList::TasciiStringList() = default;

TasciiStringList::TasciiStringList(const TasciiStringList &other)
    : StringList(other), FAsciiSorted(other.FAsciiSorted)
{
}

TasciiStringList &TasciiStringList::operator=(const TasciiStringList &other)
{
    if (this != &other) {
        // With the flag off, a change notification during the copy cannot start a sort. The flag
        // of the source is put back afterwards, and setSorted then sorts only if the lines are not
        // in order.
        FAsciiSorted = false;
        StringList::operator=(other);
        setSorted(other.FAsciiSorted);
    }
    return *this;
}

// Compares the upper-case forms by character code, not by language rules. "a_" becomes "A_" and
// sorts after "AB", because '_' is 95 and 'B' is 66; 'Ä' (196) comes after 'Z' (90). find, sort
// and isOrdered must all use this same order, or the binary search misses lines.
int TasciiStringList::asciiCompare(const QString &A, const QString &B)
{
    return AnsiUpperCase(A).compare(AnsiUpperCase(B), Qt::CaseSensitive);
}

// Switching the order off leaves the lines where they are; switching it on sorts them at once.
void TasciiStringList::setSorted(bool On)
{
    if (On == FAsciiSorted)
        return;
    FAsciiSorted = On;
    if (On)
        sort();
}

int TasciiStringList::add(const QString &S)
{
    return addObject(S, nullptr);
}

int TasciiStringList::addObject(const QString &S, std::shared_ptr<void> Obj)
{
    // Without sorting the line goes to the end and the duplicates setting is not consulted.
    if (!FAsciiSorted) {
        const int index = count();
        insertObject(index, S, std::move(Obj));
        return index;
    }
    int index = 0;
    // find also delivers the place for a new line. With duplicates accepted, a line equal to
    // existing ones is inserted in front of them, since the index is that of the first match.
    if (find(S, index)) {
        if (duplicates() == TDuplicates::dupIgnore)
            return index;
        if (duplicates() == TDuplicates::dupError)
            throw EStringListError(QStringLiteral("Liste gestattet keine Duplikate"));
    }
    FSorting = true; // the line goes to its place: no re-sort
    try {
        insertObject(index, S, std::move(Obj));
    } catch (...) {
        FSorting = false;
        throw;
    }
    FSorting = false;
    return index;
}

// In a sorted list this is a binary search: Index is the match, or on a miss the place where the
// text would have to be inserted. In an unsorted list a miss leaves Index negative, so it is no
// insertion place there.
bool TasciiStringList::find(const QString &S, int &Index) const
{
    if (!FAsciiSorted) {
        Index = indexOf(S);
        return Index >= 0;
    }
    bool found = false;
    int low = 0;
    int high = count() - 1;
    const QString key = AnsiUpperCase(S);
    while (low <= high) {
        const int i = (low + high) / 2;
        const int c = AnsiUpperCase(strings(i)).compare(key, Qt::CaseSensitive);
        if (c < 0) {
            low = i + 1;
        } else {
            high = i - 1;
            if (c == 0) {
                found = true;
                if (duplicates() != TDuplicates::dupAccept)
                    low = i;
            }
        }
    }
    Index = low;
    return found;
}

int TasciiStringList::indexOf(const QString &S) const
{
    if (!FAsciiSorted)
        return StringList::indexOf(S);
    int index = 0;
    return find(S, index) ? index : -1;
}

void TasciiStringList::sort()
{
    if (isOrdered())
        return;
    // The old value is restored instead of false, so a sort inside another guarded operation does
    // not lift the outer guard. While the flag is set, changed() does not start a second sort.
    const bool wasSorting = FSorting;
    FSorting = true;
    customSort([](const StringList &list, int a, int b) { return asciiCompare(list[a], list[b]); });
    FSorting = wasSorting;
}

bool TasciiStringList::isOrdered() const
{
    for (int i = 1; i < count(); ++i) {
        if (asciiCompare(strings(i - 1), strings(i)) > 0)
            return false;
    }
    return true;
}

void TasciiStringList::changed()
{
    // Lines added by the inherited bulk operations (text, comma text, assign) land at the end.
    if (FAsciiSorted && !FSorting && !isOrdered()) {
        sort(); // notifies through changed() once it is in order
        return;
    }
    StringList::changed();
}

// ---- TPIColumn ----------------------------------------------------------------------------------------

TPIColumn::TPIColumn(QObject *AOwner) : Component(AOwner) {}

TPIColumn::~TPIColumn() = default;

// The setters come here only when the value really differs, so setting the same value again causes
// no notification.
void TPIColumn::change()
{
    if (OnColumnChange)
        OnColumnChange(this);
}

void TPIColumn::SetAlignment(TPIAlignment Value)
{
    if (Value == FAlignment)
        return;
    FAlignment = Value;
    change();
}

void TPIColumn::SetWidth(int Value)
{
    if (Value == FWidth)
        return;
    FWidth = Value;
    change();
}

void TPIColumn::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    FVisible = Value;
    change();
}

void TPIColumn::SetDataType(TNCEDataType Value)
{
    if (Value == FDataType)
        return;
    FDataType = Value;
    change();
}

void TPIColumn::SetFormat(const QString &Value)
{
    if (Value == FFormat)
        return;
    FFormat = Value;
    change();
}

void TPIColumn::SetFieldName(const QString &Value)
{
    if (Value == FFieldName)
        return;
    FFieldName = Value;
    change();
}

void TPIColumn::SetFieldLink(db::Field *Value)
{
    if (Value == FFieldLink)
        return;
    FFieldLink = Value;
    change();
}

// Goes through the setters, so a column that already belongs to a source reports each property
// that changes. The field link is not copied.
void TPIColumn::Assign(const TPIColumn &Source)
{
    SetAlignment(Source.FAlignment);
    SetWidth(Source.FWidth);
    SetVisible(Source.FVisible);
    SetDataType(Source.FDataType);
    SetFormat(Source.FFormat);
    SetFieldName(Source.FFieldName);
}

void TPIColumn::writeProperties(ComponentWriter &writer) const
{
    Component::writeProperties(writer);
    // Only values that differ from the defaults are written. The defaults tested here must match
    // the initial values of a new column, because a missing property leaves that initial value in
    // place on reading.
    if (FAlignment != TPIAlignment::taLeftJustify)
        writer.writeIdentProperty(QStringLiteral("Alignment"),
                                  QLatin1String(AlignmentNames[int(FAlignment)]));
    if (FWidth != 10)
        writer.writeIntegerProperty(QStringLiteral("Width"), FWidth);
    if (!FVisible)
        writer.writeBooleanProperty(QStringLiteral("Visible"), false);
    if (FDataType != dtString)
        writer.writeIdentProperty(QStringLiteral("DataType"), QLatin1String(DataTypeNames[int(FDataType)]));
    if (!FFormat.isEmpty())
        writer.writeStringProperty(QStringLiteral("Format"), FFormat);
    if (!FFieldName.isEmpty())
        writer.writeStringProperty(QStringLiteral("FieldName"), FFieldName);
}

bool TPIColumn::readProperty(const QString &name, ComponentReader &reader)
{
    // ToEvaluate is accepted but not kept. Its value still has to be read, otherwise the reader
    // would stand in the middle of the property instead of at the next one.
    if (name == QLatin1String("Alignment"))
        SetAlignment(TPIAlignment(identIndex(AlignmentNames, reader.readIdent())));
    else if (name == QLatin1String("Width"))
        SetWidth(reader.readInt32());
    else if (name == QLatin1String("Visible"))
        SetVisible(reader.readBoolean());
    else if (name == QLatin1String("DataType"))
        SetDataType(TNCEDataType(identIndex(DataTypeNames, reader.readIdent())));
    else if (name == QLatin1String("Format"))
        SetFormat(reader.readString());
    else if (name == QLatin1String("FieldName"))
        SetFieldName(reader.readString());
    else if (name == QLatin1String("ToEvaluate"))
        reader.readBoolean();
    else
        return Component::readProperty(name, reader);
    return true;
}

// ---- TPIData ------------------------------------------------------------------------------------------

TPIData::TPIData(QObject *AOwner) : Component(AOwner)
{
    NCEVNull(FLastKey);
    // Registration follows the object name: setting or changing the name runs nameChanged, which
    // moves the registry entry.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) { nameChanged(name); });
}

TPIData::~TPIData()
{
    // The entry is removed under the name it was made with, while this object is still complete,
    // so the registry does not keep a pointer to a destroyed source.
    if (!FRegisteredName.isEmpty())
        UnregisterPIData(FRegisteredName, this);
    // The controls live on, so their destroyed signals must no longer reach this object.
    for (QObject *control : FControls)
        disconnect(control, nullptr, this, nullptr);
    FControls.clear();
    for (TPIColumn *column : FColumnList)
        delete column;
    FColumnList.clear();
}

void TPIData::nameChanged(const QString &NewName)
{
    // The signal delivers just the new name. FRegisteredName remembers the old one, without which
    // the previous registry entry could not be found.
    if (!FRegisteredName.isEmpty()) {
        UnregisterPIData(FRegisteredName, this);
        FRegisteredName.clear();
    }
    if (FAutoRegister && !NewName.isEmpty()) {
        RegisterPIData(NewName, this);
        FRegisteredName = NewName;
    }
}

void TPIData::AutoSetName()
{
    // The address makes the name unique among living sources; an object at 0x1A2B0 is called
    // pi__1A2B0. Setting the name also registers the source when automatic registration is on.
    setObjectName(QStringLiteral("pi__") + IntToHex(uint64_t(reinterpret_cast<quintptr>(this)), 4));
}

void TPIData::SetAutoRegister(bool Value)
{
    if (Value == FAutoRegister)
        return;
    FAutoRegister = Value;
    if (Value) {
        // A name given while registration was off is registered now.
        nameChanged(objectName());
    } else if (!FRegisteredName.isEmpty()) {
        UnregisterPIData(FRegisteredName, this);
        FRegisteredName.clear();
    }
}

// ---- Columns

TPIColumn *TPIData::GetColumn(int AIndex) const
{
    if (AIndex < 0 || AIndex >= ColumnCount())
        return nullptr;
    return FColumnList[size_t(AIndex)];
}

// Takes ownership of the column and connects its notification, but does not announce the new
// column itself: the callers call ColumnChange once they are done. An index outside 0 to
// ColumnCount is moved to the nearer end.
TPIColumn *TPIData::adoptColumn(std::unique_ptr<TPIColumn> Column, int AIndex)
{
    AIndex = std::clamp(AIndex, 0, ColumnCount());
    TPIColumn *column = Column.release();
    // From here the source is the QObject parent and the list holds a plain pointer. The
    // destructor, Assign and DeleteColumn delete columns explicitly and take care of the list as
    // well.
    column->setParent(this);
    column->OnColumnChange = TPINotifyEvent::of<&TPIData::ColumnChange>(this);
    FColumnList.insert(FColumnList.begin() + AIndex, column);
    return column;
}

TPIColumn *TPIData::InsertColumn(int AColumn)
{
    TPIColumn *column = adoptColumn(std::make_unique<TPIColumn>(nullptr), AColumn);
    ColumnChange(this);
    return column;
}

TPIColumn *TPIData::AddColumn()
{
    return InsertColumn(ColumnCount());
}

void TPIData::MoveColumn(int AColumn, int AToColumn)
{
    if (AColumn < 0 || AColumn >= ColumnCount() || AToColumn < 0 || AToColumn >= ColumnCount() ||
        AColumn == AToColumn)
        return;
    TPIColumn *column = FColumnList[size_t(AColumn)];
    FColumnList.erase(FColumnList.begin() + AColumn);
    // The target index counts in the list without the moved column, so the column ends exactly at
    // AToColumn: moving 0 to 2 in A, B, C, D gives B, C, A, D.
    FColumnList.insert(FColumnList.begin() + AToColumn, column);
    ColumnChange(this);
}

void TPIData::DeleteColumn(int AColumn)
{
    if (AColumn < 0 || AColumn >= ColumnCount())
        return;
    TPIColumn *column = FColumnList[size_t(AColumn)];
    FColumnList.erase(FColumnList.begin() + AColumn);
    delete column;
    // Keeps the key index inside the list. With three columns and key 2, deleting one makes it 1;
    // deleting the last remaining column makes it -1, which the lookups treat as no key column.
    if (FKeyColumn >= ColumnCount())
        FKeyColumn = ColumnCount() - 1;
    ColumnChange(this);
}

int TPIData::FindColumnByName(const QString &AName) const
{
    for (int i = 0; i < ColumnCount(); ++i) {
        if (SameText(FColumnList[size_t(i)]->FieldName(), AName))
            return i;
    }
    return -1;
}

int TPIData::FirstVisibleColumn()
{
    // -1 stands for "not determined yet" as well as for "none visible", so without a visible
    // column each call searches again. The stored index is valid until ColumnChange resets it,
    // which is why changes to the list or to visibility must end there.
    if (FFirstVisibleColumn < 0) {
        for (int i = 0; i < ColumnCount(); ++i) {
            if (FColumnList[size_t(i)]->Visible()) {
                FFirstVisibleColumn = i;
                break;
            }
        }
    }
    return FFirstVisibleColumn;
}

int TPIData::LastVisibleColumn() const
{
    for (int i = ColumnCount() - 1; i >= 0; --i) {
        if (FColumnList[size_t(i)]->Visible())
            return i;
    }
    return -1;
}

void TPIData::SetKeyColumn(int Value)
{
    if (Value == FKeyColumn)
        return;
    // An index beyond the columns becomes -1, so the columns must exist before the key column is
    // set this way.
    FKeyColumn = Value < ColumnCount() ? Value : -1;
    ColumnChange(this);
}

void TPIData::Assign(QObject *Source)
{
    auto *source = qobject_cast<TPIData *>(Source);
    if (!source)
        throw EConvertError(QStringLiteral("Assign error: Source is not TPIData"));
    // Must come before the deletion below, which would otherwise destroy the very columns to be
    // copied.
    if (source == this)
        return;
    for (TPIColumn *column : FColumnList)
        delete column;
    FColumnList.clear();
    for (const TPIColumn *from : source->FColumnList) {
        TPIColumn *column = adoptColumn(std::make_unique<TPIColumn>(nullptr), ColumnCount());
        column->Assign(*from);
    }
    // Assigned directly, because the copied columns have the same positions as in the source;
    // ColumnChange follows once for the whole result.
    FKeyColumn = source->FKeyColumn;
    DSSetSorted(source->DSGetSorted());
    ColumnChange(this);
}

void TPIData::SaveColumnsToStream(Stream &AStream)
{
    ComponentWriter writer(AStream);
    // The format has no property names: count, a list with five values per column, first visible
    // column, key column. LoadColumnsFromStream reads in exactly this order, so both methods have
    // to be changed together.
    writer.writeInteger(ColumnCount());
    writer.writeListBegin();
    for (const TPIColumn *column : FColumnList) {
        writer.writeInteger(int(column->Alignment()));
        writer.writeInteger(column->Width());
        writer.writeBoolean(column->Visible());
        writer.writeInteger(int(column->DataType()));
        writer.writeString(column->FieldName());
    }
    writer.writeListEnd();
    writer.writeInteger(FirstVisibleColumn());
    writer.writeInteger(FKeyColumn);
}

void TPIData::LoadColumnsFromStream(Stream &AStream)
{
    ComponentClassFactory noClasses;
    // The stream holds plain values and no components, so an empty class factory is enough.
    ComponentReader reader(AStream, noClasses);
    const int64_t count = reader.readInteger();
    reader.readListBegin();
    for (int64_t i = 0; i < count; ++i) {
        const int64_t alignment = reader.readInteger();
        const int width = reader.readInt32();
        const bool visible = reader.readBoolean();
        const int64_t dataType = reader.readInteger();
        const QString fieldName = reader.readString();
        // The numbers are checked before they are cast to the enums, since they later serve as
        // indexes into the name tables when the column is written.
        if (alignment < 0 || alignment > int(TPIAlignment::taCenter) || dataType < 0 || dataType > dtDouble)
            ComponentReader::raiseInvalid(QStringLiteral("ungültige Spalte"));
        // The columns read are added behind those already present.
        TPIColumn *column = InsertColumn(ColumnCount());
        column->SetAlignment(TPIAlignment(alignment));
        column->SetWidth(width);
        column->SetVisible(visible);
        column->SetDataType(TNCEDataType(dataType));
        column->SetFieldName(fieldName);
    }
    reader.readListEnd();
    reader.readInteger(); // the first visible column follows from the columns
    // Comes after the columns, because SetKeyColumn compares the index with the number of columns
    // and would turn it into -1 before that.
    SetKeyColumn(reader.readInt32());
}

// ---- Cells and lookups

TNCEValue TPIData::GetValueCell(int ACol, const QString &ABookmark)
{
    if (ACol < 0 || ACol >= ColumnCount())
        throw Exception(objectName() + QStringLiteral(".GetValueCell: ") + QString::number(ACol) +
                        QStringLiteral(" Ungültige Spaltennummer!"));
    return DSGetValueCell(ACol, ABookmark);
}

QString TPIData::GetTextCell(int ACol, const QString &ABookmark)
{
    if (ACol < 0 || ACol >= ColumnCount())
        throw Exception(objectName() + QStringLiteral(".GetTextCell: ") + QString::number(ACol) +
                        QStringLiteral(" Ungültige Spaltennummer!"));
    const TPIColumn *column = FColumnList[size_t(ACol)];
    return FormatNCEValue(column->Format(), fmtUserDefined, DSGetValueCell(ACol, ABookmark),
                          column->Format().isEmpty(), 2);
}

// An unknown field name gives Null, whereas an invalid column number in GetValueCell raises an
// exception.
TNCEValue TPIData::GetValueCellByFieldName(const QString &AFieldName, const QString &ABookmark)
{
    const int column = FindColumnByName(AFieldName);
    if (column < 0) {
        TNCEValue result;
        NCEVNull(result);
        return result;
    }
    return GetValueCell(column, ABookmark);
}

// Bookmark, key and text describe one and the same record and are emptied together. An empty
// bookmark marks the cache as empty.
void TPIData::ClearLookupCache()
{
    FLastBookmark.clear();
    NCEVNull(FLastKey);
    FLastKey.strValue.clear();
    FLastText.clear();
}

void TPIData::CacheRecord(const QString &ABookmark)
{
    // Key and text are read into locals first and stored at the end. If reading a cell raises, the
    // cache still describes the previous record completely instead of mixing two records.
    TNCEValue key;
    NCEVNull(key);
    if (FKeyColumn >= 0 && FKeyColumn < ColumnCount())
        key = DSGetValueCell(FKeyColumn, ABookmark);
    const int display = FirstVisibleColumn();
    const QString text = display >= 0 ? GetTextCell(display, ABookmark) : QString();
    FLastBookmark = ABookmark;
    FLastKey = key;
    FLastText = text;
}

void TPIData::ForgetRecordBounds()
{
    FFirstRecord.clear();
    FLastRecord.clear();
}

TNCEValue TPIData::GetKey(const QString &ABookmark)
{
    if (ABookmark.isEmpty()) {
        TNCEValue result;
        NCEVNull(result);
        return result;
    }
    // The record found last is answered from the cache, which saves reading its cell again after a
    // seek. For another record GetValueCell checks the key column and raises when there is none.
    if (ABookmark == FLastBookmark)
        return FLastKey;
    return GetValueCell(FKeyColumn, ABookmark);
}

QString TPIData::GetText(const QString &ABookmark)
{
    if (ABookmark.isEmpty())
        return QString();
    if (ABookmark == FLastBookmark)
        return FLastText;
    return GetTextCell(FirstVisibleColumn(), ABookmark);
}

QString TPIData::SeekKey(const TNCEValue &AValue)
{
    // Null is no key: it would otherwise equal the key 0.
    if (AValue.Kind == vtNull)
        return QString();
    // An empty cache has no key to match: without the bookmark test a key 0 would "find" no record.
    if (!FLastBookmark.isEmpty() && KeyEquals(FLastKey, AValue))
        return FLastBookmark;
    if (FKeyColumn < 0 || FKeyColumn >= ColumnCount())
        return QString();
    // A hit fills the cache, so a following GetKey or GetText for this bookmark needs no further
    // access to the data. A miss leaves the previous record cached.
    const QString bookmark = DSSeekValue(FKeyColumn, AValue);
    if (!bookmark.isEmpty())
        CacheRecord(bookmark);
    return bookmark;
}

QString TPIData::SeekText(const QString &AText)
{
    if (AText != FLastText || !FAllowOptimize) {
        const int display = FirstVisibleColumn();
        if (display < 0)
            return QString();
        // The last argument asks for a match at the beginning of the text, so partly typed input
        // already finds a record. TextToValue passes true instead, because there the whole text
        // must agree.
        const QString bookmark = DSSeekText(display, AText, false);
        if (!bookmark.isEmpty())
            CacheRecord(bookmark);
        return bookmark;
    }
    return FLastBookmark;
}

QString TPIData::SeekColumnText(int AColumn, const QString &AText)
{
    if (AColumn < 0 || AColumn >= ColumnCount())
        return QString();
    // The cache is neither asked nor filled, since its text belongs to the first visible column
    // and not to the one searched here.
    return DSSeekText(AColumn, AText, false);
}

bool TPIData::ThreadSeekText(QString &AIndex, const QString &AText)
{
    if (!FLastBookmark.isEmpty() && AText == FLastText) {
        AIndex = FLastBookmark;
        return true;
    }
    const bool found = DSThreadSeekText(AIndex, AText);
    // A result without a bookmark is passed on but not cached, because an empty bookmark would
    // mean an empty cache.
    if (found && !AIndex.isEmpty())
        CacheRecord(AIndex);
    return found;
}

bool TPIData::ValueToText(const TNCEValue &AValue, QString &AText)
{
    if (AValue.Kind == vtNull) {
        AText.clear();
        return false;
    }
    if (!FLastBookmark.isEmpty() && KeyEquals(FLastKey, AValue)) {
        AText = FLastText;
        return true;
    }
    QString bookmark;
    if (FKeyColumn >= 0 && FKeyColumn < ColumnCount()) {
        // The lock covers just the search and has to be released on the exception path too, before
        // the exception goes on to the caller.
        BeginLock();
        try {
            bookmark = DSSeekValue(FKeyColumn, AValue);
        } catch (...) {
            EndLock();
            throw;
        }
        EndLock();
    }
    if (bookmark.isEmpty()) {
        AText.clear();
        return false;
    }
    CacheRecord(bookmark);
    AText = FLastText;
    return true;
}

bool TPIData::TextToValue(const QString &AText, TNCEValue &AValue)
{
    // Empty text counts as a valid entry with an empty value. IsTextValueValid therefore accepts
    // an empty control when no handler decides otherwise.
    if (AText.isEmpty()) {
        AValue = TNCEValue();
        return true;
    }
    if (!FLastBookmark.isEmpty() && AText == FLastText) {
        AValue = FLastKey;
        return true;
    }
    const int display = FirstVisibleColumn();
    // The text must equal the whole field. With a prefix match, an unfinished entry would be
    // turned into the key of some longer text.
    const QString bookmark = display >= 0 ? DSSeekText(display, AText, true) : QString();
    if (bookmark.isEmpty()) {
        AValue = TNCEValue();
        return false;
    }
    CacheRecord(bookmark);
    AValue = FLastKey;
    return true;
}

Variant TPIData::TextToValue(const QString &AText, const Variant &ExceptValue)
{
    TNCEValue value;
    if (TextToValue(AText, value))
        return NCEVToVariant(value);
    // The substitute value comes back as text whatever its type was: a number 5 returns as "5".
    return Variant(VarToStr(ExceptValue));
}

TNCEValue TPIData::KeyFromVariant(const Variant &AKey) const
{
    // Without a valid key column nothing will be found; the key keeps its own kind.
    if (FKeyColumn < 0 || FKeyColumn >= ColumnCount())
        return NCEVFromVariant(AKey);
    // The key is built with the value type of the key column, so that it can be compared with the
    // cells of that column.
    return NCEVFromVariantText(AKey, NCEDataTypeToNCEValueType(FColumnList[size_t(FKeyColumn)]->DataType()));
}

TNCEValue TPIData::ValueFromKey(const TNCEValue &AKey, int AColumn)
{
    // When the key is not found, the empty bookmark goes to DSGetValueCell; TPIStringList finds no
    // line for it and returns Null.
    return DSGetValueCell(AColumn, SeekKey(AKey));
}

TNCEValue TPIData::ValueFromKey(const Variant &AKey, int AColumn)
{
    return ValueFromKey(KeyFromVariant(AKey), AColumn);
}

TNCEValue TPIData::NamedValueFromKey(const TNCEValue &AKey, const QString &AColumnName, bool MustExist)
{
    const int column = FindColumnByName(AColumnName);
    const QString bookmark = column >= 0 ? SeekKey(AKey) : QString();
    // An unknown column and an unknown key are treated alike. For a missing key 7 the result is 7
    // itself, or an empty text when MustExist is set, so the caller cannot tell from the value
    // which of the two was missing.
    if (bookmark.isEmpty()) {
        if (!MustExist)
            return AKey;
        TNCEValue empty;
        NCEVFromString(empty, QString());
        return empty;
    }
    return GetValueCell(column, bookmark);
}

TNCEValue TPIData::NamedValueFromKey(const Variant &AKey, const QString &AColumnName, bool MustExist)
{
    return NamedValueFromKey(KeyFromVariant(AKey), AColumnName, MustExist);
}

QString TPIData::DisplayTextFromKey(const TNCEValue &AKey, bool MustExist)
{
    // The text is looked for in three steps: the record, then the OnGetTextByKey handler, then,
    // unless MustExist is set, the key itself written as text. The record's cell is converted
    // directly, without the Format of the column.
    const QString bookmark = SeekKey(AKey);
    if (!bookmark.isEmpty()) {
        const int display = FirstVisibleColumn();
        return display >= 0 ? NCEVToString(GetValueCell(display, bookmark)) : QString();
    }
    QString text;
    if (OnGetTextByKey)
        OnGetTextByKey(this, AKey, text);
    if (!MustExist && text.isEmpty())
        text = NCEVToString(AKey);
    return text;
}

QString TPIData::DisplayTextFromKey(const Variant &AKey, bool MustExist)
{
    return DisplayTextFromKey(KeyFromVariant(AKey), MustExist);
}

bool TPIData::IsTextValueValid(const QString &AValue)
{
    // A handler replaces the lookup completely: its answer counts even for a text that is in no
    // record.
    if (OnValidateValue)
        return OnValidateValue(this, AValue);
    TNCEValue value;
    return TextToValue(AValue, value);
}

// ---- Moving

bool TPIData::MoveNext(QString &ARecord, int pintDistance)
{
    if (ARecord.isEmpty())
        return false;
    // The result tells whether the record changed, which also detects the end of the data. In a
    // list of three lines, moving "1" by 5 gives "2" and true; the same call again gives "2" and
    // false.
    const QString moved = DSMoveBy(ARecord, pintDistance);
    const bool changed = moved != ARecord;
    ARecord = moved;
    return changed;
}

bool TPIData::MovePrev(QString &ARecord, int pintDistance)
{
    return MoveNext(ARecord, -pintDistance);
}

bool TPIData::MoveFirst(QString &ARecord)
{
    const QString moved = DSMoveFirst();
    const bool changed = moved != ARecord;
    ARecord = moved;
    return changed;
}

bool TPIData::MoveLast(QString &ARecord)
{
    const QString moved = DSMoveLast();
    const bool changed = moved != ARecord;
    ARecord = moved;
    return changed;
}

QString TPIData::FirstRecord()
{
    // The bound is kept until ForgetRecordBounds, so a source whose data changes has to call that.
    // An empty result is not remembered and is asked for again next time. The call also makes the
    // record the active one.
    if (FFirstRecord.isEmpty())
        FFirstRecord = DSMoveFirst();
    FActiveRecord = FFirstRecord;
    return FFirstRecord;
}

QString TPIData::LastRecord()
{
    if (FLastRecord.isEmpty())
        FLastRecord = DSMoveLast();
    FActiveRecord = FLastRecord;
    return FLastRecord;
}

// ---- Changes

void TPIData::DataChange(QObject *Sender)
{
    if (OnDataChange)
        OnDataChange(Sender);
    ClearLookupCache();
}

void TPIData::RefreshCache(bool ASourceAlso)
{
    if (OnRefreshCache)
        OnRefreshCache(this, ASourceAlso);
    ClearLookupCache();
}

void TPIData::ColumnChange(QObject *Sender)
{
    // Reset before the handler runs, so a listener that asks for the first visible column already
    // gets the new answer.
    FFirstVisibleColumn = -1;
    if (OnColumnChange)
        OnColumnChange(Sender);
}

void TPIData::SetUsedByFields(const StringList *Value)
{
    if (Value)
        FUsedByFields.assign(*Value);
    else
        FUsedByFields.clear();
}

// ---- Controls

void TPIData::RegisterControl(QObject *AControl)
{
    // A control is entered once even if it registers repeatedly; that way one removal is enough
    // and ReDisplayControls addresses it once.
    if (!AControl || std::find(FControls.begin(), FControls.end(), AControl) != FControls.end())
        return;
    FControls.push_back(AControl);
    connect(AControl, &QObject::destroyed, this, [this](QObject *object) { controlDestroyed(object); });
}

void TPIData::UnRegisterControl(QObject *AControl)
{
    const auto it = std::find(FControls.begin(), FControls.end(), AControl);
    if (it == FControls.end())
        return;
    FControls.erase(it);
    disconnect(AControl, &QObject::destroyed, this, nullptr);
}

void TPIData::controlDestroyed(QObject *AControl)
{
    // The signal comes from the QObject destructor, when the derived parts of the control are
    // gone. The pointer may be compared here but not used as a control.
    FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
}

void TPIData::ReDisplayControls()
{
    const std::vector<QObject *> controls = FControls; // a control may unregister while it displays
    for (QObject *control : controls) {
        // The list holds plain QObjects, so the interface is looked up at run time; objects that
        // do not implement it are passed over.
        if (auto *dataControl = dynamic_cast<ImvDataControl *>(control))
            dataControl->DisplayValue();
    }
}

void TPIData::InsertRecord(QObject *, TPIControlHandle AControlHandle)
{
    if (OnInsertRecord)
        OnInsertRecord(this, AControlHandle);
}

void TPIData::EditRecord(QObject *Sender, TPIControlHandle AControlHandle)
{
    if (!OnEditRecord || !Sender)
        return;
    // A sender that is not a data control is reported with key 0.
    int64_t key = 0;
    if (auto *dataControl = dynamic_cast<ImvDataControl *>(Sender))
        key = dataControl->GetAsInteger();
    OnEditRecord(this, Sender, AControlHandle, key);
}

void TPIData::FindRecord(QObject *Sender, TPIControlHandle AControlHandle)
{
    if (OnFindRecord)
        OnFindRecord(this, Sender, AControlHandle);
}

// ---- Base record operations

TNCEValue TPIData::DSGetValueCell(int, const QString &)
{
    // The base source has no records: cells are Null, the seeks find nothing, and DSMoveBy returns
    // the bookmark unchanged, so MoveNext reports no movement. Descendants override the operations
    // their data supports.
    TNCEValue result;
    NCEVNull(result);
    return result;
}

void TPIData::DSGotoBookmark(const QString &ABookmark)
{
    FActiveRecord = ABookmark;
}

QString TPIData::DSMoveFirst()
{
    return QString();
}

QString TPIData::DSMoveLast()
{
    return QString();
}

QString TPIData::DSMoveBy(const QString &ABookmark, int)
{
    return ABookmark;
}

int TPIData::DSRecordCount()
{
    // -1 sets a source that does not count apart from an empty one, for which TPIStringList
    // returns 0.
    return -1;
}

QString TPIData::DSSeekText(int, const QString &, bool)
{
    return QString();
}

QString TPIData::DSSeekValue(int, const TNCEValue &)
{
    return QString();
}

bool TPIData::DSThreadSeekText(QString &, const QString &)
{
    return false;
}

void TPIData::DSSetSorted(bool) {}

bool TPIData::DSGetSorted() const
{
    return false;
}

QColor TPIData::DSRowColor(const QString &)
{
    return QColor();
}

Variant TPIData::_DSGetValueCell(int ACol, const QString &ABookmark)
{
    return NCEVToVariant(DSGetValueCell(ACol, ABookmark));
}

QString TPIData::_DSSeekValue(int AColumn, const Variant &AValue)
{
    return DSSeekValue(AColumn, NCEVFromVariant(AValue));
}

// ---- Streaming

void TPIData::writeProperties(ComponentWriter &writer) const
{
    Component::writeProperties(writer);
    // The defaults are key column 0, unsorted and automatic registration. The columns are not
    // written here but as children, through streamedChildren.
    if (FKeyColumn != 0)
        writer.writeIntegerProperty(QStringLiteral("KeyColumn"), FKeyColumn);
    if (DSGetSorted())
        writer.writeBooleanProperty(QStringLiteral("Sorted"), true);
    if (FUsedByFields.count() > 0)
        writer.writeStringListProperty(QStringLiteral("UsedByFields"), FUsedByFields);
    if (!FAutoRegister)
        writer.writeBooleanProperty(QStringLiteral("AutoRegister"), false);
}

bool TPIData::readProperty(const QString &name, ComponentReader &reader)
{
    // The index is stored without the check in SetKeyColumn: a stored 2 would become -1 there, as
    // no column has been read yet.
    if (name == QLatin1String("KeyColumn"))
        FKeyColumn = reader.readInt32(); // the columns follow as children
    else if (name == QLatin1String("Sorted"))
        DSSetSorted(reader.readBoolean());
    else if (name == QLatin1String("UsedByFields"))
        reader.readStringList(FUsedByFields);
    else if (name == QLatin1String("AutoRegister"))
        SetAutoRegister(reader.readBoolean());
    else
        return Component::readProperty(name, reader);
    return true;
}

std::vector<const Component *> TPIData::streamedChildren() const
{
    return std::vector<const Component *>(FColumnList.begin(), FColumnList.end());
}

void TPIData::readChild(std::unique_ptr<Component> child)
{
    // Ownership stays with the unique_ptr until the cast has succeeded, so a child of another
    // class can still be handed to the base class intact.
    auto *column = qobject_cast<TPIColumn *>(child.get());
    if (!column) {
        Component::readChild(std::move(child));
        return;
    }
    child.release();
    adoptColumn(std::unique_ptr<TPIColumn>(column), ColumnCount());
    if (column->objectName().isEmpty()) {
        // Gives an unnamed column the first free name, counting from 0: in a source called Data
        // with DataColumn0 taken it becomes DataColumn1. The new column is already in the list,
        // but its empty name cannot collide.
        for (int n = 0;; ++n) {
            const QString name =
                TransliterateToName(objectName() + QStringLiteral("Column") + QString::number(n));
            const bool used = std::any_of(FColumnList.begin(), FColumnList.end(), [&](const TPIColumn *c) {
                return SameText(c->objectName(), name);
            });
            if (!used) {
                column->setObjectName(name);
                break;
            }
        }
    }
    ColumnChange(this);
}

// ---- TPIStringList ------------------------------------------------------------------------------------

TPIStringList::TPIStringList(QObject *AOwner) : TPIData(AOwner)
{
    // Each change of the lines runs DataChange, which clears the lookup cache; otherwise a
    // remembered bookmark could point to a different line.
    FData.onChange = [this] { DataChange(this); };
}

TPIStringList::~TPIStringList()
{
    // The list is destroyed after this body, so the callback into the half-destroyed source is
    // removed first.
    FData.onChange = nullptr;
}

// The bookmark is the line number in decimal. Text that is no number, or a number outside the
// list, gives -1. Inserting or removing a line gives the following records new bookmarks, so
// callers must not keep them across changes.
int TPIStringList::lineOf(const QString &ABookmark) const
{
    bool ok = false;
    const int line = ABookmark.toInt(&ok);
    return ok && line >= 0 && line < FData.count() ? line : -1;
}

void TPIStringList::DeleteLine(int pintLine)
{
    if (pintLine >= 0 && pintLine < FData.count())
        FData.remove(pintLine);
    DataModified();
}

void TPIStringList::DataModified()
{
    // The bounds are dropped before the handler runs, so that it already sees the new first and
    // last record.
    ForgetRecordBounds();
    if (OnDataChange)
        OnDataChange(this);
}

void TPIStringList::Assign(QObject *Source)
{
    auto *source = qobject_cast<TPIStringList *>(Source);
    if (!source)
        throw EConvertError(QStringLiteral("Assign error: Source is not TPIStringList"));
    if (source == this)
        return;
    // The base part comes first: it brings the columns and the sorting, and the lines are then
    // assigned to a list that has its final order setting.
    TPIData::Assign(Source);
    FData.assign(source->FData);
}

TNCEValue TPIStringList::DSGetValueCell(int ACol, const QString &ABookmark)
{
    TNCEValue result;
    NCEVNull(result);
    const int line = lineOf(ABookmark);
    const TPIColumn *column = GetColumn(ACol);
    if (line < 0 || !column)
        return result;
    const QString &text = FData[line];
    qsizetype start = 0;
    // Skips one separator for each field before the wanted one. With ';' as separator and column 1
    // of "7;Bolt;x", start becomes 2, end is 6 and the cell is the four characters "Bolt".
    for (int field = 0; field < ACol; ++field) {
        const qsizetype separator = text.indexOf(FSepChar, start);
        if (separator < 0)
            return result; // the line has fewer fields
        start = separator + 1;
    }
    const qsizetype end = text.indexOf(FSepChar, start);
    TNCEValue cell;
    // Without a further separator the field reaches to the end of the line, which a length of -1
    // means to mid.
    NCEVFromString(cell, text.mid(start, end < 0 ? -1 : end - start));
    // The text takes the type of the column, so keys are compared as values of that type. The
    // position of a column is also its field number: moving a column makes it show another field.
    return NCEVConvert(cell, NCEDataTypeToNCEValueType(column->DataType()));
}

void TPIStringList::DSGotoBookmark(const QString &ABookmark)
{
    TPIData::DSGotoBookmark(ABookmark);
}

QString TPIStringList::DSMoveFirst()
{
    // In an empty list this still gives "0", and DSMoveLast gives "-1". lineOf rejects both, so
    // their cells read as Null.
    return QStringLiteral("0");
}

QString TPIStringList::DSMoveLast()
{
    return QString::number(FData.count() - 1);
}

QString TPIStringList::DSMoveBy(const QString &ABookmark, int pintDistance)
{
    if (pintDistance == 0)
        return ABookmark;
    bool ok = false;
    int64_t index = ABookmark.toInt(&ok);
    if (!ok)
        index = 0;
    index += pintDistance;
    index = std::min<int64_t>(index, FData.count() - 1);
    // The lower limit has to come last: in an empty list the upper limit is -1, and this step
    // raises it to 0.
    index = std::max<int64_t>(index, 0);
    return QString::number(index);
}

int TPIStringList::DSRecordCount()
{
    return FData.count();
}

QString TPIStringList::DSSeekText(int AColumn, const QString &AText, bool WholeField)
{
    const QString wanted = AnsiUpperCase(AText);
    for (int line = 0; line < FData.count(); ++line) {
        const QString bookmark = QString::number(line);
        const QString cell = AnsiUpperCase(GetTextCell(AColumn, bookmark));
        // Compares the displayed, formatted text and ignores case; the first matching line wins.
        // As a prefix "bo" finds "Bolt", as a whole field it does not. An empty prefix matches the
        // first line.
        if (WholeField ? cell == wanted : cell.left(wanted.size()) == wanted)
            return bookmark;
    }
    return QString();
}

QString TPIStringList::DSSeekValue(int AColumn, const TNCEValue &AValue)
{
    for (int line = 0; line < FData.count(); ++line) {
        const QString bookmark = QString::number(line);
        // A linear search in which the first matching line wins. Lines without a value in this
        // column are skipped, because KeyEquals matches no Null.
        if (KeyEquals(DSGetValueCell(AColumn, bookmark), AValue))
            return bookmark;
    }
    return QString();
}

void TPIStringList::DSSetSorted(bool ASorted)
{
    FData.setSorted(ASorted);
}

bool TPIStringList::DSGetSorted() const
{
    return FData.sorted();
}

void TPIStringList::writeProperties(ComponentWriter &writer) const
{
    TPIData::writeProperties(writer);
    if (FData.count() > 0)
        writer.writeStringListProperty(QStringLiteral("DataList"), FData);
    if (FSepChar != QChar(7))
        writer.writeStringProperty(QStringLiteral("SepChar"), QString(FSepChar));
}

bool TPIStringList::readProperty(const QString &name, ComponentReader &reader)
{
    if (name == QLatin1String("DataList")) {
        // The lines are read completely before they replace the data, so an error while reading
        // leaves the old lines. They are split into fields only on access, so SepChar may come
        // later in the stream.
        StringList lines;
        reader.readStringList(lines);
        FData.assign(lines);
    } else if (name == QLatin1String("SepChar")) {
        const QString text = reader.readString();
        if (text.size() != 1)
            ComponentReader::raiseInvalid(QStringLiteral("SepChar muss ein Zeichen sein"));
        FSepChar = text.at(0);
    } else {
        return TPIData::readProperty(name, reader);
    }
    return true;
}

void TPIStringList::loaded()
{
    TPIData::loaded();
    // Bounds asked for during streaming may come from an incomplete list and are determined
    // afresh.
    ForgetRecordBounds();
}

// ---- TTranslatorList ----------------------------------------------------------------------------------

TTranslatorList::TTranslatorList(QObject *AOwner) : Component(AOwner)
{
    FTranslators.setSorted(true);
    FTranslators.setDuplicates(TDuplicates::dupAccept);
}

TTranslatorList::~TTranslatorList()
{
    // The sources are not owned and may live longer, so their destroyed signals are cut off before
    // the list goes away.
    for (int i = 0; i < FTranslators.count(); ++i)
        disconnect(static_cast<QObject *>(FTranslators.object(i).get()), nullptr, this, nullptr);
}

void TTranslatorList::AddTranslator(TPIData *pPIData)
{
    if (!pPIData)
        return;
    int index = 0;
    // The first source with a name stays; a later one with the same name is ignored. The entry
    // keeps the name the source had when it was added.
    if (FTranslators.find(pPIData->objectName(), index))
        return;
    FTranslators.addObject(pPIData->objectName(), unowned(static_cast<QObject *>(pPIData)));
    connect(pPIData, &QObject::destroyed, this, [this](QObject *object) { translatorDestroyed(object); });
}

TPIData *TTranslatorList::FindTranslator(const QString &AName) const
{
    int index = 0;
    if (!FTranslators.find(AName, index))
        return nullptr;
    // The pointer was stored as a QObject and must be converted back by the same way. A direct
    // cast from void to TPIData would rely on both having the same address.
    return static_cast<TPIData *>(static_cast<QObject *>(FTranslators.object(index).get()));
}

void TTranslatorList::translatorDestroyed(QObject *AObject)
{
    // Runs backwards because a removal shifts the following entries. Only addresses are compared,
    // since the TPIData part of the object no longer exists at this point.
    for (int i = FTranslators.count() - 1; i >= 0; --i) {
        if (FTranslators.object(i).get() == static_cast<void *>(AObject))
            FTranslators.remove(i);
    }
}

// ---- Registry -----------------------------------------------------------------------------------------

void RegisterPIData(const QString &AName, TPIData *ASource)
{
    StringList *registry = globals().registry.get();
    if (AName.isEmpty() || !registry)
        return;
    // The registry accepts equal names, so two sources called the same can be entered side by
    // side. The name alone does not identify an entry.
    registry->addObject(AName, unowned(static_cast<QObject *>(ASource)));
}

void UnregisterPIData(const QString &AName, TPIData *ASource)
{
    StringList *registry = globals().registry.get();
    if (AName.isEmpty() || !registry)
        return;
    void *source = static_cast<QObject *>(ASource);
    int index = 0;
    // The quick search can hit another source of the same name, so the pointer is compared as
    // well. If it differs, the loop below goes through the entries of that name until it finds
    // this source; otherwise a namesake would be removed.
    if (registry->find(AName, index) && registry->object(index).get() == source) {
        registry->remove(index);
        return;
    }
    for (int i = 0; i < registry->count(); ++i) {
        if (SameText(registry->strings(i), AName) && registry->object(i).get() == source) {
            registry->remove(i);
            return;
        }
    }
}

TPIData *FindPIData(const QString &AName)
{
    StringList *registry = globals().registry.get();
    int index = 0;
    if (!registry || !registry->find(AName, index))
        return nullptr;
    return static_cast<TPIData *>(static_cast<QObject *>(registry->object(index).get()));
}

TTranslatorList *TranslatorList()
{
    // Null outside the time between startPIData and finishPIData; callers have to expect that.
    return globals().translators.get();
}

ComponentClassFactory &piDataClasses()
{
    static ComponentClassFactory factory;
    return factory;
}

void startPIData()
{
    auto registry = std::make_unique<StringList>();
    // Sorting and the handling of duplicates are set while the list is empty, before the first
    // source can register.
    registry->setSorted(true);
    registry->setDuplicates(TDuplicates::dupAccept);
    globals().registry = std::move(registry);
    globals().translators = std::make_unique<TTranslatorList>(nullptr);
    piDataClasses().registerClass<TPIColumn>();
    piDataClasses().registerClass<TPIStringList>();
}

void finishPIData()
{
    // Sources destroyed after this find no registry, and UnregisterPIData returns at once. The
    // class factory is a static object that remains, so it is emptied and can be filled again by
    // another start.
    globals().translators.reset();
    globals().registry.reset();
    piDataClasses().clear();
}

} // namespace mv
