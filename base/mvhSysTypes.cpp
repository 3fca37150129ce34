/*
 * Converts 64-bit record IDs to and from text and guards their assignment to narrower integer
 * fields. The guard runs from checkFieldIDAssignment through FieldTypeHoldsID to the type and
 * range tests, and the component path only serves to name the field in the error.
 */
#include "base/mvhSysTypes.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/SysUtils.h"

#include <QObject>

namespace mv {

QString Int64ToText(int64_t Value)
{
    return IntToStr(Value);
}

int64_t TextToInt64(const QString &Text, int64_t Default)
{
    int64_t value = 0;
    // A separate success flag is needed because 0 is a valid result and can't signal failure.
    return TryStrToInt64(Text, value) ? value : Default;
}

bool IsInt32Range(int64_t Value)
{
    return Value >= -2147483647 && Value <= 2147483647;
}

QString GetComponentPath(const QObject *Component)
{
    if (!Component)
        return QString();
    QString path = Component->objectName();
    // Runs from the inside out, and an owner without a name still adds its "-> ".
    for (const QObject *owner = Component->parent(); owner; owner = owner->parent())
        path += QStringLiteral("-> ") + owner->objectName();
    return path;
}

bool isInt32FieldType(TFieldType FieldType)
{
    // The runtime's integer field class and its descendants: the long word is not one of them.
    return isIntegerFieldType(FieldType) && FieldType != ftLargeint && FieldType != ftLongWord;
}

bool FieldTypeHoldsID(TFieldType FieldType, int64_t ID)
{
    // With ID 2147483648 an ftInteger field gives false, while ftLargeint gives true without the
    // range being looked at.
    return !isInt32FieldType(FieldType) || IsInt32Range(ID);
}

void checkFieldIDAssignment(TFieldType FieldType, const QString &ComponentPath, int64_t ID)
{
    if (!FieldTypeHoldsID(FieldType, ID))
        throw EAssertionFailed(Format(QStringLiteral("Ungültige ID-Zuweisung bei Feld: %s. Fehler: #3001 - "
                                                     "Bitte kontaktieren Sie Ihren Administrator."),
                                      {ComponentPath}));
}

} // namespace mv
