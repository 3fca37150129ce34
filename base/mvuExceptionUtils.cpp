/*
 * Keeps one handler per exception class name in a map that exists between startExceptionUtils and
 * finishExceptionUtils. Outside that span registering, unregistering and dispatching do nothing,
 * so handlers must be registered after the start.
 */
#include "base/mvuExceptionUtils.h"

#include <map>
#include <memory>

namespace mv {

namespace {

struct NameLess {
    bool operator()(const QString &a, const QString &b) const
    {
        // Names that differ only in letter case count as equal here, so they share one entry.
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }
};
using HandlerMap = std::map<QString, TmvHandleException, NameLess>;

std::unique_ptr<HandlerMap> registry;

} // namespace

void RegisterExceptionHandler(const QString &ClassName, TmvHandleException Handler)
{
    if (!registry)
        return;
    if (!Handler) {
        registry->erase(ClassName);
        return;
    }
    (*registry)[ClassName] = std::move(Handler);
}

void UnregisterExceptionHandler(const QString &ClassName)
{
    if (registry)
        registry->erase(ClassName);
}

void DispatchExceptionHandler(Exception &E, bool &Handled)
{
    if (!registry)
        return;
    const auto found = registry->find(E.className());
    if (found == registry->end())
        return;
    // A copy: the handler may change the registry.
    const TmvHandleException handler = found->second;
    handler(nullptr, E, Handled);
}

bool InheritsFromByName(const Exception *Obj, const QString &AClass)
{
    return Obj && Obj->inheritsFrom(AClass);
}

void startExceptionUtils()
{
    // A repeated start replaces the map and so drops the handlers registered before.
    registry = std::make_unique<HandlerMap>();
}

void finishExceptionUtils()
{
    registry.reset();
}

} // namespace mv
