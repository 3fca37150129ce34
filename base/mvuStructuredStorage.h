#pragma once
// Structured storage (compound files): free routines on storages and streams, the storage object
// TmvStgStorage that opens and creates nested sub-storages and streams by backslash paths, and the stream
// TmvStgStream, an ordinary Stream over a compound-file stream with typed reads and writes and file
// import and export with progress.
//
// Platform failures (element missing, already there, access denied, sharing, damaged file) raise
// EOleSysError of platform/CompoundFile.h with the platform's text; names are checked by CheckStgName
// where a routine says so. All modes are direct: the file holds every change once an element is
// committed or the root is released.
//
// Objects and lock counts, as the runtime's classes have them: a TmvStgStorage starts with lock count 1;
// every stream opened or cloned on it adds 1; destroying a stream, or a sub-storage opened from it, calls
// its Close, which subtracts 1 while the count is positive and destroys the object when the count is
// already 0 or less. Release objects with delete (the runtime's Free) or Close.
// Where this differs from what one might assume:
// - The storages that a path opening creates on the way ("a" and "b" for "a\b\c") stay alive as the
//   parents of the result and go with it; they do not count against the storage the path started from.
// - Destroying a storage leaves the objects opened from it usable; they lose their parent.
#include "platform/CompoundFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

enum class TmvStgType { stgStorage, stgStream, stgOther };
// Passed to the platform's commit as 0, 1, 2 and 4.
enum class TmvStgCommitType {
    stgcommitDefault,
    stgcommitOverwrite,
    stgcommitOnlyIfCurrent,
    stgcommitCommitToCache
};
enum class TFileIStorageOp { isopWritingToIStream, isopReadingFromIStream };

// Progress of a file import or export: bytes done so far and in all.
using TCSProgress = std::function<void(TFileIStorageOp Operation, const QString &FileName, int32_t Position,
                                       int32_t MaxPosition)>;

struct TmvStgInfo {
    TDateTime CreateTime = 0;
    TDateTime LastModTime = 0;
    TDateTime LastAccessTime = 0;
    QString Name;
    TmvStgType SType = TmvStgType::stgStorage;
    int64_t Size = 0;
    QUuid Guid;
};

MV_DECLARE_EXCEPTION(EStgNameException, Exception)

// Modes the library uses (platform values).
constexpr uint32_t stgModeReadWrite = 0x12;        // read-write, exclusive
constexpr uint32_t stgModeCreate = 0x1012;         // the same, replacing what is there
constexpr uint32_t stgModeRead = 0x10;             // read, exclusive
constexpr uint32_t stgModeRootReadOnly = 0x400040; // a root file read-only, shared with readers and a writer
constexpr uint32_t stgModeCreateFlag = 0x1000;

// ---- Free routines --------------------------------------------------------------------------------------

// True for a good element name. In this order: 32 characters or more, an empty name, and a name with "!",
// ":" or "/" raise EStgNameException with the library's English texts.
bool CheckStgName(const QString &Name);
// One leading backslash removed; the parts before each backslash go in order into a new list, the part
// after the last one is LastName. An empty path gives an empty list and name.
void SplitStgPath(const QString &Path, QString &LastName, std::unique_ptr<StringList> &Folders);

// True when the file exists and is a compound file.
bool IsStgFile(const QString &FileName);
// A compound file opened with Mode; false (and nothing opened) for an empty name or any other file.
bool OpenStgFile(const QString &FileName, uint32_t Mode, StoragePtr &Storage);
// A new compound file (Mode with the create flag replaces an existing file); false for an empty name.
bool CreateStgFile(const QString &FileName, uint32_t Mode, StoragePtr &Storage);
// An existing file is opened with Mode without the create flag (false when it is no compound file); a
// missing one is created with Mode.
bool OpenOrCreateStgFile(const QString &FileName, uint32_t Mode, StoragePtr &Storage);

// Name checked, then the platform's create or open. True when done (failures raise).
bool CreateSubStg(const QString &Name, uint32_t Mode, const StoragePtr &Parent, StoragePtr &Storage);
bool OpenSubStg(const QString &Name, uint32_t Mode, const StoragePtr &Parent, StoragePtr &Storage);
bool CreateStgStream(const StoragePtr &Parent, const QString &Name, uint32_t Mode, StreamPtr &Stream);
bool OpenStgStream(const StoragePtr &Parent, const QString &Name, uint32_t Mode, StreamPtr &Stream);

