#pragma once
// Rich text (RTF) to plain text and HTML, and a font rewrite of RTF, over a small rich-text document of
// our own (TRichView: paragraphs of text runs, line breaks, hyperlinks and pictures, with a style table
// TRVStyle). The document has its own stream form (called RVF here, as the loaders name it) beside RTF and
// plain text. The module's start-up registers the evaluator callbacks RTF2Plain, RTFToPlain, RTF2HTML and
// RTFSetFontInfo.
#include "base/mvuZLIBUtils.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/Stream.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <memory>
#include <vector>

namespace mv {

// ---- The rich-text document
// --------------------------------------------------------------------------------

struct TRVTextStyle {
    QString FontName = QStringLiteral("Arial");
    int Size = 10; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QColor Color = QColor(0, 0, 0);
    QColor BackColor; // invalid: none
    // Hyperlink runs carry their target and use a text style of their own.
    bool Jump = false;
    // Half points; follows Size unless set on its own.
    int SizeDouble = 20;
    bool operator==(const TRVTextStyle &other) const;
};

enum class TRVAlignment { rvaLeft, rvaCenter, rvaRight, rvaJustify };

struct TRVParaStyle {
    TRVAlignment Alignment = TRVAlignment::rvaLeft;
    int LeftIndent = 0; // twips
    int RightIndent = 0;
    int FirstIndent = 0;
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    bool operator==(const TRVParaStyle &other) const;
};

// The style object: text and paragraph styles; index 0 of each is the default.
class TRVStyle {
public:
    TRVStyle();
    std::vector<TRVTextStyle> TextStyles;
    std::vector<TRVParaStyle> ParaStyles;
    // The index of an equal style, added when there is none (the reader's "add if needed" mode).
    int FindOrAddTextStyle(const TRVTextStyle &AStyle);
    int FindOrAddParaStyle(const TRVParaStyle &AStyle);
};

// A picture of the document: the RTF picture kind ("pngblip", "jpegblip", "wmetafile8", ...) and its bytes.
struct TRVPicture {
    QString Kind;
    int KindParam = 0; // the parameter of the kind word (the metafile mapping mode)
    QByteArray Data;
    int Width = 0;      // \picw, pixels or metafile units
    int Height = 0;     // \pich
    int WidthGoal = 0;  // \picwgoal, twips
    int HeightGoal = 0; // \pichgoal, twips
};

enum class TRVItemKind { rvikText, rvikTab, rvikLineBreak, rvikPicture };

struct TRVItem {
    TRVItemKind Kind = TRVItemKind::rvikText;
    int StyleNo = 0;
    QString Text;   // text items
    QString Target; // hyperlink target of a text item, empty for plain text
    std::shared_ptr<TRVPicture> Picture;
};

struct TRVParagraph {
    int ParaStyleNo = 0;
    std::vector<TRVItem> Items;
};

// HTML saving asks this for the location of each picture; an empty location leaves the picture out.
using TRVSaveImageEvent =
    MethodRef<QString(const TRVPicture &APicture, const QString &AImagePrefix, int AImageNo)>;

// The document with its style object (which it does not own).
class TRichView {
public:
    explicit TRichView(TRVStyle *AStyle);

    TRVStyle *Style() const { return FStyle; }
    std::vector<TRVParagraph> &Paragraphs() { return FParagraphs; }
    const std::vector<TRVParagraph> &Paragraphs() const { return FParagraphs; }
    void Clear();
    bool IsEmpty() const;
    // Appends the text as paragraphs (split at CR LF, CR and LF) with the first text and paragraph style.
    void AddTextNL(const QString &AText);
    // Merges neighbouring runs of one style and target; an empty document gets one empty paragraph.
    void Normalize();

    // Stream forms. The loaders replace the content and answer false for data they cannot read (the
    // content is then undefined); the savers raise EWriteError when the stream refuses bytes.
    bool LoadRTF(Stream &AStream);
    bool LoadRVF(Stream &AStream);
    void SaveRTF(Stream &AStream) const;
    void SaveRVF(Stream &AStream) const;
    // Paragraphs and line breaks as CR LF, tabs as tabs, in UTF-8; a LineWidth above 0 draws nothing here
    // (the document has no rules to draw).
    void SaveText(Stream &AStream, int ALineWidth) const;
    // XHTML with CSS classes; pictures through OnSaveImage2.
    void SaveHTML(Stream &AStream, const QString &AImagePrefix) const;

    TRVSaveImageEvent OnSaveImage2;

private:
    TRVStyle *FStyle;
    std::vector<TRVParagraph> FParagraphs;
};

// ---- Stream and view routines -------------------------------------------------------------------------

// True when the stream is longer than 5 bytes and begins with "{\rtf"; the stream is left at position 0.
bool IsRTFStream(Stream &AStream);
// Loads the stream (RTF or RVF) into the view, whatever its size. When the data does not load, the
// previous content comes back (unless AClear) and the raw bytes are appended as Windows-1252 plain text
// (the view cleared first when AClear); bytes that are all zero count as empty.
void LoadRichViewFromStream(Stream &AStream, TRichView &AView, bool AClear);
// Kind 0 RVF, 1 RTF, 2 plain text (line width 0); with a compression level other than zcNone the bytes
// are packed into the "CMP2" container.
void SaveRichViewToStream(Stream &AStream, const TRichView &AView, int AKind,
                          TZCompressionLevel ACompression);
// The whole document as plain text (line width 80).
QString RichViewToPlainText(const TRichView &AView);

// ---- Conversions ------------------------------------------------------------------------------------------

// The conversions read their text as characters, never through a code page: RTF as it stands, the view's
// own form as UTF-8, and any other text as plain text, every character kept ("Łódź €").

// The text's plain text; text that is no RTF comes back as it is. ALock serialises callers on a
// process-wide lock.
QString RTFToPlainText(const QString &ARTF, bool ALock);
// The document as XHTML; pictures only through AImageHandler.
QString RTFToHTML(const QString &ARTF, const TRVSaveImageEvent &AImageHandler = TRVSaveImageEvent());
// Every text style gets the font and the size; the document comes back as RTF (characters beyond ASCII
// escaped).
QString RTFReplaceFont(const QString &ARTF, const QString &AFontName, int ASize);

// Module start-up and end: the lock and the four evaluator callbacks.
void startRTFUtils();
void finishRTFUtils();

} // namespace mv
