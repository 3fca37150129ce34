/*
 * Reads and writes structured storage files: compound files that hold a tree of folders (storages)
 * and streams. Free routines check names, handle null handles and call CompoundStorage;
 * TmvStgStorage and TmvStgStream wrap the handles as objects and work through those routines. A
 * path such as "\a\b\s" is split, walked folder by folder through intermediate link objects, and
 * ends in one object returned to the caller. Parents and children know each other: an open stream
 * holds its parent by FLockCount, and unused links delete themselves. Storage objects also delete
 * themselves in Close, so they must be created with new.
 */
#include "base/mvuStructuredStorage.h"

#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>

namespace mv {

namespace {

// Bytes per read in the two file copies below, where a read that delivers fewer bytes also marks
// the end of the data.
constexpr int64_t FileChunkSize = 8192;
constexpr int64_t EpochOffsetMSecs = 11644473600000; // 1.1.1601 to 1.1.1970

// The common error for work on a null handle, raised by need() and storage(). As it never returns,
// both can hand out a reference right after their check.
[[noreturn]] void noStorage()
{
    throw EOleSysError(compoundErrorText(STG_E_INVALIDHANDLE), STG_E_INVALIDHANDLE);
}

CompoundStorage &need(const StoragePtr &Storage)
{
    if (!Storage)
        noStorage();
    return *Storage;
}

// Folds only A to Z, so "Data" equals "DATA" while "ä" and "Ä" stay different. Comparing the
// lengths first keeps b.at(i) in range.
bool sameIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

TmvStgType stgTypeOf(int type)
{
    switch (type) {
    case STGTY_STORAGE:
        return TmvStgType::stgStorage;
    case STGTY_STREAM:
        return TmvStgType::stgStream;
    default:
        return TmvStgType::stgOther;
    }
}

// The three times come out in UTC, because FileTimeToStgDateTime makes no shift to local time.
TmvStgInfo infoOf(const StatStg &s)
{
    TmvStgInfo info;
    info.CreateTime = FileTimeToStgDateTime(s.ctime);
    info.LastModTime = FileTimeToStgDateTime(s.mtime);
    info.LastAccessTime = FileTimeToStgDateTime(s.atime);
    info.Name = s.name;
    info.SType = stgTypeOf(s.type);
    info.Size = int64_t(s.size);
    info.Guid = s.clsid;
    return info;
}

uint32_t commitFlags(TmvStgCommitType Value)
{
    switch (Value) {
    case TmvStgCommitType::stgcommitDefault:
        return STGC_DEFAULT;
    case TmvStgCommitType::stgcommitOverwrite:
        return STGC_OVERWRITE;
    case TmvStgCommitType::stgcommitOnlyIfCurrent:
        return STGC_ONLYIFCURRENT;
    case TmvStgCommitType::stgcommitCommitToCache:
        return STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE;
    }
    // Reached only by a value outside the enumeration, for example after a cast; it then commits
    // like stgcommitDefault.
    return STGC_DEFAULT;
}

} // namespace

// ---- Free routines --------------------------------------------------------------------------------------

bool CheckStgName(const QString &Name)
{
    // Counted in UTF-16 units: 31 pass, 32 throw. Every refusal is an exception and the result is
    // never false, which is why the callers in this file ignore it.
    if (Name.size() >= 32)
        throw EStgNameException(QStringLiteral("STG: The specified name is greater than 31 characters\r\n'") +
                                Name + QLatin1Char('\''));
    if (Name.isEmpty())
        throw EStgNameException(QStringLiteral("STG: The name is empty."));
    // A backslash is not among the refused characters. For paths, SplitStgPath has already cut at
    // each backslash before a single name gets here.
    if (Name.contains(QLatin1Char('!')) || Name.contains(QLatin1Char(':')) || Name.contains(QLatin1Char('/')))
        throw EStgNameException(
            QStringLiteral("STG: Names cannot include any of the following characters:\r\n"
                           "!:/\r\n\r\nInvalid Name/Path specified: '") +
            Name + QLatin1Char('\''));
    return true;
}

// Drops one leading backslash, then cuts at each remaining one: "\a\b\c" gives the folders "a" and
// "b" and the last name "c". Empty parts are kept: "a\" gives the folder "a" and an empty last
// name, which CheckStgName refuses later. Folders is replaced by a new list, whatever it held
// before.
void SplitStgPath(const QString &Path, QString &LastName, std::unique_ptr<StringList> &Folders)
{
    Folders = std::make_unique<StringList>();
    QString rest = Path.startsWith(QLatin1Char('\\')) ? Path.mid(1) : Path;
    qsizetype cut;
    while ((cut = rest.indexOf(QLatin1Char('\\'))) >= 0) {
        Folders->add(rest.left(cut));
        rest = rest.mid(cut + 1);
    }
    LastName = rest;
}

bool IsStgFile(const QString &FileName)
{
    return FileExists(FileName) && CompoundStorage::isStorageFile(FileName);
}

// False means that the name is empty, the file is missing or it is no storage file; Storage is
// null then. Errors of openFile itself are not caught here.
bool OpenStgFile(const QString &FileName, uint32_t Mode, StoragePtr &Storage)
{
    // Lets go of the handle passed in before anything is opened, so a failed call cannot leave the
    // caller with the previous storage.
    Storage.reset();
    if (FileName.isEmpty() || !IsStgFile(FileName))
        return false;
    Storage = CompoundStorage::openFile(FileName, Mode);
    return true;
}

bool CreateStgFile(const QString &FileName, uint32_t Mode, StoragePtr &Storage)
{
    Storage.reset();
    if (FileName.isEmpty())
        return false;
    Storage = CompoundStorage::createFile(FileName, Mode);
    return true;
}

bool OpenOrCreateStgFile(const QString &FileName, uint32_t Mode, StoragePtr &Storage)
{
    // An existing file is opened without the create flag so that its content is kept. If it is no
    // storage file, the result is false and the file is not replaced.
    if (FileExists(FileName))
        return OpenStgFile(FileName, Mode & ~stgModeCreateFlag, Storage);
    return CreateStgFile(FileName, Mode, Storage);
}

// Name is checked before Parent, so a bad name throws EStgNameException even when Parent is null;
// a null Parent with a good name throws EOleSysError. Storage is assigned only after createStorage
// has returned, so it keeps its old value on an exception. The next three routines follow the same
// pattern.
bool CreateSubStg(const QString &Name, uint32_t Mode, const StoragePtr &Parent, StoragePtr &Storage)
{
    CheckStgName(Name);
    Storage = need(Parent).createStorage(Name, Mode);
    return true;
}

bool OpenSubStg(const QString &Name, uint32_t Mode, const StoragePtr &Parent, StoragePtr &Storage)
{
    CheckStgName(Name);
    Storage = need(Parent).openStorage(Name, Mode);
    return true;
}

bool CreateStgStream(const StoragePtr &Parent, const QString &Name, uint32_t Mode, StreamPtr &Stream)
{
    CheckStgName(Name);
    Stream = need(Parent).createStream(Name, Mode);
    return true;
}

bool OpenStgStream(const StoragePtr &Parent, const QString &Name, uint32_t Mode, StreamPtr &Stream)
{
    CheckStgName(Name);
    Stream = need(Parent).openStream(Name, Mode);
    return true;
}

// Looks only at the direct elements of Storage: one leading backslash is dropped, but "a\b" is
// compared as a whole name and not followed into folder "a". A null storage or an empty name
// counts as absent instead of raising an error.
bool StgElementExists(const StoragePtr &Storage, const QString &Name)
{
    const QString name = Name.startsWith(QLatin1Char('\\')) ? Name.mid(1) : Name;
    if (name.isEmpty() || !Storage)
        return false;
    const std::vector<StatStg> elements = Storage->enumElements();
    return std::any_of(elements.begin(), elements.end(),
                       [&](const StatStg &s) { return sameIgnoringAsciiCase(s.name, name); });
}

// Each name carries its STGTY_ number as a shared int in the list's object slot, so callers can
// tell folders from streams without another query. A null storage gives an empty list, not a null
// pointer.
std::unique_ptr<StringList> GetStgElements(const StoragePtr &Storage)
{
    auto list = std::make_unique<StringList>();
    if (!Storage)
        return list;
    for (const StatStg &s : Storage->enumElements())
        list->addObject(s.name, std::make_shared<int>(s.type));
    return list;
}

bool RenameStgElement(const StoragePtr &Storage, const QString &OldName, const QString &NewName)
{
    CheckStgName(OldName);
    CheckStgName(NewName);
    // The comparison is exact: "data" to "Data" is passed on as a real renaming. Equal names
    // return false before the storage is touched, so even a null storage raises no error then.
    if (OldName == NewName)
        return false;
    need(Storage).renameElement(OldName, NewName);
    return true;
}

bool DestroyStgElement(const StoragePtr &Storage, const QString &Name)
{
    CheckStgName(Name);
    need(Storage).destroyElement(Name);
    return true;
}

// NewName is required even when the element keeps its name, since CheckStgName throws on an empty
// one. Both storages must be non-null.
bool CopyStgElement(const StoragePtr &Storage, const StoragePtr &Dest, const QString &Name, bool Move,
                    const QString &NewName)
{
    CheckStgName(Name);
    CheckStgName(NewName);
    need(Storage).moveElementTo(Name, need(Dest), NewName, Move);
    return true;
}

bool CopyStgTo(const StoragePtr &Storage, const StoragePtr &Dest)
{
    if (!Storage || !Dest)
        return false;
    Storage->copyTo(*Dest);
    return true;
}

void SetStgElementTimes(const StoragePtr &Storage, const QString &Name, TDateTime ModTime,
                        TDateTime AccessTime, TDateTime CreateTime)
{
    if (Name.isEmpty())
        return;
    // The parameters come as modified, accessed, created, but setElementTimes takes created,
    // accessed, modified. Keep the named variables when changing this, as all three have the same
    // type and a swap would still compile.
    const FileTime modified = StgDateTimeToFileTime(ModTime);
    const FileTime accessed = StgDateTimeToFileTime(AccessTime);
    const FileTime created = StgDateTimeToFileTime(CreateTime);
    need(Storage).setElementTimes(Name, &created, &accessed, &modified);
}

// A null stream counts as zero bytes written, so the typed writers below notice it by comparing
// the result with the expected count.
int64_t WriteStgBuffer(const StreamPtr &Stream, const void *Buffer, int64_t Count)
{
    return Stream ? Stream->write(Buffer, Count) : 0;
}

int64_t ReadStgBuffer(const StreamPtr &Stream, void *Buffer, int64_t Count)
{
    return Stream ? Stream->read(Buffer, Count) : 0;
}

bool WriteStgInt32(const StreamPtr &Stream, int32_t Value)
{
    // The byte order is fixed as little-endian, whatever the machine, so that files can be
    // exchanged between platforms.
    char bytes[4];
    qToLittleEndian<qint32>(Value, bytes);
    return WriteStgBuffer(Stream, bytes, 4) == 4;
}

bool ReadStgInt32(const StreamPtr &Stream, int32_t &Value)
{
    // Zeroed first because Value is assigned even after a short read: bytes that did not arrive
    // count as 0, and the result tells whether all four came.
    char bytes[4] = {};
    const bool all = ReadStgBuffer(Stream, bytes, 4) == 4;
    Value = qFromLittleEndian<qint32>(bytes);
    return all;
}

// Stores the number of UTF-16 units as four bytes, then two bytes per unit without a terminator:
// "ab" becomes 02 00 00 00 61 00 62 00. ReadStgString relies on this layout. An empty text is just
// the four zero bytes.
bool WriteStgString(const StreamPtr &Stream, const QString &Value)
{
    bool all = WriteStgInt32(Stream, int32_t(Value.size()));
    QByteArray units(Value.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < Value.size(); ++i)
        qToLittleEndian<quint16>(Value.at(i).unicode(), units.data() + 2 * i);
    // The write stands before "&& all" so that it runs even if the count could not be written; the
    // other order would skip it.
    all = WriteStgBuffer(Stream, units.constData(), units.size()) == units.size() && all;
    return all;
}

// Returns false for a missing or negative count and for a text cut short; in the last case Value
// still holds the units that could be read.
bool ReadStgString(const StreamPtr &Stream, QString &Value)
{
    Value.clear();
    int32_t count = 0;
    if (!ReadStgInt32(Stream, count) || count < 0)
        return false;
    // The count comes from the file: take no more memory than the stream can still deliver.
    int64_t size = 0;
    int64_t position = 0;
    StgStreamSize(Stream, true, size);
    StgStreamPosition(Stream, true, position, 0);
    // Half of the remaining bytes is the limit in units: with a count of 10 and 6 bytes left,
    // wanted is 3, three units are read and the result is false because 3 is not 10. The inner max
    // covers a position beyond the end, which would otherwise give a negative size.
    const int64_t wanted = std::min<int64_t>(count, std::max<int64_t>(size - position, 0) / 2);
    QByteArray bytes(qsizetype(wanted * 2), Qt::Uninitialized);
    const int64_t got = ReadStgBuffer(Stream, bytes.data(), bytes.size());
    Value.resize(qsizetype(got / 2));
    for (qsizetype i = 0; i < Value.size(); ++i)
        Value[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    return wanted == count && got == wanted * 2;
}

// Get chooses the direction: true fills Value with the size, false sets the size from Value, with
// negative values taken as 0. On a null stream reading gives 0 and setting does nothing.
void StgStreamSize(const StreamPtr &Stream, bool Get, int64_t &Value)
{
    if (!Stream) {
        if (Get)
            Value = 0;
        return;
    }
    if (Get)
        Value = int64_t(Stream->stat().size);
    else
        Stream->setSize(uint64_t(std::max<int64_t>(Value, 0)));
}

// With Get, Origin and the incoming Value are ignored and a seek by 0 from the current place
// reports the position. Without it, Value goes in as the offset and comes back as the new absolute
// position. A null stream gives 0 both ways.
void StgStreamPosition(const StreamPtr &Stream, bool Get, int64_t &Value, int Origin)
{
    if (!Stream) {
        Value = 0;
        return;
    }
    Value = Get ? int64_t(Stream->seek(0, STREAM_SEEK_CUR)) : int64_t(Stream->seek(Value, uint32_t(Origin)));
}

TDateTime FileTimeToStgDateTime(FileTime Time)
{
    // FileTime counts steps of 100 nanoseconds from 1601, so dividing by 10000 gives milliseconds
    // and drops the finer rest. For example, 116444736000000000 becomes 11644473600000, and minus
    // the offset that is 0, the start of 1.1.1970.
    const QDateTime utc =
        QDateTime::fromMSecsSinceEpoch(int64_t(Time / 10000) - EpochOffsetMSecs, QTimeZone::utc());
    const QDate date = utc.date();
    const QTime time = utc.time();
    TDateTime result = 0;
    if (!TryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                           time.msec(), result))
        return 0;
    return result;
}

// The reverse of FileTimeToStgDateTime, reading Time as UTC. Dates that QDateTime finds invalid
// and those before 1601 become 0, since the count from 1601 cannot go below zero.
FileTime StgDateTimeToFileTime(TDateTime Time)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(Time, year, month, day, hour, minute, second, msec);
    const QDateTime utc(QDate(year, month, day), QTime(hour, minute, second, msec), QTimeZone::utc());
    if (!utc.isValid())
        return 0;
    const int64_t ms = utc.toMSecsSinceEpoch() + EpochOffsetMSecs;
    return ms < 0 ? 0 : FileTime(ms) * 10000;
}

