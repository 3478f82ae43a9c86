#pragma once

#include "Listening.h"
#include "patch/KeptPatches.h"
#include "patch/PatchSession.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tessivar {

class TDistancePlot;

// "Find a Sound": searches the instrument's parameters for the patch whose note sounds most
// like a target (a part of a sound file, or a kept patch heard once), by playing candidates
// and listening; plots the best distance against the auditions, beside the best of the
// random patches heard; plays the best on request, stops and goes on; at the end keeps the
// best five, named after the target, and sends the best.
class TFindSoundFrm : public QDialog
{
    Q_OBJECT
public:
    // The search runs in listening, on the instrument the main window lends.
    TFindSoundFrm(PatchSession &session, KeptPatches *kept, TListening &listening,
                  IInstrument &instrument, QWidget *parent = nullptr);
    ~TFindSoundFrm() override;

    // Lists the parameters a search may change, and the kept patches.
    void Reload();
    // Ends what is heard now; the search stays, to go on with.
    void Stop();
    // Shows whether a search runs, after someone else ended it.
    void ShowSearching();
    // Another map is in use: the search there was ends, and the parameters are listed anew.
    void MapChanged();
    bool IsSearching() const { return listening_.session().IsSearching(); }
    // The sound file chosen as the target.
    void SetTargetFile(const std::string &path);
    // Finds the note the target file plays: its part starts at the note and lasts as long as
    // it sounds, and the auditions play that note for as long as it is held; what was found
    // is said in words.
    void FindTargetNote();
    // Starts a new search, or goes on with the one there is by the budget.
    void StartClick();
    void GoOnClick();
    // Plays the best so far.
    void HearBestClick();
    // Keeps the best five and sends the best.
    void KeepBestClick();
    // What the search came to, as the window says it.
    QString Status() const;
    const SoundSearch *search() const { return listening_.session().search(); }

signals:
    // "Choose...": asks the owner for a sound file (SetTargetFile takes it).
    void chooseFileAsked();
    // The search kept patches or sent the best.
    void changed();
    // A command of the window failed, saying why.
    void failed(const std::string &message);

private:
    // Runs one command, telling its failure.
    void run(const std::function<void()> &command);
    void searchMoved(bool ended, bool reached);
    // Drops the plot of the search there was.
    void forget();
    LockedTest leftAlone() const;
    void showProgress();
    // Shows the parameters of the section chosen alone.
    void showSection();
    void updateControls();
    QString targetName() const;

    PatchSession &session_;
    KeptPatches *kept_;
    TListening &listening_;
    IInstrument &instrument_;

    QRadioButton *rbFile;      // "Sound file:" the target is a part of a file
    QLineEdit *edFile;         // its path
    QPushButton *btnChoose;    // "Choose..."
    QDoubleSpinBox *edStart;   // where the part starts, in seconds
    QDoubleSpinBox *edLength;  // how long it lasts, in seconds
    QRadioButton *rbKept;      // "Kept patch:" the target is a kept patch, heard once
    QComboBox *cbKept;         // which one
    QComboBox *cbSection;      // "All sections", then each section of the map
    QListWidget *lwParameters; // the parameters the search may change, checked
    QSpinBox *edBudget;        // auditions a start or a go-on spends
    QCheckBox *chkCompare;     // "Compare with as many random patches"
    QPushButton *btnStart;     // "Start": a new search
    QPushButton *btnGoOn;      // "Go On": the same search, by the budget more
    QPushButton *btnStop;      // "Stop"
    QPushButton *btnHearBest;  // "Hear Best"
    QPushButton *btnKeepBest;  // "Keep Best Five": keeps them and sends the best
    TDistancePlot *chart;      // best distance against auditions
    int seriesSearch = 0;      // the search's line
    int seriesRandom = 1;      // the random patches'
    QLabel *lblStatus;         // the best distance, against the random patches'
    QSpinBox *edNote;          // the note the auditions of a file's target play
    QDoubleSpinBox *edHeld;    // how long they hold it, in seconds
    QLabel *lblFound;          // what was found of the target's note, in words
    QString lookedInto_;       // the file whose note was found, so leaving the path keeps edits

    std::size_t shown_ = 0, shownRandom_ = 0; // points of the search plotted
};

} // namespace tessivar
