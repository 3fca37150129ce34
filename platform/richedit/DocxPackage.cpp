/*
 * Reads a ZIP archive from memory into an ordered list of names and bytes, lets callers look up,
 * replace, append and remove entries, and packs the list into a new archive with libzip. No
 * archive stays open between calls: load fills m_parts and save reads it. Every lookup by name
 * goes through indexIn, so all of them treat case and a leading slash alike.
 * withoutExternalRelationships runs the whole path on a package of its own: load, edit the
 * relationship XML with pugixml, save.
 */
#include "platform/richedit/DocxPackage.h"

#include <pugixml.hpp>
#include <zip.h>

#include <memory>

namespace mv {

namespace {

QString zipErrorText(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

// An archive opened for reading has nothing to write back, so zip_discard frees it together with
// its source on every way out of load, exceptions included.
struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// A linear search that drops one leading slash and ignores case: "/Word/Document.xml" finds
// "word/document.xml". Answers the position in parts, or -1.
int indexIn(const std::vector<std::pair<QString, QByteArray>> &parts, const QString &name)
{
    QString key = name;
    if (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

} // namespace

void DocxPackage::load(const QByteArray &zipBytes)
{
    // Cleared before anything can fail, and filled again only after the last entry was read, so a
    // failed load leaves the package empty rather than half filled.
    m_parts.clear();
    if (zipBytes.isEmpty())
        throw ERichEditError(QStringLiteral("Das Dokument ist leer (0 Bytes)."));

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from zipBytes, which must
    // therefore outlive the archive.
    zip_source_t *source =
        zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    if (!source) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ERichEditError(QStringLiteral("Das Dokument kann nicht gelesen werden: %1").arg(text));
    }
    // ZIP_CHECKCONS adds libzip's consistency checks on opening. On success the archive owns the
    // source; only on failure must it be freed here.
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ERichEditError(QStringLiteral("Das Dokument ist keine gültige DOCX-Datei (ZIP): %1").arg(text));
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    qint64 total = 0;
    std::vector<std::pair<QString, QByteArray>> parts;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *rawName = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            continue;
        QString name = QString::fromUtf8(rawName);
        if (name.endsWith(QLatin1Char('/')))
            continue;
        if (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        // Skipped before it is opened, so a duplicate is neither decompressed nor counted in
        // total.
        if (indexIn(parts, name) >= 0)
            continue;

        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!file) {
            throw ERichEditError(QStringLiteral("Der Teil %1 des Dokuments kann nicht gelesen werden: %2")
                                     .arg(name, QString::fromUtf8(zip_strerror(archive.get()))));
        }
        // The sizes in the archive directory are not trusted: read at most one byte past the limit.
        QByteArray bytes;
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0) {
                throw ERichEditError(QStringLiteral("Der Teil %1 des Dokuments ist beschädigt: %2")
                                         .arg(name, QString::fromUtf8(zip_file_strerror(file.get()))));
            }
            if (n == 0)
                break;
            bytes.append(buffer, qsizetype(n));
            total += n;
            // The test follows each chunk, so a limit is passed by one buffer at most; a part of
            // exactly maxPartSize is still accepted. total runs over all entries, so many parts of
            // legal size can also end the load, and the message then names the part being read.
            if (bytes.size() > maxPartSize || total > maxTotalSize) {
                throw ERichEditError(
                    QStringLiteral("Das Dokument ist zu groß: der Teil %1 überschreitet die erlaubte Größe.")
                        .arg(name));
            }
        }
        parts.emplace_back(name, bytes);
    }
    m_parts = std::move(parts);
}

QStringList DocxPackage::names() const
{
    QStringList result;
    for (const auto &part : m_parts)
        result << part.first;
    return result;
}

int DocxPackage::indexOf(const QString &name) const
{
    return indexIn(m_parts, name);
}

bool DocxPackage::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

// A missing part and a part of 0 bytes give the same answer; contains tells them apart.
QByteArray DocxPackage::data(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? QByteArray() : m_parts[size_t(i)].second;
}

void DocxPackage::setData(const QString &name, const QByteArray &bytes)
{
    const int i = indexOf(name);
    if (i >= 0) {
        // A replaced part keeps its place in the order and the spelling of its name.
        m_parts[size_t(i)].second = bytes;
        return;
    }
    QString key = name;
    if (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    m_parts.emplace_back(key, bytes);
}

void DocxPackage::remove(const QString &name)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_parts.erase(m_parts.begin() + i);
}