// Writes the whole stream, wherever it stood, and leaves its position at the end of what was read.
// An existing target file is removed first. A null stream produces an empty file.
void SaveStgStreamToFile(const StreamPtr &Stream, const QString &FileName, const TCSProgress &Progress)
{
    if (QFile::exists(FileName))
        QFile::remove(FileName);
    FileStream file(FileName, fmCreate | fmShareDenyWrite);
    int64_t total = 0;
    StgStreamSize(Stream, true, total);
    int64_t position = 0;
    StgStreamPosition(Stream, false, position, 0);
    char buffer[FileChunkSize];
    int64_t done = 0;
    for (;;) {
        const int64_t n = ReadStgBuffer(Stream, buffer, FileChunkSize);
        file.writeBuffer(buffer, n);
        done += n;
        if (Progress)
            Progress(TFileIStorageOp::isopReadingFromIStream, FileName, int32_t(done), int32_t(total));
        // A short read ends the loop: 20000 bytes arrive as 8192, 8192 and 3616. A length that is
        // an exact multiple of 8192 takes one more round with 0 bytes, and Progress is called for
        // that round too.
        if (n < FileChunkSize)
            break;
    }
}

// Writes from the current position of Stream and does not shorten it; TmvStgStream::LoadFromFile
// rewinds and empties the stream beforehand for that reason.
void LoadStgStreamFromFile(const StreamPtr &Stream, const QString &FileName, const TCSProgress &Progress)
{
    std::unique_ptr<FileStream> file;
    try {
        file = std::make_unique<FileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    } catch (const EFOpenError &) {
        // Replaces the text of the open error but keeps its type, so handlers for EFOpenError
        // still work.
        throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(FileName));
    }
    const int64_t total = file->size();
    char buffer[FileChunkSize];
    int64_t done = 0;
    for (;;) {
        const int64_t n = file->read(buffer, FileChunkSize);
        if (n > 0)
            WriteStgBuffer(Stream, buffer, n);
        // A negative read result adds nothing to the progress count; it also ends the loop below,
        // being less than a full chunk.
        done += std::max<int64_t>(n, 0);
        if (Progress)
            Progress(TFileIStorageOp::isopWritingToIStream, FileName, int32_t(done), int32_t(total));
        if (n < FileChunkSize)
            break;
    }
}

