#pragma once
// Small integer helpers.
#include <QString>

namespace mv {

int IntMin(int A, int B);
int IntMax(int A, int B);
// "0" is put in front of the trimmed text, which is then read as a 32-bit integer; 0 when that fails.
// So an empty text, a sign ("-5") or a "$" prefix give 0, while "x10" reads as the hex "0x10" = 16.
int StrToIntOrZero(const QString &Text);

} // namespace mv
