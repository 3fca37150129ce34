#pragma once
// The scaling base form TScaleForm: the base of the library's own forms (the feedback wizard, the
// progress window, the single-field validation form). On top of a plain top-level QWidget it adds a queue
// of idle actions run by a timer, a text log with header and footer, counted locks for painting and for
// batch updates, property values loaded from text, the window font from the colour palette, a close
// guard, a colour-scheme hook, DPI conversions, and the ImvFormController answer that lets a form be
// released only while no idle action runs.
//
// Construction finishes in two steps. The constructor prepares the form; once the constructors of the
// descendant have run, AfterConstruction applies the colour scheme and the property text and runs
// DoCreate (window font, form hints). AfterConstruction runs by itself the first time the form is
// polished (when it is shown, or when the event loop delivers the polish request Qt posts for every new
// widget); a caller that needs it earlier calls it directly. It runs once.
#include "base/mviCommon.h"
#include "base/mvuAppUtils.h"
#include "platform/Graphics.h"
#include "platform/NotifyEvent.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <concepts>
#include <cstdint>
#include <memory>

class QTimer;

namespace mv {

class Stream;
class TScaleForm;

// A property path or value that a property text cannot apply.
MV_DECLARE_EXCEPTION(EPropertyError, Exception)

// Supplies the property text of a form: (form, name) -> text. Empty after start-up; nothing in this
// program sets it.
using TTextPropertiesProviderEvent = MethodRef<QString(QWidget *AForm, const QString &AName)>;
extern TTextPropertiesProviderEvent TextPropertiesProvider;

// The number of the registered window message "WMEvaluateColorScheme" (0 before start-up).
extern int WMEvaluateColorScheme;

// The global event the base form subscribes to.
constexpr int ScaleFormGlobalEventID = 67002;

// The user message of the base form's window procedure: the platform's user message base + 750.
constexpr int ScaleFormUserMessage = QEvent::User + 750;

class TScaleForm : public QWidget, public ImvFormController {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool PreventClose READ PreventClose WRITE SetPreventClose)
    Q_PROPERTY(int BackgroundColor READ BackgroundColor WRITE SetBackgroundColor)
    Q_PROPERTY(int ForegroundColor READ ForegroundColor WRITE SetForegroundColor)

public:
    // Always a window of its own; AOwner (when given) owns it. Docking makes it a child widget.
    explicit TScaleForm(QWidget *AOwner = nullptr);
    ~TScaleForm() override;

    // Applies the colour scheme and the property text, then DoCreate. Runs once; see the file comment.
    void AfterConstruction();
    // True once AfterConstruction has run.
    bool Constructed() const { return FConstructed; }
    // True from the start of the destructor.
    bool Destroying() const { return FDestroying; }

