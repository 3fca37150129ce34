#pragma once
// Test fixture: points every folder variable of ShellFolders.h at its own sub-folder of a temporary
// folder (not created) and restores the variables afterwards.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace mv::testing {

class FolderEnvironment : public ::testing::Test {
protected:
    static inline const std::map<QByteArray, QString> folders = {
        {"QUARLEN_APPDATA", "roaming"},   {"QUARLEN_LOCALAPPDATA", "local"}, {"QUARLEN_DOCUMENTS", "docs"},
        {"QUARLEN_COMMONDATA", "common"}, {"QUARLEN_TEMP", "temp"},          {"QUARLEN_DESKTOP", "desktop"},
    };

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const auto &[variable, name] : folders) {
            saved[variable] = qEnvironmentVariableIsSet(variable.constData())
                                  ? std::optional<QByteArray>(qgetenv(variable.constData()))
                                  : std::nullopt;
            qputenv(variable.constData(), path(name).toUtf8());
        }
    }
    void TearDown() override
    {
        for (const auto &[variable, value] : saved) {
            if (value)
                qputenv(variable.constData(), *value);
            else
                qunsetenv(variable.constData());
        }
    }
    // A path below the temporary folder, without trailing "/".
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir dir;
    std::map<QByteArray, std::optional<QByteArray>> saved;
};

} // namespace mv::testing
