/*
 * Keeps frame and colour settings for a group of attached controls and passes changes on to them.
 * A setter that changes a value ends in UpdateControls, which calls each living control that
 * implements IRzCustomFramingNotification. Controls are held through QPointer, so a destroyed one
 * turns null by itself and is skipped until AddControl or RemoveControl sweeps it out.
 */
#include "platform/FrameController.h"

#include <algorithm>

namespace mv {

TRzFrameController::TRzFrameController(QObject *AOwner) : Component(AOwner) {}

TRzFrameController::~TRzFrameController() = default;

void TRzFrameController::AddControl(QObject *AControl)
{
    if (!AControl)
        return;
    std::erase_if(FControls, [](const QPointer<QObject> &control) { return control.isNull(); });
    for (const auto &control : FControls) {
        if (control == AControl)
            return;
    }
    FControls.emplace_back(AControl);
}

void TRzFrameController::RemoveControl(QObject *AControl)
{
    // Passing null removes no living control but still sweeps out the destroyed ones.
    std::erase_if(FControls, [AControl](const QPointer<QObject> &control) {
        return control.isNull() || control == AControl;
    });
}

int TRzFrameController::ControlCount() const
{
    return int(std::count_if(FControls.begin(), FControls.end(),
                             [](const QPointer<QObject> &control) { return !control.isNull(); }));
}

QObject *TRzFrameController::Controls(int AIndex) const
{
    // Positions count living controls only, matching ControlCount: with A, a destroyed control and
    // C in the list, index 1 gives C. An index out of range gives null.
    int index = 0;
    for (const auto &control : FControls) {
        if (control.isNull())
            continue;
        if (index++ == AIndex)
            return control;
    }
    return nullptr;
}

void TRzFrameController::UpdateControls(int AUpdateKind)
{
    // A copy: a control may detach itself while it is told.
    const std::vector<QPointer<QObject>> controls = FControls;
    for (const auto &control : controls) {
        // The copied entries are still QPointers, so a control destroyed earlier in this round
        // casts to null and is passed over. One that was only removed is still told.
        if (auto *notification = dynamic_cast<IRzCustomFramingNotification *>(control.data()))
            notification->CustomFramingChanged(AUpdateKind);
    }
}

// The field is stored before the controls are told, so they read the new value from the getter.
// Setting an equal value tells nobody.
#define MV_FRAME_SETTER(Setter, Field, Type, Kind)                                                           \
    void TRzFrameController::Setter(Type Value)                                                              \
    {                                                                                                        \
        if (Field == Value)                                                                                  \
            return;                                                                                          \
        Field = Value;                                                                                       \
        UpdateControls(Kind);                                                                                \
    }

MV_FRAME_SETTER(SetColor, FColor, TColor, ukColor)
MV_FRAME_SETTER(SetFocusColor, FFocusColor, TColor, ukFocusColor)
MV_FRAME_SETTER(SetDisabledColor, FDisabledColor, TColor, ukOther)
MV_FRAME_SETTER(SetReadOnlyColor, FReadOnlyColor, TColor, ukReadOnlyColor)
MV_FRAME_SETTER(SetFrameColor, FFrameColor, TColor, ukOther)
MV_FRAME_SETTER(SetFrameHotColor, FFrameHotColor, TColor, ukOther)
MV_FRAME_SETTER(SetFrameHotStyle, FFrameHotStyle, TFrameStyle, ukOther)
MV_FRAME_SETTER(SetFrameHotTrack, FFrameHotTrack, bool, ukOther)
MV_FRAME_SETTER(SetFrameSides, FFrameSides, TSides, ukOther)
MV_FRAME_SETTER(SetFrameStyle, FFrameStyle, TFrameStyle, ukOther)
MV_FRAME_SETTER(SetFrameVisible, FFrameVisible, bool, ukOther)
MV_FRAME_SETTER(SetFramingPreference, FFramingPreference, TFramingPreference, ukOther)
MV_FRAME_SETTER(SetParentColor, FParentColor, bool, ukColor)

#undef MV_FRAME_SETTER

int FrameStyleWidth(TFrameStyle AStyle)
{
    switch (AStyle) {
    case fsNone:
        return 0;
    case fsFlat:
    case fsStatus:
    case fsFlatBold:
        return 1;
    // Groove, bump, lowered, raised, button and popup styles end here.
    default:
        return 2;
    }
}

} // namespace mv
