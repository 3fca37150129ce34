/*
 * Unpacks cabinet files through an FDI-style interface, with libmspack doing the decompression.
 * FDICreate builds a context that joins the caller's file callbacks to a libmspack decompressor.
 * FDICopy then reads the cabinet's raw tables itself, opens the same cabinet in libmspack, and
 * walks the files in table order, asking the notification callback what to do with each. libmspack
 * does its input and output through the bridge functions, which turn its calls into the caller's
 * callbacks. Failures are put into the caller's ERF together with the thread's last file error. A
 * context must come from FDICreate before the other calls and go to FDIDestroy last.
 */
#include "base/mvuCabIntf.h"

#include <mspack.h>

#include <fcntl.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace mv {

namespace {

// Kept per thread, so copies running in different threads do not overwrite each other's error
// number. FDICopy clears it at its start, and FDIContext::fail copies it into erfType.
thread_local int lastFileError = 0;

uint16_t le16(const unsigned char *p)
{
    // Low byte first, whatever the machine's own byte order: the bytes 34 12 (hex) give 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char *p)
{
    // Each byte is widened to unsigned before its shift; a promoted signed int would not hold a
    // top byte of 0x80 or more shifted by 24. The bytes 78 56 34 12 (hex) give 0x12345678.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One entry of a cabinet's file table, as stored.
struct RawFile {
    uint32_t size = 0;
    // The number as stored, not resolved to a folder: special values mark a file continued from or
    // into a neighbouring cabinet, and FDICopy tests for them.
    uint16_t folder = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint16_t attribs = 0;
    QByteArray name;
};

// What FDICopy needs of a cabinet beyond what libmspack reports: the raw folder numbers and DOS stamps.
struct RawCabinet {
    FDICABINETINFO info;
    QByteArray prevName, prevDisk, nextName, nextDisk;
    std::vector<RawFile> files;
};

} // namespace

// ---- The context and its bridge from libmspack's file system to the caller's callbacks -----------------

struct FDIContext;

namespace {

// An output handle is handed to libmspack as a name it cannot mistake for a path.
constexpr char HandleNameMark = '\x01';

QByteArray handleName(intptr_t hf)
{
    // Handle 7 becomes the byte 1 followed by "7"; bridgeOpen recognises the first byte and parses
    // the rest back to 7.
    return HandleNameMark + QByteArray::number(static_cast<qlonglong>(hf));
}

struct BridgeSystem {
    mspack_system sys; // first, so that libmspack's pointer is ours
    FDIContext *context;
};

// What libmspack holds as its mspack_file. bridgeOpen allocates it and bridgeClose deletes it; the
// context pointer is needed because the read, write, seek, tell and close calls receive no
// mspack_system.
struct BridgeFile {
    intptr_t hf;
    bool owned; // closed by libmspack; false for the caller's output handles
    FDIContext *context;
};

} // namespace

// The object behind an HFDI. It must stay at one address while the decompressor lives, because
// libmspack keeps the pointer to bridge.sys and the bridge points back here.
struct FDIContext {
    FDIFileCallbacks files;
    // Owned by the caller and may be null; otherwise it must outlive the context, since later
    // calls still write to it.
    ERF *erf = nullptr;
    BridgeSystem bridge{};
    mscab_decompressor *cabd = nullptr;

    // Takes the file error as it stands at this moment, so it has to be called before anything
    // resets lastFileError. Without an ERF the failure shows only in the return value of the
    // public function.
    void fail(FDIERROR code)
    {
        if (!erf)
            return;
        erf->erfOper = code;
        erf->erfType = lastFileError;
        erf->fError = true;
    }
};

namespace {

FDIContext *contextOf(mspack_system *self)
{
    // Valid only because sys is the first member of BridgeSystem, so both have the same address.
    // Moving the member would make this read a wrong context.
    return reinterpret_cast<BridgeSystem *>(self)->context;
}

mspack_file *bridgeOpen(mspack_system *self, const char *filename, int mode)
{
    FDIContext *ctx = contextOf(self);
    // libmspack is C code, so no exception from a callback or an allocation may travel through its
    // frames; the bridge functions that use callbacks catch everything and return a failure value
    // instead.
    try {
        if (filename && filename[0] == HandleNameMark) {
            bool ok = false;
            const intptr_t hf = static_cast<intptr_t>(QByteArray(filename + 1).toLongLong(&ok));
            if (!ok)
                return nullptr;
            // The caller's handle is only wrapped, not opened again, and marked as not owned. The
            // requested mode plays no part here, so the handle must already be open for writing.
            return reinterpret_cast<mspack_file *>(new BridgeFile{hf, false, ctx});
        }
        int oflag = O_RDONLY;
        switch (mode) {
        case MSPACK_SYS_OPEN_READ:
            oflag = O_RDONLY;
            break;
        case MSPACK_SYS_OPEN_WRITE:
            oflag = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case MSPACK_SYS_OPEN_UPDATE:
            oflag = O_RDWR;
            break;
        case MSPACK_SYS_OPEN_APPEND:
            oflag = O_WRONLY | O_APPEND;
            break;
        default:
            return nullptr;
        }
        const intptr_t hf = ctx->files.open(QByteArray(filename), oflag, 0666);
        if (hf == -1)
            return nullptr;
        return reinterpret_cast<mspack_file *>(new BridgeFile{hf, true, ctx});
    } catch (...) {
        return nullptr;
    }
}

void bridgeClose(mspack_file *file)
{
    auto *f = reinterpret_cast<BridgeFile *>(file);
    if (!f)
        return;
    // An output handle stays open when libmspack finishes with it: FDICopy still passes it to the
    // close notification, or closes it itself on failure. Only the wrapper is deleted in that
    // case.
    if (f->owned) {
        try {
            f->context->files.close(f->hf);
        } catch (...) {
        }
    }
    delete f;
}

int bridgeRead(mspack_file *file, void *buffer, int bytes)
{
    auto *f = reinterpret_cast<BridgeFile *>(file);
    if (!f || bytes < 0)
        return -1;
    try {
        const unsigned n = f->context->files.read(f->hf, buffer, static_cast<unsigned>(bytes));
        // The callbacks report failure as -1 in an unsigned result, libmspack expects a negative
        // int. A count smaller than requested is passed on unchanged.
        return n == static_cast<unsigned>(-1) ? -1 : static_cast<int>(n);
    } catch (...) {
        return -1;
    }
}

int bridgeWrite(mspack_file *file, void *buffer, int bytes)
{
    auto *f = reinterpret_cast<BridgeFile *>(file);
    if (!f || bytes < 0)
        return -1;
    try {
        const unsigned n = f->context->files.write(f->hf, buffer, static_cast<unsigned>(bytes));
        return n == static_cast<unsigned>(-1) ? -1 : static_cast<int>(n);
    } catch (...) {
        return -1;
    }
}

int bridgeSeek(mspack_file *file, off_t offset, int mode)
{
    auto *f = reinterpret_cast<BridgeFile *>(file);
    if (!f)
        return -1;
    int origin = SEEK_SET;
    if (mode == MSPACK_SYS_SEEK_CUR)
        origin = SEEK_CUR;
    else if (mode == MSPACK_SYS_SEEK_END)
        origin = SEEK_END;
    try {
        // The callback returns the new position, but libmspack takes any non-zero result as
        // failure, so a successful seek to position 500 must become 0.
        return f->context->files.seek(f->hf, static_cast<int64_t>(offset), origin) == -1 ? -1 : 0;
    } catch (...) {
        return -1;
    }
}

off_t bridgeTell(mspack_file *file)
{
    auto *f = reinterpret_cast<BridgeFile *>(file);
    if (!f)
        return -1;
    try {
        // There is no tell callback; a seek by 0 from the current position returns the position
        // without moving it.
        return static_cast<off_t>(f->context->files.seek(f->hf, 0, SEEK_CUR));
    } catch (...) {
        return -1;
    }
}

// libmspack's warnings have no reader here; failures come back as codes.
void bridgeMessage(mspack_file *, const char *, ...) {}

void *bridgeAlloc(mspack_system *, size_t bytes)
{
    return std::malloc(bytes);
}

void bridgeFree(void *ptr)
{
    std::free(ptr);
}

void bridgeCopy(void *src, void *dest, size_t bytes)
{
    // libmspack passes the source first, memmove takes the destination first, so the arguments
    // change places.
    std::memmove(dest, src, bytes);
}

// libmspack's result codes in FDI's terms.
FDIERROR fdiErrorOf(int mspackError, bool writingTarget)
{
    switch (mspackError) {
    case MSPACK_ERR_OK:
        return FDIERROR_NONE;
    case MSPACK_ERR_OPEN:
        // The code alone does not say which file could not be opened. FDICopy passes false after
        // opening a cabinet and true after extracting a file.
        return writingTarget ? FDIERROR_TARGET_FILE : FDIERROR_CABINET_NOT_FOUND;
    case MSPACK_ERR_WRITE:
        return FDIERROR_TARGET_FILE;
    case MSPACK_ERR_NOMEMORY:
        return FDIERROR_ALLOC_FAIL;
    case MSPACK_ERR_SIGNATURE:
        return FDIERROR_NOT_A_CABINET;
    case MSPACK_ERR_DECRUNCH:
        return FDIERROR_MDI_FAIL;
    default: // read, seek, data format, checksum
        return FDIERROR_CORRUPT_CABINET;
    }
}

// Reads up to a zero byte (at most 255 characters before it).
bool readString(const FDIFileCallbacks &files, intptr_t hf, QByteArray &text)
{
    text.clear();
    for (int i = 0; i < 256; ++i) {
        char c = 0;
        // Reading byte by byte leaves the position just behind the zero, where the next string or
        // table entry begins. A larger read would swallow part of it.
        if (files.read(hf, &c, 1) != 1)
            return false;
        if (c == 0)
            return true;
        text.append(c);
    }
    // 256 bytes without a zero: the string is longer than allowed, and the cabinet is treated as
    // corrupt by the callers.
    return false;
}

bool readExact(const FDIFileCallbacks &files, intptr_t hf, void *buffer, unsigned size)
{
    // A short read counts as a failure, and so does the callbacks' error value, which differs from
    // the small sizes requested here.
    return files.read(hf, buffer, size) == size;
}

// Header, neighbour names and file table of a cabinet; the error code when they cannot be read.
FDIERROR readRawCabinet(const FDIFileCallbacks &files, const QByteArray &path, RawCabinet &cab)
{
    const intptr_t hf = files.open(path, O_RDONLY, 0);
    if (hf == -1)
        return FDIERROR_CABINET_NOT_FOUND;
    // Closes the handle on every return below, so the cabinet is no longer open here when FDICopy
    // lets libmspack open it.
    struct Closer {
        const FDIFileCallbacks &files;
        intptr_t hf;
        ~Closer() { files.close(hf); }
    } closer{files, hf};

    unsigned char header[36];
    if (!readExact(files, hf, header, sizeof header))
        return FDIERROR_NOT_A_CABINET;
    if (le32(header) != CabinetSignature)
        return FDIERROR_NOT_A_CABINET;
    // Byte 25 is the major format version; only version 1 has the layout read below.
    if (header[25] != 1)
        return FDIERROR_UNKNOWN_CABINET_VERSION;
    const uint32_t filesOffset = le32(header + 16);
    const uint16_t flags = le16(header + 30);
    cab.info.cbCabinet = static_cast<int32_t>(le32(header + 8));
    cab.info.cFolders = le16(header + 26);
    cab.info.cFiles = le16(header + 28);
    cab.info.setID = le16(header + 32);
    cab.info.iCabinet = le16(header + 34);
    cab.info.hasprev = flags & 0x0001;
    cab.info.hasnext = flags & 0x0002;
    cab.info.fReserve = flags & 0x0004;
    // The optional parts follow the fixed 36 bytes in the order reserve, previous names, next
    // names, so these steps cannot be swapped. The first two reserve bytes give the length of the
    // header's reserved area, which is skipped.
    if (cab.info.fReserve) {
        unsigned char reserve[4];
        if (!readExact(files, hf, reserve, sizeof reserve))
            return FDIERROR_CORRUPT_CABINET;
        if (files.seek(hf, le16(reserve), SEEK_CUR) == -1)
            return FDIERROR_CORRUPT_CABINET;
    }
    if (cab.info.hasprev && (!readString(files, hf, cab.prevName) || !readString(files, hf, cab.prevDisk)))
        return FDIERROR_CORRUPT_CABINET;
    if (cab.info.hasnext && (!readString(files, hf, cab.nextName) || !readString(files, hf, cab.nextDisk)))
        return FDIERROR_CORRUPT_CABINET;
    // Jumps over the folder entries, which are not needed here; libmspack reads them for itself.
    if (files.seek(hf, filesOffset, SEEK_SET) == -1)
        return FDIERROR_CORRUPT_CABINET;
    for (int i = 0; i < cab.info.cFiles; ++i) {
        unsigned char entry[16];
        RawFile file;
        if (!readExact(files, hf, entry, sizeof entry) || !readString(files, hf, file.name))
            return FDIERROR_CORRUPT_CABINET;
        file.size = le32(entry);
        file.folder = le16(entry + 8);
        file.date = le16(entry + 10);
        file.time = le16(entry + 12);
        file.attribs = le16(entry + 14);
        cab.files.push_back(std::move(file));
    }
    return FDIERROR_NONE;
}

// A libmspack cabinet (with everything appended to it) that is closed however FDICopy ends.
struct CabinetHandle {
    mscab_decompressor *cabd;
    mscabd_cabinet *cab = nullptr;
    std::vector<std::unique_ptr<QByteArray>> names; // libmspack keeps pointers to the file names
    ~CabinetHandle()
    {
        if (cab)
            cabd->close(cabd, cab);
    }
    const char *keep(const QByteArray &name)
    {
        // Each name is an object of its own on the heap, so pointers handed out earlier stay valid
        // when the vector grows.
        names.push_back(std::make_unique<QByteArray>(name));
        return names.back()->constData();
    }
};

// The next cabinet's name comes from the file: only a plain file name, so that it is looked for in the
// folder the caller gives (beside the first cabinet unless the caller says otherwise), never elsewhere.
bool isPlainCabinetName(const QByteArray &name)
{
    // "part2.cab" passes; "../part2.cab", "sub\part2.cab" and an empty name do not.
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "." && name != "..";
}

} // namespace

QString FDIErrorText(int code)
{
    // Decompression codes only; FCIErrorText has its own numbering. Code 5 means lack of memory
    // here but an unknown compression type there. Unlisted codes give a general text, never an
    // empty one.
    switch (code) {
    case 0:
        return QStringLiteral("No error");
    case 1:
        return QStringLiteral("Cabinet not found");
    case 2:
        return QStringLiteral("Cabinet file does not have the correct format");
    case 3:
        return QStringLiteral("Cabinet file has an unknown version number");
    case 4:
        return QStringLiteral("Cabinet file is corrupt");
    case 5:
        return QStringLiteral("Could not allocate enough memory");
    case 6:
        return QStringLiteral("Unknown compression type in a cabinet folder");
    case 7:
        return QStringLiteral("Failure decompressing data from a cabinet file");
    case 8:
        return QStringLiteral("Failure writing to target file");
    case 9:
        return QStringLiteral("Cabinets in a set do not have the same RESERVE sizes");
    case 10:
        return QStringLiteral("Cabinet returned on fdintNEXT_CABINET is incorrect");
    case 11:
        return QStringLiteral("FDI aborted");
    default:
        return QStringLiteral("FDI error");
    }
}

QString FCIErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("No error");
    case 1:
        return QStringLiteral("Failure opening file to be stored in cabinet");
    case 2:
        return QStringLiteral("Failure reading file to be stored in cabinet");
    case 3:
        return QStringLiteral("Out of memory in FCI");
    case 4:
        return QStringLiteral("Could not create a temporary file");
    case 5:
        return QStringLiteral("Unknown compression type");
    case 6:
        return QStringLiteral("Could not create cabinet file");
    case 7:
        return QStringLiteral("Client requested abort");
    case 8:
        return QStringLiteral("Failure compressing data");
    default:
        return QStringLiteral("FCI error");
    }
}

