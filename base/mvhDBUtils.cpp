/*
 * Defines the shared SQL settings and fills them at module start; until startDBUtilsHeader has
 * run, the format texts are empty.
 */
#include "base/mvhDBUtils.h"

namespace mv {

QString SQLDateTimeFormat;
QString SQLDateFormat;
QString SQLDecimalSeparator;
bool PreferVisibleState = true;
bool VisibleStateConversionEnabled = false;
int SystemIDRange = 10000000;
QString CreateTablePrefix;
TServerQueryMode DefaultQueryMode = qsmStandard;
QString SQLWildcardChars;

void startDBUtilsHeader()
{
    // The double quotes make each apostrophe literal text, and nn stands for minutes, as mm is the
    // month: '24.12.2024 13:05:00'.
    SQLDateTimeFormat = QStringLiteral("\"'\"dd.mm.yyyy hh:nn:ss\"'\"");
    SQLDateFormat = QStringLiteral("\"'\"dd.mm.yyyy\"'\"");
    SQLDecimalSeparator = QStringLiteral(".");
    PreferVisibleState = true;
    VisibleStateConversionEnabled = false;
    SystemIDRange = 10000000;
    CreateTablePrefix.clear();
    DefaultQueryMode = qsmStandard;
    SQLWildcardChars = QStringLiteral("_%?*");
}

} // namespace mv
