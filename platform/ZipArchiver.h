#pragma once
// The ZIP archiver in place of the platform's archiver pack, on libzip: an archive held in a stream that
// the caller owns, with changes applied at once or, between beginUpdate and endUpdate, together at the
// outermost endUpdate. The archive is always worked on in memory: applying changes writes the whole new
// archive into the stream.
//
// Entry names are stored as given (new names in UTF-8 with the Unicode flag) and looked up ignoring
// letter case. Names are never used as paths: nothing is extracted to disk here.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

struct zip;
struct zip_source;

namespace mv {

// A failing archive operation: no archive in the data, a damaged entry, an entry that is not there.
MV_DECLARE_EXCEPTION(EZipArchiverError, Exception)

// One entry of the archive directory.
struct ZipDirItem {
    QString fileName; // as stored
    uint32_t externalAttributes = 0;
    uint16_t dosDate = 0;
    uint16_t dosTime = 0;
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
};

class ZipArchiver {
public:
    // DOS file attributes: search attributes, and the low byte of external attributes written by DOS and
    // Windows tools. A search finds normal files always, hidden, system and folder entries only when the
    // search attributes name them.
    static constexpr uint32_t faReadOnly = 0x01;
    static constexpr uint32_t faHidden = 0x02;
    static constexpr uint32_t faSysFile = 0x04;
    static constexpr uint32_t faVolumeID = 0x08;
    static constexpr uint32_t faDirectory = 0x10;
    static constexpr uint32_t faArchive = 0x20;
    static constexpr uint32_t faNormal = 0x80;
    static constexpr uint32_t faAnyFile = 0x28BF;

    ZipArchiver();
    virtual ~ZipArchiver();
    ZipArchiver(const ZipArchiver &) = delete;
    ZipArchiver &operator=(const ZipArchiver &) = delete;

    // Kept for the callers that set them; the archive is always in memory and new names always Unicode.
    bool inMemory() const { return m_inMemory; }
    void setInMemory(bool on) { m_inMemory = on; }
    bool unicodeFileNames() const { return m_unicodeFileNames; }
    void setUnicodeFileNames(bool on) { m_unicodeFileNames = on; }

    // Opens the archive held in data, which must stay alive while the archive is open. With create the
    // content of data is replaced by a new, empty archive; otherwise empty data is an empty archive and
    // anything that is no archive raises EZipArchiverError.
    void openArchive(Stream &data, bool create);
    // Pending changes of an open update are dropped.
    void closeArchive();
    bool isOpen() const { return m_zip != nullptr; }

    // Updates nest; the outermost endUpdate applies the changes made since the first beginUpdate.
    void beginUpdate();
    void endUpdate();
    bool inUpdate() const { return m_updateDepth > 0; }

    // Adds an entry, replacing one of the same name (ignoring case); source is taken whole, from its start.
    void addFromBytes(const QString &fileName, const QByteArray &bytes, TDateTime modified);
    // Appends the entry's content to dest at its position. EZipArchiverError when the entry is missing or
    // damaged (a wrong checksum included).
    void extractToStream(const QString &fileName, Stream &dest);
    void extractToStream(int index, Stream &dest);
    // Deletes the entries whose whole name matches fileMask ("*" and "?", ignoring case; "*.*" is every
    // name) and not exclusionMask (empty: none), within the search attributes. The number deleted.
    int deleteFiles(const QString &fileMask, uint32_t searchAttr, const QString &exclusionMask = QString());
    // The first entry matching the mask as deleteFiles does, pending changes of an update included.
    bool findFirst(const QString &fileMask, uint32_t searchAttr, ZipDirItem &item) const;

    // The archive directory, pending changes of an update included.
    int fileCount() const { return int(m_live.size()); }
    ZipDirItem dirItem(int index) const;

    // DOS date and time fields to and from a date-time (local, 2-second steps). Dates outside 1980..2107
    // are clamped; fields that are no date give 0.
    static TDateTime dosToDateTime(uint16_t dosDate, uint16_t dosTime);
    static void dateTimeToDos(TDateTime value, uint16_t &dosDate, uint16_t &dosTime);
    // Whole-name wildcard match as the masks above.
    static bool matchesMask(const QString &name, const QString &mask);

protected:
    // Writing the archive into its stream failed (osError: the system's error number). Setting cancel
    // ends the operation quietly, with the new archive kept in memory; otherwise it raises
    // EZipArchiverError. The default cancels nothing.
    virtual void diskFull(int osError, bool &cancel);

private:
    void requireOpen() const;
    void openZip();
    void discardZip();
    void refreshLive();
    void changed();
    void applyChanges();
    int indexOfName(const QString &fileName) const;
    uint32_t dosAttributesOf(uint64_t zipIndex) const;
    bool matches(uint64_t zipIndex, const QString &mask, uint32_t searchAttr) const;
    QString nameOf(uint64_t zipIndex) const;

    Stream *m_data = nullptr;
    zip *m_zip = nullptr;
    zip_source *m_source = nullptr;
    QByteArray m_bytes;                       // the archive as last applied
    std::vector<uint64_t> m_live;             // libzip indexes of the entries that are not deleted
    std::map<uint64_t, QByteArray> m_pending; // contents added since the last apply
    int m_updateDepth = 0;
    bool m_changed = false;
    bool m_inMemory = true;
    bool m_unicodeFileNames = true;
};

} // namespace mv
