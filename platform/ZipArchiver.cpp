/*
 * Keeps a ZIP archive open in libzip over bytes held in memory and writes the whole archive back
 * into the caller's stream when changes are applied. m_bytes is the last applied archive; openZip
 * builds m_source and m_zip from it, and applying changes closes both and opens them anew. Adding
 * and deleting end in changed, which applies at once unless an update is open; then the outermost
 * endUpdate does it. Indexes seen by callers are positions in m_live, whose values are libzip's
 * own indexes, and both can shift after an apply.
 */
#include "platform/ZipArchiver.h"

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace mv {

namespace {

// An archive without entries: the end-of-central-directory record alone.
QByteArray emptyArchive()
{
    // The signature takes 4 of the 22 bytes; the other 18 stay zero, meaning no entries, no
    // directory size or offset and no comment.
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

// The text belongs to error, so it has to be copied this way before zip_error_fini is called.
QString zipErrorText(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

[[noreturn]] void raise(const QString &text)
{
    throw EZipArchiverError(QStringLiteral("ZIP-Archiv: %1").arg(text));
}

// A copy that libzip frees; null for no bytes (libzip takes no data then, and would not free it).
void *copyForLibzip(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    void *copy = std::malloc(size_t(bytes.size()));
    if (!copy)
        raise(QStringLiteral("Nicht genügend Arbeitsspeicher."));
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    return copy;
}

} // namespace

ZipArchiver::ZipArchiver() = default;

ZipArchiver::~ZipArchiver()
{
    discardZip();
}

void ZipArchiver::requireOpen() const
{
    if (!m_zip)
        raise(QStringLiteral("Es ist kein Archiv geöffnet."));
}

// Drops the archive and all unapplied changes without writing. m_bytes is left alone on purpose:
// applyChanges calls openZip right after this to get back to the last applied state.
void ZipArchiver::discardZip()
{
    if (m_zip) {
        zip_discard(m_zip);
        m_zip = nullptr;
    }
    if (m_source) {
        // This gives back the reference taken by zip_source_keep; zip_discard has already released
        // the archive's own.
        zip_source_free(m_source);
        m_source = nullptr;
    }
    m_live.clear();
    m_pending.clear();
    m_changed = false;
}

void ZipArchiver::openZip()
{
    zip_error_t error;
    zip_error_init(&error);
    // libzip gets a copy of its own to free: when it writes the changed archive it may keep parts of the
    // old buffer in the new one.
    void *copy = copyForLibzip(m_bytes);
    m_source = zip_source_buffer_create(copy, zip_uint64_t(m_bytes.size()), copy ? 1 : 0, &error);
    if (!m_source) {
        std::free(copy);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        raise(text);
    }
    // A second reference: the archive uses up one when it is closed, and applyChanges still needs
    // the source afterwards to read the new archive out of it.
    zip_source_keep(m_source);
    m_zip = zip_open_from_source(m_source, 0, &error);
    if (!m_zip) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        zip_source_free(m_source); // our reference
        zip_source_free(m_source); // the archive's, which the failed open leaves to us
        m_source = nullptr;
        raise(text);
    }
    zip_error_fini(&error);
    refreshLive();
}

void ZipArchiver::openArchive(Stream &data, bool create)
{
    closeArchive();
    if (create) {
        m_bytes = emptyArchive();
        data.setSize(0);
        data.setPosition(0);
        data.writeBuffer(m_bytes.constData(), m_bytes.size());
    } else {
        data.setPosition(0);
        m_bytes = data.readAll();
    }
    openZip();
    // Set only after openZip succeeded, so a failed open leaves no stream attached.
    m_data = &data;
}

void ZipArchiver::closeArchive()
{
    discardZip();
    m_data = nullptr;
    m_updateDepth = 0;
}

void ZipArchiver::beginUpdate()
{
    requireOpen();
    ++m_updateDepth;
}

void ZipArchiver::endUpdate()
{
    if (m_updateDepth == 0)
        return;
    // With two nested updates the first call takes the depth from 2 to 1 and writes nothing; the
    // second reaches 0 and applies, but only if something changed.
    if (--m_updateDepth == 0 && m_changed)
        applyChanges();
}

// Deleted entries keep their libzip index until the archive is closed, but have no name any more.
// After deleting entry 1 of 0, 1 and 2, m_live is {0, 2}, so the caller's index 1 means libzip
// index 2.
void ZipArchiver::refreshLive()
{
    m_live.clear();
    if (!m_zip)
        return;
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (zip_get_name(m_zip, zip_uint64_t(i), 0))
            m_live.push_back(uint64_t(i));
    }
}

// Must be the last step of a modification: outside an update it reopens the archive, and libzip
// indexes fetched before may then mean other entries.
void ZipArchiver::changed()
{
    m_changed = true;
    refreshLive();
    if (!inUpdate())
        applyChanges();
}

void ZipArchiver::applyChanges()
{
    requireOpen();
    // libzip removes an archive that has no entries left instead of writing it.
    const bool empty = m_live.empty();
    if (zip_close(m_zip) < 0) {
        // The message belongs to m_zip, so it is copied before discardZip frees it.
        const QString text = QString::fromUtf8(zip_strerror(m_zip));
        // The changes cannot be written: go back to the archive as it was.
        discardZip();
        openZip();
        raise(text);
    }
    // A successful zip_close has freed the archive; a pointer kept here would be discarded a
    // second time.
    m_zip = nullptr;

    QByteArray result;
    // The new archive is read back through the kept source. With no entries left there is nothing
    // to read, and emptyArchive stands in below.
    bool ok = empty || zip_source_open(m_source) == 0;
    if (ok && !empty) {
        char buffer[65536];
        zip_int64_t n;
        while ((n = zip_source_read(m_source, buffer, sizeof buffer)) > 0)
            result.append(buffer, qsizetype(n));
        ok = n == 0;
        zip_source_close(m_source);
    }
    zip_source_free(m_source);
    m_source = nullptr;
    m_pending.clear();
    m_changed = false;
    if (!ok) {
        openZip(); // the last archive that was applied
        raise(QStringLiteral("Das geänderte Archiv kann nicht gelesen werden."));
    }
    m_bytes = empty ? emptyArchive() : result;
    // Opened before the stream is touched: if libzip rejects the new bytes, the exception leaves
    // the stream with its old content.
    openZip();

    int osError = 0;
    try {
        m_data->setSize(0);
        m_data->setPosition(0);
        errno = 0;
        m_data->writeBuffer(m_bytes.constData(), m_bytes.size());
    } catch (const EStreamError &) {
        // A stream may raise without setting errno; ENOSPC then keeps osError non-zero, so the
        // failure is still reported below.
        osError = errno ? errno : ENOSPC;
    }
    // The new archive is already open in memory on both paths; cancel only decides whether the
    // caller gets an exception.
    if (osError) {
        bool cancel = false;
        diskFull(osError, cancel);
        if (!cancel)
            raise(QString::fromLocal8Bit(std::strerror(osError)));
    }
}

void ZipArchiver::diskFull(int, bool &) {}

// With this flag libzip guesses the encoding of names not marked as UTF-8 and returns UTF-8. An
// entry without a name, such as a deleted one, gives an empty string.
QString ZipArchiver::nameOf(uint64_t zipIndex) const
{
    const char *raw = zip_get_name(m_zip, zipIndex, ZIP_FL_ENC_GUESS);
    return raw ? QString::fromUtf8(raw) : QString();
}

// Answers a position in m_live, not a libzip index. If stored names differ only in case, the first
// one wins.
int ZipArchiver::indexOfName(const QString &fileName) const
{
    for (size_t i = 0; i < m_live.size(); ++i) {
        if (nameOf(m_live[i]).compare(fileName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void ZipArchiver::addFromBytes(const QString &fileName, const QByteArray &bytes, TDateTime modified)
{
    requireOpen();
    if (fileName.isEmpty())
        raise(QStringLiteral("Ein Eintrag braucht einen Namen."));
    void *copy = copyForLibzip(bytes);
    zip_source_t *source = zip_source_buffer(m_zip, copy, zip_uint64_t(bytes.size()), copy ? 1 : 0);
    if (!source) {
        std::free(copy);
        raise(QString::fromUtf8(zip_strerror(m_zip)));
    }
    const QByteArray utf8 = fileName.toUtf8();
    const int existing = indexOfName(fileName);
    // A replaced entry keeps its libzip index; a new one gets its index from zip_file_add in the
    // expression below. Once either call succeeds, the source belongs to the archive.
    zip_int64_t index = existing >= 0 ? zip_int64_t(m_live[size_t(existing)]) : -1;
    const bool taken = existing >= 0
                           ? zip_file_replace(m_zip, zip_uint64_t(index), source, 0) == 0
                           : (index = zip_file_add(m_zip, utf8.constData(), source, ZIP_FL_ENC_UTF_8)) >= 0;
    if (!taken) {
        const QString text = QString::fromUtf8(zip_strerror(m_zip));
        zip_source_free(source); // not taken over by the archive
        raise(text);
    }
    // A replaced entry takes the spelling it was given now.
    if (existing >= 0 && nameOf(zip_uint64_t(index)) != fileName)
        zip_file_rename(m_zip, zip_uint64_t(index), utf8.constData(), ZIP_FL_ENC_UTF_8);
    uint16_t dosDate = 0;
    uint16_t dosTime = 0;
    dateTimeToDos(modified, dosDate, dosTime);
    // libzip takes the time before the date here, the reverse of dateTimeToDos.
    zip_file_set_dostime(m_zip, zip_uint64_t(index), dosTime, dosDate, 0);
    // Marking the entry as DOS makes dosAttributesOf accept its low byte. faArchive is not one of
    // the special attributes, so every search can find the entry.
    zip_file_set_external_attributes(m_zip, zip_uint64_t(index), 0, ZIP_OPSYS_DOS, faArchive);
    zip_set_file_compression(m_zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    // Adding the same name twice in one update overwrites the earlier bytes, since the index is
    // the same.
    m_pending[uint64_t(index)] = bytes;
    changed();
}

void ZipArchiver::extractToStream(const QString &fileName, Stream &dest)
{
    requireOpen();
    const int index = indexOfName(fileName);
    if (index < 0)
        raise(QStringLiteral("Die Datei %1 ist nicht im Archiv.").arg(fileName));
    extractToStream(index, dest);
}

void ZipArchiver::extractToStream(int index, Stream &dest)
{
    requireOpen();
    if (index < 0 || size_t(index) >= m_live.size())
        raise(QStringLiteral("Ungültiger Eintrag %1.").arg(index));
    const uint64_t zipIndex = m_live[size_t(index)];
    const auto pending = m_pending.find(zipIndex);
    // Tested by presence, not by size, so an entry added with no bytes is also served from here.
    if (pending != m_pending.end()) {
        dest.writeBytes(pending->second);
        return;
    }
    zip_file_t *file = zip_fopen_index(m_zip, zipIndex, 0);
    if (!file)
        raise(QString::fromUtf8(zip_strerror(m_zip)));
    char buffer[65536];
    zip_int64_t n;
    try {
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            dest.writeBuffer(buffer, n);
    } catch (...) {
        // dest may raise while writing; the handle has to be closed before the exception travels
        // on.
        zip_fclose(file);
        throw;
    }
    // The message lives in the handle and must be read before zip_fclose frees it. Closing can
    // report an error of its own, so both results are checked. Bytes already written to dest stay
    // there.
    const QString text = n < 0 ? QString::fromUtf8(zip_file_strerror(file)) : QString();
    const int closed = zip_fclose(file);
    if (n < 0 || closed != 0)
        raise(n < 0 ? text : QStringLiteral("Die Datei %1 ist beschädigt.").arg(nameOf(zipIndex)));
}

uint32_t ZipArchiver::dosAttributesOf(uint64_t zipIndex) const
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    uint32_t result = 0;
    // The low byte holds DOS attributes only when the entry names a DOS or Windows kind of system;
    // from others it is ignored. Folders are also recognised by a trailing slash or backslash,
    // whatever the system.
    if (zip_file_get_external_attributes(m_zip, zipIndex, 0, &opsys, &attributes) == 0 &&
        (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT ||
         opsys == ZIP_OPSYS_OS_2))
        result = attributes & 0xFF;
    const QString name = nameOf(zipIndex);
    if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
        result |= faDirectory;
    return result;
}

bool ZipArchiver::matches(uint64_t zipIndex, const QString &mask, uint32_t searchAttr) const
{
    // Each special attribute the entry has must be allowed by searchAttr. A folder (0x10) searched
    // with 0 leaves 0x10 and is skipped; searched with 0x10 it leaves 0. Read-only and archive
    // bits never exclude an entry.
    const uint32_t special = dosAttributesOf(zipIndex) & (faHidden | faSysFile | faVolumeID | faDirectory);
    return (special & ~searchAttr) == 0 && matchesMask(nameOf(zipIndex), mask);
}

int ZipArchiver::deleteFiles(const QString &fileMask, uint32_t searchAttr, const QString &exclusionMask)
{
    requireOpen();
    int deleted = 0;
    // Deleting does not renumber libzip's entries, and m_live is refreshed only in changed after
    // the loop, so the iteration stays valid. That also means one write for many deletions, and
    // none when nothing matched.
    for (uint64_t zipIndex : m_live) {
        if (!matches(zipIndex, fileMask, searchAttr))
            continue;
        if (!exclusionMask.isEmpty() && matchesMask(nameOf(zipIndex), exclusionMask))
            continue;
        if (zip_delete(m_zip, zipIndex) == 0) {
            m_pending.erase(zipIndex);
            ++deleted;
        }
    }
    if (deleted > 0)
        changed();
    return deleted;
}

// item is written only on a match; a closed archive answers false instead of raising.
bool ZipArchiver::findFirst(const QString &fileMask, uint32_t searchAttr, ZipDirItem &item) const
{
    if (!m_zip)
        return false;
    for (size_t i = 0; i < m_live.size(); ++i) {
        if (matches(m_live[i], fileMask, searchAttr)) {
            item = dirItem(int(i));
            return true;
        }
    }
    return false;
}

ZipDirItem ZipArchiver::dirItem(int index) const
{
    // A closed archive or an index out of range gives this default item, with an empty name and
    // zeros.
    ZipDirItem item;
    if (!m_zip || index < 0 || size_t(index) >= m_live.size())
        return item;
    const uint64_t zipIndex = m_live[size_t(index)];
    item.fileName = nameOf(zipIndex);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_zip, zipIndex, 0, &opsys, &attributes) == 0)
        item.externalAttributes = attributes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_zip, zipIndex, 0, &stat) == 0) {
        if (stat.valid & ZIP_STAT_SIZE)
            item.uncompressedSize = stat.size;
        if (stat.valid & ZIP_STAT_COMP_SIZE)
            item.compressedSize = stat.comp_size;
        if (stat.valid & ZIP_STAT_MTIME) {
            // libzip turned the DOS fields into a time_t through the local zone; turn it back the same way.
            std::tm local{};
            const std::time_t t = stat.mtime;
            if (localtime_r(&t, &local)) {
                TDateTime value = 0;
                // A leap second of 60 is cut to 59, which the encoder accepts. If a conversion
                // fails, both DOS fields stay 0.
                if (TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                      local.tm_min, std::min(local.tm_sec, 59), 0, value))
                    dateTimeToDos(value, item.dosDate, item.dosTime);
            }
        }
    }
    const auto pending = m_pending.find(zipIndex);
    // For content not yet applied the size comes from the held bytes.
    if (pending != m_pending.end())
        item.uncompressedSize = uint64_t(pending->second.size());
    return item;
}

