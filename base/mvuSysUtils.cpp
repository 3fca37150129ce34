/*
 * Provides shared basics for the program: a string list guarded by a lock, a stack that swaps the
 * runtime's format settings in and out, a registry of classes by name, hexadecimal text and a
 * password scrambler. The list and the registry keep their state in their objects, while the
 * settings stack is global and works on the one record behind formatSettings(). startSysUtils sets
 * that record and empties the stack, so it has to run before the first PushSetting. Passwords pass
 * through the scrambler by way of a character table and a repeated key; the stored form with its
 * prefix and hex digits is a separate step that knows nothing of the key.
 */
#include "base/mvuSysUtils.h"

#include "base/mvhSysConsts.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <QMetaObject>
#include <array>

namespace mv {

// ---- Thread-safe string list --------------------------------------------------------------------------

TThreadStringList::TThreadStringList() : FList(std::make_unique<StringList>()) {}

TThreadStringList::~TThreadStringList()
{
    // Waits until a thread still holding the list has let go. The guard ends with this body,
    // before the members are destroyed, so the lock is free again by then.
    std::lock_guard guard(FLock);
    FList.reset();
}

// Returns with the lock still held, so each call needs one UnlockList, also when the work in
// between throws. The pointer stays the list's own: don't delete it, and don't use it after
// UnlockList. Use this pair when several steps must see the same state, such as Count followed by
// Get, since the single methods release the lock between calls.
StringList *TThreadStringList::LockList()
{
    FLock.lock();
    return FList.get();
}

void TThreadStringList::UnlockList()
{
    FLock.unlock();
}

int TThreadStringList::Add(const QString &S)
{
    std::lock_guard guard(FLock);
    return FList->add(S);
}

int TThreadStringList::AddObject(const QString &S, std::shared_ptr<void> AObject)
{
    std::lock_guard guard(FLock);
    return FList->addObject(S, std::move(AObject));
}

void TThreadStringList::Clear()
{
    std::lock_guard guard(FLock);
    FList->clear();
}

int TThreadStringList::Count() const
{
    std::lock_guard guard(FLock);
    return FList->count();
}

void TThreadStringList::CustomSort(const std::function<int(const StringList &, int, int)> &Compare)
{
    // Compare runs while the lock is held, so other threads wait for the whole sort.
    std::lock_guard guard(FLock);
    FList->customSort(Compare);
}

void TThreadStringList::Delete(int Index)
{
    std::lock_guard guard(FLock);
    FList->remove(Index);
}

void TThreadStringList::Exchange(int Index1, int Index2)
{
    std::lock_guard guard(FLock);
    FList->exchange(Index1, Index2);
}

bool TThreadStringList::Find(const QString &S, int &Index) const
{
    std::lock_guard guard(FLock);
    return FList->find(S, Index);
}

QString TThreadStringList::Get(int Index) const
{
    std::lock_guard guard(FLock);
    return FList->strings(Index);
}

void TThreadStringList::Put(int Index, const QString &S)
{
    std::lock_guard guard(FLock);
    FList->setString(Index, S);
}

// The shared pointer is taken under the lock, so the object outlives a later Delete or Clear by
// another thread.
std::shared_ptr<void> TThreadStringList::GetObject(int Index) const
{
    std::lock_guard guard(FLock);
    return FList->object(Index);
}

void TThreadStringList::PutObject(int Index, std::shared_ptr<void> AObject)
{
    std::lock_guard guard(FLock);
    FList->setObject(Index, std::move(AObject));
}

QString TThreadStringList::GetValue(const QString &Name) const
{
    std::lock_guard guard(FLock);
    return FList->values(Name);
}

void TThreadStringList::SetValue(const QString &Name, const QString &Value)
{
    std::lock_guard guard(FLock);
    FList->setValue(Name, Value);
}

int TThreadStringList::IndexOf(const QString &S) const
{
    std::lock_guard guard(FLock);
    return FList->indexOf(S);
}

void TThreadStringList::Insert(int Index, const QString &S)
{
    std::lock_guard guard(FLock);
    FList->insert(Index, S);
}

void TThreadStringList::InsertObject(int Index, const QString &S, std::shared_ptr<void> AObject)
{
    std::lock_guard guard(FLock);
    FList->insertObject(Index, S, std::move(AObject));
}

void TThreadStringList::Sort()
{
    std::lock_guard guard(FLock);
    FList->sort();
}

TDuplicates TThreadStringList::GetDuplicates() const
{
    std::lock_guard guard(FLock);
    return FList->duplicates();
}

void TThreadStringList::SetDuplicates(TDuplicates Value)
{
    std::lock_guard guard(FLock);
    FList->setDuplicates(Value);
}

bool TThreadStringList::GetSorted() const
{
    std::lock_guard guard(FLock);
    return FList->sorted();
}

void TThreadStringList::SetSorted(bool Value)
{
    std::lock_guard guard(FLock);
    FList->setSorted(Value);
}

QString TThreadStringList::GetText() const
{
    std::lock_guard guard(FLock);
    return FList->text();
}

void TThreadStringList::SetText(const QString &Value)
{
    std::lock_guard guard(FLock);
    FList->setText(Value);
}

// ---- Format-settings stack ----------------------------------------------------------------------------

namespace {

constexpr int maxSettingsDepth = 128;

// 129 slots, of which at most 128 are used.
std::array<TsuCountrySettings, maxSettingsDepth + 1> g_settingsStack;
// Number of pushes not yet popped, and so also the index of the next free slot.
int g_settingsDepth = 0;

} // namespace

void PushSetting(QChar DecimalSeparator, QChar ThousandSeparator, QChar DateSeparator, QChar TimeSeparator,
                 const QString &ShortDateFormat, const QString &LongDateFormat)
{
    // Checked before anything is changed: a refused push leaves settings and depth as they were
    // and must not be matched by a PopSetting. The push at depth 127 still succeeds and fills the
    // 128th slot; the next one throws.
    if (g_settingsDepth >= maxSettingsDepth)
        throw Exception(QStringLiteral("Es wurden zu viele Settings verwendet !\r\n\r\n"
                                       "Routine 'PushSetting' im Modul 'Tools'."));
    FormatSettings &fs = formatSettings();
    // The current values have to be saved before the assignments below overwrite them.
    TsuCountrySettings &saved = g_settingsStack[g_settingsDepth];
    saved.DecimalSeparator = fs.DecimalSeparator;
    saved.ThousandSeparator = fs.ThousandSeparator;
    saved.DateSeparator = fs.DateSeparator;
    saved.TimeSeparator = fs.TimeSeparator;
    saved.ShortDateFormat = fs.ShortDateFormat;
    saved.LongDateFormat = fs.LongDateFormat;
    fs.DecimalSeparator = DecimalSeparator;
    fs.ThousandSeparator = ThousandSeparator;
    fs.DateSeparator = DateSeparator;
    fs.TimeSeparator = TimeSeparator;
    // An empty format means "keep the current one"; PushGermanSettings relies on this for the long
    // date format.
    if (!ShortDateFormat.isEmpty())
        fs.ShortDateFormat = ShortDateFormat;
    if (!LongDateFormat.isEmpty())
        fs.LongDateFormat = LongDateFormat;
    ++g_settingsDepth;
}

void PopSetting()
{
    // A pop without a push is ignored and leaves the settings alone.
    if (g_settingsDepth <= 0)
        return;
    --g_settingsDepth;
    FormatSettings &fs = formatSettings();
    const TsuCountrySettings &saved = g_settingsStack[g_settingsDepth];
    fs.DecimalSeparator = saved.DecimalSeparator;
    fs.ThousandSeparator = saved.ThousandSeparator;
    fs.DateSeparator = saved.DateSeparator;
    fs.TimeSeparator = saved.TimeSeparator;
    // As in PushSetting, an empty format is not assigned; the one in force stays.
    if (!saved.ShortDateFormat.isEmpty())
        fs.ShortDateFormat = saved.ShortDateFormat;
    if (!saved.LongDateFormat.isEmpty())
        fs.LongDateFormat = saved.LongDateFormat;
}

void PushGermanSettings()
{
    PushSetting(QLatin1Char(','), QLatin1Char('.'), QLatin1Char('.'), QLatin1Char(':'),
                QStringLiteral("dd.mm.yyyy"), QString());
}

int settingsStackDepth()
{
    return g_settingsDepth;
}

// ---- Class registry ------------------------------------------------------------------------------------

void TmvClassInfo::Init(const QMetaObject *AClass, const QString &AClassName, const QString &ADescription)
{
    ClassRef = AClass;
    ClassName = AClassName;
    Description = ADescription;
}

TmvRegisteredClasses::TmvRegisteredClasses(bool ARegisterClasses) : FRegisterClasses(ARegisterClasses) {}

// Cuts the namespace off the meta-object's name: in "mv::TmvItem" the last "::" is at 2, so the
// text from 4 on, "TmvItem", remains. Classes of the same bare name in different namespaces
// therefore share one registry entry.
QString TmvRegisteredClasses::classNameOf(const QMetaObject *AClass)
{
    if (!AClass)
        return QString();
    const QString qualified = QString::fromLatin1(AClass->className());
    const qsizetype colon = qualified.lastIndexOf(QStringLiteral("::"));
    return colon < 0 ? qualified : qualified.mid(colon + 2);
}

// Linear search without regard to case. Register replaces an entry whose name is found here, which
// keeps the names unique.
int TmvRegisteredClasses::indexOfName(const QString &Name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (QString::compare(FItems[i].ClassName, Name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void TmvRegisteredClasses::Clear()
{
    FItems.clear();
}

int TmvRegisteredClasses::Count() const
{
    return static_cast<int>(FItems.size());
}

void TmvRegisteredClasses::Register(const QMetaObject *AClass, const QString &ADescription)
{
    if (!AClass)
        return;
    TmvClassInfo info;
    info.Init(AClass, classNameOf(AClass), ADescription);
    const int index = indexOfName(info.ClassName);
    // A class registered again keeps its place and only takes the new reference and description,
    // so the order of GetDescriptions does not change.
    if (index >= 0)
        FItems[static_cast<std::size_t>(index)] = info;
    else
        FItems.push_back(info);
}

void TmvRegisteredClasses::Unregister(const QMetaObject *AClass)
{
    if (!AClass)
        return;
    // The entry is found by name, not by comparing ClassRef.
    const int index = indexOfName(classNameOf(AClass));
    if (index >= 0)
        FItems.erase(FItems.begin() + index);
}

const QMetaObject *TmvRegisteredClasses::FindByClassName(const QString &Name) const
{
    const int index = indexOfName(Name);
    return index >= 0 ? FItems[static_cast<std::size_t>(index)].ClassRef : nullptr;
}

// Descriptions need not be unique; the earliest entry that matches wins.
const QMetaObject *TmvRegisteredClasses::FindByDescription(const QString &Text) const
{
    for (const TmvClassInfo &info : FItems) {
        if (QString::compare(info.Description, Text, Qt::CaseInsensitive) == 0)
            return info.ClassRef;
    }
    return nullptr;
}

QString TmvRegisteredClasses::GetDescriptionByClass(const QMetaObject *AClass) const
{
    if (!AClass)
        return QString();
    const int index = indexOfName(classNameOf(AClass));
    return index >= 0 ? FItems[static_cast<std::size_t>(index)].Description : QString();
}

QString TmvRegisteredClasses::GetHintByClass(const QMetaObject *AClass) const
{
    return GetDescriptionByClass(AClass);
}

// Same order as the entries, one text for each, so duplicates and empty descriptions stay in.
QStringList TmvRegisteredClasses::GetDescriptions() const
{
    QStringList result;
    result.reserve(static_cast<qsizetype>(FItems.size()));
    for (const TmvClassInfo &info : FItems)
        result.append(info.Description);
    return result;
}

// ---- Hexadecimal text ----------------------------------------------------------------------------------

QString TextToHex(const QString &Text)
{
    static const char digits[] = "0123456789ABCDEF";
    QString result;
    result.reserve(Text.size() * 2);
    for (const QChar c : Text) {
        // Only the low byte of each UTF-16 unit is written, always as two digits: U+00E4 gives
        // "E4" (228 >> 4 is 14, 228 & 15 is 4). Texts with characters up to U+00FF come back
        // unchanged from HexToText.
        const unsigned byte = c.unicode() & 0xFFu;
        result.append(QLatin1Char(digits[byte >> 4]));
        result.append(QLatin1Char(digits[byte & 0x0Fu]));
    }
    return result;
}

namespace {

// Expects the digits TextToHex writes, 0 to 9 and capital A to F: '7' is 55 - 48 = 7, 'B' is 66 -
// 55 = 11. Nothing is checked here.
int hexDigitValue(QChar c)
{
    const int code = c.unicode();
    return code > '9' ? code - 55 : code - 48;
}

} // namespace

QString HexToText(const QString &Hex)
{
    QString result;
    result.reserve(Hex.size() / 2);
    // Takes whole pairs only; a single digit left at the end is dropped, so "414" gives "A".
    for (qsizetype i = 0; i + 1 < Hex.size(); i += 2) {
        const int value = hexDigitValue(Hex.at(i)) * 16 + hexDigitValue(Hex.at(i + 1));
        result.append(QChar(static_cast<char16_t>(value & 0xFF)));
    }
    return result;
}

// ---- Password scrambler ---------------------------------------------------------------------------------

namespace {

// 0-based place in the table; characters outside it count as the last place.
int tableIndex(QStringView table, QChar c)
{
    const qsizetype index = table.indexOf(c);
    return static_cast<int>(index >= 0 ? index : table.size() - 1);
}

// A key of blanks counts as no key. Any other key is used untrimmed, so spaces around it take part
// in the scrambling.
QString effectiveKey(const QString &key)
{
    return Trim(key).isEmpty() ? ScramblerDefaultKey() : key;
}

// Shifts each character by the place of its key character, wrapping at the table's end. With a
// table of 10, text place 7 and key place 5 give 12 % 10 = 2. The length is kept. The table must
// not be empty, and only characters standing once in it can be recovered.
QString scrambleWith(QStringView table, const QString &text, const QString &key)
{
    const QString k = effectiveKey(key);
    if (k.isEmpty()) // only when a configured key were blank, which the settings refuse
        return text;
    const int modulus = static_cast<int>(table.size());
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The key repeated as often as needed: its character at i is k[i mod length].
        const int sum = tableIndex(table, text.at(i)) + tableIndex(table, k.at(i % k.size()));
        result.append(table.at(sum % modulus));
    }
    return result;
}

} // namespace

QString ScrambleText(const QString &Text, const QString &Key)
{
    return scrambleWith(ScramblerTableA(), Text, Key);
}

// Undoes ScrambleText when given the same key, since both use ScramblerTableA.
QString UnscrambleText(const QString &Text, const QString &Key)
{
    const QStringView table = ScramblerTableA();
    const QString k = effectiveKey(Key);
    if (k.isEmpty())
        return Text;
    const int modulus = static_cast<int>(table.size());
    QString result;
    result.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // Lies between -(modulus - 1) and modulus - 1, so adding the modulus once is enough.
        // Continuing the example of a table of 10: 2 - 5 = -3, plus 10 gives back place 7.
        int place = tableIndex(table, Text.at(i)) - tableIndex(table, k.at(i % k.size()));
        while (place < 0)
            place += modulus;
        result.append(table.at(place));
    }
    return result;
}

QString ScrambleTextAlt(const QString &Text, const QString &Key)
{
    return scrambleWith(ScramblerTableB(), Text, Key);
}

QString EncodePassword(const QString &Password, const QString &Key)
{
    // A blank password is replaced by a marker, so its encoded text is not empty and
    // DecodePassword can tell it from a missing one. A password of spaces thus comes back as an
    // empty text.
    if (Trim(Password).isEmpty())
        return ScrambleText(EmptyPasswordMarker.toString(), Key);
    return ScrambleText(Password, Key);
}

QString DecodePassword(const QString &Text, const QString &Key)
{
    const QString plain = UnscrambleText(Text, Key);
    // Unscrambling keeps the length, so this is the case of an empty Text: nothing was encoded,
    // and the fallback applies. The marker, by contrast, stands for a password that was
    // deliberately blank.
    if (plain.isEmpty())
        return PasswordFallback();
    if (plain == EmptyPasswordMarker)
        return QString();
    return plain;
}

namespace {

const QLatin1String storedPrefix("PWD");

} // namespace

// Gives the prefix and the hex digits: "abc" becomes "PWD616263". A text that already starts with
// the prefix passes unchanged, so a second call does no harm.
QString ToStoredPassword(const QString &Text)
{
    if (Text.startsWith(storedPrefix))
        return Text;
    return storedPrefix + TextToHex(Text);
}

QString FromStoredPassword(const QString &Text)
{
    // Without the prefix the text is taken as not converted and returned as it is.
    if (!Text.startsWith(storedPrefix))
        return Text;
    return HexToText(Text.mid(storedPrefix.size()));
}

// ---- Module --------------------------------------------------------------------------------------------

void startSysUtils()
{
    // Settings are never taken from the machine's locale: the start sets the German (Austria) values.
    formatSettings() = FormatSettings::germanAustria();
    // Drops pushes still open without restoring them; the settings were just set afresh, and a
    // late PopSetting then does nothing.
    g_settingsDepth = 0;
}

// Empties the saved slots and the depth but leaves formatSettings() as it stands, even with pushes
// still open.
void finishSysUtils()
{
    g_settingsStack.fill(TsuCountrySettings());
    g_settingsDepth = 0;
}

} // namespace mv
