#pragma once
// Lookup data sources: what a pick list shows and what translates between a stored key and its display
// text. TPIData holds the typed columns, a one-entry lookup cache (last bookmark, its text and its key) and
// the key/text conversions; a subclass supplies the records through the DS... operations. Records are
// addressed by opaque text bookmarks; the empty bookmark means "no record". TPIStringList keeps its
// records as the lines of a text list, fields separated by SepChar.
//
// The module also keeps the process-wide registry of sources by name (the poly-input control finds its
// source there) and the translator list that the evaluator and TRANSLATE read.
#include "base/mvhNCEUtils.h"
#include "platform/ComponentStream.h"
#include "platform/db/DataSetFwd.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace mv {

class TPIData;

// A window handle of a control, as the record-action events pass it on.
using TPIControlHandle = quintptr;

using TPINotifyEvent = MethodRef<void(QObject *Sender)>;
using TPIRecordActionEvent = MethodRef<void(TPIData *Sender, TPIControlHandle AControlHandle)>;
// AKey: the integer value of the control that asks, 0 when it has none.
using TPIRecordEditEvent =
    MethodRef<void(TPIData *Sender, QObject *AControl, TPIControlHandle AControlHandle, int64_t AKey)>;
using TPIRecordFindEvent =
    MethodRef<void(TPIData *Sender, QObject *AControl, TPIControlHandle AControlHandle)>;
using TPIRefreshCacheEvent = MethodRef<void(TPIData *Sender, bool ASourceAlso)>;
using TPIDisplayStatusEvent = MethodRef<void(TPIData *Sender, const QString &AStatus)>;
// Gives a display text for a key the source does not find; AText arrives empty.
using TPIGetTextByKeyEvent = MethodRef<void(TPIData *Sender, const TNCEValue &AKey, QString &AText)>;
// Whether AValue is an acceptable text for the source.
using TPIValidateEvent = MethodRef<bool(TPIData *Sender, const QString &AValue)>;

// Display alignment of a column (streamed by these names).
enum class TPIAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// ---- TasciiStringList ---------------------------------------------------------------------------------

// A text list whose sorted order, Find and Sort compare the upper-cased texts (every letter, one unit to
// one) by code unit; with duplicates accepted Find reports the first match. Use it through its own type:
// add, find, indexOf and sort are hidden, not virtual, in StringList.
class TasciiStringList : public StringList {
public:
    TasciiStringList();
    TasciiStringList(const TasciiStringList &other);
    TasciiStringList &operator=(const TasciiStringList &other);

    // The comparison of the list: AnsiUpperCase of both, then code-unit order.
    static int asciiCompare(const QString &A, const QString &B);

    bool sorted() const { return FAsciiSorted; }
    // Switching on sorts the lines.
    void setSorted(bool On);
    // A sorted list inserts at the place Find gives and honours Duplicates.
    int add(const QString &S);
    int addObject(const QString &S, std::shared_ptr<void> Obj);
    // Binary search on a sorted list (where the text is or would be); a linear search otherwise.
    bool find(const QString &S, int &Index) const;
    int indexOf(const QString &S) const;
    void sort();

protected:
    void changed() override;

private:
    bool isOrdered() const;
    bool FAsciiSorted = false;
    bool FSorting = false;
};

// ---- TPIColumn ----------------------------------------------------------------------------------------

// One typed column of a lookup source, owned by it (and streamed as its child). Every setter stores a
// different value only, then fires OnColumnChange.
class TPIColumn : public Component {
    Q_OBJECT

public:
    explicit TPIColumn(QObject *AOwner = nullptr);
    ~TPIColumn() override;

    TPIAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TPIAlignment Value);
    int Width() const { return FWidth; }
    void SetWidth(int Value);
    // The first visible column of a source is its display column.
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    TNCEDataType DataType() const { return FDataType; }
    void SetDataType(TNCEDataType Value);
    // The display format text of the cells.
    const QString &Format() const { return FFormat; }
    void SetFormat(const QString &Value);
    // Looked up ignoring case.
    const QString &FieldName() const { return FFieldName; }
    void SetFieldName(const QString &Value);
    // A linked data-set field; kept, not used by the source.
    db::Field *FieldLink() const { return FFieldLink; }
    // Kept for the library's users; nothing in this program calls it.
    void SetFieldLink(db::Field *Value);
    // Always false; writing has no effect.
    bool ToEvaluate() const { return false; }
    void SetToEvaluate(bool) {}

    TPINotifyEvent OnColumnChange;

    // Copies alignment, width, visibility, data type, format and field name.
    void Assign(const TPIColumn &Source);

    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    void change();
    TPIAlignment FAlignment = TPIAlignment::taLeftJustify;
    int FWidth = 10;
    bool FVisible = true;
    TNCEDataType FDataType = dtString;
    QString FFormat;
    QString FFieldName;
    db::Field *FFieldLink = nullptr;
};

