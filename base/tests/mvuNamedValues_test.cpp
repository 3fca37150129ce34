/*
 * Tests a container of named values that finds names without regard to case and lists them in
 * insertion order. An entry holds a Variant and, beside it, slots for a pointer, an object, a
 * class and an interface. Entries come in through typed setters, through parallel lists of names
 * and arguments, or as rows built on one shared name dictionary. They go out through typed
 * getters, as shared entry pointers or as JSON text. Several tests keep entries longer than their
 * container, so the ownership of entries and their names is checked too.
 */
#include "base/mvuNamedValues.h"
#include "base/mvuVariantJSON.h"
#include "platform/rtl/FormatSettings.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this printer by argument-dependent lookup. QString lives in the global
// namespace, so the function has to stand there too; inside the anonymous namespace below it would
// not be found and failures would show QString in a less readable form.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// The container is held by shared_ptr because one test puts it into the interface slot of another
// container, and that slot takes shared pointers.
std::shared_ptr<TmvNamedValues> makeValues()
{
    return std::make_shared<TmvNamedValues>();
}

// For the name x this gives: The named value "x" does not exist! The quotes belong to the text,
// and the reads of a missing name are compared with it letter for letter.
QString missingMessage(const QString &name)
{
    return QStringLiteral("The named value \"%1\" does not exist!").arg(name);
}

// ---- Names ---------------------------------------------------------------------------------------------

TEST(NamedValueNames, CaseIsIgnoredAndTheFirstSpellingStays)
{
    auto values = makeValues();
    values->SetValueAsString(QStringLiteral("Name"), QStringLiteral("a"));
    // Finds the entry made as "Name" and replaces its value only; the spelling of the entry does
    // not follow the later write.
    values->SetValueAsString(QStringLiteral("NAME"), QStringLiteral("b"));
    values->Add(QStringLiteral("ärzte"), Variant(1));
    values->Add(QStringLiteral("ÄRZTE"), Variant(2));
    // Four writes under two names leave two entries. The check is fatal because the lines below
    // read both of them.
    ASSERT_EQ(values->Count(), 2);
    EXPECT_EQ(values->GetExistingValue(QStringLiteral("name"))->Name(), QStringLiteral("Name"));
    EXPECT_EQ(values->GetValueAsString(QStringLiteral("nAmE")), QStringLiteral("b"));
    EXPECT_EQ(values->GetValueAsInteger(QStringLiteral("Ärzte")), 2);
    // JSON takes the stored spelling and the last value: "Name" with "b", and the lower-case
    // "ärzte" with 2 written as text.
    EXPECT_EQ(values->toJSON().toString(), QStringLiteral("{\"Name\":\"b\",\"ärzte\":\"2\"}"));
    // One unit folds to one: "ß" and "SS" stay different names.
    values->Add(QStringLiteral("Maß"), Variant(1));
    // "MASS" folds to "mass" while "Maß" folds to "maß", so both are new names and the count goes
    // from 2 to 4. A full Unicode case folding would turn ß into ss and merge them.
    values->Add(QStringLiteral("MASS"), Variant(2));
    EXPECT_EQ(values->Count(), 4);
}

TEST(NamedValueNames, EntriesKeepInsertionOrder)
{
    auto values = makeValues();
    // An empty container gives an empty text without a separator.
    EXPECT_EQ(values->GetNames(QStringLiteral(", ")), QString());
    for (const char *name : {"Zeta", "alpha", "Mid", "beta"})
        values->Add(QString::fromUtf8(name), Variant(QString::fromUtf8(name)));
    values->Add(QStringLiteral("ALPHA"), Variant(0)); // an update does not move the entry
    EXPECT_EQ(values->GetNames(QStringLiteral(", ")), QStringLiteral("Zeta, alpha, Mid, beta"));
    // Deleting ignores case as well, and an absent name is passed over without an exception.
    // Adding "mid" afterwards makes a new entry, so it goes to the end and brings its own spelling
    // instead of returning to the place of "Mid".
    values->Delete(QStringLiteral("MID"));
    values->Delete(QStringLiteral("absent"));
    values->Add(QStringLiteral("mid"), Variant(1));
    EXPECT_EQ(values->GetNames(QStringLiteral(";")), QStringLiteral("Zeta;alpha;beta;mid"));
    QStringList listed;
    // The list has to follow the same order as GetNames, including the entry that was deleted and
    // added again.
    for (const auto &entry : values->GetValueList())
        listed << entry->Name();
    EXPECT_EQ(listed, (QStringList{"Zeta", "alpha", "beta", "mid"}));
    // "alpha" carries "0" from the update made under "ALPHA"; the other members still hold the
    // texts or numbers they were added with.
    EXPECT_EQ(values->toJSON().toString(),
              QStringLiteral("{\"Zeta\":\"Zeta\",\"alpha\":\"0\",\"beta\":\"beta\",\"mid\":\"1\"}"));
    // Clearing has to empty the lookup by name as well as the list, hence the check of an old name
    // besides the count.
    values->Clear();
    EXPECT_EQ(values->Count(), 0);
    EXPECT_FALSE(values->ValueExists(QStringLiteral("zeta")));
}

// ---- Reads of a missing name ---------------------------------------------------------------------------

