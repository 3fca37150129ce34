#pragma once
// A strict reader of the result file's EDIFACT header, independent of the writer: it takes the service
// characters from UNA, honours the release character, and refuses what a mailbox program would choke on.
#include "platform/rtl/Ansi.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace mv::testing {

// One segment: its elements, each a list of components (released characters already resolved).
using EdifactSegment = std::vector<QStringList>;

struct EdifactHeader {
    QString error;                        // empty when the header was read
    std::vector<EdifactSegment> segments; // UNA not included
    bool lastTerminated = false;          // whether the last segment ended with the terminator

    // The first segment with this tag, or null.
    const EdifactSegment *segment(const QString &tag) const
    {
        for (const EdifactSegment &s : segments) {
            if (!s.empty() && !s.front().isEmpty() && s.front().front() == tag)
                return &s;
        }
        return nullptr;
    }
    QStringList tags() const
    {
        QStringList result;
        for (const EdifactSegment &s : segments)
            result << (s.empty() || s.front().isEmpty() ? QString() : s.front().front());
        return result;
    }
};

// Reads the header line of a result file: the bytes before the first CR LF, in Windows-1252. Refused
// (error set): no UNA, a line break or other control character inside, a byte Windows-1252 leaves
// undefined, a release character at the end or before a character that is no service character, an
// empty segment.
inline EdifactHeader readEdifactHeader(const QByteArray &file)
{
    EdifactHeader header;
    const qsizetype end = file.indexOf("\r\n");
    if (end < 0) {
        header.error = QStringLiteral("no CR LF after the header");
        return header;
    }
    const QByteArray line = file.left(end);
    if (!line.startsWith("UNA") || line.size() < 9) {
        header.error = QStringLiteral("no UNA");
        return header;
    }
    const char component = line.at(3);
    const char element = line.at(4);
    const char decimal = line.at(5);
    const char release = line.at(6);
    const char terminator = line.at(8);
    const QByteArray specials = QByteArray() + component + element + decimal + release + terminator;

    EdifactSegment segment{QStringList{QString()}};
    bool open = false;
    for (qsizetype i = 9; i < line.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(line.at(i));
        if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
            header.error = QStringLiteral("byte 0x%1 at %2").arg(b, 2, 16, QLatin1Char('0')).arg(i);
            return header;
        }
        const char c = static_cast<char>(b);
        open = true;
        if (c == release) {
            if (i + 1 >= line.size() || !specials.contains(line.at(i + 1))) {
                header.error = QStringLiteral("release character without a service character at %1").arg(i);
                return header;
            }
            ++i;
            segment.back().back() += fromAnsiChar(static_cast<unsigned char>(line.at(i)));
        } else if (c == component) {
            segment.back() << QString();
        } else if (c == element) {
            segment.push_back(QStringList{QString()});
        } else if (c == terminator) {
            if (segment.size() == 1 && segment.front() == QStringList{QString()}) {
                header.error = QStringLiteral("empty segment at %1").arg(i);
                return header;
            }
            header.segments.push_back(segment);
            segment = EdifactSegment{QStringList{QString()}};
            open = false;
        } else {
            segment.back().back() += fromAnsiChar(b);
        }
    }
    header.lastTerminated = !open;
    if (open)
        header.segments.push_back(segment);
    return header;
}

} // namespace mv::testing