// ---- TPIData ------------------------------------------------------------------------------------------

class TPIData : public Component {
    Q_OBJECT

public:
    // No columns, key column 0, empty lookup cache, AllowOptimize and AutoRegister on. Renaming the
    // component (setObjectName) moves its registry entry while AutoRegister is on.
    explicit TPIData(QObject *AOwner = nullptr);
    // Unregisters the source and frees its columns.
    ~TPIData() override;

    // Names the source "pi__" followed by its object identity in hexadecimal (at least four digits).
    void AutoSetName();
    bool AutoRegister() const { return FAutoRegister; }
    // On registers under the current name, off unregisters.
    void SetAutoRegister(bool Value);

    // ---- Columns
    int ColumnCount() const { return int(FColumnList.size()); }
    // None out of range.
    TPIColumn *GetColumn(int AIndex) const;
    TPIColumn *Columns(int AIndex) const { return GetColumn(AIndex); }
    const std::vector<TPIColumn *> &ColumnList() const { return FColumnList; }
    // A new column at the position (clipped to 0 .. ColumnCount), bound to ColumnChange.
    TPIColumn *InsertColumn(int AColumn);
    TPIColumn *AddColumn();
    // Kept for the library's users; nothing in this program calls it.
    // Moves a column; positions out of range are ignored.
    void MoveColumn(int AColumn, int AToColumn);
    // Frees the column (ignored out of range); a key column no longer below the count becomes the last
    // column.
    void DeleteColumn(int AColumn);
    // The index of the column whose FieldName equals AName ignoring case; -1.
    virtual int FindColumnByName(const QString &AName) const;
    // Cached; -1 when no column is visible.
    int FirstVisibleColumn();
    // -1 when no column is visible.
    int LastVisibleColumn() const;
    int KeyColumn() const { return FKeyColumn; }
    // The same value does nothing; a value not below ColumnCount becomes -1; then ColumnChange.
    void SetKeyColumn(int Value);
    bool Sorted() const { return DSGetSorted(); }
    void SetSorted(bool Value) { DSSetSorted(Value); }
    // Source must be a TPIData (EConvertError "Assign error: Source is not TPIData"): its columns,
    // KeyColumn and Sorted.
    virtual void Assign(QObject *Source);
    // The columns in the platform's stream value encoding: count, list of (alignment, width, visible,
    // data type, field name), first visible column, key column. Loading appends to the present columns;
    // bytes that do not parse raise EReadError.
    void SaveColumnsToStream(Stream &AStream);
    void LoadColumnsFromStream(Stream &AStream);

    // ---- Cells and lookups
    // A column outside 0 .. ColumnCount - 1 raises Exception "<name>.GetValueCell: <n> Ungültige
    // Spaltennummer!".
    TNCEValue GetValueCell(int ACol, const QString &ABookmark);
    // The cell formatted by its column's format (raises as GetValueCell, with ".GetTextCell: ").
    QString GetTextCell(int ACol, const QString &ABookmark);
    // Null when no column has that field name.
    TNCEValue GetValueCellByFieldName(const QString &AFieldName, const QString &ABookmark);
    // The cached key or the key column's cell; Null for the empty bookmark.
    TNCEValue GetKey(const QString &ABookmark);
    // The cached text or the first visible column's text; empty for the empty bookmark.
    QString GetText(const QString &ABookmark);
    // The bookmark of the record with that key (cached); empty when not found. Null matches no key.
    QString SeekKey(const TNCEValue &AValue);
    // The first record whose display text begins with AText (ignoring case, cached).
    QString SeekText(const QString &AText);
    // As SeekText on any column, without the cache; empty out of range.
    QString SeekColumnText(int AColumn, const QString &AText);
    // Kept for the library's users; nothing in this program calls it.
    bool ThreadSeekText(QString &AIndex, const QString &AText);
    // The display text of the record with key AValue; false (and empty text) when there is none. Null
    // matches no key (not even 0).
    bool ValueToText(const TNCEValue &AValue, QString &AText);
    // The key of the record whose whole display text is AText (ignoring case). The empty text gives Null
    // and true; no record gives Null and false.
    bool TextToValue(const QString &AText, TNCEValue &AValue);
    // The key as a Variant, or ExceptValue as text when the text is not found.
    Variant TextToValue(const QString &AText, const Variant &ExceptValue);
    // The cell of AColumn at SeekKey(AKey).
    TNCEValue ValueFromKey(const TNCEValue &AKey, int AColumn);
    TNCEValue ValueFromKey(const Variant &AKey, int AColumn);
    // The cell of the named column at SeekKey(AKey); when the column or the record is missing an empty
    // text value if MustExist, else AKey itself.
    TNCEValue NamedValueFromKey(const TNCEValue &AKey, const QString &AColumnName, bool MustExist);
    TNCEValue NamedValueFromKey(const Variant &AKey, const QString &AColumnName, bool MustExist);
    // The display text of the key; not found: OnGetTextByKey, and unless MustExist the key's own text
    // when that is still empty.
    QString DisplayTextFromKey(const TNCEValue &AKey, bool MustExist);
    QString DisplayTextFromKey(const Variant &AKey, bool MustExist);
    // OnValidateValue when assigned, else whether TextToValue finds the text.
    virtual bool IsTextValueValid(const QString &AValue);