TEST(NamedValueReads, MissingNamesRaiseOnlyWithoutADefault)
{
    auto values = makeValues();
    const QString x = QStringLiteral("x");
    // These are the forms called without a default. They are wrapped as functions so that one loop
    // can check the same exception for each of them.
    const std::function<void()> raising[] = {
        [&] { values->GetValueAsIdentifier(x); },
        [&] { values->GetValueAsInteger(x); },
        [&] { values->GetValueAsBoolean(x); },
        [&] { values->GetValueAsDateTime(x); },
        [&] { values->GetValueAsDouble(x); },
        [&] { values->GetValueAsObject(x); },
        [&] { values->GetValueAsClass(x); },
        [&] { values->GetValueAsPointer(x); },
        [&] { values->GetValueAsString(x); },
        [&] { values->GetValueAsCurrency(x); },
        [&] { values->GetValueAsVariant(x); },
        [&] { values->GetValueAsBytes(x); },
        [&] { values->GetExistingValue(x); },
        [&] {
            // The result goes to an output argument, yet a missing name raises here too. A return
            // of false is kept for an entry that exists but does not support the interface.
            std::shared_ptr<IInterface> intf;
            values->GetInterface(x, intf);
        },
    };
    for (size_t i = 0; i < std::size(raising); ++i) {
        try {
            // If the call returns normally, the next line records the failure; the loop then goes
            // on, so one broken form does not hide the others.
            raising[i]();
            ADD_FAILURE() << "form " << i << " did not raise";
        } catch (const EJSONException &) {
            // Handlers are tried in order, so the special class has to stand before Exception to
            // be told apart from it.
            ADD_FAILURE() << "form " << i << " raised the wrong class";
        } catch (const Exception &e) {
            // The class name is compared exactly, so a class derived from Exception would be
            // caught here but still fail the test.
            EXPECT_EQ(e.className(), QStringLiteral("Exception")) << i;
            EXPECT_EQ(e.message(), missingMessage(x)) << i;
        }
    }

    // Fixed defaults.
    EXPECT_EQ(values->GetAsIdentifier(x), 0);
    // The GetAs forms take no default and do not raise for a missing name; they return the zero or
    // empty value of their type.
    EXPECT_EQ(values->GetAsInteger(x), 0);
    EXPECT_FALSE(values->GetAsBoolean(x));
    EXPECT_EQ(values->GetAsDateTime(x), 0.0);
    EXPECT_EQ(values->GetAsDouble(x), 0.0);
    EXPECT_EQ(values->GetAsObject(x), nullptr);
    EXPECT_EQ(values->GetAsClass(x), &QObject::staticMetaObject); // the root class, not null
    EXPECT_EQ(values->GetAsPointer(x), nullptr);
    EXPECT_EQ(values->GetAsString(x), QString());
    EXPECT_EQ(values->GetAsCurrency(x), Currency());
    // A missing name reads as a Null Variant, in line with GetIsNull, which answers true for a
    // missing name.
    EXPECT_TRUE(values->GetAsVariant(x).isNull());
    EXPECT_TRUE(values->GetAsBytes(x).isEmpty());

    // The caller's defaults.
    QObject object;
    int dummy = 0;
    // The defaults passed here differ from the fixed ones above, so a form that ignored its second
    // argument would be noticed.
    EXPECT_EQ(values->GetValueAsIdentifier(x, 7), 7);
    EXPECT_EQ(values->GetValueAsInteger(x, -3), -3);
    EXPECT_TRUE(values->GetValueAsBoolean(x, true));
    EXPECT_EQ(values->GetValueAsDateTime(x, 43000.5), 43000.5);
    EXPECT_EQ(values->GetValueAsDouble(x, 1.25), 1.25);
    EXPECT_EQ(values->GetValueAsObject(x, &object), &object);
    EXPECT_EQ(values->GetValueAsClass(x, &QTimer::staticMetaObject), &QTimer::staticMetaObject);
    EXPECT_EQ(values->GetValueAsPointer(x, &dummy), &dummy);
    EXPECT_EQ(values->GetValueAsString(x, QStringLiteral("d")), QStringLiteral("d"));
    // Raw currency counts ten-thousandths: 25000 is shown as 2,5 further below, so 5 stands for
    // 0.0005.
    EXPECT_EQ(values->GetValueAsCurrency(x, Currency::fromRaw(5)), Currency::fromRaw(5));
    EXPECT_TRUE(values->GetValueAsVariant(x, Variant(9)) == Variant(9));
    EXPECT_EQ(values->GetValueAsBytes(x, QByteArray("b")), QByteArray("b"));
    // These two lookups report a missing name with a null pointer, where GetExistingValue raises.
    // Callers have to test the result.
    EXPECT_EQ(values->GetNamedValue(x), nullptr);
    EXPECT_EQ(values->FindValue(x), nullptr);
    EXPECT_EQ(values->Count(), 0); // reading never adds
}

// ---- Typed writes and reads ----------------------------------------------------------------------------

