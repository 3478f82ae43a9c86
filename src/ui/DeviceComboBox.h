#pragma once

#include <QComboBox>
#include <functional>

namespace tessivar {

// A drop-down whose entries are read again each time the user opens it, so a device
// plugged in or a JACK program started after the program is listed.
class TDeviceComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // Called before the list opens; it may replace the entries.
    std::function<void()> beforePopup;

    void showPopup() override;
};

} // namespace tessivar
