#pragma once
// Picture helpers:
// - TFileFormatsList: the picture file formats (extension, description, picture class) from which the
//   filters of file dialogs are built; one list for the whole program (GetFileFormats);
// - ResampleBitmap and ScaleBitmap: a picture resampled to another size (the panels scale their images to
//   the screen with the fast linear filter);
// - two registries of picture classes, by number and by name, that live from start-up to the end; nothing
//   in the program registers into them.
// User-interface thread only.
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace mv {

class TGraphic;

// A picture class: a class of the platform's graphic base, known by its name and its base class.
struct TGraphicClassInfo {
    const char *Name;
    const TGraphicClassInfo *Parent;

    QString ClassName() const { return QString::fromLatin1(Name); }
    // True for this class and for every class derived from AClass.
    bool InheritsFrom(const TGraphicClassInfo *AClass) const;
};
using TGraphicClass = const TGraphicClassInfo *;

// The platform's graphic classes.
inline constexpr TGraphicClassInfo GraphicClassInfo{"TGraphic", nullptr};
inline constexpr TGraphicClassInfo BitmapClassInfo{"TBitmap", &GraphicClassInfo};
inline constexpr TGraphicClassInfo MetafileClassInfo{"TMetafile", &GraphicClassInfo};
inline constexpr TGraphicClassInfo IconClassInfo{"TIcon", &GraphicClassInfo};

struct TFileFormat {
    TGraphicClass GraphicClass = nullptr;
    QString Extension; // lower case, without dot
    QString Description;
    int DescriptionResID = 0; // 0 when the description is given directly
};

class TFileFormatsList {
public:
    // "wmf" Metadateien, "emf" Erweiterte Metadateien (metafile), "ico" Symbole (icon), "bmp" Bitmaps
    // (bitmap), in this order.
    TFileFormatsList();
    ~TFileFormatsList();
    TFileFormatsList(const TFileFormatsList &) = delete;
    TFileFormatsList &operator=(const TFileFormatsList &) = delete;

    // Appends a format; the extension is stored in lower case.
    void Add(const QString &Ext, const QString &Desc, TGraphicClass AClass, int DescID = 0);
    // The class of the last format with that extension (ignoring case), or null.
    TGraphicClass FindExt(const QString &Ext) const;
    // The class of the last format whose class name is exactly AClassName, or null.
    TGraphicClass FindClassName(const QString &AClassName) const;
    // Removes every format of AClass or a class derived from it.
    void Remove(TGraphicClass AClass);
    // The dialog filter of every format of AGraphicClass or a derived class with an extension, the last
    // registered first: Descriptions "Bitmaps (*.bmp)|*.bmp|..." and Filters "*.bmp;*.ico;...". With more
    // than one format an entry "Alle (<filters>)|<filters>" leads. A format without description takes the
    // string of its resource id; this program has no string resources, so such a description stays empty.
    void BuildFilterStrings(TGraphicClass AGraphicClass, QString &Descriptions, QString &Filters);

    int Count() const { return int(FItems.size()); }
    const TFileFormat &Items(int AIndex) const { return FItems.at(size_t(AIndex)); }

private:
    std::vector<TFileFormat> FItems;
};

// The program's list, created on first use (by the start-up at the latest) and freed at the end.
TFileFormatsList *GetFileFormats();

// Resampling filters.
enum TResampleFilter { rfNone, rfFastLinear, rfBicubic };

// Resamples the picture to AWidth x AHeight keeping its aspect ratio: a width of 0 follows from the height,
// a height of 0 from the width, and with both given the picture fits inside the box; computed sides are
// truncated. A bitmap keeps its pixel format (what was transparent becomes white without alpha); other
// pictures take the result as it is. Nothing for null or an empty picture, and nothing when a side would
// come out below 1 pixel.
void ResampleBitmap(TGraphic *ABitmap, int AWidth, int AHeight, TResampleFilter AFilter);
// ResampleBitmap to MulDiv(width, ANumerator, ADenominator) x MulDiv(height, ANumerator, ADenominator).
void ScaleBitmap(TGraphic *ABitmap, int ANumerator, int ADenominator, TResampleFilter AFilter);

// The registries of picture classes by number and by name; null outside the module's life.
std::map<int, TGraphicClass> *PictureClassesByNumber();
std::map<QString, TGraphicClass> *PictureClassesByName();

void startPictureHelper();
void finishPictureHelper();

} // namespace mv
