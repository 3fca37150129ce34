/*
 * Fills TmvMedNetParticipants from an XML file, a JSON cache and an LDAP directory and checks that
 * records are found by "LastName, FirstName" without regard to letter case. The sources follow
 * different rules: a repeated name is an error in a file, while in the directory the later entry
 * wins; a cache that is no array leaves the old entries, while a failed directory load empties
 * them. The LDAP tests talk to local servers through SetMedNetLDAPHost. That host, the registry
 * values and the shared instance of GetMedNetParticipants outlive a test, so they must be put back
 * by the test that changes them.
 */
#include "app/mvuMedNetParticipants.h"

#include "app/mvuMedNetParticipantsXML.h"
#include "base/mvuLDAP.h"
#include "base/testing/SilentServer.h"
#include "base/testing/SlapdServer.h"
#include "forms/mvuSearchSystem.h"
#include "forms/mvuSearchSystemCustomProvider.h"
#include "platform/Registry.h"
#include "platform/rtl/Ansi.h"
#include "platform/testing/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace mv;
using mv::testing::raisedMessage;
using mv::testing::readFileBytes;
using mv::testing::writeFileBytes;

namespace {

// The text must be exactly the one letter: "XML" and " X" are neither shortened nor trimmed and
// fall to LDAP, as does the empty text.
TEST(ParticipantsSourceFromLetter, LettersIgnoreCaseAndEverythingElseIsLdap)
{
    const struct {
        const char *text;
        TmvMedNetParticipantsSource expected;
    } cases[] = {
        {"X", mnsXML},       {"x", mnsXML},  {"L", mnsLDAP}, {"l", mnsLDAP},   {"C", mnsFileCache},
        {"c", mnsFileCache}, {"Z", mnsLDAP}, {"", mnsLDAP},  {"XML", mnsLDAP}, {" X", mnsLDAP},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParticipantsSourceFromLetter(QString::fromLatin1(c.text)), c.expected)
            << '"' << c.text << '"';
}

class ParticipantsTest : public ::testing::Test {
protected:
    // The shared instance lives beyond a test. Dropping it on both sides makes the first
    // GetMedNetParticipants call of a test create and load a new one.
    void SetUp() override { finishMedNetParticipants(); }
    void TearDown() override { finishMedNetParticipants(); }

    QString file(const QString &name) const { return m_dir.filePath(name); }
    // The path is the same on each call, so a second call overwrites the first file; load the
    // first before writing the next.
    QString writeXml(const QString &participants)
    {
        const QString path = file(QStringLiteral("participants.xml"));
        writeFileBytes(path, (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Participants>") +
                              participants + QStringLiteral("</Participants>"))
                                 .toUtf8());
        return path;
    }
    // The values go into the XML unescaped, so they must hold no < or &; double quotes are fine in
    // element text. Head is filled to show that it does not end up in Street.
    static QString participantXml(const char *last, const char *first, const char *alias, const char *zip,
                                  const char *city)
    {
        return QStringLiteral(
                   "<Participant><Alias>%1</Alias><LastName>%2</LastName><FirstName>%3</FirstName>"
                   "<ZipCode>%4</ZipCode><City>%5</City><Head>Street is not read</Head></Participant>")
            .arg(QString::fromUtf8(alias), QString::fromUtf8(last), QString::fromUtf8(first),
                 QString::fromUtf8(zip), QString::fromUtf8(city));
    }
    // On a miss the check fails but the test goes on with an empty record, so the comparisons that
    // follow fail too instead of ending the run.
    static TmvMedNetParticipant find(const TmvMedNetParticipants &directory, const QString &key)
    {
        TmvMedNetParticipant item;
        EXPECT_TRUE(directory.TryFindItem(key, item)) << key.toStdString();
        return item;
    }

