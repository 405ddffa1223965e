#include "web/webbrowser.h"

#include "web/browserprofile.h"
#include "web/weborigin.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <memory>

namespace quorvex
{

namespace
{

int g_documentWaitMs = 5000;

// A navigation request that has not started loading within this time never
// will (an address handed to another program, a same-page jump).
constexpr int kRequestGraceMs = 3000;

// Snapshots are numbered across all views, so that a click meant for one
// snapshot never reaches an element of another.
int g_generation = 0;

// Clicks and value writes of a snapshot reach the live page by element index.
class LivePage final : public DocumentBackend
{
public:
    LivePage(QWebEnginePage *page, int generation) : m_page(page), m_generation(generation) {}

    void click(int index) override
    {
        if (m_page)
            m_page->runJavaScript(Document::ClickScript(m_generation, index),
                                  QWebEngineScript::ApplicationWorld);
    }
    void setValue(int index, const QString &value) override
    {
        if (m_page)
            m_page->runJavaScript(Document::SetValueScript(m_generation, index, value),
                                  QWebEngineScript::ApplicationWorld);
    }

private:
    QPointer<QWebEnginePage> m_page;
    int m_generation;
};

} // namespace

// The page of a WebBrowser: answers script dialogs itself when silent.
class BrowserPage : public QWebEnginePage
{
public:
    explicit BrowserPage(QObject *parent) : QWebEnginePage(BrowserProfile(), parent)
    {
        // TLS stays verified: a certificate error fails the load without a
        // question, as it would without a handler.
        connect(this, &QWebEnginePage::certificateError,
                [](QWebEngineCertificateError error) { error.rejectCertificate(); });
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, Feature feature) {
                    if (silent)
                        setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fullScreenRequested,
                [this](QWebEngineFullScreenRequest request) {
                    if (silent)
                        request.reject();
                });
        connect(this, &QWebEnginePage::quotaRequested, [this](QWebEngineQuotaRequest request) {
            if (silent)
                request.reject();
        });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested,
                [this](QWebEngineRegisterProtocolHandlerRequest request) {
                    if (silent)
                        request.reject();
                });
        connect(this, &QWebEnginePage::fileSystemAccessRequested,
                [this](QWebEngineFileSystemAccessRequest request) {
                    if (silent)
                        request.reject();
                });
    }

    bool silent = false;
    // While not empty, form submissions go to these origins only.
    QStringList formOrigins;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeFormSubmitted && !formOrigins.isEmpty() &&
            !formOrigins.contains(WebOrigin(url)))
            return false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    void javaScriptAlert(const QUrl &origin, const QString &msg) override
    {
        if (!silent)
            QWebEnginePage::javaScriptAlert(origin, msg);
    }
    bool javaScriptConfirm(const QUrl &origin, const QString &msg) override
    {
        return silent ? false : QWebEnginePage::javaScriptConfirm(origin, msg);
    }
    bool javaScriptPrompt(const QUrl &origin, const QString &msg, const QString &defaultValue,
                          QString *result) override
    {
        return silent ? false : QWebEnginePage::javaScriptPrompt(origin, msg, defaultValue, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override
    {
        if (!silent)
            QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
    }
};

WebBrowser::WebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    m_page = new BrowserPage(this);
    setPage(m_page);

    connect(
        m_page, &QWebEnginePage::loadingChanged, this,
        [this](const QWebEngineLoadingInfo &info) { onLoadingChanged(info.status(), info.url()); });
    // A jump within the page (a new #fragment) loads nothing: the request
    // ends when the address changes.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        const auto page = [](const QUrl &u) { return u.adjusted(QUrl::RemoveFragment); };
        if (m_requested && !m_loading && page(url) == page(m_shownUrl))
            m_requested = false;
        m_shownUrl = url;
    });
    connect(m_page, &QWebEnginePage::titleChanged, this, &WebBrowser::TitleChange);
    connect(m_page, &QWebEnginePage::linkHovered, this, &WebBrowser::StatusTextChange);
    // A view never saves files itself (a PDF address opened here asks to):
    // files go through the download list. The request is refused without a
    // word, and the view is no longer busy with it.
    connect(m_page->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *request) {
                if (request->page() != m_page)
                    return;
                const QString url = request->url().toString(QUrl::FullyEncoded);
                const QString name = request->suggestedFileName();
                const QString mime = request->mimeType();
                request->cancel();
                m_requested = false;
                offerDownload(url, name, mime);
            });
    // The text of the link last clicked, so that a file it asks for can be
    // named after it. Kept in the application's own script world, out of
    // the page's reach.
    QWebEngineScript lastLink;
    lastLink.setName(QStringLiteral("quorvex-last-link"));
    lastLink.setInjectionPoint(QWebEngineScript::DocumentCreation);
    lastLink.setWorldId(QWebEngineScript::ApplicationWorld);
    lastLink.setRunsOnSubFrames(false);
    lastLink.setSourceCode(
        QStringLiteral("document.addEventListener('click', function (e) {"
                       " var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;"
                       " if (a) window.__quorvexLastLink = {href: a.href,"
                       " text: (a.innerText || a.textContent || '').replace(/\\s+/g, ' ').trim()};"
                       "}, true);"));
    m_page->scripts().insert(lastLink);
    // A page asking for a new window (a link with a target, window.open)
    // gets its address loaded here instead; no second window appears.
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                const QUrl url = request.requestedUrl();
                // Leave the engine's call before navigating this page.
                QMetaObject::invokeMethod(
                    this, [this, url] { openInPlace(url); }, Qt::QueuedConnection);
            });
    // A page script cannot close the view. The engine would honour
    // window.close() on a page opened directly (and stop its loading), so
    // the call is turned into a no-op before any page script runs; a close
    // request that still arrives (windowCloseRequested) is left unanswered.
    QWebEngineScript noClose;
    noClose.setName(QStringLiteral("quorvex-no-close"));
    noClose.setInjectionPoint(QWebEngineScript::DocumentCreation);
    noClose.setWorldId(QWebEngineScript::MainWorld);
    noClose.setRunsOnSubFrames(false);
    noClose.setSourceCode(QStringLiteral(
        "Object.defineProperty(window, 'close', {value: function () {}, writable: false,"
        " configurable: false});"));
    m_page->scripts().insert(noClose);
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::setSilent(bool silent)
{
    m_page->silent = silent;
}

