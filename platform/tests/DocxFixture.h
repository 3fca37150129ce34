/*
 * Builds DOCX packages entirely in memory and hands them back as bytes. Callers write the inner
 * Word markup as text, one wrapper adds the XML declaration and namespaces, and the package
 * builder then adds the content types and relationships before everything is zipped. A part's
 * relationship id follows from its position in the list, so the document markup and the order of
 * the parts must be changed together. Text is joined without XML escaping, so callers pass content
 * that is already valid markup. The last function goes the other way and picks one paragraph out
 * of document XML.
 */
#pragma once
// Small DOCX documents for the document tests and the renderer benchmark, written with libzip.
#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <utility>
#include <vector>
#include <zip.h>

namespace mv::testing {

using DocxParts = std::vector<std::pair<QString, QByteArray>>;

// A ZIP archive of the given entries (deflated), in order.
inline QByteArray zipBytes(const DocxParts &entries)
{
    // Receives errors from the two calls below that run before an archive exists to hold its own
    // error.
    zip_error_t error;
    zip_error_init(&error);
    // The buffer starts empty and belongs to libzip, which enlarges it while the archive is
    // written, so no temporary file is needed.
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    // The archive takes over the caller's reference to the buffer and gives it up in zip_close.
    // This second reference keeps the finished bytes readable afterwards and is balanced by
    // zip_source_free at the end.
    zip_source_keep(target);
    for (const auto &[name, bytes] : entries) {
        // The source only points at the bytes (the last argument 0 means libzip does not free
        // them). They are read when the archive is closed, so the entries must stay alive and
        // unchanged until then, which the caller's reference ensures.
        zip_source_t *source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // The archive now owns the source, so it is not freed here. Entry names must be distinct,
        // because without the overwrite flag a second entry of the same name does not replace the
        // first.
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    // The compressing and writing happen here; before this call the target holds no archive.
    zip_close(archive);
    QByteArray result;
    // Reading begins at the start of the finished archive, which needs the extra reference taken
    // above.
    zip_source_open(target);
    char buffer[65536];
    zip_int64_t n = 0;
    // Both the end of the data (0) and a read error (-1) end the loop. An archive of 150000 bytes
    // arrives as 65536, 65536 and 18928 bytes.
    while ((n = zip_source_read(target, buffer, sizeof buffer)) > 0)
        result.append(buffer, qsizetype(n));
    // The read must be closed before the last reference goes, since freeing the source releases
    // the buffer; the result has its own copy by then.
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return result;
}

// Namespace declarations shared by the root elements of the document, headers, footers, styles and
// settings, so that a fragment such as a text box can be placed in any of them without declaring
// its own prefixes.
inline const char *wordNamespaces()
{
    // The text starts with a space because it is appended directly to an element name. The prefix
    // listed in mc:Ignorable has to be declared on the same element, so wps must stay in both
    // places.
    return R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
           R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
           R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
           R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
           R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
           R"( xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
           R"( xmlns:w10="urn:schemas-microsoft-com:office:word" mc:Ignorable="wps")";
}

// A text box anchored in a paragraph, as Word writes it: the DrawingML shape, and its VML copy for
// older readers. `content` is the paragraphs of the box (used in both copies).
inline QByteArray textBoxRun(const QByteArray &content, int id)
{
    // The number goes into the drawing's id, name and stacking height, and into the ids and
    // z-index of the VML copy. Boxes in one package therefore need different numbers; the letter
    // template uses 1 in the body and 2 in the header.
    const QByteArray n = QByteArray::number(id);
    // The result is a single run and has to be placed inside a paragraph. Both copies give the
    // same geometry in different units: the drawing counts 12700 units per point, so 2160000 by
    // 540000 is about 170 by 42.5 pt and the offset 3600000 is about 283.5 pt. A change of size or
    // position has to be made in both. Since the content is inserted twice, a placeholder in a box
    // also occurs twice in the XML.
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
           "<wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" "
           "relativeHeight=\"" +
           n +
           "\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
           "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>3600000"
           "</wp:posOffset></wp:positionH><wp:positionV "
           "relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset>"
           "</wp:positionV><wp:extent cx=\"2160000\" cy=\"540000\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" "
           "b=\"0\"/>"
           "<wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"" +
           n + "\" name=\"Textfeld " + n +
           "\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
           "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr "
           "txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2160000\" "
           "cy=\"540000\"/></a:xfrm>"
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
           content +
           "</w:txbxContent></wps:txbx><wps:bodyPr rot=\"0\" vert=\"horz\" wrap=\"square\" lIns=\"91440\" "
           "tIns=\"45720\" rIns=\"91440\" bIns=\"45720\" anchor=\"t\"><a:noAutofit/></wps:bodyPr></wps:wsp>"
           "</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict>"
           "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
           "path=\"m,l,21600r21600,l21600,xe\">"
           "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
           "o:connecttype=\"rect\"/></v:shapetype>"
           "<v:shape id=\"Textfeld" +
           n + "\" o:spid=\"_x0000_s10" + n +
           "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:283.5pt;margin-top:0;width:170pt;"
           "height:42.5pt;z-index:" +
           n + "\"><v:textbox><w:txbxContent>" + content +
           "</w:txbxContent></v:textbox><w10:wrap type=\"square\"/></v:shape></w:pict></mc:Fallback>"
           "</mc:AlternateContent></w:r>";
}

// A package from the main document's XML plus further parts of the word folder (name relative to
// "word/", content, relationship type suffix, content type). Relationship ids are rIdX1, rIdX2, ...
struct WordPart {
    // Serves as the ZIP entry name, the part name in the content types and the relationship
    // target, so all three always agree.
    QString name;
    QByteArray xml;
    // Only the last word of the relationship type, such as "header" or "styles"; the common prefix
    // is added when the relationship is written.
    QByteArray relType;
    QByteArray contentType;
};

// Every part is registered twice, with its content type and with a relationship from the main
// document, and is then stored as an entry. With no parts the package holds just the document and
// the files needed to find it.
inline QByteArray docxPackage(const QByteArray &documentXml, const std::vector<WordPart> &parts = {},
                              const QByteArray &extraDocumentRels = {})
{
    // The defaults assign a type by file extension. The main document and each further part need
    // an override, because the default for xml says only that they are XML.
    QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
        "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-"
        "officedocument.wordprocessingml.document.main+xml\"/>";
    QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Raised before use, so the first part gets rIdX1 and the third rIdX3. Inserting a part in the
    // middle shifts the ids of those after it.
    int n = 0;
    for (const WordPart &part : parts) {
        ++n;
        types += "<Override PartName=\"/word/" + part.name.toUtf8() + "\" ContentType=\"" + part.contentType +
                 "\"/>";
        // The target is relative to the word folder, where the main document lies, whereas the
        // override above needs the full path from the package root.
        rels += "<Relationship Id=\"rIdX" + QByteArray::number(n) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
                part.relType + "\" Target=\"" + part.name.toUtf8() + "\"/>";
    }
    types += "</Types>";
    // Extra relationships are inserted as they are, as complete elements. Their ids must differ
    // from the rIdX numbers given out above.
    rels += extraDocumentRels + "</Relationships>";
    // A reader starts at the content types, follows the package relationship to the main document,
    // and from there uses the document's own relationships to reach the other parts.
    DocxParts entries = {
        {QStringLiteral("[Content_Types].xml"), types},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {QStringLiteral("word/document.xml"), documentXml},
        {QStringLiteral("word/_rels/document.xml.rels"), rels},
    };
    // The content is stored in the same order as the relationships were numbered, after the four
    // fixed entries.
    for (const WordPart &part : parts)
        entries.emplace_back(QStringLiteral("word/") + part.name, part.xml);
    return zipBytes(entries);
}

// Wraps the content of a header or, despite the name, a footer: the tag is "hdr" or "ftr" without
// its prefix and is used for both the opening and the closing element.
inline QByteArray headerXml(const char *tag, const QByteArray &content)
{
    // The first literal is made a QByteArray because two plain character pointers cannot be joined
    // with a plus sign.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:") + tag +
           wordNamespaces() + ">" + content + "</w:" + tag + ">";
}

// The body is inserted unchanged. Section properties, if wanted, must be its last element, after
// the paragraphs and tables.
inline QByteArray documentXml(const QByteArray &body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document") +
           wordNamespaces() + "><w:body>" + body + "</w:body></w:document>";
}

// A one-page letter of two short paragraphs, "Erste Zeile" and "Zweite Zeile", for the editing tests.
inline QByteArray twoParagraphs()
{
    // The page size is in twentieths of a point: 11906 by 16838 is about 595 by 842 pt, an A4
    // page. No styles part is passed, so fonts and sizes are left to the reader's defaults.
    return docxPackage(documentXml("<w:p><w:r><w:t>Erste Zeile</w:t></w:r></w:p>"
                                   "<w:p><w:r><w:t>Zweite Zeile</w:t></w:r></w:p>"
                                   "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"));
}

// Content type for a header part; it has to match the hdr root element and the "header"
// relationship of the same part.
inline const char *headerType()
{
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
}
// Footer counterpart, to be used together with the ftr root element and the "footer" relationship.
inline const char *footerType()
{
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
}

// Styles: a 12 pt paragraph default (not used by the font-size rule), a character style of 14 pt,
// one based on it without a size of its own, one without any size.
inline QByteArray stylesXml()
{
    // Sizes are in half points, so 24 is 12 pt and 28 is 14 pt. GrossKursiv has no size element
    // and gets 28 only by following basedOn to Gross, while Ohne has neither a size nor a base.
    // Runs refer to the styleId, not to the displayed name.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles") +
           wordNamespaces() +
           "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Carlito\" w:hAnsi=\"Carlito\"/>"
           "<w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Standard\"><w:name w:val=\"Normal\"/>"
           "<w:rPr><w:sz w:val=\"24\"/></w:rPr></w:style>"
           "<w:style w:type=\"character\" w:styleId=\"Gross\"><w:name w:val=\"Gross\"/><w:rPr><w:b/>"
           "<w:sz w:val=\"28\"/></w:rPr></w:style>"
           "<w:style w:type=\"character\" w:styleId=\"GrossKursiv\"><w:name w:val=\"Gross kursiv\"/>"
           "<w:basedOn w:val=\"Gross\"/><w:rPr><w:i/></w:rPr></w:style>"
           "<w:style w:type=\"character\" w:styleId=\"Ohne\"><w:name w:val=\"Ohne\"/><w:rPr><w:i/></w:rPr>"
           "</w:style></w:styles>";
}

// Switches on separate headers and footers for even pages. Without this setting the even
// references in the letter template have no effect and page two shows the default ones.
inline QByteArray settingsXml()
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:settings") +
           wordNamespaces() + "><w:evenAndOddHeaders/></w:settings>";
}

// The letter template the tests fill: placeholders split into runs of different formatting in the
// body, a table cell, a text box, the first-page, default and even headers and footers, and a text box
// in the default header; three pages, so that every header and footer kind is printed.
inline QByteArray letterTemplate()
{
    // Formatting changes in the middle of placeholders, so no single text element holds the whole
    // name: {PATIENT} is spread over "{PAT", "IE" and "NT}". {ARZT_NAME}, {VON}, {BIS} and
    // {INHALT} stay in one run as the simple case. The two page breaks give three pages, and
    // titlePg makes the first-page header apply: page one prints the first kind, page two the even
    // kind and page three the default kind.
    const QByteArray body =
        "<w:p>" +
        textBoxRun("<w:p><w:r><w:t xml:space=\"preserve\">Mit freundlichen Grüßen </w:t></w:r>"
                   "<w:r><w:rPr><w:b/></w:rPr><w:t>{THERA</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
                   "<w:t>PEUT}</w:t></w:r></w:p>",
                   1) +
        "</w:p>"
        "<w:p><w:r><w:t>{ARZT_NAME}</w:t></w:r></w:p>"
        "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Physiotherapeutischer Bericht</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Danke für die Überweisung </w:t></w:r>"
        "<w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr><w:t>{PAT</w:t></w:r>"
        "<w:r><w:rPr><w:i/></w:rPr><w:t>IE</w:t></w:r><w:r><w:t>NT}</w:t></w:r>"
        "<w:r><w:t xml:space=\"preserve\">. Behandlungszeitraum: {VON} bis {BIS}.</w:t></w:r></w:p>"
        "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
        "<w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"3000\" "
        "w:type=\"dxa\"/></w:tcPr>"
        "<w:p><w:r><w:t>Diagnose:</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/>"
        "</w:tcPr><w:p><w:r><w:t>{DIAG</w:t></w:r><w:r><w:rPr><w:u w:val=\"single\"/></w:rPr><w:t>NOSE}</w:t>"
        "</w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/><w:tabs><w:tab w:val=\"left\" w:pos=\"2000\"/>"
        "</w:tabs></w:pPr><w:r><w:rPr><w:rStyle w:val=\"Gross\"/></w:rPr><w:t>{INHALT}</w:t></w:r></w:p>"
        "<w:p><w:r><w:br w:type=\"page\"/><w:t>Seite zwei</w:t></w:r></w:p>"
        "<w:p><w:r><w:br w:type=\"page\"/><w:t>Seite drei</w:t></w:r></w:p>"
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdX1\"/>"
        "<w:headerReference w:type=\"first\" r:id=\"rIdX2\"/><w:headerReference w:type=\"even\" "
        "r:id=\"rIdX3\"/>"
        "<w:footerReference w:type=\"default\" r:id=\"rIdX4\"/><w:footerReference w:type=\"first\" "
        "r:id=\"rIdX5\"/>"
        "<w:footerReference w:type=\"even\" r:id=\"rIdX6\"/>"
        "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1417\" w:right=\"1417\" w:bottom=\"1134\" "
        "w:left=\"1417\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/><w:titlePg/></w:sectPr>";
    // The first six parts must keep this order, since the section properties refer to them as
    // rIdX1 to rIdX6: default, first and even header, then default, first and even footer. Styles
    // and settings come last and take rIdX7 and rIdX8, which the body does not mention. The even
    // header has no placeholder, so it also covers a part with nothing to fill.
    const std::vector<WordPart> parts = {
        {QStringLiteral("header1.xml"),
         headerXml("hdr", "<w:p><w:r><w:t>{THE</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>RAPEUT}</w:t></w:r>"
                          "<w:r><w:t xml:space=\"preserve\"> – Kopf</w:t></w:r>" +
                              textBoxRun("<w:p><w:r><w:t>{BERUFS</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
                                         "<w:t>BEZEICHNUNG}</w:t></w:r></w:p>",
                                         2) +
                              "</w:p>"),
         "header", headerType()},
        {QStringLiteral("header2.xml"),
         headerXml("hdr",
                   "<w:p><w:r><w:t xml:space=\"preserve\">Erste Seite: </w:t></w:r><w:r><w:t>{BERUFS</w:t>"
                   "</w:r><w:r><w:rPr><w:b/></w:rPr><w:t>BEZEICHNUNG}</w:t></w:r></w:p>"),
         "header", headerType()},
        {QStringLiteral("header3.xml"),
         headerXml("hdr", "<w:p><w:r><w:t xml:space=\"preserve\">Gerade Seite </w:t></w:r></w:p>"), "header",
         headerType()},
        {QStringLiteral("footer1.xml"),
         headerXml("ftr",
                   "<w:p><w:r><w:t>{ARZT_</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>PLZORT}</w:t></w:r>"
                   "</w:p>"),
         "footer", footerType()},
        {QStringLiteral("footer2.xml"),
         headerXml("ftr", "<w:p><w:r><w:t>{ARZT_STR</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>ASSE}</w:t>"
                          "</w:r></w:p>"),
         "footer", footerType()},
        {QStringLiteral("footer3.xml"),
         headerXml("ftr",
                   "<w:p><w:r><w:t xml:space=\"preserve\">Gerade: </w:t></w:r><w:r><w:t>{DIAG</w:t></w:r>"
                   "<w:r><w:rPr><w:b/></w:rPr><w:t>NOSE}</w:t></w:r></w:p>"),
         "footer", footerType()},
        {QStringLiteral("styles.xml"), stylesXml(), "styles",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
        {QStringLiteral("settings.xml"), settingsXml(), "settings",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
    };
    return docxPackage(documentXml(body), parts);
}

// The Word XML of the first paragraph of a document's XML that holds text; empty when none does.
inline QString paragraphOf(const QString &xml, const QString &text)
{
    // The space or closing bracket required after w:p keeps out longer names such as w:pPr and
    // w:pict. The match is lazy and stops at the first paragraph end, so a paragraph with a text
    // box is returned only up to the end of the first paragraph inside the box. The expression is
    // static and thus compiled once.
    static const QRegularExpression paragraph(QStringLiteral("<w:p[ >].*?</w:p>"),
                                              QRegularExpression::DotMatchesEverythingOption);
    // Matches come in document order and do not overlap. The search runs over raw XML, so text
    // split between runs is not found: looking for {PATIENT} in the unfilled letter fails, while
    // "{PAT" succeeds.
    for (auto it = paragraph.globalMatch(xml); it.hasNext();) {
        const QString found = it.next().captured();
        if (found.contains(text))
            return found;
    }
    return {};
}

} // namespace mv::testing
