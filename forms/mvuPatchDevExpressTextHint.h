#pragma once
// How the program's text edits, combo boxes and drop-down edits paint their field, from start-up to the
// end: an empty field shows its text hint (placeholder text) in silver, an empty password field its hint
// as "*" characters.
//
// One application-wide event filter paints the field of every plain QLineEdit (also the one inside an
// editable QComboBox) and of the date drop-down edit while it shows its hint; typed text, also in a
// password field (with the style's password character), is the edit's own painting, so that clicks and
// the blinking cursor match what is drawn. A combo box without edit field shows its hint in silver. Edits of
// classes that paint themselves (derived line edits, spin boxes) are left alone.
class QLineEdit;
class QPainter;

namespace mv {

// Draws the field of AEdit as the patched edits do: the field's colour over the client area, then the
// text, or the hint in silver when the text is empty; in password mode every character as "*". The text
// starts at the client area's left edge (left alignment), at (client width - right margin - left margin -
// text width) / 2 + left margin (centred), or at client width + left margin - text width - right margin
// (right alignment); margins are the edit's text margins.
void DrawTextHintField(QLineEdit *AEdit, QPainter &ACanvas);

void startPatchDevExpressTextHint();
void finishPatchDevExpressTextHint();

} // namespace mv