TEST(NamedValueReads, TypedWritesStoreTheirVariantKind)
{
    auto values = makeValues();
    // 5000000000 lies above the largest 32-bit integer, 2147483647, so it survives only if the
    // identifier is kept in 64 bits.
    values->SetValueAsIdentifier(QStringLiteral("id"), 5000000000LL);
    values->SetValueAsInteger(QStringLiteral("int"), -12);
    values->SetValueAsBoolean(QStringLiteral("bool"), true);
    values->SetValueAsDateTime(QStringLiteral("date"), 43180.25);
    values->SetValueAsDouble(QStringLiteral("double"), 2.5);
    values->SetValueAsString(QStringLiteral("string"), QStringLiteral("s"));
    values->SetValueAsCurrency(QStringLiteral("curr"), Currency::fromRaw(12345));
    // A Variant passed in whole keeps its own kind: this one stays varOleStr, while
    // SetValueAsString stores varUString.
    values->SetValueAsVariant(QStringLiteral("var"), Variant::fromString(QStringLiteral("o"), varOleStr));
    // The length is given explicitly, so exactly the two bytes 1 and 2 are stored.
    values->SetValueAsBytes(QStringLiteral("bytes"), QByteArray("\x01\x02", 2));
    const struct {
        const char *name;
        TVarType type;
    } kinds[] = {
        {"id", varInt64},      {"int", varInteger},   {"bool", varBoolean},
        {"date", varDate},     {"double", varDouble}, {"string", varUString},
        {"curr", varCurrency}, {"var", varOleStr},    {"bytes", varArray | varByte},
    };
    // Checks the stored kind and not just the value, since a double kept as text, for instance,
    // could still read back as the right number.
    for (const auto &k : kinds)
        EXPECT_EQ(values->GetValueAsVariant(QString::fromUtf8(k.name)).varType(), k.type) << k.name;

    EXPECT_EQ(values->GetValueAsIdentifier(QStringLiteral("id")), 5000000000LL);
    EXPECT_EQ(values->GetValueAsInteger(QStringLiteral("int")), -12);
    EXPECT_TRUE(values->GetValueAsBoolean(QStringLiteral("bool")));
    EXPECT_EQ(values->GetValueAsDateTime(QStringLiteral("date")), 43180.25);
    EXPECT_EQ(values->GetValueAsDouble(QStringLiteral("double")), 2.5);
    EXPECT_EQ(values->GetValueAsCurrency(QStringLiteral("curr")), Currency::fromRaw(12345));
    EXPECT_EQ(values->GetValueAsBytes(QStringLiteral("bytes")), QByteArray("\x01\x02", 2));
    EXPECT_TRUE(values->GetAsBytes(QStringLiteral("string")).isEmpty());  // no byte array: no bytes
    EXPECT_EQ(values->GetValueAsDouble(QStringLiteral("int"), 0), -12.0); // the Variant's conversion
}

TEST(NamedValueReads, EmptyAndNullReadAsZero)
{
    auto values = makeValues();
    values->Add(QStringLiteral("empty"), Variant());
    values->Add(QStringLiteral("null"), Variant::null());
    for (const char *name : {"empty", "null"}) {
        const QString n = QString::fromUtf8(name);
        // The forms without a default are used on purpose: they would raise for a missing name, so
        // a zero here comes from converting the stored value.
        EXPECT_EQ(values->GetValueAsIdentifier(n), 0) << name;
        EXPECT_EQ(values->GetValueAsInteger(n), 0) << name;
        EXPECT_FALSE(values->GetValueAsBoolean(n)) << name;
        EXPECT_EQ(values->GetValueAsDateTime(n), 0.0) << name;
        EXPECT_EQ(values->GetValueAsDouble(n), 0.0) << name;
        EXPECT_EQ(values->GetValueAsCurrency(n), Currency()) << name;
        EXPECT_EQ(values->GetValueAsString(n), QString()) << name;
    }
    // A missing name counts as Null and so does a stored Null, but an Empty Variant does not,
    // although both kinds read as zero or empty text above. GetIsNull therefore cannot tell a
    // missing name from a Null entry; ValueExists can.
    EXPECT_TRUE(values->GetIsNull(QStringLiteral("missing")));
    EXPECT_TRUE(values->GetIsNull(QStringLiteral("null")));
    EXPECT_FALSE(values->GetIsNull(QStringLiteral("empty")));
}

TEST(NamedValueReads, IdentifiersFromText)
{
    // The kind of the text decides what happens to "abc": as varOleStr or varString it gives 0,
    // while a Variant made from a QString raises the conversion error. Numeric text is read in 64
    // bits for each of these kinds, so "3000000000" is not cut to 32 bits.
    const struct {
        Variant value;
        int64_t id; // -1: raises the conversion error
    } cases[] = {
        {Variant::fromString(QStringLiteral("abc"), varOleStr), 0},
        {Variant::fromString(QStringLiteral("abc"), varString), 0},
        {Variant::fromString(QStringLiteral("3000000000"), varOleStr), 3000000000LL}, // beyond 32 bits
        {Variant::fromString(QStringLiteral("20000000001"), varString), 20000000001LL},
        {Variant::fromString(QStringLiteral("-42"), varOleStr), -42},
        {Variant(QStringLiteral("3000000000")), 3000000000LL},
        {Variant(QStringLiteral("abc")), -1},
        {Variant(12.0), 12},
        {Variant(true), -1 /* True is -1 */},
    };
    for (const auto &c : cases) {
        TmvNamedValue entry(QStringLiteral("ID"), c.value);
        const QString text = VarToStr(c.value);
        // The -1 in the table has two meanings, told apart by the kind of the value. For the text
        // "abc" it means that the read raises; for the Boolean True it is the identifier itself,
        // which the other branch compares.
        if (c.id == -1 && c.value.isStr()) {
            EXPECT_THROW(entry.AsIdentifier(), EVariantTypeCastError) << text.toStdString();
        } else {
            EXPECT_EQ(entry.AsIdentifier(), c.id) << text.toStdString();
        }
    }
}

