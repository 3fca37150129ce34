#pragma once
// "ANSI" and "the system code page" of the system mean Windows-1252, whatever the machine uses.
// Characters that Windows-1252 cannot hold become "?".
#include <QByteArray>
#include <QString>

namespace mv {

QByteArray toAnsi(const QString &text);    // UTF-16 -> Windows-1252
QString fromAnsi(const QByteArray &bytes); // Windows-1252 -> UTF-16 (0x81, 0x8D, 0x8F, 0x90, 0x9D map to
                                           // U+0081.. as Windows does)
char toAnsiChar(QChar c);                  // one character, '?' when unmapped
QChar fromAnsiChar(unsigned char b);
bool isAnsiRepresentable(QChar c);
// The text reduced to characters that Windows-1252 holds, the way the platform's best-fit conversion does
// it, so that toAnsi() writes no "?" of its own: characters Windows-1252 holds stay (ä, ß, é, €); a letter
// with a diacritic becomes the nearest letter it holds (ǖ -> ü, č -> c, ő -> o), a letter with a stroke its
// base letter (Ł -> L, đ -> d), a compatibility form its plain form (ﬁ -> fi, fullwidth Ａ -> A); a
// character without a fit (an emoji, a CJK ideograph, a lone combining mark) is dropped. The text is
// composed (NFC) first, so decomposed input keeps its letters.
QString bestFitAnsi(const QString &text);

// The text's UTF-16 units as little-endian bytes whatever the machine's byte order: the runtime's byte form
// of a Unicode string (byte columns and hashes built from text).
QByteArray toUtf16LE(const QString &text);

} // namespace mv
