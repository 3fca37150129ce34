/*
 * Supplies what the back-ends share: opening a ready data set in one call, and a default log text
 * for a statement.
 */
#include "platform/db/Connection.h"

#include "platform/db/Params.h"

namespace mv::db {

Cursor::~Cursor() = default;

Connection::Connection(QObject *parent) : QObject(parent) {}

Connection::~Connection() = default;

std::unique_ptr<DataSet> Connection::openQuery(const QString &sql, const Params *params, bool unidirectional)
{
    auto dataSet = std::make_unique<DataSet>();
    dataSet->setConnection(this);
    dataSet->setSql(sql);
    if (params)
        dataSet->params() = *params;
    // Has to come before open, because an open data set refuses to change its fetching mode.
    dataSet->setUnidirectional(unidirectional);
    dataSet->open();
    return dataSet;
}

PreparedText Connection::preparedText(const QString &sql, const Params *params, bool command)
{
    Q_UNUSED(command);
    return {sql, params ? params->count() : 0};
}

} // namespace mv::db
