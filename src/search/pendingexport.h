#pragma once

#include <QByteArray>
#include <QString>

namespace quorvex
{

class PendingList;

// One line per row: title "-【" type "】" state, each ended by CR LF, UTF-8.
QByteArray PendingExportBytes(const PendingList &list);

// "保存文件完毕：1.5KB" for a file of 1536 bytes ("#,##0.0" KB).
QString ExportDoneMessage(qint64 fileBytes);

} // namespace quorvex
