/*
 * Tests the colour palette that maps application roles to a background colour and a font. The
 * first tests read the shared palette returned by AppColorPalette, whose entries are already
 * filled with the application's defaults. The others build palettes of their own, where asking for
 * a role creates the entries up to it. Entries are then copied, applied to fonts, or streamed to
 * bytes and read back. The role's number serves as the index of its entry, so the order of the
 * roles matters.
 */
#include "forms/mvuColorSystem.h"

#include "platform/rtl/Stream.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;

struct PaletteDefault {
    TApplicationColor role;
    TColor back;
};

class PaletteDefaults : public ::testing::TestWithParam<PaletteDefault> {};

TEST_P(PaletteDefaults, RoleHasItsBackColourAndTheWindowFont)
{
    ASSERT_NE(AppColorPalette(), nullptr);
    // The entry belongs to the palette, so the pointer is not freed here.
    TColorPaletteEntry *entry = AppColorPalette()->GetColor(GetParam().role);
    EXPECT_EQ(entry->BackColor(), GetParam().back);
    EXPECT_EQ(entry->Font().Name(), QStringLiteral("Tahoma"));
    // 8 * 96 / 72 is 10.67, which rounds to 11. By the Windows convention a negative height means
    // the character height without internal leading.
    EXPECT_EQ(entry->Font().Height(), -11); // 8 points at 96 pixels per inch
    EXPECT_EQ(entry->Font().Size(), 8);
    if (GetParam().role == acBackground)
        EXPECT_EQ(entry->ForeColor(), clBtnText); // keeps the entry's default font
    else
        EXPECT_EQ(entry->ForeColor(), clWindowText);
}

// The 14 rows match the number of entries expected in ModuleValues; a new role needs both a row
// here and a new count there.
INSTANTIATE_TEST_SUITE_P(
    Roles, PaletteDefaults,
    ::testing::Values(PaletteDefault{acBackground, 0x808000}, PaletteDefault{acWindow, clBtnFace},
                      PaletteDefault{acDialog, clBtnFace}, PaletteDefault{acLabel, clBtnFace},
                      PaletteDefault{acInput, clWindow}, PaletteDefault{acOffline, 0xE0E0E0},
                      PaletteDefault{acOnline, clWindow}, PaletteDefault{acSearch, 0xFFFFE0},
                      PaletteDefault{acQSearch, 0xE0FFFF}, PaletteDefault{acError, 0xE0E0FF},
                      PaletteDefault{acTreeView, clWindow}, PaletteDefault{acListView, clWindow},
                      PaletteDefault{acReadOnly, 0xFCF0EF}, PaletteDefault{acDisabled, 0xE0E0E0}));

TEST(ColorPalette, ModuleValues)
{
    EXPECT_EQ(AppColorPalette()->Count(), 14);
    EXPECT_EQ(PublishMarkColor, clRed);
    EXPECT_EQ(IfThenColor(true, clRed, clBlue), clRed);
    EXPECT_EQ(IfThenColor(false, clRed, clBlue), clBlue);
}

TEST(ColorPalette, GetColorCreatesEveryMissingEntry)
{
    TAppColorPalette palette;
    EXPECT_EQ(palette.Count(), 0);
    TColorPaletteEntry *disabled = palette.GetColor(acDisabled);
    // Asking for the last role fills the palette with all 14 entries at once. They carry the plain
    // entry defaults, so acDisabled has clBtnFace here and not the 0xE0E0E0 of the shared palette.
    EXPECT_EQ(palette.Count(), 14);
    EXPECT_EQ(palette.GetColor(acDisabled), disabled);
    EXPECT_EQ(disabled->BackColor(), clBtnFace);
    EXPECT_EQ(disabled->ForeColor(), clBtnText);
    // AddColor appends an entry beyond those that belong to roles.
    TColorPaletteEntry *added = palette.AddColor();
    EXPECT_EQ(palette.Count(), 15);
    EXPECT_NE(added, disabled);
}

TEST(ColorPalette, SetColorCopiesBackColourAndFont)
{
    TAppColorPalette palette;
    TColorPaletteEntry source;
    source.SetBackColor(0x123456);
    source.Font().SetName(QStringLiteral("Arial"));
    source.Font().SetStyle(fsBold);
    source.SetForeColor(clRed);
    palette.SetColor(acSearch, &source);
    // Writing a role creates the entries up to and including it, but none after it.
    EXPECT_EQ(palette.Count(), int(acSearch) + 1);
    TColorPaletteEntry *entry = palette.GetColor(acSearch);
    EXPECT_EQ(entry->BackColor(), 0x123456);
    EXPECT_EQ(entry->Font(), source.Font());
    EXPECT_EQ(entry->ForeColor(), clRed);

    // Other sources are ignored.
    TAppColorPalette notAnEntry;
    entry->Assign(&notAnEntry);
    EXPECT_EQ(entry->BackColor(), 0x123456);
}

TEST(ColorPalette, AssignToFontOnlyWhenNameStyleOrColourDiffer)
{
    TColorPaletteEntry entry;
    entry.Font().SetName(QStringLiteral("Arial"));
    entry.Font().SetHeight(-20);

    TFont target;
    target.SetName(QStringLiteral("Arial"));
    target.SetColor(entry.ForeColor());
    int changes = 0;
    // The callback is attached after the font is set up, so the setup itself is not counted.
    target.OnChange = [&] { ++changes; };
    entry.AssignToFont(target); // equal in name, style and colour: untouched, even with another height
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(target.Height(), -11);

    target.SetStyle(fsItalic);
    // Setting the style above counts as a change too, so the counter is reset before the call
    // under test.
    changes = 0;
    entry.AssignToFont(target);
    // The whole font is taken over with a single notification, including the height, which alone
    // would not have caused the assignment.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(target.Height(), -20);
    EXPECT_EQ(target.Style(), 0);
}

TEST(ColorPalette, StreamsItsEntriesAsChildren)
{
    TAppColorPalette palette;
    palette.GetColor(acInput)->SetBackColor(0x010203);
    palette.GetColor(acInput)->Font().SetStyle(fsBold | fsUnderline);
    palette.GetColor(acError)->SetForeColor(clRed);
    palette.GetColor(acError)->Font().SetName(QStringLiteral("Verdana"));
    const QByteArray bytes = componentToBytes(palette);
    // TPF0 is the signature that opens a component stream in Delphi's binary format.
    ASSERT_TRUE(bytes.startsWith("TPF0"));

    std::unique_ptr<Component> read = componentFromBytes(bytes, TAppColorPalette::StreamClasses());
    // The cast gives a typed view of the object; read remains its owner.
    auto *copy = qobject_cast<TAppColorPalette *>(read.get());
    ASSERT_NE(copy, nullptr);
    // The counts have to be compared before the loop, because GetColor creates missing entries and
    // would hide a copy that came back too short.
    ASSERT_EQ(copy->Count(), palette.Count());
    for (int i = 0; i < palette.Count(); ++i) {
        const auto role = TApplicationColor(i);
        EXPECT_EQ(copy->GetColor(role)->BackColor(), palette.GetColor(role)->BackColor()) << i;
        EXPECT_EQ(copy->GetColor(role)->Font(), palette.GetColor(role)->Font()) << i;
    }
}

} // namespace
