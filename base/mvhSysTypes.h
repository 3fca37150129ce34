#pragma once
// 64-bit record IDs in data-set fields. Record IDs are system ID x SystemIDRange + running number, so they
// outgrow a 32-bit column once a system number is large enough; writing one into such a column must fail
// loudly instead of truncating.
#include "platform/db/DataSetFwd.h"
#include "platform/rtl/FieldType.h"

#include <QString>
#include <cstdint>

class QObject;

namespace mv {

// Decimal text of Value.
QString Int64ToText(int64_t Value);
// The 64-bit value of Text by the runtime's integer rules (StrToInt64); Default when it is no such value.
int64_t TextToInt64(const QString &Text, int64_t Default);
// True for -2147483647 to 2147483647. -2147483648 counts as outside, although a 32-bit integer holds it.
bool IsInt32Range(int64_t Value);

// The field's value as a 64-bit integer.
int64_t GetFieldID(const db::Field &Field);
// Writes ID into Field as a large integer. A 32-bit integer field that cannot hold ID (see IsInt32Range)
// raises EAssertionFailed (checkFieldIDAssignment) before anything is written.
void SetFieldID(db::Field &Field, int64_t ID);

// The component's name followed, for each owner up the chain, by "-> " and the owner's name
// ("edtID-> frmPatient"). Empty for null.
QString GetComponentPath(const QObject *Component);
// The same for a field: the field name, then its data set and the data set's owners.
QString GetComponentPath(const db::Field &Field);

// The 32-bit integer field types: small integer, integer, word, auto-increment, short integer and byte.
bool isInt32FieldType(TFieldType FieldType);
// Whether a field of FieldType can hold ID: false only for the 32-bit integer field types with an ID
// outside IsInt32Range.
bool FieldTypeHoldsID(TFieldType FieldType, int64_t ID);
// The check SetFieldID makes before writing: raises EAssertionFailed with "Ungültige ID-Zuweisung bei
// Feld: <ComponentPath>. Fehler: #3001 - Bitte kontaktieren Sie Ihren Administrator." when FieldType is
// one of the 32-bit integer field types (small integer, integer, word, auto-increment, short integer,
// byte) and ID is outside IsInt32Range. Large-integer and every other field type pass.
void checkFieldIDAssignment(TFieldType FieldType, const QString &ComponentPath, int64_t ID);

} // namespace mv
