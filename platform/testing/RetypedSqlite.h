#pragma once
// A real SQLite database whose columns a test may report as other field types of the runtime: the types
// other drivers give (one-byte and unsigned integers, fixed binary), which SQLite's own names never map
// to. The rows are SQLite's as read; only the field definitions say otherwise.
#include "platform/db/SqliteConnection.h"

#include <map>
#include <memory>
#include <vector>

namespace mv::testing {

class RetypedSqliteConnection : public db::SqliteConnection {
public:
    using db::SqliteConnection::SqliteConnection;

    // Every result column of that name (ignoring case) is reported with that type from the next query on.
    void retype(const QString &column, TFieldType type) { m_types[column.toLower()] = type; }

    std::unique_ptr<db::Cursor> openCursor(const QString &sql, const db::Params *params) override
    {
        return std::make_unique<Retyped>(db::SqliteConnection::openCursor(sql, params), m_types);
    }

private:
    class Retyped : public db::Cursor {
    public:
        Retyped(std::unique_ptr<db::Cursor> inner, const std::map<QString, TFieldType> &types)
            : m_inner(std::move(inner)), m_defs(m_inner->fieldDefs())
        {
            for (db::FieldDef &def : m_defs) {
                const auto found = types.find(def.name.toLower());
                if (found != types.end())
                    def.dataType = found->second;
            }
        }
        const std::vector<db::FieldDef> &fieldDefs() const override { return m_defs; }
        bool fetch(std::vector<Variant> &row) override { return m_inner->fetch(row); }

    private:
        std::unique_ptr<db::Cursor> m_inner;
        std::vector<db::FieldDef> m_defs;
    };

    std::map<QString, TFieldType> m_types;
};

} // namespace mv::testing
