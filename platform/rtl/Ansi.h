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

} // namespace mv