TEST(NamedValueReads, FailedConversionsLeaveTheContainerAlone)
{
    auto values = makeValues();
    values->SetValueAsString(QStringLiteral("text"), QStringLiteral("no number"));
    EXPECT_THROW(values->GetValueAsInteger(QStringLiteral("text")), EVariantTypeCastError);
    EXPECT_THROW(values->GetAsDouble(QStringLiteral("text")), EVariantTypeCastError);
    // A default stands in for a missing name only. The entry exists here, so its failed conversion
    // raises although a default was passed; the GetAs forms around it raise in the same way.
    EXPECT_THROW(values->GetValueAsCurrency(QStringLiteral("text"), Currency()), EVariantTypeCastError);
    EXPECT_THROW(values->GetAsBoolean(QStringLiteral("text")), EVariantTypeCastError);
    // The failed reads neither added an entry nor replaced the text with a zero.
    EXPECT_EQ(values->Count(), 1);
    EXPECT_EQ(values->GetValueAsString(QStringLiteral("text")), QStringLiteral("no number"));
}

// ---- Slots ---------------------------------------------------------------------------------------------

class Greeter : public IInterface {
public:
    // An interface that knows nothing of named values, used to ask the slots for a type of the
    // caller's own.
    virtual QString greet() const = 0;
};

// Is a QObject and a Greeter at once, so it can sit in the object slot and still answer for the
// interface. It has no Q_OBJECT macro, so its meta-object is that of QObject and says nothing
// about Greeter.
class Hello : public QObject, public Greeter {
public:
    QString greet() const override { return QStringLiteral("hello"); }
};

// Is not a QObject, so it fits the interface slot but not the object slot.
class SharedHello : public Greeter {
public:
    QString greet() const override { return QStringLiteral("shared"); }
};

TEST(NamedValueSlots, DataTypeFollowsTheFirstAssignedSlot)
{
    // One entry is made for each kind of slot, and one with just a Variant, so that each data type
    // can be read from an entry with a single thing set.
    auto values = makeValues();
    QObject object;
    int data = 0;
    values->SetValueAsPointer(QStringLiteral("p"), &data);
    values->AddClass(QStringLiteral("c"), &QTimer::staticMetaObject);
    values->SetValueAsObject(QStringLiteral("o"), &object);
    values->AddInterface(QStringLiteral("i"), std::make_shared<SharedHello>());
    values->Add(QStringLiteral("v"), Variant(1));
    const struct {
        const char *name;
        TmvNamedValueDataType type;
    } cases[] = {{"p", nvPointer}, {"c", nvClass}, {"o", nvObject}, {"i", nvInterface}, {"v", nvVariant}};
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // The data type is nvVariant only while no slot is set; here each slot entry reports the
        // slot that was filled.
        EXPECT_EQ(values->GetExistingValue(name)->DataType(), c.type) << c.name;
        if (c.type != nvVariant) {
            EXPECT_TRUE(values->GetIsNull(name)) << c.name; // slot entries start with a Null Variant
        }
    }
    // A typed write on a slot entry changes the Variant only.
    values->SetValueAsString(QStringLiteral("o"), QStringLiteral("now text"));
    // The type still says nvObject after the text was written. It tells that a slot is filled, not
    // where the last write went, so code that looks at the type alone would miss the new text.
    EXPECT_EQ(values->GetExistingValue(QStringLiteral("o"))->DataType(), nvObject);
    EXPECT_EQ(values->GetValueAsObject(QStringLiteral("o")), &object);
    EXPECT_EQ(values->GetValueAsString(QStringLiteral("o")), QStringLiteral("now text"));
    // A slot write on a Variant entry keeps the Variant.
    values->SetValueAsPointer(QStringLiteral("v"), &data);
    // The reverse case: the number 1 stays readable, but filling the pointer slot changes the data
    // type from nvVariant to nvPointer.
    EXPECT_EQ(values->GetValueAsInteger(QStringLiteral("v")), 1);
    EXPECT_EQ(values->GetExistingValue(QStringLiteral("v"))->DataType(), nvPointer);
    // Slots are not written to JSON.
    EXPECT_EQ(values->toJSON().toString(),
              QStringLiteral("{\"p\":\"\",\"c\":\"\",\"o\":\"now text\",\"i\":\"\",\"v\":\"1\"}"));
}

TEST(NamedValueSlots, ObjectSlotForgetsADestroyedObject)
{
    auto values = makeValues();
    auto *object = new QObject;
    values->SetValueAsObject(QStringLiteral("o"), object);
    // The container does not own the object, so the caller deletes it. The slot has to notice this
    // and read as null; a plain pointer would dangle here.
    delete object;
    EXPECT_EQ(values->GetValueAsObject(QStringLiteral("o")), nullptr);
    // The entry itself stays. With its only slot empty again, its data type falls back to
    // nvVariant.
    EXPECT_EQ(values->GetExistingValue(QStringLiteral("o"))->DataType(), nvVariant);
}

