// The expression language on any text: parse, evaluate, read the result in every form, list the names;
// and the same text as a number text beginning with "=" through the global evaluator.
#include "base/BaseModules.h"
#include "base/mvuFormatUtils.h"
#include "controls/ControlsModules.h"
#include "controls/mvcEvaluator.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce(
        {&platformModules(), &baseModules(), &dataModules(), &formsModules(), &controlsModules()});
    const QString text = mv::fuzzing::textOf(data, size);
    TXEvaluator evaluator;
    evaluator.AddFieldValue(QStringLiteral("NAME"), QStringLiteral("Müller"));
    evaluator.DirectParams().add(QStringLiteral("ZAHL=12,5"));
    if (evaluator.Evaluate(text)) {
        const auto read = [](const auto &call) {
            try {
                call();
            } catch (const Exception &) {
            }
        };
        read([&] { evaluator.AsString(); });
        read([&] { evaluator.AsFloat(); });
        read([&] { evaluator.AsInteger(); });
        read([&] { evaluator.AsBoolean(); });
        read([&] { evaluator.AsDateTime(); });
        read([&] { evaluator.AsVariant(); });
    }
    try {
        StringList names;
        evaluator.FillFieldList(text, names);
    } catch (const Exception &) {
    }
    try {
        double value = 0;
        ParseFloatText(QLatin1Char('=') + text, value);
    } catch (const Exception &) {
    }
    return 0;
}
