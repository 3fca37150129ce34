/*
 * Checks the helpers for 64-bit record IDs and for naming a component in messages. IDs are
 * converted to and from text, tested against the 32-bit range and refused when a field cannot hold
 * them. The range test and the assignment check follow the same rule, by which the lowest 32-bit
 * number already counts as outside.
 */
#include "base/mvhSysTypes.h"

#include "platform/rtl/Exception.h"

#include <QObject>
#include <gtest/gtest.h>
#include <ostream>

// Stands outside the anonymous namespace because GoogleTest finds PrintTo through the namespace of
// the argument's type, which for QString is the global one. Failures then show readable text.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

TEST(RecordIDTexts, RoundTripAndFallBackToDefault)
{
    struct Case {
        QString text;
        int64_t expected;
    };
    // "$FF" is read as hexadecimal, 15 * 16 + 15 = 255. Unreadable text gives the caller's default
    // without an error.
    const Case cases[] = {
        {"10000001", 10000001},
        {"-5", -5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", -1}, // out of range
        {"", -1},
        {"12a", -1},
        {"12 ", -1}, // nothing may follow, as in the runtime
        {"$FF", 255},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextToInt64(c.text, -1), c.expected) << c.text.toStdString();

    // The default is 7 here because -1 is itself one of the values, and a failed conversion would
    // otherwise go unnoticed.
    for (int64_t value : {int64_t(0), int64_t(-1), int64_t(2147483648), INT64_MAX, INT64_MIN})
        EXPECT_EQ(TextToInt64(Int64ToText(value), 7), value);
    EXPECT_EQ(Int64ToText(-20000001), QStringLiteral("-20000001"));
}

TEST(RecordIDRange, MinimumInt32CountsAsOutside)
{
    struct Case {
        int64_t value;
        bool inside;
    };
    // -2147483648 would fit an int32 but is refused, so the lowest number inside is -2147483647.
    const Case cases[] = {
        {0, true},           {2147483647, true},   {-2147483647, true},
        {2147483648, false}, {-2147483648, false}, {INT64_MAX, false},
        {INT64_MIN, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsInt32Range(c.value), c.inside) << c.value;
}

TEST(RecordIDAssignment, Int32FieldsRefuseIDsTheyCannotHold)
{
    struct Case {
        TFieldType type;
        int64_t id;
        bool fails;
    };
    // Large integer, float and text fields accept IDs beyond 32 bits.
    const Case cases[] = {
        {ftInteger, 2147483648, true},  {ftInteger, -2147483648, true},  {ftAutoInc, 30000000000, true},
        {ftSmallint, 2147483648, true}, {ftWord, 2147483648, true},      {ftInteger, 2147483647, false},
        {ftInteger, 10000001, false},   {ftLargeint, 2147483648, false}, {ftLargeint, INT64_MIN, false},
        {ftFloat, 2147483648, false},   {ftString, 2147483648, false},
    };
    for (const Case &c : cases) {
        bool failed = false;
        try {
            // Another exception type is not caught below and fails the test by itself.
            checkFieldIDAssignment(c.type, QStringLiteral("PATID"), c.id);
        } catch (const EAssertionFailed &) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails) << int(c.type) << " " << c.id;
    }
}

TEST(RecordIDAssignment, MessageNamesTheComponentPath)
{
    try {
        checkFieldIDAssignment(ftInteger, QStringLiteral("qryPatient.PATID-> dmMain"), 2147483648);
        FAIL() << "no exception";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ungültige ID-Zuweisung bei Feld: qryPatient.PATID-> dmMain. "
                                              "Fehler: #3001 - Bitte kontaktieren Sie Ihren Administrator."));
        EXPECT_TRUE(e.inheritsFrom(QStringLiteral("EAssertionFailed")));
    }
}

TEST(ComponentPath, NameFollowedByEveryOwner)
{
    // Owners are declared before their children, so the children are destroyed first and leave
    // their owner. In the other order the owner would delete objects on the stack.
    QObject form;
    form.setObjectName(QStringLiteral("frmPatient"));
    QObject panel(&form);
    panel.setObjectName(QStringLiteral("pnlTop"));
    QObject edit(&panel);
    edit.setObjectName(QStringLiteral("edtID"));

    EXPECT_EQ(GetComponentPath(&edit), QStringLiteral("edtID-> pnlTop-> frmPatient"));
    EXPECT_EQ(GetComponentPath(&form), QStringLiteral("frmPatient"));
    EXPECT_EQ(GetComponentPath(static_cast<const QObject *>(nullptr)), QString());

    // An owner without a name still counts as a step.
    QObject anonymous;
    QObject child(&anonymous);
    child.setObjectName(QStringLiteral("x"));
    EXPECT_EQ(GetComponentPath(&child), QStringLiteral("x-> "));
}

} // namespace