TEST(NamedValueSlots, SupportsAsksTheInterfaceThenTheObject)
{
    auto values = makeValues();
    // Lives on the stack, so neither the container nor a pointer obtained from it may delete the
    // object.
    Hello hello;
    values->SetValueAsObject(QStringLiteral("object"), &hello);
    values->AddInterface(QStringLiteral("intf"), std::make_shared<SharedHello>());
    values->Add(QStringLiteral("plain"), Variant(1));

    std::shared_ptr<Greeter> greeter;
    // The interface slot of this entry is empty, so the answer comes from the object. The pointer
    // handed out must not own it: the next successful call replaces greeter and releases the first
    // pointer while hello is still alive.
    EXPECT_TRUE(values->GetInterface(QStringLiteral("object"), greeter));
    EXPECT_EQ(greeter->greet(), QStringLiteral("hello"));
    EXPECT_TRUE(values->GetInterface(QStringLiteral("INTF"), greeter));
    EXPECT_EQ(greeter->greet(), QStringLiteral("shared"));
    // An entry without the interface returns false and also clears the output. Greeter held the
    // shared object until this call, so the null check below proves that no old pointer is left
    // behind.
    EXPECT_FALSE(values->GetInterface(QStringLiteral("plain"), greeter));
    EXPECT_EQ(greeter, nullptr);
    std::shared_ptr<ImvNamedValues> other;
    // A filled interface slot is not enough; the object in it has to support the interface that is
    // asked for.
    EXPECT_FALSE(values->GetInterface(QStringLiteral("intf"), other));
    // The container itself is an interface and can sit in a slot.
    values->AddInterface(QStringLiteral("nested"), makeValues());
    EXPECT_TRUE(values->GetInterface(QStringLiteral("nested"), other));
}

TEST(NamedValueSlots, IsNullWriteAlwaysMakesNull)
{
    TmvNamedValue entry(QStringLiteral("a"), Variant(5));
    // The argument makes no difference: even false discards the 5 and leaves Null.
    entry.SetIsNull(false);
    EXPECT_TRUE(entry.IsNull());
    // Gives the entry a value again, so that the Null at the end has to come from the second call.
    entry.SetAsInteger(3);
    entry.SetIsNull(true);
    EXPECT_TRUE(entry.IsNull());
}

// ---- Adding entries ------------------------------------------------------------------------------------

TEST(NamedValueAdding, AddValueOfAnExistingNameChangesNothing)
{
    auto values = makeValues();
    values->Add(QStringLiteral("A"), Variant(1));
    auto foreign = std::make_shared<TmvNamedValue>(QStringLiteral("a"), Variant(2));
    // With false the container takes the entry passed in, with true it stores a copy. Both are
    // ignored when the name exists without regard to case: "a" meets "A", so the value stays 1 and
    // does not become 2.
    values->AddValue(foreign, false);
    values->AddValue(foreign, true);
    EXPECT_EQ(values->GetValueAsInteger(QStringLiteral("a")), 1);
    EXPECT_EQ(foreign.use_count(), 1); // still only the caller's

    auto owned = std::make_shared<TmvNamedValue>(QStringLiteral("B"), Variant(3));
    owned->SetTag(7);
    values->AddValue(owned, false);
    // Compares the pointers, not the contents: the container and the caller now share one entry,
    // and a change through either is seen by both.
    EXPECT_EQ(values->GetNamedValue(QStringLiteral("b")), owned); // the entry itself

    auto source = std::make_shared<TmvNamedValue>(QStringLiteral("C"), Variant(4));
    source->SetTag(9);
    source->SetFieldType(ftLargeint);
    int data = 0;
    source->SetAsPointer(&data);
    values->AddValue(source, true);
    // The copy takes the name, the Variant and the pointer slot. Tag 9 and ftLargeint stay behind,
    // so the copy shows tag 0 and ftUnknown, and a caller who needs them has to set them again.
    const auto clone = values->GetNamedValue(QStringLiteral("c"));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, source);
    EXPECT_EQ(clone->Name(), QStringLiteral("C"));
    EXPECT_EQ(clone->AsInteger(), 4);
    EXPECT_EQ(clone->AsPointer(), &data);
    EXPECT_EQ(clone->Tag(), 0); // payload only
    EXPECT_EQ(clone->FieldType(), ftUnknown);
    values->AddValue(nullptr, true);
    // A, B and C make three; the null entry was ignored and did not raise.
    EXPECT_EQ(values->Count(), 3);
}

TEST(NamedValueAdding, ApplyValueFromKeepsNameFieldTypeAndTag)
{
    // Name, field type and tag get values that differ from those of the source, so that any of
    // them being overwritten would show.
    TmvNamedValue target(QStringLiteral("T"), Variant(1));
    target.SetFieldType(ftString);
    target.SetTag(5);
    TmvNamedValue source(QStringLiteral("S"), Variant(QStringLiteral("v")));
    source.SetAsClass(&QTimer::staticMetaObject);
    source.SetInterface(std::make_shared<SharedHello>());
    // Copies the Variant and the slots. The interface is shared and not duplicated, as the
    // comparison of the two pointers at the end shows.
    target.ApplyValueFrom(source);
    EXPECT_EQ(target.Name(), QStringLiteral("T"));
    EXPECT_EQ(target.FieldType(), ftString);
    EXPECT_EQ(target.Tag(), 5);
    EXPECT_EQ(target.AsString(), QStringLiteral("v"));
    EXPECT_EQ(target.AsClass(), &QTimer::staticMetaObject);
    EXPECT_EQ(target.AInterface(), source.AInterface());
}

