/*
 * Reads and writes the recent-folder list kept in SaveList.dat in the application's folder, one
 * UTF-8 entry per line. Reading cleans each line and drops duplicates that differ only in letter
 * case. Writing goes through QSaveFile.
 */
#include "app/folderhistory.h"

#include "app/appfolder.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace quorvex
{

bool ReadFolderHistory(const QString &filePath, QStringList *entries)
{
    QFile f(filePath);
    if (!f.exists())
        return false;
    // The list is cleared once the file is known to exist, so a file that cannot be opened yields
    // an empty list and true.
    entries->clear();
    if (!f.open(QIODevice::ReadOnly))
        return true;

    int nonEmpty = 0;
    // Read line by line so that a huge file costs only its first lines.
    while (!f.atEnd()) {
        // A line longer than the cap arrives in pieces, and each piece is treated as its own line.
        QByteArray raw = f.readLine(64 * 1024);
        raw.replace('\0', QByteArray());
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString line = decode(raw);
        line.remove(QChar::ReplacementCharacter);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Duplicates count toward the 100 as well, so fewer than 100 entries may be kept.
        if (++nonEmpty > 100)
            break;
        // The first spelling of a folder wins; later ones differing only in case are skipped.
        if (!entries->contains(line, Qt::CaseInsensitive))
            entries->append(line);
    }
    return true;
}

void WriteFolderHistory(const QString &filePath, const QStringList &entries)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old list intact.
    QSaveFile f(filePath);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray out;
    // One empty line keeps the file in existence, so a later read returns true with an empty list
    // instead of false.
    if (entries.isEmpty())
        out = "\r\n";
    for (const QString &e : entries)
        out += e.toUtf8() + "\r\n";
    f.write(out);
    f.commit();
}

QString FolderHistoryFile()
{
    return AppFile(QStringLiteral("SaveList.dat"));
}

} // namespace quorvex
