#pragma once
// A small LDAP client on OpenLDAP's libldap: a connection that opens, binds, searches, adds, modifies and
// deletes; an entry with its attributes, its children and an LDIF text form; a list of entries keyed by
// distinguished name; an attribute with its values.
//
// Texts travel as UTF-8 on the wire and are UTF-16 here. Attribute names compare ignoring case, and so do
// values wherever the client compares them (Exists, the difference that Modify sends). Every failure is an
// ELDAP, with one of the client's own texts or with libldap's text for the result code.
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

#include <QString>
#include <QStringList>
#include <memory>

struct ldap; // libldap's connection handle (LDAP)

namespace mv {

MV_DECLARE_EXCEPTION(ELDAP, Exception)

class ldapEntry;

// One attribute: its name and its values in arrival order (not sorted; compared ignoring case).
class ldapAttribute {
public:
    explicit ldapAttribute(const QString &AName);

    const QString &Name() const { return fName; }
    StringList &ValueList() { return fValues; }
    const StringList &ValueList() const { return fValues; }
    // Value Index (0-based); EStringListError outside 0 .. count-1.
    QString Value(int Index) const { return fValues.strings(Index); }
    // True when one of the values equals AValue ignoring case.
    bool Exists(const QString &AValue) const { return fValues.indexOf(AValue) >= 0; }

private:
    QString fName;
    StringList fValues;
};

// A list of entries: each line is a distinguished name, its object the entry, which the list owns. The
// entries of a list that belongs to an entry (its Children) have that entry as their Parent.
class ldapentryList : public StringList {
public:
    explicit ldapentryList(ldapEntry *AOwner = nullptr);
    ~ldapentryList() override;
    ldapentryList(const ldapentryList &) = delete;
    ldapentryList &operator=(const ldapentryList &) = delete;

    // Creates an entry with that DN, appends it and returns it (the list keeps it).
    ldapEntry *NewEntry(const QString &ADN);
    // The entry, or null when Idx is out of range.
    ldapEntry *GetEntry(int Idx) const;
    // The DN, or "" when Idx is out of range.
    QString GetDN(int Idx) const;
    // Value AAttributeIndex of attribute AAttribute of entry Idx; "" when any of them is missing.
    QString GetEntryValue(int Idx, const QString &AAttribute, int AAttributeIndex) const;
    // Frees every entry and empties the list.
    void ClearAll();

    ldapEntry *Entry(int Idx) const { return GetEntry(Idx); }
    QString DN(int Idx) const { return GetDN(Idx); }
    QString EntryValue(int Idx, const QString &AAttribute, int AAttributeIndex) const
    {
        return GetEntryValue(Idx, AAttribute, AAttributeIndex);
    }

private:
    ldapEntry *fOwner;
};

// One directory entry: its DN, its attributes (in arrival order, names ignoring case) and its children.
// An entry has a fixed address (its children point back at it): it can be copied into a new entry or
// assigned with Assign, not moved.
class ldapEntry {
public:
    explicit ldapEntry(const QString &ADN = QString(), ldapEntry *AParent = nullptr);
    // A deep copy of le (see Assign); the copy has no parent.
    ldapEntry(const ldapEntry &le);
    ldapEntry &operator=(const ldapEntry &) = delete;
    ~ldapEntry();

    const QString &DN() const { return fdn; }
    ldapEntry *Parent() const { return fParent; }
    ldapentryList &Children() { return *fChildren; }
    const ldapentryList &Children() const { return *fChildren; }
    // The attribute names in arrival order.
    QStringList NameList() const;
    ldapAttribute *Attribute(const QString &AName) const { return GetAttribute(AName); }
    QString AttributeValue(const QString &AName, int AIdx) const { return GetAttributeValue(AName, AIdx); }
    bool Exists(const QString &AName, const QString &AValue) const { return getExists(AName, AValue); }