TEST(NamedValueAdding, SetNamedValueKeepsSlotsFieldTypeAndTag)
{
    auto values = makeValues();
    values->Add(QStringLiteral("n"), Variant(1));
    // The entry is fetched before the write and read after it. Seeing 2 through this pointer
    // proves that SetNamedValue changes the entry in place and does not put a new one under the
    // name.
    auto entry = values->GetExistingValue(QStringLiteral("n"));
    entry->SetFieldType(ftInteger);
    entry->SetTag(3);
    int data = 0;
    entry->SetAsPointer(&data);
    values->SetNamedValue(QStringLiteral("N"), Variant(2));
    EXPECT_EQ(entry->AsInteger(), 2);
    EXPECT_EQ(entry->FieldType(), ftInteger);
    EXPECT_EQ(entry->Tag(), 3);
    EXPECT_EQ(entry->AsPointer(), &data);
}

TEST(NamedValueAdding, AddValuesStoresEachKind)
{
    auto values = makeValues();
    QObject object;
    int data = 0;
    auto greeter = std::make_shared<SharedHello>();
    // Names and arguments are matched by position, 18 of each, so both lists have to be changed
    // together. The name tells the kind of argument that is passed at its place.
    values->AddValues({"int", "bool", "char", "ext", "short", "ptr", "pchar", "obj", "cls", "wchar", "pwchar",
                       "ansi", "curr", "var", "intf", "wide", "int64", "ustr"},
                      {ConstArg(7), ConstArg(true), ConstArg('\xE4'), ConstArg(1.5),
                       ConstArg::shortString(QStringLiteral("ss")), ConstArg(static_cast<void *>(&data)),
                       ConstArg("pc"), ConstArg(&object), ConstArg(&QTimer::staticMetaObject),
                       ConstArg(QChar(u'w')), ConstArg(u"pw"), ConstArg(QByteArray("\xE4\x80")),
                       ConstArg(Currency::fromRaw(25000)), ConstArg(Variant::null()), ConstArg(greeter),
                       ConstArg::wideString(QStringLiteral("ws")), ConstArg(5000000000LL),
                       ConstArg(QStringLiteral("us"))});
    // Covers the arguments that end up in the Variant. Single bytes are read as Windows-1252: E4
    // gives ä, and E4 80 gives ä€. A single character becomes varUString, while char pointers and
    // byte arrays stay varString. Numbers are shown with a decimal comma, so 1.5 reads as 1,5.
    const struct {
        const char *name;
        TVarType type;
        QString text;
    } stored[] = {
        {"int", varInteger, "7"},     {"bool", varBoolean, "True"}, {"char", varUString, "ä"},
        {"ext", varDouble, "1,5"},    {"short", varUString, "ss"},  {"pchar", varString, "pc"},
        {"pwchar", varUString, "pw"}, {"ansi", varString, "ä€"},    {"curr", varCurrency, "2,5"},
        {"var", varNull, ""},         {"wide", varUString, "ws"},   {"int64", varInt64, "5000000000"},
        {"ustr", varUString, "us"},
    };
    for (const auto &s : stored) {
        const QString name = QString::fromUtf8(s.name);
        EXPECT_EQ(values->GetValueAsVariant(name).varType(), s.type) << s.name;
        EXPECT_EQ(values->GetValueAsString(name), s.text) << s.name;
    }
    // Pointer, object, class and interface arguments go to their slots and not to the Variant, so
    // they are read through the slot getters.
    EXPECT_EQ(values->GetValueAsPointer(QStringLiteral("ptr")), &data);
    EXPECT_EQ(values->GetValueAsObject(QStringLiteral("obj")), &object);
    EXPECT_EQ(values->GetValueAsClass(QStringLiteral("cls")), &QTimer::staticMetaObject);
    EXPECT_EQ(values->GetExistingValue(QStringLiteral("intf"))->AInterface(), greeter);
    EXPECT_FALSE(values->ValueExists(QStringLiteral("wchar"))); // a wide character stores nothing
    // 18 names less the skipped "wchar".
    EXPECT_EQ(values->Count(), 17);
}

TEST(NamedValueAdding, ConstructorChecksTheLengths)
{
    // The argument list is built as a vector first, and its length matches the names, so the
    // constructor accepts it.
    const auto values = std::make_shared<TmvNamedValues>(
        QStringList{"a", "b"}, std::vector<ConstArg>{ConstArg(1), ConstArg(QStringLiteral("x"))});
    EXPECT_EQ(values->GetNames(QStringLiteral(",")), QStringLiteral("a,b"));
    try {
        // Two names and one value: the constructor has to raise before an object comes into being.
        TmvNamedValues broken(QStringList{"a", "b"}, {ConstArg(1)});
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral(
                "TmvDispatchBase.Create: The count of parameter names mismatches the count of values."));
    }
    // Without the constructor's check, a name without a value is refused instead of read past the end.
    auto other = makeValues();
    // The arguments are stored one after the other. "a" gets its 1 before "b" is found to have no
    // value, and the exception does not undo that, so a caller who catches it is left with a
    // partly filled container.
    EXPECT_THROW(other->AddValues({"a", "b"}, {ConstArg(1)}), ERangeError);
    EXPECT_EQ(other->GetValueAsInteger(QStringLiteral("a")), 1);
}

// ---- Rows sharing one dictionary -----------------------------------------------------------------------

