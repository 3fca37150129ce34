/*
 * Hands the message to the runtime's exception base and keeps the other three values unchanged.
 */
#include "platform/db/DatabaseError.h"

namespace mv::db {

DatabaseError::DatabaseError(const QString &message, DatabaseErrorKind kind, int nativeCode,
                             ConstraintKind constraint)
    : EDatabaseError(message), m_kind(kind), m_nativeCode(nativeCode), m_constraint(constraint)
{
}

} // namespace mv::db
