#pragma once
// TmvLOG, a protocol collected as lines of text in memory: indentation, optional time stamps, a standard
// header and footer, saving to a file, a stream or a save provider (the connection writes it into the
// database's log table).
#include "platform/rtl/Event.h"
#include "platform/rtl/Interface.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QObject>
#include <QString>
#include <concepts>
#include <memory>
#include <vector>

namespace mv {

class Exception;
class TmvLOG;

// Saves a whole log somewhere; the meaning of AParams is the provider's.
class ImvLogSaveProvider : public virtual IInterface {
public:
    virtual bool SaveLog(TmvLOG &ALog, const std::vector<Variant> &AParams) = 0;
};

class TmvLOG : public QObject {
public:
    // Empty, with indent width 0 and an empty indent.
    explicit TmvLOG(QObject *AOwner = nullptr);
    ~TmvLOG() override;

    // The lines. Changing them directly also fires OnLogChanged.
    StringList &LogList() { return FLogs; }
    const StringList &LogList() const { return FLogs; }
    // All lines as one text, each followed by CR LF.
    QString LogText() const;

    const QString &ApplicationUserName() const { return FApplicationUserName; }
    void SetApplicationUserName(const QString &Value) { FApplicationUserName = Value; }
    // Put before every new line, after IndentWidth blanks.
    const QString &Indent() const { return FIndent; }
    void SetIndent(const QString &Value) { FIndent = Value; }
    int IndentWidth() const { return FIndentWidth; }
    // Below 0 counts as 0.
    void SetIndentWidth(int Value);

    // Fired once after every change of the lines.
    MethodRef<void(QObject *Sender)> OnLogChanged;

    // The Boolean flags of Log and Log2 are templates so that a braced argument list ({"x"}, {3}) always
    // selects the format form instead of being narrowed to the flag.

    // Adds IndentWidth blanks + Indent + AText; WithTime puts "dd.mm.yyyy hh:nn:ss" and two blanks before.
    void Log(const QString &AText) { addLine(AText, false); }
    template <std::same_as<bool> B> void Log(const QString &AText, B WithTime) { addLine(AText, WithTime); }
    // Formats AText with Params first; a format error logs "Exception: " + its message instead.
    void Log(const QString &AText, const FormatArgs &Params, bool WithTime = false);
    // "Exception: <class name>  -  <message>", without time; null does nothing.
    void Log(const Exception *E);
    // Without NewLine on a non-empty log, appends a blank and AText to the last line (no indentation);
    // otherwise adds a line like Log without time.
    void Log2(const QString &AText) { appendText(AText, false); }
    template <std::same_as<bool> B> void Log2(const QString &AText, B NewLine) { appendText(AText, NewLine); }
    // Formats AText with Params first; a format error adds "LogException: " + its message as a new line.
    void Log2(const QString &AText, const FormatArgs &Params, bool NewLine = false);
    // A line of 89 "-".
    void LogLine();
    // An empty line.
    void LogCR();

    // A line of 89 "-", AName, the time stamp, "Benutzername: " + ApplicationUserName, "Computername: " +
    // the computer's name, "Windows Anmeldung: " + the login name of the user, a line of 89 "-".
    void CreateLogHeader(const QString &AName);
    // A line of 89 "-", AName with time stamp, a line of 89 "-".
    void CreateLogFooter(const QString &AName);

    // IndentWidth plus or minus 2, not below 0.
    void IncrementIndent();
    void DecrementIndent();

    // The lines as UTF-8 text. The file form raises EFCreateError when the file cannot be written, the
    // stream form EWriteError.
    void SaveLogToFile(const QString &AFileName) const;
    void SaveLogToStream(Stream &AStream) const;
    // Hands this log to the provider; its answer, false without one.
    bool SaveLog(const std::shared_ptr<ImvLogSaveProvider> &AProvider, const std::vector<Variant> &AParams);

    void Clear();
    void ClearLog();
    // LogText.
    QString ToString() const;

private:
    void addLine(const QString &AText, bool WithTime);
    void appendText(const QString &AText, bool NewLine);
    QString indented(const QString &AText) const;

    StringList FLogs;
    QString FApplicationUserName;
    QString FIndent;
    int FIndentWidth = 0;
};

} // namespace mv
