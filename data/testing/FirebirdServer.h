#pragma once
// A private Firebird server for tests and benchmarks: its own root folder (firebird.conf, security
// database, lock and temporary folders, chosen through FIREBIRD, FIREBIRD_LOCK and FIREBIRD_TMP), a
// generated SYSDBA password, a free loopback port. No system service is used or touched. The server is
// killed with the process that started it (parent-death signal) and stopped with the object, so nothing is
// left running.
//
// Debian's firebird3.0-server and firebird3.0-utils provide the server, isql-fb and the security script.
#include "platform/testing/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace mv::testing {

class FirebirdServer {
public:
    FirebirdServer() = default;
    ~FirebirdServer() { stop(); }
    FirebirdServer(const FirebirdServer &) = delete;
    FirebirdServer &operator=(const FirebirdServer &) = delete;

    // Sets the folder up (once) and starts the server. False with errorText() when it cannot.
    bool start()
    {
        if (running())
            return true;
        if (!m_prepared && !prepare())
            return false;
        // A port that was free a moment ago may be taken by the time the server binds it: try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (m_port <= 0 || attempt > 0) {
                m_port = freeLoopbackPort();
                if (m_port <= 0)
                    return fail(QStringLiteral("no free port"));
                if (!writeConfig())
                    return fail(QStringLiteral("cannot write firebird.conf"));
            }
            m_process = std::make_unique<QProcess>();
            m_process->setProcessEnvironment(environment());
            m_process->setProcessChannelMode(QProcess::MergedChannels);
            m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            m_process->start(m_serverBinary, {});
            if (!m_process->waitForStarted(10000))
                return fail(QStringLiteral("firebird does not start: ") + m_process->errorString());
            if (waitUntilListening(*m_process, {m_port}, 200))
                return true;
            m_output = QString::fromLocal8Bit(m_process->readAll());
            stop();
        }
        return fail(QStringLiteral("firebird does not listen: ") + m_output);
    }

    // Stops the server (its folder and databases stay for a later start).
    void stop()
    {
        if (!m_process)
            return;
        // The server shuts down on SIGTERM only when it is idle; it holds nothing worth waiting for.
        stopProcess(*m_process, 3000);
        m_process.reset();
    }

    bool running() const { return m_process && m_process->state() == QProcess::Running; }

    // Creates a database file in the server's folder (UTF8 text) and returns its path on the server;
    // empty with errorText() when it fails.
    QString createDatabase(const QString &AName)
    {
        const QString path = m_dir->path() + QLatin1Char('/') + AName + QStringLiteral(".fdb");
        const QString sql = QStringLiteral("CREATE DATABASE '%1/%2:%3' USER 'SYSDBA' PASSWORD '%4' "
                                           "PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n")
                                .arg(host())
                                .arg(m_port)
                                .arg(path, m_password);
        if (!runIsql(sql, {QStringLiteral("-q")}))
            return {};
        return path;
    }

    static QString host() { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    static QString user() { return QStringLiteral("SYSDBA"); }
    const QString &password() const { return m_password; }
    const QString &errorText() const { return m_error; }

private:
    bool prepare()
    {
        const QString base = firebirdRoot();
        m_serverBinary = findTool(QStringLiteral("firebird"), {QStringLiteral("/usr/sbin"), base + "/bin"});
        m_isql = findTool(QStringLiteral("isql-fb"), {QStringLiteral("/usr/bin"), base + "/bin"});
        const QString securityScript = QStringLiteral("/usr/share/firebird/3.0/security.sql");
        if (base.isEmpty() || m_serverBinary.isEmpty() || m_isql.isEmpty() || !QFile::exists(securityScript))
            return fail(QStringLiteral("the Firebird server or its utilities are not installed"));
        // The databases live in memory where the machine has a memory file system: the server syncs every
        // page it writes, which on a disk costs seconds per test.
        const QString shm = QStringLiteral("/dev/shm");
        const QFileInfo shmInfo(shm);
        m_dir = std::make_unique<QTemporaryDir>(shmInfo.isDir() && shmInfo.isWritable()
                                                    ? shm + QStringLiteral("/mvfb-XXXXXX")
                                                    : QDir::tempPath() + QStringLiteral("/mvfb-XXXXXX"));
        if (!m_dir->isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString root = m_dir->path();
        for (const char *entry : {"firebird.msg", "intl", "plugins", "lib", "UDF"}) {
            const QString target = base + QLatin1Char('/') + QLatin1String(entry);
            if (QFileInfo::exists(target) &&
                !QFile::link(target, root + QLatin1Char('/') + QLatin1String(entry)))
                return fail(QStringLiteral("cannot link ") + target);
        }
        if (!QFile::copy(base + QStringLiteral("/plugins.conf"), root + QStringLiteral("/plugins.conf")))
            return fail(QStringLiteral("cannot copy plugins.conf"));
        QDir(root).mkpath(QStringLiteral("lock"));
        QDir(root).mkpath(QStringLiteral("tmp"));
        m_password = generatedPassword();
        if (!writeConfig())
            return fail(QStringLiteral("cannot write firebird.conf"));
        // The security database, made the way the server package makes its own, with our SYSDBA.
        const QString script = QStringLiteral("CREATE DATABASE '%1/security3.fdb';\n"
                                              "INPUT '%2';\n"
                                              "CREATE OR ALTER USER SYSDBA PASSWORD '%3';\n"
                                              "COMMIT;\n")
                                   .arg(root, securityScript, m_password);
        if (!runIsql(script, {QStringLiteral("-q")}))
            return false;
        m_prepared = true;
        return true;
    }

    bool writeConfig()
    {
        const QString root = m_dir->path();
        const QString conf = QStringLiteral("RemoteServicePort = %1\n"
                                            "RemoteBindAddress = %2\n"
                                            "SecurityDatabase = %3/security3.fdb\n"
                                            "ServerMode = Super\n"
                                            "IpcName = mvfb_%4\n")
                                 .arg(m_port > 0 ? m_port : 3050)
                                 .arg(host(), root)
                                 .arg(::getpid());
        QFile file(root + QStringLiteral("/firebird.conf"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(conf.toUtf8()) >= 0;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = m_dir->path();
        env.insert(QStringLiteral("FIREBIRD"), root);
        env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
        env.insert(QStringLiteral("FIREBIRD_TMP"), root + QStringLiteral("/tmp"));
        env.remove(QStringLiteral("ISC_USER"));
        env.remove(QStringLiteral("ISC_PASSWORD"));
        return env;
    }

    bool runIsql(const QString &AScript, const QStringList &AArgs)
    {
        const QString scriptFile = m_dir->path() + QStringLiteral("/script.sql");
        {
            QFile file(scriptFile);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AScript.toUtf8()) < 0)
                return fail(QStringLiteral("cannot write an isql script"));
        }
        QProcess isql;
        isql.setProcessEnvironment(environment());
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(m_isql, AArgs + QStringList{QStringLiteral("-b"), QStringLiteral("-i"), scriptFile});
        const bool finished = isql.waitForFinished(120000);
        const QString output = QString::fromLocal8Bit(isql.readAll());
        QFile::remove(scriptFile);
        if (!finished || isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0)
            return fail(QStringLiteral("isql failed: ") + output);
        return true;
    }

    // The folder of the engine's plugins and messages (Debian keeps it under the multiarch library folder).
    static QString firebirdRoot()
    {
        QStringList candidates;
        const QDir lib(QStringLiteral("/usr/lib"));
        for (const QString &sub : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            candidates << lib.filePath(sub + QStringLiteral("/firebird/3.0"));
        candidates << QStringLiteral("/usr/lib/firebird/3.0");
        for (const QString &candidate : candidates) {
            if (QFile::exists(candidate + QStringLiteral("/plugins/libEngine12.so")))
                return candidate;
        }
        return {};
    }

    static QString findTool(const QString &AName, const QStringList &APaths)
    {
        return QStandardPaths::findExecutable(AName, APaths);
    }

    static QString generatedPassword()
    {
        static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        QString password;
        for (int i = 0; i < 20; ++i)
            password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
        return password;
    }

    bool fail(const QString &text)
    {
        m_error = text;
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_serverBinary;
    QString m_isql;
    QString m_password;
    QString m_error;
    QString m_output;
    int m_port = 0;
    bool m_prepared = false;
};

} // namespace mv::testing
