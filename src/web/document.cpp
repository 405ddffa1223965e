/*
 * Gives a read-only, browser-like view of a parsed HTML page that is stored as flat arrays. Nodes
 * sit in document order, each with a parent index and an end index one past its last descendant,
 * so a subtree is a plain index range. FinishTree computes those ends. LayOutText joins the text
 * pieces into one innerText string and records where each piece starts, so an element's innerText
 * is a slice of it. Element and ElementList hold a document data pointer plus node indices, and
 * Element forwards clicks and value changes to a backend when the data has one.
 */
#include "web/document.h"

#include "web/gumbodocument.h"

#include <QUrl>

#include <algorithm>

namespace quorvex
{

namespace dom
{

const QStringList &ExtraAttributeNames()
{
    static const QStringList names = {
        QStringLiteral("rel"),
        QStringLiteral("data-test"),
        QStringLiteral("data-page"),
        QStringLiteral("data-track-action"),
        QStringLiteral("data-track-label"),
        QStringLiteral("content"),
    };
    return names;
}

// Each node first ends just after itself; then, walking backwards, each child pushes its end into
// an earlier parent. Children come after their parent and are visited before it, so ends climb all
// the way up. Example: nodes 0 (root), 1 (child of 0), 2 (child of 1) start with ends 1, 2, 3; i=2
// gives node 1 end 3, then i=1 gives node 0 end 3. A parent index at or after i is ignored.
void FinishTree(DocumentData &data)
{
    auto &nodes = data.nodes;
    const int n = int(nodes.size());
    for (int i = 0; i < n; ++i)
        nodes[i].end = i + 1;
    for (int i = n - 1; i >= 0; --i) {
        const int p = nodes[i].parent;
        if (p >= 0 && p < i)
            nodes[p].end = std::max(nodes[p].end, nodes[i].end);
    }
}

// The layout follows the browser's innerText rules: runs of white space
// collapse to one blank, which disappears at the start and end of a line;
// block boundaries ask for line breaks, the largest request of adjacent
// boundaries wins and none appear at the ends; <br> is a line break of its
// own, table cells are separated by tabs. A blank is written where its run
// begins and taken back when the line ends after it, so that an element
// ending in a blank that stays keeps it, as in the browser.
void LayOutText(DocumentData &data)
{
    const auto &pieces = data.pieces;
    QString &out = data.text;
    std::vector<bool> &breakChar = data.breakChar;
    std::vector<int> &offset = data.pieceOffset;
    out.clear();
    breakChar.clear();
    // One entry more than there are pieces, so a textEnd that points past the last piece still has
    // an offset.
    offset.assign(pieces.size() + 1, 0);

    // Holds the largest break count asked for since the last content; it is written only when
    // content follows, so no breaks appear at the end.
    int pendingBreaks = 0;
    bool lineStart = true;
    int boxDepth = 0;
    bool boxBreaks = false; // line breaks were asked for inside the open box
    int spaceAt = -1;       // a blank at the end of out that the line may still drop
    size_t spacePieces = 0; // first piece whose offset was taken after that blank

    auto append = [&](QChar c, bool isBreak) {
        out.append(c);
        breakChar.push_back(isBreak);
    };
    // Breaks requested while nothing has been written are discarded, so the text never starts with
    // line breaks.
    auto flushBreaks = [&] {
        if (pendingBreaks > 0 && !out.isEmpty()) {
            for (int k = 0; k < pendingBreaks; ++k)
                append(QLatin1Char('\n'), true);
        }
        pendingBreaks = 0;
    };
    // Removes the pending trailing blank and pulls back the offsets of pieces recorded after it,
    // up to upToPiece. This way an element that began after the blank does not start or end on a
    // dropped character. Example: "a " leaves spaceAt 1, and offsets taken later that read 2 are
    // clamped to 1.
    auto dropSpace = [&](size_t upToPiece) {
        if (spaceAt < 0)
            return;
        out.truncate(spaceAt);
        breakChar.resize(size_t(spaceAt));
        for (size_t k = spacePieces; k <= upToPiece && k < offset.size(); ++k)
            offset[k] = std::min(offset[k], spaceAt);
        spaceAt = -1;
    };
    auto content = [&](QChar c) {
        flushBreaks();
        spaceAt = -1;
        append(c, false);
        lineStart = false;
    };

    for (size_t i = 0; i < pieces.size(); ++i) {
        // The offset is taken before the hidden check, so a hidden piece gets an empty slice at
        // the current position.
        offset[i] = int(out.size());
        const TextPiece &p = pieces[i];
        if (p.hidden)
            continue;
        switch (p.kind) {
        case TextPiece::Text:
            for (const QChar c : p.text) {
                // Preformatted text keeps every character except CR, and a newline starts a new
                // line so that collapsible blanks after it are dropped.
                if (p.preserve) {
                    if (c == QLatin1Char('\r'))
                        continue;
                    content(c);
                    lineStart = c == QLatin1Char('\n');
                } else if (IsCollapsibleSpace(c)) {
                    // A blank is written only when the line has content and no blank is pending,
                    // which collapses a run like "a   b" to "a b".
                    if (!lineStart && spaceAt < 0) {
                        append(QLatin1Char(' '), false);
                        spaceAt = int(out.size()) - 1;
                        // The current piece took its offset before the blank and keeps it; only
                        // later pieces may need clamping.
                        spacePieces = i + 1;
                    }
                } else {
                    content(c);
                }
            }
            break;
        case TextPiece::LineBreaks:
            dropSpace(i);
            // Adjacent requests merge rather than add: requests of 1 and 2 give 2 breaks.
            pendingBreaks = std::max(pendingBreaks, int(p.count));
            lineStart = true;
            if (boxDepth > 0)
                boxBreaks = true;
            break;
        case TextPiece::Newline:
        case TextPiece::Tab:
            dropSpace(i);
            flushBreaks();
            // Tabs and explicit newlines are written at once and are not marked as breaks, so
            // innerText trimming keeps them.
            append(p.kind == TextPiece::Tab ? QLatin1Char('\t') : QLatin1Char('\n'), false);
            lineStart = true;
            break;
        case TextPiece::BoxStart:
            // A blank before the box stays; line breaks around an empty box
            // (a text field) still merge with each other.
            spaceAt = -1;
            lineStart = true;
            ++boxDepth;
            boxBreaks = false;
            break;
        case TextPiece::BoxEnd:
            dropSpace(i);
            // Blocks inside the box (the options of a list) end their line.
            if (boxBreaks)
                flushBreaks();
            boxBreaks = false;
            boxDepth = std::max(0, boxDepth - 1);
            // After a box the line has content, so a following blank is kept.
            lineStart = false;
            break;
        }
    }
    // The final offset is taken before the last dropSpace so that it, too, is clamped when a
    // trailing blank is removed.
    offset[pieces.size()] = int(out.size());
    dropSpace(pieces.size());
}

} // namespace dom

namespace
{

// Only A–Z are folded; every other code unit must match exactly.
bool SameIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + ('a' - 'A'));
        if (x != y)
            return false;
    }
    return true;
}

