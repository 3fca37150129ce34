// Pictures, the named alpha image collection, the data image list and the image routines.
#include "forms/mvcAlphaImgLst.h"

#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>

namespace mv {
namespace {

// A new QImage has undefined pixels, so the fill is needed. Opaque and fully transparent colours
// lose nothing in the premultiplied format, which is what lets some tests compare with a tolerance
// of 0.
QImage filled(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A 64 x 32 strip: the 32-pixel part red, the column between black, the 16-pixel part green, the rest blue.
QImage colouredStrip()
{
    QImage image = filled(64, 32, Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, Qt::red);
    // Column 32 belongs to neither part. A cut that is one column off takes in black and fails the
    // colour check.
    painter.fillRect(32, 0, 1, 32, Qt::black);
    painter.fillRect(33, 0, 16, 16, Qt::green);
    return image;
}

// True when every pixel of the image has that colour (within a small tolerance for resampling).
bool allPixels(const QImage &image, const QColor &color, int tolerance = 2)
{
    // Without this a null image would pass, as the loops below would find no pixel to object to.
    if (image.isNull())
        return false;
    // Brings images of different formats to straight, not premultiplied, channels. A fully
    // transparent pixel becomes 0, 0, 0, 0, which is also what Qt::transparent holds.
    const QImage rgba = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgba.height(); ++y) {
        for (int x = 0; x < rgba.width(); ++x) {
            const QColor c = rgba.pixelColor(x, y);
            // Each channel is judged by itself: with a tolerance of 2 an expected 30 accepts 28 to
            // 32.
            if (std::abs(c.red() - color.red()) > tolerance || std::abs(c.green() - color.green()) > tolerance ||
                std::abs(c.blue() - color.blue()) > tolerance || std::abs(c.alpha() - color.alpha()) > tolerance)
                return false;
        }
    }
    return true;
}

// A picture that reports its own destruction.
class WatchedPicture : public TmvGDIPPicture {
public:
    // The flag is written from the destructor, so it must live longer than the picture.
    WatchedPicture(const QImage &image, bool *destroyed) : TmvGDIPPicture(image), m_destroyed(destroyed) {}
    ~WatchedPicture() override { *m_destroyed = true; }

private:
    bool *m_destroyed;
};

// Encodes through the picture's own SaveToStream, so the reading tests are fed with what the class
// itself writes.
QByteArray pngBytes(const QImage &image)
{
    MemoryStream stream;
    TmvGDIPPicture(image).SaveToStream(stream);
    return stream.bytes();
}

// ---- Collection and names ------------------------------------------------------------------------------------

TEST(AlphaImageCollection, NewItemsAreNamedByTheirIndex)
{
    TmvAlphaImageCollection collection;
    TmvAlphaImageCollectionItem *first = collection.Items()->Add();
    TmvAlphaImageCollectionItem *second = collection.Items()->Add();
    EXPECT_EQ(first->Name(), QStringLiteral("Image0"));
    EXPECT_EQ(second->Name(), QStringLiteral("Image1"));
    // The lookup ignores case: "image1" finds the item named "Image1".
    EXPECT_EQ(collection.Items()->IndexByName(QStringLiteral("image1")), 1);
}

TEST(AlphaImageCollection, RenamingKeepsTheNameIndexInStep)
{
    TmvAlphaImageCollection collection;
    TmvAlphaImageCollectionItems *items = collection.Items();
    // Takes index 0, so that the names looked up below must yield 1 and not just the first index.
    items->Add();
    TmvAlphaImageCollectionItem *item = items->Add();
    // A name is a list separated by semicolons, and each part can be looked up by itself. The
    // index goes from Image1 to A and B, then to B and C: A and Image1 must vanish, while B must
    // survive being in both the old and the new name.
    item->SetName(QStringLiteral("A;B"));
    item->SetName(QStringLiteral("B;C"));
    EXPECT_EQ(items->IndexByName(QStringLiteral("A")), -1);
    EXPECT_EQ(items->IndexByName(QStringLiteral("B")), 1);
    EXPECT_EQ(items->IndexByName(QStringLiteral("C")), 1);
    EXPECT_EQ(items->IndexByName(QStringLiteral("Image1")), -1);
    EXPECT_EQ(items->ImageByName(QStringLiteral("c")), item->Picture()); // names ignore case
    // A failed lookup gives -1 for the index and a null pointer for the picture; it does not
    // throw.
    EXPECT_EQ(items->ImageByName(QStringLiteral("unknown")), nullptr);
}

TEST(AlphaImageCollection, RemovingADuplicateNameKeepsTheFirstOwner)
{
    TmvAlphaImageCollection collection;
    TmvAlphaImageCollectionItems *items = collection.Items();
    TmvAlphaImageCollectionItem *first = items->Add();
    first->SetName(QStringLiteral("shared"));
    TmvAlphaImageCollectionItem *second = items->Add();
    second->SetName(QStringLiteral("shared"));
    // With two owners of one name the lookup gives the lower index.
    EXPECT_EQ(items->IndexByName(QStringLiteral("shared")), 0);
    // Deleting an item takes it out of its collection. The index must drop only what the second
    // item owned: removing the entry by its text alone would make the first item impossible to
    // find.
    delete second;
    EXPECT_EQ(items->ImageByName(QStringLiteral("shared")), first->Picture());
}

TEST(AlphaImageCollection, ItemsOutOfRange)
{
    TmvAlphaImageCollection collection;
    TmvAlphaImageCollectionItem *item = collection.Items()->Add();
    // With one item only index 0 is valid; the tests at -1 and 1 sit just outside both ends.
    EXPECT_EQ(collection.Items()->Items(-1), nullptr);
    EXPECT_EQ(collection.Items()->Items(1), nullptr);
    TmvAlphaImageCollection other;
    TmvAlphaImageCollectionItem *source = other.Items()->Add();
    source->SetName(QStringLiteral("elsewhere"));
    collection.Items()->SetItems(5, *source); // ignored
    EXPECT_EQ(item->Name(), QStringLiteral("Image0"));
    // The item is overwritten in place, so the pointer taken before the call still refers to it
    // and shows the new name.
    collection.Items()->SetItems(0, *source);
    EXPECT_EQ(item->Name(), QStringLiteral("elsewhere"));
}

TEST(AlphaImageCollection, AssignCopiesPictureAndName)
{
    TmvAlphaImageCollection source;
    TmvAlphaImageCollectionItem *original = source.Items()->Add();
    original->SetName(QStringLiteral("doctor;arzt"));
    original->Picture()->SetGraphic(std::make_unique<TmvGDIPPicture>(filled(32, 32, Qt::red)));

    TmvAlphaImageCollection target;
    // Copies the items into the target's own list. The name index has to be filled along with it,
    // which the lookup of "ARZT" checks.
    target.SetItems(*source.Items());
    ASSERT_EQ(target.Items()->Count(), 1);
    TmvAlphaImageCollectionItem *copy = target.Items()->Items(0);
    EXPECT_EQ(copy->Name(), QStringLiteral("doctor;arzt"));
    EXPECT_EQ(target.Items()->IndexByName(QStringLiteral("ARZT")), 0);
    ASSERT_NE(copy->Picture()->Graphic(), nullptr);
    // Each picture owns its graphic, so the copy needs an object of its own. It must also be of
    // the same class, which the cast in the next check shows.
    EXPECT_NE(copy->Picture()->Graphic(), original->Picture()->Graphic());
    EXPECT_NE(dynamic_cast<TmvGDIPPicture *>(copy->Picture()->Graphic()), nullptr);
    EXPECT_TRUE(allPixels(copy->Picture()->Graphic()->Image(), Qt::red));

    // A source without picture clears the target's.
    original->Picture()->SetGraphic(nullptr);
    copy->assign(*original);
    EXPECT_EQ(copy->Picture()->Graphic(), nullptr);
}

TEST(AlphaImageCollection, DuplicateAndUseImage)
{
    TmvAlphaImageCollection collection;
    TmvAlphaImageCollectionItem *item = collection.Items()->Add();
    item->Picture()->SetGraphic(std::make_unique<TmvGDIPPicture>(filled(16, 16, Qt::green)));
    // The copy belongs to the caller and shares no graphic with the item.
    std::unique_ptr<TPicture> copy = item->Duplicate();
    ASSERT_NE(copy->Graphic(), nullptr);
    EXPECT_NE(copy->Graphic(), item->Picture()->Graphic());
    EXPECT_EQ(copy->Width(), 16);

    auto replacement = std::make_unique<TPicture>();
    replacement->SetGraphic(std::make_unique<TmvGDIPPicture>(filled(8, 8, Qt::blue)));
    // Kept because the move below empties the unique_ptr.
    TPicture *raw = replacement.get();
    item->UseImage(std::move(replacement));
    // UseImage takes over the very object it is given rather than copying its content, so the
    // address stays the same.
    EXPECT_EQ(item->Picture(), raw);
    EXPECT_EQ(item->GetDisplayName(), QStringLiteral("Image0"));
    item->SetName(QString());
    // An item without a name is shown by its class name, so it never has an empty entry.
    EXPECT_EQ(item->GetDisplayName(), QStringLiteral("TmvAlphaImageCollectionItem"));
}

// ---- Streaming -----------------------------------------------------------------------------------------------

ComponentClassFactory collectionFactory()
{
    // The reader is handed a factory with the one class that the streams of these tests name.
    ComponentClassFactory factory;
    factory.registerClass<TmvAlphaImageCollection>();
    return factory;
}

TEST(AlphaImageCollectionStream, WrittenItemsReadBack)
{
    TmvAlphaImageCollection collection;
    collection.setObjectName(QStringLiteral("imgPages"));
    TmvAlphaImageCollectionItem *item = collection.Items()->Add();
    item->SetName(QStringLiteral("cloud-employee;mailbox"));
    item->Picture()->SetGraphic(std::make_unique<TmvGDIPPicture>(filled(32, 32, QColor(10, 200, 30))));
    // An item without a picture has to come through the stream as well, and must read back with a
    // null graphic.
    collection.Items()->Add()->SetName(QStringLiteral("empty"));

    const QByteArray bytes = componentToBytes(collection);
    std::unique_ptr<Component> read = componentFromBytes(bytes, collectionFactory());
    // The cast gives null when the reader created another class, which the assertion below catches
    // before anything is used.
    auto *copy = qobject_cast<TmvAlphaImageCollection *>(read.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Items()->Count(), 2);
    // The names are indexed again on reading: a single part of the list is found, and in other
    // case.
    EXPECT_EQ(copy->Items()->IndexByName(QStringLiteral("MAILBOX")), 0);
    TPicture *picture = copy->Items()->ImageByName(QStringLiteral("cloud-employee"));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->Graphic(), nullptr);
    EXPECT_TRUE(allPixels(picture->Graphic()->Image(), QColor(10, 200, 30)));
    EXPECT_EQ(copy->Items()->Items(1)->Picture()->Graphic(), nullptr);
}

// The stream of an older version: the picture as "Image.Data" and two properties that are ignored.
QByteArray legacyStream(const QByteArray &imageData)
{
    MemoryStream stream;
    ComponentWriter writer(stream);
    // The order is fixed: signature, class name, component name, then the properties and last the
    // children.
    writer.writeSignature();
    writer.writeStr(QStringLiteral("TmvAlphaImageCollection"));
    writer.writeStr(QStringLiteral("imgOld"));
    writer.writePropName(QStringLiteral("Items"));
    writer.writeValueType(TValueType::vaCollection);
    // Opens the only item. The list ends further down close from the inside out: the item, the
    // collection, the properties and the children. One too few or too many would put the reader
    // out of step.
    writer.writeListBegin();
    writer.writeBinaryProperty(QStringLiteral("Image.Data"), imageData);
    writer.writeIdentProperty(QStringLiteral("Background"), QStringLiteral("clNone"));
    writer.writeIdentProperty(QStringLiteral("PictureFormat"), QStringLiteral("pfPNG"));
    // The name comes after the two ignored properties, so it is read correctly only if their
    // values were skipped in full.
    writer.writeStringProperty(QStringLiteral("Name"), QStringLiteral("legacy"));
    writer.writeListEnd();
    writer.writeListEnd(); // end of the collection
    writer.writeListEnd(); // end of the properties
    writer.writeListEnd(); // no children
    return stream.bytes();
}

TEST(AlphaImageCollectionStream, LegacyPropertiesAreRead)
{
    std::unique_ptr<Component> read =
        componentFromBytes(legacyStream(pngBytes(filled(32, 32, Qt::yellow))), collectionFactory());
    auto *collection = qobject_cast<TmvAlphaImageCollection *>(read.get());
    ASSERT_NE(collection, nullptr);
    // Finding the name shows that the reader was still in step after the ignored properties; the
    // colour check below shows that the picture came from "Image.Data".
    TPicture *picture = collection->Items()->ImageByName(QStringLiteral("legacy"));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->Graphic(), nullptr);
    EXPECT_TRUE(allPixels(picture->Graphic()->Image(), Qt::yellow));
}

