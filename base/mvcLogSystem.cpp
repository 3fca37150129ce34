/*
 * Collects log lines in a StringList whose change hook is passed on as OnLogChanged. Most text
 * goes through addLine, which puts the indentation and an optional time before it, while
 * appendText can extend the last line instead. The indentation is state that applies to lines
 * added later, not to those already there.
 */
#include "base/mvcLogSystem.h"

#include "base/mvuAppEnvironment.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <algorithm>

namespace mv {

namespace {

const int lineWidth = 89;

QString timeStamp()
{
    // In this format "nn" stands for minutes, because "mm" is the month.
    return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), Now());
}

} // namespace

TmvLOG::TmvLOG(QObject *AOwner) : QObject(AOwner)
{
    FLogs.onChange = [this] {
        if (OnLogChanged)
            OnLogChanged(this);
    };
}

TmvLOG::~TmvLOG()
{
    // The hook captures this, so it is cut before the members are destroyed.
    FLogs.onChange = nullptr;
}

QString TmvLOG::LogText() const
{
    return FLogs.text();
}

void TmvLOG::SetIndentWidth(int Value)
{
    // Surplus decrements are not remembered: from 2, two decrements end at 0 and one increment
    // gives 2 again.
    FIndentWidth = std::max(Value, 0);
}

QString TmvLOG::indented(const QString &AText) const
{
    return QString(FIndentWidth, QLatin1Char(' ')) + FIndent + AText;
}

void TmvLOG::addLine(const QString &AText, bool WithTime)
{
    QString line = indented(AText);
    // The time goes before the indentation, so stamps line up whatever the depth.
    if (WithTime)
        line = timeStamp() + QStringLiteral("  ") + line;
    FLogs.add(line);
}

void TmvLOG::Log(const QString &AText, const FormatArgs &Params, bool WithTime)
{
    QString text;
    // A bad format must not break the caller's work, so the error text takes the line's place.
    try {
        text = Format(AText, Params);
    } catch (const Exception &e) {
        text = QStringLiteral("Exception: ") + e.message();
    }
    addLine(text, WithTime);
}

void TmvLOG::Log(const Exception *E)
{
    if (!E)
        return;
    addLine(Format(QStringLiteral("Exception: %s  -  %s"), {E->className(), E->message()}), false);
}

void TmvLOG::appendText(const QString &AText, bool NewLine)
{
    if (!NewLine && !FLogs.isEmpty()) {
        const int last = FLogs.count() - 1;
        // Replaces the last line whole. After LogCR that line is empty, so the result starts with
        // the blank.
        FLogs.setString(last, FLogs[last] + QLatin1Char(' ') + AText);
    } else {
        addLine(AText, false);
    }
}

void TmvLOG::Log2(const QString &AText, const FormatArgs &Params, bool NewLine)
{
    QString text;
    try {
        text = Format(AText, Params);
    } catch (const Exception &e) {
        // Starts a new line even without NewLine, so the error is not glued to earlier text.
        addLine(QStringLiteral("LogException: ") + e.message(), false);
        return;
    }
    appendText(text, NewLine);
}

void TmvLOG::LogLine()
{
    // Added directly, so the rule keeps its width at any indentation.
    FLogs.add(QString(lineWidth, QLatin1Char('-')));
}

void TmvLOG::LogCR()
{
    FLogs.add(QString());
}

void TmvLOG::CreateLogHeader(const QString &AName)
{
    LogLine();
    addLine(AName, false);
    addLine(timeStamp(), false);
    addLine(QStringLiteral("Benutzername: ") + FApplicationUserName, false);
    addLine(QStringLiteral("Computername: ") + GetComputerNameText(), false);
    addLine(QStringLiteral("Windows Anmeldung: ") + GetUserNameText(), false);
    LogLine();
}

void TmvLOG::CreateLogFooter(const QString &AName)
{
    LogLine();
    addLine(AName, true);
    LogLine();
}

void TmvLOG::IncrementIndent()
{
    SetIndentWidth(FIndentWidth + 2);
}

void TmvLOG::DecrementIndent()
{
    SetIndentWidth(FIndentWidth - 2);
}

void TmvLOG::SaveLogToFile(const QString &AFileName) const
{
    FLogs.saveToFile(AFileName);
}

void TmvLOG::SaveLogToStream(Stream &AStream) const
{
    AStream.writeBytes(LogText().toUtf8());
}

bool TmvLOG::SaveLog(const std::shared_ptr<ImvLogSaveProvider> &AProvider,
                     const std::vector<Variant> &AParams)
{
    return AProvider ? AProvider->SaveLog(*this, AParams) : false;
}

void TmvLOG::Clear()
{
    // Only the lines go; the indentation and the user name stay for the next entries.
    FLogs.clear();
}

void TmvLOG::ClearLog()
{
    FLogs.clear();
}

QString TmvLOG::ToString() const
{
    return LogText();
}

} // namespace mv
