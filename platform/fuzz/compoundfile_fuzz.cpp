// The compound-file reader on any bytes: open, walk every storage, read every stream. A file that reads
// whole is then opened for writing, committed, and must read back the same.
#include "platform/CompoundFile.h"
#include "platform/testing/FuzzSupport.h"

#include <QFile>
#include <map>

using namespace mv;

namespace {

using Tree = std::map<QString, QByteArray>;

// Collects the tree under storage by full path. A storage gets an entry of its own, with a
// trailing slash and no bytes, so an empty one that vanished on commit would show in the
// comparison.
void readTree(const StoragePtr &storage, const QString &prefix, Tree &tree)
{
    for (const StatStg &s : storage->enumElements()) {
        const QString path = prefix + s.name;
        if (s.type == STGTY_STREAM) {
            const StreamPtr stream = storage->openStream(s.name, STGM_READ | STGM_SHARE_EXCLUSIVE);
            QByteArray bytes;
            char chunk[4096];
            int64_t n;
            while ((n = stream->read(chunk, sizeof chunk)) > 0)
                bytes.append(chunk, qsizetype(n));
            // Compares two sources for one number: the bytes that read delivered until it gave 0
            // or less, and the size stat reports.
            if (uint64_t(bytes.size()) != stream->stat().size)
                mv::fuzzing::fail("stream size differs from its bytes", path);
            tree[path] = bytes;
        } else {
            tree[path + QLatin1Char('/')] = QByteArray();
            readTree(storage->openStorage(s.name, STGM_READ | STGM_SHARE_EXCLUSIVE), path + QLatin1Char('/'),
                     tree);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules()});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString file = mv::fuzzing::scratchFile(QStringLiteral("input.cfb"), bytes);
    Tree first;
    try {
        readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE), QString(), first);
    } catch (const EOleError &) {
        return 0;
    }
    try {
        // root lives only inside this block, so the exclusive opening ends before the file is read
        // again. No content is changed; the commit alone is exercised.
        StoragePtr root = CompoundStorage::openFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        root->commit(STGC_DEFAULT);
    } catch (const EOleError &) {
        return 0; // e.g. names the writer refuses
    }
    Tree second;
    // Not caught here: the file was read whole and committed before, so an EOleError now must
    // surface as a failure.
    readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE), QString(), second);
    if (first != second)
        mv::fuzzing::fail("a committed file reads back differently");
    return 0;
}
