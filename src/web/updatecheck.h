#pragma once

#include <QObject>
#include <QString>

namespace quorvex
{

class uXMLHTTP;

// The start window's check for a newer version: one GET of newver.txt.
// A newer version is announced by newVersionFound; an HTTP error status
// tells the user "请保持网络畅通！".
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    explicit UpdateCheck(QObject *parent = nullptr);
    ~UpdateCheck() override;

    void start(const QString &address);

    // True when the reply names a version newer than major.minor.patch; the
    // reply must be, once trimmed, at most 10 characters of three numbers
    // joined by ".". version receives the trimmed reply.
    static bool IsNewerVersion(const QString &reply, int major, int minor, int patch,
                               QString *version = nullptr);

    uXMLHTTP *request() const { return m_http; }

signals:
    void newVersionFound(const QString &version);

private:
    uXMLHTTP *m_http = nullptr;
};

} // namespace quorvex
