/*
 * Implements streams over a memory buffer and over an unbuffered QFile. The derived classes supply
 * read, write, seek and size; their read and write report failure as a count of 0, and
 * readBuffer() and writeBuffer() repeat them until all bytes have moved or turn a 0 into an
 * exception. readBytes(), readAll() and copyFrom() build on these two, and position() is itself a
 * seek by 0. Opening a file picks the QFile mode from the flag bits and turns a failure into a
 * message with its reason.
 */
#include "platform/rtl/Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace mv {

namespace {

[[noreturn]] void raiseReadError()
{
    throw EReadError(QStringLiteral("Stream-Lesefehler"));
}

[[noreturn]] void raiseWriteError()
{
    throw EWriteError(QStringLiteral("Stream-Schreibfehler"));
}

// The operating system's reason in the words the system's users know from Windows.
QString openFailureReason(const QString &fileName, const QFile &file, bool reading, bool writing)
{
    const QFileInfo info(fileName);
    // Existence is checked first, so that a missing folder and a missing file get different texts
    // and the permission tests below only see something that exists.
    if (!info.exists())
        return info.dir().exists() ? QStringLiteral("Das System kann die angegebene Datei nicht finden")
                                   : QStringLiteral("Das System kann den angegebenen Pfad nicht finden");
    if (info.isDir())
        return QStringLiteral("Zugriff verweigert");
    // After a failed ::open() for fmOpenWrite the QFile itself was never opened and holds no
    // error, so the access flags of the QFileInfo have to decide.
    if (file.error() == QFileDevice::PermissionsError || (reading && !info.isReadable()) ||
        (writing && !info.isWritable()))
        return QStringLiteral("Zugriff verweigert");
    return file.errorString();
}

constexpr int64_t CopyBufferSize = 64 * 1024;

} // namespace

// Stream

Stream::~Stream() = default;

int64_t Stream::position() const
{
    // Seeking by 0 from the current position changes nothing.
    return const_cast<Stream *>(this)->seek(0, SeekOrigin::soCurrent);
}

void Stream::setPosition(int64_t pos)
{
    seek(pos, SeekOrigin::soBeginning);
}

void Stream::readBuffer(void *buffer, int64_t count)
{
    if (count < 0)
        raiseReadError();
    char *p = static_cast<char *>(buffer);
    int64_t total = 0;
    while (total < count) {
        // A single read may move fewer bytes than asked; the loop then asks for the rest. When it
        // raises, the bytes read so far are already in buffer and the position has moved past
        // them.
        const int64_t n = read(p + total, count - total);
        if (n <= 0)
            raiseReadError();
        total += n;
    }
}

void Stream::writeBuffer(const void *buffer, int64_t count)
{
    if (count < 0)
        raiseWriteError();
    const char *p = static_cast<const char *>(buffer);
    int64_t total = 0;
    while (total < count) {
        const int64_t n = write(p + total, count - total);
        if (n <= 0)
            raiseWriteError();
        total += n;
    }
}

QByteArray Stream::readBytes(int64_t count)
{
    // Checked against what is there before allocating: a corrupt length must not allocate gigabytes.
    if (count < 0 || count > size() - position() || count > std::numeric_limits<qsizetype>::max() / 2)
        raiseReadError();
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    readBuffer(bytes.data(), count);
    return bytes;
}

QByteArray Stream::readAll()
{
    // At or beyond the end the result is empty instead of an EReadError: size 10 and position 12
    // give -2 here.
    const int64_t rest = size() - position();
    return rest > 0 ? readBytes(rest) : QByteArray();
}

int64_t Stream::copyFrom(Stream &source, int64_t count)
{
    // Only the whole-source form rewinds; with a positive count, copying starts at the source's
    // current position.
    if (count <= 0) {
        source.setPosition(0);
        count = source.size();
    }
    // At most 64 KB at a time: 150000 bytes go in blocks of 65536, 65536 and 18928, while 100
    // bytes need a buffer of just 100.
    QByteArray buffer(qsizetype(std::min(count, CopyBufferSize)), Qt::Uninitialized);
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, CopyBufferSize);
        source.readBuffer(buffer.data(), n);
        writeBuffer(buffer.constData(), n);
        left -= n;
    }
    return count;
}

// MemoryStream

MemoryStream::MemoryStream() = default;

MemoryStream::MemoryStream(const QByteArray &bytes) : m_data(bytes) {}

