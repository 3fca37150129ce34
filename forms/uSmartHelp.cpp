/*
 * Keeps help entries that are read from and written to component streams, and registers commands
 * against them. A stream fills the container; RegisterItem looks up the entry with the command's
 * ID there, so entries must be loaded before their commands register. A new command fills empty
 * additional texts from its entry, gets the entry's picture into a shared image list, joins the
 * active list and passes through Notify, which decides whether to rebuild that list and call the
 * display handler. Freeze, BeginUpdate and Lock hold back different stages of this path.
 */
#include "forms/uSmartHelp.h"

#include "base/mvuStrUtils.h"
#include "platform/Graphics.h"
#include "platform/PersistentClasses.h"
#include "platform/WindowMessages.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/SysUtils.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>

namespace mv {

namespace {

TsmRegister *g_register = nullptr;
TSmartHelpContainer *g_container = nullptr;
TImageList *g_images = nullptr;
// Runs parallel to g_images: the ID at position i belongs to the picture at index i, which is how
// ImageIndexOf finds a picture again.
QStringList *g_imageIDs = nullptr;

const QStringList &emptyIDs()
{
    // Static because callers receive a reference, which must stay valid after the call when there
    // is no module list.
    static const QStringList list;
    return list;
}

bool sameName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

int WMSM_CHECKSMARTHELPDISPLAY = 0;

// ---- TSmartHelpItem --------------------------------------------------------------------------------------

TSmartHelpItem::TSmartHelpItem(QObject *AOwner) : Component(AOwner) {}

TSmartHelpItem::~TSmartHelpItem() = default;

// Empty texts and the kind skSystem are left out. A freshly constructed item already has these
// values, so reading into a new item restores them.
void TSmartHelpItem::writeProperties(ComponentWriter &writer) const
{
    Component::writeProperties(writer);
    const auto text = [&writer](const char *name, const QString &value) {
        if (!value.isEmpty())
            writer.writeStringProperty(QString::fromLatin1(name), value);
    };
    text("BaseClass", FBaseClass);
    text("DataClass", FDataClass);
    text("Additional1", FAdditional1);
    text("Additional2", FAdditional2);
    text("Additional3", FAdditional3);
    if (FKind != skSystem)
        writer.writeIdentProperty(QStringLiteral("Kind"), QStringLiteral("skApplication"));
    text("Content", FContent);
    text("Hint", FHint);
    // PNG is lossless, so the pixel in the corner that ImageIndexOf takes as the transparent
    // colour survives saving and loading.
    if (!FImage.isNull()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        FImage.save(&buffer, "PNG");
        writer.writeBinaryProperty(QStringLiteral("Image.Data"), bytes);
    }
    writer.writeIntegerProperty(QStringLiteral("ImageIndex"), FImageIndex);
    writer.writeIntegerProperty(QStringLiteral("Priority"), FPriority);
    text("WizardClass", FWizardClass);
}

// The names must match those in writeProperties, apart from case. A name not handled here goes to
// the base class, whose result tells the reader whether it was known.
bool TSmartHelpItem::readProperty(const QString &name, ComponentReader &reader)
{
    if (sameName(name, "BaseClass"))
        FBaseClass = reader.readString();
    else if (sameName(name, "DataClass"))
        FDataClass = reader.readString();
    else if (sameName(name, "Additional1"))
        FAdditional1 = reader.readString();
    else if (sameName(name, "Additional2"))
        FAdditional2 = reader.readString();
    else if (sameName(name, "Additional3"))
        FAdditional3 = reader.readString();
    else if (sameName(name, "Kind")) {
        const QString kind = reader.readIdent();
        if (sameName(kind, "skSystem"))
            FKind = skSystem;
        else if (sameName(kind, "skApplication"))
            FKind = skApplication;
        else
            ComponentReader::raiseInvalid(QStringLiteral("unbekannte Art ") + kind);
    } else if (sameName(name, "Content"))
        FContent = reader.readString();
    else if (sameName(name, "Hint"))
        FHint = reader.readString();
    else if (sameName(name, "Image.Data")) {
        const QByteArray bytes = reader.readBinary();
        QImage image;
        // Empty data gives a null image, which later means no picture; only data that is present
        // but cannot be decoded raises. No format is passed, so Qt detects it from the bytes.
        if (!bytes.isEmpty() && !image.loadFromData(bytes))
            ComponentReader::raiseInvalid(QStringLiteral("Bild nicht lesbar"));
        FImage = image;
    } else if (sameName(name, "ImageIndex"))
        FImageIndex = reader.readInt32();
    else if (sameName(name, "Priority"))
        FPriority = reader.readInt32();
    else if (sameName(name, "WizardClass"))
        FWizardClass = reader.readString();
    else
        return Component::readProperty(name, reader);
    return true;
}

// ---- TSmartHelpContainer ---------------------------------------------------------------------------------

TSmartHelpContainer::TSmartHelpContainer() = default;
TSmartHelpContainer::~TSmartHelpContainer() = default;

const ComponentClassFactory &TSmartHelpContainer::StreamClasses()
{
    // Built once on first use and shared by all readers. A further class needs registering here
    // and also acceptance by the cast in AppendFromStream.
    static const ComponentClassFactory factory = [] {
        ComponentClassFactory classes;
        classes.registerClass<TSmartHelpItem>();
        return classes;
    }();
    return factory;
}

void TSmartHelpContainer::AddItem(TSmartHelpItem *ASmartHelp)
{
    if (!ASmartHelp)
        return;
    // A second unique_ptr to the same item would free it twice, so an item already held is
    // skipped.
    for (const auto &item : FObjectList) {
        if (item.get() == ASmartHelp)
            return; // already owned here
    }
    FObjectList.emplace_back(ASmartHelp);
}

void TSmartHelpContainer::RemoveItem(TSmartHelpItem *ASmartHelp)
{
    for (auto it = FObjectList.begin(); it != FObjectList.end(); ++it) {
        if (it->get() == ASmartHelp) {
            // Erasing frees the item. Commands linked to it stay registered, but their LinkedItem
            // turns null because it is a QPointer.
            FObjectList.erase(it);
            return;
        }
    }
}

TSmartHelpItem *TSmartHelpContainer::GetSmartHelpItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    return FObjectList[size_t(AIndex)].get();
}

TSmartHelpItem *TSmartHelpContainer::CreateItem(const QString &BaseClass) const
{
    // Created without a QObject parent, so the item can be handed to AddItem without having two
    // owners.
    auto *item = new TSmartHelpItem(nullptr);
    item->SetBaseClass(BaseClass);
    return item;
}

TSmartHelpItem *TSmartHelpContainer::GetSmartHelpItemFromID(const QString &ID) const
{
    for (const auto &item : FObjectList) {
        if (item->ID().compare(ID, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

void TSmartHelpContainer::Clear()
{
    FObjectList.clear();
}

void TSmartHelpContainer::LoadFromFile(const QString &AFileName)
{
    if (!QFileInfo(AFileName).isFile())
        throw Exception(Format(QStringLiteral("Datei: %s ist nicht vorhanden!"), {AFileName}));
    FileStream stream(AFileName, fmOpenRead | fmShareDenyWrite);
    // The container is emptied only in here, after the file has been opened, so a missing file
    // leaves the current entries in place.
    LoadFromStream(stream);
}

void TSmartHelpContainer::LoadFromStream(Stream &AStream)
{
    Clear();
    AppendFromStream(AStream);
}

void TSmartHelpContainer::AppendFromFile(const QString &AFileName)
{
    const QString fileName = CollapseDoubleBackslashes(AFileName);
    if (!QFileInfo(fileName).isFile())
        return;
    FileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    AppendFromStream(stream);
}

void TSmartHelpContainer::AppendFromStream(Stream &AStream)
{
    ComponentReader reader(AStream, StreamClasses());
    // A single leftover byte does not count as another entry: with a size of 100, reading goes on
    // at position 98 and stops at 99.
    while (AStream.position() < AStream.size() - 1) {
        std::unique_ptr<Component> component = reader.readRootComponent();
        auto *item = qobject_cast<TSmartHelpItem *>(component.get());
        if (!item)
            ComponentReader::raiseInvalid(QStringLiteral("Hilfeeintrag erwartet"));
        // Ownership moves only after the type check, so a component of the wrong class is still
        // freed when the error is raised.
        component.release();
        FObjectList.emplace_back(item);
    }
}

void TSmartHelpContainer::SaveToFile(const QString &AFileName) const
{
    // Returning before the file is opened means an empty container leaves an existing file of that
    // name untouched.
    if (FObjectList.empty())
        return;
    FileStream stream(AFileName, fmCreate);
    SaveToStream(stream);
}

void TSmartHelpContainer::SaveToStream(Stream &AStream) const
{
    ComponentWriter writer(AStream);
    for (const auto &item : FObjectList)
        writer.writeRootComponent(*item);
}

// ---- TsmCallbackItem -------------------------------------------------------------------------------------

TsmCallbackItem::TsmCallbackItem() = default;

void TsmCallbackItem::DoActivateItem(QObject *Sender, const QString &Anchor) const
{
    // Calling an empty std::function would throw. The item's Active flag is not checked here.
    if (FOnDoCmd)
        FOnDoCmd(Sender, Anchor);
}

// ---- TsmRegister -----------------------------------------------------------------------------------------

TsmRegister::TsmRegister() = default;
TsmRegister::~TsmRegister() = default;

TsmCallbackItem *TsmRegister::GetCallbackItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    return FRegisterList[size_t(AIndex)].get();
}

// The index holds only until the list changes; a rebuild puts the items back in registration
// order.
TsmCallbackItem *TsmRegister::GetActiveItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= ActiveCount())
        return nullptr;
    return FActiveList[size_t(AIndex)];
}

// Returns the position of the entry's picture in the shared image list, adding it on first use, or
// -1 without a picture or image list. The lookup goes by ID alone, so a picture changed later
// under the same ID is not added again.
int TsmRegister::ImageIndexOf(const TSmartHelpItem *AItem)
{
    if (!AItem || AItem->Image().isNull() || !g_images || !g_imageIDs)
        return -1;
    const QString id = AItem->ID();
    for (int i = 0; i < g_imageIDs->size(); ++i) {
        if (g_imageIDs->at(i).compare(id, Qt::CaseInsensitive) == 0)
            return i;
    }
    // First time: the picture on a 16 x 16 ground of its transparent colour (its bottom-left pixel),
    // that colour masked out.
    const QImage picture = AItem->Image().convertToFormat(QImage::Format_ARGB32);
    const TColor transparent = QColorToColor(QColor::fromRgb(picture.pixel(0, picture.height() - 1)));
    QImage bitmap(16, 16, QImage::Format_ARGB32);
    bitmap.fill(ColorToQColor(transparent));
    {
        // The block ends the painter before the bitmap is used further. The picture is drawn
        // unscaled: one of 24 x 24 is cut to its top left 16 x 16, and a smaller one leaves the
        // ground visible.
        QPainter painter(&bitmap);
        painter.drawImage(0, 0, picture);
    }
    const int index = g_images->AddMasked(bitmap, transparent);
    if (index < 0)
        return -1;
    // Keeps the ID list in image order.
    while (g_imageIDs->size() < index)
        g_imageIDs->append(QString());
    // If the image list returns 2 while one ID is stored, one blank is added first and the ID
    // lands at 2. A blank never matches a lookup, since each ID contains at least the dot.
    g_imageIDs->insert(index, id);
    return index;
}

void TsmRegister::RegisterItem(QObject *ACaller, const TsmDoCmdEvent &DoCmd, const QString &ID,
                               const QString &AText, int ATag, const QString &ATextTag, const QString &Add1,
                               const QString &Add2, const QString &AWizardClass)
{
    if (FFreezeCount > 0)
        return;
    for (const auto &item : FRegisterList) {
        if (item->FID.compare(ID, Qt::CaseInsensitive) == 0 &&
            item->FText.compare(AText, Qt::CaseInsensitive) == 0) {
            // Only the handler is replaced; caller, tag and link keep their first values, and no
            // announcement follows.
            item->FOnDoCmd = DoCmd;
            // This comparison respects case, unlike the match above: ID "A.B" with text "a.b"
            // keeps its old additional text.
            if (item->FID == item->FText)
                item->FAdditional2 = Add2;
            return;
        }
    }
    TSmartHelpItem *linked = g_container ? g_container->GetSmartHelpItemFromID(ID) : nullptr;
    if (!linked)
        return; // no help item of that ID: the registration is dropped
    auto item = std::make_unique<TsmCallbackItem>();
    item->FOnDoCmd = DoCmd;
    item->FID = ID;
    item->FText = AText;
    item->FCaller = ACaller;
    item->FTag = ATag;
    item->FWizardClass = AWizardClass;
    item->FTextTag = ATextTag;
    item->FLinkedItem = linked;
    item->FImageIndex = ImageIndexOf(linked);
    // The texts are copied, so later changes to the help entry do not reach a command already
    // registered.
    item->FAdditional1 = Add1.isEmpty() ? linked->Additional1() : Add1;
    item->FAdditional2 = Add2.isEmpty() ? linked->Additional2() : Add2;
    TsmCallbackItem *added = item.get();
    FRegisterList.push_back(std::move(item));
    // Activated directly because Notify may return before it rebuilds the list, for instance
    // during an update or without a display handler.
    ActivateItem(added);
    Notify();
}

void TsmRegister::UnRegisterItem(QObject *ACaller, const QString &ID, const QString &AText)
{
    Q_UNUSED(ACaller);
    if (FFreezeCount > 0)
        return;
    const auto matches = [&](const TsmCallbackItem *item) {
        return item->FID.compare(ID, Qt::CaseInsensitive) == 0 &&
               item->FText.compare(AText, Qt::CaseInsensitive) == 0;
    };
    bool activeRemoved = false;
    // One match is enough, as RegisterItem and ActivateItem keep each pair of ID and text unique.
    for (auto it = FActiveList.begin(); it != FActiveList.end(); ++it) {
        if (matches(*it)) {
            FActiveList.erase(it);
            activeRemoved = true;
            break;
        }
    }
    for (auto it = FRegisterList.begin(); it != FRegisterList.end(); ++it) {
        if (matches(it->get())) {
            // The active list must not keep a pointer to it.
            std::erase(FActiveList, it->get());
            FRegisterList.erase(it);
            break;
        }
    }
    if (activeRemoved)
        Notify();
}

void TsmRegister::ActivateItem(TsmCallbackItem *AItem)
{
    // An item switched off is only passed over here; one already listed stays until the next
    // rebuild.
    if (!AItem || !AItem->FActive)
        return;
    for (TsmCallbackItem *&active : FActiveList) {
        if (active->FID.compare(AItem->FID, Qt::CaseInsensitive) == 0 &&
            active->FText.compare(AItem->FText, Qt::CaseInsensitive) == 0) {
            // Replacing the pointer in place keeps the position in the list and avoids a
            // duplicate.
            active = AItem;
            return;
        }
    }
    FActiveList.push_back(AItem);
}

void TsmRegister::RebuildActiveList()
{
    FActiveList.clear();
    for (const auto &item : FRegisterList)
        ActivateItem(item.get());
}

// During an update the call is only remembered. Without a handler, or while the register is
// inactive, nothing happens. Under a lock the rebuild is postponed, yet the handler still runs and
// sees the list as it stands.
void TsmRegister::Notify()
{
    if (FEventLocked) {
        FChanged = true;
        return;
    }
    if (!FOnDisplay || !FActive)
        return;
    if (FLockCount > 0)
        FNeedActualization = true;
    else
        RebuildActiveList();
    FOnDisplay(this);
}

void TsmRegister::BeginUpdate()
{
    // A flag, not a count: the first EndUpdate ends the update however often BeginUpdate was
    // called.
    FEventLocked = true;
}

void TsmRegister::EndUpdate()
{
    // Must be cleared before Notify, which would otherwise just set FChanged again.
    FEventLocked = false;
    if (FChanged) {
        FChanged = false;
        Notify();
    }
}

void TsmRegister::Lock()
{
    ++FLockCount;
}

void TsmRegister::Unlock()
{
    if (FLockCount > 0)
        --FLockCount;
    // Runs only when the last lock is gone, and rebuilds the list without calling the display
    // handler.
    if (FLockCount == 0 && FNeedActualization) {
        FNeedActualization = false;
        RebuildActiveList();
    }
}

void TsmRegister::Freeze()
{
    // Counted, so after two calls one UnFreeze still leaves the register frozen.
    ++FFreezeCount;
}

void TsmRegister::UnFreeze()
{
    if (FFreezeCount > 0)
        --FFreezeCount;
}

void TsmRegister::SetActive(bool Value)
{
    if (FActive == Value)
        return;
    // Stored first because Notify reads it: switching on rebuilds and calls the handler, switching
    // off calls none.
    FActive = Value;
    Notify();
}

// ---- Module ----------------------------------------------------------------------------------------------

TsmRegister *SmartHelpRegister()
{
    return g_register;
}

TSmartHelpContainer *SmartHelpContainer()
{
    return g_container;
}

TImageList *SmartHelpImageList()
{
    return g_images;
}

const QStringList &SmartHelpImageIDs()
{
    // The reference to the module's list is valid only until finishSmartHelp deletes that list.
    return g_imageIDs ? *g_imageIDs : emptyIDs();
}

void startSmartHelp()
{
    // Frees the objects of an earlier start, so a repeated call begins empty and does not leak.
    finishSmartHelp();
    g_register = new TsmRegister;
    g_container = new TSmartHelpContainer;
    g_images = new TImageList(16, 16, nullptr);
    g_imageIDs = new QStringList;
    WMSM_CHECKSMARTHELPDISPLAY = registerWindowMessage(QStringLiteral("WMSM_CHECKSMARTHELPDISPLAY"));
    RegisterClass<TSmartHelpItem>();
}

void finishSmartHelp()
{
    UnRegisterClass(TSmartHelpItem::staticMetaObject);
    delete g_register;
    // Each pointer is nulled after deletion, so the accessors return null and a second call
    // deletes nothing twice.
    g_register = nullptr;
    delete g_container;
    g_container = nullptr;
    delete g_images;
    g_images = nullptr;
    delete g_imageIDs;
    g_imageIDs = nullptr;
}

} // namespace mv