TEST(AlphaImageCollectionStream, BrokenLegacyPictureIsReported)
{
    // Bytes that no reader accepts must raise an exception out of the whole read, not leave an
    // item that silently lacks its picture.
    EXPECT_THROW(componentFromBytes(legacyStream(QByteArray("no picture")), collectionFactory()), Exception);
}

// ---- Pictures ----------------------------------------------------------------------------------------------------

TEST(GDIPPicture, LoadFromObjectStreamSkipsTheClassName)
{
    TmvGDIPPicture picture;
    // A null stream is allowed and leaves the picture empty.
    picture.LoadFromObjectStream(nullptr);
    EXPECT_TRUE(picture.Empty());

    MemoryStream stream;
    const QByteArray name("TdxPNGImage");
    // The class name is stored with its length in one byte before it: 11 for "TdxPNGImage".
    const char length = char(name.size());
    stream.writeBuffer(&length, 1);
    stream.writeBytes(name);
    stream.writeBytes(pngBytes(filled(4, 2, Qt::red)));
    // Writing leaves the position at the end, so it has to be set back before reading.
    stream.setPosition(0);
    picture.LoadFromObjectStream(&stream);
    // Width and height differ on purpose, so that a mix-up of the two would show.
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Height(), 2);
    EXPECT_TRUE(allPixels(picture.Image(), Qt::red));
}