int CabLastFileError()
{
    return lastFileError;
}

void SetCabLastFileError(int error)
{
    lastFileError = error;
}

HFDI FDICreate(const FDIFileCallbacks &files, ERF *perf)
{
    // Used until a context exists. The file error is set to 0 because no file callback has run
    // yet.
    auto fail = [perf](FDIERROR code) -> HFDI {
        if (perf) {
            perf->erfOper = code;
            perf->erfType = 0;
            perf->fError = true;
        }
        return nullptr;
    };
    int selftest = MSPACK_ERR_OK;
    // Checks that the library and this build agree on the size of off_t; otherwise the seek and
    // tell functions would be called with mismatched arguments.
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK || mspack_version(MSPACK_VER_MSCABD) < 1)
        return fail(FDIERROR_ALLOC_FAIL);
    // Checked once here, so the bridge can call the five callbacks without testing them each time.
    if (!files.open || !files.read || !files.write || !files.close || !files.seek)
        return fail(FDIERROR_ALLOC_FAIL);

    auto ctx = std::make_unique<FDIContext>();
    ctx->files = files;
    ctx->erf = perf;
    mspack_system &sys = ctx->bridge.sys;
    sys.open = bridgeOpen;
    sys.close = bridgeClose;
    sys.read = bridgeRead;
    sys.write = bridgeWrite;
    sys.seek = bridgeSeek;
    sys.tell = bridgeTell;
    sys.message = bridgeMessage;
    sys.alloc = bridgeAlloc;
    sys.free = bridgeFree;
    sys.copy = bridgeCopy;
    sys.null_ptr = nullptr;
    ctx->bridge.context = ctx.get();
    // The decompressor keeps this pointer. The context is on the heap, so giving up the unique_ptr
    // below does not move it.
    ctx->cabd = mspack_create_cab_decompressor(&ctx->bridge.sys);
    if (!ctx->cabd)
        return fail(FDIERROR_ALLOC_FAIL);
    return ctx.release();
}

