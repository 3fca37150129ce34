// Setting the connection component up, connecting and disconnecting, the registry, the like function
// and the inner connection with its back-ends.
#include "data/mvcDBConnection.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuSysUtils.h"
#include "data/mvcDBConnectionInternal.h"
#include "data/mvuDBUtils.h"
#include "platform/Registry.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/QtSqlConnection.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

namespace mv {

using namespace dbconnection_detail;

namespace {

// Turns connection settings, taken from an alias, the command line, an INI section or another
// connection, into a database link and opens it. The component holds an inner connection of one
// driver kind, whose parameters decide which back-end is built, and builds it only when it is
// first needed. Connecting runs from SetConnected through doConnect to openWithFallbackLogins,
// then reads date formats and system information, so alias or settings must be in place before.
// The back-end factory and the fallback passwords are shared by the whole process. SQLite
// connections also get their own like function, matched here.
const QString kDriverID = QStringLiteral("DriverID");
const QString kUserName = QStringLiteral("User_Name");
const QString kDatabase = QStringLiteral("Database");

// The factory lives in a function-local static, built on first use, so it is ready whatever order
// the translation units are initialised in. An empty factory means backend() falls back to
// defaultInnerBackend.
InnerBackendFactory &backendFactory()
{
    static InnerBackendFactory factory;
    return factory;
}

QStringList &saFallbacks()
{
    static QStringList passwords;
    return passwords;
}

// The passwords to try, stored ones decoded.
QStringList decodedSaFallbacks()
{
    // The leading "PWD" is the only sign of a scrambled entry, so a plain password in this list
    // must not begin with these letters, or it would be run through the decoder.
    QStringList result;
    for (const QString &entry : saFallbacks())
        result += entry.startsWith(QLatin1String("PWD"))
                      ? DecodePassword(FromStoredPassword(entry), AliasPasswordKey())
                      : entry;
    return result;
}

// A value inside an ODBC connection string: braced (with "}" doubled) when it could end the attribute.
QString odbcValue(const QString &AValue)
{
    // A value with one of these characters, or an empty one, is not plain and gets braces. So
    // "abc" stays as it is, "a;b" becomes "{a;b}" and "a}b" becomes "{a}}b}".
    static const QString special = QStringLiteral(";{}=[](),?*!@ ");
    bool plain = !AValue.isEmpty();
    for (const QChar c : AValue)
        plain = plain && !special.contains(c);
    if (plain)
        return AValue;
    QString escaped = AValue;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

void addOdbcAttribute(QStringList &AParts, const QString &AName, const QString &AValue)
{
    // An empty value leaves the attribute out altogether instead of sending "UID=" or "PWD=" with
    // nothing behind it.
    if (!AValue.isEmpty())
        AParts += AName + QLatin1Char('=') + odbcValue(AValue);
}

// SQL Server through an ODBC driver (FreeTDS unless the parameters name another). The login goes into
// the connection string escaped, never through QtSql's own unescaped UID/PWD appending.
std::unique_ptr<db::Connection> sqlServerBackend(const StringList &AParams, const QString &AServerParam,
                                                 const QString &ADatabaseParam)
{
    QString driver = AParams.values(QStringLiteral("ODBCDriver"));
    if (driver.isEmpty())
        driver = QStringLiteral("FreeTDS");
    QStringList parts;
    // The driver name is always braced, unlike the other values, and its closing braces are
    // doubled: the default gives "DRIVER={FreeTDS}".
    parts += QStringLiteral("DRIVER={") + QString(driver).replace(QLatin1Char('}'), QLatin1String("}}")) +
             QLatin1Char('}');
    addOdbcAttribute(parts, QStringLiteral("SERVER"), AParams.values(AServerParam));
    addOdbcAttribute(parts, QStringLiteral("DATABASE"), AParams.values(ADatabaseParam));
    addOdbcAttribute(parts, QStringLiteral("UID"), AParams.values(kUserName));
    addOdbcAttribute(parts, QStringLiteral("PWD"), AParams.values(kPassword));
    // The whole connection string travels as the database name. User name and password of the
    // settings stay unset, since the string already holds them as UID and PWD.
    db::QtSqlSettings settings;
    settings.databaseName = parts.join(QLatin1Char(';'));
    return std::make_unique<db::QtSqlConnection>(db::DriverKind::Odbc, settings);
}

std::unique_ptr<db::Connection> odbcBackend(const StringList &AParams)
{
    QStringList parts;
    addOdbcAttribute(parts, QStringLiteral("DSN"), AParams.values(QStringLiteral("DataSource")));
    addOdbcAttribute(parts, QStringLiteral("DATABASE"), AParams.values(kDatabase));
    addOdbcAttribute(parts, QStringLiteral("UID"), AParams.values(kUserName));
    addOdbcAttribute(parts, QStringLiteral("PWD"), AParams.values(kPassword));
    // Further attributes of the data source, as the alias gives them.
    const QString advanced = AParams.values(QStringLiteral("ODBCAdvanced"));
    // The text is added as one part without escaping, so it may hold several attributes already
    // joined by semicolons, and whoever writes the alias must brace special values there.
    if (!advanced.isEmpty())
        parts += advanced;
    db::QtSqlSettings settings;
    settings.databaseName = parts.join(QLatin1Char(';'));
    return std::make_unique<db::QtSqlConnection>(db::DriverKind::Odbc, settings);
}

std::unique_ptr<db::Connection> firebirdBackend(const StringList &AParams)
{
    db::QtSqlSettings settings;
    settings.databaseName = AParams.values(kDatabase);
    settings.hostName = AParams.values(QStringLiteral("Server"));
    const QString port = AParams.values(QStringLiteral("Port"));
    // A missing port and one that is not a number both give -1, which QtSql takes as "not set" and
    // leaves to the driver's default.
    settings.port = port.isEmpty() ? -1 : StrToIntDef(port, -1);
    settings.userName = AParams.values(kUserName);
    settings.password = AParams.values(kPassword);
    return std::make_unique<db::QtSqlConnection>(db::DriverKind::Firebird, settings);
}

std::unique_ptr<db::Connection> sqliteBackend(const StringList &AParams)
{
    // Debian's SQLite cannot encrypt: opening the file unencrypted would silently give up the protection.
    if (!AParams.values(QStringLiteral("Encrypt")).isEmpty())
        throw db::DatabaseError(QStringLiteral("Verschlüsselte SQLite-Datenbanken werden nicht unterstützt."),
                                db::DatabaseErrorKind::Connection);
    // Only ReadWrite and ReadOnly, in any case, change the options. Any other mode, also the
    // CreateUTF8 that InitDirectSQLiteDatabase sets, keeps the defaults of SqliteOptions.
    db::SqliteOptions options;
    const QString openMode = AParams.values(QStringLiteral("OpenMode"));
    if (SameText(openMode, QStringLiteral("ReadWrite")))
        options.create = false;
    else if (SameText(openMode, QStringLiteral("ReadOnly")))
        options.readOnly = true;
    return std::make_unique<db::SqliteConnection>(AParams.values(kDatabase), options);
}

const QString kNoAliasAssertion =
    QStringLiteral("There is no alias assigned. Please assign an valid alias name");

} // namespace

// ---- Inner connection -------------------------------------------------------------------------------------

InnerConnection::InnerConnection(TmvDBDriverKind AKind) : m_kind(AKind) {}

InnerConnection::~InnerConnection() = default;

QString InnerConnection::driverID() const
{
    return m_params.values(kDriverID);
}

void InnerConnection::setDriverID(const QString &AValue)
{
    m_params.setValue(kDriverID, AValue);
}

// Copies the settings but neither the kind nor the back-end: the target must already have been
// made with the source's kind, and it builds a back-end of its own on first use. The parameters
// come over as they stand, with a password that was already decoded or filled in.
void InnerConnection::assignSettings(const InnerConnection &ASource)
{
    driverName = ASource.driverName;
    vendorLib = ASource.vendorLib;
    getDriverFunc = ASource.getDriverFunc;
    libraryName = ASource.libraryName;
    loginPrompt = ASource.loginPrompt;
    m_params.assign(ASource.m_params);
}

// The key by which backend() notices changed settings. A new setting that influences how a
// back-end is built must be added here, or a closed back-end would go on being used with the old
// value. The text contains the password, so it does not belong in messages.
QString InnerConnection::settingsText() const
{
    return QString::number(int(m_kind)) + QLatin1Char('\n') + driverName + QLatin1Char('\n') + vendorLib +
           QLatin1Char('\n') + getDriverFunc + QLatin1Char('\n') + libraryName + QLatin1Char('\n') +
           m_params.text();
}

// Gives the back-end for the present settings, building it only when there is none or when the
// settings changed while it was closed. A rebuild destroys the former object, so callers should
// ask again instead of keeping the pointer. Each new password tried by openWithFallbackLogins
// changes the settings text and therefore gets a fresh back-end.
db::Connection *InnerConnection::backend()
{
    // An open back-end stays whatever the settings say now: asked first, it spares building their text
    // for every statement.
    if (m_backend && m_backend->isConnected())
        return m_backend.get();
    const QString settings = settingsText();
    if (m_backend && settings == m_backendSettings)
        return m_backend.get();
    const InnerBackendFactory &factory = backendFactory();
    std::unique_ptr<db::Connection> made = factory ? factory(*this) : defaultInnerBackend(*this);
    if (!made)
        throw db::DatabaseError(QStringLiteral("Für diese Verbindung gibt es keinen Datenbanktreiber."),
                                db::DatabaseErrorKind::Connection);
    // The old back-end is replaced only now, after the new one exists: if the factory throws or
    // returns nothing, the former object and its settings text stay together.
    m_backend = std::move(made);
    m_backendSettings = settings;
    return m_backend.get();
}

void InnerConnection::open()
{
    backend()->open();
}

void InnerConnection::close()
{
    if (m_backend)
        m_backend->close();
}

bool InnerConnection::isConnected() const
{
    return m_backend && m_backend->isConnected();
}

bool InnerConnection::inTransaction() const
{
    return m_backend && m_backend->inTransaction();
}

// Takes effect for back-ends built from now on; one that is open or whose settings have not
// changed stays in use. Passing an empty function brings the default back.
void setInnerBackendFactory(InnerBackendFactory AFactory)
{
    backendFactory() = std::move(AFactory);
}

std::unique_ptr<db::Connection> defaultInnerBackend(const InnerConnection &AInner)
{
    // A dbExpress connection is treated as SQL Server without a look at the driver ID, and it
    // names server and database "HostName" and "DataBase". For the other kind the driver ID
    // decides, compared without regard to case, and an unknown or empty one raises an error.
    const StringList &params = AInner.params();
    if (AInner.kind() == dkDbExpress)
        return sqlServerBackend(params, QStringLiteral("HostName"), QStringLiteral("DataBase"));
    const QString id = AInner.driverID();
    if (SameText(id, QStringLiteral("SQLite")))
        return sqliteBackend(params);
    if (SameText(id, QStringLiteral("MSSQL")))
        return sqlServerBackend(params, QStringLiteral("Server"), kDatabase);
    if (SameText(id, QStringLiteral("ODBC")))
        return odbcBackend(params);
    if (SameText(id, QStringLiteral("FB")) || SameText(id, QStringLiteral("IB")) ||
        SameText(id, QStringLiteral("FireBird")))
        return firebirdBackend(params);
    throw db::DatabaseError(
        Format(QStringLiteral("Der Datenbanktreiber \"%s\" wird nicht unterstützt."), {id}),
        db::DatabaseErrorKind::Connection);
}

// ---- Settings ---------------------------------------------------------------------------------------------

QStringList saFallbackPasswords()
{
    return saFallbacks();
}

void setSaFallbackPasswords(const QStringList &APasswords)
{
    saFallbacks() = APasswords;
}

QStringList configuredSaFallbackPasswords()
{
    QString text;
    // The user's store is asked before the machine's. The first one with a text that is not blank
    // wins as a whole; the two lists are not merged.
    for (const Registry::Root root : {Registry::CurrentUser, Registry::LocalMachine}) {
        try {
            text = Registry(root).readString(QString::fromLatin1(SaFallbackPasswordsKey),
                                             QString::fromLatin1(SaFallbackPasswordsValue), QString());
        } catch (const Exception &) {
            text.clear(); // an unreadable store holds no setting
        }
        if (!Trim(text).isEmpty())
            break;
    }
    StringList entries;
    entries.setCommaText(text);
    QStringList result;
    for (int i = 0; i < entries.count(); ++i) {
        // The entries stay scrambled in the result and are decoded only when a login needs them.
        // The length check drops a bare "PWD" with nothing behind it.
        const QString entry = Trim(entries[i]);
        // Only the scrambled form is a setting: a password in the clear is not taken.
        if (entry.startsWith(QLatin1String("PWD")) && entry.size() > 3)
            result << entry;
    }
    return result;
}

// ---- Construction -----------------------------------------------------------------------------------------

bool TmvDBConnection::NameLess::operator()(const QString &a, const QString &b) const
{
    return CompareText(a, b) < 0;
}

bool TmvDBConnection::FieldKeyLess::operator()(const std::pair<QString, QString> &a,
                                               const std::pair<QString, QString> &b) const
{
    // The table decides first and the field only breaks a tie, both without regard to case. So
    // ("Orders", "ID") and ("orders", "id") are the same key, and the fields of one table lie next
    // to each other.
    const int table = CompareText(a.first, b.first);
    return table != 0 ? table < 0 : CompareText(a.second, b.second) < 0;
}

// FSelf is a shared pointer whose deleter does nothing: it lets the registry hold the connection
// through a shared pointer without owning it. The object's life is decided by its QObject owner or
// by whoever deletes it, so the destructor has to take the name out of the registry.
TmvDBConnection::TmvDBConnection(QObject *AOwner)
    : QObject(AOwner), FSelf(this, [](TmvDBConnection *) {}),
      FTableInfoList(std::make_unique<TmvTableInfoList>())
{
    FIgnoreTables.add(QStringLiteral("sysREChangeBlocks"));
    FIgnoreTables.add(QStringLiteral("sysTableIDs"));
    FIgnoreTables.add(QStringLiteral("sysSystems"));
    FIgnoreTables.add(QStringLiteral("sysConfig"));
    FTableNames.setSorted(true);
    connect(this, &QObject::objectNameChanged, this, &TmvDBConnection::onObjectNameChanged);
}

TmvDBConnection::~TmvDBConnection()
{
    // The name goes first so that nobody can look up a connection that is being torn down. The
    // registered components are told next, while the inner connection still exists, and only then
    // do the pooled clones, the replication database and the inner connection go. Closing directly
    // on FInner means that no disconnect events fire here.
    unregisterName();
    for (const auto &[target, notify] : FFreeNotifies) {
        if (target)
            notify->componentFreed(this);
    }
    for (const QPointer<TmvDBConnection> &clone : FConnectionPool)
        delete clone.data();
    delete FReplicationDatabase.data();
    if (FInner)
        FInner->close();
    FInner.reset();
}

// ---- Registry ---------------------------------------------------------------------------------------------

void TmvDBConnection::registerName()
{
    // A connection is listed only while it has a name and FAutoDesignerList is set; otherwise the
    // call does nothing.
    const QString name = objectName();
    if (!FAutoDesignerList || name.isEmpty())
        return;
    registerConnection(name, FSelf);
    FRegisteredName = name;
}

void TmvDBConnection::unregisterName()
{
    if (FRegisteredName.isEmpty())
        return;
    // Uses the remembered name, not objectName(): after a rename the object already carries the
    // new name, while the registry still knows it under the old one.
    unregisterConnection(FRegisteredName, this);
    FRegisteredName.clear();
}

void TmvDBConnection::onObjectNameChanged(const QString &)
{
    unregisterName();
    registerName();
}

void TmvDBConnection::SetAutoAddToDesignerList(bool Value)
{
    if (Value == FAutoDesignerList)
        return;
    unregisterName();
    FAutoDesignerList = Value;
    if (Value)
        registerName();
}

void TmvDBConnection::PSFreeNotification(QObject *AComponent)
{
    // Only objects that also implement FreeNotificationTarget can be told; others are ignored
    // without an error. An object already in the list is not added again, so it gets a single
    // componentFreed call.
    auto *target = dynamic_cast<FreeNotificationTarget *>(AComponent);
    if (!target)
        return;
    for (const auto &entry : FFreeNotifies) {
        if (entry.first == AComponent)
            return;
    }
    FFreeNotifies.emplace_back(AComponent, target);
}

// ---- Setting up -------------------------------------------------------------------------------------------

void TmvDBConnection::switchInnerKind(TmvDBDriverKind AKind)
{
    // With the same kind the inner connection stays, together with its parameters and its open
    // state. A change of kind closes it and starts with empty settings, so references to the
    // former params() are dead after this call.
    if (FInner && FInner->kind() == AKind)
        return;
    if (FInner)
        FInner->close();
    FInner = std::make_unique<InnerConnection>(AKind);
    FInner->loginPrompt = FLoginPrompt;
}

void TmvDBConnection::SetAliasName(const QString &Value)
{
    if (Value == FAliasName)
        return;
    // The name is kept even if no such alias exists; the inner connection, its open state and the
    // dialect then stay untouched. Because an equal name returns at once above, setting the same
    // alias again does not reload changed alias data.
    FAliasName = Value;
    TmvDBAliasItem *alias = dbAliasCollection() ? dbAliasCollection()->FindItem(Value) : nullptr;
    if (!alias)
        return;
    // The connection must be closed before the alias is applied, since backend() keeps an open
    // back-end whatever the new settings say. The dialect follows last, from the driver name of
    // the new alias.
    SetConnected(false);
    applyAlias(*alias);
    UpdateQueryMode();
}

void TmvDBConnection::applyAlias(TmvDBAliasItem &AAlias)
{
    TmvDBDriverItem *driver = AAlias.Driver();
    if (!driver)
        throw Exception(Format(QStringLiteral("Es wurde kein Datenbanktreiber für den Alias %s definiert."),
                               {AAlias.AliasName()}));
    // A driver whose kind the driver file does not name sets up nothing to connect with.
    if (!driver->DriverKind()) {
        // Without an inner connection Connected() is false, and the next attempt to connect raises
        // the assertion about the missing alias.
        FInner.reset();
        return;
    }
    switchInnerKind(*driver->DriverKind());
    StringList &params = FInner->params();
    if (FInner->kind() == dkDbExpress) {
        FInner->driverName = AAlias.DriverName();
        FInner->vendorLib = AAlias.VendorLib();
        FInner->getDriverFunc = AAlias.GetDriverFunc();
        FInner->libraryName = AAlias.LibraryName();
        params.assign(AAlias.Params());
    } else {
        // The alias parameters replace all former ones. If they name no DriverID, the library name
        // of the alias serves as one, because defaultInnerBackend picks the back-end by it.
        params.assign(AAlias.Params());
        if (FInner->driverID().isEmpty())
            FInner->setDriverID(AAlias.LibraryName());
    }

    // With FAutoAlias set, USR and PWD from the command line win over the alias. Without a PWD
    // there, a stored password that starts with "PWD" is replaced by its decoded form, while any
    // other stored password stays as it was copied with the parameters above.
    const QString user = FAutoAlias ? GetCommandLineParam(QStringLiteral("USR")) : QString();
    if (!user.isEmpty())
        params.setValue(kUserName, user);
    const QString password = FAutoAlias ? GetCommandLineParam(QStringLiteral("PWD")) : QString();
    if (!password.isEmpty()) {
        params.setValue(kPassword, password);
    } else {
        const QString stored = AAlias.Params().values(kPassword);
        if (stored.startsWith(QLatin1String("PWD")))
            params.setValue(kPassword, DecodePassword(FromStoredPassword(stored), AliasPasswordKey()));
    }
}

void TmvDBConnection::applyCommandLineAlias()
{
    if (!FAutoAlias || !dbAliasCollection())
        return;
    const QString name = GetCommandLineParam(QStringLiteral("A"));
    // A name that the alias collection does not know is ignored, so a wrong parameter leaves the
    // present alias in place.
    if (!name.isEmpty() && dbAliasCollection()->FindItem(name))
        SetAliasName(name);
}

void TmvDBConnection::SetAutoAlias(bool Value)
{
    if (Value == FAutoAlias)
        return;
    FAutoAlias = Value;
    applyCommandLineAlias();
}

void TmvDBConnection::Loaded()
{
    // Tries again after loading, because SetAutoAlias has no effect while the alias collection
    // does not exist yet. If the alias was already applied, the equal name makes this a no-op.
    applyCommandLineAlias();
}

// Sets up a SQLite file without any alias and opens nothing; the caller connects afterwards. The
// return value is true in every case.
bool TmvDBConnection::InitDirectSQLiteDatabase(const QString &AFileName, const QString &AEncryptionString)
{
    switchInnerKind(dkAnyDAC);
    FInner->setDriverID(QStringLiteral("SQLite"));
    StringList &params = FInner->params();
    params.setValue(kDatabase, AFileName);
    params.setValue(QStringLiteral("OpenMode"), QStringLiteral("CreateUTF8"));
    // A given encryption string fills "Encrypt", and sqliteBackend answers that with an error when
    // the connection is opened, instead of creating a file in the clear.
    if (AEncryptionString.isEmpty()) {
        params.setValue(QStringLiteral("Encrypt"), QString());
    } else {
        params.setValue(QStringLiteral("Encrypt"), QStringLiteral("aes-256"));
        params.setValue(kPassword, AEncryptionString);
    }
    // Set by hand because UpdateQueryMode derives the dialect from the alias, which plays no part
    // here. doConnect also needs this value to register the like function.
    FQueryMode = qsmSQLite;
    return true;
}

// Takes over every field, also the empty ones, unlike the overload for a connection description.
// "Params" is a comma text nested in a single value. An alias is applied last, and its settings
// then replace those set before. A null list changes nothing.
void TmvDBConnection::ApplySettings(const StringList *AParams)
{
    if (!AParams)
        return;
    SetConnected(false);
    switchInnerKind(dkDbExpress);
    FInner->driverName = AParams->values(QStringLiteral("DriverName"));
    FInner->getDriverFunc = AParams->values(QStringLiteral("GetDriverFunc"));
    FInner->libraryName = AParams->values(QStringLiteral("LibraryName"));
    FInner->params().setCommaText(AParams->values(QStringLiteral("Params")));
    FInner->vendorLib = AParams->values(QStringLiteral("VendorLib"));
    const QString alias = AParams->values(QStringLiteral("AliasName"));
    if (!alias.isEmpty())
        SetAliasName(alias);
}

void TmvDBConnection::ApplySettings(const TmvConnectionDescription &cd)
{
    SetConnected(false);
    switchInnerKind(dkDbExpress);
    if (!cd.AliasName.isEmpty()) {
        SetAliasName(cd.AliasName);
        return;
    }
    // Here an empty field means "keep": only fields with a text overwrite the inner connection's
    // settings. With an alias given, this part is not reached at all.
    if (!cd.DriverName.isEmpty())
        FInner->driverName = cd.DriverName;
    if (!cd.GetDriverFunc.isEmpty())
        FInner->getDriverFunc = cd.GetDriverFunc;
    if (!cd.LibraryName.isEmpty())
        FInner->libraryName = cd.LibraryName;
    if (!cd.Params.isEmpty())
        FInner->params().setCommaText(cd.Params);
    if (!cd.VendorLib.isEmpty())
        FInner->vendorLib = cd.VendorLib;
}

void TmvDBConnection::ApplySettingsFromINI(IniFile &AIniFile, const QString &ASection)
{
    TmvConnectionDescription cd;
    cd.Name = QStringLiteral("Default");
    // "Alias" goes before "AliasName", and the single driver settings are read only if neither has
    // a value.
    cd.AliasName = AIniFile.readString(ASection, QStringLiteral("Alias"), QString());
    if (cd.AliasName.isEmpty())
        cd.AliasName = AIniFile.readString(ASection, QStringLiteral("AliasName"), QString());
    if (cd.AliasName.isEmpty()) {
        cd.DriverName = AIniFile.readString(ASection, QStringLiteral("DriverName"), QString());
        cd.GetDriverFunc = AIniFile.readString(ASection, QStringLiteral("GetDriverFunc"), QString());
        cd.LibraryName = AIniFile.readString(ASection, QStringLiteral("LibraryName"), QString());
        cd.Params = AIniFile.readString(ASection, QStringLiteral("Params"), QString());
        cd.VendorLib =
            AIniFile.readString(ASection, QStringLiteral("VendorLib"), QStringLiteral("noname.dll"));
    }
    ApplySettings(cd);
}

void TmvDBConnection::ApplySettingsFromINI(const QString &AFileName, const QString &ASection)
{
    IniFile ini(AFileName, false);
    ApplySettingsFromINI(ini, ASection);
}

void TmvDBConnection::SetIgnoreTables(const StringList &Value)
{
    FIgnoreTables.assign(Value);
}

// ---- Copies -----------------------------------------------------------------------------------------------

void TmvDBConnection::Assign(QObject *ASource, const QString &ADataBaseName)
{
    auto *source = qobject_cast<TmvDBConnection *>(ASource);
    if (!source || source == this)
        return;
    // The alias comes first, because applying it overwrites the inner settings and the dialect
    // that are copied from the source next.
    SetName(ADataBaseName);
    SetAliasName(source->FAliasName);
    // The alias alone does not give a directly set-up connection (the program's own SQLite file): take the
    // source's inner settings and dialect as they are, so the copy reaches the same database.
    if (source->FInner) {
        switchInnerKind(source->FInner->kind());
        FInner->assignSettings(*source->FInner);
        FQueryMode = source->FQueryMode;
    }
    SetAutoAlias(source->FAutoAlias);
    OnSetParams = source->OnSetParams;
    FDefaultSystemID = source->FDefaultSystemID;
    // Copied before the copy connects: doConnect reads the system information and checks
    // replication only while this is below 1, so the copy of a connection with a known system
    // skips both.
    FActualSystem = source->FActualSystem;
    FRegistryKey = source->FRegistryKey;
    OnGetSystemID = source->OnGetSystemID;
    FIgnoreTables.assign(source->FIgnoreTables);
    FReplicate = source->FReplicate;
    FLoginPrompt = source->FLoginPrompt;
    BeforeConnect = source->BeforeConnect;
    AfterConnect = source->AfterConnect;
    BeforeDisconnect = source->BeforeDisconnect;
    AfterDisconnect = source->AfterDisconnect;
    OnLogin = source->OnLogin;
    FAutoReadDataStructure = false;
    const QStringList tables = source->FTableInfoList->tableNames();
    for (const QString &table : tables) {
        // Each table info is cloned, so source and copy do not share one and either connection can
        // be deleted first.
        if (const TmvTableInfo *info = source->FTableInfoList->find(table))
            FTableInfoList->insert(table, info->Clone());
    }
    // Comes last so that settings, system number and event handlers are all in place: if the
    // source is connected, the copy opens a link of its own and fires its own connect events.
    SetConnected(source->Connected());
}

TmvDBConnection *TmvDBConnection::Clone(QObject *AOwner, const QString &ADataBaseName)
{
    auto *clone = new TmvDBConnection(AOwner);
    try {
        // Assign may connect and so may throw; the half-made clone is then deleted here, since the
        // caller never gets to see it.
        clone->Assign(this, ADataBaseName);
    } catch (...) {
        delete clone;
        throw;
    }
    return clone;
}

void TmvDBConnection::PSAssign(QObject *Source, const QString &ADatabaseName)
{
    Assign(Source, ADatabaseName);
}

std::shared_ptr<ImvDBConnection> TmvDBConnection::PSClone(QObject *AOwner, const QString &ADatabaseName)
{
    TmvDBConnection *clone = Clone(AOwner, ADatabaseName);
    // Without an owner the caller owns the clone.
    if (!AOwner)
        return std::shared_ptr<TmvDBConnection>(clone);
    // With an owner the clone is a child object of it and is deleted together with it, so the
    // pointer must not be made the owner as well.
    return clone->asInterface();
}

// ---- Dialect ----------------------------------------------------------------------------------------------

TServerQueryMode TmvDBConnection::QueryModeOfDriver(const QString &ADriverName)
{
    static const struct {
        const char *name;
        TServerQueryMode mode;
    } modes[] = {
        {"SQL Server", qsmMSSQL},
        {"SQLServer", qsmMSSQL},
        {"SQLSERVER ODBC", qsmMSSQL},
        {"FD SQL Server", qsmMSSQL},
        {"ASA ODBC", qsmSQLANYWHERE},
        {"VFSSQL", qsmSQLANYWHERE},
        {"FOXPRO ODBC", qsmFoxPro},
        {"ACCESS ODBC", qsmMSAccess},
        {"Centura SQLBase ODBC", qsmCenturaSQLBase},
        {"IBM INFORMIX ODBC DRIVER", qsmInformix},
        {"FD SQLITE", qsmSQLite},
        {"FD FIREBIRD", qsmFireBird},
        {"PERVASIVE ODBC", qsmPERVASIVE},
    };
    // The whole name must match, in any case: "fd sqlite" gives qsmSQLite, while "SQLite" alone,
    // like an empty or unknown name, gives qsmStandard.
    for (const auto &entry : modes) {
        if (SameText(ADriverName, QLatin1String(entry.name)))
            return entry.mode;
    }
    return qsmStandard;
}

void TmvDBConnection::UpdateQueryMode()
{
    FQueryMode = QueryModeOfDriver(DriverName());
}

QString TmvDBConnection::DriverName() const
{
    // The name of the alias's driver entry goes before the name written in the alias itself.
    // Without a known alias the result is empty, which UpdateQueryMode turns into qsmStandard.
    const TmvDBAliasItem *alias = dbAliasCollection() ? dbAliasCollection()->FindItem(FAliasName) : nullptr;
    if (!alias)
        return QString();
    if (const TmvDBDriverItem *driver = alias->Driver())
        return driver->DriverName();
    return alias->DriverName();
}

// ---- Connecting -------------------------------------------------------------------------------------------

bool TmvDBConnection::Connected() const
{
    return FInner && FInner->isConnected();
}

bool TmvDBConnection::PSGetConnected()
{
    return Connected();
}

void TmvDBConnection::PSConnect(bool Connect)
{
    SetConnected(Connect);
}

void TmvDBConnection::SetConnected(bool Value)
{
    // Asking for the state that already holds fires no events. If doConnect throws, BeforeConnect
    // has run but AfterConnect does not.
    if (Value == Connected())
        return;
    if (Value) {
        if (BeforeConnect)
            BeforeConnect(this);
        doConnect();
        if (AfterConnect)
            AfterConnect(this);
    } else {
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        doDisconnect();
        if (AfterDisconnect)
            AfterDisconnect(this);
    }
}

void TmvDBConnection::doConnect()
{
    if (!FInner)
        throw EAssertionFailed(kNoAliasAssertion);
    if (OnSetParams)
        OnSetParams(this);
    // Checked a second time because the handler may set another alias, and an alias whose driver
    // has no kind removes the inner connection. For the same reason params is fetched only after
    // this point.
    if (!FInner)
        throw EAssertionFailed(kNoAliasAssertion);

    StringList &params = FInner->params();
    const bool dbExpress = FInner->kind() == dkDbExpress;
    // Must be read before a fallback password is filled in below: it tells openWithFallbackLogins
    // whether the user gave a password, and so whether the further fallbacks may be tried.
    const bool passwordWasEmpty = params.values(kPassword).isEmpty();
    if (dbExpress) {
        params.setValue(QStringLiteral("Reconnect"), QStringLiteral("False"));
        const QStringList fallbacks = decodedSaFallbacks();
        if (SameText(params.values(kUserName), QStringLiteral("sa")) && passwordWasEmpty &&
            !fallbacks.isEmpty())
            params.setValue(kPassword, fallbacks.first());
        if (params.values(QStringLiteral("EnableLargeint")).isEmpty())
            params.setValue(QStringLiteral("EnableLargeint"), QStringLiteral("True"));
    } else if (FQueryMode == qsmSQLite && FInner->backend()->driverKind() == db::DriverKind::Sqlite) {
        // The function belongs to the back-end object, not to the settings. Both calls of
        // backend() give the same object, as no setting changes in between.
        FInner->backend()->registerFunction(QStringLiteral("like"), 2, &TmvDBConnection::likeFunction);
    }
    openWithFallbackLogins(dbExpress, passwordWasEmpty);

    // A connection that fails half-way is no connection: the caller sees the error and Connected() false.
    try {
        // From here on the link is open. The delete flags are read on every connect, the system
        // information and the replication state only while no system number is known.
        if (!FPreventSetGlobals)
            SetSQLDateFormats(this);
        readDeleteFlagKinds();
        if (Connected() && FActualSystem < 1) {
            ReadSystemInfo();
            CheckReplication();
        }
    } catch (...) {
        // Closes without the disconnect events, as AfterConnect has not fired either. The system
        // number goes back to -1 so that the next attempt reads it afresh.
        FInner->close();
        FActualSystem = -1;
        throw;
    }
}

void TmvDBConnection::openWithFallbackLogins(bool ADbExpress, bool APasswordWasEmpty)
{
    StringList &params = FInner->params();
    const QStringList fallbacks = decodedSaFallbacks();
    FInner->loginPrompt = FLoginPrompt;
    // The handler gets the live parameters, so a user name or password it enters is used by the
    // open() that follows.
    if (FLoginPrompt && OnLogin)
        OnLogin(this, params);

    QString loginError;
    try {
        FInner->open();
    } catch (const Exception &e) {
        // Only a failed login of "sa" leads on to the fallbacks. It is recognised by the quoted
        // name in the driver's message, in single quotes for dbExpress and in double quotes for
        // MSSQL. Any other error goes to the caller unchanged.
        const bool saLogin = ADbExpress ? e.message().contains(QLatin1String("'sa'"))
                                        : SameText(FInner->driverID(), QStringLiteral("MSSQL")) &&
                                              e.message().contains(QLatin1String("\"sa\""));
        if (!saLogin)
            throw;
        loginError = e.message();
    }
    if (!loginError.isEmpty() && !fallbacks.isEmpty()) {
        const auto attempt = [&](const QString &APassword) {
            params.setValue(kPassword, APassword);
            try {
                FInner->open();
            } catch (const Exception &e) {
                loginError = e.message();
            }
        };
        // With fallbacks a, b, c and no password given, dbExpress has already tried a, so b and c
        // follow; MSSQL first opened without a password, so a, b and c follow. If a password was
        // given, only a is tried. The loop ends at the first success, and the password that worked
        // stays in the parameters.
        if (params.values(kPassword) != fallbacks.first())
            attempt(fallbacks.first());
        for (int i = 1; APasswordWasEmpty && i < fallbacks.size() && !FInner->isConnected(); ++i)
            attempt(fallbacks[i]);
    }
    // An earlier message may still be in loginError after a later attempt succeeded, so the open
    // state decides. The error shown is that of the last failed attempt.
    if (!FInner->isConnected() && !loginError.isEmpty())
        throw db::DatabaseError(loginError, db::DatabaseErrorKind::Connection);
}

void TmvDBConnection::doDisconnect()
{
    if (FInner)
        FInner->close();
    // Forgets the system number, so the next connect reads it again; the database behind the alias
    // may be another one by then.
    FActualSystem = -1;
}

// ---- The like function ------------------------------------------------------------------------------------

namespace {

struct LikeToken {
    enum Kind { Literal, One, AnyRun } kind;
    char32_t ch;
};

char32_t foldCase(char32_t c)
{
    return QChar::toCaseFolded(c);
}

std::vector<char32_t> codePoints(const QString &AText)
{
    // Works on whole code points, so that "_" matches one character even where UTF-16 needs two
    // units for it.
    const QList<uint> ucs4 = AText.toUcs4();
    return std::vector<char32_t>(ucs4.begin(), ucs4.end());
}

std::vector<LikeToken> compileLikePattern(const QString &APattern)
{
    const std::vector<char32_t> chars = codePoints(APattern);
    std::vector<LikeToken> tokens;
    tokens.reserve(size_t(chars.size()));
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'\\') {
            // The escape takes the next character; alone at the end it stands for itself.
            const char32_t literal = i + 1 < chars.size() ? chars[++i] : U'\\';
            tokens.push_back({LikeToken::Literal, foldCase(literal)});
        } else if (c == U'%') {
            // A run such as "%%" matches the same as a single "%", so it is kept as one token.
            if (tokens.empty() || tokens.back().kind != LikeToken::AnyRun)
                tokens.push_back({LikeToken::AnyRun, 0});
        } else if (c == U'_') {
            tokens.push_back({LikeToken::One, 0});
        } else {
            tokens.push_back({LikeToken::Literal, foldCase(c)});
        }
    }
    return tokens;
}

// SQLite's own text of a value: integers in decimal, reals with 15 significant digits and at least one
// decimal place ("1.0"), blobs as UTF-8.
QString sqlText(const Variant &AValue)
{
    if (AValue.isStr())
        return AValue.toString();
    if (AValue.isByteArray())
        return QString::fromUtf8(AValue.toByteArray());
    if (AValue.varType() == varBoolean)
        return AValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (AValue.isOrdinal())
        return QString::number(qlonglong(AValue.toInt64()));
    if (AValue.isFloat()) {
        // So 1.0 gives "1" and then "1.0", while 1e20 gives "1e+20" and stays. The test for "n"
        // keeps "nan" and "inf" free of a decimal place.
        QString text = QString::number(AValue.toDouble(), 'g', 15);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
            !text.contains(QLatin1Char('n')))
            text += QLatin1String(".0");
        return text;
    }
    return VarToStr(AValue);
}

} // namespace

