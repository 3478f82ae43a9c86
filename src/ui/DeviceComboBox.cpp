#include "DeviceComboBox.h"

namespace tessivar {

void TDeviceComboBox::showPopup()
{
    if (beforePopup)
        beforePopup();
    QComboBox::showPopup();
}

} // namespace tessivar
