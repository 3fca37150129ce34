/*
 * Drives the conversions between RTF, plain text and HTML, and the loading and saving of a rich
 * text view. Input arrives as a string or as a byte stream, and its content decides whether it is
 * read as RTF, as the view's own form or as plain text. Results are mostly read back as plain
 * text; paragraphs, items and styles are inspected where formatting matters. A view refers to
 * styles by their number in the style object it was built on, so that object is created first and
 * outlives the view.
 */
#include "controls/mvuRTFUtils.h"

#include "base/mvuZLIBUtils.h"
#include "platform/rtl/Ansi.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;

const QString Minimal = QStringLiteral("{\\rtf1 Hallo\\par}");

TEST(RTFToPlain, ParagraphsTabsAndCharacters)
{
    const struct {
        const char *rtf;
        const char *plain;
    } cases[] = {
        {"{\\rtf1 Hallo\\par}", "Hallo\r\n"},
        {"{\\rtf1 Hallo}", "Hallo"},
        {"abc", "abc"},
        {"zwei\r\nZeilen", "zwei\r\nZeilen"},
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Gr\\'fc\\'dfe\\tab{\\b fett}\\line "
         "neu\\par Ende}",
         "Grüße\tfett\r\nneu\r\nEnde"},
        {"{\\rtf1 \\u8364?\\uc0\\u8364 \\'80 x\\~y}", "€€€ x\u00A0y"},
        {"{\\rtf1{\\*\\generator Tool;}{\\info{\\title Titel}}{\\stylesheet{\\s0 Normal;}}Text}", "Text"},
        {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://x.at\"}{\\fldrslt Link}} weiter}", "Link weiter"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rtf);
        EXPECT_EQ(RTFToPlainText(QString::fromUtf8(c.rtf), false), QString::fromUtf8(c.plain));
    }
    // For this text the second argument makes no difference: the first table row gave the same
    // result with false.
    EXPECT_EQ(RTFToPlainText(Minimal, true), QStringLiteral("Hallo\r\n"));
}

TEST(RTFToPlain, BrokenRTFAndZeroBytes_FallBackToPlainText)
{
    // A document group that is never closed is no RTF the reader accepts: the raw text comes back.
    EXPECT_EQ(RTFToPlainText(QStringLiteral("{\\rtf1 abc"), false), QStringLiteral("{\\rtf1 abc"));
    // Zero characters do not come back as text: three of them give an empty string.
    EXPECT_EQ(RTFToPlainText(QString(3, QChar(0)), false), QString());
}

TEST(RTFConversions, TextKeepsEveryCharacter)
{
    // Plain text, and RTF holding raw characters, pass without a trip through the code page.
    const QString plain = QStringLiteral("\u0141\u00f3d\u017a \u20ac\t\u010c \u4E2D");
    // Ł, ź, Č and the Chinese character have no place in Windows-1252, so a detour through that
    // code page would lose them.
    EXPECT_EQ(RTFToPlainText(plain, false), plain);
    EXPECT_EQ(RTFToPlainText(plain, true), plain);
    // Raw characters and escaped bytes may be mixed: only \'80 is looked up in the code page,
    // where it is the euro sign.
    EXPECT_EQ(RTFToPlainText(QStringLiteral("{\\rtf1 \u0141\u00f3d\u017a \\'80}"), false),
              QStringLiteral("\u0141\u00f3d\u017a \u20ac"));
    EXPECT_TRUE(RTFToHTML(plain).contains(QStringLiteral("\u0141\u00f3d\u017a \u20ac")));

    // The font rewrite of plain text gives RTF that escapes every character beyond ASCII and reads back.
    const QString rtf =
        RTFReplaceFont(QStringLiteral("\u0141\u00f3d\u017a \u20ac"), QStringLiteral("Arial"), 10);
    EXPECT_TRUE(rtf.contains(QStringLiteral("\\u321?"))) << rtf.toStdString();
    for (QChar c : rtf)
        EXPECT_LT(c.unicode(), 128) << rtf.toStdString();
    EXPECT_EQ(RTFToPlainText(rtf, false), QStringLiteral("\u0141\u00f3d\u017a \u20ac"));

    // The view's own form handed over as text is read as UTF-8.
    TRVStyle style;
    TRichView view(&style);
    view.AddTextNL(QStringLiteral("\u0141\u00f3d\u017a"));
    MemoryStream rvf;
    SaveRichViewToStream(rvf, view, 0, TZCompressionLevel::zcNone);
    EXPECT_EQ(RTFToPlainText(QString::fromUtf8(rvf.bytes()), false), QStringLiteral("\u0141\u00f3d\u017a"));
}

