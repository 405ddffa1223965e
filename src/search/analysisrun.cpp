/*
 * Runs one analysis command over the pending list, one row at a time on the event loop. start
 * queues nextRow, which emits progress, skips rows the variant does not take and passes a taken
 * row to analyse. A key ending in .pdf is handed off as it stands; any other key is fetched with
 * curl, subject to the host's pause and a size limit, and pageArrived hands off the PDF address
 * found in the page. rowFinished records the row's state and queues the next row through afterRow,
 * until finish emits the success count.
 */
#include "search/analysisrun.h"

#include "download/core/failurereason.h"
#include "search/citation.h"
#include "search/pendinglist.h"
#include "web/curltransfer.h"
#include "web/pagefetch.h"

#include <QTimer>
#include <QUrl>

#include <utility>

namespace quorvex
{

namespace analysisreason
{
QString NoPdfLink()
{
    return QStringLiteral("没有找到PDF链接");
}

QString PageFailed(const QString &why)
{
    return QStringLiteral("网页打开失败：") + why;
}

QString SitePause()
{
    return QStringLiteral("网站要求暂停");
}

QString Stopped()
{
    return PageFailed(QStringLiteral("分析已停止"));
}
} // namespace analysisreason

AnalysisRun::AnalysisRun(PendingList &list, AnalysisVariant variant, const AnalysisLimits &limits,
                         QObject *parent)
    : QObject(parent), m_list(&list), m_variant(variant), m_limits(limits),
      m_pauseTimer(new QTimer(this))
{
    m_pauseTimer->setSingleShot(true);
    connect(m_pauseTimer, &QTimer::timeout, this, &AnalysisRun::fetchPage);
}

AnalysisRun::~AnalysisRun()
{
    if (m_transfer)
        m_transfer->cancel();
}

void AnalysisRun::setSelection(std::function<bool(int row)> isSelected)
{
    m_isSelected = std::move(isSelected);
}

void AnalysisRun::start()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Running;
    // The count is fixed here, so rows added during the run are not visited; nextRow still checks
    // the live count in case the list shrinks.
    m_count = m_list ? m_list->count() : 0;
    m_next = 0;
    // Queued, so the first progress signal comes after start has returned to its caller.
    QMetaObject::invokeMethod(this, &AnalysisRun::nextRow, Qt::QueuedConnection);
}

void AnalysisRun::stop()
{
    if (m_state != State::Running)
        return;
    // Without a row in hand nothing is cancelled; the flag is read only by afterRow's queued step,
    // which then finishes.
    m_stopRequested = true;
    if (!m_rowInHand)
        return;
    // The row whose page was on its way ends with what the cancelled fetch
    // gave: nothing.
    const bool fetching = m_transfer || m_pauseTimer->isActive();
    m_pauseTimer->stop();
    dropTransfer();
    if (fetching)
        pageArrived({}, analysisreason::Stopped());
}

void AnalysisRun::nextRow()
{
    if (m_state != State::Running)
        return;
    // Rows the variant passes over without a pause are skipped here at once.
    for (;;) {
        if (!m_list || m_next >= m_count || m_next >= m_list->count()) {
            finish();
            return;
        }
        const int i = m_next++;
        const PendingArticle row = m_list->at(i);
        QPointer<AnalysisRun> self(this);
        emit progress(i + 1, m_count, row.title);
        // A progress handler may delete the run, stop it or shorten the list, so all three are
        // checked again before the row is used.
        if (!self || m_state != State::Running)
            return;
        if (!m_list || i >= m_list->count()) {
            finish();
            return;
        }
        const bool selected = m_isSelected && m_isSelected(i);
        if (!VariantTakes(m_variant, m_list->at(i), selected)) {
            // Skips of Selected go through afterRow, one event-loop pass each, so stop is looked
            // at between them; the other variants skip within this loop without returning.
            if (VariantYieldsOnSkip(m_variant)) {
                afterRow();
                return;
            }
            continue;
        }
        if (VariantClearsState(m_variant))
            m_list->setState(i, QString());
        analyse(i);
        return;
    }
}

void AnalysisRun::afterRow()
{
    // One pass of the event loop between rows, then the stop is looked at.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_state != State::Running)
                return;
            if (m_stopRequested)
                finish();
            else
                nextRow();
        },
        Qt::QueuedConnection);
}

void AnalysisRun::analyse(int row)
{
    // The fields are copied because the page arrives later, when the list may have changed;
    // results are written back by key.
    const PendingArticle &r = m_list->at(row);
    m_key = r.key;
    m_title = r.title;
    m_type = r.type;
    m_folder = r.folder;
    m_rowInHand = true;
    if (m_key.toLower().endsWith(QStringLiteral(".pdf"))) {
        QPointer<AnalysisRun> self(this);
        emit handOff(m_key, m_title, m_type, m_folder, r.tag);
        if (self)
            rowFinished(true, {});
        return;
    }
    fetchPage();
}

