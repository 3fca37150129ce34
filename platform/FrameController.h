#pragma once
// The frame controller: one component that holds the frame and colour settings of many controls, which
// attach to it and are told when a setting changes. A control that wants to hear of changes implements
// IRzCustomFramingNotification. User-interface thread only.
#include "platform/ComponentStream.h"
#include "platform/Graphics.h"

#include <QPointer>
#include <vector>

namespace mv {

// Frame styles of the frame drawing.
enum TFrameStyle {
    fsNone,
    fsFlat,
    fsGroove,
    fsBump,
    fsLowered,
    fsButtonDown,
    fsRaised,
    fsButtonUp,
    fsStatus,
    fsPopup,
    fsFlatBold
};

enum TSide : uint8_t { sdLeft = 0x01, sdTop = 0x02, sdRight = 0x04, sdBottom = 0x08 };
using TSides = uint8_t;
constexpr TSides sdAllSides = sdLeft | sdTop | sdRight | sdBottom;

enum TFramingPreference { fpXPThemes, fpCustomFraming };

// Told by the controller when one of its settings changed; AUpdateKind says which kind (the
// controller's own numbers).
class IRzCustomFramingNotification {
public:
    virtual ~IRzCustomFramingNotification() = default;
    virtual void CustomFramingChanged(int AUpdateKind) = 0;
};

class TRzFrameController : public Component {
    Q_OBJECT

public:
    // Color and FocusColor clWindow, DisabledColor clBtnFace, ReadOnlyColor clWindow, FrameColor and
    // FrameHotColor clBtnShadow, FrameHotStyle fsFlatBold, FrameHotTrack off, all four FrameSides,
    // FrameStyle fsFlat, FrameVisible off, FramingPreference fpXPThemes, ParentColor off.
    explicit TRzFrameController(QObject *AOwner = nullptr);
    // Tells nothing; attached controls are only forgotten.
    ~TRzFrameController() override;

    // Attaches a control (once); it is forgotten when destroyed.
    void AddControl(QObject *AControl);
    void RemoveControl(QObject *AControl);
    int ControlCount() const;
    QObject *Controls(int AIndex) const;

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TColor FocusColor() const { return FFocusColor; }
    void SetFocusColor(TColor Value);
    TColor DisabledColor() const { return FDisabledColor; }
    void SetDisabledColor(TColor Value);
    TColor ReadOnlyColor() const { return FReadOnlyColor; }
    void SetReadOnlyColor(TColor Value);
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor Value);
    TColor FrameHotColor() const { return FFrameHotColor; }
    void SetFrameHotColor(TColor Value);
    TFrameStyle FrameHotStyle() const { return FFrameHotStyle; }
    void SetFrameHotStyle(TFrameStyle Value);
    bool FrameHotTrack() const { return FFrameHotTrack; }
    void SetFrameHotTrack(bool Value);
    TSides FrameSides() const { return FFrameSides; }
    void SetFrameSides(TSides Value);
    TFrameStyle FrameStyle() const { return FFrameStyle; }
    void SetFrameStyle(TFrameStyle Value);
    bool FrameVisible() const { return FFrameVisible; }
    void SetFrameVisible(bool Value);
    TFramingPreference FramingPreference() const { return FFramingPreference; }
    void SetFramingPreference(TFramingPreference Value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);

    // Update kinds of the base's own settings.
    enum { ukColor = 0, ukFocusColor = 1, ukOther = 2, ukReadOnlyColor = 3 };

    // Tells every attached control that implements IRzCustomFramingNotification.
    void UpdateControls(int AUpdateKind);

private:
    std::vector<QPointer<QObject>> FControls;
    TColor FColor = clWindow;
    TColor FFocusColor = clWindow;
    TColor FDisabledColor = clBtnFace;
    TColor FReadOnlyColor = clWindow;
    TColor FFrameColor = clBtnShadow;
    TColor FFrameHotColor = clBtnShadow;
    TFrameStyle FFrameHotStyle = fsFlatBold;
    bool FFrameHotTrack = false;
    TSides FFrameSides = sdAllSides;
    TFrameStyle FFrameStyle = fsFlat;
    bool FFrameVisible = false;
    TFramingPreference FFramingPreference = fpXPThemes;
    bool FParentColor = false;
};

// The pixel width of a frame style as the frame drawing draws it.
int FrameStyleWidth(TFrameStyle AStyle);

} // namespace mv
