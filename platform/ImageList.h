#pragma once
// The platform's image list: images of one size in order, addressed by index, for the pictures of
// buttons, tree nodes and help items. Images keep their alpha channel; an image of another size is
// scaled to the list's size when it is added. User-interface thread only.
#include "platform/Graphics.h"

#include <QImage>
#include <QObject>
#include <vector>

class QPainter;

namespace mv {

class TImageList : public QObject {
    Q_OBJECT

public:
    // 16 x 16.
    explicit TImageList(QObject *AOwner = nullptr);
    TImageList(int AWidth, int AHeight, QObject *AOwner = nullptr);
    ~TImageList() override;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Empties the list when the size changes.
    void SetSize(int AWidth, int AHeight);
    int Count() const { return int(FImages.size()); }

    // Adds the image; pixels where the mask (when given) is black stay, the others become transparent.
    // Returns the new index, -1 for a null image.
    int Add(const QImage &AImage, const QImage &AMask = QImage());
    // Adds the image with every pixel of AMaskColor transparent; returns the new index, -1 for a null image.
    int AddMasked(const QImage &AImage, TColor AMaskColor);
    // Replaces the image at AIndex; false out of range or for a null image.
    bool Replace(int AIndex, const QImage &AImage);
    // Removes the image at AIndex; nothing out of range.
    void Delete(int AIndex);
    void Clear();

    // The image at AIndex (32-bit ARGB in the list's size); a null image out of range.
    QImage GetImage(int AIndex) const;
    // Draws the image at AIndex at (X, Y); a disabled image is drawn in grey. Nothing out of range.
    void Draw(QPainter &ACanvas, int X, int Y, int AIndex, bool AEnabled = true) const;

signals:
    // After every change of the images.
    void changed();

private:
    QImage fitted(const QImage &AImage) const;

    int FWidth = 16;
    int FHeight = 16;
    std::vector<QImage> FImages;
};

} // namespace mv
