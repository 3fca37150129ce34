/*
 * Gives forms a common base: deferred set-up, a queue of idle actions run one per timer tick, a
 * text log, nested update locks and properties set from text. The first Polish event starts the
 * set-up, which applies the colour scheme, then the property text, then the creation hook. Queued
 * actions share one timer that is set for the first item and set again after each change or run.
 * Closing depends on that queue: while an action runs, the close is put off and repeated by the
 * tick. startForms has to run before a text provider is assigned, because it clears the provider.
 */
#include "forms/uForms.h"

#include "base/mvhAppConsts.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuAppHelper.h"
#include "base/mvuMessages.h"
#include "base/mvuSysUtils.h"
#include "base/mvuUITools.h"
#include "forms/mvuColorSystem.h"
#include "forms/mvuEvents.h"
#include "platform/PersistentClasses.h"
#include "platform/ScreenCursor.h"
#include "platform/WindowMessages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QTimer>

namespace mv {

TTextPropertiesProviderEvent TextPropertiesProvider;
// Stays 0 until startForms registers the message; event() ignores it until then.
int WMEvaluateColorScheme = 0;

namespace {

// Created at module start, sorted without duplicates; nothing uses it.
TThreadStringList *g_formNames = nullptr;

const QString LogRule = QString(89, QLatin1Char('-'));

// A child object of that name anywhere below Root (names ignore case, the nearest first).
QObject *findComponent(QObject *Root, const QString &Name)
{
    // An empty name would match the first child without a name, so it finds nothing.
    if (!Root || Name.isEmpty())
        return nullptr;
    // Searches level by level: a direct child wins over a grandchild of the same name, whatever
    // their order of creation.
    QList<QObject *> level = Root->children();
    while (!level.isEmpty()) {
        QList<QObject *> next;
        for (QObject *child : level) {
            if (child->objectName().compare(Name, Qt::CaseInsensitive) == 0)
                return child;
            next += child->children();
        }
        level = next;
    }
    return nullptr;
}

// The property of that name: the exact name first, then ignoring case.
QMetaProperty findProperty(const QObject *Object, const QString &Name)
{
    const QMetaObject *meta = Object->metaObject();
    const int exact = meta->indexOfProperty(Name.toLatin1().constData());
    if (exact >= 0)
        return meta->property(exact);
    // Runs backwards because Qt numbers inherited properties first; the most derived class wins
    // among names that differ only in case.
    for (int i = meta->propertyCount() - 1; i >= 0; --i) {
        const QMetaProperty property = meta->property(i);
        if (QString::fromLatin1(property.name()).compare(Name, Qt::CaseInsensitive) == 0)
            return property;
    }
    return QMetaProperty();
}

bool isIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Marked noreturn, so callers can go on after the check as if the value were valid.
[[noreturn]] void raisePropertyError(const QString &Text, const QString &Name)
{
    throw EPropertyError(Format(Text, {Name}));
}

// The value text converted to the property's type the way the runtime's property setter does it.
QVariant propertyValue(const QMetaProperty &Property, const QString &Text)
{
    const QMetaType type = Property.metaType();
    const int id = type.id();
    // Enumerations are tested before the plain types. A single key name is accepted in any case;
    // other text has to be a number, or StrToInt throws.
    if (Property.isEnumType()) {
        const QMetaEnum enumerator = Property.enumerator();
        for (int i = 0; i < enumerator.keyCount(); ++i) {
            if (QString::fromLatin1(enumerator.key(i)).compare(Text, Qt::CaseInsensitive) == 0)
                return QVariant(enumerator.value(i));
        }
        return QVariant(StrToInt(Text));
    }
    if (id == QMetaType::QString)
        return QVariant(Text);
    if (id == QMetaType::Bool) {
        bool value = false;
        if (!TryStrToBool(Text, value))
            throw EConvertError(Format(QStringLiteral("'%s' ist kein gültiger boolescher Wert"), {Text}));
        return QVariant(value);
    }
    if (isIntegerType(id)) {
        // Read as 64 bits first, then converted to the property's own width.
        QVariant value(qlonglong(StrToInt64(Text)));
        value.convert(type);
        return value;
    }
    if (id == QMetaType::Double || id == QMetaType::Float)
        return QVariant(StrToFloat(Text));
    QVariant value(Text);
    if (!value.convert(type))
        throw EConvertError(Format(QStringLiteral("'%s' passt nicht zur Eigenschaft %s"),
                                   {Text, QString::fromLatin1(Property.name())}));
    return value;
}

} // namespace

// ---- Construction ----------------------------------------------------------------------------------------

TScaleForm::TScaleForm(QWidget *AOwner)
    : QWidget(AOwner, Qt::Window), FIdleActions(std::make_unique<TmvIdleActionCollection>()),
      FIdleTimer(std::make_unique<QTimer>())
{
    // Only a starting value; ScheduleIdleTimer replaces it with the waiting time of the first
    // item.
    FIdleTimer->setInterval(15);
    FIdleTimer->setSingleShot(false);
    QObject::connect(FIdleTimer.get(), &QTimer::timeout, this, [this] { IdleTimerTick(); });
    Subscribe(ScaleFormGlobalEventID, TmvGlobalEventHandler::of<&TScaleForm::DoGlobalEvent>(this));
}

TScaleForm::~TScaleForm()
{
    // Set first: from here on AddIdleAction returns null and a tick does nothing, so nothing new
    // gets queued during the teardown.
    FDestroying = true;
    Unsubscribe(ScaleFormGlobalEventID, TmvGlobalEventHandler::of<&TScaleForm::DoGlobalEvent>(this));
    StopIdleProcessing(false);
    // The pointer is null afterwards, which is why the timer methods test it before use.
    FIdleTimer.reset();
}

void TScaleForm::AfterConstruction()
{
    if (FConstructed || FDestroying)
        return;
    // Set before the steps below, so that a Polish event they cause does not start the set-up
    // again. The call comes from event() and not from the constructor, because virtual calls made
    // there would not reach the derived class.
    FConstructed = true;
    ApplyColorScheme();
    ApplyPropertyText();
    DoCreate();
}

void TScaleForm::ApplyPropertyText()
{
    if (!TextPropertiesProvider)
        return;
    const QString className = PersistentClassName(*metaObject());
    QString text;
    if (!TextPropertiesVariant.isEmpty()) {
        // For a class TMyForm and the variant Big the provider is asked for "TMyForm_Big" first
        // and, when that gives no text, for "TMyForm".
        text = TextPropertiesProvider(this, className + QLatin1Char('_') + TextPropertiesVariant);
        if (text.isEmpty())
            text = TextPropertiesProvider(this, className);
    } else {
        text = TextPropertiesProvider(this, className);
    }
    if (text.isEmpty())
        return;
    const QString intro = QStringLiteral("Beim Laden der Eigenschaften ist ein Fehler aufgetreten:\r\n\r\n");
    // A faulty line is reported and the form still opens. The lines before it stay applied, those
    // after it are not read.
    try {
        SetTextProperties(text);
    } catch (const Exception &e) {
        ShowErrorMessage(intro + e.message());
    } catch (const std::exception &e) {
        ShowErrorMessage(intro + QString::fromUtf8(e.what()));
    }
}

void TScaleForm::ApplyWindowFont()
{
    if (!DoSetWindowFont())
        return;
    if (TAppColorPalette *palette = AppColorPalette())
        palette->GetColor(acWindow)->Font().applyTo(this);
}

void TScaleForm::DoCreate()
{
    ApplyWindowFont();
    // Action 1 arrives in DoProcessSimpleIdleItem, which then runs ProcessFormHints; the delay of
    // 150 ms lets the form appear first.
    if (HasFormHints())
        AddSimpleIdleAction(1, 50, 150);
}

// ---- Idle actions ----------------------------------------------------------------------------------------

TmvIdleActionItem *TScaleForm::AddIdleAction(const TmvIdleActionNotifyEvent &AEvent, int32_t APriority,
                                             int64_t AID, int32_t ATag, int32_t Interval)
{
    // Callers have to expect null here, as the form takes no more actions once its destructor has
    // begun.
    if (FDestroying)
        return nullptr;
    TmvIdleActionItem *item = FIdleActions->Add(AID, APriority, AEvent);
    item->SetTag(ATag);
    item->SetMilliseconds(Interval);
    // The new item may now be the first one, so the timer is set again for whichever item leads
    // the queue.
    ScheduleIdleTimer();
    return item;
}

TmvIdleActionItem *TScaleForm::AddSimpleIdleAction(int64_t AID, int32_t APriority, int32_t Interval)
{
    // The priority is handed over twice, the second time as the item's tag.
    return AddIdleAction(TmvIdleActionNotifyEvent::of<&TScaleForm::RunSimpleItem>(this), APriority, AID,
                         APriority, Interval);
}

TmvIdleActionItem *TScaleForm::AddSimpleIdleEvent(const TmvIdleActionNotifyProc &AEvent, int64_t AID,
                                                  int32_t APriority, int32_t Interval)
{
    TmvIdleActionItem *item = AddIdleAction(TmvIdleActionNotifyEvent::of<&TScaleForm::RunEventItem>(this),
                                            APriority, AID, APriority, Interval);
    // The procedure can be set after the timer was started, because a tick comes only from the
    // event loop and not in the middle of this method.
    if (item)
        item->SetProcEx(AEvent);
    return item;
}

TmvIdleActionItem *TScaleForm::AddSimpleIdleEvent(const TNotifyEvent &AEvent, int64_t AID, int32_t APriority,
                                                  int32_t Interval)
{
    TmvIdleActionItem *item = AddIdleAction(TmvIdleActionNotifyEvent::of<&TScaleForm::RunEventItem>(this),
                                            APriority, AID, APriority, Interval);
    if (item)
        item->SetProc(AEvent);
    return item;
}

TmvIdleActionItem *TScaleForm::AddSimpleIdleEvent(const TmvIdleActionNotifyProc &AEvent)
{
    // A random ID that a queued event item already has would replace that item's procedure.
    const TmvIdleActionNotifyEvent runner = TmvIdleActionNotifyEvent::of<&TScaleForm::RunEventItem>(this);
    int64_t id = 0;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // The upper bound is exclusive: IDs from 5000 to 9999. Callers with fixed IDs for event
        // items should stay out of this range.
        id = QRandomGenerator::global()->bounded(5000, 10000);
        if (FIdleActions->FindItemIndex(id, runner) < 0)
            break;
    }
    return AddSimpleIdleEvent(AEvent, id, 50, 2);
}

