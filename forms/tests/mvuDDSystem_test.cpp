// The named image registry: built-in images, registration of pictures, strips, pairs and collections,
// names, and the drag cursors.
#include "forms/mvuDDSystem.h"

#include "base/testing/MessageRecorder.h"
#include "platform/Graphics.h"
#include "platform/testing/TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace mv {
namespace {

// QImage leaves new pixels uninitialised, so the fill must come before any use.
QImage filled(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// True if every pixel matches the colour in all four channels, alpha included. The tolerance
// absorbs rounding from scaling and premultiplied alpha: with 2, a red channel of 253 still passes
// for 255, while 0 asks for an exact match.
bool allPixels(const QImage &image, const QColor &color, int tolerance = 2)
{
    // Without this a null image would pass, because the loops below would have no pixel to reject.
    if (image.isNull())
        return false;
    const QImage rgba = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgba.height(); ++y) {
        for (int x = 0; x < rgba.width(); ++x) {
            const QColor c = rgba.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) > tolerance || std::abs(c.green() - color.green()) > tolerance ||
                std::abs(c.blue() - color.blue()) > tolerance || std::abs(c.alpha() - color.alpha()) > tolerance)
                return false;
        }
    }
    return true;
}

// A 64 x 32 strip: the 32-pixel part red, the 16-pixel part (x 33..48, y 0..15) green, the rest blue.
QImage colouredStrip()
{
    QImage image = filled(64, 32, Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, Qt::red);
    // Column 32 stays blue between the two parts. Cutting the small picture one pixel too early
    // would bring blue into it, and the colour checks would notice.
    painter.fillRect(33, 0, 16, 16, Qt::green);
    return image;
}

// Every test starts with a fresh registry holding only the built-in images.
class ImageRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts are counted, so the running system must be ended first. A start alone would only
        // nest and keep the pictures of earlier tests.
        finishDDSystem();
        startDDSystem();
    }
    void TearDown() override
    {
        // Drops what the test registered and leaves a started system behind for whatever runs
        // next.
        finishDDSystem();
        startDDSystem();
    }
    // Reads the global pointer on each call, since every restart replaces the list.
    static int count16() { return DataImageList16->Count(); }
    static int count32() { return DataImageList32->Count(); }
};

TEST_F(ImageRegistry, BuiltInImagesTakeTheFirstThirteenIndexes)
{
    // The order is the contract: a name's place in this array is its expected index in both lists.
    const char *names[] = {"OrdnerGeschlossen",    "OrdnerOffen",        "Weltkugel_Lupe",
                           "OverlayLink",          "OverlayRecycle",     "mvmStrucDataStructure",
                           "mvmStrucField",        "mvmStrucReport",     "mvmStrucCommand",
                           "mvmStrucInternalData", "mvmStrucMailMerge",  "mvmStrucTrigger",
                           "mvmStrucDrag"};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(DataImageIndexOf(QLatin1String(names[i])), i) << names[i];
    // An unknown name is answered with 0, so a name lookup alone proves little. The counts show
    // that 13 pictures are really there.
    EXPECT_EQ(count16(), 13);
    EXPECT_EQ(count32(), 13);
    EXPECT_EQ(ImageIndexFolderClosed, 0);
    EXPECT_EQ(ImageIndexFolderOpen, 1);
    EXPECT_EQ(ImageIndexWorld, 2);
    EXPECT_EQ(ImageIndexOverlayLink, 3);
    EXPECT_EQ(ImageIndexOverlayRecycle, 4);
    // The bitmap strips are registered under their upper-case names in the lists.
    EXPECT_EQ(DataImageList32->IndexOfName(QStringLiteral("MVMSTRUCFIELD")), 6);
    EXPECT_EQ(DataImageList16->NameOfIndex(6), QStringLiteral("MVMSTRUCFIELD"));
    // The built-ins are real pictures, not blank squares.
    EXPECT_FALSE(allPixels(DataImageList32->GetImage(0), Qt::transparent, 0));
    EXPECT_FALSE(allPixels(DataImageList16->GetImage(5), Qt::white, 0));
}

