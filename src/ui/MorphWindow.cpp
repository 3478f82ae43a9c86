/*
 * Lets the user pick two patches, A and B, and asks for what lies between them, a cross of them,
 * or a place for the result. The window changes and sends nothing itself: it loads both patches
 * and emits a signal with them, and the receiver does the work. Reload fills the two boxes, whose
 * entries carry a key that patchOf later turns back into a patch. A move of the slider or a click
 * on a command button goes through run, which turns an exception into the failed signal, and
 * through withBoth, which demands both patches.
 */
#include "MorphWindow.h"

#include "ErrorBox.h"
#include "Named.h"
#include "UiText.h"
#include "core/Error.h"
#include "patch/PatchFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace tessivar {

namespace {

// Indexed by a patch's origin as a number, so the order has to match that enumeration, and a new
// origin needs a name here.
const char *const kOrigins[] = {"Randomize", "Mutate", "Patch file", "Morph",
                                "Cross",     "Search", "Instrument"};

// An entry's data: "h" and the place in the history, or "k" and the kept patch's path.
QString historyKey(std::size_t place)
{
    // The key counts from 0 and the text shown from 1: place 4 has the key "h4" and reads "History
    // 5".
    return QStringLiteral("h%1").arg(place);
}

} // namespace

// The history is held by reference and has to outlive the window. The kept patches may be null;
// the boxes then list the history alone.
TMorphFrm::TMorphFrm(const PatchHistory &history, KeptPatches *kept, QWidget *parent)
    : QDialog(parent), history_(history), kept_(kept)
{
    setWindowTitle(QStringLiteral("Morph"));
    auto *grid = new QGridLayout(this);
    cbA = named(new QComboBox(this), "cbA");
    cbB = named(new QComboBox(this), "cbB");
    slPosition = named(new QSlider(Qt::Horizontal, this), "slPosition");
    slPosition->setRange(0, 100);
    slPosition->setSingleStep(1);
    slPosition->setPageStep(10);
    lblPosition = named(new QLabel(QStringLiteral("0 %"), this), "lblPosition");
    // Room for the widest text, so the slider does not change its length as the number grows.
    lblPosition->setMinimumWidth(
        lblPosition->fontMetrics().horizontalAdvance(QStringLiteral("100 %")));
    grid->addWidget(new QLabel(QStringLiteral("A:"), this), 0, 0);
    grid->addWidget(cbA, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("B:"), this), 1, 0);
    grid->addWidget(cbB, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("A to B:"), this), 2, 0);
    grid->addWidget(slPosition, 2, 1);
    grid->addWidget(lblPosition, 2, 2);

    auto *buttons = new QHBoxLayout;
    btnKeep = named(new QPushButton(QStringLiteral("Keep Position"), this), "btnKeep");
    btnEnter = named(new QPushButton(QStringLiteral("Enter in History"), this), "btnEnter");
    btnCross = named(new QPushButton(QStringLiteral("Cross"), this), "btnCross");
    chkMutate = named(new QCheckBox(QStringLiteral("Mutate the child"), this), "chkMutate");
    auto *close = named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
    buttons->addWidget(btnKeep);
    buttons->addWidget(btnEnter);
    buttons->addSpacing(12);
    buttons->addWidget(btnCross);
    buttons->addWidget(chkMutate);
    buttons->addStretch();
    buttons->addWidget(close);
    grid->addLayout(buttons, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    slPosition->setToolTip(QStringLiteral("Sends the patch between A and B; the arrow keys move "
                                          "it by 1 %, Page Up and Page Down by 10 %"));
    btnCross->setToolTip(QStringLiteral("Sends a child taking each value from A or B at random; "
                                        "it enters the history"));
    chkMutate->setToolTip(
        QStringLiteral("Mutates the child after crossing, at the main window's strength"));

    // The signal comes only when the value changes, by mouse, keys or MoveTo alike.
    connect(slPosition, &QSlider::valueChanged, this,
            [this] { run([this] { positionChanged(); }); });
    connect(btnCross, &QPushButton::clicked, this, [this] {
        run([this] {
            withBoth([this](const Patch &a, const Patch &b) {
                emit crossAsked(a, b, chkMutate->isChecked());
            });
        });
    });
    connect(btnKeep, &QPushButton::clicked, this, [this] {
        run([this] {
            withBoth([this](const Patch &a, const Patch &b) { emit keepAsked(a, b, Position()); });
        });
    });
    connect(btnEnter, &QPushButton::clicked, this, [this] {
        run([this] {
            withBoth([this](const Patch &a, const Patch &b) { emit enterAsked(a, b, Position()); });
        });
    });
    // Another A or B starts again from A.
    for (QComboBox *box : {cbA, cbB})
        connect(box, &QComboBox::activated, this, [this] { MoveTo(0); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    resize(560, sizeHint().height());
    slPosition->setFocus(); // the keys move it at once
    Reload();
    // Setting an index in code does not send activated, so opening the window sends no patch.
    if (cbB->count() > 1) // the newest two: A the one before, B the current one
        cbA->setCurrentIndex(1);
}

// Lists the history from newest to oldest, then the kept patches, in both boxes. Texts and keys
// are filled side by side, so the same index in both has to mean the same patch.
void TMorphFrm::Reload()
{
    QStringList texts, keys;
    // The place is unsigned, so it is tested before being lowered: three entries give 2, 1, 0, and
    // an empty history gives none.
    for (std::size_t i = history_.size(); i-- > 0;) {
        const Patch &patch = history_.At(i);
        QString text = QStringLiteral("History %1: %2")
                           .arg(i + 1)
                           .arg(QLatin1String(kOrigins[int(patch.origin)]));
        if (!patch.map.empty()) // the map it was made with
            text += QStringLiteral(", ") + ToUiText(patch.map);
        // Compares addresses, not contents, so an equal patch elsewhere in the history is not
        // marked as the current one.
        if (&patch == &history_.Current())
            text += QStringLiteral(" (now)");
        texts.push_back(text);
        keys.push_back(historyKey(i));
    }
    if (kept_ != nullptr)
        for (const KeptPatch &kept : kept_->List()) {
            texts.push_back(
                QStringLiteral("Kept: %1 (%2)").arg(ToUiText(kept.name), ToUiText(kept.map)));
            keys.push_back(QStringLiteral("k") + ToUiText(kept.path));
        }
    if (texts == listed_)
        return; // a slider's step changes nothing here
    listed_ = texts;
    for (QComboBox *box : {cbA, cbB}) {
        // The choice is remembered by key, because clearing loses it and new entries shift the
        // indexes. If the key is gone, the box stays at its first entry, the one a refilled box
        // selects by itself.
        const QString chosen = box->currentData().toString();
        box->clear();
        for (qsizetype i = 0; i < texts.size(); ++i)
            box->addItem(texts[i], keys[i]);
        if (const int again = box->findData(chosen); again >= 0)
            box->setCurrentIndex(again);
    }
}

// Goes through the slider, so a new position also sends the morph; at a position already held
// nothing happens.
void TMorphFrm::MoveTo(int position)
{
    slPosition->setValue(position);
}

int TMorphFrm::Position() const
{
    return slPosition->value();
}

// Turns the chosen entry into a patch: "h4" takes place 4 of the history, "k" and a path loads
// that file anew at each call. An empty box gives no patch.
std::optional<Patch> TMorphFrm::patchOf(const QComboBox *box) const
{
    const QString key = box->currentData().toString();
    if (key.startsWith(QLatin1Char('h'))) {
        const std::size_t place = key.mid(1).toULongLong();
        // The boxes may have been filled before the history changed, so the place is checked
        // against its present size.
        if (place < history_.size())
            return history_.At(place);
        return std::nullopt;
    }
    if (key.startsWith(QLatin1Char('k')))
        return LoadPatchFile(key.mid(1).toStdString());
    return std::nullopt;
}

// Exceptions must not pass through Qt's event loop, so the handlers run their work in here and a
// failure leaves as a signal.
void TMorphFrm::run(const std::function<void()> &command)
{
    if (const auto why = FailureOf(command))
        emit failed(*why);
}

// The patches live until the call returns. A receiver gets references to them and has to copy what
// it wants to keep.
void TMorphFrm::withBoth(const std::function<void(const Patch &, const Patch &)> &what)
{
    const std::optional<Patch> a = patchOf(cbA), b = patchOf(cbB);
    if (!a || !b)
        throw Error("Choose two patches, A and B, from the history or the kept patches first");
    what(*a, *b);
}

void TMorphFrm::positionChanged()
{
    // Written first, so the number follows the slider even when a patch is missing and withBoth
    // throws.
    lblPosition->setText(QStringLiteral("%1 %").arg(Position()));
    withBoth([this](const Patch &a, const Patch &b) { emit morphAsked(a, b, Position()); });
}

} // namespace tessivar
