#include "platform/HostInfo.h"

#include <QFile>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace mv {

QString hostComputerName()
{
    return QSysInfo::machineHostName();
}

QString hostUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 4096;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd *result = nullptr;
    int rc;
    // The buffer may be too small for entries with long fields: grow it up to a sane limit.
    while ((rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !result || !result->pw_name)
        return QString();
    return QFile::decodeName(result->pw_name);
}

} // namespace mv