    QTemporaryDir m_dir;
};

TEST_F(ParticipantsTest, XmlFileFillsTheDirectory)
{
    TmvMedNetParticipants directory;
    directory.InitXML(writeXml(participantXml("Mueller", "Hans", "ME100001", "1010", "Wien") +
                               participantXml("Berger", "Eva", "ME100002", "8010", "Graz")));
    EXPECT_EQ(directory.Count(), 2);
    const TmvMedNetParticipant hans = find(directory, QStringLiteral("mueller, hans"));
    EXPECT_EQ(hans.LastName, QStringLiteral("Mueller"));
    EXPECT_EQ(hans.FirstName, QStringLiteral("Hans"));
    EXPECT_EQ(hans.Alias, QStringLiteral("ME100001"));
    // The XML here has no mailbox of its own: the field repeats Alias.
    EXPECT_EQ(hans.Mailbox, QStringLiteral("ME100001"));
    EXPECT_EQ(hans.ZipCode, QStringLiteral("1010"));
    EXPECT_EQ(hans.City, QStringLiteral("Wien"));
    EXPECT_EQ(hans.Street, QString());
    EXPECT_EQ(find(directory, QStringLiteral("BERGER, EVA")).City, QStringLiteral("Graz"));

    // A second load replaces the first.
    directory.InitXML(writeXml(participantXml("Neu", "Nina", "ME3", "1", "X")));
    EXPECT_EQ(directory.Count(), 1);
    TmvMedNetParticipant gone;
    // Filled beforehand, so that the checks show TryFindItem clearing the record and not merely
    // leaving it as it was.
    gone.City = QStringLiteral("stale");
    EXPECT_FALSE(directory.TryFindItem(QStringLiteral("Mueller, Hans"), gone));
    EXPECT_EQ(gone.City, QString()) << "a miss empties the record";
    EXPECT_EQ(gone.LastName, QString());
}

TEST_F(ParticipantsTest, DuplicateNamesInAFileAreAnError)
{
    TmvMedNetParticipants directory;
    // The names differ in letter case only, which makes them the same key; their different aliases
    // do not keep them apart.
    const QString xml = writeXml(participantXml("Mueller", "Hans", "ME1", "1010", "Wien") +
                                 participantXml("MUELLER", "hans", "ME2", "1020", "Wien"));
    EXPECT_EQ(raisedMessage<EListError>([&] { directory.InitXML(xml); }),
              QStringLiteral("Duplicates not allowed"));

    writeFileBytes(file(QStringLiteral("dup.json")),
                   QByteArray(R"([{"ln":"A","fn":"B","al":"ME1"},{"ln":"a","fn":"b","al":"ME2"}])"));
    EXPECT_EQ(
        raisedMessage<EListError>([&] { directory.LoadCacheFromFile(file(QStringLiteral("dup.json"))); }),
        QStringLiteral("Duplicates not allowed"));
}

TEST_F(ParticipantsTest, CacheFileRoundTrip)
{
    TmvMedNetParticipants directory;
    // Đ has no place in the ANSI code page, and the quotes need escaping in JSON. The comparison
    // of exact bytes below covers both, so a change of encoding, member order or line end shows
    // up.
    directory.InitXML(writeXml(participantXml("Müller", "Hans", "ME100001", "1010", "Wien") +
                               participantXml("Đurić", "Ana \"Anni\"", "ME100002", "8010", "Graz")));
    const QString cache = file(QStringLiteral("tvsvmedic.json"));
    directory.SaveCacheToFile(cache);
    EXPECT_EQ(readFileBytes(cache),
              QStringLiteral(
                  R"([{"ln":"Müller","fn":"Hans","al":"ME100001","st":"","zp":"1010","ci":"Wien"},)"
                  R"({"ln":"Đurić","fn":"Ana \"Anni\"","al":"ME100002","st":"","zp":"8010","ci":"Graz"}])"
                  "\r\n")
                  .toUtf8())
        << "one line, members in order, names that ANSI cannot hold kept";
    // As bits ownerOnly is 0x6000, and the mask 0x7077 drops the 0x0700 that Qt adds for the
    // current user. With reading by group and others the file stands at 0x6044, and saving over it
    // must bring it back to 0x6000.
    const QFileDevice::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    EXPECT_EQ(QFile::permissions(cache) & 0x7077, ownerOnly) << "a new cache";
    QFile::setPermissions(cache, ownerOnly | QFile::ReadGroup | QFile::ReadOther);
    directory.SaveCacheToFile(cache);
    EXPECT_EQ(QFile::permissions(cache) & 0x7077, ownerOnly) << "one an earlier run left readable";

    TmvMedNetParticipants reloaded;
    reloaded.LoadCacheFromFile(cache);
    EXPECT_EQ(reloaded.Count(), 2);
    // The key is given as "đurić" in lower case, so the folding of letters has to reach beyond
    // ASCII.
    const TmvMedNetParticipant ana = find(reloaded, QStringLiteral("đurić, ana \"anni\""));
    EXPECT_EQ(ana.LastName, QStringLiteral("Đurić"));
    EXPECT_EQ(ana.Alias, QStringLiteral("ME100002"));
    EXPECT_EQ(ana.Mailbox, QStringLiteral("ME100002"));
    EXPECT_EQ(ana.ZipCode, QStringLiteral("8010"));

    // A cache written in the ANSI code page by an earlier version is read as such.
    writeFileBytes(
        file(QStringLiteral("ansi.json")),
        toAnsi(QStringLiteral(
            R"([{"ln":"Größ","fn":"Jörg","al":"ME9","st":"Hauptstraße 1","zp":"3100","ci":"St. Pölten"}])")));
    // The bytes of ö and ß in that code page do not form valid UTF-8, which sets such a file apart
    // from one written by SaveCacheToFile.
    reloaded.LoadCacheFromFile(file(QStringLiteral("ansi.json")));
    EXPECT_EQ(reloaded.Count(), 1);
    const TmvMedNetParticipant joerg = find(reloaded, QStringLiteral("Größ, Jörg"));
    EXPECT_EQ(joerg.Street, QStringLiteral("Hauptstraße 1"));
    EXPECT_EQ(joerg.City, QStringLiteral("St. Pölten"));
}

