// The Linux side of the driver and alias files: installed ODBC drivers from unixODBC, and file modes.
#include "data/mvcDBConnection.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace mv {

QStringList installedODBCDrivers()
{
    // The names come back separated by NUL, the list ends with a second NUL.
    std::vector<char> buffer(0xFFFF, '\0');
    WORD used = 0;
    if (!SQLGetInstalledDrivers(buffer.data(), WORD(buffer.size() - 1), &used))
        return {};
    QStringList names;
    const char *p = buffer.data();
    const char *end = buffer.data() + buffer.size() - 1;
    while (p < end && *p) {
        const size_t length = qstrnlen(p, size_t(end - p));
        names.append(QString::fromUtf8(p, qsizetype(length)));
        p += length + 1;
    }
    return names;
}

void restrictFileToOwner(const QString &AFileName)
{
    if (AFileName.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(AFileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    ::chmod(path.constData(), S_IRUSR | S_IWUSR);
}

} // namespace mv
