/*
 * Turns the pending list into UTF-8 text with one line per row for saving, and words the message
 * shown once the file is written, its size given in kilobytes.
 */
#include "search/pendingexport.h"

#include "search/pendinglist.h"

#include <QLocale>

namespace quorvex
{

QByteArray PendingExportBytes(const PendingList &list)
{
    QString text;
    for (int i = 0; i < list.count(); ++i) {
        const PendingArticle &r = list.at(i);
        text += r.title + QStringLiteral("-【") + r.type + QStringLiteral("】") + r.state +
                QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

QString ExportDoneMessage(qint64 fileBytes)
{
    // Thousands separators and one decimal, whatever the user's locale.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("保存文件完毕：") + english.toString(double(fileBytes) / 1024.0, 'f', 1) +
           QStringLiteral("KB");
}

} // namespace quorvex
