#pragma once

namespace quorvex
{

// Makes Qt's own texts (Yes/No/OK, file and folder dialogs, the web view's
// menu, the browser engine's error pages) follow the interface language:
// sets the default locale to Simplified Chinese and installs Qt's own
// qtbase and qtwebengine catalogues. Call once, after the application object
// exists and before any window or browser profile is made. Returns how many
// catalogues were found (0 when the translations are not installed; the
// texts then stay in English).
int InstallChineseTranslations();

} // namespace quorvex
