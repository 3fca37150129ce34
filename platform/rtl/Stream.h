#pragma once
// Streams with the runtime's rules: read/write return the byte count; readBuffer/writeBuffer raise
// EReadError/EWriteError when not all bytes move; seek origins as the runtime's soFromBeginning etc.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class QFile;

namespace mv {

enum class SeekOrigin { soBeginning, soCurrent, soEnd };

class Stream {
public:
    virtual ~Stream();
    virtual int64_t read(void *buffer, int64_t count) = 0;
    virtual int64_t write(const void *buffer, int64_t count) = 0;
    virtual int64_t seek(int64_t offset, SeekOrigin origin) = 0;
    virtual int64_t size() const = 0;
    virtual void setSize(int64_t newSize) = 0;

    int64_t position() const;
    void setPosition(int64_t pos);
    // Repeat read/write until all bytes moved; EReadError ("Stream-Lesefehler") / EWriteError
    // ("Stream-Schreibfehler") when a call moves nothing.
    void readBuffer(void *buffer, int64_t count);
    void writeBuffer(const void *buffer, int64_t count);
    void writeBytes(const QByteArray &bytes) { writeBuffer(bytes.constData(), bytes.size()); }
    // EReadError when fewer are there (checked before allocating, so a corrupt length costs nothing).
    QByteArray readBytes(int64_t count);
    QByteArray readAll(); // from the position to the end
    // Copies count bytes from source (0 or less: the whole source from its start); returns the bytes
    // copied. EReadError when the source has fewer.
    int64_t copyFrom(Stream &source, int64_t count);
};

// Any position is allowed, as in the runtime: a write beyond the end fills the gap with zeros; before the
// start, reads and writes move nothing. setSize keeps the position unless it is beyond the new end.
class MemoryStream : public Stream {
public:
    MemoryStream();
    explicit MemoryStream(const QByteArray &bytes); // position 0
    int64_t read(void *buffer, int64_t count) override;
    int64_t write(const void *buffer, int64_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override;
    void setSize(int64_t newSize) override;
    const QByteArray &bytes() const { return m_data; }
    void clear();
    void loadFromFile(const QString &fileName);     // EFOpenError
    void saveToFile(const QString &fileName) const; // EFCreateError
    // The whole source from its start; the own position stays (clipped to the new size). A failed read
    // leaves the content as it was.
    void loadFromStream(Stream &source);

private:
    QByteArray m_data;
    int64_t m_pos = 0;
};

// File modes as the runtime's: fmCreate, or fmOpenRead / fmOpenWrite / fmOpenReadWrite
// (share flags are accepted and ignored on this platform).
enum : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

class FileStream : public Stream {
public:
    // fmCreate creates or empties the file; the open modes need an existing file and keep its content.
    // Raises EFOpenError ("Datei ... kann nicht geöffnet werden. <reason>") or EFCreateError.
    // Unbuffered: every write reaches the operating system at once.
    FileStream(const QString &fileName, uint32_t mode);
    ~FileStream() override;
    int64_t read(void *buffer, int64_t count) override;
    int64_t write(const void *buffer, int64_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override; // -1 when it fails (before the start)
    int64_t size() const override;
    void setSize(int64_t newSize) override; // the position moves to the new end; EStreamError on failure
    const QString &fileName() const { return m_fileName; }
    bool flush(); // flushes to the operating system and the disk (fsync)

private:
    QString m_fileName;
    std::unique_ptr<QFile> m_file;
};

} // namespace mv