TEST(GDIPPicture, LoadFromObjectStreamKeepsRawPictureData)
{
    // Without a stored class name the first byte is the picture's own (PNG begins with 89 hex).
    const struct {
        // The first byte tells a name from a picture. 64 (40 hex) and 0 are lengths, so 65 bytes
        // and 1 byte are skipped before the picture. 89 hex is 137, more than the longest name
        // has, so that byte must stay with the picture.
        QByteArray prefix;
        QColor color;
    } cases[] = {
        {QByteArray(), Qt::green},
        {QByteArray("\x40") + QByteArray(64, 'N'), Qt::blue}, // the longest class name, 64 characters
        {QByteArray(1, '\0'), Qt::yellow},                    // an empty class name
    };
    for (const auto &c : cases) {
        // The prefix sizes 0, 65 and 1 tell the cases apart in a failure message.
        SCOPED_TRACE(c.prefix.size());
        MemoryStream stream;
        stream.writeBytes(c.prefix);
        stream.writeBytes(pngBytes(filled(3, 5, c.color)));
        stream.setPosition(0);
        TmvGDIPPicture picture;
        picture.LoadFromObjectStream(&stream);
        EXPECT_EQ(picture.Width(), 3);
        EXPECT_EQ(picture.Height(), 5);
        EXPECT_TRUE(allPixels(picture.Image(), c.color));
    }
}

