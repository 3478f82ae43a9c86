#pragma once

class QFont;

namespace tessivar {

// Liberation Sans (the closest sans serif font when it is not installed) at the desktop's
// font size, or at 11 pixels where the desktop's is smaller.
void ApplyApplicationFont();

// The same font at 11 pixels, the size the main window's controls are placed for: they keep
// their places and sizes whatever the desktop's size.
QFont LayoutFont();

} // namespace tessivar
