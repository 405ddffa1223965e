// Method one: one row at a time, over the route the transfer control's
// settings make: the configured proxy, a "Referer: " header and a limited
// wait for the response head. The job itself is the one both methods run.
#include "download/core/downloadqueue.h"

#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/jobroute.h"
#include "web/inet.h"

namespace quorvex
{

int DownloadQueue::PortFromAddress(const QString &address)
{
    // The first "/" from the ninth character on ends the host part; the
    // host part is "host:port" when it holds a number after one colon.
    const qsizetype slash = address.indexOf(QLatin1Char('/'), 8);
    if (slash < 0 || slash + 1 <= 9)
        return 80;
    const QStringList pieces = address.mid(8, slash - 8).split(QLatin1Char(':'));
    if (pieces.size() != 2)
        return 80;
    bool ok = false;
    const int port = pieces.at(1).trimmed().toInt(&ok);
    return ok && port >= 0 && port <= 65535 ? port : 80;
}

QString DownloadQueue::StateText(int State, int responseCode, const QString &responseInfo)
{
    switch (State) {
    case 0:
        return QStringLiteral("0 无状态可报告。");
    case 1:
        return QStringLiteral("1 正在查询所指定的主机的 IP 地址...");
    case 2:
        return QStringLiteral("2 已成功地找到所指定的主机的 IP 地址。");
    case 3:
        return QStringLiteral("3 正在与主机连接...");
    case 4:
        return QStringLiteral("4 已与主机连接成功。");
    case 5:
        return QStringLiteral("5 正在向主机发送请求...");
    case 6:
        return QStringLiteral("6 发送请求已成功。");
    case 7:
        return QStringLiteral("7 正在接收主机的响应...");
    case 8:
        return QStringLiteral("8 已成功地接收到主机的响应。");
    case 9:
        return QStringLiteral("9 正在解除与主机的连接...");
    case 10:
        return QStringLiteral("10 已成功地与主机解除了连接。");
    case 11:
        return QStringLiteral("11 与主机通讯时出现了错误:") + QString::number(responseCode) +
               QLatin1Char(':') + responseInfo;
    case 12:
        return QStringLiteral("12 该请求已经完成，并且所有数据均已接收到。");
    default:
        return QString::number(responseCode) + QLatin1Char(':') + responseInfo;
    }
}

void DownloadQueue::startMethodOne(int row)
{
    if (!m_list->isValidRow(row))
        return;
    if (m_downloadBusy || m_downloadSlots[1]) {
        m_list->modify(row, [](DownloadItem &item) {
            item.state = ItemState::Waiting;
            item.sizeWord = RowWord::WaitAgain;
            item.failureReason = failure::Deferred();
        });
        return;
    }
    markStarting(row);
    m_list->clearProgress(row);

    // The transfer control keeps the connection settings the row goes by.
    Inet &inet = *m_transferControl;
    const Preferences &p = preferences();
    const QString address = firstAddress(m_list->at(row).key);
    JobRoute route;
    if (p.proxyEnabled()) {
        inet.setAccessType(Inet::icNamedProxy);
        inet.setRemotePort(p.proxyPort().trimmed().toInt());
        inet.setProxy(p.proxyAddress() + QLatin1Char(':') + p.proxyPort());
        route.proxy = CurlTransfer::ProxyMode::Proxy;
        route.proxyHostPort = inet.Proxy();
    } else {
        inet.setAccessType(Inet::icUseDefault);
        inet.setProxy(QString());
        inet.setRemotePort(PortFromAddress(address));
    }
    if (address.left(8).toLower() == QLatin1String("https://")) {
        inet.setProtocol(Inet::icHTTPS);
        inet.setRemotePort(443);
    } else {
        inet.setProtocol(Inet::icHTTP);
    }
    // The referring page comes from a web page: a line break in it would add
    // request lines of its own.
    QString referer = StripLineBreaks(m_list->at(row).tag);
    if (referer.isEmpty())
        referer = SiteRootOf(address);
    route.referer = referer.toUtf8();
    route.headWaitSec = m_limits.headWaitSec;
    route.stallSec = m_limits.stallSec;

    startJob(1, row, route);
    Downloader *job = m_downloadSlots[1];
    if (!job)
        return;
    m_methodOneActive = true;
    // Status panel 3 tells how the transfer goes.
    connect(job, &Downloader::TransferState, this, [this, job](int state) {
        emit transferStateText(StateText(state, job->TransferCode(), job->TransferInfo()),
                               state == Inet::icError);
    });
}

} // namespace quorvex
