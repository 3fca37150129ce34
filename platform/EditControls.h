#pragma once
// Two small stand-ins for what the component suite's data-entry edits offered, on QLineEdit:
//
// - Validation: an edit may carry a validation handler that judges its text. While it is set, the edit
//   is checked after every change of its text and shows an error mark (a warning icon at its right end
//   whose tool tip is the error text) while the text is not valid. Callers ask validateEdit() whether an
//   edit is valid now; an edit without a handler always is.
// - DateEdit: a date edit that may be empty (its value is then Null), with the text hint of a line edit
//   and a drop-down calendar. Typed text is read tolerantly ("21.3.18", "heute") and shown in the short
//   date format when the edit is left; text that is no date gives the last valid value back, as the
//   suite's date edit does.
//
// User-interface thread only.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

#include <QLineEdit>
#include <QString>
#include <functional>

class QAction;
class QCalendarWidget;

namespace mv {

// True when the text is valid; otherwise false and ErrorText says why (shown at the edit).
using EditValidationHandler = std::function<bool(const QString &Text, QString &ErrorText)>;

// Sets (or, with an empty handler, removes) the validation handler of the edit and checks it once.
void setEditValidationHandler(QLineEdit *Edit, EditValidationHandler Handler);
// Whether the edit has a validation handler.
bool hasEditValidationHandler(const QLineEdit *Edit);
// Calls the edit's handler with its current text, updates the error mark and answers the result; true for
// an edit without a handler.
bool validateEdit(QLineEdit *Edit);
// The error text the mark shows now; empty while the edit is valid or has no handler.
QString editValidationError(const QLineEdit *Edit);

class DateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

    // Null, or the date (without time of day) of the edit's text: the text when it reads as a date, else
    // the last valid value.
    Variant value() const;
    // Null (or Empty) clears the edit; any other value is taken as a date (its time of day is dropped).
    void setValue(const Variant &AValue);
    // The date, 0 when the edit is empty.
    TDateTime date() const;

    // The text the edit shows for a date.
    static QString dateText(TDateTime AValue);
    // The date a text reads as, 0 when it is none.
    static TDateTime readDate(const QString &AText);

    // Opens the drop-down calendar below the edit.
    void showCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }

signals:
    // The value changed by typing, choosing from the calendar or setValue.
    void valueChanged();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void commitText();
    void setCommitted(const Variant &AValue);

    Variant m_value; // Null or a date
    QAction *m_calendarAction;
    QCalendarWidget *m_calendar = nullptr; // in a popup frame, created on first use
};

} // namespace mv