void TScaleForm::RemoveSimpleEvent(int64_t AID)
{
    // Counts down, so that a removal does not shift the items still to be checked. Every item with
    // this ID goes, whether it was queued as a simple item or as an event.
    for (int i = FIdleActions->count() - 1; i >= 0; --i) {
        TmvIdleActionItem *item = FIdleActions->GetItem(i);
        // The running item stays: the queue removes it itself once it has run.
        if (item->ID() == AID && !(FIdleActions->InProcessMode() && i == 0))
            FIdleActions->remove(i);
    }
}

// An item that is just running is still in the queue and therefore counts as existing.
bool TScaleForm::ExistsSimpleEvent(int64_t AID) const
{
    for (int i = 0; i < FIdleActions->count(); ++i) {
        if (FIdleActions->GetItem(i)->ID() == AID)
            return true;
    }
    return false;
}

bool TScaleForm::ProcessIdlesActive() const
{
    return FIdleTimer && FIdleTimer->isActive();
}

// Switches the timer only, the queue stays as it is. A stop lasts until the next
// ScheduleIdleTimer, for instance when another action is added.
void TScaleForm::SetProcessIdlesActive(bool Value)
{
    if (!FIdleTimer)
        return;
    if (Value)
        FIdleTimer->start();
    else
        FIdleTimer->stop();
}

