#pragma once

#include <QRect>
#include <QSize>
#include <QString>

namespace quorvex
{

inline constexpr int kTwipsPerPixel = 15;

// "1920*1080" for a screen of that many pixels.
QString ScreenResolutionText(const QSize &screenPixels);

struct Placement {
    bool maximized = true;
    QRect twips; // top-left, width and height in twips when not maximized
};

// Restore rule: a stored resolution that differs from the current one (or
// none stored) opens maximised; otherwise the stored rectangle with the
// minimum sizes applied.
Placement RestorePlacement(const QString &section, const QSize &screenPixels);
// Saves the rectangle, or "0*0" when the window is maximised.
void SavePlacement(const QString &section, bool maximized, const QRect &twips,
                   const QSize &screenPixels);

} // namespace quorvex
