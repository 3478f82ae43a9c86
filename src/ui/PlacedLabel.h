#pragma once

class QLabel;
class QWidget;

namespace tessivar {

// A plain-text label showing text with its top-left corner at x, y and its own size.
QLabel *PlacedLabel(QWidget *parent, const char *text, int x, int y);

} // namespace tessivar
