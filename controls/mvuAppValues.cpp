/*
 * Keeps named application values as text lines and converts them on the way in and out. The typed
 * writers turn their value into text and end in WriteString; the readers fetch that text again and
 * differ in what they make of text they cannot convert. startAppValues creates the one global
 * store and finishAppValues deletes it, so code that looks at GlobalAppValues outside that span
 * finds nullptr and has to check for it.
 */
#include "controls/mvuAppValues.h"

#include "platform/rtl/SysUtils.h"

namespace mv {

TAppValues *GlobalAppValues = nullptr;

TAppValues::TAppValues(QObject *AOwner) : Component(AOwner) {}

TAppValues::~TAppValues() = default;

void TAppValues::WriteString(const QString &AKey, const QString &AValue)
{
    FData.setValue(AKey, AValue);
}

void TAppValues::WriteValue(const QString &AKey, const Variant &AValue)
{
    WriteString(AKey, VarToStr(AValue));
}

void TAppValues::WriteIdentifier(const QString &AKey, int64_t AValue)
{
    WriteString(AKey, IntToStr(AValue));
}

void TAppValues::WriteInteger(const QString &AKey, int64_t AValue)
{
    WriteString(AKey, IntToStr(AValue));
}

void TAppValues::WriteDateTime(const QString &AKey, TDateTime AValue)
{
    WriteString(AKey, FloatToStr(AValue));
}

void TAppValues::WriteDouble(const QString &AKey, double AValue)
{
    WriteString(AKey, FloatToStr(AValue));
}

void TAppValues::WriteBoolean(const QString &AKey, bool AValue)
{
    WriteString(AKey, AValue ? QStringLiteral("True") : QStringLiteral("False"));
}

QString TAppValues::ReadString(const QString &AKey, const QString &ADefault)
{
    const QString value = FData.values(AKey);
    return value.isEmpty() ? ADefault : value;
}

int64_t TAppValues::ReadIdentifier(const QString &AKey, int64_t ADefault)
{
    const QString value = FData.values(AKey);
    int64_t result = 0;
    // Unreadable text falls back to the default here, while ReadInteger turns it into 0: with a
    // default of 7, the stored text "abc" reads as 7 here and as 0 there.
    if (value.isEmpty() || !TryStrToInt64(value, result))
        return ADefault;
    return result;
}

int64_t TAppValues::ReadInteger(const QString &AKey, int64_t ADefault)
{
    const QString value = FData.values(AKey);
    if (value.isEmpty())
        return ADefault;
    return StrToInt64Def(value, 0);
}

TDateTime TAppValues::ReadDateTime(const QString &AKey, TDateTime ADefault)
{
    // WriteDateTime stores the same float text as WriteDouble, so both pairs must keep one text
    // form.
    return ReadDouble(AKey, ADefault);
}

double TAppValues::ReadDouble(const QString &AKey, double ADefault)
{
    const QString value = FData.values(AKey);
    if (value.isEmpty())
        return ADefault;
    return StrToFloat(value);
}

bool TAppValues::ReadBoolean(const QString &AKey, bool ADefault)
{
    const QString value = FData.values(AKey);
    if (SameText(value, QStringLiteral("True")))
        return true;
    if (SameText(value, QStringLiteral("False")))
        return false;
    return ADefault;
}

void TAppValues::Assign(QObject *Source)
{
    auto *source = qobject_cast<TAppValues *>(Source);
    if (!source) {
        // A null Source has no meta object to ask for a class name, hence the fixed word for the
        // message.
        const QString name =
            Source ? QString::fromLatin1(Source->metaObject()->className()) : QStringLiteral("nil");
        throw EConvertError(QStringLiteral("%1 kann nicht zu TAppValues zugewiesen werden.").arg(name));
    }
    if (source != this)
        FData.assign(source->FData);
}

void startAppValues()
{
    GlobalAppValues = new TAppValues(nullptr);
}

void finishAppValues()
{
    delete GlobalAppValues;
    GlobalAppValues = nullptr;
}

} // namespace mv
