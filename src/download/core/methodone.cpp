// Method one: one row at a time over the transfer control m_transferControl, with the
// proxy settings, a "Referer: " header, the response head read before any
// file exists, and the body streamed to disk in 2048-byte chunks.
#include "download/core/downloadqueue.h"

#include "app/desktop.h"
#include "app/eventwait.h"
#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "download/core/contenttype.h"
#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/minimumrate.h"
#include "download/core/resumablebody.h"
#include "download/core/stagedfile.h"
#include "web/curltransfer.h"
#include "web/hostpolicy.h"
#include "web/inet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <optional>

namespace quorvex
{

namespace
{
constexpr int kChunkBytes = 2048;
constexpr qsizetype kWriteBytes = 256 * 1024;
// The loop takes chunk after chunk while data is buffered and lets the event
// loop run at least this often; reading waits in the loop anyway whenever
// the buffer runs dry.
constexpr qint64 kYieldEveryMs = 20;
// The row's counters are written at this pace and at the end: the list is
// only painted when the loop yields, so nobody sees the steps in between.
constexpr qint64 kShowEveryMs = 100;

// The status code of a response head's first line ("HTTP/1.1 206 ...").
int StatusOfHead(const QString &head)
{
    return head.section(QLatin1Char(' '), 1, 1).left(3).toInt();
}
} // namespace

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

void DownloadQueue::onTransferStateChanged(int State)
{
    emit transferStateText(
        StateText(State, m_transferControl->ResponseCode(), m_transferControl->ResponseInfo()));
}

void DownloadQueue::downloadCurrentByTransferControl(int row)
{
    if (!m_list->isValidRow(row))
        return;
    if (m_transferControl->StillExecuting() || m_downloadBusy) {
        m_list->modify(row, [](DownloadItem &item) {
            item.state = ItemState::Waiting;
            item.sizeWord = RowWord::WaitAgain;
            item.failureReason = failure::Deferred();
        });
        return;
    }
    QPointer<DownloadQueue> alive(this);
    m_downloadBusy = true;
    m_methodOneActive = true;
    m_methodOneBody =
        ResumableBody::PartialPath(m_list->at(row).folder, firstAddress(m_list->at(row).key));
    downloadFileByTransferControl(row);
    if (!alive)
        return;
    m_downloadBusy = false;
    m_methodOneActive = false;
    m_methodOneTarget.clear();
    m_methodOneBody.clear();
    StartNextSoon();
}

bool DownloadQueue::downloadFileByTransferControl(int row)
{
    if (!m_list->isValidRow(row))
        return false;
    QPointer<DownloadQueue> alive(this);
    Inet &inet = *m_transferControl;
    const Preferences &p = preferences();
    const QString address = firstAddress(m_list->at(row).key);

    // 1. Connection.
    if (p.proxyEnabled()) {
        inet.setAccessType(Inet::icNamedProxy);
        inet.setRemotePort(p.proxyPort().trimmed().toInt());
        inet.setProxy(p.proxyAddress() + QLatin1Char(':') + p.proxyPort());
    } else {
        inet.setAccessType(Inet::icUseDefault);
        inet.setProxy(QString());
        inet.setRemotePort(PortFromAddress(address));
    }
    // 2. Protocol.
    if (address.left(8).toLower() == QLatin1String("https://")) {
        inet.setProtocol(Inet::icHTTPS);
        inet.setRemotePort(443);
    } else {
        inet.setProtocol(Inet::icHTTP);
    }

    // 3.
    m_downloadBusy = true;
    m_list->modify(row, [](DownloadItem &item) { item.failureReason.clear(); });
    showRowActivity(QStringLiteral("正在下载:"), row);

    // A folder that cannot take the file fails the row before anything is
    // asked of the site, as under method two. The name is not final before
    // the head, but the folder is.
    if (const QString path = ItemFilePath(m_list->at(row)); !path.isEmpty()) {
        if (const int error = StagedFile::ProbeFolder(path); error != 0) {
            const QString reason = failure::Write(error);
            m_list->modify(row, [&](DownloadItem &item) {
                item.state = ItemState::Failed;
                item.sizeWord = RowWord::Failed;
                item.failureReason = reason;
            });
            return finishMethodOne(row, false);
        }
    }

    // 4. Request. The referring page comes from a web page: a line break in
    // it would add request lines of its own.
    QString referer = StripLineBreaks(m_list->at(row).tag);
    if (referer.isEmpty())
        referer = SiteRootOf(address);
    const HostPolicy::Lease connection(address);
    // A body kept from an earlier attempt is continued where it stopped.
    ResumableBody body(m_list->at(row).folder, address);
    // A 416 that the kept bytes cannot answer asks once more, without a range.
    QString head;
    int httpStatus = 0;
    std::optional<ResumableBody::Answer> judged;
    for (bool again = true; again;) {
        again = false;
        judged.reset();
        QString requestLines = QStringLiteral("Referer: ") + referer + QStringLiteral("\r\n");
        for (const QByteArray &line : body.requestHeaders())
            requestLines += QString::fromLatin1(line) + QStringLiteral("\r\n");
        inet.Execute(address, QStringLiteral("GET"), QByteArray(), requestLines);
        QElapsedTimer waited;
        waited.start();
        const qint64 headWaitMs = qint64(m_limits.headWaitSec) * 1000;
        while (inet.StillExecuting() && waited.elapsed() < headWaitMs) {
            WaitForEvents(int(qMin<qint64>(50, headWaitMs - waited.elapsed())));
            if (!alive)
                return false;
        }
        // The transfer's own report of how the request went (status panel 3)
        // may still be queued.
        YieldToEvents();
        if (!alive)
            return false;
        if (!m_list->isValidRow(row)) {
            inet.Cancel();
            return false;
        }

        // 5. Head.
        head = inet.GetHeader();
        if (head.isEmpty()) {
            const int code = inet.ResponseCode();
            const QString reason =
                code == CURLE_OPERATION_TIMEDOUT || inet.StillExecuting()
                    ? failure::HeadTimeout()
                    : (code != 0 ? failure::Transfer(code) : failure::NoResponse());
            inet.Cancel();
            m_list->modify(row, [&](DownloadItem &item) {
                item.state = ItemState::Failed;
                item.failureReason = reason;
            });
            return finishMethodOne(row, false);
        }
        httpStatus = inet.HttpStatus();

        // A host that asks for a pause gets it: the row waits, and nothing
        // goes to that host until the pause has passed.
        if (const qint64 pause = HostPolicy::instance().noteAnswer(
                inet.EffectiveURL(), StatusOfHead(head), head.toLatin1())) {
            inet.Cancel();
            m_list->modify(row, [&](DownloadItem &item) {
                item.state = ItemState::Waiting;
                item.failureReason = HostPolicy::PauseReason(pause);
            });
            return finishMethodOne(row, false);
        }
        // A 416 to the kept bytes is the body's to judge.
        if (httpStatus == 416 && body.keptBytes() > 0) {
            judged = body.take(httpStatus, head.toLatin1());
            if (*judged == ResumableBody::Answer::Restart) {
                inet.Cancel();
                again = true;
            }
        }
    }
    // An error page still comes as a body; the row says what it was. A 416
    // that the kept bytes answered is no error.
    const QString statusReason =
        httpStatus >= 400 && !judged ? failure::HttpStatus(httpStatus) : QString();
    // An error answer is no file; a sign-in page (401, 403 as HTML) is kept
    // as a web-page row for the login panel.
    if (!judged && IsErrorAnswer(httpStatus, inet.GetHeader(QStringLiteral("Content-Type")))) {
        inet.Cancel();
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Failed;
            item.failureReason = statusReason;
        });
        return finishMethodOne(row, false);
    }

    // 6. Size, checked before any file exists. A length that is no number
    // ("3e4") is no length: such a body is read whole, to the end of the
    // connection (step 10).
    const bool brokenLength = CurlTransfer::HasBrokenContentLength(head.toLatin1());
    bool numeric = false;
    double announced =
        brokenLength
            ? 0
            : inet.GetHeader(QStringLiteral("Content-Length")).trimmed().toDouble(&numeric);
    if (!numeric || !std::isfinite(announced) || announced < 0)
        announced = 0;
    const ResumableBody::Answer answer =
        judged ? *judged : body.take(StatusOfHead(head), head.toLatin1());
    if (answer == ResumableBody::Answer::Unusable || answer == ResumableBody::Answer::Partial) {
        inet.Cancel();
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Failed;
            item.failureReason = answer == ResumableBody::Answer::Partial
                                     ? failure::PartialAnswer()
                                     : failure::ResumeRefused();
        });
        return finishMethodOne(row, false);
    }
    // A continued body is as long as the whole file, or its range when the
    // total is unknown; the kept bytes may be all of it already.
    const bool resumed =
        (answer == ResumableBody::Answer::Append || answer == ResumableBody::Answer::Kept) &&
        !brokenLength;
    if (resumed)
        announced = double(body.total() > 0 ? body.total() : body.expectedEnd());
    if (IsOverSizeLimit(announced)) {
        inet.Cancel();
        body.discard();
        m_list->modify(row, [](DownloadItem &item) {
            item.state = ItemState::Done;
            item.percentWord = RowWord::TooBig;
            item.failureReason = failure::TooBig();
        });
        return finishMethodOne(row, true);
    }

    // 7. Type. The page of a 416 says nothing of the kept body's type.
    const QString type =
        answer == ResumableBody::Answer::Kept ? QString() : AnswerFileType(head.toLatin1());
    const qsizetype lineEnd = head.indexOf(QStringLiteral("\r\n"));
    const QString statusLine = lineEnd < 0 ? head : head.left(lineEnd);
    const bool headOk = resumed || (statusLine.contains(QStringLiteral("200")) &&
                                    statusLine.contains(QStringLiteral("OK"), Qt::CaseInsensitive));

    // 8. Naming. A folder that cannot be made stays as it was: the file then
    // fails to open there, and nothing lands anywhere else.
    const QString madeFolder = makeRowFolder(m_list->at(row).folder);
    if (!alive)
        return false;
    if (!m_list->isValidRow(row)) {
        inet.Cancel();
        return false;
    }
    m_list->modify(row, [&](DownloadItem &item) {
        item.name = FileNameForRow(item.name, item.key);
        QString folder = madeFolder.isEmpty() ? item.folder : madeFolder;
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        item.folder = folder;
        item.type = type.isEmpty() ? DesktopSafeType(item.type) : type;
    });
    // The row's own earlier file is replaced by the new body, whatever the
    // same-name rule says.
    QString target = ownTarget(row);
    const SameName policy = m_options.sameName;
    if (target.isEmpty() && policy == SameName::Rename) {
        const DownloadItem item = m_list->at(row);
        QString newName;
        target = quorvex::numberedTargetPath(item.folder, item.name, item.type, policy, &newName,
                                             reservedTargets());
        m_list->setColumn(row, ColName, newName);
    } else if (target.isEmpty()) {
        target = ItemFilePath(m_list->at(row));
    }

    // 9. Replace. The target is only ever replaced in one step by the
    // complete new body, so the old file stays until then. Under "跳过" a
    // type that the head changed may name a file the user already has.
    if (policy == SameName::Skip && !quorvex::needsDownload(*m_list, row, policy)) {
        inet.Cancel();
        return true;
    }
    m_methodOneTarget = target;

    bool result = false;
    if ((announced == 0 && !headOk) || brokenLength) {
        // 10. No size and no plain answer: the body in one piece.
        body.discard();
        inet.setIgnoreContentLength(brokenLength);
        result = DownloadWholeBody(inet, row, target);
        if (alive)
            inet.setIgnoreContentLength(false);
        if (!alive)
            return false;
        if (!m_list->isValidRow(row)) {
            inet.Cancel();
            return false;
        }
    } else {
        // 11. Chunked transfer.
        switch (receiveChunks(row, target, announced, body)) {
        case BodyEnd::Complete:
            result = true;
            break;
        case BodyEnd::TooBig:
        case BodyEnd::Skipped:
            return finishMethodOne(row, true);
        case BodyEnd::Failed:
        case BodyEnd::Cancelled:
            return finishMethodOne(row, false);
        case BodyEnd::Lost:
            if (alive)
                inet.Cancel();
            return false;
        }
    }

    // 12. Only a body this row put in place is judged: a failed one left
    // the target as it was, and a skipped one is the user's own file.
    if (result && IsOwnWrittenFile(m_list->at(row), ItemFilePath(m_list->at(row)))) {
        if (!statusReason.isEmpty())
            m_list->modify(row, [&](DownloadItem &item) { item.failureReason = statusReason; });
        CorrectFileType(*m_list, row);
    }
    return finishMethodOne(row, result);
}

