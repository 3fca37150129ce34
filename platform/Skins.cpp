/*
 * Keeps the registered painters in one list for the whole program and finds them by a linear
 * search that ignores case. Registering replaces an entry of the same name, so a name occurs at
 * most once. Skin elements lie in a map under a combined lower-case key.
 */
#include "platform/Skins.h"

#include <vector>

namespace mv {

namespace {

std::vector<TdxLookAndFeelPainter> &painters()
{
    // Created on first use, so painters can also be registered while other static objects are
    // being set up.
    static std::vector<TdxLookAndFeelPainter> list;
    return list;
}

QString elementKey(const QString &group, const QString &name)
{
    return group.toLower() + QLatin1Char('/') + name.toLower();
}

} // namespace

void TdxSkinData::SetElement(const QString &AGroup, const QString &AName, const TdxSkinElement &AElement)
{
    FElements[elementKey(AGroup, AName)] = AElement;
}

const TdxSkinElement *TdxSkinData::Element(const QString &AGroup, const QString &AName) const
{
    const auto found = FElements.find(elementKey(AGroup, AName));
    // Entries of a std::map do not move, so the pointer stays good while other elements are added.
    return found == FElements.end() ? nullptr : &found->second;
}

void RegisterLookAndFeelPainter(const TdxLookAndFeelPainter &APainter)
{
    for (TdxLookAndFeelPainter &painter : painters()) {
        if (painter.Name.compare(APainter.Name, Qt::CaseInsensitive) == 0) {
            painter = APainter;
            return;
        }
    }
    painters().push_back(APainter);
}

void UnregisterLookAndFeelPainter(const QString &AName)
{
    auto &list = painters();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->Name.compare(AName, Qt::CaseInsensitive) == 0) {
            list.erase(it);
            return;
        }
    }
}

const TdxLookAndFeelPainter *FindLookAndFeelPainter(const QString &AName)
{
    for (const TdxLookAndFeelPainter &painter : painters()) {
        // The pointer leads into the list itself: adding or removing a painter can make it
        // invalid, so look it up again rather than keep it.
        if (painter.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return &painter;
    }
    return nullptr;
}

} // namespace mv
