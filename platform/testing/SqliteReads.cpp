/*
 * Counts the bytes SQLite reads from its files by putting a VFS of its own in front of the default
 * one. vfsOpen lays each file out as a small header followed by the base layer's file, and the
 * file methods pass their calls on to that base file. Only fileRead adds to the total, which the
 * whole process shares. countSqliteReads has to run before the connections to be measured are
 * opened, since a connection keeps the VFS it was opened with. The total is not reset, so a caller
 * measures a piece of work as the difference of two sqliteBytesRead results.
 */
#include "platform/testing/SqliteReads.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace mv::testing {

namespace {

// Atomic, as connections on several threads may read at the same time.
std::atomic<uint64_t> g_bytesRead{0};
// The VFS that does the real work; once set, it also marks the counting as installed.
sqlite3_vfs *g_base = nullptr;
// SQLite keeps a pointer to the registered VFS, so it has to outlive the connections and is
// static.
sqlite3_vfs g_counting;
sqlite3_io_methods g_methods;

// Our file: the base layer's file follows it in the same allocation.
struct CountingFile {
    // Has to stay the first member: SQLite only knows the sqlite3_file pointer, and baseOf casts
    // it back to the whole struct.
    sqlite3_file file;
    sqlite3_file *base;
};

sqlite3_file *baseOf(sqlite3_file *file)
{
    return reinterpret_cast<CountingFile *>(file)->base;
}

int fileClose(sqlite3_file *file)
{
    // Closes the base file only; the memory of both belongs to SQLite, which allocated it.
    return baseOf(file)->pMethods->xClose(baseOf(file));
}
int fileRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    const int rc = baseOf(file)->pMethods->xRead(baseOf(file), buffer, amount, offset);
    // Counts the amount asked for, so reading a 4096-byte page adds 4096. A read cut short by the
    // end of the file returns another code and adds nothing. Pages SQLite finds in its own cache
    // never get here.
    if (rc == SQLITE_OK)
        g_bytesRead += uint64_t(amount);
    return rc;
}
int fileWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    return baseOf(file)->pMethods->xWrite(baseOf(file), buffer, amount, offset);
}
int fileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return baseOf(file)->pMethods->xTruncate(baseOf(file), size);
}
int fileSync(sqlite3_file *file, int flags)
{
    return baseOf(file)->pMethods->xSync(baseOf(file), flags);
}
int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return baseOf(file)->pMethods->xFileSize(baseOf(file), size);
}
int fileLock(sqlite3_file *file, int lock)
{
    return baseOf(file)->pMethods->xLock(baseOf(file), lock);
}
int fileUnlock(sqlite3_file *file, int lock)
{
    return baseOf(file)->pMethods->xUnlock(baseOf(file), lock);
}
int fileCheckReservedLock(sqlite3_file *file, int *result)
{
    return baseOf(file)->pMethods->xCheckReservedLock(baseOf(file), result);
}
int fileControl(sqlite3_file *file, int op, void *arg)
{
    return baseOf(file)->pMethods->xFileControl(baseOf(file), op, arg);
}
int fileSectorSize(sqlite3_file *file)
{
    return baseOf(file)->pMethods->xSectorSize(baseOf(file));
}
int fileDeviceCharacteristics(sqlite3_file *file)
{
    return baseOf(file)->pMethods->xDeviceCharacteristics(baseOf(file));
}
// The shared index of a write-ahead log goes through these shared-memory calls and not through
// xRead, so it is not in the total.
int fileShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **memory)
{
    return baseOf(file)->pMethods->xShmMap(baseOf(file), page, size, extend, memory);
}
int fileShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return baseOf(file)->pMethods->xShmLock(baseOf(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file *file)
{
    baseOf(file)->pMethods->xShmBarrier(baseOf(file));
}
int fileShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return baseOf(file)->pMethods->xShmUnmap(baseOf(file), deleteFlag);
}
// No memory map: SQLite then reads the page through xRead, where it is counted.
int fileFetch(sqlite3_file *, sqlite3_int64, int, void **pointer)
{
    *pointer = nullptr;
    return SQLITE_OK;
}
int fileUnfetch(sqlite3_file *, sqlite3_int64, void *)
{
    // fileFetch hands out no mapping, so there is nothing to give back.
    return SQLITE_OK;
}

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *counting = reinterpret_cast<CountingFile *>(file);
    // The base file starts right behind our struct, in the room that szOsFile reserves for it.
    counting->base = reinterpret_cast<sqlite3_file *>(counting + 1);
    // The base gets its own VFS pointer, not ours, since it may look up its own data there.
    const int rc = g_base->xOpen(g_base, name, counting->base, flags, outFlags);
    // SQLite calls xClose after a failed open too if pMethods is set. Following the base here
    // means fileClose is reached only when the base has methods to close with.
    file->pMethods = counting->base->pMethods ? &g_methods : nullptr;
    return rc;
}
int vfsDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_base->xDelete(g_base, name, syncDir);
}
int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *result)
{
    return g_base->xAccess(g_base, name, flags, result);
}
int vfsFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_base->xFullPathname(g_base, name, size, out);
}
void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return g_base->xDlOpen(g_base, name);
}
void vfsDlError(sqlite3_vfs *, int size, char *message)
{
    g_base->xDlError(g_base, size, message);
}
void (*vfsDlSym(sqlite3_vfs *, void *library, const char *symbol))(void)
{
    return g_base->xDlSym(g_base, library, symbol);
}
void vfsDlClose(sqlite3_vfs *, void *library)
{
    g_base->xDlClose(g_base, library);
}
int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return g_base->xRandomness(g_base, size, out);
}
int vfsSleep(sqlite3_vfs *, int microseconds)
{
    return g_base->xSleep(g_base, microseconds);
}
int vfsCurrentTime(sqlite3_vfs *, double *now)
{
    return g_base->xCurrentTime(g_base, now);
}
int vfsGetLastError(sqlite3_vfs *, int size, char *message)
{
    return g_base->xGetLastError ? g_base->xGetLastError(g_base, size, message) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    return g_base->xCurrentTimeInt64(g_base, now);
}

} // namespace

