#pragma once
// A typed binding over the participants file of the MedicalNet network: each element type of the file is
// an interface whose properties read and write child elements by name, on pugixml nodes.
//
//   Participants            document element; repeated Participant
//     Participant           Alias, MailAddress, DisplayName, SupportedMessageCompressions, LastName,
//                           FirstName, Prefix, Head, ZipCode, City, Speciality, SupportedMessageExtensions,
//                           SupportedFileFormats, CarbonCopies, Oid, FileNameExtension
//
// Reading a text property gives the child element's text, "" when the child is missing (nothing is
// created). Writing sets the child's text, creating the child when needed. The structured children are
// created when first asked for, as the binding's child access does. Element names are matched exactly.
// Every node object shares the document it came from, which lives as long as any of them.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Interface.h"

#include <QString>
#include <memory>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace mv {

// The participants file cannot be read or is no XML.
MV_DECLARE_EXCEPTION(EDOMParseError, Exception)

class IXMLParticipantType;

// "SupportedMessageCompressions": repeated text element "SupportedMessageCompression".
class IXMLSupportedMessageCompressionsType : public IInterface {
public:
    static constexpr const char *IID = "{EF3C6553-3EC7-44C0-B112-09B305F34CE5}";
    virtual int Count() const = 0;
    // The text of item Index (0-based); "" outside 0 .. Count-1.
    virtual QString SupportedMessageCompression(int Index) const = 0;
    virtual void Add(const QString &SupportedMessageCompression) = 0;
    // Inserts before item Index; at or beyond the end it appends.
    virtual void Insert(int Index, const QString &SupportedMessageCompression) = 0;
};

// "SupportedMessageExtensions": one text child "SupportedMessageExtension".
class IXMLSupportedMessageExtensionsType : public IInterface {
public:
    static constexpr const char *IID = "{D4F41AAC-34EF-4017-B667-5F0C4A59FB80}";
    virtual QString SupportedMessageExtension() const = 0;
    virtual void SetSupportedMessageExtension(const QString &Value) = 0;
};

// "SupportedFileFormats": repeated text element "SupportedFileFormat".
class IXMLSupportedFileFormatsType : public IInterface {
public:
    static constexpr const char *IID = "{85B83CA5-EF98-4E51-9CF0-BA24B22EC7B4}";
    virtual int Count() const = 0;
    virtual QString SupportedFileFormat(int Index) const = 0;
    virtual void Add(const QString &SupportedFileFormat) = 0;
    virtual void Insert(int Index, const QString &SupportedFileFormat) = 0;
};

// "CarbonCopies": one text child "CarbonCopy".
class IXMLCarbonCopiesType : public IInterface {
public:
    static constexpr const char *IID = "{AE1D4546-3C48-4AB1-AEE2-15EE48E123C1}";
    virtual QString CarbonCopy() const = 0;
    virtual void SetCarbonCopy(const QString &Value) = 0;
};

// One "Participant".
class IXMLParticipantType : public IInterface {
public:
    static constexpr const char *IID = "{74654EC2-223F-4E93-8C54-DB009762E018}";
    virtual QString Alias() const = 0;
    virtual QString MailAddress() const = 0;
    virtual QString DisplayName() const = 0;
    virtual std::shared_ptr<IXMLSupportedMessageCompressionsType> SupportedMessageCompressions() = 0;
    virtual QString LastName() const = 0;
    virtual QString FirstName() const = 0;
    virtual QString Prefix() const = 0;
    virtual QString Head() const = 0;
    virtual QString ZipCode() const = 0;
    virtual QString City() const = 0;
    virtual QString Speciality() const = 0;
    virtual std::shared_ptr<IXMLSupportedMessageExtensionsType> SupportedMessageExtensions() = 0;
    virtual std::shared_ptr<IXMLSupportedFileFormatsType> SupportedFileFormats() = 0;
    virtual std::shared_ptr<IXMLCarbonCopiesType> CarbonCopies() = 0;
    virtual QString Oid() const = 0;
    virtual QString FileNameExtension() const = 0;

    virtual void SetAlias(const QString &Value) = 0;
    virtual void SetMailAddress(const QString &Value) = 0;
    virtual void SetDisplayName(const QString &Value) = 0;
    virtual void SetLastName(const QString &Value) = 0;
    virtual void SetFirstName(const QString &Value) = 0;
    virtual void SetPrefix(const QString &Value) = 0;
    virtual void SetHead(const QString &Value) = 0;
    virtual void SetZipCode(const QString &Value) = 0;
    virtual void SetCity(const QString &Value) = 0;
    virtual void SetSpeciality(const QString &Value) = 0;
    virtual void SetOid(const QString &Value) = 0;
    virtual void SetFileNameExtension(const QString &Value) = 0;
};

// The document element "Participants".
class IXMLParticipantsType : public IInterface {
public:
    static constexpr const char *IID = "{9234164A-E213-4A8F-B953-76D47C2A273A}";
    // The participants in document order.
    virtual int Count() const = 0;
    // Participant Index (0-based); null outside 0 .. Count-1.
    virtual std::shared_ptr<IXMLParticipantType> Participant(int Index) = 0;
    // A new empty participant at the end.
    virtual std::shared_ptr<IXMLParticipantType> Add() = 0;
    // A new empty participant before participant Index; at or beyond the end it is appended.
    virtual std::shared_ptr<IXMLParticipantType> Insert(int Index) = 0;
};

