#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

namespace quorvex
{

// The live page behind a document taken from the browser: clicks and value
// writes go to the element with the same index in the page. Documents built
// from text have none, and those actions do nothing.
class DocumentBackend
{
public:
    virtual ~DocumentBackend() = default;
    virtual void click(int index) = 0;
    virtual void setValue(int index, const QString &value) = 0;
};

namespace dom
{

// A piece of the rendered text of a parsed page, in document order. The
// pieces are laid out once into the page's text, the way a browser lays out
// its innerText; an element's innerText is then its part of that text.
struct TextPiece {
    enum Kind : unsigned char {
        Text,       // characters of a text node
        LineBreaks, // a block boundary asking for `count` line breaks
        Newline,    // a forced line break (<br>)
        Tab,        // between table cells
        BoxStart,   // an inline box (button, input, image): spaces beside
        BoxEnd,     //   it stay, spaces at its inner edges go
    };
    Kind kind = Text;
    unsigned char count = 0;
    bool hidden = false;   // inside something that is not rendered as text
    bool preserve = false; // white space kept as written (<pre>)
    QString text;
};

// One element of the snapshot, in document order.
struct Node {
    QString tag; // upper case for HTML elements, as written for SVG/MathML
    QString className, id, name, type;
    QString href;      // absolute (browser) or the raw attribute (parsed page)
    QString innerText; // from the browser; parsed pages lay it out on demand
    int parent = -1;
    int end = 0;                    // one past the last descendant: the subtree is [index, end)
    int textBegin = 0, textEnd = 0; // text pieces inside (parsed pages)
    bool foreign = false;           // SVG or MathML element: tag names compare exactly
    bool rendered = true;           // false inside <head>, [hidden] and the like
    bool hasHref = false;           // parsed pages: the element carries an href to resolve
    // The attributes of ExtraAttributeNames() the element carries, as written.
    std::vector<std::pair<QString, QString>> attributes;
};

// Attributes read beyond the fixed fields above: link relations, the data-*
// markers of the card result pages and of article pages' PDF links, and the
// content of meta tags. Documents keep these and no others.
const QStringList &ExtraAttributeNames();

struct DocumentData {
    QString url;
    QString baseUrl; // address relative links resolve against (parsed pages)
    std::vector<Node> nodes;
    std::vector<TextPiece> pieces;
    // The laid-out text of the page: pieceOffset[i] is where piece i starts,
    // breakChar marks line breaks that only separate blocks (an element's
    // innerText never starts or ends with one).
    QString text;
    std::vector<int> pieceOffset;
    std::vector<bool> breakChar;
    bool parsed = false; // built from text: innerText and href are derived on read
    std::shared_ptr<DocumentBackend> backend;
};

// HTML's white space: it separates tokens and collapses in text.
inline bool IsCollapsibleSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// Calls f with each token of a white-space separated list.
template <typename F> void ForEachToken(QStringView list, F f)
{
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && IsCollapsibleSpace(list[i]))
            ++i;
        const qsizetype begin = i;
        while (i < n && !IsCollapsibleSpace(list[i]))
            ++i;
        if (i > begin)
            f(list.mid(begin, i - begin));
    }
}

// Sets Node::end from the parent links (nodes in document order).
void FinishTree(DocumentData &data);

// Lays the text pieces out into text, pieceOffset and breakChar.
void LayOutText(DocumentData &data);

// Resolves an href attribute as a browser reports it: absolute and
// normalised, or the attribute as written when it cannot be resolved.
QString ResolveHref(const QString &base, const QString &attribute);

} // namespace dom

// Whether a white-space separated token list (a class or rel attribute)
// holds every token of `wanted`, in any order, with any others beside them.
// Tokens split at ASCII white space and compare in any ASCII letter case, as
// the browser's [class~="…" i] selector does, so both document paths agree.
bool HasAllTokens(const QString &list, const QString &wanted);

// What a lean snapshot takes out of the page: only the elements some rules
// read, each under its nearest kept ancestor, and text only for the tags that
// are read for their text. Other elements are not in it.
//
// The text of such an element is read as its markup gives it, the way a page
// read without a browser is (FromHtml): where it holds only text and plain
// inline elements (emphasis, sub- and superscripts, spans, links) with no
// hidden or styled part, it is the text with white space collapsed, trimmed at
// the edges of a block; otherwise, and where an inline element's text begins
// or ends in white space, it is the browser's innerText. Style sheets are not
// consulted for the plain case, which costs a quarter of innerText.
struct SnapshotSelection {
    QStringList tags; // kept whatever their class, upper case
    // Kept only inside an ancestor: tag, then the ancestor's tag and the
    // class tokens it holds (none: any such ancestor).
    struct Within {
        QString tag, ancestorTag, ancestorTokens;
    };
    QList<Within> within;
    // Kept when the class attribute holds every one of these tokens
    // (HasAllTokens).
    QList<std::pair<QString, QString>> classes; // tag, tokens
    QStringList markerAttributes;               // any element carrying one of them is kept
    QStringList textTags;                       // text read for these tags only
};

