#pragma once

// What the program and its office helper (tools/PdfHelper_main.cpp) say to each other on the helper's
// pipes, and the office's own numbers that travel in it. Compiled into both: nothing here needs Qt.
//
// A frame is a kind byte, a 32-bit big-endian length and that many bytes of payload; numbers inside a
// payload are 32-bit big-endian too.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mv::officehelper {

// The frame kinds. A new office operation gets a request letter here, a case in the helper's
// sessionRequest() and a method of PdfRenderer that sends it.
enum Kind : char {
    // helper -> program
    Ready = 'H',        // at start: the office is loaded; the payload its version
    Failed = 'E',       // a message: at start the office did not load, else the request failed
    Bytes = 'O',        // a rendered PDF or an exported document
    DocumentSize = 'D', // width and height of the document opened for editing, in twips, as text
    Pixels = 'P',       // the BGRA pixels of the tiles asked for, one after the other
    Selection = 'S',    // the selection in the type asked for
    Callback = 'C',     // a callback of the office, at any time between answers: type, then its text
    // program -> helper
    Quit = 'Q',
    Render = 'R',       // a DOCX to render as PDF
    Open = 'L',         // a DOCX to open for editing (one session at a time)
    PaintTiles = 'T',   // count, then count times: pixel width, pixel height, x, y, width, height
    Key = 'K',          // type, char code, key code (no answer)
    Text = 'I',         // typed text, UTF-8 (no answer)
    Mouse = 'M',        // type, x, y, count, buttons, modifier (no answer)
    GetSelection = 'G', // the MIME type wanted
    PastePlain = 'V',   // plain text (no answer)
    Export = 'X',       // "pdf" or "docx"
    Close = 'Z',        // ends the session (no answer)
    PasteData = 'p',    // MIME type, NUL, the data (no answer)
    Command = 'u',      // an office command, NUL, its JSON arguments (no answer)
};

// Whether the helper takes a frame of this kind from the program (Quit aside).
bool isRequest(char kind);

inline constexpr std::size_t headerSize = 5;
inline constexpr std::size_t keyRequestSize = 3 * 4;
inline constexpr std::size_t mouseRequestSize = 6 * 4;
inline constexpr std::size_t tileWords = 6;

// A document larger than this is refused by the helper; DOCX letters are a few hundred kilobytes.
inline constexpr std::uint32_t maxRequestSize = 256u * 1024u * 1024u;
// What the program reads at most as an answer, and as a frame it did not ask for: the office's
// callbacks are rectangles, states and short JSON texts, the start message a version text.
inline constexpr std::uint32_t maxAnswerSize = 512u * 1024u * 1024u;
inline constexpr std::uint32_t maxUnaskedSize = 4u * 1024u * 1024u;

// Numbers in frames.
void putWord(char *at, std::uint32_t value);
std::uint32_t getWord(const char *at);
void appendWord(std::string &bytes, std::uint32_t value);
// The header of a frame, into headerSize bytes at `at`; the payload's length from a header.
void putHeader(char *at, char kind, std::uint32_t length);
std::uint32_t payloadLength(const char *header);

// The payload of a Callback frame.
std::string callbackPayload(int type, const char *text);

// The callback type the program reports when an editing session ended with its helper (died, hung,
// stopped, broke the protocol); the text says why. The office's own types are never negative.
inline constexpr int SessionEnded = -1;

// The office's callbacks the letter editor follows (checked against the office's header where the
// helper is built).
inline constexpr int InvalidateTiles = 0;
inline constexpr int InvalidateVisibleCursor = 1;
inline constexpr int TextSelection = 2;
inline constexpr int CursorVisible = 5;
inline constexpr int StateChanged = 8;
inline constexpr int DocumentSizeChanged = 13;
inline constexpr int RulerUpdate = 35;

// The office's input event types (checked like the callbacks).
inline constexpr int KeyPress = 0;
inline constexpr int KeyRelease = 1;
inline constexpr int MousePress = 0;
inline constexpr int MouseRelease = 1;
inline constexpr int MouseMove = 2;

// The office toolkit's own numbers, which its public header does not carry: mouse buttons, key codes
// and modifier bits as its events take them. A new key of the letter editor gets its code here and a
// row in OfficeEditor::officeKeyCode().
inline constexpr int LeftButton = 1;
inline constexpr int MiddleButton = 2;
inline constexpr int Key0 = 256;  // to Key9 = 265
inline constexpr int KeyA = 512;  // to KeyZ = 537
inline constexpr int KeyF1 = 768; // to KeyF26
inline constexpr int KeyDown = 1024;
inline constexpr int KeyUp = 1025;
inline constexpr int KeyLeft = 1026;
inline constexpr int KeyRight = 1027;
inline constexpr int KeyHome = 1028;
inline constexpr int KeyEnd = 1029;
inline constexpr int KeyPageUp = 1030;
inline constexpr int KeyPageDown = 1031;
inline constexpr int KeyReturn = 1280;
inline constexpr int KeyEscape = 1281;
inline constexpr int KeyTab = 1282;
inline constexpr int KeyBackspace = 1283;
inline constexpr int KeySpace = 1284;
inline constexpr int KeyInsert = 1285;
inline constexpr int KeyDelete = 1286;
inline constexpr int KeyAdd = 1287;
inline constexpr int KeySubtract = 1288;
inline constexpr int KeyMultiply = 1289;
inline constexpr int KeyDivide = 1290;
inline constexpr int KeyPoint = 1291;
inline constexpr int KeyComma = 1292;
inline constexpr int KeyLess = 1293;
inline constexpr int KeyGreater = 1294;
inline constexpr int KeyEqual = 1295;
inline constexpr int KeyContextMenu = 1305;
inline constexpr int KeyTilde = 1310;
inline constexpr int KeyQuoteLeft = 1311;
inline constexpr int KeyBracketLeft = 1315;
inline constexpr int KeyBracketRight = 1316;
inline constexpr int KeySemicolon = 1317;
inline constexpr int KeyQuoteRight = 1318;

inline constexpr int Shift = 0x1000;
inline constexpr int Ctrl = 0x2000;
inline constexpr int Alt = 0x4000;

} // namespace mv::officehelper
