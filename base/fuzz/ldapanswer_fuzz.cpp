// Directory answers on any bytes, as the client decodes them: a server on loopback turns down StartTLS,
// accepts the anonymous bind and answers the search with the input, then hangs up. The search ends in
// entries or in the client's error (ELDAP), never in a crash or a hang; every entry the client made has a
// DN-free attribute list whose values are the server's texts.
#include "base/BaseModules.h"
#include "base/mvuLDAP.h"
#include "platform/testing/FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mv;

namespace {

// Reads one LDAP message (a BER SEQUENCE) and answers its message id and the tag of its operation;
// false when the client hung up or sent no message.
bool readMessage(int fd, int &id, unsigned char &op)
{
    auto readExactly = [fd](unsigned char *buf, size_t n) {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t r = ::read(fd, buf + got, n - got);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    };
    unsigned char head[2];
    if (!readExactly(head, 2) || head[0] != 0x30)
        return false;
    size_t length = head[1];
    if (length & 0x80) {
        const size_t count = length & 0x7f;
        if (count == 0 || count > 4)
            return false;
        unsigned char bytes[4];
        if (!readExactly(bytes, count))
            return false;
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = (length << 8) | bytes[i];
    }
    if (length < 5 || length > 65536)
        return false;
    std::vector<unsigned char> body(length);
    if (!readExactly(body.data(), length) || body[0] != 0x02 || body[1] < 1 || body[1] > 4 ||
        size_t(2 + body[1]) >= length)
        return false;
    id = 0;
    for (int i = 0; i < body[1]; ++i)
        id = (id << 8) | body[2 + i];
    op = body[2 + body[1]];
    return true;
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t w = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (w <= 0)
            return;
        sent += w;
    }
}

// An LDAPResult of the given operation tag and result code, for message id (< 128).
QByteArray result(int id, unsigned char tag, unsigned char code)
{
    QByteArray op;
    op += char(tag);
    op += char(7);
    op += QByteArray::fromHex("0a01") + char(code) + QByteArray::fromHex("04000400");
    QByteArray message = QByteArray::fromHex("0201") + char(id) + op;
    return QByteArray(1, char(0x30)) + char(message.size()) + message;
}

void serve(int listener, QByteArray answer)
{
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        return;
    int id = 0;
    unsigned char op = 0;
    while (readMessage(fd, id, op) && id < 128) {
        if (op == 0x77) { // extended request (StartTLS): not offered
            writeAll(fd, result(id, 0x78, 2));
        } else if (op == 0x60) { // bind: anonymous is fine
            writeAll(fd, result(id, 0x61, 0));
        } else if (op == 0x63) { // search: the input, then hang up
            writeAll(fd, answer);
            break;
        } else {
            break;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        mv::fuzzing::fail("no loopback port for the directory server");
    std::thread server(serve, listener, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    ldapConnection connection;
    connection.SetHost(QStringLiteral("127.0.0.1"));
    connection.SetPort(ntohs(addr.sin_port));
    connection.SetTimeout(5);
    connection.SetSearchTimeLimit(5);
    ldapentryList found;
    try {
        connection.Open();
        connection.Search(&found, QStringLiteral("o=test"), QStringLiteral("sub"), QStringLiteral("(cn=*)"));
    } catch (const ELDAP &) {
    }
    connection.Close();
    server.join();
    ::close(listener);
    for (int i = 0; i < found.count(); ++i) {
        const ldapEntry *entry = found.GetEntry(i);
        if (!entry || entry->DN() != found.GetDN(i))
            mv::fuzzing::fail("an entry is filed under another DN");
        for (const QString &name : entry->NameList())
            if (name.compare(QStringLiteral("DN"), Qt::CaseInsensitive) == 0)
                mv::fuzzing::fail("an attribute named DN", name);
    }
    return 0;
}
