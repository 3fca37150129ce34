#include "app/mvuTVDiagnosticReport.h"

#include "base/mvuStrUtils.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace mv {

namespace {

// The refusal reasons.
const char *const SDirectoryMissing = "- Verzeichnis \"%s\" nicht vorhanden.";
const char *const SBirthDateMissing = "- Geburtsdatum wurde beim Patienten nicht angegeben.";
const char *const SDoctorMissing = "- Arzt konnte nicht gefunden werden.";
const char *const STransmissionCodeMissing = "- beim Therapeuten wurde kein Übermittlungscode eingegeben.";
const char *const SSpecialtyMissing = "- beim Therapeuten wurde kein Fachgebiet eingegeben.";
const char *const SDoctorCodeInvalid = "- Die Mailboxadresse des Arztes enthält Leer- oder Steuerzeichen.";
const char *const STransmissionCodeInvalid =
    "- Der Übermittlungscode des Therapeuten enthält Leer- oder Steuerzeichen.";
const char *const SLastNameLost = "- Der Nachname des Patienten kann nicht übertragen werden.";
const char *const SFirstNameLost = "- Der Vorname des Patienten kann nicht übertragen werden.";
const char *const SZipCodeLost = "- Die Postleitzahl des Patienten kann nicht übertragen werden.";
const char *const SPlaceLost = "- Der Ort des Patienten kann nicht übertragen werden.";

// Letters of other scripts in Latin letters: Cyrillic and Greek by their usual transliteration, others by
// ICU's general one, without accents ("Νίκος" -> "Nikos"). Latin text, digits and punctuation are not
// touched, so "Müller" keeps its umlaut. None when ICU lacks its rules.
const icu::Transliterator *latinTransliterator()
{
    static const std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("[^[:Latin:][:Common:][:Inherited:]]; Any-Latin; Latin-ASCII"),
            UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return transliterator.get();
}

QString latinText(const QString &text)
{
    const icu::Transliterator *transliterator = latinTransliterator();
    if (!transliterator)
        return text;
    const QString composed = text.normalized(QString::NormalizationForm_C);
    icu::UnicodeString buffer(reinterpret_cast<const UChar *>(composed.utf16()), int32_t(composed.size()));
    transliterator->transliterate(buffer);
    return QString(reinterpret_cast<const QChar *>(buffer.getBuffer()), buffer.length());
}

// A text as it may go into the header's one line of Windows-1252: each line break (CR LF, CR, LF, the
// Unicode line and paragraph separators) and every other control character such as a tab becomes one
// blank, letters of other scripts are written in Latin letters, then every character that Windows-1252
// lacks gets its best fit or is dropped. toAnsi() would write "?" for it, which reads as the release
// character and shifts the elements after it.
QString headerText(QString text)
{
    text = latinText(text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return bestFitAnsi(text);
}

QString valueText(ImvNamedValues &values, const char *name)
{
    return headerText(values.GetAsString(QString::fromLatin1(name)));
}

// A code the header must carry: a value of blanks (or of characters Windows-1252 cannot carry) is none.
bool missing(ImvNamedValues &values, const char *name)
{
    return Trim(valueText(values, name)).isEmpty();
}

// A mailbox code with a blank or a control character inside (after trimming) names no mailbox.
bool codeWithBlanks(ImvNamedValues &values, const char *name)
{
    const QString code = Trim(values.GetAsString(QString::fromLatin1(name)));
    return std::any_of(code.cbegin(), code.cend(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

// A value that the header would carry as an empty element, though it held something (ANeeded: or at all).
bool lost(ImvNamedValues &values, const char *name, bool ANeeded)
{
    return (ANeeded || !Trim(values.GetAsString(QString::fromLatin1(name))).isEmpty()) && missing(values, name);
}

// The trimmed code as the header carries it.
QString codeText(ImvNamedValues &values, const char *name)
{
    return EdifactEscape(Trim(valueText(values, name)));
}

QString escapedTrimmed(ImvNamedValues &values, const char *name)
{
    return Trim(EdifactEscape(valueText(values, name)));
}

// The length of the next piece of at most 70 characters that does not end between "?" and the
// character it releases.
qsizetype pieceLength(const QString &text)
{
    const qsizetype length = std::min<qsizetype>(70, text.size());
    if (length == text.size())
        return length;
    qsizetype releases = 0;
    while (releases < length && text.at(length - 1 - releases) == QLatin1Char('?'))
        ++releases;
    return releases % 2 == 1 ? length - 1 : length;
}

// The system's own reason, for the reading of the message routines: it is what tells a full disk from a
// folder without rights.
QString systemReason(int AError)
{
    const char *description = strerrordesc_np(AError);
    return description ? QString::fromUtf8(description) : QStringLiteral("Unknown error %1").arg(AError);
}

// Writes the whole file and has it on the disk before it returns: the caller renames it to its final name
// only then, so that a power cut leaves the complete letter or a temporary, never an empty result file.
void writeFile(const QString &fileName, const QByteArray &bytes)
{
    const int fd =
        ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EFCreateError(Format(QStringLiteral("Datei %s kann nicht erstellt werden. %s"),
                                   {fileName, systemReason(errno)}));
    int error = 0;
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0 && error == 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written > 0) {
            data += written;
            left -= size_t(written);
        } else if (written == 0) {
            error = ENOSPC; // a regular file that takes nothing more
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw EWriteError(Format(QStringLiteral("Datei %s kann nicht geschrieben werden. %s"),
                                 {fileName, systemReason(error)}));
}

// How long a temporary result file may lie in the outbox before it counts as left over: writing one
// takes a second or so, so one a minute old belongs to a run that was killed; a younger one may be
// another workstation writing into the same outbox.
constexpr qint64 StaleTemporaryAgeSeconds = 60;

// Removes the program's own left-over temporaries ("{GUID}.tmp", as WriteDaMeReport names them) from the
// outbox; every other file there belongs to somebody else and stays.
void removeStaleTemporaries(const QString &AFolder)
{
    static const QRegularExpression ownName(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.tmp$"));
    const QDateTime limit = clock().now().addSecs(-StaleTemporaryAgeSeconds);
    QDirIterator it(AFolder, {QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QFileInfo file(it.nextFileInfo());
        if (!file.isSymLink() && ownName.match(file.fileName()).hasMatch() && file.lastModified() < limit)
            QFile::remove(file.filePath());
    }
}

} // namespace

void AddReportError(bool ACondition, const QString &AText, QString &AReasons, bool &ASuccess)
{
    if (!ACondition)
        return;
    ASuccess = false;
    AReasons = ConcatNonEmpty(AReasons, AText, QStringLiteral("\r\n"), true);
}

void AppendEdifactSegment(QString &AInterchange, const QString &AText)
{
    AInterchange += AText;
    AInterchange += QLatin1Char('\'');
}

QString EdifactEscape(const QString &AText)
{
    QString result;
    result.reserve(AText.size() + 8);
    for (QChar c : AText) {
        // The header is one line of Windows-1252: a line break would end it, and a character that code
        // page lacks is written as "?", which would release the separator after it. So a control character
        // becomes a blank, and a character outside the code page a released "?".
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
        else if (c != QLatin1Char('?') && toAnsiChar(c) == '?')
            c = QLatin1Char('?');
        if (c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char('+') ||
            c == QLatin1Char('\'') || c == QLatin1Char('?'))
            result += QLatin1Char('?');
        result += c;
    }
    return result;
}

QString BuildBgmSegment(ImvNamedValues &AValues, const TmvDiagnosticTextEntry &AEntry)
{
    const TDateTime birthDate = AValues.GetAsDateTime(QStringLiteral("PATGeburtstag"));
    QString insuranceNumber = Trim(valueText(AValues, "PATSVNr"));
    if (insuranceNumber.isEmpty() || insuranceNumber == QLatin1String("0000"))
        insuranceNumber.clear();
    else
        insuranceNumber = Copy(insuranceNumber, 1, 8) + FormatDateTime(QStringLiteral("yyyy"), birthDate);
    return Format(QStringLiteral("BGM+%s+++%s++%s+%s"),
                  {EdifactEscape(valueText(AValues, "TPTDaMeFachgebiet")),
                   FormatDateTime(QStringLiteral("yyyymmdd"), AEntry.ADate), EdifactEscape(insuranceNumber),
                   FormatDateTime(QStringLiteral("yyyymmdd"), birthDate)});
}

QString BuildNadPatSegment(ImvNamedValues &AValues)
{
    return QStringLiteral("NAD+PAT++") + escapedTrimmed(AValues, "PATNachname") + QLatin1Char(':') +
           escapedTrimmed(AValues, "PATVorname") + QLatin1Char(':') + escapedTrimmed(AValues, "PATTitel") +
           QLatin1Char(':') + escapedTrimmed(AValues, "PATPrivStrasse") + QStringLiteral("+++") +
           escapedTrimmed(AValues, "PATPrivOrtsname") + QStringLiteral("++") +
           escapedTrimmed(AValues, "PATPrivPLZ");
}

namespace {

// The FTX segments of a text, without terminators.
QStringList ftxSegments(const QString &APrefix, const QString &AText)
{
    QStringList segments;
    QString rest = Trim(EdifactEscape(headerText(AText)));
    while (!rest.isEmpty()) {
        QStringList pieces;
        for (int i = 0; i < 5 && !rest.isEmpty(); ++i) {
            const qsizetype length = pieceLength(rest);
            const QString piece = Trim(rest.left(length));
            rest.remove(0, length);
            if (!piece.isEmpty())
                pieces << piece;
        }
        segments << APrefix + pieces.join(QLatin1Char(':'));
    }
    return segments;
}

// UNA and UNB, without terminators.
QStringList interchangeHead(ImvNamedValues &AValues)
{
    const TDateTime now = Now();
    return {
        QStringLiteral("UNA:+.? "),
        Format(QStringLiteral("UNB+ANSI:1+%s+%s+%s+%s+1"),
               {codeText(AValues, "TPTDaMeCode"), codeText(AValues, "ADRDaMeCode"),
                FormatDateTime(QStringLiteral("yymmdd"), now), FormatDateTime(QStringLiteral("hhnn"), now)})};
}

// One message from UNH up to NAD, without terminators and without its trailer.
QStringList messageSegments(ImvNamedValues &AValues, const TmvDiagnosticTextEntry &AEntry)
{
    QStringList segments{
        Format(QStringLiteral("UNH+%d+MEDRPT:1:901:UN"), {static_cast<long long>(AEntry.ANumber)}),
        BuildBgmSegment(AValues, AEntry)};
    if (!AEntry.AText.isEmpty())
        segments += ftxSegments(QStringLiteral("FTX+BFD++"), AEntry.AText);
    if (!AEntry.AReason.isEmpty())
        segments += ftxSegments(QStringLiteral("FTX+ERG++"), AEntry.AReason);
    segments << BuildNadPatSegment(AValues);
    return segments;
}

} // namespace

QString BuildFtxSegments(const QString &APrefix, const QString &AText, int &ASegmentCount)
{
    QString segments;
    const QStringList made = ftxSegments(APrefix, AText);
    for (const QString &segment : made)
        AppendEdifactSegment(segments, segment);
    ASegmentCount += int(made.size());
    return segments;
}

QString BuildMedrptInterchange(ImvNamedValues &AValues, const std::vector<TmvDiagnosticTextEntry> &AEntries)
{
    QString interchange;
    if (AEntries.empty())
        return interchange;
    QStringList segments = interchangeHead(AValues);
    for (const TmvDiagnosticTextEntry &entry : AEntries) {
        const QStringList message = messageSegments(AValues, entry);
        segments += message;
        // UNT counts its message's segments from UNH to UNT itself.
        segments << Format(QStringLiteral("UNT+%d+%d"), {static_cast<long long>(message.size() + 1),
                                                         static_cast<long long>(entry.ANumber)});
    }
    segments << Format(QStringLiteral("UNZ+%d+1"), {static_cast<long long>(AEntries.size())});
    for (const QString &segment : segments)
        AppendEdifactSegment(interchange, segment);
    return interchange;
}

namespace {

// The folder the result file goes into: the export folder as the file's name will have it.
QString outboxFolder(const QString &AOutbox)
{
    return ExtractFileDir(CollapseDoubleBackslashes(IncludeTrailingPathDelimiter(AOutbox) + QStringLiteral("x.pdf")));
}

} // namespace

bool CheckDaMeReport(ImvNamedValues &AValues, QString &AReasons)
{
    AReasons.clear();
    bool success = true;
    const QString outbox = AValues.GetAsString(QStringLiteral("CFGDaMeOutbox"));
    const QString folder = outboxFolder(outbox);

    // An empty export folder would put the file into the root folder, where no mailbox looks.
    const bool noOutbox = Trim(outbox).isEmpty();
    AddReportError(noOutbox || !DirectoryExists(folder),
                   Format(QString::fromUtf8(SDirectoryMissing), {noOutbox ? outbox : folder}), AReasons,
                   success);
    AddReportError(!(AValues.GetAsDateTime(QStringLiteral("PATGeburtstag")) > ZeroDate),
                   QString::fromUtf8(SBirthDateMissing), AReasons, success);
    const bool noDoctorCode = missing(AValues, "ADRDaMeCode");
    AddReportError(noDoctorCode, QString::fromUtf8(SDoctorMissing), AReasons, success);
    AddReportError(!noDoctorCode && codeWithBlanks(AValues, "ADRDaMeCode"), QString::fromUtf8(SDoctorCodeInvalid),
                   AReasons, success);
    const bool noTransmissionCode = missing(AValues, "TPTDaMeCode");
    AddReportError(noTransmissionCode, QString::fromUtf8(STransmissionCodeMissing), AReasons, success);
    AddReportError(!noTransmissionCode && codeWithBlanks(AValues, "TPTDaMeCode"),
                   QString::fromUtf8(STransmissionCodeInvalid), AReasons, success);
    AddReportError(missing(AValues, "TPTDaMeFachgebiet"), QString::fromUtf8(SSpecialtyMissing), AReasons,
                   success);
    // The patient's elements of the header are never written empty: a name (or a postal code or place
    // that was given) of which nothing is left in the header's letters refuses the file.
    AddReportError(lost(AValues, "PATNachname", true), QString::fromUtf8(SLastNameLost), AReasons, success);
    AddReportError(lost(AValues, "PATVorname", true), QString::fromUtf8(SFirstNameLost), AReasons, success);
    AddReportError(lost(AValues, "PATPrivPLZ", false), QString::fromUtf8(SZipCodeLost), AReasons, success);
    AddReportError(lost(AValues, "PATPrivOrtsname", false), QString::fromUtf8(SPlaceLost), AReasons, success);
    return success;
}

bool WriteDaMeReport(ImvNamedValues &AValues, Stream &APDF, QString &AReasons, TDateTime AReportDate,
                     QByteArray *AWritten)
{
    if (AWritten)
        AWritten->clear();
    if (!CheckDaMeReport(AValues, AReasons))
        return false;

    const QString fileName =
        CollapseDoubleBackslashes(IncludeTrailingPathDelimiter(AValues.GetAsString(QStringLiteral("CFGDaMeOutbox"))) +
                                  NewGUIDString() + QStringLiteral(".pdf"));
    const QString folder = ExtractFileDir(fileName);

    TmvDiagnosticTextEntry entry;
    entry.APATID = 1;
    entry.ANumber = 0;
    entry.ADate = AReportDate;

    AValues.SetValueAsString(QStringLiteral("ResultFileName"), fileName);
    // The mailbox software reads the header up to the patient's NAD and takes what follows the line break
    // as the PDF: the trailers (UNT, UNZ) are not written, nor is NAD's terminator.
    const QString header =
        (interchangeHead(AValues) + messageSegments(AValues, entry)).join(QLatin1Char('\''));
    // The file's bytes are kept whole: the mailbox software may take the file away as soon as it appears.
    MemoryStream contents;
    contents.writeBytes(toAnsi(header) + QByteArrayLiteral("\r\n"));
    contents.copyFrom(APDF, 0);

    // Not "*.pdf" until it is complete.
    const QString partName = ChangeFileExt(fileName, QStringLiteral(".tmp"));
    removeStaleTemporaries(folder);
    try {
        writeFile(partName, contents.bytes());
        if (std::rename(QFile::encodeName(partName).constData(), QFile::encodeName(fileName).constData()) !=
            0)
            throw EFCreateError(Format(QStringLiteral("Datei %s kann nicht erstellt werden. %s"),
                                       {fileName, systemReason(errno)}));
    } catch (...) {
        QFile::remove(partName);
        throw;
    }
    if (AWritten)
        *AWritten = contents.bytes();
    return true;
}

} // namespace mv