    // ---- Moving
    // False for the empty bookmark; else ARecord moves by the distance and the result says whether it
    // changed.
    bool MoveNext(QString &ARecord, int pintDistance = 1);
    bool MovePrev(QString &ARecord, int pintDistance = 1);
    bool MoveFirst(QString &ARecord);
    bool MoveLast(QString &ARecord);
    // Cached bookmarks of the first and last record; both also set ActiveRecord.
    QString FirstRecord();
    QString LastRecord();
    const QString &ActiveRecord() const { return FActiveRecord; }
    void SetActiveRecord(const QString &Value) { DSGotoBookmark(Value); }
    // -1 when the subclass does not know.
    int RecordCount() { return DSRecordCount(); }

    // ---- Changes and locks
    // Fires OnDataChange, then clears the lookup cache.
    void DataChange(QObject *Sender);
    // Fires OnRefreshCache; clears the lookup cache.
    virtual void RefreshCache(bool ASourceAlso);
    // Resets the first-visible cache; fires OnColumnChange.
    virtual void ColumnChange(QObject *Sender);
    void BeginLock() { ++FLockCount; }
    void EndLock() { --FLockCount; }
    bool Locked() const { return FLockCount > 0; }
    bool AllowOptimize() const { return FAllowOptimize; }
    void SetAllowOptimize(bool Value) { FAllowOptimize = Value; }
    const StringList &UsedByFields() const { return FUsedByFields; }
    // Kept for the library's users; nothing in this program calls it.
    // A copy of the list; none clears it.
    void SetUsedByFields(const StringList *Value);

    // ---- Controls and record actions
    // Adds the control once; a destroyed control is removed.
    void RegisterControl(QObject *AControl);
    void UnRegisterControl(QObject *AControl);
    const std::vector<QObject *> &ControlList() const { return FControls; }
    // Kept for the library's users; nothing in this program calls it.
    // Every registered ImvDataControl shows its value again.
    void ReDisplayControls();
    void InsertRecord(QObject *Sender, TPIControlHandle AControlHandle);
    // Fires OnEditRecord when assigned and a Sender is given; the key is the Sender's integer value.
    void EditRecord(QObject *Sender, TPIControlHandle AControlHandle);
    void FindRecord(QObject *Sender, TPIControlHandle AControlHandle);

    // ---- Virtual record operations of the subclass (the base behaviour in brackets)
    // (leaves the result Null)
    virtual TNCEValue DSGetValueCell(int ACol, const QString &ABookmark);
    // (sets ActiveRecord)
    virtual void DSGotoBookmark(const QString &ABookmark);
    // (empty)
    virtual QString DSMoveFirst();
    virtual QString DSMoveLast();
    // (ABookmark)
    virtual QString DSMoveBy(const QString &ABookmark, int pintDistance);
    // (-1, unknown)
    virtual int DSRecordCount();
    // (empty)
    virtual QString DSSeekText(int AColumn, const QString &AText, bool WholeField);
    virtual QString DSSeekValue(int AColumn, const TNCEValue &AValue);
    // (false)
    virtual bool DSThreadSeekText(QString &AIndex, const QString &AText);
    // (nothing / false)
    virtual void DSSetSorted(bool ASorted);
    virtual bool DSGetSorted() const;
    // (an invalid colour: no row colour)
    virtual QColor DSRowColor(const QString &ABookmark);

    // Kept for the library's users; nothing in this program calls them.
    // The cell as a Variant; the value converted from a Variant for the seek.
    Variant _DSGetValueCell(int ACol, const QString &ABookmark);
    QString _DSSeekValue(int AColumn, const Variant &AValue);

    // ---- Events
    TPIDisplayStatusEvent OnDisplayStatus;
    TPINotifyEvent OnDataChange;
    TPINotifyEvent OnColumnChange;
    TPIRecordActionEvent OnInsertRecord;
    TPIRecordEditEvent OnEditRecord;
    TPIRecordFindEvent OnFindRecord;
    TPIRefreshCacheEvent OnRefreshCache;
    TPIGetTextByKeyEvent OnGetTextByKey;
    TPIValidateEvent OnValidateValue;

