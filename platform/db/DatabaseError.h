#pragma once
// Errors of the data-set layer. Every failure of a connection, a statement or a data set is raised as a
// DatabaseError: the engine's message, a kind that callers can act on without reading the message, and the
// engine's own code.
//
// EDatabaseError is the runtime's data-set error class; handlers that look for it by name also catch a
// DatabaseError, whose ancestry is DatabaseError, EDatabaseError, Exception.
#include "platform/rtl/Exception.h"

namespace mv::db {

MV_DECLARE_EXCEPTION(EDatabaseError, Exception)

enum class DatabaseErrorKind {
    Other,
    Constraint, // a row broke a constraint: primary key, unique index, NOT NULL, foreign key, check
    Connection, // the database cannot be opened or the connection was lost
    Syntax,     // the statement text is invalid: syntax, unknown table, column or function
    Busy,       // the database is locked by someone else, or a deadlock was detected
};

// Which constraint a Constraint error broke, where the engine tells.
enum class ConstraintKind { None, PrimaryKey, Unique, Other };

class DatabaseError : public EDatabaseError {
public:
    explicit DatabaseError(const QString &message, DatabaseErrorKind kind = DatabaseErrorKind::Other,
                           int nativeCode = 0, ConstraintKind constraint = ConstraintKind::None);

    DatabaseErrorKind kind() const { return m_kind; }
    // SQLite: the extended result code. QtSql: the driver's native error number (SQL Server's error
    // number through ODBC, Firebird's SQLCODE); 0 when there is none.
    int nativeCode() const { return m_nativeCode; }
    ConstraintKind constraint() const { return m_constraint; }
    // A duplicate key: the primary key or a unique index clashed.
    bool isKeyViolation() const
    {
        return m_constraint == ConstraintKind::PrimaryKey || m_constraint == ConstraintKind::Unique;
    }

    QString className() const override { return QStringLiteral("DatabaseError"); }
    QStringList ancestry() const override
    {
        QStringList names{QStringLiteral("DatabaseError")};
        names += EDatabaseError::ancestry();
        return names;
    }

private:
    DatabaseErrorKind m_kind;
    int m_nativeCode;
    ConstraintKind m_constraint;
};

} // namespace mv::db