TEST_F(ParticipantsTest, CacheThatIsNoArrayLeavesTheDirectoryAlone)
{
    TmvMedNetParticipants directory;
    directory.InitXML(writeXml(participantXml("Mueller", "Hans", "ME1", "1010", "Wien")));
    // None of the four is a complete JSON array. In the truncated one the first object is whole,
    // and even so it must not be taken over: the content is accepted or refused as a unit.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"an object", QByteArray(R"({"ln":"Other","fn":"One"})")},
        {"a truncated array", QByteArray(R"([{"ln":"Other","fn":"One"},{"ln":)")},
        {"no JSON at all", QByteArray("not json\r\n")},
        {"an empty file", QByteArray()},
    };
    for (const auto &c : cases) {
        writeFileBytes(file(QStringLiteral("odd.json")), c.bytes);
        directory.LoadCacheFromFile(file(QStringLiteral("odd.json")));
        EXPECT_EQ(directory.Count(), 1) << c.what;
        EXPECT_EQ(find(directory, QStringLiteral("Mueller, Hans")).Alias, QStringLiteral("ME1")) << c.what;
    }

    // An empty array is an array: it empties the directory. Elements that are no objects are skipped.
    writeFileBytes(file(QStringLiteral("odd.json")),
                   QByteArray(R"([1, "x", {"ln":"Solo","fn":"","zp":1234}])"));
    // Of the three elements the 1 and the "x" are passed over. The number 1234 is read as text,
    // and the empty first name leaves the key "Solo, " with its comma and blank.
    directory.LoadCacheFromFile(file(QStringLiteral("odd.json")));
    EXPECT_EQ(directory.Count(), 1);
    EXPECT_EQ(find(directory, QStringLiteral("Solo, ")).ZipCode, QStringLiteral("1234"));
    writeFileBytes(file(QStringLiteral("odd.json")), QByteArray("[]"));
    directory.LoadCacheFromFile(file(QStringLiteral("odd.json")));
    EXPECT_EQ(directory.Count(), 0);

    // A missing file raises, unlike a file whose content is no array.
    EXPECT_TRUE(raisedMessage<EFOpenError>([&] {
                    directory.LoadCacheFromFile(file(QStringLiteral("none.json")));
                }).has_value());
}

