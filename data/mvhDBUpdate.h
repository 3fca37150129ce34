#pragma once
// Types of the structure update (mvcDBUpdate.h).
namespace mv {

// What a status report of the structure update is about.
enum TStatusCode { scNone, scAnalyse, scUpdate, scCreateTable, scUpdateTable, scDeleteTable };

// How changed fields are changed: cfAuto by dialect (in place on the servers, a rebuild of the table on
// SQLite, a temporary column elsewhere); cfChangeExtract always through a temporary column.
enum TqkChangeFields { cfAuto, cfChangeExtract };

} // namespace mv
