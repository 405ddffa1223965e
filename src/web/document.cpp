#include "web/document.h"

#include "web/gumbodocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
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

namespace
{

// HTML's white space: it separates tokens and collapses in text.
bool IsCollapsibleSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

} // namespace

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
    offset.assign(pieces.size() + 1, 0);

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
    auto flushBreaks = [&] {
        if (pendingBreaks > 0 && !out.isEmpty()) {
            for (int k = 0; k < pendingBreaks; ++k)
                append(QLatin1Char('\n'), true);
        }
        pendingBreaks = 0;
    };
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
        offset[i] = int(out.size());
        const TextPiece &p = pieces[i];
        if (p.hidden)
            continue;
        switch (p.kind) {
        case TextPiece::Text:
            for (const QChar c : p.text) {
                if (p.preserve) {
                    if (c == QLatin1Char('\r'))
                        continue;
                    content(c);
                    lineStart = c == QLatin1Char('\n');
                } else if (IsCollapsibleSpace(c)) {
                    if (!lineStart && spaceAt < 0) {
                        append(QLatin1Char(' '), false);
                        spaceAt = int(out.size()) - 1;
                        spacePieces = i + 1;
                    }
                } else {
                    content(c);
                }
            }
            break;
        case TextPiece::LineBreaks:
            dropSpace(i);
            pendingBreaks = std::max(pendingBreaks, int(p.count));
            lineStart = true;
            if (boxDepth > 0)
                boxBreaks = true;
            break;
        case TextPiece::Newline:
        case TextPiece::Tab:
            dropSpace(i);
            flushBreaks();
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
            lineStart = false;
            break;
        }
    }
    offset[pieces.size()] = int(out.size());
    dropSpace(pieces.size());
}

} // namespace dom

