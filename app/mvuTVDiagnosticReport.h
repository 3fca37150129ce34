#pragma once
// The result file by which a feedback letter goes to the medical mailbox software (the outbox of DaMe
// and MedicalNet): one file per letter in the export folder, named by a new GUID ("{XXXXXXXX-...}.pdf"),
// holding a UN/EDIFACT MEDRPT header as one line of Windows-1252 text, CR LF, then the PDF bytes.
//
// The mailbox software picks up "*.pdf", so the file is written under a temporary name in the same folder,
// flushed to disk and only then renamed: the outbox never shows a half-written file.
#include "base/mvuNamedValues.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace mv {

// One report entry of the interchange.
struct TmvDiagnosticTextEntry {
    int64_t APATID = 0;  // patient number
    int64_t ANumber = 0; // message reference (UNH and UNT)
    TDateTime ADate = 0; // the report date
    QString AText;       // findings text (FTX+BFD); empty for no segment
    QString AReason;     // result text (FTX+ERG); empty for no segment
};

struct TmvDiagnosticTPTOptions {
    QString ADaMeCode;   // the therapist's transmission code
    QString ASpecialism; // the therapist's specialty
};

// Writes the result file for the letter in APDF (all of it, from its start) into the folder
// CFGDaMeOutbox of AValues, and sets ResultFileName to the file's full name. AWritten, when given,
// receives the bytes written: the mailbox software may take the file away at once, so the caller never
// reads it back.
// Reads CFGDaMeOutbox, ADRDaMeCode, TPTDaMeCode, TPTDaMeFachgebiet, PATSVNr, PATGeburtstag, PATNachname,
// PATVorname, PATTitel, PATPrivStrasse, PATPrivOrtsname and PATPrivPLZ. Every value goes into the header's
// one line with each line break (and any other control character) as one blank, letters of other scripts
// in Latin letters ("Иванов" -> "Ivanov", "Νίκος" -> "Nikos"), and in Windows-1252 by best fit (č -> c,
// Ł -> L; a character without a fit, such as an emoji, is dropped), then escaped, so no "?" appears that the
// text did not hold. The mailbox codes are trimmed. Returns false and writes nothing when a value is missing
// or unfit; AReasons then holds one German line per reason ("- Verzeichnis "<folder>" nicht vorhanden."
// first), joined with CR LF. A mailbox code or specialty of blanks only counts as missing; a mailbox code
// with a blank or control character inside is refused; so is a patient whose last or first name, or whose
// given postal code or place, would be an empty element. A failure while writing raises (EFCreateError,
// EWriteError, EReadError from APDF) after the temporary file has been removed.
bool WriteDaMeReport(ImvNamedValues &AValues, Stream &APDF, QString &AReasons, TDateTime AReportDate,
                     QByteArray *AWritten = nullptr);
// The checks WriteDaMeReport makes before it writes, without writing: false with the same reasons when it
// would refuse AValues. A caller that stores rows for the letter asks first, so a refused letter stores
// nothing.
bool CheckDaMeReport(ImvNamedValues &AValues, QString &AReasons);

// ---- Building the interchange ------------------------------------------------------------------------

// When ACondition holds: ASuccess becomes false and AText joins AReasons (both trimmed, CR LF between).
void AddReportError(bool ACondition, const QString &AText, QString &AReasons, bool &ASuccess);
// Appends AText and the segment terminator "'".
void AppendEdifactSegment(QString &AInterchange, const QString &AText);
// In one pass: ":" -> "?:", "." -> "?.", "+" -> "?+", "'" -> "?'", "?" -> "??". A control character (a
// line break) becomes a blank, and a character that Windows-1252 lacks "??" (the header is written in that
// code page, where it would be a "?" releasing the character after it).
QString EdifactEscape(const QString &AText);
// "BGM+<specialty>+++<report date yyyymmdd>++<insurance number>+<birth date yyyymmdd>", without the
// terminator. The insurance number is the first 8 characters of the trimmed PATSVNr and the birth year,
// or empty when the trimmed number is empty or "0000". Values are made fit for the header and escaped.
QString BuildBgmSegment(ImvNamedValues &AValues, const TmvDiagnosticTextEntry &AEntry);
// "NAD+PAT++<last>:<first>:<title>:<street>+++<place>++<postal code>", each value made fit for the
// header, escaped and trimmed.
QString BuildNadPatSegment(ImvNamedValues &AValues);
// The FTX segments (terminators included) of a text: made fit for the header like every value, escaped
// and trimmed, then cut into segments of up to five trimmed pieces of 70 characters joined by ":"; a cut
// never separates "?" from the character it releases. ASegmentCount grows by one per segment.
QString BuildFtxSegments(const QString &APrefix, const QString &AText, int &ASegmentCount);
// The whole interchange: UNA, UNB, per entry UNH, BGM, FTX, NAD, UNT, and UNZ; empty without entries.
// UNB carries today's date and time from the program's clock.
QString BuildMedrptInterchange(ImvNamedValues &AValues, const std::vector<TmvDiagnosticTextEntry> &AEntries);

} // namespace mv
