#pragma once

#include <QString>

namespace quorvex
{

// Makes Qt's own texts (Yes/No/OK, file and folder dialogs, the web view's
// menu, the browser engine's error pages) follow the interface language:
// sets the default locale to Simplified Chinese, starts the browser engine
// in it, and installs Qt's own
// qtbase and qtwebengine catalogues. Call once, after the application object
// exists and before any window or browser profile is made. Returns how many
// catalogues were found (0 when the translations are not installed; the
// texts then stay in English).
int InstallChineseTranslations();

// The languages the browser profile asks pages for ("zh-CN,zh"); empty
// before InstallChineseTranslations, when the engine's own default holds.
QString BrowserAcceptLanguages();

} // namespace quorvex
