#include "app/mvuMedNetParticipants.h"

#include "app/mvuMedNetParticipantsXML.h"
#include "base/mvhAppConsts.h"
#include "base/mvuLDAP.h"
#include "base/mvuVariantJSON.h"
#include "data/mvcDBConnection.h"
#include "forms/mvuSearchSystem.h"
#include "forms/mvuSearchSystemCustomProvider.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QWidget>

#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace mv {

namespace {

const QString defaultLDAPHost = QStringLiteral("ldap.a-trust.at");

// A number of seconds from the settings, 1 .. one day; anything else gives the default.
int secondsSetting(const QString &AName, int ADefault)
{
    int seconds = 0;
    return TryStrToInt(ReadProgramSetting(AName), seconds) && seconds > 0 && seconds <= 86400 ? seconds : ADefault;
}

// Set for the run by SetMedNetLDAPHost; empty: the setting decides.
QString ldapHostOverride;
int ldapPortOverride = 389;

std::unique_ptr<TmvMedNetParticipants> sharedInstance;

// The directory load under way and what the user-interface thread knows of it; touched on that thread
// only (the connection's Cancel is the one call that reaches the reading thread).
struct RunningLoad {
    std::shared_ptr<ldapConnection> connection;
    bool cancelled = false;
};
RunningLoad *runningLoad = nullptr;
QPointer<QWidget> loadWindow;

// Whether the load window may take the user's input while a load waits: only while it is shown
// application-modal, so that the window system keeps every other window from taking any.
bool loadWindowTakesInput()
{
    return loadWindow && loadWindow->isVisible() && loadWindow->windowModality() == Qt::ApplicationModal;
}

// The directory stores these texts as UTF-8 that was taken for ANSI and encoded once more. Undo that
// where it applies; a text that was stored correctly does not survive the round trip and is kept.
QString repairDoubleEncoding(const QString &text)
{
    for (const QChar c : text)
        if (!isAnsiRepresentable(c))
            return text;
    const QByteArray bytes = toAnsi(text);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return decoder.hasError() ? text : decoded;
}

QString member(const TJSONVariantData &object, const char *name)
{
    Variant value;
    object.GetVarData(QString::fromLatin1(name), value);
    return VarToStr(value);
}

} // namespace

QString MedNetLDAPHost()
{
    if (!ldapHostOverride.isEmpty())
        return ldapHostOverride;
    const QString host = ReadProgramSetting(QStringLiteral("MedNetLDAPHost"));
    return host.isEmpty() ? defaultLDAPHost : host;
}

int MedNetLDAPPort()
{
    if (!ldapHostOverride.isEmpty())
        return ldapPortOverride;
    int port = 0;
    if (TryStrToInt(ReadProgramSetting(QStringLiteral("MedNetLDAPPort")), port) && port > 0 && port < 65536)
        return port;
    return MedNetLDAPHost().startsWith(QStringLiteral("ldaps://"), Qt::CaseInsensitive) ? 636 : 389;
}

int MedNetLDAPTimeout()
{
    return secondsSetting(QStringLiteral("MedNetLDAPTimeout"), 10);
}

int MedNetLDAPSearchTimeLimit()
{
    return secondsSetting(QStringLiteral("MedNetLDAPSearchTimeLimit"), 60);
}

bool MedNetLDAPRequireTLS()
{
    bool value = false;
    return TryStrToBool(ReadProgramSetting(QStringLiteral("MedNetLDAPRequireTLS")), value) && value;
}

QString MedNetLDAPCACertFile()
{
    return ReadProgramSetting(QStringLiteral("MedNetLDAPCACertFile"));
}

void SetMedNetLDAPHost(const QString &AHost, int APort)
{
    ldapHostOverride = AHost.trimmed();
    ldapPortOverride = APort;
}

TmvMedNetParticipants::TmvMedNetParticipants() = default;

TmvMedNetParticipants::~TmvMedNetParticipants() = default;

QString TmvMedNetParticipants::keyOf(const TmvMedNetParticipant &AItem)
{
    return AItem.LastName + QStringLiteral(", ") + AItem.FirstName;
}

