#include "ApplicationFont.h"

#include <QApplication>
#include <QFont>

namespace tessivar {

void ApplyApplicationFont()
{
    // Font matching falls back on its own when Liberation Sans is missing; asking the font
    // database first would load every installed font at start-up.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // Latin text is laid out without the shaping engine, which writing systems that need it
    // still get: half a megabyte less at start-up, and no kerning at this size.
    font.setStyleStrategy(QFont::PreferNoShaping);
    QApplication::setFont(font);
}

} // namespace tessivar
