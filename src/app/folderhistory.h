#pragma once

#include <QString>
#include <QStringList>

namespace quorvex
{

// SaveList.dat: recently used folders, one per line, UTF-8 with CR LF.

// The entries to show: at most the first 100 non-empty trimmed lines, each
// once ignoring letter case. NULs and invalid bytes are dropped. Returns
// false when the file does not exist (the caller leaves its list alone).
bool ReadFolderHistory(const QString &filePath, QStringList *entries);

// Writes the entries in order; an empty list writes one empty line.
// Failures are ignored.
void WriteFolderHistory(const QString &filePath, const QStringList &entries);

QString FolderHistoryFile();

} // namespace quorvex
