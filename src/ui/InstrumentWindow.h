#pragma once

#include "patch/InstrumentSource.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tessivar {

class TDeviceComboBox;

// "Instrument Input": the MIDI input the instrument's output reaches, which "Read from
// Instrument" reads its answer from, and whether the program follows its panel there. The
// owner reads and polls; this window only chooses and shows.
class TInstrumentFrm : public QWidget
{
    Q_OBJECT
public:
    TInstrumentFrm(InstrumentSource &input, QWidget *parent = nullptr);

    // Lists the sources again, keeping the one open selected.
    void RefreshSources();
    void SetFollowing(bool follow);
    // What the last read or the panel did.
    void ShowStatus(const QString &text);

signals:
    // The user chose the input named name, or "(none)" (an empty name).
    void sourceChosen(const QString &name);
    void followChanged(bool follow);
    void readRequested();

private:
    // The controls; tests find them by these names as object names.
    QLabel *lblSource;         // "MIDI input:"
    TDeviceComboBox *cbSource; // "(none)", then the sources, read again when opened
    QCheckBox *chkFollow;      // "Follow the panel" (Alt+F)
    QPushButton *btnRead;      // "Read from Instrument" (Alt+R)
    QLabel *lblStatus;         // what the last read or the panel did
    QPushButton *btnClose;     // "Close"

    InstrumentSource &input_;
};

} // namespace tessivar
