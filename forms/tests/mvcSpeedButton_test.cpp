/*
 * Tests TmvCaptionLabel by comparing the font it draws with, the sizes it takes and the pixels it
 * renders with values computed from the same font. Expected heights come from QFontMetrics at run
 * time, so they follow the font that is really installed. The label's own figures come either from
 * its widget geometry or from DoDrawText in its measuring mode, which writes the result back into
 * the rectangle passed in. The tests share helper functions but no state, since each one builds
 * its own label.
 */
#include "forms/mvcSpeedButton.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using mv::TmvCaptionLabel;

QFont pixelFont(int pixels)
{
    // The size is set in pixels, not points, so the expected numbers don't depend on the screen
    // resolution.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// The height of one line of text in that font, measured the way the label measures.
int lineHeight(int pixels, const QString &text = QStringLiteral(" "))
{
    // The 10000 pixel square is far larger than the short texts used here, so neither its width
    // nor its height limits the measurement.
    return QFontMetrics(pixelFont(pixels))
        .boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, text)
        .height();
}

int measuredHeight(TmvCaptionLabel &label)
{
    // The rectangle starts with height 0, so the height returned was put there by the label. No
    // painter is needed because DT_CALCRECT asks for a measurement.
    QRect rect(0, 0, 200, 0);
    label.DoDrawText(nullptr, rect, TmvCaptionLabel::DT_CALCRECT);
    return rect.height();
}

struct RelativeCase {
    int relative;
    int pixels; // the font height text is drawn with
};

class CaptionRelativeSize : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(CaptionRelativeSize, DrawFontHeightFollowsTheRelativeSize)
{
    TmvCaptionLabel label;
    label.setFont(pixelFont(20));
    label.SetCaption(QStringLiteral("Patient"));
    label.SetRelativeFontSize(GetParam().relative);
    EXPECT_EQ(label.DrawFont().pixelSize(), GetParam().pixels);
    EXPECT_EQ(measuredHeight(label), lineHeight(GetParam().pixels, QStringLiteral("Patient")));
}

// The base font is 20 pixels, so 120 gives 20 * 120 / 100 = 24 and 50 gives 10. The values 10, 0
// and -50 leave the font at 20 instead of scaling it.
INSTANTIATE_TEST_SUITE_P(Values, CaptionRelativeSize,
                         ::testing::Values(RelativeCase{100, 20}, RelativeCase{120, 24},
                                           RelativeCase{150, 30}, RelativeCase{50, 10}, RelativeCase{10, 20},
                                           RelativeCase{0, 20}, RelativeCase{-50, 20}));

TEST(CaptionLabel, Defaults)
{
    TmvCaptionLabel label;
    EXPECT_EQ(label.RelativeFontSize(), 100);
    EXPECT_TRUE(label.AutoSize());
    EXPECT_TRUE(label.ShowAccelChar());
    // Reads the value by name through Qt's property system, so renaming the property breaks this
    // even if the getter stays.
    EXPECT_EQ(label.property("RelativeFontSize").toInt(), 100);
}

TEST(CaptionLabel, AutoSizedLabelFollowsItsRelativeSize)
{
    TmvCaptionLabel label;
    label.setFont(pixelFont(20));
    label.SetCaption(QStringLiteral("Überweisung"));
    // The label has its size as soon as the caption is set, without being shown or put into a
    // layout. The copy is kept for comparison after the font grows.
    const QSize normal = label.size();
    EXPECT_EQ(normal.height(), lineHeight(20, QStringLiteral("Überweisung")));
    label.SetRelativeFontSize(120);
    EXPECT_GT(label.height(), normal.height());
    EXPECT_GT(label.width(), normal.width());
    EXPECT_EQ(label.height(), lineHeight(24, QStringLiteral("Überweisung")));

    // The same value again does nothing; a label without auto-size keeps its size.
    label.resize(5, 5);
    // The 5 by 5 size fits no text, so it would be replaced if the setter measured the caption
    // again.
    label.SetRelativeFontSize(120);
    EXPECT_EQ(label.size(), QSize(5, 5));
    label.SetAutoSize(false);
    label.SetRelativeFontSize(150);
    EXPECT_EQ(label.size(), QSize(5, 5));
}

