/*
 * Rewrites captions by running them through an editable list of replacement terms that exists
 * between a start and a finish call. Outside that span captions come back as they went in.
 */
#include "base/mvuCaptionTerms.h"

#include "base/mvuStrUtils.h"

#include <memory>

namespace mv {

namespace {

std::unique_ptr<StringList> g_terms;

// Digits, underscores and letters outside this set count as word boundaries, so a whole-word term
// still matches directly before a digit.
bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == 0x00C4 || u == 0x00D6 || u == 0x00DC ||
           u == 0x00DF || u == 0x00E4 || u == 0x00F6 || u == 0x00FC;
}

} // namespace

StringList *CaptionTerms()
{
    return g_terms.get();
}

QString TranslateCaption(const QString &Caption)
{
    if (!g_terms)
        return Caption;
    QString result = Caption;
    for (int i = 0; i < g_terms->count(); ++i) {
        const auto term = g_terms->objectAs<CaptionTerm>(i);
        const QString &text = g_terms->strings(i);
        if (!term)
            continue;
        const int pos = PosFolded(text, result, false);
        if (pos == 0)
            continue;
        // PosFolded counts from 1 while QString indexes from 0, so pos 5 becomes start 4.
        const qsizetype start = pos - 1;
        const qsizetype end = start + text.size();
        if (term->Kind == 1) {
            if (start > 0 && isWordChar(result.at(start - 1)))
                continue;
            if (end < result.size() && isWordChar(result.at(end)))
                continue;
        }
        result.replace(start, text.size(), term->Replacement);
    }
    return result;
}

void startCaptionTerms()
{
    g_terms = std::make_unique<StringList>();
}

void finishCaptionTerms()
{
    g_terms.reset();
}

} // namespace mv
