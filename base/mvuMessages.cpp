#include "base/mvuMessages.h"

#include "base/mvuDebugLog.h"
#include "base/mvuStrUtils.h"
#include "platform/EventLog.h"

namespace mv {

const TmvMessageKindEvent MessageKindEvents[4] = {
    {EventLogError, 0xC0020064u},       // mkError
    {EventLogWarning, 0x80020065u},     // mkWarning
    {EventLogInformation, 0x40020066u}, // mkInformation
    {EventLogSuccess, 0x00020067u},     // mkSuccess
};

const QString MessageEventSource = QStringLiteral("morvane");

TmvMessageDialogProc MessageDialogHook;
TmvMessageDialogProcEx MessageDialogHookEx;
bool EventLogEnabled = false;

TmvMessageKind MessageKindOfDialogType(TmvMessageDialogType DialogType)
{
    switch (DialogType) {
    case mdtWarning:
        return mkWarning;
    case mdtError:
        return mkError;
    case mdtQuestion:
    case mdtInformation:
    case mdtShield:
        return mkInformation;
    default:
        return mkSuccess;
    }
}

QString MessageText(const QString &Text, const FormatArgs &Args)
{
    return Args.empty() ? Text : Format(Text, Args);
}

void WriteEventLogEntry(TmvMessageKind Kind, const QString &Caption, const QString &Text,
                        const FormatArgs &Args)
{
    if (!EventLogEnabled || Kind > mkSuccess)
        return;
    EventLogEntry entry;
    entry.source = MessageEventSource;
    entry.type = MessageKindEvents[Kind].EventType;
    entry.eventId = MessageKindEvents[Kind].EventID;
    entry.category = MessageEventCategory;
    entry.text = Caption + QLatin1String("\r\n") + MessageText(Text, Args);
    reportEvent(entry);
}

int ShowMessageDialog(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                      const FormatArgs &Args, TmvMessageDialogType DialogType,
                      TmvMessageButtons StandardButtons, const QStringList &CustomButtons, bool LogToEventLog)
{
    int result = 0;
    if (MessageDialogHook)
        result =
            MessageDialogHook(Kind, Caption, Text, Detail, Args, DialogType, StandardButtons, CustomButtons);
    if (LogToEventLog)
        WriteEventLogEntry(Kind, Caption, Text, Args);
    return result;
}

int ShowErrorMessage(const QString &Text)
{
    return ShowMessageDialog(mkError, QString(), Text, QString(), {}, mdtError, {mbtOK}, {}, false);
}

int ShowErrorMessageDetail(const QString &Text, const QString &Detail)
{
    return ShowMessageDialog(mkError, QString(), Text, Detail, {}, mdtError, {mbtOK}, {}, false);
}

namespace {

// Technical texts as they reach the program (matched ignoring case, the first that occurs wins) and what
// they mean for the user.
struct TechnicalReading {
    const char *technical;
    const char *german;
};
// Texts several technical readings share.
const char readOnlyDatabase[] = "Die Datenbank ist schreibgeschützt. Bitte geben Sie sich Schreibrechte auf "
                                "die Datenbankdatei und ihren Ordner, oder wenden Sie sich an Ihren "
                                "Administrator.";
const char databaseInUse[] = "Die Datenbank wird gerade von einem anderen Programm verwendet. Bitte "
                             "versuchen Sie es in einigen Sekunden noch einmal.";
const char diskFull[] = "Der Datenträger ist voll. Bitte schaffen Sie Platz und versuchen Sie es noch "
                        "einmal.";
const char accessDenied[] = "Das Betriebssystem hat den Zugriff verweigert. Bitte prüfen Sie die "
                            "Zugriffsrechte auf die Datei und ihren Ordner, oder wenden Sie sich an Ihren "
                            "Administrator.";
const TechnicalReading technicalReadings[] = {
    {"readonly database", readOnlyDatabase},
    {"read-only database", readOnlyDatabase},
    {"unable to open database file",
     "Die Datenbankdatei kann nicht geöffnet oder angelegt werden. Bitte prüfen Sie, ob ihr Ordner besteht "
     "und Sie darin lesen und schreiben dürfen, oder wenden Sie sich an Ihren Administrator."},
    {"database is locked", databaseInUse},
    {"database table is locked", databaseInUse},
    {"not a database", "Die Datei ist keine Datenbank des Rückmeldesystems oder beschädigt. Bitte stellen "
                       "Sie die Datei aus einer Sicherung wieder her, oder wenden Sie sich an Ihren "
                       "Administrator."},
    {"disk image is malformed", "Die Datenbankdatei ist beschädigt. Bitte stellen Sie die Datei aus einer "
                                "Sicherung wieder her, oder wenden Sie sich an Ihren Administrator."},
    {"database or disk is full", diskFull},
    {"no space left on device", diskFull},
    {"disk i/o error", "Beim Lesen oder Schreiben des Datenträgers ist ein Fehler aufgetreten. Bitte prüfen "
                       "Sie den Datenträger, oder wenden Sie sich an Ihren Administrator."},
    {"not a zip archive", "Die Datei ist kein Word-Dokument (DOCX). Bitte speichern Sie die Vorlage in Word "
                          "oder LibreOffice im Format DOCX, oder wählen Sie eine andere Vorlage."},
    {"zip archive inconsistent", "Die Datei ist kein vollständiges Word-Dokument (DOCX). Bitte speichern Sie "
                                 "die Vorlage erneut im Format DOCX, oder wählen Sie eine andere Vorlage."},
    {"read-only file system", "Der Datenträger ist schreibgeschützt. Bitte wählen Sie einen Ordner, in den "
                              "geschrieben werden darf, oder wenden Sie sich an Ihren Administrator."},
    {"operation not permitted", accessDenied},
    {"permission denied", accessDenied},
    {"access denied", accessDenied},
    {"no such file or directory", "Die Datei oder ihr Ordner ist nicht vorhanden. Bitte prüfen Sie den "
                                  "Pfad in den Einstellungen."},
    {"is a directory", "An dieser Stelle liegt ein Ordner, keine Datei. Bitte prüfen Sie den Pfad."},
    {"unknown error", "Die Ursache ist nicht bekannt. Bitte versuchen Sie es noch einmal, oder wenden Sie "
                      "sich an Ihren Administrator."},
};

} // namespace

QString GermanErrorReason(const QString &ATechnical)
{
    for (const TechnicalReading &reading : technicalReadings)
        if (ATechnical.contains(QLatin1String(reading.technical), Qt::CaseInsensitive))
            return QString::fromUtf8(reading.german);
    return QString();
}

QString ErrorTextWithReason(const QString &AText, const QString &ATechnical)
{
    const QString reason = GermanErrorReason(ATechnical);
    return ConcatNonEmpty(AText, reason.isEmpty() ? ATechnical : reason, QStringLiteral(" "), false);
}

int ShowErrorMessageCause(const QString &AText, const QString &ATechnical)
{
    const QString reason = GermanErrorReason(ATechnical);
    const QString text = AText.isEmpty() && reason.isEmpty()
                             ? ATechnical
                             : ConcatNonEmpty(AText, reason, QStringLiteral(" "), false);
    if (text == ATechnical)
        return ShowErrorMessage(text);
    DebugLog(1, QStringLiteral("%s (%s)"), {text, ATechnical});
    return ShowErrorMessageDetail(text, ATechnical);
}

int ShowWarningMessage(const QString &Text)
{
    return ShowMessageDialog(mkWarning, QString(), Text, QString(), {}, mdtWarning, {mbtOK}, {}, false);
}

int ShowInfoMessage(const QString &Text)
{
    return ShowMessageDialog(mkInformation, QString(), Text, QString(), {}, mdtInformation, {mbtOK}, {},
                             false);
}

void ShowMessageByKind(int Kind, const QString &Text)
{
    switch (Kind) {
    case 0:
        ShowErrorMessage(Text);
        break;
    case 1:
        ShowWarningMessage(Text);
        break;
    case 2:
        ShowInfoMessage(Text);
        break;
    default:
        break;
    }
}

int ButtonMessageDialog(const QString &Caption, const QString &Text, const QString &Detail,
                        const FormatArgs &Args, TmvMessageDialogType DialogType,
                        const QStringList &CustomButtons)
{
    return ShowMessageDialog(MessageKindOfDialogType(DialogType), Caption, Text, Detail, Args, DialogType, {},
                             CustomButtons, false);
}

void startMessages()
{
    MessageDialogHook = nullptr;
    MessageDialogHookEx = nullptr;
    EventLogEnabled = eventLogAvailable();
}

void finishMessages()
{
    MessageDialogHook = nullptr;
    MessageDialogHookEx = nullptr;
    EventLogEnabled = false;
}

} // namespace mv
