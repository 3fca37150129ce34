/*
 * Keeps a compound file (OLE structured storage) as a tree of storages and streams in memory and
 * exchanges that tree with its file on disk. Opening reads the header, then the FAT, then the
 * directory, and builds the tree; a stream's bytes stay in the file until something needs them.
 * Handles share one document and point to entries of its tree, so a change made through one handle
 * is seen by the others. Changes touch only the tree and mark the document dirty; a flush then
 * loads what is still unread and writes a complete new file. Errors leave as EOleSysError with a
 * STG_E code.
 */
#include "platform/CompoundFile.h"

#include "platform/rtl/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace mv {

EOleSysError::EOleSysError(const QString &message, uint32_t errorCode)
    : EOleError(message), m_errorCode(errorCode)
{
}

// An empty name becomes "Das Element", so the sentences still read well when a caller knows no
// name. A code without its own case is shown in hex, padded to eight digits: 5 gives "Fehler
// 0x00000005 der Verbunddatei."
QString compoundErrorText(uint32_t errorCode, const QString &name)
{
    const QString what = name.isEmpty() ? QStringLiteral("Das Element") : QStringLiteral("'%1'").arg(name);
    switch (errorCode) {
    case STG_E_INVALIDFUNCTION:
        return QStringLiteral("Ungültige Funktion.");
    case STG_E_FILENOTFOUND:
        return QStringLiteral("%1 konnte nicht gefunden werden.").arg(what);
    case STG_E_PATHNOTFOUND:
        return QStringLiteral("Der Pfad %1 konnte nicht gefunden werden.").arg(what);
    case STG_E_ACCESSDENIED:
        return QStringLiteral("Zugriff verweigert.");
    case STG_E_INVALIDHANDLE:
        return QStringLiteral("Es ist keine Verbunddatei geöffnet.");
    case STG_E_INSUFFICIENTMEMORY:
        return QStringLiteral("Nicht genügend Arbeitsspeicher verfügbar.");
    case STG_E_WRITEFAULT:
        return QStringLiteral("Beim Schreiben von %1 ist ein Fehler aufgetreten.").arg(what);
    case STG_E_READFAULT:
        return QStringLiteral("Beim Lesen von %1 ist ein Fehler aufgetreten.").arg(what);
    case STG_E_SHAREVIOLATION:
        return QStringLiteral("Freigabeverletzung: %1 wird bereits verwendet.").arg(what);
    case STG_E_FILEALREADYEXISTS:
        return QStringLiteral("%1 ist bereits vorhanden.").arg(what);
    case STG_E_INVALIDPARAMETER:
        return QStringLiteral("Ungültiger Parameter.");
    case STG_E_MEDIUMFULL:
        return QStringLiteral("Nicht genügend Speicherplatz für den Vorgang.");
    case STG_E_INVALIDHEADER:
        return QStringLiteral("Der Kopf der Verbunddatei %1 ist ungültig.").arg(what);
    case STG_E_INVALIDNAME:
        return QStringLiteral("Der Name %1 ist ungültig.").arg(what);
    case STG_E_INVALIDFLAG:
        return QStringLiteral("Ungültiger Modus.");
    case STG_E_REVERTED:
        return QStringLiteral("Das Element wurde entfernt oder ersetzt.");
    case STG_E_DOCFILECORRUPT:
        return QStringLiteral("Die Verbunddatei %1 ist beschädigt.").arg(what);
    default:
        return QStringLiteral("Fehler 0x%1 der Verbunddatei.").arg(errorCode, 8, 16, QLatin1Char('0'));
    }
}

namespace compound_detail {

namespace {

// The largest number a sector can have; the table values above it are markers. FreeSect and
// NoStream share one value but belong to different fields: the first stands in sector tables, the
// second in the links between directory entries.
constexpr uint32_t MaxRegSect = 0xFFFFFFFA;
constexpr uint32_t DifSect = 0xFFFFFFFC;
constexpr uint32_t FatSect = 0xFFFFFFFD;
constexpr uint32_t EndOfChain = 0xFFFFFFFE;
constexpr uint32_t FreeSect = 0xFFFFFFFF;
constexpr uint32_t NoStream = 0xFFFFFFFF;
// The reader keeps only the low 32 bits of a stream size in a version 3 file, which is the version
// written here, so a longer stream would come back with a wrong length. Writing, resizing and
// planning refuse it instead.
constexpr uint64_t MaxStreamSize = 0xFFFFFFFFu;
constexpr uint64_t MiniSectorSize = 64;
// Files are written with 512-byte sectors whatever the file that was read used, so one with
// 4096-byte sectors changes its sector size at the first flush. Reading goes by
// Document::sectorSize, never by this constant.
constexpr uint64_t WriteSectorSize = 512;
constexpr uint64_t WriteMiniCutoff = 4096;
constexpr int DirEntrySize = 128;
constexpr int HeaderDifatCount = 109;
constexpr unsigned char Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint64_t FileTimeEpochOffset = 116444736000000000ull; // 1.1.1601 to 1.1.1970 in 100 ns
constexpr uint8_t TypeRoot = 5;

[[noreturn]] void fail(uint32_t code, const QString &name = QString())
{
    throw EOleSysError(compoundErrorText(code, name), code);
}

uint16_t le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
uint32_t le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
uint64_t le64(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}
void put16(char *p, uint16_t v)
{
    qToLittleEndian<quint16>(v, p);
}
void put32(char *p, uint32_t v)
{
    qToLittleEndian<quint32>(v, p);
}
void put64(char *p, uint64_t v)
{
    qToLittleEndian<quint64>(v, p);
}

// The first three fields are little-endian numbers, the last eight bytes are taken in their stored
// order. putUuid must mirror this exactly.
QUuid uuidFrom(const char *p)
{
    return QUuid(le32(p), le16(p + 4), le16(p + 6), uchar(p[8]), uchar(p[9]), uchar(p[10]), uchar(p[11]),
                 uchar(p[12]), uchar(p[13]), uchar(p[14]), uchar(p[15]));
}

void putUuid(char *p, const QUuid &id)
{
    put32(p, id.data1);
    put16(p + 4, id.data2);
    put16(p + 6, id.data3);
    std::memcpy(p + 8, id.data4, 8);
}

// Rounds up: 1000 bytes in 512-byte sectors give (1000 + 511) / 512 = 2, and 0 gives 0. The
// divisor must not be 0.
uint64_t ceilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// Milliseconds become 100 ns ticks counted from 1601: one millisecond after the start of 1970
// (UTC) gives 116444736000010000. An invalid time and one before 1601 both become 0, because
// FileTime is used without a sign here.
FileTime fileTimeOf(const QDateTime &when)
{
    if (!when.isValid())
        return 0;
    const int64_t ticks = when.toMSecsSinceEpoch() * 10000 + int64_t(FileTimeEpochOffset);
    return ticks < 0 ? 0 : FileTime(ticks);
}

FileTime nowFileTime()
{
    return fileTimeOf(clock().now());
}

// The order of the format: the shorter name first, then unit by unit upper-cased.
int compareNames(const QString &a, const QString &b)
{
    // Length decides before any letter, so "b" sorts before "aa". "abc" and "ABC" compare equal,
    // which makes each lookup in the tree ignore case. The sorted children and the sibling trees
    // written to the file both rest on this order, so it must not change.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t ua = a.at(i).toUpper().unicode();
        const char16_t ub = b.at(i).toUpper().unicode();
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return 0;
}

// A directory entry has room for 32 UTF-16 units including the closing zero, hence 31 for the name
// itself.
bool validName(const QString &name)
{
    if (name.isEmpty() || name.size() > 31)
        return false;
    for (QChar c : name) {
        if (c == u'\\' || c == u'/' || c == u':' || c == u'!')
            return false;
    }
    return true;
}

void checkName(const QString &name)
{
    if (!validName(name))
        fail(STG_E_INVALIDNAME, name);
}

bool canRead(uint32_t mode)
{
    // The access mode is a number in the low two bits, not a set of flags. STGM_READ is 0, so it
    // can only be found by comparing, not by testing a bit.
    return (mode & 3) == STGM_READ || (mode & 3) == STGM_READWRITE;
}

bool canWrite(uint32_t mode)
{
    return (mode & 3) == STGM_WRITE || (mode & 3) == STGM_READWRITE;
}

void checkModeFlags(uint32_t mode)
{
    // 3 is no access mode. Transacted and converting modes are refused because changes go straight
    // into the shared tree and no earlier state is kept to return to.
    if ((mode & 3) == 3 || (mode & (STGM_TRANSACTED | STGM_CONVERT)))
        fail(STG_E_INVALIDFLAG);
}

// ---- Sharing between the files opened in this process ------------------------------------------------

struct ShareRecord {
    // The address of the Document that holds the share. It only serves to find the record again
    // and is not dereferenced.
    const void *owner;
    uint32_t mode;
};

std::mutex &shareMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Several records may stand under one path, one for each document open on it. Callers must hold
// shareMutex while they use the table. It covers this process only.
std::multimap<QString, ShareRecord> &shareTable()
{
    static std::multimap<QString, ShareRecord> table;
    return table;
}

bool deniesRead(uint32_t mode)
{
    // The share mode is one value within the bits 0x70, so it is compared as a whole. Without a
    // share mode a writer keeps readers out, while a pure reader does not.
    const uint32_t share = mode & 0x70;
    return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ || (share == 0 && canWrite(mode));
}

bool deniesWrite(uint32_t mode)
{
    // Everything but the two modes that allow writing denies it, so a missing share mode (0) does
    // too: a file opened for reading without one can be read by others but not written.
    const uint32_t share = mode & 0x70;
    return share != STGM_SHARE_DENY_NONE && share != STGM_SHARE_DENY_READ;
}

void registerShare(const QString &key, const void *owner, uint32_t mode)
{
    // The check and the new record happen under one lock, otherwise two threads could both pass
    // the check and open the file in modes that exclude each other. When fail throws, the lock is
    // released on the way out.
    std::lock_guard<std::mutex> lock(shareMutex());
    auto &table = shareTable();
    const auto range = table.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        const uint32_t other = it->second.mode;
        // Compared in both directions: what the newcomer wants against what the holder denies, and
        // what the holder does against what the newcomer denies. If a file is open for reading
        // with STGM_SHARE_DENY_WRITE, a second open for STGM_READWRITE conflicts even when it
        // denies nothing itself.
        const bool conflict = (canRead(mode) && deniesRead(other)) ||
                              (canWrite(mode) && deniesWrite(other)) ||
                              (canRead(other) && deniesRead(mode)) || (canWrite(other) && deniesWrite(mode));
        if (conflict)
            fail(STG_E_SHAREVIOLATION, key);
    }
    table.emplace(key, ShareRecord{owner, mode});
}

void unregisterShare(const QString &key, const void *owner)
{
    std::lock_guard<std::mutex> lock(shareMutex());
    auto &table = shareTable();
    const auto range = table.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.owner == owner) {
            table.erase(it);
            return;
        }
    }
}

