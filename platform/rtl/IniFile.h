#pragma once
// IniFile with the runtime's INI rules: sections and keys ignore case, the first "=" splits key and
// value, values are not unquoted, lines before the first section and comments (";") are kept on save.
// Reading a missing file gives an empty file. Changes are written by updateFile() (and by the
// destructor when autoSave is on, which is the runtime's TIniFile behaviour).
// Files are UTF-8 unless a BOM says otherwise; without BOM, text that is not valid UTF-8 is Windows-1252.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

#include <QString>
#include <vector>

namespace mv {

class IniFile {
public:
    explicit IniFile(const QString &fileName, bool autoSave = true);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    const QString &fileName() const { return m_fileName; }

    QString readString(const QString &section, const QString &ident, const QString &def) const;
    void writeString(const QString &section, const QString &ident, const QString &value);
    int readInteger(const QString &section, const QString &ident, int def) const;  // also "$hex"/"0x"
    void writeInteger(const QString &section, const QString &ident, int value);
    bool readBool(const QString &section, const QString &ident, bool def) const;   // "0" false, other number true
    void writeBool(const QString &section, const QString &ident, bool value);      // "1"/"0"
    double readFloat(const QString &section, const QString &ident, double def) const;  // current settings
    void writeFloat(const QString &section, const QString &ident, double value);
    TDateTime readDateTime(const QString &section, const QString &ident, TDateTime def) const;
    void writeDateTime(const QString &section, const QString &ident, TDateTime value);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &ident) const;
    void readSection(const QString &section, StringList &idents) const;        // key names
    void readSections(StringList &sections) const;
    void readSectionValues(const QString &section, StringList &lines) const;   // "key=value" lines
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &ident);

    // Writes the file when something changed; raises EIniFileException when it cannot be written.
    void updateFile();
    // Re-reads the file, dropping unsaved changes.
    void reload();

private:
    struct Line {
        QString key;    // empty for comments and other kept lines
        QString value;
        QString raw;    // the line as read, for kept lines
        bool isValue = false;
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    QString m_fileName;
    std::vector<QString> m_preamble;
    std::vector<Section> m_sections;
    bool m_autoSave;
    bool m_dirty = false;
};

} // namespace mv
