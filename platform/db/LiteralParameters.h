#pragma once
// The one reading of a one-row "INSERT ... VALUES(...)" that the drivers share when they bind its plain
// literals as parameters (rows of one shape then share one prepared statement). The scan finds the list and
// its items; which item a driver binds, and as what value, stays the driver's own rule.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mv::db {

// One item of the VALUES list: its text from from to to, without the blanks around it.
struct ValueItem {
    qsizetype from = 0;
    qsizetype to = 0;
};

struct LiteralScanRules {
    // The characters that start a parameter marker outside quotes.
    QStringView markers = u"?";
    // Whether an item that is a lone "?" may stand in the list (its value stays in its place); otherwise,
    // as for a marker inside an expression, the statement is left alone.
    bool markerItems = false;
};

struct ValueList {
    qsizetype open = 0;  // the list's "("
    qsizetype close = 0; // its ")"
    std::vector<ValueItem> items;
};

// The VALUES list of "INSERT ... VALUES(...)", its items split at the list's own commas. Nothing for any
// other statement and for one it cannot read safely: an unclosed quote, a comment, a marker the rules do
// not allow, anything but blanks after the list.
std::optional<ValueList> insertValueList(const QString &sql, const LiteralScanRules &rules);

// take(index, item) decides for each item whether it becomes a "?" marker. The result is the statement with
// those markers and every other item as it was, the items trimmed and joined by the list's commas.
QString withValueMarkers(const QString &sql, const ValueList &list,
                         const std::function<bool(size_t index, ValueItem item)> &take);

// The item is one '...' literal and nothing else.
bool isTextLiteral(const QString &sql, ValueItem item);

// The item as a whole number (an optional "-", digits) that fits 64 bits and, with maxDigits > 0, has at most
// that many digits; nothing otherwise (the number stays in the text for the server to read).
std::optional<int64_t> wholeNumber(const QString &sql, ValueItem item, int maxDigits = 0);

} // namespace mv::db
