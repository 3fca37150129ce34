#pragma once
// The application values: a process-wide store of named values kept as text (Name=Value lines, names
// ignoring case), written by a host application and read by the expression function APPVALUE. Absent and
// empty are the same: writing an empty text removes the line, and readers treat an empty value as missing.
#include "platform/ComponentStream.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <cstdint>

namespace mv {

class TAppValues : public Component {
    Q_OBJECT

public:
    explicit TAppValues(QObject *AOwner = nullptr);
    ~TAppValues() override;

    void WriteString(const QString &AKey, const QString &AValue);
    // The Variant's text; Null removes the line.
    void WriteValue(const QString &AKey, const Variant &AValue);
    void WriteIdentifier(const QString &AKey, int64_t AValue);
    void WriteInteger(const QString &AKey, int64_t AValue);
    // The float text in the process format settings (a date as its serial number).
    void WriteDateTime(const QString &AKey, TDateTime AValue);
    void WriteDouble(const QString &AKey, double AValue);
    // "True" or "False".
    void WriteBoolean(const QString &AKey, bool AValue);

    // Each gives ADefault for a missing or empty value.
    QString ReadString(const QString &AKey, const QString &ADefault);
    // Text that is no number gives the default.
    int64_t ReadIdentifier(const QString &AKey, int64_t ADefault);
    // Text that is no number gives 0, not the default.
    int64_t ReadInteger(const QString &AKey, int64_t ADefault);
    // Text that is no number raises EConvertError.
    TDateTime ReadDateTime(const QString &AKey, TDateTime ADefault);
    double ReadDouble(const QString &AKey, double ADefault);
    // "True" / "False" ignoring case; anything else the default.
    bool ReadBoolean(const QString &AKey, bool ADefault);

    // All lines of another TAppValues; any other source raises EConvertError.
    void Assign(QObject *Source);

    const StringList &Data() const { return FData; }

private:
    StringList FData;
};

// The process-wide instance; exists between the module's start and end.
extern TAppValues *GlobalAppValues;

void startAppValues();
void finishAppValues();

} // namespace mv
