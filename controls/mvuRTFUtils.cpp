/*
 * Holds a rich-text document as paragraphs of items (text, tab, line break, picture) that refer by
 * number to text and paragraph styles in a shared style object. RTFReader fills a view from RTF in
 * one pass with a stack of group states, and the writers turn the view into RTF, a JSON-based form
 * of its own, plain text or HTML. Loading tries a format first and falls back to plain text when
 * that fails. The conversion functions at the end each build a temporary style object and view,
 * load the text, and save it in the wanted form.
 */
#include "controls/mvuRTFUtils.h"

#include "controls/mvuExprUtils.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <mutex>

#include <unicode/ucnv.h>

namespace mv {

// ---- Styles -----------------------------------------------------------------------------------------------

bool TRVTextStyle::operator==(const TRVTextStyle &other) const
{
    // FindOrAddTextStyle takes two styles as one when this gives true, so a field left out here
    // would make runs that differ only in it share a style.
    return FontName == other.FontName && Size == other.Size && SizeDouble == other.SizeDouble &&
           Bold == other.Bold && Italic == other.Italic && Underline == other.Underline &&
           StrikeOut == other.StrikeOut && Color == other.Color && BackColor == other.BackColor &&
           Jump == other.Jump;
}

bool TRVParaStyle::operator==(const TRVParaStyle &other) const
{
    return Alignment == other.Alignment && LeftIndent == other.LeftIndent &&
           RightIndent == other.RightIndent && FirstIndent == other.FirstIndent &&
           SpaceBefore == other.SpaceBefore && SpaceAfter == other.SpaceAfter;
}

// One default style of each sort exists from the start. Style number 0 is therefore valid in a
// fresh object, which styleAt and the index mapping in LoadRVF rely on.
TRVStyle::TRVStyle() : TextStyles(1), ParaStyles(1) {}

// Gives the number of an equal style or appends a new one. Numbers already handed out stay valid
// because styles are only appended here, never moved or removed. The search is linear and, while
// RTF is read, runs for every character of the document text.
int TRVStyle::FindOrAddTextStyle(const TRVTextStyle &AStyle)
{
    for (size_t i = 0; i < TextStyles.size(); ++i) {
        if (TextStyles[i] == AStyle)
            return int(i);
    }
    TextStyles.push_back(AStyle);
    return int(TextStyles.size()) - 1;
}

int TRVStyle::FindOrAddParaStyle(const TRVParaStyle &AStyle)
{
    for (size_t i = 0; i < ParaStyles.size(); ++i) {
        if (ParaStyles[i] == AStyle)
            return int(i);
    }
    ParaStyles.push_back(AStyle);
    return int(ParaStyles.size()) - 1;
}

// ---- TRichView --------------------------------------------------------------------------------------------

TRichView::TRichView(TRVStyle *AStyle) : FStyle(AStyle) {}

// Only the paragraphs go. The style object keeps its styles, so a later load into the same view
// adds to them.
void TRichView::Clear()
{
    FParagraphs.clear();
}

bool TRichView::IsEmpty() const
{
    return FParagraphs.empty();
}

// Appends one paragraph per line after the paragraphs already present. An empty text still splits
// into one empty line and so adds one empty paragraph.
void TRichView::AddTextNL(const QString &AText)
{
    QString text = AText;
    // CR LF must be replaced before the lone CR: in the other order "a\r\nb" would become two line
    // feeds and give an empty paragraph between a and b.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        TRVParagraph paragraph;
        if (!line.isEmpty()) {
            TRVItem item;
            item.Text = line;
            paragraph.Items.push_back(item);
        }
        FParagraphs.push_back(paragraph);
    }
}

// Joins neighbouring texts of the same style and link target, drops empty texts, and leaves at
// least one paragraph, so IsEmpty is false afterwards even for an empty document.
void TRichView::Normalize()
{
    for (TRVParagraph &paragraph : FParagraphs) {
        std::vector<TRVItem> merged;
        for (TRVItem &item : paragraph.Items) {
            // Empty texts go before the merge test, so the texts on both sides of one can still be
            // joined.
            if (item.Kind == TRVItemKind::rvikText && item.Text.isEmpty())
                continue;
            if (item.Kind == TRVItemKind::rvikText && !merged.empty() &&
                merged.back().Kind == TRVItemKind::rvikText && merged.back().StyleNo == item.StyleNo &&
                merged.back().Target == item.Target) {
                merged.back().Text += item.Text;
                continue;
            }
            // The item is moved out of the old vector, which is replaced as a whole after the
            // loop.
            merged.push_back(std::move(item));
        }
        paragraph.Items = std::move(merged);
    }
    if (FParagraphs.empty())
        FParagraphs.emplace_back();
}

// ---- RTF reading ------------------------------------------------------------------------------------------