// Pictures are read by the reader their signature names; bytes of a format without a built-in signature are
// still read by asking every reader.
TEST(GDIPPicture, PicturesAreReadWhateverTheirFormat)
{
    const QImage source = filled(6, 4, Qt::red);
    auto encoded = [&](const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
        // returning bytes cannot do.
        EXPECT_TRUE(source.save(&buffer, format)) << format;
        return bytes;
    };
    for (const char *format : {"PNG", "BMP", "JPEG", "PPM"}) {
        SCOPED_TRACE(format);
        MemoryStream stream;
        stream.writeBytes(encoded(format));
        stream.setPosition(0);
        TmvGDIPPicture picture;
        picture.LoadFromStream(stream);
        EXPECT_EQ(picture.Width(), 6);
        EXPECT_EQ(picture.Height(), 4);
        EXPECT_TRUE(allPixels(picture.Image(), Qt::red, 8)); // JPEG is near, not exact
    }

    // A PNG cut short after its signature is no picture, and says so.
    MemoryStream cut;
    // The PNG signature has 8 bytes, so 20 keep it whole and cut the header chunk after it. The
    // data is recognised as PNG and fails only in decoding.
    cut.writeBytes(encoded("PNG").left(20));
    cut.setPosition(0);
    TBitmap broken;
    EXPECT_THROW(broken.LoadFromStream(cut), EInvalidGraphic);
    // The failed attempt may have moved the position, so the second one starts from the beginning
    // again.
    cut.setPosition(0);
    TmvGDIPPicture unchanged(filled(2, 2, Qt::blue));
    EXPECT_THROW(unchanged.LoadFromStream(cut), EInvalidGraphic);
    // A failed load must not touch the old picture: decoding has to succeed before the image is
    // replaced.
    EXPECT_TRUE(allPixels(unchanged.Image(), Qt::blue));
}

