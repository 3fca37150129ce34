/*
 * Checks the binary component stream in both directions: trees of TTestNode objects are written to
 * bytes, read back, and compared with byte sequences spelled out by hand. Writing goes from
 * componentToBytes to the virtual writeProperties, defineProperties and streamedChildren of a
 * node. Reading goes from componentFromBytes through a class factory to readProperty and
 * readChild. Single values are also tested directly on ComponentWriter and ComponentReader, and
 * damaged input has to raise EReadError. The moc include at the end supplies the meta-object code
 * of the two Q_OBJECT classes, which qobject_cast relies on.
 */
#include "platform/ComponentStream.h"

#include <gtest/gtest.h>
#include <memory>

namespace mv {

// A component with one property of each kind the codec writes, and children of its own class.
class TTestNode : public Component {
    Q_OBJECT

public:
    explicit TTestNode(QObject *owner = nullptr) : Component(owner) {}

    QString Caption;
    int64_t Count = 0;
    TDateTime When = 0;
    bool Flag = false;
    QString Mode;
    StringList Lines;
    QByteArray Blob;
    QString Note; // its property name is longer than any value-type number
    std::vector<std::unique_ptr<TTestNode>> Children;

    // The new node belongs to Children. The returned pointer stays valid when more children are
    // added, because the vector moves the owning pointers and not the nodes themselves.
    TTestNode *addChild()
    {
        Children.push_back(std::make_unique<TTestNode>());
        return Children.back().get();
    }

    // The order of the calls is the order of the bytes, so goldenTree() has to change along with
    // it. The base class goes first, which is why Tag precedes Caption there.
    void writeProperties(ComponentWriter &writer) const override
    {
        Component::writeProperties(writer);
        if (!Caption.isEmpty())
            writer.writeStringProperty(QStringLiteral("Caption"), Caption);
        // Count is written even when it is 0, unlike the properties that are skipped at their
        // default. The child in goldenTree() therefore still carries a Count property with the
        // bytes 02 00.
        writer.writeIntegerProperty(QStringLiteral("Count"), Count);
        if (When != 0)
            writer.writeDateProperty(QStringLiteral("When"), When);
        if (Flag)
            writer.writeBooleanProperty(QStringLiteral("Flag"), Flag);
        if (!Mode.isEmpty())
            writer.writeIdentProperty(QStringLiteral("Mode"), Mode);
        if (Lines.count() > 0)
            writer.writeStringListProperty(QStringLiteral("Lines.Strings"), Lines);
        if (!Note.isEmpty())
            writer.writeStringProperty(QStringLiteral("NoteWithAVeryLongPropertyName"), Note);
    }
    // Blob goes out here and not in writeProperties, and the expected bytes have it behind
    // Lines.Strings, the last property that writeProperties wrote for that tree.
    void defineProperties(ComponentWriter &writer) const override
    {
        if (!Blob.isEmpty())
            writer.writeBinaryProperty(QStringLiteral("Blob"), Blob);
    }
    // Each branch has to take exactly the value that the matching write call produced, because the
    // next property name starts right behind it. The result true tells the caller that the value
    // was consumed; a name not listed here is left to the base class.
    bool readProperty(const QString &name, ComponentReader &reader) override
    {
        if (name == QLatin1String("Caption"))
            Caption = reader.readString();
        else if (name == QLatin1String("Count"))
            Count = reader.readInteger();
        else if (name == QLatin1String("When"))
            When = reader.readDate();
        else if (name == QLatin1String("Flag"))
            Flag = reader.readBoolean();
        else if (name == QLatin1String("Mode"))
            Mode = reader.readIdent();
        else if (name == QLatin1String("Lines.Strings"))
            reader.readStringList(Lines);
        else if (name == QLatin1String("NoteWithAVeryLongPropertyName"))
            Note = reader.readString();
        else if (name == QLatin1String("Blob"))
            Blob = reader.readBinary();
        else
            return Component::readProperty(name, reader);
        return true;
    }
    // The pointers are borrowed: Children keeps the ownership, so the result is good only while
    // this node and its child list are unchanged. The order of Children becomes the order in the
    // stream.
    std::vector<const Component *> streamedChildren() const override
    {
        std::vector<const Component *> result;
        for (const auto &child : Children)
            result.push_back(child.get());
        return result;
    }
    // A child of another class is handed to the base version, which raises for a child, as the
    // "child of a leaf" case below expects. The static_cast is thus reached with a TTestNode, and
    // release() passes the ownership to the vector without deleting the object.
    void readChild(std::unique_ptr<Component> child) override
    {
        if (!qobject_cast<TTestNode *>(child.get()))
            Component::readChild(std::move(child));
        Children.emplace_back(static_cast<TTestNode *>(child.release()));
    }
};

// A component that takes no children and is not in every factory.
class TTestLeaf : public Component {
    Q_OBJECT

public:
    explicit TTestLeaf(QObject *owner = nullptr) : Component(owner) {}
};

} // namespace mv

