// The MEDRPT interchange from any field values: the written header (as its Windows-1252 bytes) is one
// line, and read with EDIFACT's separators and release character it has the segments and elements the
// writer means, whatever the values hold.
#include "app/AppModules.h"
#include "app/mvuTVDiagnosticReport.h"
#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/rtl/Ansi.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

namespace {

// Splits at every separator that is not released by "?".
QList<QByteArray> splitReleased(const QByteArray &text, char separator)
{
    // A released pair is copied whole, "?" included, so a piece can be split again at another
    // separator without its released characters starting to separate: "a?+b+c" at "+" gives "a?+b"
    // and "c". A "?" as the last byte has nothing to release and is kept as an ordinary byte.
    QList<QByteArray> parts;
    QByteArray current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '?' && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
        } else if (c == separator) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // Appended even when empty: text ending in a separator gives an empty last piece, and empty
    // text gives one empty piece, so the result never has zero pieces.
    parts << current;
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules(), &dataModules(), &formsModules(),
                            &controlsModules(), &appModules()});
    const QStringList fields = mv::fuzzing::textOf(data, size).split(QChar(0x1F));
    // Short input leaves the later fields empty instead of reading past the list. Indexes 0 to 9
    // fill the named values, 10 and 11 the entry's text and reason; further fields go unused.
    auto field = [&](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    TmvNamedValues values;
    const char *names[] = {"TPTDaMeFachgebiet", "PATSVNr",        "PATNachname",     "PATVorname",
                           "PATTitel",          "PATPrivStrasse", "PATPrivOrtsname", "PATPrivPLZ",
                           "TPTDaMeCode",       "ADRDaMeCode"};
    for (int i = 0; i < 10; ++i)
        values.SetValueAsString(QLatin1String(names[i]), field(i));
    values.SetNamedValue(QStringLiteral("PATGeburtstag"), Variant::fromDate(30000));
    TmvDiagnosticTextEntry entry;
    entry.APATID = 1;
    entry.ADate = 45000;
    entry.AText = field(10);
    entry.AReason = field(11);
    const QByteArray bytes = toAnsi(BuildMedrptInterchange(values, {entry}));

    if (bytes.contains('\r') || bytes.contains('\n'))
        mv::fuzzing::fail("the header is more than one line", fromAnsi(bytes));
    const QByteArray una = "UNA:+.? '";
    if (!bytes.startsWith(una) || !bytes.endsWith('\''))
        mv::fuzzing::fail("the interchange is not framed", fromAnsi(bytes));
    // UNA is cut off first because it spells out the separators themselves: split with the rest,
    // its closing "'" would end an extra segment ahead of UNB.
    QList<QByteArray> segments = splitReleased(bytes.mid(una.size()), '\'');
    segments.removeLast(); // after the last terminator
    QByteArrayList tags;
    for (const QByteArray &segment : segments)
        tags << splitReleased(segment, '+').value(0);
    // The number of FTX segments is taken from the output, so any count passes, even none, as long
    // as they stand together between BGM and NAD.
    const qsizetype ftx = tags.count("FTX");
    QByteArrayList expected{"UNB", "UNH", "BGM"};
    for (qsizetype i = 0; i < ftx; ++i)
        expected << "FTX";
    expected << "NAD"
             << "UNT"
             << "UNZ";
    if (tags != expected)
        mv::fuzzing::fail("segments are not the writer's", QString::fromLatin1(tags.join(' ')));
    // The tag counts as an element: "UNT+5+1" has three.
    const struct {
        const char *tag;
        qsizetype elements;
    } shapes[] = {{"UNB", 7}, {"UNH", 3}, {"BGM", 8}, {"FTX", 4}, {"NAD", 9}, {"UNT", 3}, {"UNZ", 3}};
    for (const QByteArray &segment : segments) {
        const QList<QByteArray> elements = splitReleased(segment, '+');
        for (const auto &shape : shapes) {
            if (elements.value(0) == shape.tag && elements.size() != shape.elements)
                mv::fuzzing::fail("a segment has other elements", fromAnsi(segment));
        }
        if (elements.value(0) == "FTX" && splitReleased(elements.value(3), ':').size() > 5)
            mv::fuzzing::fail("a text segment has more than five pieces", fromAnsi(segment));
    }
    // UNT is second to last, and its count leaves out UNB and UNZ: with one FTX there are 7
    // segments and it must say 5. A missing or non-numeric count reads as 0 and fails.
    const QList<QByteArray> unt = splitReleased(segments.value(segments.size() - 2), '+');
    if (unt.value(1).toInt() != segments.size() - 2)
        mv::fuzzing::fail("the segment count is wrong", fromAnsi(segments.value(segments.size() - 2)));
    return 0;
}