void TScaleForm::ScheduleIdleTimer()
{
    if (!FIdleTimer)
        return;
    FIdleTimer->stop();
    if (FIdleActions->count() == 0)
        return;
    // Only the first item's time counts; the others wait until they lead the queue. A negative
    // time becomes 0, which fires as soon as the event loop is free.
    FIdleTimer->setInterval(qMax(0, FIdleActions->GetItem(0)->Milliseconds()));
    FIdleTimer->start();
}

// Runs at most one item per tick and then sets the timer for the next one, so that input and
// painting get their turn in between.
void TScaleForm::IdleTimerTick()
{
    if (FIdleTimer)
        FIdleTimer->stop();
    if (FDestroying || FIdleActions->count() == 0)
        return;
    try {
        // A handler that opens a dialog runs a nested event loop in which the timer may fire
        // again; the check keeps a second item from starting inside the first.
        if (!FIdleActions->InProcessMode())
            FIdleActions->ProcessNextItem();
    } catch (...) {
        // Scheduled before the exception goes on, otherwise one failing item would halt the items
        // behind it.
        ScheduleIdleTimer();
        throw;
    }
    ScheduleIdleTimer();
    // Tested after the run, since the handler may have queued new actions itself.
    if (FIdleActions->count() == 0)
        DoIdleQueueEmpty();
    if (FCloseWhenIdle && !FIdleActions->InProcessMode()) {
        // Reset before close(), so that a refusal by CloseQuery ends the attempt and the next tick
        // does not repeat it.
        FCloseWhenIdle = false;
        close();
    }
}