TDateTime ZipArchiver::dosToDateTime(uint16_t dosDate, uint16_t dosTime)
{
    TDateTime value = 0;
    // Date bits are 7 for the year from 1980, 4 for the month and 5 for the day: 0x586F gives 44,
    // 3 and 15, so 2024-03-15. A zero date has month 0 and is refused.
    if (!TryEncodeDateTime(1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F, dosTime >> 11,
                           (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2, 0, value))
        return 0;
    return value;
}

void ZipArchiver::dateTimeToDos(TDateTime value, uint16_t &dosDate, uint16_t &dosTime)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    // Seven bits hold years 0 to 127 after 1980, hence the limits; an unclamped year would spill
    // out of the 16-bit field.
    if (year < 1980) {
        year = 1980;
        month = 1;
        day = 1;
        hour = minute = second = 0;
    } else if (year > 2107) {
        year = 2107;
        month = 12;
        day = 31;
        hour = 23;
        minute = 59;
        second = 58;
    }
    dosDate = uint16_t(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are halved to fit 5 bits, so odd ones are rounded down: 13:45:31 becomes 0x6DAF,
    // which reads back as 13:45:30.
    dosTime = uint16_t((hour << 11) | (minute << 5) | (second / 2));
}

bool ZipArchiver::matchesMask(const QString &name, const QString &mask)
{
    // "*.*" as the whole mask also takes names without a dot; inside a longer mask such as "a*.*"
    // the dot must be there.
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*"))
        return true;
    // Iterative matching with one back-track point for the last "*".
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    auto same = [](QChar a, QChar b) { return a == b || a.toUpper() == b.toUpper(); };
    while (n < name.size()) {
        if (m < mask.size() && mask.at(m) == u'*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask.at(m) == u'?' || same(mask.at(m), name.at(n)))) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            // On a mismatch the last "*" swallows one more character and matching resumes behind
            // it. For "aab" and "*ab" the "b" fails against the second "a", so the star takes the
            // first "a" and "ab" then fits.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "ab*" accepts "ab"; any other remaining mask character
    // means no match.
    while (m < mask.size() && mask.at(m) == u'*')
        ++m;
    return m == mask.size();
}

} // namespace mv
