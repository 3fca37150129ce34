#pragma once
// Constants of the password scrambler: its two character tables, the marker for an empty password, and
// the two values that are settings of the installation rather than part of the program:
//
//   file     scrambler.ini in the per-user data folder (GetUserDataFolder(), under the roaming
//            application-data folder; QUARLEN_APPDATA moves it)
//   [Scrambler]
//   DefaultKey=...        the key used when a caller's key is empty or blank
//   PasswordFallback=...  what DecodePassword gives for an empty unscrambled text
//
// Without the file or a key the built-in defaults apply, so values stored by earlier installations stay
// readable. A blank DefaultKey counts as missing (the scrambler needs a key). The values are secrets:
// they are never logged.
#include <QString>
#include <QStringView>

namespace mv {

// Table A, 101 distinct Latin-1 characters (letters with the German umlauts and "ß", digits, the blank
// and the ASCII punctuation except the grave accent), in the scrambler's own order.
QStringView ScramblerTableA();
// Table A followed by "§" and "°" (103 characters).
QStringView ScramblerTableB();
// Stands for the empty password inside a scrambled value.
inline constexpr QStringView EmptyPasswordMarker = u"uos JZX vaok";

// The settings as loaded at start-up (or by loadScramblerSettings).
QString ScramblerDefaultKey();
QString PasswordFallback();

// The settings file named above; empty when the per-user data folder is unknown.
QString scramblerSettingsFileName();
// Reads both settings from the file (defaults for what is missing; defaults as well, with a warning that
// names only the file, when the file cannot be read).
void loadScramblerSettings(const QString &fileName);

void startSysConsts();  // loads the settings from scramblerSettingsFileName()
void finishSysConsts(); // forgets them

} // namespace mv
