#pragma once
// A stand-in for the office helper in tests: a script named like the helper in a private folder, told how
// to behave through "<program>.behaviour" beside it.
#include "platform/pdf/PdfRenderer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace mv::testing {

class StandInHelper {
public:
    StandInHelper(const char *script, const QByteArray &behaviour)
    {
        EXPECT_TRUE(m_dir.isValid());
        QFile file(program());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(script) > 0);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile told(program() + QStringLiteral(".behaviour"));
        EXPECT_TRUE(told.open(QIODevice::WriteOnly) && told.write(behaviour) > 0);
    }
    QString program() const { return m_dir.filePath(QStringLiteral("mvpdfhelper")); }
    PdfRendererOptions options(int startTimeoutMs = 20000, int documentTimeoutMs = 20000) const
    {
        PdfRendererOptions options;
        options.helperPath = program();
        options.startTimeoutMs = startTimeoutMs;
        options.documentTimeoutMs = documentTimeoutMs;
        return options;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace mv::testing
