/*
 * Holds the parameters of a statement and turns each into the tagged value that a back-end binds.
 * A setter stores data type and value together, and bindValue later reads both: null comes first,
 * then the declared type through bindKindOf, and the value's own type decides only when the
 * declared one names no kind. The make functions fill the one BoundValue member that belongs to
 * the kind and leave the others at their defaults. Lookups that return a changeable parameter
 * forward to their const versions, so the search and its errors exist once.
 */
#include "platform/db/Params.h"

#include "platform/db/DatabaseError.h"
#include "platform/rtl/Ansi.h"

namespace mv::db {

Param::Param(const QString &name, TFieldType dataType, const Variant &value)
    : m_name(name), m_dataType(dataType), m_value(value)
{
}

void Param::setAsString(const QString &value)
{
    m_dataType = ftString;
    m_value = value;
}

void Param::setAsWideString(const QString &value)
{
    m_dataType = ftWideString;
    m_value = value;
}

void Param::setAsMemo(const QString &value)
{
    m_dataType = ftMemo;
    m_value = value;
}

void Param::setAsInteger(int32_t value)
{
    m_dataType = ftInteger;
    m_value = Variant(int(value));
}

void Param::setAsLargeInt(int64_t value)
{
    m_dataType = ftLargeint;
    // int64_t is plain long on some platforms; the cast hands Variant a long long on all of them.
    m_value = Variant(static_cast<long long>(value));
}

void Param::setAsFloat(double value)
{
    m_dataType = ftFloat;
    m_value = value;
}

void Param::setAsCurrency(Currency value)
{
    m_dataType = ftCurrency;
    m_value = value;
}

void Param::setAsBoolean(bool value)
{
    m_dataType = ftBoolean;
    m_value = value;
}

void Param::setAsDate(TDateTime value)
{
    m_dataType = ftDate;
    // The date, time and date-time setters build their value the same way. Only the data type
    // tells them apart, and bindValue takes the kind from it.
    m_value = Variant::fromDate(value);
}

void Param::setAsTime(TDateTime value)
{
    m_dataType = ftTime;
    m_value = Variant::fromDate(value);
}

void Param::setAsDateTime(TDateTime value)
{
    m_dataType = ftDateTime;
    m_value = Variant::fromDate(value);
}

void Param::setAsBlob(const QByteArray &value)
{
    m_dataType = ftBlob;
    m_value = value;
}

Param &Params::at(int index)
{
    // as_const picks the const overload; without it this function would call itself forever.
    // Casting the const away is allowed because this object is not const.
    return const_cast<Param &>(std::as_const(*this).at(index));
}

const Param &Params::at(int index) const
{
    // The negative test must come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (index < 0 || index >= count())
        throw DatabaseError(QStringLiteral("Parameterindex %1 außerhalb des gültigen Bereichs").arg(index));
    return m_items[size_t(index)];
}

Param &Params::add(const QString &name, TFieldType dataType, const Variant &value)
{
    // A deque appends without moving its elements, which a vector would not promise. Names are not
    // checked, so a second parameter of the same name is stored but findParam keeps returning the
    // first.
    return m_items.emplace_back(name, dataType, value);
}

Param *Params::findParam(const QString &name)
{
    return const_cast<Param *>(std::as_const(*this).findParam(name));
}

const Param *Params::findParam(const QString &name) const
{
    for (const Param &p : m_items) {
        if (SameText(p.name(), name))
            return &p;
    }
    return nullptr;
}

Param &Params::paramByName(const QString &name)
{
    return const_cast<Param &>(std::as_const(*this).paramByName(name));
}

const Param &Params::paramByName(const QString &name) const
{
    if (const Param *p = findParam(name))
        return *p;
    throw DatabaseError(QStringLiteral("Parameter '%1' nicht gefunden").arg(name));
}

namespace {

BoundValue makeText(const QString &text)
{
    BoundValue b;
    b.kind = BoundValue::Text;
    b.text = text;
    return b;
}

BoundValue makeInteger(int64_t value)
{
    BoundValue b;
    b.kind = BoundValue::Integer;
    b.integer = value;
    return b;
}

BoundValue makeFloat(double value)
{
    BoundValue b;
    b.kind = BoundValue::Float;
    b.real = value;
    return b;
}

BoundValue makeCurrency(Currency value)
{
    // raw counts ten-thousandths: 123450 becomes 12.345.
    return makeFloat(double(value.raw) / 10000.0);
}

BoundValue makeBoolean(bool value)
{
    BoundValue b;
    b.kind = BoundValue::Boolean;
    b.boolean = value;
    return b;
}

BoundValue makeDate(BoundValue::Kind kind, TDateTime value)
{
    BoundValue b;
    b.kind = kind;
    // The full TDateTime is stored whatever the kind, so a Date may still carry a time fraction
    // and a Time a day number.
    b.real = value;
    return b;
}

BoundValue makeBlob(const Variant &value)
{
    BoundValue b;
    b.kind = BoundValue::Blob;
    // The string case arises only for parameters declared as a blob type, since byValueType sends
    // just byte arrays here.
    b.bytes = value.isStr() ? toAnsi(value.toString()) : value.toByteArray();
    return b;
}

BoundValue byValueType(const Variant &value)
{
    // These types are picked out before the general isOrdinal test below, so that a Boolean cannot
    // end up as an Integer.
    switch (value.varType()) {
    case varBoolean:
        return makeBoolean(value.toBool());
    case varSingle:
    case varDouble:
        return makeFloat(value.toDouble());
    case varCurrency:
        return makeCurrency(value.toCurrency());
    case varDate:
        return makeDate(BoundValue::DateTime, value.toDateTime());
    case varUInt64:
        // Beyond int64 it cannot be an SQL integer; its digits keep the value whole.
        if (value.toUInt64() > uint64_t(INT64_MAX))
            return makeText(value.toString());
        // 9223372036854775807 still goes as an Integer; one more and the value is bound as Text.
        return makeInteger(value.toInt64());
    default:
        break;
    }
    if (value.isOrdinal())
        return makeInteger(value.toInt64());
    if (value.isByteArray())
        return makeBlob(value);
    // Strings arrive here as well. Null and Empty do not, because bindValue has already returned
    // for them.
    return makeText(value.toString());
}

} // namespace

BoundValue::Kind bindKindOf(TFieldType dataType)
{
    switch (dataType) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
    case ftOraClob:
    case ftGuid:
        return BoundValue::Text;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftLongWord:
    case ftShortint:
    case ftByte:
        return BoundValue::Integer;
    case ftFloat:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
    case ftCurrency:
        return BoundValue::Float;
    case ftBoolean:
        return BoundValue::Boolean;
    case ftDate:
        return BoundValue::Date;
    case ftTime:
        return BoundValue::Time;
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
        return BoundValue::DateTime;
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
    case ftTypedBinary:
    case ftOraBlob:
    case ftStream:
        return BoundValue::Blob;
    default:
        // Null here means that the type fixes no kind, not that the value is NULL; bindValue then
        // asks the value itself.
        return BoundValue::Null;
    }
}

