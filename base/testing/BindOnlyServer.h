#pragma once
// A loopback directory server that answers a client up to its search and then falls silent: StartTLS is
// declined ("protocol error", so the client goes on in clear), every bind succeeds, a search is counted
// and never answered. For the tests of what a client does when its server hangs in the middle of its work.
// Given a step, the server instead resets the connection there (a TCP reset, as a crashing server or a
// firewall gives): on the bind, half-way through the search's answer, or after a whole answer. Or it
// answers the search with a message no client can read and then closes the connection in order.
#include "base/testing/SilentServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace mv::testing {

class BindOnlyServer {
public:
    enum class Reset { Never, AtBind, InSearchAnswer, AfterSearchAnswer, AfterUndecodableAnswer };

    explicit BindOnlyServer(Reset reset = Reset::Never) : m_reset(reset)
    {
        m_fd = listenOnLoopback(m_port);
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~BindOnlyServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BindOnlyServer(const BindOnlyServer &) = delete;
    BindOnlyServer &operator=(const BindOnlyServer &) = delete;
    // 0 when the port could not be opened.
    int port() const { return m_port; }
    int binds() const { return m_binds; }
    int searches() const { return m_searches; }

private:
    using Bytes = std::vector<std::uint8_t>;
    struct Client {
        int fd;
        Bytes buffer;
    };

    void run()
    {
        std::vector<Client> clients;
        while (!m_stop) {
            std::vector<pollfd> watched{{m_fd, POLLIN, 0}};
            for (const Client &client : clients)
                watched.push_back({client.fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), 50) <= 0)
                continue;
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (!(watched[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                std::uint8_t chunk[4096];
                const ssize_t n = ::read(clients[i].fd, chunk, sizeof chunk);
                if (n <= 0) {
                    ::close(clients[i].fd);
                    clients[i].fd = -1;
                    continue;
                }
                clients[i].buffer.insert(clients[i].buffer.end(), chunk, chunk + n);
                answer(clients[i]);
            }
            std::erase_if(clients, [](const Client &client) { return client.fd < 0; });
            if (watched[0].revents & POLLIN) {
                const int fd = ::accept(m_fd, nullptr, nullptr);
                if (fd >= 0)
                    clients.push_back({fd, {}});
            }
        }
        for (const Client &client : clients)
            ::close(client.fd);
    }

    // A BER length at pos; false while it is incomplete or too long for a test.
    static bool readLength(const Bytes &bytes, std::size_t &pos, std::size_t &length)
    {
        if (pos >= bytes.size())
            return false;
        const std::uint8_t first = bytes[pos++];
        if (first < 0x80) {
            length = first;
            return true;
        }
        const std::size_t count = first & 0x7f;
        if (count == 0 || count > 4 || pos + count > bytes.size())
            return false;
        length = 0;
        for (std::size_t k = 0; k < count; ++k)
            length = length << 8 | bytes[pos++];
        return true;
    }

    // Every whole LDAP message in the buffer: SEQUENCE { messageID INTEGER, protocolOp, ... }.
    void answer(Client &client)
    {
        Bytes &buffer = client.buffer;
        for (;;) {
            if (buffer.size() < 2)
                return;
            if (buffer[0] != 0x30) {
                buffer.clear();
                return;
            }
            std::size_t pos = 1;
            std::size_t length = 0;
            if (!readLength(buffer, pos, length) || pos + length > buffer.size())
                return;
            const Bytes message(buffer.begin() + std::ptrdiff_t(pos),
                                buffer.begin() + std::ptrdiff_t(pos + length));
            buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(pos + length));

            std::size_t at = 1;
            std::size_t idLength = 0;
            if (message.empty() || message[0] != 0x02 || !readLength(message, at, idLength) ||
                at + idLength >= message.size())
                continue;
            const Bytes id(message.begin() + std::ptrdiff_t(at),
                           message.begin() + std::ptrdiff_t(at + idLength));
            switch (message[at + idLength]) {
            case 0x60: // BindRequest: success
                ++m_binds;
                if (m_reset == Reset::AtBind)
                    return resetConnection(client);
                reply(client.fd, id, 0x61, 0);
                break;
            case 0x77: // ExtendedRequest (StartTLS): protocolError
                reply(client.fd, id, 0x78, 2);
                break;
            case 0x63: // SearchRequest: never answered, unless the connection is reset around its answer
                ++m_searches;
                if (m_reset == Reset::InSearchAnswer) {
                    const Bytes entry = searchEntry(id);
                    ::send(client.fd, entry.data(), entry.size() / 2, MSG_NOSIGNAL);
                    return resetConnection(client);
                }
                if (m_reset == Reset::AfterUndecodableAnswer) {
                    // A message of an operation that does not exist: the client cannot read it, but its
                    // connection stays, for the unbind to be written on.
                    Bytes odd{0x30, 0x0c, 0x02, std::uint8_t(id.size())};
                    odd.insert(odd.end(), id.begin(), id.end());
                    odd.insert(odd.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
                    odd.insert(odd.end(), {0x0a, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00});
                    ::send(client.fd, odd.data(), odd.size(), MSG_NOSIGNAL);
                    ::shutdown(client.fd, SHUT_RDWR);
                    return closeConnection(client);
                }
                if (m_reset == Reset::AfterSearchAnswer) {
                    const Bytes entry = searchEntry(id);
                    ::send(client.fd, entry.data(), entry.size(), MSG_NOSIGNAL);
                    reply(client.fd, id, 0x65, 0);
                    // Time for the client to read the whole answer before the reset throws away what is
                    // still on its way.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    return resetConnection(client);
                }
                break;
            default: // abandon, unbind
                break;
            }
        }
    }

    // Closes with a reset instead of an orderly end; the client's next write meets a dead connection.
    static void resetConnection(Client &client)
    {
        const linger abort{1, 0};
        ::setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        closeConnection(client);
    }

    static void closeConnection(Client &client)
    {
        ::close(client.fd);
        client.fd = -1;
        client.buffer.clear();
    }

    // A SearchResultEntry "cn=x" with one attribute cn: x.
    static Bytes searchEntry(const Bytes &id)
    {
        const Bytes op{0x64, 0x13, 0x04, 0x04, 'c', 'n', '=', 'x', 0x30, 0x0b, 0x30, 0x09,
                       0x04, 0x02, 'c', 'n', 0x31, 0x03, 0x04, 0x01, 'x'};
        Bytes body{0x02, std::uint8_t(id.size())};
        body.insert(body.end(), id.begin(), id.end());
        body.insert(body.end(), op.begin(), op.end());
        Bytes out{0x30, std::uint8_t(body.size())};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    // An LDAPResult { resultCode, matchedDN "", diagnosticMessage "" } under the operation tag op.
    static void reply(int fd, const Bytes &id, std::uint8_t op, std::uint8_t code)
    {
        const Bytes result{0x0a, 0x01, code, 0x04, 0x00, 0x04, 0x00};
        Bytes body{0x02, std::uint8_t(id.size())};
        body.insert(body.end(), id.begin(), id.end());
        body.push_back(op);
        body.push_back(std::uint8_t(result.size()));
        body.insert(body.end(), result.begin(), result.end());
        Bytes out{0x30, std::uint8_t(body.size())};
        out.insert(out.end(), body.begin(), body.end());
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    Reset m_reset;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_binds{0};
    std::atomic<int> m_searches{0};
    std::thread m_thread;
};

} // namespace mv::testing
