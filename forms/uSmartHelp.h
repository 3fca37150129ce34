#pragma once
// Smart help: a container of help items (loaded from and saved to streamed component files), a 16 x 16
// image list for their pictures, and a register of smart-help commands that controls announce while they
// are active, with a display event that a help panel can use. A registration only counts when the
// container holds a help item of its ID; this program loads none. User-interface thread only.
#include "platform/ComponentStream.h"
#include "platform/ImageList.h"
#include "platform/rtl/Interface.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

enum TSmartHelpKind { skSystem, skApplication };

// Implemented by controls that offer smart-help commands (the typed edit).
class IsmSmartHelpProvider : public virtual IInterface {
public:
    virtual void CheckSmartHelpState() = 0;
};

class TSmartHelpItem : public Component {
    Q_OBJECT

public:
    // Priority 0, kind skSystem, image index 0, empty texts, no image.
    explicit TSmartHelpItem(QObject *AOwner = nullptr);
    ~TSmartHelpItem() override;

    QString BaseClass() const { return FBaseClass; }
    void SetBaseClass(const QString &Value) { FBaseClass = Value; }
    QString DataClass() const { return FDataClass; }
    void SetDataClass(const QString &Value) { FDataClass = Value; }
    QString Additional1() const { return FAdditional1; }
    void SetAdditional1(const QString &Value) { FAdditional1 = Value; }
    QString Additional2() const { return FAdditional2; }
    void SetAdditional2(const QString &Value) { FAdditional2 = Value; }
    QString Additional3() const { return FAdditional3; }
    void SetAdditional3(const QString &Value) { FAdditional3 = Value; }
    TSmartHelpKind Kind() const { return FKind; }
    void SetKind(TSmartHelpKind Value) { FKind = Value; }
    QString Content() const { return FContent; }
    void SetContent(const QString &Value) { FContent = Value; }
    QString Hint() const { return FHint; }
    void SetHint(const QString &Value) { FHint = Value; }
    // The picture (a copy is kept).
    QImage Image() const { return FImage; }
    void SetImage(const QImage &Value) { FImage = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }
    int Priority() const { return FPriority; }
    void SetPriority(int Value) { FPriority = Value; }
    QString WizardClass() const { return FWizardClass; }
    void SetWizardClass(const QString &Value) { FWizardClass = Value; }
    // BaseClass + "." + DataClass.
    QString ID() const { return FBaseClass + QLatin1Char('.') + FDataClass; }

    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    QString FBaseClass;
    QString FDataClass;
    QString FAdditional1;
    QString FAdditional2;
    QString FAdditional3;
    TSmartHelpKind FKind = skSystem;
    QString FContent;
    QString FHint;
    QImage FImage;
    int FImageIndex = 0;
    int FPriority = 0;
    QString FWizardClass;
};

class TSmartHelpContainer {
public:
    TSmartHelpContainer();
    ~TSmartHelpContainer();
    TSmartHelpContainer(const TSmartHelpContainer &) = delete;
    TSmartHelpContainer &operator=(const TSmartHelpContainer &) = delete;

    // Takes ownership of the item.
    void AddItem(TSmartHelpItem *ASmartHelp);
    // Removes and frees the item when it is in the container.
    void RemoveItem(TSmartHelpItem *ASmartHelp);
    int Count() const { return int(FObjectList.size()); }
    // The item at AIndex; null out of range.
    TSmartHelpItem *GetSmartHelpItem(int AIndex) const;
    // A new item with that base class, not added (the caller owns it).
    TSmartHelpItem *CreateItem(const QString &BaseClass) const;
    // The first item whose ID equals ID ignoring case, or null.
    TSmartHelpItem *GetSmartHelpItemFromID(const QString &ID) const;
    void Clear();

    // Raises Exception "Datei: <name> ist nicht vorhanden!" for a missing file, else LoadFromStream.
    void LoadFromFile(const QString &AFileName);
    // Empties the container, then AppendFromStream.
    void LoadFromStream(Stream &AStream);
    // Doubled backslashes of the path collapsed; a missing file does nothing.
    void AppendFromFile(const QString &AFileName);
    // Reads streamed items one after the other while the position is below the size minus one. Only help
    // items are read; anything else raises EReadError (items read before stay).
    void AppendFromStream(Stream &AStream);
    // Only when the container has items: creates the file and writes every item (SaveToStream).
    void SaveToFile(const QString &AFileName) const;
    void SaveToStream(Stream &AStream) const;

    // The classes a help-item stream may hold.
    static const ComponentClassFactory &StreamClasses();

private:
    std::vector<std::unique_ptr<TSmartHelpItem>> FObjectList;
};