// The key under which a file is shared: its canonical path, or that of its folder for a new file.
QString shareKeyOf(const QFileInfo &info)
{
    // The canonical path resolves symbolic links, so two ways to the same file meet under one key.
    // A file that does not exist yet has no canonical path, so its folder's is used with the name
    // added, which normally equals the key found once the file exists.
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

} // namespace

// ---- The element tree ----------------------------------------------------------------------------------

struct Entry {
    // A storage owns its children through shared pointers, and handles hold one as well. An entry
    // taken out of the tree therefore lives on as long as a handle points to it, and its removed
    // flag tells that handle so.
    QString name;
    int type = STGTY_STREAM; // the root is a storage
    QUuid clsid;
    uint32_t stateBits = 0;
    FileTime ctime = 0;
    FileTime mtime = 0;
    // Not owning. insert sets it; code that fills children directly, as buildTree and deepCopy do,
    // must set it itself, because contains climbs along it.
    Entry *parent = nullptr;
    std::vector<std::shared_ptr<Entry>> children; // storages only, in the order of compareNames
    // A stream's content: in data once loaded, else where the file holds it.
    bool loaded = true;
    QByteArray data;
    // storedSize and startSector count only while loaded is false. Whether startSector numbers a
    // mini sector or a regular one follows from the size and the file's cut-off.
    uint64_t storedSize = 0;
    uint32_t startSector = EndOfChain;
    bool removed = false; // destroyed or replaced: its handles are reverted
    // The entry's place in the order of numberEntries, given anew at each flush. It is the index
    // into the links and places and the entry's number in the directory written.
    uint32_t writeId = 0;

    // Lets stat and a seek from the end learn the length without loading the stream.
    uint64_t size() const { return loaded ? uint64_t(data.size()) : storedSize; }

    std::vector<std::shared_ptr<Entry>>::const_iterator lowerBound(const QString &childName) const
    {
        // A binary search, so children must be sorted by compareNames at all times. A name may not
        // be changed while its entry is in the list.
        return std::lower_bound(
            children.begin(), children.end(), childName,
            [](const std::shared_ptr<Entry> &e, const QString &n) { return compareNames(e->name, n) < 0; });
    }
    std::shared_ptr<Entry> find(const QString &childName) const
    {
        const auto it = lowerBound(childName);
        return it != children.end() && compareNames((*it)->name, childName) == 0 ? *it : nullptr;
    }
    void insert(std::shared_ptr<Entry> child)
    {
        // Does not look for an equal name: callers first remove or refuse an entry that has it.
        // The position is worked out before the pointer is moved into the vector, since the search
        // still needs the child's name.
        child->parent = this;
        const auto pos = children.begin() + (lowerBound(child->name) - children.cbegin());
        children.insert(pos, std::move(child));
    }
    void erase(const Entry *child)
    {
        const auto it = std::find_if(children.begin(), children.end(),
                                     [child](const std::shared_ptr<Entry> &e) { return e.get() == child; });
        if (it != children.end())
            children.erase(it);
    }
    bool contains(const Entry *other) const // this entry or one below it
    {
        // Climbs from the other entry towards the root, so the cost is its depth and not the size
        // of this subtree. Copying and moving use it to refuse a target that lies inside the
        // source.
        for (const Entry *e = other; e; e = e->parent) {
            if (e == this)
                return true;
        }
        return false;
    }
};

namespace {

// Goes down the whole subtree, so a handle to an element deep below a destroyed storage is
// reverted too and does not go on changing data that will not be written.
void markRemoved(Entry &e)
{
    e.removed = true;
    for (const auto &child : e.children)
        markRemoved(*child);
}

} // namespace

// ---- The file ------------------------------------------------------------------------------------------

// What the header says about where the tables and the directory are.
struct HeaderFields {
    uint16_t major = 3;
    uint32_t fatCount = 0;
    uint32_t firstDir = EndOfChain;
    uint32_t firstMiniFat = EndOfChain;
    uint32_t firstDifat = EndOfChain;
};

// One directory entry as the file holds it.
struct RawEntry {
    QString name;
    uint8_t type;
    uint32_t left, right, child;
    QUuid clsid;
    uint32_t stateBits;
    FileTime ctime, mtime;
    uint32_t start;
    uint64_t size;
};

// An entry's links in the directory written.
struct Links {
    uint32_t left = NoStream, right = NoStream, child = NoStream;
    uint8_t color = 1; // black
};

// Where a stream goes in the file written: below the cut-off into the mini stream, the rest into sectors
// of its own.
struct Place {
    // A mini sector number when mini is set, else a regular sector number. Storages and empty
    // streams keep 0 sectors and EndOfChain.
    uint32_t start = EndOfChain;
    uint64_t sectors = 0;
    bool mini = false;
};

// The file to be written, section by section in this order: FAT, DIFAT, directory, mini FAT, mini stream,
// the other streams.
struct Layout {
    std::vector<Place> places; // by writeId
    // The FAT begins at sector 0, so it needs no start field; the starts of the later sections are
    // sums of the counts before them. The section order is shared by planLayout, headerBytes,
    // difatBytes and writeOut and can only be changed in all of them together.
    uint64_t fatSectors = 0;
    uint64_t difatSectors = 0;
    uint64_t dirSectors = 0;
    uint64_t miniFatSectors = 0;
    uint64_t miniStreamBytes = 0;
    uint64_t miniStreamSectors = 0;
    uint32_t difatStart = 0;
    uint32_t dirStart = 0;
    uint32_t miniFatStart = 0;
    uint32_t miniStreamStart = 0;
    std::vector<uint32_t> fat;
    std::vector<uint32_t> miniFat;
};

// One open file, held jointly by all storages and streams opened from it and destroyed with the
// last of them. The tree is the current state; the sector tables describe only the file as it was
// read and are dropped after a flush.
struct Document {
    QString path; // absolute
    QString shareKey;
    // Set only after registerShare has accepted the document, so the destructor gives back a share
    // only when there is one.
    bool shared = false;
    uint32_t mode = 0;
    bool writable = false;
    bool dirty = false;
    std::shared_ptr<Entry> root;

    // The file as it was read, for the streams not loaded yet.
    std::unique_ptr<QFile> file;
    // The sector size of the file read, 512 or 4096. It applies to loading streams, not to what
    // flush writes.
    uint64_t sectorSize = 512;
    uint64_t sectorCount = 0; // sectors the file holds after its header
    uint64_t miniCutoff = WriteMiniCutoff;
    std::vector<uint32_t> fat;
    std::vector<uint32_t> miniFat;
    std::vector<uint32_t> miniChain; // the sectors of the mini stream

