#pragma once
// What the source files of the connection unit share; not part of the unit's interface.
#include <QString>

namespace mv {
namespace dbconnection_detail {

const QString kPassword = QStringLiteral("Password");

} // namespace dbconnection_detail
} // namespace mv