DownloadQueue::BodyEnd DownloadQueue::receiveChunks(int row, const QString &target,
                                                    double announced, ResumableBody &file)
{
    QPointer<DownloadQueue> alive(this);
    Inet &inet = *m_transferControl;
    m_list->modify(row, [&](DownloadItem &item) {
        if (announced > 0) {
            item.totalBytes = qint64(announced);
            item.sizeWord = RowWord::None;
        } else {
            item.totalBytes = -1;
            item.sizeWord = RowWord::UnknownSize;
        }
    });

    // The body goes beside the target and takes its place once complete.
    if (target.isEmpty() || !file.open(target)) {
        if (FileExists(target) && file.error() != 0) {
            cannotReplace(row, target);
            return BodyEnd::Failed;
        }
        const QString reason = target.isEmpty() ? failure::BadTarget() : file.failureReason();
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Failed;
            item.sizeWord = RowWord::Failed;
            item.failureReason = reason;
        });
        return BodyEnd::Failed;
    }

    m_list->modify(row, [&](DownloadItem &item) { item.receivedBytes = file.offset(); });

    // Chunks are small; the disk gets them in larger pieces.
    QByteArray pending;
    pending.reserve(kWriteBytes);
    auto flush = [&] {
        const bool written = pending.isEmpty() || file.write(pending);
        pending.resize(0);
        return written;
    };

    const qint64 stallMs = qint64(m_limits.stallSec) * 1000;
    qint64 length = file.offset();
    qint64 lastLength = length;
    MinimumRate rate(m_limits.minRateBytesPerSec, m_limits.minRateWindowSec);
    rate.start();
    QElapsedTimer sinceGrowth, sinceYield, sinceShown;
    sinceGrowth.start();
    sinceYield.start();
    sinceShown.start();

    auto show = [&] {
        m_list->modify(row, [&](DownloadItem &item) {
            // Bytes beyond what the answer framed are no part of the file.
            if (file.fault() == ResumableBody::Fault::Overrun) {
                item.receivedBytes = -1;
                item.percent = -1;
                item.percentWord = RowWord::None;
                return;
            }
            item.receivedBytes = length;
            if (announced > 0 && item.shownNumber(ColSize)) {
                item.percent = WholePercent(length, qint64(announced));
                item.percentWord = RowWord::None;
            }
        });
    };
    // No end but the complete one leaves anything under the target's name;
    // what came of a resumable body stays in its partial file.
    auto discard = [&](RowWord word, ItemState state, BodyEnd end, const QString &reason) {
        show();
        inet.Cancel();
        if (end == BodyEnd::TooBig)
            file.discard();
        else
            flush();
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = state;
            item.failureReason = reason;
            if (end == BodyEnd::TooBig)
                item.percentWord = word;
            else
                item.sizeWord = word;
        });
        return end;
    };
    // The window or the row went away mid-body: what came so far still
    // goes to the partial file, for the next attempt to continue.
    auto lost = [&] {
        inet.Cancel();
        flush();
        return BodyEnd::Lost;
    };
    auto gone = [&] {
        flush();
        return BodyEnd::Lost;
    };

    // The body is read to its end, so that an answer longer than it said is
    // caught; after a 416 that the kept bytes answer, none follows.
    if (!file.bodyFollows())
        inet.Cancel();
    while (file.bodyFollows()) {
        const QByteArray chunk = inet.GetChunk(kChunkBytes, Inet::icByteArray);
        if (!alive)
            return gone();
        if (!m_list->isValidRow(row))
            return lost();
        if (!chunk.isEmpty()) {
            pending.append(chunk);
            length += chunk.size();
            if (pending.size() >= kWriteBytes && !flush())
                return discard(RowWord::Failed, ItemState::Failed, BodyEnd::Failed,
                               file.failureReason());
        }
        if (length > lastLength) {
            lastLength = length;
            sinceGrowth.restart();
        }
        if (sinceShown.elapsed() >= kShowEveryMs) {
            show();
            sinceShown.restart();
        }
        if (sinceYield.elapsed() >= kYieldEveryMs) {
            YieldToEvents();
            sinceYield.restart();
            if (!alive)
                return gone();
            if (!m_list->isValidRow(row))
                return lost();
        }

        // End tests.
        // The stop command cancels the transfer as well, which makes the
        // chunk empty: it must not pass for the end of the body.
        if (!m_downloadBusy)
            return discard(RowWord::Cancelled, ItemState::Failed, BodyEnd::Cancelled,
                           failure::Cancelled());
        if (chunk.isEmpty()) {
            // The body is over. Whether it is whole is the body's to judge:
            // a failed transfer (reset, truncated, stalled), fewer bytes than
            // the answer framed, or more, is no complete download.
            if (!flush())
                return discard(RowWord::Failed, ItemState::Failed, BodyEnd::Failed,
                               file.failureReason());
            const int code = inet.ResponseCode();
            if (file.complete(code == 0))
                break;
            // The transfer's own stall limit reports a time-out.
            const QString reason = code == CURLE_OPERATION_TIMEDOUT ? failure::Stalled()
                                   : code != 0                      ? failure::Transfer(code)
                                                                    : failure::Incomplete();
            return discard(RowWord::Failed, ItemState::Failed, BodyEnd::Failed, reason);
        }
        if (announced == 0 && IsOverSizeLimit(double(length))) {
            // A cut-off file is no skipped one: it goes.
            return discard(RowWord::TooBig, ItemState::Done, BodyEnd::TooBig, failure::TooBig());
        }
        if (stallMs > 0 && sinceGrowth.elapsed() > stallMs)
            return discard(RowWord::Failed, ItemState::Failed, BodyEnd::Failed, failure::Stalled());
        if (rate.tooSlow(length - file.offset()))
            return discard(RowWord::Failed, ItemState::Failed, BodyEnd::Failed, failure::TooSlow());
    }

    if (!flush())
        return discard(RowWord::Failed, ItemState::Failed, BodyEnd::Failed, file.failureReason());
    // The counts are whole before the name appears.
    show();
    QString placedAt = target;
    switch (placeRowBody(row, file, &placedAt, m_list->at(row).type)) {
    case Placing::Placed:
        break;
    case Placing::Skipped:
        return BodyEnd::Skipped;
    case Placing::Failed:
        cannotReplace(row, placedAt);
        return BodyEnd::Failed;
    }
    m_list->modify(row, [&](DownloadItem &item) {
        item.state = ItemState::Done;
        if (item.receivedBytes >= 0 && item.sizeWord == RowWord::UnknownSize)
            item.setComplete(item.receivedBytes, item.receivedBytes);
    });
    return BodyEnd::Complete;
}

