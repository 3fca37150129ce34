#pragma once
// Pictures with alpha channel and the image lists the named image registry is built from:
// - TGraphic, TBitmap and TPicture: our stand-ins for the platform's graphic classes (pixels in a QImage);
// - TmvGDIPPicture: the PNG picture with high-quality drawing;
// - TmvAlphaImageCollection: named PNG pictures held by a form (an item may carry several names "a;b");
// - TmvDataImageList: an image list whose images also carry names;
// - four routines that convert, resize, cut and split pictures;
// - the nine shared button pictures loaded at start-up.
//
// Resampling is bicubic everywhere (Keys kernel, a = -0.5, widened when shrinking), on premultiplied
// pixels so that transparent edges do not darken.
//
// Built-in resources live in the forms library's Qt resources under ":/forms/<kind>/<NAME>.<ext>", kinds
// "rcdata" (PNG), "bitmap" (BMP) and "cursor" (PNG, hot spot at the arrow tip). Resource names ignore case:
// files carry the upper-case name.
#include "platform/ComponentStream.h"
#include "platform/ImageList.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace mv {

// Picture data that cannot be read, or a picture class that cannot be made.
MV_DECLARE_EXCEPTION(EInvalidGraphic, Exception)

// ---- Platform graphic stand-ins -------------------------------------------------------------------------

class TGraphic {
public:
    virtual ~TGraphic();
    TGraphic(const TGraphic &) = delete;
    TGraphic &operator=(const TGraphic &) = delete;

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool Empty() const { return FImage.isNull(); }
    // The pixels (ARGB32 premultiplied, or RGB32 for bitmaps without alpha).
    const QImage &Image() const { return FImage; }
    virtual void SetImage(const QImage &AImage);
    // Draws the whole picture stretched into the rectangle.
    virtual void Draw(QPainter &ACanvas, const QRect &ARect) const;
    // The picture in the class's own file format.
    virtual void SaveToStream(Stream &AStream) const = 0;
    // Replaces the picture with the stream's rest; EInvalidGraphic when it is no picture of this kind.
    virtual void LoadFromStream(Stream &AStream) = 0;
    // An empty graphic of this class.
    virtual std::unique_ptr<TGraphic> NewOfSameClass() const = 0;
    // The class name the picture container writes in front of the data.
    virtual QString GraphicClassName() const = 0;
    // Copies the pixels of another graphic.
    virtual void Assign(const TGraphic &ASource);

protected:
    TGraphic() = default;
    QImage FImage;
};

// The platform's bitmap: pixels without alpha unless PixelFormat is 32; the stream form is BMP.
class TBitmap : public TGraphic {
public:
    TBitmap();
    // A white bitmap of that size.
    TBitmap(int AWidth, int AHeight, int ABitsPerPixel = 24);

    int PixelFormat() const { return FBitsPerPixel; }
    // Resizes to a white bitmap of that size.
    void SetSize(int AWidth, int AHeight);
    // Canvas.Draw: the graphic at (X, Y) unscaled, clipped to the bitmap.
    void DrawGraphic(int X, int Y, const TGraphic &AGraphic);

    void SetImage(const QImage &AImage) override;
    void SaveToStream(Stream &AStream) const override;
    void LoadFromStream(Stream &AStream) override;
    std::unique_ptr<TGraphic> NewOfSameClass() const override;
    QString GraphicClassName() const override { return QStringLiteral("TBitmap"); }
    void LoadFromFile(const QString &AFileName);

private:
    int FBitsPerPixel = 24;
};

// The platform's picture container: owns at most one graphic.
class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture &) = delete;
    TPicture &operator=(const TPicture &) = delete;

    TGraphic *Graphic() const { return FGraphic.get(); }
    // Takes the graphic over (null clears).
    void SetGraphic(std::unique_ptr<TGraphic> AGraphic);
    // A copy of the source's graphic (of the same class), or none.
    void Assign(const TPicture &ASource);
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // The stream form of a picture property: the class name as a short string, then the graphic's data.
    QByteArray SaveData() const;
    // Reads that form; class names "TBitmap", "TmvGDIPPicture" and "TdxPNGImage" are known. Raises
    // EInvalidGraphic for anything else or for bad data; the picture is then unchanged.
    void LoadData(const QByteArray &AData);

    std::function<void()> OnChange;

private:
    void changed();
    std::unique_ptr<TGraphic> FGraphic;
};

// ---- TmvGDIPPicture ----------------------------------------------------------------------------------------

class TmvGDIPPicture : public TGraphic {
public:
    TmvGDIPPicture();
    // A transparent picture of that size.
    TmvGDIPPicture(int AWidth, int AHeight);
    explicit TmvGDIPPicture(const QImage &AImage);