    ~Document()
    {
        // Catches changes made through handles that outlived the root storage, and tries again
        // after a flush that failed there. An Exception must not leave a destructor, so it is only
        // logged.
        if (dirty && writable) {
            try {
                flush();
            } catch (const Exception &e) {
                qWarning("compound file %s not written: %s", qPrintable(path), e.what());
            }
        }
        if (shared)
            unregisterShare(shareKey, this);
    }

    // A sector counts only when the FAT has an entry for it and the file holds it. As a limit for
    // chainOf this also keeps each table lookup within the FAT.
    uint64_t usableSectors() const { return std::min<uint64_t>(fat.size(), sectorCount); }
    uint64_t usableMiniSectors() const
    {
        // The same for mini sectors: the mini stream must really have room for them. With a mini
        // FAT of 128 entries and a mini stream of two 512-byte sectors, min(128, 1024 / 64) = 16
        // can be used. ensureLoaded relies on this when it indexes miniChain.
        return std::min<uint64_t>(miniFat.size(), uint64_t(miniChain.size()) * sectorSize / MiniSectorSize);
    }

    // Reads len bytes at offset; what lies beyond the end of the file reads as zeros (a last sector
    // that was cut short).
    void readAt(uint64_t offset, char *dest, qint64 len)
    {
        if (!file || !file->seek(qint64(offset)))
            fail(STG_E_READFAULT, path);
        const qint64 got = file->read(dest, len);
        if (got < 0)
            fail(STG_E_READFAULT, path);
        if (got < len)
            std::memset(dest + got, 0, size_t(len - got));
    }

    QByteArray readSector(uint32_t sector)
    {
        // The header takes up a whole sector, so sector 0 starts one sector into the file: with
        // 512 bytes, sector 3 lies at offset 2048.
        QByteArray bytes(qsizetype(sectorSize), Qt::Uninitialized);
        readAt((uint64_t(sector) + 1) * sectorSize, bytes.data(), bytes.size());
        return bytes;
    }

    // A chain of `wanted` sectors (or up to its end with wanted == UINT64_MAX) through table, every
    // sector below limit; corrupt when it leaves that range, ends early, is longer than the table or
    // meets a sector twice.
    std::vector<uint32_t> chainOf(const std::vector<uint32_t> &table, uint64_t limit, uint32_t start,
                                  uint64_t wanted) const
    {
        std::vector<uint32_t> result;
        // The count comes from a size stored in the file, so it is checked against the sectors
        // there are before memory is reserved for it.
        if (wanted != UINT64_MAX) {
            if (wanted > limit)
                fail(STG_E_DOCFILECORRUPT, path);
            result.reserve(size_t(wanted));
        }
        uint32_t sector = start;
        while (result.size() < wanted) {
            // Only an open-ended chain may stop at EndOfChain. With a fixed count that marker lies
            // above the limit and the next check reports a chain that is too short. Whatever
            // follows the last wanted sector is not looked at.
            if (sector == EndOfChain && wanted == UINT64_MAX)
                break;
            // The second condition ends an open-ended chain that runs in a circle: with the table
            // {1, 0} and a limit of 2, sectors 0 and 1 are taken and the third step fails.
            if (sector >= limit || result.size() >= limit)
                fail(STG_E_DOCFILECORRUPT, path);
            result.push_back(sector);
            sector = table[sector];
        }
        // A sector met twice is a loop, even within the length the chain should have.
        std::vector<uint32_t> sorted = result;
        // With 0 leading to 1 and back to 0, a limit of 5 and 3 wanted sectors, the loop above
        // collects 0, 1, 0 without complaint; only the two equal neighbours after sorting show the
        // loop.
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            fail(STG_E_DOCFILECORRUPT, path);
        return result;
    }

    void readFile();
    // The pieces of readFile, in the order they run.
    HeaderFields readHeader();
    void readFat(const char *header, const HeaderFields &fields);
    void appendTableSector(std::vector<uint32_t> &table, uint32_t sector);
    QByteArray readDirectory(uint32_t firstDir);
    RawEntry rawEntry(const QByteArray &dir, uint64_t index, uint16_t major) const;
    void readMiniStream(const RawEntry &rootRaw, uint32_t firstMiniFat);
    void buildTree(const QByteArray &dir, const RawEntry &rootRaw, uint16_t major);

    void ensureLoaded(Entry &e);
    void loadAll(Entry &e)
    {
        if (e.type == STGTY_STREAM)
            ensureLoaded(e);
        for (const auto &child : e.children)
            loadAll(*child);
    }
    void flush();
    // The pieces of flush, in the order they run.
    std::vector<Entry *> numberEntries();
    Layout planLayout(const std::vector<Entry *> &order) const;
    QByteArray directoryBytes(const std::vector<Entry *> &order, const std::vector<Links> &links,
                              const Layout &layout) const;
    void writeOut(const std::vector<Entry *> &order, const std::vector<Links> &links, const Layout &layout);
};

namespace {

// Sibling trees: balanced by halving the sorted list; every level above the last is full, so the nodes of
// the last, partial level are red and all others black.
std::vector<Links> siblingLinks(const std::vector<Entry *> &order)
{
    // Indexed by writeId, so numberEntries must have run on the same tree. Entries without
    // children or siblings keep NoStream in their links.
    std::vector<Links> links(order.size());
    for (Entry *e : order) {
        const auto &kids = e->children;
        if (kids.empty())
            continue;
        // Counts the levels that are completely filled. For 5 children 1 and 3 fit but 7 does not,
        // so two levels are full and the nodes at depth 2 become red: here the children 1 and 4,
        // below 0 and 3.
        int fullLevels = 0;
        while ((uint64_t(2) << fullLevels) - 1 <= kids.size())
            ++fullLevels;
        // Makes the middle of the range the node, hangs the smaller names to its left and the
        // greater ones to its right, and returns its number, or NoStream for an empty range.
        // Halving keeps the recursion shallow.
        auto build = [&](auto &self, qsizetype lo, qsizetype hi, int depth) -> uint32_t {
            if (lo > hi)
                return NoStream;
            const qsizetype mid = lo + (hi - lo) / 2;
            const uint32_t id = kids[size_t(mid)]->writeId;
            links[id].color = depth >= fullLevels ? 0 : 1;
            links[id].left = self(self, lo, mid - 1, depth + 1);
            links[id].right = self(self, mid + 1, hi, depth + 1);
            return id;
        };
        links[e->writeId].child = build(build, 0, qsizetype(kids.size()) - 1, 0);
    }
    return links;
}

// count sectors from start, chained one after the other.
void chainUp(std::vector<uint32_t> &table, uint32_t start, uint64_t count)
{
    // Three sectors from 5 give table[5] = 6, table[6] = 7 and table[7] = EndOfChain. A count of 0
    // changes nothing, so callers need not treat empty sections apart.
    for (uint64_t k = 0; k < count; ++k)
        table[start + k] = k + 1 < count ? uint32_t(start + k + 1) : EndOfChain;
}

QByteArray tableBytes(const std::vector<uint32_t> &table)
{
    // planLayout sizes both tables to whole sectors, with the rest marked free, so the bytes need
    // no padding when they are written.
    QByteArray bytes(qsizetype(table.size() * 4), Qt::Uninitialized);
    for (size_t i = 0; i < table.size(); ++i)
        put32(bytes.data() + 4 * i, table[i]);
    return bytes;
}

QByteArray headerBytes(const Layout &layout)
{
    // Fields not set below stay zero. Version, byte order and the two shifts are among the values
    // readHeader accepts; the shifts 9 and 6 must agree with WriteSectorSize (512) and
    // MiniSectorSize (64).
    QByteArray head(int(WriteSectorSize), '\0');
    char *h = head.data();
    std::memcpy(h, Signature, sizeof Signature);
    put16(h + 0x18, 0x003E);
    put16(h + 0x1A, 3);
    put16(h + 0x1C, 0xFFFE);
    put16(h + 0x1E, 9);
    put16(h + 0x20, 6);
    put32(h + 0x2C, uint32_t(layout.fatSectors));
    put32(h + 0x30, layout.dirStart);
    put32(h + 0x38, uint32_t(WriteMiniCutoff));
    put32(h + 0x3C, layout.miniFatSectors ? layout.miniFatStart : EndOfChain);
    put32(h + 0x40, uint32_t(layout.miniFatSectors));
    put32(h + 0x44, layout.difatSectors ? layout.difatStart : EndOfChain);
    put32(h + 0x48, uint32_t(layout.difatSectors));
    // The FAT lies at the start of the file, so its i-th sector is simply sector i. Slots without
    // a FAT sector are marked free.
    for (int i = 0; i < HeaderDifatCount; ++i)
        put32(h + 0x4C + 4 * i, uint64_t(i) < layout.fatSectors ? uint32_t(i) : FreeSect);
    return head;
}

// The FAT sectors beyond the header's 109, each DIFAT sector ending with the next one's number.
QByteArray difatBytes(const Layout &layout)
{
    const uint64_t perSector = WriteSectorSize / 4;
    QByteArray bytes(qsizetype(layout.difatSectors * WriteSectorSize), Qt::Uninitialized);
    for (uint64_t x = 0; x < layout.difatSectors; ++x) {
        char *p = bytes.data() + x * WriteSectorSize;
        for (uint64_t j = 0; j < perSector - 1; ++j) {
            // Each DIFAT sector lists 127 FAT sectors and keeps its last slot for the link. The
            // first one starts with FAT sector 109, the second with 109 + 127 = 236.
            const uint64_t fatIndex = HeaderDifatCount + x * (perSector - 1) + j;
            put32(p + 4 * j, fatIndex < layout.fatSectors ? uint32_t(fatIndex) : FreeSect);
        }
        put32(p + 4 * (perSector - 1),
              x + 1 < layout.difatSectors ? uint32_t(layout.difatStart + x + 1) : EndOfChain);
    }
    return bytes;
}

} // namespace

