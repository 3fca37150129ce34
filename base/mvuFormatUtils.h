#pragma once
// Value formats: the forgiving reader for the dates, times and numbers that users type into data-entry
// fields ("5.3.18", "5. März 2018", "heute", "kw12", "EndOfMonth(15.2.2018)", "+3", "1.234,5", "=2*3"),
// and the writers that show a value by its display format (TFormatType).
// The parsers answer 0 (invalid), 1 (parsed) or 2 (empty) and leave Value 0 unless they answer 1.
// "Today" and "now" come from the program's clock.
#include "base/mvhFormatUtils.h"
#include "base/mvhNCEUtils.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <cstdint>

namespace mv {

// An entry of the month and weekday name table (German, Austrian and English month names; German
// weekdays, which have Month 0 and set nothing).
struct TmvDayMonthRecord {
    int32_t Day = 0;
    int32_t Month = 0;
};

// The words that the short and long Boolean formats show as yes (each in brackets). Not the list of
// NCEVToBoolean.
inline constexpr char16_t FormatBooleanWords[] = u"[J][JA][Y][YES][X][1][-1][T][TRUE][W][WAHR][E][EIN]";
// Shown by FormatNCEValue for a kind it does not know.
inline constexpr char16_t UnknownTypeText[] = u"(unbekannter Typ)";

// Reads a date and/or time: numeric ("5.3.18", "5.3.2018 12:30"), compact ("050318"), with month names,
// calendar weeks ("kw12", "kw012018"), the keywords StartOfYear, EndOfYear, StartOfMonth, EndOfMonth,
// StartOfWeek, EndOfWeek, StartOfQuarter, EndOfQuarter (optionally of a date in parentheses), heute, DATE,
// jetzt and NOW, and days from today ("+3", "-1"). Two-digit years below this year's last two digits + 10
// are 20xx, the others 19xx; hours above 23 carry into days ("30:00" is 1.25).
// AmericanOrder reads the first two numbers as month and day and adds half a day when the text ends in
// "PM"; a month name sets the month in either order (so "May 5, 2018" reads as 5 May).
// Value is the date when a date was read, plus the time when a ":" was read; "12:30" is a time alone and
// "5.3.2018 12" a date alone. A number too large for a date or time part makes the text invalid, and so
// does a date or time that does not exist ("31.02.2020 12:00", "12:99"). Stored text that must be accepted
// as it is reads with AcceptInvalidTime: there a time with minutes or seconds beyond 59 counts 0 and a
// date that does not exist beside a time leaves the time alone.
// Raises EConvertError for a calendar week that its year does not have ("kw99").
int ParseDateTimeText(const QString &Text, TDateTime &Value, bool AmericanOrder,
                      bool AcceptInvalidTime = false);
// What a date text named: a date (Date), a time of day (Time), or both.
struct TDateTimeTextParts {
    bool Date = false;
    bool Time = false;
};
// A date or time typed into a control: ParseDateTimeText without the American order, and the text must be
// read whole: what the reader would pass over (a word after the date as in "1.1.2020 abc", a time written
// without ":" as in "5.3.2018 12.30", an unknown word) makes it invalid. With TimeOfDay an hour above 23
// is invalid too ("24:00"), and a time of day may end in "Uhr", as it is written in German ("12:30 Uhr",
// "8 Uhr" is 8:00); without it hours carry into days ("30:00" is 1.25). Parts, when given, tells what the
// text named (with the answer 1).
int ParseDateTimeInput(const QString &Text, TDateTime &Value, bool TimeOfDay,
                       TDateTimeTextParts *Parts = nullptr);
// ParseDateTimeText of stored text (AcceptInvalidTime) without the American order; 0 unless it answers 1.
TDateTime StrToDateTimeTolerant(const QString &Text);

// Reads a number in German form: "." is the thousands separator and is dropped ("1.5" is 15), "," the
// decimal separator, and anything after the number is cut off ("12,5 kg" is 12.5). A text that begins with
// "-", "," or "." followed by no digit is refused ("-,5"). A text beginning with "=" is an expression for the
// global evaluator, its number literals converted by GermanNumbersToExpression; an expression the evaluator
// does not accept ("=2*", "=(1") is invalid (0), and exceptions it raises while computing reach the
// caller. Without an evaluator such a text is invalid (0). What a user types into a control is checked
// whole by the control before it comes here.
int ParseFloatText(const QString &Text, double &Value);
// As ParseFloatText for a 64-bit integer: a "," makes the text invalid, and so does a number beyond 64 bits.
int ParseInt64Text(const QString &Text, int64_t &Value);
// ParseFloatText; 0 unless it answers 1.
double StrToFloatTolerant(const QString &Text);

// A formula typed into a number field, with its number literals made the evaluator's: outside the
// parentheses of a function call a literal is read the German way ("." before three digits groups
// thousands, another "." or a "," before a digit is the decimal point), so 1.000,5*2 becomes 1000.5*2 and
// 12*3.5 stays 12*3.5; inside a call the commas separate the arguments and the literals are left as they
// are (POWER(2,3), ROUND(2.567,1)). String, date and hexadecimal literals and names pass unchanged.
QString GermanNumbersToExpression(const QString &Text);

// A tagged value as text by its kind: vtInt by the number formatter with 2 decimals, vtDouble by the number
// formatter with Decimals (fmtHugeTime: the date formatter), vtString by the text formatter, vtBool
// "True"/"False", vtDateTime by the date formatter (empty for 0), Null empty, any other kind
// UnknownTypeText.
QString FormatNCEValue(const QString &FormatText, TFormatType FormatType, const TNCEValue &Value,
                       bool EditMode, int Decimals);
// The Variant as text (Null: empty). Outside edit mode: fmtUpperCase/fmtLowerCase change the case of every
// letter, one character for one (AnsiUpperCase/AnsiLowerCase), fmtTextShortBool gives "J"/"N" and
// fmtTextLongBool "Ja"/"Nein" by FormatBooleanWords, fmtUserDefined puts the text into FormatText's "%s"
// (a broken FormatText raises EConvertError); others give the text.
QString FormatTextValue(const QString &FormatText, TFormatType FormatType, const Variant &V, bool EditMode);
// The value as a double, by format type: fmtNumber "%.0n", fmtFormattedNumber and fmtCurrency with Decimals
// ("%.<Decimals>n"), fmtScience "%e", fmtUserDefined FormatFloat(FormatText), fmtInteger a rounded 64-bit
// integer, fmtHex a rounded 32-bit integer in hex without leading zeros (decimal in edit mode). Other format
// types, and any value that does not convert (Null, a text that is no number, too large), give "".
QString FormatNumberValue(const QString &FormatText, TFormatType FormatType, const Variant &V, bool EditMode,
                          int Decimals);
// Empty for Empty, Null and dates not above 0. fmtShortDate "dd.mm.yyyy", fmtMediumDate "dd. mmm yyyy",
// fmtLongDate, fmtShortTime, fmtLongTime the settings' formats, fmtDateTime "c", fmtHugeTime DaysToHoursText,
// fmtUserDefined FormatText, others the short date format; in edit mode the three date formats give
// "dd.mm.yyyy". A value that is no date gives "#Fehler#".
QString FormatDateValue(const QString &FormatText, TFormatType FormatType, const Variant &V, bool EditMode);

// Module start-up and end: build and free the name table.
void startFormatUtils();
void finishFormatUtils();

} // namespace mv