TEST_F(ParticipantsTest, SharedInstanceLoadsWhenNewOrAsked)
{
    const QString cache = file(QStringLiteral("tvsvmedic.json"));
    writeFileBytes(cache, QByteArray(R"([{"ln":"One","fn":"A","al":"ME1","st":"","zp":"","ci":""}])"));
    TmvMedNetParticipants *shared = GetMedNetParticipants(mnsFileCache, cache, false);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->Count(), 1) << "a new instance is always loaded";

    writeFileBytes(cache, QByteArray(R"([{"ln":"Two","fn":"B"},{"ln":"Three","fn":"C"}])"));
    EXPECT_EQ(GetMedNetParticipants(mnsFileCache, cache, false), shared);
    EXPECT_EQ(shared->Count(), 1) << "no reload without being asked";
    EXPECT_EQ(GetMedNetParticipants(mnsFileCache, cache, true), shared);
    EXPECT_EQ(shared->Count(), 2);

    // The source may change from call to call: the same instance now holds the one XML entry in
    // place of the two from the cache, and the pointer handed out earlier still serves.
    EXPECT_EQ(GetMedNetParticipants(mnsXML, writeXml(participantXml("X", "Y", "ME7", "1", "Z")), true),
              shared);
    EXPECT_EQ(shared->Count(), 1);
    EXPECT_EQ(find(*shared, QStringLiteral("x, y")).Alias, QStringLiteral("ME7"));

    finishMedNetParticipants();
    EXPECT_THROW(GetMedNetParticipants(mnsFileCache, file(QStringLiteral("none.json")), false), EFOpenError);
    // The cache has two entries, yet the count is 0: the failed call above left an empty instance
    // behind, which is no longer new, and no reload is asked for. After a failure a caller has to
    // pass true to load again.
    EXPECT_EQ(GetMedNetParticipants(mnsFileCache, cache, false)->Count(), 0)
        << "the instance stays after a failure";
}

// ---- The LDAP directory --------------------------------------------------------------------------------

const char *const DirectorySchema = R"(attributetype ( 1.3.6.1.4.1.99999.1.1 NAME 'hvUid'
  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
objectclass ( 1.3.6.1.4.1.99999.2.1 NAME 'hvParticipant' SUP top AUXILIARY MAY hvUid )
)";

QString participantLdif(const QString &cn, const QString &sn, const QString &givenName, const QString &uid,
                        const QString &street, const QString &zip, const QString &city)
{
    // A double colon marks a base64 value in LDIF, which text beyond ASCII needs.
    auto line = [](const char *name, const QString &value) {
        return QString::fromLatin1(name) + QStringLiteral(":: ") +
               QString::fromLatin1(value.toUtf8().toBase64()) + QLatin1Char('\n');
    };
    // cn goes into the dn as plain text, so it has to be ASCII without a comma; the fixture uses
    // p1 to p5. The line feed added at the very end makes the blank line that separates entries.
    return QStringLiteral("dn: cn=%1,OU=eSignature Basic med,ou=esignature basic,o=telekom austria ca,c=at\n"
                          "objectClass: inetOrgPerson\nobjectClass: hvParticipant\n")
               .arg(cn) +
           line("cn", cn) + line("sn", sn) + line("givenName", givenName) + line("hvUid", uid) +
           line("street", street) + line("postalCode", zip) + line("l", city) + QLatin1Char('\n');
}

// Text as the directory holds it: UTF-8 taken for ANSI and encoded once more.
QString doublyEncoded(const QString &text)
{
    // For example "ü" is C3 BC in UTF-8. Read as ANSI these are the two characters "Ã¼", which the
    // LDIF then encodes as UTF-8 again.
    return fromAnsi(text.toUtf8());
}

