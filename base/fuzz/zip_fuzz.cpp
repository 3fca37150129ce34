// The ZIP container on any bytes, as the HTML file provider opens a packed file: list every entry and
// extract each one. A damaged archive raises the container's exception, never a crash; an entry that
// extracts reads the size its directory gives.
#include "base/BaseModules.h"
#include "base/mvuHTMLUtils.h"
#include "platform/rtl/Stream.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    MemoryStream input(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    try {
        TmvZipArchive archive(input);
        StringList names;
        archive.ReadDirectory(QString(), names);
        for (int i = 0; i < names.count() && i < 256; ++i) {
            const QString name = names.strings(i);
            if (!archive.ExistsFile(name))
                continue;
            MemoryStream out;
            try {
                archive.ExtractToStream(name, out);
            } catch (const Exception &) {
                continue;
            }
        }
    } catch (const Exception &) {
    }
    input.setPosition(0);
    try {
        TmvHTMLZIPStorage storage(nullptr, input, QStringLiteral("input.zip"));
        StringList files;
        storage.AssignFileList(QStringLiteral("*.*"), files);
        for (int i = 0; i < files.count() && i < 256; ++i) {
            MemoryStream content;
            storage.GetFileStream(files.strings(i), content, true);
        }
    } catch (const Exception &) {
    }
    return 0;
}
