#pragma once
// Stand-in for the Windows registry: one INI-backed store per root.
// A key is a section named by the key path with "\" between its levels (a leading or trailing "\" and
// doubled ones are dropped); its values are the section's entries. Key and value names ignore case, as
// in the registry. Every value is text, kept without blanks around it and with line breaks as blanks
// (the INI file's rules). A value name cannot contain "=" (the INI separator).
// The current user's store is "registry.ini" in the roaming application-data folder, the machine's store
// "registry.ini" in the common application-data folder (see ShellFolders.h for both and their overrides).
// The store is read on every call, so a change by another process is seen at once.
#include "platform/rtl/Exception.h"

#include <QString>

namespace mv {

MV_DECLARE_EXCEPTION(ERegistryException, Exception)

class Registry {
public:
    enum Root { CurrentUser, LocalMachine };

    explicit Registry(Root root);

    // The file that holds the root's store; empty when its folder is unknown.
    static QString storeFileName(Root root);
    const QString &fileName() const { return m_fileName; }

    // True when the key holds values or has a sub-key that does.
    bool keyExists(const QString &key) const;
    bool valueExists(const QString &key, const QString &name) const;
    // The value, or def when the key or the value is missing.
    QString readString(const QString &key, const QString &name, const QString &def) const;
    // Creates the store's folder and file when needed; ERegistryException when the store cannot be written.
    void writeString(const QString &key, const QString &name, const QString &value);
    // Nothing happens when the value is missing; ERegistryException when the store cannot be written.
    void deleteValue(const QString &key, const QString &name);

    // The section name of a key path: "\Software\\A\" -> "Software\A".
    static QString sectionOf(const QString &key);

private:
    QString m_fileName;
};

} // namespace mv
