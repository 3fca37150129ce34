// The participants XML file on any bytes: bound as the directory's file and walked through every
// participant and its lists, then loaded into the directory. A file that is no XML raises the parse error;
// a directory that loads writes a cache that loads again with the same participants.
#include "app/AppModules.h"
#include "app/mvuMedNetParticipants.h"
#include "app/mvuMedNetParticipantsXML.h"
#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/rtl/Exception.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

namespace {

void walk(IXMLParticipantsType &participants)
{
    for (int i = 0; i < participants.Count() && i < 1000; ++i) {
        const std::shared_ptr<IXMLParticipantType> p = participants.Participant(i);
        if (!p)
            mv::fuzzing::fail("a counted participant is missing");
        QString all = p->Alias() + p->MailAddress() + p->DisplayName() + p->LastName() + p->FirstName() +
                      p->Prefix() + p->Head() + p->ZipCode() + p->City() + p->Speciality() + p->Oid() +
                      p->FileNameExtension();
        const auto compressions = p->SupportedMessageCompressions();
        for (int j = 0; compressions && j < compressions->Count(); ++j)
            all += compressions->SupportedMessageCompression(j);
        const auto formats = p->SupportedFileFormats();
        for (int j = 0; formats && j < formats->Count(); ++j)
            all += formats->SupportedFileFormat(j);
        if (const auto extensions = p->SupportedMessageExtensions())
            all += extensions->SupportedMessageExtension();
        if (const auto copies = p->CarbonCopies())
            all += copies->CarbonCopy();
        Q_UNUSED(all);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce(
        {&platformModules(), &baseModules(), &dataModules(), &formsModules(), &controlsModules(), &appModules()});
    const QString file = mv::fuzzing::scratchFile(QStringLiteral("participants.xml"),
                                                  QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    try {
        const std::shared_ptr<IXMLParticipantsType> participants = LoadParticipants(file);
        if (!participants)
            mv::fuzzing::fail("a loaded file gave no participants");
        walk(*participants);
    } catch (const EDOMParseError &) {
        return 0;
    }
    TmvMedNetParticipants directory;
    try {
        directory.InitXML(file);
    } catch (const Exception &) {
        return 0; // a name that comes twice
    }
    const QString cache = mv::fuzzing::scratchFolder() + QStringLiteral("/participants.cache");
    directory.SaveCacheToFile(cache);
    TmvMedNetParticipants again;
    again.LoadCacheFromFile(cache);
    if (again.Count() != directory.Count())
        mv::fuzzing::fail("the directory's cache loads another number of participants");
    return 0;
}
