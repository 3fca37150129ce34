/*
 * Tests, lists and extracts Microsoft cabinets through the FDI calls, which do their file work
 * with the static callbacks and report progress to notify. ExtractFiles runs one FDICopy per
 * cabinet: copyFile opens a temporary file, the library fills it, and closeFile renames it over
 * its target. The callbacks leave their findings in members, FReaderError for a stop decided here
 * and FNextFileName or FCurrentFileName2 for the next cabinet, which ExtractFiles reads after
 * FDICopy returns. That shared state allows one extraction at a time per reader. EnumFilesEntries
 * parses the file table itself once IsCabinet has agreed.
 */
#include "base/mvcCab.h"

#include "platform/ShellExecute.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mv {

namespace {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::system_category().message(error));
}

// Being noreturn, it lets IsCabinet go on to use its handle right after the check without an else
// branch.
[[noreturn]] void raiseOSError(int error)
{
    throw EOSError(QStringLiteral("System Error.  Code: %1.\r\n%2").arg(error).arg(systemErrorText(error)));
}

QString composeMessage(int cabError, int winError, bool errorPresent, bool isCompressing)
{
    QString message;
    if (errorPresent)
        message = (isCompressing ? FCIErrorText(cabError) : FDIErrorText(cabError)) + QStringLiteral(" [0x") +
                  IntToHex(cabError, 4) + QLatin1Char(']');
    else
        message = isCompressing ? QStringLiteral("FCI error") : QStringLiteral("FDI error");
    // The system part needs both the flag and a nonzero code. With winError 28 the message ends in
    // " [0x001C].", since IntToHex pads to four digits.
    if (errorPresent && winError != 0)
        message += QStringLiteral(".\r\n") + systemErrorText(winError) + QStringLiteral(" [0x") +
                   IntToHex(winError, 4) + QStringLiteral("].");
    return message;
}

// A name from the cabinet's file table: UTF-8 when the entry says so, else ANSI.
QString entryName(const QByteArray &bytes, uint16_t attribs)
{
    // copyFile and closeFile must both decode through here: closeFile finds its target by looking
    // up the very string that copyFile stored.
    return (attribs & CabAttrNameIsUtf) ? QString::fromUtf8(bytes) : fromAnsi(bytes);
}

// The name below the target folder, "/" between folders; empty when it would leave the folder.
QString relativeTarget(const QString &cabinetName)
{
    QString name = cabinetName;
    // Converting first lets the tests below look for "/" alone: "\a.txt" becomes "/a.txt" and is
    // refused, while "docs\a.txt" gives "docs/a.txt".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return QString();
    const QStringList parts = name.split(QLatin1Char('/'));
    // Whole parts are compared, so "a\..\b" is refused but a file called "a..b.txt" passes.
    for (const QString &part : parts)
        if (part == QLatin1String(".."))
            return QString();
    return name;
}

bool isReadOnly(const QFileInfo &info)
{
    // Only the owner's write bit counts; a file that just group and others cannot write is not
    // read-only here.
    return !(info.permissions() & QFileDevice::WriteOwner);
}

