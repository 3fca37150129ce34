/*
 * Reads an INI text file into memory, answers and changes values there, and writes the text back
 * with untouched lines kept as read. load() splits the file into a preamble and sections, and
 * keeps the raw text of each line beside its parsed key and value. The typed readers and writers
 * go through readString() and writeString(). Changes only mark the object dirty; the file changes
 * when updateFile() runs, called directly or from the destructor with autoSave on.
 */
#include "platform/rtl/IniFile.h"

#include "platform/rtl/Stream.h"
#include "platform/rtl/SysUtils.h"

#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace mv {

namespace {

bool sameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// What a later read of the file gives for a written name or value: one line (a line break would split
// it), trimmed.
QString storedForm(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Trim(text);
}

// The file's own line break, so that saving changes only the changed lines.
QString detectLineBreak(const QString &text)
{
    for (qsizetype p = 0; p < text.size(); ++p) {
        if (text.at(p) == u'\n')
            return QStringLiteral("\n");
        if (text.at(p) == u'\r')
            return p + 1 < text.size() && text.at(p + 1) == u'\n' ? QStringLiteral("\r\n")
                                                                  : QStringLiteral("\r");
    }
    return QStringLiteral("\r\n");
}

} // namespace

IniFile::IniFile(const QString &fileName, bool autoSave) : m_fileName(fileName), m_autoSave(autoSave)
{
    load();
}

IniFile::~IniFile()
{
    if (m_autoSave && m_dirty) {
        try {
            updateFile();
        } catch (...) {
            // A destructor must not throw; callers that need to know call updateFile() themselves.
        }
    }
}

// Drops changes not yet saved, since the state is reset before the file is looked at. A missing
// file leaves an empty object that isn't dirty; saving a first value then creates the file.
void IniFile::load()
{
    m_preamble.clear();
    m_sections.clear();
    m_lineBreak = QStringLiteral("\r\n");
    m_format = TextFileFormat();
    m_dirty = false;
    if (m_fileName.isEmpty() || !QFileInfo::exists(m_fileName))
        return;

    QByteArray bytes;
    {
        FileStream file(m_fileName, fmOpenRead | fmShareDenyWrite);
        bytes = file.readAll();
    }
    // updateFile() uses m_format again to turn the text back into bytes, so saving follows the
    // format found here.
    const QString text = textFromFileBytes(bytes, &m_format);
    m_lineBreak = detectLineBreak(text);
    StringList lines;
    lines.setText(text);

    Section *current = nullptr;
    for (int i = 0; i < lines.count(); ++i) {
        const QString &raw = lines[i];
        const QString t = Trim(raw);
        if (t.startsWith(QLatin1Char('['))) {
            // "[name]", or "[name] ; comment" where the rest after "]" is ignored.
            const qsizetype close = t.endsWith(QLatin1Char(']')) ? t.size() - 1 : t.indexOf(QLatin1Char(']'));
            // For "[Main] ; old" close is 5 and the name "Main"; for "[a]b]" the last bracket
            // counts and the name is "a]b". Without a "]" close is -1 and the line is handled as
            // an ordinary one below.
            if (close > 0) {
                m_sections.push_back(Section{Trim(t.mid(1, close - 1)), raw, {}});
                current = &m_sections.back();
                continue;
            }
        }
        // Lines above the first header are kept for saving only; no read finds a value there.
        if (!current) {
            m_preamble.push_back(raw);
            continue;
        }
        Line line;
        line.raw = raw;
        // The first "=" splits, so "url=a=b" gives key "url" and value "a=b". Blank lines, ";"
        // comments and lines without "=" stay non-values, but are kept so that saving writes them
        // back.
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (!t.isEmpty() && !t.startsWith(QLatin1Char(';')) && eq >= 0) {
            line.key = Trim(t.left(eq));
            line.value = Trim(t.mid(eq + 1));
            line.isValue = true;
        }
        current->lines.push_back(line);
    }
}

void IniFile::reload()
{
    load();
}

// The first section with the name wins, so values under a repeated header further down aren't
// found. Use the pointer only until m_sections changes.
IniFile::Section *IniFile::findSection(const QString &name)
{
    for (Section &section : m_sections) {
        if (sameName(section.name, name))
            return &section;
    }
    return nullptr;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    return const_cast<IniFile *>(this)->findSection(name);
}

