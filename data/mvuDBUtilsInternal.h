#pragma once
// What the source files of the database utilities share; not part of the unit's interface.
#include <QChar>

namespace mv {
namespace dbutils_detail {

const QChar apostrophe = QLatin1Char('\'');

} // namespace dbutils_detail
} // namespace mv