bool FDIDestroy(HFDI hfdi)
{
    if (!hfdi)
        return false;
    // The decompressor goes first: it is freed through the bridge functions stored in the context,
    // which must still exist.
    mspack_destroy_cab_decompressor(hfdi->cabd);
    delete hfdi;
    return true;
}

bool FDIIsCabinet(HFDI hfdi, intptr_t hf, FDICABINETINFO *pfdici)
{
    if (!hfdi)
        return false;
    // Reads 36 bytes from the handle's current position and neither rewinds nor closes it; that
    // stays with the caller. On failure pfdici is left untouched.
    unsigned char header[36];
    if (!readExact(hfdi->files, hf, header, sizeof header) || le32(header) != CabinetSignature) {
        hfdi->fail(FDIERROR_NOT_A_CABINET);
        return false;
    }
    if (header[25] != 1) {
        hfdi->fail(FDIERROR_UNKNOWN_CABINET_VERSION);
        return false;
    }
    if (pfdici) {
        const uint16_t flags = le16(header + 30);
        pfdici->cbCabinet = static_cast<int32_t>(le32(header + 8));
        pfdici->cFolders = le16(header + 26);
        pfdici->cFiles = le16(header + 28);
        pfdici->setID = le16(header + 32);
        pfdici->iCabinet = le16(header + 34);
        pfdici->hasprev = flags & 0x0001;
        pfdici->hasnext = flags & 0x0002;
        pfdici->fReserve = flags & 0x0004;
    }
    return true;
}

