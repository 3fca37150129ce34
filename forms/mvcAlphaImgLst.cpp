/*
 * Turns picture bytes into premultiplied pixels, scales and cuts them, and keeps the results under
 * names. Loading runs from a stream or built-in resource through one decoding helper into
 * SetImage, where each graphic class brings the pixels into its own format; drawing, cutting and
 * the image list then work on those pixels. Collection items enter themselves in a name index that
 * belongs to their collection and does not own them, so they must leave it before they die. The
 * image list maps names to image indexes instead, and drops both together when its size changes.
 * The shared button pictures exist only between the start and finish functions at the end.
 */
#include "forms/mvcAlphaImgLst.h"

#include "platform/rtl/SysUtils.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// QImage shares its pixels, so handing back an image that already has the format costs no copy.
QImage toPremultiplied(const QImage &AImage)
{
    return AImage.format() == QImage::Format_ARGB32_Premultiplied
               ? AImage
               : AImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Weights of one output pixel over its source pixels.
struct Contribution {
    // May be negative, and first plus the number of weights may run past the source. The users
    // clamp each position to the picture instead of the range being cut here.
    int first = 0;
    std::vector<double> weights;
};

// Cubic kernel in two pieces, zero from a distance of 2 on. It is 1 at distance 0 and 0 at
// distance 1, so an unscaled pixel would keep its value; at 0.5 it gives 0.5625 and at 1.5 it
// gives -0.0625. The negative part keeps edges sharp but can push results outside 0 to 255.
double keys(double x)
{
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

// Works out, for one axis, which source pixels feed each target pixel and how strongly. Both sizes
// must be above zero, which ResampleBicubic checks before it calls.
std::vector<Contribution> contributions(int sourceSize, int targetSize)
{
    std::vector<Contribution> result(static_cast<size_t>(targetSize));
    const double scale = double(sourceSize) / double(targetSize);
    // Shrinking widens the kernel so that every source pixel counts.
    const double filterScale = std::max(1.0, scale);
    // The kernel reaches 2 source pixels to each side, or more when shrinking. From 32 to 16 the
    // scale is 2 and the support 4, so target pixel 0 takes source positions -3 to 4.
    const double support = 2.0 * filterScale;
    for (int i = 0; i < targetSize; ++i) {
        // Pixel centres lie at half positions, hence the two halves; without them the picture
        // would shift. From 16 to 32 the scale is 0.5, so target pixel 0 has its centre at -0.25
        // and takes positions -2 to 1.
        const double center = (i + 0.5) * scale - 0.5;
        const int left = int(std::floor(center - support)) + 1;
        const int right = int(std::floor(center + support));
        Contribution &c = result[size_t(i)];
        c.first = left;
        double sum = 0.0;
        for (int j = left; j <= right; ++j) {
            const double w = keys((j - center) / filterScale);
            c.weights.push_back(w);
            sum += w;
        }
        // The weights are brought to a sum of 1, so an area of one colour keeps that colour. A
        // widened kernel would otherwise add up to about filterScale and brighten the picture.
        if (sum != 0.0) {
            for (double &w : c.weights)
                w /= sum;
        }
    }
    return result;
}

// Rounds first and limits afterwards, because the cubic kernel can give values below 0 or above
// 255, which would wrap around in a uchar.
uchar clampByte(double v)
{
    return uchar(std::clamp(int(std::lround(v)), 0, 255));
}

QByteArray streamRest(Stream &AStream)
{
    return AStream.readAll();
}

// Probing bytes for their format loads every image plugin: bytes of a named format, or of a built-in one
// known by its signature, are read by that format's reader first.
const char *builtInFormatOf(const QByteArray &ABytes)
{
    if (ABytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return "PNG";
    // Two letters are a weak signature, but a wrong guess does no harm: the caller goes on to ask
    // every reader when the BMP reader fails.
    if (ABytes.startsWith("BM"))
        return "BMP";
    return nullptr;
}

// Decodes in two steps: first with the reader of the named or recognised format, then by a general
// load. The result is a null image when both fail, and callers turn that into an exception or
// ignore it.
QImage imageFromBytes(const QByteArray &ABytes, const char *AFormat)
{
    if (const char *format = AFormat ? AFormat : builtInFormatOf(ABytes)) {
        QBuffer buffer;
        buffer.setData(ABytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        // Without this the reader could start probing for other formats, which is what the first
        // step is meant to avoid.
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    // Bytes of another format than named, or of none: every reader is asked.
    QImage image;
    if (!image.loadFromData(ABytes, AFormat))
        return QImage();
    return image;
}

// A null image gives an empty array, so an empty graphic adds no bytes to its stream.
QByteArray imageToBytes(const QImage &AImage, const char *AFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!AImage.isNull())
        AImage.save(&buffer, AFormat);
    return bytes;
}

// Splits at semicolons and skips empty parts, so "a;;b" gives "a" and "b". Blanks around a name
// are kept and belong to it.
void forEachNamePart(const QString &ANames, const std::function<void(const QString &)> &AAction)
{
    const QStringList parts = ANames.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        if (!part.isEmpty())
            AAction(part);
    }
}

// The string list stores shared pointers, but the items belong to their collection. The empty
// deleter lets the list drop an entry without deleting the item, and it also means an entry does
// not keep its item alive.
std::shared_ptr<void> unowned(void *APointer)
{
    return std::shared_ptr<void>(APointer, [](void *) {});
}

} // namespace

// Scales the width first and the height second, which takes far fewer steps than weighing a whole
// block of source pixels for every target pixel. Null input or a size of zero or less gives a null
// image; an equal size gives the premultiplied source unfiltered.
QImage ResampleBicubic(const QImage &ASource, int AWidth, int AHeight)
{
    if (ASource.isNull() || AWidth <= 0 || AHeight <= 0)
        return QImage();
    const QImage src = toPremultiplied(ASource);
    if (src.width() == AWidth && src.height() == AHeight)
        return src;
    const int sw = src.width();
    const int sh = src.height();
    // The weights depend only on the column or the row, so they are worked out once for each axis
    // and reused.
    const std::vector<Contribution> cx = contributions(sw, AWidth);
    const std::vector<Contribution> cy = contributions(sh, AHeight);

    // Horizontal pass into a floating-point buffer, then the vertical pass.
    std::vector<double> tmp(size_t(AWidth) * size_t(sh) * 4, 0.0);
    // The buffer has the target's width but still the source's height, with four values per pixel
    // in the order alpha, red, green, blue. Keeping fractions and overshoot here means rounding
    // happens just once, at the end.
    for (int y = 0; y < sh; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < AWidth; ++x) {
            const Contribution &c = cx[size_t(x)];
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < c.weights.size(); ++k) {
                // Positions outside the picture take the nearest edge pixel. With first at -2, the
                // first three weights all fall on pixel 0, so the border does not fade towards
                // transparent.
                const int sx = std::clamp(c.first + int(k), 0, sw - 1);
                const QRgb p = line[sx];
                const double w = c.weights[k];
                acc[0] += w * qAlpha(p);
                acc[1] += w * qRed(p);
                acc[2] += w * qGreen(p);
                acc[3] += w * qBlue(p);
            }
            double *out = &tmp[(size_t(y) * size_t(AWidth) + size_t(x)) * 4];
            std::copy(acc, acc + 4, out);
        }
    }
    QImage result(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < AHeight; ++y) {
        const Contribution &c = cy[size_t(y)];
        QRgb *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < AWidth; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < c.weights.size(); ++k) {
                const int sy = std::clamp(c.first + int(k), 0, sh - 1);
                const double *in = &tmp[(size_t(sy) * size_t(AWidth) + size_t(x)) * 4];
                const double w = c.weights[k];
                for (int i = 0; i < 4; ++i)
                    acc[i] += w * in[i];
            }
            // Alpha is rounded before the colours because its final value is their upper limit. A
            // colour above alpha would not be a valid premultiplied pixel.
            const uchar alpha = clampByte(acc[0]);
            // Premultiplied: no colour channel above alpha (the kernel overshoots at edges).
            line[x] = qRgba(std::min(clampByte(acc[1]), alpha), std::min(clampByte(acc[2]), alpha),
                            std::min(clampByte(acc[3]), alpha), alpha);
        }
    }
    return result;
}