QString IniFile::readString(const QString &section, const QString &ident, const QString &def) const
{
    // The default is for a missing key only: a line "Name=" gives an empty text, not def.
    if (const Section *s = findSection(section)) {
        for (const Line &line : s->lines) {
            if (line.isValue && sameName(line.key, ident))
                return line.value;
        }
    }
    return def;
}

// Changes the first line with this key or adds one, in memory only. The texts get their stored
// form first, so a read before saving gives the same as a read after it.
void IniFile::writeString(const QString &section, const QString &ident, const QString &value)
{
    const QString name = storedForm(section);
    const QString key = storedForm(ident);
    const QString text = storedForm(value);
    Section *s = findSection(name);
    if (!s) {
        // A blank line between what the file holds and the new section.
        if (!m_sections.empty()) {
            // The blank line goes to the end of the last section, unless that already ends in one.
            // The empty test comes first because back() needs an element.
            std::vector<Line> &previous = m_sections.back().lines;
            if (previous.empty() || previous.back().isValue || !Trim(previous.back().raw).isEmpty())
                previous.push_back(Line{});
        } else if (!m_preamble.empty() && !Trim(m_preamble.back()).isEmpty()) {
            m_preamble.push_back(QString());
        }
        // The empty header makes updateFile() build "[name]". m_dirty can wait: a section without
        // lines always reaches the insert below.
        m_sections.push_back(Section{name, QString(), {}});
        s = &m_sections.back();
    }
    // Marks the place for a new key: with "a=1", "b=2" and a blank line, lastValue ends at 1 and
    // the key goes in at index 2, above the blank. With no values, -1 puts it right under the
    // header.
    int lastValue = -1;
    for (int i = 0; i < int(s->lines.size()); ++i) {
        Line &line = s->lines[size_t(i)];
        if (!line.isValue)
            continue;
        if (sameName(line.key, key)) {
            // Compared with case, so writing "name" over "Name" changes the spelling; an identical
            // write doesn't set m_dirty.
            if (line.key != key || line.value != text) {
                line.key = key;
                line.value = text;
                // A null raw tells updateFile() to rebuild the line, so "a = 1" is saved as "a=2"
                // without the old spacing.
                line.raw = QString();
                m_dirty = true;
            }
            return;
        }
        lastValue = i;
    }
    Line line;
    line.key = key;
    line.value = text;
    line.isValue = true;
    s->lines.insert(s->lines.begin() + (lastValue + 1), line);
    m_dirty = true;
}

// Turns C-style hex into the runtime's form: "0x1F" becomes "$1F", which is 31. A missing, empty
// or non-numeric value gives def.
int IniFile::readInteger(const QString &section, const QString &ident, int def) const
{
    QString text = readString(section, ident, QString());
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X'))
        text = QLatin1Char('$') + text.mid(2);
    return StrToIntDef(text, def);
}

void IniFile::writeInteger(const QString &section, const QString &ident, int value)
{
    writeString(section, ident, IntToStr(value));
}

// Any integer other than 0 is true; a word such as "yes" isn't a number and gives def.
bool IniFile::readBool(const QString &section, const QString &ident, bool def) const
{
    return readInteger(section, ident, def ? 1 : 0) != 0;
}

