#include "platform/pdf/OfficeHelperProtocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace mv;

// Frames keep the layout the helper and its stand-ins speak: kind byte, then the length big-endian.
// Lengths and numbers with the high bit set in any byte must come back unchanged (a char that
// sign-extends would spoil them).
TEST(OfficeHelperProtocol, HeadersAndNumbersRoundTripBigEndian)
{
    struct Case {
        std::uint32_t value;
        const char *bytes;
    };
    const Case cases[] = {
        {0u, "\x00\x00\x00\x00"},          {5u, "\x00\x00\x00\x05"},
        {0x80u, "\x00\x00\x00\x80"},       {0x0102ff80u, "\x01\x02\xff\x80"},
        {0x80000000u, "\x80\x00\x00\x00"}, {0xffffffffu, "\xff\xff\xff\xff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        char header[officehelper::headerSize];
        officehelper::putHeader(header, officehelper::Callback, c.value);
        EXPECT_EQ(std::string(header, sizeof header), std::string("C") + std::string(c.bytes, 4));
        EXPECT_EQ(officehelper::payloadLength(header), c.value);

        std::string words = "x";
        officehelper::appendWord(words, c.value);
        EXPECT_EQ(words, std::string("x") + std::string(c.bytes, 4));
        EXPECT_EQ(officehelper::getWord(words.data() + 1), c.value);
    }
}

// A callback carries its type as a signed number and then the office's text, which may be missing.
TEST(OfficeHelperProtocol, CallbackPayloadKeepsTypeAndText)
{
    const std::string withText = officehelper::callbackPayload(officehelper::RulerUpdate, "{\"margin1\": 1}");
    EXPECT_EQ(int(officehelper::getWord(withText.data())), officehelper::RulerUpdate);
    EXPECT_EQ(withText.substr(4), "{\"margin1\": 1}");

    const std::string negative = officehelper::callbackPayload(officehelper::SessionEnded, nullptr);
    ASSERT_EQ(negative.size(), 4u);
    EXPECT_EQ(int(officehelper::getWord(negative.data())), officehelper::SessionEnded);
}

// The helper takes exactly the requests of the program; an answer kind, the start message, a callback or
// a NUL byte is a broken stream.
TEST(OfficeHelperProtocol, RequestKinds)
{
    for (const char kind : std::string("RLTKIMGVXZpu"))
        EXPECT_TRUE(officehelper::isRequest(kind)) << kind;
    for (const char kind : std::string("QHEODPSCrlz\xd2", 12))
        EXPECT_FALSE(officehelper::isRequest(kind)) << kind;
    EXPECT_FALSE(officehelper::isRequest('\0'));
}
