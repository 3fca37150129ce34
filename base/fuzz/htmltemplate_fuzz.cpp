// HTML templates on any bytes: the page read as the template list reads it, its three markers
// (datainfo-type, -name, -sql) taken out. A marker's value never holds ">" or a double quote, is trimmed and
// at most 64000 characters; a page read from the disk folder of a file provider gives the same template as
// the page read from a stream.
#include "base/BaseModules.h"
#include "base/mvuHTMLUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Stream.h"
#include "platform/testing/FuzzSupport.h"

#include <QDir>

using namespace mv;

namespace {

void checkValue(const QString &marker, const QString &value)
{
    if (value.contains(QLatin1Char('>')) || value.contains(QLatin1Char('"')))
        mv::fuzzing::fail("a marker value holds > or a double quote", marker);
    if (value.size() > 64000)
        mv::fuzzing::fail("a marker value is longer than 64000 characters", marker);
    if (value != Trim(value))
        mv::fuzzing::fail("a marker value is not trimmed", marker);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    MemoryStream stream(bytes);
    const TmvTemplate fromStream(QStringLiteral("page.htm"), &stream);
    checkValue(QStringLiteral("datainfo-type"), fromStream.TableClass());
    checkValue(QStringLiteral("datainfo-name"), fromStream.Name());
    checkValue(QStringLiteral("datainfo-sql"), fromStream.SQL());

    const QString folder = mv::fuzzing::scratchFolder() + QStringLiteral("/templates");
    QDir().mkpath(folder);
    mv::fuzzing::scratchFile(QStringLiteral("templates/page.htm"), bytes);
    TmvHTMLFileProvider provider;
    provider.SetBasePath(folder);
    TmvTemplateList list;
    list.ReadDirFileProvider(provider);
    // The list keeps only pages that name a table class.
    const TmvTemplate *read = list.Count() > 0 ? list.Items(0) : nullptr;
    if (bool(read) != !fromStream.TableClass().isEmpty())
        mv::fuzzing::fail("the provider's folder and the stream disagree on whether the page is a template");
    if (read && (read->TableClass() != fromStream.TableClass() || read->Name() != fromStream.Name() ||
        read->SQL() != fromStream.SQL()))
        mv::fuzzing::fail("the page reads differently from the folder and from a stream");
    return 0;
}
