/*
 * Exercises editing of Word documents in memory: finding, replacing, inserting and deleting text,
 * formatting, page setup, loading and saving. A test builds DOCX bytes, loads them into a
 * DocxDocument, takes text parts from parts() and edits through them. Results are checked twice,
 * as plain text from the part and as XML taken from the saved package, because text alone would
 * not show formatting, element order or duplicate copies. Positions are offsets into a part's
 * text, where a paragraph end counts as "\r", a break as "\v" and a tab as "\t", one character
 * each.
 */
#include "platform/richedit/DocxDocument.h"
#include "platform/rtl/Stream.h"
#include "platform/tests/DocxFixture.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QRegularExpression>

using namespace mv;
using namespace mv::testing;

// Readable failure messages for texts.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Kind = DocxTextPart::Kind;
using HF = DocxTextPart::HeaderFooterType;

// The values for the placeholders of the letter template, without braces. DIAGNOSE holds "<", "&"
// and quotes so that XML escaping is tested as well. INHALT is missing on purpose of the checks
// below: it must still be there after filling.
const std::vector<std::pair<QString, QString>> letterValues = {
    {QStringLiteral("THERAPEUT"), QStringLiteral("Anna Berger")},
    {QStringLiteral("BERUFSBEZEICHNUNG"), QStringLiteral("Physiotherapeutin")},
    {QStringLiteral("ARZT_NAME"), QStringLiteral("Dr. Karl Huber")},
    {QStringLiteral("ARZT_STRASSE"), QStringLiteral("Hauptstraße 1")},
    {QStringLiteral("ARZT_PLZORT"), QStringLiteral("1010 Wien")},
    {QStringLiteral("PATIENT"), QStringLiteral("Max Muster (1234 010180)")},
    {QStringLiteral("VON"), QStringLiteral("01.02.2024")},
    {QStringLiteral("BIS"), QStringLiteral("15.03.2024")},
    {QStringLiteral("DIAGNOSE"), QStringLiteral("Lumbalgie <akut> & \"chronisch\"")},
};

// Unpacks the package afresh for each call, so the result is what was saved and not what a loaded
// document holds in memory.
QByteArray partXml(const QByteArray &docx, const QString &name)
{
    DocxPackage package;
    package.load(docx);
    return package.data(name);
}

// The loop works on copies of the parts, yet the document changes: a DocxTextPart refers to the
// document's content and does not hold its own. Every value is tried in every part, since a
// placeholder may stand in any of them.
void fillAll(DocxDocument &doc)
{
    for (DocxTextPart part : doc.parts()) {
        for (const auto &[name, value] : letterValues)
            part.replaceAll(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
}

// The run properties of the run holding the first character of text in a part's XML.
pugi::xml_node runOf(pugi::xml_document &xml, const QByteArray &partBytes, const char *text)
{
    // Without parse_ws_pcdata_single pugixml would drop a text that consists of blanks alone, and
    // such a w:t would look empty.
    xml.load_buffer(partBytes.constData(), size_t(partBytes.size()),
                    pugi::parse_default | pugi::parse_ws_pcdata_single);
    // The text goes into the XPath literal unescaped, so it must not contain an apostrophe. The
    // trailing "/.." climbs from the w:t to its run.
    const std::string expr = std::string("//w:t[starts-with(., '") + text + "')]/..";
    // The node belongs to xml, so the caller's document must outlive it. Without a match it is a
    // null node, which callers check before they rely on it.
    return xml.select_node(expr.c_str()).node();
}

} // namespace

// The order of this list matters to the other tests, which address parts by index: the body first,
// then the section's headers and footers as first, default and even, with each text box directly
// behind the part that contains it.
TEST(RichEditParts, ListsBodyTextBoxesAndEveryHeaderFooterKindInFillOrder)
{
    DocxDocument doc;
    doc.loadFromBytes(letterTemplate());
    const std::vector<DocxTextPart> parts = doc.parts();
    // section is -1 for parts that are no header or footer. owner is the index, in this same list,
    // of the part a text box sits in, and -1 for the rest: 0 is the body, 4 the default header.
    struct Expected {
        Kind kind;
        HF type;
        int section;
        int owner;
        QString name;
    };
    const std::vector<Expected> expected = {
        {Kind::Body, HF::None, -1, -1, QStringLiteral("word/document.xml")},
        {Kind::TextBox, HF::None, -1, 0, QStringLiteral("word/document.xml")},
        {Kind::Header, HF::First, 0, -1, QStringLiteral("word/header2.xml")},
        {Kind::Footer, HF::First, 0, -1, QStringLiteral("word/footer2.xml")},
        {Kind::Header, HF::Default, 0, -1, QStringLiteral("word/header1.xml")},
        {Kind::TextBox, HF::None, -1, 4, QStringLiteral("word/header1.xml")},
        {Kind::Footer, HF::Default, 0, -1, QStringLiteral("word/footer1.xml")},
        {Kind::Header, HF::Even, 0, -1, QStringLiteral("word/header3.xml")},
        {Kind::Footer, HF::Even, 0, -1, QStringLiteral("word/footer3.xml")},
    };
    // A wrong count has to stop the test here, since the loop and the checks after it index into
    // the list.
    ASSERT_EQ(parts.size(), expected.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].kind(), expected[i].kind);
        EXPECT_EQ(parts[i].headerFooterType(), expected[i].type);
        EXPECT_EQ(parts[i].sectionIndex(), expected[i].section);
        EXPECT_EQ(parts[i].ownerIndex(), expected[i].owner);
        EXPECT_EQ(parts[i].packagePartName(), expected[i].name);
    }
    // Text boxes are parts of their own; the VML copy is no further part.
    EXPECT_EQ(parts[1].text(), QStringLiteral("Mit freundlichen Grüßen {THERAPEUT}"));
    // The text box is anchored in the body, but its words must not appear there a second time.
    EXPECT_FALSE(parts[0].text().contains(QStringLiteral("Grüßen")));
    // The leading "\r" is an empty first paragraph. Placeholders read as whole text here although
    // the XML may split them over several runs.
    EXPECT_TRUE(parts[0].text().startsWith(QStringLiteral("\r{ARZT_NAME}\rPhysiotherapeutischer Bericht\r")));
    EXPECT_TRUE(parts[0].text().contains(QStringLiteral("\rDiagnose:\r{DIAGNOSE}\r{INHALT}\r\vSeite zwei")));
    EXPECT_EQ(parts[5].text(), QStringLiteral("{BERUFSBEZEICHNUNG}"));
}