// The DOS date and time (local time) as the file's modification time.
void setFileTime(const QString &path, uint16_t dosDate, uint16_t dosTime)
{
    // Seven bits of years since 1980, four of month, five of day: 0x58C5 is 44, 6, 5, thus 5 June
    // 2024. The time has five bits of hours, six of minutes and five of two-second steps: 0x6DAF
    // is 13:45:30.
    const QDate date(1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F);
    const QTime time(dosTime >> 11, (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2);
    // The bit fields can hold impossible values, such as month 0 in an all-zero date or 30
    // two-second steps. The file then keeps the time at which it was written.
    if (!date.isValid() || !time.isValid())
        return;
    const QDateTime stamp(date, time, Qt::LocalTime);
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; tv_sec is ignored with this marker.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(stamp.toSecsSinceEpoch());
    times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A next-cabinet name from a header is followed only as a plain file name beside the cabinet that names
// it: a path in it would lead the reader to any file on disk.
bool isPlainCabinetName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

// ---- ESTCabinet ---------------------------------------------------------------------------------------

ESTCabinet::ESTCabinet(int ACabError, int AWinError, bool AErrorPresent, bool AIsCompressing)
    : Exception(composeMessage(ACabError, AWinError, AErrorPresent, AIsCompressing)), FCabError(ACabError),
      FWinError(AWinError), FErrorPresent(AErrorPresent), FIsCompressing(AIsCompressing)
{
}

// The library's error record maps onto the same constructor: erfOper is taken as the cabinet code
// and erfType as the system error.
ESTCabinet::ESTCabinet(const ERF &AErf, bool AIsCompressing)
    : ESTCabinet(AErf.erfOper, AErf.erfType, AErf.fError, AIsCompressing)
{
}

ESTCabinet::ESTCabinet(const QString &AMessage) : Exception(AMessage) {}

// ---- File callbacks -----------------------------------------------------------------------------------

intptr_t TmvCabReader::fileOpen(const QByteArray &path, int oflag, int pmode)
{
    // Only flags that open understands are passed on; the CabOpen hints are handled below by
    // separate calls. O_CLOEXEC keeps the descriptor from programs started later, such as those
    // closeFile opens.
    const int flags = (oflag & O_ACCMODE) | (oflag & (O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC;
    int fd;
    do {
        // A pmode of 0 means no wish and becomes 0666, which the process's umask then narrows.
        fd = ::open(path.constData(), flags, pmode ? pmode : 0666);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        SetCabLastFileError(errno);
        return -1;
    }
    if (oflag & CabOpenTemporary)
        ::unlink(path.constData()); // gone once the handle is closed
    if (oflag & CabOpenSequential)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    else if (oflag & CabOpenRandom)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    // O_APPEND is not given to open but replaced by one seek to the end, so later seeks still
    // decide where a write lands.
    if (oflag & O_APPEND)
        ::lseek(fd, 0, SEEK_END);
    return fd;
}

// Returns the bytes read, 0 at the end of the file, or all bits set on an error, which is how -1
// looks in the unsigned result.
unsigned TmvCabReader::fileRead(intptr_t hf, void *pv, unsigned cb)
{
    ssize_t n;
    do {
        n = ::read(static_cast<int>(hf), pv, cb);
    } while (n == -1 && errno == EINTR);
    if (n == -1) {
        SetCabLastFileError(errno);
        return static_cast<unsigned>(-1);
    }
    return static_cast<unsigned>(n);
}

unsigned TmvCabReader::fileWrite(intptr_t hf, const void *pv, unsigned cb)
{
    const char *data = static_cast<const char *>(pv);
    unsigned done = 0;
    // write may take fewer bytes than offered, so the rest is offered again from data + done. The
    // caller thus sees either cb or the error value, never a partial count.
    while (done < cb) {
        const ssize_t n = ::write(static_cast<int>(hf), data + done, cb - done);
        if (n == -1) {
            if (errno == EINTR)
                continue;
            SetCabLastFileError(errno);
            return static_cast<unsigned>(-1);
        }
        done += static_cast<unsigned>(n);
    }
    return done;
}

int TmvCabReader::fileClose(intptr_t hf)
{
    // Unlike read and write, close is not repeated on EINTR: Linux has released the descriptor by
    // then, and a second close could hit one opened meanwhile by another thread.
    if (::close(static_cast<int>(hf)) == -1) {
        SetCabLastFileError(errno);
        return -1;
    }
    return 0;
}

int64_t TmvCabReader::fileSeek(intptr_t hf, int64_t dist, int seektype)
{
    const off_t pos = ::lseek(static_cast<int>(hf), static_cast<off_t>(dist), seektype);
    if (pos == -1) {
        SetCabLastFileError(errno);
        return -1;
    }
    return static_cast<int64_t>(pos);
}

// ---- TmvCabReader -------------------------------------------------------------------------------------

TmvCabReader::TmvCabReader(QObject *AOwner) : QObject(AOwner) {}

TmvCabReader::~TmvCabReader()
{
    if (FHandle)
        FDIDestroy(FHandle);
}

// Creates the FDI context on first use and keeps it for later calls until the destructor.
// FDICreate receives the address of FErf, so the details of a failing FDICopy are read from that
// member afterwards.
HFDI TmvCabReader::handle()
{
    if (!FHandle) {
        FDIFileCallbacks callbacks;
        callbacks.open = &TmvCabReader::fileOpen;
        callbacks.read = &TmvCabReader::fileRead;
        callbacks.write = &TmvCabReader::fileWrite;
        callbacks.close = &TmvCabReader::fileClose;
        callbacks.seek = &TmvCabReader::fileSeek;
        FHandle = FDICreate(callbacks, &FErf);
        if (!FHandle)
            throw ESTCabinet(FErf);
    }
    return FHandle;
}

bool TmvCabReader::IsCabinet(const QString &aFileName, FDICABINETINFO &aCabInfo)
{
    // Obtained before the file is opened, so that an exception from handle() leaves no descriptor
    // open.
    HFDI hfdi = handle();
    const intptr_t hf = fileOpen(QFile::encodeName(aFileName), O_RDONLY, 0);
    if (hf == -1)
        raiseOSError(CabLastFileError());
    const bool result = FDIIsCabinet(hfdi, hf, &aCabInfo);
    fileClose(hf);
    return result;
}

void TmvCabReader::ExtractFiles(const QString &aFileName, const QString &aDstPath,
                                TmvCabExtractFilesOptions anOptions)
{
    // Made absolute so that the folder part handed to FDICopy is never empty, even for a bare file
    // name.
    FFileName = QFileInfo(aFileName).absoluteFilePath();
    FDstPath = IncludeTrailingPathDelimiter(aDstPath);
    // These lists run in parallel: one index stands for the same pending file in all of them.
    FSrcFileNames.clear();
    FDstFileNames.clear();
    FTmpFileNames.clear();
    // However the extraction ends, no half-written file stays behind.
    struct Cleanup {
        TmvCabReader *reader;
        ~Cleanup() { reader->removeUnfinishedFiles(); }
    } cleanup{this};

    QSet<QString> done; // a set whose names run in a circle ends where it began
    QString cabinet = FFileName;
    for (;;) {
        // Cleared for each cabinet, because the callbacks only set these when something happens. A
        // leftover name or error from the previous round would steer the decisions below.
        FNextFileName.clear();
        FNextDiskName.clear();
        FCurrentFileName2.clear();
        FIsOnPartialFile = false;
        FReaderError = FDIERROR_NONE;
        FCurrentFileName = cabinet;
        done.insert(QFileInfo(cabinet).absoluteFilePath());

        HFDI hfdi = handle();
        const bool copied = FDICopy(
            hfdi, QFile::encodeName(ExtractFileName(cabinet)), QFile::encodeName(ExtractFilePath(cabinet)), 0,
            [this](FDINOTIFICATIONTYPE fdint, FDINOTIFICATION &pfdin) { return notify(fdint, pfdin); });
        // FReaderError tells who stopped the copy. A refused name has no system error behind it,
        // so 0 is passed; a target file that failed adds the last file error. With FDIERROR_NONE,
        // the failure, or an abort asked for by an event, is described by the library in FErf.
        if (!copied) {
            if (FReaderError == FDIERROR_CORRUPT_CABINET)
                throw ESTCabinet(FReaderError, 0, true);
            if (FReaderError != FDIERROR_NONE)
                throw ESTCabinet(FReaderError, CabLastFileError(), true);
            throw ESTCabinet(FErf);
        }

        QString next;
        // A cabinet that nextCabinet already had to supply for a split file comes first, since an
        // event may have changed its folder. Otherwise the name from the header is used, unless it
        // names the current cabinet apart from case.
        if (FIsOnPartialFile && !FCurrentFileName2.isEmpty())
            next = FCurrentFileName2;
        else if (!FNextFileName.isEmpty() && !SameText(FNextFileName, FCurrentFileName))
            next = FNextFileName;
        if (anOptions.testFlag(cefsoProcessOnlyOneVolume))
            break;
        // A following cabinet that is not there ends the loop quietly; what was extracted so far
        // counts as success.
        if (next.isEmpty() || !FileExists(next) || done.contains(QFileInfo(next).absoluteFilePath()))
            break;
        cabinet = next;
    }
}

bool TmvCabReader::EnumFilesEntries(const QString &aFileName, const TmvCabEnumFilesCallback &aCallback)
{
    FDICABINETINFO info;
    if (!IsCabinet(aFileName, info))
        return false;
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        raiseOSError(ENOENT);
    // A short read throws, so the fixed offsets used below always lie inside the returned bytes.
    // It also ends the search for a name's terminating zero at the end of the file.
    auto readBytes = [&file](qint64 size) {
        QByteArray bytes = file.read(size);
        if (bytes.size() != size)
            throw EReadError(QStringLiteral("Stream read error"));
        return bytes;
    };
    // The casts to uint8_t matter where char is signed: byte 0x80 would otherwise widen to a
    // negative number and spoil the high bits. The bytes 24 01 (hex) give 0x0124.
    auto le16 = [](const QByteArray &b, int at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
    };
    auto le32 = [&le16](const QByteArray &b, int at) {
        return static_cast<uint32_t>(le16(b, at)) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
    };

    const QByteArray header = readBytes(36);
    if (le32(header, 0) != CabinetSignature)
        throw ESTCabinet(QStringLiteral("Cabinet file does not have the correct format"));
    const qint64 tableOffset = le32(header, 16);
    // The size is compared separately because QFile can seek past the end without failing. An
    // offset equal to the size passes, and the first entry read then throws if the count is not 0.
    if (tableOffset > file.size() || !file.seek(tableOffset))
        throw ESTCabinet(QStringLiteral("Failure setting file stream position"));
    const int count = le16(header, 28);
    for (int i = 0; i < count; ++i) {
        // Each entry is 16 fixed bytes followed directly by its zero-terminated name, so its
        // length is known only after the name is read. The name must be read even without a
        // callback to reach the next entry.
        const QByteArray entry = readBytes(16);
        QByteArray name;
        for (;;) {
            const QByteArray c = readBytes(1);
            if (c[0] == '\0')
                break;
            name += c;
        }
        const uint16_t attribs = le16(entry, 14);
        bool abort = false;
        if (aCallback)
            aCallback(entryName(name, attribs), le32(entry, 0), le16(entry, 8), le16(entry, 10),
                      le16(entry, 12), attribs, abort);
        if (abort)
            break;
    }
    return true;
}

// Finds a target only while the file is pending, between copyFile and closeFile; otherwise the
// answer is empty.
QString TmvCabReader::targetOf(const QString &sourceName) const
{
    const int index = FSrcFileNames.indexOf(sourceName);
    return index < 0 ? QString() : FDstFileNames.strings(index);
}

// Dispatches the library's notifications. A result of -1 makes FDICopy stop; what other values
// mean depends on the notification, so each branch returns its own.
intptr_t TmvCabReader::notify(FDINOTIFICATIONTYPE fdint, FDINOTIFICATION &pfdin)
{
    switch (fdint) {
    case fdintCABINET_INFO: {
        const QString nextName = fromAnsi(pfdin.psz1);
        // Paths are decoded with decodeName because ExtractFiles encoded them with encodeName,
        // whereas names stored in the cabinet are ANSI. The path still ends in its delimiter, so
        // the name can simply be appended.
        const QString path = QFile::decodeName(pfdin.psz3);
        FNextFileName = isPlainCabinetName(nextName) ? path + nextName : QString();
        FNextDiskName = fromAnsi(pfdin.psz2);
        bool abort = false;
        if (OnCabinetInfo)
            OnCabinetInfo(this, nextName, FNextDiskName, path, pfdin.setID, pfdin.iCabinet, abort);
        return abort ? -1 : 0;
    }
    case fdintPARTIAL_FILE: {
        const QString source = entryName(pfdin.psz1, pfdin.attribs);
        bool abort = false;
        if (OnCopyPartialFile)
            OnCopyPartialFile(this, source, fromAnsi(pfdin.psz2), fromAnsi(pfdin.psz3), targetOf(source),
                              abort);
        return abort ? -1 : 0;
    }
    case fdintCOPY_FILE:
        return copyFile(pfdin);
    case fdintCLOSE_FILE_INFO:
        return closeFile(pfdin);
    case fdintNEXT_CABINET:
        return nextCabinet(pfdin);
    default: {
        intptr_t result = 0;
        if (OnUnrecognizedNotify)
            OnUnrecognizedNotify(this, fdint, pfdin, result);
        return result;
    }
    }
}

// Answers the library with a handle to write to, 0 to skip the file, or -1 to stop.
intptr_t TmvCabReader::copyFile(FDINOTIFICATION &pfdin)
{
    const QString source = entryName(pfdin.psz1, pfdin.attribs);
    const QString relative = relativeTarget(source);
    // A refused name is still shown to OnCopyFile in its raw form. The handler may give another
    // target or empty it to skip the file; only an unchanged target leads to the corrupt-cabinet
    // stop below.
    const QString defaultTarget = FDstPath + (relative.isEmpty() ? source : relative);
    QString target = defaultTarget;
    bool abort = false;
    if (OnCopyFile)
        OnCopyFile(this, source, static_cast<uint32_t>(pfdin.cb), pfdin.date, pfdin.time, pfdin.attribs,
                   pfdin.iFolder, target, abort);
    if (abort)
        return -1;
    if (target.isEmpty())
        return 0;
    if (relative.isEmpty() && target == defaultTarget) {
        // The cabinet's own name would put the file outside the target folder.
        FReaderError = FDIERROR_CORRUPT_CABINET;
        return -1;
    }

    ForceDirectories(ExtractFileDir(target));
    const QFileInfo existing(target);
    // The option has to be tested here, as a read-only target would not stop closeFile: rename
    // needs write permission on the folder, not on the file it replaces.
    if (existing.exists() && isReadOnly(existing) && Options.testFlag(croDontOverwriteReadOnlyFiles))
        return 0;
    // Written beside the target (same file system, so the rename cannot fail for that) under a name no
    // other file has.
    QString temporary;
    intptr_t hf = -1;
    for (int attempt = 0; attempt < 16 && hf == -1; ++attempt) {
        // The suffix is a random 64-bit number in base 36, at most 13 characters. O_EXCL makes the
        // open fail if the name exists, and only that failure is worth another try; a full disk or
        // a missing permission would just repeat.
        temporary =
            target + QStringLiteral(".part-") + QString::number(QRandomGenerator::global()->generate64(), 36);
        hf = fileOpen(QFile::encodeName(temporary), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (hf == -1 && CabLastFileError() != EEXIST)
            break;
    }
    if (hf == -1) {
        FReaderError = FDIERROR_TARGET_FILE;
        return -1;
    }
    // A replaced file keeps its permissions, writable as overwriting it used to make it.
    if (existing.exists())
        QFile::setPermissions(temporary,
                              existing.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    // Recorded only once the file is open, so the clean-up removes nothing that was not created
    // here.
    FSrcFileNames.add(source);
    FDstFileNames.add(target);
    FTmpFileNames.add(temporary);
    return hf;
}

void TmvCabReader::removeUnfinishedFiles()
{
    // Files already renamed have left the lists, so only pending ones are removed.
    for (int i = 0; i < FTmpFileNames.count(); ++i)
        ::unlink(QFile::encodeName(FTmpFileNames.strings(i)).constData());
    FSrcFileNames.clear();
    FDstFileNames.clear();
    FTmpFileNames.clear();
}

intptr_t TmvCabReader::closeFile(FDINOTIFICATION &pfdin)
{
    // Closed before the rename, since some file systems report a failed write only on closing.
    const bool closed = fileClose(pfdin.hf) == 0;
    const QString source = entryName(pfdin.psz1, pfdin.attribs);
    QString target;
    const int index = FSrcFileNames.indexOf(source);
    if (index >= 0) {
        target = FDstFileNames.strings(index);
        const QByteArray temporary = QFile::encodeName(FTmpFileNames.strings(index));
        // Complete: it takes the target's place in one step. A file whose last write failed on closing
        // is no file; it goes with the rest of the unfinished ones.
        if (!closed || ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
            // After a failed close fileClose has already stored its error, and errno may have
            // changed since; only a failed rename stores its own.
            if (closed)
                SetCabLastFileError(errno);
            FReaderError = FDIERROR_TARGET_FILE;
            return -1;
        }
        // Removed from all lists at the same index; the clean-up would otherwise try the old
        // temporary name.
        FSrcFileNames.remove(index);
        FDstFileNames.remove(index);
        FTmpFileNames.remove(index);
    }
    if (!target.isEmpty()) {
        // Set after closing, as later writes would renew the modification time, and after the
        // rename, as it goes by the target's path.
        setFileTime(target, pfdin.date, pfdin.time);
        if (pfdin.attribs & CabAttrReadOnly) {
            QFile::setPermissions(target, QFile::permissions(target) &
                                              ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther));
        }
    }
    // In this notification cb is the run flag, not the size that copyFile reads from it. The
    // handler can change it, but nothing is opened without croExecuteOnExtract.
    bool run = pfdin.cb != 0;
    bool abort = false;
    if (OnCloseFile)
        OnCloseFile(this, source, pfdin.date, pfdin.time, pfdin.attribs, pfdin.iFolder, run, target, abort);
    // The file is already in place under its final name, so aborting here stops the extraction but
    // keeps this file.
    if (abort)
        return -1;
    if (run && Options.testFlag(croExecuteOnExtract) && !target.isEmpty() && FileExists(target))
        shellExecute(QStringLiteral("open"), target, QString(), QString(), SW_SHOWNORMAL);
    return 1;
}

// Called when a file continues in another cabinet. The psz3 field works both ways: a folder chosen
// by the handler is written back for the library to open the cabinet there.
intptr_t TmvCabReader::nextCabinet(FDINOTIFICATION &pfdin)
{
    const QString name = fromAnsi(pfdin.psz1);
    if (OnNextCabinet) {
        QString path = QFile::decodeName(pfdin.psz3);
        bool abort = false;
        OnNextCabinet(this, name, fromAnsi(pfdin.psz2), path, pfdin.fdie, abort);
        if (abort)
            return -1;
        // The delimiter is needed because the name is appended directly: "/mnt/disk2" must become
        // "/mnt/disk2/". An empty path leaves the library's own folder in force.
        if (!path.isEmpty())
            pfdin.psz3 = QFile::encodeName(IncludeTrailingPathDelimiter(path));
    } else if (pfdin.fdie != FDIERROR_NONE) {
        // An error code here means the cabinet last supplied was not usable. With no handler to
        // offer another folder, the same answer would only fail again.
        return -1;
    }
    // Remembered so that ExtractFiles goes on with this cabinet once the current one is done.
    FCurrentFileName2 = QFile::decodeName(pfdin.psz3) + name;
    FIsOnPartialFile = true;
    return 0;
}

} // namespace mv
