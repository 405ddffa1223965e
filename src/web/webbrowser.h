#pragma once

#include "web/document.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWebEngineView>

namespace quorvex
{

class BrowserPage;

// A file the page asked the browser to save (a clicked PDF link). The view
// saves nothing itself; this says what was asked, for the download list.
struct OfferedDownload {
    QString url;           // the file's address
    QString linkText;      // text of the link clicked for it, when known
    QString pageTitle;     // title of the page it was asked from
    QString pageUrl;       // that page's address: the referring page
    QString suggestedName; // file name the server or address suggests
    QString mimeType;
};

// The embedded browser of the search window and of the login panel: a web
// view on the application's browser profile with the operations and events
// the windows use. Pages that would open a new window open in this view, and
// a page script cannot close it.
class WebBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    // When set, script dialogs (alert, confirm, prompt) and permission,
    // certificate and other requests are answered "no" without asking.
    void setSilent(bool silent);
    bool Silent() const;

    // While origins are set (as WebOrigin writes them), a form submitted in
    // this view goes only to one of them: any other is refused, whatever a
    // page script did to the form. Empty lifts the limit.
    void setFormOrigins(const QStringList &origins);

    // Starts loading an address ("about:blank" included) and returns at once.
    void Navigate(const QString &address);
    // History moves; without history they do nothing.
    void GoBack();
    void GoForward();
    void Refresh();
    // Ends the load in progress; the page stays as far as it came.
    void Stop();
    bool CanGoBack() const;
    bool CanGoForward() const;
    // True from a navigation request until its page has finished loading.
    bool Busy() const;
    // The address of the page shown.
    QString LocationURL() const;

    // Top-level loads are numbered as they start; a redirect chain is one
    // load. A wait for the load an action starts notes LoadsStarted() before
    // the action and ends once LastCompletedLoad() has passed that number.
    int LoadsStarted() const { return m_loadsStarted; }
    int LastCompletedLoad() const { return m_lastCompletedLoad; }

    // A snapshot of the current top-level document. Waits for the browser
    // while the event loop runs, at most DocumentWaitMs(); an empty document
    // when the page does not answer or the view goes away meanwhile.
    quorvex::Document Document();
    // A lean snapshot: only the selected elements, in one call.
    quorvex::Document Document(const SnapshotSelection &selection);

    // Runs a script in the application's own script world, which the page's
    // scripts cannot reach, and waits for its result as Document() does; an
    // invalid value when none comes.
    QVariant RunScript(const QString &script);

    // The address Navigate() goes to for the text typed: as written when it
    // names a scheme, else as a user would mean it ("example.org/login").
    static QUrl UrlFromAddress(const QString &address);

    static int DocumentWaitMs();
    static void SetDocumentWaitMs(int ms);

signals:
    // A top-level page finished loading (frames inside it never count).
    void DocumentComplete(const QString &url);
    // Status text: the address of the link under the mouse, or empty.
    void StatusTextChange(const QString &text);
    void TitleChange(const QString &text);
    // The page asked to save a file; the request itself was refused.
    void DownloadOffered(const quorvex::OfferedDownload &offer);

private:
    void onLoadingChanged(int status, const QUrl &url);
    void openInPlace(const QUrl &url);
    void startedNavigation();
    void offerDownload(const QString &url, const QString &suggestedName, const QString &mimeType);
    quorvex::Document snapshot(const QString &script, int generation);

    BrowserPage *m_page = nullptr;
    bool m_loading = false;
    bool m_requested = false;
    QUrl m_shownUrl;
    QUrl m_pendingWindow; // a new window's address, opened once the current load ends
    QElapsedTimer m_requestedAt;
    int m_loadsStarted = 0;
    int m_lastCompletedLoad = 0;
};

} // namespace quorvex
