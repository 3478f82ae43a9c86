/*
 * Lays out the window that chooses the instrument's MIDI input and turns what the user does into
 * signals for the owner. The input source is only asked here for its names and whether it is open;
 * it is not opened or read. State flows back through the setters, which silence the controls so
 * that showing a state is not taken for a user's choice.
 */
#include "InstrumentWindow.h"

#include "DeviceComboBox.h"
#include "Named.h"
#include "UiText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tessivar {

TInstrumentFrm::TInstrumentFrm(InstrumentSource &input, QWidget *parent)
    : QWidget(parent), input_(input)
{
    setWindowTitle(QStringLiteral("Instrument Input"));
    lblSource = named(new QLabel(QStringLiteral("MIDI input:"), this), "lblSource");
    cbSource = named(new TDeviceComboBox(this), "cbSource");
    cbSource->setMinimumWidth(260);
    chkFollow = named(new QCheckBox(QStringLiteral("&Follow the panel"), this), "chkFollow");
    chkFollow->setToolTip(QStringLiteral(
        "Knobs turned on the instrument move what the program holds, so the next Mutate, Morph "
        "or search starts from the sound on the instrument"));
    btnRead = named(new QPushButton(QStringLiteral("&Read from Instrument"), this), "btnRead");
    btnRead->setToolTip(QStringLiteral(
        "Asks the instrument for the sound it holds, with the map's dump request, and takes "
        "it as the current patch"));
    lblStatus = named(new QLabel(this), "lblStatus");
    lblStatus->setWordWrap(true);
    lblStatus->setMinimumHeight(40);
    btnClose = named(new QPushButton(QStringLiteral("Close"), this), "btnClose");

    auto *grid = new QGridLayout(this);
    grid->addWidget(lblSource, 0, 0);
    grid->addWidget(cbSource, 0, 1, 1, 2);
    grid->addWidget(chkFollow, 1, 1);
    grid->addWidget(btnRead, 1, 2);
    grid->addWidget(lblStatus, 2, 0, 1, 3);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    grid->addLayout(bottom, 3, 0, 1, 3);

    connect(cbSource, &TDeviceComboBox::aboutToShowPopup, this, [this] { RefreshSources(); });
    // QComboBox emits activated for a user's choice alone, not for setCurrentIndex. Row 0 is
    // "(none)" and goes out as an empty name, so that entry must stay first.
    connect(cbSource, &QComboBox::activated, this, [this](int index) {
        emit sourceChosen(index <= 0 ? QString() : cbSource->itemText(index));
    });
    connect(chkFollow, &QCheckBox::toggled, this, &TInstrumentFrm::followChanged);
    connect(btnRead, &QPushButton::clicked, this, &TInstrumentFrm::readRequested);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    RefreshSources();
}

void TInstrumentFrm::RefreshSources()
{
    const QSignalBlocker quiet(cbSource);
    cbSource->clear();
    cbSource->addItem(QStringLiteral("(none)"));
    for (const std::string &name : input_.ListSources())
        cbSource->addItem(ToUiText(name));
    // Rows are offset by one through "(none)": with sources A and B and B open, findText gives 2.
    // If the open source is no longer listed it gives -1, which the max below turns into row 0.
    const int open = input_.IsOpen() ? cbSource->findText(ToUiText(input_.SourceName())) : 0;
    cbSource->setCurrentIndex(std::max(0, open));
}

void TInstrumentFrm::SetFollowing(bool follow)
{
    // Without the blocker, setChecked would emit toggled on a change, and followChanged would tell
    // the owner what it had just set.
    const QSignalBlocker quiet(chkFollow);
    chkFollow->setChecked(follow);
}

void TInstrumentFrm::ShowStatus(const QString &text)
{
    lblStatus->setText(text);
}

} // namespace tessivar
