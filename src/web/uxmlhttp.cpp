// Placeholder until the transfer layer lands.
#include "web/uxmlhttp.h"

#include <QTimer>

namespace quorvex {
struct uXMLHTTP::Private {
};
uXMLHTTP::uXMLHTTP(QObject *parent) : QObject(parent), d(new Private) {}
uXMLHTTP::~uXMLHTTP() { delete d; }
void uXMLHTTP::Open_(const QString &, const QString &, const QString &) {}
void uXMLHTTP::SetRequestHeader(const QString &, const QString &) {}
void uXMLHTTP::Send_(const QByteArray &) {}
void uXMLHTTP::Abort_() {}
bool uXMLHTTP::DownOK() const { return false; }
int uXMLHTTP::ReadyState() const { return 0; }
int uXMLHTTP::Status() const { return 0; }
QString uXMLHTTP::StatusText() const { return {}; }
QString uXMLHTTP::GetResponseHeader(const QString &) const { return {}; }
QString uXMLHTTP::GetAllResponseHeaders() const { return {}; }
QByteArray uXMLHTTP::ResponseBody() const { return {}; }
QString uXMLHTTP::ResponseText() const { return {}; }
QString uXMLHTTP::HttpStatusText(int) { return {}; }
void uXMLHTTP::tmrReader_Timer() {}
} // namespace quorvex