// The text of every text node inside, as written (textContent).
QString RawText(const std::vector<dom::TextPiece> &pieces, int begin, int end)
{
    QString out;
    for (int i = begin; i < end; ++i) {
        const dom::TextPiece &p = pieces[size_t(i)];
        if (p.kind == dom::TextPiece::Text)
            out.append(p.text);
    }
    return out;
}

// "*" matches every node; foreign nodes compare case-sensitively, all others ignore case.
bool MatchesTag(const dom::Node &node, const QString &tag)
{
    if (tag == QLatin1String("*"))
        return true;
    if (node.foreign)
        return node.tag == tag;
    return node.tag.compare(tag, Qt::CaseInsensitive) == 0;
}

// Whether the reference names a scheme of its own (letters first, then
// letters, digits, "+", "-", "."), and which.
QString SchemeOf(const QString &ref)
{
    // A colon at position 0 or no colon gives no scheme. Example: "mailto:x" gives "mailto",
    // "1a:b" gives an empty result because a digit cannot come first.
    const int colon = ref.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    for (int i = 0; i < colon; ++i) {
        const QChar c = ref.at(i);
        const bool ok = (c.isLetter() && c.unicode() < 128) ||
                        (i > 0 && ((c.isDigit() && c.unicode() < 128) || c == QLatin1Char('+') ||
                                   c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!ok)
            return {};
    }
    return ref.left(colon).toLower();
}

bool IsSpecialScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("ftp") || scheme == QLatin1String("file") ||
           scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
}

} // namespace