namespace
{

// Calls f with each token of a white-space separated list.
template <typename F> void ForEachToken(QStringView list, F f)
{
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && dom::IsCollapsibleSpace(list[i]))
            ++i;
        const qsizetype begin = i;
        while (i < n && !dom::IsCollapsibleSpace(list[i]))
            ++i;
        if (i > begin)
            f(list.mid(begin, i - begin));
    }
}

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
    while (b < e && attribute.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && attribute.at(e - 1).unicode() <= 0x20)
        --e;
    QString ref = attribute.mid(b, e - b);
    ref.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));

    const QString ownScheme = SchemeOf(ref);
    const QUrl baseUrl(base);
    const QString scheme = ownScheme.isEmpty() ? baseUrl.scheme().toLower() : ownScheme;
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
    if (!ownScheme.isEmpty() && ref.mid(ownScheme.size() + 1).startsWith(QLatin1String("//"))) {
        // Absolute: resolving it against itself removes "." and ".." segments.
        const QUrl absolute(ref, QUrl::TolerantMode);
        url = absolute.resolved(absolute);
    } else {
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

bool HasAllTokens(const QString &list, const QString &wanted)
{
    bool any = false, all = true;
    ForEachToken(wanted, [&](QStringView token) {
        any = true;
        if (!all)
            return;
        bool found = false;
        ForEachToken(list, [&](QStringView own) {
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
    if (!m_data->parsed)
        return n->innerText;
    // An element that is not rendered answers with its plain text content.
    if (!n->rendered)
        return RawText(m_data->pieces, n->textBegin, n->textEnd);
    const auto &offset = m_data->pieceOffset;
    if (size_t(n->textEnd) >= offset.size())
        return {};
    int b = offset[size_t(n->textBegin)], e = offset[size_t(n->textEnd)];
    const auto &breakChar = m_data->breakChar;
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
    for (int i = m_index + 1; i < end; i = std::max(i + 1, nodes[size_t(i)].end))
        result.append(Element(m_data, i));
    return result;
}

void Element::click() const
{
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

// ---- Snapshot taken in the browser ---------------------------------------
//
// One script walks the page's elements in document order and returns, as a
// JSON text, the page address and one row per element:
//   [tag, parent index, class, id, name, type, href, innerText, foreign]
// It runs in a script world of its own, so the page's scripts neither see the
// kept element list nor can replace the DOM functions it calls. The element
// lists of the last few snapshots stay in that world so that a click or a
// value write by index reaches the element the snapshot described.

namespace
{
// A script function attrsOf(e): the extra attributes e carries, as
// [name, value, name, value ...], or 0 when it carries none.
QString AttributesFunction()
{
    QStringList quoted;
    for (const QString &name : dom::ExtraAttributeNames())
        quoted << QLatin1Char('\'') + name + QLatin1Char('\'');
    return QStringLiteral(
               "  var extraNames = [%1];\n"
               "  function attrsOf(e) {\n"
               "    if (!e.hasAttributes()) return 0;\n"
               "    var out = 0;\n"
               "    for (var j = 0; j < extraNames.length; ++j) {\n"
               "      var v = e.getAttribute(extraNames[j]);\n"
               "      if (v !== null) { if (!out) out = []; out.push(extraNames[j], v); }\n"
               "    }\n"
               "    return out;\n"
               "  }")
        .arg(quoted.join(QLatin1Char(',')));
}
} // namespace

QString Document::SnapshotScript(int generation)
{
    static const QString script = QStringLiteral(R"JS((function (gen) {
  'use strict';
  var all = document.getElementsByTagName('*');
  var n = all.length, els = new Array(n), rows = new Array(n), pos = new Map();
  for (var i = 0; i < n; ++i) { els[i] = all[i]; pos.set(els[i], i); }
  var XHTML = 'http://www.w3.org/1999/xhtml';
  var textOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'innerText').get;
%2
  for (var i = 0; i < n; ++i) {
    var e = els[i], p = e.parentElement, pi = p ? pos.get(p) : undefined;
    var html = e.namespaceURI === XHTML, type = e.type, href = e.href, text;
    try { text = (e instanceof HTMLElement) ? textOf.call(e) : (e.textContent || ''); }
    catch (err) { text = ''; }
    rows[i] = [html ? e.localName.toUpperCase() : e.localName, pi === undefined ? -1 : pi,
               e.getAttribute('class') || '', e.getAttribute('id') || '',
               e.getAttribute('name') || '',
               typeof type === 'string' ? type : (e.getAttribute('type') || ''),
               typeof href === 'string' ? href : '', text, html ? 0 : 1, attrsOf(e)];
  }
  var kept = window.__quorvexSnapshots || (window.__quorvexSnapshots = {});
  kept[gen] = els;
  for (var k in kept) { if (+k < gen - 3) delete kept[k]; }
  return JSON.stringify({url: document.URL, nodes: rows});
})(%1))JS");
    return script.arg(generation).arg(AttributesFunction());
}

namespace
{
// A name or value written into a CSS selector: characters other than ASCII
// letters, digits, "-" and "_" are escaped, so nothing can end the selector.
QString CssEscaped(QStringView text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (plain)
            out += c;
        else
            out += QLatin1Char('\\') + QString::number(u, 16) + QLatin1Char(' ');
    }
    return out;
}

// One selector list for everything the selection keeps. Class tokens match
// as the rules compare them: [class~="…" i] is a token in any ASCII case.
QString SelectorOf(const SnapshotSelection &selection)
{
    QStringList parts;
    for (const QString &tag : selection.tags)
        parts << CssEscaped(tag.toLower());
    for (const auto &[tag, wanted] : selection.classes) {
        QString part = CssEscaped(tag.toLower());
        bool any = false;
        ForEachToken(wanted, [&](QStringView token) {
            part += QLatin1String("[class~=\"") + CssEscaped(token) + QLatin1String("\" i]");
            any = true;
        });
        if (any)
            parts << part;
    }
    for (const QString &attribute : selection.markerAttributes)
        parts << QLatin1Char('[') + CssEscaped(attribute.toLower()) + QLatin1Char(']');
    return parts.isEmpty() ? QStringLiteral(":not(*)") : parts.join(QLatin1Char(','));
}
} // namespace

QString Document::SnapshotScript(int generation, const SnapshotSelection &selection)
{
    // The selection travels as a JSON literal.
    QJsonObject sel, texts, extra;
    for (const QString &t : selection.textTags)
        texts.insert(t.toUpper(), 1);
    for (const QString &name : dom::ExtraAttributeNames())
        extra.insert(name, 1);
    sel.insert(QStringLiteral("selector"), SelectorOf(selection));
    sel.insert(QStringLiteral("texts"), texts);
    sel.insert(QStringLiteral("extra"), extra);
    const QString literal = QString::fromUtf8(QJsonDocument(sel).toJson(QJsonDocument::Compact));

    // The browser finds the kept elements itself (querySelectorAll, in
    // document order) instead of the script visiting every element. Each
    // one's parent is the nearest kept element around it: kept elements
    // still open around the current one stay on a stack. One look at the
    // attribute names replaces a lookup per attribute.
    static const QString script = QStringLiteral(R"JS((function (gen, sel) {
  'use strict';
  var found = document.querySelectorAll(sel.selector);
  var n = found.length, els = [], rows = [], open = [], openAt = [];
  var XHTML = 'http://www.w3.org/1999/xhtml';
  var textOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'innerText').get;
  var texts = sel.texts, extra = sel.extra;
  // The prototype's own functions: a form's named fields can hide them.
  var namesOf = Element.prototype.getAttributeNames, attr = Element.prototype.getAttribute;
  var inside = Node.prototype.contains;
  for (var i = 0; i < n; ++i) {
    var e = found[i];
    if (e.namespaceURI !== XHTML) continue;
    while (open.length && !inside.call(open[open.length - 1], e)) { open.pop(); openAt.pop(); }
    var pi = open.length ? openAt[openAt.length - 1] : -1;
    open.push(e); openAt.push(els.length);
    els.push(e);
    var tag = e.localName.toUpperCase(), cls = '', id = '', name = '', attrs = 0;
    var names = namesOf.call(e);
    for (var j = 0; j < names.length; ++j) {
      var a = names[j];
      if (a === 'class') cls = attr.call(e, a);
      else if (a === 'id') id = attr.call(e, a);
      else if (a === 'name') name = attr.call(e, a);
      if (extra[a] === 1) { if (!attrs) attrs = []; attrs.push(a, attr.call(e, a)); }
    }
    var type = e.type, href = e.href, text = '';
    if (texts[tag] === 1) { try { text = textOf.call(e); } catch (err) { text = ''; } }
    rows.push([tag, pi, cls, id, name,
               typeof type === 'string' ? type : (attr.call(e, 'type') || ''),
               typeof href === 'string' ? href : '', text, 0, attrs]);
  }
  var kept = window.__quorvexSnapshots || (window.__quorvexSnapshots = {});
  kept[gen] = els;
  for (var g in kept) { if (+g < gen - 3) delete kept[g]; }
  return JSON.stringify({url: document.URL, nodes: rows});
})(%1, %2))JS");
    return script.arg(generation).arg(literal);
}

