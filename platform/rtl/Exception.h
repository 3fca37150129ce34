#pragma once
// The one exception base of the system. Every exception class names itself and its ancestry,
// so handlers can be registered and found by class name.
#include <QString>
#include <QStringList>
#include <exception>
#include <string>

namespace mv {

class Exception : public std::exception {
public:
    explicit Exception(const QString &message = QString());
    ~Exception() override;

    const QString &message() const { return m_message; }

    // UTF-8 form of message(), for std::exception users.
    const char *what() const noexcept override { return m_utf8.c_str(); }

    // The class name of the most derived class ("Exception" for this one).
    virtual QString className() const { return QStringLiteral("Exception"); }
    // Class names from the most derived class up to "Exception".
    virtual QStringList ancestry() const { return {QStringLiteral("Exception")}; }
    // True when this class or an ancestor has the given name (ignoring case).
    bool inheritsFrom(const QString &className) const;

private:
    QString m_message;
    std::string m_utf8;
};

} // namespace mv

// Declares an exception class that derives from Base and names itself.
#define MV_DECLARE_EXCEPTION(Name, Base)                                                                     \
    class Name : public Base {                                                                               \
        using InheritedException = Base;                                                                     \
                                                                                                             \
    public:                                                                                                  \
        using InheritedException::InheritedException;                                                        \
        QString className() const override { return QStringLiteral(#Name); }                                 \
        QStringList ancestry() const override                                                                \
        {                                                                                                    \
            QStringList names{QStringLiteral(#Name)};                                                        \
            names += InheritedException::ancestry();                                                         \
            return names;                                                                                    \
        }                                                                                                    \
    };

namespace mv {
// The runtime's own exception classes.
MV_DECLARE_EXCEPTION(EAbort, Exception)        // silent: aborts an operation without a message box
MV_DECLARE_EXCEPTION(EConvertError, Exception) // text or value conversion failed
MV_DECLARE_EXCEPTION(EVariantError, Exception) // invalid Variant operation
MV_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
MV_DECLARE_EXCEPTION(EStringListError, Exception) // index out of range, duplicates not allowed
MV_DECLARE_EXCEPTION(EStreamError, Exception)
MV_DECLARE_EXCEPTION(EFOpenError, EStreamError)
MV_DECLARE_EXCEPTION(EFCreateError, EStreamError)
MV_DECLARE_EXCEPTION(EReadError, EStreamError)
MV_DECLARE_EXCEPTION(EWriteError, EStreamError)
MV_DECLARE_EXCEPTION(EInOutError, Exception)
MV_DECLARE_EXCEPTION(EArgumentException, Exception)
MV_DECLARE_EXCEPTION(EListError, Exception)
MV_DECLARE_EXCEPTION(ERangeError, Exception)
MV_DECLARE_EXCEPTION(EIniFileException, Exception)
MV_DECLARE_EXCEPTION(EOSError, Exception)
MV_DECLARE_EXCEPTION(EAssertionFailed, Exception) // a failed assertion of the system's own code

// Raises EAbort.
[[noreturn]] void Abort();
} // namespace mv
