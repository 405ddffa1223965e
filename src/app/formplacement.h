#pragma once

class QWidget;

namespace quorvex
{

// Window placement under the window's object name as section.
void SaveFormPlacement(QWidget *window);
void RestoreFormPlacement(QWidget *window);

} // namespace quorvex
