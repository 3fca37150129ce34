// The data-object registry: shared instances by bookmark, release, change notifications, the safe
// broadcast, the id counter, the background task and the module's end.
#include "forms/mvuDDSystem.h"

#include "forms/mvmSystemActions.h"
#include "platform/rtl/DateTime.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace mv {
namespace {

// Has no state, since the tests care only about identity. An observer's address goes in as the
// data pointer, and its handler binds the same object, so two instances give two distinguishable
// registrations.
class Observer {
public:
    void Notify(TNotifyMode, void *, TDataInfo *, void *) {}
    TDataNotifyEvent handler() { return TDataNotifyEvent::of<&Observer::Notify>(this); }
};

// Waits (bounded) until the condition holds; true when it did.
bool waitFor(const std::function<bool()> &ACondition, int ATimeoutMs = 5000)
{
    // The steady clock keeps the deadline independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!ACondition()) {
        // The deadline is looked at only after the condition has failed, so the condition is
        // tested at least once even with a timeout of 0.
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Expired nodes are freed on this thread through its event loop. Without this call, a wait
        // for such a node to vanish would run into the timeout.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TDataInfo *nodeWithBookmark(const QString &ABookmark)
{
    // The node has no parent, so it belongs to the caller until a registration takes it over.
    auto *node = new TDataInfo();
    node->SetBookmark(ABookmark);
    return node;
}

TEST(DataRegistry, SecondNodeOfARegisteredBookmark_IsFreedForTheFirst)
{
    Observer one;
    Observer two;
    TDataInfo *first =
        RegisterDataInfoNotify(nodeWithBookmark(QStringLiteral("Arzt/1")), &one, one.handler());
    // The bookmarks differ only in case, so this also covers the case-insensitive lookup. QPointer
    // turns null when its object is destroyed, which makes the freeing observable without touching
    // a dead node.
    QPointer<TDataInfo> second = nodeWithBookmark(QStringLiteral("ARZT/1"));
    // The passed node may be gone after this call, so callers must go on with the returned
    // pointer. The second observer ends up on the first node, hence the count of 2 below.
    EXPECT_EQ(RegisterDataInfoNotify(second, &two, two.handler()), first);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(first->NotifyCount(), 2);
    EXPECT_EQ(DataRegistration->FindDataInfo(QStringLiteral("arzt/1")), first);

    // Without the add-to-list flag nothing is freed or added.
    TDataInfo *probe = nodeWithBookmark(QStringLiteral("arzt/1"));
    // The registered node comes back, but the probe itself survives and remains the caller's to
    // delete.
    EXPECT_EQ(DataRegistration->RegisterData(probe, false), first);
    TDataInfo *unknown = nodeWithBookmark(QStringLiteral("frei"));
    EXPECT_EQ(DataRegistration->RegisterData(unknown, false), unknown);
    EXPECT_FALSE(DataRegistration->ExistsDataInfo(unknown));
    EXPECT_EQ(DataRegistration->RegisterData(nullptr, true), nullptr);
    delete probe;
    delete unknown;

    QPointer<TDataInfo> watch = first;
    // The result tells whether the node is still alive: the node itself while another observer
    // remains, null once the last one has left and it was freed.
    EXPECT_EQ(UnregisterDataInfoNotify(first, &one, one.handler()), first);
    EXPECT_EQ(UnregisterDataInfoNotify(first, &two, two.handler()), nullptr);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(DataRegistration->FindDataInfo(QStringLiteral("arzt/1")), nullptr);
}

TEST(DataRegistry, UnregisterMatchesHandlerAndDataPointer)
{
    Observer observer;
    int otherData = 0;
    TDataInfo *node = RegisterDataInfoNotify(new TDataInfo(), &observer, observer.handler());
    // Same handler, different data pointer: this counts as a second entry rather than a duplicate.
    // The address of otherData serves only as a key.
    RegisterDataInfoNotify(node, &otherData, observer.handler());
    Observer stranger;
    // The data pointer matches and the method is the same, but the handler is bound to another
    // object, so nothing is removed and the count stays at 2.
    EXPECT_EQ(UnregisterDataInfoNotify(node, &otherData, stranger.handler()), node)
        << "another observer's handler";
    EXPECT_EQ(node->NotifyCount(), 2);
    EXPECT_EQ(UnregisterDataInfoNotify(node, &otherData, observer.handler()), node);
    EXPECT_EQ(node->NotifyCount(), 1);
    // Shows that the entry with the matching data pointer went, not simply the first or last one.
    EXPECT_EQ(node->GetNotify(0)->FData, &observer);
    EXPECT_EQ(UnregisterDataInfoNotify(node, &observer, observer.handler()), nullptr);
}

TEST(DataRegistry, UnRegisterData_Cases)
{
    Observer observer;
    TDataInfo *observed = RegisterDataInfoNotify(new TDataInfo(), &observer, observer.handler());
    EXPECT_EQ(DataRegistration->UnRegisterData(observed), observed) << "still observed";
    EXPECT_TRUE(DataRegistration->ExistsDataInfo(observed));

    auto *loose = new TDataInfo();
    EXPECT_EQ(DataRegistration->UnRegisterData(loose), loose) << "never registered";
    delete loose;

    // The lock keeps the node alive through the next steps, although it loses both its observer
    // and its place in the registry.
    observed->Lock();
    // Removes the observer on the node directly, bypassing the registry, so the node is still
    // listed when UnRegisterData is called.
    observed->UnRegisterNotify(&observer, observer.handler());
    // A returned node means "still alive", not "still registered": here it has left the list and
    // only the lock holds it.
    EXPECT_EQ(DataRegistration->UnRegisterData(observed), observed) << "locked";
    EXPECT_FALSE(DataRegistration->ExistsDataInfo(observed));
    QPointer<TDataInfo> watch = observed;
    // With no observer and no registration left, releasing the lock is what frees the node.
    observed->Unlock();
    EXPECT_TRUE(watch.isNull());

    // A node that only shares the bookmark of a registered one is not its registration.
    TDataInfo *owner =
        RegisterDataInfoNotify(nodeWithBookmark(QStringLiteral("geteilt")), &observer, observer.handler());
    auto *twin = nodeWithBookmark(QStringLiteral("geteilt"));
    EXPECT_EQ(DataRegistration->UnRegisterData(twin), twin);
    EXPECT_EQ(DataRegistration->FindDataInfo(QStringLiteral("geteilt")), owner);
    delete twin;
    UnregisterDataInfoNotify(owner, &observer, observer.handler());
}

TEST(DataRegistry, ChangeNotificationsCompareRoutinesOnly)
{
    // Two routines on one type, so that the same routine can be offered for two objects and a
    // different routine for one of them.
    struct Listener {
        int calls = 0;
        void changed(TDataRegistrationList *) { ++calls; }
        void other(TDataRegistrationList *) { ++calls; }
    } a, b;
    DataRegistration->RegisterChangeNotification(TmvRegistrationChangeEvent::of<&Listener::changed>(&a));
    // Dropped, because the routine is already entered for a, even though the object differs. One
    // change therefore gives a one call and b one call, the latter through other.
    DataRegistration->RegisterChangeNotification(TmvRegistrationChangeEvent::of<&Listener::changed>(&b));
    DataRegistration->RegisterChangeNotification(TmvRegistrationChangeEvent::of<&Listener::other>(&b));
    Observer observer;
    TDataInfo *node = RegisterDataInfoNotify(new TDataInfo(), &observer, observer.handler());
    EXPECT_EQ(a.calls, 1) << "the first registration of the routine";
    EXPECT_EQ(b.calls, 1) << "only through its other routine";
    EXPECT_TRUE(DataRegistration->ListChanged());

    // b's removal of "changed" takes the first entry with that routine: a's.
    DataRegistration->UnRegisterChangeNotification(TmvRegistrationChangeEvent::of<&Listener::changed>(&b));
    // Releasing the node is a second change. Only other on b is still entered, so b goes from 1 to
    // 2 and a stays at 1.
    UnregisterDataInfoNotify(node, &observer, observer.handler());
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 2);
    // The listeners are locals of this test, so an entry left behind would point to a dead object
    // at the next change.
    DataRegistration->UnRegisterChangeNotification(TmvRegistrationChangeEvent::of<&Listener::other>(&b));
}

// A node that records the broadcasts it gets; one of them may release another node.
class BroadcastNode : public TDataInfo {
public:
    // Not owned, and used without a null check, so it must be set before the first broadcast
    // reaches the node.
    QStringList *log = nullptr;
    std::function<void()> onBroadcast;
    // Writes bookmark:command:data:recipients, plus ":self" for the sender, and only then runs the
    // callback. The node's own entry thus stands in the log before the callback releases anything.
    void BroadcastCMD(TDataInfo *ASender, const QString &ACommand, TmvBroadcastRecipients ARecipients,
                      int AData) override
    {
        *log << Bookmark() + QLatin1Char(':') + ACommand + QLatin1Char(':') + QString::number(AData) +
                    QLatin1Char(':') + QString::number(ARecipients) +
                    (ASender == this ? QStringLiteral(":self") : QString());
        if (onBroadcast)
            onBroadcast();
    }
};

TEST(DataRegistry, SafeBroadcastCommand_SkipsNodesThatLeftMeanwhile)
{
    // A broadcast goes through the whole registry, so the exact log comparisons below need it to
    // start empty.
    ASSERT_EQ(DataRegistration->count(), 0) << "an earlier test left nodes behind";
    QStringList log;
    Observer observer;
    BroadcastNode *nodes[3];
    const char *names[] = {"b1", "b2", "b3"};
    for (int i = 0; i < 3; ++i) {
        auto *node = new BroadcastNode();
        node->log = &log;
        node->SetBookmark(QLatin1String(names[i]));
        // The cast holds because the three bookmarks are distinct: the registry hands back the
        // very node it was given instead of an existing one.
        nodes[i] = static_cast<BroadcastNode *>(RegisterDataInfoNotify(node, &observer, observer.handler()));
    }
    // The sender receives its own broadcast as well. For b1, data 5 and recipient mask 1 give
    // "b1:refresh:5:1:self".
    DataRegistration->SafeBroadcastCommand(nodes[0], QStringLiteral("refresh"), 1 << mvbrInternal, 5);
    EXPECT_EQ(log, (QStringList{"b1:refresh:5:1:self", "b2:refresh:5:1", "b3:refresh:5:1"}));

    log.clear();
    QPointer<TDataInfo> third = nodes[2];
    // The observer is the only one on b3, so this frees b3 while the broadcast is still at b1. The
    // loop must then pass over b3 instead of calling a dead node.
    nodes[0]->onBroadcast = [&] { UnregisterDataInfoNotify(nodes[2], &observer, observer.handler()); };
    DataRegistration->SafeBroadcastCommand(nullptr, QStringLiteral("x"), 0, 0);
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(log, (QStringList{"b1:x:0:0", "b2:x:0:0"}));
    // The callback still refers to the freed b3, so it must not run again.
    nodes[0]->onBroadcast = nullptr;
    UnregisterDataInfoNotify(nodes[0], &observer, observer.handler());
    UnregisterDataInfoNotify(nodes[1], &observer, observer.handler());
}

TEST(DataRegistry, NodeIdsAreUniqueAcrossThreads)
{
    // One list per thread, created up front, so the threads can append without a lock and no list
    // moves while in use.
    std::vector<std::vector<uint64_t>> taken(4);
    std::vector<std::thread> threads;
    for (auto &list : taken)
        threads.emplace_back([&list] {
            for (int i = 0; i < 2000; ++i)
                list.push_back(NextDataInfoID());
        });
    // All threads must have ended before their lists are read.
    for (auto &thread : threads)
        thread.join();
    std::set<uint64_t> all;
    for (const auto &list : taken) {
        // Within one thread the ids come in ascending order. Equal neighbours would pass here; the
        // set below catches them.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    // 4 threads with 2000 ids each: a single id given out twice would leave fewer than 8000
    // entries.
    EXPECT_EQ(all.size(), 8000u);
}

TEST(DataRegistry, StartUpState)
{
    EXPECT_TRUE(KeepSubDataLoaded);
    EXPECT_NE(RecentDataInfos, nullptr);
    EXPECT_TRUE(GarbageTaskRunning.load());
    // The caller owns the created menu, so the smart pointer deletes it.
    std::unique_ptr<TPopupMenu> menu(CreateSystemPopupMenu(nullptr));
    EXPECT_NE(dynamic_cast<TOldInternalPopupMenu *>(menu.get()), nullptr);
    EXPECT_TRUE(DataInfoStreamClasses().contains(QStringLiteral("TmvBaseTextInfo")));
    EXPECT_TRUE(DataInfoStreamClasses().contains(QStringLiteral("TmvBaseTextCollection")));
}

// ---- Background task
// ----------------------------------------------------------------------------------------

TEST(DataInfoGarbage, ReleasesExpiredNodesOnly)
{
    QPointer<TDataInfo> expired = new TDataInfo();
    expired->SetLastUsed(Now() - 1.0);
    QPointer<TDataInfo> fresh = new TDataInfo();
    // A last-used time in the future keeps the node from expiring during the test.
    fresh->SetLastUsed(Now() + 1.0);
    Observer observer;
    QPointer<TDataInfo> observed = RegisterDataInfoNotify(new TDataInfo(), &observer, observer.handler());
    observed->SetLastUsed(Now() - 1.0);
    // The keys are copied now because a bookmark can no longer be read once its node is gone.
    const QString observedKey = observed->Bookmark();
    const QString freshKey = fresh->Bookmark();

    RecentDataInfos->Add(expired->Bookmark(), expired);
    RecentDataInfos->Add(freshKey, fresh);
    RecentDataInfos->Add(observedKey, observed);
    // Waits for both outcomes, as the task may handle the two expired entries at different
    // moments.
    EXPECT_TRUE(waitFor([&] { return expired.isNull() && !RecentDataInfos->ContainsKey(observedKey); }));
    EXPECT_FALSE(observed.isNull()) << "an observed node stays, only its dictionary entry goes";
    EXPECT_FALSE(fresh.isNull());
    EXPECT_TRUE(RecentDataInfos->ContainsKey(freshKey));

    // A node freed by the registry leaves the dictionary at once.
    UnregisterDataInfoNotify(observed, &observer, observer.handler());
    // This node was never registered; its destruction alone must take the entry out, or the
    // dictionary would keep a dangling pointer.
    delete fresh.data();
    EXPECT_FALSE(RecentDataInfos->ContainsKey(freshKey));
    EXPECT_EQ(RecentDataInfos->Count(), 0);
}

// Notes the thread its destructor runs on.
class ThreadNoteNode : public TDataInfo {
public:
    // Takes the address of the caller's variable, since the result has to outlive the node.
    explicit ThreadNoteNode(QThread **AFreedOn) : FFreedOn(AFreedOn) {}
    ~ThreadNoteNode() override { *FFreedOn = QThread::currentThread(); }

private:
    QThread **FFreedOn;
};

// Waits without letting events through, so that what the task hands over stays pending.
bool waitWithoutEvents(const std::function<bool()> &ACondition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ACondition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(DataInfoGarbage, ExpiredNodesAreFreedOnTheUserInterfaceThread)
{
    QThread *freedOn = nullptr;
    QPointer<TDataInfo> expired = new ThreadNoteNode(&freedOn);
    // A child object dies with its parent, so this checks that the whole object tree goes along
    // with the node.
    QPointer<QObject> child = new QObject(expired);
    expired->SetLastUsed(Now() - 1.0);
    RecentDataInfos->Add(expired->Bookmark(), expired);
    ASSERT_TRUE(waitFor([&] { return expired.isNull(); }));
    // The task runs on its own thread, but a QObject has to be destroyed on the thread it belongs
    // to, so the freeing is handed over.
    EXPECT_EQ(freedOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(child.isNull());

    // Taken up again before the user-interface thread got to it: it stays.
    freedOn = nullptr;
    QPointer<TDataInfo> revived = new ThreadNoteNode(&freedOn);
    const QString key = revived->Bookmark();
    revived->SetLastUsed(Now() - 1.0);
    RecentDataInfos->Add(key, revived);
    // The entry leaves the dictionary before the node is freed. With events held back, the test
    // stops exactly between these two steps.
    ASSERT_TRUE(waitWithoutEvents([&] { return !RecentDataInfos->ContainsKey(key); }));
    ASSERT_FALSE(revived.isNull());
    Observer observer;
    // Registering gives the node an observer while its release is still pending.
    EXPECT_EQ(RegisterDataInfoNotify(revived, &observer, observer.handler()), revived.data());
    // Lets the pending handover arrive. It must find the node observed and leave it alone.
    QTest::qWait(50);
    ASSERT_FALSE(revived.isNull());
    EXPECT_EQ(freedOn, nullptr);
    // The earlier handover does not free the node later on; the last observer leaving does, at
    // once and on this thread.
    EXPECT_EQ(UnregisterDataInfoNotify(revived, &observer, observer.handler()), nullptr);
    EXPECT_TRUE(revived.isNull());
    EXPECT_EQ(freedOn, QCoreApplication::instance()->thread());
}

TEST(DataInfoGarbage, RegistryReleaseForgetsTheDictionaryEntry)
{
    Observer observer;
    TDataInfo *node = RegisterDataInfoNotify(new TDataInfo(), &observer, observer.handler());
    node->SetLastUsed(Now() + 1.0);
    // The same node stands under a key that is not its bookmark, so removal has to go by the node
    // and not just by its current bookmark.
    RecentDataInfos->Add(QStringLiteral("alter Schlüssel"), node);
    RecentDataInfos->Add(node->Bookmark(), node);
    DataRegistration->RemoveDataInfoFromGarbage(node);
    EXPECT_EQ(RecentDataInfos->Count(), 0);
    RecentDataInfos->Add(node->Bookmark(), node);
    // Freeing through the registry has to clear the entry too, without a separate call to
    // RemoveDataInfoFromGarbage.
    UnregisterDataInfoNotify(node, &observer, observer.handler());
    EXPECT_EQ(RecentDataInfos->Count(), 0);
}

TEST(DataInfoGarbage, EndOfTheModuleWaitsForTheTask)
{
    // Proof that the task runs: it takes an expired, observed node out of the dictionary.
    Observer observer;
    TDataInfo *node = RegisterDataInfoNotify(new TDataInfo(), &observer, observer.handler());
    node->SetLastUsed(Now() - 1.0);
    RecentDataInfos->Add(node->Bookmark(), node);
    ASSERT_TRUE(waitFor([&] { return RecentDataInfos->Count() == 0; }));
    // Releases the node while the registry still exists; finishDDSystem sets DataRegistration to
    // null.
    UnregisterDataInfoNotify(node, &observer, observer.handler());

    finishDDSystem();
    // Checked directly after the call without waiting, so finishDDSystem may return only when the
    // task has ended.
    EXPECT_FALSE(GarbageTaskRunning.load());
    EXPECT_EQ(RecentDataInfos, nullptr);
    EXPECT_EQ(DataRegistration, nullptr);
    EXPECT_EQ(PopupMenuFactory, nullptr);

    // Rebuilds the globals, which also lets tests that run afterwards find a working registry and
    // task.
    startDDSystem();
    EXPECT_TRUE(GarbageTaskRunning.load());
    // These are assertions that stop the test, because the lines below use the dictionary pointer.
    ASSERT_NE(RecentDataInfos, nullptr);
    ASSERT_NE(DataRegistration, nullptr);
    QPointer<TDataInfo> again = new TDataInfo();
    again->SetLastUsed(Now() - 1.0);
    RecentDataInfos->Add(again->Bookmark(), again);
    EXPECT_TRUE(waitFor([&] { return again.isNull(); })) << "the new task runs";
}

} // namespace
} // namespace mv
