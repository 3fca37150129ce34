/*
 * Takes over the painting of empty line edits that have a placeholder, through an event filter on
 * the application object. For each paint event the filter checks the edit's class and contents,
 * then either lets DrawTextHintField paint the whole field and swallows the event, or passes it
 * on. Combo boxes are not painted here; they get a silver placeholder colour in their palette and
 * draw themselves. The filter works from startPatchDevExpressTextHint until
 * finishPatchDevExpressTextHint.
 */
#include "forms/mvuPatchDevExpressTextHint.h"

#include "platform/EditControls.h"
#include "platform/Graphics.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <typeinfo>

namespace mv {

namespace {

// The line edit keeps this many pixels between its contents rectangle and its text on either side, and
// two more at the right end of its text for the cursor.
constexpr int LineEditInnerMargin = 2;
constexpr int CursorRoom = 2;

// Counts code points, not UTF-16 units, so a character stored as a surrogate pair yields one
// asterisk instead of two.
int characterCount(const QString &AText)
{
    return int(AText.toUcs4().size());
}

// The text as a password field shows it.
QString masked(const QString &AText)
{
    return QString(characterCount(AText), QLatin1Char('*'));
}

// Edits of the suite's kinds: plain line edits (also inside combo boxes) and the date drop-down edit.
bool isPatchedEdit(const QLineEdit *AEdit)
{
    // The exact class: derived edits paint themselves.
    const std::type_info &type = typeid(*AEdit);
    if (type == typeid(DateEdit))
        return true;
    if (type != typeid(QLineEdit))
        return false;
    // The edit inside a spin box can be a plain QLineEdit and pass the class test, so only its
    // parent tells it apart.
    return !qobject_cast<const QAbstractSpinBox *>(AEdit->parentWidget());
}

// Only the empty field's hint: typed text, password text among it, is the edit's own painting, so that
// what is drawn matches where a click puts the cursor, and the cursor blinks.
bool drawsOwnField(const QLineEdit *AEdit)
{
    return AEdit->text().isEmpty() && !AEdit->placeholderText().isEmpty();
}

void giveSilverHint(QComboBox *ACombo)
{
    const QColor silver = ColorToQColor(clSilver);
    QPalette palette = ACombo->palette();
    // setPalette triggers another PaletteChange event, which comes back here through the filter;
    // this early return ends that cycle.
    if (palette.color(QPalette::PlaceholderText) == silver)
        return;
    palette.setColor(QPalette::PlaceholderText, silver);
    ACombo->setPalette(palette);
}

class TextHintFilter : public QObject {
public:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::Paint:
            if (auto *edit = qobject_cast<QLineEdit *>(AWatched);
                edit && isPatchedEdit(edit) && drawsOwnField(edit)) {
                // Painting on the widget is allowed here because the filter runs while its paint
                // event is being delivered. Returning true then keeps the edit's own paintEvent
                // from drawing over the result.
                QPainter painter(edit);
                DrawTextHintField(edit, painter);
                return true;
            }
            break;
        case QEvent::Polish:
        // A palette change can replace the silver set at polish time, so it is set again. The
        // event still reaches the combo box.
        case QEvent::PaletteChange:
            if (auto *combo = qobject_cast<QComboBox *>(AWatched);
                combo && typeid(*combo) == typeid(QComboBox))
                giveSilverHint(combo);
            break;
        default:
            break;
        }
        return false;
    }
};

TextHintFilter *g_filter = nullptr;

} // namespace