TEST(GDIPPicture, UnknownResourceLeavesThePicture)
{
    TmvGDIPPicture picture(filled(3, 3, Qt::blue));
    // An unknown resource name is passed over without an exception, and the old picture stays.
    picture.LoadFromResourceName(QStringLiteral("NO_SUCH_RESOURCE"));
    EXPECT_TRUE(allPixels(picture.Image(), Qt::blue));
    TmvGDIPPicture folder;
    folder.LoadFromResourceName(QStringLiteral("png_folderclosed")); // resource names ignore case
    EXPECT_EQ(folder.Width(), 32);
    EXPECT_EQ(folder.Height(), 32);
}

TEST(GDIPPicture, DrawPartCopiesTheSourceRectangleUnscaled)
{
    const TmvGDIPPicture strip(colouredStrip());
    QImage target = filled(20, 20, Qt::white);
    {
        QPainter painter(&target);
        // The 16 x 16 part at x 33 lands at 2, 2 and covers columns and rows 2 to 17. The painter
        // ends with this block, before the target is looked at.
        strip.DrawPart(painter, 2, 2, QRect(33, 0, 16, 16));
    }
    EXPECT_TRUE(allPixels(target.copy(2, 2, 16, 16), Qt::green));
    // The two rows above the part show that nothing was painted outside its place.
    EXPECT_TRUE(allPixels(target.copy(0, 0, 20, 2), Qt::white));
}

TEST(ButtonPictures, AreLoadedAtStartUp)
{
    // The test calls no loading routine itself: these global pictures must be filled before it
    // runs.
    for (TmvGDIPPicture *picture : {Btn2010Disabled, Btn2010Normal, Btn2010Highlighted, Btn2010Selected,
                                    Btn2010IndicatorRight, Btn2010IndicatorBottom, Btn2010DefaultBorder,
                                    Btn2010Transparent, Btn2010TransparentGlow}) {
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->Empty());
    }
}