class TsmRegister;

// The command handler of a registered item: (the item, the anchor text).
using TsmDoCmdEvent = std::function<void(QObject *Sender, const QString &Anchor)>;

class TsmCallbackItem {
public:
    TsmCallbackItem();

    // Calls OnDoCmd with Sender and the anchor text when it is set.
    void DoActivateItem(QObject *Sender, const QString &Anchor) const;

    TsmDoCmdEvent OnDoCmd() const { return FOnDoCmd; }
    QString ID() const { return FID; }
    QObject *Caller() const { return FCaller; }
    TSmartHelpItem *LinkedItem() const { return FLinkedItem; }
    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    QString Text() const { return FText; }
    int Tag() const { return FTag; }
    QString TextTag() const { return FTextTag; }
    QString Additional1() const { return FAdditional1; }
    QString Additional2() const { return FAdditional2; }
    int ImageIndex() const { return FImageIndex; }
    QString WizardClass() const { return FWizardClass; }

private:
    friend class TsmRegister;
    TsmDoCmdEvent FOnDoCmd;
    QString FID;
    QPointer<QObject> FCaller;
    QPointer<TSmartHelpItem> FLinkedItem;
    bool FActive = true;
    QString FText;
    int FTag = 0;
    QString FTextTag;
    QString FAdditional1;
    QString FAdditional2;
    int FImageIndex = -1;
    QString FWizardClass;
};

using TsmDisplayEvent = std::function<void(TsmRegister *Sender)>;

class TsmRegister {
public:
    TsmRegister();
    ~TsmRegister();
    TsmRegister(const TsmRegister &) = delete;
    TsmRegister &operator=(const TsmRegister &) = delete;

    // Ignored while frozen. The same ID and text (ignoring case) as a registered item only replace its
    // handler (and its second additional text with Add2 when its ID equals its text); otherwise a new
    // item linked to the container's help item of that ID is registered, activated and announced.
    // Without such a help item the registration is dropped.
    void RegisterItem(QObject *ACaller, const TsmDoCmdEvent &DoCmd, const QString &ID, const QString &AText,
                      int ATag, const QString &ATextTag, const QString &Add1, const QString &Add2,
                      const QString &AWizardClass);
    // Ignored while frozen. Removes the active and the registered item of that ID and text (ignoring
    // case); announces the change when an active item went.
    void UnRegisterItem(QObject *ACaller, const QString &ID, const QString &AText);

    // While updating, announcements are held back; EndUpdate announces once when something changed.
    void BeginUpdate();
    void EndUpdate();
    // While locked the active list is not rebuilt; Unlock (never below 0) rebuilds it when asked meanwhile.
    void Lock();
    void Unlock();
    // While frozen (count at least 1) registering and unregistering are ignored.
    void Freeze();
    void UnFreeze();

    int Count() const { return int(FRegisterList.size()); }
    int ActiveCount() const { return int(FActiveList.size()); }
    TsmCallbackItem *GetCallbackItem(int AIndex) const;
    TsmCallbackItem *GetActiveItem(int AIndex) const;
    const std::vector<TsmCallbackItem *> &ActiveList() const { return FActiveList; }

    bool Active() const { return FActive; }
    // A new value announces.
    void SetActive(bool Value);
    TsmDisplayEvent OnDisplay() const { return FOnDisplay; }
    void SetOnDisplay(const TsmDisplayEvent &Value) { FOnDisplay = Value; }

private:
    void ActivateItem(TsmCallbackItem *AItem);
    void RebuildActiveList();
    void Notify();
    int ImageIndexOf(const TSmartHelpItem *AItem);

    std::vector<std::unique_ptr<TsmCallbackItem>> FRegisterList;
    std::vector<TsmCallbackItem *> FActiveList;
    bool FActive = true;
    TsmDisplayEvent FOnDisplay;
    bool FEventLocked = false;
    bool FChanged = false;
    int FLockCount = 0;
    int FFreezeCount = 0;
    bool FNeedActualization = false;
};

// The module's globals; null outside the module's life.
TsmRegister *SmartHelpRegister();
TSmartHelpContainer *SmartHelpContainer();
// 16 x 16; the pictures of the help items that were registered, in the order of SmartHelpImageIDs().
TImageList *SmartHelpImageList();
const QStringList &SmartHelpImageIDs();
// The number of the registered window message "WMSM_CHECKSMARTHELPDISPLAY" (0 before start-up).
extern int WMSM_CHECKSMARTHELPDISPLAY;

// Module start: the register, the container, the image list, the ID list and the window message.
// Module end: frees all four.
void startSmartHelp();
void finishSmartHelp();

} // namespace mv
