#pragma once
// Statement parameters (the runtime's TParams / TParam).
//
// A statement names its parameters ":name" or marks them with "?" (one statement uses one style).
// Named markers take the parameter of that name (ignoring case; a name used twice is one parameter);
// "?" markers take the parameters in order. A marker without a parameter is an error, never NULL.
//
// A parameter has a data type and a value. The data type decides how the value goes to the engine
// (bindValue below); ftUnknown takes it from the value. Runtime names: Params.ParamByName -> paramByName,
// FindParam -> findParam, Count -> count, Items[i] -> at(i), CreateParam -> add; Param.AsString :=
// -> setAsString and so on, DataType -> dataType, Value -> value, IsNull -> isNull, Clear -> clear.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QString>
#include <deque>

namespace mv::db {

class Param {
public:
    explicit Param(const QString &name = QString(), TFieldType dataType = ftUnknown,
                   const Variant &value = Variant::null());

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    TFieldType dataType() const { return m_dataType; }
    void setDataType(TFieldType dataType) { m_dataType = dataType; }

    // Null and Empty both mean SQL NULL.
    const Variant &value() const { return m_value; }
    void setValue(const Variant &value) { m_value = value; }
    bool isNull() const { return m_value.isNull() || m_value.isEmpty(); }
    // Value back to Null; the data type stays.
    void clear() { m_value = Variant::null(); }

    // Each setter also sets the data type named after it.
    void setAsString(const QString &value);     // ftString
    void setAsWideString(const QString &value); // ftWideString
    void setAsMemo(const QString &value);       // ftMemo
    void setAsInteger(int32_t value);           // ftInteger
    void setAsLargeInt(int64_t value);          // ftLargeint
    void setAsFloat(double value);              // ftFloat
    void setAsCurrency(Currency value);         // ftCurrency
    void setAsBoolean(bool value);              // ftBoolean
    void setAsDate(TDateTime value);            // ftDate
    void setAsTime(TDateTime value);            // ftTime
    void setAsDateTime(TDateTime value);        // ftDateTime
    void setAsBlob(const QByteArray &value);    // ftBlob; an empty array is an empty blob, not NULL

private:
    QString m_name;
    TFieldType m_dataType;
    Variant m_value;
};

class Params {
public:
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    // Raises DatabaseError for an index out of range.
    Param &at(int index);
    const Param &at(int index) const;
    // Appends a parameter; references to earlier parameters stay valid.
    Param &add(const QString &name = QString(), TFieldType dataType = ftUnknown,
               const Variant &value = Variant::null());
    // The first parameter of that name (ignoring case), null when there is none.
    Param *findParam(const QString &name);
    const Param *findParam(const QString &name) const;
    // The same; raises DatabaseError "Parameter '<name>' nicht gefunden" when there is none.
    Param &paramByName(const QString &name);
    const Param &paramByName(const QString &name) const;
    void clear() { m_items.clear(); }

private:
    std::deque<Param> m_items;
};

// ---- Binding ---------------------------------------------------------------------------------------------
// How a parameter reaches the engine, decided once for both back-ends.

struct BoundValue {
    enum Kind { Null, Integer, Float, Text, Blob, Boolean, Date, Time, DateTime };
    Kind kind = Null;
    int64_t integer = 0;
    double real = 0.0; // Float; Date, Time and DateTime hold the TDateTime here
    bool boolean = false;
    QString text;
    QByteArray bytes;
};

// By data type: text types give Text; integer types Integer; float, currency and BCD types Float (currency
// rounded to its four places first); ftBoolean Boolean; ftDate, ftTime, ftDateTime and ftTimeStamp the
// kind of that name; blob and byte types Blob (text as its Windows-1252 bytes, as the runtime stores a
// string into a blob). ftUnknown by the value's own type: strings Text, integers Integer, Booleans
// Boolean, Double and Single Float, Currency Float, Date DateTime, byte arrays Blob, other values their
// text. Null and Empty give Null. A value that does not convert raises the Variant's conversion error.
BoundValue bindValue(const Param &param);
// The kind a value of that data type is bound as (the table above); Null for ftUnknown and for types that
// go by their value.
BoundValue::Kind bindKindOf(TFieldType dataType);

} // namespace mv::db
