#include "platform/ChildProcess.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace mv {

namespace {

void setCloseOnExec(int fd) noexcept
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Reads the whole of a pipe; false on a read error.
bool readAll(int fd, QByteArray &bytes)
{
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
    }
}

// What the two children of a detached start report on the status pipe: a tag ('P' the started process's
// id, 'E' errno of the failed start) and a 64-bit value, written at once (below PIPE_BUF, so the two
// writers never mix).
void writeRecord(int fd, char tag, int64_t value) noexcept
{
    char bytes[1 + sizeof(int64_t)];
    bytes[0] = tag;
    std::memcpy(bytes + 1, &value, sizeof value);
    while (::write(fd, bytes, sizeof bytes) < 0 && errno == EINTR) {
    }
}

} // namespace

void markDescriptorsCloseOnExec(int lowest) noexcept
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(lowest), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    markDescriptorsCloseOnExecByList(lowest);
}

void markDescriptorsCloseOnExecByList(int lowest) noexcept
{
    // Raw getdents64: opendir allocates, which a child of a threaded program must not do before exec.
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(dirent64) char buffer[4096];
        long read = 0;
        while ((read = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
            for (long offset = 0; offset < read;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
                offset += entry->d_reclen;
                int fd = 0;
                const char *digit = entry->d_name;
                if (*digit < '0' || *digit > '9')
                    continue; // "." and ".."
                for (; *digit >= '0' && *digit <= '9'; ++digit)
                    fd = fd * 10 + (*digit - '0');
                if (fd >= lowest && fd != dir)
                    setCloseOnExec(fd);
            }
        }
        ::close(dir);
        if (read == 0)
            return;
    }
    // No /proc: every descriptor the process may have.
    rlimit limit{};
    rlim_t highest = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = std::min<rlim_t>(limit.rlim_cur, rlim_t(1) << 20);
    for (rlim_t fd = rlim_t(lowest); fd < highest; ++fd)
        setCloseOnExec(int(fd));
}

void startWithOwnDescriptorsOnly(QProcess &process)
{
    process.setChildProcessModifier([] { markDescriptorsCloseOnExec(3); });
}

bool startDetachedProcess(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory, qint64 *pid, const QStringList &environment)
{
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;

    // Everything the children need is made here: between fork and exec nothing may allocate.
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(workingDirectory);
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // The program's environment, each added variable in place of one of the same name.
    std::vector<QByteArray> variables;
    QList<QByteArray> added;
    for (const QString &entry : environment)
        added.push_back(entry.toLocal8Bit());
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        const QByteArray name = variable.left(variable.indexOf('=') + 1);
        const bool replaced = std::any_of(added.cbegin(), added.cend(),
                                          [&name](const QByteArray &a) { return a.startsWith(name); });
        if (!replaced)
            variables.push_back(variable);
    }
    for (const QByteArray &variable : added)
        variables.push_back(variable);
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return false;
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    if (intermediate == 0) {
        // Forked twice, so the program is nobody's child and leaves no zombie behind.
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            int error = 0;
            if (!folder.isEmpty() && ::chdir(folder.constData()) != 0) {
                error = errno;
            } else {
                markDescriptorsCloseOnExec(3);
                ::execve(file.constData(), argv.data(), envp.data());
                error = errno;
            }
            writeRecord(status[1], 'E', error);
            ::_exit(127);
        }
        writeRecord(status[1], child < 0 ? 'E' : 'P', child < 0 ? errno : child);
        ::_exit(0);
    }
    ::close(status[1]);
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe ends when the started program has exec'd (close-on-exec) or reported its failure.
    QByteArray reports;
    const bool read = readAll(status[0], reports);
    ::close(status[0]);
    if (!read)
        return false;
    qint64 started = 0;
    constexpr qsizetype recordSize = 1 + sizeof(int64_t);
    for (qsizetype at = 0; at + recordSize <= reports.size(); at += recordSize) {
        int64_t value = 0;
        std::memcpy(&value, reports.constData() + at + 1, sizeof value);
        if (reports.at(at) == 'E')
            return false;
        started = value;
    }
    if (started <= 0)
        return false;
    if (pid)
        *pid = started;
    return true;
}

} // namespace mv