bool FDICopy(HFDI hfdi, const QByteArray &cabinetName, const QByteArray &cabinetPath, int flags,
             const PFNFDINOTIFY &notify)
{
    Q_UNUSED(flags)
    if (!hfdi || !notify)
        return false;
    lastFileError = 0;
    // Clears the result of an earlier call, so that fError is set afterwards only if this copy
    // failed.
    if (hfdi->erf)
        *hfdi->erf = ERF();
    const FDIFileCallbacks &files = hfdi->files;
    mscab_decompressor *cabd = hfdi->cabd;

    RawCabinet raw;
    // No separator is inserted, so the path must end with one: "in/" and "a.cab" give "in/a.cab".
    const QByteArray fullName = cabinetPath + cabinetName;
    if (const FDIERROR error = readRawCabinet(files, fullName, raw); error != FDIERROR_NONE) {
        hfdi->fail(error);
        return false;
    }

    CabinetHandle set{cabd, nullptr, {}};
    set.cab = cabd->open(cabd, set.keep(fullName));
    if (!set.cab) {
        hfdi->fail(fdiErrorOf(cabd->last_error(cabd), false));
        return false;
    }
    // libmspack lists the files in table order; keep them by table index, merging moves none of them.
    std::vector<mscabd_file *> entries;
    for (mscabd_file *f = set.cab->files; f; f = f->next)
        entries.push_back(f);
    // From here on entries[i] and raw.files[i] are taken as the same file. With different counts
    // the pairing would extract one file's data under another's name.
    if (entries.size() != raw.files.size()) {
        hfdi->fail(FDIERROR_CORRUPT_CABINET);
        return false;
    }

    FDINOTIFICATION info;
    info.psz1 = raw.nextName;
    info.psz2 = raw.nextDisk;
    info.psz3 = cabinetPath;
    info.setID = raw.info.setID;
    info.iCabinet = raw.info.iCabinet;
    if (notify(fdintCABINET_INFO, info) == -1) {
        hfdi->fail(FDIERROR_USER_ABORT);
        return false;
    }

    bool nextAppended = false;
    for (size_t i = 0; i < raw.files.size(); ++i) {
        const RawFile &file = raw.files[i];
        FDINOTIFICATION n;
        n.psz1 = file.name;
        n.date = file.date;
        n.time = file.time;
        n.attribs = file.attribs;
        n.iFolder = file.folder;
        n.setID = raw.info.setID;
        n.iCabinet = raw.info.iCabinet;

        // The beginning of such a file lies in an earlier cabinet, so it is only announced with
        // that cabinet's names and never offered for copying.
        if (file.folder == CabFolderContinuedFromPrev || file.folder == CabFolderContinuedPrevAndNext) {
            n.psz2 = raw.prevName;
            n.psz3 = raw.prevDisk;
            if (notify(fdintPARTIAL_FILE, n) == -1) {
                hfdi->fail(FDIERROR_USER_ABORT);
                return false;
            }
            continue;
        }

        n.cb = static_cast<int32_t>(file.size);
        const intptr_t hf = notify(fdintCOPY_FILE, n);
        // The answer has three meanings: -1 aborts the whole copy, 0 skips this file, anything
        // else is the open output handle.
        if (hf == -1) {
            hfdi->fail(FDIERROR_USER_ABORT);
            return false;
        }
        if (hf == 0)
            continue;
        // For failures while the output handle is open: closes it, records the error and gives the
        // false that FDICopy returns. Whatever has already been written to the file stays there.
        auto abandon = [&](FDIERROR error) {
            files.close(hf);
            hfdi->fail(error);
            return false;
        };

        if (file.folder == CabFolderContinuedToNext && !nextAppended) {
            // The file's data goes on in the next cabinet: ask where it is until it fits or the caller
            // gives up. A caller that answers 0 without helping is not asked forever.
            if (!isPlainCabinetName(raw.nextName))
                return abandon(FDIERROR_WRONG_CABINET);
            FDINOTIFICATION next;
            next.psz1 = raw.nextName;
            next.psz2 = raw.nextDisk;
            next.psz3 = cabinetPath;
            next.setID = raw.info.setID;
            next.iCabinet = static_cast<uint16_t>(raw.info.iCabinet + 1);
            FDIERROR problem = FDIERROR_NONE;
            for (int attempt = 0; !nextAppended; ++attempt) {
                // At most eight notifications are sent, for attempts 0 to 7; after that the reason
                // of the last failed attempt is reported.
                if (attempt == 8)
                    return abandon(problem);
                // Tells the caller why the previous attempt failed; the first request carries
                // FDIERROR_NONE.
                next.fdie = problem;
                if (notify(fdintNEXT_CABINET, next) == -1)
                    return abandon(FDIERROR_USER_ABORT);
                // The folder is taken from next.psz3 rather than from cabinetPath, and the file
                // name always from the first cabinet's header.
                mscabd_cabinet *nextCab = cabd->open(cabd, set.keep(next.psz3 + raw.nextName));
                if (!nextCab) {
                    const int error = cabd->last_error(cabd);
                    problem = error == MSPACK_ERR_OPEN ? FDIERROR_CABINET_NOT_FOUND : FDIERROR_WRONG_CABINET;
                    continue;
                }
                // Set number and position are compared before merging, so a cabinet of another set
                // is not joined: after cabinet 0 only index 1 fits. A rejected cabinet is not part
                // of the set and must be closed separately; an appended one is closed with
                // set.cab.
                if (nextCab->set_id != raw.info.setID || nextCab->set_index != raw.info.iCabinet + 1 ||
                    cabd->append(cabd, set.cab, nextCab) != MSPACK_ERR_OK) {
                    cabd->close(cabd, nextCab);
                    problem = FDIERROR_WRONG_CABINET;
                    continue;
                }
                nextAppended = true;
            }
        }

        // The temporary name lives until the end of this statement, long enough for libmspack to
        // open the handle through it.
        const int result = cabd->extract(cabd, entries[i], handleName(hf).constData());
        if (result != MSPACK_ERR_OK)
            return abandon(fdiErrorOf(result, true));

        FDINOTIFICATION closeInfo = n;
        closeInfo.hf = hf;
        // In this notification cb is no size but a flag: 1 when the file carries the execute
        // attribute, else 0.
        closeInfo.cb = (file.attribs & CabAttrExecute) ? 1 : 0;
        const intptr_t closed = notify(fdintCLOSE_FILE_INFO, closeInfo);
        // The output handle was handed over with the notification, so it is not closed here, even
        // when the answer ends the copy.
        if (closed == 0 || closed == -1) {
            hfdi->fail(FDIERROR_USER_ABORT);
            return false;
        }
    }
    return true;
}

} // namespace mv