TEST(Picture, DataRoundTripKeepsTheGraphicClass)
{
    TPicture bitmapPicture;
    auto bitmap = std::make_unique<TBitmap>(5, 4);
    bitmap->SetImage(filled(5, 4, Qt::red));
    bitmapPicture.SetGraphic(std::move(bitmap));
    TPicture copy;
    // The saved data carries the class of the graphic, by which LoadData creates the same class
    // again.
    copy.LoadData(bitmapPicture.SaveData());
    ASSERT_NE(dynamic_cast<TBitmap *>(copy.Graphic()), nullptr);
    EXPECT_TRUE(allPixels(copy.Graphic()->Image(), Qt::red));

    MemoryStream unknown;
    // The length byte of "TIcon", in the same form as the class name in the object stream above.
    // The class is not one that LoadData can create.
    const char length = 5;
    unknown.writeBuffer(&length, 1);
    unknown.writeBytes("TIcon");
    // The class must be found before the old graphic is given up, or the failed load would leave
    // the picture empty.
    EXPECT_THROW(copy.LoadData(unknown.bytes()), EInvalidGraphic);
    EXPECT_NE(dynamic_cast<TBitmap *>(copy.Graphic()), nullptr); // unchanged
}

// ---- Image routines ----------------------------------------------------------------------------------------------

TEST(ImageRoutines, GraphicToGPImage)
{
    TmvGDIPPicture *image = nullptr;
    // Starts as true, so that the false expected for a picture passed through must really have
    // been written.
    bool temporary = true;
    EXPECT_FALSE(GraphicToGPImage(nullptr, image, temporary));

    TmvGDIPPicture picture(filled(4, 4, Qt::red));
    ASSERT_TRUE(GraphicToGPImage(&picture, image, temporary));
    // A graphic that already is a TmvGDIPPicture is handed back as it is. It still belongs to the
    // caller and must not be freed as a temporary.
    EXPECT_EQ(image, &picture);
    EXPECT_FALSE(temporary);

    TBitmap bitmap(4, 4);
    bitmap.SetImage(filled(4, 4, Qt::blue));
    ASSERT_TRUE(GraphicToGPImage(&bitmap, image, temporary));
    // Another graphic class is converted into a new object. temporary is true then, and the caller
    // has to free it.
    std::unique_ptr<TmvGDIPPicture> owner(image);
    EXPECT_TRUE(temporary);
    EXPECT_TRUE(allPixels(image->Image(), Qt::blue));
}

TEST(ImageRoutines, ResizeSquareImage)
{
    TmvGDIPPicture same(filled(16, 16, Qt::red));
    std::unique_ptr<TmvGDIPPicture> clone = ResizeSquareImage(&same, 16);
    ASSERT_NE(clone, nullptr);
    // Even when the size already fits, the result is a separate object, so the caller can own it
    // without regard to the source.
    EXPECT_NE(clone.get(), &same);
    EXPECT_TRUE(allPixels(clone->Image(), Qt::red));

    // Halves stay apart: the left half red, the right half transparent.
    QImage halves = filled(64, 64, Qt::transparent);
    // The unnamed painter ends with the statement, so the image is finished before it is handed
    // on.
    QPainter(&halves).fillRect(0, 0, 32, 64, Qt::red);
    TmvGDIPPicture big(halves);
    std::unique_ptr<TmvGDIPPicture> small = ResizeSquareImage(&big, 16);
    ASSERT_EQ(small->Width(), 16);
    ASSERT_EQ(small->Height(), 16);
    // Scaling 64 to 16 moves the edge from column 32 to column 8. Columns 6 to 9 are left out
    // because resampling blends the colours there.
    EXPECT_TRUE(allPixels(small->Image().copy(0, 0, 6, 16), Qt::red));
    EXPECT_TRUE(allPixels(small->Image().copy(10, 0, 6, 16), Qt::transparent));
    EXPECT_EQ(big.Width(), 64); // the source stays as it is
    EXPECT_EQ(ResizeSquareImage(nullptr, 16), nullptr);
}

TEST(ImageRoutines, SplitImageStripCutsBothParts)
{
    TmvGDIPPicture strip(colouredStrip());
    std::unique_ptr<TmvGDIPPicture> large;
    std::unique_ptr<TmvGDIPPicture> small;
    // Takes 32 x 32 from x 0 and 16 x 16 from x 33, past the separating column.
    SplitImageStrip(&strip, large, small);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(large->Image().size(), QSize(32, 32));
    EXPECT_EQ(small->Image().size(), QSize(16, 16));
    // Tolerance 0: the parts are cut out, not resampled, so each pixel must be exact.
    EXPECT_TRUE(allPixels(large->Image(), Qt::red, 0));
    EXPECT_TRUE(allPixels(small->Image(), Qt::green, 0));

    std::unique_ptr<TmvGDIPPicture> none32;
    std::unique_ptr<TmvGDIPPicture> none16;
    // Without a strip both results stay null, and nothing is thrown.
    SplitImageStrip(nullptr, none32, none16);
    EXPECT_EQ(none32, nullptr);
    EXPECT_EQ(none16, nullptr);
}

