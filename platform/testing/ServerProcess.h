#pragma once
// What the private servers of the tests (LDAP, Firebird) share: a free loopback port, whether something
// listens on one, waiting for a started server to listen, and stopping it.
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <initializer_list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mv::testing {

// A loopback port that was free a moment ago; -1 when none could be had.
inline int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Whether a connection to the loopback port is accepted.
inline bool loopbackAccepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Waits while the started process runs until every port accepts, looking tries times 50 ms apart. False
// when the process ended or the ports stayed closed.
inline bool waitUntilListening(const QProcess &process, std::initializer_list<int> ports, int tries)
{
    for (int wait = 0; wait < tries && process.state() == QProcess::Running; ++wait) {
        bool all = true;
        for (const int port : ports)
            all = all && loopbackAccepts(port);
        if (all)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Asks the process to end; killed when it has not ended within graceMs.
inline void stopProcess(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace mv::testing
