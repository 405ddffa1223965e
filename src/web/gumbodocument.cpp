/*
 * Parses an HTML page with gumbo and flattens it into a dom::DocumentData made of an element list
 * and a sequence of text pieces. ParseHtmlDocument converts the bytes to UTF-8, GumboParse owns
 * the parse tree, and Builder walks that tree once. The walk appends a Node for each element and
 * interleaves Text, LineBreaks, Tab, Newline and BoxStart/BoxEnd pieces in document order. Each
 * node records the half-open range of pieces it contains, and each piece carries a hidden flag
 * inherited from its ancestors. After the walk, a base href may replace the base URL, then
 * dom::FinishTree and dom::LayOutText run on the finished data, in that order.
 */
#include "web/gumbodocument.h"

#include <QStringConverter>
#include <QUrl>

#include <gumbo.h>

#include <array>
#include <cstring>
#include <strings.h>
#include <vector>

namespace quorvex
{

namespace
{

using dom::Node;
using dom::TextPiece;

// Owns one gumbo parse.
class GumboParse
{
public:
    explicit GumboParse(const QByteArray &utf8)
    {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0; // the parse errors themselves are of no use here
        // The parser is given the byte count, so it does not depend on a terminating zero.
        // m_output keeps pointers into the tree, and the tree is valid only while this object
        // lives.
        m_output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    }
    ~GumboParse()
    {
        if (m_output)
            gumbo_destroy_output(&kGumboDefaultOptions, m_output);
    }
    GumboParse(const GumboParse &) = delete;
    GumboParse &operator=(const GumboParse &) = delete;

    // Null when the parse produced no output; Builder::build returns early on null.
    const GumboNode *document() const { return m_output ? m_output->document : nullptr; }

private:
    GumboOutput *m_output = nullptr;
};

// Upper-case tag names of the known tags, shared by every node.
const QString &KnownTagName(GumboTag tag)
{
    // Built once, on first use, from gumbo's lower-case names. For example, GUMBO_TAG_DIV maps to
    // "DIV".
    static const std::array<QString, GUMBO_TAG_LAST + 1> names = [] {
        std::array<QString, GUMBO_TAG_LAST + 1> n;
        for (int t = 0; t < GUMBO_TAG_LAST; ++t)
            n[size_t(t)] = QString::fromLatin1(gumbo_normalized_tagname(GumboTag(t))).toUpper();
        return n;
    }();
    return names[size_t(tag)];
}

// A missing attribute gives a null QString. The optional present flag tells a missing attribute
// apart from one with an empty value.
QString AttributeValue(const GumboElement &element, const char *name, bool *present = nullptr)
{
    const GumboAttribute *attr = gumbo_get_attribute(&element.attributes, name);
    if (present)
        *present = attr != nullptr;
    return attr ? QString::fromUtf8(attr->value) : QString();
}

// Known HTML tags come from the shared table. Any other tag is named from its source text: SVG
// names get their mixed-case form from gumbo (for example "foreignobject" becomes
// "foreignObject"), other foreign names stay lower case, and unknown HTML tags are upper-cased
// ("<my-widget>" gives "MY-WIDGET").
QString TagNameOf(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN && element.tag_namespace == GUMBO_NAMESPACE_HTML)
        return KnownTagName(element.tag);
    GumboStringPiece piece = element.original_tag;
    // Narrows the piece from the whole source tag to the bare tag name.
    if (piece.data && piece.length > 0)
        gumbo_tag_from_original_text(&piece);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && piece.data && piece.length > 0) {
        if (const char *svg = gumbo_normalize_svg_tagname(&piece))
            return QString::fromLatin1(svg);
    }
    QString name;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        name = QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    else if (piece.data)
        name = QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
    return element.tag_namespace == GUMBO_NAMESPACE_HTML ? name.toUpper() : name;
}