TEST_F(ImageRegistry, ListSidesFollowTheScreen)
{
    EXPECT_EQ(DataImageList16->Width(), MulDiv(16, ScreenPixelsPerInch(), 96));
    EXPECT_EQ(DataImageList32->Height(), MulDiv(32, ScreenPixelsPerInch(), 96));
    // The lists take their side lengths when the system starts, so the resolution has to be set
    // between the end and the new start. At 144 the sides are 16 * 144 / 96 = 24 and 32 * 144 / 96
    // = 48.
    finishDDSystem();
    SetScreenPixelsPerInch(144);
    startDDSystem();
    // Set back at once, before any check can fail, so that the changed resolution does not reach
    // other tests. The lists already made keep their size.
    SetScreenPixelsPerInch(0);
    EXPECT_EQ(DataImageList16->Width(), 24);
    EXPECT_EQ(DataImageList16->Height(), 24);
    EXPECT_EQ(DataImageList32->Width(), 48);
    EXPECT_EQ(DataImageList32->GetImage(0).size(), QSize(48, 48));
}

TEST_F(ImageRegistry, NestedStartsAndEndsCount)
{
    TmvDataImageList *list = DataImageList16;
    // The count goes from 1 to 2 and, with the finish below, back to 1. Only the step to 0 would
    // release the lists.
    startDDSystem(); // nested: nothing new
    EXPECT_EQ(DataImageList16, list);
    finishDDSystem(); // not the last end
    ASSERT_NE(DataImageList16, nullptr);
    EXPECT_EQ(count16(), 13);
}

TEST_F(ImageRegistry, DataImageIndexOfRecordsUnknownNames)
{
    EXPECT_EQ(DataImageIndexOf(QString()), -1);
    // An unknown name is recorded with index 0 and answered with it, so 0 can mean the first
    // picture or "not registered yet". Only an empty name gives -1.
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("people-doctor")), 0);
    EXPECT_GE(DataImageNames->indexOf(QStringLiteral("people-doctor")), 0);
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("people-doctor")), 0);
    // Changes the recorded entry instead of adding a second one, since names are compared without
    // regard to case.
    SetDataImageIndex(QStringLiteral("People-Doctor"), 7);
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("PEOPLE-DOCTOR")), 7);
    EXPECT_EQ(count32(), 13); // looking up adds no picture
}

TEST_F(ImageRegistry, SquarePictureGoesIntoBothLists)
{
    TmvGDIPPicture picture(filled(32, 32, Qt::red));
    // The built-ins occupy 0 to 12, so the next picture gets 13. A square picture is scaled to the
    // side of each list, and one index serves both.
    const int index = RegisterAlphaImage(QStringLiteral("cloud-employee"), &picture);
    EXPECT_EQ(index, 13);
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("Cloud-Employee")), 13);
    EXPECT_TRUE(allPixels(DataImageList32->GetImage(13), Qt::red));
    EXPECT_TRUE(allPixels(DataImageList16->GetImage(13), Qt::red));
    EXPECT_EQ(DataImageList16->GetImage(13).size(), DataImageList16->GetImage(0).size());
    // Without a picture nothing may be added to either list, or the two would no longer have equal
    // counts.
    EXPECT_EQ(RegisterAlphaImage(QStringLiteral("nothing"), nullptr), -1);
    EXPECT_EQ(count16(), count32());
}

TEST_F(ImageRegistry, StripIsSplitIntoItsTwoParts)
{
    // At 64 x 32 the picture is taken as a strip: each list gets its own part instead of a scaled
    // copy of the whole.
    TmvGDIPPicture strip(colouredStrip());
    const int index = RegisterAlphaImage(QStringLiteral("strip"), &strip);
    EXPECT_EQ(index, 13);
    EXPECT_TRUE(allPixels(DataImageList32->GetImage(index), Qt::red));
    EXPECT_TRUE(allPixels(DataImageList16->GetImage(index), Qt::green));
}

