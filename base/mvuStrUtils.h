#pragma once
// The library's text toolbox: tokens, replacing, splitting into string lists, joining terms, filling,
// wildcard and umlaut-aware matching, proper-casing of names, hexadecimal texts, a few path routines and
// the program's module paths.
//
// Positions are 1-based. Case-insensitive forms fold one UTF-16 unit to one, so positions found in the
// folded text are positions in the original ("ß" stays "ß").
#include "platform/rtl/StringList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace mv {

// ---- Module state -------------------------------------------------------------------------------------

// Paths of the running program, worked out when the module starts (before any QCoreApplication).
const QString &ModuleFileName();    // full path of the executable
const QString &ModuleFolder();      // its folder, ending in "/"; the program folder of every other module
const QString &ModuleBaseName();    // file name without extension
const QString &ModuleExtension();   // the extension with its point, empty when there is none
const QString &UserProfileFolder(); // the user's home folder (HOME)

enum class TmvTempType { File, Folder };

struct TmvTempData {
    QString APath;
    TmvTempType AType = TmvTempType::File;
};

// Temporary files and folders deleted when the module ends. Empty unless a caller adds to it;
// null before the module has started and after it has ended.
std::vector<TmvTempData> *TempItems();
// Deletes every entry (files, and folders with DeleteFolderTree) and empties the list.
void DeleteTempItems();

void startStrUtils();
void finishStrUtils();

// ---- Tokens and parts of a text ---------------------------------------------------------------------

// The character at 1-based Index; a null character outside the text.
QChar CharAt(const QString &Text, int Index);
// A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
QString NewGUIDString();

// Cuts the part before the first Separator off Text and returns it; Text keeps what follows the
// separator. Without a separator (or with an empty one) returns all of Text and leaves it empty.
// IgnoreCase compares ASCII letters without case.
QString ExtractToken(QString &Text, const QString &Separator, bool IgnoreCase = false);
// CutToken is kept for the library's users; nothing in this program calls it.
QString CutToken(QString &Text, const QString &Separator, bool IgnoreCase = false);
QString TakeToken(QString &Text, const QString &Separator, bool IgnoreCase = false);
// ExtractToken on Windows-1252 bytes; IgnoreCase compares every letter without case.
QByteArray ExtractTokenAnsi(QByteArray &Text, const QByteArray &Separator, bool IgnoreCase = false);
// The part before the first Separator, all of Text when there is none.
QString TextBefore(const QString &Text, const QString &Separator, bool IgnoreCase = false);
// The part before the first "="; empty when the text has no "=".
QString ExtractNamePart(const QString &Text);
// Windows-1252 bytes; characters it cannot hold become "?".
QByteArray ToAnsiString(const QString &Text);

// ---- Replacing ----------------------------------------------------------------------------------------

// Replaces every Old by New from StartPos on (the part before StartPos stays), left to right; replaced
// text is not searched again, and an empty Old replaces nothing. Without CaseSensitive the search folds
// both sides to upper case while the output keeps the characters of Text.
QString ReplaceAllFrom(bool CaseSensitive, const QString &Text, const QString &Old, const QString &New,
                       int StartPos = 1);
QString ReplaceAllStr(const QString &Text, const QString &Old, const QString &New, int StartPos = 1);
QString ReplaceAllText(const QString &Text, const QString &Old, const QString &New, int StartPos = 1);

struct TPattern {
    QString Old; // as searched (lower-cased unless case-sensitive)
    QString New;
    int32_t LengthOld = 0;
    int32_t LengthNew = 0;
    int32_t Diff = 0; // LengthNew - LengthOld
};

struct TFoundPos {
    int32_t Position = 0;   // 1-based
    int32_t PatternNum = 0; // index into the patterns
};

// Several replacements in one left-to-right pass: at each position the first pattern in array order that
// matches wins and the scan goes on behind it. Pairs with an empty old text or old == new are ignored;
// arrays of different length leave the text unchanged.
QString MultiStringReplace(const QString &Text, const QStringList &OldPatterns,
                           const QStringList &NewPatterns, bool CaseSensitive);
// Doubled backslashes after the first two characters (a UNC start stays) collapse: three passes, so runs
// of up to eight become one (nine become two).
QString CollapseDoubleBackslashes(const QString &Path);
// German umlauts and "ß" spelled out ("ä" -> "ae"), then blanks and punctuation removed: a caption as a name.
QString TransliterateToName(const QString &Caption);

// ---- Splitting and name=value texts -------------------------------------------------------------------

// Fills List from Text. A CR LF delimiter sets the list's Text; otherwise the list is cleared and split
// at Delimiter (one character; a longer one never matches) honouring the list's QuoteChar and
// StrictDelimiter: without strict delimiters, control characters and blanks also end an item and are
// skipped around items. A delimiter at the very end adds one empty item.
void SplitToStrings(StringList &List, const QString &Text, const QString &Delimiter);
// As the list's DelimitedText setter without strict delimiters, except that an item in single quotes keeps
// its quotes (when the list's quote character is another one).
void SplitKeepingQuotes(StringList &List, const QString &Text);
// The 1-based position of the character after the one at Position: a surrogate pair and any non-spacing
// marks that follow count as one character.
int NextCharPosition(const QString &Text, int Position);
// The value of the first item "Name=value" (name without case) in Text split at Delimiter with strict
// delimiters; empty when absent.
QString GetDelimitedValue(const QString &Text, const QString &Name, const QString &Delimiter);
// Text split at ";" with strict delimiters: the name of the first item whose value (after the first "=",
// or the whole item without "=") equals Value without case; empty when none.
QString NameOfValue(const QString &Text, const QString &Value);
// The names (before the first "=", empty without "=") of the lines of Text, joined with Separator.
QString JoinNames(const QString &Text, const QString &Separator);
// The values (after the first "=", the whole line without "=") of the lines of Text, joined with Separator.
QString JoinValues(const QString &Text, const QString &Separator);
// Renames the names of the name=value lines of Text by the name=new-name lines of Map. Unmapped lines
// keep their name unless DropUnmapped. Every result line ends with CR LF; a line without "=" comes back
// as "name=".
QString MapNames(const QString &Text, const QString &Map, bool DropUnmapped);