TEST(NamedValueRows, RowsOfOneResultChangeIndependently)
{
    // A null index is the answer to duplicate names, so callers have to test it before they build
    // rows from it.
    EXPECT_EQ(TmvNamedValues::rowIndex({QStringLiteral("Wert"), QStringLiteral("WERT")}), nullptr)
        << "names that meet without case make no shared dictionary";

    const auto index = TmvNamedValues::rowIndex(
        {QStringLiteral("PATID"), QStringLiteral("PATNachname"), QStringLiteral("PATÄrztin")});
    // Fatal, because both rows below are built on this index.
    ASSERT_TRUE(index);
    // Field types and values belong to the names by position: the first type and value go to
    // PATID, the second to PATNachname and the third to PATÄrztin.
    const std::vector<TFieldType> types = {ftInteger, ftWideString, ftWideString};
    std::vector<Variant> values1 = {Variant(1), Variant(QStringLiteral("Huber")), Variant::null()};
    std::vector<Variant> values2 = {Variant(2), Variant(QStringLiteral("Wagner")),
                                    Variant(QStringLiteral("x"))};
    auto first = std::make_shared<TmvNamedValues>(index, values1, types);
    auto second = std::make_shared<TmvNamedValues>(index, values2, types);
    EXPECT_EQ(first->GetNames(QStringLiteral(",")), QStringLiteral("PATID,PATNachname,PATÄrztin"));
    EXPECT_EQ(second->GetValueAsString(QStringLiteral("patnachname")), QStringLiteral("Wagner"));
    // The shared dictionary folds letters beyond ASCII too, so ä finds the Ä in the name.
    EXPECT_EQ(second->GetValueAsString(QStringLiteral("PATäRZTIN")), QStringLiteral("x"));
    EXPECT_TRUE(first->GetIsNull(QStringLiteral("patärztin")));
    EXPECT_EQ(first->GetExistingValue(QStringLiteral("patid"))->FieldType(), ftInteger);
    EXPECT_EQ(first->GetExistingValue(QStringLiteral("PATNACHNAME"))->FieldType(), ftWideString);

    // Adding and removing names in one row leaves the other rows as they were.
    const auto kept = first->GetExistingValue(QStringLiteral("PATNachname"));
    // Removes the first name of the shared dictionary, so the remaining names no longer sit at
    // their original positions in this row. The lookups below must still find the right values.
    first->Delete(QStringLiteral("patid"));
    first->Add(QStringLiteral("Extra"), Variant(7));
    first->SetValueAsString(QStringLiteral("patnachname"), QStringLiteral("Gruber"));
    // PATID is gone, the other two keep their order and Extra follows at the end. Writing as
    // "patnachname" did not change the spelling.
    EXPECT_EQ(first->GetNames(QStringLiteral(",")), QStringLiteral("PATNachname,PATÄrztin,Extra"));
    EXPECT_EQ(first->GetValueAsString(QStringLiteral("PATNachname")), QStringLiteral("Gruber"));
    EXPECT_EQ(first->GetValueAsInteger(QStringLiteral("EXTRA")), 7);
    EXPECT_FALSE(first->ValueExists(QStringLiteral("PATID")));
    // The second row still has its three names and its own values, so the changes to the first row
    // did not reach the dictionary they share.
    EXPECT_EQ(second->GetNames(QStringLiteral(",")), QStringLiteral("PATID,PATNachname,PATÄrztin"));
    EXPECT_EQ(second->GetValueAsInteger(QStringLiteral("PATID")), 2);
    EXPECT_FALSE(second->ValueExists(QStringLiteral("Extra")));
    EXPECT_EQ(second->GetValueAsString(QStringLiteral("PATNachname")), QStringLiteral("Wagner"));

    // An entry a caller holds outlives its row.
    first.reset();
    // The entry was fetched while it held "Huber". It shows "Gruber" because the later write
    // changed this same entry, and it stays valid because the caller shares its ownership.
    EXPECT_EQ(kept->AsString(), QStringLiteral("Gruber"));
    // After clearing, a name from the dictionary can be added again, and it has to give the new 3
    // and not the 2 of the cleared row.
    second->ClearValues();
    EXPECT_EQ(second->Count(), 0);
    second->Add(QStringLiteral("PATID"), Variant(3));
    EXPECT_EQ(second->GetValueAsInteger(QStringLiteral("patid")), 3);
}

