#pragma once
// The data-object system of the form framework. This unit holds:
// - the named image registry: every picture a tree node, a search hit or a page shows is registered once
//   under one or more names and gets one index that is valid in the 16-pixel and in the 32-pixel list;
// - the drag cursors 1 to 4;
// (the data-object node, the collection and text nodes, the selection store and the data-object registry
// follow in their own sections below).
//
// User-interface thread only; nothing here is locked.
#include "forms/mvcAlphaImgLst.h"
#include "platform/rtl/StringList.h"

#include <QCursor>
#include <QString>

namespace mv {

// ==== Named image registry ===================================================================================

// Both lists are made by the start-up, without owner, 32-bit colour depth, no background colour; their sides
// are 16 and 32 pixels scaled to the screen (n x pixels per inch / 96, rounded). Null before start-up.
extern TmvDataImageList *DataImageList16;
extern TmvDataImageList *DataImageList32;
// Image name (ignoring case) -> image index (the object of each entry).
extern StringList *DataImageNames;

// The indexes of five of the built-in images.
extern int ImageIndexFolderClosed;
extern int ImageIndexFolderOpen;
extern int ImageIndexWorld;
extern int ImageIndexOverlayLink;
extern int ImageIndexOverlayRecycle;

// Registers one picture under a name and returns its index; -1 for null. A square picture goes into the
// 32-pixel list as it is and as a 16 x 16 copy into the 16-pixel list; a picture twice as wide as high is a
// strip (see SplitImageStrip). Any other shape raises Exception "Das interne Bild %s weist falsche
// Abmessungen auf!" and records nothing; EAssertionFailed "Die interne Bildbibliothek ist nicht mehr
// synchron!" when the lists hand out different indexes.
int RegisterAlphaImage(const QString &AName, TGraphic *APicture);
// Every item that holds a picture, under each ";"-part of its name: 32 x 32 and 64 x 32 as above, other
// square pictures in both lists as they are (each list scales them), any other shape raises the
// dimension exception naming the item's whole name.
void RegisterAlphaImageCollection(TmvAlphaImageCollectionItems *AItems);
// The small bitmap into the 16-pixel list, the large one into the 32-pixel list, both under the name. When
// the lists disagree the message "Die Bilder konnten nicht zusammengeführt werden !!!" is shown and the
// result is -1.
int RegisterImagePair(const QString &AName, TBitmap *ASmall, TBitmap *ALarge);
// A 64 x 32 bitmap strip: -1 for null; a name already recorded gives its index; otherwise the 32 x 32 part
// and the 16 x 16 part (from x = 33) are registered as a pair under the upper-case name.
int RegisterBitmapStrip(const QString &AName, TBitmap *ABitmap);
// The built-in bitmap named by the upper-case name (an empty 64 x 32 bitmap when there is none) as a strip.
int RegisterResourceBitmap(const QString &AName);
// The built-in PNG resource registered with RegisterAlphaImage.
int RegisterResourcePicture(const QString &AName, const QString &AResourceName);
// -1 for an empty name; the recorded index of a known name; an unknown name is recorded with 0 and gives 0
// (a later SetDataImageIndex for it replaces the 0).
int DataImageIndexOf(const QString &AName);
// Records or replaces the index of a name.
void SetDataImageIndex(const QString &AName, int AIndex);
// Of both lists (their name lists and images).
void BeginDataImageUpdate();
void EndDataImageUpdate();

// ==== Drag cursors ===========================================================================================

// The screen cursors the start-up installs: 1 DragCopy, 2 DragMove, 3 DragLink, 4 DragDelete.
enum { crDragCopy = 1, crDragMove = 2, crDragLink = 3, crDragDelete = 4 };
// The installed screen cursor of that number; the arrow for any other number.
QCursor ScreenCursorOf(int ACursor);

// ==== Module =================================================================================================

// Nested start-ups and ends count; only the first start and the last end work.
void startDDSystem();
void finishDDSystem();

} // namespace mv
