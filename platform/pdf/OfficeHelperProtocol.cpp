/*
 * Encodes and decodes the numbers and headers of the frames on the helper's pipes, and ties the
 * protocol's copies of the office's numbers to the office's own header at compile time. putWord
 * and getWord fix the byte order; the other encoders and payloadLength go through them, so both
 * ends agree.
 */
#include "platform/pdf/OfficeHelperProtocol.h"

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKitEnums.h>

namespace mv::officehelper {

static_assert(InvalidateTiles == LOK_CALLBACK_INVALIDATE_TILES);
static_assert(InvalidateVisibleCursor == LOK_CALLBACK_INVALIDATE_VISIBLE_CURSOR);
static_assert(TextSelection == LOK_CALLBACK_TEXT_SELECTION);
static_assert(CursorVisible == LOK_CALLBACK_CURSOR_VISIBLE);
static_assert(StateChanged == LOK_CALLBACK_STATE_CHANGED);
static_assert(DocumentSizeChanged == LOK_CALLBACK_DOCUMENT_SIZE_CHANGED);
static_assert(RulerUpdate == LOK_CALLBACK_RULER_UPDATE);
static_assert(KeyPress == LOK_KEYEVENT_KEYINPUT && KeyRelease == LOK_KEYEVENT_KEYUP);
static_assert(MousePress == LOK_MOUSEEVENT_MOUSEBUTTONDOWN && MouseRelease == LOK_MOUSEEVENT_MOUSEBUTTONUP &&
              MouseMove == LOK_MOUSEEVENT_MOUSEMOVE);

bool isRequest(char kind)
{
    // A new request letter needs its case here, or it is answered with false like an answer kind.
    switch (kind) {
    case Render:
    case Open:
    case PaintTiles:
    case Key:
    case Text:
    case Mouse:
    case GetSelection:
    case PastePlain:
    case Export:
    case Close:
    case PasteData:
    case Command:
        return true;
    default:
        return false;
    }
}

void putWord(char *at, std::uint32_t value)
{
    // Shifting makes the order independent of the machine: 300 becomes 00 00 01 2C.
    at[0] = char(value >> 24);
    at[1] = char(value >> 16);
    at[2] = char(value >> 8);
    at[3] = char(value);
}

std::uint32_t getWord(const char *at)
{
    // Where char is signed, a byte from 0x80 up would sign-extend and spoil the higher bytes.
    const auto *p = reinterpret_cast<const unsigned char *>(at);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

void appendWord(std::string &bytes, std::uint32_t value)
{
    char word[4];
    putWord(word, value);
    bytes.append(word, sizeof word);
}

void putHeader(char *at, char kind, std::uint32_t length)
{
    at[0] = kind;
    putWord(at + 1, length);
}

std::uint32_t payloadLength(const char *header)
{
    return getWord(header + 1);
}

std::string callbackPayload(int type, const char *text)
{
    std::string payload;
    appendWord(payload, std::uint32_t(type));
    // Null text leaves just the four type bytes; no terminating NUL is added.
    if (text)
        payload += text;
    return payload;
}

} // namespace mv::officehelper
