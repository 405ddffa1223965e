#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

namespace quorvex {

// A small asynchronous fetch control: one request at a time over libcurl,
// watched by a 10 ms timer that turns its end into events.
class uXMLHTTP : public QObject
{
    Q_OBJECT
public:
    explicit uXMLHTTP(QObject *parent = nullptr);
    ~uXMLHTTP() override;

    void Open_(const QString &AMethod, const QString &AUrl, const QString &SaveFile = QString());
    void SetRequestHeader(const QString &AHeader, const QString &AValue);
    void Send_(const QByteArray &ABody = QByteArray());
    void Abort_();

    bool DownOK() const;
    int ReadyState() const; // 0..4 as the XML HTTP request numbers them
    int Status() const;
    QString StatusText() const;
    QString GetResponseHeader(const QString &AHeader) const;
    QString GetAllResponseHeaders() const;
    QByteArray ResponseBody() const;
    QString ResponseText() const;

    // Texts for the status codes 0..600; empty for codes without one.
    static QString HttpStatusText(int code);

signals:
    void OnReadyStateChange();
    void OnDateArrived();
    void OnDateErr(const QString &txt);

private:
    void tmrReader_Timer();

    struct Private;
    Private *d;
    QTimer *tmrReader = nullptr;
};

} // namespace quorvex