// Bytes written \'xx are of the code page of the current font's charset, else of the document's \ansicpg.
TEST(RTFToPlain, EscapedBytesReadInTheFontsOrTheDocumentsCodePage)
{
    // The same byte means different characters, so a wrong choice of code page shows at once: a3
    // f3 64 9f is Łód with ź in 1250 but £ódŸ in 1252, and e4 is ä in 1252 but д in 1251. The
    // font's charset or code page wins, then \ansicpg, then Windows-1252.
    const struct {
        const char *rtf;
        const char *plain;
    } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset238 Arial CE;}}\\f0 "
         "\\'a3\\'f3d\\'9f\\par}",
         "Łódź\r\n"},
        // The document's code page where the font names none (charset 0 is the ANSI charset).
        {"{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\\f0 \\'a3\\'f3d\\'9f}", "Łódź"},
        {"{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\\f0 "
         "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2, \\'ec\\'e8\\'f0!}",
         "Привет, мир!"},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1\\'e2}", "Абв"},
        // Each font its own charset in a Western document; a group gives the font back.
        {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}{\\f2\\fcharset161 "
         "Arial Greek;}}\\f0 \\'e4 {\\f1 \\'e4} {\\f2 \\'e1} \\'e4}",
         "ä д α ä"},
        // A font's own code page; two bytes of an East Asian code page make one character.
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\cpg1253 Arial;}{\\f1\\fcharset128 MS Mincho;}}\\f0 \\'e1{\\f1 "
         "\\'82\\'a0\\'93\\'fa}}",
         "αあ日"},
        // The character after \u is skipped, also when it is an escaped byte.
        {"{\\rtf1\\ansi\\ansicpg1250 \\u321\\'a3\\'f3d\\'9f}", "Łódź"},
        // Without a code page: Windows-1252.
        {"{\\rtf1\\ansi \\'80 \\'e4}", "€ ä"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rtf);
        EXPECT_EQ(RTFToPlainText(QString::fromUtf8(c.rtf), false), QString::fromUtf8(c.plain));
        // The same bytes from a stream.
        MemoryStream stream(QByteArray(c.rtf));
        TRVStyle style;
        TRichView view(&style);
        // The string and the stream must agree, so each case takes both ways, with a fresh view so
        // that no styles carry over.
        LoadRichViewFromStream(stream, view, true);
        EXPECT_EQ(RichViewToPlainText(view), QString::fromUtf8(c.plain));
    }

    // A file that carries its text as raw bytes of its code page.
    MemoryStream raw(QByteArray("{\\rtf1\\ansi\\ansicpg1251 ") + QByteArray::fromHex("cff0e8e2e5f2") + "}");
    TRVStyle style;
    TRichView view(&style);
    LoadRichViewFromStream(raw, view, true);
    EXPECT_EQ(RichViewToPlainText(view), QStringLiteral("Привет"));
}

TEST(RTFStreams, IsRTFStream_NeedsMoreThanFiveBytes)
{
    MemoryStream exact(QByteArray("{\\rtf"));
    EXPECT_FALSE(IsRTFStream(exact));
    MemoryStream longer(QByteArray("{\\rtf1"));
    // The check looks at the start of the stream wherever the position is, and leaves it at 0,
    // ready for a load.
    longer.setPosition(3);
    EXPECT_TRUE(IsRTFStream(longer));
    EXPECT_EQ(longer.position(), 0);
    // Differs from the RTF header in the fifth character only.
    MemoryStream other(QByteArray("{\\rtx1 abc"));
    EXPECT_FALSE(IsRTFStream(other));
}

TEST(RTFStreams, FailedLoad_KeepsTheContentUnlessCleared)
{
    TRVStyle style;
    TRichView view(&style);
    view.AddTextNL(QStringLiteral("vorher"));
    MemoryStream plain(toAnsi(QStringLiteral("Zusatz")));
    // Bytes without an RTF header load as plain text. With false they follow the existing content
    // as a paragraph of their own, hence the CR LF between the two; the load with true further
    // down removes both paragraphs first.
    LoadRichViewFromStream(plain, view, false);
    EXPECT_EQ(RichViewToPlainText(view), QStringLiteral("vorher\r\nZusatz"));

    MemoryStream again(toAnsi(QStringLiteral("allein")));
    LoadRichViewFromStream(again, view, true);
    EXPECT_EQ(RichViewToPlainText(view), QStringLiteral("allein"));
}