void TmvMedNetParticipants::add(const TmvMedNetParticipant &AItem)
{
    if (!FCache.emplace(keyOf(AItem), AItem).second)
        throw EListError(QStringLiteral("Duplicates not allowed"));
}

void TmvMedNetParticipants::Clear()
{
    FCache.clear();
}

void TmvMedNetParticipants::InitXML(const QString &AXmlFileName)
{
    Clear();
    const std::shared_ptr<IXMLParticipantsType> participants = LoadParticipants(AXmlFileName);
    for (int i = 0; i < participants->Count(); ++i) {
        const std::shared_ptr<IXMLParticipantType> p = participants->Participant(i);
        TmvMedNetParticipant item;
        item.LastName = p->LastName();
        item.FirstName = p->FirstName();
        item.Alias = p->Alias();
        item.Mailbox = item.Alias;
        item.ZipCode = p->ZipCode();
        item.City = p->City();
        add(item);
    }
}

void TmvMedNetParticipants::InitLDAP()
{
    Clear();
    ldapentryList entries;
    {
        // The settings are read here, on the user-interface thread; the thread only talks to the server.
        auto connection = std::make_shared<ldapConnection>();
        connection->SetHost(MedNetLDAPHost());
        connection->SetPort(MedNetLDAPPort());
        connection->SetTimeout(MedNetLDAPTimeout());
        connection->SetSearchTimeLimit(MedNetLDAPSearchTimeLimit());
        connection->SetRequireTLS(MedNetLDAPRequireTLS());
        connection->SetCACertFile(MedNetLDAPCACertFile());
        RunningLoad load{connection};
        struct Announce {
            RunningLoad *outer;
            ~Announce() { runningLoad = outer; }
        } announce{std::exchange(runningLoad, &load)};
        std::exception_ptr failure;
        QEventLoop loop;
        std::thread reader([&] {
            try {
                connection->Open();
                connection->Search(&entries, QString::fromLatin1(MedNetLDAPSearchBase), QStringLiteral("sub"),
                                   QString::fromLatin1(MedNetLDAPFilter));
                connection->Close();
            } catch (...) {
                failure = std::current_exception();
            }
            if (QCoreApplication::instance())
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // Every request has its time limit, so the thread ends; until then the windows are repainted, but
        // no click or key reaches a window that this call's caller still relies on. Only an
        // application-modal load window takes input (its cancel button), the window system blocking the
        // others.
        if (QCoreApplication::instance())
            loop.exec(loadWindowTakesInput() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        reader.join();
        if (load.cancelled)
            throw EAbort(QStringLiteral("Das Laden der Teilnehmerliste wurde abgebrochen."));
        if (failure)
            std::rethrow_exception(failure);
    }
    for (int i = 0; i < entries.count(); ++i) {
        const ldapEntry *entry = entries.GetEntry(i);
        if (!entry)
            continue;
        auto text = [entry](const char *name) {
            return repairDoubleEncoding(entry->GetAttributeValue(QString::fromLatin1(name), 0));
        };
        TmvMedNetParticipant item;
        item.LastName = text("sn");
        item.FirstName = text("givenName");
        item.Street = text("street");
        item.ZipCode = text("postalCode");
        item.City = text("l");
        item.Alias = entry->GetAttributeValue(QStringLiteral("hvUid"), 0);
        item.Mailbox = item.Alias;
        FCache.insert_or_assign(keyOf(item), item);
    }
}

void TmvMedNetParticipants::LoadCacheFromFile(const QString &AFileName)
{
    StringList lines;
    lines.loadFromFile(AFileName);
    // A damaged or foreign file leaves the directory alone: only a whole JSON array replaces it.
    TJSONVariantData data;
    if (!data.FromJSON(lines.text()) || data.GetKind() != jvArray)
        return;
    Clear();
    for (int i = 0; i < data.GetCount(); ++i) {
        Variant element;
        data.GetItem(i, element);
        const std::shared_ptr<const TJSONVariantData> object = JSONVariantDataOrEmpty(element, jvObject);
        if (object->GetKind() != jvObject)
            continue;
        TmvMedNetParticipant item;
        item.LastName = member(*object, "ln");
        item.FirstName = member(*object, "fn");
        item.Alias = member(*object, "al");
        item.Street = member(*object, "st");
        item.ZipCode = member(*object, "zp");
        item.City = member(*object, "ci");
        item.Mailbox = item.Alias;
        add(item);
    }
}

void TmvMedNetParticipants::SaveCacheToFile(const QString &AFileName) const
{
    TJSONVariantData array;
    array.VKind = jvArray;
    for (const auto &[key, item] : FCache) {
        Variant object;
        NewJSONObject(object);
        const std::shared_ptr<TJSONVariantData> data = JSONVariantDataOf(object);
        data->AddNameValue(QStringLiteral("ln"), Variant(item.LastName));
        data->AddNameValue(QStringLiteral("fn"), Variant(item.FirstName));
        data->AddNameValue(QStringLiteral("al"), Variant(item.Alias));
        data->AddNameValue(QStringLiteral("st"), Variant(item.Street));
        data->AddNameValue(QStringLiteral("zp"), Variant(item.ZipCode));
        data->AddNameValue(QStringLiteral("ci"), Variant(item.City));
        array.AddValue(object);
    }
    StringList lines;
    lines.add(array.ToJSON());
    // Names and addresses of doctors: the user's alone. The save keeps the mode of the file it replaces.
    if (!QFileInfo(AFileName).isDir())
        restrictFileToOwner(AFileName);
    lines.saveToFile(AFileName);
}

bool TmvMedNetParticipants::TryFindItem(const QString &AName, TmvMedNetParticipant &AItem) const
{
    const auto found = FCache.find(AName);
    if (found == FCache.end()) {
        AItem = TmvMedNetParticipant();
        return false;
    }
    AItem = found->second;
    return true;
}

void TmvMedNetParticipants::AddToSearchProvider(TmvSearchIndexProvider *AProvider) const
{
    auto *properties = AProvider ? AProvider->PropertiesAs<TmvCustomDataIndexProviderProperties>() : nullptr;
    if (!properties)
        throw EAssertionFailed(
            QStringLiteral("AddToSearchProvider: the provider has no TmvCustomDataIndexProviderProperties"));
    // Collected apart first: the properties copy their whole text to the item after every pair, which
    // for some thousand participants would copy megabytes thousands of times.
    TmvCustomDataIndexProviderProperties pairs(nullptr);
    for (const auto &[key, item] : FCache)
        pairs.AddValuePair(item.LastName + QStringLiteral(", ") + item.FirstName, item.Alias,
                           item.Street + QStringLiteral(", ") + item.ZipCode + QLatin1Char(' ') + item.City);
    properties->SetContent(properties->Content() + pairs.Content());
    properties->ApplyPropertiesToItem();
}

TmvMedNetParticipants *GetMedNetParticipants(TmvMedNetParticipantsSource ASource, const QString &AFileName,
                                             bool AReload)
{
    bool load = AReload;
    if (!sharedInstance) {
        sharedInstance = std::make_unique<TmvMedNetParticipants>();
        load = true;
    }
    if (load) {
        // Loaded aside and swapped in only when complete: a failed reload must not empty the directory
        // that the doctor search still offers. The copy keeps "left as it was" for a cache that is no
        // array.
        TmvMedNetParticipants fresh;
        fresh.FCache = sharedInstance->FCache;
        switch (ASource) {
        case mnsXML:
            fresh.InitXML(AFileName);
            break;
        case mnsLDAP:
            fresh.InitLDAP();
            break;
        case mnsFileCache:
            fresh.LoadCacheFromFile(AFileName);
            break;
        }
        sharedInstance->FCache.swap(fresh.FCache);
    }
    return sharedInstance.get();
}

void CancelMedNetParticipantsLoad()
{
    if (!runningLoad || runningLoad->cancelled)
        return;
    runningLoad->cancelled = true;
    runningLoad->connection->Cancel();
}

void SetMedNetParticipantsLoadWindow(QWidget *AWindow)
{
    loadWindow = AWindow;
}

TmvMedNetParticipantsSource ParticipantsSourceFromLetter(const QString &AText)
{
    if (SameText(AText, QStringLiteral("X")))
        return mnsXML;
    if (SameText(AText, QStringLiteral("C")))
        return mnsFileCache;
    return mnsLDAP;
}

void finishMedNetParticipants()
{
    sharedInstance.reset();
}

} // namespace mv