// One leading backslash removed; false for an empty name (or no storage). Names compare with ASCII
// letters in either case.
bool StgElementExists(const StoragePtr &Storage, const QString &Name);
// All element names in enumeration order, each with its platform type (STGTY_*, an int) as object.
std::unique_ptr<StringList> GetStgElements(const StoragePtr &Storage);
// Both names checked (so an empty one raises); false and nothing done when they are equal.
bool RenameStgElement(const StoragePtr &Storage, const QString &OldName, const QString &NewName);
bool DestroyStgElement(const StoragePtr &Storage, const QString &Name);
// Both names checked; copies, or with Move moves, the element into Dest under NewName (replacing one).
bool CopyStgElement(const StoragePtr &Storage, const StoragePtr &Dest, const QString &Name, bool Move,
                    const QString &NewName);
// The whole storage into Dest when both are there; false otherwise.
bool CopyStgTo(const StoragePtr &Storage, const StoragePtr &Dest);
// Nothing for an empty name. Only storages keep times in the file.
void SetStgElementTimes(const StoragePtr &Storage, const QString &Name, TDateTime ModTime,
                        TDateTime AccessTime, TDateTime CreateTime);

// Bytes done; 0 without a stream.
int64_t WriteStgBuffer(const StreamPtr &Stream, const void *Buffer, int64_t Count);
int64_t ReadStgBuffer(const StreamPtr &Stream, void *Buffer, int64_t Count);
// Four bytes, little-endian; true when all four moved.
bool WriteStgInt32(const StreamPtr &Stream, int32_t Value);
bool ReadStgInt32(const StreamPtr &Stream, int32_t &Value);
// A 32-bit little-endian count of UTF-16 units, then the units. Reading keeps the units actually read
// (a count larger than the rest of the stream reads what is there); true when count and units were all
// read. A negative count reads as an empty text and false.
bool WriteStgString(const StreamPtr &Stream, const QString &Value);
bool ReadStgString(const StreamPtr &Stream, QString &Value);
// Get: the size into Value; else sets it.
void StgStreamSize(const StreamPtr &Stream, bool Get, int64_t &Value);
// Get: the position into Value; else seeks by Value from Origin (0 start, 1 current, 2 end) and returns
// the new position in Value.
void StgStreamPosition(const StreamPtr &Stream, bool Get, int64_t &Value, int Origin);

// Field by field (year to millisecond), no zone conversion. A file time that makes no date (beyond the
// year 9999) gives 0; a date-time before 1601 gives file time 0.
TDateTime FileTimeToStgDateTime(FileTime Time);
FileTime StgDateTimeToFileTime(TDateTime Time);

// The whole stream into a new file (an existing one is deleted first), 8192 bytes at a time, the callback
// told after each chunk; EFCreateError when the file cannot be made.
void SaveStgStreamToFile(const StreamPtr &Stream, const QString &FileName, const TCSProgress &Progress);
// The file appended to the stream at its position, 8192 bytes at a time, the callback told after each
// chunk; EFOpenError "Datei %s kann nicht geöffnet werden" when it cannot be opened.
void LoadStgStreamFromFile(const StreamPtr &Stream, const QString &FileName, const TCSProgress &Progress);

class TmvStgStorage;
class TmvStgStream;

// A root object over OpenStgFile; it holds no storage when the file is no compound file.
TmvStgStorage *OpenStorageObject(const QString &FileName, uint32_t Mode);
TmvStgStorage *OpenStorageObjectReadOnly(const QString &FileName);
// A root object over OpenOrCreateStgFile with 0x1012; it holds no storage when the file exists and is no
// compound file (the file is left alone).
TmvStgStorage *CreateStorageObject(const QString &FileName);

// ---- Storage object -------------------------------------------------------------------------------------

// On an object that holds no storage, Info, CopyTo and Elements give nothing, ElementExists is false,
// Commit, Revert and Close work, and every other operation raises EOleSysError STG_E_INVALIDHANDLE.
class TmvStgStorage {
public:
    TmvStgStorage(TmvStgStorage *AParent, StoragePtr AStorage);
    virtual ~TmvStgStorage();
    TmvStgStorage(const TmvStgStorage &) = delete;
    TmvStgStorage &operator=(const TmvStgStorage &) = delete;

    // A positive lock count goes down by one; at 0 or below the object destroys itself.
    void Close();