void DrawTextHintField(QLineEdit *AEdit, QPainter &ACanvas)
{
    QStyle *style = AEdit->style();
    QStyleOptionFrame panel;
    panel.initFrom(AEdit);
    panel.rect = AEdit->rect();
    panel.lineWidth = AEdit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, AEdit) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    if (AEdit->isReadOnly())
        panel.state |= QStyle::State_ReadOnly;
    panel.features = QStyleOptionFrame::None;
    style->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &ACanvas, AEdit);

    const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &panel, AEdit);
    // For contents starting at x = 3 with a width of 100, the client area starts at 5, is 94 wide
    // and has 98 as its last column.
    const QRect client = contents.adjusted(LineEditInnerMargin, 0, -LineEditInnerMargin - CursorRoom, 0);
    const QPalette &palette = AEdit->palette();
    ACanvas.save();
    ACanvas.setClipRect(contents);
    ACanvas.fillRect(contents, palette.color(QPalette::Base));

    const bool password = AEdit->echoMode() == QLineEdit::Password;
    const bool hint = AEdit->text().isEmpty();
    const QString source = hint ? AEdit->placeholderText() : AEdit->text();
    const QString text = password ? masked(source) : source;
    const QFontMetrics metrics(AEdit->font());
    const QMargins margins = AEdit->textMargins();
    // visualAlignment swaps left and right for right-to-left layouts, so the code below needs to
    // handle only the side seen on screen.
    const Qt::Alignment alignment =
        QStyle::visualAlignment(AEdit->layoutDirection(), AEdit->alignment()) & Qt::AlignHorizontal_Mask;

    // Where a text of that width starts.
    auto textLeft = [&](int AWidth) {
        // With that client area, no text margins and a text 40 wide, the start is 5 + 94 - 40 = 59
        // for right alignment and 5 + 54 / 2 = 32 for centred.
        if (alignment & Qt::AlignRight)
            return client.left() + client.width() + margins.left() - AWidth - margins.right();
        if (alignment & Qt::AlignHCenter)
            return client.left() + (client.width() - margins.right() - margins.left() - AWidth) / 2 +
                   margins.left();
        return client.left();
    };
    const int textWidth = metrics.horizontalAdvance(text);
    int left = textLeft(textWidth);
    const bool editing = AEdit->hasFocus() && !AEdit->isReadOnly();
    // Beside a hint the cursor stands where typed text would begin, as for a text of width 0: a
    // centred field puts it in the middle, not in front of the hint.
    int cursorX = hint ? textLeft(0) : left;
    if (!hint) {
        const QString beforeCursor = AEdit->text().left(AEdit->cursorPosition());
        cursorX = left + metrics.horizontalAdvance(password ? masked(beforeCursor) : beforeCursor);
        // A long text scrolls so that the cursor stays in view.
        if (editing && cursorX > client.right()) {
            // Text and cursor shift by the same amount: a cursor at 150 with the last column at 98
            // moves the text 52 pixels left and lands on 98. The clip rectangle cuts off what
            // leaves the field.
            left -= cursorX - client.right();
            cursorX = client.right();
        }
    }

    const QRect textRect(left, client.top(), qMax(textWidth, client.right() - left + 1), client.height());
    // The edit's alignment is already contained in left, so the text is always drawn left-aligned
    // from there.
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    ACanvas.setFont(AEdit->font());
    ACanvas.setPen(hint ? ColorToQColor(clSilver) : palette.color(QPalette::Text));
    ACanvas.drawText(textRect, flags, text);

    if (!hint && AEdit->hasSelectedText()) {
        const QString typed = AEdit->text();
        const int start = AEdit->selectionStart();
        const int length = AEdit->selectionLength();
        auto shown = [&](const QString &APart) { return password ? masked(APart) : APart; };
        // Measured from the shifted left and with the same masking as the full text, so the
        // highlighted part covers exactly the characters drawn before.
        const int x1 = left + metrics.horizontalAdvance(shown(typed.left(start)));
        const QString selected = shown(typed.mid(start, length));
        const QRect selection(x1, client.top(), metrics.horizontalAdvance(selected), client.height());
        ACanvas.fillRect(selection, palette.color(QPalette::Highlight));
        ACanvas.setPen(palette.color(QPalette::HighlightedText));
        ACanvas.drawText(selection, flags, selected);
    }
    if (editing) {
        // Centres the cursor vertically: a client height of 22 and a font height of 16 leave 3
        // pixels above it.
        const int top = client.top() + (client.height() - metrics.height()) / 2;
        ACanvas.fillRect(QRect(cursorX, top, 1, metrics.height()), palette.color(QPalette::Text));
    }
    ACanvas.restore();
}

void startPatchDevExpressTextHint()
{
    // A second start keeps the installed filter; without an application object there is nothing to
    // install it on.
    if (g_filter || !qApp)
        return;
    g_filter = new TextHintFilter;
    qApp->installEventFilter(g_filter);
}

void finishPatchDevExpressTextHint()
{
    if (!g_filter)
        return;
    // The application object may already be gone at this point, but the filter has no parent and
    // must be deleted here in either case.
    if (qApp)
        qApp->removeEventFilter(g_filter);
    delete g_filter;
    g_filter = nullptr;
}

} // namespace mv
