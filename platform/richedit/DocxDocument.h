#pragma once
// A Word document (DOCX, Office Open XML) loaded into memory for filling in: find and replace text,
// delete and insert text, paragraph indents and tab stops, page setup and title, save back to DOCX.
// The document is edited as XML; it is never laid out here (the PDF renderer does that).
//
// Text model of a part: its paragraphs in document order (table cells included), joined by CR
// (U+000D). Inside a paragraph a tab is TAB (U+0009) and a line break is character 11 (U+000B).
// Positions are 0-based UTF-16 offsets into that text. Text boxes are parts of their own and do not
// appear in the text of the part that holds them; deleted text of tracked changes does not appear.
// An edit shifts the positions after it: when several found places are edited, edit the last first
// or search again.
#include "platform/richedit/DocxPackage.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

namespace mv {

class Stream;

struct DocxRange {
    int start = 0;
    int length = 0;
    bool operator==(const DocxRange &other) const = default;
};

// Page settings applied to every section by DocxDocument::setPageSetup. The defaults are A4
// portrait (210 x 297 mm) with header and footer 6.35 mm from the page edge.
struct DocxPageSetup {
    int widthTwips = 11906;
    int heightTwips = 16838;
    int headerDistanceTwips = 360;
    int footerDistanceTwips = 360;
};

struct DocxDocumentData;

// One text part of a document: the main body, a header or footer, or a text box. A handle: it stays
// valid while its document lives and is not loaded again. Edits of a text box change both the
// DrawingML copy and its VML fallback (copies whose text differs from the first are left alone by
// position-based edits; replaceAll treats every copy).
class DocxTextPart {
public:
    enum class Kind { Body, TextBox, Header, Footer };
    enum class HeaderFooterType { None, First, Default, Even };

    Kind kind() const;
    // First, Default (odd pages) or Even for headers and footers, None otherwise.
    HeaderFooterType headerFooterType() const;
    // 0-based section of a header or footer (the first section that refers to it); -1 otherwise.
    int sectionIndex() const;
    // For a text box: the index of the part that holds it (in DocxDocument::parts()); -1 otherwise.
    int ownerIndex() const;
    // The package part that holds the text, e.g. "word/header1.xml".
    QString packagePartName() const;

    // The part's text (see the text model above).
    QString text() const;

    // Every occurrence of text, left to right, not overlapping, each inside one paragraph (a text
    // spanning a paragraph end is never found). Matching ignores formatting runs. Empty text finds nothing.
    std::vector<DocxRange> findAll(const QString &text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    // Replaces every occurrence of find (as findAll finds them) by replacement; the replacement takes
    // the formatting of the first character of each occurrence, and the search goes on after the
    // inserted text. CR, LF or CR LF in the replacement start a new paragraph, character 11 is a line
    // break, TAB a tab. Answers the number of occurrences replaced in the first copy of the part.
    int replaceAll(const QString &find, const QString &replacement,
                   Qt::CaseSensitivity cs = Qt::CaseSensitive);

    // Deletes the text of range. Raises ERichEditError when the range leaves the text or spans a
    // paragraph end. The formatting of the range's first character stays at its place, so text
    // inserted there afterwards takes it.
    void deleteRange(DocxRange range);

    // Font size in points at position: the size set on the text itself, else the size of its
    // character style (following the styles it is based on), else 11. Paragraph styles and document
    // defaults are not consulted. At a paragraph end the character before counts. Raises
    // ERichEditError when position is outside the text.
    double fontSizeAt(int position) const;

    // Paragraph properties of the paragraph that holds position (ERichEditError when outside the text).
    // Sets the left indent and the first-line indent (a hanging indent is removed).
    void setParagraphIndents(int position, int leftTwips, int firstLineTwips);
    // Removes the tab stops set on the paragraph itself (those of its style stay).
    void clearTabStops(int position);
    // Adds a left-aligned tab stop, kept in order of position.
    void addTabStop(int position, int tabPositionTwips);

    // Inserts text at position and answers the position after it. CR, LF or CR LF start a new paragraph
    // that keeps the paragraph's properties (indents, tab stops; a section break stays with the last
    // piece), character 11 is a line break, TAB a tab; other control characters are dropped. The text
    // takes the formatting at position (the empty remainder of a deleted range, else the character
    // before, else the character after, else the paragraph mark's); fontSizePt > 0 sets its size,
    // rounded to the half point that Word stores. Raises ERichEditError when position is outside the text.
    int insertText(int position, const QString &text, double fontSizePt = 0);

private:
    friend class DocxDocument;
    DocxTextPart(DocxDocumentData *data, int index) : d(data), m_index(index) {}
    DocxDocumentData *d;
    int m_index;
};

class DocxDocument {
public:
    DocxDocument();
    ~DocxDocument();
    DocxDocument(const DocxDocument &) = delete;
    DocxDocument &operator=(const DocxDocument &) = delete;

    // Loads a DOCX from its bytes. Raises ERichEditError for empty input, no ZIP archive, a package
    // without its main document part (word/document.xml), malformed XML in the document, its styles,
    // headers or footers, or a part beyond the size limits of DocxPackage. After a failure the document
    // is empty. Parts handed out before become invalid.
    void loadFromBytes(const QByteArray &docx);
    // Loads from the stream's position to its end. Raises ERichEditError as loadFromBytes, and when
    // the stream holds more than DocxPackage::maxTotalSize bytes.
    void loadFromStream(Stream &stream);
    bool isLoaded() const;

    // A bracket around a batch of edits; they nest. Nothing is deferred: edits take effect at once.
    void beginUpdate();
    void endUpdate();
    bool isUpdating() const;

    // The text parts in the order in which they are filled: the main body, its text boxes, then for
    // every section its headers and footers of the kinds first page, default (odd) and even that the
    // section has (for each kind the header, then the footer), each followed by its text boxes.
    // A header or footer shared by several sections is listed once. Empty when nothing is loaded.
    std::vector<DocxTextPart> parts() const;

    // Page size of the first section (w:pgSz), in twips; A4 when the section does not say.
    QSize firstSectionPageSizeTwips() const;
    // Sets page size and header and footer distance of every section (the orientation flag is removed).
    void setPageSetup(const DocxPageSetup &setup);

    // The document title of the package's core properties (docProps/core.xml); set creates the part
    // when the package has none.
    QString title() const;
    void setTitle(const QString &title);

    // The document as DOCX bytes; parts that were not edited are written back unchanged.
    // Raises ERichEditError when nothing is loaded.
    QByteArray saveToBytes() const;

    // Twips (1/1440 inch) from the editor's document units (1/300 inch), rounded to the nearest twip;
    // exact for multiples of 5 (80 -> 384, 160 -> 768, 900 -> 4320).
    static int twipsFromDocumentUnits(int units);

private:
    std::unique_ptr<DocxDocumentData> d;
};

} // namespace mv
