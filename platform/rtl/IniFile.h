#pragma once
// IniFile with the runtime's INI rules: sections and keys ignore case, the first "=" splits key and
// value, both trimmed, values are not unquoted, lines before the first section, comments (";") and other
// foreign lines are kept on save. Where a section or key appears twice, the first one counts.
// Reading a missing file gives an empty file; a file that exists but cannot be read raises EFOpenError
// (rather than being overwritten later). Changes are written by updateFile() (and by the destructor
// when autoSave is on, which is the runtime's TIniFile behaviour).
// Files are UTF-8 unless a BOM says otherwise; without BOM, text that is not valid UTF-8 is Windows-1252.
// Written files keep the encoding and the line break the file had (UTF-8 and CR LF for a new file), so
// that lines nobody changed keep their bytes.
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
    // A new key goes after the last key of its section, a new section to the end of the file.
    // Section, ident and value are kept as a later read of the file sees them: trimmed, and CR and LF
    // become blanks (they would break the file's lines).
    void writeString(const QString &section, const QString &ident, const QString &value);
    int readInteger(const QString &section, const QString &ident, int def) const; // also "$hex"/"0x"
    void writeInteger(const QString &section, const QString &ident, int value);
    // "0" false, any other integer true, no integer: the default.
    bool readBool(const QString &section, const QString &ident, bool def) const;
    void writeBool(const QString &section, const QString &ident, bool value); // "1"/"0"
    // Current format settings; the default when the text is missing or no number.
    double readFloat(const QString &section, const QString &ident, double def) const;
    void writeFloat(const QString &section, const QString &ident, double value);
    TDateTime readDateTime(const QString &section, const QString &ident, TDateTime def) const;
    void writeDateTime(const QString &section, const QString &ident, TDateTime value);

    // True when the section holds at least one key (the runtime's rule: an empty section does not count).
    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &ident) const;
    // The next three clear the list first and then add (the list's Sorted/Duplicates apply).
    void readSection(const QString &section, StringList &idents) const;      // key names
    void readSections(StringList &sections) const;                           // each name once
    void readSectionValues(const QString &section, StringList &lines) const; // "key=value" lines
    void eraseSection(const QString &section);                               // every section of the name
    void deleteKey(const QString &section, const QString &ident);

    // Writes the file when something changed; raises EIniFileException when it cannot be written.
    void updateFile();
    // Re-reads the file, dropping unsaved changes.
    void reload();

private:
    struct Line {
        QString key; // empty for comments and other kept lines
        QString value;
        QString raw; // the line as read, for kept lines
        bool isValue = false;
    };
    struct Section {
        QString name;
        QString header; // the header line as read; empty for a new section
        std::vector<Line> lines;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    void load();
    QString m_fileName;
    QString m_lineBreak = QStringLiteral("\r\n");
    TextFileFormat m_format;
    std::vector<QString> m_preamble;
    std::vector<Section> m_sections;
    bool m_autoSave;
    bool m_dirty = false;
};

} // namespace mv
