#pragma once
// A private OpenLDAP server for tests: its own configuration and database under a temporary folder,
// seeded from LDIF with slapadd, listening on a free loopback port, stopped with the object. Anonymous
// reads are allowed; the root DN may write. With TLS it offers StartTLS and listens for ldaps on a second
// port, with a certificate for 127.0.0.1 (and "localhost") that is its own authority (caFile()).
#include "platform/testing/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace mv::testing {

class SlapdServer {
public:
    SlapdServer() = default;
    ~SlapdServer() { stop(); }
    SlapdServer(const SlapdServer &) = delete;
    SlapdServer &operator=(const SlapdServer &) = delete;

    // Starts a server for the naming context suffix, seeded with ldif (may be empty); schema is added to
    // core, cosine and inetOrgPerson. False with errorText() when the server cannot be started here.
    bool start(const QString &suffix, const QString &ldif, const QString &schema = QString(),
               bool tls = false)
    {
        const QString slapd = findTool(QStringLiteral("slapd"));
        const QString slapadd = findTool(QStringLiteral("slapadd"));
        if (slapd.isEmpty() || slapadd.isEmpty())
            return fail(QStringLiteral("slapd or slapadd is not installed"));
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString root = m_dir.path();
        QDir().mkpath(root + QStringLiteral("/db"));
        if (!schema.isEmpty() && !write(root + QStringLiteral("/extra.schema"), schema))
            return fail(QStringLiteral("cannot write the schema"));
        QString conf = QStringLiteral("include /etc/ldap/schema/core.schema\n"
                                      "include /etc/ldap/schema/cosine.schema\n"
                                      "include /etc/ldap/schema/inetorgperson.schema\n");
        if (!schema.isEmpty())
            conf += QStringLiteral("include %1/extra.schema\n").arg(root);
        conf += QStringLiteral("pidfile %1/slapd.pid\n"
                               "modulepath /usr/lib/ldap\n"
                               "moduleload back_mdb\n"
                               "database mdb\n"
                               "suffix \"%2\"\n"
                               "rootdn \"%3\"\n"
                               "rootpw %4\n"
                               "directory %1/db\n"
                               "maxsize 10485760\n")
                    .arg(root, suffix, rootDN(suffix), rootPassword());
        m_rootDN = rootDN(suffix);
        if (tls) {
            if (!makeCertificate(root))
                return fail(QStringLiteral("cannot make a certificate: ") + m_output);
            conf = QStringLiteral("TLSCertificateFile %1/cert.pem\nTLSCertificateKeyFile %1/key.pem\n")
                       .arg(root) +
                   conf;
        }
        const QString confFile = root + QStringLiteral("/slapd.conf");
        if (!write(confFile, conf))
            return fail(QStringLiteral("cannot write slapd.conf"));
        if (!ldif.isEmpty()) {
            const QString ldifFile = root + QStringLiteral("/seed.ldif");
            if (!write(ldifFile, ldif))
                return fail(QStringLiteral("cannot write the seed"));
            QProcess add;
            add.setProcessChannelMode(QProcess::MergedChannels);
            add.start(slapadd, {QStringLiteral("-f"), confFile, QStringLiteral("-l"), ldifFile});
            if (!add.waitForFinished(30000) || add.exitStatus() != QProcess::NormalExit ||
                add.exitCode() != 0)
                return fail(QStringLiteral("slapadd failed: ") + QString::fromLocal8Bit(add.readAll()));
        }
        // A port that was free a moment ago may be taken by the time slapd binds it: try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freeLoopbackPort();
            m_ldapsPort = tls ? freeLoopbackPort() : 0;
            if (m_port <= 0 || m_ldapsPort < 0 || m_ldapsPort == m_port)
                return fail(QStringLiteral("no free port"));
            QString urls = QStringLiteral("ldap://127.0.0.1:%1/").arg(m_port);
            if (tls)
                urls += QStringLiteral(" ldaps://127.0.0.1:%1/").arg(m_ldapsPort);
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(slapd, {QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("-h"), urls,
                                    QStringLiteral("-f"), confFile});
            if (!m_process.waitForStarted(10000))
                return fail(QStringLiteral("slapd does not start: ") + m_process.errorString());
            if (tls ? waitUntilListening(m_process, {m_port, m_ldapsPort}, 100)
                    : waitUntilListening(m_process, {m_port}, 100))
                return true;
            m_output = QString::fromLocal8Bit(m_process.readAll());
            stop();
        }
        return fail(QStringLiteral("slapd does not listen: ") + m_output);
    }

    void stop() { stopProcess(m_process, 10000); }

    int port() const { return m_port; }
    int ldapsPort() const { return m_ldapsPort; }
    // The certificate the server shows, which is also the authority to trust.
    QString caFile() const { return m_dir.path() + QStringLiteral("/cert.pem"); }
    const QString &errorText() const { return m_error; }
    const QString &rootDN() const { return m_rootDN; }
    static QString rootPassword() { return QStringLiteral("secret"); }

private:
    static QString rootDN(const QString &suffix) { return QStringLiteral("cn=admin,") + suffix; }

    static QString findTool(const QString &name)
    {
        return QStandardPaths::findExecutable(name,
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    static bool write(const QString &path, const QString &text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
    }

    // A self-signed certificate for localhost and 127.0.0.1 (cert.pem, key.pem in root).
    bool makeCertificate(const QString &root)
    {
        const QString openssl = findTool(QStringLiteral("openssl"));
        if (openssl.isEmpty()) {
            m_output = QStringLiteral("openssl is not installed");
            return false;
        }
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                             QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                             QStringLiteral("-keyout"), root + QStringLiteral("/key.pem"),
                             QStringLiteral("-out"), root + QStringLiteral("/cert.pem")});
        const bool ok =
            make.waitForFinished(30000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
        if (!ok)
            m_output = QString::fromLocal8Bit(make.readAll());
        return ok;
    }

    bool fail(const QString &text)
    {
        m_error = text;
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_rootDN;
    QString m_error;
    QString m_output;
    int m_port = 0;
    int m_ldapsPort = 0;
};

} // namespace mv::testing
