/*
 * Adds validation to line edits and implements a date edit whose value may be Null. Validation
 * state sits in a helper object, a named child of the edit; the free functions look it up by that
 * name on each call, so no table of edits has to be maintained. DateEdit keeps two states: the
 * text being typed and the last committed value. Leaving the edit, finishing the input or picking
 * a calendar day brings both together, and valueChanged is raised only when the committed value
 * differs.
 */
#include "platform/EditControls.h"

#include "platform/rtl/SysUtils.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace mv {

namespace {

// Lives as a child of its edit, so handler and mark go with the edit.
class EditValidator : public QObject {
public:
    EditValidator(QLineEdit *edit, EditValidationHandler handler)
        : QObject(edit), m_edit(edit), m_widget(edit), m_handler(std::move(handler))
    {
        setObjectName(objectNameText());
        m_mark = new QAction(edit->style()->standardIcon(QStyle::SP_MessageBoxWarning), QString(), this);
        // Hidden only once added: the edit shows its button for an action added hidden all the same, and
        // follows the action's visibility only when it changes afterwards.
        edit->addAction(m_mark, QLineEdit::TrailingPosition);
        m_mark->setVisible(false);
        // The validator is the connection's context object, so deleting it also ends these calls.
        connect(edit, &QLineEdit::textChanged, this, [this] { validate(); });
    }
    ~EditValidator() override
    {
        // Also runs from ~QWidget of the dying edit (children go last): only its QWidget part is left
        // then, so it is reached as a QWidget.
        if (QWidget *edit = m_widget.data())
            edit->removeAction(m_mark);
    }

    static QString objectNameText() { return QStringLiteral("mvEditValidator"); }

    bool validate()
    {
        QString error;
        // The handler may leave an error text behind even when it accepts the text; only a
        // rejected text's error is kept, so mark, tool tip and editValidationError agree.
        const bool valid = m_handler(m_edit->text(), error);
        m_error = valid ? QString() : error;
        m_mark->setToolTip(m_error);
        m_mark->setVisible(!valid);
        return valid;
    }
    const QString &error() const { return m_error; }

private:
    QLineEdit *m_edit; // the parent: lives as long as this validator
    QPointer<QWidget> m_widget;
    EditValidationHandler m_handler;
    QAction *m_mark;
    QString m_error;
};

EditValidator *validatorOf(const QLineEdit *edit)
{
    // EditValidator has no Q_OBJECT macro, so a search by type alone would match any QObject; the
    // object name is what picks it out.
    return edit
               ? edit->findChild<EditValidator *>(EditValidator::objectNameText(), Qt::FindDirectChildrenOnly)
               : nullptr;
}

} // namespace

void setEditValidationHandler(QLineEdit *Edit, EditValidationHandler Handler)
{
    if (!Edit)
        return;
    // The old validator goes first: two children with the same name would leave it open which one
    // validatorOf finds. An empty handler ends here with the mark removed.
    delete validatorOf(Edit);
    if (!Handler)
        return;
    auto *validator = new EditValidator(Edit, std::move(Handler));
    validator->validate();
}

bool hasEditValidationHandler(const QLineEdit *Edit)
{
    return validatorOf(Edit) != nullptr;
}

bool validateEdit(QLineEdit *Edit)
{
    EditValidator *validator = validatorOf(Edit);
    return !validator || validator->validate();
}

QString editValidationError(const QLineEdit *Edit)
{
    const EditValidator *validator = validatorOf(Edit);
    return validator ? validator->error() : QString();
}

// ---- DateEdit ---------------------------------------------------------------------------------------------

DateEdit::DateEdit(QWidget *parent) : QLineEdit(parent), m_value(Variant::null())
{
    m_calendarAction = new QAction(style()->standardIcon(QStyle::SP_ArrowDown), QString(), this);
    addAction(m_calendarAction, QLineEdit::TrailingPosition);
    connect(m_calendarAction, &QAction::triggered, this, &DateEdit::showCalendar);
    connect(this, &QLineEdit::editingFinished, this, &DateEdit::commitText);
}

QString DateEdit::dateText(TDateTime AValue)
{
    return DateToStr(AValue);
}

TDateTime DateEdit::readDate(const QString &AText)
{
    const QString text = Trim(AText);
    TDateTime value = 0;
    // 0 is the answer for no date, so callers test against it instead of a separate flag.
    if (text.isEmpty() || !TryStrToDate(text, value))
        return 0;
    return DateOf(value);
}

Variant DateEdit::value() const
{
    // Works from the text, so a readable date counts before it is committed and announced;
    // unreadable text falls back to the committed value.
    if (Trim(text()).isEmpty())
        return Variant::null();
    const TDateTime typed = readDate(text());
    if (typed != 0)
        return Variant::fromDate(typed);
    return m_value;
}

TDateTime DateEdit::date() const
{
    const Variant current = value();
    return current.isNull() ? 0 : current.toDateTime();
}

void DateEdit::setValue(const Variant &AValue)
{
    if (AValue.isNull() || AValue.isEmpty()) {
        setCommitted(Variant::null());
        setText(QString());
    } else {
        const TDateTime day = DateOf(AValue.toDateTime());
        setCommitted(Variant::fromDate(day));
        setText(dateText(day));
    }
}

void DateEdit::setCommitted(const Variant &AValue)
{
    // Null against Null is no change, and Null against a date is decided before toDateTime is
    // reached, so dates are compared only when both sides hold one.
    const bool changed = !(AValue.isNull() && m_value.isNull()) &&
                         (AValue.isNull() != m_value.isNull() || AValue.toDateTime() != m_value.toDateTime());
    m_value = AValue;
    if (changed)
        emit valueChanged();
}

void DateEdit::commitText()
{
    if (Trim(text()).isEmpty()) {
        setCommitted(Variant::null());
        if (!text().isEmpty())
            setText(QString());
        return;
    }
    const TDateTime typed = readDate(text());
    if (typed != 0) {
        setCommitted(Variant::fromDate(typed));
        const QString shown = dateText(typed);
        // Unchanged text is not set again, which spares the edit a reset of its cursor and undo
        // history.
        if (shown != text())
            setText(shown);
    } else {
        // Text that is no date: the last valid value comes back.
        setText(m_value.isNull() ? QString() : dateText(m_value.toDateTime()));
    }
}

void DateEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // The base class does not emit editingFinished for every loss of focus, for example when a
    // popup takes it, so the text is committed here as well.
    commitText();
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) ||
        event->key() == Qt::Key_F4) {
        showCalendar();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DateEdit::showCalendar()
{
    if (!m_calendar) {
        auto *popup = new QFrame(this, Qt::Popup);
        popup->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(popup);
        layout->setContentsMargins(1, 1, 1, 1);
        m_calendar = new QCalendarWidget(popup);
        m_calendar->setGridVisible(true);
        m_calendar->setFirstDayOfWeek(Qt::Monday);
        layout->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::clicked, this, [this, popup](const QDate &day) {
            popup->hide();
            setValue(Variant::fromDate(fromQDate(day)));
            setFocus();
        });
        // A double click or Enter raises activated, possibly after clicked; choosing the same day
        // twice raises no second valueChanged, since setCommitted finds no difference.
        connect(m_calendar, &QCalendarWidget::activated, this, [this, popup](const QDate &day) {
            popup->hide();
            setValue(Variant::fromDate(fromQDate(day)));
            setFocus();
        });
    }
    const TDateTime current = date();
    m_calendar->setSelectedDate(current != 0 ? toQDate(current) : toQDate(Date()));
    QWidget *popup = m_calendar->parentWidget();
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    m_calendar->setFocus();
}

} // namespace mv
