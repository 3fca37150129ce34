#pragma once
// The one process-wide set of format settings. German (Austria) values by default; never read from the
// machine's locale. Part of the system pushes and pops settings on its own stack (base library).
#include <QChar>
#include <QString>
#include <array>

namespace mv {

struct FormatSettings {
    QString CurrencyString;
    int CurrencyFormat = 0; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int NegCurrFormat = 0;  // the runtime's 0..15 patterns
    int CurrencyDecimals = 2;
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QChar ListSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames; // Sunday first, as the runtime
    std::array<QString, 7> LongDayNames;
    int TwoDigitYearCenturyWindow = 50;
    QString EraName; // "g"/"gg" in FormatDateTime: the Gregorian era as Windows names it ("n. Chr.")

    // German (Austria): "," decimal, "." thousands, "." date, ":" time, "dd.mm.yyyy", "hh:nn", "hh:nn:ss",
    // "€".
    static FormatSettings germanAustria();
    // The runtime's invariant settings (English names, "." decimal, "/" date, "MM/dd/yyyy").
    static FormatSettings invariant();
};

// The process-wide settings used by every routine without an explicit settings argument.
FormatSettings &formatSettings();

} // namespace mv