// Each step needs the one before: the header gives sector size and FAT, the FAT leads to the
// directory, and the directory's first entry, the root, tells where the mini stream lies. The file
// stays open afterwards, because streams are loaded from it later.
void Document::readFile()
{
    file = std::make_unique<QFile>(path);
    // Opened for writing when the document is, though nothing is written through this handle. A
    // file the user may not write is thereby refused at opening and not only at the first flush.
    if (!file->open(writable ? QIODevice::ReadWrite : QIODevice::ReadOnly))
        fail(QFileInfo::exists(path) ? STG_E_ACCESSDENIED : STG_E_FILENOTFOUND, path);
    const HeaderFields fields = readHeader();
    const QByteArray dir = readDirectory(fields.firstDir);
    const RawEntry rootRaw = rawEntry(dir, 0, fields.major);
    if (rootRaw.type != TypeRoot)
        fail(STG_E_DOCFILECORRUPT, path);
    readMiniStream(rootRaw, fields.firstMiniFat);
    buildTree(dir, rootRaw, fields.major);
}

// The header's fields, the sector size and count, and the FAT.
HeaderFields Document::readHeader()
{
    const uint64_t fileSize = uint64_t(file->size());
    if (fileSize < 512)
        fail(STG_E_INVALIDHEADER, path);

    char header[512];
    readAt(0, header, sizeof header);
    if (std::memcmp(header, Signature, sizeof Signature) != 0)
        fail(STG_E_INVALIDHEADER, path);
    HeaderFields fields;
    fields.major = le16(header + 0x1A);
    const uint16_t byteOrder = le16(header + 0x1C);
    const uint16_t sectorShift = le16(header + 0x1E);
    const uint16_t miniShift = le16(header + 0x20);
    if ((fields.major != 3 && fields.major != 4) || byteOrder != 0xFFFE ||
        (sectorShift != 9 && sectorShift != 12) || miniShift != 6)
        fail(STG_E_INVALIDHEADER, path);
    sectorSize = uint64_t(1) << sectorShift;
    if (fileSize < sectorSize)
        fail(STG_E_INVALIDHEADER, path);
    // A last sector that was cut short still counts: 1300 bytes with 512-byte sectors give
    // ceilDiv(788, 512) = 2. The upper bound keeps the count at or below the marker values, so a
    // marker taken for a sector number fails every "sector >= sectorCount" check.
    sectorCount = std::min<uint64_t>(ceilDiv(fileSize - sectorSize, sectorSize), uint64_t(MaxRegSect) + 1);

    fields.fatCount = le32(header + 0x2C);
    fields.firstDir = le32(header + 0x30);
    // Which streams lie in the mini stream is decided by the file's own value while reading;
    // WriteMiniCutoff is used for the file written.
    miniCutoff = le32(header + 0x38);
    fields.firstMiniFat = le32(header + 0x3C);
    fields.firstDifat = le32(header + 0x44);
    if (miniCutoff == 0)
        fail(STG_E_INVALIDHEADER, path);
    readFat(header, fields);
    return fields;
}

// The FAT sectors: 109 in the header, the rest in the DIFAT chain.
void Document::readFat(const char *header, const HeaderFields &fields)
{
    const uint32_t fatCount = fields.fatCount;
    // Bounds the memory reserved below, since the count comes straight from the header.
    if (fatCount > sectorCount)
        fail(STG_E_DOCFILECORRUPT, path);
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(fatCount);
    for (int i = 0; i < HeaderDifatCount && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(le32(header + 0x4C + 4 * i));
    const uint64_t perDifat = sectorSize / 4 - 1;
    uint32_t difat = fields.firstDifat;
    uint64_t difatSteps = 0;
    while (fatSectors.size() < fatCount) {
        // Besides the range, the steps are counted, so a DIFAT chain that leads back to itself
        // cannot run on past the number of sectors. An end marker met before all FAT sectors are
        // known fails here as well.
        if (difat >= sectorCount || ++difatSteps > sectorCount)
            fail(STG_E_DOCFILECORRUPT, path);
        const QByteArray sector = readSector(difat);
        for (uint64_t j = 0; j < perDifat && fatSectors.size() < fatCount; ++j)
            fatSectors.push_back(le32(sector.constData() + 4 * j));
        difat = le32(sector.constData() + 4 * perDifat);
    }
    fat.clear();
    fat.reserve(size_t(uint64_t(fatCount) * (sectorSize / 4)));
    for (uint32_t sector : fatSectors) {
        if (sector >= sectorCount)
            fail(STG_E_DOCFILECORRUPT, path);
        appendTableSector(fat, sector);
    }
}

// The sector's entries of a FAT or mini FAT.
void Document::appendTableSector(std::vector<uint32_t> &table, uint32_t sector)
{
    const QByteArray bytes = readSector(sector);
    for (uint64_t j = 0; j < sectorSize / 4; ++j)
        table.push_back(le32(bytes.constData() + 4 * j));
}

QByteArray Document::readDirectory(uint32_t firstDir)
{
    // The length of the directory is not taken from the header, so the chain is followed to its
    // end. At least one sector must be there, because the first entry is the root.
    const std::vector<uint32_t> dirChain = chainOf(fat, usableSectors(), firstDir, UINT64_MAX);
    if (dirChain.empty())
        fail(STG_E_DOCFILECORRUPT, path);
    QByteArray dir;
    dir.reserve(qsizetype(dirChain.size() * sectorSize));
    for (uint32_t sector : dirChain)
        dir += readSector(sector);
    return dir;
}

RawEntry Document::rawEntry(const QByteArray &dir, uint64_t index, uint16_t major) const
{
    // The caller guarantees that the index lies within the directory.
    const char *p = dir.constData() + index * DirEntrySize;
    RawEntry r;
    // The stored length is in bytes and includes the closing zero: 10 bytes are 5 units, four
    // characters and the zero. It is capped at the 32 units the field holds, and the loop ends
    // early at a zero.
    const int units = std::min(le16(p + 0x40) / 2, 32);
    for (int i = 0; i < units; ++i) {
        const char16_t c = le16(p + 2 * i);
        if (c == 0)
            break;
        r.name += QChar(c);
    }
    r.type = uint8_t(p[0x42]);
    r.left = le32(p + 0x44);
    r.right = le32(p + 0x48);
    r.child = le32(p + 0x4C);
    r.clsid = uuidFrom(p + 0x50);
    r.stateBits = le32(p + 0x60);
    r.ctime = le64(p + 0x64);
    r.mtime = le64(p + 0x6C);
    r.start = le32(p + 0x74);
    r.size = le64(p + 0x78);
    if (major == 3)
        r.size &= 0xFFFFFFFFu; // older writers leave garbage in the high half
    return r;
}

// The mini stream (the root's content) and its FAT.
void Document::readMiniStream(const RawEntry &rootRaw, uint32_t firstMiniFat)
{
    const uint64_t usable = usableSectors();
    miniChain.clear();
    if (rootRaw.size > 0) {
        // Compared before rounding up, as a 64-bit size from the file could overflow there.
        if (rootRaw.size > usable * sectorSize)
            fail(STG_E_DOCFILECORRUPT, path);
        miniChain = chainOf(fat, usable, rootRaw.start, ceilDiv(rootRaw.size, sectorSize));
    }
    miniFat.clear();
    // Both markers are taken as "no mini FAT". The table then stays empty and usableMiniSectors
    // gives 0, so a stream that claims to lie in the mini stream is reported as corrupt when it is
    // loaded.
    if (firstMiniFat != EndOfChain && firstMiniFat != FreeSect) {
        const std::vector<uint32_t> miniFatChain = chainOf(fat, usable, firstMiniFat, UINT64_MAX);
        miniFat.reserve(miniFatChain.size() * size_t(sectorSize / 4));
        for (uint32_t sector : miniFatChain)
            appendTableSector(miniFat, sector);
    }
}

// The element tree: every entry reached once at most, so no loop and no shared subtree.
void Document::buildTree(const QByteArray &dir, const RawEntry &rootRaw, uint16_t major)
{
    const uint64_t entryCount = uint64_t(dir.size()) / DirEntrySize;
    root = std::make_shared<Entry>();
    root->name = rootRaw.name;
    root->type = STGTY_STORAGE;
    root->clsid = rootRaw.clsid;
    root->stateBits = rootRaw.stateBits;
    // One list for the whole directory and not one for each storage, so an entry that appears
    // under two storages is caught as well.
    std::vector<bool> visited(size_t(entryCount), false);
    visited[0] = true;
    std::vector<std::pair<Entry *, uint32_t>> storages{{root.get(), rootRaw.child}};
    while (!storages.empty()) {
        const auto [owner, top] = storages.back();
        storages.pop_back();
        // Each entry with the first entry of its own children (NoStream for a stream).
        std::vector<std::pair<std::shared_ptr<Entry>, uint32_t>> found;
        // A list of open entries takes the place of recursion, since the left and right links in a
        // file may form one chain as long as the directory and not a balanced tree.
        std::vector<uint32_t> pending{top};
        while (!pending.empty()) {
            const uint32_t id = pending.back();
            pending.pop_back();
            if (id == NoStream)
                continue;
            if (id >= entryCount || visited[id])
                fail(STG_E_DOCFILECORRUPT, path);
            visited[id] = true;
            const RawEntry r = rawEntry(dir, id, major);
            // An unused entry or a second root inside the tree makes the file corrupt.
            if (r.type != STGTY_STORAGE && r.type != STGTY_STREAM)
                fail(STG_E_DOCFILECORRUPT, path);
            auto e = std::make_shared<Entry>();
            e->name = r.name;
            e->type = r.type;
            e->clsid = r.clsid;
            e->stateBits = r.stateBits;
            e->parent = owner;
            uint32_t children = NoStream;
            if (r.type == STGTY_STORAGE) {
                e->ctime = r.ctime;
                e->mtime = r.mtime;
                children = r.child;
            } else if (r.size > 0) {
                // Only the place of the content is noted here. An empty stream keeps loaded = true
                // with no data, so its start sector is never looked at.
                e->loaded = false;
                e->storedSize = r.size;
                e->startSector = r.start;
            }
            found.emplace_back(std::move(e), children);
            // Right goes in first so that left comes out first. This fixes the order in which
            // entries are found, and so which of two equal names stays.
            pending.push_back(r.right);
            pending.push_back(r.left);
        }
        // In the format's order; of names that differ in case only, the first one found stays. Only the
        // storages that stay are read further: a dropped duplicate is freed here.
        std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
            return compareNames(a.first->name, b.first->name) < 0;
        });
        found.erase(std::unique(found.begin(), found.end(),
                                [](const auto &a, const auto &b) {
                                    return compareNames(a.first->name, b.first->name) == 0;
                                }),
                    found.end());
        owner->children.clear();
        owner->children.reserve(found.size());
        for (auto &[entry, children] : found) {
            // The plain pointer stays valid after the move below: the entry itself does not move,
            // and the owner's list keeps it alive.
            if (entry->type == STGTY_STORAGE)
                storages.emplace_back(entry.get(), children);
            owner->children.push_back(std::move(entry));
        }
    }
}

