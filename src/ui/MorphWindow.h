#pragma once

#include "patch/KeptPatches.h"
#include "patch/PatchSession.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tessivar {

// "Morph": two patches A and B, each from the history or the kept patches, and a slider from
// one to the other; each position sends the patch between them. "Cross" sends a child of
// the two. What goes out is the owner's to send, through the signals below.
class TMorphFrm : public QDialog
{
    Q_OBJECT
public:
    TMorphFrm(const PatchHistory &history, KeptPatches *kept, QWidget *parent = nullptr);

    // Lists the history and the kept patches again, keeping what A and B show where it is
    // still there.
    void Reload();
    // The position, 0..100, as moving the slider there.
    void MoveTo(int position);
    int Position() const;

signals:
    // Send the position, in percent, between the patches a and b.
    void morphAsked(const tessivar::Patch &a, const tessivar::Patch &b, int position);
    // Send a child of a and b, mutated after when mutate is true.
    void crossAsked(const tessivar::Patch &a, const tessivar::Patch &b, bool mutate);
    // Keep, or enter in the history, the position between a and b.
    void keepAsked(const tessivar::Patch &a, const tessivar::Patch &b, int position);
    void enterAsked(const tessivar::Patch &a, const tessivar::Patch &b, int position);
    // A command of the window failed, saying why.
    void failed(const std::string &message);

private:
    // Runs one command, telling its failure.
    void run(const std::function<void()> &command);
    // The patch an entry of the list stands for; nothing when it is gone.
    std::optional<Patch> patchOf(const QComboBox *box) const;
    void positionChanged();
    // Runs what with A and B, or says why there are not two.
    void withBoth(const std::function<void(const Patch &, const Patch &)> &what);

    const PatchHistory &history_;
    KeptPatches *kept_;
    QComboBox *cbA;        // the patch at 0 %
    QComboBox *cbB;        // the patch at 100 %
    QSlider *slPosition;   // from A to B, in 1 % steps
    QLabel *lblPosition;   // "40 %"
    QPushButton *btnKeep;  // "Keep Position"
    QPushButton *btnEnter; // "Enter in History"
    QPushButton *btnCross; // "Cross"
    QCheckBox *chkMutate;  // "Mutate the child"
    QStringList listed_;   // the entries the lists show
};

} // namespace tessivar
