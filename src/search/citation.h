#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quorvex
{

// What an article page says about itself in its citation_* meta tags. Fields
// the page does not name stay empty: nothing is guessed.
struct Citation {
    QString title;
    // In page order, as written ("Smith, Jane" or "Jane Smith"): the
    // citation_author tags, or without any, the names of citation_authors.
    QStringList authors;
    QString journal;
    QString year; // four digits from the publication date
    QString volume;
    QString issue;
    QString firstPage;
    QString lastPage;
    QString doi; // without a "doi:" or resolver prefix

    bool isEmpty() const;
};

// The name (lower case) and content (entities decoded, trimmed) of every
// <meta name=… content=…> tag of an HTML page, in page order.
QList<QPair<QString, QString>> MetaTags(const QString &page);

// The citation_* meta tags of an article page.
Citation CitationFromPage(const QString &page);

} // namespace quorvex