TEST(ImageRoutines, DrawImagePartIsTransparentOutsideTheSource)
{
    TmvGDIPPicture source(filled(10, 10, Qt::red));
    // The rectangle runs from 5 to 14 while the source ends at 9. The result keeps the full 10 x
    // 10, of which only the upper left 5 x 5 has source pixels.
    std::unique_ptr<TmvGDIPPicture> part = DrawImagePart(QRect(5, 5, 10, 10), &source);
    ASSERT_EQ(part->Image().size(), QSize(10, 10));
    EXPECT_TRUE(allPixels(part->Image().copy(0, 0, 5, 5), Qt::red, 0));
    EXPECT_TRUE(allPixels(part->Image().copy(5, 5, 5, 5), Qt::transparent, 0));
}

TEST(ImageRoutines, BicubicResamplingKeepsFlatColoursAndEdges)
{
    // A flat colour survives only if the kernel's weights add up to one at each target pixel, at
    // the borders too. This is tried both shrinking from 48 and enlarging from 7.
    EXPECT_TRUE(allPixels(ResampleBicubic(filled(48, 48, QColor(30, 60, 90)), 32, 32), QColor(30, 60, 90)));
    EXPECT_TRUE(allPixels(ResampleBicubic(filled(7, 7, QColor(30, 60, 90)), 32, 32), QColor(30, 60, 90)));
    // A sharp edge overshoots with the cubic kernel, but never leaves the byte range or premultiplication.
    QImage edge = filled(8, 8, Qt::black);
    QPainter(&edge).fillRect(4, 0, 4, 8, Qt::white);
    const QImage big = ResampleBicubic(edge, 32, 32);
    EXPECT_EQ(big.size(), QSize(32, 32));
    // Each source pixel becomes four columns, so the edge at 4 moves to 16. Columns 2 and 29 come
    // from source columns 0 and 7, far from the overshoot.
    EXPECT_LT(qRed(big.pixel(2, 10)), 10);
    EXPECT_GT(qRed(big.pixel(29, 10)), 245);
    EXPECT_TRUE(ResampleBicubic(QImage(), 4, 4).isNull());
}

// ---- Data image list -----------------------------------------------------------------------------------------

TEST(DataImageList, RegisterAlphaImageScalesAndReusesNames)
{
    TmvDataImageList list;
    // The size is set before the first registration, because changing it later empties the list.
    list.SetSize(32, 32);
    EXPECT_EQ(list.ColorDepth(), cd32Bit);

    bool destroyed = false;
    auto *picture = new WatchedPicture(filled(64, 64, Qt::red), &destroyed);
    // The last argument says who frees the picture: with false it stays with the caller, with true
    // the list frees it.
    EXPECT_EQ(list.RegisterAlphaImage(QStringLiteral("big"), picture, false), 0);
    EXPECT_EQ(picture->Width(), 64); // the caller's picture is not changed
    EXPECT_EQ(list.Count(), 1);
    // The list keeps a copy scaled from 64 to its own 32 pixels.
    EXPECT_EQ(list.GetImage(0).size(), QSize(32, 32));
    EXPECT_TRUE(allPixels(list.GetImage(0), Qt::red));
    EXPECT_FALSE(destroyed);

    // The same name (in other case) again: the first index, nothing added, the picture still freed.
    EXPECT_EQ(list.RegisterAlphaImage(QStringLiteral("BIG"), picture, true), 0);
    // Ownership passes even when the name is known and nothing is added; otherwise the picture
    // would leak. The pointer must not be used after this.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(list.Count(), 1);
}

