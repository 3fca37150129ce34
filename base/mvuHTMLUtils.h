#pragma once
// One place from which an application loads HTML pages and what they include (include files, pictures,
// XML, applets) by a relative name, the HTML templates found among them, and the ZIP container.
//
// TmvHTMLFileProvider looks a name up in its registered containers in the order they were added (compound
// files, ZIP archives, or any component implementing ImvPackedStorage), then in its base folder and search
// folders; with translations on (TranslationManager() of mvuTranslationSystem), a language-specific copy
// below the translation folder wins on disk and in compound-file containers.
//
// Names: inside a compound-file container folders are separated by "\" (the root holds one sub-storage
// "filesystem"; below it a sub-storage per folder and a stream per file; translations below
// "filesystem\trn\<language>"). Inside a ZIP container they are separated by "/" (a requested "\" becomes
// "/"). Disk paths use "/".
//
// Where this differs from what a reader might assume:
// - A relative name never leads out of the folder it is resolved in: "." and ".." parts are resolved
//   within that folder, and ".." parts that would climb above it are dropped ("docs/../../x" is "x").
// - Absolute disk names are "//server/..." and "X:..." names, returned unchanged by AppFileName; a name
//   starting with a single "/" or "\" is relative to the root folder (stored names were written that way on
//   Windows). A disk look-up (HTMLFileExists, LoadFileToStream, LoadFileToList) finds a file only below the
//   base folder (the program folder when it has none) and the search folders, never relative to the
//   working folder; a full path as it is only when the caller allows it (SetAllowAbsoluteNames).
#include "base/mvuStructuredStorage.h"
#include "platform/ZipArchiver.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Interface.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace mv {

MV_DECLARE_EXCEPTION(EmvHTMLStorageException, Exception)

// A container of files by relative name. Implementers are components; the interface carries no
// lifetime (the provider owns the components it is given).
class ImvPackedStorage : public virtual IInterface {
public:
    static constexpr const char *IID = "{13EE4506-B6B9-4F45-A52F-35AF2119135E}";
    // Appends the file to AStream at its position; with RepositionStream the position is set back.
    virtual bool GetFileStream(const QString &AFileName, Stream &AStream, bool RepositionStream) = 0;
    virtual bool FileExists(const QString &AFileName) = 0;
    // Names of the files in the folder part of AFolder that match its mask part.
    virtual void AssignFileList(const QString &AFolder, StringList &AList) = 0;
};

// ---- Compound-file container ----------------------------------------------------------------------------

enum class TmvHTMLStorageOpenMode { omCreate, omOpenRead };

class TmvHTMLStorage : public QObject, public ImvPackedStorage {
public:
    // No storages, an empty folder cache.
    explicit TmvHTMLStorage(QObject *AOwner = nullptr);
    // CreateEx. omCreate opens the file read-write, creating it when missing; omOpenRead opens it
    // read-only. "filesystem" is created when missing (without overwriting), else opened. Structured-
    // storage errors pass unchanged (a read-only file without "filesystem" cannot be used).
    TmvHTMLStorage(QObject *AOwner, const QString &AFileName, TmvHTMLStorageOpenMode AMode);
    // Empties the folder cache and destroys the storage objects (the file gets every change).
    ~TmvHTMLStorage() override;

    // The storage of a folder path ("a\b") below AStorage (the "filesystem" storage when null); an empty
    // name gives AStorage. Folders are opened once and cached by their path; a missing folder gives null
    // in a read-only container and is created in a writable one. The cached objects stay owned here.
    TmvStgStorage *OpenFileFolder(const QString &AFolderName, TmvStgStorage *AStorage = nullptr);
    // With translations active, "<virtual path>\<name>" is looked up first.
    bool FileExists(const QString &AFileName) override;
    // No translation step.
    bool GetFileStream(const QString &AFileName, Stream &AStream, bool RepositionStream) override;
    // The whole of AStream as the file (folders created, an existing file replaced), then a commit.
    // A read-only container raises EOleSysError STG_E_ACCESSDENIED.
    void AddFileStream(const QString &AFileName, Stream &AStream);
    // The element names (folders and files) of the folder part of AFolder; any mask after the last "\" is
    // ignored. A folder a read-only container does not have lists the "filesystem" storage.
    void AssignFileList(const QString &AFolder, StringList &AList) override;
    // Replaces the list's content by the element names of AFolder (the "filesystem" storage when null),
    // then removes "trn".
    void AssignFileListEx(TmvStgStorage *AFolder, StringList &AList);

