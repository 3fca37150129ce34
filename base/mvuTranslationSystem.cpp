/*
 * Keeps the virtual folder of translated HTML pages in step with two settings, an on/off switch
 * and a language, and owns the single module-wide manager between start and finish.
 */
#include "base/mvuTranslationSystem.h"

namespace mv {

namespace {
TmvTranslationManager *gTranslationManager = nullptr;
} // namespace

TmvTranslationManager::TmvTranslationManager(QObject *AOwner) : QObject(AOwner) {}

void TmvTranslationManager::SetTranslationsActive(bool Value)
{
    if (Value == FTranslationsActive)
        return;
    FTranslationsActive = Value;
    UpdateVirtualPath();
}

void TmvTranslationManager::SetActiveLanguage(const QString &Value)
{
    if (Value == FActiveLanguage)
        return;
    FActiveLanguage = Value;
    UpdateVirtualPath();
}

// Both settings must hold: active with language "de" gives "\trn\de", and losing either one
// empties the path again.
void TmvTranslationManager::UpdateVirtualPath()
{
    if (FTranslationsActive && !FActiveLanguage.isEmpty())
        FVirtualHtmlPath = QStringLiteral("\\trn\\") + FActiveLanguage;
    else
        FVirtualHtmlPath.clear();
}

TmvTranslationManager *TranslationManager()
{
    return gTranslationManager;
}

void startTranslationSystem()
{
    gTranslationManager = new TmvTranslationManager(nullptr);
}

void finishTranslationSystem()
{
    delete gTranslationManager;
    // Without this, TranslationManager() would go on handing out the deleted object.
    gTranslationManager = nullptr;
}

} // namespace mv
