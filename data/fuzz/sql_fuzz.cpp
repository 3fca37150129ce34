// SQL text on any input: the UNION tokenizer, the SQL object with its parts and sub-selects, the WHERE
// builder and the SQLite rewriter. The tokenizer gives back the text it was given.
#include "base/BaseModules.h"
#include "data/DataModules.h"
#include "data/mvuSQLSystem.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules(), &dataModules()});
    const QString sql = mv::fuzzing::textOf(data, size);

    TSQLTokenizer tokenizer(sql);
    for (int i = 0; i < tokenizer.ItemCount(); ++i)
        tokenizer.GetItem(i);
    tokenizer.SQL();

    try {
        TSQLObject object(sql);
        object.SQL();
        object.From();
        object.Where();
        object.SetFormatOutput(true);
        object.SQL();
        for (int i = 0; i < object.SourceQueryCount(); ++i)
            object.GetSourceQuery(i)->SQL();
        AddWhereCondition(sql, QStringLiteral("x = 1"));
    } catch (const Exception &) {
    }

    TmvSQLiteParser parser;
    parser.ParseSQL(sql);
    TmvSQLiteParser second;
    second.ParseSQL(sql);
    second.ParseSQL(sql);
    return 0;
}