namespace {

using namespace mv;

// The blanks in the digits only group them for the reader and are taken out first: "14 02000000"
// becomes the five bytes 14 02 00 00 00.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(QByteArray(digits).replace(' ', ""));
}

// Returned by value, so a test can unregister a class from its own factory without touching the
// others.
ComponentClassFactory testFactory()
{
    ComponentClassFactory factory;
    factory.registerClass<TTestNode>();
    factory.registerClass<TTestLeaf>();
    return factory;
}

// The component gives up its object only after the cast has succeeded, so there is one owner at
// any time. If the cast fails, component still deletes the object, the test is marked as failed
// and the result is null.
std::unique_ptr<TTestNode> readNode(const QByteArray &bytes)
{
    const ComponentClassFactory factory = testFactory();
    std::unique_ptr<Component> component = componentFromBytes(bytes, factory);
    auto *node = qobject_cast<TTestNode *>(component.get());
    EXPECT_NE(node, nullptr);
    if (node)
        component.release();
    return std::unique_ptr<TTestNode>(node);
}

// The stream of a small tree, byte by byte as the platform lays it out.
QByteArray goldenTree()
{
    // Names are a length byte and the text, such as 09 before the nine letters of TTestNode.
    // Numbers have their low byte first: 2C 01 is 0x012C, which is 300. The child has an empty
    // name, then Count, then one 00 that ends its properties and one that ends its own child list.
    return QByteArray("TPF0") + hex("09") + "TTestNode" + hex("04") + "Root" +     // class, name
           hex("03") + "Tag" + hex("02 05") +                                      // vaInt8 5
           hex("07") + "Caption" + hex("14 02000000") + "Ab" +                     // vaUTF8String
           hex("05") + "Count" + hex("03 2C01") +                                  // vaInt16 300
           hex("04") + "Flag" + hex("09") +                                        // vaTrue
           hex("04") + "Mode" + hex("07 08") + "dmDelete" +                        // vaIdent
           hex("0D") + "Lines.Strings" + hex("01 14 01000000") + "x" + hex("00") + // vaList ... vaNull
           hex("04") + "Blob" + hex("0A 02000000 0102") +                          // vaBinary
           hex("00") +                                                             // end of properties
           hex("09") + "TTestNode" + hex("00") + hex("05") + "Count" + hex("02 00") + hex("00 00") + // child
           hex("00"); // end of children
}

TEST(ComponentStream, SmallTreeMatchesTheDocumentedLayout)
{
    TTestNode root;
    root.setObjectName(QStringLiteral("Root"));
    root.setTag(5);
    root.Caption = QStringLiteral("Ab");
    root.Count = 300;
    root.Flag = true;
    root.Mode = QStringLiteral("dmDelete");
    root.Lines.add(QStringLiteral("x"));
    root.Blob = hex("0102");
    root.addChild();

    // Both sides are turned into spaced hex digits so that a mismatch shows up as readable byte
    // pairs. Writing and reading are each held against the fixed bytes, because a mistake made the
    // same way in both would survive a plain round trip.
    EXPECT_EQ(componentToBytes(root).toHex(' '), goldenTree().toHex(' '));

    const auto back = readNode(goldenTree());
    EXPECT_EQ(back->objectName(), QStringLiteral("Root"));
    EXPECT_EQ(back->tag(), 5);
    EXPECT_EQ(back->Caption, QStringLiteral("Ab"));
    EXPECT_EQ(back->Count, 300);
    EXPECT_TRUE(back->Flag);
    EXPECT_EQ(back->Mode, QStringLiteral("dmDelete"));
    // The text form closes each line with a line break, including the last one, so the single
    // entry "x" comes back with "\r\n" behind it.
    EXPECT_EQ(back->Lines.text(), QStringLiteral("x\r\n"));
    EXPECT_EQ(back->Blob, hex("0102"));
    ASSERT_EQ(back->Children.size(), 1u);
    EXPECT_EQ(back->Children[0]->Count, 0);
}