// Returns an object even when the file could not be opened as a storage. Its handle is null then:
// ElementExists, Elements, Info, Commit and Revert accept that, while methods that go through
// storage() throw EOleSysError.
TmvStgStorage *OpenStorageObject(const QString &FileName, uint32_t Mode)
{
    StoragePtr storage;
    OpenStgFile(FileName, Mode, storage);
    return new TmvStgStorage(nullptr, storage);
}

TmvStgStorage *OpenStorageObjectReadOnly(const QString &FileName)
{
    return OpenStorageObject(FileName, stgModeRootReadOnly);
}

// Despite the name, an existing storage file is opened with its content, because
// OpenOrCreateStgFile removes the create flag for it.
TmvStgStorage *CreateStorageObject(const QString &FileName)
{
    StoragePtr storage;
    OpenOrCreateStgFile(FileName, stgModeCreate, storage);
    return new TmvStgStorage(nullptr, storage);
}

// ---- Storage object -------------------------------------------------------------------------------------

TmvStgStorage::TmvStgStorage(TmvStgStorage *AParent, StoragePtr AStorage)
    : FStorage(std::move(AStorage)), FParent(AParent)
{
    if (FParent)
        FParent->FChildStorages.push_back(this);
}

TmvStgStorage::~TmvStgStorage()
{
    // Children are not deleted here but cut loose: they live on without a parent, and the cleared
    // FParent keeps their destructors from calling into this freed object.
    for (TmvStgStorage *child : FChildStorages)
        child->FParent = nullptr;
    for (TmvStgStream *child : FChildStreams)
        child->FParent = nullptr;
    FChildStorages.clear();
    FChildStreams.clear();
    if (TmvStgStorage *parent = FParent) {
        FParent = nullptr;
        // Must come before the parent is closed. If Close deletes the parent, its destructor walks
        // its child lists and would otherwise reach this half-destroyed object.
        parent->forgetChild(this);
        // Read beforehand because Close may delete the parent. Only a link is sure to survive
        // Close, so only then may the parent be touched afterwards.
        const bool parentIsLink = parent->FPathLink;
        // A link of a path never counted against its parent; a link's Close never destroys it.
        if (!FPathLink)
            parent->Close();
        if (parentIsLink)
            parent->dropIfUnusedLink();
    }
}