    // Append values to an attribute, creating it when missing. The name "DN" (any case) raises ELDAP
    // "Cannot Modify DN of Entry".
    void Add(const QString &AName, const QString &AValue);
    void Add(const QString &AName, const QStringList &AValues);
    // Remove the attribute, then add the values; "DN" raises as Add.
    void Modify(const QString &AName, const QString &AValue);
    void Modify(const QString &AName, const QStringList &AValues);
    // Removes the attribute (nothing when it is missing).
    void Delete(const QString &AName);
    // Removes one value (ignoring case), and the attribute once it has no value left.
    void Delete(const QString &AName, const QString &AValue);

    // The attribute of that name (ignoring case), or null.
    ldapAttribute *GetAttribute(const QString &AName) const;
    // Value AIdx of the attribute; "" when the attribute or the index is missing.
    QString GetAttributeValue(const QString &AName, int AIdx) const;
    // True when the attribute has that value (ignoring case).
    bool getExists(const QString &AName, const QString &AValue) const;

    // Makes this entry a deep copy of le: DN, attributes with their values, children with their subtrees
    // (the copied children get this entry as parent). This entry's own parent stays.
    void Assign(const ldapEntry &le);
    // Empties DN, attributes and children.
    void Clear();
    // Removes and frees a child entry; false when ee is null or no child of this entry.
    bool FreeChild(ldapEntry *ee);

    // A display name: "[cn]" for a group of unique names; else "sn, personaltitle givenname" (trimmed;
    // an empty title keeps its blank); else cn; else the last ou value found in the first part of the DN;
    // else that first part (the text before the first comma, trimmed; the whole DN when it has no comma or
    // starts with one).
    QString NiceName() const;
    // "dn:" + DN, then one line name + ":" + value per value, each ending with CR LF (no blank after the
    // colon). Setting it clears the entry and reads such lines back: the text before the first ":" is the
    // name, the text after it (up to 32000 characters, not trimmed) the value; "dn" (any case) sets the DN.
    // Lines without a colon carry nothing and are skipped.
    QString AsLDIF() const;
    void SetAsLDIF(const QString &AText);

private:
    friend class ldapConnection;
    static void checkName(const QString &AName);
    ldapAttribute *ensureAttribute(const QString &AName);

    QString fdn;
    ldapEntry *fParent;
    StringList fAttributes; // name -> ldapAttribute, in arrival order
    std::unique_ptr<ldapentryList> fChildren;
};

// A connection to a directory server. Create, Open, search and change, Close.
class ldapConnection {
public:
    ldapConnection();
    ~ldapConnection(); // closes an open connection
    ldapConnection(const ldapConnection &) = delete;
    ldapConnection &operator=(const ldapConnection &) = delete;

    const QString &Host() const { return fHost; }
    void SetHost(const QString &AHost) { fHost = AHost; }
    int Port() const { return fPort; }
    void SetPort(int APort) { fPort = APort; }
    const QString &BindDN() const { return fdn; }
    void SetBindDN(const QString &ADN) { fdn = ADN; }
    const QString &BindPwd() const { return fPWD; }
    void SetBindPwd(const QString &APwd) { fPWD = APwd; }
    const QString &BaseDN() const { return fBaseDN; }
    void SetBaseDN(const QString &ABaseDN) { fBaseDN = ABaseDN; }
    // Seconds allowed for connecting and for every single request (10 by default), within a search for
    // each answer of the server; 0: no limit.
    int Timeout() const { return fTimeout; }
    void SetTimeout(int ASeconds) { fTimeout = ASeconds; }
    // Seconds the server and this client allow a whole search (60 by default); 0: no limit.
    int SearchTimeLimit() const { return fSearchTimeLimit; }
    void SetSearchTimeLimit(int ASeconds) { fSearchTimeLimit = ASeconds; }
    // With it set, a server that offers no TLS is refused ("Confidentiality required").
    bool RequireTLS() const { return fRequireTLS; }
    void SetRequireTLS(bool AValue) { fRequireTLS = AValue; }
    // A PEM file of the certificate authorities that server certificates are checked against; empty: the
    // system's.
    const QString &CACertFile() const { return fCACertFile; }
    void SetCACertFile(const QString &AFileName) { fCACertFile = AFileName; }
    // Whether the open connection is encrypted.
    bool IsTLS() const { return fConn && fTLS; }

