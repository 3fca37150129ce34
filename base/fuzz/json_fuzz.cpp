// JSON text on any input: parse; an object or array written back as JSON parses to the same text again.
#include "base/BaseModules.h"
#include "base/mvuVariantJSON.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    const QString text = mv::fuzzing::textOf(data, size);
    Variant value;
    bool structured = false;
    try {
        structured = JSONTextToVariant(text, value);
    } catch (const EJSONException &) {
        return 0;
    }
    TJSONVariantData lenient;
    lenient.FromJSON(text);
    if (!structured)
        return 0;
    const QString written = JSONVariantDataOf(value)->ToJSON();
    Variant again;
    if (!JSONTextToVariant(written, again))
        mv::fuzzing::fail("written JSON is no object or array", written);
    const QString rewritten = JSONVariantDataOf(again)->ToJSON();
    if (rewritten != written)
        mv::fuzzing::fail("written JSON reads back differently", written + QStringLiteral(" / ") + rewritten);
    return 0;
}
