/*
 * Finds page files such as HTML, includes and images by name and hands them out as a stream, a
 * line list or a string. The provider asks its packed containers (compound files, ZIP archives,
 * custom storages) in the order they were added and turns to the disk, below the base path and the
 * search paths, when none of them has the name. Container names use backslashes without leading
 * "..\" steps, and the ZIP side turns them into slashes. ZIP archives work on a copy in memory,
 * which is read again when the file's checksum changes. The template list is filled from the
 * provider's .htm files that carry a datainfo-type marker. startHTMLUtils creates the two global
 * objects and finishHTMLUtils deletes them, so the accessors return null outside that span.
 */
#include "base/mvuHTMLUtils.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuFindFiles.h"
#include "base/mvuStrUtils.h"
#include "base/mvuTranslationSystem.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <mutex>

namespace mv {

// True once InitializeTemplates has found at least one template; startHTMLUtils and
// finishHTMLUtils set it back to false.
bool TemplatesAvailable = false;

namespace {

// Both objects are owned here through raw pointers, from startHTMLUtils until finishHTMLUtils.
TmvHTMLFileProvider *gHTMLFileProvider = nullptr;
TmvTemplateList *gTemplateList = nullptr;

const QString FileSystemName = QStringLiteral("filesystem");
// Both container types leave an element with this name out of their file lists.
const QString TranslationFolder = QStringLiteral("trn");
// Applied to folders on disk only; containers are asked for "*.*" instead.
const QString PageMasks = QStringLiteral("*.htm;*.inc;*.gif;*.jpg;*.png;*.xml;*.bmp;*.class");
// While no more than this time has passed since the last check, a ZIP storage answers from memory
// without looking at its file again.
constexpr long long ReloadMSecs = 15000;

// The lock is a local static, so it is created on first use and is ready even for a caller that
// runs during static initialisation.
std::mutex &checkSumLock()
{
    static std::mutex lock;
    return lock;
}

bool translationsActive()
{
    // A missing manager counts as "no translations", so callers need no null check of their own.
    const TmvTranslationManager *manager = TranslationManager();
    return manager && manager->TranslationsActive();
}

QString virtualPath()
{
    const TmvTranslationManager *manager = TranslationManager();
    return manager ? manager->HtmlVirtualPath() : QString();
}

// The parts of a relative "/" path with "." and ".." resolved inside it: ".." that would climb above
// its start is dropped.
QString confinedPath(const QString &path)
{
    // Example: "a/../../b/./c" keeps "a", drops it at the first "..", ignores the second because
    // nothing is left to climb, and ends as "b/c". Empty parts are skipped, so leading and doubled
    // slashes vanish too.
    QStringList kept;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << part;
    }
    return kept.join(QLatin1Char('/'));
}

// Whether the file, with every link resolved, lies below one of the folders (resolved too): a link in a
// page folder ("up -> /") must not open the rest of the disk to a page's names.
bool resolvesInside(const QString &file, const QStringList &folders)
{
    // canonicalFilePath gives an empty string for a file that does not exist, which then counts as
    // outside.
    const QString real = QFileInfo(file).canonicalFilePath();
    if (real.isEmpty())
        return false;
    for (const QString &folder : folders) {
        QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        // The closing slash makes the comparison end at a folder boundary: without it "/srv/pages"
        // would also accept "/srv/pages2/a.htm". The root folder "/" already ends with one.
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        if (real.startsWith(root))
            return true;
    }
    return false;
}

// "C:/x" and "//server/x" count as absolute. A single leading slash does not: "/img/a.gif" is
// taken as relative to the page folder.
bool isAbsoluteName(const QString &name) // after "\" became "/"
{
    return (name.size() >= 2 && name.at(1) == u':') || name.startsWith(QLatin1String("//"));
}

// The folder a base or search path stands for: the program's own folder when the path is empty or missing.
QString rootFolder(const QString &path)
{
    QString root = path;
    root.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return root.isEmpty() || !DirectoryExists(root) ? ModuleFolder() : root;
}

QString withoutLeadingBackslash(const QString &name)
{
    return name.startsWith(QLatin1Char('\\')) ? name.mid(1) : name;
}

QString withLeadingBackslash(const QString &name)
{
    return name.startsWith(QLatin1Char('\\')) ? name : QLatin1Char('\\') + name;
}

void beep()
{
    // QApplication::beep needs a GUI application; in a console program the cast gives null and
    // nothing sounds.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

QString systemErrorText(int code)
{
    char buffer[256];
    // This uses the strerror_r variant that returns the text. The returned pointer may refer to a
    // constant string instead of the buffer, so the result must be read and not the buffer.
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

// The platform's image checksum: 16-bit words summed with end-around carry (an odd last byte padded with
// a zero), the stored checksum of a PE image taken out, the file length added. False for a missing or
// empty file, as the platform's mapping fails there.
bool imageCheckSum(const QString &fileName, uint32_t &result)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (data.isEmpty() || file.error() != QFileDevice::NoError)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype length = data.size();
    uint32_t sum = 0;
    for (qsizetype i = 0; i < length; i += 2) {
        sum += uint32_t(bytes[i]) | (i + 1 < length ? uint32_t(bytes[i + 1]) << 8 : 0u);
        // Folding the carry back after each word keeps the sum within 16 bits, so it cannot
        // overflow however long the file is. Example: 0xFFFF + 0x0002 = 0x10001, which folds to
        // 0x0001 + 1 = 0x0002.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    // The length test comes first, because the offset of the PE header is read from the four bytes
    // at 0x3C to 0x3F.
    if (length >= 0x40 && bytes[0] == 'M' && bytes[1] == 'Z') {
        const uint32_t peOffset = qFromLittleEndian<quint32>(bytes + 0x3C);
        // The checksum field lies behind the 4-byte signature and the 20-byte file header, 64
        // bytes into the optional header. The sum is done in 64 bits so that a huge offset from a
        // damaged file cannot wrap round and pass the range test below, which also covers the
        // signature bytes.
        const uint64_t checkSumAt = uint64_t(peOffset) + 24 + 64;
        if (checkSumAt + 4 <= uint64_t(length) && std::memcmp(bytes + peOffset, "PE\0\0", 4) == 0) {
            const uint32_t stored = qFromLittleEndian<quint32>(bytes + checkSumAt);
            const uint32_t low = stored & 0xFFFF;
            const uint32_t high = stored >> 16;
            // Subtraction with end-around borrow, the reverse of the folding above. Example: sum
            // 0x0005 and low 0x0007 give 0xFFFE after masking, less 1 is 0xFFFD; adding 0x0007 to
            // that folds back to 0x0005. The high half is taken out the same way.
            sum = (sum & 0xFFFF) >= low ? sum - low : (((sum & 0xFFFF) - low) & 0xFFFF) - 1;
            sum = (sum & 0xFFFF) >= high ? sum - high : (((sum & 0xFFFF) - high) & 0xFFFF) - 1;
        }
    }
    result = sum + uint32_t(length);
    return true;
}

TDateTime fileAge(const QString &fileName)
{
    const QFileInfo info(fileName);
    // Zero stands for a missing file or a name that is not a regular file.
    return info.isFile() ? fromQDateTime(info.lastModified()) : 0;
}

// Folder part (up to and including the last "\", or else the last "/") and name part of a ZIP name.
void splitZipName(const QString &name, QString &folder, QString &rest)
{
    // A backslash wins over any slash: "img/a\b.gif" splits into "img/a\" and "b.gif". Without a
    // separator the cut stays at -1, so the folder is empty and the rest is the whole name.
    qsizetype cut = name.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        cut = name.lastIndexOf(QLatin1Char('/'));
    folder = name.left(cut + 1);
    rest = name.mid(cut + 1);
}

// Brings a page name into the form used for archive entries: "\img\a.gif" becomes "img/a.gif". One
// leading slash is removed, not several.
QString zipName(const QString &name)
{
    QString result = name;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (result.startsWith(QLatin1Char('/')))
        result.remove(0, 1);
    return result;
}

TmvStgStorage *folderAt(const StringList &folders, int index)
{
    // The list stores untyped pointers. The cast holds because OpenFileFolder, which fills it,
    // puts in nothing but TmvStgStorage objects.
    return static_cast<TmvStgStorage *>(folders.object(index).get());
}

} // namespace

// ---- Compound-file container ----------------------------------------------------------------------------

TmvHTMLStorage::TmvHTMLStorage(QObject *AOwner) : QObject(AOwner)
{
    // The order matters beyond quick lookups: a parent path such as "a" sorts before "a\b", and
    // release relies on that when it walks backwards to delete the deepest folders first.
    FFolders.setSorted(true);
    FFolders.setDuplicates(TDuplicates::dupError);
}

TmvHTMLStorage::TmvHTMLStorage(QObject *AOwner, const QString &AFileName, TmvHTMLStorageOpenMode AMode)
    : TmvHTMLStorage(AOwner)
{
    FReadOnly = AMode == TmvHTMLStorageOpenMode::omOpenRead;
    try {
        FMainStorage = FReadOnly ? OpenStorageObjectReadOnly(AFileName) : CreateStorageObject(AFileName);
        if (!FMainStorage->ElementExists(FileSystemName))
            FFileStorage = FMainStorage->CreateSubStorage(FileSystemName, false);
        else if (FReadOnly)
            FFileStorage = FMainStorage->OpenSubStorageReadOnly(FileSystemName);
        else
            FFileStorage = FMainStorage->OpenSubStorage(FileSystemName, false);
    } catch (...) {
        // The delegated constructor has already finished, so the destructor also runs when this
        // exception leaves. That second release finds null pointers and an empty list and does
        // nothing.
        release();
        throw;
    }
}

TmvHTMLStorage::~TmvHTMLStorage()
{
    release();
}

void TmvHTMLStorage::release()
{
    // The "filesystem" storage first, so that the folders below it no longer close it; then the folders,
    // deepest first; then the root, which writes the file.
    delete FFileStorage;
    FFileStorage = nullptr;
    for (int i = FFolders.count() - 1; i >= 0; --i)
        delete folderAt(FFolders, i);
    FFolders.clear();
    delete FMainStorage;
    FMainStorage = nullptr;
}

// Walks the path part by part and remembers each opened level under its full path: "img\icons"
// leaves the entries "img" and "img\icons". An empty name returns the starting storage. A missing
// folder is created in a writable container, while a read-only one returns null. The returned
// storage belongs to this object and must not be deleted by the caller.
TmvStgStorage *TmvHTMLStorage::OpenFileFolder(const QString &AFolderName, TmvStgStorage *AStorage)
{
    TmvStgStorage *current = AStorage ? AStorage : FFileStorage;
    if (AFolderName.isEmpty() || !current)
        return current;
    QString path;
    for (const QString &part : AFolderName.split(QLatin1Char('\\'))) {
        path = path.isEmpty() ? part : path + QLatin1Char('\\') + part;
        const int cached = FFolders.indexOf(path);
        if (cached >= 0) {
            current = folderAt(FFolders, cached);
            continue;
        }
        TmvStgStorage *next = nullptr;
        if (current->ElementExists(part))
            next = FReadOnly ? current->OpenSubStorageReadOnly(part) : current->OpenSubStorage(part, false);
        else if (!FReadOnly)
            next = current->CreateSubStorage(part, true);
        if (!next)
            return nullptr;
        // A shared pointer with an empty owner carries the address without managing its lifetime,
        // so clearing the list deletes nothing. The folders are deleted in release.
        FFolders.addObject(path, std::shared_ptr<void>(std::shared_ptr<void>(), next));
        current = next;
    }
    return current;
}

// Splits at the last backslash: "\img\a.gif" gives the folder "img" and the name "a.gif", and a
// name without a backslash is looked up in the file storage itself. AFolder can be null when the
// result is false, so callers must test the result before using it.
bool TmvHTMLStorage::lookUp(const QString &AFileName, TmvStgStorage *&AFolder, QString &AName)
{
    const QString name = withoutLeadingBackslash(AFileName);
    const qsizetype cut = name.lastIndexOf(QLatin1Char('\\'));
    AName = name.mid(cut + 1);
    AFolder = OpenFileFolder(cut >= 0 ? name.left(cut) : QString());
    return AFolder && AFolder->ElementExists(AName);
}

bool TmvHTMLStorage::FileExists(const QString &AFileName)
{
    TmvStgStorage *folder = nullptr;
    QString name;
    if (translationsActive() && lookUp(virtualPath() + withLeadingBackslash(AFileName), folder, name))
        return true;
    return lookUp(AFileName, folder, name);
}

bool TmvHTMLStorage::GetFileStream(const QString &AFileName, Stream &AStream, bool RepositionStream)
{
    TmvStgStorage *folder = nullptr;
    QString name;
    if (!lookUp(AFileName, folder, name))
        return false;
    std::unique_ptr<TmvStgStream> stream(folder->OpenStreamReadOnly(name));
    // Remembered so that the caller can read the file from where it was written, instead of
    // finding the stream at its end.
    const int64_t position = AStream.position();
    AStream.copyFrom(*stream, 0);
    if (RepositionStream)
        AStream.setPosition(position);
    return true;
}

void TmvHTMLStorage::AddFileStream(const QString &AFileName, Stream &AStream)
{
    const QString name = withoutLeadingBackslash(AFileName);
    const qsizetype cut = name.lastIndexOf(QLatin1Char('\\'));
    const QString fileName = name.mid(cut + 1);
    // Checked before OpenFileFolder, which may create folders, so that a name refused by an
    // exception leaves no new folders behind.
    CheckStgName(fileName);
    TmvStgStorage *folder = OpenFileFolder(cut >= 0 ? name.left(cut) : QString());
    // OpenFileFolder gives null for a folder missing from a read-only container; that is reported
    // as denied access because the folder cannot be created there.
    if (!folder)
        throw EOleSysError(compoundErrorText(STG_E_ACCESSDENIED), STG_E_ACCESSDENIED);
    std::unique_ptr<TmvStgStream> stream(folder->CreateStream(fileName, true));
    stream->copyFrom(AStream, 0);
    // The stream is closed before its folder is committed, so the commit runs with the new content
    // complete.
    stream.reset();
    folder->Commit();
}

// AFolder is a folder followed by a mask. The part after the last backslash is cut off and not
// applied as a filter: "img\*.*" lists "img", and "*.*" lists the file storage itself.
void TmvHTMLStorage::AssignFileList(const QString &AFolder, StringList &AList)
{
    const QString folder = withoutLeadingBackslash(AFolder);
    const qsizetype cut = folder.lastIndexOf(QLatin1Char('\\'));
    AssignFileListEx(OpenFileFolder(cut >= 0 ? folder.left(cut) : QString()), AList);
}

void TmvHTMLStorage::AssignFileListEx(TmvStgStorage *AFolder, StringList &AList)
{
    TmvStgStorage *storage = AFolder ? AFolder : FFileStorage;
    if (!storage) {
        AList.clear();
        return;
    }
    const std::unique_ptr<StringList> elements = storage->Elements();
    AList.assign(*elements);
    const int trn = AList.indexOf(TranslationFolder);
    if (trn >= 0)
        AList.remove(trn);
}

// ---- ZIP container --------------------------------------------------------------------------------------

uint32_t FileCheckSum(const QString &FileName)
{
    if (FileName.isEmpty())
        return 0;
    std::lock_guard<std::mutex> lock(checkSumLock());
    try {
        const QFileInfo info(FileName);
        if (!info.isFile())
            return 0;
        const TDateTime age = fromQDateTime(info.lastModified());
        // Whole seconds counted from day 25000: an age of 25001.5 gives 1.5 * 86400 = 129600.
        // Going through a signed 64-bit value keeps the conversion defined for earlier dates,
        // which wrap round in 32 bits.
        const auto seconds = uint32_t(int64_t((age - 25000.0) * 86400.0));
        uint32_t sum = 0;
        if (!imageCheckSum(FileName, sum))
            return 0;
        return seconds ^ sum;
    } catch (...) {
        return 0;
    }
}

// Works directly on the caller's stream without owning it, so the stream must outlive the archive.
// With no file name the checksum is 0 and ReloadArchive returns at once.
TmvZipArchive::TmvZipArchive(Stream &AData) : FStreamData(&AData)
{
    FFileList.setSorted(true);
    // An archive may contain the same name twice; the index then keeps a single entry for it
    // instead of failing.
    FFileList.setDuplicates(TDuplicates::dupIgnore);
    AData.setPosition(0);
    setInMemory(true);
    setUnicodeFileNames(true);
    openArchive(AData, false);
    FOpenMode = 0;
    FCheckSum = FileCheckSum(QString());
    RebuildIndex();
}

TmvZipArchive::TmvZipArchive(const QString &AFileName, uint32_t Mode, bool AInMemory)
    : FOwnedStream(std::make_unique<MemoryStream>()), FFileName(AFileName), FFileMode(Mode)
{
    FStreamData = FOwnedStream.get();
    FFileList.setSorted(true);
    FFileList.setDuplicates(TDuplicates::dupIgnore);
    setInMemory(AInMemory);
    setUnicodeFileNames(true);
    if (!AFileName.isEmpty()) {
        FFileStream = std::make_unique<FileStream>(AFileName, Mode);
        // The whole file is copied into memory and closed again, so the archive does not keep the
        // file open while it is in use.
        FOwnedStream->loadFromStream(*FFileStream);
        FFileStream.reset();
    }
    // Modes above 65279 are treated as create modes and start an empty archive.
    openArchive(*FOwnedStream, Mode > 65279);
    FOpenMode = Mode;
    FCheckSum = FileCheckSum(AFileName);
    RebuildIndex();
}

TmvZipArchive::~TmvZipArchive()
{
    closeArchive();
}

void TmvZipArchive::CloseArchive()
{
    closeArchive();
    FFileStream.reset();
}

void TmvZipArchive::ClearArchive()
{
    // Starting over is limited to archives that work on a memory stream; with any other stream the
    // call does nothing.
    if (!dynamic_cast<MemoryStream *>(FStreamData))
        return;
    openArchive(*FStreamData, true);
    RebuildIndex();
}

// Applies to archives built from a file name. If the file has vanished or its checksum is
// unchanged, the copy in memory stays in use.
void TmvZipArchive::ReloadArchive()
{
    if (FFileName.isEmpty() || !mv::FileExists(FFileName) || !FOwnedStream)
        return;
    const uint32_t sum = FileCheckSum(FFileName);
    if (sum == FCheckSum)
        return;
    // Kept so that a file that cannot be read or opened, for example one still being written, does
    // not cost the contents that worked until now.
    const QByteArray previous = FOwnedStream->bytes();
    CloseArchive();
    try {
        // Only read: a create mode would empty the file.
        FFileStream = std::make_unique<FileStream>(
            FFileName, FFileMode > 65279 ? uint32_t(fmOpenRead | fmShareDenyNone) : FFileMode);
        FOwnedStream->loadFromStream(*FFileStream);
        FFileStream.reset();
        openArchive(*FOwnedStream, false);
    } catch (...) {
        // Goes back to the previous bytes and index before passing the error on. FCheckSum keeps
        // its old value, so the next reload attempt sees the difference and tries again.
        FFileStream.reset();
        FOwnedStream->clear();
        FOwnedStream->writeBytes(previous);
        openArchive(*FOwnedStream, false);
        RebuildIndex();
        throw;
    }
    // This sum was taken before the file was read. If the file changes in between, the next
    // comparison differs and loads it once more.
    FCheckSum = sum;
    RebuildIndex();
}

// Maps each entry name to its position in the archive directory. During an update it returns
// without doing anything, so a series of changes costs one rebuild at the end, and until then the
// index may not match the directory.
void TmvZipArchive::RebuildIndex()
{
    if (inUpdate())
        return;
    FFileList.beginUpdate();
    FFileList.clear();
    for (int i = 0; i < fileCount(); ++i)
        FFileList.addObject(dirItem(i).fileName, std::make_shared<int>(i));
    FFileList.endUpdate();
}

int TmvZipArchive::indexOfEntry(const QString &AFileName) const
{
    const int at = FFileList.indexOf(AFileName);
    return at < 0 ? -1 : *FFileList.objectAs<int>(at);
}

bool TmvZipArchive::ExistsFile(const QString &AFileName) const
{
    if (AFileName.isEmpty())
        return false;
    // The index is not maintained during an update, so the archive directory itself is searched
    // unless insert mode is on.
    if (inUpdate() && !FInsertMode) {
        ZipDirItem item;
        return findFirst(AFileName, faAnyFile, item);
    }
    return FFileList.indexOf(AFileName) >= 0;
}

void TmvZipArchive::AddFromStream(const QString &FileName, Stream &AStream, TDateTime DateTime)
{
    MemoryStream copy;
    copy.copyFrom(AStream, 0);
    addFromBytes(FileName, copy.bytes(), DateTime);
    RebuildIndex();
}

void TmvZipArchive::ExtractToStream(const QString &FileName, Stream &AStream)
{
    int index = indexOfEntry(FileName);
    if (index < 0) {
        // An unknown name gives a beep and leaves the stream untouched, with no exception. Callers
        // that need to know must ask ExistsFile first, as TmvHTMLZIPStorage does.
        beep();
        return;
    }
    // The index is stale during an update: find the entry by its name then.
    if (index >= fileCount() || dirItem(index).fileName.compare(FileName, Qt::CaseInsensitive) != 0) {
        extractToStream(FileName, AStream);
        return;
    }
    extractToStream(index, AStream);
}

void TmvZipArchive::DeleteFiles(const QString &FileMask, uint32_t SearchAttr, const QString &ExclusionMask)
{
    deleteFiles(FileMask, SearchAttr, ExclusionMask);
    // Removing entries can shift the directory positions that the index stores.
    RebuildIndex();
}

void TmvZipArchive::DeleteAllFiles()
{
    DeleteFiles(QStringLiteral("*.*"), faAnyFile, QString());
}

void TmvZipArchive::BeginUpdate()
{
    beginUpdate();
}

// Ends the update and brings the index back in line, also when endUpdate throws. A full disk is
// reported by an exception at the very end, when the archive's own state is consistent again.
void TmvZipArchive::EndUpdate()
{
    // Cleared first, so that a failure left from an earlier update is not reported again.
    FDiskFull = false;
    FOsError.clear();
    try {
        endUpdate();
    } catch (...) {
        RebuildIndex();
        throw;
    }
    RebuildIndex();
    // Taking the sum again makes ReloadArchive compare against the state after this update. After
    // a system error the old sum is kept.
    if (FOsError.isEmpty())
        FCheckSum = FileCheckSum(FFileName);
    if (FDiskFull)
        throw Exception(FOsError);
}

// Records the failure and asks for the operation to be cancelled without throwing; EndUpdate turns
// the record into an exception.
void TmvZipArchive::diskFull(int osError, bool &cancel)
{
    FDiskFull = true;
    FOsError = systemErrorText(osError);
    cancel = true;
}

TmvFileProperties TmvZipArchive::GetFileProperties(const QString &AFileName)
{
    TmvFileProperties result;
    int index = indexOfEntry(AFileName);
    // The stored position is used only if the entry there still has the wanted name; otherwise the
    // index is rebuilt and asked once more. A name that stays unknown returns the default
    // properties.
    if (index < 0 || index >= fileCount() ||
        dirItem(index).fileName.compare(AFileName, Qt::CaseInsensitive) != 0) {
        RebuildIndex();
        index = indexOfEntry(AFileName);
    }
    if (index < 0 || index >= fileCount())
        return result;
    const ZipDirItem item = dirItem(index);
    result.FileAttrs = int32_t(item.externalAttributes);
    result.FileModified = dosToDateTime(item.dosDate, item.dosTime);
    result.FileSize = uint32_t(item.uncompressedSize);
    return result;
}

// Lists the files directly in one folder, using the sorted index: names with the same prefix lie
// next to each other, so the loop starts at the first candidate and stops at the first mismatch.
// With "img/", the entry "img/a.gif" adds "a.gif", while "img/x/b.gif" is skipped because a slash
// remains. APath needs its closing slash, since "img" would leave "/a.gif" and skip it.
void TmvZipArchive::ReadDirectory(const QString &APath, StringList &AList) const
{
    int index = 0;
    FFileList.find(APath, index);
    for (; index < FFileList.count(); ++index) {
        const QString &name = FFileList[index];
        if (name.size() < APath.size() ||
            QStringView(name).left(APath.size()).compare(APath, Qt::CaseInsensitive) != 0)
            break;
        const QString rest = name.mid(APath.size());
        if (rest.isEmpty() || rest.contains(QLatin1Char('/')))
            continue;
        // In a sorted list an equal name is replaced, so it appears once. An unsorted list simply
        // receives each name.
        if (AList.sorted()) {
            const int old = AList.indexOf(rest);
            if (old >= 0)
                AList.remove(old);
        }
        AList.add(rest);
    }
}

TmvHTMLZIPStorage::TmvHTMLZIPStorage(QObject *AOwner) : QObject(AOwner) {}

TmvHTMLZIPStorage::TmvHTMLZIPStorage(QObject *AOwner, const QString &AFileName) : QObject(AOwner)
{
    FZIPArchive = std::make_unique<TmvZipArchive>(AFileName, fmOpenRead | fmShareDenyNone, true);
    FFileName = AFileName;
    FChangedDate = fileAge(AFileName);
    FLastCheck = Now();
}

TmvHTMLZIPStorage::TmvHTMLZIPStorage(QObject *AOwner, Stream &AStream, const QString &) : QObject(AOwner)
{
    // The archive keeps referring to the stream it is given, so the data is copied into a stream
    // owned here and the caller may free its own. FFileName stays empty, which rules out
    // reloading.
    FDataStream = std::make_unique<MemoryStream>();
    FDataStream->copyFrom(AStream, 0);
    FZIPArchive = std::make_unique<TmvZipArchive>(*FDataStream);
    FLastCheck = Now();
}

TmvHTMLZIPStorage::~TmvHTMLZIPStorage()
{
    FZIPArchive.reset(); // before the stream it works on
    FDataStream.reset();
}

void TmvHTMLZIPStorage::CheckReloadArchive()
{
    const TDateTime now = Now();
    // In whole milliseconds: date-time differences carry rounding noise.
    if (std::llround((now - FLastCheck) * MSecsPerDay) <= ReloadMSecs)
        return;
    if (!FFileName.isEmpty() && FZIPArchive)
        FZIPArchive->ReloadArchive();
    // Set after the reload, so if ReloadArchive throws, the next call tries again without waiting.
    FLastCheck = now;
}

bool TmvHTMLZIPStorage::GetFileStream(const QString &AFileName, Stream &AStream, bool RepositionStream)
{
    CheckReloadArchive();
    const QString name = zipName(AFileName);
    // Tested first because ExtractToStream would beep for an unknown name.
    if (!FZIPArchive || !FZIPArchive->ExistsFile(name))
        return false;
    const int64_t position = AStream.position();
    FZIPArchive->ExtractToStream(name, AStream);
    if (RepositionStream)
        AStream.setPosition(position);
    return true;
}

bool TmvHTMLZIPStorage::FileExists(const QString &AFileName)
{
    CheckReloadArchive();
    return FZIPArchive && FZIPArchive->ExistsFile(zipName(AFileName));
}

void TmvHTMLZIPStorage::AssignFileList(const QString &AFolder, StringList &AList)
{
    CheckReloadArchive();
    // The directory is in flux during an update, so nothing is listed then.
    if (!FZIPArchive || FZIPArchive->inUpdate())
        return;
    QString folder = AFolder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString wantedFolder, mask;
    // "img\*.gif" becomes the folder "img/" and the mask "*.gif". The folder must match an entry's
    // folder completely, so files in "img/icons/" are not listed.
    splitZipName(folder, wantedFolder, mask);
    for (int i = 0; i < FZIPArchive->fileCount(); ++i) {
        QString entryFolder, entryName;
        splitZipName(FZIPArchive->dirItem(i).fileName, entryFolder, entryName);
        if (entryFolder.compare(wantedFolder, Qt::CaseInsensitive) != 0 ||
            !MatchesWildcard(entryName, mask, false))
            continue;
        if (entryName.compare(TranslationFolder, Qt::CaseInsensitive) == 0)
            continue;
        // Names are added to what the list already holds, without repeating one found earlier.
        if (AList.indexOf(entryName) < 0)
            AList.add(entryName);
    }
}

// ---- Templates ------------------------------------------------------------------------------------------

TmvTemplate::TmvTemplate(const QString &AFileName, Stream *AStream) : FFileName(AFileName)
{
    StringList lines;
    bool loaded = false;
    if (AStream) {
        lines.setText(textFromFileBytes(AStream->readAll()));
        loaded = true;
    } else if (mv::FileExists(AFileName)) {
        lines.loadFromFile(AFileName);
        loaded = true;
    }
    if (loaded)
        FContent = lines.text();
    FTableClass = MarkerValue(QStringLiteral("datainfo-type"));
    FName = MarkerValue(QStringLiteral("datainfo-name"));
    FSQL = MarkerValue(QStringLiteral("datainfo-sql"));
}

// Reads the text between a marker and the next ">". For <meta datainfo-type="Orders"> the extra 1
// skips the "=", the cut leaves "Orders" in quotes, and the quotes are then removed. Further
// attributes before the ">" become part of the value. The search runs on lower-cased text, so
// AMarker must be lower case, while the value keeps its original spelling. A ">" more than 64000
// characters away counts as missing.
QString TmvTemplate::MarkerValue(const QString &AMarker) const
{
    const qsizetype at = AnsiLowerCase(FContent).indexOf(AMarker);
    if (at < 0 || AMarker.isEmpty())
        return QString();
    QString value = FContent.mid(at + AMarker.size() + 1, 64000);
    const qsizetype end = value.indexOf(QLatin1Char('>'));
    if (end < 0)
        return QString();
    value.truncate(end);
    value.remove(QLatin1Char('"'));
    return Trim(value);
}

void TmvTemplateList::ReadDirFileProvider(TmvHTMLFileProvider &AProvider)
{
    StringList names;
    AProvider.AssignFileList(names);
    MemoryStream stream;
    for (int i = 0; i < names.count(); ++i) {
        if (LowerCase(ExtractFileExt(names[i])) != QLatin1String(".htm"))
            continue;
        // Emptied before each file, because LoadFileToStream leaves the stream untouched when it
        // finds nothing, and the previous page would be parsed again.
        stream.clear();
        AProvider.LoadFileToStream(names[i], stream);
        auto item = std::make_unique<TmvTemplate>(names[i], &stream);
        // Pages without a class are not templates. The first template with a given name is kept,
        // so reading the same provider again adds no duplicates.
        if (!item->TableClass().isEmpty() && !TemplateByName(item->Name()))
            FItems.push_back(std::move(item));
    }
}

TmvTemplate *TmvTemplateList::TemplateByName(const QString &AName) const
{
    for (const auto &item : FItems) {
        if (SameText(item->Name(), AName))
            return item.get();
    }
    return nullptr;
}

void TmvTemplateList::TemplatesByClass(const QString &AClass, StringList &AList) const
{
    for (const auto &item : FItems) {
        // The list gets the address without ownership; it stays valid as long as this template
        // list keeps the item.
        if (SameText(item->TableClass(), AClass))
            AList.addObject(item->Name(), std::shared_ptr<void>(std::shared_ptr<void>(), item.get()));
    }
}

bool TmvTemplateList::ExistsTemplatesClass(const QString &AClass) const
{
    for (const auto &item : FItems) {
        if (SameText(item->TableClass(), AClass))
            return true;
    }
    return false;
}

// ---- Provider -------------------------------------------------------------------------------------------

TmvHTMLFileProvider::TmvHTMLFileProvider(QObject *AOwner) : QObject(AOwner) {}

TmvHTMLFileProvider::~TmvHTMLFileProvider()
{
    clearContainers();
}

void TmvHTMLFileProvider::addContainer(QObject *AComponent, ImvPackedStorage *AStorage)
{
    // AStorage is an interface of the same object as AComponent. The guarded pointer becomes null
    // when that object is destroyed elsewhere, which is why lookups test the component before they
    // touch the storage.
    FStorages.push_back(Container{QPointer<QObject>(AComponent), AStorage});
}

void TmvHTMLFileProvider::clearContainers()
{
    std::vector<Container> containers;
    // The member list is emptied before any container is deleted, so code that runs during a
    // destructor cannot reach a half-deleted container through it.
    containers.swap(FStorages);
    for (Container &c : containers)
        delete c.component.data();
}

// Chooses the container type by the first four bytes and not by the file extension. The container
// is created without a QObject parent; the provider deletes it in clearContainers.
void TmvHTMLFileProvider::AddBinaryFile(const QString &AFileName)
{
    QByteArray head;
    {
        FileStream file(AFileName, fmOpenRead | fmShareDenyNone);
        // A file of four bytes or fewer leaves the head empty, matches neither signature and ends
        // in the exception below.
        if (file.size() > 4)
            head = file.readBytes(4);
    }
    static const QByteArray zipSignature("PK\x03\x04", 4);
    static const QByteArray compoundSignature("\xD0\xCF\x11\xE0", 4);
    if (head == zipSignature) {
        auto *zip = new TmvHTMLZIPStorage(nullptr, AFileName);
        addContainer(zip, zip);
    } else if (head == compoundSignature) {
        auto *storage = new TmvHTMLStorage(nullptr, AFileName, TmvHTMLStorageOpenMode::omOpenRead);
        addContainer(storage, storage);
    } else {
        throw EmvHTMLStorageException(
            QStringLiteral("Die Datei %1 enthält ein ungültiges Format.").arg(AFileName));
    }
}

void TmvHTMLFileProvider::SetBinaryFile(const QString &AFileName)
{
    // The old containers go first, so if the new file is refused the provider is left without any.
    clearContainers();
    AddBinaryFile(AFileName);
}

void TmvHTMLFileProvider::AddBinaryStream(Stream &AStream, const QString &AArchiveName)
{
    QByteArray head;
    AStream.setPosition(0);
    if (AStream.size() > 4)
        head = AStream.readBytes(4);
    if (head != QByteArray("PK\x03\x04", 4))
        throw EmvHTMLStorageException(
            QStringLiteral("Der Stream %1 enthält ein ungültiges Format.").arg(AArchiveName));
    auto *zip = new TmvHTMLZIPStorage(nullptr, AStream, AArchiveName);
    addContainer(zip, zip);
}

void TmvHTMLFileProvider::SetBinaryStream(Stream &AStream, const QString &AArchiveName)
{
    clearContainers();
    AddBinaryStream(AStream, AArchiveName);
}

// On true the provider takes over the component and deletes it later; on false it stays with the
// caller.
bool TmvHTMLFileProvider::AddCustomStorage(QObject *AComponent)
{
    auto *storage = dynamic_cast<ImvPackedStorage *>(AComponent);
    if (!storage)
        return false;
    addContainer(AComponent, storage);
    return true;
}

void TmvHTMLFileProvider::AddSearchPath(const QString &APath)
{
    if (DirectoryExists(APath))
        FSearchPaths.add(IncludeTrailingPathDelimiter(APath));
}

void TmvHTMLFileProvider::LoadAvailableBinaryFiles(const QString &AApplicationName,
                                                   const QString &AAppShortCut)
{
    // The short name is used as a prefix: "abc" finds "abc*.bhf".
    const QString mask = AAppShortCut + QStringLiteral("*.bhf");
    auto addFrom = [&](const QString &folder) {
        StringList files;
        FindFiles(folder, mask, files, false, true, false);
        for (int i = 0; i < files.count(); ++i) {
            if (mv::FileExists(files[i]))
                AddBinaryFile(files[i]);
        }
    };
    // The program's own folder comes first, so its containers win over later ones when a name
    // occurs in both. A file with an invalid format throws and ends the scan.
    addFrom(ModuleFolder());
    if (AApplicationName.isEmpty())
        return;
    for (int kind : {int(FolderKindCommonAppData), int(FolderKindDocuments)}) {
        const QString folder = GetFolderByKind(kind, AApplicationName, false);
        if (DirectoryExists(folder))
            addFrom(folder);
    }
}

// Builds the disk path for a page name but does not promise that the file exists. With the base
// "/srv/app", "..\img\a.gif" becomes "/srv/app/img/a.gif". With translations active and the
// virtual path "trn\de", "/srv/app/trn/de/img/a.gif" is tried first and returned if it exists.
// Absolute names come back with only their slashes changed.
QString TmvHTMLFileProvider::AppFileName(const QString &APath, const QString &AFileName) const
{
    QString name = AFileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (isAbsoluteName(name))
        return name;
    const QString root = ExcludeTrailingPathDelimiter(rootFolder(APath));
    const QString relative = confinedPath(name);
    if (translationsActive()) {
        QString folder = virtualPath();
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString candidate =
            root + IncludeLeadingPathDelimiter(confinedPath(folder + QLatin1Char('/') + relative));
        if (mv::FileExists(candidate))
            return candidate;
    }
    return root + IncludeLeadingPathDelimiter(relative);
}

QString TmvHTMLFileProvider::AppFileName(const QString &AFileName) const
{
    QString result = AppFileName(FBasePath, AFileName);
    // The base path comes first, then the search paths in order until a file exists. If none does,
    // the result is the path built from the last folder tried.
    for (int i = 0; i < FSearchPaths.count() && !mv::FileExists(result); ++i)
        result = AppFileName(FSearchPaths[i], AFileName);
    return result;
}

QString TmvHTMLFileProvider::ClearHTMLFileName(const QString &AFileName)
{
    QString result = AFileName;
    result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Removes the steps at the start only: "../../img/a.gif" becomes "img\a.gif". A ".." further
    // inside is left for confinedPath to resolve when the name goes to disk.
    while (result.startsWith(QLatin1String("..\\")))
        result.remove(0, 3);
    return result;
}

QString TmvHTMLFileProvider::HTMLFileName(const QString &AFileName) const
{
    QString result = AFileName;
    result.replace(QLatin1String("..\\"), QLatin1String("\\"));
    result.replace(QLatin1String("../"), QLatin1String("/"));
    result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // A name held by a container is returned in its backslash form; any other name becomes a disk
    // path.
    if (!HTMLFileExistsInStorages(AFileName))
        result = AppFileName(result);
    return result;
}

bool TmvHTMLFileProvider::HTMLFileExistsInStorages(const QString &AFileName) const
{
    const QString name = ClearHTMLFileName(AFileName);
    for (const Container &c : FStorages) {
        if (c.component && c.storage->FileExists(name))
            return true;
    }
    return false;
}

bool TmvHTMLFileProvider::HTMLFileExists(const QString &AFileName) const
{
    return HTMLFileExistsInStorages(AFileName) || !diskPathOf(ClearHTMLFileName(AFileName)).isEmpty();
}

QString TmvHTMLFileProvider::diskPathOf(const QString &AClearedName) const
{
    QString asPath = AClearedName;
    asPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // AppFileName hands "//server" and "X:" names back unchanged: they would leave every folder.
    if (isAbsoluteName(asPath) && !FAllowAbsoluteNames)
        return QString();
    const QString found = AppFileName(AClearedName);
    if (mv::FileExists(found)) {
        QStringList folders;
        // The same folders that AppFileName builds paths from, passed through the same fallback,
        // so a file found below the program folder for an empty base path is accepted too.
        for (const QString &path : QStringList{FBasePath} + FSearchPaths.toQStringList())
            folders << rootFolder(path);
        if (resolvesInside(found, folders))
            return found;
    }
    // Never against the working folder: names come from pages, and that folder may be any folder.
    const bool absolute = asPath.startsWith(QLatin1Char('/')) || isAbsoluteName(asPath);
    if (absolute && FAllowAbsoluteNames && mv::FileExists(asPath))
        return asPath;
    return QString();
}

// The first container that has the name wins, and the disk is tried last. If nothing is found, the
// stream stays as it was and no error is raised.
void TmvHTMLFileProvider::LoadFileToStream(const QString &AFileName, Stream &AStream) const
{
    const QString name = ClearHTMLFileName(AFileName);
    for (const Container &c : FStorages) {
        if (c.component && c.storage->GetFileStream(name, AStream, true))
            return;
    }
    const QString path = diskPathOf(name);
    if (path.isEmpty())
        return;
    if (auto *memory = dynamic_cast<MemoryStream *>(&AStream)) {
        memory->loadFromFile(path);
        memory->setPosition(0);
        return;
    }
    FileStream file(path, fmOpenRead | fmShareDenyWrite);
    AStream.copyFrom(file, 0);
}

void TmvHTMLFileProvider::LoadFileToList(const QString &AFileName, StringList &AList) const
{
    const QString name = ClearHTMLFileName(AFileName);
    for (const Container &c : FStorages) {
        // A fresh buffer for each container, so that the list receives nothing but the content of
        // the one that answered. If neither a container nor the disk has the file, the list keeps
        // its old lines.
        MemoryStream content;
        if (c.component && c.storage->GetFileStream(name, content, true)) {
            AList.setText(textFromFileBytes(content.bytes()));
            return;
        }
    }
    const QString path = diskPathOf(name);
    if (!path.isEmpty())
        AList.loadFromFile(path);
}

QString TmvHTMLFileProvider::LoadFileToString(const QString &AFileName) const
{
    StringList lines;
    LoadFileToList(AFileName, lines);
    return lines.text();
}

// Collects names from the containers first, then from the base path and the search paths. The disk
// folders are filtered by the page masks, and an empty base path is not scanned.
void TmvHTMLFileProvider::AssignFileList(StringList &AList) const
{
    for (const Container &c : FStorages) {
        if (c.component)
            c.storage->AssignFileList(QStringLiteral("*.*"), AList);
    }
    if (!FBasePath.isEmpty())
        FindFiles(FBasePath, PageMasks, AList, false, false, false);
    for (int i = 0; i < FSearchPaths.count(); ++i)
        FindFiles(FSearchPaths[i], PageMasks, AList, false, false, false);
}

// Call this after the containers and paths have been set up, since it reads what the provider
// lists at that moment. Before startHTMLUtils there is no list and the call does nothing.
// Templates read earlier stay in the list.
void TmvHTMLFileProvider::InitializeTemplates()
{
    if (!gTemplateList)
        return;
    gTemplateList->ReadDirFileProvider(*this);
    TemplatesAvailable = gTemplateList->Count() > 0;
}

// ---- Module ---------------------------------------------------------------------------------------------

TmvHTMLFileProvider *HTMLFileProvider()
{
    return gHTMLFileProvider;
}

TmvTemplateList *TemplateList()
{
    return gTemplateList;
}

// Has to be paired with finishHTMLUtils: a second start in between would overwrite the pointers
// and lose the first objects.
void startHTMLUtils()
{
    gHTMLFileProvider = new TmvHTMLFileProvider(nullptr);
    gTemplateList = new TmvTemplateList();
    TemplatesAvailable = false;
}

void finishHTMLUtils()
{
    // Deleting the provider also deletes its containers. The templates hold their own copy of the
    // page text, so they do not depend on it. With the pointers set to null, a repeated call does
    // no harm.
    delete gHTMLFileProvider;
    gHTMLFileProvider = nullptr;
    delete gTemplateList;
    gTemplateList = nullptr;
    TemplatesAvailable = false;
}

} // namespace mv
