#include "base/mvuLDAP.h"

#include "platform/rtl/SysUtils.h"

#include <QFile>

#include <ldap.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <memory>
#include <vector>

namespace mv {

namespace {

const QString OpenError = QStringLiteral("Error Opening Connection to Server");
const QString ObjectClassFilter = QStringLiteral("(objectclass=*)");

QString libraryText(int code)
{
    return QString::fromUtf8(ldap_err2string(code));
}

// libldap (and its TLS layer) writes with write(): a request sent on a connection the server has reset
// raises SIGPIPE, which ends any program that does not ignore it. While a request is under way the signal
// is held back on this thread and one that came of it is taken, so a reset reads as a lost connection.
class SigPipeHold {
public:
    SigPipeHold()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_pendingBefore = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigPipeHold()
    {
        const int savedErrno = errno;
        if (!m_pendingBefore) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec none{0, 0};
                while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        errno = savedErrno;
    }
    SigPipeHold(const SigPipeHold &) = delete;
    SigPipeHold &operator=(const SigPipeHold &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_pendingBefore = false;
};

// liblber allocates a message at the length its first bytes announce; a server (or anything answering on
// its port) that announces gigabytes would have the program take them. A directory entry is small: a
// longer message is a decoding error.
void limitAnswerSize(LDAP *conn)
{
    constexpr ber_len_t MaxAnswerBytes = 16 * 1024 * 1024;
    Sockbuf *socket = nullptr;
    if (ldap_get_option(conn, LDAP_OPT_SOCKBUF, &socket) == LDAP_OPT_SUCCESS && socket) {
        ber_len_t limit = MaxAnswerBytes;
        ber_sockbuf_ctrl(socket, LBER_SB_OPT_SET_MAX_INCOMING, &limit);
    }
}

// Raises ELDAP with libldap's text for every code other than success.
void check(int code)
{
    if (code != LDAP_SUCCESS)
        throw ELDAP(libraryText(code));
}

bool isServerMaintained(const QString &name)
{
    static const QStringList names = {QStringLiteral("CREATORSNAME"), QStringLiteral("MODIFIERSNAME"),
                                      QStringLiteral("CREATETIMESTAMP"), QStringLiteral("MODIFYTIMESTAMP")};
    for (const QString &n : names)
        if (SameText(name, n))
            return true;
    return false;
}

// The first part of a DN: the text before the first comma, trimmed; the whole DN when it has no comma
// or starts with one.
QString firstPartOfDN(const QString &dn)
{
    const int comma = dn.indexOf(QLatin1Char(','));
    if (comma <= 0)
        return dn;
    return Trim(dn.left(comma));
}

// The modification records of one add or modify request, with the UTF-8 texts they point into. They live
// exactly as long as the request needs them.
class ModList {
public:
    void add(int op, const QString &name, const QStringList &values)
    {
        Mod mod;
        mod.op = op;
        mod.name = name.toUtf8();
        for (const QString &v : values)
            mod.values.push_back(v.toUtf8());
        m_mods.push_back(std::move(mod));
    }

