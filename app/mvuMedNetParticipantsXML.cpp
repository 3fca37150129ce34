/*
 * Loads a participants XML file into a pugixml tree and gives typed access to it through small
 * wrapper objects. LoadParticipants settles the encoding, parses the bytes and wraps the document
 * element; its items are then wrapped on request, as are their structured children. A wrapper
 * keeps no values of its own, only a node handle and a share of the document, so two wrappers of
 * the same element see each other's changes. Text lookups and list access end in the helpers of
 * the two bound base classes. Changes stay in memory; nothing here writes the file back.
 */
#include "app/mvuMedNetParticipantsXML.h"

#include "platform/rtl/Ansi.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <pugixml.hpp>

namespace mv {

namespace {

// Collections keep this pointer without copying the text, so a tag must outlive them, as a literal
// does.
const char *const ParticipantTag = "Participant";

// A missing node's text arrives here as an empty string, not as null, so lookups need no check of
// their own.
QString fromXml(const char *text)
{
    return QString::fromUtf8(text);
}

// The encoding the XML declaration names, lower case; "" when there is none. Only looked at when the
// file has no byte-order mark, so the declaration's bytes are ASCII.
QByteArray declaredEncoding(const QByteArray &bytes)
{
    // The match must begin at the first byte. A file with a byte-order mark, or UTF-16 text with
    // its zero bytes, therefore gives "" and is left to pugixml's own detection.
    if (!bytes.startsWith("<?xml"))
        return QByteArray();
    const int end = bytes.indexOf("?>");
    if (end < 0)
        return QByteArray();
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    // Only the part before "?>" is searched, so an "encoding=" further down in the data cannot be
    // taken for the declaration.
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(bytes.left(end)));
    // Lower case lets the caller compare plainly: encoding="Windows-1252" gives "windows-1252".
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

} // namespace

// ---- Bound nodes --------------------------------------------------------------------------------------

TXMLBoundNode::TXMLBoundNode(XmlDocumentPtr ADocument, const pugi::xml_node &ANode)
    : FDocument(std::move(ADocument)), FNode(std::make_unique<pugi::xml_node>(ANode))
{
}

// Defined here because the header only forward-declares pugi::xml_node, and the unique_ptr needs
// the complete type to delete it.
TXMLBoundNode::~TXMLBoundNode() = default;

// Takes the first child of that name and its first piece of text. Surrounding blanks are kept, but
// an element read from the file with nothing but blanks gives "", since the default parse options
// drop such text.
QString TXMLBoundNode::childText(const char *AName) const
{
    return fromXml(FNode->child(AName).text().get());
}

// A new element goes behind the parent's existing children, so the order in the tree follows the
// order of first use. The returned node is a handle: writing through it changes the document.
pugi::xml_node TXMLBoundNode::ensureChild(const char *AName)
{
    pugi::xml_node child = FNode->child(AName);
    if (!child)
        child = FNode->append_child(AName);
    return child;
}

// An empty value does not remove the element; it stays, or is created, with empty text. pugixml
// copies the characters, so the temporary UTF-8 buffer may end with the statement.
void TXMLBoundNode::setChildText(const char *AName, const QString &AValue)
{
    ensureChild(AName).text().set(AValue.toUtf8().constData());
}

TXMLBoundCollection::TXMLBoundCollection(XmlDocumentPtr ADocument, const pugi::xml_node &ANode,
                                         const char *AItemTag)
    : TXMLBoundNode(std::move(ADocument), ANode), FItemTag(AItemTag)
{
}

// Walks the siblings on every call and skips elements of other names. An index loop over a large
// list therefore takes time that grows with the square of its length.
int TXMLBoundCollection::itemCount() const
{
    int count = 0;
    for (pugi::xml_node n = FNode->child(FItemTag); n; n = n.next_sibling(FItemTag))
        ++count;
    return count;
}

pugi::xml_node TXMLBoundCollection::item(int Index) const
{
    // Without this check the loop below would not run for a negative index and the first item
    // would be returned.
    if (Index < 0)
        return pugi::xml_node();
    pugi::xml_node n = FNode->child(FItemTag);
    // Stops early when the items run out: with two items, Index 2 steps to the second, then to the
    // empty node, which is returned.
    for (int i = 0; n && i < Index; ++i)
        n = n.next_sibling(FItemTag);
    return n;
}

pugi::xml_node TXMLBoundCollection::addItem()
{
    // After the last item, so that the items stay together; at the end when there is none.
    pugi::xml_node last;
    for (pugi::xml_node n = FNode->child(FItemTag); n; n = n.next_sibling(FItemTag))
        last = n;
    // Inserting after an empty node would fail, so the first item of a list is appended to the
    // parent.
    return last ? FNode->insert_child_after(FItemTag, last) : FNode->append_child(FItemTag);
}

// With three items, Index 1 puts the new one between the first and second. An index for which
// there is no item appends, and that includes a negative one: -1 adds at the end, not at the
// front.
pugi::xml_node TXMLBoundCollection::insertItem(int Index)
{
    const pugi::xml_node before = item(Index);
    return before ? FNode->insert_child_before(FItemTag, before) : addItem();
}

// ---- Text lists ---------------------------------------------------------------------------------------

TXMLSupportedMessageCompressionsType::TXMLSupportedMessageCompressionsType(XmlDocumentPtr ADocument,
                                                                           const pugi::xml_node &ANode)
    : TXMLBoundCollection(std::move(ADocument), ANode, "SupportedMessageCompression")
{
}

int TXMLSupportedMessageCompressionsType::Count() const
{
    return itemCount();
}

QString TXMLSupportedMessageCompressionsType::SupportedMessageCompression(int Index) const
{
    return fromXml(item(Index).text().get());
}

void TXMLSupportedMessageCompressionsType::Add(const QString &SupportedMessageCompression)
{
    // An empty text still adds an element, which Count includes.
    addItem().text().set(SupportedMessageCompression.toUtf8().constData());
}

void TXMLSupportedMessageCompressionsType::Insert(int Index, const QString &SupportedMessageCompression)
{
    insertItem(Index).text().set(SupportedMessageCompression.toUtf8().constData());
}

TXMLSupportedFileFormatsType::TXMLSupportedFileFormatsType(XmlDocumentPtr ADocument,
                                                           const pugi::xml_node &ANode)
    : TXMLBoundCollection(std::move(ADocument), ANode, "SupportedFileFormat")
{
}

int TXMLSupportedFileFormatsType::Count() const
{
    return itemCount();
}

QString TXMLSupportedFileFormatsType::SupportedFileFormat(int Index) const
{
    return fromXml(item(Index).text().get());
}

void TXMLSupportedFileFormatsType::Add(const QString &SupportedFileFormat)
{
    addItem().text().set(SupportedFileFormat.toUtf8().constData());
}

void TXMLSupportedFileFormatsType::Insert(int Index, const QString &SupportedFileFormat)
{
    insertItem(Index).text().set(SupportedFileFormat.toUtf8().constData());
}

// ---- Single text children -----------------------------------------------------------------------------

QString TXMLSupportedMessageExtensionsType::SupportedMessageExtension() const
{
    return childText("SupportedMessageExtension");
}

void TXMLSupportedMessageExtensionsType::SetSupportedMessageExtension(const QString &Value)
{
    setChildText("SupportedMessageExtension", Value);
}

// Reaches only the first such element; further ones stay in the tree untouched.
QString TXMLCarbonCopiesType::CarbonCopy() const
{
    return childText("CarbonCopy");
}

void TXMLCarbonCopiesType::SetCarbonCopy(const QString &Value)
{
    setChildText("CarbonCopy", Value);
}

// ---- Participant --------------------------------------------------------------------------------------

QString TXMLParticipantType::Alias() const
{
    return childText("Alias");
}
QString TXMLParticipantType::MailAddress() const
{
    return childText("MailAddress");
}
QString TXMLParticipantType::DisplayName() const
{
    return childText("DisplayName");
}
// Not const, because asking is enough to add the empty element to the document. A second call
// finds that element and returns another wrapper of it.
std::shared_ptr<IXMLSupportedMessageCompressionsType> TXMLParticipantType::SupportedMessageCompressions()
{
    return std::make_shared<TXMLSupportedMessageCompressionsType>(
        FDocument, ensureChild("SupportedMessageCompressions"));
}
QString TXMLParticipantType::LastName() const
{
    return childText("LastName");
}
QString TXMLParticipantType::FirstName() const
{
    return childText("FirstName");
}
QString TXMLParticipantType::Prefix() const
{
    return childText("Prefix");
}
QString TXMLParticipantType::Head() const
{
    return childText("Head");
}
// Kept as text, so leading zeros survive.
QString TXMLParticipantType::ZipCode() const
{
    return childText("ZipCode");
}
QString TXMLParticipantType::City() const
{
    return childText("City");
}
QString TXMLParticipantType::Speciality() const
{
    return childText("Speciality");
}
std::shared_ptr<IXMLSupportedMessageExtensionsType> TXMLParticipantType::SupportedMessageExtensions()
{
    return std::make_shared<TXMLSupportedMessageExtensionsType>(FDocument,
                                                                ensureChild("SupportedMessageExtensions"));
}
std::shared_ptr<IXMLSupportedFileFormatsType> TXMLParticipantType::SupportedFileFormats()
{
    return std::make_shared<TXMLSupportedFileFormatsType>(FDocument, ensureChild("SupportedFileFormats"));
}
std::shared_ptr<IXMLCarbonCopiesType> TXMLParticipantType::CarbonCopies()
{
    return std::make_shared<TXMLCarbonCopiesType>(FDocument, ensureChild("CarbonCopies"));
}
QString TXMLParticipantType::Oid() const
{
    return childText("Oid");
}
QString TXMLParticipantType::FileNameExtension() const
{
    return childText("FileNameExtension");
}

void TXMLParticipantType::SetAlias(const QString &Value)
{
    setChildText("Alias", Value);
}
void TXMLParticipantType::SetMailAddress(const QString &Value)
{
    setChildText("MailAddress", Value);
}
void TXMLParticipantType::SetDisplayName(const QString &Value)
{
    setChildText("DisplayName", Value);
}
void TXMLParticipantType::SetLastName(const QString &Value)
{
    setChildText("LastName", Value);
}
void TXMLParticipantType::SetFirstName(const QString &Value)
{
    setChildText("FirstName", Value);
}
void TXMLParticipantType::SetPrefix(const QString &Value)
{
    setChildText("Prefix", Value);
}
void TXMLParticipantType::SetHead(const QString &Value)
{
    setChildText("Head", Value);
}
void TXMLParticipantType::SetZipCode(const QString &Value)
{
    setChildText("ZipCode", Value);
}
void TXMLParticipantType::SetCity(const QString &Value)
{
    setChildText("City", Value);
}
void TXMLParticipantType::SetSpeciality(const QString &Value)
{
    setChildText("Speciality", Value);
}
void TXMLParticipantType::SetOid(const QString &Value)
{
    setChildText("Oid", Value);
}
void TXMLParticipantType::SetFileNameExtension(const QString &Value)
{
    setChildText("FileNameExtension", Value);
}

// ---- Participants -------------------------------------------------------------------------------------

TXMLParticipantsType::TXMLParticipantsType(XmlDocumentPtr ADocument, const pugi::xml_node &ANode)
    : TXMLBoundCollection(std::move(ADocument), ANode, ParticipantTag)
{
}

int TXMLParticipantsType::Count() const
{
    return itemCount();
}

// The wrapper is tied to its element, not to the index: a later Insert before it shifts the
// numbering, but the wrapper still refers to the same participant.
std::shared_ptr<IXMLParticipantType> TXMLParticipantsType::Participant(int Index)
{
    const pugi::xml_node n = item(Index);
    if (!n)
        return nullptr;
    return std::make_shared<TXMLParticipantType>(FDocument, n);
}

// The new participant has no children yet; its text properties read "" until they are set.
std::shared_ptr<IXMLParticipantType> TXMLParticipantsType::Add()
{
    return std::make_shared<TXMLParticipantType>(FDocument, addItem());
}

std::shared_ptr<IXMLParticipantType> TXMLParticipantsType::Insert(int Index)
{
    return std::make_shared<TXMLParticipantType>(FDocument, insertItem(Index));
}

// ---- Loading ------------------------------------------------------------------------------------------

std::shared_ptr<IXMLParticipantsType> LoadParticipants(const QString &FileName)
{
    QFile file(FileName);
    // An unreadable file raises the same exception type as malformed XML, with the system's reason
    // in the message.
    if (!file.open(QIODevice::ReadOnly))
        throw EDOMParseError(QStringLiteral("Cannot open \"%1\": %2").arg(FileName, file.errorString()));
    QByteArray bytes = file.readAll();

    // pugixml reads UTF-8 and UTF-16/32 by themselves; the single-byte encodings are turned into UTF-8.
    pugi::xml_encoding encoding = pugi::encoding_auto;
    const QByteArray declared = declaredEncoding(bytes);
    if (declared == "windows-1252" || declared == "cp1252") {
        // This encoding and ISO-8859-1 differ in the bytes 80 to 9F (hex): 80 is the euro sign
        // here but a control character there, hence two branches.
        bytes = fromAnsi(bytes).toUtf8();
        // The converted bytes still carry the old declaration, so UTF-8 must be stated explicitly
        // for the parser to disregard it.
        encoding = pugi::encoding_utf8;
    } else if (declared == "iso-8859-1" || declared == "latin1" || declared == "iso_8859-1") {
        // Each byte from 80 (hex) up becomes two: E4 turns into C3 A4.
        bytes = QString::fromLatin1(bytes).toUtf8();
        encoding = pugi::encoding_utf8;
    }

    auto document = std::make_shared<pugi::xml_document>();
    // load_buffer parses a copy of its own, so the tree does not depend on the local byte array.
    const pugi::xml_parse_result parsed = document->load_buffer(
        bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default, encoding);
    // The offset counts in the converted text: after one umlaut from a single-byte file it is one
    // higher than the position in the file.
    if (!parsed)
        throw EDOMParseError(QStringLiteral("%1 (%2, offset %3)")
                                 .arg(QString::fromUtf8(parsed.description()), FileName)
                                 .arg(static_cast<qlonglong>(parsed.offset)));
    // The element's name is not compared; a root without direct Participant children simply gives
    // a Count of 0.
    pugi::xml_node root = document->document_element();
    if (!root)
        throw EDOMParseError(QStringLiteral("No document element in %1").arg(FileName));
    // The wrapper takes a share of the document, which keeps the nodes valid after the local
    // pointer is gone.
    return std::make_shared<TXMLParticipantsType>(document, root);
}

} // namespace mv
