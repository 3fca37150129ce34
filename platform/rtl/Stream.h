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
    void readBuffer(void *buffer, int64_t count);
    void writeBuffer(const void *buffer, int64_t count);
    void writeBytes(const QByteArray &bytes) { writeBuffer(bytes.constData(), bytes.size()); }
    QByteArray readBytes(int64_t count);          // EReadError when fewer are there
    QByteArray readAll();                         // from the position to the end
    // Copies count bytes from source (0: the whole source from its start); returns the bytes copied.
    int64_t copyFrom(Stream &source, int64_t count);

};

class MemoryStream : public Stream {
public:
    MemoryStream();
    explicit MemoryStream(const QByteArray &bytes);  // position 0
    int64_t read(void *buffer, int64_t count) override;
    int64_t write(const void *buffer, int64_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override;
    void setSize(int64_t newSize) override;
    const QByteArray &bytes() const { return m_data; }
    void clear();
    void loadFromFile(const QString &fileName);   // EFOpenError
    void saveToFile(const QString &fileName) const;  // EFCreateError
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
    // Raises EFOpenError ("Datei ... kann nicht geöffnet werden") or EFCreateError.
    FileStream(const QString &fileName, uint32_t mode);
    ~FileStream() override;
    int64_t read(void *buffer, int64_t count) override;
    int64_t write(const void *buffer, int64_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override;
    void setSize(int64_t newSize) override;
    const QString &fileName() const { return m_fileName; }
    bool flush();  // flushes to the operating system and the disk (fsync)

private:
    QString m_fileName;
    std::unique_ptr<QFile> m_file;
};

} // namespace mv
