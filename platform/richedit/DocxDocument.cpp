/*
 * Reads, edits and writes the text of a Word package directly on its XML trees. Loading parses the
 * main part and the headers and footers it refers to, and lists each story and text box as an
 * entry that a DocxTextPart addresses by index. An edit finds its paragraph, builds a flat text
 * model of it, changes the nodes the model points to and marks the part dirty; the model is stale
 * afterwards. Saving writes the dirty trees into a copy of the package. Positions count UTF-16
 * units, plus one for each break between paragraphs.
 */
#include "platform/richedit/DocxDocument.h"

#include "platform/rtl/Stream.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace mv {

namespace {

// The transitional and the strict form of the format use different URIs for the same names;
// detectPrefixes accepts both.
const char *const wordNamespaces[] = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                                      "http://purl.oclc.org/ooxml/wordprocessingml/main"};
const char *const mcNamespace = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const char *const relNamespaces[] = {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                     "http://purl.oclc.org/ooxml/officeDocument/relationships"};
const char *const dcNamespace = "http://purl.org/dc/elements/1.1/";

// Text of nothing but white space is dropped between elements but kept where it is the sole child
// of its element, so a w:t holding one space keeps it. The XML declaration is parsed so that it is
// written back as it was.
constexpr unsigned xmlParseFlags =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

// Schema order of the children we add; Word rejects properties out of order.
const std::vector<const char *> pPrOrder = {"pStyle",
                                            "keepNext",
                                            "keepLines",
                                            "pageBreakBefore",
                                            "framePr",
                                            "widowControl",
                                            "numPr",
                                            "suppressLineNumbers",
                                            "pBdr",
                                            "shd",
                                            "tabs",
                                            "suppressAutoHyphens",
                                            "kinsoku",
                                            "wordWrap",
                                            "overflowPunct",
                                            "topLinePunct",
                                            "autoSpaceDE",
                                            "autoSpaceDN",
                                            "bidi",
                                            "adjustRightInd",
                                            "snapToGrid",
                                            "spacing",
                                            "ind",
                                            "contextualSpacing",
                                            "mirrorIndents",
                                            "suppressOverlap",
                                            "jc",
                                            "textDirection",
                                            "textAlignment",
                                            "textboxTightWrap",
                                            "outlineLvl",
                                            "divId",
                                            "cnfStyle",
                                            "rPr",
                                            "sectPr",
                                            "pPrChange"};
// The place in the list is the rank that ensureChild compares, by names without prefix. sz stands
// directly before szCs, so newRun can add both in either state of the properties.
const std::vector<const char *> rPrOrder = {"rStyle",
                                            "rFonts",
                                            "b",
                                            "bCs",
                                            "i",
                                            "iCs",
                                            "caps",
                                            "smallCaps",
                                            "strike",
                                            "dstrike",
                                            "outline",
                                            "shadow",
                                            "emboss",
                                            "imprint",
                                            "noProof",
                                            "snapToGrid",
                                            "vanish",
                                            "webHidden",
                                            "color",
                                            "spacing",
                                            "w",
                                            "kern",
                                            "position",
                                            "sz",
                                            "szCs",
                                            "highlight",
                                            "u",
                                            "effect",
                                            "bdr",
                                            "shd",
                                            "fitText",
                                            "vertAlign",
                                            "rtl",
                                            "cs",
                                            "em",
                                            "lang",
                                            "eastAsianLayout",
                                            "specVanish",
                                            "oMath",
                                            "rPrChange"};
const std::vector<const char *> sectPrOrder = {
    "headerReference", "footerReference", "footnotePr",      "endnotePr",   "type",          "pgSz",
    "pgMar",           "paperSrc",        "pgBorders",       "lnNumType",   "pgNumType",     "cols",
    "formProt",        "vAlign",          "noEndnote",       "titlePg",     "textDirection", "bidi",
    "rtlGutter",       "docGrid",         "printerSettings", "sectPrChange"};

QString fromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

std::string toUtf8(const QString &text)
{
    return text.toStdString();
}

// The local part of an element name.
const char *localName(const pugi::xml_node &node)
{
    // A name without a colon is local as a whole, which is the case when its namespace is the
    // default one.
    const char *name = node.name();
    const char *colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// Whether a character may stand in XML 1.0 text.
bool isXmlChar(char32_t c)
{
    // Control characters other than tab, LF and CR are out, and so are surrogates, 0xFFFE and
    // 0xFFFF. insertIntoParagraph passes single UTF-16 units, so it has to deal with surrogate
    // pairs before it asks here.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Gathers the chunks pugixml hands over while saving into one byte array.
struct XmlWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void *data, size_t size) override
    {
        out.append(static_cast<const char *>(data), qsizetype(size));
    }
};

// One parsed XML part of the package, with the prefixes its root binds to the namespaces we use.
struct XmlPart {
    // The spelling under which the part was first parsed. saveToBytes stores the part under it,
    // while the lookup in xmlParts uses lower case.
    QString name;
    pugi::xml_document xml;
    // Prefixes include their colon and are empty where the namespace is the default one, so
    // joining prefix and local name gives the full name in both cases. The values set here hold
    // unless detectPrefixes finds a binding.
    std::string w = "w:";
    std::string mc = "mc:";
    std::string r = "r:";
    // Has to be set after a change to the tree: saveToBytes passes over parts without it, and the
    // change would be missing from the saved document.
    bool dirty = false;

    std::string n(const char *local) const { return w + local; }
    // Compares in two steps without building a string, since the tree walks ask this for node
    // after node. The prefix has to match first: after that, name + w.size() is known to lie
    // within the name.
    bool is(const pugi::xml_node &node, const char *local) const
    {
        const char *name = node.name();
        return std::strncmp(name, w.data(), w.size()) == 0 && std::strcmp(name + w.size(), local) == 0;
    }
    bool isMc(const pugi::xml_node &node, const char *local) const
    {
        const char *name = node.name();
        return std::strncmp(name, mc.data(), mc.size()) == 0 && std::strcmp(name + mc.size(), local) == 0;
    }
    // Gives an empty string, not null, when the node or the attribute is missing, so callers can
    // pass the answer to strcmp or look at its first character.
    const char *attr(const pugi::xml_node &node, const char *local) const
    {
        return node.attribute(n(local).c_str()).value();
    }
    // Can be const because a node is a handle into the tree. It does not mark the part dirty; that
    // is left to the caller.
    void setAttr(pugi::xml_node node, const char *local, int value) const
    {
        const std::string name = n(local);
        pugi::xml_attribute a = node.attribute(name.c_str());
        if (!a)
            a = node.append_attribute(name.c_str());
        a.set_value(value);
    }
};

// Deepest element nesting, counted without recursion. The text model walks the tree recursively,
// so a crafted part nested without bound is refused when it is read.
constexpr int maxXmlDepth = 512;

// Goes down to the first child, else across to the next sibling, else up until an ancestor has
// one; arriving back at root ends the walk. depth counts the levels above the current node, so the
// node itself is at depth + 1: a holding b holding c gives 3, and text inside c would be a fourth
// level, as all kinds of nodes count.
int xmlDepth(const pugi::xml_node &root)
{
    int depth = 0;
    int deepest = 0;
    pugi::xml_node node = root.first_child();
    while (node) {
        deepest = std::max(deepest, depth + 1);
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == root)
                return deepest;
        }
        if (node)
            node = node.next_sibling();
    }
    return deepest;
}

// Looks at the declarations on the root element: xmlns:w with a word namespace yields "w:", a
// plain xmlns yields an empty prefix. If two prefixes are bound to the same namespace, the later
// declaration is taken.
void detectPrefixes(XmlPart &part)
{
    const pugi::xml_node root = part.xml.document_element();
    for (const pugi::xml_attribute &a : root.attributes()) {
        const char *name = a.name();
        std::string prefix;
        if (std::strcmp(name, "xmlns") == 0)
            prefix = "";
        else if (std::strncmp(name, "xmlns:", 6) == 0)
            prefix = std::string(name + 6) + ":";
        else
            continue;
        const char *uri = a.value();
        for (const char *ns : wordNamespaces) {
            if (std::strcmp(uri, ns) == 0)
                part.w = prefix;
        }
        for (const char *ns : relNamespaces) {
            if (std::strcmp(uri, ns) == 0)
                part.r = prefix;
        }
        if (std::strcmp(uri, mcNamespace) == 0)
            part.mc = prefix;
    }
}

