#pragma once

#include <QString>

namespace quorvex
{

// Why a folder cannot take files, as a short Chinese reason for the user;
// empty when it can. A missing folder is created on the way (with its
// parents), so an empty answer means the folder now exists and a file could
// be written into it.
QString FolderWriteProblem(const QString &folder);

// The start-up message when the settings file (or its folder) or the data
// folder cannot be written ("" when all can): each with its reason, and what
// it means for the user, so that settings are never lost without a word.
QString StorageProblemMessage(const QString &settingsFile, const QString &dataFolder);

} // namespace quorvex