class ParticipantsDirectoryTest : public ParticipantsTest {
protected:
    void SetUp() override
    {
        ParticipantsTest::SetUp();
        // Parents come before their children, since an entry cannot be added below one that does
        // not exist yet.
        QString ldif =
            QStringLiteral("dn: c=at\nobjectClass: country\nc: at\n\n"
                           "dn: o=telekom austria ca,c=at\nobjectClass: organization\n"
                           "o: telekom austria ca\n\n"
                           "dn: ou=esignature basic,o=telekom austria ca,c=at\n"
                           "objectClass: organizationalUnit\nou: esignature basic\n\n"
                           "dn: OU=eSignature Basic med,ou=esignature basic,o=telekom austria ca,c=at\n"
                           "objectClass: organizationalUnit\nou: eSignature Basic med\n\n");
        // p1 is doubly encoded in name and street. p2 and p4 share a name apart from letter case,
        // and p3 has an hvUid outside ME*. p5 is encoded correctly and has a letter outside the
        // ANSI code page.
        ldif += participantLdif(QStringLiteral("p1"), doublyEncoded(QStringLiteral("Müller")),
                                QStringLiteral("Hans"), QStringLiteral("ME100001"),
                                doublyEncoded(QStringLiteral("Hauptstraße 5")), QStringLiteral("1010"),
                                QStringLiteral("Wien"));
        ldif += participantLdif(QStringLiteral("p2"), QStringLiteral("Berger"), QStringLiteral("Eva"),
                                QStringLiteral("ME100002"), QStringLiteral("Ring 1"), QStringLiteral("8010"),
                                QStringLiteral("Graz"));
        ldif += participantLdif(QStringLiteral("p3"), QStringLiteral("Kein"), QStringLiteral("Postfach"),
                                QStringLiteral("XY100003"), QStringLiteral("Weg 3"), QStringLiteral("5020"),
                                QStringLiteral("Salzburg"));
        ldif += participantLdif(QStringLiteral("p4"), QStringLiteral("berger"), QStringLiteral("EVA"),
                                QStringLiteral("me100004"), QStringLiteral("Neuer Ring 4"),
                                QStringLiteral("8020"), QStringLiteral("Graz"));
        ldif += participantLdif(QStringLiteral("p5"), QStringLiteral("Łukasiewicz"), QStringLiteral("Jörg"),
                                QStringLiteral("ME100005"), QStringLiteral("Gasse 5"), QStringLiteral("3100"),
                                QStringLiteral("St. Pölten"));
        // Skipping ends SetUp here and the test body does not run. TearDown still does, so it must
        // cope with a host that was not set.
        if (!m_server.start(QStringLiteral("c=at"), ldif, QString::fromLatin1(DirectorySchema)))
            GTEST_SKIP() << "no LDAP server here: " << m_server.errorText().toStdString();
        SetMedNetLDAPHost(QStringLiteral("127.0.0.1"), m_server.port());
    }
    void TearDown() override
    {
        SetMedNetLDAPHost(QString());
        ParticipantsTest::TearDown();
    }

    mv::testing::SlapdServer m_server;
};

TEST_F(ParticipantsDirectoryTest, LoadsMailboxParticipants)
{
    TmvMedNetParticipants directory;
    directory.InitLDAP();
    // Of the five entries p3 drops out by its hvUid. The me100004 of p4 does match ME*, as hvUid
    // is compared without regard to case. p2 and p4 then fall together under one key, which leaves
    // 3.
    EXPECT_EQ(directory.Count(), 3) << "only hvUid=ME*; two entries of the same name leave one";

    const TmvMedNetParticipant hans = find(directory, QStringLiteral("Müller, Hans"));
    EXPECT_EQ(hans.LastName, QStringLiteral("Müller")) << "the double encoding is undone";
    EXPECT_EQ(hans.Street, QStringLiteral("Hauptstraße 5"));
    EXPECT_EQ(hans.Alias, QStringLiteral("ME100001"));
    EXPECT_EQ(hans.Mailbox, QStringLiteral("ME100001"));
    EXPECT_EQ(hans.ZipCode, QStringLiteral("1010"));
    EXPECT_EQ(hans.City, QStringLiteral("Wien"));

    const TmvMedNetParticipant eva = find(directory, QStringLiteral("Berger, Eva"));
    EXPECT_EQ(eva.Alias, QStringLiteral("me100004")) << "the later entry of the same name wins";
    EXPECT_EQ(eva.Street, QStringLiteral("Neuer Ring 4"));

    const TmvMedNetParticipant jorg = find(directory, QStringLiteral("Łukasiewicz, Jörg"));
    // The decoding may be undone only where it was doubled: "Jörg" and "Pölten" were encoded once,
    // and treating them like the name of p1 would damage them.
    EXPECT_EQ(jorg.City, QStringLiteral("St. Pölten")) << "text the directory holds correctly stays";

    TmvMedNetParticipant none;
    EXPECT_FALSE(directory.TryFindItem(QStringLiteral("Kein, Postfach"), none));

    // Through the shared instance, and on to the cache.
    TmvMedNetParticipants *shared =
        GetMedNetParticipants(ParticipantsSourceFromLetter(QStringLiteral("L")), QString(), true);
    EXPECT_EQ(shared->Count(), 3);
    // Records from LDAP carry a street, which those loaded from XML here do not, so this trip
    // through the file covers the st member as well.
    shared->SaveCacheToFile(file(QStringLiteral("tvsvmedic.json")));
    TmvMedNetParticipants cached;
    cached.LoadCacheFromFile(file(QStringLiteral("tvsvmedic.json")));
    EXPECT_EQ(find(cached, QStringLiteral("müller, hans")).Street, QStringLiteral("Hauptstraße 5"));
}