// Child local of parent, created at its place in the schema order when it is missing.
pugi::xml_node ensureChild(const XmlPart &part, pugi::xml_node parent, const char *local,
                           const std::vector<const char *> &order)
{
    const std::string name = part.n(local);
    if (pugi::xml_node existing = parent.child(name.c_str()))
        return existing;
    const auto rankOf = [&](const char *l) {
        for (size_t i = 0; i < order.size(); ++i) {
            if (std::strcmp(order[i], l) == 0)
                return int(i);
        }
        return -1;
    };
    // The new child goes before the first one of higher rank. Adding ind (22) to properties that
    // hold pStyle (0), jc (26) and rPr (33) puts it before jc. A child that is not in the list has
    // rank -1 and is passed over; with no higher rank found, the new child goes last.
    const int rank = rankOf(local);
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const int childRank = rankOf(localName(child));
        if (childRank > rank)
            return parent.insert_child_before(name.c_str(), child);
    }
    return parent.append_child(name.c_str());
}

// The paragraph's properties, created as its first child when missing.
pugi::xml_node ensurePPr(const XmlPart &part, pugi::xml_node p)
{
    const std::string name = part.n("pPr");
    if (pugi::xml_node existing = p.child(name.c_str()))
        return existing;
    return p.prepend_child(name.c_str());
}

// Whether an element holds only properties: a "...Pr" child such as w:pPr, w:rPr, w:sdtPr.
bool isPropertiesElement(const pugi::xml_node &node)
{
    // Goes by the end of the name, whatever the prefix. The length is tested before the
    // comparison, as local + len - 2 would point before the start of a shorter name.
    const char *local = localName(node);
    const size_t len = std::strlen(local);
    return node.type() == pugi::node_element && len > 2 && std::strcmp(local + len - 2, "Pr") == 0;
}

// ---- Text model of a paragraph ----

enum class SegmentKind { Text, Tab, Break };

// One element that adds to the paragraph's text. start and length count in that text, so segments
// follow each other in order without overlap. A w:t without text gives a segment of length 0, and
// a non-breaking hyphen is held as a Break, which means it is removed whole and never cut.
struct Segment {
    pugi::xml_node node;
    pugi::xml_node run;
    int start = 0;
    int length = 0;
    SegmentKind kind = SegmentKind::Text;
};

// The stretch [start, end) of a run in the paragraph's text. A run that holds just a drawing also
// has start == end but is not empty, so it is not taken for a free place to put text.
struct RunInfo {
    pugi::xml_node run;
    int start = 0;
    int end = 0;
    bool empty = false; // nothing but run properties
};

// A snapshot: the nodes are handles into the tree, the offsets were computed when it was built.
// Once nodes have been cut, moved or removed, the offsets no longer fit and the model must be
// built again before the next search or edit.
struct ParagraphModel {
    pugi::xml_node p;
    QString text;
    std::vector<Segment> segments;
    std::vector<RunInfo> runs;
};

// Elements whose content is not text of the paragraph: nested stories, fallback copies, deleted text.
bool isSkipped(const XmlPart &part, const pugi::xml_node &node)
{
    // The walks for paragraphs and for their content share this test, so lists of paragraphs and
    // offsets in them agree. It is applied to children and not to the node a walk starts at, which
    // is why a text box can be the root of a story of its own although it is skipped inside the
    // paragraph that anchors it.
    return part.is(node, "txbxContent") || part.isMc(node, "Fallback") || part.is(node, "del") ||
           part.is(node, "moveFrom") || isPropertiesElement(node);
}

void collectRun(const XmlPart &part, ParagraphModel &model, pugi::xml_node run)
{
    // end is filled in after the loop. empty holds until a child other than the run properties
    // turns up, even one that has no text.
    RunInfo info{run, int(model.text.size()), 0, true};
    for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (part.is(child, "rPr"))
            continue;
        info.empty = false;
        Segment segment{child, run, int(model.text.size()), 0, SegmentKind::Text};
        if (part.is(child, "t")) {
            const QString text = fromUtf8(child.text().get());
            segment.length = int(text.size());
            model.text += text;
        } else if (part.is(child, "tab") || part.is(child, "ptab")) {
            // Tabs, breaks and hyphens count exactly one character each. splitRun has the same
            // lengths written out again, so an element that gets text here needs its length there
            // too, or offsets and nodes drift apart.
            segment.kind = SegmentKind::Tab;
            segment.length = 1;
            model.text += QChar(u'\t');
        } else if (part.is(child, "br") || part.is(child, "cr")) {
            segment.kind = SegmentKind::Break;
            segment.length = 1;
            // A break reads as a vertical tab, which insertIntoParagraph turns back into a w:br,
            // so text that is read and inserted again keeps its line breaks.
            model.text += QChar(u'\v');
        } else if (part.is(child, "noBreakHyphen")) {
            segment.kind = SegmentKind::Break;
            segment.length = 1;
            model.text += QChar(0x2011);
        } else {
            continue; // drawings, fields, symbols: no text of their own
        }
        model.segments.push_back(segment);
    }
    info.end = int(model.text.size());
    model.runs.push_back(info);
}

// Goes down through whatever is not a run, in document order, so a word that is partly inside a
// hyperlink still comes out as connected text. The recursion is bounded by the depth check in
// DocxDocumentData::parse.
void collectParagraphContent(const XmlPart &part, ParagraphModel &model, pugi::xml_node node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || isSkipped(part, child))
            continue;
        if (part.is(child, "r"))
            collectRun(part, model, child);
        else
            collectParagraphContent(part, model,
                                    child); // hyperlinks, inserted text, fields, content controls
    }
}

ParagraphModel buildParagraph(const XmlPart &part, pugi::xml_node p)
{
    ParagraphModel model;
    model.p = p;
    collectParagraphContent(part, model, p);
    return model;
}

// Stops at a paragraph and does not look inside it, so the paragraphs of a text box anchored there
// do not mix with those of the story. The list is in document order, which the counting of
// positions relies on.
void collectParagraphs(const XmlPart &part, pugi::xml_node node, std::vector<pugi::xml_node> &out)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || isSkipped(part, child))
            continue;
        if (part.is(child, "p"))
            out.push_back(child);
        else
            collectParagraphs(part, child, out); // tables, content controls
    }
}

std::vector<pugi::xml_node> paragraphsOf(const XmlPart &part, pugi::xml_node root)
{
    std::vector<pugi::xml_node> result;
    collectParagraphs(part, root, result);
    return result;
}

// Sets the layout that positions refer to: paragraphs "ab" and "cd" give "ab\rcd", with "cd"
// starting at position 3. There is no break after the last paragraph.
QString storyText(const XmlPart &part, pugi::xml_node root)
{
    QStringList texts;
    for (const pugi::xml_node &p : paragraphsOf(part, root))
        texts << buildParagraph(part, p).text;
    return texts.join(QChar(u'\r'));
}

// In contrast to the walks above it skips nothing: matches inside fallback copies and inside other
// matches are found too, an outer one before those it contains. addStory relies on this order.
void collectDescendants(const pugi::xml_node &node, const std::string &name, std::vector<pugi::xml_node> &out)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (name == child.name())
            out.push_back(child);
        collectDescendants(child, name, out);
    }
}

void setTextPreserved(pugi::xml_node t, const QString &text)
{
    // Without xml:space="preserve" Word drops spaces at the ends of the text, which matter as soon
    // as a w:t is cut beside a space. An attribute that is already there keeps its value.
    t.text().set(toUtf8(text).c_str());
    if (!t.attribute("xml:space"))
        t.append_attribute("xml:space").set_value("preserve");
}

// A place between nodes: new nodes go after `after` in `parent`, or first after the parent's
// properties when `after` is empty.
struct InsertPoint {
    pugi::xml_node parent;
    pugi::xml_node after;
};

// Moves the point on to the node just made, so that several calls in a row put their nodes one
// after the other and not in reverse order.
pugi::xml_node insertAt(InsertPoint &point, const char *name)
{
    pugi::xml_node node;
    if (point.after) {
        node = point.parent.insert_child_after(name, point.after);
    } else {
        pugi::xml_node last;
        for (pugi::xml_node child = point.parent.first_child(); child && isPropertiesElement(child);
             child = child.next_sibling())
            last = child;
        node = last ? point.parent.insert_child_after(name, last) : point.parent.prepend_child(name);
    }
    point.after = node;
    return node;
}

// Run properties fit for new text: without tracked-change marks.
void stripChangeMarks(const XmlPart &part, pugi::xml_node rPr)
{
    for (const char *local : {"rPrChange", "ins", "del", "moveFrom", "moveTo"}) {
        // The child is looked up afresh after each removal, because a mark may occur more than
        // once.
        while (pugi::xml_node mark = rPr.child(part.n(local).c_str()))
            rPr.remove_child(mark);
    }
}

} // namespace

