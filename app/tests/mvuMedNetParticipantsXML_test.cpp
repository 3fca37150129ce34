/*
 * Checks that LoadParticipants turns an XML file into participant objects that read from and write
 * to one shared document. The fixture writes bytes into a temporary folder and hands on the path,
 * so encodings and parse errors are met as with a real file. Reading must give empty text for an
 * absent element and no object for a participant index out of range, while setters, Add and Insert
 * create what is missing. A file that cannot be read or parsed must raise EDOMParseError.
 */
#include "app/mvuMedNetParticipantsXML.h"

#include "platform/rtl/Ansi.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mv;
using mv::testing::raisedMessage;
using mv::testing::writeFileBytes;

namespace {

// The first participant fills the fields the tests read, the second has no Alias and no lists, and
// the third has an empty FirstName element. The Comment between two participants must not shift
// the index: Berger stays at 1.
const char *const SampleXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Participants>
  <Participant>
    <Alias>ME100001</Alias>
    <MailAddress>me100001@medicalnet.at</MailAddress>
    <DisplayName>Dr. Hans Müller</DisplayName>
    <SupportedMessageCompressions>
      <SupportedMessageCompression>zip</SupportedMessageCompression>
      <SupportedMessageCompression>gzip</SupportedMessageCompression>
    </SupportedMessageCompressions>
    <LastName>Müller</LastName>
    <FirstName>Hans</FirstName>
    <Prefix>Dr.</Prefix>
    <Head>Ordination Dr. Müller</Head>
    <ZipCode>1010</ZipCode>
    <City>Wien</City>
    <Speciality>Allgemeinmedizin</Speciality>
    <SupportedMessageExtensions><SupportedMessageExtension>ext1</SupportedMessageExtension></SupportedMessageExtensions>
    <SupportedFileFormats>
      <SupportedFileFormat>PDF</SupportedFileFormat>
    </SupportedFileFormats>
    <CarbonCopies><CarbonCopy>ME100099</CarbonCopy></CarbonCopies>
    <Oid>1.2.40.0.34.3.1.100001</Oid>
    <FileNameExtension>.pdf</FileNameExtension>
  </Participant>
  <Comment>not a participant</Comment>
  <Participant>
    <LastName>Berger</LastName>
    <FirstName>Eva</FirstName>
    <ZipCode>8010</ZipCode>
    <City>Graz</City>
  </Participant>
  <Participant>
    <Alias>ME100003</Alias>
    <LastName>Ärztezentrum Nord</LastName>
    <FirstName/>
  </Participant>
</Participants>
)";