QByteArray DocxPackage::save() const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ERichEditError(QStringLiteral("Das Dokument kann nicht gespeichert werden: %1").arg(text));
    }
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(target);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ERichEditError(QStringLiteral("Das Dokument kann nicht gespeichert werden: %1").arg(text));
    }
    zip_error_fini(&error);
    // zip_close drops the archive's own reference to target. This extra one keeps the buffer
    // alive, and every way out from here on has to free it.
    zip_source_keep(target); // read the result after zip_close

    // Always throws, so the code after a call is not reached. The error text is copied first
    // because zip_discard frees the archive that holds it.
    auto fail = [&](const QString &what) {
        const QString text = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        zip_source_free(target);
        throw ERichEditError(
            QStringLiteral("Das Dokument kann nicht gespeichert werden (%1): %2").arg(what, text));
    };

    for (const auto &[name, bytes] : m_parts) {
        // The buffers stay alive and unchanged until zip_close below.
        zip_source_t *source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source)
            fail(name);
        // On success the archive takes over source, so it is freed here only when adding fails.
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(name);
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    // The parts are compressed and written only now. A failed zip_close leaves the archive open,
    // so fail can still read its error and discard it; after success the handle is gone.
    if (zip_close(archive) < 0)
        fail(QStringLiteral("ZIP"));

    QByteArray result;
    zip_stat_t stat;
    if (zip_source_open(target) < 0) {
        zip_source_free(target);
        throw ERichEditError(QStringLiteral("Das Dokument kann nicht gespeichert werden."));
    }
    zip_stat_init(&stat);
    // The size only saves reallocations; the loop below reads to the end whether or not it is
    // known.
    if (zip_source_stat(target, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        result.reserve(qsizetype(stat.size));
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_source_read(target, buffer, sizeof buffer)) > 0)
        result.append(buffer, qsizetype(n));
    zip_source_close(target);
    zip_source_free(target);
    // n is still the result of the last read: 0 at the end, negative on an error. It is tested
    // after the source is freed, so the exception leaks nothing.
    if (n < 0)
        throw ERichEditError(QStringLiteral("Das Dokument kann nicht gespeichert werden."));
    return result;
}

// Only parts whose name ends in .rels are parsed, and only those that lose a relationship are
// written anew; the other parts keep their bytes.
QByteArray withoutExternalRelationships(const QByteArray &docx)
{
    DocxPackage package;
    package.load(docx);
    bool changed = false;
    for (const QString &name : package.names()) {
        if (!name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive))
            continue;
        const QByteArray bytes = package.data(name);
        pugi::xml_document xml;
        // parse_declaration keeps the XML declaration as a node, which parse_default alone drops,
        // so that the part is saved with the declaration it came with.
        const pugi::xml_parse_result parsed = xml.load_buffer(bytes.constData(), size_t(bytes.size()),
                                                              pugi::parse_default | pugi::parse_declaration);
        if (!parsed) {
            throw ERichEditError(QStringLiteral("Der Teil %1 des Dokuments ist kein gültiges XML: %2")
                                     .arg(name, QString::fromUtf8(parsed.description())));
        }
        bool partChanged = false;
        pugi::xml_node root = xml.document_element();
        for (pugi::xml_node rel = root.first_child(); rel;) {
            // Fetched before the removal, because remove_child destroys rel and its link to the
            // next sibling.
            const pugi::xml_node next = rel.next_sibling();
            // A missing attribute reads as an empty string, so a relationship without TargetMode
            // counts as internal and stays.
            const bool external = QString::fromUtf8(rel.attribute("TargetMode").value())
                                      .compare(QLatin1String("External"), Qt::CaseInsensitive) == 0;
            // Only the end of the type URI is compared, so the namespace in front of it does not
            // matter.
            const bool hyperlink = QByteArray(rel.attribute("Type").value()).endsWith("/hyperlink");
            if (external && !hyperlink) {
                root.remove_child(rel);
                partChanged = true;
            }
            rel = next;
        }
        if (partChanged) {
            // pugixml hands over its output in pieces; they are collected here.
            struct Writer : pugi::xml_writer {
                QByteArray out;
                void write(const void *data, size_t size) override
                {
                    out.append(static_cast<const char *>(data), qsizetype(size));
                }
            } writer;
            xml.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
            package.setData(name, writer.out);
            changed = true;
        }
    }
    // Without a change the caller gets the input bytes back, not a repacked archive.
    return changed ? package.save() : docx;
}

} // namespace mv