// ---- Document data ----

struct TextPartData {
    DocxTextPart::Kind kind = DocxTextPart::Kind::Body;
    DocxTextPart::HeaderFooterType hfType = DocxTextPart::HeaderFooterType::None;
    // Index of the section whose reference led to this header or footer, counted as in sectionsOf;
    // -1 for the body and for text boxes.
    int section = -1;
    // For a text box, the index in DocxDocumentData::parts of the story that holds it; otherwise
    // -1.
    int owner = -1;
    // Not owned: the tree belongs to DocxDocumentData::xmlParts.
    XmlPart *xml = nullptr;
    std::vector<pugi::xml_node> roots; // the first copy, then its fallback copies
};

// Holds one loaded document. main, styles and the node handles in parts point into trees owned by
// xmlParts; entries are added there but not removed, so these pointers hold until the next load
// replaces the whole object. parts does not change after loading either, which keeps the index in
// a DocxTextPart valid.
struct DocxDocumentData {
    DocxPackage package;
    std::map<QString, std::unique_ptr<XmlPart>> xmlParts; // by lower-case name
    XmlPart *main = nullptr;
    XmlPart *styles = nullptr;
    QString mainRelsName;
    std::map<QString, QString> mainRels; // id -> target part name (internal targets only)
    std::vector<TextPartData> parts;
    int updateLevel = 0;

    XmlPart *parse(const QString &name);
    // Null stands for a part the package does not have. One that is there but cannot be parsed
    // still throws.
    XmlPart *parseIfPresent(const QString &name) { return package.contains(name) ? parse(name) : nullptr; }
    void addStory(TextPartData story);

    // Text model operations on one copy of a story.
    ParagraphModel paragraphAt(const TextPartData &part, pugi::xml_node root, int position,
                               int *offset) const;
    std::vector<pugi::xml_node> editableRoots(const TextPartData &part) const;
    double fontSize(const XmlPart &part, const ParagraphModel &model, int offset) const;
    double styleFontSize(const QString &styleId) const;
};

namespace {

// A target with a leading slash counts from the root of the package, others from the folder of the
// part that names them: from "word/document.xml", both "header1.xml" and "/word/header1.xml" give
// "word/header1.xml". The result has no leading slash, as the package's part names are used here
// without one.
QString resolveTarget(const QString &sourcePart, const QString &target)
{
    QString path = target;
    if (!path.startsWith(QLatin1Char('/'))) {
        const int slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        path = (slash >= 0 ? sourcePart.left(slash + 1) : QString()) + path;
    }
    QStringList out;
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".."))
            out.removeLast();
        else if (segment != QLatin1String("."))
            out << segment;
    }
    return out.join(QLatin1Char('/'));
}

// The relationships of "word/document.xml" are in "word/_rels/document.xml.rels". For a name
// without a slash, lastIndexOf gives -1, so the folder part is empty and the whole name follows
// "_rels/".
QString relsNameOf(const QString &partName)
{
    const int slash = partName.lastIndexOf(QLatin1Char('/'));
    return partName.left(slash + 1) + QStringLiteral("_rels/") + partName.mid(slash + 1) +
           QStringLiteral(".rels");
}

// Internal relationships of a part: id -> (type, target part). External ones are left out.
struct Relationship {
    QString id;
    QString type;
    QString target;
};

std::vector<Relationship> readRelationships(XmlPart *rels, const QString &sourcePart)
{
    std::vector<Relationship> result;
    // Callers pass the answer of parseIfPresent directly, so a part without relationships simply
    // has an empty list.
    if (!rels)
        return result;
    for (const pugi::xml_node &rel : rels->xml.document_element().children()) {
        if (std::strcmp(localName(rel), "Relationship") != 0)
            continue;
        // External targets are addresses outside the package and must not be resolved as part
        // names.
        if (QString::fromUtf8(rel.attribute("TargetMode").value())
                .compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            continue;
        result.push_back({fromUtf8(rel.attribute("Id").value()), fromUtf8(rel.attribute("Type").value()),
                          resolveTarget(sourcePart, fromUtf8(rel.attribute("Target").value()))});
    }
    return result;
}

} // namespace

// Parses a part once and gives the same tree for later calls, whatever the case of the name, so
// edits made through one caller are seen by the others. The part enters the map after all checks
// have passed; one that throws leaves nothing behind.
XmlPart *DocxDocumentData::parse(const QString &name)
{
    const QString key = name.toLower();
    auto found = xmlParts.find(key);
    if (found != xmlParts.end())
        return found->second.get();
    const QByteArray bytes = package.data(name);
    auto part = std::make_unique<XmlPart>();
    part->name = name;
    const pugi::xml_parse_result result =
        part->xml.load_buffer(bytes.constData(), size_t(bytes.size()), xmlParseFlags);
    if (!result || !part->xml.document_element()) {
        throw ERichEditError(
            QStringLiteral("Der Teil %1 des Dokuments ist kein gültiges XML (%2, Position %3).")
                .arg(name, fromUtf8(result.description()))
                .arg(qlonglong(result.offset)));
    }
    if (xmlDepth(part->xml) > maxXmlDepth)
        throw ERichEditError(
            QStringLiteral("Der Teil %1 des Dokuments ist zu tief verschachtelt.").arg(name));
    detectPrefixes(*part);
    XmlPart *raw = part.get();
    xmlParts.emplace(key, std::move(part));
    return raw;
}

// Adds a story and after it one part per text box it holds, pairing VML fallbacks with their
// DrawingML copies.
void DocxDocumentData::addStory(TextPartData story)
{
    XmlPart &xml = *story.xml;
    // Index and root are taken before the push, because moving the story into the list leaves its
    // roots empty.
    const int storyIndex = int(parts.size());
    const pugi::xml_node root = story.roots.front();
    parts.push_back(std::move(story));

    std::vector<pugi::xml_node> boxes;
    collectDescendants(root, xml.n("txbxContent"), boxes);
    // Holds the first copies found so far with their place in parts. The index is kept rather than
    // a reference, since parts grows in this loop and may move its entries.
    std::vector<std::pair<pugi::xml_node, int>> primaries; // root -> part index
    for (const pugi::xml_node &box : boxes) {
        pugi::xml_node fallback;
        // Looks for the nearest Fallback around the box, no further up than the story's root.
        // Without one the box is a first copy.
        for (pugi::xml_node a = box.parent(); a && a != root; a = a.parent()) {
            if (xml.isMc(a, "Fallback")) {
                fallback = a;
                break;
            }
        }
        int partner = -1;
        if (fallback) {
            // Copies are paired by their number: the second box in the Fallback belongs to the
            // second box in the Choice beside it. Since the Choice comes before the Fallback in
            // the document, its boxes have been met already and stand in primaries.
            const pugi::xml_node choice = fallback.parent().child((xml.mc + "Choice").c_str());
            std::vector<pugi::xml_node> choiceBoxes;
            std::vector<pugi::xml_node> fallbackBoxes;
            collectDescendants(choice, xml.n("txbxContent"), choiceBoxes);
            collectDescendants(fallback, xml.n("txbxContent"), fallbackBoxes);
            const auto at =
                std::find(fallbackBoxes.begin(), fallbackBoxes.end(), box) - fallbackBoxes.begin();
            if (at < qsizetype(choiceBoxes.size())) {
                for (const auto &[primaryRoot, index] : primaries) {
                    if (primaryRoot == choiceBoxes[size_t(at)])
                        partner = index;
                }
            }
        }
        // A paired copy becomes a further root of its partner's part, so that one edit reaches
        // both. A copy without a partner goes on below and becomes a part of its own.
        if (partner >= 0) {
            parts[size_t(partner)].roots.push_back(box);
            continue;
        }
        TextPartData textBox;
        textBox.kind = DocxTextPart::Kind::TextBox;
        // The owner is the story itself, also for a box that lies inside another text box.
        textBox.owner = storyIndex;
        textBox.xml = &xml;
        textBox.roots = {box};
        primaries.emplace_back(box, int(parts.size()));
        parts.push_back(std::move(textBox));
    }
}

ParagraphModel DocxDocumentData::paragraphAt(const TextPartData &part, pugi::xml_node root, int position,
                                             int *offset) const
{
    // A paragraph covers the positions from its start up to and including its end, and the next
    // one starts one further on. With "ab" and "cd", position 2 is the end of the first paragraph
    // (offset 2) and position 3 the start of the second (offset 0). A negative position, or one
    // past the end of the last paragraph, throws, and *offset is not set then.
    if (position < 0)
        throw ERichEditError(QStringLiteral("Die Position %1 liegt außerhalb des Textes.").arg(position));
    int start = 0;
    for (const pugi::xml_node &p : paragraphsOf(*part.xml, root)) {
        ParagraphModel model = buildParagraph(*part.xml, p);
        if (position <= start + model.text.size()) {
            *offset = position - start;
            return model;
        }
        start += int(model.text.size()) + 1;
    }
    throw ERichEditError(QStringLiteral("Die Position %1 liegt außerhalb des Textes.").arg(position));
}