    // Connects to Host:Port (LDAP version 3) and binds: simply with BindDN and BindPwd when both are
    // non-empty, anonymously when BindDN is empty; a BindDN with an empty password is refused ("Inappropriate
    // authentication"), never turned into an anonymous bind. A Host written "ldaps://name" connects with
    // TLS from the start; otherwise ("name" or "ldap://name") StartTLS is used when the server offers it.
    // The server's certificate is always verified (CACertFile, host name); a failed verification raises.
    // A connection that cannot be made raises "Error Opening Connection to Server"; a server that does not
    // answer in Timeout raises "Timed out"; a refused bind raises libldap's text. Any failure leaves no
    // connection. An open connection is closed first.
    void Open();
    // Stores the four values, then Open.
    void Open(const QString &Hostname, const QString &BindAs, const QString &BindPassword, int PortNumber);
    // Stores the credentials and binds again (same rules as Open); without an open connection raises
    // "No Exisiting Connection to Server".
    void ReBind(const QString &BindAs, const QString &BindPassword);

    // Searches with all attributes and adds one new entry per result to Results (values in the server's
    // order; an attribute name that comes again in other case adds to the same attribute). Scope "base",
    // "one" or "sub" ignoring case; any other text counts as "sub". Filter is used as given. A search that
    // runs past SearchTimeLimit, or whose server sends nothing for Timeout, raises "Timed out"; Results is
    // only added to when the whole search succeeded.
    void Search(ldapentryList *Results, const QString &Base, const QString &Scope, const QString &Filter);
    // For each value of DNs, a base search of that DN with "(objectclass=*)"; exactly one answer adds a
    // copy to Results under its DN. Errors of single DNs are swallowed; nothing happens for null arguments.
    void Search(ldapentryList *Results, const ldapAttribute *DNs);
    // Reloads an entry: keeps its DN, clears it and fills it from a base search of that DN when exactly
    // one entry answers.
    void Fill(ldapEntry *Entry);
    // The DN of the first entry that a subtree search for "(uid=<Uid>)" under Base finds, after binding
    // anonymously on the open connection. Uid is escaped as a filter value, so it matches only itself.
    // Raises "Error Opening Connection to Server" without an open connection and "UID not found" when
    // nothing matches.
    QString UidToDN(const QString &Uid, const QString &Base);
    // Sends all attributes and values of the entry as an add request for its DN.
    void Add(const ldapEntry *Entry);
    // Sends the difference between Entry and NewEntry as one modify request (nothing when there is none)
    // and applies it to Entry, which then holds the new state. The server-maintained attributes
    // creatorsName, modifiersName, createTimestamp and modifyTimestamp are left out. Values compare
    // ignoring case, but a value whose letter case alone changed is a change: the attribute is replaced.
    void Modify(ldapEntry *Entry, const ldapEntry *NewEntry);
    // Deletes the entry of that DN on the server.
    void Delete(const QString &DN);
    void Delete(const ldapEntry *Entry);
    // Unbinds and forgets the connection; nothing when none is open.
    void Close();
    // May be called from any thread, also while another thread waits in a request of this connection:
    // the request under way is cut off and raises ELDAP "User cancelled operation", as does every later
    // request and Open of this connection (a cancelled connection stays cancelled).
    void Cancel();

private:
    void bind(bool anonymous = false);
    void requireConnection(const char *message) const;
    bool cancelled() const;
    void raiseIfCancelled() const;
    // check() of a request's result; a failure of a cancelled connection raises the cancel.
    void checkRequest(int code) const;
    void startTLS();
    struct SocketWatch;

    struct ldap *fConn = nullptr;
    QString fHost;
    int fPort = 389;
    QString fdn;
    QString fPWD;
    QString fBaseDN;
    int fTimeout = 10;
    int fSearchTimeLimit = 60;
    bool fRequireTLS = false;
    QString fCACertFile;
    bool fTLS = false;
    std::unique_ptr<SocketWatch> fSocketWatch;
};

} // namespace mv
