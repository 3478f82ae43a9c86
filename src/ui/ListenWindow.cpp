/*
 * Lets the user choose which audio outputs to listen to, set how a patch is auditioned, and look
 * at the figures of the patches heard. Settings are loaded into the controls once, then written
 * back to the caller's ListenSettings on each change. The form does not play or measure: it emits
 * auditionAsked, and results come back through ShowFigures. The list and heard_ hold the same
 * patches in the same order, newest first, so a row's number finds its picture. The audio input
 * may be null, in which case the form still opens but has nothing to offer or connect.
 */
#include "ListenWindow.h"

#include "DeviceComboBox.h"
#include "ErrorBox.h"
#include "Named.h"
#include "UiText.h"
#include "core/Error.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tessivar {

// A patch's spectrum over time: time to the right, frequency upwards on a log scale, level as
// brightness from -90 dBFS (black) to 0 dBFS (white).
class TSpectrumPicture : public QWidget
{
public:
    explicit TSpectrumPicture(QWidget *parent) : QWidget(parent)
    {
        // Leaves at least 4 pixels for each time column and 3 for each band; the image itself has
        // one pixel for each and is stretched when painted.
        setMinimumSize(SoundFigures::kColumns * 4, SoundFigures::kBands * 3);
        setToolTip(QStringLiteral("The newest patch heard: time to the right, 40 Hz to 16 kHz "
                                  "upwards, the brighter the louder"));
    }

    void Show(const SoundFigures &figures)
    {
        QImage image(SoundFigures::kColumns, SoundFigures::kBands, QImage::Format_RGB32);
        for (int c = 0; c < SoundFigures::kColumns; ++c)
            for (int b = 0; b < SoundFigures::kBands; ++b) {
                const float db = figures.spectrogram[std::size_t(c)][std::size_t(b)];
                // Maps -90..0 dB linearly to 0..255: -45 dB gives 127.5, rounded to 128. Levels
                // outside the range are clamped, so +6 dB is drawn like 0 dB.
                const int level = std::clamp(int(std::lround((db + 90) / 90 * 255)), 0, 255);
                // Image rows count from the top, so band 0 goes into the last row to put low
                // frequencies at the bottom. Blue has its own scale: level 0 becomes (0, 0, 40), a
                // very dark blue, and level 255 becomes (255, 255, 167), a pale yellow.
                image.setPixel(c, SoundFigures::kBands - 1 - b, qRgb(level, level, level / 2 + 40));
            }
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Until the first Show there is no image, and the area is filled black. The widget has to
        // cover its whole rectangle itself in both cases.
        if (image_.isNull())
            painter.fillRect(rect(), Qt::black);
        else
            painter.drawImage(rect(), image_);
    }

private:
    QImage image_;
};

namespace {

QString figure(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("silent");
}

// Stands in the right-hand list for having no right source. ConnectClick recognises it by
// comparing this text, so both places must use the same constant.
const QString kMono = QStringLiteral("(mono)");

} // namespace