// A position is meant for the text of the first copy. It points to the same place in another copy
// when both texts are equal, so a copy whose text differs is left out of edits by position.
// replaceAll does not need this, as it searches in each copy separately.
std::vector<pugi::xml_node> DocxDocumentData::editableRoots(const TextPartData &part) const
{
    std::vector<pugi::xml_node> roots{part.roots.front()};
    const QString first = storyText(*part.xml, part.roots.front());
    for (size_t i = 1; i < part.roots.size(); ++i) {
        if (storyText(*part.xml, part.roots[i]) == first)
            roots.push_back(part.roots[i]);
    }
    return roots;
}

// Follows basedOn from the given character style until a style has a w:sz. The value is in half
// points: 21 means 10.5. The answer 0 stands for no size, whether the styles part, the style or
// the size is missing.
double DocxDocumentData::styleFontSize(const QString &styleId) const
{
    if (!styles)
        return 0;
    const pugi::xml_node root = styles->xml.document_element();
    QString id = styleId;
    for (int depth = 0; depth < 32 && !id.isEmpty(); ++depth) { // basedOn chains may loop
        pugi::xml_node style;
        const std::string styleName = styles->n("style"); // children() keeps the pointer
        for (const pugi::xml_node &s : root.children(styleName.c_str())) {
            if (fromUtf8(styles->attr(s, "styleId")) == id &&
                std::strcmp(styles->attr(s, "type"), "character") == 0) {
                style = s;
                break;
            }
        }
        if (!style)
            return 0;
        const pugi::xml_node sz = style.child(styles->n("rPr").c_str()).child(styles->n("sz").c_str());
        if (sz)
            return sz.attribute(styles->n("val").c_str()).as_double() / 2.0;
        // Without a basedOn the id becomes empty, which ends the loop.
        id = fromUtf8(styles->attr(style.child(styles->n("basedOn").c_str()), "val"));
    }
    return 0;
}

// Finds the run whose properties count at offset: the one holding the character after it, else the
// one that ends there, else an empty run at that place, else the properties of the paragraph mark.
// With runs "ab" and "cd", offset 2 takes the second run, and so does offset 4, where no character
// follows.
double DocxDocumentData::fontSize(const XmlPart &xml, const ParagraphModel &model, int offset) const
{
    pugi::xml_node rPr;
    const RunInfo *at = nullptr;
    const RunInfo *before = nullptr;
    const RunInfo *empty = nullptr;
    for (const RunInfo &run : model.runs) {
        if (!at && run.start <= offset && offset < run.end)
            at = &run;
        if (run.start < offset && offset <= run.end)
            before = &run;
        if (!empty && run.empty && run.start == offset)
            empty = &run;
    }
    if (const RunInfo *run = at ? at : before ? before : empty)
        rPr = run->run.child(xml.n("rPr").c_str());
    else
        rPr = model.p.child(xml.n("pPr").c_str()).child(xml.n("rPr").c_str());

    // A size set on the run itself comes before the one from its character style. If neither gives
    // one, the answer is 11 points.
    if (const pugi::xml_node sz = rPr.child(xml.n("sz").c_str()))
        return sz.attribute(xml.n("val").c_str()).as_double() / 2.0;
    const QString styleId = fromUtf8(xml.attr(rPr.child(xml.n("rStyle").c_str()), "val"));
    if (const double size = styleFontSize(styleId); size > 0)
        return size;
    return 11.0;
}

namespace {

// ---- Editing one paragraph ----

// Splits run at a paragraph offset. Answers where new content goes so that it lands at that offset.
InsertPoint splitRun(const XmlPart &xml, const ParagraphModel &model, const RunInfo &info, int offset)
{
    pugi::xml_node run = info.run;
    // Split a text element that straddles the offset.
    for (const Segment &segment : model.segments) {
        // A w:t that has text on both sides of the offset is cut in two within its run: "abcd"
        // starting at 0 and cut at 1 becomes "a" and "bcd". An offset at the edge of the element
        // needs no cut.
        if (segment.run == run && segment.kind == SegmentKind::Text && segment.start < offset &&
            offset < segment.start + segment.length) {
            const QString text = fromUtf8(segment.node.text().get());
            const int cut = offset - segment.start;
            pugi::xml_node tail = run.insert_child_after(xml.n("t").c_str(), segment.node);
            setTextPreserved(tail, text.mid(cut));
            setTextPreserved(segment.node, text.left(cut));
            break;
        }
    }
    // The first child with text at or after the offset starts the second half.
    int pos = info.start;
    // The lengths are read from the nodes again, since the segments in the model still describe
    // the element before the cut.
    pugi::xml_node second;
    for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || xml.is(child, "rPr"))
            continue;
        int length = 0;
        if (xml.is(child, "t"))
            length = int(fromUtf8(child.text().get()).size());
        else if (xml.is(child, "tab") || xml.is(child, "ptab") || xml.is(child, "br") ||
                 xml.is(child, "cr") || xml.is(child, "noBreakHyphen"))
            length = 1;
        // Children without text, such as drawings, do not start the second half: one that stands
        // at the offset stays with the first half, before the inserted text.
        if (length > 0 && pos >= offset) {
            second = child;
            break;
        }
        pos += length;
    }
    // No text from the offset on: the run stays whole and the new content goes behind it.
    if (!second)
        return {run.parent(), run};
    bool anyBefore = false;
    for (pugi::xml_node child = run.first_child(); child != second; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && !xml.is(child, "rPr"))
            anyBefore = true;
    }
    // Nothing but properties before the offset: the new content goes ahead of the run, and no
    // empty first half is made. If the run is the first child, previous_sibling() is empty and
    // insertAt takes the place after the parent's properties.
    if (!anyBefore)
        return {run.parent(), run.previous_sibling()};
    // The second half becomes a run of its own with the same attributes and a copy of the
    // properties, so both halves look as before.
    pugi::xml_node tailRun = run.parent().insert_child_after(run.name(), run);
    for (const pugi::xml_attribute &a : run.attributes())
        tailRun.append_attribute(a.name()).set_value(a.value());
    if (const pugi::xml_node rPr = run.child(xml.n("rPr").c_str()))
        tailRun.append_copy(rPr);
    for (pugi::xml_node child = second; child;) {
        // The next sibling is fetched first, because after the move the child's siblings are those
        // in its new run.
        const pugi::xml_node next = child.next_sibling();
        tailRun.append_move(child);
        child = next;
    }
    return {run.parent(), run};
}

// Where text inserted at offset goes, and the run properties it takes (copied into `format`).
InsertPoint prepareInsert(const XmlPart &xml, const ParagraphModel &model, int offset,
                          pugi::xml_document &format)
{
    // Picks the run whose format the new text continues: an empty run at the offset, else the one
    // that ends there or goes across it, else the one that starts there. With a bold "ab" before a
    // plain "cd", text at offset 2 becomes bold. fontSize decides the other way at such a border
    // and looks at the run that follows.
    const RunInfo *empty = nullptr;
    const RunInfo *before = nullptr;
    const RunInfo *after = nullptr;
    for (const RunInfo &run : model.runs) {
        if (!empty && run.empty && run.start == offset)
            empty = &run;
        if (run.start < offset && offset <= run.end)
            before = &run;
        if (!after && run.start <= offset && offset < run.end)
            after = &run;
    }
    format.reset();
    if (const RunInfo *run = empty ? empty : before ? before : after) {
        if (const pugi::xml_node rPr = run->run.child(xml.n("rPr").c_str()))
            format.append_copy(rPr);
        // The new run goes behind the empty one, which stays where it is; replaceAll removes it
        // afterwards if it came from its own deletion.
        if (run == empty)
            return {run->run.parent(), run->run};
        return splitRun(xml, model, *run, offset);
    }
    // No run qualifies, as in a paragraph without runs: the format of the paragraph mark is taken,
    // and the content goes right behind pPr. Without a pPr the point has no predecessor and
    // insertAt puts the content first.
    const pugi::xml_node pPr = model.p.child(xml.n("pPr").c_str());
    if (const pugi::xml_node markFormat = pPr.child(xml.n("rPr").c_str()))
        format.append_copy(markFormat);
    return {model.p, pPr};
}

