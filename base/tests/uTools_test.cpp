/*
 * Exercises the currency register, its rounding and submenu, the typed string list and the serial
 * port table through their public functions. The register and the port table are process-wide, so
 * the currency fixture resets the register around each test and the port test probes a temporary
 * folder before it reads the table. The string list tests run under German format settings,
 * because numbers are written with the current decimal separator. Expected values are spelled out
 * as literals, so a change in rounding, key lookup or text format shows up here.
 */
#include "base/uTools.h"

#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mv;

// Every test starts and ends with the register of a fresh start.
class Currencies : public ::testing::Test {
protected:
    void SetUp() override { ResetCurrencies(false); }
    void TearDown() override { ResetCurrencies(false); }
};

TEST_F(Currencies, StartWithEuroOnly)
{
    EXPECT_EQ(CurrencyCount(), 1);
    EXPECT_EQ(GetDefaultCurrency(), QStringLiteral("EUR"));
    // Only index 0 is filled. Reads at 1 and -1 lie outside 0 to count-1 and give an empty string
    // instead of touching the array.
    EXPECT_EQ(CurrencyCodeAt(0), QStringLiteral("EUR"));
    EXPECT_EQ(CurrencyNameAt(0), QStringLiteral("EUR"));
    EXPECT_EQ(CurrencyCodeAt(1), QString());
    EXPECT_EQ(CurrencyNameAt(-1), QString());
    QMenu menu;
    // With one currency there is nothing to choose, so the call returns before it creates a
    // submenu and the menu stays empty.
    AddCurrencySubMenu(&menu, -1, QStringLiteral("EUR"), TNotifyEvent());
    EXPECT_TRUE(menu.actions().isEmpty());
    // Without the default entry the register is empty, yet the default code is still "EUR": the
    // code is stored apart from the entries.
    ResetCurrencies(true);
    EXPECT_EQ(CurrencyCount(), 0);
    EXPECT_EQ(GetDefaultCurrency(), QStringLiteral("EUR"));
}

TEST_F(Currencies, LookupAndConversionIgnoreCase)
{
    RegisterCurrency(QStringLiteral("CHF"), QStringLiteral("Franken"), 1.1L);
    // A duplicate code is accepted and takes index 2. Lookups stop at the first match, so index 1
    // and its factor 1.1 stay in force below.
    RegisterCurrency(QStringLiteral("chf"), QStringLiteral("zweiter"), 2);
    EXPECT_EQ(IndexOfCurrency(QStringLiteral("Chf")), 1);
    EXPECT_EQ(IndexOfCurrency(QStringLiteral("USD")), -1);
    EXPECT_DOUBLE_EQ(ConvertCurrency(QStringLiteral("chf"), 2, 10), 11);
    // 1.26 x 1.1 = 1.386; with one decimal the fraction gives 0.386 x 10 + 0.5 = 4.36, cut to 4,
    // hence 1.4.
    EXPECT_DOUBLE_EQ(ConvertCurrency(QStringLiteral("CHF"), 1, 1.26), 1.4);
    // An unknown code returns the amount as it came, with its third decimal, although two were
    // asked for.
    EXPECT_DOUBLE_EQ(ConvertCurrency(QStringLiteral("XXX"), 2, 10.123), 10.123);
}