void countSqliteReads()
{
    // A second run would find our own VFS as the default and make it its own base, so that each
    // call would call itself without end.
    if (g_base)
        return;
    // Initialising registers the built-in VFSes, so that there is a default to find.
    sqlite3_initialize();
    g_base = sqlite3_vfs_find(nullptr);
    // Without a default nothing is registered and the total stays 0; a later call tries again.
    if (!g_base)
        return;
    // Version 3 tells SQLite that the table reaches as far as xFetch and xUnfetch. The entries are
    // matched by position, so their order has to follow the struct's.
    g_methods = sqlite3_io_methods{3,
                                   fileClose,
                                   fileRead,
                                   fileWrite,
                                   fileTruncate,
                                   fileSync,
                                   fileSize,
                                   fileLock,
                                   fileUnlock,
                                   fileCheckReservedLock,
                                   fileControl,
                                   fileSectorSize,
                                   fileDeviceCharacteristics,
                                   fileShmMap,
                                   fileShmLock,
                                   fileShmBarrier,
                                   fileShmUnmap,
                                   fileFetch,
                                   fileUnfetch};
    std::memset(&g_counting, 0, sizeof g_counting);
    // Version 2 ends with xCurrentTimeInt64; the later system-call hooks stay null from the memset
    // and are not used.
    g_counting.iVersion = 2;
    // SQLite allocates this many bytes per file: with a 16-byte CountingFile and a base of 120 it
    // is 136.
    g_counting.szOsFile = int(sizeof(CountingFile)) + g_base->szOsFile;
    g_counting.mxPathname = g_base->mxPathname;
    g_counting.zName = "mv-counting";
    g_counting.xOpen = vfsOpen;
    g_counting.xDelete = vfsDelete;
    g_counting.xAccess = vfsAccess;
    g_counting.xFullPathname = vfsFullPathname;
    g_counting.xDlOpen = vfsDlOpen;
    g_counting.xDlError = vfsDlError;
    g_counting.xDlSym = vfsDlSym;
    g_counting.xDlClose = vfsDlClose;
    g_counting.xRandomness = vfsRandomness;
    g_counting.xSleep = vfsSleep;
    g_counting.xCurrentTime = vfsCurrentTime;
    g_counting.xGetLastError = vfsGetLastError;
    g_counting.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The 1 makes it the default, so connections that name no VFS are counted. It comes last
    // because SQLite may use the struct from here on.
    sqlite3_vfs_register(&g_counting, 1);
}

uint64_t sqliteBytesRead()
{
    return g_bytesRead.load();
}

} // namespace mv::testing
