/*
 * Keeps searchable records as one flat string and finds hits by scanning that string, cutting out
 * and splitting just the records in which the text occurs. The properties object holds its own
 * copy of the string and the search mode, and pushes them to the provider item, which does the
 * searching on its copy. Adding or clearing records through the properties updates an existing
 * item at once, while a changed mode reaches it when the properties are applied. The start and
 * finish functions add and remove the provider class in the registry.
 */
#include "forms/mvuSearchSystemCustomProvider.h"

namespace mv {

namespace {

// Nothing escapes these two characters, so a name or value must not contain #8, and no field may
// contain #9 (a tab), or the record would be cut in the wrong place.
const QChar kFieldSeparator(8);
const QChar kRecordSeparator(9);

} // namespace

THMValueDescriptionPair SplitValueDescriptionPair(const QString &ARecord)
{
    THMValueDescriptionPair pair;
    const qsizetype first = ARecord.indexOf(kFieldSeparator);
    if (first < 0) {
        pair.Name = ARecord;
        return pair;
    }
    pair.Name = ARecord.left(first);
    const qsizetype second = ARecord.indexOf(kFieldSeparator, first + 1);
    if (second < 0) {
        pair.Value = ARecord.mid(first + 1);
        return pair;
    }
    // For "Ann#8 7#8 Boss" without the blanks, first is 3 and second is 5, so the value is the 5 -
    // 3 - 1 = 1 character "7"; any further #8 stays in the description.
    pair.Value = ARecord.mid(first + 1, second - first - 1);
    pair.Description = ARecord.mid(second + 1);
    return pair;
}

// ---- Item -------------------------------------------------------------------------------------------------

TmvSearchCustomDataProviderItem::TmvSearchCustomDataProviderItem(Collection *ACollection)
    : TmvCustomSearchProviderItem(ACollection)
{
}

void TmvSearchCustomDataProviderItem::AddValuePair(const QString &AName, const QString &AValue,
                                                   const QString &ADescription)
{
    // The closing #9 lets the next append start a new record; content given to SetContent needs it
    // too before records are added.
    FContent += AName + kFieldSeparator + AValue + kFieldSeparator + ADescription + kRecordSeparator;
}

int TmvSearchCustomDataProviderItem::Search(const QString &AText, const QString &, const TmvSearchString &)
{
    ClearResults();
    // The old results are already cleared here, so an empty text gives no hits.
    if (AText.isEmpty())
        return 1;
    FSearchResult.reserve(100);
    qsizetype from = 0;
    while (from < FContent.size()) {
        const qsizetype found = FContent.indexOf(AText, from, Qt::CaseInsensitive);
        // A find on the last character cannot start a record.
        if (found < 0 || found >= FContent.size() - 1)
            break;
        // In the first record lastIndexOf gives -1, so start becomes 0.
        const qsizetype start = FContent.lastIndexOf(kRecordSeparator, found) + 1;
        qsizetype end = FContent.indexOf(kRecordSeparator, found);
        if (end < 0)
            end = FContent.size();
        // Going on behind the whole record keeps it from being hit twice when it holds the text
        // several times.
        from = end + 1;
        const THMValueDescriptionPair pair = SplitValueDescriptionPair(FContent.mid(start, end - start));
        // The scan covers the raw string, so the find may lie in the value or across a separator;
        // the fields are therefore checked one by one.
        const bool inName = pair.Name.contains(AText, Qt::CaseInsensitive);
        const bool inDescription = pair.Description.contains(AText, Qt::CaseInsensitive);
        bool counts = false;
        switch (FSearchMode) {
        case smName:
            counts = inName;
            break;
        case smDescription:
            counts = inDescription;
            break;
        case smBoth:
            counts = inName || inDescription;
            break;
        }
        if (!counts || pair.Name.isEmpty())
            continue;
        TmvSearchData hit;
        hit.AValue = pair.Name;
        hit.ADescription = pair.Description;
        hit.AKey = pair.Value;
        hit.ATableClass = FTableClass;
        // Taken before the hit is added, so the first hit gets 0.
        hit.AForeignID = int64_t(FSearchResult.size());
        hit.AFieldClass = 0;
        hit.AImageIndex = ImageIndex();
        hit.ACustomData = nullptr;
        AddResult(hit);
    }
    FSearchResult.shrink_to_fit();
    return 1;
}

// ---- Properties -------------------------------------------------------------------------------------------

TmvCustomDataIndexProviderProperties::TmvCustomDataIndexProviderProperties(TmvSearchIndexProvider *AOwner)
    : TmvCustomSearchIndexProviderProperties(AOwner)
{
}

void TmvCustomDataIndexProviderProperties::copyContentToItem()
{
    // The cast gives null when there is no item yet or it is of another class; the text then just
    // stays here.
    if (auto *item = dynamic_cast<TmvSearchCustomDataProviderItem *>(ProviderItem()))
        item->SetContent(FContent);
}

void TmvCustomDataIndexProviderProperties::AddValuePair(const QString &AName, const QString &AValue,
                                                        const QString &ADescription)
{
    FContent += AName + kFieldSeparator + AValue + kFieldSeparator + ADescription + kRecordSeparator;
    copyContentToItem();
}

void TmvCustomDataIndexProviderProperties::ClearValues()
{
    FContent.clear();
    copyContentToItem();
}

void TmvCustomDataIndexProviderProperties::DoAssign(TmvCustomSearchIndexProviderProperties *AProperties)
{
    TmvCustomSearchIndexProviderProperties::DoAssign(AProperties);
    if (auto *source = qobject_cast<TmvCustomDataIndexProviderProperties *>(AProperties))
        FSearchMode = source->FSearchMode;
}

void TmvCustomDataIndexProviderProperties::ApplyPropertiesToItem()
{
    TmvCustomSearchIndexProviderProperties::ApplyPropertiesToItem();
    auto *item = dynamic_cast<TmvSearchCustomDataProviderItem *>(ProviderItem());
    if (!item)
        return;
    // This replaces the item's content, so records added directly to the item are lost.
    item->SetSearchMode(FSearchMode);
    item->SetContent(FContent);
}

TmvSearchProviderItemClass TmvCustomDataIndexProviderProperties::GetProviderItemClass() const
{
    return &makeSearchProviderItem<TmvSearchCustomDataProviderItem>;
}

// ---- Module -------------------------------------------------------------------------------------------------

void startSearchSystemCustomProvider()
{
    SearchIndexProviderClasses()->Register(&TmvCustomDataIndexProviderProperties::staticMetaObject,
                                           QStringLiteral("Custom Data"));
}

void finishSearchSystemCustomProvider()
{
    // Must name the same meta-object that was registered.
    SearchIndexProviderClasses()->Unregister(&TmvCustomDataIndexProviderProperties::staticMetaObject);
}

} // namespace mv