// Word often splits a typed placeholder over several runs, and it stores a text box twice.
// Replacing has to join the pieces and fill both copies.
TEST(RichEditReplace, PlaceholdersSplitAcrossRunsAreReplacedInEveryPartAndCopy)
{
    DocxDocument doc;
    doc.loadFromBytes(letterTemplate());
    fillAll(doc);
    // The indices are those of the list in the test above, for example 3 for the first-page footer
    // and 5 for the text box in the default header.
    const std::vector<DocxTextPart> parts = doc.parts();
    EXPECT_EQ(parts[1].text(), QStringLiteral("Mit freundlichen Grüßen Anna Berger"));
    EXPECT_EQ(parts[2].text(), QStringLiteral("Erste Seite: Physiotherapeutin"));
    EXPECT_EQ(parts[3].text(), QStringLiteral("Hauptstraße 1"));
    EXPECT_EQ(parts[4].text(), QStringLiteral("Anna Berger – Kopf"));
    EXPECT_EQ(parts[5].text(), QStringLiteral("Physiotherapeutin"));
    EXPECT_EQ(parts[6].text(), QStringLiteral("1010 Wien"));
    EXPECT_EQ(parts[8].text(), QStringLiteral("Gerade: Lumbalgie <akut> & \"chronisch\""));
    EXPECT_TRUE(parts[0].text().contains(QStringLiteral(
        "Danke für die Überweisung Max Muster (1234 010180). Behandlungszeitraum: 01.02.2024 bis "
        "15.03.2024.")));
    // {INHALT} has no entry in letterValues, so it stays as it is.
    EXPECT_TRUE(
        parts[0].text().contains(QStringLiteral("Diagnose:\rLumbalgie <akut> & \"chronisch\"\r{INHALT}")));

    // Saved and read again: the XML holds the values, no split placeholder is left, the VML copies
    // of the text boxes are filled too, and every part is still well-formed.
    const QByteArray saved = doc.saveToBytes();
    for (const QString &name : {QStringLiteral("word/document.xml"), QStringLiteral("word/header1.xml"),
                                QStringLiteral("word/header2.xml"), QStringLiteral("word/footer1.xml"),
                                QStringLiteral("word/footer2.xml"), QStringLiteral("word/footer3.xml")}) {
        SCOPED_TRACE(name.toStdString());
        const QString xml = QString::fromUtf8(partXml(saved, name));
        // Fragments are searched for because a placeholder that is still split would never show up
        // in the XML as a whole; a leftover piece such as "PEUT}" would.
        for (const char *piece : {"{THERA", "PEUT}", "{PAT", "NT}", "{BERUFS", "BEZEICHNUNG}", "{DIAG",
                                  "NOSE}", "{ARZT_", "ASSE}", "PLZORT}", "{VON}", "{BIS}"})
            EXPECT_FALSE(xml.contains(QLatin1String(piece))) << piece;
        // A full parse of each part finds markup broken by an unescaped value.
        pugi::xml_document parsed;
        const QByteArray bytes = xml.toUtf8();
        EXPECT_TRUE(parsed.load_buffer(bytes.constData(), size_t(bytes.size())));
    }
    const QString document = QString::fromUtf8(partXml(saved, QStringLiteral("word/document.xml")));
    // Text reported once by parts() is stored twice, so each count is 2. A count of 1 for the name
    // would mean that one copy kept its placeholder.
    EXPECT_EQ(document.count(QStringLiteral("Mit freundlichen Grüßen ")), 2); // DrawingML and VML
    EXPECT_EQ(document.count(QStringLiteral("Anna Berger")), 2);
    // In element text "<", ">" and "&" are stored as entities, while quotes may stay as they are.
    EXPECT_TRUE(document.contains(QStringLiteral("Lumbalgie &lt;akut&gt; &amp; \"chronisch\"")));
    const QString header = QString::fromUtf8(partXml(saved, QStringLiteral("word/header1.xml")));
    EXPECT_EQ(header.count(QStringLiteral("Physiotherapeutin")), 2);

    // Loading the saved bytes must give the same parts in the same order with the same texts, so
    // nothing was changed just in memory.
    DocxDocument reloaded;
    reloaded.loadFromBytes(saved);
    ASSERT_EQ(reloaded.parts().size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(reloaded.parts()[i].text(), parts[i].text());
}

// When a placeholder spans runs with different formatting, the run of its first character decides
// for the whole value.
TEST(RichEditReplace, ReplacementTakesTheFormattingOfTheFirstCharacter)
{
    DocxDocument doc;
    doc.loadFromBytes(letterTemplate());
    fillAll(doc);
    const QByteArray saved = doc.saveToBytes();
    pugi::xml_document xml;
    // "{PAT" was bold and red, "IE" italic: the whole value is bold and red, not italic.
    const pugi::xml_node patient =
        runOf(xml, partXml(saved, QStringLiteral("word/document.xml")), "Max Muster");
    ASSERT_TRUE(patient);
    EXPECT_TRUE(patient.child("w:rPr").child("w:b"));
    EXPECT_STREQ(patient.child("w:rPr").child("w:color").attribute("w:val").value(), "FF0000");
    EXPECT_FALSE(patient.child("w:rPr").child("w:i"));
    // The complete value sits in one run; it is not spread over the old pieces.
    EXPECT_STREQ(patient.child("w:t").text().get(), "Max Muster (1234 010180)");
    // "{ARZT_" plain, "PLZORT}" italic: plain.
    pugi::xml_document footer;
    const pugi::xml_node place =
        runOf(footer, partXml(saved, QStringLiteral("word/footer1.xml")), "1010 Wien");
    ASSERT_TRUE(place);
    // The italic of the later piece must not carry over to the value.
    EXPECT_FALSE(place.child("w:rPr").child("w:i"));
    // No run of a split placeholder stays behind empty.
    EXPECT_FALSE(footer.select_node("//w:r[not(w:t) and not(w:tab) and not(w:br)]"));
}

TEST(RichEditReplace, MatchingRules)
{
    // paragraphs is the XML put into the body, count the number of replacements that replaceAll
    // must report, and text the whole body text afterwards.
    struct Case {
        const char *name;
        QByteArray paragraphs;
        QString find;
        QString replacement;
        Qt::CaseSensitivity cs;
        int count;
        QString text;
    };
    // In the case with every occurrence, two matches share a run, a third is split as "{" and
    // "A}", and a fourth is in the next paragraph: 4 in all, giving "ababab\rab". In the case with
    // tabs and breaks, "\r\n" becomes a single paragraph end; its literal is cut after \x0b
    // because the following "c" would otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        {"unknown placeholder stays", "<w:p><w:r><w:t>{UNBEKANNT} {X}</w:t></w:r></w:p>", "{X}", "1",
         Qt::CaseSensitive, 1, "{UNBEKANNT} 1"},
        {"case-sensitive by default", "<w:p><w:r><w:t>{x} {X}</w:t></w:r></w:p>", "{X}", "1",
         Qt::CaseSensitive, 1, "{x} 1"},
        {"case-insensitive on request", "<w:p><w:r><w:t>{x} {X}</w:t></w:r></w:p>", "{X}", "1",
         Qt::CaseInsensitive, 2, "1 1"},
        {"every occurrence, also in one paragraph",
         "<w:p><w:r><w:t>{A}{A}</w:t></w:r><w:r><w:t>{</w:t></w:r><w:r>"
         "<w:t>A}</w:t></w:r></w:p><w:p><w:r><w:t>{A}</w:t></w:r></w:p>",
         "{A}", "ab", Qt::CaseSensitive, 4, "ababab\rab"},
        {"replacement holding the placeholder is not replaced again", "<w:p><w:r><w:t>{A}</w:t></w:r></w:p>",
         "{A}", "{A}{A}", Qt::CaseSensitive, 1, "{A}{A}"},
        {"empty replacement", "<w:p><w:r><w:t xml:space=\"preserve\">a {A} b</w:t></w:r></w:p>", "{A}", "",
         Qt::CaseSensitive, 1, "a  b"},
        {"no match across paragraphs",
         "<w:p><w:r><w:t>{A</w:t></w:r></w:p><w:p><w:r><w:t>}</w:t></w:r></w:p>", "{A}", "x",
         Qt::CaseSensitive, 0, "{A\r}"},
        {"inside hyperlink and inserted text",
         "<w:p><w:hyperlink r:id=\"rIdH\"><w:r><w:t>{A</w:t></w:r>"
         "</w:hyperlink><w:ins w:id=\"1\" w:author=\"x\"><w:r><w:t>}</w:t></w:r></w:ins></w:p>",
         "{A}", "ok", Qt::CaseSensitive, 1, "ok"},
        {"deleted text is not matched",
         "<w:p><w:r><w:t>{A</w:t></w:r><w:del w:id=\"1\" w:author=\"x\"><w:r>"
         "<w:delText>x</w:delText></w:r></w:del><w:r><w:t>}</w:t></w:r></w:p>",
         "{A}", "ok", Qt::CaseSensitive, 1, "ok"},
        {"tabs and breaks in the value", "<w:p><w:r><w:t>{A}</w:t></w:r></w:p>", "{A}",
         "a\tb\x0b"
         "c\r\nd",
         Qt::CaseSensitive, 1, "a\tb\vc\rd"},
        {"control characters XML cannot hold are dropped", "<w:p><w:r><w:t>{A}</w:t></w:r></w:p>", "{A}",
         QStringLiteral("a") + QChar(0x01) + QChar(0x1f) + QStringLiteral("b"), Qt::CaseSensitive, 1, "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocxDocument doc;
        doc.loadFromBytes(docxPackage(documentXml(c.paragraphs)));
        // The body is the first part of the list, so front() is enough here.
        DocxTextPart body = doc.parts().front();
        EXPECT_EQ(body.replaceAll(c.find, c.replacement, c.cs), c.count);
        EXPECT_EQ(body.text(), c.text);
        // The second look at the text, after saving, also shows that blanks survive: "a  b" keeps
        // both of its spaces.
        DocxDocument reloaded;
        reloaded.loadFromBytes(doc.saveToBytes());
        EXPECT_EQ(reloaded.parts().front().text(), c.text);
    }
}

