/*
 * Checks a registry of graphic file formats and the resizing of pictures. A new TFileFormatsList
 * already holds four formats; from it BuildFilterStrings makes the text of a file dialog filter,
 * and the Find calls lead from an extension or class name back to a graphic class. Classes are
 * represented by static descriptions that are compared by address. ResampleBitmap fits a picture
 * into a requested box and ScaleBitmap multiplies both sides by a ratio; both leave the picture
 * unchanged when a side would become empty.
 */
#include "forms/mvuPictureHelper.h"

#include "forms/mvcAlphaImgLst.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using namespace mv;

// ---- File formats
// ------------------------------------------------------------------------------------------

TEST(FileFormats, DefaultFormatsInRegistrationOrder)
{
    TFileFormatsList list;
    ASSERT_EQ(list.Count(), 4);
    const struct {
        const char *ext;
        const char *description;
        TGraphicClass graphicClass;
    } expected[] = {{"wmf", "Metadateien", &MetafileClassInfo},
                    {"emf", "Erweiterte Metadateien", &MetafileClassInfo},
                    {"ico", "Symbole", &IconClassInfo},
                    {"bmp", "Bitmaps", &BitmapClassInfo}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.Items(i).Extension, QString::fromLatin1(expected[i].ext));
        EXPECT_EQ(list.Items(i).Description, QString::fromUtf8(expected[i].description));
        EXPECT_EQ(list.Items(i).GraphicClass, expected[i].graphicClass);
        EXPECT_EQ(list.Items(i).DescriptionResID, 0);
    }
}

TEST(FileFormats, FilterOfAllGraphicsLeadsWithAnAllEntry)
{
    TFileFormatsList list;
    // Old contents show that both strings are replaced and not appended to.
    QString descriptions = QStringLiteral("old");
    QString filters = QStringLiteral("old");
    list.BuildFilterStrings(&GraphicClassInfo, descriptions, filters);
    // The entries come in reverse order of registration, so bmp, registered last, leads. Each
    // entry is a label and a pattern separated by a bar; the first one joins the patterns of all
    // formats.
    EXPECT_EQ(descriptions,
              QStringLiteral("Alle (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|"
                             "Symbole (*.ico)|*.ico|Erweiterte Metadateien (*.emf)|*.emf|"
                             "Metadateien (*.wmf)|*.wmf"));
    EXPECT_EQ(filters, QStringLiteral("*.bmp;*.ico;*.emf;*.wmf"));
}

struct FilterCase {
    const char *name;
    TGraphicClass graphicClass;
    const char *descriptions;
    const char *filters;
};

class FileFormatFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FileFormatFilters, OnlyFormatsOfTheClassAndItsDescendants)
{
    TFileFormatsList list;
    QString descriptions;
    QString filters;
    list.BuildFilterStrings(GetParam().graphicClass, descriptions, filters);
    EXPECT_EQ(descriptions, QString::fromUtf8(GetParam().descriptions));
    EXPECT_EQ(filters, QString::fromUtf8(GetParam().filters));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, FileFormatFilters,
    ::testing::Values(
        // A single format gets no "Alle" entry.
        FilterCase{"Bitmap", &BitmapClassInfo, "Bitmaps (*.bmp)|*.bmp", "*.bmp"},
        FilterCase{
            "Metafile", &MetafileClassInfo,
            "Alle (*.emf;*.wmf)|*.emf;*.wmf|Erweiterte Metadateien (*.emf)|*.emf|Metadateien (*.wmf)|*.wmf",
            "*.emf;*.wmf"}),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

TEST(FileFormats, FormatsWithoutExtensionStayOutOfTheFilter)
{
    TFileFormatsList list;
    // Every default class descends from GraphicClassInfo, so this empties the list and only the
    // two formats added next can appear.
    list.Remove(&GraphicClassInfo);
    list.Add(QString(), QStringLiteral("Ohne"), &BitmapClassInfo);
    // Registered in capitals but listed in lower case. As the format without extension is skipped,
    // a single entry is left and no common entry is put in front.
    list.Add(QStringLiteral("DIB"), QStringLiteral("Geräteunabhängig"), &BitmapClassInfo);
    QString descriptions;
    QString filters;
    list.BuildFilterStrings(&GraphicClassInfo, descriptions, filters);
    EXPECT_EQ(descriptions, QStringLiteral("Geräteunabhängig (*.dib)|*.dib"));
    EXPECT_EQ(filters, QStringLiteral("*.dib"));
}

TEST(FileFormats, FindExtIgnoresCaseAndTheLastRegistrationWins)
{
    TFileFormatsList list;
    EXPECT_EQ(list.FindExt(QStringLiteral("BMP")), &BitmapClassInfo);
    EXPECT_EQ(list.FindExt(QStringLiteral("Emf")), &MetafileClassInfo);
    EXPECT_EQ(list.FindExt(QStringLiteral("png")), nullptr);
    // Extensions are looked up without their dot.
    EXPECT_EQ(list.FindExt(QStringLiteral(".bmp")), nullptr);

    // Now ico is registered twice, first for icons and then for bitmaps; the later entry takes
    // precedence in the lookup.
    list.Add(QStringLiteral("ICO"), QStringLiteral("Bitmap-Symbole"), &BitmapClassInfo);
    EXPECT_EQ(list.Items(list.Count() - 1).Extension, QStringLiteral("ico"));
    EXPECT_EQ(list.FindExt(QStringLiteral("ico")), &BitmapClassInfo);
}

TEST(FileFormats, FindClassNameComparesExactly)
{
    TFileFormatsList list;
    EXPECT_EQ(list.FindClassName(QStringLiteral("TIcon")), &IconClassInfo);
    EXPECT_EQ(list.FindClassName(QStringLiteral("TMetafile")), &MetafileClassInfo);
    EXPECT_EQ(list.FindClassName(QStringLiteral("tbitmap")), nullptr);
    // The base class exists but no format is registered for it, so the lookup finds nothing.
    EXPECT_EQ(list.FindClassName(QStringLiteral("TGraphic")), nullptr);
}

TEST(FileFormats, RemoveTakesTheClassAndItsDescendants)
{
    TFileFormatsList list;
    list.Remove(&MetafileClassInfo);
    // wmf and emf share the metafile class, so one call removes both.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.FindExt(QStringLiteral("wmf")), nullptr);
    EXPECT_EQ(list.FindExt(QStringLiteral("ico")), &IconClassInfo);

    list.Remove(&GraphicClassInfo);
    EXPECT_EQ(list.Count(), 0);
}

TEST(FileFormats, ResourceDescriptionWithoutStringTableStaysEmpty)
{
    TFileFormatsList list;
    list.Remove(&GraphicClassInfo);
    // Gives only a resource number. No text is found for it, so the label begins with the blank
    // that normally separates description and pattern.
    list.Add(QStringLiteral("gif"), QString(), &BitmapClassInfo, 4711);
    QString descriptions;
    QString filters;
    list.BuildFilterStrings(&GraphicClassInfo, descriptions, filters);
    EXPECT_EQ(descriptions, QStringLiteral(" (*.gif)|*.gif"));
    EXPECT_EQ(filters, QStringLiteral("*.gif"));
}

TEST(FileFormats, GlobalListAndClassRegistriesLiveWithTheModule)
{
    TFileFormatsList *list = GetFileFormats();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetFileFormats(), list);
    ASSERT_NE(PictureClassesByNumber(), nullptr);
    ASSERT_NE(PictureClassesByName(), nullptr);
    // Holds only while nothing in the test program registers a picture class before this test.
    EXPECT_TRUE(PictureClassesByNumber()->empty());
    EXPECT_TRUE(PictureClassesByName()->empty());
}

TEST(GraphicClasses, InheritanceFollowsTheBaseChain)
{
    EXPECT_TRUE(BitmapClassInfo.InheritsFrom(&GraphicClassInfo));
    // A class counts as its own descendant, which lets a filter for bitmaps include formats
    // registered for bitmaps themselves.
    EXPECT_TRUE(BitmapClassInfo.InheritsFrom(&BitmapClassInfo));
    EXPECT_FALSE(GraphicClassInfo.InheritsFrom(&BitmapClassInfo));
    EXPECT_FALSE(IconClassInfo.InheritsFrom(&MetafileClassInfo));
    EXPECT_EQ(IconClassInfo.ClassName(), QStringLiteral("TIcon"));
}

// ---- Resampling
// --------------------------------------------------------------------------------------------

struct ResampleCase {
    int width, height;       // the bitmap
    // Zero leaves this side open, to be derived from the other one and the aspect ratio.
    int askWidth, askHeight; // asked for
    int newWidth, newHeight; // result
};

class ResampleSizes : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(ResampleSizes, KeepsTheAspectRatioAndTruncates)
{
    const ResampleCase &c = GetParam();
    TBitmap bitmap(c.width, c.height);
    ResampleBitmap(&bitmap, c.askWidth, c.askHeight, rfFastLinear);
    EXPECT_EQ(bitmap.Width(), c.newWidth);
    EXPECT_EQ(bitmap.Height(), c.newHeight);
}

