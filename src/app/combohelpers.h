#pragma once

#include <QString>

class QComboBox;

namespace quorvex
{

// Fills the combo box from the folder-history file; a missing file leaves it.
void LoadFolderHistory(QComboBox *combo, const QString &filePath);
// Writes the combo box's entries to the folder-history file.
void SaveFolderHistory(QComboBox *combo, const QString &filePath);
// Widens the drop-down list so that its longest entry is readable.
void FitComboDropWidth(QComboBox *combo);
// The width FitComboDropWidth gives, for tests.
int ComboDropWidth(QComboBox *combo);

} // namespace quorvex