namespace {

// What the characters of the current group are used for. It is part of the group state, so an
// inner group inherits it and the closing brace brings the outer one back.
enum class Destination { Normal, Skip, FontTable, ColorTable, FieldInstruction, Picture };

// Font and colours are kept as the numbers the control words gave; textStyleNo looks them up in
// the tables when a character arrives, so the tables have to be read before the text that uses
// them.
struct CharFormat {
    int Font = 0;
    int HalfPoints = 24; // RTF's default size: 12 points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Color = 0;     // index into the colour table, 0 = automatic
    int Highlight = 0; // index into the colour table, 0 = none
};

// All that an opening brace saves and a closing brace restores, copied as a whole. Values that
// must outlive a group, such as the font and colour tables or the count of characters still to
// skip, are members of the reader instead.
struct GroupState {
    Destination Dest = Destination::Normal;
    CharFormat Char;
    TRVParaStyle Para;
    int UnicodeSkip = 1;
    QString Link; // the target of the hyperlink field whose result is read
};

// A field in reading: its instruction text.
struct FieldState {
    QString Instruction;
};

// The code page of an RTF font charset (\fcharset); 0 for the ANSI and default charsets and any other,
// which take the document's code page.
int charsetCodePage(int charset)
{
    static const std::map<int, int> codePages = {
        {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {161, 1253}, {162, 1254},
        {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {255, 437},
    };
    const auto it = codePages.find(charset);
    // On 0 the caller stores nothing for the font, and addByte then finds no entry and uses the
    // document's code page.
    return it == codePages.end() ? 0 : it->second;
}

// Bytes of a Windows code page as text, through ICU's converters (one per code page, opened when first
// needed). Windows-1252, and a code page ICU does not have, read as Windows-1252.
class CodePageDecoder {
public:
    CodePageDecoder() = default;
    CodePageDecoder(const CodePageDecoder &) = delete;
    CodePageDecoder &operator=(const CodePageDecoder &) = delete;
    ~CodePageDecoder()
    {
        // Entries can be null: converter() also remembers the code pages for which it found none.
        for (const auto &entry : m_converters) {
            if (entry.second)
                ucnv_close(entry.second);
        }
    }

    QString decode(int codePage, const QByteArray &bytes)
    {
        UConverter *conv = codePage == 1252 ? nullptr : converter(codePage);
        if (!conv)
            return fromAnsi(bytes);
        // Converters are kept between calls, so a lead byte left without its second byte at the
        // end of one run must not join the first byte of the next.
        ucnv_resetToUnicode(conv);
        // Two units per byte and two spare. Should a conversion not fit all the same, ICU reports
        // a failure and the bytes are read as Windows-1252 below.
        std::vector<UChar> out(size_t(bytes.size()) * 2 + 2);
        UErrorCode error = U_ZERO_ERROR;
        const int32_t length =
            ucnv_toUChars(conv, out.data(), int32_t(out.size()), bytes.constData(), int32_t(bytes.size()), &error);
        if (U_FAILURE(error))
            return fromAnsi(bytes);
        return QString::fromUtf16(out.data(), length);
    }

private:
    UConverter *converter(int codePage)
    {
        const auto found = m_converters.find(codePage);
        if (found != m_converters.end())
            return found->second;
        UConverter *conv = nullptr;
        const QByteArray number = QByteArray::number(codePage);
        // The names under which ICU may know the code page, tried in this order; for 1251 they are
        // "windows-1251", "cp1251" and "ibm-1251".
        const QByteArray names[] = {codePage == 10000 ? QByteArray("macintosh") : "windows-" + number,
                                    "cp" + number, "ibm-" + number};
        for (const QByteArray &name : names) {
            UErrorCode error = U_ZERO_ERROR;
            conv = ucnv_open(name.constData(), &error);
            if (U_SUCCESS(error) && conv)
                break;
            conv = nullptr;
        }
        // A failed search is stored too, as null, so the three names are tried only once for a
        // code page.
        m_converters.emplace(codePage, conv);
        return conv;
    }

    std::map<int, UConverter *> m_converters;
};

// Reads RTF in one pass: read() goes through the characters, controlWord and controlSymbol take
// what follows a backslash, and character() puts each resulting character where the current
// destination wants it. Bytes of a code page take a detour through m_bytes and are decoded in
// runs. An object serves a single read, because read() resets neither the position nor the stack
// and the tables.
class RTFReader {
public:
    // The document as characters: RTF from a stream is its bytes read as Windows-1252 (a lossless
    // mapping, so \bin data can be given back byte for byte), and its raw characters beyond ASCII are
    // bytes of the document's code page; RTF held in a text is read as it stands, so raw characters beyond
    // the code page keep. Bytes written \'xx are always of the code page: the current font's charset, else
    // the document's \ansicpg.
    RTFReader(const QString &data, TRichView &view, bool fromBytes = false)
        : m_data(data), m_view(view), m_fromBytes(fromBytes)
    {
    }

    // Gives true when the document group was closed, and false on an unmatched closing brace, text
    // outside the group, a malformed \'xx, picture data running past the end, or an end inside the
    // group. Paragraphs finished before a failure stay in the view, so the caller has to clear or
    // reload it.
    bool read()
    {
        m_view.Clear();
        m_current = TRVParagraph();
        // The data must begin with the document group.
        while (m_pos < m_data.size()) {
            const char16_t c = at(m_pos);
            // True for a character that belongs to a run of code-page bytes: the start of a \'xx
            // escape or, in data from a stream, a raw character from 0x80 up.
            const bool byte = (c == '\\' && m_pos + 1 < m_data.size() && at(m_pos + 1) == '\'') ||
                              (m_fromBytes && c >= 0x80);
            // Anything else ends the run. The waiting bytes must be decoded before the state
            // changes, or their text would land after the following characters or take the format
            // of another group.
            if (!byte)
                flushBytes();
            if (c == '{') {
                ++m_pos;
                // The current state stays in effect for the new group; the saved copy is what
                // endGroup brings back.
                m_stack.push_back(m_state);
            } else if (c == '}') {
                ++m_pos;
                if (m_stack.empty())
                    return false;
                endGroup();
                if (m_stack.empty()) {
                    finish();
                    return true; // anything after the document group is ignored
                }
            } else if (c == '\\') {
                ++m_pos;
                if (!controlWord())
                    return false;
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks only lay out the RTF source. Paragraphs come from \par and from
                // a backslash before a line break.
                ++m_pos;
            } else {
                ++m_pos;
                if (m_stack.empty())
                    return false;
                // In this branch the flag can only mean a raw character from a stream; toAnsiChar
                // undoes the Windows-1252 reading and gives the byte back.
                if (byte)
                    addByte(static_cast<unsigned char>(toAnsiChar(QChar(c))));
                else
                    character(QChar(c));
            }
        }
        return false; // the document group was never closed
    }

private:
    void endGroup()
    {
        // The closing state is copied before the outer one replaces it, because the steps below
        // depend on the destination of the group that ends.
        const GroupState closing = m_state;
        m_state = m_stack.back();
        m_stack.pop_back();
        // Stores an entry whose name had no ";" before the brace. When the ";" was already seen,
        // storeFontName has no open entry and does nothing.
        if (closing.Dest == Destination::FontTable)
            storeFontName();
        // A group inside the picture inherits its destination, so the picture is complete only
        // when the state outside is no longer a picture. The item then takes the style of the
        // surrounding text.
        if (closing.Dest == Destination::Picture && m_state.Dest != Destination::Picture)
            finishPicture();
        // \field noted the stack size inside its group. With the field directly in the document
        // group that size is 2: closing the instruction group goes from 3 to 2 and keeps the
        // field, closing the field's own group goes to 1 and removes it.
        if (m_fieldGroupDepths.size() && int(m_stack.size()) < m_fieldGroupDepths.back()) {
            m_fieldGroupDepths.pop_back();
            if (!m_fields.empty())
                m_fields.pop_back();
        }
    }

    void finish()
    {
        // The last paragraph has no closing \par, so it is added here, even when it is empty. A
        // document that ends in \par thus gets an empty paragraph at its end.
        m_view.Paragraphs().push_back(std::move(m_current));
        m_view.Normalize();
    }

    // Reads the optional number after a control word. Without digits the result is 0 and
    // hasParameter is false, which lets applyWord tell \b from \b0.
    int readParameter(bool &hasParameter)
    {
        hasParameter = false;
        bool negative = false;
        if (m_pos < m_data.size() && at(m_pos) == '-') {
            negative = true;
            ++m_pos;
        }
        int64_t value = 0;
        int digits = 0;
        while (m_pos < m_data.size() && at(m_pos) >= '0' && at(m_pos) <= '9') {
            // Digits after the tenth are consumed but not counted, so the value stays far inside
            // 64 bits. "99999999999" is held as 9999999999 and then limited to 2147483647.
            if (digits < 10)
                value = value * 10 + (at(m_pos) - '0');
            ++digits;
            ++m_pos;
        }
        if (digits == 0) {
            // A hyphen without digits is no parameter; it is given back and read as text.
            if (negative)
                --m_pos;
            return 0;
        }
        hasParameter = true;
        value = std::clamp<int64_t>(negative ? -value : value, -2147483647, 2147483647);
        return int(value);
    }

    static int hexValue(char16_t c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads what follows a backslash, which read() has already passed. Letters of both cases form
    // a word, but the comparisons later are case-sensitive. False makes the whole read fail.
    bool controlWord()
    {
        if (m_pos >= m_data.size())
            return false;
        const char16_t first = at(m_pos);
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
            return controlSymbol(first);
        const qsizetype start = m_pos;
        while (m_pos < m_data.size() &&
               ((at(m_pos) >= 'a' && at(m_pos) <= 'z') || (at(m_pos) >= 'A' && at(m_pos) <= 'Z')))
            ++m_pos;
        const QByteArray word = m_data.mid(start, m_pos - start).toLatin1();
        bool hasParameter = false;
        const int parameter = readParameter(hasParameter);
        // One space after a word only ends it and belongs to it; a second space is text.
        if (m_pos < m_data.size() && at(m_pos) == ' ')
            ++m_pos;
        return applyWord(word, hasParameter, parameter);
    }

    bool controlSymbol(char16_t symbol)
    {
        ++m_pos;
        switch (symbol) {
        case '\\':
        case '{':
        case '}':
            character(QChar(symbol));
            return true;
        case '~':
            character(QChar(0x00A0));
            return true;
        case '_':
            character(QChar(0x2011));
            return true;
        case '-':
            return true; // optional hyphen
        case '*':
            // The mark is only remembered here; the next control word decides in applyWord whether
            // its group is read or skipped.
            m_ignorable = true;
            return true;
        case '\'': {
            // Both hex digits must be present. A cut-off or malformed escape fails the read, and
            // the loading functions then treat the data as plain text.
            if (m_pos + 2 > m_data.size())
                return false;
            const int high = hexValue(at(m_pos));
            const int low = hexValue(at(m_pos + 1));
            if (high < 0 || low < 0)
                return false;
            m_pos += 2;
            addByte(static_cast<unsigned char>(high * 16 + low));
            return true;
        }
        case '\r':
        case '\n':
            // A backslash directly before a line break means the same as \par.
            paragraphEnd();
            return true;
        default:
            return true;
        }
    }

    // A control word: first the destinations that change what the following text is, then the words of
    // the destination in effect, then those of the document's text.
    bool applyWord(const QByteArray &word, bool hasParameter, int parameter)
    {
        // The mark of \* holds for the one word after it, so it is taken and cleared before any of
        // the returns below.
        const bool ignorable = m_ignorable;
        m_ignorable = false;
        // Words inside a skipped group have no effect, and its inner groups inherit the skipping
        // until the closing brace restores the outer state.
        if (m_state.Dest == Destination::Skip)
            return true;
        // Destinations the reader knows are tested before the \* mark is looked at. \*\fldinst and
        // \*\shppict are therefore read although they are marked as ignorable.
        if (enterDestination(word))
            return true;
        // Destinations without anything for the view, and ignorable ones the reader does not know (inside
        // the font table they are parts of a font entry, handled there).
        if (isSkippedDestination(word) || (ignorable && m_state.Dest != Destination::FontTable)) {
            m_state.Dest = Destination::Skip;
            return true;
        }
        switch (m_state.Dest) {
        case Destination::Skip:
        case Destination::FieldInstruction:
            return true;
        case Destination::FontTable:
            fontTableWord(word, parameter, ignorable);
            return true;
        case Destination::ColorTable:
            colorTableWord(word, parameter);
            return true;
        case Destination::Picture:
            return pictureWord(word, parameter);
        case Destination::Normal:
            break;
        }
        if (readingWord(word, parameter))
            return true;
        // The view knows no sections, pages or table rows, so their words simply end the
        // paragraph. Together with \cell, which becomes a tab, a table row turns into one
        // paragraph with its cells separated by tabs.
        if (word == "par" || word == "sect" || word == "page" || word == "row") {
            paragraphEnd();
            return true;
        }
        if (specialCharacterWord(word))
            return true;
        // A missing parameter counts as 1 for a toggle, so \b switches on and \b0 off. Words with
        // a real number, such as \f or \cf, take the plain parameter, where a missing one is 0.
        charFormatWord(word, hasParameter ? parameter : 1, parameter);
        paraFormatWord(word, parameter);
        return true;
    }

    // The destinations the reader reads, and the field's parts; false for any other word.
    bool enterDestination(const QByteArray &word)
    {
        if (word == "fonttbl") {
            m_state.Dest = Destination::FontTable;
        } else if (word == "colortbl") {
            m_state.Dest = Destination::ColorTable;
            // A new table starts from nothing, so entry numbers count from this table's own first
            // ";".
            m_colors.clear();
            m_colorStarted = false;
        } else if (word == "pict") {
            m_state.Dest = Destination::Picture;
            // Each \pict gets a fresh object, because the item made from the previous one shares
            // ownership of that one.
            m_picture = std::make_shared<TRVPicture>();
            m_pictureHex.clear();
        } else if (word == "field") {
            m_fields.push_back(FieldState());
            // Grows and shrinks together with m_fields, so nested fields end one by one.
            m_fieldGroupDepths.push_back(int(m_stack.size()));
        } else if (word == "fldinst") {
            m_state.Dest = Destination::FieldInstruction;
            if (!m_fields.empty())
                m_fields.back().Instruction.clear();
        } else if (word == "fldrslt") {
            // The instruction has to come before the result, as RTF orders them. The target sits
            // in the group state, so all text inside the result group gets it and the closing
            // brace ends the link.
            if (!m_fields.empty())
                m_state.Link = hyperlinkTarget(m_fields.back().Instruction);
        } else if (word != "shppict" && word != "shprslt" && word != "result") {
            return false; // the shape's picture and the results are read as they stand
        }
        return true;
    }

    // Groups whose text must not show up in the document. nonshppict is among them because it
    // repeats, for older readers, the picture that shppict already gives; reading both would show
    // it twice.
    static bool isSkippedDestination(const QByteArray &word)
    {
        static const char *const skipped[] = {"stylesheet",   "info",
                                              "header",       "headerl",
                                              "headerr",      "headerf",
                                              "footer",       "footerl",
                                              "footerr",      "footerf",
                                              "footnote",     "nonshppict",
                                              "listtable",    "listoverridetable",
                                              "rsidtbl",      "xmlnstbl",
                                              "themedata",    "colorschememapping",
                                              "latentstyles", "datastore",
                                              "object",       "objdata",
                                              "bkmkstart",    "bkmkend",
                                              "filetbl",      "revtbl",
                                              "pgdsctbl",     "generator",
                                              "annotation",   "atnid",
                                              "atnauthor",    "shpinst",
                                              "pn",           "listtext",
                                              "mmathPr",      "template",
                                              "comment",      "title",
                                              "author",       "operator",
                                              "company",      "shp"};
        for (const char *name : skipped) {
            // The whole word has to match, which is why the variants of header and footer are
            // listed one by one.
            if (word == name)
                return true;
        }
        return false;
    }

    // A font entry: its number, and the code page its \'xx bytes are of.
    void fontTableWord(const QByteArray &word, int parameter, bool ignorable)
    {
        if (word == "f") {
            // Closes the entry before, in case it had no ";", since its number is overwritten on
            // the next line.
            storeFontName();
            m_fontNumber = parameter;
            m_fontName.clear();
        } else if (word == "fcharset") {
            // A charset without a code page of its own leaves no entry for the font. \cpg below
            // sets the same entry, so of the two words the later one counts.
            if (const int codePage = charsetCodePage(parameter))
                m_fontCodePages[m_fontNumber] = codePage;
        } else if (word == "cpg") {
            if (parameter > 0)
                m_fontCodePages[m_fontNumber] = parameter;
        } else if (ignorable) {
            m_state.Dest = Destination::Skip; // \*\panose, \*\falt inside a font entry
        }
    }

    // The parts are only collected; the ";" in character() makes the entry. m_colorStarted tells
    // \red0\green0\blue0, which is black, from an entry without any parts, which is the automatic
    // colour.
    void colorTableWord(const QByteArray &word, int parameter)
    {
        if (word == "red")
            m_red = parameter, m_colorStarted = true;
        else if (word == "green")
            m_green = parameter, m_colorStarted = true;
        else if (word == "blue")
            m_blue = parameter, m_colorStarted = true;
    }

    // The picture's kind and sizes; \bin carries its data raw. False when that data runs past the end.
    bool pictureWord(const QByteArray &word, int parameter)
    {
        // Has to be handled at once: raw bytes follow directly and may contain braces and
        // backslashes.
        if (word == "bin")
            return binaryPicture(parameter);
        if (word.endsWith("blip") || word == "wmetafile" || word == "emfblip" || word == "dibitmap" ||
            word == "wbitmap") {
            m_picture->Kind = QString::fromLatin1(word);
            // The number after the kind is kept so that pictureGroup can write it again, such as
            // the 8 of \wmetafile8.
            m_picture->KindParam = parameter;
        } else if (word == "picw") {
            m_picture->Width = parameter;
        } else if (word == "pich") {
            m_picture->Height = parameter;
        } else if (word == "picwgoal") {
            m_picture->WidthGoal = parameter;
        } else if (word == "pichgoal") {
            m_picture->HeightGoal = parameter;
        }
        return true;
    }

    // Words that say how the following characters are read: a Unicode character and the count of
    // replacement characters after it, the code page, the default font.
    bool readingWord(const QByteArray &word, int parameter)
    {
        if (word == "uc") {
            m_state.UnicodeSkip = std::max(0, parameter);
        } else if (word == "u") {
            const int code = parameter < 0 ? parameter + 65536 : parameter;
            if (code >= 0 && code <= 0xFFFF)
                character(QChar(char16_t(code)), true);
            m_skipChars = m_state.UnicodeSkip;
        } else if (word == "ansicpg") {
            if (parameter > 0)
                m_codePage = parameter;
        } else if (word == "mac" || word == "pc" || word == "pca") {
            m_codePage = word == "mac" ? 10000 : word == "pc" ? 437 : 850;
        } else if (word == "deff") {
            // The current font changes too, because text may follow without any \f or \plain.
            m_defaultFont = parameter;
            m_state.Char.Font = parameter;
        } else {
            return false;
        }
        return true;
    }

    // Words that stand for a character or a break within the paragraph.
    bool specialCharacterWord(const QByteArray &word)
    {
        // These become items of their own instead of characters in a text, so the writers can give
        // each its own form.
        if (word == "line" || word == "tab" || word == "cell") {
            TRVItem item;
            item.Kind = word == "line" ? TRVItemKind::rvikLineBreak : TRVItemKind::rvikTab;
            item.StyleNo = textStyleNo();
            m_current.Items.push_back(item);
            return true;
        }
        static const struct {
            const char *word;
            char16_t c;
        } specials[] = {{"emdash", 0x2014},    {"endash", 0x2013},  {"emspace", 0x2003},
                        {"enspace", 0x2002},   {"qmspace", 0x2005}, {"bullet", 0x2022},
                        {"lquote", 0x2018},    {"rquote", 0x2019},  {"ldblquote", 0x201C},
                        {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C}};
        for (const auto &special : specials) {
            if (word == special.word) {
                // Passed without the Unicode flag, so such a word uses up one replacement
                // character when some are still to be skipped.
                character(QChar(special.c));
                return true;
            }
        }
        return false;
    }

    // A character format word; `on` is the parameter of a toggle (\b0 turns bold off, \b on).
    void charFormatWord(const QByteArray &word, int on, int parameter)
    {
        // Changes only the format in the group state. It takes effect with the next character,
        // when textStyleNo builds a style from it, so a format without text after it leaves no
        // style behind.
        CharFormat &format = m_state.Char;
        if (word == "plain") {
            // \plain returns to the defaults, but the font is the one \deff named, not font 0.
            format = CharFormat();
            format.Font = m_defaultFont;
        } else if (word == "b") {
            format.Bold = on != 0;
        } else if (word == "i") {
            format.Italic = on != 0;
        } else if (word == "ul") {
            format.Underline = on != 0;
        } else if (word == "ulnone") {
            format.Underline = false;
        } else if (word == "strike") {
            format.StrikeOut = on != 0;
        } else if (word == "f") {
            format.Font = parameter;
        } else if (word == "fs") {
            // The size is in half-points. A missing or non-positive number leaves the size as it
            // was.
            if (parameter > 0)
                format.HalfPoints = std::min(parameter, 3276);
        } else if (word == "cf") {
            format.Color = parameter;
        } else if (word == "highlight" || word == "cb" || word == "chcbpat") {
            // Three different words for a background all set the same field; the last one read
            // counts.
            format.Highlight = parameter;
        }
    }

    // Collects the paragraph format in RTF's own unit, twips, which SaveRTF writes back unchanged
    // and SaveHTML converts to pixels. The state at the paragraph's end is what counts, see
    // paragraphEnd.
    void paraFormatWord(const QByteArray &word, int parameter)
    {
        TRVParaStyle &para = m_state.Para;
        if (word == "pard") {
            para = TRVParaStyle();
        } else if (word == "ql") {
            para.Alignment = TRVAlignment::rvaLeft;
        } else if (word == "qc") {
            para.Alignment = TRVAlignment::rvaCenter;
        } else if (word == "qr") {
            para.Alignment = TRVAlignment::rvaRight;
        } else if (word == "qj") {
            para.Alignment = TRVAlignment::rvaJustify;
        } else if (word == "li") {
            para.LeftIndent = parameter;
        } else if (word == "ri") {
            para.RightIndent = parameter;
        } else if (word == "fi") {
            para.FirstIndent = parameter;
        } else if (word == "sb") {
            para.SpaceBefore = parameter;
        } else if (word == "sa") {
            para.SpaceAfter = parameter;
        }
    }

    // The link target of a field instruction, empty for fields of any other kind, whose result
    // then stays ordinary text. HYPERLINK "page.htm" \o "tip" gives page.htm, as does the unquoted
    // form.
    static QString hyperlinkTarget(const QString &instruction)
    {
        const QString trimmed = instruction.trimmed();
        if (!trimmed.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
            return QString();
        QString rest = trimmed.mid(9).trimmed();
        if (rest.startsWith(QLatin1Char('"'))) {
            const qsizetype end = rest.indexOf(QLatin1Char('"'), 1);
            // Without a closing quote the rest of the instruction is taken.
            return end > 0 ? rest.mid(1, end - 1) : rest.mid(1);
        }
        return rest.section(QLatin1Char(' '), 0, 0);
    }

    bool binaryPicture(int count)
    {
        // Compared with what is left instead of adding count to the position, so a huge count
        // cannot overflow.
        if (count < 0 || count > m_data.size() - m_pos)
            return false;
        // Turns the characters back into the bytes of the stream; this works because LoadRTF read
        // them through a lossless mapping.
        m_picture->Data = toAnsi(m_data.mid(m_pos, count));
        m_pos += count;
        return true;
    }

    void finishPicture()
    {
        if (!m_picture)
            return;
        // Data from \bin goes first; the collected hex digits are used only when there was none.
        if (m_picture->Data.isEmpty())
            m_picture->Data = QByteArray::fromHex(m_pictureHex);
        // A picture without a known kind or without data leaves no item. An item of the picture
        // kind therefore has its Picture set, which the writers rely on when they dereference it.
        if (!m_picture->Kind.isEmpty() && !m_picture->Data.isEmpty()) {
            TRVItem item;
            item.Kind = TRVItemKind::rvikPicture;
            item.StyleNo = textStyleNo();
            item.Picture = m_picture;
            m_current.Items.push_back(item);
        }
        m_picture.reset();
        m_pictureHex.clear();
    }

    // Closes the font entry in reading. It is called at the ";", at the end of a group and at the
    // next \f, and does nothing when no entry is open. "{\f0 Arial;}" stores Arial for number 0 at
    // the ";", and the brace then finds the number at -1.
    void storeFontName()
    {
        if (m_fontNumber < 0)
            return;
        QString name = m_fontName.trimmed();
        if (name.endsWith(QLatin1Char(';')))
            name.chop(1);
        name = name.trimmed();
        // The first definition of a number stays; a later one does not replace it.
        if (!name.isEmpty() && !m_fonts.contains(m_fontNumber))
            m_fonts.insert(m_fontNumber, name);
        m_fontNumber = -1;
        m_fontName.clear();
    }

    // A byte of the code page in effect; bytes in a row are decoded together, so the two bytes of an
    // East Asian character make one.
    void addByte(unsigned char byte)
    {
        if (m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        // Inside the font table the bytes belong to the name of the entry being read, so its
        // number decides instead of the text's current font.
        const int font = m_state.Dest == Destination::FontTable ? m_fontNumber : m_state.Char.Font;
        const auto found = m_fontCodePages.find(font);
        const int codePage = found != m_fontCodePages.end() ? found->second : m_codePage;
        // Bytes of two code pages cannot be decoded together; the first run is finished before the
        // new one starts.
        if (!m_bytes.isEmpty() && codePage != m_bytesCodePage)
            flushBytes();
        m_bytesCodePage = codePage;
        m_bytes += char(byte);
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        const QString text = m_decoder.decode(m_bytesCodePage, m_bytes);
        m_bytes.clear();
        // Marked as Unicode, because skipping was already settled byte by byte in addByte.
        for (const QChar c : text)
            character(c, true);
    }

    void character(QChar c, bool fromUnicode = false)
    {
        if (!fromUnicode && m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        switch (m_state.Dest) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (c == QLatin1Char(';')) {
                // The ";" is added first, since storeFontName removes one at the end of the name.
                m_fontName += c;
                storeFontName();
            } else {
                m_fontName += c;
            }
            return;
        case Destination::ColorTable:
            if (c == QLatin1Char(';')) {
                // Each ";" adds exactly one entry, also for an empty one, so the position in the
                // vector equals the number that \cf and \highlight use. The mask keeps the parts
                // between 0 and 255.
                m_colors.push_back(m_colorStarted ? QColor(m_red & 255, m_green & 255, m_blue & 255)
                                                  : QColor());
                m_red = m_green = m_blue = 0;
                m_colorStarted = false;
            }
            return;
        case Destination::FieldInstruction:
            if (!m_fields.empty())
                m_fields.back().Instruction += c;
            return;
        case Destination::Picture:
            // Leaves out the blanks between the hex digits; line breaks never get this far.
            if (c.isLetterOrNumber())
                m_pictureHex += char(c.toLatin1());
            return;
        case Destination::Normal:
            break;
        }
        const int style = textStyleNo();
        if (!m_current.Items.empty()) {
            TRVItem &last = m_current.Items.back();
            // Continues the last text when style and target agree, so a run becomes one item and
            // not one per character.
            if (last.Kind == TRVItemKind::rvikText && last.StyleNo == style && last.Target == m_state.Link) {
                last.Text += c;
                return;
            }
        }
        TRVItem item;
        item.StyleNo = style;
        item.Text = QString(c);
        item.Target = m_state.Link;
        m_current.Items.push_back(item);
    }

    void paragraphEnd()
    {
        // Inside a font table, a picture or a field instruction a paragraph end has no meaning.
        if (m_state.Dest != Destination::Normal)
            return;
        // The format in effect at the \par applies to the whole paragraph and replaces the one
        // textStyleNo noted at its first item.
        m_current.ParaStyleNo = m_view.Style()->FindOrAddParaStyle(m_state.Para);
        m_view.Paragraphs().push_back(std::move(m_current));
        m_current = TRVParagraph();
        // The next paragraph begins with the same format, as RTF keeps it until \pard or another
        // word changes it. An empty last paragraph keeps it this way.
        m_current.ParaStyleNo = m_view.Style()->FindOrAddParaStyle(m_state.Para);
    }

    // Makes a style from the current format and gives its number. It also has a side effect on the
    // paragraph, so it must be called before the new item is added to m_current.
    int textStyleNo()
    {
        const CharFormat &format = m_state.Char;
        TRVTextStyle style;
        // A font number missing from the table takes the default font's name, and without that the
        // name a new style starts with.
        style.FontName = m_fonts.value(format.Font, m_fonts.value(m_defaultFont, style.FontName));
        style.SizeDouble = format.HalfPoints;
        // Whole points, rounded down: 21 half-points give Size 10, while SizeDouble keeps the 21.
        style.Size = format.HalfPoints / 2;
        style.Bold = format.Bold;
        style.Italic = format.Italic;
        style.Underline = format.Underline;
        style.StrikeOut = format.StrikeOut;
        // Number 0, a number beyond the table and an automatic entry all leave the style's own
        // default colour.
        if (format.Color > 0 && format.Color < int(m_colors.size()) &&
            m_colors[size_t(format.Color)].isValid())
            style.Color = m_colors[size_t(format.Color)];
        // No test for validity here: an automatic entry gives an invalid colour, which the writers
        // take as no background.
        if (format.Highlight > 0 && format.Highlight < int(m_colors.size()))
            style.BackColor = m_colors[size_t(format.Highlight)];
        style.Jump = !m_state.Link.isEmpty();
        const int number = m_view.Style()->FindOrAddTextStyle(style);
        // With the first item the paragraph takes the format in effect now. This matters for the
        // last paragraph, which no \par closes, when \pard or \qc came after the \par before it.
        if (m_current.Items.empty())
            m_current.ParaStyleNo = m_view.Style()->FindOrAddParaStyle(m_state.Para);
        return number;
    }

    char16_t at(qsizetype i) const { return m_data.at(i).unicode(); }

    const QString m_data;
    TRichView &m_view;
    const bool m_fromBytes;
    qsizetype m_pos = 0;
    int m_codePage = 1252; // \ansicpg
    // Code pages by font number, from \fcharset or \cpg; fonts without an entry use m_codePage.
    std::map<int, int> m_fontCodePages;
    CodePageDecoder m_decoder;
    QByteArray m_bytes; // \'xx bytes not yet decoded
    int m_bytesCodePage = 1252;
    GroupState m_state;
    std::vector<GroupState> m_stack;
    TRVParagraph m_current;
    // Set by \* and used up by the next control word.
    bool m_ignorable = false;
    int m_skipChars = 0;
    int m_defaultFont = 0;
    QMap<int, QString> m_fonts;
    // -1 while no font entry is open.
    int m_fontNumber = -1;
    QString m_fontName;
    // The colour table; entry 0 is the automatic colour (invalid).
    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorStarted = false;
    std::shared_ptr<TRVPicture> m_picture;
    QByteArray m_pictureHex;
    std::vector<FieldState> m_fields;
    std::vector<int> m_fieldGroupDepths;
};

// ---- RTF writing ------------------------------------------------------------------------------------------

QByteArray rtfEscaped(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            // The blank belongs to the control word; without it a following letter would be read
            // as part of the word.
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else if (u == 0x00A0) {
            out += "\\~";
        } else if (isAnsiRepresentable(c) && u >= 0x80) {
            out += "\\'" +
                   QByteArray::number(static_cast<unsigned char>(toAnsiChar(c)), 16).rightJustified(2, '0');
        } else if (u >= 0x20) {
            // Characters beyond the code page: the Unicode value, then "?" for readers without Unicode.
            out += "\\u" + QByteArray::number(int(int16_t(u))) + "?";
        }
    }
    return out;
}

// The font and colour tables of a document's styles, in order of first use. Every style's colours are in
// the table before the first run is written.
class RTFTables {
public:
    // Takes the fonts and colours of all styles, used in the document or not, so fontNumber finds
    // every name that belongs to the same styles.
    explicit RTFTables(const std::vector<TRVTextStyle> &styles)
    {
        for (const TRVTextStyle &style : styles) {
            if (!m_fonts.contains(style.FontName))
                m_fonts << style.FontName;
            addColor(style.Color);
            // An invalid background means none and gets no entry; runFormat then writes no
            // \highlight.
            if (style.BackColor.isValid())
                addColor(style.BackColor);
        }
    }

    int fontNumber(const QString &name) const { return int(m_fonts.indexOf(name)); }

    // The colour's number in \cf and \highlight: entry 0 of the written table is the automatic colour.
    int colorNumber(const QColor &color) const
    {
        const auto found = std::find(m_colors.begin(), m_colors.end(), color);
        // Plus one, because the written table starts with the empty automatic entry: the first
        // colour of the vector is number 1. A colour that is not found gives 0, the automatic one.
        return found == m_colors.end() ? 0 : int(found - m_colors.begin()) + 1;
    }

    QByteArray header() const
    {
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\\deflang1031{\\fonttbl";
        for (int i = 0; i < m_fonts.size(); ++i)
            out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 " + rtfEscaped(m_fonts.at(i)) + ";}";
        out += "}\r\n{\\colortbl;";
        for (const QColor &color : m_colors)
            out += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green()) +
                   "\\blue" + QByteArray::number(color.blue()) + ";";
        out += "}\r\n";
        return out;
    }

private:
    void addColor(const QColor &color)
    {
        if (std::find(m_colors.begin(), m_colors.end(), color) == m_colors.end())
            m_colors.push_back(color);
    }

    QStringList m_fonts;
    std::vector<QColor> m_colors;
};

QByteArray paragraphFormat(const TRVParaStyle &para)
{
    // Indexed by the numeric value of TRVAlignment, so the order must follow the enumeration.
    // \pard in front clears what the paragraph before had set.
    static const char *const alignments[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
    return QByteArray("\\pard") + alignments[int(para.Alignment)] + "\\li" + QByteArray::number(para.LeftIndent) +
           "\\ri" + QByteArray::number(para.RightIndent) + "\\fi" + QByteArray::number(para.FirstIndent) +
           "\\sb" + QByteArray::number(para.SpaceBefore) + "\\sa" + QByteArray::number(para.SpaceAfter);
}

// The character format of a run, written whole (after \plain) so a run does not depend on the one before.
QByteArray runFormat(const TRVTextStyle &style, const RTFTables &tables)
{
    // \fs takes half-points, hence SizeDouble and not Size: a size of 10.5 points is written as
    // \fs21.
    QByteArray format = "\\plain\\f" + QByteArray::number(tables.fontNumber(style.FontName)) + "\\fs" +
                        QByteArray::number(style.SizeDouble) + "\\cf" +
                        QByteArray::number(tables.colorNumber(style.Color));
    if (style.BackColor.isValid())
        format += "\\highlight" + QByteArray::number(tables.colorNumber(style.BackColor));
    // Only attributes that are on need a word, since \plain has switched them all off.
    if (style.Bold)
        format += "\\b";
    if (style.Italic)
        format += "\\i";
    if (style.Underline)
        format += "\\ul";
    if (style.StrikeOut)
        format += "\\strike";
    return format;
}

// A picture group: kind, sizes, and the data in hex lines of 64 bytes.
QByteArray pictureGroup(const TRVPicture &picture)
{
    // The kind is itself the control word, as the reader stored it, with its number directly
    // behind. Numbers that are 0 are not written and read back as missing.
    QByteArray out = "{\\pict\\" + picture.Kind.toLatin1();
    if (picture.KindParam)
        out += QByteArray::number(picture.KindParam);
    if (picture.Width)
        out += "\\picw" + QByteArray::number(picture.Width);
    if (picture.Height)
        out += "\\pich" + QByteArray::number(picture.Height);
    if (picture.WidthGoal)
        out += "\\picwgoal" + QByteArray::number(picture.WidthGoal);
    if (picture.HeightGoal)
        out += "\\pichgoal" + QByteArray::number(picture.HeightGoal);
    out += "\r\n";
    const QByteArray hex = picture.Data.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128)
        out += hex.mid(i, 128) + "\r\n";
    out += "}";
    return out;
}

// An item in its own group; a text with a target becomes a hyperlink field.
QByteArray itemGroup(const TRVItem &item, const QByteArray &format)
{
    // The blank after the format ends its last control word and is not part of the text. In the
    // tab and line-break groups the closing brace does that job.
    switch (item.Kind) {
    case TRVItemKind::rvikText:
        if (!item.Target.isEmpty())
            return "{\\field{\\*\\fldinst HYPERLINK \"" + rtfEscaped(item.Target) + "\"}{\\fldrslt{" + format + " " +
                   rtfEscaped(item.Text) + "}}}";
        return "{" + format + " " + rtfEscaped(item.Text) + "}";
    case TRVItemKind::rvikTab:
        return "{" + format + "\\tab}";
    case TRVItemKind::rvikLineBreak:
        return "{" + format + "\\line}";
    case TRVItemKind::rvikPicture:
        return pictureGroup(*item.Picture);
    }
    return QByteArray();
}

// A style number out of range takes the nearest style.
template <typename Style> const Style &styleAt(const std::vector<Style> &styles, int number)
{
    // Needs at least one style, or the upper limit of the clamp would lie below the lower one.
    // TRVStyle's constructor provides it.
    return styles.at(size_t(std::clamp<int>(number, 0, int(styles.size()) - 1)));
}

} // namespace

// Reads the whole stream from its start, whatever its position was. The last argument tells the
// reader that characters from 0x80 up are bytes of the document's code page. A successful load
// replaces the content; a failed one may leave part of the new document in the view.
bool TRichView::LoadRTF(Stream &AStream)
{
    AStream.setPosition(0);
    RTFReader reader(fromAnsi(AStream.readAll()), *this, true);
    return reader.read();
}

void TRichView::SaveRTF(Stream &AStream) const
{
    const RTFTables tables(FStyle->TextStyles);
    QByteArray out = tables.header();
    for (size_t p = 0; p < FParagraphs.size(); ++p) {
        const TRVParagraph &paragraph = FParagraphs[p];
        out += paragraphFormat(styleAt(FStyle->ParaStyles, paragraph.ParaStyleNo));
        for (const TRVItem &item : paragraph.Items)
            out += itemGroup(item, runFormat(styleAt(FStyle->TextStyles, item.StyleNo), tables));
        // \par is written between paragraphs only, because the reader adds the last paragraph by
        // itself. One after the last would add an empty paragraph with every save and load.
        if (p + 1 < FParagraphs.size())
            out += "\\par\r\n";
    }
    out += "\r\n}\r\n";
    AStream.writeBytes(out);
}

// ---- RVF: the document's own form ---------------------------------------------------------------------

namespace {

// SaveRVF writes this line before the JSON and LoadRVF refuses data without it, so a change here
// makes documents saved earlier unreadable as this form.
const QByteArray RVFSignature = "-8 MVRVF 1\n";

QString colorText(const QColor &color)
{
    // An empty text stands for an invalid colour, and LoadRVF reads it back as one. The name has
    // the form "#rrggbb", without transparency.
    return color.isValid() ? color.name(QColor::HexRgb) : QString();
}

} // namespace

// Writes the signature and one compact JSON object. All styles of the style object are saved, also
// unused ones, because the paragraphs and items refer to them by position in these arrays.
void TRichView::SaveRVF(Stream &AStream) const
{
    QJsonArray textStyles;
    for (const TRVTextStyle &style : FStyle->TextStyles) {
        textStyles.append(QJsonObject{{QStringLiteral("font"), style.FontName},
                                      {QStringLiteral("size"), style.Size},
                                      {QStringLiteral("sizeDouble"), style.SizeDouble},
                                      {QStringLiteral("bold"), style.Bold},
                                      {QStringLiteral("italic"), style.Italic},
                                      {QStringLiteral("underline"), style.Underline},
                                      {QStringLiteral("strikeOut"), style.StrikeOut},
                                      {QStringLiteral("color"), colorText(style.Color)},
                                      {QStringLiteral("backColor"), colorText(style.BackColor)},
                                      {QStringLiteral("jump"), style.Jump}});
    }
    QJsonArray paraStyles;
    for (const TRVParaStyle &style : FStyle->ParaStyles) {
        paraStyles.append(QJsonObject{{QStringLiteral("alignment"), int(style.Alignment)},
                                      {QStringLiteral("leftIndent"), style.LeftIndent},
                                      {QStringLiteral("rightIndent"), style.RightIndent},
                                      {QStringLiteral("firstIndent"), style.FirstIndent},
                                      {QStringLiteral("spaceBefore"), style.SpaceBefore},
                                      {QStringLiteral("spaceAfter"), style.SpaceAfter}});
    }
    QJsonArray paragraphs;
    for (const TRVParagraph &paragraph : FParagraphs) {
        QJsonArray items;
        for (const TRVItem &item : paragraph.Items) {
            QJsonObject object{{QStringLiteral("kind"), int(item.Kind)},
                               {QStringLiteral("style"), item.StyleNo}};
            if (item.Kind == TRVItemKind::rvikText) {
                object.insert(QStringLiteral("text"), item.Text);
                if (!item.Target.isEmpty())
                    object.insert(QStringLiteral("target"), item.Target);
            } else if (item.Kind == TRVItemKind::rvikPicture) {
                object.insert(QStringLiteral("pictureKind"), item.Picture->Kind);
                object.insert(QStringLiteral("pictureKindParam"), item.Picture->KindParam);
                // JSON cannot hold raw bytes, so the picture data goes through Base64.
                object.insert(QStringLiteral("data"), QString::fromLatin1(item.Picture->Data.toBase64()));
                object.insert(QStringLiteral("width"), item.Picture->Width);
                object.insert(QStringLiteral("height"), item.Picture->Height);
                object.insert(QStringLiteral("widthGoal"), item.Picture->WidthGoal);
                object.insert(QStringLiteral("heightGoal"), item.Picture->HeightGoal);
            }
            items.append(object);
        }
        paragraphs.append(
            QJsonObject{{QStringLiteral("style"), paragraph.ParaStyleNo}, {QStringLiteral("items"), items}});
    }
    const QJsonObject root{{QStringLiteral("textStyles"), textStyles},
                           {QStringLiteral("paraStyles"), paraStyles},
                           {QStringLiteral("paragraphs"), paragraphs}};
    AStream.writeBytes(RVFSignature + QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// Reads what SaveRVF wrote. The paragraphs are replaced, while the styles are added to those the
// view's style object already has, so a style can get another number than in the data. With data
// style 2 found or added as number 5, textMap[2] is 5 and the items with style 2 get 5.
bool TRichView::LoadRVF(Stream &AStream)
{
    AStream.setPosition(0);
    const QByteArray data = AStream.readAll();
    if (!data.startsWith(RVFSignature))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.mid(RVFSignature.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    // Styles are mapped onto the view's style object (added where needed).
    std::vector<int> textMap;
    for (const QJsonValue &value : root.value(QStringLiteral("textStyles")).toArray()) {
        const QJsonObject object = value.toObject();
        TRVTextStyle style;
        style.FontName = object.value(QStringLiteral("font")).toString(style.FontName);
        style.Size = object.value(QStringLiteral("size")).toInt(style.Size);
        // Without its own entry the half-point size follows from the whole points.
        style.SizeDouble = object.value(QStringLiteral("sizeDouble")).toInt(style.Size * 2);
        style.Bold = object.value(QStringLiteral("bold")).toBool();
        style.Italic = object.value(QStringLiteral("italic")).toBool();
        style.Underline = object.value(QStringLiteral("underline")).toBool();
        style.StrikeOut = object.value(QStringLiteral("strikeOut")).toBool();
        style.Color = QColor::fromString(object.value(QStringLiteral("color")).toString());
        style.BackColor = QColor::fromString(object.value(QStringLiteral("backColor")).toString());
        // A text colour must always be valid, so black takes the place of a missing or unreadable
        // one. The background may stay invalid, which means none.
        if (!style.Color.isValid())
            style.Color = QColor(0, 0, 0);
        style.Jump = object.value(QStringLiteral("jump")).toBool();
        textMap.push_back(FStyle->FindOrAddTextStyle(style));
    }
    std::vector<int> paraMap;
    for (const QJsonValue &value : root.value(QStringLiteral("paraStyles")).toArray()) {
        const QJsonObject object = value.toObject();
        TRVParaStyle style;
        // Limited because the writers use the value as an index into arrays of four entries.
        style.Alignment = TRVAlignment(std::clamp(object.value(QStringLiteral("alignment")).toInt(), 0, 3));
        style.LeftIndent = object.value(QStringLiteral("leftIndent")).toInt();
        style.RightIndent = object.value(QStringLiteral("rightIndent")).toInt();
        style.FirstIndent = object.value(QStringLiteral("firstIndent")).toInt();
        style.SpaceBefore = object.value(QStringLiteral("spaceBefore")).toInt();
        style.SpaceAfter = object.value(QStringLiteral("spaceAfter")).toInt();
        paraMap.push_back(FStyle->FindOrAddParaStyle(style));
    }
    auto mapped = [](const std::vector<int> &map, int index) {
        // A style number outside the data's own list becomes style 0, which exists in every style
        // object.
        return index >= 0 && index < int(map.size()) ? map[size_t(index)] : 0;
    };
    // Up to here a failure leaves the paragraphs as they were. An unknown item kind further down
    // fails after some were replaced, so a caller that wants the old content has to keep a copy,
    // as LoadRichViewFromStream does.
    FParagraphs.clear();
    for (const QJsonValue &value : root.value(QStringLiteral("paragraphs")).toArray()) {
        const QJsonObject object = value.toObject();
        TRVParagraph paragraph;
        paragraph.ParaStyleNo = mapped(paraMap, object.value(QStringLiteral("style")).toInt());
        for (const QJsonValue &itemValue : object.value(QStringLiteral("items")).toArray()) {
            const QJsonObject itemObject = itemValue.toObject();
            TRVItem item;
            const int kind = itemObject.value(QStringLiteral("kind")).toInt();
            // Checked before the cast, since the writers' switches and the picture handling below
            // depend on a valid kind.
            if (kind < 0 || kind > int(TRVItemKind::rvikPicture))
                return false;
            item.Kind = TRVItemKind(kind);
            item.StyleNo = mapped(textMap, itemObject.value(QStringLiteral("style")).toInt());
            item.Text = itemObject.value(QStringLiteral("text")).toString();
            item.Target = itemObject.value(QStringLiteral("target")).toString();
            if (item.Kind == TRVItemKind::rvikPicture) {
                auto picture = std::make_shared<TRVPicture>();
                picture->Kind = itemObject.value(QStringLiteral("pictureKind")).toString();
                picture->KindParam = itemObject.value(QStringLiteral("pictureKindParam")).toInt();
                picture->Data =
                    QByteArray::fromBase64(itemObject.value(QStringLiteral("data")).toString().toLatin1());
                picture->Width = itemObject.value(QStringLiteral("width")).toInt();
                picture->Height = itemObject.value(QStringLiteral("height")).toInt();
                picture->WidthGoal = itemObject.value(QStringLiteral("widthGoal")).toInt();
                picture->HeightGoal = itemObject.value(QStringLiteral("heightGoal")).toInt();
                item.Picture = picture;
            }
            paragraph.Items.push_back(item);
        }
        FParagraphs.push_back(paragraph);
    }
    return true;
}

// ---- Plain text and HTML ------------------------------------------------------------------------------

void TRichView::SaveText(Stream &AStream, int) const
{
    // Paragraph ends and line breaks inside a paragraph both become CR LF and cannot be told apart
    // afterwards. Pictures leave no trace, and the unnamed number has no influence: lines are
    // never wrapped.
    QString text;
    for (size_t p = 0; p < FParagraphs.size(); ++p) {
        if (p > 0)
            text += QStringLiteral("\r\n");
        for (const TRVItem &item : FParagraphs[p].Items) {
            switch (item.Kind) {
            case TRVItemKind::rvikText:
                text += item.Text;
                break;
            case TRVItemKind::rvikTab:
                text += QLatin1Char('\t');
                break;
            case TRVItemKind::rvikLineBreak:
                text += QStringLiteral("\r\n");
                break;
            case TRVItemKind::rvikPicture:
                break;
            }
        }
    }
    AStream.writeBytes(text.toUtf8());
}

namespace {

QString htmlEscaped(const QString &text)
{
    // Serves for text as well as for attribute values in double quotes, which is why the quote is
    // replaced too.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case 0x00A0:
            out += QStringLiteral("&nbsp;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

void TRichView::SaveHTML(Stream &AStream, const QString &AImagePrefix) const
{
    // Every style becomes a CSS class whose number is its position, rvts for text and rvps for
    // paragraphs, and the body refers to these numbers. The body is built separately and joined
    // with the frame at the end.
    QString css;
    for (size_t i = 0; i < FStyle->TextStyles.size(); ++i) {
        const TRVTextStyle &style = FStyle->TextStyles[i];
        // Half of SizeDouble keeps half points, so 21 gives 10.5pt. The three texts are inserted
        // in a single step, so a "%" followed by a digit in a font name is not taken for a
        // placeholder.
        css += QStringLiteral("span.rvts%1\n{\n font-size: %2pt;\n font-family: '%3';\n color: %4;\n")
                   .arg(i)
                   .arg(QString::number(style.SizeDouble / 2.0), htmlEscaped(style.FontName),
                        colorText(style.Color));
        if (style.BackColor.isValid())
            css += QStringLiteral(" background-color: %1;\n").arg(colorText(style.BackColor));
        if (style.Bold)
            css += QStringLiteral(" font-weight: bold;\n");
        if (style.Italic)
            css += QStringLiteral(" font-style: italic;\n");
        // Underline and strike-out share one CSS property, and a second declaration would replace
        // the first, so both go into one.
        if (style.Underline || style.StrikeOut)
            css += QStringLiteral(" text-decoration: %1;\n")
                       .arg(style.Underline && style.StrikeOut ? QStringLiteral("underline line-through")
                            : style.Underline                  ? QStringLiteral("underline")
                                                               : QStringLiteral("line-through"));
        css += QStringLiteral("}\n");
    }
    static const char *const alignments[] = {"left", "center", "right", "justify"};
    for (size_t i = 0; i < FStyle->ParaStyles.size(); ++i) {
        const TRVParaStyle &style = FStyle->ParaStyles[i];
        // The measures are twips, 1440 to the inch, and CSS counts 96 pixels to the inch, so 15
        // twips make a pixel: an indent of 720 becomes 48px. The four margins follow the CSS order
        // top, right, bottom, left.
        css += QStringLiteral(
                   "p.rvps%1\n{\n text-align: %2;\n text-indent: %3px;\n margin: %4px %5px %6px %7px;\n}\n")
                   .arg(i)
                   .arg(QLatin1String(alignments[int(style.Alignment)]))
                   .arg(style.FirstIndent / 15)
                   .arg(style.SpaceBefore / 15)
                   .arg(style.RightIndent / 15)
                   .arg(style.SpaceAfter / 15)
                   .arg(style.LeftIndent / 15);
    }
    QString body;
    int imageNo = 0;
    for (const TRVParagraph &paragraph : FParagraphs) {
        body += QStringLiteral("<p class=\"rvps%1\">").arg(paragraph.ParaStyleNo);
        // A browser gives a paragraph without content no height, so the blank line would vanish.
        if (paragraph.Items.empty())
            body += QStringLiteral("<br />");
        for (const TRVItem &item : paragraph.Items) {
            switch (item.Kind) {
            case TRVItemKind::rvikText: {
                // The text is inserted last, so a "%1" typed in the document stays as it is.
                const QString span = QStringLiteral("<span class=\"rvts%1\">%2</span>")
                                         .arg(item.StyleNo)
                                         .arg(htmlEscaped(item.Text));
                if (item.Target.isEmpty())
                    body += span;
                else
                    body += QStringLiteral("<a href=\"%1\">%2</a>").arg(htmlEscaped(item.Target), span);
                break;
            }
            case TRVItemKind::rvikTab:
                body += QStringLiteral("<span class=\"rvts%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span>")
                            .arg(item.StyleNo);
                break;
            case TRVItemKind::rvikLineBreak:
                body += QStringLiteral("<br />");
                break;
            case TRVItemKind::rvikPicture: {
                // Without a handler there is no folder for picture files beside a stream.
                ++imageNo;
                // The handler stores the picture and returns the address to write into the page.
                // Pictures are numbered from 1 in document order, and the number advances even
                // when nothing is stored.
                const QString location =
                    OnSaveImage2 ? OnSaveImage2(*item.Picture, AImagePrefix, imageNo) : QString();
                // An empty address, from the handler or for want of one, leaves the picture out of
                // the page.
                if (location.isEmpty())
                    break;
                QString size;
                // Sizes are written only when both goals are known; otherwise the browser uses the
                // picture's own. 1500 twips become 100 pixels.
                if (item.Picture->WidthGoal > 0 && item.Picture->HeightGoal > 0)
                    size = QStringLiteral(" width=\"%1\" height=\"%2\"")
                               .arg(item.Picture->WidthGoal / 15)
                               .arg(item.Picture->HeightGoal / 15);
                body += QStringLiteral("<img alt=\"\" src=\"%1\"%2 />").arg(htmlEscaped(location), size);
                break;
            }
            }
        }
        body += QStringLiteral("</p>\n");
    }
    const QString html =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<title></title>\n"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n"
                       "<style type=\"text/css\">\n<!--\nbody\n{\n margin: 5px 5px 5px 5px;\n"
                       " background-color: #ffffff;\n}\n") +
        css + QStringLiteral("-->\n</style>\n</head>\n<body>\n") + body + QStringLiteral("</body></html>\n");
    AStream.writeBytes(html.toUtf8());
}

// ---- Stream and view routines -------------------------------------------------------------------------

bool IsRTFStream(Stream &AStream)
{
    AStream.setPosition(0);
    bool result = false;
    // Needs more than the five characters of the mark itself. The stream is at its start again
    // afterwards, whatever its position was before.
    if (AStream.size() > 5) {
        char head[5];
        result = AStream.read(head, 5) == 5 && QByteArray(head, 5) == "{\\rtf";
    }
    AStream.setPosition(0);
    return result;
}

// Loads RTF or the view's own form, decided by the first bytes, and takes anything that fails as
// plain text. A successful load replaces the content in any case; AClear matters only for the
// plain text, which is either added to the old content or put in its place.
void LoadRichViewFromStream(Stream &AStream, TRichView &AView, bool AClear)
{
    const bool rtf = IsRTFStream(AStream);
    // A failed load may already have changed the view, so its content is saved first, in the
    // format about to be tried.
    MemoryStream saved;
    if (rtf)
        AView.SaveRTF(saved);
    else
        AView.SaveRVF(saved);
    AStream.setPosition(0);
    const bool loaded = rtf ? AView.LoadRTF(AStream) : AView.LoadRVF(AStream);
    if (loaded) {
        AView.Normalize();
        return;
    }
    // Brings the old content back so the plain text can follow it. With AClear it would be thrown
    // away again below.
    if (!AClear) {
        if (rtf)
            AView.LoadRTF(saved);
        else
            AView.LoadRVF(saved);
    }
    // The failed attempt has read the stream to its end.
    AStream.setPosition(0);
    QString text = fromAnsi(AStream.readAll());
    // A stream of nothing but zero bytes counts as empty.
    if (!text.isEmpty() && text.count(QChar(0)) == text.size())
        text.clear();
    if (AClear)
        AView.Clear();
    AView.AddTextNL(text);
}

void SaveRichViewToStream(Stream &AStream, const TRichView &AView, int AKind, TZCompressionLevel ACompression)
{
    // Kind 0 is the view's own form, 1 RTF and 2 plain text; any other number writes nothing and
    // raises no error.
    auto save = [&AView, AKind](Stream &target) {
        switch (AKind) {
        case 0:
            AView.SaveRVF(target);
            break;
        case 1:
            AView.SaveRTF(target);
            break;
        case 2:
            AView.SaveText(target, 0);
            break;
        default:
            break;
        }
    };
    if (ACompression == TZCompressionLevel::zcNone) {
        save(AStream);
        return;
    }
    // Compression reads from a stream, so the document is first written whole into memory and then
    // rewound, as writing leaves the position at the end.
    MemoryStream plain;
    save(plain);
    plain.setPosition(0);
    mvCompressStreamEx(ACompression, plain, AStream);
}

QString RichViewToPlainText(const TRichView &AView)
{
    MemoryStream stream;
    // SaveText ignores the number, so the text is not broken at 80 characters.
    AView.SaveText(stream, 80);
    return QString::fromUtf8(stream.bytes());
}

// ---- Conversions ------------------------------------------------------------------------------------------

namespace {

std::recursive_mutex &conversionLock()
{
    // Created at the first call. It is recursive so that a thread already holding it can start
    // another locked conversion without blocking itself.
    static std::recursive_mutex lock;
    return lock;
}

// The conversions' loading of a text into a cleared view, without a trip through the code page: RTF is
// read from its characters, the view's own form from UTF-8, and any other text (or RTF that does not
// load) becomes plain text as it stands; a text of only zero characters counts as empty.
void loadViewFromText(const QString &AText, TRichView &AView)
{
    bool loaded = false;
    if (AText.size() > 5 && AText.startsWith(QLatin1String("{\\rtf"))) {
        // Built without the byte flag: the text is already Unicode, so raw characters beyond ASCII
        // are kept as they are and only \'xx escapes are decoded.
        RTFReader reader(AText, AView);
        loaded = reader.read();
    } else {
        // Text that does not begin as RTF is tried as the view's own form, which its signature
        // line settles at once for ordinary text.
        MemoryStream stream(AText.toUtf8());
        loaded = AView.LoadRVF(stream);
    }
    if (loaded) {
        AView.Normalize();
        return;
    }
    QString text = AText;
    if (!text.isEmpty() && text.count(QChar(0)) == text.size())
        text.clear();
    // A failed RTF read may have left paragraphs, which must not stand before the plain text.
    AView.Clear();
    AView.AddTextNL(text);
}

QString plainTextOf(const QString &ARTF)
{
    // Style object and view belong to this call alone, so calls share no document state. The style
    // object is declared first because the view keeps a pointer to it and must be destroyed before
    // it.
    TRVStyle style;
    TRichView view(&style);
    loadViewFromText(ARTF, view);
    return RichViewToPlainText(view);
}

Variant rtf2Plain(const std::vector<Variant> &Params)
{
    // A wrong number of parameters gives an empty text and no error, here and in the two functions
    // below.
    if (Params.size() != 1)
        return Variant(QString());
    return Variant(RTFToPlainText(VarToStr(Params[0]), false));
}

Variant rtf2HTML(const std::vector<Variant> &Params)
{
    if (Params.size() != 1)
        return Variant(QString());
    return Variant(RTFToHTML(VarToStr(Params[0])));
}

Variant rtfSetFontInfo(const std::vector<Variant> &Params)
{
    if (Params.size() != 3)
        return Variant(QString());
    // The parameters are the RTF text, the font name and the size in whole points.
    return Variant(RTFReplaceFont(VarToStr(Params[0]), VarToStr(Params[1]), Params[2].toInt()));
}

} // namespace

QString RTFToPlainText(const QString &ARTF, bool ALock)
{
    if (!ALock)
        return plainTextOf(ARTF);
    std::lock_guard<std::recursive_mutex> guard(conversionLock());
    return plainTextOf(ARTF);
}

QString RTFToHTML(const QString &ARTF, const TRVSaveImageEvent &AImageHandler)
{
    TRVStyle style;
    TRichView view(&style);
    // Without a handler SaveHTML gets no addresses, and the pictures are left out of the HTML.
    if (AImageHandler)
        view.OnSaveImage2 = AImageHandler;
    loadViewFromText(ARTF, view);
    MemoryStream html;
    view.SaveHTML(html, QStringLiteral("img"));
    return QString::fromUtf8(html.bytes());
}

// Gives the whole document one font and size by changing the styles in place. Paragraphs and items
// keep their style numbers, and bold, colours and links stay. The result is RTF even when ARTF was
// plain text.
QString RTFReplaceFont(const QString &ARTF, const QString &AFontName, int ASize)
{
    TRVStyle style;
    TRichView view(&style);
    loadViewFromText(ARTF, view);
    for (TRVTextStyle &textStyle : style.TextStyles) {
        textStyle.FontName = AFontName;
        textStyle.Size = ASize;
        // The RTF writer uses only this half-point size: ASize 12 must give 24 here to be written
        // as \fs24.
        textStyle.SizeDouble = ASize * 2;
    }
    MemoryStream rtf;
    view.SaveRTF(rtf);
    // The writer escapes every character beyond ASCII.
    return QString::fromLatin1(rtf.bytes());
}

void startRTFUtils()
{
    // Creates the lock during start-up, before the first conversion asks for it.
    conversionLock();
    // The number at the end equals the parameter count the function itself checks. The first two
    // names lead to the same function.
    RegisterEvalCallback(QStringLiteral("RTF2Plain"), rtf2Plain, 1);
    RegisterEvalCallback(QStringLiteral("RTFToPlain"), rtf2Plain, 1);
    RegisterEvalCallback(QStringLiteral("RTF2HTML"), rtf2HTML, 1);
    RegisterEvalCallback(QStringLiteral("RTFSetFontInfo"), rtfSetFontInfo, 3);
}

void finishRTFUtils() {}

} // namespace mv
