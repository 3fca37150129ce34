/*
 * Stores native functions in a hash table under name and parameter count and resolves a call to a
 * function pointer. A lookup first lets the special check kept for the name replace the actual
 * count, then searches the table with the resulting key. Both tables hang on one static holder and
 * exist from startEvaluatorUtils to finishEvaluatorUtils; outside that span registrations are
 * dropped silently and lookups give null. There is no locking here, so registering must not
 * overlap with lookups on other threads.
 */
#include "controls/mvuEvaluatorUtils.h"

#include "base/mvuHashUtils.h"
#include "platform/rtl/SysUtils.h"

#include <map>
#include <unordered_map>

namespace mv {

namespace {

struct RegIndexHash {
    size_t operator()(const TRegIndex &Value) const { return TRegIndexComparer().GetHashCode(Value); }
};
struct RegIndexEqual {
    bool operator()(const TRegIndex &Left, const TRegIndex &Right) const
    {
        return TRegIndexComparer().Equals(Left, Right);
    }
};

using Registry = std::unordered_map<TRegIndex, TEvaluatorFunction, RegIndexHash, RegIndexEqual>;

struct CaseInsensitiveLess {
    bool operator()(const QString &Left, const QString &Right) const
    {
        return Left.compare(Right, Qt::CaseInsensitive) < 0;
    }
};
using SpecialChecks = std::map<QString, TRegSpecialCheck, CaseInsensitiveLess>;

struct Globals {
    std::unique_ptr<Registry> functions;
    std::unique_ptr<SpecialChecks> specialChecks;
};

Globals &globals()
{
    static Globals g;
    return g;
}

} // namespace

bool TRegIndexComparer::Equals(const TRegIndex &Left, const TRegIndex &Right) const
{
    return Left.Count == Right.Count && Left.Name.compare(Right.Name, Qt::CaseInsensitive) == 0;
}

uint32_t TRegIndexComparer::GetHashCode(const TRegIndex &Value) const
{
    const QString name = UpperCase(Value.Name);
    const int32_t seed = mvHashMemory(name.utf16(), size_t(name.size()) * sizeof(char16_t), 0);
    const int32_t count = Value.Count;
    return uint32_t(mvHashMemory(&count, sizeof(count), seed));
}

void RegisterEvaluatorFunction(const QString &AName, TEvaluatorFunction AFunction, int32_t ACount)
{
    AddEvaluatorFunction(AName, AFunction, ACount);
}

void AddEvaluatorFunction(const QString &AName, TEvaluatorFunction AFunction, int32_t ACount)
{
    Registry *functions = globals().functions.get();
    if (!functions)
        return;
    const TRegIndex key{AName, ACount};
    // Tested before the insert because emplace would keep the old entry without a word.
    if (functions->count(key))
        throw Exception(QStringLiteral("Procedure %1 Count %2 is already registered").arg(AName).arg(ACount));
    functions->emplace(key, AFunction);
}

void RegisterSpecialCheck(const QString &AName, TRegSpecialCheck ACheck)
{
    SpecialChecks *checks = globals().specialChecks.get();
    if (!checks)
        return;
    // emplace leaves an existing entry alone and reports false, so the first check stays in force
    // when this raises.
    if (!checks->emplace(AName, ACheck).second)
        throw EListError(QStringLiteral("Duplikate nicht zulässig: %1").arg(AName));
}

TEvaluatorFunction FindEvaluatorFunction(const QString &AName, int32_t ActualCount)
{
    Globals &g = globals();
    if (!g.functions)
        return nullptr;
    int32_t count = ActualCount;
    // With VariableCountCheck a call with 5 parameters searches for count -1, and a call with 1
    // parameter searches for count 0. A name without a check is searched with its actual count.
    if (g.specialChecks) {
        const auto check = g.specialChecks->find(AName);
        if (check != g.specialChecks->end())
            count = check->second(ActualCount);
    }
    const auto it = g.functions->find(TRegIndex{AName, count});
    return it != g.functions->end() ? it->second : nullptr;
}

int32_t VariableCountCheck(int32_t ActualCount)
{
    return ActualCount >= 2 ? -1 : 0;
}

void startEvaluatorUtils()
{
    // A second call replaces both tables and loses what was registered before.
    globals().functions = std::make_unique<Registry>();
    globals().specialChecks = std::make_unique<SpecialChecks>();
}

void finishEvaluatorUtils()
{
    globals().specialChecks.reset();
    globals().functions.reset();
}

} // namespace mv