TEST(CurrencyRounding, HalfAwayFromZero)
{
    // Ties such as 2.125 and 1.0625 are exact in binary, so they really test the half case.
    // Decimals 0 behaves like 2. For -1 the parts per unit are held at 1: 2.5 gives 0.5 + 0.5 = 1
    // on top of 2, hence 3.
    const struct {
        int decimals;
        double value;
        double rounded;
    } cases[] = {
        {2, -2.125, -2.13}, {0, 2.125, 2.13}, {2, 2.124, 2.12}, {3, 1.0625, 1.063},
        {1, -0.05, -0.1},   {4, 7, 7},        {-1, 2.5, 3},     {-2, -2.4, -2},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(RoundCurrency(c.decimals, c.value), c.rounded) << c.decimals << " " << c.value;
}

TEST_F(Currencies, TheRegisterHoldsAtMost256)
{
    // Starts at 1 because SetUp has already registered "EUR"; 255 more entries fill the register
    // exactly.
    for (int i = 1; i < MaxCurrencies; ++i)
        RegisterCurrency(QStringLiteral("C") + IntToStr(i), QStringLiteral("N"), 1);
    EXPECT_EQ(CurrencyCount(), MaxCurrencies);
    const auto message = ::mv::testing::raisedMessage([] { RegisterCurrency("X", "X", 1); });
    EXPECT_EQ(message, QStringLiteral("Zu viele W\u00e4hrungen registriert !"));
    // The limit is checked before anything is written, so the failed call leaves both the count
    // and the entries as they were.
    EXPECT_EQ(CurrencyCount(), MaxCurrencies);
    EXPECT_EQ(IndexOfCurrency(QStringLiteral("X")), -1);
}

// Records the senders of menu clicks.
struct ClickRecorder {
    std::vector<QObject *> senders;
    void clicked(QObject *Sender) { senders.push_back(Sender); }
};

TEST_F(Currencies, SubmenuOffersEveryCurrency)
{
    RegisterCurrency(QStringLiteral("CHF"), QStringLiteral("Franken"), 1.1L);
    RegisterCurrency(QStringLiteral("USD"), QStringLiteral("Dollar"), 1.08L);
    QMenu menu;
    menu.addAction(QStringLiteral("erste"));
    menu.addAction(QStringLiteral("zweite"));
    ClickRecorder recorder;
    // Index 1 puts the submenu in front of "zweite", so it becomes the second of three actions.
    // The lower-case code appears in the caption as given but still matches "CHF".
    AddCurrencySubMenu(&menu, 1, QStringLiteral("chf"), TNotifyEvent::of<&ClickRecorder::clicked>(&recorder));

    ASSERT_EQ(menu.actions().size(), 3);
    QMenu *sub = menu.actions().at(1)->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->objectName(), QStringLiteral("spopCurrency"));
    EXPECT_EQ(sub->title(), QStringLiteral("W\u00e4hrung (chf)"));
    const QList<QAction *> items = sub->actions();
    ASSERT_EQ(items.size(), 3);
    const QStringList names{QStringLiteral("EUR"), QStringLiteral("Franken"), QStringLiteral("Dollar")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items.at(i)->objectName(), QStringLiteral("popCurrency") + IntToStr(i));
        EXPECT_EQ(items.at(i)->text(), names.at(i));
        EXPECT_EQ(items.at(i)->property("Tag").toInt(), i);
        EXPECT_EQ(items.at(i)->data().toInt(), i);
        EXPECT_EQ(items.at(i)->property("GroupIndex").toInt(), i == 0 ? 0 : 1);
        EXPECT_EQ(items.at(i)->isChecked(), i == 1);
    }
    // Triggering an action calls the handler at once in the same thread, so the recorder can be
    // checked without an event loop. The sender is the action, not the submenu.
    items.at(2)->trigger();
    ASSERT_EQ(recorder.senders.size(), 1u);
    EXPECT_EQ(recorder.senders.front(), items.at(2));

    QMenu appended;
    appended.addAction(QStringLiteral("a"));
    // An empty current code leaves the parentheses out of the caption and matches no registered
    // code, so nothing is checked. Index -1 appends.
    AddCurrencySubMenu(&appended, -1, QString(), TNotifyEvent());
    ASSERT_EQ(appended.actions().size(), 2);
    ASSERT_NE(appended.actions().at(1)->menu(), nullptr);
    EXPECT_EQ(appended.actions().at(1)->menu()->title(), QStringLiteral("W\u00e4hrung"));
    EXPECT_FALSE(appended.actions().at(1)->menu()->actions().at(0)->isChecked());
}

// ---- Typed string list --------------------------------------------------------------------------------

class DataStringList : public ::mv::testing::GermanSettingsTest {};