// The text is "ab{IN}\r\r{IN}{IN}". The first match starts at 2, the two paragraph ends are 6 and
// 7, so the next matches start at 8 and 12. The first one crosses a run boundary and the empty
// paragraph still counts for one position.
TEST(RichEditFind, FindsEveryOccurrenceWithPartPositions)
{
    DocxDocument doc;
    doc.loadFromBytes(docxPackage(documentXml("<w:p><w:r><w:t>ab{I</w:t></w:r><w:r><w:t>N}</w:t></w:r></w:p>"
                                              "<w:p/><w:p><w:r><w:t>{IN}{IN}</w:t></w:r></w:p>")));
    const DocxTextPart body = doc.parts().front();
    EXPECT_EQ(body.findAll(QStringLiteral("{IN}")), (std::vector<DocxRange>{{2, 4}, {8, 4}, {12, 4}}));
    // An empty search text gives no matches, not one at every position.
    EXPECT_TRUE(body.findAll(QString()).empty());
    // Searching respects case unless told otherwise.
    EXPECT_TRUE(body.findAll(QStringLiteral("{in}")).empty());
}

TEST(RichEditFontSize, SizeOfTheTextElseItsCharacterStyleElseEleven)
{
    // w:sz counts half points, so 21 means 10.5 pt. The letters a to f take positions 0 to 5, the
    // paragraph end is 6 and the empty second paragraph is 7. Both paragraph marks are set to 20
    // pt, to show where that size counts and where it does not.
    const QByteArray body =
        "<w:p><w:pPr><w:rPr><w:sz w:val=\"40\"/></w:rPr></w:pPr>"
        "<w:r><w:rPr><w:sz w:val=\"21\"/></w:rPr><w:t>a</w:t></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"Gross\"/></w:rPr><w:t>b</w:t></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"GrossKursiv\"/></w:rPr><w:t>c</w:t></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"Ohne\"/></w:rPr><w:t>d</w:t></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"Gross\"/><w:sz w:val=\"18\"/></w:rPr><w:t>e</w:t></w:r>"
        "<w:r><w:t>f</w:t></w:r></w:p><w:p><w:pPr><w:rPr><w:sz w:val=\"40\"/></w:rPr></w:pPr></w:p>";
    DocxDocument doc;
    doc.loadFromBytes(docxPackage(documentXml(body), {{QStringLiteral("styles.xml"), stylesXml(), "styles",
                                                       "application/vnd.openxmlformats-officedocument."
                                                       "wordprocessingml.styles+xml"}}));
    const DocxTextPart part = doc.parts().front();
    // Position 6 has the letter f before it and so gives 11, although the paragraph mark there
    // says 20 pt. Position 7 has no character to go by and takes the size of the mark.
    const std::vector<std::pair<int, double>> cases = {
        {0, 10.5}, // own size
        {1, 14},   // character style
        {2, 14},   // style it is based on
        {3, 11},   // style without size; paragraph style and document default (12 pt) do not count
        {4, 9},    // own size beats the style
        {5, 11},   // nothing set
        {6, 11},   // paragraph end: the character before
        {7, 20},   // empty paragraph: the paragraph mark's size
    };
    for (const auto &[position, size] : cases)
        EXPECT_DOUBLE_EQ(part.fontSizeAt(position), size) << position;
    // The text is 7 characters long, so 7 is still a valid position and 8 is the first one
    // refused.
    EXPECT_THROW(part.fontSizeAt(8), ERichEditError);
    EXPECT_THROW(part.fontSizeAt(-1), ERichEditError);
}

