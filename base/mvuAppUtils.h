#pragma once
// Application utilities: the idle-action queue of the scaling base form, a second reader of the
// command-line switches, date groups for list displays, RTF and HTML text helpers, name=value comma
// texts, the position table, short keys of texts, German salutations, phone numbers, place lines and the
// country table. User-interface thread only.
#include "platform/Graphics.h"
#include "platform/NotifyEvent.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QObject;

namespace mv {

// ---- Idle actions -------------------------------------------------------------------------------------

class TmvIdleActionCollection;
class TmvIdleActionItem;

// A handler of an object taking the collection and the item. Unlike MethodRef it can also tell whether
// two handlers name the same routine, whatever object they belong to: the queue finds its items that way.
// Build one with TmvIdleActionNotifyEvent::of<&Form::runIdleItem>(form).
class TmvIdleActionNotifyEvent {
public:
    TmvIdleActionNotifyEvent() = default;

    template <auto Member, class C> static TmvIdleActionNotifyEvent of(C *object)
    {
        TmvIdleActionNotifyEvent ref;
        ref.m_object = object;
        ref.m_thunk = [](void *obj, TmvIdleActionCollection *Sender, TmvIdleActionItem *Item) {
            (static_cast<C *>(obj)->*Member)(Sender, Item);
        };
        ref.m_routine = &routineId<Member>;
        return ref;
    }

    explicit operator bool() const { return m_thunk != nullptr; }
    bool isAssigned() const { return m_thunk != nullptr; }
    const void *object() const { return m_object; }
    void operator()(TmvIdleActionCollection *Sender, TmvIdleActionItem *Item) const
    {
        m_thunk(m_object, Sender, Item);
    }
    // Same member routine; the objects are not compared. Two empty handlers count as the same.
    bool sameRoutine(const TmvIdleActionNotifyEvent &other) const { return m_routine == other.m_routine; }
    // Same object and same routine.
    friend bool operator==(const TmvIdleActionNotifyEvent &a, const TmvIdleActionNotifyEvent &b)
    {
        return a.m_object == b.m_object && a.m_routine == b.m_routine;
    }

private:
    template <auto Member> static inline const char routineId = 0;
    void *m_object = nullptr;
    void (*m_thunk)(void *, TmvIdleActionCollection *, TmvIdleActionItem *) = nullptr;
    const char *m_routine = nullptr;
};

// A callable taking the sender.
using TmvIdleActionNotifyProc = std::function<void(QObject *Sender)>;

// One queued idle job. The queue only ever calls Notify; the other fields are carried for the form that
// owns the queue.
class TmvIdleActionItem : public CollectionItem {
public:
    explicit TmvIdleActionItem(Collection *collection);

    TmvIdleActionNotifyEvent Notify() const { return FNotify; }
    void SetNotify(const TmvIdleActionNotifyEvent &Value) { FNotify = Value; }
    // Smaller numbers run first; 10 at creation.
    int32_t Priority() const { return FPriority; }
    void SetPriority(int32_t Value) { FPriority = Value; }
    QString Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t Value) { FTag = Value; }
    void *Data() const { return FData; }
    void SetData(void *Value) { FData = Value; }
    int64_t ID() const { return FID; }
    void SetID(int64_t Value) { FID = Value; }
    // The wait before the item runs; 200 at creation.
    int32_t Milliseconds() const { return FMilliseconds; }
    void SetMilliseconds(int32_t Value) { FMilliseconds = Value; }
    TNotifyEvent Proc() const { return FProc; }
    void SetProc(const TNotifyEvent &Value) { FProc = Value; }
    TmvIdleActionNotifyProc ProcEx() const { return FProcEx; }
    void SetProcEx(const TmvIdleActionNotifyProc &Value) { FProcEx = Value; }

private:
    TmvIdleActionNotifyEvent FNotify;
    int32_t FPriority = 10;
    QString FName;
    int32_t FTag = 0;
    void *FData = nullptr;
    int64_t FID = 0;
    int32_t FMilliseconds = 200;
    TNotifyEvent FProc;
    TmvIdleActionNotifyProc FProcEx;
};

