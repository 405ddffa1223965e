// Snapshots taken in the browser.
//
// One script reads the page's elements in document order and returns the
// page address and one row per element as one text. It runs in a script
// world of its own, so the page's scripts neither see the kept element list
// nor can replace the DOM functions it calls. The element lists of the last
// few snapshots stay in that world so that a click or a value write by index
// reaches the element the snapshot described.
//
// The text is a run of fields with no separators to escape: a number is
// written as digits ended by ';', a string as its length in UTF-16 units, ':'
// and the units themselves, so no value can be taken for another. In order:
//   url, row count, then for each row
//   tag, parent index, class, id, name, type, href, text, foreign (0 or 1),
//   the number of extra attributes and each one's name and value.
// Reading it back costs a fraction of a JSON parse, on both sides.
#include "web/document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace quorvex
{

namespace
{

// Script pieces both snapshot scripts share: t(s) writes a string field.
const char kFieldWriter[] =
    "  function t(s) { return s.length === 0 ? '0:' : s.length + ':' + s; }\n";

// A script function attrsOf(e): the extra attributes e carries, written as
// their count and name-value fields.
QString AttributesFunction()
{
    QStringList quoted;
    for (const QString &name : dom::ExtraAttributeNames())
        quoted << QLatin1Char('\'') + name + QLatin1Char('\'');
    return QStringLiteral("  var extraNames = [%1];\n"
                          "  function attrsOf(e) {\n"
                          "    if (!e.hasAttributes()) return '0;';\n"
                          "    var out = '', count = 0;\n"
                          "    for (var j = 0; j < extraNames.length; ++j) {\n"
                          "      var v = e.getAttribute(extraNames[j]);\n"
                          "      if (v !== null) { out += t(extraNames[j]) + t(v); ++count; }\n"
                          "    }\n"
                          "    return count + ';' + out;\n"
                          "  }\n")
        .arg(quoted.join(QLatin1Char(',')));
}

// Reads the fields of a snapshot text; any field out of its form stops it.
class FieldReader
{
public:
    explicit FieldReader(QStringView text) : m_text(text) {}

    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_text.size(); }

    qint64 number() { return digits(QLatin1Char(';'), true); }

    QString text()
    {
        const qint64 length = digits(QLatin1Char(':'), false);
        if (m_failed || length > m_text.size() - m_at) {
            m_failed = true;
            return {};
        }
        const QStringView value = m_text.mid(m_at, qsizetype(length));
        m_at += qsizetype(length);
        return value.toString();
    }

private:
    qint64 digits(QChar end, bool sign)
    {
        if (m_failed)
            return 0;
        bool negative = false;
        if (sign && m_at < m_text.size() && m_text[m_at] == QLatin1Char('-')) {
            negative = true;
            ++m_at;
        }
        qint64 value = 0;
        const qsizetype begin = m_at;
        while (m_at < m_text.size() && m_text[m_at].isDigit() && m_text[m_at].unicode() < 128) {
            value = value * 10 + (m_text[m_at].unicode() - '0');
            ++m_at;
            if (m_at - begin > 12) // beyond any count or index a page can have
                break;
        }
        if (m_at == begin || m_at >= m_text.size() || m_text[m_at] != end) {
            m_failed = true;
            return 0;
        }
        ++m_at;
        return negative ? -value : value;
    }

    QStringView m_text;
    qsizetype m_at = 0;
    bool m_failed = false;
};

} // namespace