TEST(DataImageList, NamesOfOneRegistration)
{
    TmvDataImageList list;
    TmvGDIPPicture picture(filled(16, 16, Qt::green));
    // One registration makes one image, and both names lead to it.
    EXPECT_EQ(list.RegisterAlphaImage(QStringLiteral("zeta;alpha"), &picture, false), 0);
    EXPECT_EQ(list.IndexOfName(QStringLiteral("ZETA")), 0);
    EXPECT_EQ(list.IndexOfName(QStringLiteral("alpha")), 0);
    // "alpha" was given second but sorts before "zeta", so the order of registration does not
    // decide which name comes back.
    EXPECT_EQ(list.NameOfIndex(0), QStringLiteral("alpha")); // first in sorted order
    EXPECT_EQ(list.NameOfIndex(3), QString());
    EXPECT_EQ(list.IndexOfName(QStringLiteral("other")), -1);
}

TEST(DataImageList, PicturesThatCannotBeConverted)
{
    TmvDataImageList list;
    // Handing over ownership of a null pointer is allowed; the result is just -1.
    EXPECT_EQ(list.RegisterAlphaImage(QStringLiteral("none"), nullptr, true), -1);
    TBitmap empty;
    EXPECT_EQ(list.RegisterAlphaImage(QStringLiteral("empty"), &empty, false), -1);
    EXPECT_EQ(list.Count(), 0);
    // A failed registration must leave no name behind, or a later try under that name would be
    // taken for a known one.
    EXPECT_EQ(list.IndexOfName(QStringLiteral("empty")), -1);
}

TEST(DataImageList, StripsAreScaledByTheirWidth)
{
    TmvDataImageList list;
    list.SetSize(32, 32);
    TmvGDIPPicture strip(filled(64, 32, Qt::blue));
    EXPECT_EQ(list.RegisterAlphaImage(QStringLiteral("strip"), &strip, false), 0);
    // The stored image has the size of the list although the source is not square: 64 x 32 goes
    // in, 32 x 32 comes out.
    EXPECT_EQ(list.GetImage(0).size(), QSize(32, 32));
}

TEST(DataImageList, RegisterImageListImage)
{
    TmvDataImageList source;
    TmvGDIPPicture red(filled(16, 16, Qt::red));
    TmvGDIPPicture green(filled(16, 16, Qt::green));
    source.RegisterAlphaImage(QStringLiteral("red"), &red, false);
    source.RegisterAlphaImage(QStringLiteral("green"), &green, false);

    TmvDataImageList target;
    // The index 1 counts in the source, where green is; the result 0 counts in the target.
    EXPECT_EQ(target.RegisterImageListImage(QStringLiteral("copy;kopie"), &source, 1), 0);
    EXPECT_TRUE(allPixels(target.GetImage(0), Qt::green));
    EXPECT_EQ(target.IndexOfName(QStringLiteral("KOPIE")), 0);
    // The known name decides before the source image matters: index 0 is red, yet the green image
    // already stored is what the result refers to, and nothing is added.
    EXPECT_EQ(target.RegisterImageListImage(QStringLiteral("copy"), &source, 0), 0); // known name
    EXPECT_EQ(target.Count(), 1);
    // The source has the indexes 0 and 1, so 7 gives -1.
    EXPECT_EQ(target.RegisterImageListImage(QStringLiteral("missing"), &source, 7), -1);
}

TEST(DataImageList, ResizingDropsImagesAndNames)
{
    TmvDataImageList list;
    TmvGDIPPicture picture(filled(16, 16, Qt::green));
    list.RegisterAlphaImage(QStringLiteral("x"), &picture, false);
    // The images were made for the old size, so they are dropped. The names must go with them: a
    // name left behind would point to an index that no longer has an image.
    list.SetSize(24, 24);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfName(QStringLiteral("x")), -1);
    EXPECT_EQ(list.RegisterAlphaImage(QStringLiteral("x"), &picture, false), 0);
    // The size shows that the image was really registered anew, since the index 0 alone could also
    // come from a name that was left over.
    EXPECT_EQ(list.GetImage(0).size(), QSize(24, 24));
}

} // namespace
} // namespace mv
