/*
 * Keeps a process-wide register of currencies, converts and rounds amounts with it, and builds a
 * menu from it; it also reads and writes typed values as text lines and probes serial ports into a
 * second process-wide table. Both tables are function-local statics reached through accessors, so
 * they exist from first use. startTools fills them, and finishTools empties the currency register
 * but leaves the port table alone. Neither table is locked, so calls must stay on one thread.
 */
#include "base/uTools.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace mv {

// ---- Currencies ---------------------------------------------------------------------------------------

namespace {

// Only the first count entries are valid; the rest hold default values. The default code is
// independent of the entries and may name a currency that is not registered.
struct CurrencyRegister {
    std::array<TCurrenyRecord, MaxCurrencies> entries;
    int count = 0;
    QString defaultCode = QStringLiteral("EUR");
};

CurrencyRegister &currencies()
{
    static CurrencyRegister reg;
    return reg;
}

// Rounds in extended precision, so converted amounts are not cut to double before rounding.
long double roundCurrency(int Decimals, long double Value)
{
    // At least one part per unit: a power below 1 would divide by zero.
    const long double parts = std::max(std::round(std::pow(10.0L, Decimals == 0 ? 2 : Decimals)), 1.0L);
    // Rounding works on the absolute value and restores the sign at the end, which makes halves
    // move away from zero on both sides.
    const long double absolute = std::fabs(Value);
    const long double whole = std::trunc(absolute);
    // Only the fraction is scaled, so large whole parts keep their digits. For 3.456 with two
    // decimals: 0.456 x 100 + 0.5 = 46.1, cut to 46, divided by 100 and added to 3 gives 3.46.
    const long double rounded = std::trunc((absolute - whole) * parts + 0.5L) / parts + whole;
    return Value < 0 ? -rounded : rounded;
}

} // namespace

void RegisterCurrency(const QString &Code, const QString &Name, long double Factor)
{
    CurrencyRegister &reg = currencies();
    if (reg.count >= MaxCurrencies)
        throw Exception(QStringLiteral("Zu viele W\u00e4hrungen registriert !"));
    // Codes are not checked for duplicates. A second entry with the same code is kept and listed
    // in the menu, but IndexOfCurrency finds the first one.
    reg.entries[reg.count] = TCurrenyRecord{Code, Name, Factor};
    ++reg.count;
}

void ResetCurrencies(bool WithoutDefault)
{
    CurrencyRegister &reg = currencies();
    // Clears the old strings as well as the count, so no stale names stay in the array.
    reg.entries.fill(TCurrenyRecord());
    reg.count = 0;
    reg.defaultCode = QStringLiteral("EUR");
    // Must come after the count is set to 0, so that "EUR" lands at index 0, the entry that gets
    // GroupIndex 0 in the submenu.
    if (!WithoutDefault)
        RegisterCurrency(QStringLiteral("EUR"), QStringLiteral("EUR"), 1);
}

int CurrencyCount()
{
    return currencies().count;
}

QString CurrencyCodeAt(int Index)
{
    const CurrencyRegister &reg = currencies();
    // The bound is the count, not the array size: slots past the count exist but are not
    // registered.
    return Index >= 0 && Index < reg.count ? reg.entries[Index].strCurrency : QString();
}

QString CurrencyNameAt(int Index)
{
    const CurrencyRegister &reg = currencies();
    return Index >= 0 && Index < reg.count ? reg.entries[Index].strName : QString();
}

int IndexOfCurrency(const QString &Code)
{
    const CurrencyRegister &reg = currencies();
    for (int i = 0; i < reg.count; ++i) {
        if (SameText(reg.entries[i].strCurrency, Code))
            return i;
    }
    return -1;
}

QString GetDefaultCurrency()
{
    return currencies().defaultCode;
}

double RoundCurrency(int Decimals, double Value)
{
    return static_cast<double>(roundCurrency(Decimals, Value));
}

double ConvertCurrency(const QString &Code, int Decimals, double Value)
{
    const int index = IndexOfCurrency(Code);
    if (index < 0)
        return Value;
    // The factor is a long double, so the product stays in extended precision until it is rounded.
    // Going through RoundCurrency would cut it to double first.
    return static_cast<double>(roundCurrency(Decimals, Value * currencies().entries[index].dblFactorE2A));
}