// Brings a stream's content into memory at its first use. The data goes into the entry only when
// all of it has been read, so after an error the entry still points to the file and a later call
// can try again.
void Document::ensureLoaded(Entry &e)
{
    if (e.loaded)
        return;
    const uint64_t size = e.storedSize;
    QByteArray data;
    if (size < miniCutoff) {
        const uint64_t count = ceilDiv(size, MiniSectorSize);
        const std::vector<uint32_t> chain = chainOf(miniFat, usableMiniSectors(), e.startSector, count);
        data.resize(qsizetype(size));
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t offset = uint64_t(chain[i]) * MiniSectorSize;
            // The last piece may be shorter: 100 bytes need two mini sectors, of which the second
            // gives 36 bytes.
            const uint64_t len = std::min<uint64_t>(MiniSectorSize, size - i * MiniSectorSize);
            // A mini sector is found through the mini stream's own chain. With 512-byte sectors,
            // mini sector 10 lies at offset 640, so in the second sector of the chain, 128 bytes
            // in. 64 divides both sector sizes, so a mini sector never crosses into the next
            // sector.
            const uint32_t sector = miniChain[size_t(offset / sectorSize)];
            readAt((uint64_t(sector) + 1) * sectorSize + offset % sectorSize,
                   data.data() + i * MiniSectorSize, qint64(len));
        }
    } else {
        const uint64_t count = ceilDiv(size, sectorSize);
        const std::vector<uint32_t> chain = chainOf(fat, usableSectors(), e.startSector, count);
        data.resize(qsizetype(size));
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t len = std::min<uint64_t>(sectorSize, size - i * sectorSize);
            readAt((uint64_t(chain[i]) + 1) * sectorSize, data.data() + i * sectorSize, qint64(len));
        }
    }
    e.data = std::move(data);
    e.loaded = true;
}

// Writes the whole tree as a new file, so space freed by removed elements disappears. The
// numbering must come first, because links and layout are indexed by it.
void Document::flush()
{
    if (!writable)
        return;
    // Streams not read yet exist only in the old file, which is about to be replaced.
    loadAll(*root);
    const std::vector<Entry *> order = numberEntries();
    const std::vector<Links> links = siblingLinks(order);
    const Layout layout = planLayout(order);
    writeOut(order, links, layout);

    // Everything is in memory now; the old file is no longer needed.
    file.reset();
    fat.clear();
    miniFat.clear();
    miniChain.clear();
    dirty = false;
}

// Entries numbered breadth first, the root first.
std::vector<Entry *> Document::numberEntries()
{
    std::vector<Entry *> order{root.get()};
    // The list grows while it is walked, so it is addressed by index; iterators would become
    // invalid. The children of one storage get consecutive numbers in name order.
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->writeId = uint32_t(i);
        for (const auto &child : order[i]->children)
            order.push_back(child.get());
    }
    if (order.size() >= MaxRegSect)
        fail(STG_E_MEDIUMFULL, path);
    return order;
}

Layout Document::planLayout(const std::vector<Entry *> &order) const
{
    Layout layout;
    layout.places.resize(order.size());
    uint64_t miniSectors = 0;
    uint64_t bigSectors = 0;
    for (Entry *e : order) {
        // Storages and empty streams take no sectors. The sizes come from data, so everything must
        // have been loaded before.
        if (e->type != STGTY_STREAM || e->data.isEmpty())
            continue;
        const uint64_t size = uint64_t(e->data.size());
        if (size > MaxStreamSize)
            fail(STG_E_MEDIUMFULL, path);
        Place &p = layout.places[e->writeId];
        // 4095 bytes go into 64 mini sectors, 4096 bytes into 8 sectors of their own. Mini streams
        // get their start at once; the others must wait until the size of the sections before them
        // is known.
        p.mini = size < WriteMiniCutoff;
        p.sectors = ceilDiv(size, p.mini ? MiniSectorSize : WriteSectorSize);
        if (p.mini) {
            p.start = uint32_t(miniSectors);
            miniSectors += p.sectors;
        } else {
            bigSectors += p.sectors;
        }
    }
    const uint64_t perSector = WriteSectorSize / 4;
    layout.dirSectors = ceilDiv(order.size() * DirEntrySize, WriteSectorSize);
    layout.miniFatSectors = ceilDiv(miniSectors, perSector);
    layout.miniStreamBytes = miniSectors * MiniSectorSize;
    layout.miniStreamSectors = ceilDiv(layout.miniStreamBytes, WriteSectorSize);
    const uint64_t payload = layout.dirSectors + layout.miniFatSectors + layout.miniStreamSectors + bigSectors;
    // The FAT covers itself and the DIFAT too: grow both until they cover what they are part of.
    for (;;) {
        // With a payload of 1020 sectors the first pass asks for 8 FAT sectors, but 1028 sectors
        // need 9; 1029 still need 9, and the loop ends. The counts never shrink from pass to pass,
        // so it cannot swing back and forth.
        const uint64_t total = payload + layout.fatSectors + layout.difatSectors;
        const uint64_t needFat = ceilDiv(total, perSector);
        // The header names the first 109 FAT sectors, so DIFAT sectors appear only beyond that,
        // with 127 usable slots each.
        const uint64_t needDifat =
            needFat > uint64_t(HeaderDifatCount) ? ceilDiv(needFat - HeaderDifatCount, perSector - 1) : 0;
        if (needFat == layout.fatSectors && needDifat == layout.difatSectors)
            break;
        layout.fatSectors = needFat;
        layout.difatSectors = needDifat;
    }
    // Must come before the starts below, which are cut to 32 bits.
    if (payload + layout.fatSectors + layout.difatSectors > MaxRegSect)
        fail(STG_E_MEDIUMFULL, path);

    layout.difatStart = uint32_t(layout.fatSectors);
    layout.dirStart = uint32_t(layout.difatStart + layout.difatSectors);
    layout.miniFatStart = uint32_t(layout.dirStart + layout.dirSectors);
    layout.miniStreamStart = uint32_t(layout.miniFatStart + layout.miniFatSectors);
    uint32_t next = uint32_t(layout.miniStreamStart + layout.miniStreamSectors);
    // Sectors are given out in the order of the list, and writeOut writes the streams in the same
    // order; the two loops must stay alike.
    for (Entry *e : order) {
        Place &p = layout.places[e->writeId];
        if (p.sectors > 0 && !p.mini) {
            p.start = next;
            next += uint32_t(p.sectors);
        }
    }

    layout.fat.assign(size_t(layout.fatSectors * perSector), FreeSect);
    // The FAT's and DIFAT's own sectors carry markers instead of chains, so nobody takes them for
    // free space. They are found through the header.
    for (uint64_t i = 0; i < layout.fatSectors; ++i)
        layout.fat[i] = FatSect;
    for (uint64_t i = 0; i < layout.difatSectors; ++i)
        layout.fat[layout.difatStart + i] = DifSect;
    chainUp(layout.fat, layout.dirStart, layout.dirSectors);
    chainUp(layout.fat, layout.miniFatStart, layout.miniFatSectors);
    chainUp(layout.fat, layout.miniStreamStart, layout.miniStreamSectors);
    layout.miniFat.assign(size_t(layout.miniFatSectors * perSector), FreeSect);
    for (const Place &p : layout.places) {
        if (p.sectors > 0)
            chainUp(p.mini ? layout.miniFat : layout.fat, p.start, p.sectors);
    }
    return layout;
}

