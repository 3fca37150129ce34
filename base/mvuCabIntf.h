#pragma once
// The cabinet library's decompression interface (FDI) as the cabinet reader talks to it: a context made
// with the caller's file callbacks, the test whether a file is a cabinet, the copy of the files of one
// cabinet with a notification per step, and the records and error codes that go with it. The error codes
// and texts of the compression interface (FCI) are here too.
//
// On Linux this unit is the FDI: the decompression is libmspack's, reached through an mspack_system whose
// every file operation goes through the caller's callbacks. libmspack has no cabinet writer, so the FCI
// has its error codes and texts but no calls. Memory comes from the normal heap; there is no memory
// callback.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace mv {

// "MSCF", the first four bytes of a cabinet read as one little-endian 32-bit value.
constexpr uint32_t CabinetSignature = 0x4643534D;

enum FDIERROR : int {
    FDIERROR_NONE = 0,
    FDIERROR_CABINET_NOT_FOUND = 1,
    FDIERROR_NOT_A_CABINET = 2,
    FDIERROR_UNKNOWN_CABINET_VERSION = 3,
    FDIERROR_CORRUPT_CABINET = 4,
    FDIERROR_ALLOC_FAIL = 5,
    FDIERROR_BAD_COMPR_TYPE = 6,
    FDIERROR_MDI_FAIL = 7,
    FDIERROR_TARGET_FILE = 8,
    FDIERROR_RESERVE_MISMATCH = 9,
    FDIERROR_WRONG_CABINET = 10,
    FDIERROR_USER_ABORT = 11,
};

enum FCIERROR : int {
    FCIERR_NONE = 0,
    FCIERR_OPEN_SRC = 1,
    FCIERR_READ_SRC = 2,
    FCIERR_ALLOC_FAIL = 3,
    FCIERR_TEMP_FILE = 4,
    FCIERR_BAD_COMPR_TYPE = 5,
    FCIERR_CAB_FILE = 6,
    FCIERR_USER_ABORT = 7,
    FCIERR_MCI_FAIL = 8,
};

// The texts of the error codes; "FDI error" / "FCI error" for codes without one.
QString FDIErrorText(int code);
QString FCIErrorText(int code);

// The error record: the operation's error code, the system error (errno) of the file callback that
// failed last, and whether an error is present.
struct ERF {
    int erfOper = 0;
    int erfType = 0;
    bool fError = false;
};

// What the header of a cabinet says.
struct FDICABINETINFO {
    int32_t cbCabinet = 0; // length of the cabinet file in bytes
    uint16_t cFolders = 0;
    uint16_t cFiles = 0;
    uint16_t setID = 0;
    uint16_t iCabinet = 0; // number of this cabinet in its set, from 0
    bool fReserve = false;
    bool hasprev = false;
    bool hasnext = false;
};

// File attributes in a cabinet's file table.
constexpr uint16_t CabAttrReadOnly = 0x01;
constexpr uint16_t CabAttrHidden = 0x02;
constexpr uint16_t CabAttrSystem = 0x04;
constexpr uint16_t CabAttrArchive = 0x20;
constexpr uint16_t CabAttrExecute = 0x40;   // run after extraction
constexpr uint16_t CabAttrNameIsUtf = 0x80; // the name is UTF-8, not ANSI

// Folder numbers of files whose data crosses into a neighbouring cabinet.
constexpr uint16_t CabFolderContinuedFromPrev = 0xFFFD;
constexpr uint16_t CabFolderContinuedToNext = 0xFFFE;
constexpr uint16_t CabFolderContinuedPrevAndNext = 0xFFFF;

enum FDINOTIFICATIONTYPE {
    fdintCABINET_INFO,    // general information about the cabinet
    fdintPARTIAL_FILE,    // a file that began in an earlier cabinet
    fdintCOPY_FILE,       // a file to copy: answer a handle, 0 to skip, -1 to abort
    fdintCLOSE_FILE_INFO, // the file is written: close it and set its date, time and attributes
    fdintNEXT_CABINET,    // the next cabinet of the set is needed for a file that continues there
    fdintENUMERATE,
};

// One notification. Texts are the bytes of the cabinet (names ANSI unless the attributes carry
// CabAttrNameIsUtf) or of the paths given to FDICopy (local 8-bit file names).
struct FDINOTIFICATION {
    int32_t cb = 0;    // COPY_FILE: uncompressed size; CLOSE_FILE_INFO: 1 when the file is to be run
    QByteArray psz1;   // file name, or next cabinet name
    QByteArray psz2;   // next disk name, or name of the cabinet where a partial file begins
    QByteArray psz3;   // cabinet path, or disk of a partial file's cabinet; NEXT_CABINET: in/out path
    intptr_t hf = 0;   // CLOSE_FILE_INFO: the handle COPY_FILE gave
    uint16_t date = 0; // DOS date and time, attributes
    uint16_t time = 0;
    uint16_t attribs = 0;
    uint16_t setID = 0;
    uint16_t iCabinet = 0;
    uint16_t iFolder = 0;
    FDIERROR fdie = FDIERROR_NONE; // NEXT_CABINET: why the cabinet is asked for again
};

using PFNFDINOTIFY = std::function<intptr_t(FDINOTIFICATIONTYPE fdint, FDINOTIFICATION &pfdin)>;

// Flags of the open callback besides the C runtime's O_ flags: the hints and delete-on-close, which
// have no O_ flag here.
constexpr int CabOpenSequential = 0x10000000;
constexpr int CabOpenRandom = 0x20000000;
constexpr int CabOpenTemporary = 0x40000000;

// The caller's file operations. open answers a handle or -1; read and write the number of bytes or
// (unsigned)-1; seek (origin SEEK_SET, SEEK_CUR or SEEK_END) the new position or -1; close 0 or -1.
// None of them may throw.
struct FDIFileCallbacks {
    std::function<intptr_t(const QByteArray &path, int oflag, int pmode)> open;
    std::function<unsigned(intptr_t hf, void *pv, unsigned cb)> read;
    std::function<unsigned(intptr_t hf, const void *pv, unsigned cb)> write;
    std::function<int(intptr_t hf)> close;
    std::function<int64_t(intptr_t hf, int64_t dist, int seektype)> seek;
};

struct FDIContext;
using HFDI = FDIContext *;

// A decompression context; null when the decompressor cannot be made (perf then holds the error).
// perf stays the context's error record: the calls below fill it when they fail.
HFDI FDICreate(const FDIFileCallbacks &files, ERF *perf);
// Reads a cabinet header from the handle's current position. False for anything that is no cabinet of
// version 1 (with FDIERROR_NOT_A_CABINET or FDIERROR_UNKNOWN_CABINET_VERSION in the error record).
bool FDIIsCabinet(HFDI hfdi, intptr_t hf, FDICABINETINFO *pfdici);
// Copies the files of the cabinet cabinetPath + cabinetName, asking notify at every step. Files that
// continue into the next cabinet of the set are completed from it (NEXT_CABINET tells where it lies);
// files that began in an earlier cabinet are only announced (PARTIAL_FILE). False with the error record
// filled when something fails or notify aborts.
bool FDICopy(HFDI hfdi, const QByteArray &cabinetName, const QByteArray &cabinetPath, int flags,
             const PFNFDINOTIFY &notify);
// Frees the context; true when that works (a null context is no context to free: false).
bool FDIDestroy(HFDI hfdi);

// The system error of the last failing file callback, kept for the error record; 0 when none failed
// since the last reset. The file callbacks set it, FDICopy resets it when it starts.
int CabLastFileError();
void SetCabLastFileError(int error);

} // namespace mv