QString dom::ResolveHref(const QString &base, const QString &attribute)
{
    // Browsers drop surrounding control characters and blanks and every tab
    // and line break inside.
    int b = 0, e = int(attribute.size());
    // Trims every code unit up to 0x20 from both ends, not just blanks.
    while (b < e && attribute.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && attribute.at(e - 1).unicode() <= 0x20)
        --e;
    QString ref = attribute.mid(b, e - b);
    ref.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));

    const QString ownScheme = SchemeOf(ref);
    const QUrl baseUrl(base);
    const QString scheme = ownScheme.isEmpty() ? baseUrl.scheme().toLower() : ownScheme;
    // The scheme decides, whether the reference's own or the base's, so "\path" on an http page
    // becomes "/path".
    if (IsSpecialScheme(scheme))
        ref.replace(QLatin1Char('\\'), QLatin1Char('/'));

    if (!ownScheme.isEmpty() && !IsSpecialScheme(ownScheme)) {
        // mailto:, javascript: and the like stay as written.
        return ref;
    }
    // "http:host/path" under another scheme names a host, as "http://host/path".
    if (!ownScheme.isEmpty() && ownScheme != baseUrl.scheme().toLower() &&
        ownScheme != QLatin1String("file")) {
        QString rest = ref.mid(ownScheme.size() + 1);
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        ref = ownScheme + QLatin1String("://") + rest;
    }
    QUrl url;
    // Only a scheme followed by "//" counts as absolute here; everything else is resolved against
    // the base below.
    if (!ownScheme.isEmpty() && ref.mid(ownScheme.size() + 1).startsWith(QLatin1String("//"))) {
        // Absolute: resolving it against itself removes "." and ".." segments.
        const QUrl absolute(ref, QUrl::TolerantMode);
        url = absolute.resolved(absolute);
    } else {
        // Without a usable absolute base the attribute is returned as written, including
        // surrounding blanks.
        if (!baseUrl.isValid() || baseUrl.isRelative())
            return attribute;
        QString rel = ref;
        // "http:foo" on an http page is relative to that page.
        if (!ownScheme.isEmpty() && ownScheme == baseUrl.scheme().toLower())
            rel = ref.mid(ownScheme.size() + 1);
        url = baseUrl.resolved(QUrl(rel, QUrl::TolerantMode));
    }
    if (!url.isValid() || url.isRelative())
        return attribute;
    const QString s = url.scheme().toLower();
    if ((s == QLatin1String("http") && url.port() == 80) ||
        (s == QLatin1String("https") && url.port() == 443))
        url.setPort(-1);
    if (IsSpecialScheme(s) && s != QLatin1String("file") && url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url.toString(QUrl::FullyEncoded);
}

// True only when every token of wanted occurs in list, ignoring ASCII case. An empty wanted gives
// false. After the first missing token the remaining tokens skip the inner scan.
bool HasAllTokens(const QString &list, const QString &wanted)
{
    bool any = false, all = true;
    dom::ForEachToken(wanted, [&](QStringView token) {
        any = true;
        if (!all)
            return;
        bool found = false;
        dom::ForEachToken(list, [&](QStringView own) {
            if (!found && SameIgnoringAsciiCase(own, token))
                found = true;
        });
        all = found;
    });
    return any && all;
}

// ---- ElementList ----------------------------------------------------------

Element ElementList::item(int index) const
{
    // An out-of-range index yields a default Element, whose accessors all answer empty.
    if (index < 0 || index >= length())
        return {};
    return Element(m_data, m_items[size_t(index)]);
}

Element ElementList::operator[](int index) const
{
    return item(index);
}

ElementList::const_iterator ElementList::begin() const
{
    return const_iterator(this, 0);
}

ElementList::const_iterator ElementList::end() const
{
    return const_iterator(this, length());
}

// ---- Element --------------------------------------------------------------

const dom::Node *Element::node() const
{
    // Every accessor goes through this, so a default Element or a stale index simply reads as
    // empty.
    if (!m_data || m_index < 0 || m_index >= int(m_data->nodes.size()))
        return nullptr;
    return &m_data->nodes[size_t(m_index)];
}

QString Element::tagName() const
{
    const dom::Node *n = node();
    return n ? n->tag : QString();
}

QString Element::className() const
{
    const dom::Node *n = node();
    return n ? n->className : QString();
}

QString Element::id() const
{
    const dom::Node *n = node();
    return n ? n->id : QString();
}

QString Element::name() const
{
    const dom::Node *n = node();
    return n ? n->name : QString();
}

QString Element::type() const
{
    const dom::Node *n = node();
    return n ? n->type : QString();
}

QString Element::href() const
{
    const dom::Node *n = node();
    if (!n)
        return {};
    // Unparsed data hands back the stored href as is; parsed data resolves the raw attribute on
    // every call.
    if (!m_data->parsed)
        return n->href;
    if (!n->hasHref)
        return {};
    // <base> itself resolves against the page address, everything else
    // against the base address.
    const bool isBase = n->tag == QLatin1String("BASE");
    return dom::ResolveHref(isBase ? m_data->url : m_data->baseUrl, n->href);
}

QString Element::hrefAttribute() const
{
    const dom::Node *n = node();
    return n && n->hasHref ? n->href : QString();
}

