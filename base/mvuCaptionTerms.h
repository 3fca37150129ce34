#pragma once
// Caption terms: words in captions replaced by other words.
// The list is empty unless a caller fills it, so captions pass unchanged.
#include "platform/rtl/StringList.h"

#include <QString>

namespace mv {

// The object of a caption-term entry; the entry's string is the term.
struct CaptionTerm {
    int Kind = 0; // 0: anywhere, 1: whole word only
    QString Replacement;
};

// The term list, in the order the terms are applied; null before the module has started and after it
// has ended. Entries without a CaptionTerm object are skipped.
StringList *CaptionTerms();

// For each term in list order, its first place in Caption (umlaut-aware, without case) is replaced by the
// term's replacement; a whole-word term only when no letter (A-Z, a-z, ÄÖÜßäöü) touches it on either side.
// Each term works on the result of the ones before.
QString TranslateCaption(const QString &Caption);

void startCaptionTerms();
void finishCaptionTerms();

} // namespace mv