    TmvStgStorage *MainStorage() const { return FMainStorage; }
    TmvStgStorage *FileStorage() const { return FFileStorage; }

private:
    bool lookUp(const QString &AFileName, TmvStgStorage *&AFolder, QString &AName);
    void release();

    TmvStgStorage *FMainStorage = nullptr;
    TmvStgStorage *FFileStorage = nullptr;
    StringList FFolders; // folder path -> TmvStgStorage (not owning; freed in release())
    bool FReadOnly = false;
};

// ---- ZIP container --------------------------------------------------------------------------------------

struct TmvFileProperties {
    int32_t FileAttrs = 0; // the entry's external attributes
    TDateTime FileModified = 0;
    uint32_t FileSize = 0; // uncompressed
};

// A 32-bit value that changes when the file changes: the seconds of its age since day 25000 of the date
// scale (low 32 bits) XOR the image checksum of the file (16-bit word sum plus length, as the platform's
// image-help routine computes it). 0 for an empty name, a missing or empty file, or any failure.
uint32_t FileCheckSum(const QString &FileName);

// An archive kept whole in memory with a sorted name index (ignoring case), a change test by checksum
// and a reload. Changes stay in memory: the archive file is never rewritten.
class TmvZipArchive : public ZipArchiver {
public:
    // The archive in AData, which the caller keeps alive. EZipArchiverError when AData holds no archive.
    explicit TmvZipArchive(Stream &AData);
    // The file's content copied into a memory stream of this object (an empty name: an empty archive);
    // Mode > 65279 (fmCreate) makes a new archive. EFOpenError when the file cannot be opened.
    TmvZipArchive(const QString &AFileName, uint32_t Mode, bool AInMemory);
    ~TmvZipArchive() override;

    void CloseArchive();
    // A new empty archive, when the data stream is a memory stream.
    void ClearArchive();
    // Rereads the file when it exists and its checksum changed. When the new content is no archive the old
    // one stays and the error is raised.
    void ReloadArchive();
    // False for an empty name. During an update with InsertMode off the archive itself is searched
    // (pending changes included, the name taken as a mask); otherwise the index.
    bool ExistsFile(const QString &AFileName) const;
    // The whole of AStream (from its start) as the entry; the index is rebuilt outside an update.
    void AddFromStream(const QString &FileName, Stream &AStream, TDateTime DateTime);
    // Appends the entry to AStream at its position; a name the index lacks only beeps.
    void ExtractToStream(const QString &FileName, Stream &AStream);
    void DeleteFiles(const QString &FileMask, uint32_t SearchAttr, const QString &ExclusionMask);
    void DeleteAllFiles();
    void BeginUpdate();
    // Applies the changes in memory; when writing the archive ran out of space, raises Exception with the
    // system's text. The index is rebuilt in every case.
    void EndUpdate();
    // Zeros when the name is not in the archive.
    TmvFileProperties GetFileProperties(const QString &AFileName);
    // The names that lie directly in the folder APath (given with its trailing "/"), from the index.
    void ReadDirectory(const QString &APath, StringList &AList) const;

    uint32_t OpenMode() const { return FOpenMode; }
    bool InsertMode() const { return FInsertMode; }
    void SetInsertMode(bool Value) { FInsertMode = Value; }
    uint32_t CheckSum() const { return FCheckSum; }

protected:
    void diskFull(int osError, bool &cancel) override;

private:
    void RebuildIndex();
    int indexOfEntry(const QString &AFileName) const;

    Stream *FStreamData = nullptr;
    std::unique_ptr<MemoryStream> FOwnedStream; // FOwnsStream: set when this object made the stream
    QString FFileName;
    uint32_t FFileMode = 0;
    uint32_t FOpenMode = 0;
    StringList FFileList;
    bool FInsertMode = false;
    uint32_t FCheckSum = 0;
    bool FDiskFull = false;
    QString FOsError;
    std::unique_ptr<FileStream> FFileStream;
};