// The type a browser reports for an element: form controls normalise it,
// other elements report the attribute.
QString TypeOf(const GumboElement &element)
{
    // Worked cases for HTML: an input with type " EMAIL " gives "email", while "foo" or a missing
    // type gives "text". A button with type "Reset" gives "reset", and any other value gives
    // "submit". A select gives "select-one", or "select-multiple" when the multiple attribute is
    // present, whatever its value.
    bool present = false;
    const QString raw = AttributeValue(element, "type", &present);
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return raw;
    const QString lower = raw.trimmed().toLower();
    switch (element.tag) {
    case GUMBO_TAG_INPUT: {
        static const QStringList known = {
            QStringLiteral("hidden"),   QStringLiteral("text"),  QStringLiteral("search"),
            QStringLiteral("tel"),      QStringLiteral("url"),   QStringLiteral("email"),
            QStringLiteral("password"), QStringLiteral("date"),  QStringLiteral("month"),
            QStringLiteral("week"),     QStringLiteral("time"),  QStringLiteral("datetime-local"),
            QStringLiteral("number"),   QStringLiteral("range"), QStringLiteral("color"),
            QStringLiteral("checkbox"), QStringLiteral("radio"), QStringLiteral("file"),
            QStringLiteral("submit"),   QStringLiteral("image"), QStringLiteral("reset"),
            QStringLiteral("button")};
        return known.contains(lower) ? lower : QStringLiteral("text");
    }
    case GUMBO_TAG_BUTTON:
        if (lower == QLatin1String("reset") || lower == QLatin1String("button"))
            return lower;
        return QStringLiteral("submit");
    case GUMBO_TAG_SELECT:
        return gumbo_get_attribute(&element.attributes, "multiple")
                   ? QStringLiteral("select-multiple")
                   : QStringLiteral("select-one");
    case GUMBO_TAG_TEXTAREA:
        return QStringLiteral("textarea");
    case GUMBO_TAG_OUTPUT:
        return QStringLiteral("output");
    case GUMBO_TAG_FIELDSET:
        return QStringLiteral("fieldset");
    default:
        // Any other element reports the attribute exactly as written, untrimmed and with its case
        // kept; an absent attribute gives a null string.
        return raw;
    }
}

// True only for HTML a, area, link and base. Only these elements get href and hasHref filled in
// openElement.
bool HasHrefProperty(const GumboElement &element)
{
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (element.tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
        return true;
    default:
        return false;
    }
}

// <dialog> is newer than the parser's tag table.
bool IsDialog(const GumboElement &element)
{
    // Gumbo gives the tag GUMBO_TAG_UNKNOWN to <dialog>, so the name has to be read back from the
    // source text.
    if (element.tag != GUMBO_TAG_UNKNOWN || element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0)
        return false;
    gumbo_tag_from_original_text(&piece);
    // The name is compared without regard to case, so "<DIALOG>" also counts.
    return piece.length == 6 && strncasecmp(piece.data, "dialog", 6) == 0;
}

// Elements the browser's default style does not display: their text is not
// part of any innerText, and their own innerText is their plain text.
bool IsNotDisplayed(const GumboElement &element)
{
    // The hidden attribute counts in any namespace, even in SVG.
    if (gumbo_get_attribute(&element.attributes, "hidden"))
        return true;
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (element.tag) {
    case GUMBO_TAG_INPUT: {
        const GumboAttribute *type = gumbo_get_attribute(&element.attributes, "type");
        // Compared without regard to case, so type="HIDDEN" also hides the input.
        return type && strcasecmp(type->value, "hidden") == 0;
    }
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_AREA:
        return true;
    default:
        // A dialog is displayed only while it carries the open attribute.
        return IsDialog(element) && !gumbo_get_attribute(&element.attributes, "open");
    }
}

// Elements drawn as a box of their own: what they contain is no text of the
// page around them.
bool IsReplaced(const GumboElement &element)
{
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (element.tag) {
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_IMG:
        return true;
    default:
        return false;
    }
}

// Inline boxes of their own (inline-block or replaced): blanks beside them
// stay, blanks at their inner edges go.
bool IsInlineBox(const GumboElement &element)
{
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (element.tag) {
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_METER:
    case GUMBO_TAG_PROGRESS:
        return true;
    default:
        return IsReplaced(element);
    }
}

// Line breaks a block boundary asks for: 2 around paragraphs, 1 around other
// block-level boxes, 0 for inline content.
int BlockBreaks(const GumboElement &element)
{
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return 0;
    switch (element.tag) {
    case GUMBO_TAG_P:
        return 2;
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_XMP:
        return 1;
    default:
        return IsDialog(element) ? 1 : 0;
    }
}

bool PreservesWhiteSpace(const GumboElement &element)
{
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    return element.tag == GUMBO_TAG_PRE || element.tag == GUMBO_TAG_LISTING ||
           element.tag == GUMBO_TAG_XMP || element.tag == GUMBO_TAG_PLAINTEXT ||
           element.tag == GUMBO_TAG_TEXTAREA;
}

bool IsCell(const GumboNode *node)
{
    return node->type == GUMBO_NODE_ELEMENT &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
           (node->v.element.tag == GUMBO_TAG_TD || node->v.element.tag == GUMBO_TAG_TH);
}

