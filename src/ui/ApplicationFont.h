#pragma once

namespace tessivar {

// Liberation Sans at 11 pixels, the size the windows are laid out for; the closest sans
// serif font when it is not installed.
void ApplyApplicationFont();

} // namespace tessivar
