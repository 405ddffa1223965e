#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;

namespace quorvex
{

class CurlTransfer;

// A small asynchronous fetch control: one request at a time over libcurl,
// watched by a 10 ms timer that turns its end into events. Status 200 gives
// OnDateArrived; another HTTP status gives OnDateErr with its Chinese text;
// a network failure (reported with a status above 600) gives no event.
class uXMLHTTP : public QObject
{
    Q_OBJECT
public:
    // Status numbers reported for requests that got no HTTP status, in the
    // range the platform's request object uses for them.
    enum NetworkStatus {
        kStatusTimeout = 12002,
        kStatusNameNotResolved = 12007,
        kStatusCannotConnect = 12029,
        kStatusConnectionAborted = 12030,
        kStatusConnectionReset = 12031,
        kStatusInvalidServerResponse = 12152,
        kStatusSecureFailure = 12175,
    };

    // Largest body held in memory; a longer one fails the request.
    static constexpr qsizetype kMaxResponseBytes = 32 * 1024 * 1024;

    explicit uXMLHTTP(QObject *parent = nullptr);
    ~uXMLHTTP() override;

    // Prepares a request; false when the method or address cannot be used.
    bool Open_(const QString &AMethod, const QString &AUrl, const QString &SaveFile = QString());
    void SetRequestHeader(const QString &AHeader, const QString &AValue);
    void Send_(const QByteArray &ABody = QByteArray());
    void Abort_();

    bool DownOK() const { return m_downOK; }
    QString SaveFile() const { return m_saveFile; }
    int ReadyState() const; // 0..4 as the XML HTTP request numbers them
    int Status() const;
    QString StatusText() const;
    QString GetResponseHeader(const QString &AHeader) const;
    QString GetAllResponseHeaders() const;
    QByteArray ResponseBody() const { return m_body; }
    QString ResponseText() const;

    // Texts for the status codes 0..600; empty for codes without one.
    static QString HttpStatusText(int code);
    // Status reported for a request that failed with this curl error.
    static int NetworkFailureStatus(int curlCode);

signals:
    void OnReadyStateChange();
    void OnDateArrived();
    void OnDateErr(const QString &txt);

private:
    void tmrReader_Timer();
    void resetResponse();
    void saveBody();

    std::unique_ptr<CurlTransfer> m_request;
    QTimer *tmrReader = nullptr;
    bool m_downOK = false;
    bool m_opened = false;
    bool m_sent = false;
    QByteArray m_method;
    QString m_url;
    QString m_saveFile;
    QList<QByteArray> m_requestHeaders;
    QByteArray m_body;
    bool m_tooLarge = false;
};

} // namespace quorvex