// A table cell followed by another cell of its row is separated by a tab.
bool HasFollowingCell(const GumboNode *node)
{
    // Scans every later sibling, not only the next one, so whitespace text between cells does not
    // stop the search. In a row with three cells, the first two are each followed by a tab and the
    // last is not.
    const GumboNode *parent = node->parent;
    if (!parent || parent->type != GUMBO_NODE_ELEMENT)
        return false;
    const GumboVector &siblings = parent->v.element.children;
    for (unsigned i = node->index_within_parent + 1; i < siblings.length; ++i) {
        if (IsCell(static_cast<const GumboNode *>(siblings.data[i])))
            return true;
    }
    return false;
}

bool IsHtmlTag(const GumboNode *node, GumboTag tag)
{
    return node && node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

bool IsRowGroup(const GumboNode *node)
{
    return IsHtmlTag(node, GUMBO_TAG_TBODY) || IsHtmlTag(node, GUMBO_TAG_THEAD) ||
           IsHtmlTag(node, GUMBO_TAG_TFOOT);
}

// A table row other than the last of its table ends with a line break.
bool HasFollowingRow(const GumboNode *row)
{
    // Checks for a row after the given node: either a sibling tr, or a tr inside a later sibling
    // tbody, thead or tfoot.
    auto rowAfter = [](const GumboNode *node) {
        const GumboNode *parent = node->parent;
        if (!parent || parent->type != GUMBO_NODE_ELEMENT)
            return false;
        const GumboVector &siblings = parent->v.element.children;
        for (unsigned i = node->index_within_parent + 1; i < siblings.length; ++i) {
            const auto *next = static_cast<const GumboNode *>(siblings.data[i]);
            if (IsHtmlTag(next, GUMBO_TAG_TR))
                return true;
            if (IsRowGroup(next)) {
                const GumboVector &rows = next->v.element.children;
                for (unsigned k = 0; k < rows.length; ++k) {
                    if (IsHtmlTag(static_cast<const GumboNode *>(rows.data[k]), GUMBO_TAG_TR))
                        return true;
                }
            }
        }
        return false;
    };
    if (rowAfter(row))
        return true;
    // A row that is the last in its group still gets a newline when a later group holds a row. For
    // example, the last row of a thead followed by a tbody with rows gets one.
    return IsRowGroup(row->parent) && rowAfter(row->parent);
}

// Fills a DocumentData from a gumbo tree. m_source must be the same bytes that were parsed,
// because <noscript> content is cut from those bytes by the offsets gumbo reports.
class Builder
{
public:
    Builder(dom::DocumentData &data, const QByteArray &source) : m_data(data), m_source(source) {}

    // Element pieces are appended in a fixed order. On opening an element: LineBreaks, then
    // BoxStart, then Newline for br; then textBegin is set. On closing it: textEnd is set, then
    // BoxEnd, Tab, row Newline and LineBreaks. This order keeps the separator pieces outside each
    // node's own range.
    void build(const GumboNode *document)
    {
        if (!document)
            return;
        // Depth-first walk with an explicit stack, so that deeply nested
        // pages cannot exhaust the call stack.
        struct Frame {
            const GumboNode *node;
            unsigned next = 0;
            int index = -1; // element index, -1 for the document
            // hidden covers the element's content: it is set by any not-displayed ancestor and,
            // after the opening pieces, by a replaced element.
            bool hidden = false;
            // Once set by pre, listing, xmp, plaintext or textarea, preserve stays set for all
            // descendants.
            bool preserve = false;
            bool notDisplayed = false;
            bool box = false;
            // Takes the value 0, 1 or 2 from BlockBreaks and is reused when the element closes.
            int breaks = 0;
        };
        std::vector<Frame> stack;
        stack.push_back({document});
        while (!stack.empty()) {
            Frame &top = stack.back();
            const GumboVector *children = childrenOf(top.node);
            // Each pass either handles one child of the top frame or, when no children are left,
            // closes that frame.
            if (children && top.next < children->length) {
                const auto *child = static_cast<const GumboNode *>(children->data[top.next++]);
                const Frame parent = top; // `top` may move when the stack grows
                switch (child->type) {
                case GUMBO_NODE_ELEMENT:
                case GUMBO_NODE_TEMPLATE: {
                    Frame f{child};
                    const GumboElement &el = child->v.element;
                    // A hidden ancestor hides this element's text but does not make it not
                    // displayed. So rendered stays true for an element that sits inside a hidden
                    // one.
                    f.notDisplayed = parent.notDisplayed || IsNotDisplayed(el);
                    f.hidden = parent.hidden || f.notDisplayed;
                    f.preserve = parent.preserve || PreservesWhiteSpace(el);
                    f.breaks = BlockBreaks(el);
                    f.box = IsInlineBox(el);
                    // Must run before any piece refers to the node. The returned index addresses
                    // m_data.nodes for textBegin and, later, textEnd.
                    f.index = openElement(child, parent.index, f.notDisplayed);
                    if (f.breaks)
                        addPiece(TextPiece::LineBreaks, f.hidden, f.breaks);
                    if (f.box)
                        addPiece(TextPiece::BoxStart, f.hidden);
                    if (el.tag == GUMBO_TAG_BR && el.tag_namespace == GUMBO_NAMESPACE_HTML)
                        addPiece(TextPiece::Newline, f.hidden);
                    // The opening pieces come before this point and so lie outside the node's
                    // range. noscript's raw text comes after it and so lies inside.
                    m_data.nodes[size_t(f.index)].textBegin = int(m_data.pieces.size());
                    if (el.tag == GUMBO_TAG_NOSCRIPT && el.tag_namespace == GUMBO_NAMESPACE_HTML)
                        addRawContent(el);
                    // What replaced elements contain is not text of the page.
                    if (IsReplaced(el))
                        f.hidden = true;
                    stack.push_back(f);
                    break;
                }
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_WHITESPACE:
                case GUMBO_NODE_CDATA: {
                    TextPiece piece;
                    piece.kind = TextPiece::Text;
                    // Text takes hidden and preserve from the enclosing frame. Whitespace and
                    // CDATA nodes are kept as text as well.
                    piece.hidden = parent.hidden;
                    piece.preserve = parent.preserve;
                    piece.text = QString::fromUtf8(child->v.text.text);
                    m_data.pieces.push_back(std::move(piece));
                    break;
                }
                default:
                    break; // comments
                }
                continue;
            }
            // All children done: close the element.
            const Frame done = top;
            // The frame is copied before pop_back so that its fields are still readable after the
            // pop.
            stack.pop_back();
            if (done.index < 0)
                continue;
            m_data.nodes[size_t(done.index)].textEnd = int(m_data.pieces.size());
            const bool outerHidden = !stack.empty() && stack.back().hidden;
            // Closing pieces use the hidden state of the element's surroundings, not its own. A
            // replaced element's content is hidden, but the separators after that element are not.
            if (done.box)
                addPiece(TextPiece::BoxEnd, outerHidden || done.notDisplayed);
            if (IsCell(done.node) && HasFollowingCell(done.node))
                addPiece(TextPiece::Tab, outerHidden || done.notDisplayed);
            if (IsHtmlTag(done.node, GUMBO_TAG_TR) && HasFollowingRow(done.node))
                addPiece(TextPiece::Newline, outerHidden || done.notDisplayed);
            if (done.breaks)
                addPiece(TextPiece::LineBreaks, outerHidden || done.notDisplayed, done.breaks);
        }
    }

    QString baseHref; // first <base href>, if any
    bool hasBase = false;

private:
    // Template nodes and non-element nodes have no children to walk, so neither the content of a
    // template nor anything inside noscript becomes a node.
    static const GumboVector *childrenOf(const GumboNode *node)
    {
        switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            return &node->v.document.children;
        case GUMBO_NODE_ELEMENT: {
            const GumboElement &el = node->v.element;
            // A browser keeps <noscript> content as plain text while scripts
            // run, so no element inside it is part of the document.
            if (el.tag == GUMBO_TAG_NOSCRIPT && el.tag_namespace == GUMBO_NAMESPACE_HTML)
                return nullptr;
            return &el.children;
        }
        default:
            return nullptr; // template content lives outside the document
        }
    }

    // Appends a Node and returns its index. The parent is the index of the enclosing element, or
    // -1 for a node directly under the document.
    int openElement(const GumboNode *gnode, int parent, bool notDisplayed)
    {
        const GumboElement &el = gnode->v.element;
        Node node;
        node.tag = TagNameOf(el);
        node.foreign = el.tag_namespace != GUMBO_NAMESPACE_HTML;
        node.parent = parent;
        node.className = AttributeValue(el, "class");
        node.id = AttributeValue(el, "id");
        node.name = AttributeValue(el, "name");
        node.type = TypeOf(el);
        node.rendered = !notDisplayed;
        for (unsigned k = 0; k < el.attributes.length; ++k) {
            const auto *attr = static_cast<const GumboAttribute *>(el.attributes.data[k]);
            const QLatin1StringView attrName(attr->name);
            // Only attributes listed in dom::ExtraAttributeNames are copied. The name comparison
            // is exact, on the name gumbo reports.
            for (const QString &wanted : dom::ExtraAttributeNames()) {
                if (attrName == wanted) {
                    node.attributes.emplace_back(wanted, QString::fromUtf8(attr->value));
                    break;
                }
            }
        }
        if (HasHrefProperty(el)) {
            bool present = false;
            node.href = AttributeValue(el, "href", &present);
            node.hasHref = present;
            // Only the first base element that has an href attribute counts; later ones are
            // ignored.
            if (present && el.tag == GUMBO_TAG_BASE && !hasBase) {
                hasBase = true;
                baseHref = node.href;
            }
        }
        m_data.nodes.push_back(std::move(node));
        return int(m_data.nodes.size()) - 1;
    }

    // A browser running scripts keeps what <noscript> holds as its source
    // text, which is then that element's text content.
    void addRawContent(const GumboElement &el)
    {
        // The content runs from the end of the start tag's source text to end_pos. For
        // "<noscript><b>x</b></noscript>" at offset 0, begin is 10 and end is 18, which gives
        // "<b>x</b>".
        const size_t begin = el.start_pos.offset + el.original_tag.length;
        const size_t end = el.end_pos.offset;
        // No text is added when either tag is absent from the source (for example, when the parser
        // inserted it), when the range is empty, or when the range runs past the input.
        if (!el.original_tag.data || !el.original_end_tag.data || end <= begin ||
            end > size_t(m_source.size()))
            return;
        TextPiece piece;
        piece.kind = TextPiece::Text;
        piece.hidden = true;
        piece.text = QString::fromUtf8(m_source.constData() + begin, qsizetype(end - begin));
        m_data.pieces.push_back(std::move(piece));
    }

    void addPiece(TextPiece::Kind kind, bool hidden, int count = 0)
    {
        TextPiece piece;
        piece.kind = kind;
        piece.hidden = hidden;
        // count holds only the number of line breaks, which is at most 2 here, so a byte is
        // enough.
        piece.count = static_cast<unsigned char>(count);
        m_data.pieces.push_back(std::move(piece));
    }

    dom::DocumentData &m_data;
    const QByteArray &m_source;
};