// In a layout, a wrapped caption drawn larger than its font gets the height of its text at the width it
// is given, and gives way down to its widest word: it wraps rather than being cut.
TEST(CaptionLabel, WrappedCaptionInALayoutShowsAllItsLines)
{
    // The page lives on the stack and is the parent of the layout and the label, so both are freed
    // with it.
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *label = new TmvCaptionLabel(&page);
    label->setFont(pixelFont(10));
    label->SetCaption(QStringLiteral("Rückmeldesystem für Physiotherapeuten"));
    // 250 percent of 10 pixels is 25, the pixel size used for the expected metrics below.
    label->SetRelativeFontSize(250);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    const QString widest = QStringLiteral("Physiotherapeuten");
    const int oneLine = lineHeight(25, label->Caption());
    const int widestWord = QFontMetrics(pixelFont(25)).boundingRect(widest).width();
    // The 40 extra pixels leave room for the layout's margins. A label that insisted on the width
    // of its whole caption would exceed this limit.
    EXPECT_LE(page.minimumSizeHint().width(), widestWord + 40);

    // At 1200 pixels the three words fit on one line. A page only 60 pixels wider than the longest
    // word has no room for a second word beside it, so each word takes its own line.
    const struct {
        int pageWidth;
        int lines;
    } cases[] = {{1200, 1}, {widestWord + 60, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pageWidth);
        page.resize(c.pageWidth, 400);
        page.show();
        // Lets pending resize and layout events run before the label's geometry is read.
        QApplication::processEvents();
        EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
        // The two bounds enclose the line count: at least the expected number of lines, with 2
        // pixels of tolerance, and less than one line more.
        EXPECT_GE(label->height(), c.lines * QFontMetrics(pixelFont(25)).lineSpacing() - 2);
        EXPECT_LT(label->height(), (c.lines + 1) * oneLine);
    }
}

TEST(CaptionLabel, EmptyCaptionMeasuresOneLine)
{
    TmvCaptionLabel label;
    label.setFont(pixelFont(16));
    label.SetCaption(QString());
    const int line = lineHeight(16);
    EXPECT_EQ(measuredHeight(label), line);
    EXPECT_EQ(label.height(), line);
    // A single ampersand is only an accelerator prefix, so there is no visible character, yet the
    // label keeps the height of one line.
    label.SetCaption(QStringLiteral("&"));
    EXPECT_EQ(measuredHeight(label), line);
}

TEST(CaptionLabel, WordWrapEllipsisShortensToTheClientHeight)
{
    TmvCaptionLabel label;
    label.setFont(pixelFont(14));
    // Auto-size goes off before the resize below, so that the label keeps the two-line height the
    // ellipsis has to respect.
    label.SetAutoSize(false);
    label.SetWordWrap(true);
    label.SetEllipsisPosition(mv::epEndEllipsis);
    label.resize(120, QFontMetrics(pixelFont(14)).height() * 2);
    label.SetCaption(QStringLiteral("eins zwei drei vier fünf sechs sieben acht neun zehn elf zwölf"));
    const int clientHeight = label.contentsRect().height();
    QRect rect = label.contentsRect();
    // The call overwrites rect with the measured size, which is why it is set from contentsRect
    // again before the second measurement.
    label.DoDrawText(nullptr, rect, TmvCaptionLabel::DT_CALCRECT | Qt::TextWordWrap);
    EXPECT_LE(rect.height(), clientHeight);
    EXPECT_GT(rect.height(), 0);

    // Without an ellipsis position the text keeps all its lines.
    label.SetEllipsisPosition(mv::epNone);
    rect = label.contentsRect();
    label.DoDrawText(nullptr, rect, TmvCaptionLabel::DT_CALCRECT | Qt::TextWordWrap);
    EXPECT_GT(rect.height(), clientHeight);
}

TEST(CaptionLabel, DisabledLabelDrawsEmbossed)
{
    TmvCaptionLabel label;
    label.setFont(pixelFont(20));
    label.SetCaption(QStringLiteral("X"));
    label.SetTransparent(true);
    // Two strong colours that differ from each other let the pixel scan tell the highlight from
    // the shadow.
    QPalette palette = label.palette();
    palette.setColor(QPalette::Light, Qt::red);
    palette.setColor(QPalette::Dark, Qt::blue);
    label.setPalette(palette);
    label.setEnabled(false);
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    label.render(&image);
    bool red = false;
    bool blue = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The thresholds count only nearly opaque, nearly pure pixels, so blended glyph edges
            // are passed over.
            red = red || (qAlpha(pixel) > 200 && qRed(pixel) > 200 && qBlue(pixel) < 50);
            blue = blue || (qAlpha(pixel) > 200 && qBlue(pixel) > 200 && qRed(pixel) < 50);
        }
    }
    EXPECT_TRUE(red);  // the highlight, one pixel right and down
    EXPECT_TRUE(blue); // the shadow on top
}

} // namespace