void TScaleForm::RunSimpleItem(TmvIdleActionCollection *, TmvIdleActionItem *Item)
{
    DoProcessSimpleIdleItem(Item->ID());
}

void TScaleForm::RunEventItem(TmvIdleActionCollection *, TmvIdleActionItem *Item)
{
    // Copies: the handler may remove the item.
    const TNotifyEvent method = Item->Proc();
    const TmvIdleActionNotifyProc proc = Item->ProcEx();
    // The item carries a TNotifyEvent or a notify procedure, depending on the overload that queued
    // it; whichever is set gets called with the form.
    if (method)
        method(this);
    if (proc)
        proc(this);
}

void TScaleForm::StopIdleProcessing(bool AWait)
{
    if (FIdleTimer)
        FIdleTimer->stop();
    Q_UNUSED(AWait);
    // While an item runs, the queue is left alone, because that item is still part of it.
    if (!FIdleActions->InProcessMode())
        FIdleActions->clear();
}

bool TScaleForm::CanRelease()
{
    // False while an item runs: its handler is on the call stack and returns into this form.
    return !FIdleActions->InProcessMode();
}

// ---- Log -------------------------------------------------------------------------------------------------

QString TScaleForm::TimeStamp() const
{
    // In these format strings mm is the month and nn the minutes.
    return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), Now());
}

void TScaleForm::LogLine(const QString &AText, bool WithTime)
{
    FLogs.add(WithTime ? TimeStamp() + QStringLiteral("  ") + AText : AText);
}

void TScaleForm::Log(const QString &AText, const FormatArgs &Params, bool WithTime)
{
    QString text;
    try {
        text = Format(AText, Params);
    } catch (const Exception &e) {
        // A format text that does not fit its arguments must not stop the work being logged, so
        // the error text takes the place of the line.
        FLogs.add(QStringLiteral("Exception: ") + e.message());
        return;
    }
    LogLine(text, WithTime);
}

void TScaleForm::Log2Line(const QString &AText, bool NewLine)
{
    // "Loading" followed by "done" without NewLine gives the single line "Loading done". An empty
    // log has no line to extend, so a new one is added.
    if (!NewLine && FLogs.count() > 0)
        FLogs.setString(FLogs.count() - 1, FLogs.strings(FLogs.count() - 1) + QLatin1Char(' ') + AText);
    else
        FLogs.add(AText);
}

void TScaleForm::Log2(const QString &AText, const FormatArgs &Params, bool NewLine)
{
    QString text;
    try {
        text = Format(AText, Params);
    } catch (const Exception &e) {
        FLogs.add(QStringLiteral("LogException: ") + e.message());
        return;
    }
    Log2Line(text, NewLine);
}

void TScaleForm::CreateLogHeader(const QString &AName)
{
    FLogs.add(LogRule);
    FLogs.add(AName);
    FLogs.add(TimeStamp());
    FLogs.add(QStringLiteral("Benutzer: ") + GetUserDisplayName(CurrentUserID));
    FLogs.add(QStringLiteral("Computername: ") + GetComputerNameText());
    FLogs.add(QStringLiteral("Windows Anmeldung: ") + GetUserNameText());
    FLogs.add(LogRule);
}

void TScaleForm::CreateLogFooter(const QString &AName)
{
    FLogs.add(LogRule);
    Log(AName, true);
    FLogs.add(LogRule);
}

void TScaleForm::SaveLogToFile(const QString &AFileName) const
{
    FLogs.saveToFile(AFileName);
}

void TScaleForm::SaveLogToStream(Stream &AStream) const
{
    // Writes UTF-8 without a byte order mark, at the stream's current position.
    AStream.writeBytes(FLogs.text().toUtf8());
}

void TScaleForm::ClearLog()
{
    FLogs.clear();
}

// ---- Painting and updates --------------------------------------------------------------------------------

void TScaleForm::LockWindowPaint()
{
    // A hidden form is not counted, here or in UnlockWindowPaint, so a pair of calls needs the
    // form visible both times. Of nested locks only the first switches the updates off.
    if (!isVisible())
        return;
    if (FLockWindowPaintCount == 0)
        setUpdatesEnabled(false);
    ++FLockWindowPaintCount;
}

