#pragma once

#include <QString>

namespace quorvex
{

// The per-user data folder (SaveList.dat, tmp_555666.txt, the sound files),
// created on demand; stands for the application's own folder.
QString AppFolder();
// AppFolder() + "/" + name.
QString AppFile(const QString &name);

} // namespace quorvex
