/*
 * Emits aboutToShowPopup before opening, so entries replaced by then are shown.
 */
#include "DeviceComboBox.h"

namespace tessivar {

void TDeviceComboBox::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

} // namespace tessivar
