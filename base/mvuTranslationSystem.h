#pragma once
// The translation manager: whether language-specific copies of HTML pages are used, in which language,
// and the virtual folder that holds them ("\trn\" + language). The HTML file provider asks the module-wide
// TranslationManager() for that folder.
#include "base/mviDataSet.h"

#include <QObject>
#include <QString>
#include <memory>

namespace mv {

class TmvTranslationManager : public QObject {
public:
    // No connection, translations off, no language, empty path.
    explicit TmvTranslationManager(QObject *AOwner = nullptr);

    // Held for the application; this module does not use it.
    const std::shared_ptr<ImvDBConnection> &Connection() const { return FConnection; }
    void SetConnection(const std::shared_ptr<ImvDBConnection> &Value) { FConnection = Value; }

    // Setting a value other than the current one recomputes the path.
    bool TranslationsActive() const { return FTranslationsActive; }
    void SetTranslationsActive(bool Value);
    const QString &ActiveLanguage() const { return FActiveLanguage; }
    void SetActiveLanguage(const QString &Value);

    // "\trn\<language>" while translations are on and a language is set, else empty. Backslashes, as
    // inside containers; callers turn it into a disk path themselves.
    const QString &HtmlVirtualPath() const { return FVirtualHtmlPath; }

private:
    void UpdateVirtualPath();

    std::shared_ptr<ImvDBConnection> FConnection;
    bool FTranslationsActive = false;
    QString FActiveLanguage;
    QString FVirtualHtmlPath;
};

// The module-wide manager (no owner); null before the module has started and after it has ended.
TmvTranslationManager *TranslationManager();

void startTranslationSystem();
void finishTranslationSystem();

} // namespace mv
