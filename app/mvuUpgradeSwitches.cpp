/*
 * Keeps the parsed command line switches and a shared memory segment that marks a running upgrade
 * for other processes, and broadcasts a request to close tools. Startup parses the process
 * arguments first, because the switch queries read that list, and creates the segment only for an
 * upgrade run. The segment lives in a process-wide holder until the finish routine releases it.
 * The broadcast goes through a replaceable sender, by default a D-Bus signal on the session bus.
 */
#include "app/mvuUpgradeSwitches.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuAppUtils.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSharedMemory>

#include <memory>

namespace mv {

const QString UpgradeMapFileName = QStringLiteral("Morvane_upgrade_mapfile");
const QString CloseToolsDBusPath = QStringLiteral("/org/morvane/tools");
const QString CloseToolsDBusInterface = QStringLiteral("org.morvane.Tools");
const QString CloseToolsSignalName = QStringLiteral("morvane_close_tools_for_update");

namespace {

StringList &switches()
{
    static StringList list;
    return list;
}

std::unique_ptr<QSharedMemory> &mapping()
{
    static std::unique_ptr<QSharedMemory> memory;
    return memory;
}

bool sendDBusSignal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // True means only that the signal was queued; a signal gets no reply, so it does not show that
    // a tool received it.
    return bus.send(
        QDBusMessage::createSignal(CloseToolsDBusPath, CloseToolsDBusInterface, CloseToolsSignalName));
}

TCloseToolsSender &sender()
{
    static TCloseToolsSender current = sendDBusSignal;
    return current;
}

} // namespace

bool HasCmdLineSwitch(const QString &Name)
{
    return switches().indexOf(Name) >= 0;
}

QString GetCmdLineValue(const QString &Name)
{
    return switches().values(Name);
}

void rebuildUpgradeCmdLineSwitches(const QStringList &Arguments)
{
    parseAppCmdLine(Arguments, switches());
}

bool CreateUpgradeMapFile()
{
    // A repeated call keeps the existing attachment and still reports success.
    if (mapping())
        return true;
    auto memory = std::make_unique<QSharedMemory>(UpgradeMapFileName);
    if (!memory->create(UpgradeMapFileSize, QSharedMemory::ReadWrite)) {
        // Another of the maker's programs made it first: share it, as the named mapping would.
        if (memory->error() != QSharedMemory::AlreadyExists || !memory->attach(QSharedMemory::ReadWrite))
            return false;
    }
    mapping() = std::move(memory);
    return true;
}

bool UpgradeMapFileCreated()
{
    return mapping() != nullptr;
}

void BroadcastCloseToolsForUpdate(bool ACreateMapping)
{
    if (ACreateMapping)
        CreateUpgradeMapFile();
    if (sender())
        sender()();
}

TCloseToolsSender SetCloseToolsSender(TCloseToolsSender ASender)
{
    TCloseToolsSender previous = sender();
    // An empty sender restores the D-Bus default, so passing back the returned previous one undoes
    // a replacement.
    sender() = ASender ? std::move(ASender) : TCloseToolsSender(sendDBusSignal);
    return previous;
}

void startUpgradeSwitches()
{
    rebuildUpgradeCmdLineSwitches(processArguments());
    if (GetCmdLineValue(QStringLiteral("X")).compare(QLatin1String("upgrade"), Qt::CaseInsensitive) == 0 ||
        HasCmdLineSwitch(QStringLiteral("afterupgrade")))
        CreateUpgradeMapFile();
}

void finishUpgradeSwitches()
{
    // Destroying the object detaches this process; UpgradeMapFileCreated then returns false.
    mapping().reset();
}

} // namespace mv
