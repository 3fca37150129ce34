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

} // namespace ncedit_detail
} // namespace mv
