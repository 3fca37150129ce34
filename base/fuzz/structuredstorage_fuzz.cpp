// The structured storage and the HTML container on any bytes: open the file read-only, walk every
// sub-storage and stream through the storage routines, read each stream whole and as typed values; then
// open it as the HTML file provider's container and read every file it lists. Errors of a damaged file are
// exceptions of the storage layer, never a crash.
#include "base/BaseModules.h"
#include "base/mvuHTMLUtils.h"
#include "base/mvuStructuredStorage.h"
#include "platform/rtl/Stream.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

namespace {

void walk(const StoragePtr &storage, int depth)
{
    if (depth > 16)
        return;
    const std::unique_ptr<StringList> names = GetStgElements(storage);
    for (int i = 0; names && i < names->count(); ++i) {
        const QString name = names->strings(i);
        StoragePtr sub;
        if (OpenSubStg(name, stgModeRead, storage, sub)) {
            walk(sub, depth + 1);
            continue;
        }
        StreamPtr stream;
        if (!OpenStgStream(storage, name, stgModeRead, stream))
            continue;
        int64_t size = 0;
        StgStreamSize(stream, true, size);
        QByteArray bytes(qsizetype(qMin<int64_t>(size, 1 << 20)), '\0');
        const int64_t read = ReadStgBuffer(stream, bytes.data(), bytes.size());
        if (read < 0 || read > bytes.size())
            mv::fuzzing::fail("a stream read more than was asked", name);
        int64_t start = 0;
        StgStreamPosition(stream, false, start, 0);
        QString text;
        ReadStgString(stream, text);
        int32_t number = 0;
        ReadStgInt32(stream, number);
    }
}

// Every element of a folder of the HTML container: a file is read, a folder is walked.
void readFolder(TmvHTMLStorage &storage, const QString &folder, int depth)
{
    if (depth > 8)
        return;
    StringList names;
    storage.AssignFileList(folder, names);
    for (int i = 0; i < names.count() && i < 256; ++i) {
        const QString path = folder + names.strings(i);
        try {
            MemoryStream content;
            if (!storage.GetFileStream(path, content, true))
                readFolder(storage, path + QLatin1Char('\\'), depth + 1);
        } catch (const Exception &) {
            readFolder(storage, path + QLatin1Char('\\'), depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString file = mv::fuzzing::scratchFile(QStringLiteral("input.stg"), bytes);
    try {
        StoragePtr root;
        if (OpenStgFile(file, stgModeRootReadOnly, root) && root)
            walk(root, 0);
    } catch (const Exception &) {
    }
    try {
        TmvHTMLStorage storage(nullptr, file, TmvHTMLStorageOpenMode::omOpenRead);
        readFolder(storage, QString(), 0);
    } catch (const Exception &) {
    }
    return 0;
}
