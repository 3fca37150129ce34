/*
 * Answers where and how the program runs, mostly from state filled at start-up: a parsed switch
 * list, registered message numbers and operating-system facts. Arguments come from the Qt
 * application object or from the process's own command line, pass through parseCommandLine and end
 * in one list that the lookup functions read. The folder functions build on each other, from a
 * shell folder number up to the per-user data folder. Until startCommandLine has run, and again
 * after finishCommandLine, the lookups answer from an empty list.
 */
#include "base/mvuAppEnvironment.h"

#include "base/mvuStrUtils.h"
#include "platform/HostInfo.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "platform/rtl/SysUtils.h"
#include "rtl/Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <memory>

namespace mv {

bool ConsoleMode = false;
bool ConsoleAllocated = false;
int OpenRecordMsg = 0;
int CloseToolsForUpdateMsg = 0;
bool RunningOnWow64 = false;

namespace {

// Owned here and replaced as a whole by rebuildCommandLineSwitches; null before start-up and after
// finishCommandLine.
std::unique_ptr<StringList> g_switches;
WindowsVersionFacts g_windowsVersion;

const QString userShellFoldersKey =
    QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");

// The runtime's 32-bit integer arithmetic wraps; doing it in 64 bits and wrapping keeps that defined.
int32_t wrapToInt32(int64_t value)
{
    // The steps through unsigned types keep the low 32 bits: 3,000,000,000 becomes -1,294,967,296.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Compares each slash with the last character kept, not the last one read, so a run of three or
// more also shrinks to one.
QString collapseDoubleSlashes(const QString &path)
{
    QString result;
    result.reserve(path.size());
    for (const QChar c : path) {
        if (c == QLatin1Char('/') && result.endsWith(QLatin1Char('/')))
            continue;
        result += c;
    }
    return result;
}

QStringList argumentsFromProc()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    QStringList arguments;
    qsizetype start = 0;
    while (start < data.size()) {
        // Each argument ends with a NUL byte. The last NUL moves start to the end of the data and
        // stops the loop, so it adds no empty argument, while an empty argument in the middle is
        // kept.
        qsizetype end = data.indexOf('\0', start);
        if (end < 0)
            end = data.size();
        arguments << QFile::decodeName(data.mid(start, end - start));
        start = end + 1;
    }
    return arguments;
}

} // namespace

// ---- Command line -------------------------------------------------------------------------------------

const StringList &CommandLineSwitches()
{
    // Gives callers a valid list when there is none. A reference to the real list is good only
    // until the next rebuild or finishCommandLine, which destroy it.
    static const StringList empty;
    return g_switches ? *g_switches : empty;
}

QString GetCommandLineParam(const QString &Name)
{
    return CommandLineSwitches().values(Name);
}

bool HasCommandLineParam(const QString &Name)
{
    // Two tests are needed because the list holds "name=value" for a switch with a value, which a
    // search for the bare line "name" does not match.
    return CommandLineParamHasValue(Name) || CommandLineSwitches().indexOf(Name) >= 0;
}

bool CommandLineParamHasValue(const QString &Name)
{
    return !GetCommandLineParam(Name).isEmpty();
}

void parseCommandLine(const QStringList &Arguments, StringList &Switches, bool AKeepPlainArguments)
{
    Switches.clear();
    Switches.setSorted(false);
    Switches.setCaseSensitive(false);
    // Starts at 1 because argument 0 is the program path. The text is split at the first colon
    // only, so "/file:C:/x" gives the name "file" and the value "C:/x".
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString &argument = Arguments.at(i);
        const qsizetype colon = argument.indexOf(QLatin1Char(':'));
        const QString head = colon < 0 ? argument : argument.left(colon);
        const QString rest = colon < 0 ? QString() : argument.mid(colon + 1);
        if (!head.startsWith(QLatin1Char('/'))) {
            if (AKeepPlainArguments)
                Switches.add(argument);
            continue;
        }
        const QString name = head.mid(1);
        // A switch without value is stored as a bare line, the form HasCommandLineParam searches
        // for; "/name:" ends here too.
        if (rest.isEmpty())
            Switches.add(name);
        else
            Switches.setValue(name, rest);
    }
    // Set after the loop so that an ExeName switch on the command line cannot override the real
    // program path. With no arguments at all, value(0) gives an empty text.
    Switches.setValue(QStringLiteral("ExeName"), Arguments.value(0));
}

