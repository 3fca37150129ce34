// The DOCX loader on any bytes (a whole package, or the XML of its main parts): load, read and search every
// text part, replace a text, save, load again.
#include "platform/richedit/DocxDocument.h"
#include "platform/richedit/DocxPackage.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules()});
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.startsWith("PK")) {
        // Not a ZIP: the XML of the main document part, and after a NUL the styles part, packed here so
        // that the fuzzer works on the XML rather than on the archive's checksums.
        const qsizetype nul = bytes.indexOf('\0');
        DocxPackage package;
        package.setData(QStringLiteral("word/document.xml"), nul < 0 ? bytes : bytes.left(nul));
        if (nul >= 0)
            package.setData(QStringLiteral("word/styles.xml"), bytes.mid(nul + 1));
        bytes = package.save();
    }
    DocxDocument document;
    try {
        document.loadFromBytes(bytes);
    } catch (const ERichEditError &) {
        return 0;
    }
    document.firstSectionPageSizeTwips();
    document.title();
    for (DocxTextPart part : document.parts()) {
        const QString text = part.text();
        part.findAll(QStringLiteral("a"), Qt::CaseInsensitive);
        if (!text.isEmpty()) {
            part.fontSizeAt(0);
            part.fontSizeAt(int(text.size()) - 1);
        }
    }
    // Parts are handed out again after an edit: the text of the first part changes.
    const std::vector<DocxTextPart> parts = document.parts();
    if (!parts.empty()) {
        DocxTextPart first = parts.front();
        const QString word = first.text().left(3).trimmed();
        if (!word.isEmpty())
            first.replaceAll(word, QStringLiteral("<<Ersatz>>"));
    }
    document.setTitle(QStringLiteral("Titel"));
    const QByteArray saved = document.saveToBytes();
    DocxDocument again;
    again.loadFromBytes(saved); // what we write must load
    if (again.title() != QStringLiteral("Titel"))
        mv::fuzzing::fail("the saved title reads back differently", again.title());
    return 0;
}
