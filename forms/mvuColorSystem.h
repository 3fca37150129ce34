#pragma once
// The application's colour palette: one entry (back colour and font) per colour role, created with fixed
// defaults at start-up and read by the base form (window font) and the data-entry controls (colours per
// state). Also IfThenColor and the colour that marks published values.
#include "platform/ComponentStream.h"
#include "platform/Graphics.h"

#include <memory>
#include <vector>

namespace mv {

enum TApplicationColor {
    acBackground,
    acWindow,
    acDialog,
    acLabel,
    acInput,
    acOffline,
    acOnline,
    acSearch,
    acQSearch,
    acError,
    acTreeView,
    acListView,
    acReadOnly,
    acDisabled
};

class TColorPaletteEntry : public Component {
    Q_OBJECT

public:
    // BackColor clBtnFace; the default font with the colour clBtnText.
    explicit TColorPaletteEntry(QObject *AOwner = nullptr);
    ~TColorPaletteEntry() override;

    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor Value) { FBackColor = Value; }
    // The font's colour.
    TColor ForeColor() const { return FFont.Color(); }
    void SetForeColor(TColor Value) { FFont.SetColor(Value); }
    const TFont &Font() const { return FFont; }
    TFont &Font() { return FFont; }
    // Copies the font.
    void SetFont(const TFont &Value) { FFont.Assign(Value); }

    // Copies back colour and font of another entry; other sources are ignored.
    void Assign(const QObject *Source);
    // Assigns the entry's font to Dest only when name, style or colour differ.
    void AssignToFont(TFont &Dest) const;

    // Streaming: BackColor, ForeColor and the font, each when it differs from its default.
    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    TColor FBackColor = clBtnFace;
    TFont FFont;
};

class TAppColorPalette : public Component {
    Q_OBJECT

public:
    explicit TAppColorPalette(QObject *AOwner = nullptr);
    ~TAppColorPalette() override;

    int Count() const { return int(FEntries.size()); }
    // The entry of the role; missing entries up to it are created first (defaults, owned here).
    TColorPaletteEntry *GetColor(TApplicationColor AIndex);
    // Creates missing entries up to the role, then gives it AColor's back colour and font.
    void SetColor(TApplicationColor AIndex, const TColorPaletteEntry *AColor);
    // Appends a new entry and returns it.
    TColorPaletteEntry *AddColor();

    // Streaming: the entries as child components.
    std::vector<const Component *> streamedChildren() const override;
    void readChild(std::unique_ptr<Component> child) override;
    // The classes a palette stream holds.
    static const ComponentClassFactory &StreamClasses();

private:
    std::vector<std::unique_ptr<TColorPaletteEntry>> FEntries;
};

// The application's palette: exists from the start of this module to its end, null outside.
TAppColorPalette *AppColorPalette();

// Frame colour of published values when a control's own publish colour is clNone; clRed.
extern TColor PublishMarkColor;

// A when Condition holds, else B.
TColor IfThenColor(bool Condition, TColor A, TColor B);

// Module start: the palette with its defaults ("Tahoma" 8 pt at the screen's resolution in
// clWindowText for every role but acBackground), PublishMarkColor clRed. Module end: frees the palette.
void startColorSystem();
void finishColorSystem();

} // namespace mv