// A priority queue of idle jobs, kept in ascending priority order and first-in first-out within one
// priority. An item is found by its ID together with its handler routine.
class TmvIdleActionCollection : public TypedCollection<TmvIdleActionItem> {
public:
    TmvIdleActionCollection();
    ~TmvIdleActionCollection() override;

    // The platform collection's own operations, typed. GetItem raises EListError out of range.
    TmvIdleActionItem *GetItem(int Index) const { return item(Index); }
    void SetItem(int Index, const TmvIdleActionItem &Value) { Collection::setItem(Index, Value); }
    TmvIdleActionItem *Insert(int Index) { return insert(Index); }
    // By the collection's own item ID (not the job's ID); null when none.
    TmvIdleActionItem *FindItemID(int ID) const { return findItemID(ID); }

    // Index of the first item with that ID whose handler is the same routine as ANotify (the handler's
    // object is not compared); -1 when none.
    int FindItemIndex(int64_t AID, const TmvIdleActionNotifyEvent &ANotify) const;
    TmvIdleActionItem *FindItem(int64_t AID, const TmvIdleActionNotifyEvent &ANotify) const;
    // The item found by FindItem, unchanged; otherwise a new item with that ID, handler and priority,
    // placed after every item whose priority number is not greater.
    TmvIdleActionItem *Add(int64_t AID, int32_t APriority, const TmvIdleActionNotifyEvent &ANotify);
    // Deletes the item FindItem finds, if any.
    void RemoveItem(int64_t AID, const TmvIdleActionNotifyEvent &ANotify);

    // True while an item's handler runs.
    bool InProcessMode() const { return FInProcessMode; }
    // Runs the first item's handler (collection, item) unless the queue is empty or an item is running,
    // then deletes that item if it is still queued; also when the handler raises, whose exception then
    // passes on. Always true.
    bool ProcessNextItem();

private:
    bool FInProcessMode = false;
};

// ---- Command-line switches ----------------------------------------------------------------------------

// This module's own switch list (names ignore case): "/name:value" gives "name=value" (split at the first
// ":", a later switch of the same name replaces the value), "/name" and "/name:" give the plain line
// "name"; arguments that do not begin with "/" are left out. Last comes "ExeName=<program path>".
const StringList &AppCmdLineSwitches();
// The value of the switch; empty when it is missing or has none.
QString CmdLineParamValue(const QString &Name);
// True when the switch has a non-empty value.
bool CmdLineParamHasValue(const QString &Name);
// True when the switch was given without a value.
bool CmdLineSwitchGiven(const QString &Name);
// Fills Switches from Arguments (argument 0 is the program path) by the rules above.
void parseAppCmdLine(const QStringList &Arguments, StringList &Switches);
// Builds the module's switch list anew from Arguments (tests; start-up uses the process's arguments).
void rebuildAppCmdLineSwitches(const QStringList &Arguments);

// ---- Date groups --------------------------------------------------------------------------------------

// The period of Date relative to today, by whole days d = today - date: 99 the zero date, 0 today,
// 1 yesterday, 2 earlier this week (weeks begin on Monday), 3 last week, 4 earlier this month, 5 last month,
// 6 earlier this year, 7 last year, 8 older; -11 tomorrow, -12 two to 21 days ahead, -13 further ahead.
int GroupDateValue(TDateTime Date);
// d - 7 for dates 0 to 6 days back (today -7 ... six days back -1), else GroupDateValue.
int GroupDateValueDays(TDateTime Date);
// The German text of GroupDateValue ("Heute", "Letzte Woche", ...).
QString GroupDateDisplay(TDateTime Date);
// For dates 0 to 6 days back "Heute" when Date is exactly today at 0:00, else its weekday ("Montag" ...
// "Sonntag"; so today at 14:00 gives today's weekday); other dates the text of their group.
QString GroupDateDisplayDays(TDateTime Date);
// The ISO week number.
int WorkWeekOf(TDateTime Date);

// ---- Texts --------------------------------------------------------------------------------------------