// ---- Implementing classes -----------------------------------------------------------------------------

using XmlDocumentPtr = std::shared_ptr<pugi::xml_document>;

// A bound element: the shared document and the element's node.
class TXMLBoundNode {
public:
    TXMLBoundNode(XmlDocumentPtr ADocument, const pugi::xml_node &ANode);
    ~TXMLBoundNode();

protected:
    // The text of the child element AName; "" when there is none.
    QString childText(const char *AName) const;
    // Sets the text of the child element AName, creating it when missing.
    void setChildText(const char *AName, const QString &AValue);
    // The child element AName, created when missing.
    pugi::xml_node ensureChild(const char *AName);

    XmlDocumentPtr FDocument;
    std::unique_ptr<pugi::xml_node> FNode;
};

// A bound element with repeated children of one item tag.
class TXMLBoundCollection : public TXMLBoundNode {
public:
    TXMLBoundCollection(XmlDocumentPtr ADocument, const pugi::xml_node &ANode, const char *AItemTag);

protected:
    int itemCount() const;
    // Item Index; an empty node outside the range.
    pugi::xml_node item(int Index) const;
    pugi::xml_node addItem();
    pugi::xml_node insertItem(int Index);

    const char *FItemTag;
};

class TXMLSupportedMessageCompressionsType : public IXMLSupportedMessageCompressionsType,
                                             public TXMLBoundCollection {
public:
    TXMLSupportedMessageCompressionsType(XmlDocumentPtr ADocument, const pugi::xml_node &ANode);
    int Count() const override;
    QString SupportedMessageCompression(int Index) const override;
    void Add(const QString &SupportedMessageCompression) override;
    void Insert(int Index, const QString &SupportedMessageCompression) override;
};

class TXMLSupportedMessageExtensionsType : public IXMLSupportedMessageExtensionsType, public TXMLBoundNode {
public:
    using TXMLBoundNode::TXMLBoundNode;
    QString SupportedMessageExtension() const override;
    void SetSupportedMessageExtension(const QString &Value) override;
};

class TXMLSupportedFileFormatsType : public IXMLSupportedFileFormatsType, public TXMLBoundCollection {
public:
    TXMLSupportedFileFormatsType(XmlDocumentPtr ADocument, const pugi::xml_node &ANode);
    int Count() const override;
    QString SupportedFileFormat(int Index) const override;
    void Add(const QString &SupportedFileFormat) override;
    void Insert(int Index, const QString &SupportedFileFormat) override;
};

class TXMLCarbonCopiesType : public IXMLCarbonCopiesType, public TXMLBoundNode {
public:
    using TXMLBoundNode::TXMLBoundNode;
    QString CarbonCopy() const override;
    void SetCarbonCopy(const QString &Value) override;
};

class TXMLParticipantType : public IXMLParticipantType, public TXMLBoundNode {
public:
    using TXMLBoundNode::TXMLBoundNode;
    QString Alias() const override;
    QString MailAddress() const override;
    QString DisplayName() const override;
    std::shared_ptr<IXMLSupportedMessageCompressionsType> SupportedMessageCompressions() override;
    QString LastName() const override;
    QString FirstName() const override;
    QString Prefix() const override;
    QString Head() const override;
    QString ZipCode() const override;
    QString City() const override;
    QString Speciality() const override;
    std::shared_ptr<IXMLSupportedMessageExtensionsType> SupportedMessageExtensions() override;
    std::shared_ptr<IXMLSupportedFileFormatsType> SupportedFileFormats() override;
    std::shared_ptr<IXMLCarbonCopiesType> CarbonCopies() override;
    QString Oid() const override;
    QString FileNameExtension() const override;

    void SetAlias(const QString &Value) override;
    void SetMailAddress(const QString &Value) override;
    void SetDisplayName(const QString &Value) override;
    void SetLastName(const QString &Value) override;
    void SetFirstName(const QString &Value) override;
    void SetPrefix(const QString &Value) override;
    void SetHead(const QString &Value) override;
    void SetZipCode(const QString &Value) override;
    void SetCity(const QString &Value) override;
    void SetSpeciality(const QString &Value) override;
    void SetOid(const QString &Value) override;
    void SetFileNameExtension(const QString &Value) override;
};

class TXMLParticipantsType : public IXMLParticipantsType, public TXMLBoundCollection {
public:
    TXMLParticipantsType(XmlDocumentPtr ADocument, const pugi::xml_node &ANode);
    int Count() const override;
    std::shared_ptr<IXMLParticipantType> Participant(int Index) override;
    std::shared_ptr<IXMLParticipantType> Add() override;
    std::shared_ptr<IXMLParticipantType> Insert(int Index) override;
};

// Loads the participants file and binds its document element. The encoding comes from a byte-order mark
// or the XML declaration (UTF-8, UTF-16, ISO-8859-1 and windows-1252 are read). A file that cannot be read
// or is no well-formed XML raises EDOMParseError.
std::shared_ptr<IXMLParticipantsType> LoadParticipants(const QString &FileName);

} // namespace mv
