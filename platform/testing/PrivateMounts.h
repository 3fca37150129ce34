#pragma once
// The calling thread in a mount namespace of its own whose mounts are private: what the thread mounts
// reaches neither the machine nor the process's other threads (only its file-system state is unshared).
// Back in its previous namespace when the object goes, and the private mounts with the namespace. Needs
// the right to mount (root); ok() is false where that is missing and why() says why.
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace mv::testing {

class PrivateMounts {
public:
    PrivateMounts()
    {
        m_previous = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (!step(m_previous >= 0, "namespace") || !step(::unshare(CLONE_NEWNS) == 0, "unshare"))
            return;
        m_unshared = true;
        m_ok = step(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "private mounts");
    }
    ~PrivateMounts()
    {
        if (m_unshared)
            ::setns(m_previous, CLONE_NEWNS);
        if (m_previous >= 0)
            ::close(m_previous);
    }
    PrivateMounts(const PrivateMounts &) = delete;
    PrivateMounts &operator=(const PrivateMounts &) = delete;

    bool ok() const { return m_ok; }
    const QString &why() const { return m_why; }

    // Records why AWhat failed (with errno) when ADone is false; answers ADone.
    bool step(bool ADone, const char *AWhat)
    {
        if (!ADone)
            m_why = QStringLiteral("no private mount here (%1: %2)")
                        .arg(QString::fromLatin1(AWhat), QString::fromLocal8Bit(std::strerror(errno)));
        return ADone;
    }

private:
    int m_previous = -1;
    bool m_unshared = false;
    bool m_ok = false;
    QString m_why;
};

} // namespace mv::testing