void AnalysisRun::fetchPage()
{
    // A key that is no web address is not sent anywhere.
    const QUrl address(m_key, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        pageArrived({}, analysisreason::PageFailed(QStringLiteral("网页地址无效")));
        return;
    }
    // The downloads' clock of the host holds the analysis too: no request
    // goes there while it asked for a pause. A short pause is waited out; a
    // longer one fails the row at once.
    const qint64 pauseMs = HostPolicy::instance().pauseLeftMs(m_key);
    // Example: with a 30 s page timeout, a 45000 ms pause fails the row at once. A 5000 ms pause
    // instead starts the single-shot timer, whose timeout calls fetchPage again and so checks the
    // pause anew.
    if (pauseMs > qint64(m_limits.pageFetchTimeoutSec) * 1000) {
        pageArrived({}, analysisreason::SitePause());
        return;
    }
    if (pauseMs > 0) {
        m_pauseTimer->start(int(pauseMs));
        return;
    }
    startTransfer();
}

void AnalysisRun::startTransfer()
{
    m_body.clear();
    m_tooLarge = false;
    auto transfer = std::make_unique<CurlTransfer>();
    CurlTransfer *t = transfer.get();
    t->setUrl(m_key);
    t->setProxy(CurlTransfer::ProxyMode::Direct);
    const int limitMs = m_limits.pageFetchTimeoutSec * 1000;
    t->setConnectTimeoutMs(limitMs);
    t->setTimeoutMs(limitMs);
    connect(t, &CurlTransfer::readyRead, this, [this, t] {
        m_body += t->readAll();
        // Once the body passes PageTextLimit, it is dropped and the transfer is ended here without
        // waiting for finished. dropTransfer then disconnects the transfer, so its finished signal
        // never reaches this run.
        if (m_body.size() > PageTextLimit()) {
            m_tooLarge = true;
            m_body.clear();
            t->cancel();
            onTransferEnded(false);
        }
    });
    connect(t, &CurlTransfer::finished, this, [this](bool ok) { onTransferEnded(ok); });
    m_transfer = std::move(transfer);
    // The lease on the host is taken as the request starts and released when the transfer ends or
    // is dropped.
    m_lease = HostPolicy::Lease(m_key);
    t->start();
}

void AnalysisRun::onTransferEnded(bool ok)
{
    CurlTransfer *t = m_transfer.get();
    if (!t)
        return;
    if (!m_tooLarge && t->bytesAvailable() > 0)
        m_body += t->readAll();
    if (m_body.size() > PageTextLimit()) {
        m_tooLarge = true;
        m_body.clear();
    }
    m_lease.release();
    // Without a received head the status is 0, so no HTTP-status reason can arise.
    const int status = t->headDone() ? t->status() : 0;
    QString reason;
    // Only the first matching case sets the reason: pause, then size, then transfer error, then
    // status 400 or above. The body of an error answer is still searched, and its reason is used
    // only if no PDF address is found.
    if (HostPolicy::instance().noteAnswer(t->effectiveUrl(), status, t->rawHead()) > 0) {
        // A host that asks for a pause gave no page.
        m_body.clear();
        reason = analysisreason::SitePause();
    } else if (m_tooLarge) {
        reason = analysisreason::PageFailed(
            QStringLiteral("网页超过%1MB").arg(PageTextLimit() / (1024 * 1024)));
    } else if (!ok) {
        reason = analysisreason::PageFailed(failure::Transfer(int(t->result())));
    } else if (status >= 400) {
        reason = analysisreason::PageFailed(failure::HttpStatus(status));
    }
    const QByteArray body = std::exchange(m_body, QByteArray());
    dropTransfer();
    pageArrived(body, reason);
}

void AnalysisRun::dropTransfer()
{
    m_lease.release();
    if (!m_transfer)
        return;
    // Released and disconnected before the cancel, so nothing the cancel emits reaches
    // onTransferEnded.
    CurlTransfer *t = m_transfer.release();
    t->disconnect(this);
    t->cancel();
    // It may be inside one of its own signals now.
    t->deleteLater();
}

void AnalysisRun::pageArrived(const QByteArray &body, const QString &failReason)
{
    const QString page = DecodeBytes(body, QStringLiteral("utf-8"));
    // The page's citation tags are kept for the reference exports, also
    // when it offers no PDF.
    if (m_list)
        m_list->setCitationOfKey(m_key, CitationFromPage(page));
    const QString pdf = PdfAddressInPage(page, m_key);
    if (pdf.isEmpty()) {
        // A failed fetch passes an empty body and so finds no link; the fetch's own failure reason
        // is recorded instead of the no-link one.
        rowFinished(false, failReason.isEmpty() ? analysisreason::NoPdfLink() : failReason);
        return;
    }
    QPointer<AnalysisRun> self(this);
    emit handOff(pdf, m_title, m_type, m_folder, m_key);
    if (self)
        rowFinished(true, {});
}

void AnalysisRun::rowFinished(bool ok, const QString &reason)
{
    m_rowInHand = false;
    if (m_list)
        m_list->setStateOfKey(m_key, ok ? analysisstate::Success : analysisstate::Failed, reason);
    if (ok)
        ++m_successes;
    QPointer<AnalysisRun> self(this);
    emit rowDone(m_key, ok, reason);
    if (self)
        afterRow();
}

void AnalysisRun::finish()
{
    if (m_state != State::Running)
        return;
    m_state = State::Finished;
    m_pauseTimer->stop();
    dropTransfer();
    emit finished(m_successes);
}

} // namespace quorvex
