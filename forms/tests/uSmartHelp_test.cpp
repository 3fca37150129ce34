/*
 * Checks the smart help module: how callers register entries against help items, when the register
 * announces a change, how pictures become shared image indexes, and how containers are saved and
 * loaded. The fixture restarts the module's globals and puts two help items in the shared
 * container. A test then registers entries through registerItem, which looks their IDs up among
 * those items. Two recorders in the fixture show the outcome: a count of announcements and a list
 * of handler calls. The file tests use containers of their own, and the last test runs without the
 * fixture.
 */
#include "forms/uSmartHelp.h"

#include "platform/WindowMessages.h"
#include "platform/rtl/Stream.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mv;

// The item's ID is base and data joined by a dot, so "Wizards" and "DateWizard" are found as
// "Wizards.DateWizard". The additional texts carry the data name, which lets a test see which item
// a text came from.
TSmartHelpItem *helpItem(const QString &base, const QString &data)
{
    auto *item = SmartHelpContainer()->CreateItem(base);
    item->SetDataClass(data);
    item->SetAdditional1(QStringLiteral("a1 ") + data);
    item->SetAdditional2(QStringLiteral("a2 ") + data);
    return item;
}

// The module's register and container, emptied around every test.
class SmartHelp : public ::testing::Test {
protected:
    SmartHelp()
    {
        finishSmartHelp();
        startSmartHelp();
        // Fetched after the restart, because a pointer taken earlier would belong to the finished
        // module.
        reg = SmartHelpRegister();
        SmartHelpContainer()->AddItem(helpItem(QStringLiteral("Wizards"), QStringLiteral("DateWizard")));
        SmartHelpContainer()->AddItem(helpItem(QStringLiteral("Wizards"), QStringLiteral("SearchHelper")));
        reg->SetOnDisplay([this](TsmRegister *sender) {
            EXPECT_EQ(sender, reg);
            ++displays;
        });
    }
    // The display handler captures this fixture, so the register must not keep it beyond the test.
    // Starting again leaves usable globals for SmartHelpModule, which has no fixture to set them
    // up.
    ~SmartHelp() override
    {
        finishSmartHelp();
        startSmartHelp();
    }

    // Each handler call is recorded as "marker:anchor", so marker 2 with an empty anchor gives
    // "2:". The first additional text is passed empty on purpose, to be filled from the help item.
    void registerItem(const QString &id, const QString &text, int marker = 0, const QString &add2 = QString())
    {
        reg->RegisterItem(
            &caller,
            [this, marker](QObject *, const QString &anchor) {
                commands.push_back(QString::number(marker) + QLatin1Char(':') + anchor);
            },
            id, text, 5, QStringLiteral("tt"), QString(), add2, QStringLiteral("TWizardForm"));
    }

    TsmRegister *reg = nullptr;
    QObject caller;
    int displays = 0;
    std::vector<QString> commands;
};

TEST_F(SmartHelp, RegisteringLinksTheHelpItemAndAnnounces)
{
    // The lower-case ID must still find "Wizards.DateWizard", which is item 0 because the
    // constructor adds it first.
    registerItem(QStringLiteral("wizards.datewizard"), QStringLiteral("Kalender"));
    ASSERT_EQ(reg->Count(), 1);
    ASSERT_EQ(reg->ActiveCount(), 1);
    TsmCallbackItem *item = reg->GetActiveItem(0);
    EXPECT_EQ(item->LinkedItem(), SmartHelpContainer()->GetSmartHelpItem(0));
    EXPECT_EQ(item->Caller(), &caller);
    EXPECT_EQ(item->Tag(), 5);
    EXPECT_EQ(item->TextTag(), QStringLiteral("tt"));
    EXPECT_EQ(item->WizardClass(), QStringLiteral("TWizardForm"));
    EXPECT_EQ(item->Additional1(), QStringLiteral("a1 DateWizard")); // empty texts come from the help item
    EXPECT_EQ(item->ImageIndex(), -1);                               // the help item has no picture
    EXPECT_EQ(displays, 1);
    item->DoActivateItem(nullptr, QStringLiteral("#anker"));
    EXPECT_EQ(commands, (std::vector<QString>{QStringLiteral("0:#anker")}));
}

TEST_F(SmartHelp, RegisteringTwiceOnlyReplacesTheHandler)
{
    registerItem(QStringLiteral("Wizards.DateWizard"), QStringLiteral("Kalender"), 1);
    // ID and text both match the first entry apart from case, so no second entry appears and no
    // new announcement is made. Marker 2 proves that the new handler took over, while "neu" is
    // discarded.
    registerItem(QStringLiteral("WIZARDS.DATEWIZARD"), QStringLiteral("kalender"), 2, QStringLiteral("neu"));
    EXPECT_EQ(reg->Count(), 1);
    EXPECT_EQ(displays, 1);
    reg->GetCallbackItem(0)->DoActivateItem(nullptr, QString());
    EXPECT_EQ(commands, (std::vector<QString>{QStringLiteral("2:")}));
    // The ID is not the text: the second additional text stays.
    EXPECT_EQ(reg->GetCallbackItem(0)->Additional2(), QStringLiteral("a2 DateWizard"));
}

