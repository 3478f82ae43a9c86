#include "ApplicationFont.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace tessivar {

namespace {

constexpr int kLayoutPixels = 11;

QFont sansSerif(int pixels)
{
    // Font matching falls back on its own when Liberation Sans is missing; asking the font
    // database first would load every installed font at start-up.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    // Latin text is laid out without the shaping engine, which writing systems that need it
    // still get: half a megabyte less at start-up, and no kerning at this size.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The size of the font the desktop gives the program, in pixels.
int desktopPixels()
{
    const QFont desktop = QApplication::font();
    if (desktop.pixelSize() > 0)
        return desktop.pixelSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return int(std::lround(desktop.pointSizeF() * dpi / 72.0));
}

} // namespace

void ApplyApplicationFont()
{
    static const int pixels = std::max(kLayoutPixels, desktopPixels()); // as the desktop gave it
    QApplication::setFont(sansSerif(pixels));
}

QFont LayoutFont()
{
    return sansSerif(kLayoutPixels);
}

} // namespace tessivar