namespace
{

QString ElementLookup(int generation, int index)
{
    return QStringLiteral("var k = window.__quorvexSnapshots, l = k && k[%1], e = l && l[%2];")
        .arg(generation)
        .arg(index);
}

} // namespace

QString Document::ClickScript(int generation, int index)
{
    return QStringLiteral("(function () { %1 if (e && e.isConnected) e.click(); })()")
        .arg(ElementLookup(generation, index));
}

QString Document::SetValueScript(int generation, int index, const QString &value)
{
    // The value travels as a JSON literal, so no text can break out of it.
    const QByteArray literal = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QStringLiteral("(function (args) { %1 if (!e || !('value' in e)) return;"
                          " try { e.value = args[0]; } catch (err) { return; }"
                          " e.dispatchEvent(new Event('input', {bubbles: true}));"
                          " e.dispatchEvent(new Event('change', {bubbles: true})); })(%2)")
        .arg(ElementLookup(generation, index), QString::fromUtf8(literal));
}

Document Document::FromSnapshot(const QByteArray &json, std::shared_ptr<DocumentBackend> backend)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject root = doc.object();
    const QJsonArray rows = root.value(QLatin1String("nodes")).toArray();

    auto data = std::make_shared<dom::DocumentData>();
    data->url = root.value(QLatin1String("url")).toString();
    data->backend = std::move(backend);
    data->nodes.reserve(size_t(rows.size()));
    for (const QJsonValue &value : rows) {
        const QJsonArray row = value.toArray();
        dom::Node node;
        node.tag = row.at(0).toString();
        const int index = int(data->nodes.size());
        const int parent = row.at(1).toInt(-1);
        // Rows come in document order, so a parent always comes first.
        node.parent = (parent >= 0 && parent < index) ? parent : -1;
        node.className = row.at(2).toString();
        node.id = row.at(3).toString();
        node.name = row.at(4).toString();
        node.type = row.at(5).toString();
        node.href = row.at(6).toString();
        node.hasHref = !node.href.isEmpty();
        node.innerText = row.at(7).toString();
        node.foreign = row.at(8).toInt() != 0;
        const QJsonArray attributes = row.at(9).toArray();
        for (qsizetype k = 0; k + 1 < attributes.size(); k += 2)
            node.attributes.emplace_back(attributes.at(k).toString(),
                                         attributes.at(k + 1).toString());
        if (!node.foreign)
            node.tag = node.tag.toUpper();
        data->nodes.push_back(std::move(node));
    }
    dom::FinishTree(*data);
    return Document(std::move(data));
}

} // namespace quorvex