    // ---- Component data
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }
    // The window title.
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &Value) { setWindowTitle(Value); }

    // ---- Idle actions
    // Queues AEvent (called with the queue and the item) under AID; an item with the same ID and the same
    // handler routine is reused. Sets the item's tag and interval (milliseconds) and schedules the timer.
    // Null, and nothing queued, while the form is being destroyed.
    TmvIdleActionItem *AddIdleAction(const TmvIdleActionNotifyEvent &AEvent, int32_t APriority, int64_t AID,
                                     int32_t ATag, int32_t Interval);
    // An item whose run calls DoProcessSimpleIdleItem(AID); its tag is the priority.
    TmvIdleActionItem *AddSimpleIdleAction(int64_t AID, int32_t APriority, int32_t Interval);
    // Items whose run calls AEvent with the form; the tag is the priority.
    TmvIdleActionItem *AddSimpleIdleEvent(const TmvIdleActionNotifyProc &AEvent, int64_t AID,
                                          int32_t APriority, int32_t Interval);
    TmvIdleActionItem *AddSimpleIdleEvent(const TNotifyEvent &AEvent, int64_t AID, int32_t APriority,
                                          int32_t Interval);
    // Priority 50, tag 50, 2 ms, under a random ID from 5000 to 9999 that no queued event item has.
    TmvIdleActionItem *AddSimpleIdleEvent(const TmvIdleActionNotifyProc &AEvent);
    // Deletes every queued item with that ID (a running item is left to the queue, which removes it).
    void RemoveSimpleEvent(int64_t AID);
    // True when an item with that ID is queued.
    bool ExistsSimpleEvent(int64_t AID) const;
    // The queue (read access for descendants and tests).
    const TmvIdleActionCollection &IdleActions() const { return *FIdleActions; }
    // Whether the idle timer runs.
    bool ProcessIdlesActive() const;
    void SetProcessIdlesActive(bool Value);

    // ---- Log
    // Adds a line; WithTime (the default) puts "dd.mm.yyyy hh:nn:ss" and two blanks before it.
    // (A template on bool, so that Log(text, {args}) takes the formatting form.)
    void Log(const QString &AText) { LogLine(AText, true); }
    template <class B>
    requires std::same_as<B, bool>
    void Log(const QString &AText, B WithTime) { LogLine(AText, WithTime); }
    // Formats first; a format error adds "Exception: " + its message instead.
    void Log(const QString &AText, const FormatArgs &Params, bool WithTime = true);
    // Without NewLine (the default) and with a non-empty log, appends to the last line after one blank;
    // else a new line.
    void Log2(const QString &AText) { Log2Line(AText, false); }
    template <class B>
    requires std::same_as<B, bool>
    void Log2(const QString &AText, B NewLine) { Log2Line(AText, NewLine); }
    // Formats first; a format error adds "LogException: " + its message as a new line without time.
    void Log2(const QString &AText, const FormatArgs &Params, bool NewLine = false);
    // A rule of 89 "-", AName, the time stamp, "Benutzer: ", "Computername: ", "Windows Anmeldung: ", a rule.
    void CreateLogHeader(const QString &AName);
    // A rule, AName with the time stamp, a rule.
    void CreateLogFooter(const QString &AName);
    void SaveLogToFile(const QString &AFileName) const;
    void SaveLogToStream(Stream &AStream) const;
    void ClearLog();
    StringList &LogList() { return FLogs; }
    const StringList &LogList() const { return FLogs; }

    // ---- Painting and updates
    // Only while the form is visible: the first lock stops the form's painting; the count goes up.
    void LockWindowPaint();
    // Only while the form is visible: the count goes down (not below 0); at 0 painting runs again and,
    // with DoRepaint, the whole form is repainted.
    void UnlockWindowPaint(bool DoRepaint = true);
    int LockWindowPaintCount() const { return FLockWindowPaintCount; }
    // DoBeginUpdate when the count leaves 0, DoEndUpdate when it returns to 0; never below 0.
    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return FUpdateCount > 0; }

    // ---- Property text
    // One assignment per line, "path=value", both sides trimmed. Each part of the path before the last
    // "." names a child component (ignoring case) or a QObject property of the object reached so far.
    // The last part "Parent" moves the object into the form's component named by the value (the form
    // itself when none has that name). Otherwise it names a property (ignoring case; "Caption" and "Hint"
    // also reach a control's text and tool tip): an event property (TNotifyEvent) takes "nil" (cleared)
    // or the name of a method the form publishes (else it stays); an integer property takes "$" hex
    // digits; other values are converted to the property's type with the current format settings.
    // Raises EPropertyError for a path that names nothing or a parent cycle, EConvertError for a value
    // the property cannot take.
    void SetTextProperties(const QString &AText);

    // Kept for the library's users; nothing in this program calls it.
    // ---- Other
    void SaveActiveControl();
    QWidget *GetSavedActiveControl() const { return FSavedActiveControl; }
    // The control that is to get the focus when the form is focused (the designed active control).
    QWidget *StartupActiveControl() const { return FStartupActiveControl; }
    void SetStartupActiveControl(QWidget *Value) { FStartupActiveControl = Value; }
    // Focuses the form, then its start-up control when that is enabled and can take the focus.
    void SetFocus();

    bool PreventClose() const { return FPreventClose; }
    void SetPreventClose(bool Value) { FPreventClose = Value; }
    // clDefault calls DoReset..., any other new value DoSet...; an unchanged value does nothing.
    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor Value);
    TColor ForegroundColor() const { return FForegroundColor; }
    void SetForegroundColor(TColor Value);
    bool PreventFromScaling() const { return FPreventFromScaling; }
    void SetPreventFromScaling(bool Value) { FPreventFromScaling = Value; }

    // The form's current pixels per inch.
    int CurrentPPI() const;
    // AValue scaled from 96 to CurrentPPI, and back; multiply first, round to the nearest integer.
    int _dpi(int AValue) const;
    int _rdpi(int AValue) const;
    // Scales the client size by FormScalePercent when that is not 100, then runs the resize handling.
    void ResizeToScale();
    virtual void RecalcSize();

    // ---- Virtual operations, in slot order
    virtual void DoReserved();
    // False while the idle queue runs an item.
    bool CanRelease() override;
    virtual void DoIdleQueueEmpty();
    virtual void DoGlobalEvent(QObject *Sender, int EventID);
    virtual bool HasFormHints();
    virtual void DoUserMessage(QEvent *AMessage);
    virtual void DoSetBackgroundColor(TColor Color);
    virtual void DoResetBackgroundColor();
    virtual void DoSetForegroundColor(TColor Color);
    virtual void DoResetForegroundColor();
    virtual void ApplyColorScheme();
    virtual void DoBeginUpdate();
    virtual void DoEndUpdate();
    virtual void SetColorScheme(const QString &AName);
    virtual void ProcessFormHints();
    virtual void DoProcessSimpleIdleItem(int64_t AID);
    virtual bool DoSetWindowFont();

    // Whether Ctrl plus the key is kept from the form's short-cuts so that the focused control gets it.
    static bool IsControlKey(int Key, Qt::KeyboardModifiers Modifiers);

    // True while the form may close (PreventClose off).
    virtual bool CloseQuery();