// Moves everything after the insert point into a new paragraph after p, which copies p's properties.
// Containers on the way (hyperlinks, content controls) are split likewise. Answers the new paragraph.
pugi::xml_node splitParagraph(const XmlPart &xml, pugi::xml_node p, const InsertPoint &point)
{
    pugi::xml_node newP = p.parent().insert_child_after(p.name(), p);
    if (pugi::xml_node pPr = p.child(xml.n("pPr").c_str())) {
        // Copied while the section break is still in it, so the new paragraph gets the break
        // before the old one loses it.
        newP.append_copy(pPr);
        // The section break belongs to the last piece of the paragraph.
        if (pugi::xml_node sectPr = pPr.child(xml.n("sectPr").c_str()))
            pPr.remove_child(sectPr);
    }
    // The containers between p and the insert point, outermost first. For a point directly in p
    // the list is empty and the loop below runs once, for p itself.
    std::vector<pugi::xml_node> chain;
    for (pugi::xml_node n = point.parent; n && n != p; n = n.parent())
        chain.push_back(n);
    std::reverse(chain.begin(), chain.end());

    pugi::xml_node container = p;
    pugi::xml_node target = newP;
    // Works from the outside in. For a paragraph with A, a link holding B and C, then D, and a
    // point behind B, level 0 puts an empty copy of the link into the new paragraph and moves D
    // behind it; level 1 moves C into that copy. The old paragraph keeps A and the link with B.
    for (size_t level = 0; level <= chain.size(); ++level) {
        pugi::xml_node first; // first child of container that moves
        if (level < chain.size()) {
            first = chain[level].next_sibling();
        } else if (point.after) {
            first = point.after.next_sibling();
        } else {
            // Without a predecessor the cut is at the very start, so all children after the
            // leading properties move.
            first = container.first_child();
            while (first && isPropertiesElement(first))
                first = first.next_sibling();
        }
        pugi::xml_node clone;
        if (level < chain.size()) {
            const pugi::xml_node inner = chain[level];
            // Appended before the siblings that follow are moved, so that it stands ahead of them
            // as the original did.
            clone = target.append_child(inner.name());
            for (const pugi::xml_attribute &a : inner.attributes())
                clone.append_attribute(a.name()).set_value(a.value());
            // Both halves of a container need its properties, such as those of a content control,
            // so they are copied and not moved.
            for (const pugi::xml_node &child : inner.children()) {
                if (isPropertiesElement(child))
                    clone.append_copy(child);
            }
        }
        for (pugi::xml_node child = first; child;) {
            const pugi::xml_node next = child.next_sibling();
            // The new paragraph has its own copy of pPr already; moving the original would give it
            // two and leave the old paragraph without one.
            if (!(container == p && isPropertiesElement(child)))
                target.append_move(child);
            child = next;
        }
        if (level < chain.size()) {
            container = chain[level];
            target = clone;
        }
    }
    return newP;
}

// Adds a run at the point, with a copy of the first node in format as its properties. A size above
// 0 replaces the size in them, 0 leaves it alone. point then refers to the new run, so a later
// splitParagraph cuts behind it.
pugi::xml_node newRun(const XmlPart &xml, InsertPoint &point, const pugi::xml_document &format,
                      double fontSizePt)
{
    pugi::xml_node run = insertAt(point, xml.n("r").c_str());
    pugi::xml_node rPr;
    if (const pugi::xml_node source = format.first_child()) {
        rPr = run.append_copy(source);
        stripChangeMarks(xml, rPr);
    }
    if (fontSizePt > 0) {
        if (!rPr)
            rPr = run.append_child(xml.n("rPr").c_str());
        // Word stores sizes in half points: 10.5 points become 21. szCs, the size for complex
        // scripts, is set along with sz.
        const int halfPoints = int(std::lround(fontSizePt * 2.0));
        xml.setAttr(ensureChild(xml, rPr, "sz", rPrOrder), "val", halfPoints);
        xml.setAttr(ensureChild(xml, rPr, "szCs", rPrOrder), "val", halfPoints);
    }
    return run;
}

struct InsertEnd {
    pugi::xml_node p;
    int offset = 0;
};

// Inserts text at the point in paragraph p (see DocxTextPart::insertText). Answers the paragraph and
// offset just after the text.
InsertEnd insertIntoParagraph(const XmlPart &xml, pugi::xml_node p, InsertPoint point, int offset,
                              const QString &text, const pugi::xml_document &format, double fontSizePt)
{
    // Lines split at CR LF, CR or LF; characters XML cannot hold are dropped.
    QStringList lines{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            // CR LF counts as one break: "a\r\nb" gives the lines "a" and "b", while "a\n\rb" has
            // an empty line between them.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            lines << QString();
            continue;
        }
        // A pair is taken over whole, since isXmlChar refuses each half. A surrogate without its
        // partner falls through to that test and is dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            lines.last() += c;
            lines.last() += text.at(++i);
            continue;
        }
        // The vertical tab is no XML character but has to pass, as it becomes a w:br below.
        if (c == u'\v' || isXmlChar(c.unicode()))
            lines.last() += c;
    }

    // The first line goes into p itself; for each further one the paragraph is split at the point,
    // so what stood behind the insert point ends up behind the last line. Inserting "1\r2" between
    // "x" and "y" gives the paragraphs "x1" and "2y".
    for (qsizetype l = 0; l < lines.size(); ++l) {
        if (l > 0) {
            p = splitParagraph(xml, p, point);
            // Writing goes on at the start of the new paragraph, directly below it and ahead of
            // any container that was split along.
            point = {p, p.child(xml.n("pPr").c_str())};
            offset = 0;
        }
        const QString &line = lines.at(l);
        // An empty line makes no run, so a replacement by empty text adds no nodes.
        if (line.isEmpty())
            continue;
        pugi::xml_node run = newRun(xml, point, format, fontSizePt);
        QString pending;
        // Characters gather in pending until a tab or a break needs an element of its own: "a\tb"
        // becomes a w:t, a w:tab and another w:t in the same run.
        const auto flush = [&] {
            if (!pending.isEmpty())
                setTextPreserved(run.append_child(xml.n("t").c_str()), pending);
            pending.clear();
        };
        for (const QChar c : line) {
            if (c == u'\t' || c == u'\v') {
                flush();
                run.append_child(xml.n(c == u'\t' ? "tab" : "br").c_str());
            } else {
                pending += c;
            }
        }
        flush();
        // Correct because the text model, too, counts a tab or a break as one character.
        offset += int(line.size());
    }
    return {p, offset};
}

// Deletes [start, start + length) of the paragraph. Runs emptied by it go, except the one that held
// the first deleted character: it keeps the formatting at that place. Answers that run.
pugi::xml_node deleteInParagraph(const XmlPart &xml, const ParagraphModel &model, int start, int length)
{
    const int end = start + length;
    // Stays empty when the range covers no character; the caller then gets an empty node.
    pugi::xml_node keep;
    std::vector<pugi::xml_node> touched;
    for (const Segment &segment : model.segments) {
        // [a, b) is the part of the segment that lies in the range. Deleting 2 characters from
        // offset 1 in "abcd" gives a = 1 and b = 3, which leaves "a" + "d". A segment of length 0
        // gives a >= b and is passed over.
        const int a = std::max(segment.start, start);
        const int b = std::min(segment.start + segment.length, end);
        if (a >= b)
            continue;
        if (!keep)
            keep = segment.run;
        if (std::find(touched.begin(), touched.end(), segment.run) == touched.end())
            touched.push_back(segment.run);
        // A w:t covered in part is rewritten; one that is covered whole, a tab or a break is
        // removed as an element.
        if (segment.kind == SegmentKind::Text && (a > segment.start || b < segment.start + segment.length)) {
            const QString text = fromUtf8(segment.node.text().get());
            setTextPreserved(segment.node, text.left(a - segment.start) + text.mid(b - segment.start));
        } else {
            segment.node.parent().remove_child(segment.node);
        }
    }
    // Done after all segments, as a run can hold several of them. A run that still has a drawing
    // or any other element besides its properties stays.
    for (const pugi::xml_node &run : touched) {
        if (run == keep)
            continue;
        bool empty = true;
        for (const pugi::xml_node &child : run.children()) {
            if (child.type() == pugi::node_element && !xml.is(child, "rPr"))
                empty = false;
        }
        if (empty)
            run.parent().remove_child(run);
    }
    return keep;
}

// Looks at the tree as it is now, whereas RunInfo::empty tells how the run was when the model was
// built.
bool isEmptyRun(const XmlPart &xml, const pugi::xml_node &run)
{
    for (const pugi::xml_node &child : run.children()) {
        if (child.type() == pugi::node_element && !xml.is(child, "rPr"))
            return false;
    }
    return true;
}