// Takes a plain address because both child types use it; an address absent from a list changes
// nothing there. The pointer is only compared, not followed, as the child is already in its
// destructor. Pass the child's own this pointer, since one converted to a base class could differ.
void TmvStgStorage::forgetChild(const void *AChild)
{
    std::erase(FChildStorages, static_cast<const TmvStgStorage *>(AChild));
    std::erase(FChildStreams, static_cast<const TmvStgStream *>(AChild));
}

// Deletes a link that leads to nothing any more. The destructor does the same for the parent, so a
// chain clears itself upwards: deleting stream "s" of "a\b\s" removes link "b", then link "a", and
// stops at the storage the path started from, unless that is an unused link itself.
void TmvStgStorage::dropIfUnusedLink()
{
    if (FPathLink && FChildStorages.empty() && FChildStreams.empty())
        delete this;
}

// While streams are open this only takes one off the count, and deletion waits. With two open
// streams FLockCount is 2: Close makes it 1, the first stream's end makes it 0, the second one's
// end deletes the storage. Callers must not use the pointer after their Close, as the object may
// be gone.
void TmvStgStorage::Close()
{
    if (FLockCount > 0) {
        --FLockCount;
        return;
    }
    if (!FPathLink) // a link goes with the element it leads to
        delete this;
}

