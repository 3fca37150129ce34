#pragma once
// The in-memory provider of the search system: searches a list of name, value and description triples that
// the application fills (the participants directory, for example). A hit's AKey is the record's value and
// its AForeignID the hit's position among the hits (from 0).
#include "forms/mvuSearchSystem.h"

#include <QString>

namespace mv {

// Where a search text must occur: in the name, in the description, or in either. The value is never
// searched.
enum TmvSearchCustomDataMode { smName, smDescription, smBoth };

// One record of the content.
struct THMValueDescriptionPair {
    QString Name;
    QString Description;
    QString Value;
};

// Content records: Name #8 Value #8 Description #9. The text before the first #8 is the name, the text up to
// the second #8 the value, the rest the description (no #8: all is the name; one #8: name and value).
THMValueDescriptionPair SplitValueDescriptionPair(const QString &ARecord);

class TmvSearchCustomDataProviderItem : public TmvCustomSearchProviderItem {
    Q_OBJECT

public:
    explicit TmvSearchCustomDataProviderItem(Collection *ACollection);

    const QString &Content() const { return FContent; }
    void SetContent(const QString &Value) { FContent = Value; }
    TmvSearchCustomDataMode SearchMode() const { return FSearchMode; }
    void SetSearchMode(TmvSearchCustomDataMode Value) { FSearchMode = Value; }
    int TableClass() const { return FTableClass; }
    void SetTableClass(int Value) { FTableClass = Value; }

    // Appends one record.
    void AddValuePair(const QString &AName, const QString &AValue, const QString &ADescription);
    void ClearValues() { FContent.clear(); }

    // Case-insensitive search; every record with a non-empty name whose name (smName, smBoth) or
    // description (smDescription, smBoth) holds the text is a hit. Gives 1.
    int Search(const QString &AText, const QString &ACodes, const TmvSearchString &ASearchCode) override;
    QString GetProviderName() const override { return QStringLiteral("DataInfoRecent"); }

private:
    QString FContent;
    TmvSearchCustomDataMode FSearchMode = smBoth;
    int FTableClass = 0;
};

// "Custom Data".
class TmvCustomDataIndexProviderProperties : public TmvCustomSearchIndexProviderProperties {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TmvCustomDataIndexProviderProperties(mv::TmvSearchIndexProvider *AOwner);

    TmvSearchCustomDataMode SearchMode() const { return FSearchMode; }
    void SetSearchMode(TmvSearchCustomDataMode Value) { FSearchMode = Value; }
    // The record text.
    const QString &Content() const { return FContent; }
    void SetContent(const QString &Value) { FContent = Value; }

    // On the own record text, which is then copied to the item when there is one.
    void AddValuePair(const QString &AName, const QString &AValue, const QString &ADescription);
    void ClearValues();

    void DoAssign(TmvCustomSearchIndexProviderProperties *AProperties) override;
    void ApplyPropertiesToItem() override;
    TmvSearchProviderItemClass GetProviderItemClass() const override;

private:
    void copyContentToItem();
    TmvSearchCustomDataMode FSearchMode = smBoth;
    QString FContent;
};

void startSearchSystemCustomProvider();
void finishSearchSystemCustomProvider();

} // namespace mv