// Uses Qt's HTML detection, which reads a byte order mark or a meta charset. Any encoding other
// than UTF-8 is decoded to a QString and then re-encoded as UTF-8 for gumbo.
QByteArray ToUtf8(const QByteArray &bytes)
{
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForHtml(bytes);
    // A UTF-8 byte order mark is stripped so that it does not reach the parser as text.
    if (!encoding || *encoding == QStringConverter::Utf8) {
        // Unknown character sets are read as UTF-8: the journal's pages are.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return bytes.mid(3);
        return bytes;
    }
    QStringDecoder decoder(*encoding);
    const QString text = decoder.decode(bytes);
    return text.toUtf8();
}

} // namespace

// Always returns a document marked parsed. url and baseUrl both start as the given address.
std::shared_ptr<const dom::DocumentData> ParseHtmlDocument(const QByteArray &bytes,
                                                           const QString &address, bool utf8)
{
    auto data = std::make_shared<dom::DocumentData>();
    data->parsed = true;
    data->url = address;
    data->baseUrl = address;

    // When utf8 is true the bytes are passed through unchanged, without charset detection and
    // without stripping a byte order mark.
    const QByteArray input = utf8 ? bytes : ToUtf8(bytes);
    // Every element starts with a "<": room for all of them up front saves
    // moving a large page's nodes around while it grows.
    const qsizetype tags = input.count('<');
    // An element usually has a start tag and an end tag, hence half the "<" count for nodes;
    // pieces get one per "<". For example, 1000 "<" reserve 516 nodes and 1016 pieces.
    data->nodes.reserve(size_t(tags / 2 + 16));
    data->pieces.reserve(size_t(tags + 16));
    GumboParse parse(input);
    Builder builder(*data, input);
    builder.build(parse.document());
    // The base href is resolved against the page address. It replaces baseUrl only if the result
    // is a valid absolute URL; otherwise baseUrl stays the page address.
    if (builder.hasBase) {
        const QString base = dom::ResolveHref(address, builder.baseHref);
        const QUrl baseUrl(base);
        if (baseUrl.isValid() && !baseUrl.isRelative())
            data->baseUrl = base;
    }
    // Runs only after the builder has filled every node and piece.
    dom::FinishTree(*data);
    dom::LayOutText(*data);
    return data;
}

} // namespace quorvex