// The settings are kept by reference and must outlive this form. The order below matters: ranges
// first, then the stored values, then the signal connections.
TListenFrm::TListenFrm(IAudioInput *input, ListenSettings &settings, QWidget *parent)
    : QDialog(parent), input_(input), settings_(settings)
{
    setWindowTitle(QStringLiteral("Listen"));
    auto *layout = new QVBoxLayout(this);

    auto *sources = new QGroupBox(QStringLiteral("Audio in"), this);
    auto *sourceGrid = new QGridLayout(sources);
    cbLeft = named(new TDeviceComboBox(sources), "cbLeft");
    cbRight = named(new TDeviceComboBox(sources), "cbRight");
    btnConnect = named(new QPushButton(QStringLiteral("Connect"), sources), "btnConnect");
    lblConnected = named(new QLabel(sources), "lblConnected");
    // Output names come from other programs; as plain text, characters such as "<" in them are
    // shown and not read as markup.
    lblConnected->setTextFormat(Qt::PlainText);
    sourceGrid->addWidget(new QLabel(QStringLiteral("Left:"), sources), 0, 0);
    sourceGrid->addWidget(cbLeft, 0, 1);
    sourceGrid->addWidget(new QLabel(QStringLiteral("Right:"), sources), 1, 0);
    sourceGrid->addWidget(cbRight, 1, 1);
    sourceGrid->addWidget(btnConnect, 0, 2);
    sourceGrid->addWidget(lblConnected, 2, 0, 1, 3);
    sourceGrid->setColumnStretch(1, 1);
    layout->addWidget(sources);

    auto *auditions = new QGroupBox(QStringLiteral("Audition"), this);
    auto *form = new QGridLayout(auditions);
    edNote = named(new QSpinBox(auditions), "edNote");
    edNote->setRange(0, 127);
    edVelocity = named(new QSpinBox(auditions), "edVelocity");
    edVelocity->setRange(1, 127);
    edLength = named(new QDoubleSpinBox(auditions), "edLength");
    edLength->setRange(0.05, 5);
    edLength->setSingleStep(0.1);
    edLength->setSuffix(QStringLiteral(" s"));
    edListen = named(new QDoubleSpinBox(auditions), "edListen");
    edListen->setRange(0.5, 10);
    edListen->setSingleStep(0.1);
    edListen->setSuffix(QStringLiteral(" s"));
    chkEvery = named(new QCheckBox(QStringLiteral("Audition every patch"), auditions), "chkEvery");
    btnAudition = named(new QPushButton(QStringLiteral("Audition"), auditions), "btnAudition");
    chkSkip = named(new QCheckBox(QStringLiteral("Skip silent patches"), auditions), "chkSkip");
    edThreshold = named(new QDoubleSpinBox(auditions), "edThreshold");
    // A QDoubleSpinBox starts with a range from 0 upwards, so without this a negative threshold
    // would be clamped to 0 when the settings are loaded.
    edThreshold->setRange(-120, 0);
    edThreshold->setDecimals(1);
    edThreshold->setSuffix(QStringLiteral(" LUFS"));
    edTries = named(new QSpinBox(auditions), "edTries");
    edTries->setRange(1, 100);
    form->addWidget(new QLabel(QStringLiteral("Note:"), auditions), 0, 0);
    form->addWidget(edNote, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Velocity:"), auditions), 0, 2);
    form->addWidget(edVelocity, 0, 3);
    form->addWidget(new QLabel(QStringLiteral("Held:"), auditions), 1, 0);
    form->addWidget(edLength, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("Listen:"), auditions), 1, 2);
    form->addWidget(edListen, 1, 3);
    form->addWidget(chkEvery, 2, 0, 1, 2);
    form->addWidget(btnAudition, 2, 3);
    form->addWidget(chkSkip, 3, 0, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Silent below:"), auditions), 4, 0);
    form->addWidget(edThreshold, 4, 1);
    form->addWidget(new QLabel(QStringLiteral("Tries:"), auditions), 4, 2);
    form->addWidget(edTries, 4, 3);
    layout->addWidget(auditions);

    auto *heard = new QHBoxLayout;
    twFigures = named(new QTreeWidget(this), "twFigures");
    twFigures->setHeaderLabels({QStringLiteral("Patch"), QStringLiteral("LUFS"),
                                QStringLiteral("Max LUFS"), QStringLiteral("Peak dBFS"),
                                QStringLiteral("Centroid Hz"), QStringLiteral("Flatness"),
                                QStringLiteral("Peak after s")});
    twFigures->setRootIsDecorated(false);
    // The figures take what their numbers need; the name takes the rest, cut short with its
    // whole text in its tool tip, so the list never needs a scroll bar sideways.
    twFigures->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call that sets the mode for all columns, as that call would overwrite the
    // mode of the name column.
    twFigures->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // A tree's header stretches its last column by default, which would take room meant for the
    // name.
    twFigures->header()->setStretchLastSection(false);
    twFigures->setTextElideMode(Qt::ElideMiddle);
    twFigures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One text for each column, in the order of the header labels: the index in this array is the
    // column number.
    const QString columnTips[] = {
        QStringLiteral("The patch heard, as the history or the kept patches name it"),
        QStringLiteral("How loud the whole audition is, in LUFS (EBU R128): patches of one "
                       "instrument mostly lie within 20 LU of each other; 10 LU more sounds "
                       "about twice as loud"),
        QStringLiteral("The loudest 3 seconds of it, in LUFS: above LUFS for a sound that "
                       "swells or fades"),
        QStringLiteral("The highest peak of the waveform, in dB below full scale: near 0 the "
                       "sound may clip"),
        QStringLiteral("Where the sound's energy centres, in Hz: low for a dark or muffled "
                       "sound, high for a bright or thin one"),
        QStringLiteral("How noise-like the sound is, from 0 to 1: near 0 for a clear tone, "
                       "near 1 for noise such as a hi-hat or wind"),
        QStringLiteral("Seconds from the note's start until it is at its loudest: short for a "
                       "plucked or struck sound, long for a slow swell")};
    for (int column = 0; column < int(std::size(columnTips)); ++column)
        twFigures->headerItem()->setToolTip(column, columnTips[column]);
    twFigures->setToolTip(QStringLiteral("Choose a patch to see its picture"));
    imgSpectrum = named(new TSpectrumPicture(this), "imgSpectrum");
    heard->addWidget(twFigures, 1);
    heard->addWidget(imgSpectrum);
    layout->addLayout(heard, 1);
    lblStatus = named(new QLabel(this), "lblStatus");
    lblStatus->setTextFormat(Qt::PlainText);
    layout->addWidget(lblStatus);

    // Loaded before the signals are connected. Otherwise the first setValue would call
    // readSettings, which stores all the controls at once: the velocity box, still at its minimum
    // of 1, would overwrite the stored velocity before it was read.
    edNote->setValue(settings_.audition.note);
    edVelocity->setValue(settings_.audition.velocity);
    edLength->setValue(settings_.audition.noteSeconds);
    edListen->setValue(settings_.audition.listenSeconds);
    chkEvery->setChecked(settings_.everyPatch);
    chkSkip->setChecked(settings_.skipSilent);
    edThreshold->setValue(settings_.skip.thresholdLufs);
    edTries->setValue(settings_.skip.tries);
    btnAudition->setToolTip(
        QStringLiteral("Plays the note and measures the current patch (Ctrl+L)"));
    chkSkip->setToolTip(QStringLiteral("Randomize and Mutate draw again while a patch stays below "
                                       "the loudness given, or 30 LU below the loudest patch "
                                       "heard, up to the tries given"));

    for (QSpinBox *box : {edNote, edVelocity, edTries})
        connect(box, &QSpinBox::valueChanged, this, [this] { readSettings(); });
    for (QDoubleSpinBox *box : {edLength, edListen, edThreshold})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { readSettings(); });
    for (QCheckBox *box : {chkEvery, chkSkip})
        connect(box, &QCheckBox::toggled, this, [this] { readSettings(); });
    for (TDeviceComboBox *box : {cbLeft, cbRight}) {
        connect(box, &TDeviceComboBox::aboutToShowPopup, this, [this] { RefreshSources(); });
        // activated is emitted for a choice by the user, not when code sets the index, so
        // refilling the lists in RefreshSources does not count as a choice. One choice in either
        // box sets the flag for both.
        connect(box, &QComboBox::activated, this, [this] { chosenByUser_ = true; });
    }
    connect(btnConnect, &QPushButton::clicked, this, [this] { run([this] { ConnectClick(); }); });
    connect(btnAudition, &QPushButton::clicked, this, &TListenFrm::auditionAsked);
    // The picture of the patch chosen in the list.
    connect(twFigures, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // No current item gives row -1, and the picture shown last then stays. The size check
        // guards against a row that has no figures in heard_.
        const int row = item != nullptr ? twFigures->indexOfTopLevelItem(item) : -1;
        if (row >= 0 && std::size_t(row) < heard_.size())
            imgSpectrum->Show(heard_[std::size_t(row)]);
    });
    RefreshSources();
    showConnected();
    // Wide enough for every figure's column and some of the name beside the picture.
    int figures = 0;
    // Starts at 1 because the name column stretches. Each figure column counts as the wider of its
    // header and the text "-120.0" plus 12 pixels.
    for (int column = 1; column < twFigures->columnCount(); ++column)
        figures +=
            std::max(twFigures->header()->sectionSizeHint(column),
                     twFigures->fontMetrics().horizontalAdvance(QStringLiteral("-120.0")) + 12);
    // Adds room for about 12 average characters of the name, and the frame on both sides.
    twFigures->setMinimumWidth(figures + twFigures->fontMetrics().averageCharWidth() * 12 +
                               twFigures->frameWidth() * 2);
    resize(std::max(640, sizeHint().width()), 520);
}