class Element;

// The result of getElementsByTagName: items in document order; an index out
// of range gives an empty element.
class ElementList
{
public:
    ElementList() = default;
    int length() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    Element item(int index) const;
    Element operator[](int index) const;

    // Range-for support.
    class const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

private:
    friend class Document;
    friend class Element;
    std::shared_ptr<const dom::DocumentData> m_data;
    std::vector<int> m_items;
};

// An element of a document. A default-constructed element (a failed lookup)
// answers every read with an empty value and ignores every action. Copies are
// cheap and keep the document alive.
class Element
{
public:
    Element() = default;
    bool isNull() const { return !m_data; }
    int index() const { return m_index; }

    QString tagName() const;
    QString className() const;
    QString id() const;
    QString name() const;
    QString type() const;
    // Anchors: the absolute address the link goes to; empty without an href.
    QString href() const;
    // The href attribute as the page writes it, for documents built from
    // text; a browser snapshot keeps only the absolute address and gives that.
    QString hrefAttribute() const;
    bool hasHref() const;
    QString innerText() const;
    // One of dom::ExtraAttributeNames() as written; empty when absent.
    QString getAttribute(const QString &name) const;
    bool hasAttribute(const QString &name) const;

    // Descendants with that tag name (case-insensitive, "*" for all).
    ElementList getElementsByTagName(const QString &tag) const;
    Element parentElement() const;
    QList<Element> children() const;

    // Act on the live page; nothing for documents built from text.
    void click() const;
    void setValue(const QString &value) const;

private:
    friend class Document;
    friend class ElementList;
    Element(std::shared_ptr<const dom::DocumentData> data, int index)
        : m_data(std::move(data)), m_index(index)
    {
    }
    const dom::Node *node() const;

    std::shared_ptr<const dom::DocumentData> m_data;
    int m_index = -1;
};

class ElementList::const_iterator
{
public:
    using difference_type = std::ptrdiff_t;
    using value_type = Element;
    const_iterator(const ElementList *list, int pos) : m_list(list), m_pos(pos) {}
    Element operator*() const { return m_list->item(m_pos); }
    const_iterator &operator++()
    {
        ++m_pos;
        return *this;
    }
    bool operator!=(const const_iterator &o) const { return m_pos != o.m_pos; }
    bool operator==(const const_iterator &o) const { return m_pos == o.m_pos; }

private:
    const ElementList *m_list;
    int m_pos;
};

// A snapshot of one HTML document: every element in document order with the
// fields the application reads. A default-constructed document is "none":
// every lookup on it comes back empty.
class Document
{
public:
    Document() = default;

    // Parses HTML text. The bytes are decoded as the page declares (BOM or
    // meta charset), UTF-8 otherwise; address is the page's own address.
    static Document FromHtml(const QByteArray &bytes, const QString &address);
    static Document FromHtml(const QString &text, const QString &address);

    // Reads what SnapshotScript() returns in the browser; backend carries
    // clicks and value writes to the live page. Malformed input gives an
    // empty document.
    static Document FromSnapshot(QStringView payload,
                                 std::shared_ptr<DocumentBackend> backend = {});

    // Script for one runJavaScript call that returns the snapshot as text and
    // keeps the elements under `generation` for the actions below.
    static QString SnapshotScript(int generation);
    // The same for a lean snapshot of the selected elements.
    static QString SnapshotScript(int generation, const SnapshotSelection &selection);
    // Scripts that act on element `index` of snapshot `generation`.
    static QString ClickScript(int generation, int index);
    static QString SetValueScript(int generation, int index, const QString &value);

    bool isNull() const { return !m_data; }
    QString URL() const;
    ElementList getElementsByTagName(const QString &tag) const;
    Element getElementById(const QString &id) const;

    // Every element in document order.
    int elementCount() const;
    Element element(int index) const;

    const dom::DocumentData *data() const { return m_data.get(); }

    explicit Document(std::shared_ptr<const dom::DocumentData> data) : m_data(std::move(data)) {}

private:
    std::shared_ptr<const dom::DocumentData> m_data;
};

} // namespace quorvex
