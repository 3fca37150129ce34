#pragma once
// TmvFrameController: a frame controller with the additional colours of the library's edits (search,
// read-only, error and no-tab-stop states), a registry of controllers by name, and the four named
// controllers created at start-up ("fcEdits", "fcLabels", "fcPanels", "fcHeader") that the library's
// edits, labels, panels and panel headers attach to by name.
#include "platform/FrameController.h"

#include <QString>

namespace mv {

class TmvFrameController : public TRzFrameController {
    Q_OBJECT

public:
    explicit TmvFrameController(QObject *AOwner = nullptr);
    // Leaves the registry.
    ~TmvFrameController() override;

    TColor FocusSearchColor() const { return FFocusSearchColor; }
    TColor DisabledSearchColor() const { return FDisabledSearchColor; }
    TColor ReadOnlySearchColor() const { return FReadOnlySearchColor; }
    TColor SearchColor() const { return FSearchColor; }
    TColor FocusReadOnlyColor() const { return FFocusReadOnlyColor; }
    TColor ErrorColor() const { return FErrorColor; }
    TColor FocusErrorColor() const { return FFocusErrorColor; }
    TColor NoTabStopColor() const { return FNoTabStopColor; }
    TColor FocusNoTabStopColor() const { return FFocusNoTabStopColor; }
    // True while the controller is in the registry under its name.
    bool Registered() const { return FRegistered; }

    // Each stores a changed value and updates the attached controls (update kind 0 for SearchColor, 1 for
    // FocusSearchColor, 3 for ReadOnlySearchColor, 2 for the others); an unchanged value does nothing.
    virtual void SetDisabledSearchColor(TColor Value);
    virtual void SetFocusSearchColor(TColor Value);
    virtual void SetReadOnlySearchColor(TColor Value);
    virtual void SetSearchColor(TColor Value);
    virtual void SetErrorColor(TColor Value);
    virtual void SetFocusErrorColor(TColor Value);
    virtual void SetFocusReadOnlyColor(TColor Value);
    virtual void SetFocusNoTabStopColor(TColor Value);
    virtual void SetNoTabStopColor(TColor Value);

    // Renames the controller (its object name): it leaves the registry under the old name and joins it
    // under the new one unless that name is empty or taken (then it stays out). Setting the object name
    // directly does the same.
    virtual void SetName(const QString &Value);
    QString Name() const { return objectName(); }

private:
    void NameChanged();

    TColor FFocusSearchColor = clWindow;
    TColor FDisabledSearchColor = clBtnFace;
    TColor FReadOnlySearchColor = clInfoBk;
    TColor FSearchColor = clWindow;
    TColor FFocusReadOnlyColor = clInfoBk;
    TColor FErrorColor = 0xE0E0FF;
    TColor FFocusErrorColor = 0xE0E0FF;
    TColor FNoTabStopColor = 0xBBEEFD;
    TColor FFocusNoTabStopColor = 0xD6F5FE;
    bool FRegistered = false;
    QString FRegisteredName;
};

// The registered controller of that name (ignoring case), or null.
TmvFrameController *FindFrameController(const QString &AName);
// The registered names in ascending order.
QStringList RegisteredFrameControllerNames();

// The four controllers of the start-up; null outside the module's life.
TmvFrameController *EditsFrameController();
TmvFrameController *LabelsFrameController();
TmvFrameController *PanelsFrameController();
TmvFrameController *HeaderFrameController();

void startRzFrameCtrl();
void finishRzFrameCtrl();

} // namespace mv