// The ZIP container of the provider: rereads a changed archive file at most every 15 seconds.
class TmvHTMLZIPStorage : public QObject, public ImvPackedStorage {
public:
    // No archive, empty name, zero dates.
    explicit TmvHTMLZIPStorage(QObject *AOwner = nullptr);
    // CreateEx over a file (read with sharing, in memory).
    TmvHTMLZIPStorage(QObject *AOwner, const QString &AFileName);
    // CreateEx over a copy of the whole of AStream; AArchiveName is not used. Never reloaded.
    TmvHTMLZIPStorage(QObject *AOwner, Stream &AStream, const QString &AArchiveName);
    ~TmvHTMLZIPStorage() override;

    // Reloads a file-based archive when more than 15 seconds passed since the last check.
    void CheckReloadArchive();
    bool GetFileStream(const QString &AFileName, Stream &AStream, bool RepositionStream) override;
    bool FileExists(const QString &AFileName) override;
    // Entries whose folder part equals AFolder's (ignoring case) and whose name part matches AFolder's
    // name part as a mask; names without folder, each once; never "trn". Nothing during an update.
    void AssignFileList(const QString &AFolder, StringList &AList) override;

    TmvZipArchive *ZIPArchive() const { return FZIPArchive.get(); }
    TDateTime ChangedDate() const { return FChangedDate; }

private:
    std::unique_ptr<TmvZipArchive> FZIPArchive;
    TDateTime FChangedDate = 0;
    TDateTime FLastCheck = 0;
    std::unique_ptr<MemoryStream> FDataStream;
    QString FFileName;
};

// ---- Templates ------------------------------------------------------------------------------------------

// An HTML page that names a table class, a template name and an SQL text in markers
// (datainfo-type, datainfo-name, datainfo-sql).
class TmvTemplate {
public:
    // Lines from AStream (from its position) when given, else from the file AFileName when it exists.
    TmvTemplate(const QString &AFileName, Stream *AStream);

    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    const QString &TableClass() const { return FTableClass; }
    void SetTableClass(const QString &Value) { FTableClass = Value; }
    const QString &Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    const QString &SQL() const { return FSQL; }
    void SetSQL(const QString &Value) { FSQL = Value; }
    const QString &Content() const { return FContent; }
    void SetContent(const QString &Value) { FContent = Value; }

    // The value of a marker: found in the lower-cased content; the character right after the name is
    // skipped, the rest (at most 64000 characters) cut before the first ">" (none: empty), double quotes
    // removed, trimmed.
    QString MarkerValue(const QString &AMarker) const;

private:
    QString FFileName;
    QString FTableClass;
    QString FName;
    QString FSQL;
    QString FContent;
};

class TmvHTMLFileProvider;

// Owns its templates.
class TmvTemplateList {
public:
    int Count() const { return int(FItems.size()); }
    TmvTemplate *Items(int Index) const { return FItems.at(size_t(Index)).get(); }
    void Add(std::unique_ptr<TmvTemplate> ATemplate) { FItems.push_back(std::move(ATemplate)); }
    void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
    void Clear() { FItems.clear(); }

    // Adds a template for every ".htm" name of the provider's file list that has a table class and a name
    // not yet in the list (ignoring case). The list is not emptied first.
    void ReadDirFileProvider(TmvHTMLFileProvider &AProvider);
    TmvTemplate *TemplateByName(const QString &AName) const;
    // Adds the name of every template of that class (ignoring case), with the template as object (not
    // owned by AList).
    void TemplatesByClass(const QString &AClass, StringList &AList) const;
    bool ExistsTemplatesClass(const QString &AClass) const;

private:
    std::vector<std::unique_ptr<TmvTemplate>> FItems;
};

// ---- Provider -------------------------------------------------------------------------------------------

class TmvHTMLFileProvider : public QObject {
public:
    explicit TmvHTMLFileProvider(QObject *AOwner = nullptr);
    ~TmvHTMLFileProvider() override;