TEST(RTFStreams, EverySizeLoads)
{
    // No size is set apart: 999 996 bytes load like any other count, as plain text and as RTF.
    TRVStyle style;
    TRichView view(&style);
    view.AddTextNL(QStringLiteral("vorher"));
    MemoryStream plain(QByteArray(999996, 'a'));
    LoadRichViewFromStream(plain, view, true);
    EXPECT_EQ(RichViewToPlainText(view), QString(999996, QLatin1Char('a')));

    const QByteArray head = "{\\rtf1 ";
    // 7 bytes of head, 999988 letters and the closing brace make 999996 again, so the RTF has the
    // same size as the plain text above.
    QByteArray rtf = head + QByteArray(999996 - head.size() - 1, 'b') + "}";
    ASSERT_EQ(rtf.size(), 999996);
    MemoryStream rtfStream(rtf);
    LoadRichViewFromStream(rtfStream, view, true);
    EXPECT_EQ(RichViewToPlainText(view), QString(999996 - head.size() - 1, QLatin1Char('b')));
    EXPECT_EQ(RTFToPlainText(QString::fromLatin1(rtf), false).size(), 999996 - head.size() - 1);
}

TEST(RTFStreams, BinaryPictureBytesKeepEveryValue)
{
    // Raw \bin data passes the reader byte for byte, the code page's gaps (81, 8D, 8F, 90, 9D) included.
    const QByteArray picture = QByteArray::fromHex("8981008d8f909dff80");
    // \bin9 announces nine raw bytes, and the space after it only ends the control word. The
    // reader must count rather than search for a brace, and the zero byte among the nine must not
    // end the data.
    MemoryStream stream(QByteArray("{\\rtf1 x{\\pict\\pngblip\\bin9 ") + picture + QByteArray("}}"));
    TRVStyle style;
    TRichView view(&style);
    LoadRichViewFromStream(stream, view, true);
    // The size checks stop the test before an index could run past the end; item 0 is the text x,
    // item 1 the picture.
    ASSERT_EQ(view.Paragraphs().size(), 1u);
    ASSERT_EQ(view.Paragraphs()[0].Items.size(), 2u);
    ASSERT_TRUE(view.Paragraphs()[0].Items[1].Picture);
    EXPECT_EQ(view.Paragraphs()[0].Items[1].Picture->Data, picture);
}

TEST(RTFStreams, SavedForms_ReadBack)
{
    TRVStyle style;
    TRichView view(&style);
    // \fs counts half points, so \fs28 is 14 points and is kept as 28. The colour table starts
    // with an empty entry, number 0, which makes red number 1, the one \cf1 picks. \pard ends the
    // centring before the second paragraph.
    MemoryStream rtf(
        QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}"
                   "\\qc\\f1\\fs28\\cf1\\i Titel\\par\\pard\\f0\\fs20 Text \\u8364?}"));
    LoadRichViewFromStream(rtf, view, true);
    ASSERT_EQ(view.Paragraphs().size(), 2u);
    const TRVItem &title = view.Paragraphs()[0].Items.at(0);
    const TRVTextStyle &titleStyle = style.TextStyles.at(size_t(title.StyleNo));
    EXPECT_EQ(titleStyle.FontName, QStringLiteral("Courier New"));
    EXPECT_EQ(titleStyle.SizeDouble, 28);
    EXPECT_TRUE(titleStyle.Italic);
    EXPECT_EQ(titleStyle.Color, QColor(255, 0, 0));
    EXPECT_EQ(style.ParaStyles.at(size_t(view.Paragraphs()[0].ParaStyleNo)).Alignment,
              TRVAlignment::rvaCenter);

    // Kinds 0 and 1 both keep the formatting. The saved stream is handed on without being rewound,
    // so saving and loading must between them see to it that reading starts at the first byte.
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        MemoryStream saved;
        SaveRichViewToStream(saved, view, kind, TZCompressionLevel::zcNone);
        TRVStyle otherStyle;
        TRichView other(&otherStyle);
        LoadRichViewFromStream(saved, other, true);
        EXPECT_EQ(RichViewToPlainText(other), QStringLiteral("Titel\r\nText €"));
        const TRVItem &item = other.Paragraphs()[0].Items.at(0);
        // The loaded view numbers its styles in its own style object, so the styles themselves are
        // compared, not their numbers.
        EXPECT_EQ(otherStyle.TextStyles.at(size_t(item.StyleNo)), titleStyle);
    }

    MemoryStream packed;
    // Kind 2 is no form to load formatting from: it holds only the plain text in UTF-8, compressed
    // behind the mark CMP2.
    SaveRichViewToStream(packed, view, 2, TZCompressionLevel::zcDefault);
    EXPECT_TRUE(packed.bytes().startsWith("CMP2"));
    // Unlike the load above, unpacking gets a stream set back to its start.
    packed.setPosition(0);
    MemoryStream unpacked;
    mvUncompressStream(packed, unpacked);
    EXPECT_EQ(QString::fromUtf8(unpacked.bytes()), QStringLiteral("Titel\r\nText €"));
}