    // Draws the whole picture into the rectangle at full opacity (bicubic when the sizes differ).
    void Draw(QPainter &ACanvas, const QRect &ARect) const override;
    // Draws the source rectangle of the picture unscaled at (X, Y).
    virtual void DrawPart(QPainter &ACanvas, int X, int Y, const QRect &ASourceRect) const;
    // Nothing for null; otherwise a first byte of at most 64 is the length of a stored class name, which is
    // skipped; a larger one already belongs to the picture data (raw PNG begins with 89 hex). The picture
    // is loaded from there. EInvalidGraphic when the rest is no picture.
    void LoadFromObjectStream(Stream *AStream);
    // Loads the picture from the built-in RCDATA resource of that name; without such a resource the
    // picture stays as it is.
    void LoadFromResourceName(const QString &AResourceName);

    void SetImage(const QImage &AImage) override;
    // PNG.
    void SaveToStream(Stream &AStream) const override;
    void LoadFromStream(Stream &AStream) override;
    std::unique_ptr<TGraphic> NewOfSameClass() const override;
    QString GraphicClassName() const override { return QStringLiteral("TmvGDIPPicture"); }
    std::unique_ptr<TmvGDIPPicture> Clone() const;
};

// ---- Alpha image collection --------------------------------------------------------------------------------

class TmvAlphaImageCollectionItems;

class TmvAlphaImageCollectionItem : public CollectionItem {
public:
    // Creates the picture container, then takes the name "Image<index>".
    explicit TmvAlphaImageCollectionItem(Collection *ACollection);
    ~TmvAlphaImageCollectionItem() override;

    const QString &Name() const { return FName; }
    // Several names separated by ";"; the collection's name index follows every change.
    void SetName(const QString &Value);
    TPicture *Picture() const { return FPicture.get(); }
    // Kept for the library's users; nothing in this program calls it.
    // Copies the given picture and reports the change to the collection.
    void SetPicture(const TPicture &Value);

    // From another item: a copy of its graphic (none when it has none) and its name.
    void assign(const CollectionItem &Source) override;
    // A new picture container with a copy of the picture; the caller owns it.
    std::unique_ptr<TPicture> Duplicate() const;
    // Replaces the picture container by the given one (taken over).
    void UseImage(std::unique_ptr<TPicture> APicture);
    // The name, or the collection item's default "TmvAlphaImageCollectionItem" when it is empty.
    QString GetDisplayName() const;

    // Streaming: "Name" and "Picture.Data" are written; besides them the legacy "Image.Data" (PNG data,
    // a failed load leaves the picture as it was and passes the error on), "Background" and
    // "PictureFormat" (identifiers, ignored) are read. False for any other name.
    void WriteProperties(ComponentWriter &AWriter) const;
    bool ReadProperty(const QString &AName, ComponentReader &AReader);

private:
    TmvAlphaImageCollectionItems *items() const;
    void addNames(const QString &ANames);
    void removeNames(const QString &ANames);
    QString FName;
    std::unique_ptr<TPicture> FPicture;
};

class TmvAlphaImageCollectionItems : public TypedCollection<TmvAlphaImageCollectionItem> {
public:
    explicit TmvAlphaImageCollectionItems(QObject *AOwner);
    ~TmvAlphaImageCollectionItems() override;

    QObject *Owner() const { return FOwner; }
    TmvAlphaImageCollectionItem *Add() { return add(); }
    TmvAlphaImageCollectionItem *Insert(int Index) { return insert(Index); }
    // Null outside 0..Count-1.
    TmvAlphaImageCollectionItem *Items(int Index) const;
    // Ignored outside 0..Count-1.
    void SetItems(int Index, const TmvAlphaImageCollectionItem &Value);
    int Count() const { return count(); }
    // Names ignore case.
    TPicture *ImageByName(const QString &AName) const;
    int IndexByName(const QString &AName) const;

private:
    friend class TmvAlphaImageCollectionItem;
    QObject *FOwner;
    StringList FNameIndex; // name -> item (object holds the item pointer, not owned)
};

class TmvAlphaImageCollection : public Component {
    Q_OBJECT

public:
    explicit TmvAlphaImageCollection(QObject *AOwner = nullptr);
    ~TmvAlphaImageCollection() override;

    TmvAlphaImageCollectionItems *Items() const { return FItems.get(); }
    // Assigns the given collection's contents.
    void SetItems(const TmvAlphaImageCollectionItems &Value);

    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    std::unique_ptr<TmvAlphaImageCollectionItems> FItems;
};

// ---- Data image list ---------------------------------------------------------------------------------------

enum TColorDepth { cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };

// An image list whose images also carry names (name -> index, names ignore case). Images of another size
// are resampled (bicubic) to the list's size when they are added.
class TmvDataImageList : public TImageList {
    Q_OBJECT

public:
    // 16 x 16, 32-bit colour depth.
    explicit TmvDataImageList(QObject *AOwner = nullptr);
    ~TmvDataImageList() override;

    // A changed size drops every image (as the platform's list does) and every name.
    void SetSize(int AWidth, int AHeight);
    TColorDepth ColorDepth() const { return FColorDepth; }
    void SetColorDepth(TColorDepth Value) { FColorDepth = Value; }
    // Transparent means none.
    QColor BkColor() const { return FBkColor; }
    void SetBkColor(const QColor &Value) { FBkColor = Value; }

    // The image at AIndex as a pixmap; a null pixmap out of range.
    QPixmap Pixmap(int AIndex) const;
    // Adds a picture resampled to the list's size and returns its index; -1 for a null image.
    int AddImage(const QImage &AImage);

    // Of the name list and of the image list.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // The index of a known name, else the picture added under every ";"-part of the name; -1 when the
    // picture is null or empty. A picture of another size is scaled by list width / picture width (a copy:
    // the given picture is never changed) and then fitted to the list. With AFreePicture the picture is
    // deleted in every case.
    int RegisterAlphaImage(const QString &AName, TGraphic *APicture, bool AFreePicture);
    // The index of a known name, else the image AIndex of AOtherList added under every ";"-part of the
    // name; -1 when the other list has no such image.
    int RegisterImageListImage(const QString &AName, TImageList *AOtherList, int AIndex);
    // -1 for an unknown name.
    int IndexOfName(const QString &AName) const;
    // The first name (in sorted order) recorded with that index; empty when there is none.
    QString NameOfIndex(int AIndex) const;

private:
    void recordNames(const QString &AName, int AIndex);
    TColorDepth FColorDepth = cd32Bit;
    QColor FBkColor = Qt::transparent;
    int FUpdateCount = 0;
    std::unique_ptr<StringList> FImageNames; // name -> index
};

// ---- Image routines ----------------------------------------------------------------------------------------

// False for null. A TmvGDIPPicture is handed back itself (ATemporary false); any other picture is copied
// into a new TmvGDIPPicture (ATemporary true: the caller deletes it).
bool GraphicToGPImage(TGraphic *APicture, TmvGDIPPicture *&AImage, bool &ATemporary);
// A new picture of ASize x ASize: a copy when the image already has that size, else the image stretched
// over a transparent picture of that size (bicubic). Null for a null image.
std::unique_ptr<TmvGDIPPicture> ResizeSquareImage(TGraphic *AImage, int ASize);
// A new transparent picture as large as the rectangle, holding that part of the source.
std::unique_ptr<TmvGDIPPicture> DrawImagePart(const QRect &ARect, TGraphic *ASource);
// A 64 x 32 strip cut into its 32 x 32 part (left 0, top 0, right 32, bottom 32) and its 16 x 16 part
// (left 33, top 0, right 49, bottom 16). Both stay unset when the image cannot be converted.
void SplitImageStrip(TGraphic *AImage, std::unique_ptr<TmvGDIPPicture> &AImage32,
                     std::unique_ptr<TmvGDIPPicture> &AImage16);

// Bicubic resampling of an image to another size (premultiplied ARGB result).
QImage ResampleBicubic(const QImage &ASource, int AWidth, int AHeight);

// The path of a built-in resource ("rcdata", "bitmap", "cursor") of that name; empty when there is none.
QString BuiltInResourcePath(const QString &AKind, const QString &AName);

// ---- Shared button pictures --------------------------------------------------------------------------------

// Loaded at start-up from BTN2010_DISABLED, _NORMAL, _HIGHLIGHTED, _SELECTED, _INDICATOR_RIGHT,
// _INDICATOR_BOTTOM, _DEFAULT_BORDER, _TRANSPARENT and _TRANSPARENT_GLOW; null before start-up and after
// the end.
extern TmvGDIPPicture *Btn2010Disabled;
extern TmvGDIPPicture *Btn2010Normal;
extern TmvGDIPPicture *Btn2010Highlighted;
extern TmvGDIPPicture *Btn2010Selected;
extern TmvGDIPPicture *Btn2010IndicatorRight;
extern TmvGDIPPicture *Btn2010IndicatorBottom;
extern TmvGDIPPicture *Btn2010DefaultBorder;
extern TmvGDIPPicture *Btn2010Transparent;
extern TmvGDIPPicture *Btn2010TransparentGlow;

void startAlphaImgLst();
void finishAlphaImgLst();

} // namespace mv
