// The data-object system: the named image registry, the drag cursors, the popup menu of the data-object
// tree and the module's start and end.
#include "forms/mvuDDSystem.h"

#include "base/mvuMessages.h"
#include "forms/mvmSystemActions.h"
#include "forms/mvuDDSystemInternal.h"
#include "platform/Graphics.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

#include <memory>

namespace mv {

using namespace ddsystem_detail;

namespace {

QString dimensionMessage(const QString &AName)
{
    return Format(QStringLiteral("Das interne Bild %s weist falsche Abmessungen auf!"), {AName});
}

[[noreturn]] void raiseOutOfSync()
{
    throw EAssertionFailed(
        QStringLiteral("Die interne Bildbibliothek ist nicht mehr synchron! (Windows.mvuDDSystem)"));
}

// One index has to find the same picture in both lists, since only one is recorded per name.
// Differing indices mean the lists have drifted apart, and going on would show wrong pictures in
// one size.
void checkInSync(int AIndex32, int AIndex16)
{
    if (AIndex32 != AIndex16)
        raiseOutOfSync();
}

// Ends the update of both lists however the block is left.
struct DataImageUpdate {
    // Updates nest: startDDSystem holds one around calls to RegisterAlphaImage, which opens its
    // own. So each object must end exactly what it began, and copying, which would end an update
    // twice, is ruled out.
    DataImageUpdate() { BeginDataImageUpdate(); }
    ~DataImageUpdate() { EndDataImageUpdate(); }
    DataImageUpdate(const DataImageUpdate &) = delete;
    DataImageUpdate &operator=(const DataImageUpdate &) = delete;
};

// A square picture: itself into the 32-pixel list, a 16 x 16 copy into the 16-pixel list.
int registerSquare(const QString &AName, TGraphic *APicture)
{
    // Resizing comes before the first registration, so a failure there leaves both lists at the
    // same length. The last argument is true where the picture is handed over with release, false
    // where the caller keeps it.
    std::unique_ptr<TmvGDIPPicture> small = ResizeSquareImage(APicture, 16);
    const int index32 = DataImageList32->RegisterAlphaImage(AName, APicture, false);
    const int index16 = DataImageList16->RegisterAlphaImage(AName, small.release(), true);
    checkInSync(index32, index16);
    return index32;
}

// A 2:1 strip: its 32 x 32 and 16 x 16 parts.
int registerStrip(const QString &AName, TGraphic *APicture)
{
    std::unique_ptr<TmvGDIPPicture> part32;
    std::unique_ptr<TmvGDIPPicture> part16;
    SplitImageStrip(APicture, part32, part16);
    const int index32 = DataImageList32->RegisterAlphaImage(AName, part32.release(), true);
    const int index16 = DataImageList16->RegisterAlphaImage(AName, part16.release(), true);
    checkInSync(index32, index16);
    return index32;
}

int startCount = 0;
// Indexed by cursor number: slots 1 to 4 hold copy, move, link and delete, slot 0 stays null. The
// crDrag constants must keep this order.
QCursor *screenCursors[5] = {};

void installDragCursors()
{
    // Pixmaps and cursors need a GUI application; in a console program, or before the application
    // object exists, the slots stay null and ScreenCursorOf gives the arrow.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const char *names[] = {"DragCopy", "DragMove", "DragLink", "DragDelete"};
    for (int i = 0; i < 4; ++i) {
        const QString path = BuiltInResourcePath(QStringLiteral("cursor"), QLatin1String(names[i]));
        // The pictures are PNG: read as such, without loading every image plugin to probe them.
        QImageReader reader(path, "PNG");
        reader.setAutoDetectImageFormat(false);
        const QPixmap pixmap = QPixmap::fromImage(reader.read());
        delete screenCursors[i + 1];
        // The pictures have the arrow's tip at (1, 1).
        screenCursors[i + 1] = pixmap.isNull() ? nullptr : new QCursor(pixmap, 1, 1);
    }
}

void removeDragCursors()
{
    for (QCursor *&cursor : screenCursors) {
        delete cursor;
        cursor = nullptr;
    }
}

} // namespace

// ==== Named image registry
// ===================================================================================

TmvDataImageList *DataImageList16 = nullptr;
TmvDataImageList *DataImageList32 = nullptr;
// Maps a picture name to its image index, held as a shared int. startDDSystem makes it sorted and
// blind to case, so OrdnerOffen and ordneroffen are one entry.
StringList *DataImageNames = nullptr;

int ImageIndexFolderClosed = -1;
int ImageIndexFolderOpen = -1;
int ImageIndexWorld = -1;
int ImageIndexOverlayLink = -1;
int ImageIndexOverlayRecycle = -1;

// Registers a picture under a name, as a square or a 2:1 strip: 48 x 48 and 100 x 50 both pass, 64
// x 48 raises. A picture that cannot be converted or is empty gives -1 and records no name.
int RegisterAlphaImage(const QString &AName, TGraphic *APicture)
{
    TmvGDIPPicture *image = nullptr;
    bool temporary = false;
    if (!GraphicToGPImage(APicture, image, temporary))
        return -1;
    // Holds the picture only when GraphicToGPImage made a temporary one, so that one is freed on
    // each way out; otherwise the picture stays with its owner.
    std::unique_ptr<TmvGDIPPicture> owner(temporary ? image : nullptr);
    // An empty picture has no shape to register.
    if (image->Empty())
        return -1;
    DataImageUpdate update;
    int index;
    if (image->Width() == image->Height())
        index = registerSquare(AName, image);
    else if (image->Width() == 2 * image->Height())
        index = registerStrip(AName, image);
    else
        throw Exception(dimensionMessage(AName));
    SetDataImageIndex(AName, index);
    return index;
}

// Stricter than RegisterAlphaImage about strips: only 64 x 32 is taken, so 128 x 64 raises. Items
// registered before the exception stay registered.
void RegisterAlphaImageCollection(TmvAlphaImageCollectionItems *AItems)
{
    if (!AItems)
        return;
    DataImageUpdate update;
    for (int i = 0; i < AItems->Count(); ++i) {
        TmvAlphaImageCollectionItem *item = AItems->Items(i);
        TGraphic *picture = item->Picture()->Graphic();
        if (!picture || picture->Empty())
            continue;
        // One picture may serve several names: "A;B" registers it twice, once under each name, and
        // empty parts as in "A;;B" are skipped.
        const QStringList parts = item->Name().split(QLatin1Char(';'));
        for (const QString &part : parts) {
            if (part.isEmpty())
                continue;
            const int w = picture->Width();
            const int h = picture->Height();
            int index;
            if (w == 32 && h == 32) {
                index = registerSquare(part, picture);
            } else if (w == 64 && h == 32) {
                index = registerStrip(part, picture);
            } else if (w == h) {
                // Each list scales the picture to its own size.
                index = DataImageList32->RegisterAlphaImage(part, picture, false);
                DataImageList16->RegisterAlphaImage(part, picture, false);
            } else {
                throw Exception(dimensionMessage(item->Name()));
            }
            SetDataImageIndex(part, index);
        }
    }
}

// Adds the pair and returns the common index. If the indices differ, it shows a message and
// returns -1 where checkInSync would raise. The name is not recorded here; RegisterBitmapStrip
// does that.
int RegisterImagePair(const QString &AName, TBitmap *ASmall, TBitmap *ALarge)
{
    const int index16 = DataImageList16->RegisterAlphaImage(AName, ASmall, false);
    const int index32 = DataImageList32->RegisterAlphaImage(AName, ALarge, false);
    if (index16 == index32)
        return index16;
    ShowMessageDialog(mkInformation, QString(),
                      QStringLiteral("Die Bilder konnten nicht zusammengeführt werden !!!"), QString(), {},
                      mdtNone, {mbtOK}, {}, false);
    return -1;
}

int RegisterBitmapStrip(const QString &AName, TBitmap *ABitmap)
{
    if (!ABitmap)
        return -1;
    // A known name returns its recorded index without a look at the bitmap. That includes -1 from
    // a failed pair, so the message is not shown again for it.
    const int known = DataImageNames->indexOf(AName);
    if (known >= 0)
        return *DataImageNames->objectAs<int>(known);
    // The position is used again below, so no name may be added in between: the list is sorted and
    // a new one could shift it.
    const int entry = DataImageNames->addObject(AName, std::make_shared<int>(0));
    TBitmap small(16, 16, 24);
    TBitmap large(32, 32, 24);
    large.DrawGraphic(0, 0, *ABitmap);
    // Drawing at -33 brings column 33 of the strip to column 0: the small picture is columns 33 to
    // 48, rows 0 to 15. The large one is columns 0 to 31, and column 32 is in neither.
    small.DrawGraphic(-33, 0, *ABitmap);
    const int result = RegisterImagePair(AnsiUpperCase(AName), &small, &large);
    DataImageNames->setObject(entry, std::make_shared<int>(result));
    return result;
}

int RegisterResourceBitmap(const QString &AName)
{
    TBitmap bitmap;
    const QString path = BuiltInResourcePath(QStringLiteral("bitmap"), AName);
    bool loaded = false;
    if (!path.isEmpty()) {
        try {
            bitmap.LoadFromFile(path);
            loaded = true;
        } catch (const Exception &) {
            loaded = false;
        }
    }
    // A missing or unreadable resource still gets an index, with a bare 64 x 32 bitmap, large
    // enough for both cut-outs of RegisterBitmapStrip.
    if (!loaded)
        bitmap.SetSize(64, 32);
    return RegisterBitmapStrip(AName, &bitmap);
}

int RegisterResourcePicture(const QString &AName, const QString &AResourceName)
{
    TmvGDIPPicture picture;
    picture.LoadFromResourceName(AResourceName);
    return RegisterAlphaImage(AName, &picture);
}

int DataImageIndexOf(const QString &AName)
{
    if (AName.isEmpty())
        return -1;
    const int i = DataImageNames->indexOf(AName);
    if (i >= 0)
        return *DataImageNames->objectAs<int>(i);
    // Recorded, so that a later registration under the name replaces the 0.
    DataImageNames->addObject(AName, std::make_shared<int>(0));
    return 0;
}

void SetDataImageIndex(const QString &AName, int AIndex)
{
    const int i = DataImageNames->indexOf(AName);
    if (i >= 0)
        DataImageNames->setObject(i, std::make_shared<int>(AIndex));
    else
        DataImageNames->addObject(AName, std::make_shared<int>(AIndex));
}

void BeginDataImageUpdate()
{
    DataImageList16->BeginUpdate();
    DataImageList32->BeginUpdate();
}

void EndDataImageUpdate()
{
    DataImageList16->EndUpdate();
    DataImageList32->EndUpdate();
}

// ==== Drag cursors
// ===========================================================================================

QCursor ScreenCursorOf(int ACursor)
{
    // The range test comes first because the number is used as array index. The caller gets a
    // copy, which outlives removeDragCursors.
    if (ACursor >= crDragCopy && ACursor <= crDragDelete && screenCursors[ACursor])
        return *screenCursors[ACursor];
    return QCursor(Qt::ArrowCursor);
}

// ==== Popup menu of the data-object tree
// =====================================================================

TOldInternalPopupMenu::TOldInternalPopupMenu(QObject *AOwner) : TPopupMenu(AOwner) {}

void TOldInternalPopupMenu::DataInfoPopup(int X, int Y, const QString &ATextTag, TDataInfo *ADataInfo,
                                          QWidget *AControl)
{
    FCallingInfo.CallingControl = AControl;
    QWidget *form = nullptr;
    if (AControl) {
        // Looks for the nearest window above the control: for a button in a panel in a dialog the
        // panel is passed over and the dialog is taken. The control itself is not tested, and
        // without a window above it the form stays null.
        for (QObject *owner = AControl->parent(); owner; owner = owner->parent()) {
            auto *widget = qobject_cast<QWidget *>(owner);
            if (!widget)
                break; // neither form nor control
            if (widget->isWindow()) {
                form = widget;
                break;
            }
        }
    }
    FCallingInfo.ParentForm = form;
    FCallingInfo.SetTextTag(ATextTag);
    FCallingInfo.CallingDataInfo = ADataInfo;
    SetPopupComponent(AControl);
    // Comes last, so that the calling info is complete by the time the menu opens and its handlers
    // run.
    Popup(X, Y);
}

namespace ddsystem_detail {

TPopupMenu *createInternalPopupMenu(QObject *AOwner)
{
    return new TOldInternalPopupMenu(AOwner);
}
} // namespace ddsystem_detail

// ==== Module
// =================================================================================================

void startDDSystem()
{
    if (startCount++ > 0)
        return;
    startDataRegistry();
    const int ppi = ScreenPixelsPerInch();
    DataImageNames = new StringList();
    DataImageNames->setSorted(true);
    DataImageNames->setCaseSensitive(false);
    DataImageNames->setDuplicates(TDuplicates::dupIgnore);
    DataImageList16 = new TmvDataImageList(nullptr);
    // At 144 pixels per inch the lists hold 24 and 48 pixel pictures instead of 16 and 32. The
    // size is set before the first registration, as pictures are scaled to it.
    DataImageList16->SetSize(MulDiv(16, ppi, 96), MulDiv(16, ppi, 96));
    DataImageList32 = new TmvDataImageList(nullptr);
    DataImageList32->SetSize(MulDiv(32, ppi, 96), MulDiv(32, ppi, 96));
    for (TmvDataImageList *list : {DataImageList16, DataImageList32}) {
        list->SetColorDepth(cd32Bit);
        list->SetBkColor(Qt::transparent);
    }
    PopupMenuFactory = &createInternalPopupMenu;

    {
        DataImageUpdate update;
        ImageIndexFolderClosed =
            RegisterResourcePicture(QStringLiteral("OrdnerGeschlossen"), QStringLiteral("PNG_FOLDERCLOSED"));
        ImageIndexFolderOpen =
            RegisterResourcePicture(QStringLiteral("OrdnerOffen"), QStringLiteral("PNG_FOLDEROPEN"));
        ImageIndexWorld =
            RegisterResourcePicture(QStringLiteral("Weltkugel_Lupe"), QStringLiteral("PNG_WORLD"));
        ImageIndexOverlayLink =
            RegisterResourcePicture(QStringLiteral("OverlayLink"), QStringLiteral("PNG_OVERLAYLINK"));
        ImageIndexOverlayRecycle =
            RegisterResourcePicture(QStringLiteral("OverlayRecycle"), QStringLiteral("PNG_OVERLAYRECYCLE"));
        for (const char *name :
             {"mvmStrucDataStructure", "mvmStrucField", "mvmStrucReport", "mvmStrucCommand",
              "mvmStrucInternalData", "mvmStrucMailMerge", "mvmStrucTrigger", "mvmStrucDrag"})
            RegisterResourceBitmap(QLatin1String(name));
    }
    installDragCursors();
}

void finishDDSystem()
{
    // With two starts, the first finish lowers the count to 1 and returns, the second reaches 0
    // and goes on. A finish without a start does nothing, which keeps the count from turning
    // negative.
    if (startCount == 0 || --startCount > 0)
        return;
    removeDragCursors();
    delete DataImageList16;
    DataImageList16 = nullptr;
    delete DataImageList32;
    DataImageList32 = nullptr;
    delete DataImageNames;
    DataImageNames = nullptr;
    ImageIndexFolderClosed = ImageIndexFolderOpen = ImageIndexWorld = -1;
    ImageIndexOverlayLink = ImageIndexOverlayRecycle = -1;
    finishDataRegistry();
}

} // namespace mv
