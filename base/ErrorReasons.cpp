/*
 * Turns technical error texts and system error numbers into German explanations for the user. A
 * single table holds the texts, the numbers and both forms of the answer, so the two ways in give
 * the same wording for the same cause. Texts go through readingOfText(), from which
 * GermanErrorReason() takes the whole reading and technicalErrorReason() the short clause;
 * systemErrorReason() searches the numbers itself. An unknown text gives a null string, whereas an
 * unknown number still gives a sentence containing that number.
 */
#include "base/ErrorReasons.h"

#include <cerrno>

namespace mv {

namespace {

// One reading: the technical texts (as they reach the program, lower case) and system error numbers it
// stands for, the short clause that ends a message, and the whole reading with what helps.
struct ErrorReading {
    // Up to three alternatives. Slots a row doesn't fill are null pointers, which the search has
    // to skip.
    const char *technical[3];
    // Slots left out are filled with 0, so a row with {} can be found by its text only, and
    // {EISDIR} is stored as EISDIR and 0.
    int errors[2]; // 0: none
    const char *reason;
    const char *reading;
};

// Texts several readings share.
const char readOnlyDatabase[] = "Die Datenbank ist schreibgeschützt. Bitte geben Sie sich Schreibrechte auf "
                                "die Datenbankdatei und ihren Ordner, oder wenden Sie sich an Ihren "
                                "Administrator.";
// The first sentence is the short clause of the same row plus a full stop; change both together.
const char databaseInUse[] = "Die Datenbank wird gerade von einem anderen Programm verwendet. Bitte "
                             "versuchen Sie es in einigen Sekunden noch einmal.";

// The first reading whose text occurs wins: what the system adds to SQLite's general "unable to open" (a
// folder in the file's place) comes before it.
const ErrorReading errorReadings[] = {
    {{"is a directory"},
     {EISDIR},
     "An der Stelle der Datei liegt ein Ordner",
     "An der Stelle der Datei liegt ein Ordner. Bitte entfernen oder verschieben Sie den Ordner, oder prüfen "
     "Sie den Pfad."},
    {{"not a directory"},
     {ENOTDIR},
     "Ein Teil des Pfads ist eine Datei, kein Ordner",
     "Ein Teil des Pfads ist eine Datei, kein Ordner. Bitte prüfen Sie den Pfad."},
    {{"readonly database", "read-only database"}, {}, "Die Datenbank ist schreibgeschützt", readOnlyDatabase},
    {{"unable to open database file"},
     {},
     "Die Datenbankdatei kann nicht geöffnet oder angelegt werden",
     "Die Datenbankdatei kann nicht geöffnet oder angelegt werden. Bitte prüfen Sie, ob ihr Ordner besteht "
     "und Sie darin lesen und schreiben dürfen, oder wenden Sie sich an Ihren Administrator."},
    {{"database is locked", "database table is locked"},
     {},
     "Die Datenbank wird gerade von einem anderen Programm verwendet",
     databaseInUse},
    {{"not a database"},
     {},
     "Die Datei ist keine Datenbank des Rückmeldesystems oder beschädigt",
     "Die Datei ist keine Datenbank des Rückmeldesystems oder beschädigt. Bitte stellen Sie die Datei aus "
     "einer Sicherung wieder her, oder wenden Sie sich an Ihren Administrator."},
    {{"disk image is malformed"},
     {},
     "Die Datenbankdatei ist beschädigt",
     "Die Datenbankdatei ist beschädigt. Bitte stellen Sie die Datei aus einer Sicherung wieder her, oder "
     "wenden Sie sich an Ihren Administrator."},
    {{"database or disk is full", "no space left on device", "disk quota exceeded"},
     {ENOSPC, EDQUOT},
     "Auf dem Datenträger ist nicht genug Platz",
     "Der Datenträger ist voll. Bitte schaffen Sie Platz und versuchen Sie es noch einmal."},
    {{"file too large"},
     {EFBIG},
     "Die Datei ist für den Datenträger zu groß",
     "Die Datei ist für den Datenträger zu groß. Bitte wählen Sie einen anderen Datenträger, oder wenden Sie "
     "sich an Ihren Administrator."},
    {{"disk i/o error", "input/output error"},
     {EIO},
     "Beim Lesen oder Schreiben des Datenträgers ist ein Fehler aufgetreten",
     "Beim Lesen oder Schreiben des Datenträgers ist ein Fehler aufgetreten. Bitte prüfen Sie den "
     "Datenträger, oder wenden Sie sich an Ihren Administrator."},
    {{"not a zip archive"},
     {},
     "Die Datei ist kein Word-Dokument (DOCX)",
     "Die Datei ist kein Word-Dokument (DOCX). Bitte speichern Sie die Vorlage in Word oder LibreOffice im "
     "Format DOCX, oder wählen Sie eine andere Vorlage."},
    {{"zip archive inconsistent"},
     {},
     "Die Datei ist kein vollständiges Word-Dokument (DOCX)",
     "Die Datei ist kein vollständiges Word-Dokument (DOCX). Bitte speichern Sie die Vorlage erneut im Format "
     "DOCX, oder wählen Sie eine andere Vorlage."},
    {{"read-only file system"},
     {EROFS},
     "Der Datenträger ist schreibgeschützt",
     "Der Datenträger ist schreibgeschützt. Bitte wählen Sie einen Ordner, in den geschrieben werden darf, "
     "oder wenden Sie sich an Ihren Administrator."},
    {{"operation not permitted", "permission denied", "access denied"},
     {EPERM, EACCES},
     "Das Betriebssystem hat den Zugriff verweigert",
     "Das Betriebssystem hat den Zugriff verweigert. Bitte prüfen Sie die Zugriffsrechte auf die Datei und "
     "ihren Ordner, oder wenden Sie sich an Ihren Administrator."},
    {{"no such file or directory"},
     {ENOENT},
     "Die Datei oder ihr Ordner ist nicht vorhanden",
     "Die Datei oder ihr Ordner ist nicht vorhanden. Bitte prüfen Sie den Pfad in den Einstellungen."},
    {{"text file busy"},
     {ETXTBSY},
     "Die Datei wird gerade als Programm ausgeführt",
     "Die Datei wird gerade als Programm ausgeführt. Bitte beenden Sie das Programm und versuchen Sie es noch "
     "einmal."},
    {{"exec format error"},
     {ENOEXEC},
     "Die Datei ist kein ausführbares Programm",
     "Die Datei ist kein ausführbares Programm. Bitte wenden Sie sich an Ihren Administrator."},
    {{"file name too long"},
     {ENAMETOOLONG},
     "Der Pfad ist zu lang",
     "Der Pfad ist zu lang. Bitte wählen Sie einen kürzeren Pfad."},
    {{"too many open files"},
     {EMFILE, ENFILE},
     "Es sind zu viele Dateien geöffnet",
     "Es sind zu viele Dateien geöffnet. Bitte beenden Sie andere Programme und versuchen Sie es noch "
     "einmal."},
    {{"unknown error"},
     {},
     "Die Ursache ist nicht bekannt",
     "Die Ursache ist nicht bekannt. Bitte versuchen Sie es noch einmal, oder wenden Sie sich an Ihren "
     "Administrator."},
};

// The result points into the static table, so it stays valid and is not to be freed.
const ErrorReading *readingOfText(const QString &technical)
{
    // Rows are tried from the top and the match is by substring, so the order decides when a text
    // fits several rows. "unable to open database file: Permission denied" stops at the row for
    // opening the database and never reaches the one for denied access. Ignoring case lets the
    // lower case entries match "Permission denied" as the system writes it. Without the null test,
    // an unused slot would act as an empty search text, which occurs in every string, and the
    // first row would always win.
    for (const ErrorReading &reading : errorReadings)
        for (const char *text : reading.technical)
            if (text && technical.contains(QLatin1String(text), Qt::CaseInsensitive))
                return &reading;
    // Reached for an empty text too, since no entry in the table is empty.
    return nullptr;
}

} // namespace

// Gives the full sentences including the advice, for a message that stands alone.
QString GermanErrorReason(const QString &ATechnical)
{
    const ErrorReading *reading = readingOfText(ATechnical);
    // The null string tells the caller that no row fits, so it can fall back on another text.
    // fromUtf8 is needed for the umlauts in the literals.
    return reading ? QString::fromUtf8(reading->reading) : QString();
}

// Gives the clause without a full stop or advice, so that it can be set into a longer message.
// "database is locked" yields "Die Datenbank wird gerade von einem anderen Programm verwendet".
QString technicalErrorReason(const QString &technical)
{
    const ErrorReading *reading = readingOfText(technical);
    return reading ? QString::fromUtf8(reading->reason) : QString();
}

// Expects an errno value. Unlike the text functions it never returns an empty string.
QString systemErrorReason(int error)
{
    // Zero has to be handled before the loop because it also marks unused slots: the first row
    // holds EISDIR and 0, so a search for 0 would report a folder in the file's place.
    if (error == 0)
        return technicalErrorReason(QStringLiteral("unknown error"));
    // No number stands in two rows, so the order doesn't matter here. Two numbers in one row share
    // a clause, as EMFILE and ENFILE do.
    for (const ErrorReading &reading : errorReadings)
        if (reading.errors[0] == error || reading.errors[1] == error)
            return QString::fromUtf8(reading.reason);
    // Keeps the number visible for a cause the table doesn't list: EPIPE, 32 on Linux, ends as
    // "Das Betriebssystem meldet den Fehler Nr. 32".
    return QStringLiteral("Das Betriebssystem meldet den Fehler Nr. %1").arg(error);
}

} // namespace mv