void DownloadQueue::cannotReplace(int row, const QString &target)
{
    // The new body cannot take the target's place: whatever is there stays,
    // and the row tells how big it is.
    const qint64 length = FileExists(target) ? QFileInfo(target).size() : -1;
    m_list->modify(row, [&](DownloadItem &item) {
        item.state = ItemState::Failed;
        item.totalBytes = item.receivedBytes = length;
        item.sizeWord = RowWord::None;
        item.percentWord = RowWord::CannotReplace;
        item.failureReason = failure::CannotReplace();
    });
}

bool DownloadQueue::DownloadWholeBody(Inet &inet, int row, const QString &target)
{
    if (!m_list->isValidRow(row))
        return false;
    QPointer<DownloadQueue> alive(this);
    QPointer<Inet> control(&inet);
    m_list->modify(row, [](DownloadItem &item) {
        item.totalBytes = -1;
        item.sizeWord = RowWord::UnknownSize;
    });
    while (inet.StillExecuting()) {
        inet.Cancel();
        WaitForEvents(10);
        if (!alive || !control)
            return false;
    }
    if (!m_list->isValidRow(row))
        return false;
    const QByteArray body = inet.OpenURL(firstAddress(m_list->at(row).key), Inet::icByteArray);
    if (!alive || !control || !m_list->isValidRow(row))
        return false;
    const int status = inet.HttpStatus();
    const QString refused =
        RefusedWholeAnswer(status, inet.GetHeader(QStringLiteral("Content-Type")));
    if (body.isEmpty() || !refused.isEmpty()) {
        const int code = inet.ResponseCode();
        const QString reason = !refused.isEmpty() ? refused
                               : status >= 400    ? failure::HttpStatus(status)
                               : code != 0        ? failure::Transfer(code)
                                                  : failure::EmptyBody();
        m_list->modify(row, [&](DownloadItem &item) {
            item.clearProgress();
            item.state = ItemState::Failed;
            item.failureReason = reason;
        });
        return false;
    }

    // The file holds exactly the body, or stays as it was.
    ResumableBody staged(m_list->at(row).folder, firstAddress(m_list->at(row).key));
    QString placedAt = target;
    if (!target.isEmpty() && staged.openWhole(target, body)) {
        switch (placeRowBody(row, staged, &placedAt, m_list->at(row).type)) {
        case Placing::Placed:
            break;
        case Placing::Skipped:
            return true;
        case Placing::Failed:
            cannotReplace(row, placedAt);
            return false;
        }
    } else {
        const QString reason = target.isEmpty() ? failure::BadTarget() : staged.failureReason();
        m_list->modify(row, [&](DownloadItem &item) {
            item.clearProgress();
            item.sizeWord = RowWord::Failed;
            item.state = ItemState::Failed;
            item.failureReason = reason;
        });
        return false;
    }
    const qint64 length = QFileInfo(placedAt).size();
    const qint64 received = body.size();
    m_list->modify(row, [&](DownloadItem &item) {
        item.setComplete(length, received);
        item.state = ItemState::Done;
    });
    return true;
}

bool DownloadQueue::finishMethodOne(int row, bool result)
{
    m_transferControl->Cancel();
    // One at a time: the login runs before the next file is asked for.
    finishRow(row, LoginTiming::BeforeNextDownload);
    return result;
}

} // namespace quorvex