QString Document::SnapshotScript(int generation)
{
    static const QString script = QStringLiteral(R"JS((function (gen) {
  'use strict';
  var all = document.getElementsByTagName('*');
  var n = all.length, els = new Array(n), out = new Array(n + 1), pos = new Map();
  for (var i = 0; i < n; ++i) { els[i] = all[i]; pos.set(els[i], i); }
  var XHTML = 'http://www.w3.org/1999/xhtml';
  var textOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'innerText').get;
%2%3
  for (var i = 0; i < n; ++i) {
    var e = els[i], p = e.parentElement, pi = p ? pos.get(p) : undefined;
    var html = e.namespaceURI === XHTML, type = e.type, href = e.href, text;
    try { text = (e instanceof HTMLElement) ? textOf.call(e) : (e.textContent || ''); }
    catch (err) { text = ''; }
    out[i + 1] = t(html ? e.localName.toUpperCase() : e.localName) +
                 (pi === undefined ? -1 : pi) + ';' + t(e.getAttribute('class') || '') +
                 t(e.getAttribute('id') || '') + t(e.getAttribute('name') || '') +
                 t(typeof type === 'string' ? type : (e.getAttribute('type') || '')) +
                 t(typeof href === 'string' ? href : '') + t(text) + (html ? '0;' : '1;') +
                 attrsOf(e);
  }
  out[0] = t(document.URL) + n + ';';
  var kept = window.__quorvexSnapshots || (window.__quorvexSnapshots = {});
  kept[gen] = els;
  for (var k in kept) { if (+k < gen - 3) delete kept[k]; }
  return out.join('');
})(%1))JS");
    return script.arg(generation).arg(QLatin1String(kFieldWriter), AttributesFunction());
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
QString WithClasses(const QString &tag, const QString &wanted)
{
    QString part = CssEscaped(tag.toLower());
    dom::ForEachToken(wanted, [&](QStringView token) {
        part += QLatin1String("[class~=\"") + CssEscaped(token) + QLatin1String("\" i]");
    });
    return part;
}

QString SelectorOf(const SnapshotSelection &selection)
{
    QStringList parts;
    for (const QString &tag : selection.tags)
        parts << CssEscaped(tag.toLower());
    for (const auto &[tag, wanted] : selection.classes) {
        if (!wanted.trimmed().isEmpty())
            parts << WithClasses(tag, wanted);
    }
    for (const SnapshotSelection::Within &w : selection.within)
        parts << WithClasses(w.ancestorTag, w.ancestorTokens) + QLatin1Char(' ') +
                     CssEscaped(w.tag.toLower());
    for (const QString &attribute : selection.markerAttributes)
        parts << QLatin1Char('[') + CssEscaped(attribute.toLower()) + QLatin1Char(']');
    return parts.isEmpty() ? QStringLiteral(":not(*)") : parts.join(QLatin1Char(','));
}

QJsonObject TagSet(const QStringList &tags)
{
    QJsonObject set;
    for (const QString &tag : tags)
        set.insert(tag.toLower(), 1);
    return set;
}

// Elements whose text is the text they hold, as rendered: white space
// collapses across them and nothing of theirs is hidden or moved.
const QStringList &PlainInlineTags()
{
    static const QStringList tags = {
        QStringLiteral("a"),    QStringLiteral("abbr"),   QStringLiteral("b"),
        QStringLiteral("bdi"),  QStringLiteral("cite"),   QStringLiteral("code"),
        QStringLiteral("data"), QStringLiteral("del"),    QStringLiteral("dfn"),
        QStringLiteral("em"),   QStringLiteral("font"),   QStringLiteral("i"),
        QStringLiteral("ins"),  QStringLiteral("kbd"),    QStringLiteral("mark"),
        QStringLiteral("s"),    QStringLiteral("samp"),   QStringLiteral("small"),
        QStringLiteral("span"), QStringLiteral("strong"), QStringLiteral("sub"),
        QStringLiteral("sup"),  QStringLiteral("time"),   QStringLiteral("u"),
        QStringLiteral("var"),
    };
    return tags;
}

// Elements that are blocks of their own: their text starts and ends a line.
const QStringList &BlockTags()
{
    static const QStringList tags = {
        QStringLiteral("address"),    QStringLiteral("article"),    QStringLiteral("aside"),
        QStringLiteral("blockquote"), QStringLiteral("dd"),         QStringLiteral("div"),
        QStringLiteral("dt"),         QStringLiteral("figcaption"), QStringLiteral("footer"),
        QStringLiteral("h1"),         QStringLiteral("h2"),         QStringLiteral("h3"),
        QStringLiteral("h4"),         QStringLiteral("h5"),         QStringLiteral("h6"),
        QStringLiteral("header"),     QStringLiteral("li"),         QStringLiteral("main"),
        QStringLiteral("nav"),        QStringLiteral("p"),          QStringLiteral("section"),
    };
    return tags;
}

