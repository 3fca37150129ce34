// The participants cache on any bytes: read as the directory reads its cache file. A file that loads is
// written back and loads again with the same participants.
#include "app/AppModules.h"
#include "app/mvuMedNetParticipants.h"
#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/rtl/Exception.h"
#include "platform/testing/FuzzSupport.h"

#include <QFile>

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce(
        {&platformModules(), &baseModules(), &dataModules(), &formsModules(), &controlsModules(), &appModules()});
    const QString file = mv::fuzzing::scratchFile(QStringLiteral("participants.cache"),
                                                  QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TmvMedNetParticipants first;
    // Only this first load may raise Exception, since its bytes are arbitrary. The second load
    // stands outside the try, so an Exception over a file the class wrote itself leaves the
    // function uncaught and ends the run as a finding.
    try {
        first.LoadCacheFromFile(file);
    } catch (const Exception &) {
        return 0; // duplicates, unreadable values
    }
    const QString written = mv::fuzzing::scratchFolder() + QStringLiteral("/written.cache");
    first.SaveCacheToFile(written);
    TmvMedNetParticipants second;
    second.LoadCacheFromFile(written);
    if (second.Count() != first.Count())
        mv::fuzzing::fail("a written cache loads another number of participants");
    QFile again(written);
    again.open(QIODevice::ReadOnly);
    // Must be read before the next save, which overwrites the same file. The comparison is between
    // two written files, not with the fuzzer's input, and it catches participants whose contents
    // changed while their number stayed the same.
    const QByteArray bytes = again.readAll();
    second.SaveCacheToFile(written);
    QFile third(written);
    third.open(QIODevice::ReadOnly);
    if (third.readAll() != bytes)
        mv::fuzzing::fail("a written cache writes back differently", QString::fromUtf8(bytes.left(200)));
    return 0;
}
