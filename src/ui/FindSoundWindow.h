#pragma once

#include "listen/Audition.h"
#include "listen/SearchPass.h"
#include "listen/SoundSearch.h"
#include "patch/KeptPatches.h"
#include "patch/PatchSession.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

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
    // What the window sends through and listens with, lent by the main window.
    struct Instrument
    {
        std::function<IAudioInput *()> input; // nothing without a JACK server
        std::function<IMIDIOut &()> port;     // raises without one
        std::function<std::uint8_t()> channel;
        std::function<const ParameterList &()> list;
        std::function<std::string()> map; // the name patches are kept under
    };

    TFindSoundFrm(PatchSession &session, KeptPatches *kept, const AuditionSettings &audition,
                  Instrument instrument, QWidget *parent = nullptr);
    ~TFindSoundFrm() override;

    // Runs one command, telling its failure; stops everything else heard first.
    std::function<void(const std::function<void()> &)> run;
    // Asks for a sound file; an empty name when the user cancelled.
    std::function<QString(QWidget *)> chooseFile;
    // The search kept patches or sent the best.
    std::function<void()> changed;
    // Ends the auditions of others before the window's own begin.
    std::function<void()> quietOthers;

    // Lists the parameters a search may change, and the kept patches.
    void Reload();
    // Ends what is heard now; the search stays, to go on with.
    void Stop();
    // Another map is in use: the search there was ends, and the parameters are listed anew.
    void MapChanged();
    bool IsSearching() const { return pass_ != nullptr; }
    // Starts a new search, or goes on with the one there is by the budget.
    void StartClick();
    void GoOnClick();
    // Plays the best so far.
    void HearBestClick();
    // Keeps the best five and sends the best.
    void KeepBestClick();
    // What the search came to, as the window says it.
    QString Status() const;
    const SoundSearch *search() const { return search_.get(); }

private:
    void step();
    void startPass(int until, bool bestFirst);
    // Drops the search there was, its plot and what its best sounded like.
    void forget();
    LockedTest leftAlone() const;
    void showProgress();
    // Shows the parameters of the section chosen alone.
    void showSection();
    void updateControls();
    QString targetName() const;

    PatchSession &session_;
    KeptPatches *kept_;
    const AuditionSettings &audition_;
    Instrument instrument_;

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

    std::unique_ptr<SearchSpace> space_;
    std::unique_ptr<SoundSearch> search_;
    SearchPass::Target target_;
    QString targetName_;
    std::map<Positions, SoundSummary> sounds_;
    std::unique_ptr<SearchPass> pass_;
    int until_ = 0;
    std::size_t shown_ = 0, shownRandom_ = 0;
    QTimer *timer_;
    bool stepping_ = false;
};

} // namespace tessivar