TEST(ComponentStream, ValuesTakeTheirDocumentedForms)
{
    struct Case {
        const char *name;
        std::function<void(ComponentWriter &)> write;
        QByteArray bytes;
    };
    // The integers sit on the edges of the widths: 127 and -128 still fit one byte, while 128 and
    // -129 need two and 32768 needs four. Text lengths count units of the form used: "Größe" has
    // five letters but seven UTF-8 bytes, and the wide text gives 2 for its two 16-bit characters.
    // The identifiers "true" and "nil" shrink to a single type byte without any text.
    const Case cases[] = {
        {"int8 max", [](ComponentWriter &w) { w.writeInteger(127); }, hex("02 7F")},
        {"int8 min", [](ComponentWriter &w) { w.writeInteger(-128); }, hex("02 80")},
        {"int16", [](ComponentWriter &w) { w.writeInteger(128); }, hex("03 8000")},
        {"int16 negative", [](ComponentWriter &w) { w.writeInteger(-129); }, hex("03 7FFF")},
        {"int32", [](ComponentWriter &w) { w.writeInteger(32768); }, hex("04 00800000")},
        {"int64", [](ComponentWriter &w) { w.writeInteger(10000000001LL * 1000); },
         hex("13 E8A3724E18090000")},
        {"empty text", [](ComponentWriter &w) { w.writeString(QString()); }, hex("12 00000000")},
        {"UTF-8 text", [](ComponentWriter &w) { w.writeString(QStringLiteral("Größe")); },
         hex("14 07000000") + QStringLiteral("Größe").toUtf8()},
        {"wide text", [](ComponentWriter &w) { w.writeString(QStringLiteral("日本")); },
         hex("12 02000000 e565 2c67")},
        {"false", [](ComponentWriter &w) { w.writeBoolean(false); }, hex("08")},
        {"date", [](ComponentWriter &w) { w.writeDate(1.5); }, hex("11 000000000000F83F")},
        {"double", [](ComponentWriter &w) { w.writeDouble(-2.0); }, hex("15 00000000000000C0")},
        {"ident", [](ComponentWriter &w) { w.writeIdent(QStringLiteral("dmDisconnect")); },
         hex("07 0C") + "dmDisconnect"},
        {"ident true", [](ComponentWriter &w) { w.writeIdent(QStringLiteral("true")); }, hex("09")},
        {"ident nil", [](ComponentWriter &w) { w.writeIdent(QStringLiteral("nil")); }, hex("0D")},
        {"binary", [](ComponentWriter &w) { w.writeBinary(hex("FF00")); }, hex("0A 02000000 FF00")},
        {"empty list", [](ComponentWriter &w) { w.writeStringList(StringList()); }, hex("01 00")},
    };
    // Each case gets a stream and a writer of its own, so the bytes compared are those of one
    // value and start at offset 0.
    for (const Case &c : cases) {
        MemoryStream stream;
        ComponentWriter writer(stream);
        c.write(writer);
        EXPECT_EQ(stream.bytes().toHex(' '), c.bytes.toHex(' ')) << c.name;
    }
}