// The access for methods that cannot work without a handle. Methods that accept a null handle use
// FStorage directly.
const StoragePtr &TmvStgStorage::storage() const
{
    if (!FStorage)
        noStorage();
    return FStorage;
}

bool TmvStgStorage::ElementExists(const QString &FileOrDirName) const
{
    return StgElementExists(FStorage, FileOrDirName);
}

// Turns each folder name into a link object below the previous one and returns the last, or this
// object when there are no folders. The step decides whether a folder is opened or created.
TmvStgStorage *
TmvStgStorage::walkFolders(const StringList &Folders,
                           const std::function<StoragePtr(TmvStgStorage *, const QString &)> &step)
{
    TmvStgStorage *current = this;
    try {
        for (int i = 0; i < Folders.count(); ++i) {
            StoragePtr next = step(current, Folders[i]);
            auto *link = new TmvStgStorage(current, std::move(next));
            // Set right after construction, since dropIfUnusedLink removes only objects with this
            // mark and Close spares them.
            link->FPathLink = true;
            current = link;
        }
    } catch (...) {
        // Removes the links built so far, from the deepest one up, when a later folder fails. This
        // object is not a link made here and is left to its owner.
        if (current != this)
            current->dropIfUnusedLink();
        throw;
    }
    return current;
}