TEST_F(DataStringList, WritesAndReadsTypedValues)
{
    TDataStringList list;
    list.WriteString(QStringLiteral("Name"), QStringLiteral("Berg"));
    // The value needs more than 32 bits, which shows that the integer path is 64 bits wide in both
    // directions.
    list.WriteInteger(QStringLiteral("ID"), 20000000001);
    list.WriteDouble(QStringLiteral("Preis"), 12.5);
    // A date is stored as its day number with the time as a fraction: 45364 for the day and 0.5
    // for noon, written with a decimal comma.
    list.WriteDateTime(QStringLiteral("Datum"), EncodeDate(2024, 3, 13) + 0.5);
    list.WriteBoolean(QStringLiteral("Aktiv"), true);
    EXPECT_EQ(list.text(),
              QStringLiteral("Name=Berg\r\nID=20000000001\r\nPreis=12,5\r\nDatum=45364,5\r\nAktiv=True\r\n"));

    EXPECT_EQ(list.ReadString(QStringLiteral("name"), QStringLiteral("x")), QStringLiteral("Berg"));
    EXPECT_EQ(list.ReadInteger(QStringLiteral("ID"), 0), 20000000001);
    EXPECT_DOUBLE_EQ(list.ReadDouble(QStringLiteral("Preis"), 0), 12.5);
    EXPECT_DOUBLE_EQ(list.ReadDateTime(QStringLiteral("Datum"), 0), EncodeDate(2024, 3, 13) + 0.5);
    EXPECT_TRUE(list.ReadBoolean(QStringLiteral("Aktiv"), false));

    list.WriteString(QStringLiteral("Name"), QString());
    EXPECT_EQ(list.indexOfName(QStringLiteral("Name")), -1);
}

TEST_F(DataStringList, MissingAndBrokenValues)
{
    TDataStringList list;
    list.setText(QStringLiteral("x=ja\r\nn=abc\r\nf=FALSE\r\nt=true"));
    // "ja" is neither "True" nor "False", so the result follows the default in both calls.
    EXPECT_TRUE(list.ReadBoolean(QStringLiteral("x"), true));
    EXPECT_FALSE(list.ReadBoolean(QStringLiteral("x"), false));
    EXPECT_FALSE(list.ReadBoolean(QStringLiteral("f"), true));
    EXPECT_TRUE(list.ReadBoolean(QStringLiteral("t"), false));
    EXPECT_EQ(list.ReadString(QStringLiteral("leer"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(list.ReadInteger(QStringLiteral("leer"), 7), 7);
    // The default covers only an empty or missing value. Text that is no number gives 0 here,
    // while the floating-point readers below raise an error.
    EXPECT_EQ(list.ReadInteger(QStringLiteral("n"), 7), 0);
    EXPECT_DOUBLE_EQ(list.ReadDouble(QStringLiteral("leer"), 1.5), 1.5);
    EXPECT_THROW(list.ReadDouble(QStringLiteral("n"), 1.5), EConvertError);
    EXPECT_THROW(list.ReadDateTime(QStringLiteral("x"), 0), EConvertError);
}

// ---- Serial ports -------------------------------------------------------------------------------------

TEST(ComPortTable, ProbesSerialDevicesWithoutOpeningThem)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto makeDevice = [&folder](const char *name, const QByteArray &type) {
        QDir root(folder.path());
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(name) + QStringLiteral("/device")));
        // A null array means that no type file is created. An empty but non-null array would
        // create an empty file, which is a different case for the probe.
        if (!type.isNull())
            ::mv::testing::writeFileBytes(root.filePath(QString::fromLatin1(name) + QStringLiteral("/type")),
                                          type);
    };
    makeDevice("ttyS0", "4\n");
    makeDevice("ttyS1", "0\n");                          // registered, but no UART behind it
    makeDevice("ttyS10", QByteArray());                  // no type to read
    QDir(folder.path()).mkpath(QStringLiteral("ttyS2")); // no device link

    ProbeComPorts(folder.path());
    const auto &ports = ComPorts();
    for (int n = 1; n <= ComPortCount; ++n) {
        EXPECT_EQ(ports[n - 1].ComPort, QStringLiteral("COM") + IntToStr(n));
        EXPECT_EQ(ports[n - 1].ComIndex, n);
        // COM1 is ttyS0 with type 4. COM11 is ttyS10, which counts as available because its type
        // cannot be read. COM2 has type 0 and COM3 lacks the device entry.
        EXPECT_EQ(ports[n - 1].Available, n == 1 || n == 11) << n;
    }
    // A second probe overwrites every entry, so the ports found before do not linger when the
    // folder is missing.
    ProbeComPorts(folder.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(ComPorts()[0].Available);
}

} // namespace
