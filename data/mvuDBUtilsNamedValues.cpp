// Rows as named values, and the settings record of sysConfig read as named values.
#include "data/mvuDBUtils.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QStringList>

namespace mv {

// Turns query results into objects of named values, one per row, and converts the settings text of
// sysConfig to and from its escaped form. The two query functions open a data set through the
// connection and pass it to one of the row converters, which start at the cursor's current row and
// do not rewind it. ReadSysConfigValues fetches one text, splits it into items and only then
// decodes the values, so an escape sequence can't disturb the splitting.
std::shared_ptr<TmvNamedValues> DataSetRowToNamedValues(db::DataSet &ADataSet)
{
    auto result = std::make_shared<TmvNamedValues>();
    if (!ADataSet.isActive() || ADataSet.eof())
        return result;
    for (int i = 0; i < ADataSet.fieldCount(); ++i) {
        const db::Field *field = ADataSet.field(i);
        result->Add(field->fieldName(), field->value());
        // For a repeated field name this is the one entry left, so it ends with the later field's
        // type as well as its value.
        result->GetExistingValue(field->fieldName())->SetFieldType(field->dataType());
    }
    return result;
}

TmvNamedValuesList DataSetToNamedValuesList(db::DataSet &ADataSet)
{
    TmvNamedValuesList result;
    if (!ADataSet.isActive())
        return result;
    // While the names differ, every row shares one dictionary of them and is made in one piece. A
    // result where two names meet is made field by field.
    const int count = ADataSet.fieldCount();
    QStringList names;
    std::vector<TFieldType> types;
    // The field pointers are fetched once and read again after each next(), so they must stay
    // valid while the cursor moves.
    std::vector<const db::Field *> fields;
    for (int i = 0; i < count; ++i) {
        fields.push_back(ADataSet.field(i));
        names.append(fields.back()->fieldName());
        types.push_back(fields.back()->dataType());
    }
    const auto index = TmvNamedValues::rowIndex(names);
    std::vector<Variant> values(static_cast<size_t>(count));
    while (!ADataSet.eof()) {
        if (index) {
            // Each slot is assigned again before the next object is built, so the loop doesn't
            // depend on what the constructor left in the shared buffer.
            for (size_t i = 0; i < fields.size(); ++i)
                values[i] = fields[i]->value();
            result.push_back(std::make_shared<TmvNamedValues>(index, std::span<Variant>(values), types));
        } else {
            // Reads the current row without moving the cursor; the next() below serves both
            // branches.
            result.push_back(DataSetRowToNamedValues(ADataSet));
        }
        ADataSet.next();
    }
    return result;
}

std::shared_ptr<TmvNamedValues> QueryFirstRowAsNamedValues(ImvDBConnection *AConnection, const QString &ASQL,
                                                           const FormatArgs &AParams, bool AAddDelete,
                                                           bool ASystemQuery)
{
    const std::shared_ptr<db::DataSet> query =
        AConnection->PSOpenQueryEx(ASQL, AParams, AAddDelete, false, ASystemQuery);
    return DataSetRowToNamedValues(*query);
}

TmvNamedValuesList QueryRowsAsNamedValuesList(ImvDBConnection *AConnection, const QString &ASQL,
                                              const FormatArgs &AParams, bool AAddDelete, bool ASystemQuery)
{
    const std::shared_ptr<db::DataSet> query =
        AConnection->PSOpenQueryEx(ASQL, AParams, AAddDelete, false, ASystemQuery);
    return DataSetToNamedValuesList(*query);
}

QString encodeSysConfigValue(const QString &AValue)
{
    QString result;
    result.reserve(AValue.size());
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue.at(i);
        if (c == QLatin1Char('\\')) {
            // Doubling keeps a backslash in the data apart from an escape: C:\new is stored as
            // C:\\new and its \n is not read back as a line break.
            result += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\r') && i + 1 < AValue.size() && AValue.at(i + 1) == QLatin1Char('\n')) {
            // Only the pair CR LF is escaped; a CR or LF standing alone is copied unchanged.
            result += QLatin1String("\\n");
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

QString decodeSysConfigValue(const QString &AValue)
{
    QString result;
    result.reserve(AValue.size());
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= AValue.size()) {
            result += c;
            continue;
        }
        const QChar next = AValue.at(i + 1);
        if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
            result += QLatin1String("\r\n");
            ++i;
        } else if (next == QLatin1Char('\\')) {
            // Both characters are consumed, so the second backslash can't start a sequence of its
            // own: \\n gives a backslash and the letter n.
            result += QLatin1Char('\\');
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

std::shared_ptr<TmvNamedValues> ReadSysConfigValues(ImvDBConnection *AConnection, const QString &ACode,
                                                    const QString &AUser)
{
    const TServerQueryMode mode = AConnection->PSGetQueryMode();
    const QString sql =
        Format(QStringLiteral("SELECT CFGContents FROM sysConfig WHERE CFGCode='%s' AND CFGUser='%s'"),
               {EscapeSQLString(ACode, mode), EscapeSQLString(AUser, mode)});
    const QString contents =
        mvUncompressVariantToString(AConnection->PSQueryValue(sql, Variant(QString()), nullptr, false));

    auto result = std::make_shared<TmvNamedValues>();
    if (contents.isEmpty())
        return result;
    StringList items;
    items.setCommaText(contents);
    for (int i = 0; i < items.count(); ++i) {
        const QString &item = items[i];
        // Only the first equals sign separates, so a=b=c gives the name a and the value b=c. An
        // item without one becomes an entry with an empty value.
        const qsizetype separator = item.indexOf(QLatin1Char('='));
        if (separator < 0)
            result->SetValueAsString(item, QString());
        else
            result->SetValueAsString(item.left(separator), decodeSysConfigValue(item.mid(separator + 1)));
    }
    return result;
}

} // namespace mv
