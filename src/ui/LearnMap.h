#pragma once

#include "UserDialogs.h"
#include "learn/LearnSession.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tessivar {

class TDeviceComboBox;

// "Learn Map": the user picks the instrument's output as source, starts learning and turns
// its knobs; each control that moves becomes a row to name, lock or delete. "Save..." asks
// the owner to save the rows as a parameter file and use it.
class TLearnMapFrm : public QDialog
{
    Q_OBJECT
public:
    TLearnMapFrm(LearnSession &session, IUserDialogs &dialogs, QWidget *parent = nullptr);
    ~TLearnMapFrm() override;

    // Lists the sources again, keeping the one selected by its name.
    void RefreshSources();
    void StartClick();
    void StopClick();
    // Learns what arrived; a source that failed is reported and learning stops.
    void PollSource();
    void DeleteClick();
    // Shows the session's rows.
    void ShowRows();

signals:
    // The user asked to save the rows as a parameter file.
    void saveRequested();

protected:
    void done(int result) override;

private:
    // The controls; tests find them by these names as object names.
    QLabel *lblSource;         // "MIDI input:"
    TDeviceComboBox *cbSource; // the sources, read again when opened
    QLabel *lblChannel;        // "Channel:"
    QComboBox *cbChannel;      // "Any", "1" .. "16"
    QPushButton *btnStart;     // "Start" (Alt+S)
    QPushButton *btnStop;      // "Stop" (Alt+O): what arrived before is learned first
    QLabel *lblStatus;         // what to do now
    QTableWidget *tblRows;     // name, where it goes, lowest, highest, values seen, lock
    QPushButton *btnDelete;    // "Delete" (Alt+D): the selected rows
    QPushButton *btnSave;      // "Save..." (Alt+V): the rows as a parameter file, then used
    QPushButton *btnClose;     // "Close"

    void command(const std::function<void()> &run);
    void updateControls();
    void rowEdited(int row, int column);

    LearnSession &session_;
    IUserDialogs &dialogs_; // tells a command's failure
    QTimer *pollTimer_;
    bool showing_ = false; // ShowRows is filling the table
};

} // namespace tessivar
