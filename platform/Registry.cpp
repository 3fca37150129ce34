/*
 * Keeps keys and values in an INI file chosen by the root. The constructor fixes the file name
 * once; reading, writing and deleting then each open a fresh IniFile on it and turn the key path
 * into a section name with sectionOf. Changes reach the disk only through save. An empty file name
 * means that the root has no folder: reads give false or the default, deleting does nothing and
 * writing throws.
 */
#include "platform/Registry.h"

#include "platform/ShellFolders.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"

#include <QDir>
#include <QFileInfo>

namespace mv {

namespace {

const QLatin1String storeName("registry.ini");

void save(IniFile &ini)
{
    // The message of a failed update is passed on under the one exception type that callers of
    // this class have to handle.
    try {
        ini.updateFile();
    } catch (const Exception &e) {
        throw ERegistryException(e.message());
    }
}

} // namespace

Registry::Registry(Root root) : m_fileName(storeFileName(root)) {}

QString Registry::storeFileName(Root root)
{
    const QString folder = shellFolderPath(root == CurrentUser ? CSIDL_APPDATA : CSIDL_COMMON_APPDATA);
    return folder.isEmpty() ? QString() : folder + storeName;
}

QString Registry::sectionOf(const QString &key)
{
    QString section;
    section.reserve(key.size());
    for (const QChar c : key) {
        // A separator is skipped at the start and after another one, so at most one is left at the
        // end for the chop below: "\\A\\\B\" grows to "A\B\" and ends as "A\B".
        if (c == QLatin1Char('\\') && (section.isEmpty() || section.endsWith(QLatin1Char('\\'))))
            continue;
        section += c;
    }
    if (section.endsWith(QLatin1Char('\\')))
        section.chop(1);
    return section;
}

bool Registry::keyExists(const QString &key) const
{
    if (m_fileName.isEmpty())
        return false;
    const QString section = sectionOf(key);
    // The separator at the end keeps the key "Soft" from matching the section "Software"; only
    // "Soft\..." counts as a sub-key.
    const QString prefix = section + QLatin1Char('\\');
    IniFile ini(m_fileName, false);
    StringList sections;
    ini.readSections(sections);
    for (int i = 0; i < sections.count(); ++i) {
        const QString name = sectionOf(sections[i]);
        // An empty key stands for the root itself, so one section of whatever name is enough.
        if (name.compare(section, Qt::CaseInsensitive) == 0 || section.isEmpty() ||
            name.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool Registry::valueExists(const QString &key, const QString &name) const
{
    if (m_fileName.isEmpty())
        return false;
    IniFile ini(m_fileName, false);
    return ini.valueExists(sectionOf(key), name);
}

QString Registry::readString(const QString &key, const QString &name, const QString &def) const
{
    if (m_fileName.isEmpty())
        return def;
    IniFile ini(m_fileName, false);
    const QString section = sectionOf(key);
    if (!ini.valueExists(section, name))
        return def;
    return ini.readString(section, name, def);
}

void Registry::writeString(const QString &key, const QString &name, const QString &value)
{
    if (m_fileName.isEmpty() || !QDir().mkpath(QFileInfo(m_fileName).absolutePath()))
        throw ERegistryException(
            QStringLiteral("Der Registrierungsspeicher \"%1\" kann nicht angelegt werden.").arg(m_fileName));
    IniFile ini(m_fileName, false);
    ini.writeString(sectionOf(key), name, value);
    save(ini);
}

void Registry::deleteValue(const QString &key, const QString &name)
{
    if (m_fileName.isEmpty())
        return;
    IniFile ini(m_fileName, false);
    const QString section = sectionOf(key);
    // Leaving before save means that the file is not rewritten when there is nothing to delete.
    if (!ini.valueExists(section, name))
        return;
    ini.deleteKey(section, name);
    save(ini);
}

} // namespace mv