// The answers block at "{INHALT}", built the way the letter page builds it.
TEST(RichEditInsert, AnswersBlockAtTheMarker)
{
    DocxDocument doc;
    doc.loadFromBytes(letterTemplate());
    // The edits up to endUpdate() form one bracketed update, which has to be closed again.
    doc.beginUpdate();
    DocxTextPart body = doc.parts().front();
    const std::vector<DocxRange> found = body.findAll(QStringLiteral("{INHALT}"));
    ASSERT_EQ(found.size(), 1u);
    const DocxRange marker = found.front();
    // The size has to be read before the marker is deleted, since it comes from the marker's own
    // characters.
    const double size = body.fontSizeAt(marker.start);
    EXPECT_DOUBLE_EQ(size, 14); // the marker's character style
    body.deleteRange(marker);
    // Indents and tab stops are set while there is still one paragraph. The "\r" inserted later
    // split it, and each piece takes over its properties, so they need not be set again.
    body.setParagraphIndents(marker.start, 0, 0);
    body.clearTabStops(marker.start);
    for (int units : {80, 160, 900})
        body.addTabStop(marker.start, DocxDocument::twipsFromDocumentUnits(units));
    // insertText returns the position behind the inserted text, which is where the next piece
    // goes. Going on with the old position would put the pieces in reverse order.
    int at = marker.start;
    // Headings are a fifth larger than the text at the marker: 14 pt gives 16.8 pt.
    at = body.insertText(at, QStringLiteral("Befund"), size * 1.2);
    at = body.insertText(at, QStringLiteral("\v\tBeweglichkeit: \tgut"), size);
    at = body.insertText(at, QStringLiteral("\rVerlauf"), size * 1.2);
    at = body.insertText(at, QStringLiteral("\v\tSchmerz: \t"), size);
    // "\r\n" makes one paragraph end and so counts for one position, not two.
    at = body.insertText(at, QStringLiteral("\rBemerkung eins\r\nzwei"), size);
    doc.endUpdate();
    EXPECT_FALSE(doc.isUpdating());

    // The part taken before the edits is still usable and shows the changed text.
    const QString text = body.text();
    const QString block =
        QStringLiteral("Befund\v\tBeweglichkeit: \tgut\rVerlauf\v\tSchmerz: \t\rBemerkung eins\rzwei");
    EXPECT_TRUE(text.contains(QStringLiteral("\r") + block + QStringLiteral("\r\vSeite zwei")))
        << text.toStdString();
    // The running position must agree with the length of the text as read back; block therefore
    // has a single "\r" where "\r\n" was inserted.
    EXPECT_EQ(at, marker.start + block.size());

    const QByteArray saved = doc.saveToBytes();
    pugi::xml_document xml;
    const QByteArray bytes = partXml(saved, QStringLiteral("word/document.xml"));
    ASSERT_TRUE(xml.load_buffer(bytes.constData(), size_t(bytes.size()),
                                pugi::parse_default | pugi::parse_ws_pcdata_single));
    // Four paragraphs from the one marker paragraph, each with the changed paragraph properties.
    for (const char *start : {"Befund", "Verlauf", "Bemerkung eins", "zwei"}) {
        SCOPED_TRACE(start);
        const std::string expr = std::string("//w:body/w:p[w:r/w:t[starts-with(., '") + start + "')]]";
        const pugi::xml_node p = xml.select_node(expr.c_str()).node();
        ASSERT_TRUE(p);
        // Both zeros have to be written out, because a missing value would let an indent from the
        // paragraph's style show through. A w:hanging left behind would take precedence over
        // w:firstLine.
        const pugi::xml_node ind = p.child("w:pPr").child("w:ind");
        EXPECT_STREQ(ind.attribute("w:left").value(), "0");
        EXPECT_STREQ(ind.attribute("w:firstLine").value(), "0");
        EXPECT_FALSE(ind.attribute("w:hanging"));
        // Comparing the whole list also shows that older tab stops are gone. The units convert at
        // 4.8 twips each: 80 gives 384, 160 gives 768 and 900 gives 4320.
        std::vector<std::string> tabs;
        for (const pugi::xml_node &tab : p.child("w:pPr").child("w:tabs").children("w:tab"))
            tabs.push_back(std::string(tab.attribute("w:val").value()) + "@" +
                           tab.attribute("w:pos").value());
        EXPECT_EQ(tabs, (std::vector<std::string>{"left@384", "left@768", "left@4320"}));
        // Schema order: the tab stops before the indents.
        EXPECT_STREQ(p.child("w:pPr").first_child().name(), "w:tabs");
    }
    // Sizes: 1.2 x 14 pt = 16.8 pt is stored as 34 half points; 14 pt as 28. The marker's character
    // style stays on the inserted text.
    const auto runSize = [&](const char *start) {
        // Gives "sz/szCs" of the run: the second value is the size for complex scripts and has to
        // match the first.
        const std::string expr = std::string("//w:r[w:t[starts-with(., '") + start + "')]]";
        const pugi::xml_node run = xml.select_node(expr.c_str()).node();
        EXPECT_STREQ(run.child("w:rPr").child("w:rStyle").attribute("w:val").value(), "Gross") << start;
        return std::string(run.child("w:rPr").child("w:sz").attribute("w:val").value()) + "/" +
               run.child("w:rPr").child("w:szCs").attribute("w:val").value();
    };
    // 16.8 pt are 33.6 half points, rounded to 34.
    EXPECT_EQ(runSize("Befund"), "34/34");
    EXPECT_EQ(runSize("Verlauf"), "34/34");
    EXPECT_EQ(runSize("Beweglichkeit"), "28/28");
    EXPECT_EQ(runSize("zwei"), "28/28");
    // The line break and tabs are elements, not characters in the text.
    const pugi::xml_node answer = xml.select_node("//w:r[w:t[starts-with(., 'Beweglichkeit')]]").node();
    std::vector<std::string> children;
    for (const pugi::xml_node &child : answer.children())
        children.push_back(child.name());
    // The run mirrors the inserted "\v\tBeweglichkeit: \tgut" piece by piece. The run properties
    // have to be the first child, as the schema demands.
    EXPECT_EQ(children, (std::vector<std::string>{"w:rPr", "w:br", "w:tab", "w:t", "w:tab", "w:t"}));
}

