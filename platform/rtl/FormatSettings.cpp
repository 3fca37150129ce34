/*
 * Builds two complete sets of format settings, one German (Austria) and one culture-neutral, and
 * holds the set shared by the whole process. Both builders fill a fresh object and return it by
 * value, so a caller may change its copy freely. formatSettings() hands out a reference instead:
 * it starts from germanAustria(), and a change made through it is seen by later callers.
 */
#include "platform/rtl/FormatSettings.h"

namespace mv {

// All values are fixed here and none is asked of the system. With these settings 1234.5 as
// currency reads "€ 1.234,50".
FormatSettings FormatSettings::germanAustria()
{
    FormatSettings fs;
    fs.CurrencyString = QStringLiteral("€");
    fs.CurrencyFormat = 2; // "€ 1"
    fs.NegCurrFormat = 12; // "€ -1"
    fs.CurrencyDecimals = 2;
    fs.ThousandSeparator = QLatin1Char('.');
    fs.DecimalSeparator = QLatin1Char(',');
    fs.DateSeparator = QLatin1Char('.');
    fs.TimeSeparator = QLatin1Char(':');
    fs.ListSeparator = QLatin1Char(';');
    fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, d. mmmm yyyy");
    // In the runtime's patterns n stands for minutes, because m is taken by the month.
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.TimeAMString = QString(); // the German locale has none
    fs.TimePMString = QString();
    // Index 0 is January, so month m is at m - 1. A shorter list would still compile and leave the
    // last names empty.
    fs.ShortMonthNames = {QStringLiteral("Jän"), QStringLiteral("Feb"), QStringLiteral("Mär"),
                          QStringLiteral("Apr"), QStringLiteral("Mai"), QStringLiteral("Jun"),
                          QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                          QStringLiteral("Okt"), QStringLiteral("Nov"), QStringLiteral("Dez")};
    fs.LongMonthNames = {QStringLiteral("Jänner"),  QStringLiteral("Februar"),  QStringLiteral("März"),
                         QStringLiteral("April"),   QStringLiteral("Mai"),      QStringLiteral("Juni"),
                         QStringLiteral("Juli"),    QStringLiteral("August"),   QStringLiteral("September"),
                         QStringLiteral("Oktober"), QStringLiteral("November"), QStringLiteral("Dezember")};
    // Index 0 is Sunday. Qt's QDate::dayOfWeek() counts Monday as 1 and Sunday as 7, so its result
    // must be taken modulo 7 before use here.
    fs.ShortDayNames = {QStringLiteral("So"), QStringLiteral("Mo"), QStringLiteral("Di"),
                        QStringLiteral("Mi"), QStringLiteral("Do"), QStringLiteral("Fr"),
                        QStringLiteral("Sa")};
    fs.LongDayNames = {QStringLiteral("Sonntag"),  QStringLiteral("Montag"),     QStringLiteral("Dienstag"),
                       QStringLiteral("Mittwoch"), QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),
                       QStringLiteral("Samstag")};
    // By the runtime's rule the window starts 50 years before the current year: in 2024 that is
    // 1974, so 74 means 1974 and 73 means 2073.
    fs.TwoDigitYearCenturyWindow = 50;
    fs.EraName = QStringLiteral("n. Chr.");
    return fs;
}

FormatSettings FormatSettings::invariant()
{
    // The values Windows gives for LOCALE_INVARIANT, as TFormatSettings.Invariant reads them.
    FormatSettings fs;
    fs.CurrencyString = QString(QChar(0x00A4)); // "¤"
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 0;
    fs.CurrencyDecimals = 2;
    fs.ThousandSeparator = QLatin1Char(',');
    fs.DecimalSeparator = QLatin1Char('.');
    fs.DateSeparator = QLatin1Char('/');
    fs.TimeSeparator = QLatin1Char(':');
    fs.ListSeparator = QLatin1Char(',');
    fs.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, dd MMMM yyyy");
    // The runtime reads m right after an hour as minutes; in the date patterns above it stays the
    // month.
    fs.ShortTimeFormat = QStringLiteral("HH:mm");
    fs.LongTimeFormat = QStringLiteral("HH:mm:ss");
    fs.TimeAMString = QStringLiteral("AM");
    fs.TimePMString = QStringLiteral("PM");
    fs.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                          QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                          QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                          QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    fs.LongMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                         QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                         QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                         QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    fs.ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                        QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                        QStringLiteral("Sat")};
    fs.LongDayNames = {QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                       QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                       QStringLiteral("Saturday")};
    fs.TwoDigitYearCenturyWindow = 50;
    fs.EraName = QStringLiteral("A.D.");
    return fs;
}

FormatSettings &formatSettings()
{
    // Built on the first call, so it is ready even for code that runs during static
    // initialization. The language guards only that construction; threads that change the settings
    // later need their own locking.
    static FormatSettings settings = FormatSettings::germanAustria();
    return settings;
}

} // namespace mv