TEST_F(ImageRegistry, WrongShapeRaisesAndRecordsNothing)
{
    // 40 x 30 is neither square nor a strip, so there is no rule for splitting or scaling it.
    TmvGDIPPicture picture(filled(40, 30, Qt::red));
    const auto message = testing::raisedMessage([&] { RegisterAlphaImage(QStringLiteral("odd"), &picture); });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, QStringLiteral("Das interne Bild odd weist falsche Abmessungen auf!"));
    EXPECT_EQ(DataImageNames->indexOf(QStringLiteral("odd")), -1);
    EXPECT_EQ(count32(), 13);
    // Both lists are in an update while registering. The exception must still end it, or the count
    // would stay above 0.
    EXPECT_EQ(DataImageList16->UpdateCount(), 0);
    EXPECT_EQ(DataImageList32->UpdateCount(), 0);
}

TEST_F(ImageRegistry, ListsOutOfStepRaiseTheAssertion)
{
    // Adding to one list only makes the counts 14 and 13. A new picture would then get different
    // indexes in the two lists, which a single index per name cannot express.
    DataImageList16->AddImage(filled(16, 16, Qt::black));
    TmvGDIPPicture picture(filled(32, 32, Qt::red));
    const auto message = testing::raisedMessage<EAssertionFailed>(
        [&] { RegisterAlphaImage(QStringLiteral("late"), &picture); });
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->startsWith(QStringLiteral("Die interne Bildbibliothek ist nicht mehr synchron!")));
    EXPECT_TRUE(message->contains(QStringLiteral("mvuDDSystem")));
    EXPECT_EQ(DataImageList32->UpdateCount(), 0);
}

TEST_F(ImageRegistry, ImagePairOutOfStepShowsTheMessage)
{
    // Must exist before the failing call, so that the message is recorded and can be checked
    // below.
    testing::MessageRecorder messages;
    TBitmap small(16, 16);
    TBitmap large(32, 32);
    const int index = RegisterImagePair(QStringLiteral("PAIR"), &small, &large);
    EXPECT_EQ(index, 13);
    EXPECT_EQ(messages.count(), 0);

    // After the first pair both lists hold 14 pictures; this makes the large one 15.
    // RegisterImagePair reports that with a message and -1, where RegisterAlphaImage raises.
    DataImageList32->AddImage(filled(32, 32, Qt::black));
    EXPECT_EQ(RegisterImagePair(QStringLiteral("OTHER"), &small, &large), -1);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Die Bilder konnten nicht zusammengeführt werden !!!"));
}

TEST_F(ImageRegistry, BitmapStrip)
{
    EXPECT_EQ(RegisterBitmapStrip(QStringLiteral("none"), nullptr), -1);
    TBitmap strip(64, 32);
    strip.SetImage(colouredStrip());
    const int index = RegisterBitmapStrip(QStringLiteral("myStrip"), &strip);
    EXPECT_EQ(index, 13);
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("MYSTRIP")), 13);
    EXPECT_EQ(DataImageList32->IndexOfName(QStringLiteral("MYSTRIP")), 13);
    EXPECT_TRUE(allPixels(DataImageList32->GetImage(13), Qt::red));
    EXPECT_TRUE(allPixels(DataImageList16->GetImage(13), Qt::green));
    // A recorded name gives its index and registers nothing.
    EXPECT_EQ(RegisterBitmapStrip(QStringLiteral("mystrip"), &strip), 13);
    EXPECT_EQ(count32(), 14);
}

TEST_F(ImageRegistry, MissingResourceBitmapGivesAnEmptyStrip)
{
    // A missing resource is no error: the name still takes an index, with a blank white picture
    // behind it, so the lists stay in step.
    const int index = RegisterResourceBitmap(QStringLiteral("noSuchBitmap"));
    EXPECT_EQ(index, 13);
    EXPECT_TRUE(allPixels(DataImageList32->GetImage(index), Qt::white));
}