TEST(ComponentStream, ReaderTakesEveryFormOfTheValues)
{
    const ComponentClassFactory factory = testFactory();
    struct Case {
        const char *name;
        QByteArray bytes;
        std::function<void(ComponentReader &)> check;
    };
    // These forms include some that the writer cases above do not produce, such as ANSI text,
    // where F6 is "ö" and 80 is "€". Worked values: the extended number with exponent 3FFF and
    // mantissa C000000000000000 is 1.5, and the currency 0x3039 is 12345 ten-thousandths, or
    // 1.2345. An integer is also accepted where a date is read.
    const Case cases[] = {
        {"int64", hex("13 E8A3724E18090000"),
         [](ComponentReader &r) { EXPECT_EQ(r.readInteger(), 10000000001000LL); }},
        {"short ANSI text", hex("06 03 47F665"),
         [](ComponentReader &r) { EXPECT_EQ(r.readString(), "Göe"); }},
        {"long ANSI text", hex("0C 02000000 8041"),
         [](ComponentReader &r) { EXPECT_EQ(r.readString(), "€A"); }},
        {"wide text", hex("12 02000000 e565 2c67"),
         [](ComponentReader &r) { EXPECT_EQ(r.readString(), "日本"); }},
        {"extended", hex("05 000000000000 00C0 FF3F"),
         [](ComponentReader &r) { EXPECT_EQ(r.readFloat(), 1.5); }},
        {"negative extended", hex("05 000000000000 00A0 00C0"),
         [](ComponentReader &r) { EXPECT_EQ(r.readFloat(), -2.5); }},
        {"single", hex("0F 00002040"), [](ComponentReader &r) { EXPECT_EQ(r.readFloat(), 2.5); }},
        {"currency", hex("10 3930000000000000"),
         [](ComponentReader &r) { EXPECT_DOUBLE_EQ(r.readFloat(), 1.2345); }},
        {"integer as float", hex("02 07"), [](ComponentReader &r) { EXPECT_EQ(r.readDate(), 7.0); }},
        {"null ident", hex("00"), [](ComponentReader &r) { EXPECT_EQ(r.readIdent(), "Null"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.bytes);
        ComponentReader reader(stream, factory);
        c.check(reader);
        // Nothing may be left over: a value that is decoded correctly but leaves a byte behind
        // would shift everything that follows it in a real stream.
        EXPECT_EQ(reader.remaining(), 0);
    }
}

TEST(ComponentStream, ChildWithFilerPrefixIsRead)
{
    // 0xF2: flags with the child position, followed by the position as an integer value.
    const QByteArray bytes = QByteArray("TPF0") + hex("09") + "TTestNode" + hex("00") + hex("00") +
                             hex("F2 02 03") + hex("09") + "TTestNode" + hex("01") + "c" + hex("05") +
                             "Count" + hex("02 07") + hex("00 00") + hex("00");
    const auto root = readNode(bytes);
    // The stream gives position 3 although there is just one child. The child is still appended,
    // so it is found at index 0.
    ASSERT_EQ(root->Children.size(), 1u);
    EXPECT_EQ(root->Children[0]->objectName(), QStringLiteral("c"));
    EXPECT_EQ(root->Children[0]->Count, 7);
}

TEST(ComponentStream, TreeRoundTripsWithEveryValue)
{
    // The values are picked for their edges: text that mixes umlauts, wide characters and a line
    // break, a count beyond 32 bits, a date fraction that a double holds exactly, and a list with
    // an empty line in the middle.
    TTestNode root;
    root.Caption = QStringLiteral("Übersicht 日本 \r\n");
    root.Count = -5000000000LL;
    root.When = 45292.75;
    root.Lines.setText(QStringLiteral("a\r\n\r\nc"));
    // The name of this property has 29 letters, so its length byte is 1D.
    root.Note = QStringLiteral("n");
    TTestNode *child = root.addChild();
    child->Caption = QStringLiteral("Kind");
    child->addChild()->Count = 2;
    root.addChild()->Count = 3;

    const auto back = readNode(componentToBytes(root));
    EXPECT_EQ(back->Caption, root.Caption);
    EXPECT_EQ(back->Count, root.Count);
    EXPECT_EQ(back->When, root.When);
    EXPECT_EQ(back->Lines.text(), root.Lines.text());
    EXPECT_EQ(back->Note, QStringLiteral("n"));
    ASSERT_EQ(back->Children.size(), 2u);
    EXPECT_EQ(back->Children[0]->Caption, QStringLiteral("Kind"));
    ASSERT_EQ(back->Children[0]->Children.size(), 1u);
    EXPECT_EQ(back->Children[0]->Children[0]->Count, 2);
    EXPECT_EQ(back->Children[1]->Count, 3);
}

TEST(ComponentStream, EveryCutOfAStreamIsRefused)
{
    const QByteArray golden = goldenTree();
    const ComponentClassFactory factory = testFactory();
    // The loop stops one byte short of the full stream, which is valid. The longest cut lacks only
    // the final 00 that ends the root's child list, and even that has to raise.
    for (qsizetype length = 0; length < golden.size(); ++length) {
        EXPECT_THROW(componentFromBytes(golden.left(length), factory), EReadError) << "cut at " << length;
    }
}

TEST(ComponentStream, CorruptStreamsRaiseBeforeAllocating)
{
    // Signature, class and an empty component name. What a case appends is therefore read as the
    // first property of the root.
    const QByteArray head = QByteArray("TPF0") + hex("09") + "TTestNode" + hex("00");
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *message;
    };
    // The lengths are signed 32-bit numbers with the low byte first: FFFFFF7F is the largest
    // positive one, FFFFFFFF is -1, and 00000080 is negative as well. In the Tag case the 64-bit
    // value is 2 to the power of 32, one more than 32 bits can hold. The last column is a piece of
    // the message, which shows that the intended check fired and not some other one.
    const Case cases[] = {
        {"signature", QByteArray("TPF1") + head.mid(4) + hex("00 00"), "TPF0"},
        {"huge UTF-8 length", head + hex("07") + "Caption" + hex("14 FFFFFF7F") + "A", "übersteigt"},
        {"negative length", head + hex("07") + "Caption" + hex("14 FFFFFFFF"), "negative"},
        {"huge wide count", head + hex("07") + "Caption" + hex("12 FFFFFF3F 4100"), "übersteigt"},
        {"huge binary", head + hex("04") + "Blob" + hex("0A 00000080"), "negative"},
        {"binary past the end", head + hex("04") + "Blob" + hex("0A 10000000 01"), "übersteigt"},
        {"unknown value type", head + hex("05") + "Count" + hex("30"), "Werttyp"},
        {"wrong value type", head + hex("05") + "Count" + hex("09"), "Ganzzahl"},
        {"unknown property", head + hex("05") + "Color" + hex("02 01 00 00"), "TTestNode.Color"},
        {"integer too wide for Tag", head + hex("03") + "Tag" + hex("13 0000000001000000 00 00"), "32-Bit"},
        {"child of a leaf",
         QByteArray("TPF0") + hex("09") + "TTestLeaf" + hex("00 00") + hex("09") + "TTestLeaf" +
             hex("00 00 00 00"),
         "Unterkomponente"},
    };
    const ComponentClassFactory factory = testFactory();
    for (const Case &c : cases) {
        try {
            componentFromBytes(c.bytes, factory);
            // Reached only if the call did not throw. ADD_FAILURE records this and lets the
            // remaining cases run.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EReadError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ungültiges Stream-Format"))) << c.name;
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
        }
    }
}

TEST(ComponentStream, OnlyClassesOfTheFactoryAreCreated)
{
    TTestLeaf leaf;
    const QByteArray bytes = componentToBytes(leaf);

    // This factory knows TTestNode alone, while the bytes name TTestLeaf.
    ComponentClassFactory onlyNodes;
    onlyNodes.registerClass<TTestNode>();
    try {
        componentFromBytes(bytes, onlyNodes);
        FAIL() << "no exception";
    } catch (const EClassNotFound &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Klasse TTestLeaf nicht gefunden"));
        // Code that handles EReadError in general is meant to cover an unknown class too, so the
        // class hierarchy is checked along with the message.
        EXPECT_TRUE(e.inheritsFrom(QStringLiteral("EReadError")));
    }

    // Class names are found ignoring case, and an unregistered class is gone.
    ComponentClassFactory factory = testFactory();
    EXPECT_TRUE(factory.contains(QStringLiteral("ttestleaf")));
    EXPECT_NE(componentFromBytes(bytes, factory), nullptr);
    factory.unregisterClass<TTestLeaf>();
    EXPECT_THROW(componentFromBytes(bytes, factory), EClassNotFound);
    EXPECT_EQ(factory.classNames(), QStringList{QStringLiteral("TTestNode")});
}

TEST(ComponentStream, NestingIsLimited)
{
    // Builds a single line of depth nodes below the root, depth + 1 in all, and marks the deepest
    // one with the depth as its Count. Finding that mark again proves that the whole line was
    // read.
    const auto chain = [](int depth) {
        auto root = std::make_unique<TTestNode>();
        TTestNode *node = root.get();
        for (int i = 0; i < depth; ++i)
            node = node->addChild();
        node->Count = depth;
        return root;
    };
    auto within = readNode(componentToBytes(*chain(ComponentReader::MaxNesting)));
    TTestNode *node = within.get();
    while (!node->Children.empty())
        node = node->Children[0].get();
    EXPECT_EQ(node->Count, ComponentReader::MaxNesting);

    const ComponentClassFactory factory = testFactory();
    // One level more than the limit that passed above has to raise, which pins the limit from both
    // sides.
    EXPECT_THROW(componentFromBytes(componentToBytes(*chain(ComponentReader::MaxNesting + 1)), factory),
                 EReadError);
}

TEST(ComponentStream, LiveComponentsAreKnownByAddress)
{
    auto node = std::make_unique<TTestNode>();
    // The address is kept as a plain value, since it is looked up again after the node has been
    // destroyed. By then it may be compared but no longer dereferenced.
    const void *address = node.get();
    EXPECT_EQ(Component::liveComponentAt(address), node.get());
    int other = 0;
    EXPECT_EQ(Component::liveComponentAt(&other), nullptr);
    EXPECT_EQ(Component::liveComponentAt(nullptr), nullptr);
    node.reset();
    EXPECT_EQ(Component::liveComponentAt(address), nullptr);
}

} // namespace

#include "ComponentStream_test.moc"