QByteArray Document::directoryBytes(const std::vector<Entry *> &order, const std::vector<Links> &links,
                                    const Layout &layout) const
{
    QByteArray dirBytes(qsizetype(layout.dirSectors * WriteSectorSize), '\0');
    // The directory fills whole sectors, so slots may be left over: five entries take two sectors
    // with eight slots. The unused ones keep type 0, and their links must say NoStream, because 0
    // would point to the root.
    for (qsizetype i = 0; i < dirBytes.size() / DirEntrySize; ++i) {
        char *p = dirBytes.data() + i * DirEntrySize;
        put32(p + 0x44, NoStream);
        put32(p + 0x48, NoStream);
        put32(p + 0x4C, NoStream);
    }
    for (Entry *e : order) {
        char *p = dirBytes.data() + qsizetype(e->writeId) * DirEntrySize;
        // The root always gets the format's fixed name, whatever was read. Other names are cut to
        // 31 units, since a name read from a file without a closing zero can have 32.
        const QString name = e == root.get() ? QStringLiteral("Root Entry") : e->name.left(31);
        for (qsizetype i = 0; i < name.size(); ++i)
            put16(p + 2 * i, name.at(i).unicode());
        // In bytes and with the closing zero: "Root Entry" gives (10 + 1) * 2 = 22.
        put16(p + 0x40, uint16_t((name.size() + 1) * 2));
        p[0x42] = char(e == root.get() ? TypeRoot : uint8_t(e->type));
        const Links &l = links[e->writeId];
        p[0x43] = char(l.color);
        put32(p + 0x44, l.left);
        put32(p + 0x48, l.right);
        put32(p + 0x4C, l.child);
        if (e->type == STGTY_STORAGE) {
            putUuid(p + 0x50, e->clsid);
            put32(p + 0x60, e->stateBits);
        }
        if (e->type == STGTY_STORAGE && e != root.get()) {
            put64(p + 0x64, e->ctime);
            put64(p + 0x6C, e->mtime);
        }
        // The root's start and size describe the mini stream, not content of its own.
        if (e == root.get()) {
            put32(p + 0x74, layout.miniStreamSectors ? layout.miniStreamStart : EndOfChain);
            put64(p + 0x78, layout.miniStreamBytes);
        } else if (e->type == STGTY_STREAM) {
            const Place &pl = layout.places[e->writeId];
            put32(p + 0x74, pl.sectors ? pl.start : EndOfChain);
            put64(p + 0x78, uint64_t(e->data.size()));
        }
    }
    return dirBytes;
}

void Document::writeOut(const std::vector<Entry *> &order, const std::vector<Links> &links,
                        const Layout &layout)
{
    const QByteArray dirBytes = directoryBytes(order, links, layout);
    // QSaveFile writes to a temporary file and puts it in the place of the old one at commit, so
    // an error before that leaves the old file as it was, unless the direct writing allowed below
    // had to be used.
    QSaveFile out(path);
    out.setDirectWriteFallback(true); // everything is in memory, so the file itself may be overwritten
    if (!out.open(QIODevice::WriteOnly))
        fail(QFileInfo(path).isDir() ? STG_E_ACCESSDENIED : STG_E_WRITEFAULT, path);
    // From here to commit the sections must follow in exactly the order planLayout numbered them,
    // because no position is ever set; the sector numbers hold only through this order.
    auto put = [&](const QByteArray &bytes) {
        if (!bytes.isEmpty() && out.write(bytes) != bytes.size()) {
            out.cancelWriting();
            fail(STG_E_WRITEFAULT, path);
        }
    };
    auto pad = [&](uint64_t written, uint64_t unit) {
        // Zeros up to the next full unit: 100 bytes with a unit of 64 need 28, a multiple needs
        // none.
        const uint64_t rest = written % unit ? unit - written % unit : 0;
        put(QByteArray(qsizetype(rest), '\0'));
    };
    put(headerBytes(layout));
    put(tableBytes(layout.fat));
    put(difatBytes(layout));
    put(dirBytes);
    put(tableBytes(layout.miniFat));
    for (Entry *e : order) {
        if (layout.places[e->writeId].mini) {
            put(e->data);
            pad(uint64_t(e->data.size()), MiniSectorSize);
        }
    }
    // Each mini stream was padded to 64 bytes, so together they make up miniStreamBytes; the
    // section is now filled to a full sector.
    pad(layout.miniStreamBytes, WriteSectorSize);
    for (Entry *e : order) {
        const Place &pl = layout.places[e->writeId];
        if (pl.sectors > 0 && !pl.mini) {
            put(e->data);
            pad(uint64_t(e->data.size()), WriteSectorSize);
        }
    }
    if (!out.commit())
        fail(STG_E_WRITEFAULT, path);
}

} // namespace compound_detail

using namespace compound_detail;

// ---- Storages ------------------------------------------------------------------------------------------

struct CompoundStorage::Private {
    // Several handles can share the document and even the entry, while mode belongs to this handle
    // alone. isRoot marks the handle that came from openFile or createFile and writes the file
    // when it is destroyed.
    std::shared_ptr<Document> doc;
    std::shared_ptr<Entry> entry;
    uint32_t mode = 0;
    bool isRoot = false;

    void checkAlive() const
    {
        if (entry->removed)
            fail(STG_E_REVERTED, entry->name);
    }
    void needWrite() const
    {
        checkAlive();
        // Both the document and this handle must allow writing, since a storage may be opened for
        // reading inside a writable file.
        if (!doc->writable || !canWrite(mode))
            fail(STG_E_ACCESSDENIED, entry->name);
    }
    void checkChildMode(uint32_t childMode) const
    {
        checkModeFlags(childMode);
        // Elements inside a file can be opened only with STGM_SHARE_EXCLUSIVE; any other share
        // mode, or none, is refused as an invalid flag.
        if ((childMode & 0x70) != STGM_SHARE_EXCLUSIVE)
            fail(STG_E_INVALIDFLAG);
        // A child gets no more access than its storage has: below one opened with STGM_READ, a
        // stream opened with STGM_READWRITE is refused.
        if ((canWrite(childMode) && (!canWrite(mode) || !doc->writable)) ||
            (canRead(childMode) && !canRead(mode)))
            fail(STG_E_ACCESSDENIED, entry->name);
    }
    std::shared_ptr<Entry> existing(const QString &name) const
    {
        auto e = entry->find(name);
        if (!e)
            fail(STG_E_FILENOTFOUND, name);
        return e;
    }
    std::shared_ptr<Entry> makeChild(const QString &name, int type, uint32_t childMode)
    {
        // All checks come before the first change, so a refused call leaves the tree as it was.
        checkAlive();
        checkName(name);
        checkChildMode(childMode);
        needWrite();
        // An element of the same name, of either type and in any case, gives way only with
        // STGM_CREATE. Handles still open on it or on anything below it then report
        // STG_E_REVERTED.
        if (auto old = entry->find(name)) {
            if (!(childMode & STGM_CREATE))
                fail(STG_E_FILEALREADYEXISTS, name);
            markRemoved(*old);
            entry->erase(old.get());
        }
        auto child = std::make_shared<Entry>();
        child->name = name;
        child->type = type;
        if (type == STGTY_STORAGE)
            child->ctime = child->mtime = nowFileTime();
        entry->insert(child);
        doc->dirty = true;
        return child;
    }
    std::shared_ptr<Entry> childToOpen(const QString &name, int type, uint32_t childMode) const
    {
        checkAlive();
        checkName(name);
        checkChildMode(childMode);
        auto e = entry->find(name);
        // An element of the wrong type counts as not found, so a storage cannot be opened as a
        // stream.
        if (!e || e->type != type)
            fail(STG_E_FILENOTFOUND, name);
        return e;
    }
};