TEST_F(SmartHelp, WithoutAHelpItemTheRegistrationIsDropped)
{
    registerItem(QStringLiteral("Wizards.Unbekannt"), QStringLiteral("x"));
    EXPECT_EQ(reg->Count(), 0);
    EXPECT_EQ(displays, 0);
}

TEST_F(SmartHelp, FrozenRegisterIgnoresChanges)
{
    registerItem(QStringLiteral("Wizards.DateWizard"), QStringLiteral("Kalender"));
    reg->Freeze();
    // Neither this removal nor the registration after it may take effect or be caught up on after
    // UnFreeze.
    reg->UnRegisterItem(&caller, QStringLiteral("Wizards.DateWizard"), QStringLiteral("Kalender"));
    registerItem(QStringLiteral("Wizards.SearchHelper"), QStringLiteral("Suche"));
    EXPECT_EQ(reg->Count(), 1);
    EXPECT_EQ(reg->ActiveCount(), 1);
    reg->UnFreeze();
    reg->UnFreeze(); // never below 0
    reg->UnRegisterItem(&caller, QStringLiteral("wizards.datewizard"), QStringLiteral("KALENDER"));
    EXPECT_EQ(reg->Count(), 0);
    EXPECT_EQ(reg->ActiveCount(), 0);
    // One announcement for the first registration and one for the removal after thawing; the two
    // frozen calls add none.
    EXPECT_EQ(displays, 2);
}

TEST_F(SmartHelp, OneAnnouncementPerUpdate)
{
    reg->BeginUpdate();
    registerItem(QStringLiteral("Wizards.DateWizard"), QStringLiteral("Kalender"));
    registerItem(QStringLiteral("Wizards.SearchHelper"), QStringLiteral("Suche"));
    // Same ID as the line before but a different text, so it counts as an entry of its own and the
    // total becomes 3.
    registerItem(QStringLiteral("Wizards.SearchHelper"), QStringLiteral("Filter"));
    EXPECT_EQ(displays, 0);
    reg->EndUpdate();
    EXPECT_EQ(displays, 1);
    EXPECT_EQ(reg->ActiveCount(), 3);
    reg->BeginUpdate();
    reg->EndUpdate(); // nothing changed: no announcement
    EXPECT_EQ(displays, 1);

    reg->BeginUpdate();
    // ID and text together select the entry, so "Filter" stays although it shares the ID.
    reg->UnRegisterItem(&caller, QStringLiteral("Wizards.SearchHelper"), QStringLiteral("Suche"));
    reg->EndUpdate();
    EXPECT_EQ(displays, 2);
    EXPECT_EQ(reg->ActiveCount(), 2);
}

TEST_F(SmartHelp, LockHoldsTheRebuildBack)
{
    registerItem(QStringLiteral("Wizards.DateWizard"), QStringLiteral("Kalender"));
    reg->Lock();
    registerItem(QStringLiteral("Wizards.SearchHelper"), QStringLiteral("Suche"));
    // Lock delays only the rebuilding of the active list; the announcement for the second entry
    // still comes.
    EXPECT_EQ(displays, 2);
    reg->GetCallbackItem(0)->SetActive(false);
    reg->SetActive(false); // announces nothing while inactive
    reg->SetActive(true);
    EXPECT_EQ(reg->ActiveCount(), 2); // not rebuilt while locked
    reg->Unlock();
    reg->Unlock();
    // Of the two entries, the deactivated "Kalender" drops out, and "Suche" moves up to active
    // index 0.
    ASSERT_EQ(reg->ActiveCount(), 1);
    EXPECT_EQ(reg->GetActiveItem(0)->Text(), QStringLiteral("Suche"));
}

TEST_F(SmartHelp, PicturesShareOneImageIndexPerHelpItem)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::magenta); // the transparent colour (bottom left)
    // The temporary painter ends with this statement, so the drawing is complete before the image
    // is handed on. The blue square covers pixels 4 to 11 in both directions: (8, 8) lies inside
    // it and (0, 0) in the background.
    QPainter(&picture).fillRect(4, 4, 8, 8, Qt::blue);
    TSmartHelpItem *search =
        SmartHelpContainer()->GetSmartHelpItemFromID(QStringLiteral("Wizards.SearchHelper"));
    search->SetImage(picture);
    registerItem(QStringLiteral("Wizards.SearchHelper"), QStringLiteral("Suche"));
    registerItem(QStringLiteral("Wizards.SearchHelper"), QStringLiteral("Filter"));
    EXPECT_EQ(reg->GetCallbackItem(0)->ImageIndex(), 0);
    EXPECT_EQ(reg->GetCallbackItem(1)->ImageIndex(), 0);
    EXPECT_EQ(SmartHelpImageList()->Count(), 1);
    EXPECT_EQ(SmartHelpImageIDs(), QStringList{QStringLiteral("Wizards.SearchHelper")});
    const QImage stored = SmartHelpImageList()->GetImage(0);
    EXPECT_EQ(qAlpha(stored.pixel(0, 0)), 0);
    // qRgb includes full alpha, so this also checks that the blue stayed opaque.
    EXPECT_EQ(stored.pixel(8, 8), qRgb(0, 0, 255));
}

