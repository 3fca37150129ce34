#pragma once
// Counts the bytes SQLite reads from its files in this process, so that a test or benchmark can tell
// whether a page read a large column it does not show. Installs a file layer over SQLite's default one
// (and makes it the default), which passes every call on and adds up what xRead delivered. Memory-mapped
// reads are turned down, so every page SQLite needs goes through xRead and is counted.
#include <cstdint>

namespace mv::testing {

// Installs the layer once; later calls do nothing. Connections opened before keep their file layer.
void countSqliteReads();
// The bytes read since the layer was installed.
uint64_t sqliteBytesRead();

} // namespace mv::testing