struct CompoundStream::Private {
    std::shared_ptr<Document> doc;
    std::shared_ptr<Entry> entry;
    uint32_t mode = 0;
    // Each handle has its own position, while the content is shared. It may lie beyond the end of
    // the data.
    uint64_t pos = 0;

    void checkAlive() const
    {
        if (entry->removed)
            fail(STG_E_REVERTED, entry->name);
    }
};

namespace {

StatStg statOf(const Entry &e, uint32_t mode)
{
    StatStg s;
    s.name = e.name;
    s.type = e.type;
    s.size = e.type == STGTY_STREAM ? e.size() : 0;
    s.ctime = e.ctime;
    s.mtime = e.mtime;
    s.mode = mode;
    s.clsid = e.clsid;
    s.stateBits = e.stateBits;
    return s;
}

std::shared_ptr<Entry> deepCopy(Document &doc, Entry &e)
{
    // The copy may go into another document, which cannot read this one's file, so the content is
    // loaded first. The copy then counts as loaded by default.
    if (e.type == STGTY_STREAM)
        doc.ensureLoaded(e);
    auto copy = std::make_shared<Entry>();
    copy->name = e.name;
    copy->type = e.type;
    copy->clsid = e.clsid;
    copy->stateBits = e.stateBits;
    copy->ctime = e.ctime;
    copy->mtime = e.mtime;
    copy->data = e.data;
    for (const auto &child : e.children) {
        auto c = deepCopy(doc, *child);
        // The children are already in order and can be appended directly, without insert, so the
        // parent is set by hand. The topmost copy has no parent until the caller inserts it.
        c->parent = copy.get();
        copy->children.push_back(std::move(c));
    }
    return copy;
}

// Puts copied elements into a storage: storages that exist there take the copy's elements, anything else
// of the same name is replaced.
void mergeInto(Entry &target, std::vector<std::shared_ptr<Entry>> items)
{
    for (auto &item : items) {
        auto old = target.find(item->name);
        // Merging goes down level by level: elements that only the target has stay, and handles
        // open on the existing storage keep working. It takes over the class but keeps its own
        // state bits and times.
        if (old && old->type == STGTY_STORAGE && item->type == STGTY_STORAGE) {
            old->clsid = item->clsid;
            mergeInto(*old, std::move(item->children));
            continue;
        }
        if (old) {
            markRemoved(*old);
            target.erase(old.get());
        }
        target.insert(std::move(item));
    }
}

} // namespace

CompoundStorage::CompoundStorage(std::unique_ptr<Private> p) : d(std::move(p)) {}

CompoundStorage::~CompoundStorage()
{
    // When the root handle goes, changes are written even if other handles still keep the document
    // alive. An Exception can only be logged here; a caller who wants to learn of it must call
    // commit first.
    if (d->isRoot && d->doc->dirty) {
        try {
            d->doc->flush();
        } catch (const Exception &e) {
            qWarning("compound file %s not written: %s", qPrintable(d->doc->path), e.what());
        }
    }
}

bool CompoundStorage::isStorageFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    QFile file(fileName);
    // Looks only at the length and the signature, so openFile can still refuse a file accepted
    // here. It answers false instead of raising when the file is missing or cannot be read.
    if (QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly) || file.size() < 512)
        return false;
    char head[sizeof Signature];
    return file.read(head, sizeof head) == qint64(sizeof head) &&
           std::memcmp(head, Signature, sizeof head) == 0;
}

StoragePtr CompoundStorage::openFile(const QString &fileName, uint32_t mode)
{
    checkModeFlags(mode);
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists() || info.isDir())
        fail(STG_E_FILENOTFOUND, fileName);
    auto doc = std::make_shared<Document>();
    doc->path = info.absoluteFilePath();
    doc->mode = mode;
    doc->writable = canWrite(mode);
    doc->shareKey = shareKeyOf(info);
    // The share is claimed before the file is touched. If readFile then fails, the document is
    // destroyed and its destructor gives the share back.
    registerShare(doc->shareKey, doc.get(), mode);
    doc->shared = true;
    doc->readFile();
    auto p = std::make_unique<Private>();
    p->doc = doc;
    p->entry = doc->root;
    p->mode = mode;
    p->isRoot = true;
    return StoragePtr(new CompoundStorage(std::move(p)));
}

StoragePtr CompoundStorage::createFile(const QString &fileName, uint32_t mode)
{
    checkModeFlags(mode);
    if (!canWrite(mode))
        fail(STG_E_INVALIDFLAG);
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || info.isDir())
        fail(STG_E_ACCESSDENIED, fileName);
    // An existing file is overwritten only with STGM_CREATE.
    if (info.exists() && !(mode & STGM_CREATE))
        fail(STG_E_FILEALREADYEXISTS, fileName);
    auto doc = std::make_shared<Document>();
    doc->path = info.absoluteFilePath();
    doc->mode = mode;
    doc->writable = true;
    doc->shareKey = shareKeyOf(info);
    registerShare(doc->shareKey, doc.get(), mode);
    doc->shared = true;
    doc->root = std::make_shared<Entry>();
    doc->root->name = QStringLiteral("Root Entry");
    doc->root->type = STGTY_STORAGE;
    doc->dirty = true;
    // The empty file is written at once, so a bad path shows up here and not at the first commit.
    // It has a header, one FAT sector and one directory sector, 1536 bytes. After an error dirty
    // is cleared, or the document's destructor would try to write a second time.
    try {
        doc->flush();
    } catch (...) {
        doc->dirty = false;
        throw;
    }
    auto p = std::make_unique<Private>();
    p->doc = doc;
    p->entry = doc->root;
    p->mode = mode;
    p->isRoot = true;
    return StoragePtr(new CompoundStorage(std::move(p)));
}

StreamPtr CompoundStorage::createStream(const QString &name, uint32_t mode)
{
    // makeChild does all the checking and puts the entry into the tree; the new handle starts at
    // position 0 of an empty stream.
    auto p = std::make_unique<CompoundStream::Private>();
    p->entry = d->makeChild(name, STGTY_STREAM, mode);
    p->doc = d->doc;
    p->mode = mode;
    return StreamPtr(new CompoundStream(std::move(p)));
}

StreamPtr CompoundStorage::openStream(const QString &name, uint32_t mode)
{
    auto p = std::make_unique<CompoundStream::Private>();
    p->entry = d->childToOpen(name, STGTY_STREAM, mode);
    p->doc = d->doc;
    p->mode = mode;
    return StreamPtr(new CompoundStream(std::move(p)));
}

StoragePtr CompoundStorage::createStorage(const QString &name, uint32_t mode)
{
    auto p = std::make_unique<Private>();
    p->entry = d->makeChild(name, STGTY_STORAGE, mode);
    p->doc = d->doc;
    p->mode = mode;
    return StoragePtr(new CompoundStorage(std::move(p)));
}

StoragePtr CompoundStorage::openStorage(const QString &name, uint32_t mode)
{
    auto p = std::make_unique<Private>();
    p->entry = d->childToOpen(name, STGTY_STORAGE, mode);
    p->doc = d->doc;
    p->mode = mode;
    return StoragePtr(new CompoundStorage(std::move(p)));
}

void CompoundStorage::copyTo(CompoundStorage &dest)
{
    d->checkAlive();
    dest.d->needWrite();
    // A storage cannot be copied into itself or into one of its own descendants.
    if (d->entry->contains(dest.d->entry.get()))
        fail(STG_E_ACCESSDENIED, dest.d->entry->name);
    // All copies are complete before the target is touched, so a stream that cannot be read leaves
    // the target unchanged.
    std::vector<std::shared_ptr<Entry>> copies;
    for (const auto &child : d->entry->children)
        copies.push_back(deepCopy(*d->doc, *child));
    mergeInto(*dest.d->entry, std::move(copies));
    dest.d->entry->clsid = d->entry->clsid;
    dest.d->doc->dirty = true;
}

