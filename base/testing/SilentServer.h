#pragma once
// A loopback port that takes connections and never answers: the kernel completes them, nobody reads. For
// the tests of what a client does when its server hangs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mv::testing {

// A socket listening on a free loopback port (port set), or -1 with port 0; the caller closes it.
inline int listenOnLoopback(int &port)
{
    port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::listen(fd, 8) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

class SilentServer {
public:
    SilentServer() { m_fd = listenOnLoopback(m_port); }
    ~SilentServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    // 0 when the port could not be opened.
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace mv::testing
