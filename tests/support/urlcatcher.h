#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace quorvex::test
{

// Receives what the desktop would open, through Qt's own URL handler hook
// (QDesktopServices::setUrlHandler(scheme, &catcher, "open")).
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace quorvex::test
