#pragma once
// A folder that nobody may write to while the object lives, root included: for a user other than root
// its permissions say so; for root (who passes over permissions) the calling thread moves into a private
// mount namespace of its own and mounts the folder read-only onto itself. Undone when the object goes:
// the permissions back, the mount removed and the thread back in its namespace. Where neither works
// (root without the right to mount) ok() is false and why() says why.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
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
        // Only this thread changes namespace (its file-system state is unshared with it); the mounts of
        // the new namespace are private, so nothing reaches the machine's own.
        m_previous = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_previous < 0 || !step(::unshare(CLONE_NEWNS) == 0, "unshare"))
            return;
        m_unshared = true;
        if (!step(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "private mounts") ||
            !step(::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) == 0, "bind"))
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
        if (m_unshared)
            ::setns(m_previous, CLONE_NEWNS);
        if (m_previous >= 0)
            ::close(m_previous);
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
    int m_previous = -1;
    bool m_unshared = false;
    bool m_mounted = false;
    bool m_ok = false;
    QString m_why;
};

} // namespace mv::testing