bool WebBrowser::Silent() const
{
    return m_page->silent;
}

void WebBrowser::setFormOrigins(const QStringList &origins)
{
    m_page->formOrigins = origins;
}

void WebBrowser::startedNavigation()
{
    m_pendingWindow.clear();
    m_requested = true;
    m_requestedAt.start();
}

QUrl WebBrowser::UrlFromAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    QUrl url(trimmed, QUrl::TolerantMode);
    if (url.scheme().isEmpty())
        url = QUrl::fromUserInput(trimmed);
    return url;
}

void WebBrowser::Navigate(const QString &address)
{
    const QUrl url = UrlFromAddress(address);
    if (!url.isValid())
        return;
    startedNavigation();
    m_page->load(url);
}

void WebBrowser::GoBack()
{
    if (!m_page->history()->canGoBack())
        return;
    startedNavigation();
    m_page->triggerAction(QWebEnginePage::Back);
}

void WebBrowser::GoForward()
{
    if (!m_page->history()->canGoForward())
        return;
    startedNavigation();
    m_page->triggerAction(QWebEnginePage::Forward);
}

void WebBrowser::Refresh()
{
    if (m_page->url().isEmpty())
        return;
    startedNavigation();
    m_page->triggerAction(QWebEnginePage::Reload);
}

void WebBrowser::Stop()
{
    m_requested = false;
    m_pendingWindow.clear();
    m_page->triggerAction(QWebEnginePage::Stop);
}

bool WebBrowser::CanGoBack() const
{
    return m_page->history()->canGoBack();
}

bool WebBrowser::CanGoForward() const
{
    return m_page->history()->canGoForward();
}