TEST(RTFReplaceFont, EveryStyleGetsTheFontAndSize)
{
    // Size 12 is written as \fs24 because RTF counts half points. Both fonts and both sizes give
    // way to the one pair, and the old names leave the font table too, while the text stays the
    // same.
    const QString rtf = RTFReplaceFont(
        QStringLiteral(
            "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier;}}\\f0\\fs20 eins {\\f1\\fs40\\b zwei}\\par}"),
        QStringLiteral("Verdana"), 12);
    EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf1")));
    EXPECT_TRUE(rtf.contains(QStringLiteral("Verdana;")));
    EXPECT_FALSE(rtf.contains(QStringLiteral("Arial")));
    EXPECT_FALSE(rtf.contains(QStringLiteral("Courier")));
    EXPECT_TRUE(rtf.contains(QStringLiteral("\\fs24")));
    EXPECT_FALSE(rtf.contains(QStringLiteral("\\fs20")));
    EXPECT_FALSE(rtf.contains(QStringLiteral("\\fs40")));
    EXPECT_EQ(RTFToPlainText(rtf, false), QStringLiteral("eins zwei\r\n"));
    // Plain text becomes an RTF document too.
    EXPECT_EQ(RTFToPlainText(RTFReplaceFont(QStringLiteral("nur Text"), QStringLiteral("Arial"), 10), false),
              QStringLiteral("nur Text"));
}

// Stands in for the code that stores pictures during an HTML export. It is called with the
// picture, a prefix and a number, and the string it returns becomes the src of the image; kinds
// gathers an entry per call, whereas data holds the last picture only.
struct ImageSink {
    QString location(const TRVPicture &picture, const QString &prefix, int number)
    {
        kinds << picture.Kind;
        data = picture.Data;
        return prefix + QString::number(number) + QStringLiteral(".png");
    }
    QStringList kinds;
    QByteArray data;
};

TEST(RTFToHTML, TextStylesLinksAndPictures)
{
    const QString html = RTFToHTML(
        QStringLiteral("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0{\\b fett} a<b & c {\\field{\\*\\fldinst "
                       "HYPERLINK \"http://x.at/?a=1\"}"
                       "{\\fldrslt Link}}\\par{\\pict\\pngblip\\picwgoal300\\pichgoal150 89504e47}}"));
    EXPECT_TRUE(html.contains(QStringLiteral("font-weight: bold")));
    EXPECT_TRUE(html.contains(QStringLiteral("a&lt;b &amp; c")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"http://x.at/?a=1\">")));
    EXPECT_FALSE(html.contains(QStringLiteral("<img"))); // no handler: no place for the picture

    ImageSink sink;
    // The event is bound to the address of sink, which therefore has to live until the conversion
    // returns. Prefix img and number 1 come from the converter, .png from the sink.
    const QString withImages = RTFToHTML(QStringLiteral("{\\rtf1 Bild:{\\pict\\pngblip 89504e47}}"),
                                         TRVSaveImageEvent::of<&ImageSink::location>(&sink));
    EXPECT_EQ(sink.kinds, QStringList{QStringLiteral("pngblip")});
    EXPECT_EQ(sink.data, QByteArray::fromHex("89504e47"));
    EXPECT_TRUE(withImages.contains(QStringLiteral("<img alt=\"\" src=\"img1.png\"")));

    // Plain text is escaped as well, so its angle brackets cannot turn into tags.
    EXPECT_TRUE(RTFToHTML(QStringLiteral("nur <Text>")).contains(QStringLiteral("nur &lt;Text&gt;")));
}

TEST(RTFToHTML, PicturesSurviveAFontRewrite)
{
    const QString rtf = RTFReplaceFont(
        QStringLiteral("{\\rtf1 x{\\pict\\jpegblip\\picw10\\pich20 ffd8ffe0}}"), QStringLiteral("Arial"), 10);
    // The rewrite reads the whole document and writes it anew, so a picture survives only if its
    // format word and its data are carried along; the bytes come out as lower-case hex.
    EXPECT_TRUE(rtf.contains(QStringLiteral("\\pict\\jpegblip")));
    EXPECT_TRUE(rtf.contains(QStringLiteral("ffd8ffe0")));
}

} // namespace
