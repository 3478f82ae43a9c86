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
    QApplication::setFont(font);
}

} // namespace tessivar