TmvStgStorage *TmvStgStorage::CreateSubStorage(const QString &DirName, bool Overwrite)
{
    return CreateSubStorageEx(DirName, Overwrite ? stgModeCreate : stgModeReadWrite);
}

TmvStgStorage *TmvStgStorage::OpenSubStorage(const QString &DirName, bool CanCreate)
{
    return OpenSubStorageEx(DirName, stgModeReadWrite, CanCreate);
}

// The read mode applies to every folder on the way, not just the last, and a missing one is an
// error.
TmvStgStorage *TmvStgStorage::OpenSubStorageReadOnly(const QString &DirName)
{
    return OpenSubStorageEx(DirName, stgModeRead, false);
}

TmvStgStream *TmvStgStorage::CreateStream(const QString &FileName, bool Overwrite)
{
    return CreateStreamEx(FileName, Overwrite ? stgModeCreate : stgModeReadWrite);
}

TmvStgStream *TmvStgStorage::OpenStream(const QString &FileName, bool CanCreate)
{
    return OpenStreamEx(FileName, stgModeReadWrite, CanCreate);
}

TmvStgStream *TmvStgStorage::OpenStreamReadOnly(const QString &FileName)
{
    return OpenStreamEx(FileName, stgModeRead, false);
}

// The common path of the four Ex methods: split, walk the folders with step, then let openLast
// make the final object below the last folder. An empty path returns null without an error, so
// callers must be ready for null.
template <class Element, class OpenLast>
Element *TmvStgStorage::openAtPath(const QString &Path,
                                   const std::function<StoragePtr(TmvStgStorage *, const QString &)> &step,
                                   const OpenLast &openLast)
{
    if (Path.isEmpty())
        return nullptr;
    QString last;
    std::unique_ptr<StringList> folders;
    SplitStgPath(Path, last, folders);
    TmvStgStorage *owner = walkFolders(*folders, step);
    try {
        return openLast(owner, last);
    } catch (...) {
        // If the last element cannot be opened, no child keeps the links alive, so they have to be
        // dropped here. Folders already created in the storage stay.
        if (owner != this)
            owner->dropIfUnusedLink();
        throw;
    }
}

StoragePtr TmvStgStorage::createdFolder(const QString &Name, uint32_t Mode) const
{
    StoragePtr result;
    CreateSubStg(Name, Mode, storage(), result);
    return result;
}

// The existence test is made anew at each level of a path, so with CanCreate existing folders are
// opened and only the missing ones are created.
StoragePtr TmvStgStorage::openedFolder(const QString &Name, uint32_t Mode, bool CanCreate) const
{
    StoragePtr result;
    if (CanCreate && !ElementExists(Name))
        CreateSubStg(Name, Mode | stgModeCreateFlag, storage(), result);
    else
        OpenSubStg(Name, Mode, storage(), result);
    return result;
}

