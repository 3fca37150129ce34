#pragma once
// The structure reader of the database utilities: the present structure of one table written in the form
// of the structure text (see mvcDBUpdate.h), so that the structure update can compare it line by line.
//
//   T:<table>
//   F:<name>;<type letter>;<size>;<key "P">;<default>;<unicode "U">     one line per column, catalog order
//   I:<index>;<kind "P", "U" or empty>;<field>;<field>...               one line per index
//
// Catalogs by dialect: SQLite (PRAGMA table_info, index_list, index_info), SQL Server (sysObjects,
// sysColumns, sysTypes, sysComments, sysIndexes, sysIndexKeys), Sybase and SQL Anywhere (SYS.SYSCOLUMNS,
// SYS.sysindexes) and ACE (system.columns, system.Indexes). Every other dialect gets field lines of the old
// form (name;type;size, no key, no default) from an empty query result, and no index lines.
//
// Table names come from the catalog or the structure text and are put into the catalog statements as they
// are (SQLite) or as escaped literals (the catalog queries of the servers). Errors of the statements reach
// the caller.
#include "base/mviDataSet.h"

#include <QString>

namespace mv {

// The block of one table: "T:" + the name without owner, then the field lines, then the index lines, each
// line ended by CR LF. Empty when PSTableExists (with the table list reloaded) does not know the table, or
// when the block would have no line besides "T:".
QString GetTableStructureText(ImvDBConnection *AConn, const QString &ATableName);

// The "F:" lines of the table joined with CR LF (no line break after the last).
//   SQLite: the declared type gives letter and size ("VARCHAR(80)" -> S;80, "INT" -> I;0, "TEXT" -> M;1,
//   "IMAGE" -> B;1; a type it does not know stands as it is, with size 0); key "P" for the column whose pk
//   is 1 (only the first column of a composite key); the default as PRAGMA gives it ('30.12.1899' keeps
//   its apostrophes). A BIGINT column reads as I.
//   SQL Server: nvarchar, nchar and ntext get the unicode mark, nvarchar and nchar half their byte length;
//   columns of type sysname are left out; defaults lose their parentheses.
QString GetTableFieldsText(ImvDBConnection *AConn, const QString &ATableName);

// The "I:" lines of the table joined with CR LF; empty for dialects without an index reader.
//   SQLite: the indexes SQLite made for UNIQUE and PRIMARY KEY clauses ("sqlite_autoindex...") are left
//   out; a unique index over exactly the key column reads as kind "P", any other unique index as "U".
//   SQL Server: kind "P" for the primary-key constraint's index, every other index (unique ones too) with
//   an empty kind.
QString GetTableIndexesText(ImvDBConnection *AConn, const QString &ATableName);

// The part after the first ".", or the whole name.
QString TableNameWithoutOwner(const QString &ATableName);

} // namespace mv