TEST_F(ImageRegistry, CollectionRegistersEveryNameOfAnItem)
{
    TmvAlphaImageCollection collection;
    TmvAlphaImageCollectionItem *pair = collection.Items()->Add();
    // A semicolon separates several names for one picture. Each name gets an entry of its own,
    // here 13 and 14.
    pair->SetName(QStringLiteral("cloud-employee;people-doctor"));
    pair->Picture()->SetGraphic(std::make_unique<TmvGDIPPicture>(filled(32, 32, Qt::red)));
    TmvAlphaImageCollectionItem *large = collection.Items()->Add();
    large->SetName(QStringLiteral("contact-card"));
    large->Picture()->SetGraphic(std::make_unique<TmvGDIPPicture>(filled(48, 48, Qt::green)));
    TmvAlphaImageCollectionItem *strip = collection.Items()->Add();
    strip->SetName(QStringLiteral("strip"));
    strip->Picture()->SetGraphic(std::make_unique<TmvGDIPPicture>(colouredStrip()));
    // An item without a picture is passed over. The total is therefore 13 built-ins plus 2 + 1 + 1
    // entries, which makes 17.
    collection.Items()->Add()->SetName(QStringLiteral("without-picture"));

    RegisterAlphaImageCollection(collection.Items());
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("cloud-employee")), 13);
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("people-doctor")), 14);
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("contact-card")), 15);
    EXPECT_EQ(DataImageIndexOf(QStringLiteral("strip")), 16);
    EXPECT_EQ(count16(), 17);
    EXPECT_EQ(count32(), 17);
    // The 48-pixel picture is scaled by each list; the item keeps its own picture.
    EXPECT_TRUE(allPixels(DataImageList16->GetImage(15), Qt::green));
    EXPECT_EQ(DataImageList32->GetImage(15).size(), DataImageList32->GetImage(0).size());
    EXPECT_EQ(large->Picture()->Width(), 48);
    EXPECT_TRUE(allPixels(DataImageList16->GetImage(16), Qt::green));
    EXPECT_TRUE(allPixels(DataImageList32->GetImage(16), Qt::red));
}

TEST_F(ImageRegistry, CollectionWithWrongShapeNamesTheItem)
{
    TmvAlphaImageCollection collection;
    TmvAlphaImageCollectionItem *odd = collection.Items()->Add();
    // The message names the item by its full text "a;b", not by one of the two names in it.
    odd->SetName(QStringLiteral("a;b"));
    odd->Picture()->SetGraphic(std::make_unique<TmvGDIPPicture>(filled(40, 30, Qt::red)));
    const auto message = testing::raisedMessage([&] { RegisterAlphaImageCollection(collection.Items()); });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, QStringLiteral("Das interne Bild a;b weist falsche Abmessungen auf!"));
    // As with a single picture, the exception must leave no update open in either list.
    EXPECT_EQ(DataImageList16->UpdateCount(), 0);
    EXPECT_EQ(DataImageList32->UpdateCount(), 0);
}

TEST_F(ImageRegistry, DragCursorsAreInstalled)
{
    // Walks the cursor numbers one by one, so the drag constants must stay contiguous from
    // crDragCopy to crDragDelete.
    for (int cursor = crDragCopy; cursor <= crDragDelete; ++cursor) {
        const QCursor installed = ScreenCursorOf(cursor);
        EXPECT_EQ(installed.shape(), Qt::BitmapCursor) << cursor;
        EXPECT_FALSE(installed.pixmap().isNull()) << cursor;
    }
    // Numbers without an installed cursor fall back to the arrow instead of failing.
    EXPECT_EQ(ScreenCursorOf(0).shape(), Qt::ArrowCursor);
    EXPECT_EQ(ScreenCursorOf(5).shape(), Qt::ArrowCursor);
}

} // namespace
} // namespace mv