protected:
    // After construction: window font from the palette; form hints 150 ms later when HasFormHints.
    virtual void DoCreate();
    // On close: empties the idle queue. A close asked for while an idle item runs (necessarily from
    // inside that item) is put off until the item has run, then the form closes.
    virtual void DoClose();

    bool event(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

    // The idle timer's tick (see the source); protected so that descendants and tests can drive it.
    void IdleTimerTick();

private:
    void LogLine(const QString &AText, bool WithTime);
    void Log2Line(const QString &AText, bool NewLine);
    void ScheduleIdleTimer();
    void StopIdleProcessing(bool AWait);
    void RunSimpleItem(TmvIdleActionCollection *Sender, TmvIdleActionItem *Item);
    void RunEventItem(TmvIdleActionCollection *Sender, TmvIdleActionItem *Item);
    void ApplyPropertyText();
    void ApplyWindowFont();
    void SetTextProperty(const QString &APath, const QString &AValue);
    QString TimeStamp() const;

    std::unique_ptr<TmvIdleActionCollection> FIdleActions;
    std::unique_ptr<QTimer> FIdleTimer;
    StringList FLogs;
    int FUpdateCount = 0;
    int FLockWindowPaintCount = 0;
    bool FPreventClose = false;
    TColor FBackgroundColor = clDefault;
    TColor FForegroundColor = clDefault;
    QPointer<QWidget> FSavedActiveControl;
    QPointer<QWidget> FStartupActiveControl;
    bool FPreventFromScaling = false;
    int FTag = 0;
    bool FConstructed = false;
    bool FDestroying = false;
    bool FCloseWhenIdle = false;
};

// Module start: the busy hooks push the current screen cursor and pop it, the property-text provider is
// cleared, "WMEvaluateColorScheme" is registered. Module end: the busy hooks are cleared.
void startForms();
void finishForms();

} // namespace mv
