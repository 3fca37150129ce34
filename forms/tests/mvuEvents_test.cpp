/*
 * Checks the global event list through Subscribe, Unsubscribe and GlobalEventList: an entry is
 * identified by event number and member routine, not by the listener object. The list outlives a
 * single test, so the fixture removes on destruction what its listeners left there and looks only
 * at entries bound to its own two listeners.
 */
#include "forms/mvuEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mv;

struct Listener {
    std::vector<int> heard;
    void onEvent(QObject *, int EventID) { heard.push_back(EventID); }
    // Stores the number negated, so a call through this routine can be told from one through
    // onEvent.
    void other(QObject *, int EventID) { heard.push_back(-EventID); }
};

class GlobalEvents : public ::testing::Test {
protected:
    ~GlobalEvents() override
    {
        // These three pairs cover each event and routine used below; the body runs before first
        // and second are destroyed, so their addresses leave the list in time.
        Unsubscribe(1, TmvGlobalEventHandler::of<&Listener::onEvent>(&first));
        Unsubscribe(2, TmvGlobalEventHandler::of<&Listener::onEvent>(&first));
        Unsubscribe(1, TmvGlobalEventHandler::of<&Listener::other>(&first));
    }
    // Subscriptions of the listeners of this test (the base forms of other tests are not here).
    std::vector<const TmvEventHolder *> own() const
    {
        std::vector<const TmvEventHolder *> holders;
        for (const auto &holder : GlobalEventList()) {
            if (holder->Event().object() == &first || holder->Event().object() == &second)
                holders.push_back(holder.get());
        }
        return holders;
    }
    Listener first;
    Listener second;
};

TEST_F(GlobalEvents, TheSameRoutineIsSubscribedOncePerEvent)
{
    Subscribe(1, TmvGlobalEventHandler::of<&Listener::onEvent>(&first));
    Subscribe(1, TmvGlobalEventHandler::of<&Listener::onEvent>(&second)); // same routine: dropped
    Subscribe(2, TmvGlobalEventHandler::of<&Listener::onEvent>(&first));
    Subscribe(1, TmvGlobalEventHandler::of<&Listener::other>(&first));
    const auto holders = own();
    // Four calls leave three entries; had the second one been kept, own() would return four, since
    // it also accepts entries of second.
    ASSERT_EQ(holders.size(), 3u);
    EXPECT_EQ(holders[0]->EventID(), 1);
    EXPECT_EQ(holders[0]->Event().object(), &first);
    holders[0]->Event()(nullptr, holders[0]->EventID());
    EXPECT_EQ(first.heard, (std::vector<int>{1}));
    EXPECT_TRUE(second.heard.empty());
}

TEST_F(GlobalEvents, UnsubscribeRemovesByEventAndRoutine)
{
    Subscribe(1, TmvGlobalEventHandler::of<&Listener::onEvent>(&first));
    Subscribe(2, TmvGlobalEventHandler::of<&Listener::onEvent>(&first));
    Subscribe(1, TmvGlobalEventHandler::of<&Listener::other>(&first));
    // The object is not compared: the routine of another listener removes it as well.
    Unsubscribe(1, TmvGlobalEventHandler::of<&Listener::onEvent>(&second));
    const auto holders = own();
    ASSERT_EQ(holders.size(), 2u);
    // The remaining entries keep their order of subscription.
    EXPECT_EQ(holders[0]->EventID(), 2);
    EXPECT_EQ(holders[1]->EventID(), 1);
    EXPECT_TRUE(holders[1]->Event().sameRoutine(TmvGlobalEventHandler::of<&Listener::other>(&second)));
}

} // namespace