TmvStgStorage *TmvStgStorage::CreateSubStorageEx(const QString &DirName, uint32_t aMode)
{
    const auto create = [aMode](TmvStgStorage *folder, const QString &name) {
        return folder->createdFolder(name, aMode);
    };
    return openAtPath<TmvStgStorage>(DirName, create, [&create](TmvStgStorage *owner, const QString &last) {
        return new TmvStgStorage(owner, create(owner, last));
    });
}

// Folders on the path go through createStorage with the same mode as the stream and are not merely
// opened. To add a stream below existing folders, OpenStreamEx with CanCreate opens those and
// creates what is missing.
TmvStgStream *TmvStgStorage::CreateStreamEx(const QString &AFileName, uint32_t aMode)
{
    const auto create = [aMode](TmvStgStorage *folder, const QString &name) {
        return folder->createdFolder(name, aMode);
    };
    return openAtPath<TmvStgStream>(AFileName, create, [aMode](TmvStgStorage *owner, const QString &last) {
        StreamPtr stream;
        CreateStgStream(owner->storage(), last, aMode, stream);
        return new TmvStgStream(std::move(stream), owner);
    });
}

TmvStgStorage *TmvStgStorage::OpenSubStorageEx(const QString &DirName, uint32_t aMode, bool CanCreate)
{
    const auto open = [aMode, CanCreate](TmvStgStorage *folder, const QString &name) {
        return folder->openedFolder(name, aMode, CanCreate);
    };
    return openAtPath<TmvStgStorage>(DirName, open, [&open](TmvStgStorage *owner, const QString &last) {
        return new TmvStgStorage(owner, open(owner, last));
    });
}

// With CanCreate set, missing folders and a missing stream are created; without it, the first
// missing one raises the error of the open call.
TmvStgStream *TmvStgStorage::OpenStreamEx(const QString &AFileName, uint32_t aMode, bool CanCreate)
{
    const auto open = [aMode, CanCreate](TmvStgStorage *folder, const QString &name) {
        return folder->openedFolder(name, aMode, CanCreate);
    };
    return openAtPath<TmvStgStream>(AFileName, open,
                                    [aMode, CanCreate](TmvStgStorage *owner, const QString &last) {
                                        StreamPtr stream;
                                        if (CanCreate && !owner->ElementExists(last))
                                            CreateStgStream(owner->storage(), last, aMode, stream);
                                        else
                                            OpenStgStream(owner->storage(), last, aMode, stream);
                                        return new TmvStgStream(std::move(stream), owner);
                                    });
}

void TmvStgStorage::Commit()
{
    CommitEx(TmvStgCommitType::stgcommitDefault);
}

void TmvStgStorage::CommitEx(TmvStgCommitType Value)
{
    if (FStorage)
        FStorage->commit(commitFlags(Value));
}

void TmvStgStorage::Revert()
{
    if (FStorage)
        FStorage->revert();
}

// Does nothing when the destination or either handle is null, unlike CopyElementTo, which throws
// in these cases.
void TmvStgStorage::CopyTo(TmvStgStorage *aDestination)
{
    if (aDestination)
        CopyStgTo(FStorage, aDestination->FStorage);
}

void TmvStgStorage::CopyElementTo(const QString &ElementName, TmvStgStorage *Dest, const QString &NewName,
                                  bool Move)
{
    CopyStgElement(storage(), Dest ? Dest->FStorage : StoragePtr(), ElementName, Move, NewName);
}

void TmvStgStorage::DestroyElement(const QString &Name)
{
    DestroyStgElement(storage(), Name);
}

void TmvStgStorage::RenameElement(const QString &OldName, const QString &NewName)
{
    RenameStgElement(storage(), OldName, NewName);
}

void TmvStgStorage::SetElementTimes(const QString &Name, TDateTime ModTime, TDateTime AccessTime,
                                    TDateTime CreateTime)
{
    SetStgElementTimes(storage(), Name, ModTime, AccessTime, CreateTime);
}

void TmvStgStorage::SetClass(const QUuid &AClass)
{
    storage()->setClass(AClass);
}