    bool ElementExists(const QString &FileOrDirName) const;
    // Paths with backslashes; an empty name gives null. The result's parent is the last storage on the way.
    TmvStgStorage *CreateSubStorage(const QString &DirName, bool Overwrite);
    TmvStgStorage *OpenSubStorage(const QString &DirName, bool CanCreate);
    TmvStgStorage *OpenSubStorageReadOnly(const QString &DirName);
    TmvStgStream *CreateStream(const QString &FileName, bool Overwrite);
    TmvStgStream *OpenStream(const QString &FileName, bool CanCreate);
    TmvStgStream *OpenStreamReadOnly(const QString &FileName);
    // Every element on the way and the last one created with aMode: with 0x1012 an existing element of the
    // same name is replaced (the folders on the way too), with 0x12 it is an error.
    TmvStgStorage *CreateSubStorageEx(const QString &DirName, uint32_t aMode);
    TmvStgStream *CreateStreamEx(const QString &AFileName, uint32_t aMode);
    // With CanCreate missing elements are created (folders with aMode + 0x1000, the stream with aMode).
    TmvStgStorage *OpenSubStorageEx(const QString &DirName, uint32_t aMode, bool CanCreate);
    TmvStgStream *OpenStreamEx(const QString &AFileName, uint32_t aMode, bool CanCreate);

    void Commit();
    void CommitEx(TmvStgCommitType Value);
    void Revert();

    void CopyTo(TmvStgStorage *aDestination);
    void CopyElementTo(const QString &ElementName, TmvStgStorage *Dest, const QString &NewName, bool Move);
    void DestroyElement(const QString &Name);
    void RenameElement(const QString &OldName, const QString &NewName);
    void SetElementTimes(const QString &Name, TDateTime ModTime, TDateTime AccessTime, TDateTime CreateTime);
    void SetClass(const QUuid &AClass);

    // From the platform's status; a default record when there is no storage.
    TmvStgInfo Info() const;
    TmvStgStorage *Parent() const { return FParent; }
    bool IsRoot() const { return FParent == nullptr; }
    // A new list on every call (GetStgElements); empty when there is no storage.
    std::unique_ptr<StringList> Elements() const;
    const StoragePtr &_IStorage() const { return FStorage; }

private:
    friend class TmvStgStream;
    const StoragePtr &storage() const; // STG_E_INVALIDHANDLE when there is none
    // Wraps the folders of a path, each below the one before; returns the last (this without folders).
    // The wrappers made here are marked as links of the path (see the header comment).
    TmvStgStorage *walkFolders(const StringList &Folders,
                               const std::function<StoragePtr(TmvStgStorage *, const QString &)> &step);
    // Splits Path, walks its folders with step and hands the last name with its folder to openLast; a folder
    // wrapper left unused by a failure is dropped. Nothing for an empty path.
    template <class Element, class OpenLast>
    Element *openAtPath(const QString &Path,
                        const std::function<StoragePtr(TmvStgStorage *, const QString &)> &step,
                        const OpenLast &openLast);
    // A folder below this one: created, or opened (created where missing when CanCreate).
    StoragePtr createdFolder(const QString &Name, uint32_t Mode) const;
    StoragePtr openedFolder(const QString &Name, uint32_t Mode, bool CanCreate) const;
    void dropIfUnusedLink();
    void forgetChild(const void *AChild);

    int FLockCount = 1;
    StoragePtr FStorage;
    TmvStgStorage *FParent = nullptr;
    bool FPathLink = false;
    std::vector<TmvStgStorage *> FChildStorages;
    std::vector<TmvStgStream *> FChildStreams;
};

// ---- Stream object --------------------------------------------------------------------------------------

// Without a platform stream every read gives 0 and every write does nothing.
class TmvStgStream : public Stream {
public:
    // Holds AStream and adds one to the parent's lock count.
    TmvStgStream(StreamPtr AStream, TmvStgStorage *ELParent);
    ~TmvStgStream() override;
    TmvStgStream(const TmvStgStream &) = delete;
    TmvStgStream &operator=(const TmvStgStream &) = delete;

    int64_t read(void *buffer, int64_t count) override;
    int64_t write(const void *buffer, int64_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override;
    void setSize(int64_t newSize) override;

    // Eight bytes, a 64-bit little-endian integer; 0 without a stream.
    void WriteInteger(int64_t Value);
    int64_t ReadInteger();
    // A 32-bit integer 0 or 1; any other value than 0 reads as true.
    void WriteBoolean(bool Value);
    bool ReadBoolean();
    void WriteString(const QString &Value);
    QString ReadString();

    // Position and size set to 0, then LoadStgStreamFromFile with OnProgress.
    void LoadFromFile(const QString &FileName);
    void SaveToFile(const QString &FileName);

    // A new object over a second handle on the same stream, with the same parent.
    TmvStgStream *Clone() const;
    TmvStgInfo Info() const;

    const StreamPtr &_IStream() const { return FIStream; }
    TmvStgStorage *Parent() const { return FParent; }
    TCSProgress OnProgress;

private:
    friend class TmvStgStorage;
    StreamPtr FIStream;
    TmvStgStorage *FParent = nullptr;
};

} // namespace mv