TEST_F(SmartHelp, ContainerFilesRoundTrip)
{
    QTemporaryDir dir;
    TSmartHelpContainer container;
    const QString empty = dir.filePath(QStringLiteral("leer.smh"));
    container.SaveToFile(empty);
    // Saving an empty container creates no file.
    EXPECT_FALSE(QFileInfo::exists(empty));

    // The item is added to the local container below and read again after loading, so it has to
    // stay valid while that container holds it.
    TSmartHelpItem *item = helpItem(QStringLiteral("Base"), QStringLiteral("Data"));
    item->SetAdditional3(QStringLiteral("drei"));
    item->SetKind(skApplication);
    item->SetContent(QStringLiteral("Inhalt <b>fett</b>"));
    item->SetHint(QStringLiteral("Hinweis"));
    item->SetImageIndex(4);
    item->SetPriority(-2);
    item->SetWizardClass(QStringLiteral("TW"));
    QImage picture(3, 2, QImage::Format_ARGB32);
    // Four different channel values reveal swapped channels. With an alpha of 4, premultiplied
    // storage would round such small colours away, and the comparison would fail.
    picture.fill(qRgba(1, 2, 3, 4));
    item->SetImage(picture);
    container.AddItem(item);
    container.AddItem(helpItem(QStringLiteral("Base"), QStringLiteral("Zwei")));
    const QString file = dir.filePath(QStringLiteral("hilfe.smh"));
    container.SaveToFile(file);

    TSmartHelpContainer loaded;
    // This item must vanish on loading: the count is then 2, not 3.
    loaded.AddItem(helpItem(QStringLiteral("Alt"), QStringLiteral("Alt")));
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Count(), 2);
    const TSmartHelpItem *copy = loaded.GetSmartHelpItemFromID(QStringLiteral("base.data"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Additional3(), QStringLiteral("drei"));
    EXPECT_EQ(copy->Kind(), skApplication);
    EXPECT_EQ(copy->Content(), item->Content());
    EXPECT_EQ(copy->Hint(), QStringLiteral("Hinweis"));
    EXPECT_EQ(copy->ImageIndex(), 4);
    EXPECT_EQ(copy->Priority(), -2);
    EXPECT_EQ(copy->WizardClass(), QStringLiteral("TW"));
    // QImage treats images of different formats as unequal, so the loaded one is converted first.
    EXPECT_EQ(copy->Image().convertToFormat(QImage::Format_ARGB32), picture);

    loaded.AppendFromFile(file);
    // Appending keeps what is there and accepts IDs that are already present: 2 + 2 = 4.
    EXPECT_EQ(loaded.Count(), 4);
    loaded.AppendFromFile(dir.filePath(QStringLiteral("fehlt.smh"))); // missing: nothing
    EXPECT_EQ(loaded.Count(), 4);
    const auto message =
        mv::testing::raisedMessage([&] { loaded.LoadFromFile(dir.filePath(QStringLiteral("fehlt.smh"))); });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(
        *message,
        QStringLiteral("Datei: %1 ist nicht vorhanden!").arg(dir.filePath(QStringLiteral("fehlt.smh"))));
    // The failed load must leave the old items in place, so the missing file has to be noticed
    // before anything is cleared.
    EXPECT_EQ(loaded.Count(), 4);

    loaded.RemoveItem(loaded.GetSmartHelpItem(0));
    EXPECT_EQ(loaded.Count(), 3);
}

TEST_F(SmartHelp, AStreamOfOtherComponentsIsRefused)
{
    // A well-formed component stream, but of another class, so the refusal comes from the type and
    // not from damaged data.
    Component other;
    other.setTag(3);
    MemoryStream stream(componentToBytes(other));
    TSmartHelpContainer container;
    EXPECT_THROW(container.AppendFromStream(stream), EReadError);
    EXPECT_EQ(container.Count(), 0);
}

TEST(SmartHelpModule, GlobalsExist)
{
    EXPECT_NE(SmartHelpRegister(), nullptr);
    EXPECT_NE(SmartHelpContainer(), nullptr);
    ASSERT_NE(SmartHelpImageList(), nullptr);
    EXPECT_EQ(SmartHelpImageList()->Width(), 16);
    EXPECT_EQ(SmartHelpImageList()->Height(), 16);
    EXPECT_NE(WMSM_CHECKSMARTHELPDISPLAY, 0);
    EXPECT_EQ(findWindowMessage(QStringLiteral("WMSM_CHECKSMARTHELPDISPLAY")), WMSM_CHECKSMARTHELPDISPLAY);
    TSmartHelpItem item;
    EXPECT_EQ(item.Priority(), 0);
    EXPECT_EQ(item.Kind(), skSystem);
    EXPECT_EQ(item.ImageIndex(), 0);
    // With base and data both empty, only the separating dot remains. Note also that a new help
    // item starts with image index 0, whereas a register entry without a picture has -1.
    EXPECT_EQ(item.ID(), QStringLiteral("."));
}

} // namespace