QString BuiltInResourcePath(const QString &AKind, const QString &AName)
{
    if (AName.isEmpty())
        return QString();
    const QString ext = AKind == QLatin1String("bitmap") ? QStringLiteral(".bmp") : QStringLiteral(".png");
    // The library's own resources first, then the program's.
    for (const char *root : {":/forms/", ":/app/"}) {
        // Kind "bitmap" with the name "foo" is looked for as ":/forms/bitmap/FOO.bmp" and then as
        // ":/app/bitmap/FOO.bmp". A name present under both roots is taken from the first.
        const QString path = QLatin1String(root) + AKind + QLatin1Char('/') + AnsiUpperCase(AName) + ext;
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

// ---- TGraphic -------------------------------------------------------------------------------------------------

TGraphic::~TGraphic() = default;

// Stores the image as it comes. The derived classes override this to force their own pixel format,
// so code that sets pixels should come through here and not write FImage directly.
void TGraphic::SetImage(const QImage &AImage)
{
    FImage = AImage;
}

void TGraphic::Draw(QPainter &ACanvas, const QRect &ARect) const
{
    if (FImage.isNull() || ARect.isEmpty())
        return;
    // Saved and restored so that the smoothing hint does not stay on for the caller's later
    // drawing.
    ACanvas.save();
    ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    ACanvas.drawImage(ARect, FImage);
    ACanvas.restore();
}

void TGraphic::Assign(const TGraphic &ASource)
{
    // The call is virtual, so the target's class decides the format: a 24-bit bitmap that is
    // assigned a transparent picture flattens it onto white.
    SetImage(ASource.Image());
}

// ---- TBitmap ------------------------------------------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int AWidth, int AHeight, int ABitsPerPixel)
{
    // Every depth other than 32 counts as 24. It must be set before SetSize, which chooses the
    // pixel format by it.
    FBitsPerPixel = ABitsPerPixel == 32 ? 32 : 24;
    SetSize(AWidth, AHeight);
}

void TBitmap::SetSize(int AWidth, int AHeight)
{
    // A width or height of zero or less leaves the bitmap empty. Otherwise the old pixels are
    // dropped, not scaled or kept in a corner.
    if (AWidth <= 0 || AHeight <= 0) {
        FImage = QImage();
        return;
    }
    QImage image(AWidth, AHeight, FBitsPerPixel == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.fill(Qt::white);
    FImage = image;
}

void TBitmap::SetImage(const QImage &AImage)
{
    if (AImage.isNull()) {
        FImage = QImage();
        return;
    }
    if (FBitsPerPixel == 32) {
        FImage = toPremultiplied(AImage);
        return;
    }
    // Without alpha: what was transparent shows the white background.
    QImage image(AImage.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, AImage);
    // Painting ends before the image is handed on, since the painter still refers to it until
    // then.
    painter.end();
    FImage = image;
}

void TBitmap::DrawGraphic(int X, int Y, const TGraphic &AGraphic)
{
    if (FImage.isNull() || AGraphic.Empty())
        return;
    QPainter painter(&FImage);
    painter.drawImage(X, Y, AGraphic.Image());
}

void TBitmap::SaveToStream(Stream &AStream) const
{
    AStream.writeBytes(imageToBytes(FBitsPerPixel == 32 ? FImage : FImage.convertToFormat(QImage::Format_RGB888),
                                    "BMP"));
}

void TBitmap::LoadFromStream(Stream &AStream)
{
    // Decoding comes before any field is touched, so bytes that cannot be read raise the exception
    // and leave the bitmap as it was.
    const QImage image = imageFromBytes(streamRest(AStream), "BMP");
    if (image.isNull())
        throw EInvalidGraphic(QStringLiteral("Bitmap ist ungültig"));
    // The loaded picture decides the depth, and this must come before SetImage: with the old depth
    // of 24 a picture with alpha would be flattened onto white.
    FBitsPerPixel = image.hasAlphaChannel() ? 32 : 24;
    SetImage(image);
}

std::unique_ptr<TGraphic> TBitmap::NewOfSameClass() const
{
    auto bitmap = std::make_unique<TBitmap>();
    // The depth goes along so that a following Assign or load starts out with the same pixel
    // format as the original.
    bitmap->FBitsPerPixel = FBitsPerPixel;
    return bitmap;
}

void TBitmap::LoadFromFile(const QString &AFileName)
{
    MemoryStream stream;
    stream.loadFromFile(AFileName);
    LoadFromStream(stream);
}

// ---- TPicture -----------------------------------------------------------------------------------------------

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

// The old graphic is deleted before OnChange runs, so pointers taken from Graphic() earlier are no
// longer valid in the handler. Clearing with null reports a change too.
void TPicture::SetGraphic(std::unique_ptr<TGraphic> AGraphic)
{
    FGraphic = std::move(AGraphic);
    changed();
}

void TPicture::Assign(const TPicture &ASource)
{
    // A picture assigned to itself keeps its graphic object, and OnChange does not fire.
    if (&ASource == this)
        return;
    if (!ASource.Graphic()) {
        SetGraphic(nullptr);
        return;
    }
    std::unique_ptr<TGraphic> copy = ASource.Graphic()->NewOfSameClass();
    copy->Assign(*ASource.Graphic());
    SetGraphic(std::move(copy));
}

// The result starts with a length byte and the class name: 7 and "TBitmap", or 14 and
// "TmvGDIPPicture". Without a graphic it is empty, which LoadData reads back as no graphic.
QByteArray TPicture::SaveData() const
{
    MemoryStream stream;
    if (FGraphic) {
        const QByteArray name = FGraphic->GraphicClassName().toLatin1();
        const char length = char(name.size());
        stream.writeBuffer(&length, 1);
        stream.writeBytes(name);
        FGraphic->SaveToStream(stream);
    }
    return stream.bytes();
}

void TPicture::LoadData(const QByteArray &AData)
{
    if (AData.isEmpty()) {
        SetGraphic(nullptr);
        return;
    }
    MemoryStream stream(AData);
    // The cast to uchar keeps a length above 127 from turning negative where char is signed.
    const int length = uchar(AData.at(0));
    stream.setPosition(1);
    const QString name = QString::fromLatin1(stream.readBytes(length));
    std::unique_ptr<TGraphic> graphic;
    // Class names are compared without regard to case. Data stored as "TdxPNGImage" becomes a
    // TmvGDIPPicture and is written under that name when it is saved again.
    if (SameText(name, QStringLiteral("TBitmap")))
        graphic = std::make_unique<TBitmap>();
    else if (SameText(name, QStringLiteral("TmvGDIPPicture")) || SameText(name, QStringLiteral("TdxPNGImage")))
        graphic = std::make_unique<TmvGDIPPicture>();
    else
        throw EInvalidGraphic(QStringLiteral("Unbekannte Grafikklasse %1").arg(name));
    // The new graphic is filled before it replaces the old one, so an exception here frees it and
    // leaves the container unchanged, with no OnChange.
    graphic->LoadFromStream(stream);
    SetGraphic(std::move(graphic));
}

void TPicture::changed()
{
    if (OnChange)
        OnChange();
}

// ---- TmvGDIPPicture ----------------------------------------------------------------------------------------

TmvGDIPPicture::TmvGDIPPicture() = default;

TmvGDIPPicture::TmvGDIPPicture(int AWidth, int AHeight)
{
    // A size of zero or less leaves the picture empty, which DrawImagePart relies on for an empty
    // rectangle. The fill is needed because a new QImage holds undefined pixels.
    if (AWidth > 0 && AHeight > 0) {
        FImage = QImage(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
        FImage.fill(Qt::transparent);
    }
}

TmvGDIPPicture::TmvGDIPPicture(const QImage &AImage)
{
    SetImage(AImage);
}

// Keeps the rule that this class holds either a null image or premultiplied ARGB, whatever format
// comes in.
void TmvGDIPPicture::SetImage(const QImage &AImage)
{
    FImage = AImage.isNull() ? QImage() : toPremultiplied(AImage);
}

// Equal sizes are drawn pixel for pixel. Otherwise the scaled picture is computed anew on every
// call and not kept, so repeated drawing at another size is costly.
void TmvGDIPPicture::Draw(QPainter &ACanvas, const QRect &ARect) const
{
    if (FImage.isNull() || ARect.isEmpty())
        return;
    ACanvas.save();
    ACanvas.setOpacity(1.0);
    if (ARect.size() == FImage.size())
        ACanvas.drawImage(ARect.topLeft(), FImage);
    else
        ACanvas.drawImage(ARect.topLeft(), ResampleBicubic(FImage, ARect.width(), ARect.height()));
    ACanvas.restore();
}

void TmvGDIPPicture::DrawPart(QPainter &ACanvas, int X, int Y, const QRect &ASourceRect) const
{
    if (FImage.isNull())
        return;
    ACanvas.drawImage(QPoint(X, Y), FImage, ASourceRect);
}

void TmvGDIPPicture::LoadFromObjectStream(Stream *AStream)
{
    if (!AStream)
        return;
    uchar length = 0;
    AStream->readBuffer(&length, 1);
    // A first byte of 14 skips the 14 letters of "TmvGDIPPicture". The first byte of a PNG is 137
    // and the "B" of a BMP is 66, both above 64, so the position goes back by one and the decoder
    // sees the whole picture.
    if (length <= 64)
        AStream->seek(length, SeekOrigin::soCurrent);
    else
        AStream->seek(-1, SeekOrigin::soCurrent); // no class name: the byte begins the picture (PNG: 89)
    LoadFromStream(*AStream);
}

void TmvGDIPPicture::LoadFromResourceName(const QString &AResourceName)
{
    // A missing resource, a file that does not open and bytes that do not decode are all passed
    // over silently. Callers that must know have to check Empty() afterwards.
    const QString path = BuiltInResourcePath(QStringLiteral("rcdata"), AResourceName);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QImage image = imageFromBytes(file.readAll(), nullptr);
    if (!image.isNull())
        SetImage(image);
}

void TmvGDIPPicture::SaveToStream(Stream &AStream) const
{
    AStream.writeBytes(imageToBytes(FImage, "PNG"));
}

void TmvGDIPPicture::LoadFromStream(Stream &AStream)
{
    // Any picture format the image readers know, so pictures stored in another format than PNG load too.
    const QImage image = imageFromBytes(streamRest(AStream), nullptr);
    if (image.isNull())
        throw EInvalidGraphic(QStringLiteral("Das Bild konnte nicht geladen werden."));
    SetImage(image);
}

std::unique_ptr<TGraphic> TmvGDIPPicture::NewOfSameClass() const
{
    return std::make_unique<TmvGDIPPicture>();
}

std::unique_ptr<TmvGDIPPicture> TmvGDIPPicture::Clone() const
{
    // Both pictures share the pixel data until one of them changes, so a clone is cheap.
    return std::make_unique<TmvGDIPPicture>(FImage);
}

// ---- Image routines ------------------------------------------------------------------------------------------

bool GraphicToGPImage(TGraphic *APicture, TmvGDIPPicture *&AImage, bool &ATemporary)
{
    // Both results are reset first, so a caller that gets false finds null and has nothing to
    // delete.
    AImage = nullptr;
    ATemporary = false;
    if (!APicture)
        return false;
    // A TmvGDIPPicture is handed back even when it is empty, while an empty graphic of another
    // class gives false below. Callers that need pixels must therefore test Empty() themselves.
    if (auto *picture = dynamic_cast<TmvGDIPPicture *>(APicture)) {
        AImage = picture;
        return true;
    }
    if (APicture->Empty())
        return false;
    AImage = new TmvGDIPPicture(APicture->Image());
    ATemporary = true;
    return true;
}

// The picture is stretched to the square without regard to its proportions: a 64 x 32 source at
// size 16 is squeezed four times in width and twice in height. An empty source gives a fully
// transparent square.
std::unique_ptr<TmvGDIPPicture> ResizeSquareImage(TGraphic *AImage, int ASize)
{
    if (!AImage || ASize <= 0)
        return nullptr;
    if (auto *picture = dynamic_cast<TmvGDIPPicture *>(AImage)) {
        if (picture->Width() == ASize && picture->Height() == ASize)
            return picture->Clone();
    }
    auto result = std::make_unique<TmvGDIPPicture>(ASize, ASize);
    if (!AImage->Empty()) {
        TmvGDIPPicture *source = nullptr;
        bool temporary = false;
        if (GraphicToGPImage(AImage, source, temporary)) {
            // Takes over only a temporary copy. When the source is the caller's own picture the
            // owner stays null and nothing is deleted.
            std::unique_ptr<TmvGDIPPicture> owner(temporary ? source : nullptr);
            result->SetImage(ResampleBicubic(source->Image(), ASize, ASize));
        }
    }
    return result;
}

std::unique_ptr<TmvGDIPPicture> DrawImagePart(const QRect &ARect, TGraphic *ASource)
{
    auto result = std::make_unique<TmvGDIPPicture>(ARect.width(), ARect.height());
    if (!ASource || ASource->Empty() || result->Empty())
        return result;
    // Painting goes to a separate image, and the inner block ends the painter before that image is
    // passed to SetImage. Where the rectangle reaches beyond the source, the result stays
    // transparent.
    QImage target = result->Image();
    {
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPoint(0, 0), toPremultiplied(ASource->Image()), ARect);
    }
    result->SetImage(target);
    return result;
}

void SplitImageStrip(TGraphic *AImage, std::unique_ptr<TmvGDIPPicture> &AImage32,
                     std::unique_ptr<TmvGDIPPicture> &AImage16)
{
    TmvGDIPPicture *source = nullptr;
    bool temporary = false;
    if (!GraphicToGPImage(AImage, source, temporary))
        return;
    std::unique_ptr<TmvGDIPPicture> owner(temporary ? source : nullptr);
    // QRect built from two points includes both corners, so 0 to 31 is 32 pixels and 33 to 48 is
    // 16. Column 32 separates the two parts and goes into neither.
    AImage32 = DrawImagePart(QRect(QPoint(0, 0), QPoint(31, 31)), source);
    AImage16 = DrawImagePart(QRect(QPoint(33, 0), QPoint(48, 15)), source);
}

// ---- Alpha image collection ----------------------------------------------------------------------------------

TmvAlphaImageCollectionItem::TmvAlphaImageCollectionItem(Collection *ACollection)
    : CollectionItem(ACollection), FPicture(std::make_unique<TPicture>())
{
    // Goes through SetName so that the default name also enters the index. The item at index 2
    // becomes "Image2" until it is renamed or read from a stream.
    SetName(Format(QStringLiteral("Image%d"), {index()}));
}

TmvAlphaImageCollectionItem::~TmvAlphaImageCollectionItem()
{
    // The index holds a plain pointer to this item, so a name left behind would lead later lookups
    // to a deleted object.
    removeNames(FName);
}

TmvAlphaImageCollectionItems *TmvAlphaImageCollectionItem::items() const
{
    // The cast is unchecked: an item may only be created in a TmvAlphaImageCollectionItems.
    // Without a collection the result is null, and the name methods then do nothing.
    return static_cast<TmvAlphaImageCollectionItems *>(collection());
}

void TmvAlphaImageCollectionItem::addNames(const QString &ANames)
{
    TmvAlphaImageCollectionItems *owner = items();
    if (!owner)
        return;
    // An item named "a;b" gets two entries that point to the same item. A part that another item
    // already holds is ignored, so that item keeps it.
    forEachNamePart(ANames, [&](const QString &part) { owner->FNameIndex.addObject(part, unowned(this)); });
}

void TmvAlphaImageCollectionItem::removeNames(const QString &ANames)
{
    TmvAlphaImageCollectionItems *owner = items();
    if (!owner)
        return;
    forEachNamePart(ANames, [&](const QString &part) {
        const int i = owner->FNameIndex.indexOf(part);
        // Only our own entry: another item may hold the same name.
        if (i >= 0 && owner->FNameIndex.object(i).get() == this)
            owner->FNameIndex.remove(i);
    });
}

void TmvAlphaImageCollectionItem::SetName(const QString &Value)
{
    if (Value == FName)
        return;
    // The old names must go while FName still holds them. The comparison above respects case, so a
    // change from "a" to "A" runs through here too.
    removeNames(FName);
    FName = Value;
    addNames(FName);
}

void TmvAlphaImageCollectionItem::SetPicture(const TPicture &Value)
{
    FPicture->Assign(Value);
    changed(false);
}

void TmvAlphaImageCollectionItem::assign(const CollectionItem &Source)
{
    const auto *source = dynamic_cast<const TmvAlphaImageCollectionItem *>(&Source);
    if (!source) {
        CollectionItem::assign(Source);
        return;
    }
    if (TGraphic *graphic = source->Picture()->Graphic()) {
        // Through the graphic's own stream form, so the copy keeps its format and transparency.
        MemoryStream stream;
        graphic->SaveToStream(stream);
        // Writing left the position at the end; without going back the load would find no data.
        stream.setPosition(0);
        std::unique_ptr<TGraphic> copy = graphic->NewOfSameClass();
        copy->LoadFromStream(stream);
        FPicture->SetGraphic(std::move(copy));
    } else {
        FPicture->SetGraphic(nullptr);
    }
    // Done last, so a picture that fails to load leaves this item with its old name and its old
    // graphic.
    SetName(source->Name());
}

std::unique_ptr<TPicture> TmvAlphaImageCollectionItem::Duplicate() const
{
    // Only the graphic is copied; an OnChange handler on the original does not go along.
    auto copy = std::make_unique<TPicture>();
    copy->Assign(*FPicture);
    return copy;
}

void TmvAlphaImageCollectionItem::UseImage(std::unique_ptr<TPicture> APicture)
{
    // Null becomes an empty container, so FPicture is never null and the other methods use it
    // unchecked. The previous container is deleted, which ends pointers taken from Picture() or
    // ImageByName.
    FPicture = APicture ? std::move(APicture) : std::make_unique<TPicture>();
}

QString TmvAlphaImageCollectionItem::GetDisplayName() const
{
    return FName.isEmpty() ? QStringLiteral("TmvAlphaImageCollectionItem") : FName;
}

void TmvAlphaImageCollectionItem::WriteProperties(ComponentWriter &AWriter) const
{
    AWriter.writeStringProperty(QStringLiteral("Name"), FName);
    if (FPicture->Graphic())
        AWriter.writeBinaryProperty(QStringLiteral("Picture.Data"), FPicture->SaveData());
}

// Each known name must also consume its value, or the reader would be out of step for the next
// property. For an unknown name the value stays unread and the collection's reader raises an
// error.
bool TmvAlphaImageCollectionItem::ReadProperty(const QString &AName, ComponentReader &AReader)
{
    if (SameText(AName, QStringLiteral("Name"))) {
        SetName(AReader.readString());
        return true;
    }
    if (SameText(AName, QStringLiteral("Picture.Data"))) {
        FPicture->LoadData(AReader.readBinary());
        return true;
    }
    if (SameText(AName, QStringLiteral("Image.Data"))) {
        MemoryStream stream(AReader.readBinary());
        auto picture = std::make_unique<TmvGDIPPicture>();
        picture->LoadFromStream(stream); // a failure frees the new picture and passes on
        FPicture->SetGraphic(std::move(picture));
        return true;
    }
    if (SameText(AName, QStringLiteral("Background")) || SameText(AName, QStringLiteral("PictureFormat"))) {
        AReader.readIdent();
        return true;
    }
    return false;
}

TmvAlphaImageCollectionItems::TmvAlphaImageCollectionItems(QObject *AOwner) : FOwner(AOwner)
{
    // The index is sorted for lookup and ignores case. When a name comes a second time, the
    // earlier entry stays.
    FNameIndex.setSorted(true);
    FNameIndex.setCaseSensitive(false);
    FNameIndex.setDuplicates(TDuplicates::dupIgnore);
}

TmvAlphaImageCollectionItems::~TmvAlphaImageCollectionItems()
{
    // The items take their names out of the index while it still exists.
    clear();
}

TmvAlphaImageCollectionItem *TmvAlphaImageCollectionItems::Items(int Index) const
{
    return Index >= 0 && Index < count() ? item(Index) : nullptr;
}

void TmvAlphaImageCollectionItems::SetItems(int Index, const TmvAlphaImageCollectionItem &Value)
{
    if (Index >= 0 && Index < count())
        item(Index)->assign(Value);
}

TPicture *TmvAlphaImageCollectionItems::ImageByName(const QString &AName) const
{
    // Expects one single name: the index holds the parts of a name list, so a search for "a;b"
    // finds nothing even if an item carries both.
    const int i = FNameIndex.indexOf(AName);
    return i < 0 ? nullptr : static_cast<TmvAlphaImageCollectionItem *>(FNameIndex.object(i).get())->Picture();
}

int TmvAlphaImageCollectionItems::IndexByName(const QString &AName) const
{
    const int i = FNameIndex.indexOf(AName);
    // The position in the sorted name list says nothing about the item's place, so the item itself
    // is asked for its index. That stays right when items are inserted or removed.
    return i < 0 ? -1 : static_cast<TmvAlphaImageCollectionItem *>(FNameIndex.object(i).get())->index();
}

TmvAlphaImageCollection::TmvAlphaImageCollection(QObject *AOwner)
    : Component(AOwner), FItems(std::make_unique<TmvAlphaImageCollectionItems>(this))
{
}

TmvAlphaImageCollection::~TmvAlphaImageCollection() = default;

void TmvAlphaImageCollection::SetItems(const TmvAlphaImageCollectionItems &Value)
{
    if (&Value != FItems.get())
        FItems->assign(Value);
}

void TmvAlphaImageCollection::writeProperties(ComponentWriter &writer) const
{
    Component::writeProperties(writer);
    writer.writePropName(QStringLiteral("Items"));
    writer.writeValueType(TValueType::vaCollection);
    // Each item is its own list of properties with a begin and an end mark, and one more end mark
    // after the loop closes the collection. readProperty expects the same nesting.
    for (int i = 0; i < FItems->count(); ++i) {
        writer.writeListBegin();
        FItems->item(i)->WriteProperties(writer);
        writer.writeListEnd();
    }
    writer.writeListEnd();
}

bool TmvAlphaImageCollection::readProperty(const QString &name, ComponentReader &reader)
{
    if (!SameText(name, QStringLiteral("Items")))
        return Component::readProperty(name, reader);
    if (reader.readValueType() != TValueType::vaCollection)
        ComponentReader::raiseInvalid(QStringLiteral("Items ist keine Collection"));
    // Stored items replace the present ones and are not added to them.
    FItems->clear();
    while (!reader.endOfList()) {
        const TValueType next = reader.nextValue();
        if (next == TValueType::vaInt8 || next == TValueType::vaInt16 || next == TValueType::vaInt32)
            reader.readInteger(); // the item's stored order
        reader.readListBegin();
        // The item first gets its default name, which a stored "Name" then replaces in the index
        // as well.
        TmvAlphaImageCollectionItem *item = FItems->Add();
        while (!reader.endOfList()) {
            const QString property = reader.readStr();
            if (!item->ReadProperty(property, reader))
                ComponentReader::raiseInvalid(QStringLiteral("Eigenschaft %1 unbekannt").arg(property));
        }
        reader.readListEnd();
    }
    reader.readListEnd();
    return true;
}

// ---- Data image list ---------------------------------------------------------------------------------------

TmvDataImageList::TmvDataImageList(QObject *AOwner)
    : TImageList(16, 16, AOwner), FImageNames(std::make_unique<StringList>())
{
    FImageNames->setSorted(true);
    FImageNames->setCaseSensitive(false);
    FImageNames->setDuplicates(TDuplicates::dupIgnore);
}

TmvDataImageList::~TmvDataImageList() = default;

void TmvDataImageList::SetSize(int AWidth, int AHeight)
{
    // An unchanged size returns early and keeps images and names. On a real change the names must
    // go too, since their indexes would point to images that no longer exist.
    if (AWidth == Width() && AHeight == Height())
        return;
    FImageNames->clear();
    TImageList::SetSize(AWidth, AHeight);
}

QPixmap TmvDataImageList::Pixmap(int AIndex) const
{
    const QImage image = GetImage(AIndex);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

int TmvDataImageList::AddImage(const QImage &AImage)
{
    if (AImage.isNull())
        return -1;
    // Width and height are scaled separately, so a picture with other proportions is distorted to
    // fill the list's size.
    return Add(ResampleBicubic(AImage, Width(), Height()));
}

void TmvDataImageList::BeginUpdate()
{
    FImageNames->beginUpdate();
    ++FUpdateCount;
}

void TmvDataImageList::EndUpdate()
{
    // An EndUpdate without a BeginUpdate is ignored, which keeps the name list's own update calls
    // in pairs.
    if (FUpdateCount == 0)
        return;
    --FUpdateCount;
    FImageNames->endUpdate();
}

void TmvDataImageList::recordNames(const QString &AName, int AIndex)
{
    // Every part gets its own copy of the index: "a;b" with index 3 makes two entries that both
    // hold 3. A part already in the list keeps the index it had.
    forEachNamePart(AName, [&](const QString &part) { FImageNames->addObject(part, std::make_shared<int>(AIndex)); });
}

int TmvDataImageList::RegisterAlphaImage(const QString &AName, TGraphic *APicture, bool AFreePicture)
{
    // The picture is the caller's to give away, whatever happens below.
    struct FreeGuard {
        TGraphic *picture;
        bool free;
        ~FreeGuard()
        {
            if (free)
                delete picture;
        }
    } guard{APicture, AFreePicture};

    // A known name wins over the picture: the stored image is not replaced, even if the new
    // picture looks different.
    const int known = IndexOfName(AName);
    if (known >= 0)
        return known;
    TmvGDIPPicture *image = nullptr;
    bool temporary = false;
    if (!GraphicToGPImage(APicture, image, temporary))
        return -1;
    // Deletes a converted copy only. When the conversion returned APicture itself, the guard above
    // alone decides whether it is deleted.
    std::unique_ptr<TmvGDIPPicture> owner(temporary ? image : nullptr);
    if (image->Empty())
        return -1;
    // Scaled as a copy: the caller's picture stays as it is.
    QImage pixels = image->Image();
    if (pixels.width() != Width() || pixels.height() != Height()) {
        // Both sides use the width's factor: for a 16 x 16 list, a 64 x 32 picture has factor 0.25
        // and becomes 16 x 8, which AddImage then stretches to 16 x 16. The lower limit of 1
        // matters for flat pictures: 100 x 1 would otherwise round to a height of 0 and give a
        // null image.
        const double factor = double(Width()) / double(pixels.width());
        pixels = ResampleBicubic(pixels, std::max(1, int(std::lround(pixels.width() * factor))),
                                 std::max(1, int(std::lround(pixels.height() * factor))));
    }
    // The names are recorded before the image is added, so this relies on a new image going to the
    // end of the list, at the present count.
    const int result = Count();
    recordNames(AName, result);
    AddImage(pixels);
    return result;
}

int TmvDataImageList::RegisterImageListImage(const QString &AName, TImageList *AOtherList, int AIndex)
{
    const int known = IndexOfName(AName);
    if (known >= 0)
        return known;
    // The index is checked against the other list; its image is then resampled from that list's
    // size to this one's.
    if (!AOtherList || AIndex < 0 || AIndex >= AOtherList->Count())
        return -1;
    const int result = AddImage(AOtherList->GetImage(AIndex));
    recordNames(AName, result);
    return result;
}

int TmvDataImageList::IndexOfName(const QString &AName) const
{
    const int i = FImageNames->indexOf(AName);
    return i < 0 ? -1 : *FImageNames->objectAs<int>(i);
}

QString TmvDataImageList::NameOfIndex(int AIndex) const
{
    // Searches the entries one by one in alphabetical order, so an image registered as "b;a" is
    // reported as "a".
    for (int i = 0; i < FImageNames->count(); ++i) {
        if (*FImageNames->objectAs<int>(i) == AIndex)
            return FImageNames->strings(i);
    }
    return QString();
}

// ---- Shared button pictures --------------------------------------------------------------------------------

TmvGDIPPicture *Btn2010Disabled = nullptr;
TmvGDIPPicture *Btn2010Normal = nullptr;
TmvGDIPPicture *Btn2010Highlighted = nullptr;
TmvGDIPPicture *Btn2010Selected = nullptr;
TmvGDIPPicture *Btn2010IndicatorRight = nullptr;
TmvGDIPPicture *Btn2010IndicatorBottom = nullptr;
TmvGDIPPicture *Btn2010DefaultBorder = nullptr;
TmvGDIPPicture *Btn2010Transparent = nullptr;
TmvGDIPPicture *Btn2010TransparentGlow = nullptr;

namespace {

// Holds the address of the global pointer, not its value, so that the start and finish loops can
// set the global itself.
struct ButtonPicture {
    TmvGDIPPicture **picture;
    const char *resource;
};

// Ties each shared picture to its resource name, and both functions below walk this table. A new
// shared picture needs a row here, or it stays null.
const ButtonPicture kButtonPictures[] = {
    {&Btn2010Disabled, "BTN2010_DISABLED"},
    {&Btn2010Normal, "BTN2010_NORMAL"},
    {&Btn2010Highlighted, "BTN2010_HIGHLIGHTED"},
    {&Btn2010Selected, "BTN2010_SELECTED"},
    {&Btn2010IndicatorRight, "BTN2010_INDICATOR_RIGHT"},
    {&Btn2010IndicatorBottom, "BTN2010_INDICATOR_BOTTOM"},
    {&Btn2010DefaultBorder, "BTN2010_DEFAULT_BORDER"},
    {&Btn2010Transparent, "BTN2010_TRANSPARENT"},
    {&Btn2010TransparentGlow, "BTN2010_TRANSPARENT_GLOW"},
};

} // namespace

// Old pictures are deleted first, so a second call loads them anew without a leak, but pointers
// copied from the globals before it become invalid. A missing resource leaves an empty picture and
// not a null pointer.
void startAlphaImgLst()
{
    for (const ButtonPicture &entry : kButtonPictures) {
        delete *entry.picture;
        *entry.picture = new TmvGDIPPicture();
        (*entry.picture)->LoadFromResourceName(QLatin1String(entry.resource));
    }
}

// Each global is set to null after its delete, so calling this twice does nothing more, and a
// later start works again.
void finishAlphaImgLst()
{
    for (const ButtonPicture &entry : kButtonPictures) {
        delete *entry.picture;
        *entry.picture = nullptr;
    }
}

} // namespace mv