// A row's entries are made in one piece with the row's names; whatever a caller keeps of them (entries
// from the list, copies and moves of entries, renamed entries) must keep its name and value once the row
// and the result's dictionary are gone.
TEST(NamedValueRows, EntriesACallerKeepsOutliveTheRowWithTheirNames)
{
    const std::vector<TFieldType> types = {ftInteger, ftWideString, ftWideString};
    // Builds a fresh index for each row and moves it in. The lambda keeps no reference, so nothing
    // outside the row holds on to the names once the row is gone.
    const auto makeRow = [&](int id, const QString &name) {
        auto index = TmvNamedValues::rowIndex(
            {QStringLiteral("PATID"), QStringLiteral("PATNachname"), QStringLiteral("PATÄrztin")});
        std::vector<Variant> values = {Variant(id), Variant(name), Variant::null()};
        return std::make_shared<TmvNamedValues>(std::move(index), values, types);
    };

    auto row = makeRow(1, QStringLiteral("Huber"));
    // The list is a copy of the shared pointers, so it keeps the entries alive after the row is
    // released.
    const std::vector<std::shared_ptr<TmvNamedValue>> list = row->GetValueList();
    const auto found = row->GetExistingValue(QStringLiteral("patnachname"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], found) << "the list and the lookup hand out the same entry";
    // Copies and moves of the entries of a row that is gone right away.
    const TmvNamedValue copied = *makeRow(1, QStringLiteral("Huber"))->GetValueList()[0];
    // The temporary row ends with this statement, so the moved entry may not point into the row or
    // its dictionary for its name. Asking for "PATÄRZTIN" also shows that the stored spelling
    // travels along, not the one used for the lookup.
    TmvNamedValue moved =
        std::move(*makeRow(1, QStringLiteral("Huber"))->GetExistingValue(QStringLiteral("PATÄRZTIN")));
    TmvNamedValue assigned(QStringLiteral("alt"), Variant(0));
    // Assignment takes over the name as well, so "alt" becomes "PATNachname". ApplyValueFrom
    // differs in this: it leaves the name of its target alone.
    assigned = *found;
    TmvNamedValue moveAssigned(QStringLiteral("alt"), Variant(0));
    moveAssigned =
        std::move(*makeRow(2, QStringLiteral("Wagner"))->GetExistingValue(QStringLiteral("PATID")));
    // Renames an entry while it still belongs to the row. The new name has to last beyond the row
    // just like the names taken from the dictionary.
    list[2]->SetName(QStringLiteral("Umbenannt"));
    row.reset();

    EXPECT_EQ(list[0]->Name(), QStringLiteral("PATID"));
    EXPECT_EQ(list[0]->AsInteger(), 1);
    EXPECT_EQ(list[0]->FieldType(), ftInteger);
    EXPECT_EQ(found->Name(), QStringLiteral("PATNachname"));
    EXPECT_EQ(found->AsString(), QStringLiteral("Huber"));
    EXPECT_EQ(list[2]->Name(), QStringLiteral("Umbenannt"));
    EXPECT_EQ(copied.Name(), QStringLiteral("PATID"));
    EXPECT_EQ(copied.AsInteger(), 1);
    EXPECT_EQ(moved.Name(), QStringLiteral("PATÄrztin"));
    // The third column was Null with type ftWideString, and the move has to carry over both.
    EXPECT_TRUE(moved.IsNull());
    EXPECT_EQ(moved.FieldType(), ftWideString);
    EXPECT_EQ(assigned.Name(), QStringLiteral("PATNachname"));
    EXPECT_EQ(assigned.AsString(), QStringLiteral("Huber"));
    EXPECT_EQ(moveAssigned.Name(), QStringLiteral("PATID"));
    EXPECT_EQ(moveAssigned.AsInteger(), 2);

    // An entry taken over by another container stays the same entry there.
    auto other = std::make_shared<TmvNamedValues>();
    {
        // The block ends the life of the source row before the checks below, so the other
        // container is left as the only holder of what it took.
        auto source = makeRow(3, QStringLiteral("Gruber"));
        other->AddValue(source->GetExistingValue(QStringLiteral("PATNachname")), false);
        // Clearing the source must not touch the entry that the other container now shares:
        // "Gruber" is still read below.
        source->ClearValues();
        // Stores a copy of an entry whose row is gone at the end of the statement, the other way
        // in which an entry can reach a second container.
        other->AddValue(makeRow(4, QStringLiteral("Moser"))->GetExistingValue(QStringLiteral("PATID")), true);
    }
    EXPECT_EQ(other->GetNames(QStringLiteral(",")), QStringLiteral("PATNachname,PATID"));
    EXPECT_EQ(other->GetValueAsString(QStringLiteral("patnachname")), QStringLiteral("Gruber"));
    EXPECT_EQ(other->GetValueAsInteger(QStringLiteral("patid")), 4);
    other->SetValueAsString(QStringLiteral("PATNACHNAME"), QStringLiteral("Steiner"));
    // The write went by name and the read goes by position, which proves that both reach the same
    // entry after the takeover.
    EXPECT_EQ(other->GetValueList()[0]->AsString(), QStringLiteral("Steiner"));
}

// ---- JSON ----------------------------------------------------------------------------------------------

TEST(NamedValueJSON, MembersAreTheTextsOfTheValues)
{
    auto values = makeValues();
    values->SetValueAsInteger(QStringLiteral("five"), 5);
    values->Add(QStringLiteral("null"), Variant::null());
    values->SetValueAsDouble(QStringLiteral("half"), 0.5);
    // The name says nothing about the value: "yes" holds false, so its member is "False".
    values->SetValueAsBoolean(QStringLiteral("yes"), false);
    values->SetValueAsString(QStringLiteral("quote"), QStringLiteral("a\"b"));
    const Variant json = values->toJSON();
    EXPECT_EQ(JSONKindOf(json), jvObject);
    const struct {
        const char *name;
        const char *text;
    } members[] = {{"five", "5"}, {"null", ""}, {"half", "0,5"}, {"yes", "False"}, {"quote", "a\"b"}};
    for (const auto &m : members) {
        // Each member is text, whatever the kind of the value: 5 becomes "5", 0.5 becomes "0,5"
        // and Null becomes an empty text, not a JSON null. A reader of this JSON cannot get the
        // original kinds back.
        const Variant member = jsonGet(json, QString::fromUtf8(m.name));
        EXPECT_EQ(member.varType(), varUString) << m.name;
        EXPECT_EQ(member.toString(), QString::fromUtf8(m.text)) << m.name;
    }
    // The quote in a"b is escaped only when the object is written as text; the member read above
    // holds it unescaped.
    EXPECT_EQ(json.toString(),
              QStringLiteral(
                  "{\"five\":\"5\",\"null\":\"\",\"half\":\"0,5\",\"yes\":\"False\",\"quote\":\"a\\\"b\"}"));
    EXPECT_EQ(makeValues()->toJSON().toString(), QStringLiteral("{}"));
}

} // namespace