TEST(RichEditInsert, RoundingAndPlacement)
{
    // A size of 0 means that the inserted text keeps the formatting found at its position.
    struct Case {
        const char *name;
        QByteArray paragraphs;
        int position;
        QString text;
        double size;
        QString expected;
        const char *sizeOfInserted; // half points of the run holding "X", "" for none
    };
    // Sizes are rounded to whole half points: 13.2 pt is 26.4 and becomes 26, 12.75 pt is 25.5 and
    // becomes 26, 10.5 pt is exactly 21. In the second paragraph the text is "ab\rcd", so position
    // 4 lies between "c" and "d".
    const std::vector<Case> cases = {
        {"13.2 pt rounds to 13", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>", 1, "X", 13.2, "aXb", "26"},
        {"12.75 pt rounds to 13", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>", 1, "X", 12.75, "aXb", "26"},
        {"10.5 pt stays", "<w:p><w:r><w:t>ab</w:t></w:r></w:p>", 2, "X", 10.5, "abX", "21"},
        {"no size keeps the run's", "<w:p><w:r><w:rPr><w:sz w:val=\"30\"/></w:rPr><w:t>ab</w:t></w:r></w:p>",
         0, "X", 0, "Xab", "30"},
        {"empty paragraph takes the mark's format",
         "<w:p><w:pPr><w:rPr><w:sz w:val=\"44\"/></w:rPr></w:pPr></w:p>", 0, "X", 0, "X", "44"},
        {"second paragraph", "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:p><w:r><w:t>cd</w:t></w:r></w:p>", 4, "X",
         0, "ab\rcXd", ""},
        {"paragraph break inside a hyperlink",
         "<w:p><w:hyperlink r:id=\"rIdH\"><w:r><w:t>abcd</w:t></w:r></w:hyperlink></w:p>", 2, "X\rY", 0,
         "abX\rYcd", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocxDocument doc;
        doc.loadFromBytes(docxPackage(documentXml(c.paragraphs)));
        DocxTextPart body = doc.parts().front();
        // None of these texts contains "\r\n", so the position moves on by the full length of the
        // text.
        EXPECT_EQ(body.insertText(c.position, c.text, c.size), c.position + c.text.size());
        EXPECT_EQ(body.text(), c.expected);
        pugi::xml_document xml;
        const pugi::xml_node run =
            runOf(xml, partXml(doc.saveToBytes(), QStringLiteral("word/document.xml")), "X");
        // runOf looks for a text that starts with "X". In "aXb" it finds one only if the inserted
        // text has a w:t of its own.
        ASSERT_TRUE(run);
        // pugixml gives an empty string for a missing node or attribute, which is how the cases
        // without any size are compared.
        EXPECT_STREQ(run.child("w:rPr").child("w:sz").attribute("w:val").value(), c.sizeOfInserted);
    }
    DocxDocument doc;
    doc.loadFromBytes(docxPackage(documentXml("<w:p><w:r><w:t>ab</w:t></w:r></w:p>")));
    // Position 2, behind the last character, is allowed, as a case above shows; 3 is past the end.
    EXPECT_THROW(doc.parts().front().insertText(3, QStringLiteral("X")), ERichEditError);
}

// A section break is kept in the properties of the last paragraph of its section. If splitting
// left it on the first piece, the second piece would move into the next section; if it were
// copied, there would be an extra section.
TEST(RichEditInsert, SectionBreakStaysWithTheLastPieceOfASplitParagraph)
{
    DocxDocument doc;
    // The first section ends with the paragraph "ab" and has its own page size. The w:sectPr at
    // the end of the body belongs to the last section and has another size, so the two can be told
    // apart.
    doc.loadFromBytes(docxPackage(documentXml(
        "<w:p><w:pPr><w:jc w:val=\"center\"/><w:sectPr><w:pgSz w:w=\"12240\" "
        "w:h=\"15840\"/></w:sectPr></w:pPr>"
        "<w:r><w:t>ab</w:t></w:r></w:p><w:p><w:r><w:t>c</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"16838\" "
        "w:h=\"11906\" w:orient=\"landscape\"/></w:sectPr>")));
    DocxTextPart body = doc.parts().front();
    body.insertText(1, QStringLiteral("\r"));
    EXPECT_EQ(body.text(), QStringLiteral("a\rb\rc"));
    pugi::xml_document xml;
    const QByteArray bytes = partXml(doc.saveToBytes(), QStringLiteral("word/document.xml"));
    xml.load_buffer(bytes.constData(), size_t(bytes.size()));
    const pugi::xpath_node_set paragraphs = xml.select_nodes("//w:body/w:p");
    ASSERT_EQ(paragraphs.size(), 3u);
    // The other paragraph properties, here the centring, go to both pieces; the section break goes
    // to the second one alone.
    EXPECT_FALSE(paragraphs[0].node().child("w:pPr").child("w:sectPr"));
    EXPECT_TRUE(paragraphs[1].node().child("w:pPr").child("w:sectPr"));
    EXPECT_STREQ(paragraphs[0].node().child("w:pPr").child("w:jc").attribute("w:val").value(), "center");
    EXPECT_STREQ(paragraphs[1].node().child("w:pPr").child("w:jc").attribute("w:val").value(), "center");
    // The first section's size comes from the w:sectPr inside the paragraph, not from the one at
    // the end of the body.
    EXPECT_EQ(doc.firstSectionPageSizeTwips(), QSize(12240, 15840));
}

// A range may cross runs and include tabs, but not a paragraph end.
TEST(RichEditDelete, RangesInsideOneParagraph)
{
    DocxDocument doc;
    // The text is "ab{X}\tcd\ref". The range to delete starts in the plain run and ends behind the
    // tab in the bold one.
    doc.loadFromBytes(
        docxPackage(documentXml("<w:p><w:r><w:t>ab{</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
                                "<w:t>X}</w:t><w:tab/><w:t>cd</w:t></w:r></w:p><w:p><w:r><w:t>ef"
                                "</w:t></w:r></w:p>")));
    DocxTextPart body = doc.parts().front();
    body.deleteRange({2, 4}); // "{X}\t"
    EXPECT_EQ(body.text(), QStringLiteral("abcd\ref"));
    // After the first deletion the text is "abcd\ref", 7 characters long. Positions 3 to 5 are
    // "d", the paragraph end and "e".
    EXPECT_THROW(body.deleteRange({3, 3}), ERichEditError); // over the paragraph end
    EXPECT_THROW(body.deleteRange({6, 5}), ERichEditError); // past the end
    // Deleting all the text of a paragraph leaves the empty paragraph in place, so the "\r" stays.
    body.deleteRange({5, 2});
    EXPECT_EQ(body.text(), QStringLiteral("abcd\r"));
}

TEST(RichEditPage, PageSizeSetupAndTitle)
{
    DocxDocument doc;
    // No page size and no core properties at all.
    doc.loadFromBytes(
        docxPackage(documentXml("<w:p><w:r><w:t>x</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" "
                                "w:h=\"15840\"/></w:sectPr>")));
    EXPECT_EQ(doc.firstSectionPageSizeTwips(), QSize(12240, 15840));
    // A missing title is an empty string and no error.
    EXPECT_EQ(doc.title(), QString());
    doc.setTitle(QStringLiteral("Rückmeldeformular"));
    // The defaults are A4 upright, 11906 x 16838 twips, and replace the size in the document.
    doc.setPageSetup(DocxPageSetup());
    const QByteArray saved = doc.saveToBytes();

    DocxDocument reloaded;
    reloaded.loadFromBytes(saved);
    EXPECT_EQ(reloaded.title(), QStringLiteral("Rückmeldeformular"));
    EXPECT_EQ(reloaded.firstSectionPageSizeTwips(), QSize(11906, 16838));
    pugi::xml_document xml;
    const QByteArray bytes = partXml(saved, QStringLiteral("word/document.xml"));
    xml.load_buffer(bytes.constData(), size_t(bytes.size()));
    const pugi::xml_node pgMar = xml.select_node("//w:sectPr/w:pgMar").node();
    // The source has no w:pgMar, so it has to be created. 360 twips are a quarter of an inch, 1134
    // about 2 cm.
    EXPECT_STREQ(pgMar.attribute("w:header").value(), "360");
    EXPECT_STREQ(pgMar.attribute("w:footer").value(), "360");
    EXPECT_STREQ(pgMar.attribute("w:left").value(), "1134");
    // The schema wants the margins behind the page size.
    EXPECT_STREQ(pgMar.previous_sibling().name(), "w:pgSz");
    // A newly added core properties part needs both a content type and a relationship from the
    // package root; otherwise a reader would not find it or know what it is.
    const QByteArray types = partXml(saved, QStringLiteral("[Content_Types].xml"));
    EXPECT_TRUE(types.contains("PartName=\"/docProps/core.xml\""));
    EXPECT_TRUE(partXml(saved, QStringLiteral("_rels/.rels")).contains("metadata/core-properties"));

    // An existing title is replaced in place.
    reloaded.setTitle(QStringLiteral("Neu & <anders>"));
    DocxDocument again;
    again.loadFromBytes(reloaded.saveToBytes());
    EXPECT_EQ(again.title(), QStringLiteral("Neu & <anders>"));
    // One unit is 4.8 twips and is rounded to 5. Negative values convert in the same way: -80
    // gives -384.
    EXPECT_EQ(DocxDocument::twipsFromDocumentUnits(1), 5);
    EXPECT_EQ(DocxDocument::twipsFromDocumentUnits(-80), -384);
}

TEST(RichEditLoad, FromAStreamAtItsPosition)
{
    MemoryStream stream;
    stream.writeBytes("junk");
    stream.writeBytes(letterTemplate());
    // Skips the 4 bytes of "junk". Loading starts at the current position; from the start of the
    // stream the junk would be taken as part of the file.
    stream.setPosition(4);
    DocxDocument doc;
    doc.loadFromStream(stream);
    EXPECT_TRUE(doc.isLoaded());
    EXPECT_EQ(doc.parts().size(), 9u);
}

// Each kind of bad input has to end in an ERichEditError whose message names the problem, and must
// leave the document unloaded.
TEST(RichEditLoad, BadInputRaisesAClearError)
{
    const QByteArray good = letterTemplate();
    // The w:t element is never closed, so the package is a proper ZIP file and the fault lies in
    // the XML.
    QByteArray badXml = docxPackage(documentXml("<w:p><w:r><w:t>offen</w:r></w:p>"));
    QByteArray badHeader = docxPackage(
        documentXml("<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdX1\"/></w:sectPr>"),
        {{QStringLiteral("header1.xml"), "<w:hdr><w:p>", "header", headerType()}});
    // The directory of a ZIP file is at its end, so the first half alone does not have it.
    QByteArray truncated = good.left(good.size() / 2);
    // 100000 nested elements are well-formed XML, but code that walks the tree recursively could
    // run out of stack on them; they have to be refused with a message.
    const QByteArray nested = docxPackage(documentXml("<w:p>" + QByteArray("<w:ins>").repeated(100000) +
                                                      QByteArray("</w:ins>").repeated(100000) + "</w:p>"));
    QByteArray corrupt = good;
    // Changes some bits of one byte, while the length of the file stays the same.
    corrupt[corrupt.size() / 3] = char(corrupt[corrupt.size() / 3] ^ 0x55);
    // message is a fragment that the error text must contain, not the whole text.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *message;
    } cases[] = {
        {"0 bytes", QByteArray(), "leer"},
        {"not a ZIP", QByteArray("%PDF-1.4 this is not a DOCX file at all"), "ZIP"},
        {"ZIP without word/document.xml",
         zipBytes({{QStringLiteral("[Content_Types].xml"), "<Types/>"}, {QStringLiteral("a.txt"), "x"}}),
         "word/document.xml"},
        {"malformed document XML", badXml, "XML"},
        {"malformed header XML", badHeader, "header1.xml"},
        {"main part is no Word document", docxPackage("<?xml version=\"1.0\"?><html/>"),
         "kein Word-Dokument"},
        {"nested without bound", nested, "verschachtelt"},
        {"truncated ZIP", truncated, "ZIP"},
        {"damaged ZIP", corrupt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocxDocument doc;
        // A good document is loaded first, so that the checks below show that a failed load also
        // discards the earlier content.
        doc.loadFromBytes(good);
        try {
            doc.loadFromBytes(c.bytes);
            ADD_FAILURE() << "no exception";
        } catch (const ERichEditError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
            // The class is looked up by name along its ancestors, so handlers for the general
            // Exception class see this error too.
            EXPECT_TRUE(e.inheritsFrom(QStringLiteral("Exception")));
        }
        EXPECT_FALSE(doc.isLoaded());
        EXPECT_TRUE(doc.parts().empty());
        // An unloaded document cannot be saved; it raises the same error type instead of giving an
        // empty package.
        EXPECT_THROW(doc.saveToBytes(), ERichEditError);
    }
}

TEST(RichEditLoad, OversizedPartIsRefusedBeforeItIsRead)
{
    // 65 MB of zeros pack into a few dozen kilobytes.
    const QByteArray bomb = docxPackage(documentXml("<w:p/>"),
                                        {{QStringLiteral("media/big.bin"), QByteArray(65 * 1024 * 1024, '\0'),
                                          "image", "application/octet-stream"}});
    // Makes sure that the package itself is small, so that the refusal must come from the unpacked
    // size of the part.
    ASSERT_LT(bomb.size(), 1024 * 1024);
    DocxDocument doc;
    try {
        doc.loadFromBytes(bomb);
        ADD_FAILURE() << "no exception";
    } catch (const ERichEditError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("zu groß"))) << e.message().toStdString();
    }
}

// An external image is fetched by whatever program opens the document, without the user asking for
// it. A hyperlink is followed only on a click and may stay.
TEST(RichEditPackage, ExternalRelationshipsOtherThanHyperlinksAreRemoved)
{
    // One external relationship of each kind: the image has to go, the hyperlink has to stay.
    const QByteArray extra = "<Relationship Id=\"rIdImg\" "
                             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                             "image\" Target=\"http://127.0.0.1:9/logo.png\" TargetMode=\"External\"/>"
                             "<Relationship Id=\"rIdH\" "
                             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                             "hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/>";
    const QByteArray docx =
        docxPackage(documentXml("<w:p><w:r><w:t>x</w:t></w:r></w:p>"),
                    {{QStringLiteral("styles.xml"), stylesXml(), "styles",
                      "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"}},
                    extra);
    const QByteArray cleaned = withoutExternalRelationships(docx);
    const QByteArray rels = partXml(cleaned, QStringLiteral("word/_rels/document.xml.rels"));
    EXPECT_FALSE(rels.contains("127.0.0.1"));
    EXPECT_TRUE(rels.contains("https://example.org/"));
    // Relationships to parts inside the package are not touched, and neither is the document text.
    EXPECT_TRUE(rels.contains("styles.xml"));
    EXPECT_EQ(partXml(cleaned, QStringLiteral("word/document.xml")),
              partXml(docx, QStringLiteral("word/document.xml")));
    // Nothing external: the bytes come back as they were.
    const QByteArray plain = docxPackage(documentXml("<w:p/>"));
    EXPECT_EQ(withoutExternalRelationships(plain), plain);
    // Input that is no ZIP file raises an error and is not handed back unchanged.
    EXPECT_THROW(withoutExternalRelationships("no zip"), ERichEditError);
}