TmvStgInfo TmvStgStorage::Info() const
{
    return FStorage ? infoOf(FStorage->stat()) : TmvStgInfo();
}

std::unique_ptr<StringList> TmvStgStorage::Elements() const
{
    return GetStgElements(FStorage);
}

// ---- Stream object --------------------------------------------------------------------------------------

TmvStgStream::TmvStgStream(StreamPtr AStream, TmvStgStorage *ELParent)
    : FIStream(std::move(AStream)), FParent(ELParent)
{
    if (FParent) {
        // Matched by the parent's Close in the destructor. Without this step, closing the storage
        // would delete it while the stream is open.
        ++FParent->FLockCount;
        FParent->FChildStreams.push_back(this);
    }
}

// Signs off from the parent in the order the storage destructor uses: leave the list, give back
// the count, then drop the parent if it is an unused link. The Close here may delete the parent if
// its owner has closed it before.
TmvStgStream::~TmvStgStream()
{
    if (TmvStgStorage *parent = FParent) {
        FParent = nullptr;
        parent->forgetChild(this);
        const bool parentIsLink = parent->FPathLink;
        parent->Close();
        if (parentIsLink)
            parent->dropIfUnusedLink();
    }
}

int64_t TmvStgStream::read(void *buffer, int64_t count)
{
    return ReadStgBuffer(FIStream, buffer, count);
}

int64_t TmvStgStream::write(const void *buffer, int64_t count)
{
    return WriteStgBuffer(FIStream, buffer, count);
}

int64_t TmvStgStream::seek(int64_t offset, SeekOrigin origin)
{
    // Used both ways: the offset goes in, the new absolute position comes out. The origin is
    // passed on by its number, so SeekOrigin has to keep the numbering of STREAM_SEEK_.
    int64_t value = offset;
    StgStreamPosition(FIStream, false, value, int(origin));
    return value;
}

int64_t TmvStgStream::size() const
{
    int64_t value = 0;
    StgStreamSize(FIStream, true, value);
    return value;
}

void TmvStgStream::setSize(int64_t newSize)
{
    StgStreamSize(FIStream, false, newSize);
}

// Takes eight bytes, unlike the four of WriteStgInt32, so the value must be read back with
// ReadInteger or everything behind it shifts.
void TmvStgStream::WriteInteger(int64_t Value)
{
    char bytes[8];
    qToLittleEndian<qint64>(Value, bytes);
    WriteStgBuffer(FIStream, bytes, 8);
}

int64_t TmvStgStream::ReadInteger()
{
    // A short read is not reported; missing bytes count as 0. If only 05 01 is left, the result is
    // 261.
    char bytes[8] = {};
    ReadStgBuffer(FIStream, bytes, 8);
    return qFromLittleEndian<qint64>(bytes);
}

// Stored as a four-byte integer. ReadBoolean takes any value but 0 as true, and a stream at its
// end as false.
void TmvStgStream::WriteBoolean(bool Value)
{
    WriteStgInt32(FIStream, Value ? 1 : 0);
}

bool TmvStgStream::ReadBoolean()
{
    int32_t value = 0;
    ReadStgInt32(FIStream, value);
    return value != 0;
}

void TmvStgStream::WriteString(const QString &Value)
{
    WriteStgString(FIStream, Value);
}

// Gives the part that could be read when the stored text is cut short, without telling the caller.
QString TmvStgStream::ReadString()
{
    QString value;
    ReadStgString(FIStream, value);
    return value;
}

void TmvStgStream::LoadFromFile(const QString &FileName)
{
    // Emptying the stream first keeps no old tail behind when the file is shorter than the
    // previous content.
    setPosition(0);
    setSize(0);
    LoadStgStreamFromFile(FIStream, FileName, OnProgress);
}

void TmvStgStream::SaveToFile(const QString &FileName)
{
    SaveStgStreamToFile(FIStream, FileName, OnProgress);
}

// The copy registers with the same parent and raises its count like any other stream, so it must
// be deleted separately. OnProgress is not carried over.
TmvStgStream *TmvStgStream::Clone() const
{
    return new TmvStgStream(FIStream ? FIStream->clone() : StreamPtr(), FParent);
}

TmvStgInfo TmvStgStream::Info() const
{
    return FIStream ? infoOf(FIStream->stat()) : TmvStgInfo();
}

} // namespace mv