// ---- Joining ------------------------------------------------------------------------------------------

// "(" + Term + ")".
QString BracketTerm(const QString &Term);
// A + Spacer + Operator + Spacer + B when both are non-empty, else the non-empty one (or empty); with
// Bracket every non-empty term is put in parentheses first.
QString CombineTerms(const QString &A, const QString &B, const QString &Operator, bool Bracket,
                     const QString &Spacer = QStringLiteral(" "));
// The terms that are not blank (each taken as it is), joined with Spacer + Operator + Spacer; empty when
// none is left.
QString CombineTermArray(const QStringList &Terms, const QString &Operator, bool Bracket,
                         const QString &Spacer = QStringLiteral(" "));
QString JoinTerms(const QStringList &Terms, const QString &Operator, bool Bracket,
                  const QString &Spacer = QStringLiteral(" "));
// A + Separator + B when both are non-empty, else A + B; TrimParts trims both first.
QString ConcatNonEmpty(const QString &A, const QString &B, const QString &Separator, bool TrimParts);
// CR LF + Text unless Text is blank (then empty).
QString PrependLineBreak(const QString &Text);
// Trimmed Text + CR LF unless Text is blank (then empty).
QString TrimAppendLineBreak(const QString &Text);
// Kept for the library's users; nothing in this program calls them.
QString IIfStr(bool Condition, const QString &TrueText, const QString &FalseText);
double IIfFloat(bool Condition, double TrueValue, double FalseValue);

// ---- Escapes, hexadecimal, filling --------------------------------------------------------------------

// "\n" and "\N" become CR LF, "\\" one backslash; any other backslash stays as it is.
QString UnescapeText(const QString &Text);
// Two upper-case hexadecimal digits per byte.
QString AnsiBytesToHex(const QByteArray &AnsiText);
// Hexadecimal digits of either case, no prefix. Not validated: other characters give odd digit values
// rather than an error, and overflow wraps.
int64_t HexToInt64(const QString &Text);
// Cut to the first Width characters, or filled with Fill on the right up to Width.
QString PadRight(const QString &Text, int Width, QChar Fill = QLatin1Char(' '));
// Cut to the last Width characters, or filled with Fill on the left up to Width.
QString PadLeft(const QString &Text, int Width, QChar Fill = QLatin1Char(' '));

// ---- Matching -----------------------------------------------------------------------------------------

// "*" matches any run (also empty), "?" one character; without CaseSensitive ASCII letters ignore case.
// Once the text is used up, only an empty rest or a single "*" is left to match: ("a", "a**") fails.
bool MatchesWildcard(const QString &Text, const QString &Mask, bool CaseSensitive);
// Upper-cases "a".."z", "ä", "ö" and "ü"; every other character stays.
QChar UpCaseGermanChar(QChar C);
// -1, 0 or 1 by character code, both folded with UpCaseGermanChar unless CaseSensitive.
int CompareCharFolded(QChar A, QChar B, bool CaseSensitive);
// The first place in the null-terminated Text where the null-terminated Sub matches under
// CompareCharFolded; null when there is none or either is empty.
const QChar *StrPosFolded(const QChar *Text, const QChar *Sub, bool CaseSensitive);
// 1-based position of Sub in Text under CompareCharFolded; 0 when absent or either is empty.
int PosFolded(const QString &Sub, const QString &Text, bool CaseSensitive);

// ---- Proper case --------------------------------------------------------------------------------------

// Person and place names: every word starts upper-case and goes on lower-case, except the name particles
// ("von", "van", "der", "jun.", "LKH", ...), which take their fixed form (a particle at the very start
// keeps its capital). A letter of any script is a word character ("kovačević" is "Kovačević"), and so is
// a combining mark after a letter; digits, blanks and punctuation end a word. Case changes map one
// character to one, so the text keeps its length ("ß" stays "ß").
QString CapitalizeWords(const QString &Text);
// The letter conversions of CapitalizeWords: one UTF-16 unit to one, for every script.
QChar LowerCaseChar(QChar C);
QChar UpperCaseChar(QChar C);

// ---- Paths and folders --------------------------------------------------------------------------------

// Path with a leading "/" (unchanged when it has one).
QString IncludeLeadingPathDelimiter(const QString &Path);
// Creates the missing folders of Path level by level; true when the whole folder exists afterwards.
bool CreateFolderPath(const QString &Path);
// Replaces every %NAME% by the environment variable NAME (empty when unset) and "%%" by "%". A "%" without
// a closing one is copied with the rest of the text.
QString ExpandEnvironmentText(const QString &Text);
// Deletes Folder with everything in it. Symbolic links are removed, never followed; a link given as Folder
// is removed itself, a file is left alone. True when nothing is left at Folder.
bool DeleteFolderTree(const QString &Folder);

} // namespace mv