bool Element::hasHref() const
{
    const dom::Node *n = node();
    return n && n->hasHref;
}

QString Element::innerText() const
{
    const dom::Node *n = node();
    if (!n)
        return {};
    // Unparsed data stores innerText directly; parsed data slices the laid-out text between this
    // node's piece offsets.
    if (!m_data->parsed)
        return n->innerText;
    // An element that is not rendered answers with its plain text content.
    if (!n->rendered)
        return RawText(m_data->pieces, n->textBegin, n->textEnd);
    const auto &offset = m_data->pieceOffset;
    // Guards offsets that were never laid out, for example when LayOutText has not run.
    if (size_t(n->textEnd) >= offset.size())
        return {};
    int b = offset[size_t(n->textBegin)], e = offset[size_t(n->textEnd)];
    const auto &breakChar = m_data->breakChar;
    // Strips block-break newlines at the slice ends, so an element never begins or ends with its
    // surrounding breaks.
    while (b < e && breakChar[size_t(b)])
        ++b;
    while (e > b && breakChar[size_t(e - 1)])
        --e;
    return m_data->text.mid(b, e - b);
}

QString Element::getAttribute(const QString &name) const
{
    const dom::Node *n = node();
    if (!n)
        return {};
    for (const auto &[key, value] : n->attributes) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool Element::hasAttribute(const QString &name) const
{
    const dom::Node *n = node();
    if (!n)
        return false;
    for (const auto &attribute : n->attributes) {
        if (attribute.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ElementList Element::getElementsByTagName(const QString &tag) const
{
    ElementList list;
    const dom::Node *n = node();
    if (!n)
        return list;
    list.m_data = m_data;
    const auto &nodes = m_data->nodes;
    // Descendants are exactly the indices after this node up to its end, so they are found in
    // document order without walking parents.
    const int end = std::min(n->end, int(nodes.size()));
    for (int i = m_index + 1; i < end; ++i) {
        if (MatchesTag(nodes[size_t(i)], tag))
            list.m_items.push_back(i);
    }
    return list;
}

Element Element::parentElement() const
{
    const dom::Node *n = node();
    if (!n || n->parent < 0)
        return {};
    return Element(m_data, n->parent);
}

QList<Element> Element::children() const
{
    QList<Element> result;
    const dom::Node *n = node();
    if (!n)
        return result;
    const auto &nodes = m_data->nodes;
    const int end = std::min(n->end, int(nodes.size()));
    // Jumping to each child's end skips its descendants. Example: if node 1 ends at 4, the next
    // child checked is node 4.
    for (int i = m_index + 1; i < end; i = std::max(i + 1, nodes[size_t(i)].end))
        result.append(Element(m_data, i));
    return result;
}

void Element::click() const
{
    // Without a backend, click and setValue do nothing.
    if (node() && m_data->backend)
        m_data->backend->click(m_index);
}

void Element::setValue(const QString &value) const
{
    if (node() && m_data->backend)
        m_data->backend->setValue(m_index, value);
}

// ---- Document -------------------------------------------------------------

Document Document::FromHtml(const QByteArray &bytes, const QString &address)
{
    return Document(ParseHtmlDocument(bytes, address));
}

Document Document::FromHtml(const QString &text, const QString &address)
{
    // The string is re-encoded as UTF-8, and the flag tells the parser which encoding to use.
    return Document(ParseHtmlDocument(text.toUtf8(), address, /*utf8=*/true));
}

QString Document::URL() const
{
    return m_data ? m_data->url : QString();
}

ElementList Document::getElementsByTagName(const QString &tag) const
{
    ElementList list;
    if (!m_data)
        return list;
    list.m_data = m_data;
    const auto &nodes = m_data->nodes;
    for (int i = 0; i < int(nodes.size()); ++i) {
        if (MatchesTag(nodes[size_t(i)], tag))
            list.m_items.push_back(i);
    }
    return list;
}

Element Document::getElementById(const QString &id) const
{
    // An empty id never matches; otherwise the first match in document order wins.
    if (!m_data || id.isEmpty())
        return {};
    const auto &nodes = m_data->nodes;
    for (int i = 0; i < int(nodes.size()); ++i) {
        if (nodes[size_t(i)].id == id)
            return Element(m_data, i);
    }
    return {};
}

int Document::elementCount() const
{
    return m_data ? int(m_data->nodes.size()) : 0;
}

Element Document::element(int index) const
{
    if (!m_data || index < 0 || index >= int(m_data->nodes.size()))
        return {};
    return Element(m_data, index);
}

} // namespace quorvex
