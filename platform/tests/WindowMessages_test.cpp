/*
 * Checks how message names become event numbers and how such numbers travel through Qt's event
 * queue. A test registers a name, posts the resulting number with two parameters, and Receiver
 * collects what arrives for comparison. The tests start no event loop, so nothing is delivered
 * until they flush the queue themselves.
 */
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Received {
    int message;
    quintptr wParam;
    qintptr lParam;
};

// Records the registered messages that reach it.
class Receiver : public QObject {
public:
    std::vector<Received> received;

    // Messages are picked out by class, not by number; other events still need QObject's own
    // handling.
    bool event(QEvent *e) override
    {
        if (auto *message = dynamic_cast<mv::WindowMessageEvent *>(e)) {
            received.push_back({message->message(), message->wParam(), message->lParam()});
            return true;
        }
        return QObject::event(e);
    }
};

TEST(WindowMessages, SameNameGivesSameNumberIgnoringCase)
{
    const int first = mv::registerWindowMessage(QStringLiteral("quarlen_test_message"));
    // Fatal, because the equality checks below would also hold if every call returned 0.
    ASSERT_NE(first, 0);
    EXPECT_EQ(mv::registerWindowMessage(QStringLiteral("quarlen_test_message")), first);
    EXPECT_EQ(mv::registerWindowMessage(QStringLiteral("Quarlen_TEST_Message")), first);
    EXPECT_EQ(mv::findWindowMessage(QStringLiteral("QUARLEN_TEST_MESSAGE")), first);

    const int other = mv::registerWindowMessage(QStringLiteral("quarlen_test_other"));
    EXPECT_NE(other, 0);
    EXPECT_NE(other, first);
    EXPECT_GE(first, int(QEvent::User));
}

TEST(WindowMessages, EmptyAndUnknownNamesGiveZero)
{
    EXPECT_EQ(mv::registerWindowMessage(QString()), 0);
    EXPECT_EQ(mv::findWindowMessage(QString()), 0);
    EXPECT_EQ(mv::findWindowMessage(QStringLiteral("quarlen_never_registered")), 0);
}

TEST(WindowMessages, PostedMessageArrivesWithBothParameters)
{
    const int message = mv::registerWindowMessage(QStringLiteral("quarlen_test_post"));
    Receiver receiver;
    // All bits set, so a parameter narrowed anywhere between posting and delivery would come back
    // different.
    const quintptr bigW = ~quintptr(0);
    ASSERT_TRUE(mv::postWindowMessage(&receiver, message, 7, -42));
    ASSERT_TRUE(mv::postWindowMessage(&receiver, message, bigW, 0));
    EXPECT_TRUE(receiver.received.empty()) << "posting queues, it does not deliver at once";

    // Delivers this receiver's queue now, in posting order, so index 0 holds the pair 7 and -42.
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.received.size(), 2u);
    EXPECT_EQ(receiver.received[0].message, message);
    EXPECT_EQ(receiver.received[0].wParam, 7u);
    EXPECT_EQ(receiver.received[0].lParam, -42);
    EXPECT_EQ(receiver.received[1].wParam, bigW);
    EXPECT_EQ(receiver.received[1].lParam, 0);
}

TEST(WindowMessages, PostingNeedsReceiverAndRegisteredNumber)
{
    const int message = mv::registerWindowMessage(QStringLiteral("quarlen_test_refused"));
    Receiver receiver;
    EXPECT_FALSE(mv::postWindowMessage(nullptr, message, 1, 2));
    EXPECT_FALSE(mv::postWindowMessage(&receiver, 0, 1, 2));
    // A genuine Qt event type, but below QEvent::User and so outside the range of registered
    // numbers.
    EXPECT_FALSE(mv::postWindowMessage(&receiver, int(QEvent::MouseButtonPress), 1, 2));
    // Without this flush, a message queued despite the false result would go unnoticed.
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_TRUE(receiver.received.empty());
}

} // namespace