    // The nil-terminated array libldap takes; valid until this list changes or goes away.
    LDAPMod **records()
    {
        m_records.clear();
        m_records.reserve(m_mods.size());
        for (Mod &mod : m_mods) {
            mod.pointers.clear();
            for (QByteArray &v : mod.values)
                mod.pointers.push_back(v.data());
            mod.pointers.push_back(nullptr);
            LDAPMod record{};
            record.mod_op = mod.op;
            record.mod_type = mod.name.data();
            record.mod_values = mod.pointers.data();
            m_records.push_back(record);
        }
        m_pointers.clear();
        for (LDAPMod &record : m_records)
            m_pointers.push_back(&record);
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    struct Mod {
        int op = 0;
        QByteArray name;
        std::vector<QByteArray> values;
        std::vector<char *> pointers;
    };
    std::vector<Mod> m_mods;
    std::vector<LDAPMod> m_records;
    std::vector<LDAPMod *> m_pointers;
};

// Splits a host setting into scheme and host name: "ldaps://name" and "ldap://name" name their scheme, a
// plain name is "ldap". A trailing "/" is dropped.
void splitHost(const QString &text, QByteArray &scheme, QByteArray &host)
{
    static const QString ldaps = QStringLiteral("ldaps://");
    static const QString ldap = QStringLiteral("ldap://");
    QString name = text.trimmed();
    scheme = QByteArrayLiteral("ldap");
    if (name.startsWith(ldaps, Qt::CaseInsensitive)) {
        scheme = QByteArrayLiteral("ldaps");
        name = name.mid(ldaps.size());
    } else if (name.startsWith(ldap, Qt::CaseInsensitive)) {
        name = name.mid(ldap.size());
    }
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    host = name.toUtf8();
}

// The socket of a connection as libldap reports it, and whether the connection was cancelled. The lock
// keeps a cancel from shutting down a number that was closed (and perhaps reused) meanwhile.
struct WatchedSocket {
    std::atomic<int> fd{-1};
    bool cancelled = false;
    std::mutex lock;
};

// libldap runs the TLS handshake on a blocking socket, without its time limits. It reports the socket of
// each new connection here, so that a handshake that runs out of time, or a cancelled request, can be
// cut off.
int noteSocket(LDAP *, Sockbuf *sb, LDAPURLDesc *, struct sockaddr *, struct ldap_conncb *ctx)
{
    int fd = -1;
    if (ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd) == 1) {
        auto *watched = static_cast<WatchedSocket *>(ctx->lc_arg);
        std::lock_guard<std::mutex> guard(watched->lock);
        watched->fd.store(fd);
        if (watched->cancelled)
            ::shutdown(fd, SHUT_RD);
    }
    return 0;
}

void forgetSocket(LDAP *, Sockbuf *, struct ldap_conncb *ctx)
{
    auto *watched = static_cast<WatchedSocket *>(ctx->lc_arg);
    std::lock_guard<std::mutex> guard(watched->lock);
    watched->fd.store(-1);
}

// While it lives, a blocked handshake is ended after the time limit: the socket is shut down, so the
// waiting read returns and libldap reports a failed connection.
class HandshakeDeadline {
public:
    HandshakeDeadline(const std::atomic<int> &socket, int seconds)
    {
        if (seconds <= 0)
            return;
        m_thread = std::thread([this, &socket, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                return;
            const int fd = socket.load();
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
        });
    }
    ~HandshakeDeadline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    HandshakeDeadline(const HandshakeDeadline &) = delete;
    HandshakeDeadline &operator=(const HandshakeDeadline &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

// A handshake that ran out of time leaves libldap believing in TLS; only a session that shows the server's
// certificate was really set up (and verified).
bool hasVerifiedSession(LDAP *ld)
{
    berval certificate{0, nullptr};
    if (ldap_get_option(ld, LDAP_OPT_X_TLS_PEERCERT, &certificate) != LDAP_OPT_SUCCESS)
        return false;
    const bool present = certificate.bv_val && certificate.bv_len > 0;
    ber_memfree(certificate.bv_val);
    return present;
}

// Frees a search answer however the search ends.
struct MessageFree {
    void operator()(LDAPMessage *message) const { ldap_msgfree(message); }
};
using MessagePtr = std::unique_ptr<LDAPMessage, MessageFree>;

// What is left of a wait of AMilliseconds (below 0: no limit) and of the time up to ADeadline (none: no
// limit), the smaller of the two; below 0 when neither limits it.
long long remainingWait(long long AMilliseconds,
                        const std::optional<std::chrono::steady_clock::time_point> &ADeadline)
{
    long long result = AMilliseconds;
    if (ADeadline) {
        const long long left = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          *ADeadline - std::chrono::steady_clock::now())
                                                          .count());
        result = result < 0 ? left : std::min(result, left);
    }
    return result;
}

} // namespace

// ---- ldapAttribute ------------------------------------------------------------------------------------

ldapAttribute::ldapAttribute(const QString &AName) : fName(AName) {}

// ---- ldapentryList ------------------------------------------------------------------------------------

ldapentryList::ldapentryList(ldapEntry *AOwner) : fOwner(AOwner) {}

ldapentryList::~ldapentryList()
{
    ClearAll();
}

ldapEntry *ldapentryList::NewEntry(const QString &ADN)
{
    auto entry = std::make_shared<ldapEntry>(ADN, fOwner);
    addObject(ADN, entry);
    return entry.get();
}

ldapEntry *ldapentryList::GetEntry(int Idx) const
{
    if (Idx < 0 || Idx >= count())
        return nullptr;
    return objectAs<ldapEntry>(Idx).get();
}

QString ldapentryList::GetDN(int Idx) const
{
    if (Idx < 0 || Idx >= count())
        return QString();
    return strings(Idx);
}

QString ldapentryList::GetEntryValue(int Idx, const QString &AAttribute, int AAttributeIndex) const
{
    const ldapEntry *entry = GetEntry(Idx);
    return entry ? entry->GetAttributeValue(AAttribute, AAttributeIndex) : QString();
}

void ldapentryList::ClearAll()
{
    clear();
}

// ---- ldapEntry ----------------------------------------------------------------------------------------

ldapEntry::ldapEntry(const QString &ADN, ldapEntry *AParent)
    : fdn(ADN), fParent(AParent), fChildren(std::make_unique<ldapentryList>(this))
{
}

ldapEntry::ldapEntry(const ldapEntry &le) : fParent(nullptr), fChildren(std::make_unique<ldapentryList>(this))
{
    Assign(le);
}

ldapEntry::~ldapEntry() = default;

QStringList ldapEntry::NameList() const
{
    return fAttributes.toQStringList();
}

void ldapEntry::checkName(const QString &AName)
{
    if (SameText(AName, QStringLiteral("DN")))
        throw ELDAP(QStringLiteral("Cannot Modify DN of Entry"));
}

ldapAttribute *ldapEntry::ensureAttribute(const QString &AName)
{
    if (ldapAttribute *attribute = GetAttribute(AName))
        return attribute;
    auto attribute = std::make_shared<ldapAttribute>(AName);
    fAttributes.addObject(AName, attribute);
    return attribute.get();
}

void ldapEntry::Add(const QString &AName, const QString &AValue)
{
    checkName(AName);
    ensureAttribute(AName)->ValueList().add(AValue);
}

void ldapEntry::Add(const QString &AName, const QStringList &AValues)
{
    checkName(AName);
    ldapAttribute *attribute = ensureAttribute(AName);
    for (const QString &value : AValues)
        attribute->ValueList().add(value);
}

void ldapEntry::Modify(const QString &AName, const QString &AValue)
{
    checkName(AName);
    Delete(AName);
    Add(AName, AValue);
}

void ldapEntry::Modify(const QString &AName, const QStringList &AValues)
{
    checkName(AName);
    Delete(AName);
    Add(AName, AValues);
}

void ldapEntry::Delete(const QString &AName)
{
    const int index = fAttributes.indexOf(AName);
    if (index >= 0)
        fAttributes.remove(index);
}

void ldapEntry::Delete(const QString &AName, const QString &AValue)
{
    const int index = fAttributes.indexOf(AName);
    if (index < 0)
        return;
    StringList &values = fAttributes.objectAs<ldapAttribute>(index)->ValueList();
    const int valueIndex = values.indexOf(AValue);
    if (valueIndex >= 0)
        values.remove(valueIndex);
    if (values.isEmpty())
        fAttributes.remove(index);
}

ldapAttribute *ldapEntry::GetAttribute(const QString &AName) const
{
    const int index = fAttributes.indexOf(AName);
    return index < 0 ? nullptr : fAttributes.objectAs<ldapAttribute>(index).get();
}

QString ldapEntry::GetAttributeValue(const QString &AName, int AIdx) const
{
    const ldapAttribute *attribute = GetAttribute(AName);
    if (!attribute || AIdx < 0 || AIdx >= attribute->ValueList().count())
        return QString();
    return attribute->ValueList().strings(AIdx);
}

bool ldapEntry::getExists(const QString &AName, const QString &AValue) const
{
    const ldapAttribute *attribute = GetAttribute(AName);
    return attribute && attribute->Exists(AValue);
}

void ldapEntry::Assign(const ldapEntry &le)
{
    if (&le == this)
        return;
    // Everything is copied before anything of this entry is freed: le may be one of our descendants.
    const QString dn = le.fdn;
    StringList attributes;
    for (int i = 0; i < le.fAttributes.count(); ++i) {
        const auto source = le.fAttributes.objectAs<ldapAttribute>(i);
        auto copy = std::make_shared<ldapAttribute>(source->Name());
        copy->ValueList().addStrings(source->ValueList());
        attributes.addObject(le.fAttributes.strings(i), copy);
    }
    auto children = std::make_unique<ldapentryList>(this);
    for (int i = 0; i < le.fChildren->count(); ++i) {
        const ldapEntry *child = le.fChildren->GetEntry(i);
        ldapEntry *copy = children->NewEntry(le.fChildren->strings(i));
        if (child)
            copy->Assign(*child);
    }
    fdn = dn;
    fAttributes = attributes;
    fChildren = std::move(children);
}

void ldapEntry::Clear()
{
    fdn.clear();
    fAttributes.clear();
    fChildren->ClearAll();
}

bool ldapEntry::FreeChild(ldapEntry *ee)
{
    if (!ee)
        return false;
    const int index = fChildren->indexOfObject(ee);
    if (index < 0)
        return false;
    fChildren->remove(index);
    return true;
}

QString ldapEntry::NiceName() const
{
    QString result;
    if (getExists(QStringLiteral("objectclass"), QStringLiteral("groupofuniquenames"))) {
        result = QLatin1Char('[') + GetAttributeValue(QStringLiteral("cn"), 0) + QLatin1Char(']');
    } else if (!GetAttributeValue(QStringLiteral("sn"), 0).isEmpty()) {
        result = Trim(GetAttributeValue(QStringLiteral("sn"), 0) + QStringLiteral(", ") +
                      GetAttributeValue(QStringLiteral("personaltitle"), 0) + QLatin1Char(' ') +
                      GetAttributeValue(QStringLiteral("givenname"), 0));
    } else if (!GetAttributeValue(QStringLiteral("cn"), 0).isEmpty()) {
        result = GetAttributeValue(QStringLiteral("cn"), 0);
    } else if (const ldapAttribute *ou = GetAttribute(QStringLiteral("ou"))) {
        const QString first = firstPartOfDN(fdn);
        for (int i = 0; i < ou->ValueList().count(); ++i) {
            const QString &value = ou->ValueList().strings(i);
            if (first.contains(value, Qt::CaseInsensitive))
                result = value;
        }
    }
    if (result.isEmpty())
        result = firstPartOfDN(fdn);
    return result;
}

QString ldapEntry::AsLDIF() const
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = QStringLiteral("dn:") + fdn + crlf;
    for (int i = 0; i < fAttributes.count(); ++i) {
        const auto attribute = fAttributes.objectAs<ldapAttribute>(i);
        for (int v = 0; v < attribute->ValueList().count(); ++v)
            text += attribute->Name() + QLatin1Char(':') + attribute->ValueList().strings(v) + crlf;
    }
    return text;
}

void ldapEntry::SetAsLDIF(const QString &AText)
{
    Clear();
    StringList lines;
    lines.setText(AText);
    for (int i = 0; i < lines.count(); ++i) {
        const QString &line = lines.strings(i);
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString name = line.left(colon);
        const QString value = line.mid(colon + 1, 32000);
        if (SameText(name, QStringLiteral("DN")))
            fdn = value;
        else
            Add(name, value);
    }
}

// ---- ldapConnection -----------------------------------------------------------------------------------

// The connection callbacks of one connection and the socket they report.
struct ldapConnection::SocketWatch {
    WatchedSocket watched;
    ldap_conncb callbacks{&noteSocket, &forgetSocket, &watched};
};

ldapConnection::ldapConnection() : fSocketWatch(std::make_unique<SocketWatch>()) {}

ldapConnection::~ldapConnection()
{
    Close();
}

void ldapConnection::requireConnection(const char *message) const
{
    raiseIfCancelled();
    if (!fConn)
        throw ELDAP(QString::fromLatin1(message));
}

bool ldapConnection::cancelled() const
{
    std::lock_guard<std::mutex> guard(fSocketWatch->watched.lock);
    return fSocketWatch->watched.cancelled;
}

void ldapConnection::raiseIfCancelled() const
{
    if (cancelled())
        throw ELDAP(libraryText(LDAP_USER_CANCELLED));
}

void ldapConnection::checkRequest(int code) const
{
    // A cut-off request fails as a lost connection; the caller asked for the cut.
    if (code != LDAP_SUCCESS)
        raiseIfCancelled();
    check(code);
}

void ldapConnection::Cancel()
{
    WatchedSocket &watched = fSocketWatch->watched;
    std::lock_guard<std::mutex> guard(watched.lock);
    watched.cancelled = true;
    // The waiting read returns at once and libldap reports the connection lost. Only the reading side:
    // the unbind that closing still sends reaches the server, which then ends the session in order.
    if (const int fd = watched.fd.load(); fd >= 0)
        ::shutdown(fd, SHUT_RD);
}

void ldapConnection::bind(bool anonymous)
{
    QByteArray dn;
    QByteArray password;
    if (!anonymous && !fdn.isEmpty()) {
        // A DN without a password is an unauthenticated bind, which servers grant as anonymous: the
        // caller asked for an identity and would silently work without one.
        if (fPWD.isEmpty())
            throw ELDAP(libraryText(LDAP_INAPPROPRIATE_AUTH));
        dn = fdn.toUtf8();
        password = fPWD.toUtf8();
    }
    berval credentials{static_cast<ber_len_t>(password.size()), password.data()};
    checkRequest(ldap_sasl_bind_s(fConn, dn.isEmpty() ? nullptr : dn.constData(), LDAP_SASL_SIMPLE,
                                  &credentials, nullptr, nullptr, nullptr));
}

void ldapConnection::startTLS()
{
    int rc = LDAP_SUCCESS;
    {
        HandshakeDeadline deadline(fSocketWatch->watched.fd, fTimeout > 0 ? 2 * fTimeout : 0);
        rc = ldap_start_tls_s(fConn, nullptr, nullptr);
    }
    if (rc == LDAP_SUCCESS) {
        if (!hasVerifiedSession(fConn))
            throw ELDAP(libraryText(LDAP_CONNECT_ERROR));
        fTLS = true;
        return;
    }
    // A result code from the server: it does not offer TLS (unknown request, not set up).
    if (rc > 0) {
        if (fRequireTLS)
            throw ELDAP(libraryText(LDAP_CONFIDENTIALITY_REQUIRED));
        return;
    }
    // Our side: the handshake failed (the certificate did not verify) or no answer came in time. Never
    // carry on in clear then.
    check(rc);
}

void ldapConnection::Open()
{
    SigPipeHold hold;
    Close();
    raiseIfCancelled();
    // The URL is built by libldap from its parts, so a host text cannot smuggle in anything else.
    QByteArray scheme;
    QByteArray host;
    splitHost(fHost, scheme, host);
    LDAPURLDesc url{};
    url.lud_scheme = scheme.data();
    url.lud_host = host.data();
    url.lud_port = fPort;
    url.lud_scope = LDAP_SCOPE_DEFAULT;
    char *urlText = ldap_url_desc2str(&url);
    if (!urlText)
        throw ELDAP(OpenError);
    LDAP *conn = nullptr;
    const int rc = ldap_initialize(&conn, urlText);
    ldap_memfree(urlText);
    if (rc != LDAP_SUCCESS || !conn)
        throw ELDAP(OpenError);
    fConn = conn;
    fTLS = false;
    try {
        int version = LDAP_VERSION3;
        ldap_set_option(conn, LDAP_OPT_PROTOCOL_VERSION, &version);
        if (fTimeout > 0) {
            // Connecting (and the ldaps handshake) and waiting for any answer.
            const timeval limit{fTimeout, 0};
            ldap_set_option(conn, LDAP_OPT_NETWORK_TIMEOUT, &limit);
            ldap_set_option(conn, LDAP_OPT_TIMEOUT, &limit);
        }
        ldap_set_option(conn, LDAP_OPT_CONNECT_CB, &fSocketWatch->callbacks);
        // The server's certificate is checked whatever ldap.conf says; the options belong to this
        // connection's own TLS context.
        int demand = LDAP_OPT_X_TLS_DEMAND;
        ldap_set_option(conn, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        if (!fCACertFile.isEmpty()) {
            const QByteArray caFile = QFile::encodeName(fCACertFile);
            ldap_set_option(conn, LDAP_OPT_X_TLS_CACERTFILE, caFile.constData());
        }
        int client = 0;
        if (ldap_set_option(conn, LDAP_OPT_X_TLS_NEWCTX, &client) != LDAP_OPT_SUCCESS)
            throw ELDAP(OpenError);
        // libldap connects lazily; connecting here keeps "cannot reach the server" apart from bind errors.
        int connected = LDAP_SUCCESS;
        {
            HandshakeDeadline deadline(fSocketWatch->watched.fd, fTimeout);
            connected = ldap_connect(conn);
        }
        if (connected != LDAP_SUCCESS)
            throw ELDAP(OpenError);
        limitAnswerSize(conn);
        if (scheme == "ldaps") {
            if (!hasVerifiedSession(conn))
                throw ELDAP(OpenError);
            fTLS = true;
        } else {
            startTLS();
        }
        bind();
    } catch (...) {
        Close();
        raiseIfCancelled();
        throw;
    }
}

void ldapConnection::Open(const QString &Hostname, const QString &BindAs, const QString &BindPassword,
                          int PortNumber)
{
    fHost = Hostname;
    fdn = BindAs;
    fPWD = BindPassword;
    fPort = PortNumber;
    Open();
}

void ldapConnection::ReBind(const QString &BindAs, const QString &BindPassword)
{
    SigPipeHold hold;
    fdn = BindAs;
    fPWD = BindPassword;
    requireConnection("No Exisiting Connection to Server");
    bind();
}

void ldapConnection::Search(ldapentryList *Results, const QString &Base, const QString &Scope,
                            const QString &Filter)
{
    SigPipeHold hold;
    requireConnection("No Exisiting Connection to Server");
    int scope = LDAP_SCOPE_SUBTREE;
    if (SameText(Scope, QStringLiteral("base")))
        scope = LDAP_SCOPE_BASE;
    else if (SameText(Scope, QStringLiteral("one")))
        scope = LDAP_SCOPE_ONELEVEL;

    const QByteArray base = Base.toUtf8();
    const QByteArray filter = Filter.toUtf8();
    // The search limit goes to the server. Here every answer is waited for at most Timeout, and all of them
    // at most the search limit: a server that took the bind and then falls silent is given up on in
    // Timeout, one that keeps sending in the search limit.
    timeval limit{fSearchTimeLimit, 0};
    int id = 0;
    checkRequest(ldap_search_ext(fConn, base.constData(), scope,
                                 filter.isEmpty() ? nullptr : filter.constData(), nullptr, 0, nullptr,
                                 nullptr, fSearchTimeLimit > 0 ? &limit : nullptr, LDAP_NO_LIMIT, &id));
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (fSearchTimeLimit > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(fSearchTimeLimit);
    std::vector<MessagePtr> answers;
    for (bool done = false; !done;) {
        const long long wait = remainingWait(fTimeout > 0 ? 1000LL * fTimeout : -1, deadline);
        timeval waitTime{static_cast<time_t>(wait / 1000), static_cast<suseconds_t>(wait % 1000 * 1000)};
        LDAPMessage *message = nullptr;
        const int type = ldap_result(fConn, id, LDAP_MSG_ONE, wait >= 0 ? &waitTime : nullptr, &message);
        MessagePtr answer(message);
        if (type == 0) {
            ldap_abandon_ext(fConn, id, nullptr, nullptr);
            throw ELDAP(libraryText(LDAP_TIMEOUT));
        }
        if (type < 0) {
            int code = LDAP_OTHER;
            ldap_get_option(fConn, LDAP_OPT_RESULT_CODE, &code);
            checkRequest(code == LDAP_SUCCESS ? LDAP_OTHER : code);
        }
        if (type == LDAP_RES_SEARCH_RESULT) {
            int code = LDAP_OTHER;
            check(ldap_parse_result(fConn, answer.get(), &code, nullptr, nullptr, nullptr, nullptr, 0));
            check(code);
            done = true;
        } else if (type == LDAP_RES_SEARCH_ENTRY) {
            answers.push_back(std::move(answer));
        }
    }

    // Entries are added only once the whole search has succeeded.
    for (const MessagePtr &answer : answers) {
        for (LDAPMessage *e = ldap_first_entry(fConn, answer.get()); e; e = ldap_next_entry(fConn, e)) {
            char *dn = ldap_get_dn(fConn, e);
            if (!dn)
                throw ELDAP(QStringLiteral("Error Retrieving DN for entry"));
            const QString dnText = QString::fromUtf8(dn);
            ldap_memfree(dn);
            ldapEntry *entry = Results ? Results->NewEntry(dnText) : nullptr;

            BerElement *ber = nullptr;
            for (char *attr = ldap_first_attribute(fConn, e, &ber); attr;
                 attr = ldap_next_attribute(fConn, e, ber)) {
                const QString name = QString::fromUtf8(attr);
                berval **values = ldap_get_values_len(fConn, e, attr);
                ldap_memfree(attr);
                if (!values)
                    continue;
                QStringList texts;
                for (berval **v = values; *v; ++v)
                    texts << QString::fromUtf8((*v)->bv_val, static_cast<qsizetype>((*v)->bv_len));
                ldap_value_free_len(values);
                if (entry)
                    entry->Add(name, texts);
            }
            if (ber)
                ber_free(ber, 0);
        }
    }
}

void ldapConnection::Search(ldapentryList *Results, const ldapAttribute *DNs)
{
    if (!Results || !DNs)
        return;
    for (int i = 0; i < DNs->ValueList().count(); ++i) {
        const QString &dn = DNs->ValueList().strings(i);
        try {
            ldapentryList found;
            Search(&found, dn, QStringLiteral("base"), ObjectClassFilter);
            if (found.count() == 1)
                Results->NewEntry(found.GetDN(0))->Assign(*found.GetEntry(0));
        } catch (const Exception &) {
            // a DN that cannot be read is left out
        }
    }
}

void ldapConnection::Fill(ldapEntry *Entry)
{
    if (!Entry)
        return;
    const QString dn = Entry->DN();
    Entry->Clear();
    Entry->fdn = dn;
    ldapentryList found;
    Search(&found, dn, QStringLiteral("base"), ObjectClassFilter);
    if (found.count() == 1)
        Entry->Assign(*found.GetEntry(0));
}

QString ldapConnection::UidToDN(const QString &Uid, const QString &Base)
{
    SigPipeHold hold;
    requireConnection("Error Opening Connection to Server");
    bind(true);

    // The uid is a value, never a piece of filter syntax.
    const QByteArray uid = Uid.toUtf8();
    berval raw{static_cast<ber_len_t>(uid.size()), const_cast<char *>(uid.constData())};
    berval escaped{0, nullptr};
    check(ldap_bv2escaped_filter_value(&raw, &escaped));
    const QString filter = QStringLiteral("(uid=") +
                           QString::fromUtf8(escaped.bv_val, static_cast<qsizetype>(escaped.bv_len)) +
                           QLatin1Char(')');
    ber_memfree(escaped.bv_val);

    ldapentryList found;
    Search(&found, Base, QStringLiteral("sub"), filter);
    if (found.count() == 0)
        throw ELDAP(QStringLiteral("UID not found"));
    return found.GetDN(0);
}

void ldapConnection::Add(const ldapEntry *Entry)
{
    SigPipeHold hold;
    if (!Entry)
        return;
    requireConnection("No Exisiting Connection to Server");
    ModList mods;
    for (const QString &name : Entry->NameList()) {
        const ldapAttribute *attribute = Entry->GetAttribute(name);
        if (attribute && !attribute->ValueList().isEmpty())
            mods.add(LDAP_MOD_ADD, attribute->Name(), attribute->ValueList().toQStringList());
    }
    const QByteArray dn = Entry->DN().toUtf8();
    checkRequest(ldap_add_ext_s(fConn, dn.constData(), mods.records(), nullptr, nullptr));
}

void ldapConnection::Modify(ldapEntry *Entry, const ldapEntry *NewEntry)
{
    SigPipeHold hold;
    if (!Entry || !NewEntry)
        return;

    StringList names;
    names.setSorted(true);
    names.setDuplicates(TDuplicates::dupIgnore);
    for (const QString &name : Entry->NameList())
        if (!isServerMaintained(name))
            names.add(name);
    for (const QString &name : NewEntry->NameList())
        if (!isServerMaintained(name))
            names.add(name);

    struct Change {
        int op;
        QString name;
        QStringList values;
    };
    std::vector<Change> changes;
    for (int i = 0; i < names.count(); ++i) {
        const QString &name = names.strings(i);
        const ldapAttribute *oldAttr = Entry->GetAttribute(name);
        const ldapAttribute *newAttr = NewEntry->GetAttribute(name);
        if (!oldAttr) {
            changes.push_back({LDAP_MOD_ADD, newAttr->Name(), newAttr->ValueList().toQStringList()});
            continue;
        }
        if (!newAttr) {
            changes.push_back({LDAP_MOD_DELETE, oldAttr->Name(), oldAttr->ValueList().toQStringList()});
            continue;
        }
        const StringList &oldValues = oldAttr->ValueList();
        const StringList &newValues = newAttr->ValueList();
        // The same value in other letter case is still a change the server must hear of.
        const QStringList exactNew = newValues.toQStringList();
        bool caseChanged = false;
        for (int v = 0; v < oldValues.count() && !caseChanged; ++v)
            caseChanged = newAttr->Exists(oldValues.strings(v)) &&
                          !exactNew.contains(oldValues.strings(v), Qt::CaseSensitive);
        if (caseChanged) {
            changes.push_back({LDAP_MOD_REPLACE, oldAttr->Name(), exactNew});
            continue;
        }
        QStringList missingInNew; // values of the old entry the new one lacks
        QStringList missingInOld;
        for (int v = 0; v < oldValues.count(); ++v)
            if (!newAttr->Exists(oldValues.strings(v)))
                missingInNew << oldValues.strings(v);
        for (int v = 0; v < newValues.count(); ++v)
            if (!oldAttr->Exists(newValues.strings(v)))
                missingInOld << newValues.strings(v);

        if (missingInNew.isEmpty() && newValues.count() > oldValues.count())
            changes.push_back({LDAP_MOD_ADD, oldAttr->Name(), missingInOld});
        else if (missingInOld.isEmpty() && oldValues.count() > newValues.count())
            changes.push_back({LDAP_MOD_DELETE, oldAttr->Name(), missingInNew});
        else if (oldValues.count() == newValues.count() && missingInNew.isEmpty())
            continue;
        else
            changes.push_back({LDAP_MOD_REPLACE, oldAttr->Name(), newValues.toQStringList()});
    }
    if (changes.empty())
        return;

    requireConnection("No Exisiting Connection to Server");
    ModList mods;
    for (const Change &change : changes)
        mods.add(change.op, change.name, change.values);
    const QByteArray dn = Entry->DN().toUtf8();
    checkRequest(ldap_modify_ext_s(fConn, dn.constData(), mods.records(), nullptr, nullptr));

    for (const Change &change : changes) {
        if (change.op == LDAP_MOD_REPLACE)
            Entry->Delete(change.name);
        for (const QString &value : change.values) {
            if (change.op == LDAP_MOD_DELETE)
                Entry->Delete(change.name, value);
            else
                Entry->Add(change.name, value);
        }
    }
}

void ldapConnection::Delete(const QString &DN)
{
    SigPipeHold hold;
    requireConnection("No Exisiting Connection to Server");
    const QByteArray dn = DN.toUtf8();
    checkRequest(ldap_delete_ext_s(fConn, dn.constData(), nullptr, nullptr));
}

void ldapConnection::Delete(const ldapEntry *Entry)
{
    if (Entry)
        Delete(Entry->DN());
}

void ldapConnection::Close()
{
    SigPipeHold hold;
    if (!fConn)
        return;
    ldap_unbind_ext_s(fConn, nullptr, nullptr);
    fConn = nullptr;
    fTLS = false;
}

} // namespace mv
