/*
 * Keeps handler subscriptions in one heap-allocated list that exists between startEvents and
 * finishEvents. Outside that span Subscribe and Unsubscribe return at once, and GlobalEventList
 * hands out a static empty list, so its callers can always iterate.
 */
#include "forms/mvuEvents.h"

#include "base/mvuSysUtils.h"

namespace mv {

namespace {

using HolderList = std::vector<std::unique_ptr<TmvEventHolder>>;

HolderList *g_events = nullptr;
// Created and freed with the list; nothing uses it.
TThreadStringList *g_eventNames = nullptr;

const HolderList &emptyList()
{
    static const HolderList list;
    return list;
}

} // namespace

void Subscribe(int EventID, const TmvGlobalEventHandler &Handler)
{
    if (!g_events || !Handler)
        return;
    for (const auto &holder : *g_events) {
        if (holder->EventID() == EventID && holder->Event().sameRoutine(Handler))
            return;
    }
    g_events->push_back(std::make_unique<TmvEventHolder>(EventID, Handler));
}

void Unsubscribe(int EventID, const TmvGlobalEventHandler &Handler)
{
    if (!g_events)
        return;
    std::erase_if(*g_events, [&](const std::unique_ptr<TmvEventHolder> &holder) {
        return holder->EventID() == EventID && holder->Event().sameRoutine(Handler);
    });
}

const std::vector<std::unique_ptr<TmvEventHolder>> &GlobalEventList()
{
    // This is the live list, not a copy: subscribing or unsubscribing while iterating over it can
    // invalidate the caller's iterators.
    return g_events ? *g_events : emptyList();
}

void startEvents()
{
    // Frees a list left by an earlier start, which would otherwise leak.
    finishEvents();
    g_events = new HolderList;
    g_eventNames = new TThreadStringList;
    g_eventNames->SetSorted(true);
}

void finishEvents()
{
    delete g_events;
    g_events = nullptr;
    delete g_eventNames;
    g_eventNames = nullptr;
}

} // namespace mv
