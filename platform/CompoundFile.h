#pragma once
// Compound files (structured storage) in place of the platform's IStorage and IStream: a reader and writer
// of the Compound File Binary format with the interface calls, modes and error codes the library uses.
//
// Reading takes version 3 (512-byte sectors) and version 4 (4096-byte sectors) files written by any
// program. Every count, sector number and chain is checked against the file before it is followed or
// memory is taken for it; a file that does not fit raises STG_E_INVALIDHEADER or STG_E_DOCFILECORRUPT,
// never loops. Stream contents are read on first use.
//
// Writing always produces version 3: header, FAT and DIFAT, a directory whose sibling trees are balanced
// red-black trees, and the mini stream with its mini FAT for streams below 4096 bytes. All modes are
// direct: a commit of any element, the release of the root storage and the release of the last element
// of a file rewrite the whole file (through a temporary file that replaces it), so changes are on disk
// once one of them happened. The transacted mode is not available (STG_E_INVALIDFLAG).
//
// Differences from the platform worth knowing:
// - An element may be opened more than once at the same time (the platform refuses a second open).
//   Destroying or replacing an element leaves open handles to it "reverted": they raise STG_E_REVERTED.
// - Sharing is checked between the files opened in this process (STG_E_SHAREVIOLATION), not between
//   processes.
// - Streams carry no times in the format: setting them is accepted and has no effect.
// - The root's times are the file's times; its name is the file's absolute path.
#include "platform/rtl/Exception.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <vector>

namespace mv {

// Storage modes (the platform's STGM values).
enum : uint32_t {
    STGM_READ = 0x00000000,
    STGM_WRITE = 0x00000001,
    STGM_READWRITE = 0x00000002,
    STGM_SHARE_DENY_NONE = 0x00000040,
    STGM_SHARE_DENY_READ = 0x00000030,
    STGM_SHARE_DENY_WRITE = 0x00000020,
    STGM_SHARE_EXCLUSIVE = 0x00000010,
    STGM_CREATE = 0x00001000,
    STGM_TRANSACTED = 0x00010000,
    STGM_CONVERT = 0x00020000,
    STGM_DIRECT_SWMR = 0x00400000,
};

// Element types.
enum : int { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };

// Commit flags; all are accepted, and every commit writes the file.
enum : uint32_t {
    STGC_DEFAULT = 0,
    STGC_OVERWRITE = 1,
    STGC_ONLYIFCURRENT = 2,
    STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
};

// Seek origins.
enum : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

// Error codes (HRESULT values) carried by EOleSysError.
enum : uint32_t {
    STG_E_INVALIDFUNCTION = 0x80030001,
    STG_E_FILENOTFOUND = 0x80030002,
    STG_E_PATHNOTFOUND = 0x80030003,
    STG_E_ACCESSDENIED = 0x80030005,
    STG_E_INVALIDHANDLE = 0x80030006,
    STG_E_INSUFFICIENTMEMORY = 0x80030008,
    STG_E_WRITEFAULT = 0x8003001D,
    STG_E_READFAULT = 0x8003001E,
    STG_E_SHAREVIOLATION = 0x80030020,
    STG_E_FILEALREADYEXISTS = 0x80030050,
    STG_E_INVALIDPARAMETER = 0x80030057,
    STG_E_MEDIUMFULL = 0x80030070,
    STG_E_INVALIDHEADER = 0x800300FB,
    STG_E_INVALIDNAME = 0x800300FC,
    STG_E_INVALIDFLAG = 0x800300FF,
    STG_E_REVERTED = 0x80030102,
    STG_E_DOCFILECORRUPT = 0x80030109,
};

// 100-nanosecond intervals since 1.1.1601, UTC by convention; 0 means "not set".
using FileTime = uint64_t;

// What the platform's Stat reports about an element.
struct StatStg {
    QString name;
    int type = 0; // STGTY_*
    uint64_t size = 0;
    FileTime mtime = 0;
    FileTime ctime = 0;
    FileTime atime = 0;
    uint32_t mode = 0; // the mode the element was opened with
    QUuid clsid;
    uint32_t stateBits = 0;
};

MV_DECLARE_EXCEPTION(EOleError, Exception)

// A failing platform call: the platform's text for the code, and the code.
class EOleSysError : public EOleError {
public:
    EOleSysError(const QString &message, uint32_t errorCode);
    uint32_t errorCode() const { return m_errorCode; }
    QString className() const override { return QStringLiteral("EOleSysError"); }
    QStringList ancestry() const override
    {
        QStringList names{QStringLiteral("EOleSysError")};
        names += EOleError::ancestry();
        return names;
    }

private:
    uint32_t m_errorCode;
};

// The platform's text for an error code; the name, when given, is put where the text names the element.
QString compoundErrorText(uint32_t errorCode, const QString &name = QString());

class CompoundStorage;
class CompoundStream;
using StoragePtr = std::shared_ptr<CompoundStorage>;
using StreamPtr = std::shared_ptr<CompoundStream>;

namespace compound_detail {
struct Document;
struct Entry;
} // namespace compound_detail

// A storage (the root of a file or a sub-storage). Holding the pointer holds the element open.
class CompoundStorage {
public:
    // True when the file exists and starts with the compound-file signature (a header-sized file).
    static bool isStorageFile(const QString &fileName);
    // Opens a file. STG_E_FILENOTFOUND, STG_E_INVALIDHEADER, STG_E_DOCFILECORRUPT, STG_E_SHAREVIOLATION,
    // STG_E_ACCESSDENIED (no write permission), STG_E_INVALIDFLAG.
    static StoragePtr openFile(const QString &fileName, uint32_t mode);
    // Creates a file (written at once). Without STGM_CREATE an existing file gives STG_E_FILEALREADYEXISTS;
    // with it the file is replaced. Needs write access in the mode.
    static StoragePtr createFile(const QString &fileName, uint32_t mode);