    // ---- Streaming: KeyColumn, Sorted, UsedByFields, AutoRegister; the columns as children.
    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;
    std::vector<const Component *> streamedChildren() const override;
    void readChild(std::unique_ptr<Component> child) override;

protected:
    // Forgets the lookup cache.
    void ClearLookupCache();
    // Takes the record as the cache's entry: bookmark, display text and key.
    void CacheRecord(const QString &ABookmark);
    // Forgets the cached first and last record.
    void ForgetRecordBounds();
    // Converts a Variant key to the kind of the key column's data type.
    TNCEValue KeyFromVariant(const Variant &AKey) const;

private:
    void nameChanged(const QString &NewName);
    void controlDestroyed(QObject *AControl);
    TPIColumn *adoptColumn(std::unique_ptr<TPIColumn> Column, int AIndex);

    std::vector<TPIColumn *> FColumnList;
    int FFirstVisibleColumn = -1;
    QString FActiveRecord;
    QString FFirstRecord;
    QString FLastRecord;
    int FKeyColumn = 0;
    QString FLastBookmark;
    TNCEValue FLastKey;
    QString FLastText;
    int FLockCount = 0;
    StringList FUsedByFields;
    bool FAllowOptimize = true;
    std::vector<QObject *> FControls;
    bool FAutoRegister = true;
    QString FRegisteredName;
};

// ---- TPIStringList ------------------------------------------------------------------------------------

// Records are the lines of DataList; bookmarks are line indexes as decimal text.
class TPIStringList : public TPIData {
    Q_OBJECT

public:
    explicit TPIStringList(QObject *AOwner = nullptr);
    ~TPIStringList() override;

    // Every change of the lines runs DataChange.
    TasciiStringList &DataList() { return FData; }
    const TasciiStringList &DataList() const { return FData; }
    // The field separator; the character with code 7 by default.
    QChar SepChar() const { return FSepChar; }
    void SetSepChar(QChar Value) { FSepChar = Value; }

    // Deletes the line when the index is below the line count, then DataModified.
    void DeleteLine(int pintLine);
    // Forgets FirstRecord and LastRecord and fires OnDataChange.
    void DataModified();
    // Source must be a TPIStringList (EConvertError "Assign error: Source is not TPIStringList").
    void Assign(QObject *Source) override;

    TNCEValue DSGetValueCell(int ACol, const QString &ABookmark) override;
    void DSGotoBookmark(const QString &ABookmark) override;
    QString DSMoveFirst() override;
    QString DSMoveLast() override;
    // Distance 0 gives the bookmark; otherwise its index (an invalid one counts 0) plus the distance,
    // clamped to the lines.
    QString DSMoveBy(const QString &ABookmark, int pintDistance) override;
    int DSRecordCount() override;
    QString DSSeekText(int AColumn, const QString &AText, bool WholeField) override;
    QString DSSeekValue(int AColumn, const TNCEValue &AValue) override;
    void DSSetSorted(bool ASorted) override;
    bool DSGetSorted() const override;

    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;
    void loaded() override;

private:
    // The line index of a bookmark; -1 when it is none.
    int lineOf(const QString &ABookmark) const;
    TasciiStringList FData;
    QChar FSepChar = QChar(7);
};

// ---- Translator list ----------------------------------------------------------------------------------

// Lookup sources by name for the evaluator's translation step and TRANSLATE. Sources are not owned;
// a destroyed source is removed.
class TTranslatorList : public Component {
    Q_OBJECT

public:
    explicit TTranslatorList(QObject *AOwner = nullptr);
    ~TTranslatorList() override;

    // Adds the source under its name when no entry of that name exists.
    void AddTranslator(TPIData *pPIData);
    // The source of that name (ignoring case); none.
    TPIData *FindTranslator(const QString &AName) const;
    int Count() const { return FTranslators.count(); }

private:
    void translatorDestroyed(QObject *AObject);
    TasciiStringList FTranslators;
};

// ---- Process-wide registry ----------------------------------------------------------------------------

// Adds an entry name -> source (duplicates accepted). Nothing for an empty name or outside the module's
// life.
void RegisterPIData(const QString &AName, TPIData *ASource);
// Removes the entry of that name that points to that source.
void UnregisterPIData(const QString &AName, TPIData *ASource);
// The source of the first entry of that name (ignoring case); none when the name is not registered.
TPIData *FindPIData(const QString &AName);
// The translator list; none outside the module's life.
TTranslatorList *TranslatorList();
// The classes a stream of lookup sources may hold (TPIColumn, TPIStringList).
ComponentClassFactory &piDataClasses();

// Module start-up and end: the registry, the translator list and the stream classes.
void startPIData();
void finishPIData();

} // namespace mv