TEST_F(ParticipantsDirectoryTest, UnreachableDirectoryRaisesTheClientError)
{
    TmvMedNetParticipants directory;
    // Entries are loaded first, so that the count of 0 at the end shows the failed load clearing
    // them. A caller cannot fall back on the earlier entries after such an error.
    directory.InitXML(writeXml(participantXml("Mueller", "Hans", "ME1", "1010", "Wien")));
    m_server.stop();
    EXPECT_EQ(raisedMessage<ELDAP>([&] { directory.InitLDAP(); }),
              QStringLiteral("Error Opening Connection to Server"));
    EXPECT_EQ(directory.Count(), 0);
}

TEST_F(ParticipantsDirectoryTest, ServerThatOffersNoTlsIsRefusedWhenTlsIsRequired)
{
    Registry registry(Registry::CurrentUser);
    const QString key = QStringLiteral("\\Software\\Quarlen\\Feedback");
    registry.writeString(key, QStringLiteral("MedNetLDAPRequireTLS"), QStringLiteral("1"));
    TmvMedNetParticipants directory;
    EXPECT_EQ(raisedMessage<ELDAP>([&] { directory.InitLDAP(); }),
              QStringLiteral("Confidentiality required"));
    EXPECT_EQ(directory.Count(), 0);
    // A failed EXPECT does not leave the test, so the setting is removed even then; left behind,
    // it would make later LDAP loads fail. The same object must load normally once the requirement
    // is gone.
    registry.deleteValue(key, QStringLiteral("MedNetLDAPRequireTLS"));
    directory.InitLDAP();
    EXPECT_EQ(directory.Count(), 3);
}

// A directory that takes the connection and never answers gives up after the time limit; meanwhile the
// user-interface thread goes on (timers fire, windows are painted).
TEST_F(ParticipantsTest, SilentDirectoryTimesOutWhileTheWindowsStayAlive)
{
    mv::testing::SilentServer silent;
    // Stops before any setting is changed, so a server that did not start leaves nothing to
    // restore.
    ASSERT_GT(silent.port(), 0);
    Registry registry(Registry::CurrentUser);
    const QString key = QStringLiteral("\\Software\\Quarlen\\Feedback");
    // Set to 1 in place of the default 10, which keeps the wait well inside the bound of 8000 ms
    // below.
    registry.writeString(key, QStringLiteral("MedNetLDAPTimeout"), QStringLiteral("1"));
    SetMedNetLDAPHost(QStringLiteral("127.0.0.1"), silent.port());
    int ticks = 0;
    QTimer ticker;
    // The timer belongs to this thread and fires only while its event loop runs, so the ticks show
    // whether InitLDAP blocks it. Ten ticks of 20 ms need about 200 ms.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);

    TmvMedNetParticipants directory;
    directory.InitXML(writeXml(participantXml("Mueller", "Hans", "ME1", "1010", "Wien")));
    QElapsedTimer clock;
    clock.start();
    const auto message = raisedMessage<ELDAP>([&] { directory.InitLDAP(); });
    const qint64 elapsed = clock.elapsed();
    // raisedMessage has caught the expected error by now, so host and time limit are put back
    // before the checks, whatever these find.
    SetMedNetLDAPHost(QString());
    registry.deleteValue(key, QStringLiteral("MedNetLDAPTimeout"));

    EXPECT_EQ(message, QStringLiteral("Timed out"));
    EXPECT_LT(elapsed, 8000);
    EXPECT_GE(ticks, 10) << "the event loop ran while the directory was read";
    EXPECT_EQ(directory.Count(), 0);
}