// The range has to end in the paragraph it starts in, so the break between two paragraphs cannot
// be deleted. In "abc", offset 1 with length 2 fits and length 3 throws. offset counts within the
// paragraph; range serves for the message.
void checkRange(const ParagraphModel &model, int offset, int length, DocxRange range)
{
    if (length < 0 || offset + length > model.text.size()) {
        throw ERichEditError(QStringLiteral("Der Bereich %1 (Länge %2) liegt nicht innerhalb eines Absatzes.")
                                 .arg(range.start)
                                 .arg(range.length));
    }
}

} // namespace

// ---- DocxTextPart ----

DocxTextPart::Kind DocxTextPart::kind() const
{
    return d->parts[size_t(m_index)].kind;
}

DocxTextPart::HeaderFooterType DocxTextPart::headerFooterType() const
{
    return d->parts[size_t(m_index)].hfType;
}

int DocxTextPart::sectionIndex() const
{
    return d->parts[size_t(m_index)].section;
}

int DocxTextPart::ownerIndex() const
{
    return d->parts[size_t(m_index)].owner;
}

QString DocxTextPart::packagePartName() const
{
    return d->parts[size_t(m_index)].xml->name;
}

// Reads the first copy; the fallback copies of a text box are not listed separately.
QString DocxTextPart::text() const
{
    const TextPartData &part = d->parts[size_t(m_index)];
    return storyText(*part.xml, part.roots.front());
}

std::vector<DocxRange> DocxTextPart::findAll(const QString &text, Qt::CaseSensitivity cs) const
{
    std::vector<DocxRange> result;
    if (text.isEmpty())
        return result;
    const TextPartData &part = d->parts[size_t(m_index)];
    int start = 0;
    // Searches each paragraph's joined text, so a match may run across several runs but not across
    // a paragraph break. The search goes on behind each match, so matches do not overlap: "aa" is
    // found once in "aaa". start is the paragraph's position in the story text.
    for (const pugi::xml_node &p : paragraphsOf(*part.xml, part.roots.front())) {
        const QString paragraph = buildParagraph(*part.xml, p).text;
        for (qsizetype at = paragraph.indexOf(text, 0, cs); at >= 0;
             at = paragraph.indexOf(text, at + text.size(), cs))
            result.push_back({start + int(at), int(text.size())});
        start += int(paragraph.size()) + 1;
    }
    return result;
}

int DocxTextPart::replaceAll(const QString &find, const QString &replacement, Qt::CaseSensitivity cs)
{
    if (find.isEmpty())
        return 0;
    TextPartData &part = d->parts[size_t(m_index)];
    const XmlPart &xml = *part.xml;
    int firstCount = 0;
    // Each copy is searched separately, so a fallback with a different text is handled as well.
    // The answer counts the matches in the first copy.
    for (size_t copy = 0; copy < part.roots.size(); ++copy) {
        int count = 0;
        for (pugi::xml_node p : paragraphsOf(xml, part.roots[copy])) {
            int from = 0;
            for (;;) {
                // Built again in each round, because the last replacement changed the nodes the
                // model refers to.
                ParagraphModel model = buildParagraph(xml, p);
                const qsizetype at = model.text.indexOf(find, from, cs);
                if (at < 0)
                    break;
                // The formatting of the match's first character.
                pugi::xml_document format;
                for (const Segment &segment : model.segments) {
                    if (segment.start <= at && at < segment.start + segment.length) {
                        if (const pugi::xml_node rPr = segment.run.child(xml.n("rPr").c_str()))
                            format.append_copy(rPr);
                        break;
                    }
                }
                // Keeps the run of the match's first character even if it is empty now, so the
                // replacement has a place to go to.
                const pugi::xml_node kept = deleteInParagraph(xml, model, int(at), int(find.size()));
                model = buildParagraph(xml, p);
                // At this offset prepareInsert may choose the format of the run before the match.
                // Its choice is therefore ignored, and the format read from the match itself is
                // used.
                pugi::xml_document unused;
                const InsertPoint point = prepareInsert(xml, model, int(at), unused);
                const InsertEnd end = insertIntoParagraph(xml, p, point, int(at), replacement, format, 0);
                // The run kept as a placeholder has served its purpose; it goes if nothing but its
                // properties is left in it.
                if (kept && isEmptyRun(xml, kept))
                    kept.parent().remove_child(kept);
                // The search goes on behind the replacement, so replacing "a" by "aa" comes to an
                // end. If the replacement held line breaks, the rest of the text now stands in a
                // new paragraph, which is not in the list taken before the loop and must be
                // followed from here.
                p = end.p;
                from = end.offset;
                ++count;
            }
        }
        if (copy == 0)
            firstCount = count;
        if (count > 0)
            part.xml->dirty = true;
    }
    return firstCount;
}

void DocxTextPart::deleteRange(DocxRange range)
{
    TextPartData &part = d->parts[size_t(m_index)];
    // Offsets and nodes are looked up in each copy separately. A range that does not fit is
    // refused at the first copy, before any node has changed.
    for (const pugi::xml_node &root : d->editableRoots(part)) {
        int offset = 0;
        const ParagraphModel model = d->paragraphAt(part, root, range.start, &offset);
        checkRange(model, offset, range.length, range);
        deleteInParagraph(*part.xml, model, offset, range.length);
    }
    part.xml->dirty = true;
}

double DocxTextPart::fontSizeAt(int position) const
{
    const TextPartData &part = d->parts[size_t(m_index)];
    int offset = 0;
    const ParagraphModel model = d->paragraphAt(part, part.roots.front(), position, &offset);
    return d->fontSize(*part.xml, model, offset);
}

void DocxTextPart::setParagraphIndents(int position, int leftTwips, int firstLineTwips)
{
    TextPartData &part = d->parts[size_t(m_index)];
    const XmlPart &xml = *part.xml;
    for (const pugi::xml_node &root : d->editableRoots(part)) {
        int offset = 0;
        const ParagraphModel model = d->paragraphAt(part, root, position, &offset);
        const pugi::xml_node pPr = ensurePPr(xml, model.p);
        pugi::xml_node ind = ensureChild(xml, pPr, "ind", pPrOrder);
        // In the format, hanging takes precedence over firstLine, and the values in characters
        // over those in twips. Left in place, they would override what is set here.
        for (const char *local : {"hanging", "hangingChars", "firstLineChars", "leftChars", "startChars"})
            ind.remove_attribute(xml.n(local).c_str());
        xml.setAttr(ind, "left", leftTwips);
        // start is the strict form's name for left. Where it is present it gets the same value, so
        // the two do not contradict each other.
        if (ind.attribute(xml.n("start").c_str()))
            xml.setAttr(ind, "start", leftTwips);
        xml.setAttr(ind, "firstLine", firstLineTwips);
    }
    part.xml->dirty = true;
}

void DocxTextPart::clearTabStops(int position)
{
    TextPartData &part = d->parts[size_t(m_index)];
    const XmlPart &xml = *part.xml;
    for (const pugi::xml_node &root : d->editableRoots(part)) {
        int offset = 0;
        const ParagraphModel model = d->paragraphAt(part, root, position, &offset);
        // Without a pPr this is an empty node and the lookup below finds nothing, so no element is
        // created just to be cleared. Tab stops that come from the paragraph's style remain.
        pugi::xml_node pPr = model.p.child(xml.n("pPr").c_str());
        if (pugi::xml_node tabs = pPr.child(xml.n("tabs").c_str()))
            pPr.remove_child(tabs);
    }
    part.xml->dirty = true;
}

void DocxTextPart::addTabStop(int position, int tabPositionTwips)
{
    TextPartData &part = d->parts[size_t(m_index)];
    const XmlPart &xml = *part.xml;
    for (const pugi::xml_node &root : d->editableRoots(part)) {
        int offset = 0;
        const ParagraphModel model = d->paragraphAt(part, root, position, &offset);
        const pugi::xml_node pPr = ensurePPr(xml, model.p);
        pugi::xml_node tabs = ensureChild(xml, pPr, "tabs", pPrOrder);
        // Keeps the stops in ascending order: 1440 added to 720 and 2880 goes before 2880. A stop
        // at an equal position goes behind the one that is there.
        pugi::xml_node before;
        const std::string tabName = xml.n("tab"); // children() keeps the pointer
        for (const pugi::xml_node &tab : tabs.children(tabName.c_str())) {
            if (tab.attribute(xml.n("pos").c_str()).as_int() > tabPositionTwips) {
                before = tab;
                break;
            }
        }
        pugi::xml_node tab = before ? tabs.insert_child_before(xml.n("tab").c_str(), before)
                                    : tabs.append_child(xml.n("tab").c_str());
        tab.append_attribute(xml.n("val").c_str()).set_value("left");
        tab.append_attribute(xml.n("pos").c_str()).set_value(tabPositionTwips);
    }
    part.xml->dirty = true;
}

