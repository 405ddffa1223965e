/*
 * Turns the element tree of a search-result page into rows of the pending list. Three readers each
 * match one page layout by tag names and sets of class tokens; each adds one row per entry it
 * accepts and returns how many it handed on. ExtractCurrentPage tries them in turn and stops at
 * the first that found any. ResultPageSelection lists the tags, classes and attributes that the
 * readers and FindNextPageLink look at, so a snapshot taken with it must change whenever they do.
 */
#include "search/extraction.h"

#include "search/pendinglist.h"

namespace quorvex
{

namespace
{
const QString kResultsList = QStringLiteral("results-list");
const QString kContainer = QStringLiteral("pl20 mq640-pr20 hide-overflow");
const QString kAccessLine =
    QStringLiteral("mt6 mb0 inline-block text13 text-gray-light equalize-line-height");
const QString kEntry = QStringLiteral("cleared");

// Class attributes are compared as sets of tokens: the site writes the same
// classes in varying order and adds others beside them.
bool hasClasses(const Element &e, const QString &wanted)
{
    // Example: className "hide-overflow pl20 extra mq640-pr20" matches kContainer, because every
    // wanted token is present.
    return HasAllTokens(e.className(), wanted);
}

// The title link of a card: in its "c-card__title" heading, the link marked
// "view article", or the heading's only link.
Element cardTitleLink(const Element &card)
{
    // Only headings with the c-card__title class count. A heading with several links and none
    // marked view article is passed over for the next heading.
    for (const Element &h3 : card.getElementsByTagName(QStringLiteral("H3"))) {
        if (!hasClasses(h3, QStringLiteral("c-card__title")))
            continue;
        const ElementList links = h3.getElementsByTagName(QStringLiteral("A"));
        for (const Element &a : links) {
            if (a.getAttribute(QStringLiteral("data-track-action"))
                    .trimmed()
                    .compare(QLatin1String("view article"), Qt::CaseInsensitive) == 0)
                return a;
        }
        if (links.length() == 1)
            return links.item(0);
    }
    return {};
}

bool isOpenAccessCard(const Element &card)
{
    // The marker may sit on any descendant of the card, with any case and surrounding spaces.
    for (const Element &e : card.getElementsByTagName(QStringLiteral("*"))) {
        if (e.getAttribute(QStringLiteral("data-test"))
                .trimmed()
                .compare(QLatin1String("open-access"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString cardArticleType(const Element &card)
{
    for (const Element &span : card.getElementsByTagName(QStringLiteral("SPAN"))) {
        if (hasClasses(span, QStringLiteral("c-meta__type")))
            return span.innerText().simplified();
    }
    return {};
}

bool isWebAddress(const QString &address)
{
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}
} // namespace

int ExtractResultsList(const Document &doc, PendingList &list, const QString &folder)
{
    int found = 0;
    const QString ref = doc.URL();
    // found counts each row handed to list.add, whatever add returns.
    for (const Element &ol : doc.getElementsByTagName(QStringLiteral("OL"))) {
        if (!hasClasses(ol, kResultsList))
            continue;
        for (const Element &h2 : ol.getElementsByTagName(QStringLiteral("H2"))) {
            const ElementList links = h2.getElementsByTagName(QStringLiteral("A"));
            // Headings with no link or with several links are skipped.
            if (links.length() != 1)
                continue;
            const Element link = links.item(0);
            const QString title = link.innerText().trimmed();
            const QString address = link.href();
            if (title.isEmpty() || address.isEmpty())
                continue;
            // The row is keyed by the article address itself, with type pdf and the current page's
            // URL as referrer.
            list.add({title, address, QStringLiteral("pdf"), QString(), folder, ref});
            ++found;
        }
    }
    return found;
}

int ExtractResultBlocks(const Document &doc, PendingList &list, const QString &folder,
                        bool onlyOpen, const QString &journalHost)
{
    Element container;
    // Only the first DIV whose classes hold all the container tokens is read.
    for (const Element &div : doc.getElementsByTagName(QStringLiteral("DIV"))) {
        if (hasClasses(div, kContainer)) {
            container = div;
            break;
        }
    }
    if (container.isNull())
        return 0;

    // One flag per access line, in document order; the k-th entry below is paired with the k-th
    // flag.
    QList<bool> open;
    for (const Element &p : container.getElementsByTagName(QStringLiteral("P"))) {
        if (hasClasses(p, kAccessLine))
            open << p.innerText().contains(QStringLiteral("open"), Qt::CaseInsensitive);
    }
    // Without any access line the layout counts as absent and nothing is added, even when onlyOpen
    // is off.
    if (open.isEmpty())
        return 0;

    int found = 0;
    int k = 0;
    const QString ref = doc.URL();
    for (const Element &div : container.getElementsByTagName(QStringLiteral("DIV"))) {
        if (!hasClasses(div, kEntry))
            continue;
        ++k;
        // Entries beyond the number of access lines have no flag and are kept. Example: 3 access
        // lines and 4 entries, so entry 4 is kept with onlyOpen.
        if (onlyOpen && k <= open.size() && !open.at(k - 1))
            continue;
        const Element link = div.getElementsByTagName(QStringLiteral("A")).item(0);
        const QString title = link.innerText().trimmed();
        const QString article = link.href().trimmed();
        if (title.isEmpty() || article.isEmpty())
            continue;
        list.add({title, PdfAddressFromArticle(article, journalHost), QStringLiteral("pdf"),
                  QString(), folder, ref});
        ++found;
    }
    return found;
}

int ExtractResultCards(const Document &doc, PendingList &list, const QString &folder, bool onlyOpen)
{
    int found = 0;
    const QString ref = doc.URL();
    // Every ARTICLE in document order is a candidate. One without a title link has an empty title
    // and is skipped below.
    for (const Element &card : doc.getElementsByTagName(QStringLiteral("ARTICLE"))) {
        const Element link = cardTitleLink(card);
        const QString title = link.innerText().simplified();
        const QString address = link.href().trimmed();
        // A title link that is a script or the like names no article.
        if (title.isEmpty() || !isWebAddress(address))
            continue;
        if (onlyOpen && !isOpenAccessCard(card))
            continue;
        PendingArticle row{title, address, QStringLiteral("pdf"), QString(), folder, ref};
        row.articleType = cardArticleType(card);
        list.add(row);
        ++found;
    }
    return found;
}

int ExtractCurrentPage(const Document &doc, PendingList &list, const QString &folder, bool onlyOpen,
                       const QString &journalHost)
{
    // A page that yields rows from one layout is never read by the later layouts.
    int found = ExtractResultsList(doc, list, folder);
    if (found > 0)
        return found;
    found = ExtractResultBlocks(doc, list, folder, onlyOpen, journalHost);
    if (found > 0)
        return found;
    return ExtractResultCards(doc, list, folder, onlyOpen);
}

const SnapshotSelection &ResultPageSelection()
{
    // The selection is built once, on the first call, and shared by every later call.
    static const SnapshotSelection selection = [] {
        SnapshotSelection s;
        s.tags = {QStringLiteral("A"),    QStringLiteral("OL"),    QStringLiteral("ARTICLE"),
                  QStringLiteral("META"), QStringLiteral("INPUT"), QStringLiteral("BASE")};
        // Headings are read only inside the list and the cards.
        s.within = {{QStringLiteral("H2"), QStringLiteral("OL"), kResultsList},
                    {QStringLiteral("H3"), QStringLiteral("ARTICLE"), QString()}};
        s.classes = {{QStringLiteral("DIV"), kContainer},
                     {QStringLiteral("DIV"), kEntry},
                     {QStringLiteral("P"), kAccessLine},
                     {QStringLiteral("SPAN"), QStringLiteral("c-meta__type")}};
        s.markerAttributes = {QStringLiteral("data-test"), QStringLiteral("data-page")};
        s.textTags = {QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("SPAN")};
        return s;
    }();
    return selection;
}

QString PdfAddressFromArticle(const QString &article, const QString &journalHost)
{
    QString a = article;
    a.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    // The text after the last slash, or the whole address when it has none.
    const QString last = a.mid(a.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = journalHost.indexOf(QLatin1Char('.'));
    const QString domain = dot >= 0 ? journalHost.mid(dot + 1) : journalHost;
    const bool html = a.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive);
    if (html && a.contains(domain + QStringLiteral("/srep/"), Qt::CaseInsensitive))
        return QStringLiteral("http://") + journalHost + QStringLiteral("/articles/") +
               last.left(last.size() - 5) + QStringLiteral(".pdf");
    // Any other address: "/full/" becomes "/pdf/", a trailing ".html" is dropped and ".pdf"
    // appended, e.g. ".../full/abc.html" gives ".../pdf/abc.pdf". An address without ".html" just
    // gains ".pdf".
    a.replace(QStringLiteral("/full/"), QStringLiteral("/pdf/"), Qt::CaseInsensitive);
    if (a.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive))
        a.chop(5);
    return a + QStringLiteral(".pdf");
}

Element FindNextPageLink(const Document &doc)
{
    for (const Element &a : doc.getElementsByTagName(QStringLiteral("A"))) {
        // Example: "Next Page\n" becomes "nextpage" and matches.
        QString text = a.innerText().toLower().trimmed();
        text.remove(QLatin1Char(' '));
        // The browser breaks lines with LF alone; both forms of break go.
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        if (text == QLatin1String("nextpage") || text == QLatin1String("nextpageofresults"))
            return a;
    }
    // Pages whose next link reads "Next" or shows an arrow mark it instead.
    for (const Element &a : doc.getElementsByTagName(QStringLiteral("A"))) {
        // rel is compared as a set of tokens, so "next nofollow" also matches.
        if (HasAllTokens(a.getAttribute(QStringLiteral("rel")), QStringLiteral("next")))
            return a;
        // The walk starts at the link itself and goes up through each of its ancestors.
        for (Element e = a; !e.isNull(); e = e.parentElement()) {
            if (e.getAttribute(QStringLiteral("data-page"))
                    .trimmed()
                    .compare(QLatin1String("next"), Qt::CaseInsensitive) == 0)
                return a;
        }
    }
    return {};
}

} // namespace quorvex