    ~CompoundStorage();
    CompoundStorage(const CompoundStorage &) = delete;
    CompoundStorage &operator=(const CompoundStorage &) = delete;

    // Children are opened with STGM_SHARE_EXCLUSIVE and no more access than this storage has.
    // Create: STGM_CREATE replaces an element of that name, else STG_E_FILEALREADYEXISTS.
    // Open: STG_E_FILENOTFOUND when there is no element of that name and kind.
    // Names: 1 to 31 characters without "\", "/", ":" and "!" (STG_E_INVALIDNAME); letter case is ignored.
    StreamPtr createStream(const QString &name, uint32_t mode);
    StreamPtr openStream(const QString &name, uint32_t mode);
    StoragePtr createStorage(const QString &name, uint32_t mode);
    StoragePtr openStorage(const QString &name, uint32_t mode);

    // Copies every element into dest, merging storages that exist there and replacing streams; the class
    // identifier goes along. STG_E_ACCESSDENIED when dest is this storage or lies inside it.
    void copyTo(CompoundStorage &dest);
    // Copies (or moves) one element into dest under newName, replacing an element of that name there.
    void moveElementTo(const QString &name, CompoundStorage &dest, const QString &newName, bool move);
    // Writes the file when anything changed. Revert does nothing: every mode is direct.
    void commit(uint32_t flags);
    void revert();

    // The elements in the order of the format (shorter names first, then by upper-cased name).
    std::vector<StatStg> enumElements() const;
    void destroyElement(const QString &name);
    // STG_E_FILEALREADYEXISTS when another element has the new name.
    void renameElement(const QString &oldName, const QString &newName);
    // Null leaves a time as it is. Only storages keep times; the access time is not kept.
    void setElementTimes(const QString &name, const FileTime *ctime, const FileTime *atime,
                         const FileTime *mtime);
    void setClass(const QUuid &clsid);
    StatStg stat() const;

private:
    friend class CompoundStream;
    struct Private;
    explicit CompoundStorage(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// A stream of a storage, with its own position.
class CompoundStream {
public:
    ~CompoundStream();
    CompoundStream(const CompoundStream &) = delete;
    CompoundStream &operator=(const CompoundStream &) = delete;

    // The bytes moved. Reading needs read access, writing write access (STG_E_ACCESSDENIED); a stream
    // grows to at most 4 GiB - 1 (STG_E_MEDIUMFULL).
    int64_t read(void *buffer, int64_t count);
    int64_t write(const void *buffer, int64_t count);
    // The new position; before the start gives STG_E_INVALIDFUNCTION.
    uint64_t seek(int64_t offset, uint32_t origin);
    void setSize(uint64_t size);
    StatStg stat() const;
    // A second handle on the same stream, starting at this one's position.
    StreamPtr clone() const;
    void commit(uint32_t flags);
    void revert();

private:
    friend class CompoundStorage;
    struct Private;
    explicit CompoundStream(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace mv