QStringList processArguments()
{
    QStringList arguments =
        QCoreApplication::instance() ? QCoreApplication::arguments() : argumentsFromProc();
    const QString program = GetModuleFileNameText();
    // The program path replaces whatever the caller typed as argument 0; if the path is unknown,
    // the typed one stays.
    if (arguments.isEmpty())
        arguments << program;
    else if (!program.isEmpty())
        arguments[0] = program;
    return arguments;
}

void rebuildCommandLineSwitches(const QStringList &Arguments)
{
    // The new list is complete before it replaces the old one, so an exception while parsing
    // leaves the old list in place.
    auto switches = std::make_unique<StringList>();
    parseCommandLine(Arguments, *switches);
    g_switches = std::move(switches);
}

// ---- Version ------------------------------------------------------------------------------------------

QString GetModuleFileNameText()
{
    return ModuleFileName();
}

QString GetFileVersionText(const QString &FileName)
{
    if (FileName.isEmpty())
        return QString();
    // Canonical paths resolve links and relative parts, so another spelling of the program's path
    // still matches. A file that does not exist has an empty canonical path, hence the check of
    // the own path first.
    const QString own = QFileInfo(GetModuleFileNameText()).canonicalFilePath();
    if (own.isEmpty() || QFileInfo(FileName).canonicalFilePath() != own)
        return QString();
    // Always four numbers, whatever form the project version was given in.
    QStringList parts = QStringLiteral(MV_APP_VERSION_TEXT).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    QStringList numbers;
    for (qsizetype i = 0; i < 4; ++i)
        numbers << IntToStr(StrToIntDef(parts.at(i), 0));
    return numbers.join(QLatin1Char('.'));
}

QString GetAppVersion()
{
    return GetFileVersionText(GetModuleFileNameText());
}

QString VersionToNumberText(const QString &Version)
{
    static constexpr int64_t factors[4] = {10000000, 100000, 1000, 1};
    QString rest = Version;
    int64_t sum = 0;
    for (const int64_t factor : factors) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        const QString part = dot < 0 ? rest : rest.left(dot);
        rest = dot < 0 ? QString() : rest.mid(dot + 1);
        sum += wrapToInt32(int64_t(StrToIntDef(part, 0)) * factor);
    }
    return FormatFloat(QStringLiteral("0000000000"), static_cast<double>(sum));
}

// ---- Folders ------------------------------------------------------------------------------------------

QString GetSpecialFolderPath(int CSIDL)
{
    return shellFolderPath(CSIDL);
}

QString GetFolderByKind(int Kind, const QString &SubFolder, bool Force)
{
    QString folder;
    switch (Kind) {
    case FolderKindRoamingAppData:
        folder = GetSpecialFolderPath(CSIDL_APPDATA);
        break;
    case FolderKindLocalAppData:
        folder = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA);
        break;
    case FolderKindDocuments:
        folder = GetSpecialFolderPath(CSIDL_PERSONAL);
        break;
    case FolderKindCommonAppData:
        folder = GetSpecialFolderPath(CSIDL_COMMON_APPDATA);
        break;
    case FolderKindTemp:
        folder = processTempPath();
        break;
    case FolderKindDesktop:
        folder = GetSpecialFolderPath(CSIDL_DESKTOP);
        break;
    default:
        return QString();
    }
    if (folder.isEmpty())
        return QString();
    // The inner call puts the separator between folder and subfolder, the outer one ends the
    // result with one.
    folder = IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(folder) + SubFolder);
    if (Force)
        ForceDirectories(folder);
    return folder;
}

QString GetCommonDataPath(const QString &SubFolder, const QString &Tail, bool Create)
{
    QString path = GetFolderByKind(FolderKindCommonAppData, SubFolder, false);
    // Creation comes before the existence test, otherwise a first call with Create would fall back
    // to the program folder.
    if (Create && !path.isEmpty())
        ForceDirectories(path);
    if (path.isEmpty() || !DirectoryExists(path))
        path = ModuleFolder();
    path = IncludeTrailingPathDelimiter(path) + Tail;
    if (Create && !path.isEmpty())
        ForceDirectories(path);
    return path;
}

