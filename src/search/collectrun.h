#pragma once

#include "web/hostpolicy.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace quorvex
{

class CurlTransfer;
class PendingList;

// Collecting without a browser: result pages are fetched over HTTP, read
// with the gumbo document by the same rules as the search window's pages,
// and their "next page" links followed. Nothing blocks: each page comes from
// the event loop.
class CollectRun : public QObject
{
    Q_OBJECT
public:
    struct Options {
        int pages = 1;        // result pages to read at most, the first included
        bool onlyOpen = true; // leave out entries that are not open access
        QString folder;       // the rows' save folder
        int fetchTimeoutSec = 20;
    };

    CollectRun(PendingList &list, const Options &options, QObject *parent = nullptr);
    ~CollectRun() override;

    // Reads the page at address and the pages after it; once.
    void start(const QString &address);
    // Ends after the page in hand.
    void stop();

    int rowsAdded() const { return m_rowsAdded; }
    int pagesRead() const { return m_pagesRead; }

signals:
    // A page was read: the rows it added and why it added none.
    void pageRead(const QString &address, int rows, const QString &notice);
    // The run has ended; failure is empty when every page could be read.
    void finished(const QString &failure);

private:
    void fetch(const QString &address);
    void onEnded(bool ok);
    void finish(const QString &failure);

    PendingList *m_list;
    Options m_options;
    std::unique_ptr<CurlTransfer> m_transfer;
    HostPolicy::Lease m_lease;
    QByteArray m_body;
    QString m_address;
    int m_rowsAdded = 0;
    int m_pagesRead = 0;
    bool m_stopped = false;
    bool m_done = false;
};

// What a result page that gave no rows says: the page may need scripts to
// show its results, which only the browser runs.
QString NoRowsNotice(const QByteArray &page);

} // namespace quorvex
