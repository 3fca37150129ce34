// The cabinet reader on any bytes: is it a cabinet, list its entries, extract it into a fresh folder.
#include "base/BaseModules.h"
#include "base/mvcCab.h"
#include "platform/testing/FuzzSupport.h"

#include <QDir>

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString file = mv::fuzzing::scratchFile(QStringLiteral("input.cab"), bytes);
    const QString target = mv::fuzzing::scratchFolder() + QStringLiteral("/extracted");
    QDir(target).removeRecursively();
    TmvCabReader reader;
    try {
        FDICABINETINFO info{};
        if (!reader.IsCabinet(file, info))
            return 0;
        reader.EnumFilesEntries(
            file, [](const QString &, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, bool &) {});
        reader.ExtractFiles(file, target);
    } catch (const Exception &) {
    }
    QDir(target).removeRecursively();
    return 0;
}