// Turns an exception from a command into the failed signal, so it does not pass through Qt's event
// handling and the owner decides how to tell the user.
void TListenFrm::run(const std::function<void()> &command)
{
    if (const auto why = FailureOf(command))
        emit failed(*why);
}

// Stores all the controls whichever one changed, so it must not run before each of them has been
// loaded.
void TListenFrm::readSettings()
{
    // The spin box allows 0 to 127, so the value fits the narrower type.
    settings_.audition.note = static_cast<std::uint8_t>(edNote->value());
    settings_.audition.velocity = static_cast<std::uint8_t>(edVelocity->value());
    settings_.audition.noteSeconds = edLength->value();
    // Listening lasts at least as long as the note is held: held for 5 s with a listening time of
    // 2 s stores 5 s, while the box goes on showing 2.
    settings_.audition.listenSeconds = std::max(edListen->value(), edLength->value());
    settings_.everyPatch = chkEvery->isChecked();
    settings_.skipSilent = chkSkip->isChecked();
    settings_.skip.thresholdLufs = edThreshold->value();
    settings_.skip.tries = edTries->value();
}

// Fills both lists anew and selects, in this order, what the user had chosen, what is connected
// now, or a default. With no audio input the left list is empty and the right one has only the
// mono entry.
void TListenFrm::RefreshSources()
{
    const std::vector<std::string> outputs = InstrumentFirst(
        input_ != nullptr ? input_->AudioSources() : std::vector<std::string>{}, device_);
    const IAudioInput::Sources now =
        input_ != nullptr ? input_->AudioConnected() : IAudioInput::Sources{};
    // Until the user chooses, the instrument's first two outputs are offered as left and right.
    for (TDeviceComboBox *box : {cbLeft, cbRight}) {
        // Read before clear() below, which would lose the text.
        QString chosen = chosenByUser_ ? box->currentText() : QString();
        if (chosen.isEmpty())
            chosen = ToUiText(box == cbLeft ? now.left : now.right);
        // Only the right box needs this default: the left one falls to the first output by itself.
        // A second output that OfTheDevicesProgram does not accept is not offered, and the right
        // side then stays at mono.
        if (chosen.isEmpty() && !chosenByUser_ && box == cbRight && outputs.size() > 1 &&
            OfTheDevicesProgram(outputs[1], device_))
            chosen = ToUiText(outputs[1]);
        box->clear();
        if (box == cbRight)
            box->addItem(kMono);
        for (const std::string &output : outputs)
            box->addItem(ToUiText(output));
        // A combo box filled from empty selects its first entry, so a name no longer in the list
        // leaves the left box at the first output and the right box at mono.
        if (const int at = box->findText(chosen); at >= 0)
            box->setCurrentIndex(at);
    }
    showConnected();
}