// Asked for 100 x 20, the full width would need a height of 50, so the height decides: 200 * 20 /
// 100 = 40. For 1000 x 1 and width 100 the height would be 1 * 100 / 1000 = 0, so nothing changes.
// The 400 x 400 case shows that enlarging is allowed too.
INSTANTIATE_TEST_SUITE_P(Sizes, ResampleSizes,
                         ::testing::Values(ResampleCase{200, 100, 50, 0, 50, 25},  // height from width
                                           ResampleCase{200, 100, 50, 50, 50, 25}, // fits into the box
                                           ResampleCase{200, 100, 0, 30, 60, 30},  // width from height
                                           ResampleCase{200, 100, 100, 20, 40, 20},
                                           ResampleCase{3, 7, 2, 0, 2, 4}, // 2 * 7 / 3 truncated
                                           ResampleCase{100, 100, 400, 400, 400, 400},
                                           // Sizes that would come out empty leave the bitmap alone.
                                           ResampleCase{200, 100, 0, 0, 200, 100},
                                           ResampleCase{1000, 1, 100, 0, 1000, 1},
                                           ResampleCase{200, 100, -5, 10, 200, 100}));

TEST(Resample, NullAndEmptyPicturesAreLeftAlone)
{
    // Both calls accept null and return without effect.
    ResampleBitmap(nullptr, 10, 10, rfFastLinear);
    ScaleBitmap(nullptr, 2, 1, rfFastLinear);
    TBitmap empty;
    ResampleBitmap(&empty, 10, 0, rfFastLinear);
    EXPECT_TRUE(empty.Empty());
}

TEST(Resample, BitmapKeepsItsPixelFormatAndColours)
{
    TBitmap bitmap(40, 20);
    // The pixels are edited in a local copy; the bitmap sees them only after SetImage.
    QImage pixels = bitmap.Image();
    pixels.fill(QColor(200, 30, 40));
    bitmap.SetImage(pixels);
    ResampleBitmap(&bitmap, 10, 0, rfFastLinear);
    ASSERT_EQ(bitmap.Width(), 10);
    ASSERT_EQ(bitmap.Height(), 5);
    EXPECT_EQ(bitmap.PixelFormat(), 24);
    EXPECT_FALSE(bitmap.Image().hasAlphaChannel());
    // Interpolating one solid colour yields the same colour, so an exact comparison is possible.
    EXPECT_EQ(QColor(bitmap.Image().pixel(5, 2)), QColor(200, 30, 40));
}

TEST(Resample, FastLinearBlendsNeighbouringPixels)
{
    // Two columns black and white become grey in between when widened.
    TBitmap bitmap(2, 1);
    QImage pixels = bitmap.Image();
    pixels.setPixel(0, 0, qRgb(0, 0, 0));
    pixels.setPixel(1, 0, qRgb(255, 255, 255));
    bitmap.SetImage(pixels);
    // From 2 x 1 to 8 x 4 both sides grow by four, so the box fits the ratio exactly.
    ResampleBitmap(&bitmap, 8, 4, rfFastLinear);
    ASSERT_EQ(bitmap.Width(), 8);
    const int middle = qGray(bitmap.Image().pixel(4, 2));
    // Wide bounds, since only blending matters: a copy of the nearest pixel would give 0 or 255
    // here.
    EXPECT_GT(middle, 20);
    EXPECT_LT(middle, 235);
    EXPECT_LT(qGray(bitmap.Image().pixel(0, 2)), 40);
    EXPECT_GT(qGray(bitmap.Image().pixel(7, 2)), 215);
}

TEST(Resample, OtherPicturesTakeTheResultWithAlpha)
{
    QImage image(20, 10, QImage::Format_ARGB32);
    // The left half becomes opaque blue, the right half stays transparent.
    image.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            image.setPixel(x, y, qRgba(0, 0, 255, 255));
    TmvGDIPPicture picture(image);
    // The width follows from the height: 20 * 5 / 10 = 10.
    ResampleBitmap(&picture, 0, 5, rfFastLinear);
    ASSERT_EQ(picture.Width(), 10);
    ASSERT_EQ(picture.Height(), 5);
    // Both samples lie away from the edge at column 5, where opaque and transparent pixels mix.
    EXPECT_EQ(qAlpha(picture.Image().pixel(1, 2)), 255);
    EXPECT_EQ(qAlpha(picture.Image().pixel(9, 2)), 0);
}

struct ScaleCase {
    int numerator, denominator;
    int newWidth, newHeight;
};

class ScaleSizes : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleSizes, ScalesBothSidesByTheRatio)
{
    // Chosen so that the tested ratios divide evenly: 32 * 120 / 96 = 40 and 16 * 120 / 96 = 20.
    TBitmap bitmap(32, 16);
    ScaleBitmap(&bitmap, GetParam().numerator, GetParam().denominator, rfFastLinear);
    EXPECT_EQ(bitmap.Width(), GetParam().newWidth);
    EXPECT_EQ(bitmap.Height(), GetParam().newHeight);
}

INSTANTIATE_TEST_SUITE_P(Ratios, ScaleSizes,
                         ::testing::Values(ScaleCase{144, 96, 48, 24}, ScaleCase{120, 96, 40, 20},
                                           ScaleCase{96, 96, 32, 16}, ScaleCase{1, 2, 16, 8},
                                           ScaleCase{0, 96, 32, 16})); // nothing left: unchanged

} // namespace