void IniFile::writeBool(const QString &section, const QString &ident, bool value)
{
    writeString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double IniFile::readFloat(const QString &section, const QString &ident, double def) const
{
    const QString text = readString(section, ident, QString());
    double value = 0;
    if (text.isEmpty() || !TryStrToFloat(text, value))
        return def;
    return value;
}

// Neither this nor readFloat() passes settings, so both follow formatSettings(): by default 1.5 is
// stored as "1,5". A file must be read with the decimal separator it was written with.
void IniFile::writeFloat(const QString &section, const QString &ident, double value)
{
    writeString(section, ident, FloatToStr(value));
}

TDateTime IniFile::readDateTime(const QString &section, const QString &ident, TDateTime def) const
{
    const QString text = readString(section, ident, QString());
    TDateTime value = 0;
    if (text.isEmpty() || !TryStrToDateTime(text, value))
        return def;
    return value;
}

void IniFile::writeDateTime(const QString &section, const QString &ident, TDateTime value)
{
    writeString(section, ident, DateTimeToStr(value));
}

// A header with only comments or blank lines under it doesn't count, though readSections() still
// lists it.
bool IniFile::sectionExists(const QString &section) const
{
    const Section *s = findSection(section);
    return s && std::any_of(s->lines.begin(), s->lines.end(), [](const Line &line) { return line.isValue; });
}

bool IniFile::valueExists(const QString &section, const QString &ident) const
{
    if (const Section *s = findSection(section)) {
        for (const Line &line : s->lines) {
            if (line.isValue && sameName(line.key, ident))
                return true;
        }
    }
    return false;
}

void IniFile::readSection(const QString &section, StringList &idents) const
{
    idents.beginUpdate();
    try {
        idents.clear();
        if (const Section *s = findSection(section)) {
            for (const Line &line : s->lines) {
                if (line.isValue)
                    idents.add(line.key);
            }
        }
    } catch (...) {
        // The error path must close the update too, or the caller's list would stay in its
        // updating state.
        idents.endUpdate();
        throw;
    }
    idents.endUpdate();
}

void IniFile::readSections(StringList &sections) const
{
    sections.beginUpdate();
    try {
        sections.clear();
        for (size_t i = 0; i < m_sections.size(); ++i) {
            // A name that appeared before is the same section for every read.
            const QString &name = m_sections[i].name;
            // Looks only at the sections before i, so the first spelling is kept: "A", "b", "a"
            // gives "A" and "b".
            const bool seen = std::any_of(m_sections.begin(), m_sections.begin() + qsizetype(i),
                                          [&](const Section &s) { return sameName(s.name, name); });
            if (!seen)
                sections.add(name);
        }
    } catch (...) {
        sections.endUpdate();
        throw;
    }
    sections.endUpdate();
}

void IniFile::readSectionValues(const QString &section, StringList &lines) const
{
    lines.beginUpdate();
    try {
        lines.clear();
        if (const Section *s = findSection(section)) {
            for (const Line &line : s->lines) {
                if (line.isValue)
                    lines.add(line.key + QLatin1Char('=') + line.value);
            }
        }
    } catch (...) {
        lines.endUpdate();
        throw;
    }
    lines.endUpdate();
}

void IniFile::eraseSection(const QString &section)
{
    // Removes every section of that name, comments included; if only the first went, a repeated
    // one would show up in later reads.
    const auto end = std::remove_if(m_sections.begin(), m_sections.end(),
                                    [&](const Section &s) { return sameName(s.name, section); });
    if (end != m_sections.end()) {
        m_sections.erase(end, m_sections.end());
        m_dirty = true;
    }
}

void IniFile::deleteKey(const QString &section, const QString &ident)
{
    Section *s = findSection(section);
    if (!s)
        return;
    // Removes repeated keys too, or the next one would take over. Comments and the header stay,
    // even if no value is left.
    const auto end = std::remove_if(s->lines.begin(), s->lines.end(), [&](const Line &line) {
        return line.isValue && sameName(line.key, ident);
    });
    if (end != s->lines.end()) {
        s->lines.erase(end, s->lines.end());
        m_dirty = true;
    }
}

void IniFile::updateFile()
{
    if (!m_dirty)
        return;
    QString text;
    for (const QString &raw : m_preamble)
        text += raw + m_lineBreak;
    for (const Section &section : m_sections) {
        text +=
            (section.header.isEmpty() ? QLatin1Char('[') + section.name + QLatin1Char(']') : section.header) +
            m_lineBreak;
        for (const Line &line : section.lines) {
            if (line.isValue && line.raw.isNull())
                text += line.key + QLatin1Char('=') + line.value;
            else
                text += line.raw;
            text += m_lineBreak;
        }
    }

    // Written beside the file and renamed over it, so that a crash never leaves half a file.
    const QByteArray bytes = fileBytesFromText(text, m_format);
    // A failing step throws before m_dirty is reset, so the changes stay pending and a later call
    // tries again. Without commit() the old file stays in place.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EIniFileException(QStringLiteral("Schreiben in %1 nicht möglich").arg(m_fileName));
    m_dirty = false;
}

} // namespace mv