class ParticipantsXmlTest : public ::testing::Test {
protected:
    // With the default name each call overwrites the file of the one before; a test that needs two
    // files at once has to pass names of its own.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("participants.xml"))
    {
        const QString path = m_dir.filePath(name);
        writeFileBytes(path, bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(ParticipantsXmlTest, ReadsParticipantsInDocumentOrder)
{
    const auto participants = LoadParticipants(write(QByteArray(SampleXml)));
    ASSERT_EQ(participants->Count(), 3);

    const auto first = participants->Participant(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Alias(), QStringLiteral("ME100001"));
    EXPECT_EQ(first->MailAddress(), QStringLiteral("me100001@medicalnet.at"));
    EXPECT_EQ(first->DisplayName(), QStringLiteral("Dr. Hans Müller"));
    EXPECT_EQ(first->LastName(), QStringLiteral("Müller"));
    EXPECT_EQ(first->FirstName(), QStringLiteral("Hans"));
    EXPECT_EQ(first->Prefix(), QStringLiteral("Dr."));
    EXPECT_EQ(first->Head(), QStringLiteral("Ordination Dr. Müller"));
    EXPECT_EQ(first->ZipCode(), QStringLiteral("1010"));
    EXPECT_EQ(first->City(), QStringLiteral("Wien"));
    EXPECT_EQ(first->Speciality(), QStringLiteral("Allgemeinmedizin"));
    EXPECT_EQ(first->Oid(), QStringLiteral("1.2.40.0.34.3.1.100001"));
    EXPECT_EQ(first->FileNameExtension(), QStringLiteral(".pdf"));
    const auto compressions = first->SupportedMessageCompressions();
    ASSERT_EQ(compressions->Count(), 2);
    EXPECT_EQ(compressions->SupportedMessageCompression(0), QStringLiteral("zip"));
    EXPECT_EQ(compressions->SupportedMessageCompression(1), QStringLiteral("gzip"));
    // One past the last index gives an empty text here, while Participant answers an index out of
    // range with a null pointer.
    EXPECT_EQ(compressions->SupportedMessageCompression(2), QString());
    EXPECT_EQ(first->SupportedMessageExtensions()->SupportedMessageExtension(), QStringLiteral("ext1"));
    EXPECT_EQ(first->SupportedFileFormats()->Count(), 1);
    EXPECT_EQ(first->SupportedFileFormats()->SupportedFileFormat(0), QStringLiteral("PDF"));
    EXPECT_EQ(first->CarbonCopies()->CarbonCopy(), QStringLiteral("ME100099"));

    const auto second = participants->Participant(1);
    EXPECT_EQ(second->LastName(), QStringLiteral("Berger"))
        << "other elements between participants are skipped";
    EXPECT_EQ(second->Alias(), QString()) << "a participant without Alias reads an empty alias";
    EXPECT_EQ(second->MailAddress(), QString());
    EXPECT_EQ(participants->Participant(2)->LastName(), QStringLiteral("Ärztezentrum Nord"));
    // An element that is present but empty reads the same as one that is absent.
    EXPECT_EQ(participants->Participant(2)->FirstName(), QString());

    EXPECT_FALSE(participants->Participant(-1));
    EXPECT_FALSE(participants->Participant(3));
}

TEST_F(ParticipantsXmlTest, WritingCreatesChildrenAndItems)
{
    const auto participants = LoadParticipants(write(QByteArray(SampleXml)));
    // This participant has a City but no Alias, so the two setters cover replacing the text of a
    // child and creating one.
    const auto second = participants->Participant(1);
    second->SetAlias(QStringLiteral("ME200002"));
    second->SetCity(QStringLiteral("Graz-Umgebung"));
    EXPECT_EQ(second->Alias(), QStringLiteral("ME200002"));
    EXPECT_EQ(second->City(), QStringLiteral("Graz-Umgebung"));
    EXPECT_EQ(participants->Participant(1)->Alias(), QStringLiteral("ME200002")) << "the document holds it";

    // Add appends and Insert(0) moves the others up by one: Erster, Müller, Berger, Ärztezentrum
    // Nord, Neu. From here on Berger is at index 2.
    const auto added = participants->Add();
    added->SetLastName(QStringLiteral("Neu"));
    const auto inserted = participants->Insert(0);
    inserted->SetLastName(QStringLiteral("Erster"));
    ASSERT_EQ(participants->Count(), 5);
    EXPECT_EQ(participants->Participant(0)->LastName(), QStringLiteral("Erster"));
    EXPECT_EQ(participants->Participant(1)->LastName(), QStringLiteral("Müller"));
    EXPECT_EQ(participants->Participant(4)->LastName(), QStringLiteral("Neu"));
    // An index beyond the end is accepted and still adds an entry.
    EXPECT_EQ(participants->Insert(99)->LastName(), QString());
    EXPECT_EQ(participants->Count(), 6);

    const auto formats = participants->Participant(1)->SupportedFileFormats();
    // Starting from PDF, Add gives PDF, TXT, and Insert at 0 gives DOCX, PDF, TXT.
    formats->Add(QStringLiteral("TXT"));
    formats->Insert(0, QStringLiteral("DOCX"));
    ASSERT_EQ(formats->Count(), 3);
    EXPECT_EQ(formats->SupportedFileFormat(0), QStringLiteral("DOCX"));
    EXPECT_EQ(formats->SupportedFileFormat(1), QStringLiteral("PDF"));
    EXPECT_EQ(formats->SupportedFileFormat(2), QStringLiteral("TXT"));

    const auto copies = participants->Participant(2)->CarbonCopies(); // Berger has none yet
    EXPECT_EQ(copies->CarbonCopy(), QString());
    // Setting the value creates the missing elements. It is then read through a newly fetched
    // object, to show that the document holds it and not just this one.
    copies->SetCarbonCopy(QStringLiteral("ME1"));
    EXPECT_EQ(participants->Participant(2)->CarbonCopies()->CarbonCopy(), QStringLiteral("ME1"));
}

TEST_F(ParticipantsXmlTest, EncodingsFromMarkOrDeclaration)
{
    const QString body = QStringLiteral("<Participants><Participant><LastName>Müller-Größ</LastName>"
                                        "<City>Sankt Pölten €</City></Participant></Participants>");
    const QString utf8Declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // FF FE is the mark of UTF-16 in little-endian order. The code units are appended as they lie
    // in memory, two bytes each, so the bytes fit the mark on a little-endian machine.
    QByteArray utf16("\xFF\xFE");
    const QString utf16Text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + body;
    utf16.append(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2);
    // ISO-8859-1 has no euro sign, so that row takes it out together with the blank before it and
    // expects the shorter city; windows-1252 has the sign and keeps it. The replacement works on a
    // copy of body, because replace changes its string in place.
    const struct {
        const char *what;
        QByteArray bytes;
        const char *city; // UTF-8
    } cases[] = {
        {"UTF-8 without mark", (utf8Declaration + body).toUtf8(), "Sankt Pölten €"},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + (utf8Declaration + body).toUtf8(), "Sankt Pölten €"},
        {"UTF-16 with mark", utf16, "Sankt Pölten €"},
        {"windows-1252", toAnsi(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1252\"?>") + body),
         "Sankt Pölten €"},
        {"ISO-8859-1",
         QStringLiteral("<?xml version='1.0' encoding='ISO-8859-1'?>").toLatin1() +
             QString(body).replace(QStringLiteral(" €"), QString()).toLatin1(),
         "Sankt Pölten"},
    };
    for (const auto &c : cases) {
        const auto participants = LoadParticipants(write(c.bytes));
        ASSERT_EQ(participants->Count(), 1) << c.what;
        EXPECT_EQ(participants->Participant(0)->LastName(), QStringLiteral("Müller-Größ")) << c.what;
        EXPECT_EQ(participants->Participant(0)->City(), QString::fromUtf8(c.city)) << c.what;
    }
}

TEST_F(ParticipantsXmlTest, UnreadableFilesRaise)
{
    // The three cases are a missing file, an element that is not closed, and a file of no bytes. A
    // missing file raises the same exception as bad content, so a caller needs one handler for
    // both.
    EXPECT_TRUE(raisedMessage<EDOMParseError>([&] {
                    LoadParticipants(m_dir.filePath(QStringLiteral("none.xml")));
                }).has_value());
    const QString broken =
        write(QByteArray("<Participants><Participant></Participants>"), QStringLiteral("b.xml"));
    EXPECT_TRUE(raisedMessage<EDOMParseError>([&] { LoadParticipants(broken); }).has_value());
    const QString empty = write(QByteArray(""), QStringLiteral("e.xml"));
    EXPECT_TRUE(raisedMessage<EDOMParseError>([&] { LoadParticipants(empty); }).has_value());
}

} // namespace
