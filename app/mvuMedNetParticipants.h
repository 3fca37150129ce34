#pragma once
// The directory of the medical mailbox participants (doctors and institutions with a mailbox address),
// which the feedback wizard offers in its doctor search. It is loaded from the public LDAP directory of
// the certificate authority, from a MedicalNet participants XML file, or from the JSON cache that the
// program writes after each load and reads at the next start. One shared instance serves the program.
//
// Participants are kept under "last name, first name", compared ordinally ignoring case; they are listed
// in that order.
#include <QString>

#include <map>

class QWidget;

namespace mv {

class TmvSearchIndexProvider;

struct TmvMedNetParticipant {
    QString LastName;
    QString FirstName;
    QString Alias; // the mailbox address, such as a code beginning with "ME"
    QString Street;
    QString ZipCode;
    QString City;
    QString Mailbox; // the same as Alias
};

enum TmvMedNetParticipantsSource { mnsXML, mnsLDAP, mnsFileCache };

// The fixed query of the LDAP directory; only the host is a setting.
inline constexpr const char *MedNetLDAPSearchBase =
    "OU=eSignature Basic med,ou=esignature basic,o=telekom austria ca,c=at";
inline constexpr const char *MedNetLDAPFilter = "hvUid=ME*";

// The directory host InitLDAP reads from without credentials, and its port: the values "MedNetLDAPHost"
// and "MedNetLDAPPort" of the key \Software\Quarlen\Feedback in the registry stand-in (the user's, else the
// machine's), without them "ldap.a-trust.at" and 389. SetMedNetLDAPHost replaces them for the run (an empty
// host: the setting again).
QString MedNetLDAPHost();
int MedNetLDAPPort();
void SetMedNetLDAPHost(const QString &AHost, int APort = 389);
// How InitLDAP talks to the directory, values of the same key: "MedNetLDAPTimeout", the seconds for
// connecting and for each request (10); "MedNetLDAPSearchTimeLimit", the seconds for the search (60);
// "MedNetLDAPRequireTLS" ("1" or "True"), which refuses a server that offers no TLS; "MedNetLDAPCACertFile",
// a PEM file of the authorities the server's certificate is checked against (empty: the system's). A host
// written "ldaps://name" is read over TLS from the start (port 636 unless "MedNetLDAPPort" says otherwise);
// any other host with StartTLS whenever the server offers it.
int MedNetLDAPTimeout();
int MedNetLDAPSearchTimeLimit();
bool MedNetLDAPRequireTLS();
QString MedNetLDAPCACertFile();

class TmvMedNetParticipants {
public:
    TmvMedNetParticipants();
    virtual ~TmvMedNetParticipants();
    TmvMedNetParticipants(const TmvMedNetParticipants &) = delete;
    TmvMedNetParticipants &operator=(const TmvMedNetParticipants &) = delete;

    // Empties the directory and loads the participants file: LastName, FirstName, Alias (also the mailbox),
    // ZipCode and City of every Participant (no street). A name that comes twice raises EListError
    // "Duplicates not allowed"; a file that is no XML raises EDOMParseError.
    virtual void InitXML(const QString &AXmlFileName);
    // Empties the directory and loads it from the LDAP directory (MedNetLDAPHost, anonymous, the fixed
    // base, scope "sub" and filter). The directory holds sn, givenName, street, postalCode and l as UTF-8
    // encoded twice: their text is taken back to ANSI bytes and read as UTF-8 where that gives valid UTF-8;
    // a text that does not (one the directory holds correctly) stays as it is. hvUid is the alias and
    // mailbox. A later entry of the same name replaces an earlier one. Errors of the client (ELDAP) reach
    // the caller. The directory is read on a thread of its own; meanwhile the user-interface thread keeps
    // painting (the caller's progress window) but takes no input, except in the load window while it is
    // shown application-modal (SetMedNetParticipantsLoadWindow). CancelMedNetParticipantsLoad ends the
    // read; InitLDAP then raises EAbort.
    virtual void InitLDAP();

    // Reads a cache file (a JSON array of objects with "ln", "fn", "al", "st", "zp", "ci"). A file whose
    // text is no JSON array leaves the directory as it was; otherwise it is emptied and filled, and a name
    // that comes twice raises EListError "Duplicates not allowed". A missing file raises EFOpenError.
    void LoadCacheFromFile(const QString &AFileName);
    // Writes the directory as such a JSON array, as the only line of the file (UTF-8), readable and
    // writable by the user alone (0600).
    void SaveCacheToFile(const QString &AFileName) const;
    void Clear();
    int Count() const { return static_cast<int>(FCache.size()); }
    // The participant stored under AName ("last name, first name", ignoring case); false and an empty
    // record when there is none.
    bool TryFindItem(const QString &AName, TmvMedNetParticipant &AItem) const;
    // Adds one value pair per participant to the provider's in-memory properties: name "last name, first
    // name", value the alias, description "street, postal code city". A provider without in-memory
    // properties is a programming error (EAssertionFailed).
    void AddToSearchProvider(TmvSearchIndexProvider *AProvider) const;

private:
    friend TmvMedNetParticipants *GetMedNetParticipants(TmvMedNetParticipantsSource ASource,
                                                        const QString &AFileName, bool AReload);
    struct KeyLess {
        bool operator()(const QString &a, const QString &b) const
        {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        }
    };
    static QString keyOf(const TmvMedNetParticipant &AItem);
    // Adds under the participant's key; a present key raises EListError.
    void add(const TmvMedNetParticipant &AItem);

    std::map<QString, TmvMedNetParticipant, KeyLess> FCache;
};

// The shared instance: created on first use (a new instance is always loaded); when AReload is set or the
// instance is new it is loaded from ASource (XML: InitXML with AFileName; LDAP: InitLDAP; cache:
// LoadCacheFromFile with AFileName). The load fills a new directory, which replaces the shared one's
// participants only when it succeeded: errors of the load reach the caller and the shared instance keeps
// what it held (the same object throughout, so pointers to it stay valid).
TmvMedNetParticipants *GetMedNetParticipants(TmvMedNetParticipantsSource ASource, const QString &AFileName,
                                             bool AReload);
// Ends the directory read of a waiting InitLDAP at once (on the user-interface thread, e.g. from a cancel
// button of the load window): InitLDAP raises EAbort, and a reload keeps what the directory held. Nothing
// when no read runs.
void CancelMedNetParticipantsLoad();
// The window that may take the user's input while InitLDAP waits, for its cancel button; it does only
// while it is shown application-modal, so that no other window takes any. Null: none.
void SetMedNetParticipantsLoadWindow(QWidget *AWindow);

// "X" XML, "L" LDAP, "C" cache, ignoring case; anything else (also "") LDAP.
TmvMedNetParticipantsSource ParticipantsSourceFromLetter(const QString &AText);

// Module end: frees the shared instance.
void finishMedNetParticipants();

} // namespace mv
