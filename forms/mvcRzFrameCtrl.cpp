/*
 * Adds nine state colours to a frame controller and keeps a name-to-controller map through which
 * other code finds controllers. Every rename, by SetName or setObjectName, ends in NameChanged,
 * which moves the object's entry in that map. startRzFrameCtrl builds four shared controllers, and
 * finishRzFrameCtrl deletes them and empties the map. The accessors return null before the first
 * start and after a finish.
 */
#include "forms/mvcRzFrameCtrl.h"

#include <QStringList>

#include <map>

namespace mv {

namespace {

// Makes names that differ only in case the same key, so "fcEdits" and "FCEDITS" cannot both be
// registered.
struct CaseInsensitiveLess {
    bool operator()(const QString &a, const QString &b) const
    {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    }
};

// The registry: sorted by name, ignoring case.
std::map<QString, TmvFrameController *, CaseInsensitiveLess> &registry()
{
    // Built on the first call, so the map exists before a controller can register, whatever the
    // order of static initialisation.
    static std::map<QString, TmvFrameController *, CaseInsensitiveLess> controllers;
    return controllers;
}

TmvFrameController *g_edits = nullptr;
TmvFrameController *g_labels = nullptr;
TmvFrameController *g_panels = nullptr;
TmvFrameController *g_header = nullptr;

} // namespace

TmvFrameController::TmvFrameController(QObject *AOwner) : TRzFrameController(AOwner)
{
    // A new controller has no name yet, so it enters the registry only when its first name arrives
    // through this signal.
    connect(this, &QObject::objectNameChanged, this, [this] { NameChanged(); });
}

TmvFrameController::~TmvFrameController()
{
    // The pointer comparison matters after the registry has been cleared: another controller may
    // by then hold the same name, and its entry must stay.
    if (FRegistered) {
        const auto found = registry().find(FRegisteredName);
        if (found != registry().end() && found->second == this)
            registry().erase(found);
    }
}

void TmvFrameController::SetName(const QString &Value)
{
    setObjectName(Value);
}

void TmvFrameController::NameChanged()
{
    // objectName() already returns the new name here, so the old entry is found through
    // FRegisteredName. Removing it first also lets "fcEdits" become "FCEDITS" without colliding
    // with itself.
    if (FRegistered) {
        const auto found = registry().find(FRegisteredName);
        if (found != registry().end() && found->second == this)
            registry().erase(found);
        FRegistered = false;
        FRegisteredName.clear();
    }
    const QString name = objectName();
    // The first holder keeps a name. A controller turned away here is not retried when the name
    // becomes free; it needs another rename.
    if (name.isEmpty() || registry().count(name) > 0)
        return;
    registry()[name] = this;
    FRegistered = true;
    FRegisteredName = name;
}

// The field is stored before UpdateControls runs, so a control that reads the colour back during
// the update gets the new value.
#define MV_CONTROLLER_SETTER(Setter, Field, Kind)                                                            \
    void TmvFrameController::Setter(TColor Value)                                                            \
    {                                                                                                        \
        if (Field == Value)                                                                                  \
            return;                                                                                          \
        Field = Value;                                                                                       \
        UpdateControls(Kind);                                                                                \
    }

MV_CONTROLLER_SETTER(SetDisabledSearchColor, FDisabledSearchColor, 2)
MV_CONTROLLER_SETTER(SetFocusSearchColor, FFocusSearchColor, 1)
MV_CONTROLLER_SETTER(SetReadOnlySearchColor, FReadOnlySearchColor, 3)
MV_CONTROLLER_SETTER(SetSearchColor, FSearchColor, 0)
MV_CONTROLLER_SETTER(SetErrorColor, FErrorColor, 2)
MV_CONTROLLER_SETTER(SetFocusErrorColor, FFocusErrorColor, 2)
MV_CONTROLLER_SETTER(SetFocusReadOnlyColor, FFocusReadOnlyColor, 2)
MV_CONTROLLER_SETTER(SetFocusNoTabStopColor, FFocusNoTabStopColor, 2)
MV_CONTROLLER_SETTER(SetNoTabStopColor, FNoTabStopColor, 2)

#undef MV_CONTROLLER_SETTER

TmvFrameController *FindFrameController(const QString &AName)
{
    const auto found = registry().find(AName);
    return found == registry().end() ? nullptr : found->second;
}

QStringList RegisteredFrameControllerNames()
{
    // The list is a copy, so controllers may be renamed or deleted while a caller walks it.
    QStringList names;
    for (const auto &entry : registry())
        names << entry.first;
    return names;
}

TmvFrameController *EditsFrameController()
{
    return g_edits;
}

TmvFrameController *LabelsFrameController()
{
    return g_labels;
}

TmvFrameController *PanelsFrameController()
{
    return g_panels;
}

TmvFrameController *HeaderFrameController()
{
    return g_header;
}

void startRzFrameCtrl()
{
    // A repeated start must free the four names first; otherwise the new controllers would find
    // them taken and stay out of the registry.
    finishRzFrameCtrl();

    // Created without an owner, so finishRzFrameCtrl has to delete it, as with the three below.
    g_edits = new TmvFrameController(nullptr);
    g_edits->SetName(QStringLiteral("fcEdits"));
    g_edits->SetColor(0xF1F5F5);
    g_edits->SetFocusColor(0xFFFFFF);
    g_edits->SetFrameColor(0xCFCFCF);
    g_edits->SetFrameHotColor(0xDCA6A5);
    g_edits->SetFrameHotStyle(fsFlat);
    g_edits->SetFrameHotTrack(true);
    g_edits->SetFrameSides(sdBottom);
    // Of the four, only this controller sets search, error and read-only colours.
    g_edits->SetSearchColor(0xFFFFE0);
    g_edits->SetFocusErrorColor(0xE8F0FD);
    g_edits->SetErrorColor(0xD7DBFD);
    g_edits->SetReadOnlyColor(0xEBDDDA);
    g_edits->SetFocusReadOnlyColor(0xF3EFED);
    g_edits->SetFrameVisible(true);

    g_labels = new TmvFrameController(nullptr);
    g_labels->SetName(QStringLiteral("fcLabels"));
    g_labels->SetColor(0xDEE2E4);
    // Same value as the normal colour, so focus brings no change of colour.
    g_labels->SetFocusColor(0xDEE2E4);
    g_labels->SetFrameColor(0xCFCFCF);
    g_labels->SetFrameHotColor(0xC7BABA);
    g_labels->SetFrameSides(sdBottom);
    g_labels->SetFrameVisible(true);

    g_panels = new TmvFrameController(nullptr);
    g_panels->SetName(QStringLiteral("fcPanels"));
    g_panels->SetColor(0xDEE2E4);
    g_panels->SetFocusColor(0xFFFFFF);
    g_panels->SetFrameColor(0xD3D9DC);
    g_panels->SetFrameHotColor(0xDCA6A5);
    g_panels->SetFrameHotStyle(fsNone);
    g_panels->SetFrameHotTrack(true);
    g_panels->SetFrameVisible(true);

    g_header = new TmvFrameController(nullptr);
    g_header->SetName(QStringLiteral("fcHeader"));
    g_header->SetColor(0xE3E8EA);
    g_header->SetFocusColor(0xFFFFFF);
    g_header->SetFrameColor(0xC4C4C4);
    g_header->SetFrameHotColor(0xDCA6A5);
    g_header->SetFrameHotTrack(true);
    g_header->SetFrameSides(sdBottom);
    g_header->SetFrameVisible(true);
}

void finishRzFrameCtrl()
{
    // Each destructor takes its own entry out of the registry. Resetting the pointer makes a
    // second call harmless, since deleting null does nothing.
    for (TmvFrameController **controller : {&g_edits, &g_labels, &g_panels, &g_header}) {
        delete *controller;
        *controller = nullptr;
    }
    // Drops entries of controllers created elsewhere; those objects are not deleted here.
    registry().clear();
}

} // namespace mv