TEST(ParticipantsDirectorySettings, TimeLimitsAndTls)
{
    Registry registry(Registry::CurrentUser);
    const QString key = QStringLiteral("\\Software\\Quarlen\\Feedback");
    const QStringList names = {
        QStringLiteral("MedNetLDAPHost"),       QStringLiteral("MedNetLDAPPort"),
        QStringLiteral("MedNetLDAPTimeout"),    QStringLiteral("MedNetLDAPSearchTimeLimit"),
        QStringLiteral("MedNetLDAPRequireTLS"), QStringLiteral("MedNetLDAPCACertFile")};
    // Values left by another test would hide the defaults, so all six are removed first.
    for (const QString &name : names)
        registry.deleteValue(key, name);
    EXPECT_EQ(MedNetLDAPTimeout(), 10);
    EXPECT_EQ(MedNetLDAPSearchTimeLimit(), 60);
    EXPECT_FALSE(MedNetLDAPRequireTLS());
    EXPECT_EQ(MedNetLDAPCACertFile(), QString());

    // A row changes one setting and states the result of all three getters, so a value read under
    // the wrong name would show. Zero, a negative number and a word fall back to the default: "-5"
    // as search limit gives 60.
    const struct {
        const char *name;
        const char *value;
        int timeout;
        int search;
        bool tls;
    } cases[] = {
        {"MedNetLDAPTimeout", "3", 3, 60, false},
        {"MedNetLDAPTimeout", "0", 10, 60, false},
        {"MedNetLDAPTimeout", "zehn", 10, 60, false},
        {"MedNetLDAPSearchTimeLimit", "120", 10, 120, false},
        {"MedNetLDAPSearchTimeLimit", "-5", 10, 60, false},
        {"MedNetLDAPRequireTLS", "1", 10, 60, true},
        {"MedNetLDAPRequireTLS", "True", 10, 60, true},
        {"MedNetLDAPRequireTLS", "0", 10, 60, false},
    };
    for (const auto &c : cases) {
        registry.writeString(key, QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        EXPECT_EQ(MedNetLDAPTimeout(), c.timeout) << c.name << "=" << c.value;
        EXPECT_EQ(MedNetLDAPSearchTimeLimit(), c.search) << c.name << "=" << c.value;
        EXPECT_EQ(MedNetLDAPRequireTLS(), c.tls) << c.name << "=" << c.value;
        registry.deleteValue(key, QString::fromLatin1(c.name));
    }

    // ldaps:// has its own default port.
    registry.writeString(key, QStringLiteral("MedNetLDAPHost"),
                         QStringLiteral("ldaps://verzeichnis.example"));
    EXPECT_EQ(MedNetLDAPPort(), 636);
    // A port that is set explicitly goes before the 636 that follows from ldaps.
    registry.writeString(key, QStringLiteral("MedNetLDAPPort"), QStringLiteral("1636"));
    EXPECT_EQ(MedNetLDAPPort(), 1636);
    registry.writeString(key, QStringLiteral("MedNetLDAPCACertFile"), QStringLiteral("/etc/praxis/ca.pem"));
    EXPECT_EQ(MedNetLDAPCACertFile(), QStringLiteral("/etc/praxis/ca.pem"));
    for (const QString &name : names)
        registry.deleteValue(key, name);
}

// ---- The search provider -------------------------------------------------------------------------------

// The directory host is a setting of the registry stand-in; a host set for the run wins until cleared.
TEST(ParticipantsDirectoryHost, ComesFromTheSettingUnlessSetForTheRun)
{
    Registry registry(Registry::CurrentUser);
    const QString key = QStringLiteral("\\Software\\Quarlen\\Feedback");
    registry.deleteValue(key, QStringLiteral("MedNetLDAPHost"));
    registry.deleteValue(key, QStringLiteral("MedNetLDAPPort"));
    EXPECT_EQ(MedNetLDAPHost(), QStringLiteral("ldap.a-trust.at"));
    EXPECT_EQ(MedNetLDAPPort(), 389);

    // The blanks around the host are deliberate: the getter has to trim them.
    registry.writeString(key, QStringLiteral("MedNetLDAPHost"), QStringLiteral(" verzeichnis.example "));
    registry.writeString(key, QStringLiteral("MedNetLDAPPort"), QStringLiteral("1389"));
    EXPECT_EQ(MedNetLDAPHost(), QStringLiteral("verzeichnis.example"));
    EXPECT_EQ(MedNetLDAPPort(), 1389);

    Registry machine(Registry::LocalMachine);
    machine.writeString(key, QStringLiteral("MedNetLDAPPort"), QStringLiteral("2389"));
    EXPECT_EQ(MedNetLDAPPort(), 1389) << "the user's setting comes first";
    registry.deleteValue(key, QStringLiteral("MedNetLDAPPort"));
    EXPECT_EQ(MedNetLDAPPort(), 2389) << "the machine's setting without the user's";
    machine.deleteValue(key, QStringLiteral("MedNetLDAPPort"));

    // The highest port is 65535, so 70000 counts as no setting and the default of 389 applies.
    registry.writeString(key, QStringLiteral("MedNetLDAPPort"), QStringLiteral("70000"));
    EXPECT_EQ(MedNetLDAPPort(), 389) << "a port out of range falls back";

    // Host and port set for the run both go before the registry. Passing an empty host ends that,
    // and the host of the registry counts again.
    SetMedNetLDAPHost(QStringLiteral("127.0.0.1"), 4389);
    EXPECT_EQ(MedNetLDAPHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(MedNetLDAPPort(), 4389);
    SetMedNetLDAPHost(QString());
    EXPECT_EQ(MedNetLDAPHost(), QStringLiteral("verzeichnis.example"));

    registry.deleteValue(key, QStringLiteral("MedNetLDAPHost"));
    registry.deleteValue(key, QStringLiteral("MedNetLDAPPort"));
}

TEST_F(ParticipantsTest, SearchProviderGetsOneValuePairPerParticipant)
{
    TmvMedNetParticipants directory;
    directory.InitXML(writeXml(participantXml("Mueller", "Hans", "ME100001", "1010", "Wien") +
                               participantXml("Berger", "Eva", "ME100002", "8010", "Graz")));
    // Declared before the provider and so destroyed after it, because the provider is given a
    // pointer to it.
    TmvSearchIndexManager manager;
    TmvSearchIndexProvider provider;
    // The class has to be set before PropertiesAs can give an object of that type. The provider
    // named other below lacks this step, and AddToSearchProvider raises for it.
    provider.SetPropertiesClass(&TmvCustomDataIndexProviderProperties::staticMetaObject);
    provider.SetSearchIndexManager(&manager);
    auto *properties = provider.PropertiesAs<TmvCustomDataIndexProviderProperties>();
    ASSERT_NE(properties, nullptr);
    // AddToSearchProvider adds to what the provider has; a pair entered earlier must stay in
    // front.
    properties->AddValuePair(QStringLiteral("Kept, Entry"), QStringLiteral("ME0"), QStringLiteral("x"));
    directory.AddToSearchProvider(&provider);
    // \b separates value, key and description, and \t ends a pair. The description starts with its
    // comma even though no street is known. Berger comes before Mueller although the XML lists
    // them the other way round.
    const QString expected = QStringLiteral("Kept, Entry\bME0\bx\t"
                                            "Berger, Eva\bME100002\b, 8010 Graz\t"
                                            "Mueller, Hans\bME100001\b, 1010 Wien\t");
    EXPECT_EQ(properties->Content(), expected);

    auto *item = dynamic_cast<TmvSearchCustomDataProviderItem *>(provider.ProviderItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Content(), expected);
    // The word is given in lower case and still finds "Mueller, Hans", and that one record alone.
    manager.DoSearch(QStringLiteral("mueller"), QString());
    ASSERT_EQ(item->SearchRecordCount(), 1);
    const TmvSearchData hit = item->GetItem(0);
    EXPECT_EQ(hit.AValue, QStringLiteral("Mueller, Hans"));
    EXPECT_EQ(hit.AKey, QStringLiteral("ME100001"));
    EXPECT_EQ(hit.ADescription, QStringLiteral(", 1010 Wien"));
    // The value of a hit has the same "LastName, FirstName" form as the key of the directory, so
    // it can be handed to TryFindItem unchanged. Changing the form on one side would break the
    // step from a hit to its record.
    TmvMedNetParticipant found;
    EXPECT_TRUE(directory.TryFindItem(hit.AValue, found)) << "a hit's value finds its participant";

    TmvSearchIndexProvider other;
    EXPECT_THROW(directory.AddToSearchProvider(&other), EAssertionFailed);
    EXPECT_THROW(directory.AddToSearchProvider(nullptr), EAssertionFailed);
}

} // namespace