int64_t MemoryStream::read(void *buffer, int64_t count)
{
    if (m_pos < 0 || count <= 0)
        return 0;
    const int64_t available = int64_t(m_data.size()) - m_pos;
    if (available <= 0)
        return 0;
    const int64_t n = std::min(available, count);
    std::memcpy(buffer, m_data.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
}

int64_t MemoryStream::write(const void *buffer, int64_t count)
{
    if (m_pos < 0 || count <= 0)
        return 0;
    // With 3 bytes of data and position 5, writing 2 bytes gives end 7: the data grows to 7, bytes
    // 3 and 4 become zero and the new ones land at 5 and 6.
    const int64_t end = m_pos + count;
    // Returning 0 for a size that is too large makes writeBuffer() raise EWriteError.
    if (end > std::numeric_limits<qsizetype>::max() / 2)
        return 0;
    if (end > m_data.size())
        m_data.resize(qsizetype(end), '\0'); // a gap after a seek beyond the end is zeros
    // data() detaches a QByteArray that shares its bytes, so the array once given to the
    // constructor keeps its content.
    std::memcpy(m_data.data() + m_pos, buffer, size_t(count));
    m_pos = end;
    return count;
}

int64_t MemoryStream::seek(int64_t offset, SeekOrigin origin)
{
    // Any position is allowed, as in the runtime: beyond the end a write fills the gap, before the start
    // reads and writes move nothing.
    int64_t pos = offset;
    if (origin == SeekOrigin::soCurrent)
        pos = m_pos + offset;
    else if (origin == SeekOrigin::soEnd)
        pos = int64_t(m_data.size()) + offset;
    if (pos != m_pos) // position() seeks by 0 on const streams
        m_pos = pos;
    return m_pos;
}

int64_t MemoryStream::size() const
{
    return m_data.size();
}

void MemoryStream::setSize(int64_t newSize)
{
    if (newSize < 0 || newSize > std::numeric_limits<qsizetype>::max() / 2)
        throw EStreamError(QStringLiteral("Ungültige Stream-Größe (%1)").arg(newSize));
    m_data.resize(qsizetype(newSize), '\0');
    if (m_pos > newSize)
        m_pos = newSize;
}

void MemoryStream::clear()
{
    m_data.clear();
    // Without this the next write would first fill the space up to the old position with zeros.
    m_pos = 0;
}

void MemoryStream::loadFromFile(const QString &fileName)
{
    FileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    loadFromStream(file);
}

void MemoryStream::saveToFile(const QString &fileName) const
{
    FileStream file(fileName, fmCreate);
    file.writeBytes(m_data);
}

void MemoryStream::loadFromStream(Stream &source)
{
    // Read into a new buffer, so that a failed read leaves this stream as it was.
    source.setPosition(0);
    const int64_t n = source.size();
    if (n < 0 || n > std::numeric_limits<qsizetype>::max() / 2)
        raiseReadError();
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    source.readBuffer(bytes.data(), n);
    m_data = bytes;
    if (m_pos > n)
        m_pos = n;
}

// FileStream

FileStream::FileStream(const QString &fileName, uint32_t mode)
    : m_fileName(fileName), m_file(std::make_unique<QFile>(fileName))
{
    // All bits of fmCreate must be set; share flags added to it change nothing. The new file can
    // be read as well as written.
    if ((mode & fmCreate) == fmCreate) {
        if (!m_file->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
            throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(fileName));
        return;
    }
    // The share flags lie above these two bits. The value 3 matches no branch and ends in
    // EFOpenError like a failed open.
    const uint32_t access = mode & 0x3;
    bool opened = false;
    if (access == fmOpenRead) {
        opened = m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    } else if (access == fmOpenWrite) {
        // QFile truncates a file opened for writing only; the runtime keeps its content, so open the
        // descriptor here and hand it over.
        const QByteArray path = QFile::encodeName(fileName);
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            // On success QFile owns the descriptor and closes it; on failure it still belongs to
            // this function, hence the ::close() below.
            opened =
                m_file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
            if (!opened)
                ::close(fd);
        }
    } else if (access == fmOpenReadWrite) {
        // ExistingOnly, because ReadWrite alone would create a missing file.
        opened = m_file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered);
    }
    if (!opened)
        throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden. %2")
                              .arg(fileName, openFailureReason(fileName, *m_file, access != fmOpenWrite,
                                                               access != fmOpenRead)));
}

// Defined here, where QFile is a complete type, which unique_ptr needs to delete it.
FileStream::~FileStream() = default;

int64_t FileStream::read(void *buffer, int64_t count)
{
    // A file opened only for writing gives 0, which readBuffer() reports as EReadError.
    if (count <= 0 || !m_file->isReadable())
        return 0;
    const qint64 n = m_file->read(static_cast<char *>(buffer), count);
    return n < 0 ? 0 : n;
}

int64_t FileStream::write(const void *buffer, int64_t count)
{
    if (count <= 0 || !m_file->isWritable())
        return 0;
    const qint64 n = m_file->write(static_cast<const char *>(buffer), count);
    return n < 0 ? 0 : n;
}

int64_t FileStream::seek(int64_t offset, SeekOrigin origin)
{
    int64_t pos = offset;
    if (origin == SeekOrigin::soCurrent)
        pos = m_file->pos() + offset;
    else if (origin == SeekOrigin::soEnd)
        pos = m_file->size() + offset;
    // position() ends here, so asking for it does not move the file.
    if (pos == m_file->pos())
        return pos;
    if (pos < 0 || !m_file->seek(pos))
        return -1;
    return m_file->pos();
}

int64_t FileStream::size() const
{
    return m_file->size();
}

void FileStream::setSize(int64_t newSize)
{
    // As the runtime: the position moves to the new end.
    if (newSize < 0 || !m_file->resize(newSize) || !m_file->seek(newSize))
        throw EStreamError(QStringLiteral("Die Größe von %1 kann nicht geändert werden").arg(m_fileName));
}

bool FileStream::flush()
{
    if (!m_file->flush())
        return false;
    return ::fsync(m_file->handle()) == 0;
}

} // namespace mv