int DocxTextPart::insertText(int position, const QString &text, double fontSizePt)
{
    TextPartData &part = d->parts[size_t(m_index)];
    const XmlPart &xml = *part.xml;
    int result = position;
    const std::vector<pugi::xml_node> roots = d->editableRoots(part);
    for (size_t i = 0; i < roots.size(); ++i) {
        int offset = 0;
        const ParagraphModel model = d->paragraphAt(part, roots[i], position, &offset);
        pugi::xml_document format;
        const InsertPoint point = prepareInsert(xml, model, offset, format);
        const InsertEnd end = insertIntoParagraph(xml, model.p, point, offset, text, format, fontSizePt);
        // Counted anew rather than as position plus the length of text, since CR LF counts once
        // and characters XML cannot hold are dropped: "a\r\nb" inserted at 0 ends at 3, not 4. The
        // first copy decides.
        if (i == 0) {
            // Position of the end: the start of the end paragraph plus the offset in it.
            int start = 0;
            for (const pugi::xml_node &p : paragraphsOf(xml, roots[0])) {
                if (p == end.p)
                    break;
                start += int(buildParagraph(xml, p).text.size()) + 1;
            }
            result = start + end.offset;
        }
    }
    part.xml->dirty = true;
    return result;
}

// ---- DocxDocument ----

DocxDocument::DocxDocument() : d(std::make_unique<DocxDocumentData>()) {}

DocxDocument::~DocxDocument() = default;

void DocxDocument::loadFromStream(Stream &stream)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const int64_t n = stream.read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, qsizetype(n));
        // Checked while reading, so that a stream that is too long is not gathered to its end. The
        // document is emptied as after any other failed load.
        if (bytes.size() > DocxPackage::maxTotalSize) {
            d = std::make_unique<DocxDocumentData>();
            throw ERichEditError(QStringLiteral("Das Dokument ist zu groß."));
        }
    }
    loadFromBytes(bytes);
}

void DocxDocument::loadFromBytes(const QByteArray &docx)
{
    // Everything is built here and takes its place in d at the very end. If something throws on
    // the way, the document is empty, neither the previous one nor half of the new one.
    auto data = std::make_unique<DocxDocumentData>();
    d = std::make_unique<DocxDocumentData>(); // empty while loading fails
    data->package.load(docx);

    // The main document: the package's officeDocument relationship, else the usual name.
    QString mainName;
    if (XmlPart *rels = data->parseIfPresent(QStringLiteral("_rels/.rels"))) {
        for (const Relationship &rel : readRelationships(rels, QString())) {
            // Compared by its ending, because the start of the type differs between the
            // transitional and the strict form.
            if (rel.type.endsWith(QLatin1String("/officeDocument")) && data->package.contains(rel.target))
                mainName = rel.target;
        }
    }
    if (mainName.isEmpty() && data->package.contains(QStringLiteral("word/document.xml")))
        mainName = QStringLiteral("word/document.xml");
    if (mainName.isEmpty())
        throw ERichEditError(
            QStringLiteral("Das Dokument enthält keinen Word-Text (word/document.xml fehlt)."));

    data->main = data->parse(mainName);
    XmlPart &main = *data->main;
    const pugi::xml_node body = main.xml.document_element().child(main.n("body").c_str());
    if (!main.is(main.xml.document_element(), "document") || !body)
        throw ERichEditError(QStringLiteral("Der Teil %1 ist kein Word-Dokument.").arg(mainName));

    data->mainRelsName = relsNameOf(mainName);
    for (const Relationship &rel : readRelationships(data->parseIfPresent(data->mainRelsName), mainName)) {
        // All internal targets are kept, as header and footer references name their part by this
        // id alone.
        data->mainRels[rel.id] = rel.target;
        // styles stays null if there is no such part; styleFontSize then answers 0.
        if (rel.type.endsWith(QLatin1String("/styles")) && !data->styles)
            data->styles = data->parseIfPresent(rel.target);
    }

    // Added first, so the body is part 0 and its text boxes follow it.
    TextPartData bodyPart;
    bodyPart.kind = DocxTextPart::Kind::Body;
    bodyPart.xml = &main;
    bodyPart.roots = {body};
    data->addStory(bodyPart);

    // Sections: every paragraph that ends one, then the body's last section.
    std::vector<pugi::xml_node> sections;
    for (const pugi::xml_node &p : paragraphsOf(main, body)) {
        if (const pugi::xml_node sectPr = p.child(main.n("pPr").c_str()).child(main.n("sectPr").c_str()))
            sections.push_back(sectPr);
    }
    if (const pugi::xml_node last = body.child(main.n("sectPr").c_str()))
        sections.push_back(last);

    // Sections may share a header or footer part. It is listed once, under the first reference
    // met, so its one tree does not appear as several parts. Names are compared in lower case, as
    // in xmlParts.
    std::vector<QString> seen;
    const std::pair<const char *, DocxTextPart::HeaderFooterType> kinds[] = {
        {"first", DocxTextPart::HeaderFooterType::First},
        {"default", DocxTextPart::HeaderFooterType::Default},
        {"even", DocxTextPart::HeaderFooterType::Even}};
    // Sets the order of the parts: section by section, within a section first, default and even,
    // and for each of these the header before the footer.
    for (size_t s = 0; s < sections.size(); ++s) {
        for (const auto &[typeName, type] : kinds) {
            for (const char *reference : {"headerReference", "footerReference"}) {
                const std::string referenceName = main.n(reference); // children() keeps the pointer
                for (const pugi::xml_node &ref : sections[s].children(referenceName.c_str())) {
                    const char *refType = main.attr(ref, "type");
                    // A reference without a type counts as a default one.
                    if (std::strcmp(*refType ? refType : "default", typeName) != 0)
                        continue;
                    const QString id = fromUtf8(ref.attribute((main.r + "id").c_str()).value());
                    const auto target = data->mainRels.find(id);
                    if (target == data->mainRels.end() || !data->package.contains(target->second))
                        continue; // a dangling reference: Word and LibreOffice show no header either
                    const QString key = target->second.toLower();
                    if (std::find(seen.begin(), seen.end(), key) != seen.end())
                        continue;
                    seen.push_back(key);
                    XmlPart *xml = data->parse(target->second);
                    const pugi::xml_node root = xml->xml.document_element();
                    const bool header = std::strcmp(reference, "headerReference") == 0;
                    if (!xml->is(root, header ? "hdr" : "ftr"))
                        continue;
                    TextPartData story;
                    story.kind = header ? DocxTextPart::Kind::Header : DocxTextPart::Kind::Footer;
                    story.hfType = type;
                    story.section = int(s);
                    story.xml = xml;
                    story.roots = {root};
                    data->addStory(story);
                }
            }
        }
    }
    d = std::move(data);
}

// main is set in an object that reaches d after a complete load, so this is false for a new
// document and after a load that threw.
bool DocxDocument::isLoaded() const
{
    return d->main != nullptr;
}

// Calls can be nested; the document counts as updating until each has its endUpdate. The edits
// above change the trees at once, whatever the level.
void DocxDocument::beginUpdate()
{
    ++d->updateLevel;
}

void DocxDocument::endUpdate()
{
    // A call without a matching beginUpdate is ignored, so the level does not fall below 0.
    if (d->updateLevel > 0)
        --d->updateLevel;
}

bool DocxDocument::isUpdating() const
{
    return d->updateLevel > 0;
}

// The handles point into the current data and carry an index into its list. A later load replaces
// that data, so handles must be fetched again after it.
std::vector<DocxTextPart> DocxDocument::parts() const
{
    std::vector<DocxTextPart> result;
    for (size_t i = 0; i < d->parts.size(); ++i)
        result.push_back(DocxTextPart(d.get(), int(i)));
    return result;
}

namespace {

// Gives the sections in the order loadFromBytes uses, the body's own sectPr last, so an index here
// matches TextPartData::section. Read from the tree on each call, as splitting a paragraph moves
// its section break to another node.
std::vector<pugi::xml_node> sectionsOf(const XmlPart &main)
{
    std::vector<pugi::xml_node> sections;
    const pugi::xml_node body = main.xml.document_element().child(main.n("body").c_str());
    for (const pugi::xml_node &p : paragraphsOf(main, body)) {
        if (const pugi::xml_node sectPr = p.child(main.n("pPr").c_str()).child(main.n("sectPr").c_str()))
            sections.push_back(sectPr);
    }
    if (const pugi::xml_node last = body.child(main.n("sectPr").c_str()))
        sections.push_back(last);
    return sections;
}

} // namespace