// Matches without recursion: it remembers only the latest "%" and, on a mismatch, lets that one
// swallow one more character. Going back to earlier ones is not needed, as the latest can absorb
// whatever they could. The worst case is pattern length times value length. The whole value must
// match, not just a part of it.
bool TmvDBConnection::likeMatches(const QString &APattern, const QString &AValue)
{
    const std::vector<LikeToken> tokens = compileLikePattern(APattern);
    std::vector<char32_t> value = codePoints(AValue);
    for (char32_t &c : value)
        c = foldCase(c);

    const size_t tokenCount = tokens.size();
    const size_t valueCount = value.size();
    size_t t = 0;
    size_t v = 0;
    size_t starToken = SIZE_MAX;
    size_t starValue = 0;
    while (v < valueCount) {
        if (t < tokenCount && (tokens[t].kind == LikeToken::One ||
                               (tokens[t].kind == LikeToken::Literal && tokens[t].ch == value[v]))) {
            ++t;
            ++v;
        } else if (t < tokenCount && tokens[t].kind == LikeToken::AnyRun) {
            starToken = t++;
            starValue = v;
        } else if (starToken != SIZE_MAX) {
            // Pattern "a%bc" on "abbc": "%" first takes nothing, the first b fits, but the second
            // b is not c. So the run now takes one b, matching resumes at the second b, and "bc"
            // fits to the end.
            t = starToken + 1;
            v = ++starValue;
        } else {
            return false;
        }
    }
    // The value is used up; only runs, which may match nothing, can still be left over. So "a%"
    // matches "a", but "a_" does not.
    while (t < tokenCount && tokens[t].kind == LikeToken::AnyRun)
        ++t;
    return t == tokenCount;
}

Variant TmvDBConnection::likeFunction(const std::vector<Variant> &AArgs)
{
    if (AArgs.size() < 2 || AArgs[0].isNull() || AArgs[1].isNull())
        return Variant::null();
    return Variant(likeMatches(sqlText(AArgs[0]), sqlText(AArgs[1])));
}

// ---- Aliases make connections -----------------------------------------------------------------------------

TmvDBConnection *TmvDBAliasItem::CreateConnection(QObject *AOwner)
{
    if (!Driver())
        throw Exception(Format(QStringLiteral("Es wurde kein Datenbanktreiber für den Alias %s definiert."),
                               {FAliasName}));
    // The connection is set up but not opened. If applying the alias throws, it is deleted here;
    // otherwise it belongs to AOwner or, without one, to the caller.
    auto *connection = new TmvDBConnection(AOwner);
    try {
        connection->SetAliasName(FAliasName);
    } catch (...) {
        delete connection;
        throw;
    }
    return connection;
}

} // namespace mv
