#pragma once
// The skin engine in its smallest form: look-and-feel painters registered by skin name, each with
// optional skin data, a set of elements by group and name. An element has a colour, a text colour
// (either may be clDefault) and, optionally, a routine that draws it in its normal state.
// User-interface thread only.
#include "platform/Graphics.h"

#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QPainter;

namespace mv {

struct TdxSkinElement {
    TColor Color = clDefault;
    TColor TextColor = clDefault;
    std::function<void(QPainter &ACanvas, const QRect &ARect)> Draw;
};

class TdxSkinData {
public:
    // Adds or replaces an element.
    void SetElement(const QString &AGroup, const QString &AName, const TdxSkinElement &AElement);
    // The element, or null; names ignore case.
    const TdxSkinElement *Element(const QString &AGroup, const QString &AName) const;

private:
    std::map<QString, TdxSkinElement> FElements; // "group/name" in lower case
};

struct TdxLookAndFeelPainter {
    QString Name;
    std::shared_ptr<TdxSkinData> SkinData; // null: a painter without skin data
};

// Registers (or replaces) the painter under its name; names ignore case.
void RegisterLookAndFeelPainter(const TdxLookAndFeelPainter &APainter);
void UnregisterLookAndFeelPainter(const QString &AName);
// The painter of that skin name, or null.
const TdxLookAndFeelPainter *FindLookAndFeelPainter(const QString &AName);

} // namespace mv
