#pragma once
// The register of currencies with conversion factors (amounts shown in another currency, the currency
// submenu of the data-entry controls), a string list with typed name=value accessors, and the table of
// serial ports probed at start-up. User-interface thread only.
#include "platform/NotifyEvent.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

#include <QString>
#include <array>
#include <cstdint>

class QMenu;

namespace mv {

// ---- Currencies ---------------------------------------------------------------------------------------

// One register entry; the factor converts from the base currency.
struct TCurrenyRecord {
    QString strCurrency;
    QString strName;
    long double dblFactorE2A = 1;
};

// Room in the register.
constexpr int MaxCurrencies = 256;

// Appends an entry; the 257th raises Exception "Zu viele Währungen registriert !" and changes nothing.
void RegisterCurrency(const QString &Code, const QString &Name, long double Factor);
// Empties the register and sets the default code to "EUR"; unless WithoutDefault, registers "EUR" (name
// "EUR", factor 1).
void ResetCurrencies(bool WithoutDefault);
int CurrencyCount();
// Code or name of an entry; empty outside 0 .. count-1.
QString CurrencyCodeAt(int Index);
QString CurrencyNameAt(int Index);
// The first entry with that code (ignoring case); -1 when none.
int IndexOfCurrency(const QString &Code);
QString GetDefaultCurrency();

// Rounds half away from zero to 10^Decimals parts; Decimals 0 rounds to hundredths, and below 0 to whole
// units.
double RoundCurrency(int Decimals, double Value);
// Value x the factor of the first entry with that code (ignoring case), rounded with RoundCurrency; a code
// that is not registered gives Value unchanged and unrounded.
double ConvertCurrency(const QString &Code, int Decimals, double Value);

// With more than one currency registered, inserts a submenu "spopCurrency" into MenuItem at Index (appends
// it for -1 or an index past the end), captioned "Währung (<CurrentCode>)" or "Währung": one checkable
// action per currency, named "popCurrency<index>", with the currency's name as text, the index as its data
// and as property "Tag", property "GroupIndex" 1 for all but the first (0), checked when its code is
// CurrentCode (ignoring case), and OnClick (sender: the action) on a click.
void AddCurrencySubMenu(QMenu *MenuItem, int Index, const QString &CurrentCode, const TNotifyEvent &OnClick);

// ---- Typed string list --------------------------------------------------------------------------------

// Name=value lines with typed accessors. Numbers and dates are written and read with the current format
// settings.
class TDataStringList : public StringList {
public:
    // An empty value removes the line.
    void WriteString(const QString &Key, const QString &Value);
    void WriteInteger(const QString &Key, int64_t Value);
    void WriteDouble(const QString &Key, double Value);
    void WriteDateTime(const QString &Key, TDateTime Value);
    // "True" or "False".
    void WriteBoolean(const QString &Key, bool Value);

    // Default when the value is empty.
    QString ReadString(const QString &Key, const QString &Default) const;
    // Default when empty; 0 when the value is no number.
    int64_t ReadInteger(const QString &Key, int64_t Default) const;
    // Default when empty; EConvertError when the value is no number.
    double ReadDouble(const QString &Key, double Default) const;
    TDateTime ReadDateTime(const QString &Key, TDateTime Default) const;
    // True for "True", false for "False" (ignoring case), else Default.
    bool ReadBoolean(const QString &Key, bool Default) const;
};

// ---- Serial ports -------------------------------------------------------------------------------------

struct TqkComPorts {
    bool Available = false;
    QString ComPort;
    int32_t ComIndex = 0;
};

constexpr int ComPortCount = 49;

// COM1 .. COM49 (entry 0 is COM1) as probed at start-up.
const std::array<TqkComPorts, ComPortCount> &ComPorts();
// Probes the ports again: COMn is available when the serial device ttyS<n-1> exists under the tty class
// folder of sysfs (TtyClassFolder) and its driver knows a port type. Opens no device, so it never blocks.
void ProbeComPorts(const QString &TtyClassFolder = QStringLiteral("/sys/class/tty"));

void startTools();
void finishTools();

} // namespace mv
