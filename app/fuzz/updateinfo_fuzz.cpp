// The update information file on any bytes, read as the update component reads it (Windows-1252): the
// tags it asks for, the numbered lists of downloads and programs, the message, the date, the version
// comparison and the target paths. A value never holds a control character; a numbered list gives each
// tag's own value; the version comparison is a consistent order; an expanded path has "/" separators and
// none doubled.
#include "app/AppModules.h"
#include "app/auAutoUpgrader.h"
#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/rtl/Ansi.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

namespace {

int sign(int v)
{
    return (v > 0) - (v < 0);
}

void checkValue(const QString &tag, const QString &value)
{
    for (const QChar c : value)
        if (c.unicode() < 32)
            mv::fuzzing::fail("a tag's value holds a control character", tag);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce(
        {&platformModules(), &baseModules(), &dataModules(), &formsModules(), &controlsModules(), &appModules()});
    const QString text = fromAnsi(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QString programFolder = mv::fuzzing::scratchFolder() + QStringLiteral("/program");

    for (const QString &tag : {QStringLiteral("#url"), QStringLiteral("#exe")}) {
        for (const TauInfoFileEntry &entry : InfoFileList(text, tag)) {
            checkValue(tag + entry.Suffix, entry.Value);
            if (entry.Value != InfoFileValue(text, tag + entry.Suffix))
                mv::fuzzing::fail("a listed entry differs from its tag's value", tag + entry.Suffix);
            checkValue(QStringLiteral("#sha256") + entry.Suffix,
                       InfoFileValue(text, QStringLiteral("#sha256") + entry.Suffix));
            const QString path = ExpandUpgradePath(entry.Value, programFolder);
            if (path.contains(QStringLiteral("//")) || path.contains(QLatin1Char('\\')))
                mv::fuzzing::fail("an expanded path keeps a doubled or backslash separator", path);
        }
    }
    const QString version = InfoFileValue(text, QStringLiteral("#version"));
    checkValue(QStringLiteral("#version"), version);
    for (const QString &mine : {QStringLiteral("1.0"), QStringLiteral("2.10.3"), version.left(8)}) {
        if (sign(CompareVersionText(version, mine)) != -sign(CompareVersionText(mine, version)))
            mv::fuzzing::fail("the version comparison is not symmetric", version + QStringLiteral(" / ") + mine);
    }
    if (CompareVersionText(version, version) != 0)
        mv::fuzzing::fail("a version differs from itself", version);
    const QString date = InfoFileValue(text, QStringLiteral("#date"));
    checkValue(QStringLiteral("#date"), date);
    const QDate parsed = ParseUpgradeDate(date);
    if (parsed.isValid() && parsed.year() < 1)
        mv::fuzzing::fail("a date before the year 1", date);
    checkValue(QStringLiteral("#method"), InfoFileValue(text, QStringLiteral("#method")));
    const QString message = InfoFileMessage(text);
    if (message.contains(QLatin1Char('}')))
        mv::fuzzing::fail("the message runs past its closing brace", message);
    return 0;
}