// Elements whose type property says more than their attribute (a default).
const QStringList &TypedFieldTags()
{
    static const QStringList tags = {
        QStringLiteral("input"),    QStringLiteral("button"), QStringLiteral("select"),
        QStringLiteral("textarea"), QStringLiteral("output"), QStringLiteral("fieldset"),
    };
    return tags;
}

// Elements whose href property is their link, made absolute.
const QStringList &LinkTags()
{
    static const QStringList tags = {QStringLiteral("a"), QStringLiteral("area"),
                                     QStringLiteral("base"), QStringLiteral("link")};
    return tags;
}

// The attributes read beside class and href: an element carrying none of
// them needs no look at its attribute names.
QString ReadAttributesSelector()
{
    QStringList parts = {QStringLiteral("[id]"), QStringLiteral("[name]"), QStringLiteral("[type]"),
                         QStringLiteral("[hidden]"), QStringLiteral("[style]")};
    for (const QString &name : dom::ExtraAttributeNames())
        parts << QLatin1Char('[') + CssEscaped(name) + QLatin1Char(']');
    return parts.join(QLatin1Char(','));
}

// Descendants after which an element's text is no longer what it holds.
QString NotPlainSelector()
{
    return QStringLiteral(":not(%1),[hidden],[style]")
        .arg(PlainInlineTags().join(QLatin1Char(',')));
}
} // namespace

