#pragma once
// Helpers shared by the test programs: process-wide format settings that are given back, whole-file
// reads and writes, and the message of an expected exception.
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Readable failure output for texts; in the global namespace, where argument-dependent lookup finds it.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace mv::testing {

// Installs the given settings for the process and gives the previous ones back on destruction, so that no
// test sees what another one left behind.
class ScopedFormatSettings {
public:
    explicit ScopedFormatSettings(const FormatSettings &settings = FormatSettings::germanAustria())
        : m_saved(formatSettings())
    {
        formatSettings() = settings;
    }
    ~ScopedFormatSettings() { formatSettings() = m_saved; }
    ScopedFormatSettings(const ScopedFormatSettings &) = delete;
    ScopedFormatSettings &operator=(const ScopedFormatSettings &) = delete;

private:
    FormatSettings m_saved;
};

// Every test of a fixture derived from this runs under the German (Austria) settings.
class GermanSettingsTest : public ::testing::Test {
private:
    ScopedFormatSettings m_settings;
};

// The whole content of a file; a failed test and no bytes when it cannot be opened.
inline QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << " for reading";
        return QByteArray();
    }
    return file.readAll();
}

// Replaces the content of a file; false and a failed test when that does not work.
inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << " for writing";
        return false;
    }
    const bool written = file.write(bytes) == bytes.size();
    EXPECT_TRUE(written) << "cannot write " << path.toStdString();
    return written;
}

// An SQLite file's bytes with its stored blobs damaged as a crash or a bad copy leaves them: every page
// that holds nothing but one repeated capital letter (an overflow page of such a blob) gets its chain
// pointer overwritten. The schema and the rows' other columns stay whole, so only SQLite's whole-file
// check finds it. A failed test when no such page is there.
inline QByteArray withDamagedBlobPages(QByteArray bytes)
{
    const qsizetype pageSize = qsizetype(uchar(bytes[16])) << 8 | uchar(bytes[17]);
    int damaged = 0;
    for (qsizetype page = pageSize; page + pageSize <= bytes.size(); page += pageSize) {
        const char first = bytes[page + 4];
        if (first < 'A' || first > 'Z' || bytes.mid(page + 4, pageSize - 4).count(first) != pageSize - 4)
            continue;
        bytes.replace(page, 4, "ZZZZ");
        ++damaged;
    }
    EXPECT_GT(damaged, 0) << "no page of a stored blob found";
    return bytes;
}

// The message of the E that call raises; none when it returns. Other exceptions pass through.
template <typename E = Exception, typename Call> std::optional<QString> raisedMessage(Call call)
{
    try {
        call();
    } catch (const E &e) {
        return e.message();
    }
    return std::nullopt;
}

} // namespace mv::testing
