#pragma once
// What the source files of the typed edit share; not part of the unit's interface.
#include "controls/cNCEdit.h"

#include <QString>

namespace mv {
namespace ncedit_detail {

// The word list of auto-replace; made by the module start-up, handed out by AutoReplaceList.
extern StringList *g_autoReplace;
extern const QString UnencodableText;

TNCEValue nullValue();
void beep();
QString unencodableCharacters(const QString &Text);
QString characterList(const QString &Characters);
// A number typed by the user, read whole: an optional "-", digits with the thousands separator only between
// groups of three ("1.500", not "1.5"), and with Decimals a decimal separator with digits after it. The
// shared number reader cuts such text ("12a" is 12); typed text must not be cut.
bool isWholeNumberText(const QString &Text, bool Decimals);

} // namespace ncedit_detail
} // namespace mv