QString Document::SnapshotScript(int generation, const SnapshotSelection &selection)
{
    // The selection travels as a JSON literal.
    QJsonObject sel, extra;
    for (const QString &name : dom::ExtraAttributeNames())
        extra.insert(name, 1);
    sel.insert(QStringLiteral("selector"), SelectorOf(selection));
    sel.insert(QStringLiteral("texts"), TagSet(selection.textTags));
    sel.insert(QStringLiteral("blocks"), TagSet(BlockTags()));
    sel.insert(QStringLiteral("typed"), TagSet(TypedFieldTags()));
    sel.insert(QStringLiteral("notPlain"), NotPlainSelector());
    sel.insert(QStringLiteral("extra"), extra);
    sel.insert(QStringLiteral("linked"), TagSet(LinkTags()));
    sel.insert(QStringLiteral("read"), ReadAttributesSelector());
    const QString literal = QString::fromUtf8(QJsonDocument(sel).toJson(QJsonDocument::Compact));

    // The browser finds the kept elements itself (querySelectorAll, in
    // document order) instead of the script visiting every element. Each
    // one's parent is the nearest kept element around it: kept elements
    // still open around the current one stay on a stack. One look at the
    // attribute names replaces a lookup per attribute, and the browser's
    // innerText, which lays the element out, is asked only where the text
    // the element holds would not do.
    static const QString script = QStringLiteral(R"JS((function (gen, sel) {
  'use strict';
  var found = document.querySelectorAll(sel.selector);
  var n = found.length, els = [], out = [''], open = [], openAt = [];
  var XHTML = 'http://www.w3.org/1999/xhtml';
  var texts = sel.texts, blocks = sel.blocks, typed = sel.typed, linked = sel.linked;
  var extra = sel.extra;
  // The prototype's own functions: a form's named fields can hide them.
  var namesOf = Element.prototype.getAttributeNames, attr = Element.prototype.getAttribute;
  var inside = Node.prototype.contains, query = Element.prototype.querySelector;
  var matches = Element.prototype.matches;
  var innerText = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'innerText').get;
  var firstChild = Object.getOwnPropertyDescriptor(Element.prototype, 'firstElementChild').get;
  var content = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent').get;
  var spaces = /[ \t\n\f\r]+/g, loose = /[ \t\n\f\r]{2}|[\t\n\f\r]/, edges = /^ | $/g;
%2
  function textOf(e, tag, styled) {
    if (!styled && (firstChild.call(e) === null || query.call(e, sel.notPlain) === null)) {
      var s = content.call(e);
      if (loose.test(s)) s = s.replace(spaces, ' ');
      if (blocks[tag] === 1) return s.replace(edges, '');
      if (s.length === 0 || (s[0] !== ' ' && s[s.length - 1] !== ' ')) return s;
    }
    try { return innerText.call(e); } catch (err) { return ''; }
  }
  for (var i = 0; i < n; ++i) {
    var e = found[i];
    if (e.namespaceURI !== XHTML) continue;
    while (open.length && !inside.call(open[open.length - 1], e)) { open.pop(); openAt.pop(); }
    var pi = open.length ? openAt[openAt.length - 1] : -1;
    open.push(e); openAt.push(els.length);
    els.push(e);
    var tag = e.localName, cls = attr.call(e, 'class') || '', id = '', name = '', type = '';
    var href = '', attrs = '', count = 0, styled = false;
    if (linked[tag] === 1) { var h = e.href; if (typeof h === 'string') href = h; }
    if (typed[tag] === 1) { var ty = e.type; if (typeof ty === 'string') type = ty; }
    // Most kept elements carry none of the other attributes that are read.
    if (matches.call(e, sel.read)) {
      var names = namesOf.call(e);
      for (var j = 0; j < names.length; ++j) {
        var a = names[j];
        if (a === 'id') id = attr.call(e, a);
        else if (a === 'name') name = attr.call(e, a);
        else if (a === 'type') { if (typed[tag] !== 1) type = attr.call(e, a); }
        else if (a === 'hidden' || a === 'style') styled = true;
        if (extra[a] === 1) { attrs += t(a) + t(attr.call(e, a)); ++count; }
      }
    }
    var text = texts[tag] === 1 ? textOf(e, tag, styled) : '';
    out.push(t(tag.toUpperCase()) + pi + ';' + t(cls) + t(id) + t(name) + t(type) + t(href) +
             t(text) + '0;' + count + ';' + attrs);
  }
  out[0] = t(document.URL) + els.length + ';';
  var kept = window.__quorvexSnapshots || (window.__quorvexSnapshots = {});
  kept[gen] = els;
  for (var g in kept) { if (+g < gen - 3) delete kept[g]; }
  return out.join('');
})(%1, %3))JS");
    return script.arg(generation).arg(QLatin1String(kFieldWriter), literal);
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

Document Document::FromSnapshot(QStringView payload, std::shared_ptr<DocumentBackend> backend)
{
    FieldReader in(payload);
    auto data = std::make_shared<dom::DocumentData>();
    data->url = in.text();
    const qint64 count = in.number();
    // A row takes at least 20 characters: no count can promise more rows.
    if (in.failed() || count < 0 || count > payload.size() / 20 + 1)
        return {};
    data->backend = std::move(backend);
    data->nodes.reserve(size_t(count));
    for (qint64 index = 0; index < count; ++index) {
        dom::Node node;
        node.tag = in.text();
        const qint64 parent = in.number();
        // Rows come in document order, so a parent always comes first.
        node.parent = (parent >= 0 && parent < index) ? int(parent) : -1;
        node.className = in.text();
        node.id = in.text();
        node.name = in.text();
        node.type = in.text();
        node.href = in.text();
        node.hasHref = !node.href.isEmpty();
        node.innerText = in.text();
        node.foreign = in.number() != 0;
        const qint64 attributes = in.number();
        if (attributes < 0)
            return {};
        for (qint64 k = 0; k < attributes && !in.failed(); ++k) {
            QString name = in.text();
            QString value = in.text();
            node.attributes.emplace_back(std::move(name), std::move(value));
        }
        if (in.failed())
            return {};
        if (!node.foreign)
            node.tag = node.tag.toUpper();
        data->nodes.push_back(std::move(node));
    }
    if (!in.atEnd())
        return {};
    dom::FinishTree(*data);
    return Document(std::move(data));
}

} // namespace quorvex
