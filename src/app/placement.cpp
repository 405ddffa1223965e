/*
 * Saves and restores a window's rectangle in twips under a settings section, keyed to the screen
 * resolution it was saved at. SavePlacement writes the resolution text and the four edges, or only
 * "0*0" for a maximised window. RestorePlacement uses the rectangle only when the stored text
 * matches the current screen; otherwise the window opens maximised.
 */
#include "app/placement.h"

#include "app/settingsstore.h"

#include <algorithm>

namespace quorvex
{

namespace
{
const QString kResolution = QStringLiteral("分辨率");
const QString kTop = QStringLiteral("上");
const QString kLeft = QStringLiteral("左");
const QString kWidth = QStringLiteral("宽");
const QString kHeight = QStringLiteral("高");

// Text that is not a whole number gives 0, not the default, so a garbled width or height ends at
// its minimum after the clamps.
int readWhole(const QString &section, const QString &key, int defaultValue)
{
    const QString text = SettingsStore::Read(section, key, QString::number(defaultValue));
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}
} // namespace

QString ScreenResolutionText(const QSize &screenPixels)
{
    // The screen in twips at 15 per pixel, divided back by the fixed 15.
    return QStringLiteral("%1*%2").arg(screenPixels.width()).arg(screenPixels.height());
}

Placement RestorePlacement(const QString &section, const QSize &screenPixels)
{
    Placement p;
    // The default "000" never matches a "W*H" text, so a section with no resolution stored opens
    // maximised.
    if (SettingsStore::Read(section, kResolution, QStringLiteral("000")) !=
        ScreenResolutionText(screenPixels))
        return p;
    p.maximized = false;
    // Whatever the file says, the window lands on the screen (and no sum of
    // hand-edited values can overflow).
    const int screenWidth = qMax(4000, screenPixels.width() * kTwipsPerPixel);
    const int screenHeight = qMax(3000, screenPixels.height() * kTwipsPerPixel);
    const int width = std::clamp(readWhole(section, kWidth, 15000), 4000, screenWidth);
    const int height = std::clamp(readWhole(section, kHeight, 10000), 3000, screenHeight);
    const int left = std::clamp(readWhole(section, kLeft, 100), 0, screenWidth - width);
    const int top = std::clamp(readWhole(section, kTop, 100), 0, screenHeight - height);
    p.twips = QRect(left, top, width, height);
    return p;
}

void SavePlacement(const QString &section, bool maximized, const QRect &twips,
                   const QSize &screenPixels)
{
    if (maximized) {
        // Only the resolution is rewritten; the old rectangle stays in the file but is never used,
        // because "0*0" fails the match on restore.
        SettingsStore::Write(section, kResolution, QStringLiteral("0*0"));
        return;
    }
    SettingsStore::Write(section, kResolution, ScreenResolutionText(screenPixels));
    SettingsStore::Write(section, kTop, QString::number(twips.top()));
    SettingsStore::Write(section, kLeft, QString::number(twips.left()));
    SettingsStore::Write(section, kWidth, QString::number(twips.width()));
    SettingsStore::Write(section, kHeight, QString::number(twips.height()));
}

} // namespace quorvex
