#pragma once
// The ZIP container of an Office Open XML document: its parts as named byte arrays, read from and
// written to memory. Reading is bounded, so a crafted archive cannot exhaust the memory.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace mv {

// Raised for a document that cannot be read or written: not a ZIP archive, a damaged or oversized
// archive, a package without a Word document, malformed XML.
MV_DECLARE_EXCEPTION(ERichEditError, Exception)

class DocxPackage {
public:
    // Largest uncompressed part that is read, and largest sum of all parts.
    static constexpr qint64 maxPartSize = 64 * 1024 * 1024;
    static constexpr qint64 maxTotalSize = 256 * 1024 * 1024;

    // Reads every part of the archive. Raises ERichEditError for empty input, input that is no ZIP
    // archive, a damaged or encrypted entry, or a part or total beyond the limits above.
    // Directory entries are skipped; of two entries with the same name (ignoring case) the first counts.
    void load(const QByteArray &zipBytes);

    // Part names in archive order, without a leading "/".
    QStringList names() const;
    // Whether the package holds the part; names compare ignoring case, as package part names do.
    bool contains(const QString &name) const;
    // The part's bytes; empty when it is not there.
    QByteArray data(const QString &name) const;
    // Replaces the part, or appends it when it is new.
    void setData(const QString &name, const QByteArray &bytes);
    // Removes the part; nothing when it is not there.
    void remove(const QString &name);

    // The package as ZIP bytes (deflated), parts in their order. Raises ERichEditError when libzip fails.
    QByteArray save() const;

private:
    int indexOf(const QString &name) const;
    std::vector<std::pair<QString, QByteArray>> m_parts;
};

// The same DOCX with every external relationship removed except hyperlinks: linked pictures, OLE
// links, attached templates and the like then cannot make a renderer reach out to files or the network.
// Raises ERichEditError when the bytes are no readable package or a relationship part is malformed.
QByteArray withoutExternalRelationships(const QByteArray &docx);

} // namespace mv