QSize DocxDocument::firstSectionPageSizeTwips() const
{
    const DocxPageSetup a4;
    QSize size(a4.widthTwips, a4.heightTwips);
    if (!d->main)
        return size;
    const XmlPart &main = *d->main;
    const std::vector<pugi::xml_node> sections = sectionsOf(main);
    if (sections.empty())
        return size;
    const pugi::xml_node pgSz = sections.front().child(main.n("pgSz").c_str());
    // Width and height fall back separately: a missing element or attribute reads as 0 and leaves
    // the value from DocxPageSetup's defaults.
    if (const int w = pgSz.attribute(main.n("w").c_str()).as_int(); w > 0)
        size.setWidth(w);
    if (const int h = pgSz.attribute(main.n("h").c_str()).as_int(); h > 0)
        size.setHeight(h);
    return size;
}

void DocxDocument::setPageSetup(const DocxPageSetup &setup)
{
    if (!d->main)
        throw ERichEditError(QStringLiteral("Es ist kein Dokument geladen."));
    XmlPart &main = *d->main;
    std::vector<pugi::xml_node> sections = sectionsOf(main);
    // A document without any section gets one as the last child of the body, which is where the
    // format expects it.
    if (sections.empty()) {
        pugi::xml_node body = main.xml.document_element().child(main.n("body").c_str());
        sections.push_back(body.append_child(main.n("sectPr").c_str()));
    }
    for (const pugi::xml_node &sectPr : sections) {
        pugi::xml_node pgSz = ensureChild(main, sectPr, "pgSz", sectPrOrder);
        main.setAttr(pgSz, "w", setup.widthTwips);
        main.setAttr(pgSz, "h", setup.heightTwips);
        // An orientation left from before could contradict the new width and height.
        pgSz.remove_attribute(main.n("orient").c_str());
        pugi::xml_node pgMar = ensureChild(main, sectPr, "pgMar", sectPrOrder);
        // A new margin element needs all its attributes: 2 cm on every side.
        for (const char *side : {"top", "right", "bottom", "left"}) {
            // Margins that are set already are left alone. 1134 twips are 1134 / 1440 = 0.7875
            // inch, which is 2 cm.
            if (!pgMar.attribute(main.n(side).c_str()))
                main.setAttr(pgMar, side, 1134);
        }
        if (!pgMar.attribute(main.n("gutter").c_str()))
            main.setAttr(pgMar, "gutter", 0);
        main.setAttr(pgMar, "header", setup.headerDistanceTwips);
        main.setAttr(pgMar, "footer", setup.footerDistanceTwips);
    }
    main.dirty = true;
}

namespace {

const char *const corePropertiesType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

// Goes by the local name, so it does not matter which prefix the part uses. Without a title the
// node is empty, and its text reads as an empty string.
pugi::xml_node titleElement(const pugi::xml_node &root)
{
    for (const pugi::xml_node &child : root.children()) {
        if (std::strcmp(localName(child), "title") == 0)
            return child;
    }
    return {};
}

} // namespace

QString DocxDocument::title() const
{
    if (!d->main)
        return QString();
    // Parts are parsed on first use, so reading the title can add trees to xmlParts although the
    // method is const, and it throws when one of these parts is not valid XML.
    XmlPart *rels = d->parseIfPresent(QStringLiteral("_rels/.rels"));
    for (const Relationship &rel : readRelationships(rels, QString())) {
        if (rel.type == QLatin1String(corePropertiesType)) {
            if (XmlPart *core = d->parseIfPresent(rel.target))
                return fromUtf8(titleElement(core->xml.document_element()).text().get());
        }
    }
    return QString();
}

void DocxDocument::setTitle(const QString &title)
{
    if (!d->main)
        throw ERichEditError(QStringLiteral("Es ist kein Dokument geladen."));
    QString coreName;
    XmlPart *rels = d->parseIfPresent(QStringLiteral("_rels/.rels"));
    for (const Relationship &rel : readRelationships(rels, QString())) {
        if (rel.type == QLatin1String(corePropertiesType) && d->package.contains(rel.target))
            coreName = rel.target;
    }
    // A new core part has to be made known in three places: the part itself, a relationship of the
    // package that leads to it, and its content type. If there are several relationships to
    // existing parts, the last one counts.
    if (coreName.isEmpty()) {
        coreName = QStringLiteral("docProps/core.xml");
        int suffix = 1;
        // If core.xml is taken, core2.xml is tried next, then core3.xml.
        while (d->package.contains(coreName))
            coreName = QStringLiteral("docProps/core%1.xml").arg(++suffix);
        d->package.setData(coreName,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                           "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/>");
        // The package may have no relationships at all, since loading also accepts a document
        // found by its usual name. The part is stored first, so that parse finds it in the
        // package.
        if (!rels) {
            d->package.setData(
                QStringLiteral("_rels/.rels"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
            rels = d->parse(QStringLiteral("_rels/.rels"));
        }
        pugi::xml_node root = rels->xml.document_element();
        QString id;
        // Ids must be unique within the relationships, so rIdCore1, rIdCore2 and so on are tried
        // until one is free.
        for (int n = 1; id.isEmpty(); ++n) {
            const QString candidate = QStringLiteral("rIdCore%1").arg(n);
            if (!root.find_child_by_attribute("Id", toUtf8(candidate).c_str()))
                id = candidate;
        }
        pugi::xml_node rel = root.append_child("Relationship");
        rel.append_attribute("Id").set_value(toUtf8(id).c_str());
        rel.append_attribute("Type").set_value(corePropertiesType);
        rel.append_attribute("Target").set_value(toUtf8(coreName).c_str());
        rels->dirty = true;

        if (XmlPart *types = d->parseIfPresent(QStringLiteral("[Content_Types].xml"))) {
            pugi::xml_node override = types->xml.document_element().append_child("Override");
            // Content types name a part with a leading slash, whereas the relationship above has
            // its target relative to the root of the package.
            override.append_attribute("PartName").set_value(toUtf8(QLatin1Char('/') + coreName).c_str());
            override.append_attribute("ContentType")
                .set_value("application/vnd.openxmlformats-package.core-properties+xml");
            types->dirty = true;
        }
    }
    XmlPart *core = d->parse(coreName);
    pugi::xml_node root = core->xml.document_element();
    pugi::xml_node element = titleElement(root);
    if (!element) {
        // Uses the prefix the root has already bound to the Dublin Core namespace, cut from the
        // attribute name behind "xmlns:". If there is none, dc is bound here, as the new element
        // would otherwise have an undeclared prefix.
        std::string dc = "dc";
        bool bound = false;
        for (const pugi::xml_attribute &a : root.attributes()) {
            if (std::strncmp(a.name(), "xmlns:", 6) == 0 && std::strcmp(a.value(), dcNamespace) == 0) {
                dc = a.name() + 6;
                bound = true;
            }
        }
        if (!bound)
            root.append_attribute("xmlns:dc").set_value(dcNamespace);
        element = root.append_child((dc + ":title").c_str());
    }
    element.text().set(toUtf8(title).c_str());
    core->dirty = true;
}

QByteArray DocxDocument::saveToBytes() const
{
    if (!d->main)
        throw ERichEditError(QStringLiteral("Es ist kein Dokument geladen."));
    // The edited parts are written into a copy, so the document itself does not change and can be
    // edited and saved again. The dirty marks stay set for that reason: d->package still holds the
    // old bytes of those parts.
    DocxPackage package = d->package;
    for (const auto &[key, part] : d->xmlParts) {
        if (!part->dirty)
            continue;
        XmlWriter writer;
        // Raw output adds no line breaks or indentation, so the white space is that of the tree.
        part->xml.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        package.setData(part->name, writer.out);
    }
    return package.save();
}

// 300 units give 1440 twips. 1 unit is 4.8 twips: (24 + 2) / 5 = 5, and -1 gives -5, because the
// sign is taken out before the division, which rounds toward zero. The multiplication is done in
// long long, so it does not overflow for large values.
int DocxDocument::twipsFromDocumentUnits(int units)
{
    // 1440 / 300 = 24 / 5; rounded half away from zero.
    const long long scaled = 24LL * units;
    return int(scaled >= 0 ? (scaled + 2) / 5 : -((-scaled + 2) / 5));
}

} // namespace mv