void WebBrowser::offerDownload(const QString &url, const QString &suggestedName,
                               const QString &mimeType)
{
    OfferedDownload offer;
    offer.url = url;
    offer.pageTitle = m_page->title();
    offer.pageUrl = LocationURL();
    offer.suggestedName = suggestedName;
    offer.mimeType = mimeType;
    // The page itself says what it is: while an address typed for a file is
    // on its way, the view shows that address rather than the page's. The
    // link text is taken when the last link clicked led to the file.
    QPointer<WebBrowser> self(this);
    m_page->runJavaScript(
        QStringLiteral("(function () { var l = window.__quorvexLastLink || {href: '', text: ''};"
                       " return [location.href, document.title, l.href, l.text]; })()"),
        QWebEngineScript::ApplicationWorld, [self, offer](const QVariant &result) mutable {
            if (!self)
                return;
            const QStringList page = result.toStringList();
            if (page.size() == 4) {
                offer.pageUrl = QUrl(page.at(0)).toString(QUrl::FullyEncoded);
                offer.pageTitle = page.at(1);
                if (!page.at(2).isEmpty() && QUrl(page.at(2)) == QUrl(offer.url))
                    offer.linkText = page.at(3);
            }
            emit self->DownloadOffered(offer);
        });
}

bool WebBrowser::Busy() const
{
    return m_loading || (m_requested && m_requestedAt.elapsed() < kRequestGraceMs);
}

QString WebBrowser::LocationURL() const
{
    return m_page->url().toString(QUrl::FullyEncoded);
}

void WebBrowser::onLoadingChanged(int status, const QUrl &url)
{
    m_requested = false;
    switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_loading = true;
        ++m_loadsStarted;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A failed load shows an error page, which completes like any page;
        // a load stopped by another one does not complete.
        m_loading = false;
        m_lastCompletedLoad = m_loadsStarted;
        emit DocumentComplete(url.toString(QUrl::FullyEncoded));
        break;
    default:
        m_loading = false;
        break;
    }
    if (!m_loading && !m_pendingWindow.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QUrl target = m_pendingWindow;
                m_pendingWindow.clear();
                openInPlace(target);
            },
            Qt::QueuedConnection);
    }
}

void WebBrowser::openInPlace(const QUrl &url)
{
    const QString address = url.toString().trimmed();
    if (address.isEmpty() ||
        address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return;
    // The engine drops a load started while the opening page is still
    // loading, so the new window's page follows once that load has ended.
    if (m_loading) {
        m_pendingWindow = url;
        return;
    }
    startedNavigation();
    m_page->load(url);
}

int WebBrowser::DocumentWaitMs()
{
    return g_documentWaitMs;
}

void WebBrowser::SetDocumentWaitMs(int ms)
{
    g_documentWaitMs = ms;
}

quorvex::Document WebBrowser::Document()
{
    const int generation = ++g_generation;
    return snapshot(quorvex::Document::SnapshotScript(generation), generation);
}

quorvex::Document WebBrowser::Document(const SnapshotSelection &selection)
{
    const int generation = ++g_generation;
    return snapshot(quorvex::Document::SnapshotScript(generation, selection), generation);
}

QVariant WebBrowser::RunScript(const QString &script)
{
    struct Answer {
        bool done = false;
        QVariant result;
        QPointer<QEventLoop> loop;
    };
    const auto answer = std::make_shared<Answer>();
    QPointer<WebBrowser> self(this);
    QPointer<QWebEnginePage> page(m_page);

    QEventLoop loop;
    answer->loop = &loop;
    // The callback may come after this call has given up; it then only
    // fills an answer nobody reads.
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                        [answer](const QVariant &result) {
                            answer->done = true;
                            answer->result = result;
                            if (answer->loop)
                                answer->loop->quit();
                        });
    if (!answer->done) {
        QTimer::singleShot(g_documentWaitMs, &loop, &QEventLoop::quit);
        connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    answer->loop = nullptr;
    if (!self || !page || !answer->done)
        return {};
    return answer->result;
}

quorvex::Document WebBrowser::snapshot(const QString &script, int generation)
{
    QPointer<QWebEnginePage> page(m_page);
    const QVariant result = RunScript(script);
    if (!page || !result.isValid())
        return {};
    return quorvex::Document::FromSnapshot(result.toString(),
                                           std::make_shared<LivePage>(page, generation));
}

} // namespace quorvex
