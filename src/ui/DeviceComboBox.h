#pragma once

#include <QComboBox>

namespace tessivar {

// A drop-down whose entries are read again each time the user opens it, so a device
// plugged in or a JACK program started after the program is listed.
class TDeviceComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

signals:
    // The list is about to open; a receiver connected directly may replace the entries.
    void aboutToShowPopup();
};

} // namespace tessivar
