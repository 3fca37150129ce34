#pragma once
// A folder that nobody may write to while the object lives, root included: for a user other than root
// its permissions say so; for root (who passes over permissions) the calling thread moves into a private
// mount namespace of its own and mounts the folder read-only onto itself. Undone when the object goes:
// the permissions back, the mount removed and the thread back in its namespace. Where neither works
// (root without the right to mount) ok() is false and why() says why.
#include "platform/testing/PrivateMounts.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace mv::testing {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder) : m_path(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            m_permissions = QFile::permissions(folder);
            m_chmod = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            m_ok = m_chmod;
            if (!m_ok)
                m_why = QStringLiteral("the folder's permissions cannot be changed");
            return;
        }
        // Only this thread changes namespace; nothing reaches the machine's own mounts.
        m_mounts = std::make_unique<PrivateMounts>();
        if (!m_mounts->ok()) {
            m_why = m_mounts->why();
            return;
        }
        if (!step(::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) == 0, "bind"))
            return;
        m_mounted = true;
        m_ok = step(
            ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0,
            "read-only");
    }
    ~ReadOnlyFolder()
    {
        if (m_chmod)
            QFile::setPermissions(QFile::decodeName(m_path), m_permissions);
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool ok() const { return m_ok; }
    const QString &why() const { return m_why; }

private:
    bool step(bool done, const char *what)
    {
        if (!done)
            m_why = QStringLiteral("no read-only mount here (%1: %2)")
                        .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
        return done;
    }

    QByteArray m_path;
    QFile::Permissions m_permissions;
    bool m_chmod = false;
    std::unique_ptr<PrivateMounts> m_mounts;
    bool m_mounted = false;
    bool m_ok = false;
    QString m_why;
};

} // namespace mv::testing
