// Replication blocks and cascade trees from any bytes: the component-stream reader with the data layer's
// classes, behind the CMP2 container. What reads is written again and must read back the same.
#include "base/BaseModules.h"
#include "data/DataModules.h"
#include "data/mvuDBCascade.h"
#include "data/mvuRepSystem.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules(), &dataModules()});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<TReplicationBaseClass> block;
    try {
        block = replicationBlockFromBytes(bytes);
        block->DisplayInfo();
    } catch (const Exception &) {
    }
    if (block) {
        // A block read without a time stamp takes the time of reading, and a stamp of 0 is not written:
        // so the rule is that a block written once reads and writes back the same.
        const QByteArray once =
            replicationBlockToBytes(*replicationBlockFromBytes(replicationBlockToBytes(*block)));
        const QByteArray twice = replicationBlockToBytes(*replicationBlockFromBytes(once));
        if (twice != once)
            mv::fuzzing::fail("a written block reads back differently",
                              QString::fromLatin1(once.toHex()) + QStringLiteral(" / ") +
                                  QString::fromLatin1(twice.toHex()));
    }
    std::unique_ptr<TTableCascade> cascade;
    try {
        cascade = tableCascadeFromBytes(bytes);
    } catch (const Exception &) {
    }
    if (cascade) {
        const QByteArray written = tableCascadeToBytes(*cascade);
        if (tableCascadeToBytes(*tableCascadeFromBytes(written)) != written)
            mv::fuzzing::fail("a written cascade reads back differently");
    }
    return 0;
}