BoundValue bindValue(const Param &param)
{
    const Variant &value = param.value();
    // Tested before any conversion, so an ftInteger parameter without a value binds as NULL and
    // not as 0.
    if (param.isNull())
        return BoundValue{};
    switch (bindKindOf(param.dataType())) {
    case BoundValue::Text:
        // The declared type wins over the type of the value: an integer 42 in an ftString
        // parameter is bound as the text "42".
        return makeText(value.toString());
    case BoundValue::Integer:
        return makeInteger(value.toInt64());
    case BoundValue::Float:
        // Going through Currency first rounds to four places: 1.23456 becomes raw 12346 and is
        // bound as 1.2346. Other float types keep the double as it is.
        return param.dataType() == ftCurrency ? makeCurrency(value.toCurrency())
                                              : makeFloat(value.toDouble());
    case BoundValue::Boolean:
        return makeBoolean(value.toBool());
    case BoundValue::Date:
    case BoundValue::Time:
    case BoundValue::DateTime:
        // The kind is asked for again because three cases share this line and each must keep its
        // own.
        return makeDate(bindKindOf(param.dataType()), value.toDateTime());
    case BoundValue::Blob:
        return makeBlob(value);
    case BoundValue::Null:
        // Leaves the switch for byValueType. Without a default label, a compiler can warn when a
        // new kind is not handled here.
        break;
    }
    return byValueType(value);
}

} // namespace mv::db