void AddCurrencySubMenu(QMenu *MenuItem, int Index, const QString &CurrentCode, const TNotifyEvent &OnClick)
{
    if (!MenuItem || CurrencyCount() <= 1)
        return;
    // The submenu is a child of MenuItem and the actions are children of the submenu, so deleting
    // MenuItem frees them all.
    auto *subMenu =
        new QMenu(CurrentCode.isEmpty() ? QStringLiteral("W\u00e4hrung")
                                        : QStringLiteral("W\u00e4hrung (") + CurrentCode + QLatin1Char(')'),
                  MenuItem);
    subMenu->setObjectName(QStringLiteral("spopCurrency"));
    for (int i = 0; i < CurrencyCount(); ++i) {
        auto *action = new QAction(CurrencyNameAt(i), subMenu);
        action->setObjectName(QStringLiteral("popCurrency") + IntToStr(i));
        action->setData(i);
        action->setProperty("Tag", i);
        action->setProperty("GroupIndex", i == 0 ? 0 : 1);
        action->setCheckable(true);
        action->setChecked(SameText(CurrencyCodeAt(i), CurrentCode));
        // The handler is copied into the lambda because the reference may be gone by the time of
        // the click. With the action as context object, the connection ends with the action that
        // the lambda points to.
        QObject::connect(action, &QAction::triggered, action, [OnClick, action] { OnClick(action); });
        subMenu->addAction(action);
    }
    // An index equal to the number of actions is past the end and appends.
    const QList<QAction *> items = MenuItem->actions();
    if (Index >= 0 && Index < items.size())
        MenuItem->insertMenu(items.at(Index), subMenu);
    else
        MenuItem->addMenu(subMenu);
}

// ---- Typed string list --------------------------------------------------------------------------------

void TDataStringList::WriteString(const QString &Key, const QString &Value)
{
    setValue(Key, Value);
}

void TDataStringList::WriteInteger(const QString &Key, int64_t Value)
{
    setValue(Key, IntToStr(Value));
}

void TDataStringList::WriteDouble(const QString &Key, double Value)
{
    setValue(Key, FloatToStr(Value));
}

void TDataStringList::WriteDateTime(const QString &Key, TDateTime Value)
{
    // Dates share the number format of WriteDouble, which is why ReadDateTime can simply call
    // ReadDouble.
    setValue(Key, FloatToStr(Value));
}

void TDataStringList::WriteBoolean(const QString &Key, bool Value)
{
    setValue(Key, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

QString TDataStringList::ReadString(const QString &Key, const QString &Default) const
{
    // A missing key and an empty value both arrive here as an empty string, so they cannot be told
    // apart.
    const QString value = values(Key);
    return value.isEmpty() ? Default : value;
}

int64_t TDataStringList::ReadInteger(const QString &Key, int64_t Default) const
{
    const QString value = values(Key);
    return value.isEmpty() ? Default : StrToInt64Def(value, 0);
}

double TDataStringList::ReadDouble(const QString &Key, double Default) const
{
    const QString value = values(Key);
    return value.isEmpty() ? Default : StrToFloat(value);
}

TDateTime TDataStringList::ReadDateTime(const QString &Key, TDateTime Default) const
{
    return ReadDouble(Key, Default);
}

bool TDataStringList::ReadBoolean(const QString &Key, bool Default) const
{
    const QString value = values(Key);
    // The default comes last, so it answers for missing, empty and unknown text alike.
    if (SameText(value, QStringLiteral("True")))
        return true;
    if (SameText(value, QStringLiteral("False")))
        return false;
    return Default;
}

// ---- Serial ports -------------------------------------------------------------------------------------

namespace {

std::array<TqkComPorts, ComPortCount> &comPortTable()
{
    static std::array<TqkComPorts, ComPortCount> table;
    return table;
}

// The Linux counterpart of asking Windows for a port's default configuration: the kernel lists every
// serial device it drives under the tty class; a port whose UART type is 0 has no hardware behind it.
bool serialDeviceAvailable(const QString &TtyClassFolder, int DeviceIndex)
{
    const QDir device(TtyClassFolder + QStringLiteral("/ttyS") + IntToStr(DeviceIndex));
    if (!QFileInfo::exists(device.filePath(QStringLiteral("device"))))
        return false;
    QFile type(device.filePath(QStringLiteral("type")));
    // The device entry exists at this point, so a type that cannot be read does not rule the port
    // out.
    if (!type.open(QIODevice::ReadOnly))
        return true;
    // The file content ends in a line break, as in "0\n", and would not equal "0" without
    // trimming.
    return type.readAll().trimmed() != "0";
}

} // namespace

const std::array<TqkComPorts, ComPortCount> &ComPorts()
{
    // Callers get a reference to the live table, so a later ProbeComPorts changes what they see.
    return comPortTable();
}

void ProbeComPorts(const QString &TtyClassFolder)
{
    auto &table = comPortTable();
    for (int n = 1; n <= ComPortCount; ++n) {
        TqkComPorts &entry = table[n - 1];
        // Port numbers start at 1 and device numbers at 0: COM1 is ttyS0 and COM49 is ttyS48. Each
        // field of the entry is rewritten, so probing can be repeated.
        entry.ComPort = QStringLiteral("COM") + IntToStr(n);
        entry.ComIndex = n;
        entry.Available = serialDeviceAvailable(TtyClassFolder, n - 1);
    }
}

// ---- Module -------------------------------------------------------------------------------------------

void startTools()
{
    ResetCurrencies(false);
    ProbeComPorts();
}

void finishTools()
{
    ResetCurrencies(true);
}

} // namespace mv
