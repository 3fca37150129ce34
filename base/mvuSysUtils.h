#pragma once
// System utilities: a string list that locks itself, a stack of number and date format settings, a
// registry of classes by name, hexadecimal texts and the password scrambler with its stored form.
#include "platform/rtl/StringList.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct QMetaObject;

namespace mv {

// ---- Thread-safe string list --------------------------------------------------------------------------

// A StringList whose every operation holds the list's lock for its whole run. LockList/UnlockList hold the
// lock across several steps; the lock is re-entrant, so the holder may go on calling the list's own
// operations. Indexes are 0-based; errors are the inner list's (EStringListError).
class TThreadStringList {
public:
    TThreadStringList();
    ~TThreadStringList();
    TThreadStringList(const TThreadStringList &) = delete;
    TThreadStringList &operator=(const TThreadStringList &) = delete;

    // Enters the lock and gives the inner list; every LockList needs its UnlockList.
    StringList *LockList();
    void UnlockList();

    int Add(const QString &S);
    // Kept for the library's users; nothing in this program calls it.
    int AddObject(const QString &S, std::shared_ptr<void> AObject);
    void Clear();
    int Count() const;
    void CustomSort(const std::function<int(const StringList &, int, int)> &Compare);
    void Delete(int Index);
    void Exchange(int Index1, int Index2);
    bool Find(const QString &S, int &Index) const;
    QString Get(int Index) const;
    void Put(int Index, const QString &S);
    std::shared_ptr<void> GetObject(int Index) const;
    // Kept for the library's users; nothing in this program calls it.
    void PutObject(int Index, std::shared_ptr<void> AObject);
    QString GetValue(const QString &Name) const;
    void SetValue(const QString &Name, const QString &Value);
    int IndexOf(const QString &S) const;
    void Insert(int Index, const QString &S);
    void InsertObject(int Index, const QString &S, std::shared_ptr<void> AObject);
    void Sort();

    TDuplicates GetDuplicates() const;
    void SetDuplicates(TDuplicates Value);
    bool GetSorted() const;
    void SetSorted(bool Value);
    QString GetText() const;
    void SetText(const QString &Value);

private:
    std::unique_ptr<StringList> FList;
    mutable std::recursive_mutex FLock;
};

// ---- Format-settings stack ----------------------------------------------------------------------------

// One saved state of the six fields of the process-wide format settings that the stack handles.
struct TsuCountrySettings {
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
};

// Saves the six fields of formatSettings() and sets the four separators, and each date format only when
// its argument is not empty. At most 128 states are saved; a further push raises Exception
// ("Es wurden zu viele Settings verwendet !", two line breaks, "Routine 'PushSetting' im Modul 'Tools'.")
// and changes nothing. Used from the user-interface thread only.
void PushSetting(QChar DecimalSeparator, QChar ThousandSeparator, QChar DateSeparator, QChar TimeSeparator,
                 const QString &ShortDateFormat, const QString &LongDateFormat);
// Restores the four separators of the last push, and each date format whose saved text is not empty.
// Nothing happens on an empty stack.
void PopSetting();
// PushSetting(",", ".", ".", ":", "dd.mm.yyyy", no long date format).
void PushGermanSettings();
// The number of saved states (0 to 128).
int settingsStackDepth();

// ---- Class registry ------------------------------------------------------------------------------------

// Classes are referred to by their Qt meta-object (Q_OBJECT or Q_GADGET classes); a class's name is the
// meta-object's class name without namespace qualifiers.
struct TmvClassInfo {
    const QMetaObject *ClassRef = nullptr;
    QString ClassName;
    QString Description;
    void Init(const QMetaObject *AClass, const QString &AClassName, const QString &ADescription);
};

// Classes by class name, compared ignoring case. "Dictionary order" is the order of first registration
// (a replaced entry keeps its place). A null class is ignored. Used from one thread.
class TmvRegisteredClasses {
public:
    explicit TmvRegisteredClasses(bool ARegisterClasses);

    void Clear();
    int Count() const;
    bool RegisterClasses() const { return FRegisterClasses; }
    // Adds the class, or replaces the entry under its name.
    void Register(const QMetaObject *AClass, const QString &ADescription);
    // Removes the entry under the class's name when present.
    void Unregister(const QMetaObject *AClass);
    // The class of that name (ignoring case), or null.
    const QMetaObject *FindByClassName(const QString &Name) const;
    // The first class whose description equals Text ignoring case, or null.
    const QMetaObject *FindByDescription(const QString &Text) const;
    // The entry's description; empty when the class is not registered. There is no separate hint: the
    // hint is the description.
    QString GetDescriptionByClass(const QMetaObject *AClass) const;
    QString GetHintByClass(const QMetaObject *AClass) const;
    QStringList GetDescriptions() const;

    // The name under which a class is registered.
    static QString classNameOf(const QMetaObject *AClass);

private:
    int indexOfName(const QString &Name) const;
    std::vector<TmvClassInfo> FItems;
    bool FRegisterClasses;
};

// ---- Hexadecimal text ----------------------------------------------------------------------------------

// The low 8 bits of each character as two upper-case hex digits, high nibble first.
QString TextToHex(const QString &Text);
// Each pair of digits back to one character 0..255. Digits are not checked: a character above "9" counts
// as its code minus 55, any other as its code minus 48 (lower-case digits therefore give other values);
// the pair's value is cut to 8 bits. An odd last digit is dropped.
QString HexToText(const QString &Hex);

// ---- Password scrambler ---------------------------------------------------------------------------------
// A reversible substitution over table A (mvhSysConsts.h). An empty or blank key means
// ScramblerDefaultKey(). Characters outside the table count as its last character: they do not survive a
// round trip. None of these routines fails.

QString ScrambleText(const QString &Text, const QString &Key);
QString UnscrambleText(const QString &Text, const QString &Key);
// As ScrambleText over table B (modulus 103); there is no inverse.
QString ScrambleTextAlt(const QString &Text, const QString &Key);
// ScrambleText of the password, or of the empty-password marker when the trimmed password is empty.
QString EncodePassword(const QString &Password, const QString &Key);
// UnscrambleText; an empty result gives PasswordFallback(), the empty-password marker the empty password.
QString DecodePassword(const QString &Text, const QString &Key);
// "PWD" + TextToHex(Text); a text that already begins with "PWD" is returned unchanged.
QString ToStoredPassword(const QString &Text);
// HexToText of what follows "PWD"; a text without that prefix is returned unchanged.
QString FromStoredPassword(const QString &Text);

void startSysUtils();  // the German (Austria) format settings, an empty stack
void finishSysUtils(); // forgets the saved states

} // namespace mv
