/*
 * Holds the program's table of picture formats, resizes pictures and owns two registries of
 * picture classes. Formats are appended, while lookups and filter strings walk the table from its
 * end, so a later entry wins over an earlier one with the same extension. ScaleBitmap only
 * computes a target size and passes it to ResampleBitmap, which fits it to the aspect ratio and
 * replaces the picture's image. startPictureHelper creates the table and the registries, and
 * finishPictureHelper frees them, after which pointers obtained earlier are invalid.
 */
#include "forms/mvuPictureHelper.h"

#include "forms/mvcAlphaImgLst.h"
#include "platform/Graphics.h"
#include "platform/rtl/SysUtils.h"

#include <QImage>
#include <QPainter>

#include <limits>

namespace mv {

namespace {

std::unique_ptr<TFileFormatsList> g_fileFormats;
std::unique_ptr<std::map<int, TGraphicClass>> g_classesByNumber;
std::unique_ptr<std::map<QString, TGraphicClass>> g_classesByName;

// The string of a resource id: the program carries no string table.
QString loadResourceString(int)
{
    return QString();
}

QImage resampled(const QImage &ASource, int AWidth, int AHeight, TResampleFilter AFilter)
{
    switch (AFilter) {
    case rfBicubic:
        return ResampleBicubic(ASource, AWidth, AHeight);
    case rfFastLinear:
        return ASource.scaled(AWidth, AHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    case rfNone:
        // Leaves the switch for the unsmoothed scaling below, which picks existing pixels and
        // mixes no new colours.
        break;
    }
    return ASource.scaled(AWidth, AHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

bool TGraphicClassInfo::InheritsFrom(const TGraphicClassInfo *AClass) const
{
    // Classes are compared by the address of their info object, not by name. A null AClass gives
    // false, because the loop ends before null is compared.
    for (const TGraphicClassInfo *current = this; current; current = current->Parent) {
        if (current == AClass)
            return true;
    }
    return false;
}

// ---- TFileFormatsList -------------------------------------------------------------------------------------

TFileFormatsList::TFileFormatsList()
{
    Add(QStringLiteral("wmf"), QStringLiteral("Metadateien"), &MetafileClassInfo);
    Add(QStringLiteral("emf"), QStringLiteral("Erweiterte Metadateien"), &MetafileClassInfo);
    Add(QStringLiteral("ico"), QStringLiteral("Symbole"), &IconClassInfo);
    Add(QStringLiteral("bmp"), QStringLiteral("Bitmaps"), &BitmapClassInfo);
}

TFileFormatsList::~TFileFormatsList() = default;

void TFileFormatsList::Add(const QString &Ext, const QString &Desc, TGraphicClass AClass, int DescID)
{
    TFileFormat format;
    format.GraphicClass = AClass;
    format.Extension = Ext.toLower();
    format.Description = Desc;
    format.DescriptionResID = DescID;
    FItems.push_back(format);
}

TGraphicClass TFileFormatsList::FindExt(const QString &Ext) const
{
    const QString ext = Ext.toLower();
    // Searching from the end lets an added "bmp" entry override the built-in one without removing
    // it.
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
        if (it->Extension == ext)
            return it->GraphicClass;
    }
    return nullptr;
}

TGraphicClass TFileFormatsList::FindClassName(const QString &AClassName) const
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
        if (it->GraphicClass && it->GraphicClass->ClassName() == AClassName)
            return it->GraphicClass;
    }
    return nullptr;
}

void TFileFormatsList::Remove(TGraphicClass AClass)
{
    // Entries without a class are kept. Removing GraphicClassInfo drops all four built-in formats,
    // since their classes derive from it.
    std::erase_if(FItems, [AClass](const TFileFormat &format) {
        return format.GraphicClass && format.GraphicClass->InheritsFrom(AClass);
    });
}

void TFileFormatsList::BuildFilterStrings(TGraphicClass AGraphicClass, QString &Descriptions,
                                          QString &Filters)
{
    Descriptions.clear();
    Filters.clear();
    int used = 0;
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
        TFileFormat &format = *it;
        if (!format.GraphicClass || !format.GraphicClass->InheritsFrom(AGraphicClass) ||
            format.Extension.isEmpty())
            continue;
        // Separators go in front of the second and later entries, so neither string starts with
        // one.
        if (used > 0) {
            Descriptions += QLatin1Char('|');
            Filters += QLatin1Char(';');
        }
        if (format.Description.isEmpty() && format.DescriptionResID != 0)
            format.Description = loadResourceString(format.DescriptionResID);
        // The index in %2:s uses the extension a second time: "Bitmaps" and "bmp" as the first
        // entry give "Bitmaps (*.bmp)|*.bmp".
        Descriptions = Format(QStringLiteral("%s%s (*.%s)|*.%2:s"),
                              {Descriptions, format.Description, format.Extension});
        Filters = Format(QStringLiteral("%s*.%s"), {Filters, format.Extension});
        ++used;
    }
    // After %1:s repeats the filters, the last %s goes on with the argument behind it, the
    // descriptions. For bmp and ico the result starts with "Alle (*.bmp;*.ico)|*.bmp;*.ico|".
    if (used > 1)
        Descriptions =
            Format(QStringLiteral("%s (%s)|%1:s|%s"), {QStringLiteral("Alle"), Filters, Descriptions});
}

TFileFormatsList *GetFileFormats()
{
    if (!g_fileFormats)
        g_fileFormats = std::make_unique<TFileFormatsList>();
    return g_fileFormats.get();
}

// ---- Resampling -------------------------------------------------------------------------------------------

void ResampleBitmap(TGraphic *ABitmap, int AWidth, int AHeight, TResampleFilter AFilter)
{
    if (!ABitmap || ABitmap->Empty())
        return;
    // 64-bit values keep the products of two sides below from overflowing an int.
    const int64_t width = ABitmap->Width();
    const int64_t height = ABitmap->Height();
    int64_t w = AWidth;
    int64_t h = AHeight;
    // A 400 x 200 picture with width 0 and height 50 gets the width 50 * 400 / 200 = 100. When
    // both sides are 0 no branch applies, and the size check further down returns.
    if (w == 0 && h >= 1) {
        w = h * width / height;
    } else if (w >= 1 && h == 0) {
        h = w * height / width;
    } else if (w >= 1 && h >= 1) {
        if (w > h * width / height)
            w = h * width / height;
        // Works with the width that may just have been reduced. For a 400 x 200 picture in a 100 x
        // 100 box the width stays 100 and the height drops to 100 * 200 / 400 = 50.
        if (h > w * height / width)
            h = w * height / width;
    }
    // A picture of no pixels would be lost, not resampled.
    if (w < 1 || h < 1 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
        return;

    // With premultiplied alpha, smoothing does not mix the hidden colours of fully transparent
    // pixels into the visible edges.
    const QImage source = ABitmap->Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage result = resampled(source, int(w), int(h), AFilter);
    if (auto *bitmap = dynamic_cast<TBitmap *>(ABitmap)) {
        // The bitmap takes the new size; the result is drawn onto it.
        bitmap->SetSize(int(w), int(h));
        QImage target = bitmap->Image();
        {
            // The inner block ends the painter before target is handed back to the bitmap.
            QPainter painter(&target);
            painter.drawImage(0, 0, result);
        }
        bitmap->SetImage(target);
    } else {
        ABitmap->SetImage(result);
    }
}

void ScaleBitmap(TGraphic *ABitmap, int ANumerator, int ADenominator, TResampleFilter AFilter)
{
    if (!ABitmap)
        return;
    // Both sides are computed from the old size before the picture changes: 16 x 16 scaled by 120
    // / 96 becomes 20 x 20.
    ResampleBitmap(ABitmap, MulDiv(ABitmap->Width(), ANumerator, ADenominator),
                   MulDiv(ABitmap->Height(), ANumerator, ADenominator), AFilter);
}

// ---- Picture class registries -----------------------------------------------------------------------------

std::map<int, TGraphicClass> *PictureClassesByNumber()
{
    return g_classesByNumber.get();
}

std::map<QString, TGraphicClass> *PictureClassesByName()
{
    return g_classesByName.get();
}

void startPictureHelper()
{
    GetFileFormats();
    // Starting again replaces both registries with empty ones, while an existing format table is
    // kept.
    g_classesByNumber = std::make_unique<std::map<int, TGraphicClass>>();
    g_classesByName = std::make_unique<std::map<QString, TGraphicClass>>();
}

void finishPictureHelper()
{
    g_classesByName.reset();
    g_classesByNumber.reset();
    // A later call of GetFileFormats would build a new table with just the built-in formats.
    g_fileFormats.reset();
}

} // namespace mv