    // A container from a file, told by its first four bytes: "PK" 3 4 a ZIP archive, D0 CF 11 E0 a compound
    // file (opened read-only). EmvHTMLStorageException "Die Datei %s enthält ein ungültiges Format." for a
    // file of four bytes or less or anything else; EFOpenError when it cannot be read.
    void AddBinaryFile(const QString &AFileName);
    // All containers removed and destroyed first.
    void SetBinaryFile(const QString &AFileName);
    // A ZIP container over a copy of the stream's content; anything else raises
    // "Der Stream %s enthält ein ungültiges Format." with AArchiveName.
    void AddBinaryStream(Stream &AStream, const QString &AArchiveName);
    void SetBinaryStream(Stream &AStream, const QString &AArchiveName);
    // Takes the component (and owns it) when it implements ImvPackedStorage; true then. A component that
    // also has a QObject parent may be destroyed by it first; the provider then forgets it.
    bool AddCustomStorage(QObject *AComponent);
    // Appends the folder with a trailing "/" when it exists.
    void AddSearchPath(const QString &APath);
    // Adds every AAppShortCut + "*.bhf" of the program folder, then, with an application name, of the
    // common application-data folder and the documents folder of that name, each when it exists.
    void LoadAvailableBinaryFiles(const QString &AApplicationName, const QString &AAppShortCut);

    // The disk path of a relative name below APath (the program folder when APath is empty or missing),
    // the translated copy when translations are on and it exists.
    QString AppFileName(const QString &APath, const QString &AFileName) const;
    // The same below the base path, then each search path: the first that exists, else the last candidate.
    QString AppFileName(const QString &AFileName) const;
    // "/" becomes "\", then leading "..\" are removed ("../../img/a.gif" is "img\a.gif").
    static QString ClearHTMLFileName(const QString &AFileName);
    // "..\" and "../" lose their dots, "/" becomes "\"; a name no container holds becomes AppFileName.
    QString HTMLFileName(const QString &AFileName) const;
    bool HTMLFileExistsInStorages(const QString &AFileName) const;
    bool HTMLFileExists(const QString &AFileName) const;
    // A memory stream gets the content (replaced, position 0); any other stream gets it appended at its
    // position. Nothing found leaves the stream as it was.
    void LoadFileToStream(const QString &AFileName, Stream &AStream) const;
    // Nothing found leaves the list as it was.
    void LoadFileToList(const QString &AFileName, StringList &AList) const;
    // Every line followed by CR LF; empty when nothing was found.
    QString LoadFileToString(const QString &AFileName) const;
    // Each container with "*.*", then the base folder (when set) and every search folder with the page
    // masks.
    void AssignFileList(StringList &AList) const;
    // TemplateList() read from this provider; TemplatesAvailable set.
    void InitializeTemplates();

    const QString &BasePath() const { return FBasePath; }
    void SetBasePath(const QString &Value) { FBasePath = Value; }
    StringList &SearchPaths() { return FSearchPaths; }
    const StringList &SearchPaths() const { return FSearchPaths; }
    // Whether the disk look-up (HTMLFileExists, LoadFileToStream, LoadFileToList) takes an absolute name
    // ("/etc/x", "//server/x", "X:/x") as it is. Off by default: names usually come from pages, so such a
    // name is only looked for below the base and search folders, and "//server" and "X:" names not at all.
    bool AllowAbsoluteNames() const { return FAllowAbsoluteNames; }
    void SetAllowAbsoluteNames(bool Value) { FAllowAbsoluteNames = Value; }

private:
    struct Container {
        QPointer<QObject> component;
        ImvPackedStorage *storage;
    };
    void addContainer(QObject *AComponent, ImvPackedStorage *AStorage);
    void clearContainers();
    QString diskPathOf(const QString &AClearedName) const;

    std::vector<Container> FStorages;
    QString FBasePath;
    StringList FSearchPaths;
    bool FAllowAbsoluteNames = false;
};

// ---- Module-wide objects (created at start-up) ---------------------------------------------------------

// Kept for the library's users; nothing in this program calls it.
TmvHTMLFileProvider *HTMLFileProvider();
TmvTemplateList *TemplateList();
extern bool TemplatesAvailable;

void startHTMLUtils();
void finishHTMLUtils();

} // namespace mv
