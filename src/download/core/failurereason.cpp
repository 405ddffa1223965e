/*
 * Turns HTTP statuses, libcurl result codes and errno values into the short Chinese reasons a
 * download row shows, and supplies fixed texts for the faults the download code finds itself.
 * Transfer and Write reuse some of the fixed texts (NoResponse, Incomplete, TooBig), so a fault
 * reads the same whichever check found it.
 */
#include "download/core/failurereason.h"

#include <curl/curl.h>

#include <cerrno>

namespace quorvex::failure
{

QString HttpStatus(int status)
{
    // Any status number goes in as is: 404 gives "服务器返回 404".
    return QStringLiteral("服务器返回 %1").arg(status);
}

QString Transfer(int code)
{
    // Related libcurl codes share one text; for example both lookup failures, host and proxy, give
    // "找不到服务器".
    switch (code) {
    case CURLE_OK:
        // Success maps to an empty string, so an empty result means there was no transfer fault.
        return {};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("找不到服务器");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("无法连接服务器");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("连接超时");
    case CURLE_GOT_NOTHING:
        return NoResponse();
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QStringLiteral("连接被重置");
    case CURLE_PARTIAL_FILE:
        return Incomplete();
    case CURLE_FILESIZE_EXCEEDED:
        return TooBig();
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("重定向次数过多");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return QStringLiteral("安全连接失败");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("服务器响应无法识别");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("无法写入文件");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("下载地址无效");
    default:
        // A code not listed keeps its number in the text, as "网络错误（N）".
        return QStringLiteral("网络错误（%1）").arg(code);
    }
}

QString Write(int errorNumber)
{
    // The errno values are grouped into permissions or read-only storage, full disk or quota,
    // size, missing folders, long names and non-regular files.
    switch (errorNumber) {
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("保存文件夹不可写");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EFBIG:
        return QStringLiteral("文件超过磁盘允许的大小");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("保存文件夹不存在");
    case ENAMETOOLONG:
        return QStringLiteral("文件名过长");
    case ENXIO:
    case ELOOP:
        // A pipe, device or link under a name the download writes.
        return QStringLiteral("文件位置被非普通文件占用");
    default:
        // Zero and any errno not listed give the general write text.
        return QStringLiteral("无法写入文件");
    }
}

QString NoResponse()
{
    return QStringLiteral("服务器没有响应");
}

QString HeadTimeout()
{
    return QStringLiteral("等待服务器响应超时");
}

QString Stalled()
{
    return QStringLiteral("下载停滞超时");
}

QString TooSlow()
{
    return QStringLiteral("下载速度过低");
}

QString Incomplete()
{
    return QStringLiteral("连接中断，文件不完整");
}

QString EmptyBody()
{
    return QStringLiteral("服务器没有返回内容");
}

QString TooBig()
{
    return QStringLiteral("文件超过大小限制");
}

QString Cancelled()
{
    return QStringLiteral("下载已取消");
}

QString CannotReplace()
{
    return QStringLiteral("无法替换已有文件");
}

QString BadTarget()
{
    return QStringLiteral("文件名无效");
}

QString Deferred()
{
    return QStringLiteral("上一个下载尚未结束，稍后重试");
}

QString ResumeRefused()
{
    return QStringLiteral("服务器的续传应答不符，下次从头下载");
}

QString PartialAnswer()
{
    return QStringLiteral("服务器只返回了文件的一部分");
}

QString KeptChanged()
{
    return QStringLiteral("已下载的部分文件被改动，下次从头下载");
}

} // namespace quorvex::failure