void TListenFrm::SetDevice(const std::string &device)
{
    // Set before the refresh, which uses it both to order the outputs and to pick the right-hand
    // default.
    device_ = device;
    RefreshSources();
}

// Its errors are thrown and reach the user through run(), so it should be called from there.
void TListenFrm::ConnectClick()
{
    if (input_ == nullptr)
        throw Error("Listening needs a JACK server (jackd or PipeWire's JACK): none runs");
    if (cbLeft->currentText().isEmpty())
        throw Error("No audio output to listen to: start the instrument's audio first");
    // An empty right name means that only the left output is listened to.
    const std::string right =
        cbRight->currentText() == kMono ? std::string() : cbRight->currentText().toStdString();
    // Runs also when ConnectAudio throws, so the label tells what is connected afterwards and not
    // what was asked for.
    const auto shown = qScopeGuard([this] { showConnected(); });
    input_->ConnectAudio(cbLeft->currentText().toStdString(), right);
    // Reached only after the connection succeeded, so a failed choice does not replace the stored
    // sources.
    settings_.sources = {cbLeft->currentText().toStdString(), right}; // for the next run too
}

// Asks the input each time instead of remembering the last request. An empty left name counts as
// nothing connected, whatever the right one is; an empty right name is shown as mono.
void TListenFrm::showConnected()
{
    const IAudioInput::Sources now =
        input_ != nullptr ? input_->AudioConnected() : IAudioInput::Sources{};
    if (input_ == nullptr)
        lblConnected->setText(QStringLiteral("No JACK server runs: nothing can be heard"));
    else if (now.left.empty())
        lblConnected->setText(QStringLiteral("Nothing connected: nothing is heard or measured"));
    else
        lblConnected->setText(
            QStringLiteral("Hearing %1")
                .arg(ToUiText(now.right.empty() ? now.left + " (mono)"
                                                : now.left + " and " + now.right)));
}

// Adds a patch at the top and selects it. The two level figures in LUFS and the peak may read
// "silent"; the other three are printed as they are.
void TListenFrm::ShowFigures(const QString &name, const SoundFigures &f)
{
    auto *item = new QTreeWidgetItem(
        {name, figure(f.integratedLufs, 1), figure(f.maxShortTermLufs, 1), figure(f.peakDbfs, 1),
         QString::number(f.centroidHz, 'f', 0), QString::number(f.flatness, 'f', 3),
         QString::number(f.secondsToPeak, 'f', 2)});
    item->setToolTip(0, name);
    // Must come before setCurrentItem below, whose signal looks up heard_ by the new row's number,
    // 0.
    heard_.push_front(f);
    twFigures->insertTopLevelItem(0, item);
    // Drops the oldest patch from the end of both lists so that their rows keep matching.
    // takeTopLevelItem hands the item over to the caller, so it is deleted here.
    while (twFigures->topLevelItemCount() > kHeardAtMost) {
        delete twFigures->takeTopLevelItem(twFigures->topLevelItemCount() - 1);
        heard_.pop_back();
    }
    twFigures->setCurrentItem(item); // its picture shows
}

// The label was set to plain text in the constructor, so a patch name within the text is shown
// literally.
void TListenFrm::ShowStatus(const QString &text)
{
    lblStatus->setText(text);
}

} // namespace tessivar
