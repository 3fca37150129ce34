#pragma once
// An alias of the connection component for a database of a private Firebird server (FirebirdServer.h).
#include "data/mvcDBConnection.h"
#include "data/testing/FirebirdServer.h"

namespace mv::testing {

// Adds the alias AAlias for the server's database ADatabase to the program's alias list.
inline void addFirebirdAlias(const FirebirdServer &AServer, const QString &AAlias, const QString &ADatabase)
{
    TmvDBAliasItem *alias = dbAliasCollection()->Add(AAlias);
    alias->SetDriverName(QStringLiteral("FD FIREBIRD"));
    alias->Params().setValue(QStringLiteral("Server"), AServer.host());
    alias->Params().setValue(QStringLiteral("Port"), QString::number(AServer.port()));
    alias->Params().setValue(QStringLiteral("Database"), ADatabase);
    alias->Params().setValue(QStringLiteral("User_Name"), AServer.user());
    alias->Params().setValue(QStringLiteral("Password"), AServer.password());
}

} // namespace mv::testing
