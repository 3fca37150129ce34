/*
 * Keeps one palette of entries, each a back colour and a font, in which an entry's position is its
 * colour role. startColorSystem builds the palette and fills in the defaults; AppColorPalette
 * gives access to it until finishColorSystem frees it. GetColor grows the palette on demand, and
 * SetColor builds on GetColor. Palette and entries can also be streamed: the palette passes its
 * entries as children in order, and each entry writes and reads its own properties under names
 * that both directions must spell alike.
 */
#include "forms/mvuColorSystem.h"

#include "forms/mvuGDIUtils.h"

namespace mv {

namespace {

TAppColorPalette *g_palette = nullptr;

// These must match the values a new entry starts with, including the initialiser of FBackColor in
// the class. A back colour equal to its default is left out of the stream, and the reader then
// relies on the new entry already having it.
constexpr TColor EntryDefaultBackColor = clBtnFace;
constexpr TColor EntryDefaultForeColor = clBtnText;

// Font styles in their stream names.
const struct {
    TFontStyle style;
    const char *name;
} fontStyleNames[] = {
    {fsBold, "fsBold"}, {fsItalic, "fsItalic"}, {fsUnderline, "fsUnderline"}, {fsStrikeOut, "fsStrikeOut"}};

} // namespace

// ---- TColorPaletteEntry --------------------------------------------------------------------------------

TColorPaletteEntry::TColorPaletteEntry(QObject *AOwner) : Component(AOwner)
{
    FFont.SetColor(EntryDefaultForeColor);
}

TColorPaletteEntry::~TColorPaletteEntry() = default;

void TColorPaletteEntry::Assign(const QObject *Source)
{
    const auto *entry = qobject_cast<const TColorPaletteEntry *>(Source);
    if (!entry)
        return;
    FBackColor = entry->FBackColor;
    FFont.Assign(entry->FFont);
}

void TColorPaletteEntry::AssignToFont(TFont &Dest) const
{
    // Height and charset are not compared: a Dest that differs only there keeps its own, while a
    // difference in name, style or colour brings over the whole font.
    if (Dest.Name() != FFont.Name() || Dest.Style() != FFont.Style() || Dest.Color() != FFont.Color())
        Dest.Assign(FFont);
}

void TColorPaletteEntry::writeProperties(ComponentWriter &writer) const
{
    Component::writeProperties(writer);
    if (FBackColor != EntryDefaultBackColor)
        writer.writeIntegerProperty(QStringLiteral("BackColor"), FBackColor);
    if (FFont.Color() != EntryDefaultForeColor)
        writer.writeIntegerProperty(QStringLiteral("ForeColor"), FFont.Color());
    // The font parts are written without a test for defaults, so Font.Color also goes out when
    // ForeColor was skipped.
    writer.writeIntegerProperty(QStringLiteral("Font.Charset"), FFont.Charset());
    writer.writeIntegerProperty(QStringLiteral("Font.Color"), FFont.Color());
    writer.writeIntegerProperty(QStringLiteral("Font.Height"), FFont.Height());
    writer.writeStringProperty(QStringLiteral("Font.Name"), FFont.Name());
    writer.writePropName(QStringLiteral("Font.Style"));
    writer.writeValueType(TValueType::vaSet);
    for (const auto &style : fontStyleNames) {
        if (FFont.Style() & style.style)
            writer.writeStr(QString::fromLatin1(style.name));
    }
    // The empty string ends the set. Bold and underline give fsBold, fsUnderline, then the empty
    // string; without it the reader would take what follows for another style.
    writer.writeStr(QString());
}

bool TColorPaletteEntry::readProperty(const QString &name, ComponentReader &reader)
{
    if (name.compare(QLatin1String("BackColor"), Qt::CaseInsensitive) == 0) {
        FBackColor = reader.readInt32();
    } else if (name.compare(QLatin1String("ForeColor"), Qt::CaseInsensitive) == 0 ||
               name.compare(QLatin1String("Font.Color"), Qt::CaseInsensitive) == 0) {
        FFont.SetColor(reader.readInt32());
    } else if (name.compare(QLatin1String("Font.Charset"), Qt::CaseInsensitive) == 0) {
        FFont.SetCharset(reader.readInt32());
    } else if (name.compare(QLatin1String("Font.Height"), Qt::CaseInsensitive) == 0) {
        FFont.SetHeight(reader.readInt32());
    } else if (name.compare(QLatin1String("Font.Name"), Qt::CaseInsensitive) == 0) {
        FFont.SetName(reader.readString());
    } else if (name.compare(QLatin1String("Font.Style"), Qt::CaseInsensitive) == 0) {
        if (reader.readValueType() != TValueType::vaSet)
            ComponentReader::raiseInvalid(QStringLiteral("Font.Style erwartet eine Menge"));
        TFontStyles styles = 0;
        for (;;) {
            const QString ident = reader.readStr();
            if (ident.isEmpty())
                break;
            for (const auto &style : fontStyleNames) {
                if (ident.compare(QLatin1String(style.name), Qt::CaseInsensitive) == 0)
                    styles |= style.style;
            }
        }
        FFont.SetStyle(styles);
    } else {
        return Component::readProperty(name, reader);
    }
    return true;
}

// ---- TAppColorPalette ----------------------------------------------------------------------------------

TAppColorPalette::TAppColorPalette(QObject *AOwner) : Component(AOwner) {}

TAppColorPalette::~TAppColorPalette() = default;

TColorPaletteEntry *TAppColorPalette::GetColor(TApplicationColor AIndex)
{
    const int index = int(AIndex);
    if (index < 0)
        return nullptr;
    // Grows the palette until the index exists: on an empty palette acDisabled, index 13, creates
    // 14 entries. Pointers handed out earlier stay valid, since a growing vector moves only the
    // unique_ptrs.
    while (Count() <= index)
        AddColor();
    return FEntries[size_t(index)].get();
}

void TAppColorPalette::SetColor(TApplicationColor AIndex, const TColorPaletteEntry *AColor)
{
    if (TColorPaletteEntry *entry = GetColor(AIndex))
        entry->Assign(AColor);
}

TColorPaletteEntry *TAppColorPalette::AddColor()
{
    // No QObject owner is given, because the unique_ptr in FEntries is the sole owner and a second
    // one would delete the entry twice.
    FEntries.push_back(std::make_unique<TColorPaletteEntry>(nullptr));
    return FEntries.back().get();
}

std::vector<const Component *> TAppColorPalette::streamedChildren() const
{
    std::vector<const Component *> children;
    for (const auto &entry : FEntries)
        children.push_back(entry.get());
    return children;
}

// Appends in stream order, so the position in the stream decides the role, and entries already
// present keep theirs.
void TAppColorPalette::readChild(std::unique_ptr<Component> child)
{
    auto *entry = qobject_cast<TColorPaletteEntry *>(child.get());
    if (!entry)
        ComponentReader::raiseInvalid(QStringLiteral("TAppColorPalette erwartet Farbeinträge"));
    // Released only after the type check, so a child of the wrong class is still freed by its
    // unique_ptr when the error is raised.
    child.release();
    FEntries.emplace_back(entry);
}

const ComponentClassFactory &TAppColorPalette::StreamClasses()
{
    static const ComponentClassFactory factory = [] {
        ComponentClassFactory classes;
        classes.registerClass<TAppColorPalette>();
        classes.registerClass<TColorPaletteEntry>();
        return classes;
    }();
    return factory;
}

// ---- Module ----------------------------------------------------------------------------------------------

TColor PublishMarkColor = clRed;

TAppColorPalette *AppColorPalette()
{
    return g_palette;
}

TColor IfThenColor(bool Condition, TColor A, TColor B)
{
    return Condition ? A : B;
}

void startColorSystem()
{
    // A repeated start builds a new palette, so pointers taken from the old one become invalid.
    delete g_palette;
    g_palette = new TAppColorPalette(nullptr);

    const struct {
        TApplicationColor role;
        TColor back;
    } defaults[] = {
        {acBackground, 0x808000}, {acWindow, clBtnFace},  {acDialog, clBtnFace},  {acLabel, clBtnFace},
        {acInput, clWindow},      {acOffline, 0xE0E0E0},  {acOnline, clWindow},   {acSearch, 0xFFFFE0},
        {acQSearch, 0xE0FFFF},    {acError, 0xE0E0FF},    {acTreeView, clWindow}, {acListView, clWindow},
        {acReadOnly, 0xFCF0EF},   {acDisabled, 0xE0E0E0},
    };
    // At 96 pixels per inch 8 pt is 8 * 96 / 72 = 10.67, rounded to 11 pixels; the minus sign asks
    // for the character height instead of the cell height.
    const int height = ScaleToScreenPPI(-11);
    for (const auto &entry : defaults) {
        TColorPaletteEntry *color = g_palette->GetColor(entry.role);
        color->SetBackColor(entry.back);
        if (entry.role == acBackground)
            continue; // keeps the entry's default font
        TFont &font = color->Font();
        font.SetPixelsPerInch(ScreenPixelsPerInch());
        font.SetName(QStringLiteral("Tahoma"));
        font.SetHeight(height);
        font.SetColor(clWindowText);
    }
    PublishMarkColor = clRed;
}

void finishColorSystem()
{
    delete g_palette;
    g_palette = nullptr;
}

} // namespace mv
