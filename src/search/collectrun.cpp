/*
 * Reads result pages over HTTP without a browser and adds their rows to a PendingList. start
 * queues fetch on the event loop. fetch opens a CurlTransfer under a HostPolicy lease and appends
 * incoming bytes to m_body. onEnded then checks the host pause, the size and any transfer or HTTP
 * failure, extracts the rows, and either fetches the next page or ends. m_transfer is set only
 * while a page is in flight, and finish reports through m_done, so stop, a failure and the normal
 * end emit finished at most once between them.
 */
#include "search/collectrun.h"

#include "app/appconfig.h"
#include "download/core/failurereason.h"
#include "search/extraction.h"
#include "search/pendinglist.h"
#include "web/curltransfer.h"
#include "web/document.h"
#include "web/pagefetch.h"

#include <QTimer>
#include <QUrl>

#include <utility>

namespace quorvex
{

QString NoRowsNotice(const QByteArray &page)
{
    // A page built by scripts carries little but them; the browser would
    // run them, a plain fetch cannot.
    const Document doc = Document::FromHtml(page, QString());
    // Example: a page with 3 SCRIPT elements and 2 links counts as scripted and gets the browser
    // notice; the same page with 5 or more links gets the plain no-results notice.
    const bool scripted = doc.getElementsByTagName(QStringLiteral("SCRIPT")).length() > 0 &&
                          doc.getElementsByTagName(QStringLiteral("A")).length() < 5;
    return scripted ? QStringLiteral("此页的结果要由网页脚本显示，命令行读不到；"
                                     "请在桌面程序的浏览器中打开它")
                    : QStringLiteral("此页没有找到结果条目");
}

CollectRun::CollectRun(PendingList &list, const Options &options, QObject *parent)
    : QObject(parent), m_list(&list), m_options(options)
{
}

CollectRun::~CollectRun()
{
    if (m_transfer)
        m_transfer->cancel();
}

void CollectRun::start(const QString &address)
{
    // Only a fresh run starts: a page already read, a transfer in flight or a finished run makes
    // the call do nothing. The zero-delay timer makes start return before fetch can emit finished,
    // for example on an invalid address.
    if (m_pagesRead > 0 || m_transfer || m_done)
        return;
    QTimer::singleShot(0, this, [this, address] { fetch(address); });
}

void CollectRun::stop()
{
    m_stopped = true;
    // With no page in flight, stop only sets m_stopped, and onEnded ends the run after the page it
    // is reading.
    if (m_transfer) {
        m_transfer->cancel();
        m_transfer.reset();
        m_lease.release();
        finish(QStringLiteral("已停止"));
    }
}

void CollectRun::fetch(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only absolute http or https addresses that have a host are fetched; the scheme is compared
    // in lower case.
    if (url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        finish(QStringLiteral("网页地址无效：") + address);
        return;
    }
    // A host still paused by HostPolicy ends the run before any request is made.
    if (HostPolicy::instance().pauseLeftMs(address) > 0) {
        finish(QStringLiteral("网站要求暂停"));
        return;
    }
    m_address = address;
    m_body.clear();
    m_transfer = std::make_unique<CurlTransfer>();
    CurlTransfer *t = m_transfer.get();
    t->setUrl(address);
    t->setProxy(CurlTransfer::ProxyMode::System);
    // One limit serves both the connection and the whole transfer, e.g. fetchTimeoutSec 20 gives
    // 20000 ms for each.
    const int limitMs = m_options.fetchTimeoutSec * 1000;
    t->setConnectTimeoutMs(limitMs);
    t->setTimeoutMs(limitMs);
    connect(t, &CurlTransfer::readyRead, this, [this, t] {
        m_body += t->readAll();
        // Cancelling here and calling onEnded directly ends the page at once; onEnded then reports
        // it as too large, because m_body is still over the limit.
        if (m_body.size() > PageTextLimit()) {
            t->cancel();
            onEnded(false);
        }
    });
    connect(t, &CurlTransfer::finished, this, [this](bool ok) { onEnded(ok); });
    m_lease = HostPolicy::Lease(address);
    t->start();
}

void CollectRun::onEnded(bool ok)
{
    if (!m_transfer)
        return;
    // Ownership is taken before anything else, so a later finished signal from the same transfer
    // finds m_transfer empty and returns at the check above.
    CurlTransfer *t = m_transfer.release();
    t->disconnect(this);
    // It may be inside one of its own signals now.
    t->deleteLater();
    m_lease.release();
    // Bytes that arrived after the last readyRead are still part of the page.
    if (t->bytesAvailable() > 0)
        m_body += t->readAll();
    // Without a received header the status is 0, so the status check below does not fire.
    const int status = t->headDone() ? t->status() : 0;
    const QString effective = t->effectiveUrl();
    // The checks run in a fixed order: a host pause first, then the page size, then the transfer
    // failure, then the HTTP status.
    if (HostPolicy::instance().noteAnswer(effective, status, t->rawHead()) > 0) {
        finish(QStringLiteral("网站要求暂停"));
        return;
    }
    if (m_body.size() > PageTextLimit()) {
        finish(QStringLiteral("网页太大：") + m_address);
        return;
    }
    if (!ok) {
        finish(QStringLiteral("网页打开失败：") + failure::Transfer(int(t->result())));
        return;
    }
    if (status >= 400) {
        finish(QStringLiteral("网页打开失败：") + failure::HttpStatus(status));
        return;
    }

    // m_body is emptied for the next page while the bytes are kept for the notice below.
    const QByteArray page = std::exchange(m_body, QByteArray());
    const Document doc = Document::FromHtml(page, effective);
    const int added = ExtractCurrentPage(doc, *m_list, m_options.folder, m_options.onlyOpen,
                                         config::JournalHost());
    m_rowsAdded += added;
    ++m_pagesRead;
    emit pageRead(effective, added, added > 0 ? QString() : NoRowsNotice(page));

    const Element next = FindNextPageLink(doc);
    const QString nextAddress = next.isNull() ? QString() : next.href();
    // The run ends when stopped, when the page limit is reached (pages 3 ends after the third
    // page), when there is no next link, or when the link points back to this page, which would
    // repeat it forever.
    if (m_stopped || m_pagesRead >= m_options.pages || nextAddress.isEmpty() ||
        nextAddress == effective) {
        finish(QString());
        return;
    }
    // The next page is fetched directly from here, with its own lease and a new transfer.
    fetch(nextAddress);
}

void CollectRun::finish(const QString &failure)
{
    if (m_done)
        return;
    m_done = true;
    emit finished(failure);
}

} // namespace quorvex
