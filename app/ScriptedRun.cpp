#include "app/ScriptedRun.h"

#include "base/mvuAppEnvironment.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace mv {

namespace {

TScriptedRunOutcome GOutcome = TScriptedRunOutcome::Cancelled;
QString GText;

// One line: line breaks and the writer's list marks become "; " between the parts.
QString oneLine(const QString &AText)
{
    QStringList parts;
    for (QString part : AText.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.startsWith(QLatin1String("- ")))
            part = part.mid(2).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

bool IsScriptedRun()
{
    return HasCommandLineParam(QStringLiteral("v")) ||
           GetCommandLineParam(QStringLiteral("nodb")) == QLatin1String("1") ||
           GetCommandLineParam(QStringLiteral("rc")) == QLatin1String("1") ||
           HasCommandLineParam(QStringLiteral("rf"));
}

void NoteLetterDelivered()
{
    GOutcome = TScriptedRunOutcome::Delivered;
    GText.clear();
}

void NoteLetterRefused(const QString &AReasons)
{
    GOutcome = TScriptedRunOutcome::Refused;
    GText = AReasons;
}

void NoteRunFailed(const QString &AText)
{
    GOutcome = TScriptedRunOutcome::Failed;
    GText = AText;
}

QString ScriptedRunLine()
{
    switch (GOutcome) {
    case TScriptedRunOutcome::Delivered:
        return QString();
    case TScriptedRunOutcome::Cancelled:
        return QStringLiteral("Abgebrochen: es wurde kein Dokument bereitgestellt.");
    case TScriptedRunOutcome::Refused:
        return QStringLiteral("Das Dokument wurde nicht bereitgestellt: ") + oneLine(GText);
    case TScriptedRunOutcome::Failed:
        return QStringLiteral("Fehler: ") + oneLine(GText);
    }
    return QString();
}

int FinishScriptedRun(int AExitCode)
{
    int result = AExitCode;
    if (IsScriptedRun()) {
        result = int(GOutcome);
        const QString line = ScriptedRunLine();
        if (!line.isEmpty()) {
            const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        }
    }
    ResetScriptedRun();
    return result;
}

void ResetScriptedRun()
{
    GOutcome = TScriptedRunOutcome::Cancelled;
    GText.clear();
}

} // namespace mv