// Text for an RTF document in Windows-1252 (as ForceRTF declares it), losing no character: CR LF, a lone
// CR or LF become CR LF "\par ", a vertical tab (manual line break) and U+2028 "\line ", a tab "\tab ";
// "\", "{" and "}" get a backslash; characters 32 to 126 stay; characters from 127 that Windows-1252 holds
// become "\'hh" of their byte (upper-case hex, "€" is "\'80"); all others "\uN?" with N the signed 16-bit
// UTF-16 unit (two for a character beyond the BMP). Other control characters are dropped.
QString EscapeRTFText(const QString &Text);
// A text holding "{\rtf1" unchanged; any other as a minimal RTF document in the font (size in points)
// with the escaped text.
QString ForceRTF(const QString &Text, const QString &FontName, int FontSize);
// CR LF and the literal "#13#10" become "<br>", "€" becomes "&euro;".
QString TextToHTMLBreaks(const QString &Text);
// Replaces, in this order, & < > blank " ' § Ä ä Ü ü Ö ö ß by &amp; &lt; &gt; %20 &quot; &apos; &sect;
// &Auml; &auml; &Uuml; &uuml; &Ouml; &ouml; &szlig;.
QString HTMLEncodeText(const QString &Text);
// Line N (1-based; below 1 counts as 1) of a text; empty beyond the last line.
QString ExtractTextLine(const QString &Text, int N);
// The text between the first "(" and the next ")" (to the end without ")"); the whole text without "(".
QString ExtractBracketText(const QString &Text);
// The value of Name in a comma text of name=value items (quoted items; blanks separate unless quoted).
QString CommaTextValue(const QString &CommaText, const QString &Name);
// That value as a number with the current format settings; EConvertError when missing or no number.
double CommaTextFloatValue(const QString &CommaText, const QString &Name);
// True when List is empty or ID is 0; else whether one comma-separated item, trimmed, is ID's decimal text.
bool IsIDInList(const QString &List, int64_t ID);
// The display name from the application's user-name callback; empty without one or for ID 0.
QString GetUserDisplayName(int64_t ID);
// Both colours resolved to plain values (system colours included), each of the four bytes averaged.
TColor MixColors(TColor A, TColor B);
// (A - B) / A x 100; 0 when A is 0.
double MarginPercent(double A, double B);
// A short key of a text: upper-cased (ASCII), keeping blanks, ".", letters A-Z, Ä, Ö, Ü and ß up to the
// first digit, then only digits (the next other letter ends the scan); then the replacement list applied
// (old=new lines, ignoring case), blanks and points removed, cut to MaxLength.
QString ReduceText(const QString &Text, int MaxLength);
// The replacement list of ReduceText; empty at start.
StringList &ReduceTextReplacements();

// ---- Position table -----------------------------------------------------------------------------------
// A text of CR LF separated rows, the first a header, columns separated by tabs: 1 selection mark ("Y"),
// 2 text, 3 price, 13 kind marker ("MAT" for material), 14 code, 17 count, 21 exclusion flag (1 excludes).

// The label of a row: its kind marker when not empty, else ExtractBracketText of its text.
QString PositionLabel(const QString &Row);
// The selected, not excluded rows as "n x label" (n only above 1 and not for "MAT") joined with ", ".
QString FormatSelectedPositions(const QString &Table);
// Column 2 of every selected row (excluded ones included), joined with ", ".
QString SelectedPositionNames(const QString &Table);
// Over the selected, not excluded rows: count (at least 1) / 100 when column 14 is "MAT", else price x count
// (at least 1); a price that is no number counts 0.
double SelectedPositionsTotal(const QString &Table);
// The selected, not excluded rows as "n x code" (n as above) joined with Separator.
QString SelectedPositionCodes(const QString &Table, const QString &Separator);

// ---- Salutations --------------------------------------------------------------------------------------
// Salutation kinds are numbers held as texts: 1 company, 2 man, 3 woman, 4 family, 5 couple, 6 name only.
// Parts joined with blanks are trimmed, and empty ones are left out.

// The default letter salutation, "Sehr geehrte Damen und Herren".
QString DefaultSalutation();

// "Fam. Berg" (4), "Hr. u. Fr. Berg" (5), else "Hr." (2) or "Fr." (3) before title, first and last name,
// for 2 and 3 followed by ", " and a non-empty suffix. Kind is read with StrToIntOrZero.
QString FormatPersonName(const QString &Kind, const QString &Title, const QString &FirstName,
                         const QString &LastName, const QString &Suffix);