void TScaleForm::UnlockWindowPaint(bool DoRepaint)
{
    if (!isVisible())
        return;
    if (FLockWindowPaintCount > 0)
        --FLockWindowPaintCount;
    // Only the last unlock of a nested set gets here with 0. repaint() paints at once, without
    // waiting for the event loop.
    if (FLockWindowPaintCount == 0) {
        setUpdatesEnabled(true);
        if (DoRepaint)
            repaint();
    }
}

void TScaleForm::BeginUpdate()
{
    // The hook runs before the count goes up, so it still sees 0; nested calls only count.
    if (FUpdateCount == 0)
        DoBeginUpdate();
    ++FUpdateCount;
}

void TScaleForm::EndUpdate()
{
    // A surplus EndUpdate is ignored, which keeps the count from going negative.
    if (FUpdateCount == 0)
        return;
    // Lowered before the hook, so that DoEndUpdate already finds the form out of its update.
    --FUpdateCount;
    if (FUpdateCount == 0)
        DoEndUpdate();
}

// ---- Property text ---------------------------------------------------------------------------------------

void TScaleForm::SetTextProperties(const QString &AText)
{
    StringList lines;
    lines.setText(AText);
    for (int i = 0; i < lines.count(); ++i) {
        const QString &line = lines.strings(i);
        // Splits at the first '=', so a value may contain more of them: "Edit1.Text = a=b" sets
        // "a=b". Lines without '=' or without a path are skipped, which leaves room for blank
        // lines and headings.
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        if (separator < 0)
            continue;
        const QString path = Trim(line.left(separator));
        if (path.isEmpty())
            continue;
        SetTextProperty(path, Trim(line.mid(separator + 1)));
    }
}