QString ReadRegistryString(const QString &Key, const QString &ValueName, const QString &Default)
{
    return Registry(Registry::CurrentUser).readString(Key, ValueName, Default);
}

QString GetUserShellFolder(const QString &Name)
{
    const Registry registry(Registry::CurrentUser);
    // Tests for the value itself, not its text: a value that exists but is empty is returned as
    // empty and does not reach the APPDATA fallback.
    if (!registry.valueExists(userShellFoldersKey, Name)) {
        // No registry here fills these values; the roaming folder is what Windows keeps there.
        if (Name.compare(QLatin1String("APPDATA"), Qt::CaseInsensitive) == 0)
            return GetSpecialFolderPath(CSIDL_APPDATA);
        return QString();
    }
    return ExpandEnvironmentText(registry.readString(userShellFoldersKey, Name, QString()));
}

QString GetUserDataFolder()
{
    const QString shellFolder = GetUserShellFolder(QStringLiteral("APPDATA"));
    // Without a folder the result would name "/Qesk" at the root of the file system.
    if (shellFolder.isEmpty())
        return QString();
    // The shell folder may already end in "/", so adding "/Qesk" can double the slash.
    return collapseDoubleSlashes(shellFolder + QStringLiteral("/Qesk"));
}

// ---- Operating system and host ------------------------------------------------------------------------

WindowsVersionFacts windowsVersionFactsFor(int PlatformId, int Major, int Minor)
{
    // Later facts are built from earlier ones, so the order of the assignments matters. Version
    // 6.1 on platform 2 sets win7, win7OrLater, winVistaOrLater, winXPOrLater and winNTAbove4
    // besides winNT, but not laterThan7; 6.2 sets win8 and laterThan7 instead of win7.
    WindowsVersionFacts f;
    f.win9x = PlatformId == 1;
    f.win95 = f.win9x && Minor == 0;
    f.win98 = f.win9x && Minor == 10;
    f.winMe = f.win9x && Minor == 90;
    f.winNT = PlatformId == 2;
    f.win2000 = f.winNT && Major == 5 && Minor == 0;
    f.winNTAbove4 = f.winNT && Major > 4;
    f.winXP = f.winNT && Major == 5 && Minor > 0;
    f.winXPOrLater = f.winNT && Major >= 5 && !f.win2000;
    f.win2000OrXP = f.win2000 || f.winXP;
    f.winVista = f.winNT && Major == 6 && Minor == 0;
    f.winVistaOrLater = f.winNT && Major > 5;
    f.win7 = f.winNT && Major == 6 && Minor == 1;
    f.win7OrLater = f.winVistaOrLater && !f.winVista;
    f.win8 = f.winNT && Major == 6 && Minor == 2;
    f.laterThan7 = f.win7OrLater && !f.win7;
    return f;
}

const WindowsVersionFacts &WindowsVersion()
{
    return g_windowsVersion;
}

void DetectWindowsVersion()
{
    // Linux is neither Windows family.
    g_windowsVersion = windowsVersionFactsFor(0, 0, 0);
    RunningOnWow64 = false;
}

QString GetComputerNameText()
{
    return hostComputerName();
}

QString GetUserNameText()
{
    return hostUserName();
}

// ---- Module start-up ----------------------------------------------------------------------------------

void startVersionFolders()
{
    try {
        const QString folder = GetUserDataFolder();
        if (!folder.isEmpty())
            ForceDirectories(folder);
    } catch (...) {
        // The folder is a convenience; the program runs without it.
    }
}

void startCommandLine()
{
    rebuildCommandLineSwitches(processArguments());
}

void finishCommandLine()
{
    g_switches.reset();
}

void startWindowMessages()
{
    // Both numbers stay 0 until this has run.
    OpenRecordMsg = registerWindowMessage(QStringLiteral("morvane_open_record"));
    CloseToolsForUpdateMsg = registerWindowMessage(QStringLiteral("morvane_close_tools_for_update"));
}

void startOperatingSystem()
{
    DetectWindowsVersion();
}

} // namespace mv
