#pragma once

#include <QString>

namespace quorvex
{

// The short reasons a download row failed or was put off, shown as the row's
// tooltip and in the status bar when the row is selected. One place for the
// words, so that both download methods say the same thing for the same fault.
namespace failure
{
// "服务器返回 404"
QString HttpStatus(int status);
// A transfer that ended with libcurl's error number code (a CURLcode).
QString Transfer(int code);
// A file that could not be created or written, by the system's errno.
QString Write(int errorNumber);

QString NoResponse();    // the server sent no response head
QString HeadTimeout();   // no response head within the wait
QString Stalled();       // no data for the stall limit
QString TooSlow();       // below the minimum rate for a whole window
QString Incomplete();    // the connection ended before the announced size
QString EmptyBody();     // the answer had no body at all
QString TooBig();        // above the size limit ("大文件，跳过")
QString Cancelled();     // the user stopped the download
QString CannotReplace(); // the finished body could not take the target's place
QString BadTarget();     // the row names no file inside its folder
QString Deferred();      // method one was still busy ("等待重新下载")
QString ResumeRefused(); // a partial answer that does not continue the kept bytes
QString PartialAnswer(); // a slice of the file where the whole was asked for
QString KeptChanged();   // the kept partial file shrank or was replaced meanwhile
} // namespace failure

} // namespace quorvex
