/*
 * Exercises LDAP entries, entry lists and connections in three settings: purely in memory, against
 * small fake servers that stay silent, leave a search unanswered or reset the connection, and
 * against a real slapd loaded with SeedLdif, with and without TLS. Failures are checked through
 * raisedMessage, which gives the text of the ELDAP that was raised, or no value when nothing was
 * raised. The slapd tests skip themselves when the server does not start. Stored entries are read
 * back over a fresh anonymous connection, apart from the one that wrote them.
 */
#include "base/mvuLDAP.h"

#include "base/testing/BindOnlyServer.h"
#include "base/testing/SilentServer.h"
#include "base/testing/SlapdServer.h"
#include "platform/testing/ServerProcess.h"
#include "platform/testing/TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace mv;
using mv::testing::raisedMessage;

namespace {

// ---- Entries without a server -------------------------------------------------------------------------

TEST(LdapEntry, DnCannotBeAddedOrModifiedInAnyCase)
{
    // Each spelling gets a fresh entry. Add and Modify must raise before they change anything: the
    // attribute list stays empty and DN() still gives the constructor's value. If the check minded
    // letter case, an attribute called "Dn" could end up beside the real DN.
    for (const char *name : {"DN", "dn", "Dn"}) {
        ldapEntry entry(QStringLiteral("cn=a,o=test"));
        EXPECT_EQ(raisedMessage<ELDAP>([&] { entry.Add(QString::fromLatin1(name), QStringLiteral("x")); }),
                  QStringLiteral("Cannot Modify DN of Entry"))
            << name;
        EXPECT_EQ(raisedMessage<ELDAP>([&] { entry.Modify(QString::fromLatin1(name), QStringList{}); }),
                  QStringLiteral("Cannot Modify DN of Entry"))
            << name;
        EXPECT_TRUE(entry.NameList().isEmpty());
        EXPECT_EQ(entry.DN(), QStringLiteral("cn=a,o=test"));
    }
}

TEST(LdapEntry, NameInOtherCaseAddsToTheSameAttribute)
{
    ldapEntry entry(QStringLiteral("cn=a,o=test"));
    entry.Add(QStringLiteral("mail"), QStringLiteral("a@x.at"));
    // The first spelling is kept: "mail" followed by "MAIL" leaves one attribute, listed as
    // "mail", with the new values appended in the order given.
    entry.Add(QStringLiteral("MAIL"), QStringList{QStringLiteral("b@x.at"), QStringLiteral("c@x.at")});
    ASSERT_EQ(entry.NameList(), QStringList{QStringLiteral("mail")});
    const ldapAttribute *mail = entry.GetAttribute(QStringLiteral("Mail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->ValueList().toQStringList(),
              (QStringList{QStringLiteral("a@x.at"), QStringLiteral("b@x.at"), QStringLiteral("c@x.at")}));
    // Exists ignores case both in the attribute name and in the value. For an attribute the entry
    // does not have it is false and raises nothing.
    EXPECT_TRUE(entry.Exists(QStringLiteral("MAIL"), QStringLiteral("B@X.AT")));
    EXPECT_FALSE(entry.Exists(QStringLiteral("mail"), QStringLiteral("d@x.at")));
    EXPECT_FALSE(entry.Exists(QStringLiteral("cn"), QStringLiteral("a@x.at")));
}

TEST(LdapEntry, ValuesAndDeletion)
{
    ldapEntry entry(QStringLiteral("cn=a,o=test"));
    entry.Add(QStringLiteral("ou"), QStringList{QStringLiteral("one"), QStringLiteral("two")});
    entry.Add(QStringLiteral("cn"), QStringLiteral("a"));

    // Value indexes count from 0, so with two values 1 is the last. One past the end, a negative
    // index and an unknown name give an empty QString, which a caller cannot tell from a stored
    // empty value; GetAttribute tells a missing attribute apart by its null.
    EXPECT_EQ(entry.GetAttributeValue(QStringLiteral("ou"), 1), QStringLiteral("two"));
    EXPECT_EQ(entry.GetAttributeValue(QStringLiteral("ou"), 2), QString());
    EXPECT_EQ(entry.GetAttributeValue(QStringLiteral("ou"), -1), QString());
    EXPECT_EQ(entry.GetAttributeValue(QStringLiteral("missing"), 0), QString());
    EXPECT_EQ(entry.GetAttribute(QStringLiteral("missing")), nullptr);

    // Values are matched without regard to case here as well: "ONE" removes "one" and leaves the
    // other value in place.
    entry.Delete(QStringLiteral("ou"), QStringLiteral("ONE"));
    EXPECT_EQ(entry.GetAttribute(QStringLiteral("ou"))->ValueList().toQStringList(),
              QStringList{QStringLiteral("two")});
    entry.Delete(QStringLiteral("ou"), QStringLiteral("two"));
    EXPECT_EQ(entry.GetAttribute(QStringLiteral("ou")), nullptr)
        << "the last value takes the attribute along";
    // Deleting what is not there, a single value or a whole attribute, changes nothing and raises
    // nothing.
    entry.Delete(QStringLiteral("missing"), QStringLiteral("x"));
    entry.Delete(QStringLiteral("missing"));

    // Modify replaces all values and the stored spelling too: "cn" with the value a becomes "CN"
    // with b and c. This differs from Add, which keeps the spelling it finds.
    entry.Modify(QStringLiteral("CN"), QStringList{QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(entry.NameList(), QStringList{QStringLiteral("CN")});
    EXPECT_EQ(entry.GetAttribute(QStringLiteral("cn"))->ValueList().toQStringList(),
              (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    entry.Delete(QStringLiteral("cn"));
    EXPECT_TRUE(entry.NameList().isEmpty());
}

// One row for NiceName. The values are a list of pairs and not a map, because an attribute name
// may repeat and the rows with several ou values depend on the order in which they are added.
struct NiceNameCase {
    const char *what;
    const char *dn;
    std::vector<std::pair<const char *, const char *>> values;
    const char *expected;
};

// NiceName tries its sources in turn. A group of unique names gives its cn in brackets, even if it
// has an sn; otherwise sn, title and given name are joined, even if there is a cn. Failing these,
// cn or a matching ou is used, and at the end the first part of the DN, trimmed.
TEST(LdapEntry, NiceNamePicksTheBestDescription)
{
    // A missing title leaves its blank: "Mueller," then a blank, nothing, a blank and "Hans" make
    // two blanks in a row. In "ou=Sales East" both East and sales are found, case ignored, and the
    // later value wins with its own spelling. For ",o=test" the part before the comma would be
    // empty, so the whole DN is given.
    const std::vector<NiceNameCase> cases = {
        {"group of unique names",
         "cn=Team,o=test",
         {{"objectClass", "top"}, {"objectClass", "groupOfUniqueNames"}, {"cn", "Team"}, {"sn", "ignored"}},
         "[Team]"},
        {"surname and given name, no title keeps its blank",
         "cn=x,o=test",
         {{"sn", "Mueller"}, {"givenName", "Hans"}, {"cn", "ignored"}},
         "Mueller,  Hans"},
        {"surname, title and given name",
         "cn=x,o=test",
         {{"sn", "Mueller"}, {"personalTitle", "Dr."}, {"givenName", "Hans"}},
         "Mueller, Dr. Hans"},
        {"surname alone is trimmed", "cn=x,o=test", {{"sn", "Mueller"}}, "Mueller,"},
        {"common name", "cn=x,o=test", {{"cn", "Praxis Wien"}}, "Praxis Wien"},
        {"last ou found in the first part of the DN",
         "ou=Sales East,o=test",
         {{"ou", "East"}, {"ou", "Nowhere"}, {"ou", "sales"}},
         "sales"},
        {"no ou found: the first part of the DN",
         "ou=Sales East , o=test",
         {{"ou", "West"}},
         "ou=Sales East"},
        {"nothing: the first part of the DN", " uid=abc ,o=test", {}, "uid=abc"},
        {"DN without a comma", "o=test", {}, "o=test"},
        {"DN starting with a comma", ",o=test", {}, ",o=test"},
    };
    for (const NiceNameCase &c : cases) {
        ldapEntry entry(QString::fromUtf8(c.dn));
        for (const auto &[name, value] : c.values)
            entry.Add(QString::fromUtf8(name), QString::fromUtf8(value));
        EXPECT_EQ(entry.NiceName(), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(LdapEntry, LdifTextHasOneLinePerValue)
{
    ldapEntry entry(QStringLiteral("cn=a,o=test"));
    entry.Add(QStringLiteral("mail"), QStringList{QStringLiteral("a@x.at"), QStringLiteral("b@x.at")});
    // No blank follows the colon, and each line, the last included, ends in CR LF. SetAsLDIF keeps
    // a blank after the colon as part of the value, so writing one here would change values on the
    // way back.
    EXPECT_EQ(entry.AsLDIF(), QStringLiteral("dn:cn=a,o=test\r\nmail:a@x.at\r\nmail:b@x.at\r\n"));
}

TEST(LdapEntry, LdifTextIsReadBack)
{
    // The entry starts with an attribute and a child of its own so that the checks below can show
    // both gone: SetAsLDIF replaces the content and does not merge into it.
    ldapEntry entry(QStringLiteral("cn=old,o=test"));
    entry.Add(QStringLiteral("old"), QStringLiteral("gone"));
    entry.Children().NewEntry(QStringLiteral("cn=child,cn=old,o=test"));
    entry.SetAsLDIF(
        QStringLiteral("DN:cn=new,o=test\r\nlabeledURI:http://x.at/a b\r\ndescription: keeps blanks "
                       "\r\n\r\nno colon here\nmail:a@x.at\nMAIL:b@x.at\r\n"));
    EXPECT_EQ(entry.DN(), QStringLiteral("cn=new,o=test"));
    EXPECT_EQ(entry.NameList(), (QStringList{QStringLiteral("labeledURI"), QStringLiteral("description"),
                                             QStringLiteral("mail")}));
    EXPECT_EQ(entry.GetAttributeValue(QStringLiteral("labeledURI"), 0), QStringLiteral("http://x.at/a b"));
    EXPECT_EQ(entry.GetAttributeValue(QStringLiteral("description"), 0), QStringLiteral(" keeps blanks "));
    EXPECT_EQ(entry.GetAttribute(QStringLiteral("mail"))->ValueList().count(), 2);
    EXPECT_EQ(entry.Children().count(), 0);

    // Text read and written again must come out identical. Comparing the text also covers the
    // order of the attributes and the spelling of their names.
    ldapEntry copy;
    copy.SetAsLDIF(entry.AsLDIF());
    EXPECT_EQ(copy.AsLDIF(), entry.AsLDIF());

    // A value read from LDIF text is cut at 32000 characters: 40000 go in, 32000 come out, and no
    // error is raised. The round trip above therefore holds only for values up to that length.
    ldapEntry longValue;
    longValue.SetAsLDIF(QStringLiteral("dn:x\r\nnote:") + QString(40000, QLatin1Char('v')));
    EXPECT_EQ(longValue.GetAttributeValue(QStringLiteral("note"), 0).size(), 32000);
}

TEST(LdapEntry, AssignCopiesTheWholeSubtree)
{
    ldapEntry root(QStringLiteral("o=test"));
    root.Add(QStringLiteral("o"), QStringLiteral("test"));
    // NewEntry returns a pointer to the entry now held by the list. Its parent is the entry whose
    // Children() was asked, which the test checks on two levels.
    ldapEntry *child = root.Children().NewEntry(QStringLiteral("ou=a,o=test"));
    child->Add(QStringLiteral("ou"), QStringLiteral("a"));
    ldapEntry *grandChild = child->Children().NewEntry(QStringLiteral("cn=x,ou=a,o=test"));
    grandChild->Add(QStringLiteral("cn"), QStringLiteral("x"));
    EXPECT_EQ(child->Parent(), &root);
    EXPECT_EQ(grandChild->Parent(), child);

    ldapEntry parentOfCopy(QStringLiteral("o=other"));
    ldapEntry copy(QStringLiteral("ignored"), &parentOfCopy);
    copy.Add(QStringLiteral("stale"), QStringLiteral("value"));
    // Assign drops what the copy held, both "stale" and the DN "ignored", and takes DN, attributes
    // and children from root. Parent pointers are set anew on each level: one merely copied would
    // lead back into the source tree and dangle once that tree is gone.
    copy.Assign(root);
    EXPECT_EQ(copy.Parent(), &parentOfCopy) << "its own parent stays";
    EXPECT_EQ(copy.AsLDIF(), root.AsLDIF());
    ASSERT_EQ(copy.Children().count(), 1);
    ldapEntry *copiedChild = copy.Children().GetEntry(0);
    EXPECT_NE(copiedChild, child);
    EXPECT_EQ(copiedChild->Parent(), &copy);
    ASSERT_EQ(copiedChild->Children().count(), 1);
    EXPECT_EQ(copiedChild->Children().GetEntry(0)->Parent(), copiedChild);
    EXPECT_EQ(copiedChild->Children().GetEntryValue(0, QStringLiteral("CN"), 0), QStringLiteral("x"));

    // Changing the copy and then looking at the source shows that the two trees share no attribute
    // values.
    copiedChild->Modify(QStringLiteral("ou"), QStringLiteral("changed"));
    EXPECT_EQ(child->GetAttributeValue(QStringLiteral("ou"), 0), QStringLiteral("a")) << "a deep copy";

    // The copy constructor brings the children along, while the new entry itself stands alone
    // without a parent.
    const ldapEntry constructed(root);
    EXPECT_EQ(constructed.Parent(), nullptr);
    EXPECT_EQ(constructed.Children().GetDN(0), QStringLiteral("ou=a,o=test"));

    // Taking over one's own child must not read freed memory.
    root.Assign(*child);
    // child was part of the list that root has just replaced, so child and grandChild must not be
    // used from here on and the checks go through root. root has become "ou=a,o=test", and a copy
    // of the former grandchild is its single child.
    EXPECT_EQ(root.DN(), QStringLiteral("ou=a,o=test"));
    ASSERT_EQ(root.Children().count(), 1);
    EXPECT_EQ(root.Children().GetEntry(0)->Parent(), &root);
    EXPECT_EQ(root.Children().GetDN(0), QStringLiteral("cn=x,ou=a,o=test"));
}

TEST(LdapEntry, FreeChildOnlyFreesOwnChildren)
{
    ldapEntry root(QStringLiteral("o=test"));
    ldapEntry *a = root.Children().NewEntry(QStringLiteral("ou=a,o=test"));
    root.Children().NewEntry(QStringLiteral("ou=b,o=test"));
    // This entry lives on the stack and is in no list. FreeChild has to look for the pointer among
    // its own children before it frees: deleting a stack object would be undefined behaviour.
    ldapEntry stranger(QStringLiteral("ou=c,o=test"));

    EXPECT_FALSE(root.FreeChild(nullptr));
    EXPECT_FALSE(root.FreeChild(&stranger));
    // The return value says whether an entry was freed. After this a is a dangling pointer, and
    // the list has closed up, so index 0 is now "ou=b,o=test".
    EXPECT_TRUE(root.FreeChild(a));
    EXPECT_EQ(root.Children().count(), 1);
    EXPECT_EQ(root.Children().GetDN(0), QStringLiteral("ou=b,o=test"));
}

TEST(LdapEntryList, IndexesOutOfRangeGiveNothing)
{
    ldapentryList list;
    ldapEntry *entry = list.NewEntry(QStringLiteral("cn=a,o=test"));
    entry->Add(QStringLiteral("cn"), QStringLiteral("a"));
    EXPECT_EQ(list.GetEntry(0), entry);
    // A list that belongs to no entry gives its entries a null parent, unlike one reached through
    // Children().
    EXPECT_EQ(entry->Parent(), nullptr);
    EXPECT_EQ(list.GetDN(0), QStringLiteral("cn=a,o=test"));
    EXPECT_EQ(list.GetEntryValue(0, QStringLiteral("cn"), 0), QStringLiteral("a"));
    // Valid indexes run from 0 to count() - 1. With one entry held, 1 is the first past the end.
    // The lookups answer with null or an empty QString, so a caller has to test the result and
    // cannot count on an error.
    for (int index : {-1, 1, 100}) {
        EXPECT_EQ(list.GetEntry(index), nullptr) << index;
        EXPECT_EQ(list.GetDN(index), QString()) << index;
        EXPECT_EQ(list.GetEntryValue(index, QStringLiteral("cn"), 0), QString()) << index;
    }
    list.ClearAll();
    EXPECT_EQ(list.count(), 0);
}

// ---- Connection without a server ----------------------------------------------------------------------

TEST(LdapConnection, NeedsAnOpenConnection)
{
    ldapConnection conn;
    EXPECT_EQ(raisedMessage<ELDAP>([&] { conn.ReBind(QStringLiteral("cn=a"), QStringLiteral("pw")); }),
              QStringLiteral("No Exisiting Connection to Server"));
    // ReBind stores the new DN before it finds that there is no connection. A caller that catches
    // the error has therefore changed the stored DN all the same.
    EXPECT_EQ(conn.BindDN(), QStringLiteral("cn=a"));
    // UidToDN reports a failed opening here, where ReBind reports a missing connection; code that
    // compares the texts has to expect both.
    EXPECT_EQ(raisedMessage<ELDAP>([&] { conn.UidToDN(QStringLiteral("x"), QStringLiteral("o=test")); }),
              QStringLiteral("Error Opening Connection to Server"));
    ldapentryList results;
    EXPECT_TRUE(raisedMessage<ELDAP>([&] {
                    conn.Search(&results, QStringLiteral("o=test"), QStringLiteral("sub"),
                                QStringLiteral("(objectclass=*)"));
                }).has_value());
    // Close on a connection that was never opened must raise nothing, so callers can close without
    // asking first.
    conn.Close();
}

TEST(LdapConnection, UnreachableServerFailsToOpen)
{
    // A port that was just free has nobody listening.
    const int port = mv::testing::freeLoopbackPort();
    // Without a usable port number the rest would prove nothing, so the test stops here.
    ASSERT_GT(port, 0);

    ldapConnection conn;
    EXPECT_EQ(
        raisedMessage<ELDAP>([&] { conn.Open(QStringLiteral("127.0.0.1"), QString(), QString(), port); }),
        QStringLiteral("Error Opening Connection to Server"));
    // Open stores host and port before it tries to connect, so both can still be read after the
    // failure, for example for an error message.
    EXPECT_EQ(conn.Host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(conn.Port(), port);
}

TEST(LdapConnection, ServerThatNeverAnswersTimesOut)
{
    mv::testing::SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    // The three forms lead to the same silent port. With ldaps the client waits for the answer to
    // a TLS handshake before any LDAP message, so the limit has to work in that stage as well and
    // not only for LDAP requests.
    for (const char *host : {"127.0.0.1", "ldap://127.0.0.1", "ldaps://127.0.0.1/"}) {
        ldapConnection conn;
        conn.SetTimeout(1);
        QElapsedTimer clock;
        clock.start();
        const auto message = raisedMessage<ELDAP>(
            [&] { conn.Open(QString::fromLatin1(host), QString(), QString(), silent.port()); });
        EXPECT_TRUE(message.has_value()) << host;
        // The limit is 1 s. The bound of 5 s leaves room for a slow machine and still fails for an
        // Open that waits much longer than it was told.
        EXPECT_LT(clock.elapsed(), 5000) << host;
        EXPECT_FALSE(conn.IsTLS()) << host;
        ldapentryList results;
        EXPECT_EQ(raisedMessage<ELDAP>([&] {
                      conn.Search(&results, QStringLiteral("o=test"), QStringLiteral("sub"),
                                  QStringLiteral("(objectclass=*)"));
                  }),
                  QStringLiteral("No Exisiting Connection to Server"))
            << host << ": no connection is left";
    }
}

// A server that takes the bind and never answers the search: the search ends at the smaller of the
// request time limit and the search limit, not at the search limit alone (60 s by default).
TEST(LdapConnection, UnansweredSearchEndsAtTheFirstTimeLimit)
{
    mv::testing::BindOnlyServer server;
    ASSERT_GT(server.port(), 0);
    // A limit of 0 stands for no limit, so in {1, 0} and {0, 1} the other value decides. {1, 60}
    // ends by the request limit and {3, 1} by the search limit. The smallest limit in force is 1 s
    // in each row.
    const struct {
        int timeout;
        int searchLimit;
    } cases[] = {{1, 60}, {1, 0}, {0, 1}, {3, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.timeout) + " s per request, " + std::to_string(c.searchLimit) +
                     " s per search");
        ldapConnection conn;
        conn.SetTimeout(c.timeout);
        conn.SetSearchTimeLimit(c.searchLimit);
        conn.Open(QStringLiteral("127.0.0.1"), QString(), QString(), server.port());
        EXPECT_FALSE(conn.IsTLS());
        // One server serves all rows, so its count keeps growing and only the difference belongs
        // to this row. Without it, a client that gave up before sending anything would look like
        // one that waited for an answer.
        const int searches = server.searches();
        ldapentryList results;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(raisedMessage<ELDAP>([&] {
                      conn.Search(&results, QStringLiteral("o=test"), QStringLiteral("sub"),
                                  QStringLiteral("(objectclass=*)"));
                  }),
                  QStringLiteral("Timed out"));
        // Seconds against a limit of 60: far apart on any machine.
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_EQ(server.searches(), searches + 1) << "the search reached the server";
        EXPECT_EQ(results.count(), 0);
    }
}

// Cancel from another thread ends a request that would otherwise wait for its limit, and every later one.
TEST(LdapConnection, CancelEndsAWaitingRequest)
{
    mv::testing::BindOnlyServer server;
    ASSERT_GT(server.port(), 0);
    ldapConnection conn;
    // Both limits lie well above the 20 s allowed below, so a search that ends in time was ended
    // by Cancel and not by a limit.
    conn.SetTimeout(30);
    conn.SetSearchTimeLimit(30);
    conn.Open(QStringLiteral("127.0.0.1"), QString(), QString(), server.port());
    EXPECT_EQ(server.binds(), 1);

    // The thread waits until the server has seen the search, so that Cancel meets a request
    // already under way and not one still to be sent. The wait is capped at 30 s and Cancel is
    // called even then, so the thread comes to an end in either case.
    std::thread canceller([&] {
        QElapsedTimer waited;
        waited.start();
        while (server.searches() == 0 && waited.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        conn.Cancel();
    });
    QElapsedTimer clock;
    clock.start();
    ldapentryList results;
    // Kept as a lambda because the same search runs twice: first to be interrupted, then on the
    // connection that is already cancelled.
    const auto search = [&] {
        conn.Search(&results, QStringLiteral("o=test"), QStringLiteral("sub"),
                    QStringLiteral("(objectclass=*)"));
    };
    const auto message = raisedMessage<ELDAP>(search);
    // The join comes before the checks because the thread holds references to conn and server. It
    // must also happen before canceller is destroyed: destroying a std::thread that is still
    // joinable ends the program.
    canceller.join();
    const QString cancelled = QStringLiteral("User cancelled operation");
    EXPECT_EQ(message, cancelled);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(raisedMessage<ELDAP>(search), cancelled);
    EXPECT_EQ(raisedMessage<ELDAP>([&] { conn.Open(); }), cancelled);
    EXPECT_EQ(server.binds(), 1) << "a cancelled connection does not connect again";
}

// A server that resets the connection (it crashed, a firewall cut it) at any step of the client's work:
// the request fails with ELDAP and closing the connection afterwards (the unbind is a write on the dead
// socket) does not end the process, also in a program that leaves SIGPIPE at its default.
TEST(LdapConnectionDeathTest, ResetConnectionIsAnErrorNotTheEndOfTheProgram)
{
    // In this style the child process runs the test binary afresh up to the statement under test.
    // A bare fork would carry over only the calling thread, along with locks that other threads
    // held at that moment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Reset = mv::testing::BindOnlyServer::Reset;
    // A reset at the bind fails both steps, since no connection is left to search on. A reset in
    // the search answer leaves Open untouched. After a complete answer neither step fails, and the
    // dead socket is met only by the second search and by Close. An answer that cannot be decoded
    // fails the search although it did arrive.
    const struct {
        Reset reset;
        const char *step;
        bool openFails;
        bool searchFails;
    } cases[] = {{Reset::AtBind, "bind", true, true},
                 {Reset::InSearchAnswer, "search", false, true},
                 {Reset::AfterSearchAnswer, "unbind", false, false},
                 {Reset::AfterUndecodableAnswer, "undecodable answer, then unbind", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        // The body runs in a child process, because SIGPIPE at its default kills the process.
        // Death by signal is not an exit with code 0, so the check fails then. The child folds its
        // findings into exit code 0 or 1 and prints them to stderr. Since _Exit runs no
        // destructors, Close is called by hand to bring the unbind into the test.
        EXPECT_EXIT(
            {
                ::signal(SIGPIPE, SIG_DFL);
                mv::testing::BindOnlyServer server(c.reset);
                ldapConnection conn;
                conn.SetTimeout(5);
                const bool openFailed = raisedMessage<ELDAP>([&] {
                                            conn.Open(QStringLiteral("127.0.0.1"), QString(), QString(),
                                                      server.port());
                                        }).has_value();
                ldapentryList results;
                const bool searchFailed = raisedMessage<ELDAP>([&] {
                                              conn.Search(&results, QStringLiteral("o=test"),
                                                          QStringLiteral("sub"),
                                                          QStringLiteral("(objectclass=*)"));
                                          }).has_value();
                // A second request on the dead connection writes again.
                const bool againFailed = raisedMessage<ELDAP>([&] {
                                             // results is not cleared in between. The count
                                             // checked afterwards is 1 only where the first search
                                             // succeeded, and this search must fail without adding
                                             // an entry.
                                             conn.Search(&results, QStringLiteral("o=test"),
                                                         QStringLiteral("base"),
                                                         QStringLiteral("(objectclass=*)"));
                                         }).has_value();
                conn.Close();
                const bool asExpected = openFailed == c.openFails && searchFailed == c.searchFails &&
                                        againFailed && results.count() == (c.searchFails ? 0 : 1);
                std::fprintf(stderr, "open %d search %d again %d entries %d\n", openFailed, searchFailed,
                             againFailed, results.count());
                std::_Exit(asExpected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// ---- Against a real server ----------------------------------------------------------------------------

const char *const SeedLdif = R"(dn: o=test
objectClass: organization
o: test

dn: ou=people,o=test
objectClass: organizationalUnit
ou: people

dn: cn=Hans Mueller,ou=people,o=test
objectClass: inetOrgPerson
cn: Hans Mueller
sn:: TcO8bGxlcg==
givenName: Hans
uid: hmueller
mail: hans@example.at
mail: h.mueller@example.at

dn: cn=Eva Berger,ou=people,o=test
objectClass: inetOrgPerson
cn: Eva Berger
sn: Berger
givenName: Eva
uid: eberger

dn: cn=Praxis,ou=people,o=test
objectClass: inetOrgPerson
cn: Praxis
sn: Praxis
uid: *
)";

// GoogleTest makes a new fixture object for each test, so each one gets its own slapd filled from
// SeedLdif and sees nothing that another test wrote. Tests rely on the seed: it holds five
// entries, and one of them has the uid "*". Adding an entry changes the counts expected in the
// scope test.
class LdapServerTest : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so a machine without slapd reports
    // skipped tests and no failures. The suffix given to start has to be the root of the seed
    // entries.
    void SetUp() override
    {
        if (!m_server.start(QStringLiteral("o=test"), QString::fromUtf8(SeedLdif)))
            GTEST_SKIP() << "no LDAP server here: " << m_server.errorText().toStdString();
    }

    // An empty DN with an empty password makes the bind anonymous, which on this server may read
    // but not write. Tests that store something use openAsRoot instead.
    void openAnonymous(ldapConnection &conn)
    {
        conn.Open(QStringLiteral("127.0.0.1"), QString(), QString(), m_server.port());
    }
    void openAsRoot(ldapConnection &conn)
    {
        conn.Open(QStringLiteral("127.0.0.1"), m_server.rootDN(), m_server.rootPassword(), m_server.port());
    }
    // The server's current state of one entry, read on a fresh anonymous connection.
    ldapEntry readBack(const QString &dn)
    {
        // The entry starts with its DN alone and Fill loads the rest, so nothing from the caller's
        // own copy can slip into the result. If the DN does not exist, Fill raises ELDAP and the
        // exception leaves this method.
        ldapConnection conn;
        openAnonymous(conn);
        ldapEntry entry(dn);
        conn.Fill(&entry);
        return entry;
    }

    mv::testing::SlapdServer m_server;
};

TEST_F(LdapServerTest, ScopeWordsIgnoreCaseAndUnknownOnesMeanSubtree)
{
    ldapConnection conn;
    openAnonymous(conn);
    // The counts follow from the seed. "base" finds o=test itself, "one" finds its single direct
    // child ou=people, and "sub" finds these two and the three persons below, which makes 5. The
    // empty word and "tree" fall back to the same 5.
    const struct {
        const char *scope;
        int expected;
    } cases[] = {{"base", 1}, {"BASE", 1}, {"one", 1},  {"One", 1},
                 {"sub", 5},  {"SUB", 5},  {"tree", 5}, {"", 5}};
    for (const auto &c : cases) {
        ldapentryList results;
        conn.Search(&results, QStringLiteral("o=test"), QString::fromLatin1(c.scope),
                    QStringLiteral("(objectclass=*)"));
        EXPECT_EQ(results.count(), c.expected) << c.scope;
    }
    conn.Close();
}

TEST_F(LdapServerTest, SearchReadsEveryValueAsUtf8InServerOrder)
{
    ldapConnection conn;
    openAnonymous(conn);
    ldapentryList results;
    conn.Search(&results, QStringLiteral("ou=people,o=test"), QStringLiteral("sub"),
                QStringLiteral("(uid=hmueller)"));
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.GetDN(0), QStringLiteral("cn=Hans Mueller,ou=people,o=test"));
    const ldapEntry *entry = results.GetEntry(0);
    // The double colon after sn in the seed marks a base64 value, the LDIF way to carry text
    // outside ASCII. The name is asked for in capitals although the server sends it in lower case.
    EXPECT_EQ(entry->GetAttributeValue(QStringLiteral("SN"), 0), QStringLiteral("Müller"));
    EXPECT_EQ(entry->GetAttribute(QStringLiteral("mail"))->ValueList().toQStringList(),
              (QStringList{QStringLiteral("hans@example.at"), QStringLiteral("h.mueller@example.at")}));
    // Two blanks again, because this person has no title.
    EXPECT_EQ(entry->NiceName(), QStringLiteral("Müller,  Hans"));
    EXPECT_EQ(results.GetEntryValue(0, QStringLiteral("givenname"), 0), QStringLiteral("Hans"));

    // Results are added to what the list holds.
    conn.Search(&results, QStringLiteral("o=test"), QStringLiteral("base"),
                QStringLiteral("(objectclass=*)"));
    EXPECT_EQ(results.count(), 2);
}

TEST_F(LdapServerTest, ServerErrorsCarryTheLibraryText)
{
    ldapConnection conn;
    openAnonymous(conn);
    ldapentryList results;
    EXPECT_EQ(raisedMessage<ELDAP>([&] {
                  conn.Search(&results, QStringLiteral("ou=missing,o=test"), QStringLiteral("sub"),
                              QStringLiteral("(objectclass=*)"));
              }),
              QStringLiteral("No such object"));
    // The missing base above is the server's answer, while a filter with an unclosed bracket is
    // turned down by the client library as it builds the request. Both reach the caller in the
    // same way, as an ELDAP with the library's text, and neither adds to the results.
    EXPECT_EQ(raisedMessage<ELDAP>([&] {
                  conn.Search(&results, QStringLiteral("o=test"), QStringLiteral("sub"),
                              QStringLiteral("(broken"));
              }),
              QStringLiteral("Bad search filter"));
    EXPECT_EQ(results.count(), 0);
}

TEST_F(LdapServerTest, BindNeedsBothCredentialsOrNone)
{
    // This entry serves as the probe for write access. The same Add is tried anonymously, again
    // after a refused ReBind, and finally as root; only the last attempt stores it.
    ldapEntry entry(QStringLiteral("cn=New,ou=people,o=test"));
    entry.Add(QStringLiteral("objectClass"), QStringLiteral("inetOrgPerson"));
    entry.Add(QStringLiteral("cn"), QStringLiteral("New"));
    entry.Add(QStringLiteral("sn"), QStringLiteral("New"));

    // A bind DN without a password is refused, not turned into an anonymous bind; nothing stays open.
    ldapConnection noPassword;
    EXPECT_EQ(raisedMessage<ELDAP>([&] {
                  noPassword.Open(QStringLiteral("127.0.0.1"), m_server.rootDN(), QString(), m_server.port());
              }),
              QStringLiteral("Inappropriate authentication"));
    ldapentryList results;
    EXPECT_EQ(raisedMessage<ELDAP>([&] {
                  noPassword.Search(&results, QStringLiteral("o=test"), QStringLiteral("base"),
                                    QStringLiteral("(objectclass=*)"));
              }),
              QStringLiteral("No Exisiting Connection to Server"));

    // A password without a DN binds anonymously: reading works, writing is refused.
    ldapConnection anonymous;
    anonymous.Open(QStringLiteral("127.0.0.1"), QString(), QStringLiteral("ignored"), m_server.port());
    anonymous.Search(&results, QStringLiteral("o=test"), QStringLiteral("base"),
                     QStringLiteral("(objectclass=*)"));
    // The refused search above left the list empty, so this one entry comes from the anonymous
    // search.
    EXPECT_EQ(results.count(), 1);
    // The wording of the refusal is left open; it only has to be there and not be empty. The
    // ASSERT has to come before *refused, since reading an optional without a value is undefined
    // behaviour.
    const auto refused = raisedMessage<ELDAP>([&] { anonymous.Add(&entry); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(*refused, QString());

    // A wrong password is refused at Open.
    ldapConnection wrong;
    EXPECT_EQ(raisedMessage<ELDAP>([&] {
                  wrong.Open(QStringLiteral("127.0.0.1"), m_server.rootDN(), QStringLiteral("wrong"),
                             m_server.port());
              }),
              QStringLiteral("Invalid credentials"));

    // ReBind follows the same rules; with both values it writes.
    EXPECT_EQ(raisedMessage<ELDAP>([&] { anonymous.ReBind(m_server.rootDN(), QString()); }),
              QStringLiteral("Inappropriate authentication"));
    EXPECT_TRUE(raisedMessage<ELDAP>([&] { anonymous.Add(&entry); }).has_value()) << "still anonymous";
    // The caller does not have to call Open again to change identity, even though the ReBind
    // before this one was refused.
    anonymous.ReBind(m_server.rootDN(), m_server.rootPassword());
    anonymous.Add(&entry);
    EXPECT_EQ(readBack(entry.DN()).GetAttributeValue(QStringLiteral("sn"), 0), QStringLiteral("New"));
}

TEST_F(LdapServerTest, ServerWithoutTlsIsReadInClearUnlessTlsIsRequired)
{
    ldapConnection conn;
    openAnonymous(conn);
    // By default a server that offers no TLS is used all the same. IsTLS() is how a caller finds
    // out that the traffic is not encrypted.
    EXPECT_FALSE(conn.IsTLS());
    ldapentryList results;
    conn.Search(&results, QStringLiteral("o=test"), QStringLiteral("base"),
                QStringLiteral("(objectclass=*)"));
    EXPECT_EQ(results.count(), 1);

    ldapConnection strict;
    // This has to be set before Open, which is where the choice between TLS and clear text is
    // made. With it, Open raises instead of going on in clear.
    strict.SetRequireTLS(true);
    EXPECT_EQ(raisedMessage<ELDAP>(
                  [&] { strict.Open(QStringLiteral("127.0.0.1"), QString(), QString(), m_server.port()); }),
              QStringLiteral("Confidentiality required"));
    EXPECT_FALSE(strict.IsTLS());
}

TEST_F(LdapServerTest, AddAndDeleteEntries)
{
    ldapConnection conn;
    openAsRoot(conn);
    // The umlauts in the DN and in the values show that both are sent as UTF-8: the entry is read
    // back by this same DN and has to give the same text.
    ldapEntry entry(QStringLiteral("cn=Jörg Über,ou=people,o=test"));
    entry.Add(QStringLiteral("objectClass"), QStringList{QStringLiteral("inetOrgPerson")});
    entry.Add(QStringLiteral("cn"), QStringLiteral("Jörg Über"));
    entry.Add(QStringLiteral("sn"), QStringLiteral("Über"));
    entry.Add(QStringLiteral("mail"), QStringList{QStringLiteral("a@x.at"), QStringLiteral("b@x.at")});
    conn.Add(&entry);

    const ldapEntry stored = readBack(entry.DN());
    EXPECT_EQ(stored.GetAttributeValue(QStringLiteral("sn"), 0), QStringLiteral("Über"));
    EXPECT_EQ(stored.GetAttribute(QStringLiteral("mail"))->ValueList().count(), 2);

    // Adding a DN that is already there raises and does not overwrite the stored entry.
    EXPECT_EQ(raisedMessage<ELDAP>([&] { conn.Add(&entry); }), QStringLiteral("Already exists"));
    conn.Delete(&entry);
    ldapentryList results;
    // The deleted entry is itself the search base, so the server answers with an error and not
    // with an empty result.
    EXPECT_EQ(raisedMessage<ELDAP>([&] {
                  conn.Search(&results, entry.DN(), QStringLiteral("base"),
                              QStringLiteral("(objectclass=*)"));
              }),
              QStringLiteral("No such object"));
    // Delete takes an entry or a bare DN. Deleting a second time is an error, unlike
    // ldapEntry::Delete, which ignores what is missing.
    EXPECT_EQ(raisedMessage<ELDAP>([&] { conn.Delete(entry.DN()); }), QStringLiteral("No such object"));
}

// One row for Modify: mail before the call, mail in the target, and mail afterwards. expected has
// to match the local entry in this order and the server's entry in any order.
struct ModifyCase {
    const char *what;
    QStringList oldMail; // empty: the attribute is missing
    QStringList newMail;
    QStringList expected;
};

TEST_F(LdapServerTest, ModifySendsTheDifferenceAndAppliesIt)
{
    const std::vector<ModifyCase> cases = {
        {"values added", {"a@x.at"}, {"a@x.at", "b@x.at"}, {"a@x.at", "b@x.at"}},
        {"values removed", {"a@x.at", "b@x.at", "c@x.at"}, {"b@x.at"}, {"b@x.at"}},
        {"one value exchanged: replace", {"a@x.at", "b@x.at"}, {"a@x.at", "c@x.at"}, {"a@x.at", "c@x.at"}},
        {"attribute added", {}, {"n@x.at"}, {"n@x.at"}},
        {"attribute removed", {"a@x.at", "b@x.at"}, {}, {}},
        {"same values in the same case: nothing",
         {"A@x.at", "b@x.at"},
         {"b@x.at", "A@x.at"},
         {"A@x.at", "b@x.at"}},
        {"letter case changed: replace", {"A@x.at"}, {"a@X.at"}, {"a@X.at"}},
        {"letter case changed and a value added: replace",
         {"a@x.at"},
         {"A@x.at", "b@x.at"},
         {"A@x.at", "b@x.at"}},
    };
    ldapConnection conn;
    openAsRoot(conn);
    int n = 0;
    for (const ModifyCase &c : cases) {
        // Each row works on a DN of its own, cn=m1 for the first and cn=m8 for the last, so none
        // meets what an earlier one left behind.
        const QString dn = QStringLiteral("cn=m%1,ou=people,o=test").arg(++n);
        ldapEntry entry(dn);
        entry.Add(QStringLiteral("objectClass"), QStringLiteral("inetOrgPerson"));
        entry.Add(QStringLiteral("cn"), QStringLiteral("m%1").arg(n));
        entry.Add(QStringLiteral("sn"), QStringLiteral("M"));
        if (!c.oldMail.isEmpty())
            entry.Add(QStringLiteral("mail"), c.oldMail);
        conn.Add(&entry);

        // target starts as a copy so that mail is the only difference. The old values are deleted
        // first because Add would append to them. With an empty newMail the attribute stays out,
        // which asks Modify to remove it.
        ldapEntry target(entry);
        target.Delete(QStringLiteral("mail"));
        if (!c.newMail.isEmpty())
            target.Add(QStringLiteral("mail"), c.newMail);

        // The first argument is the entry as the server has it, the second what it should become.
        // After success the first one is brought up to date, which is why entry is checked next
        // and not target.
        conn.Modify(&entry, &target);
        const ldapAttribute *local = entry.GetAttribute(QStringLiteral("mail"));
        EXPECT_EQ(local ? local->ValueList().toQStringList() : QStringList(), c.expected) << c.what;
        const ldapEntry stored = readBack(dn);
        const ldapAttribute *remote = stored.GetAttribute(QStringLiteral("mail"));
        QStringList remoteValues = remote ? remote->ValueList().toQStringList() : QStringList();
        QStringList expected = c.expected;
        // LDAP does not promise an order for the values of an attribute, so both lists are sorted
        // before they are compared. The comparison itself minds letter case, or the rows that
        // change only the case would prove nothing.
        remoteValues.sort(Qt::CaseSensitive);
        expected.sort(Qt::CaseSensitive);
        EXPECT_EQ(remoteValues, expected) << c.what;
        // sn is the same in both entries and has to survive the change of mail.
        EXPECT_EQ(stored.GetAttributeValue(QStringLiteral("sn"), 0), QStringLiteral("M")) << c.what;
    }
}

TEST_F(LdapServerTest, ModifyWithoutDifferenceSendsNothing)
{
    ldapConnection conn;
    openAsRoot(conn);
    // The entry does not exist on the server: any request would fail.
    ldapEntry entry(QStringLiteral("cn=ghost,ou=people,o=test"));
    entry.Add(QStringLiteral("cn"), QStringLiteral("ghost"));
    entry.Add(QStringLiteral("modifyTimestamp"), QStringLiteral("20200101000000Z"));
    ldapEntry same(entry);
    // The time stamp now differs and creatorsName is new, yet neither counts as a difference: the
    // server maintains these attributes itself. They are not applied to the local entry either,
    // which keeps its old stamp.
    same.Modify(QStringLiteral("MODIFYTIMESTAMP"), QStringLiteral("20240101000000Z"));
    same.Add(QStringLiteral("creatorsName"), QStringLiteral("cn=someone"));
    conn.Modify(&entry, &same);
    EXPECT_EQ(entry.GetAttributeValue(QStringLiteral("modifyTimestamp"), 0),
              QStringLiteral("20200101000000Z"));

    ldapEntry changed(entry);
    // The counterpart: one ordinary difference makes Modify send its request, and the server's
    // error comes through. The quiet call above therefore sent nothing, rather than hiding an
    // error.
    changed.Modify(QStringLiteral("cn"), QStringLiteral("other"));
    EXPECT_EQ(raisedMessage<ELDAP>([&] { conn.Modify(&entry, &changed); }), QStringLiteral("No such object"));
}

TEST_F(LdapServerTest, UidToDnMatchesTheUidLiterally)
{
    ldapConnection conn;
    openAsRoot(conn);
    EXPECT_EQ(conn.UidToDN(QStringLiteral("eberger"), QStringLiteral("o=test")),
              QStringLiteral("cn=Eva Berger,ou=people,o=test"));
    // "*" is a value, not a wildcard: only the entry whose uid is "*" matches.
    EXPECT_EQ(conn.UidToDN(QStringLiteral("*"), QStringLiteral("o=test")),
              QStringLiteral("cn=Praxis,ou=people,o=test"));
    EXPECT_EQ(raisedMessage<ELDAP>([&] { conn.UidToDN(QStringLiteral("nobody"), QStringLiteral("o=test")); }),
              QStringLiteral("UID not found"));
    // Put into a filter as it stands, this text would close the bracket after x and add a
    // condition of its own that matches any uid. Escaped, it is just an unusual uid that no entry
    // has.
    EXPECT_EQ(
        raisedMessage<ELDAP>([&] { conn.UidToDN(QStringLiteral("x)(uid=*"), QStringLiteral("o=test")); }),
        QStringLiteral("UID not found"));
    EXPECT_EQ(conn.BindDN(), m_server.rootDN()) << "the anonymous bind keeps the stored credentials";
}

TEST_F(LdapServerTest, SearchByDnsSkipsThoseThatFail)
{
    ldapConnection conn;
    openAnonymous(conn);
    ldapAttribute dns(QStringLiteral("member"));
    // Between two DNs that exist stand one that does not and one that is no DN at all. Each
    // failure is passed over without ending the search or raising, so four DNs give two entries,
    // in the order of the list. A caller that needs to know of gaps has to compare the counts.
    dns.ValueList().add(QStringLiteral("cn=Eva Berger,ou=people,o=test"));
    dns.ValueList().add(QStringLiteral("cn=Missing,ou=people,o=test"));
    dns.ValueList().add(QStringLiteral("not a dn"));
    dns.ValueList().add(QStringLiteral("cn=Hans Mueller,ou=people,o=test"));
    ldapentryList results;
    conn.Search(&results, &dns);
    ASSERT_EQ(results.count(), 2);
    EXPECT_EQ(results.GetDN(0), QStringLiteral("cn=Eva Berger,ou=people,o=test"));
    EXPECT_EQ(results.GetEntryValue(0, QStringLiteral("uid"), 0), QStringLiteral("eberger"));
    EXPECT_EQ(results.GetEntryValue(1, QStringLiteral("uid"), 0), QStringLiteral("hmueller"));

    // Null is accepted for the results as well as for the list of DNs. Either call does nothing
    // and leaves the two entries as they are.
    conn.Search(nullptr, &dns);
    conn.Search(&results, nullptr);
    EXPECT_EQ(results.count(), 2);
}

TEST_F(LdapServerTest, FillReloadsAnEntry)
{
    ldapConnection conn;
    openAnonymous(conn);
    ldapEntry entry(QStringLiteral("cn=Eva Berger,ou=people,o=test"));
    // This attribute exists only locally. That it is gone afterwards shows that Fill replaces the
    // content and does not merge the server's values into it.
    entry.Add(QStringLiteral("stale"), QStringLiteral("value"));
    conn.Fill(&entry);
    EXPECT_EQ(entry.DN(), QStringLiteral("cn=Eva Berger,ou=people,o=test"));
    EXPECT_EQ(entry.GetAttribute(QStringLiteral("stale")), nullptr);
    EXPECT_EQ(entry.GetAttributeValue(QStringLiteral("givenName"), 0), QStringLiteral("Eva"));

    ldapEntry missing(QStringLiteral("cn=Missing,ou=people,o=test"));
    missing.Add(QStringLiteral("stale"), QStringLiteral("value"));
    // The old attributes are lost even when the entry cannot be read, and only the DN remains. A
    // caller that may need the old values after a failure has to keep a copy.
    EXPECT_EQ(raisedMessage<ELDAP>([&] { conn.Fill(&missing); }), QStringLiteral("No such object"));
    EXPECT_EQ(missing.DN(), QStringLiteral("cn=Missing,ou=people,o=test")) << "the DN is kept";
    EXPECT_TRUE(missing.NameList().isEmpty());
}

// ---- Against a server that offers TLS --------------------------------------------------------------------

class LdapTlsServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument asks for a server with TLS; the tests then use its ldaps port and its
        // authority file besides the plain port. A slapd that cannot be started this way leads to
        // a skip, as in the fixture without TLS.
        if (!m_server.start(QStringLiteral("o=test"), QString::fromUtf8(SeedLdif), QString(), true))
            GTEST_SKIP() << "no LDAP server with TLS here: " << m_server.errorText().toStdString();
    }
    mv::testing::SlapdServer m_server;
};

TEST_F(LdapTlsServerTest, TlsIsUsedAndTheCertificateVerified)
{
    // trusted decides which authority file the client is given and so also which outcome is
    // expected: a verified connection or a refused Open.
    struct Case {
        const char *what;
        QString host;
        int port;
        bool trusted;
    };
    // The StartTLS rows connect to the plain port and switch to TLS there, while the ldaps rows
    // speak TLS from the first byte on a separate port. Each way has an untrusted row, because the
    // certificate has to be verified on both. The scheme may be in capitals and a slash may follow
    // the address.
    const std::vector<Case> cases = {
        // libldap checks "localhost" against the machine's own name: the certificate names the address.
        {"StartTLS, trusted", QStringLiteral("127.0.0.1"), m_server.port(), true},
        {"StartTLS, ldap:// written out", QStringLiteral("ldap://127.0.0.1/"), m_server.port(), true},
        {"StartTLS, untrusted certificate", QStringLiteral("127.0.0.1"), m_server.port(), false},
        {"ldaps, trusted", QStringLiteral("ldaps://127.0.0.1"), m_server.ldapsPort(), true},
        {"ldaps in other case, trusted", QStringLiteral("LDAPS://127.0.0.1/"), m_server.ldapsPort(), true},
        {"ldaps, untrusted certificate", QStringLiteral("ldaps://127.0.0.1"), m_server.ldapsPort(), false},
    };
    for (const Case &c : cases) {
        ldapConnection conn;
        // Timeout, TLS rule and authority file are all set before Open, which is where the
        // handshake takes place.
        conn.SetTimeout(5);
        conn.SetRequireTLS(true);
        // Untrusted: the system's authorities, which do not know the server's own.
        conn.SetCACertFile(c.trusted ? m_server.caFile() : QString());
        if (!c.trusted) {
            const auto message =
                raisedMessage<ELDAP>([&] { conn.Open(c.host, QString(), QString(), c.port); });
            EXPECT_TRUE(message.has_value()) << c.what;
            EXPECT_FALSE(conn.IsTLS()) << c.what;
            // Nor is it read in clear after the refused handshake.
            ldapentryList results;
            EXPECT_EQ(raisedMessage<ELDAP>([&] {
                          conn.Search(&results, QStringLiteral("o=test"), QStringLiteral("base"),
                                      QStringLiteral("(objectclass=*)"));
                      }),
                      QStringLiteral("No Exisiting Connection to Server"))
                << c.what;
            // No connection is left in an untrusted row, so the steps below, which need one, are
            // left out.
            continue;
        }
        conn.Open(c.host, QString(), QString(), c.port);
        EXPECT_TRUE(conn.IsTLS()) << c.what;
        ldapentryList results;
        conn.Search(&results, QStringLiteral("ou=people,o=test"), QStringLiteral("sub"),
                    QStringLiteral("(uid=eberger)"));
        EXPECT_EQ(results.GetEntryValue(0, QStringLiteral("sn"), 0), QStringLiteral("Berger")) << c.what;
        // IsTLS() speaks of the current connection and not of the setting: it goes back to false
        // on Close although TLS is still required.
        conn.Close();
        EXPECT_FALSE(conn.IsTLS()) << c.what;
    }
}

} // namespace