// "Herrn"/"Frau" + title, first and last name (with ", " suffix), "Familie"/"Herr und Frau" + last name,
// the last name alone (6), else the name. A kind that is no number counts 1.
QString FormatAttentionLine(const QString &Kind, const QString &FirstName, const QString &LastName,
                            const QString &Title, const QString &Suffix);
// "Firma" (1 or no number), "Herrn" (2), "Frau" (3), else empty.
QString SalutationWord(const QString &Kind);
// The salutation of a letter to the name, by Kind; for a company (0, 1) refined by its contact person.
QString FormatLetterSalutation(const QString &Kind, const QString &Name, const QString &ContactKind,
                               const QString &ContactLastName, const QString &ContactFirstPart,
                               const QString &ContactName, const QString &ContactSuffix);
// Given when not blank, else the salutation for the first line of NameText by Kind.
QString FormatDoctorSalutation(const QString &Kind, const QString &Given, const QString &NameText);
// The personal salutation of a letter from address and person fields. With ID not 0, a plain column name
// KeyColumn and the default connection, the current user's tblAnreden row with KeyColumn = ID replaces
// SalutationType and SalutationText (failures ignored).
QString FormatLetterSalutationEx(const QString &AddressKind, const QString &AddressSalutation,
                                 const QString &Gender, const QString &LastName, const QString &FirstName,
                                 const QString &Title, const QString &Title2, const QString &PersonSalutation,
                                 const QString &SalutationType, const QString &SalutationText, int64_t ID,
                                 const QString &KeyColumn);
// FormatLetterSalutationEx with the fields of a person (AddressID 0) or of an address and its person read
// through the default connection; empty without one or on failure.
QString LetterSalutationFromDB(int64_t AddressID, int64_t PersonID);

// ---- Phone numbers and places -------------------------------------------------------------------------

// The own country code and area code; empty at start.
extern QString OwnCountryCode;
extern QString OwnAreaCode;
// Country names by code and extra dialling prefixes by code (name=value lines); empty at start.
StringList &CountryNames();
StringList &ExtraDialPrefixes();

// A phone number, international ("+43 662 123456") when the country is not the own one, international form
// is forced or no own country is set; the area code is left out only when it is the own one and not forced.
// Empty when area code, number and extension are all blank.
QString FormatPhoneNumber(const QString &Country, const QString &AreaCode, const QString &Number,
                          const QString &Extension, const QString &Separator,
                          const QString &ExtensionSeparator, bool ForceInternational, bool ForceAreaCode);
// International form forced, extension separator "-".
QString FormatPhoneInternational(const QString &Country, const QString &AreaCode, const QString &Number,
                                 const QString &Extension, const QString &Separator);
// Nothing forced.
QString FormatPhoneLocal(const QString &Country, const QString &AreaCode, const QString &Number,
                         const QString &Extension, const QString &Separator,
                         const QString &ExtensionSeparator);
// International form and area code forced.
QString FormatPhoneFull(const QString &Country, const QString &AreaCode, const QString &Number,
                        const QString &Extension, const QString &Separator,
                        const QString &ExtensionSeparator);
// The dialling prefix of a country code (ignoring case): the table's, else the extra list's, else empty.
QString DialPrefixOf(const QString &Code);

// Country, zip and city separated by blanks; the country left out when it is the own one.
QString FormatPlaceName(const QString &Country, const QString &Zip, const QString &City);
// Zip and city; for another country followed by CR LF and its name from CountryNames in upper case.
QString FormatPostalPlace(const QString &Country, const QString &Zip, const QString &City);

// ---- Country table ------------------------------------------------------------------------------------

struct TmvCountryInformation {
    QString ISOCode;
    QString ISOCode2;
    QString Name;
    QString DialPrefix;
};

// Adds the country, or replaces the entry of the same code (ignoring case).
void AddCountry(const QString &Name, const QString &DialPrefix, const QString &ISOCode,
                const QString &ISOCode2);
// The entry of the code (ignoring case); false when there is none.
bool FindCountry(const QString &ISOCode, TmvCountryInformation &Info);
// The number of entries.
int CountryCount();

// Module start-up: the switch list and the country table; finalisation frees them.
void startAppUtils();
void finishAppUtils();

} // namespace mv
