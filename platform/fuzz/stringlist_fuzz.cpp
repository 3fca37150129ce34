// String-list texts on any input: Text, CommaText and DelimitedText with options from the first byte.
// A list written as delimited text reads back as the same list.
#include "platform/rtl/StringList.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules()});
    if (size < 3)
        return 0;
    const uint8_t options = data[0];
    const QChar delimiters[] = {QLatin1Char(','),  QLatin1Char(';'), QLatin1Char('|'),  QLatin1Char(' '),
                                QLatin1Char('\t'), QLatin1Char('"'), QLatin1Char('\''), QChar(0)};
    const QChar delimiter = delimiters[options & 7];
    const QChar quote = (options & 8) ? QLatin1Char('\'') : QLatin1Char('"');
    const bool strict = options & 16;
    const QString text = mv::fuzzing::textOf(data + 1, size - 1);

    StringList lines;
    lines.setText(text);
    lines.text();
    for (int i = 0; i < lines.count(); ++i) {
        lines.names(i);
        lines.valueFromIndex(i);
    }

    StringList comma;
    comma.setCommaText(text);
    StringList commaBack;
    commaBack.setCommaText(comma.commaText());
    if (commaBack.toQStringList() != comma.toQStringList())
        mv::fuzzing::fail("comma text does not read back", comma.commaText());

    StringList delimited;
    delimited.setDelimiter(delimiter);
    delimited.setQuoteChar(quote);
    delimited.setStrictDelimiter(strict);
    delimited.setDelimitedText(text);
    // With a blank or tab as delimiter and no strict delimiters, the reader skips the delimiter with the
    // blanks around items, so empty items do not survive the runtime's rules: no round trip then.
    if (delimiter != quote && (strict || delimiter > QLatin1Char(' '))) {
        StringList back;
        back.setDelimiter(delimiter);
        back.setQuoteChar(quote);
        back.setStrictDelimiter(strict);
        back.setDelimitedText(delimited.delimitedText());
        if (back.toQStringList() != delimited.toQStringList())
            mv::fuzzing::fail("delimited text does not read back",
                              delimited.delimitedText() + QStringLiteral(" -> [") +
                                  delimited.toQStringList().join(QStringLiteral("][")) +
                                  QStringLiteral("] / [") + back.toQStringList().join(QStringLiteral("][")) +
                                  QLatin1Char(']'));
    }
    return 0;
}