void TScaleForm::SetTextProperty(const QString &APath, const QString &AValue)
{
    QObject *object = this;
    QString rest = APath;
    // Walks all parts but the last. "Panel1.Button1.Caption" finds Panel1 below the form, then
    // Button1 below Panel1, and leaves "Caption" as the property to set.
    for (qsizetype dot = rest.indexOf(QLatin1Char('.')); dot >= 0; dot = rest.indexOf(QLatin1Char('.'))) {
        const QString part = rest.left(dot);
        rest = rest.mid(dot + 1);
        QObject *next = findComponent(object, part);
        if (!next) {
            const QMetaProperty property = findProperty(object, part);
            // With no such child, a property that points to a QObject can lead on; if it holds
            // null, the path counts as not found.
            if (property.isValid() && (property.metaType().flags() & QMetaType::PointerToQObject))
                next = property.read(object).value<QObject *>();
        }
        if (!next)
            raisePropertyError(QStringLiteral("Komponente oder Eigenschaft '%s' nicht gefunden"), part);
        object = next;
    }

    if (rest.compare(QLatin1String("Parent"), Qt::CaseInsensitive) == 0) {
        // The new parent is searched from the form down, not from the object, and an unknown or
        // empty name means the form itself.
        QObject *target = findComponent(this, AValue);
        if (!target)
            target = this;
        // A parent inside the object itself would make a cycle.
        for (QObject *up = target; up; up = up->parent()) {
            if (up == object)
                raisePropertyError(QStringLiteral("'%s' kann nicht Parent von sich selbst werden"),
                                   object->objectName());
        }
        auto *widget = qobject_cast<QWidget *>(object);
        auto *parentWidget = qobject_cast<QWidget *>(target);
        if (widget && parentWidget) {
            // setParent hides a widget, so one that was not explicitly hidden has to be shown
            // again. isHidden() is asked because isVisible() is also false for a child of a form
            // not yet shown.
            const bool hidden = widget->isHidden();
            widget->setParent(parentWidget);
            if (!hidden)
                widget->show();
        } else if (!widget) {
            object->setParent(target);
        } else {
            raisePropertyError(QStringLiteral("'%s' ist kein Steuerelement"), AValue);
        }
        return;
    }

    QMetaProperty property = findProperty(object, rest);
    // The substitute names apply only when the object has no property of that name itself, so a
    // class with its own Caption keeps it.
    if (!property.isValid()) {
        // The platform's names of the Qt properties that hold a control's caption and hint.
        if (rest.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
            const auto *widget = qobject_cast<QWidget *>(object);
            property = findProperty(object, widget && widget->isWindow() ? QStringLiteral("windowTitle")
                                                                         : QStringLiteral("text"));
        } else if (rest.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0) {
            property = findProperty(object, QStringLiteral("toolTip"));
        }
    }
    if (!property.isValid() || !property.isWritable())
        raisePropertyError(QStringLiteral("Eigenschaft '%s' nicht gefunden"), rest);

    // Events come before the text conversion, which knows no methods. The method is looked up on
    // the form, even if the property belongs to a child; an unknown name leaves the event
    // unchanged.
    if (property.metaType() == QMetaType::fromType<TNotifyEvent>()) {
        if (AValue.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
            property.write(object, QVariant::fromValue(TNotifyEvent()));
        else if (TNotifyEvent::hasPublishedMethod(this, AValue))
            property.write(object, QVariant::fromValue(TNotifyEvent::published(this, AValue)));
        return;
    }

    QString value = AValue;
    // '$' marks a hexadecimal number: "$FF" becomes "255" before the usual conversion.
    if (isIntegerType(property.metaType().id()) && value.startsWith(QLatin1Char('$'))) {
        bool ok = false;
        const qlonglong number = value.mid(1).toLongLong(&ok, 16);
        if (!ok)
            throw EConvertError(Format(QStringLiteral("'%s' ist kein gültiger Integerwert"), {value}));
        value = IntToStr(number);
    }
    if (!property.write(object, propertyValue(property, value)))
        raisePropertyError(QStringLiteral("Eigenschaft '%s' kann den Wert nicht annehmen"), rest);
}

// ---- Other -----------------------------------------------------------------------------------------------

void TScaleForm::SaveActiveControl()
{
    FSavedActiveControl = QApplication::focusWidget();
    // focusWidget() covers the whole application, so a control of another window is dropped here.
    if (FSavedActiveControl && !isAncestorOf(FSavedActiveControl))
        FSavedActiveControl = nullptr;
}

void TScaleForm::SetFocus()
{
    // The form takes the focus first and keeps it when the start control is missing, disabled,
    // invisible or accepts no focus.
    setFocus();
    QWidget *control = FStartupActiveControl;
    if (control && control->isEnabled() && control->focusPolicy() != Qt::NoFocus && control->isVisible())
        control->setFocus();
}

void TScaleForm::SetBackgroundColor(TColor Value)
{
    if (Value == FBackgroundColor)
        return;
    // Stored before the hook runs, so the hook can already read the new colour. clDefault goes to
    // the reset hook, as it means no colour of its own.
    FBackgroundColor = Value;
    if (Value == clDefault)
        DoResetBackgroundColor();
    else
        DoSetBackgroundColor(Value);
}

void TScaleForm::SetForegroundColor(TColor Value)
{
    if (Value == FForegroundColor)
        return;
    FForegroundColor = Value;
    if (Value == clDefault)
        DoResetForegroundColor();
    else
        DoSetForegroundColor(Value);
}

int TScaleForm::CurrentPPI() const
{
    return ScreenPixelsPerInch();
}

int TScaleForm::_dpi(int AValue) const
{
    const int ppi = CurrentPPI();
    // MulDiv rounds to the nearest number: at 120 ppi 10 becomes 12.5 and so 13, and _rdpi turns
    // 13 into 10.4 and so 10.
    return ppi == 96 ? AValue : MulDiv(AValue, ppi, 96);
}

int TScaleForm::_rdpi(int AValue) const
{
    const int ppi = CurrentPPI();
    return ppi == 96 ? AValue : MulDiv(AValue, 96, ppi);
}

void TScaleForm::ResizeToScale()
{
    // Scales the current size, so a second call scales again: at 125 percent a width of 800
    // becomes 1000, then 1250.
    if (FormScalePercent != 100)
        resize(MulDiv(width(), FormScalePercent, 100), MulDiv(height(), FormScalePercent, 100));
    // Sent by hand because resize() sends nothing for an unchanged size and puts the event off
    // while the form is hidden; the layout code has to run now.
    QResizeEvent event(size(), size());
    QCoreApplication::sendEvent(this, &event);
}

void TScaleForm::RecalcSize() {}

// ---- Virtual operations ----------------------------------------------------------------------------------

void TScaleForm::DoReserved() {}
// Called after a tick that leaves the queue empty, not when StopIdleProcessing clears it.
void TScaleForm::DoIdleQueueEmpty() {}
void TScaleForm::DoGlobalEvent(QObject *, int) {}
bool TScaleForm::HasFormHints()
{
    return false;
}
void TScaleForm::DoUserMessage(QEvent *) {}
void TScaleForm::DoSetBackgroundColor(TColor) {}
void TScaleForm::DoResetBackgroundColor() {}
void TScaleForm::DoSetForegroundColor(TColor) {}
void TScaleForm::DoResetForegroundColor() {}

void TScaleForm::ApplyColorScheme()
{
    // Runs during the set-up and again on each WMEvaluateColorScheme event, so SetColorScheme has
    // to cope with repeated calls.
    if (!ColorSchemeName.isEmpty())
        SetColorScheme(ColorSchemeName);
}

void TScaleForm::DoBeginUpdate() {}
void TScaleForm::DoEndUpdate() {}
void TScaleForm::SetColorScheme(const QString &) {}

void TScaleForm::ProcessFormHints()
{
    ApplyControlHints(this, true);
}

void TScaleForm::DoProcessSimpleIdleItem(int64_t AID)
{
    // ID 1 is taken by the form hints. An override has to pass it on to this method, or the hints
    // are not processed.
    if (AID == 1)
        ProcessFormHints();
}

bool TScaleForm::DoSetWindowFont()
{
    return true;
}

bool TScaleForm::IsControlKey(int Key, Qt::KeyboardModifiers Modifiers)
{
    // The keypad flag is masked out so that Ctrl+Enter on the number pad counts too; Ctrl+Shift+S
    // does not, as any further modifier fails the comparison.
    if ((Modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_E:
    case Qt::Key_F:
    case Qt::Key_N:
    case Qt::Key_S:
    case Qt::Key_Plus:
        return true;
    default:
        return false;
    }
}

bool TScaleForm::CloseQuery()
{
    return !FPreventClose;
}

void TScaleForm::DoClose()
{
    // closeEvent gets here only when no item is running, so the remaining actions are really
    // dropped.
    StopIdleProcessing(true);
}

// ---- Events ----------------------------------------------------------------------------------------------

bool TScaleForm::event(QEvent *AEvent)
{
    const int type = int(AEvent->type());
    // Polish comes before the first show, when the constructors are done. It is not swallowed:
    // QWidget::event below still needs it.
    if (type == QEvent::Polish && !FConstructed)
        AfterConstruction();
    if (WMEvaluateColorScheme != 0 && type == WMEvaluateColorScheme) {
        ApplyColorScheme();
        return true;
    }
    if (type == ScaleFormUserMessage) {
        DoUserMessage(AEvent);
        return true;
    }
    if (type == QEvent::ShortcutOverride) {
        // Ctrl plus these keys belongs to the focused control, not to a short-cut of the form.
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        if (IsControlKey(key->key(), key->modifiers())) {
            // An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press
            // instead of triggering the short-cut.
            AEvent->accept();
            return true;
        }
    }
    return QWidget::event(AEvent);
}

void TScaleForm::closeEvent(QCloseEvent *AEvent)
{
    // Asked first, so a refused close leaves the queue and the pending-close flag untouched.
    if (!CloseQuery()) {
        AEvent->ignore();
        return;
    }
    if (FIdleActions->InProcessMode()) {
        // The running item is below us on the stack: waiting here would never end. The form closes
        // once the item has run.
        FCloseWhenIdle = true;
        AEvent->ignore();
        return;
    }
    DoClose();
    QWidget::closeEvent(AEvent);
}

// ---- Module ----------------------------------------------------------------------------------------------

void startForms()
{
    // Allows a repeated start without a leak; deleting null on the first call does nothing.
    delete g_formNames;
    g_formNames = new TThreadStringList;
    g_formNames->SetDuplicates(TDuplicates::dupIgnore);
    g_formNames->SetSorted(true);
    // Start puts the current cursor on the stack and end takes it off again, so the two hooks have
    // to be called in pairs.
    BusyStartHook = [] { PushCursor(ScreenCursor::instance().cursor()); };
    BusyEndHook = [] { PopCursor(); };
    TextPropertiesProvider.clear();
    WMEvaluateColorScheme = registerWindowMessage(QStringLiteral("WMEvaluateColorScheme"));
}

void finishForms()
{
    delete g_formNames;
    // Null again, so that a later startForms does not delete the list a second time.
    g_formNames = nullptr;
}

} // namespace mv