void CompoundStorage::moveElementTo(const QString &name, CompoundStorage &dest, const QString &newName,
                                    bool move)
{
    d->checkAlive();
    const auto source = d->existing(name);
    checkName(newName);
    dest.d->needWrite();
    if (move)
        d->needWrite();
    if (source->contains(dest.d->entry.get()))
        fail(STG_E_ACCESSDENIED, name);
    // Equal means equal without regard to case, so moving "a" to "A" in the same storage changes
    // nothing; renameElement does that. Without this return the element would be replaced by its
    // own copy and its open handles reverted.
    if (dest.d->entry == d->entry && compareNames(name, newName) == 0)
        return; // onto itself
    // Moving is copying and then removing the source, even within one file. Handles open on the
    // moved element do not follow it but are reverted. An element that already has the new name in
    // the target is replaced without asking.
    auto copy = deepCopy(*d->doc, *source);
    copy->name = newName;
    if (auto old = dest.d->entry->find(newName)) {
        markRemoved(*old);
        dest.d->entry->erase(old.get());
    }
    dest.d->entry->insert(std::move(copy));
    dest.d->doc->dirty = true;
    if (move) {
        markRemoved(*source);
        d->entry->erase(source.get());
        d->doc->dirty = true;
    }
}

// Writes the entire document, not just this storage, and ignores the flags. Unlike the destructor
// it passes errors on to the caller.
void CompoundStorage::commit(uint32_t)
{
    d->checkAlive();
    if (d->doc->dirty)
        d->doc->flush();
}

void CompoundStorage::revert()
{
    // Changes go into the tree at once and are not recorded, so there is nothing to take back;
    // only a removed storage is reported.
    d->checkAlive();
}

std::vector<StatStg> CompoundStorage::enumElements() const
{
    d->checkAlive();
    std::vector<StatStg> result;
    // The elements come in the order of compareNames, shorter names first, as a snapshot that
    // later changes do not touch.
    result.reserve(d->entry->children.size());
    for (const auto &child : d->entry->children)
        result.push_back(statOf(*child, 0));
    return result;
}

void CompoundStorage::destroyElement(const QString &name)
{
    d->needWrite();
    const auto e = d->existing(name);
    markRemoved(*e);
    d->entry->erase(e.get());
    d->doc->dirty = true;
}

void CompoundStorage::renameElement(const QString &oldName, const QString &newName)
{
    d->needWrite();
    auto e = d->existing(oldName);
    checkName(newName);
    const auto other = d->entry->find(newName);
    // Finding the element itself is no conflict, so a name can change in case only, as from "data"
    // to "Data".
    if (other && other != e)
        fail(STG_E_FILEALREADYEXISTS, newName);
    // Taken out, renamed and put back in, because a name changed in place would break the sorted
    // order that lookups need. The entry stays the same object, so open handles keep working.
    d->entry->erase(e.get());
    e->name = newName;
    d->entry->insert(e);
    d->doc->dirty = true;
}

void CompoundStorage::setElementTimes(const QString &name, const FileTime *ctime, const FileTime *,
                                      const FileTime *mtime)
{
    d->needWrite();
    // An empty name means this storage itself. A null time leaves the stored one as it is, and the
    // access time is ignored.
    const auto e = name.isEmpty() ? d->entry : d->existing(name);
    if (e->type != STGTY_STORAGE || e == d->doc->root)
        return; // streams and the root keep no times of their own
    if (ctime)
        e->ctime = *ctime;
    if (mtime)
        e->mtime = *mtime;
    d->doc->dirty = true;
}

void CompoundStorage::setClass(const QUuid &clsid)
{
    d->needWrite();
    d->entry->clsid = clsid;
    d->doc->dirty = true;
}

StatStg CompoundStorage::stat() const
{
    d->checkAlive();
    StatStg s = statOf(*d->entry, d->mode);
    // The root's name and times come from the file system, not from the directory entry. Where no
    // creation time is known, the time of the last metadata change stands in for it.
    if (d->isRoot) {
        const QFileInfo info(d->doc->path);
        s.name = d->doc->path;
        s.ctime = fileTimeOf(info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime());
        s.mtime = fileTimeOf(info.lastModified());
        s.atime = fileTimeOf(info.lastRead());
    }
    return s;
}

// ---- Streams -------------------------------------------------------------------------------------------

CompoundStream::CompoundStream(std::unique_ptr<Private> p) : d(std::move(p)) {}

CompoundStream::~CompoundStream() = default;

int64_t CompoundStream::read(void *buffer, int64_t count)
{
    d->checkAlive();
    if (!canRead(d->mode))
        fail(STG_E_ACCESSDENIED, d->entry->name);
    // At or beyond the end the result is 0, and near the end it is less than what was asked for;
    // neither is an error. The first real read loads the whole stream.
    if (count <= 0)
        return 0;
    d->doc->ensureLoaded(*d->entry);
    const QByteArray &data = d->entry->data;
    if (d->pos >= uint64_t(data.size()))
        return 0;
    const int64_t n = std::min<int64_t>(count, int64_t(uint64_t(data.size()) - d->pos));
    std::memcpy(buffer, data.constData() + d->pos, size_t(n));
    d->pos += uint64_t(n);
    return n;
}

int64_t CompoundStream::write(const void *buffer, int64_t count)
{
    d->checkAlive();
    if (!canWrite(d->mode) || !d->doc->writable)
        fail(STG_E_ACCESSDENIED, d->entry->name);
    if (count <= 0)
        return 0;
    // Checked before anything is loaded or resized, so a refused write leaves content and position
    // unchanged.
    const uint64_t end = d->pos + uint64_t(count);
    if (end > MaxStreamSize)
        fail(STG_E_MEDIUMFULL, d->entry->name);
    d->doc->ensureLoaded(*d->entry);
    QByteArray &data = d->entry->data;
    const qsizetype old = data.size();
    if (qsizetype(end) > old) {
        data.resize(qsizetype(end));
        // New bytes from resize are not initialised. With 10 bytes of content, position 20 and 5
        // bytes to write, the stream grows to 25 and bytes 10 to 19 must be zeroed here; the rest
        // is overwritten below.
        if (qsizetype(d->pos) > old)
            std::memset(data.data() + old, 0, size_t(qsizetype(d->pos) - old));
    }
    std::memcpy(data.data() + d->pos, buffer, size_t(count));
    d->pos = end;
    d->doc->dirty = true;
    return count;
}

uint64_t CompoundStream::seek(int64_t offset, uint32_t origin)
{
    d->checkAlive();
    int64_t base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        break;
    case STREAM_SEEK_CUR:
        base = int64_t(d->pos);
        break;
    case STREAM_SEEK_END:
        base = int64_t(d->entry->size());
        break;
    default:
        fail(STG_E_INVALIDFUNCTION);
    }
    // A target beyond the end is allowed and does not lengthen the stream; only a later write
    // does, filling the gap with zeros. One before the start is refused and the position stays.
    const int64_t target = base + offset;
    if (target < 0)
        fail(STG_E_INVALIDFUNCTION);
    d->pos = uint64_t(target);
    return d->pos;
}

void CompoundStream::setSize(uint64_t size)
{
    d->checkAlive();
    if (!canWrite(d->mode) || !d->doc->writable)
        fail(STG_E_ACCESSDENIED, d->entry->name);
    if (size > MaxStreamSize)
        fail(STG_E_MEDIUMFULL, d->entry->name);
    // Loaded even when shrinking, because the kept part must be in memory. The position of this
    // and other handles is not moved: past the new end a read gives 0 and a write fills the gap
    // with zeros.
    d->doc->ensureLoaded(*d->entry);
    QByteArray &data = d->entry->data;
    const qsizetype old = data.size();
    data.resize(qsizetype(size));
    if (qsizetype(size) > old)
        std::memset(data.data() + old, 0, size_t(qsizetype(size) - old));
    d->doc->dirty = true;
}

StatStg CompoundStream::stat() const
{
    d->checkAlive();
    return statOf(*d->entry, d->mode);
}

StreamPtr CompoundStream::clone() const
{
    d->checkAlive();
    // The clone starts at the same position and with the same mode, then moves on its own. Both
    // work on the same content, so what one writes the other reads.
    auto p = std::make_unique<Private>(*d);
    return StreamPtr(new CompoundStream(std::move(p)));
}

void CompoundStream::commit(uint32_t)
{
    d->checkAlive();
    // Writes the entire document with all its streams, not only this one.
    if (d->doc->dirty)
        d->doc->flush();
}

void CompoundStream::revert()
{
    d->checkAlive();
}

} // namespace mv
