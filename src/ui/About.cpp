/*
 * Shows a small dialog of fixed size made of three stacked strips: a title, the credits and an OK
 * button. The constructor puts the children at fixed places, without a layout, and fills the
 * middle one from CreditsText. When the dialog is shown, showEvent moves it over its parent's
 * window.
 */
#include "About.h"

#include "UiText.h"
#include "Version.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

namespace tessivar {

// Customized hints with just the title leave out the title bar buttons a dialog has by default; OK
// and Escape close it.
TAboutFrm::TAboutFrm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("About"));
    // The strips fill this height exactly: 53 + 222 + 41 = 316. Changing one means moving those
    // below it by hand.
    setFixedSize(377, 316);

    Panel3 = new QLabel(QString::fromLatin1(kApplicationTitle), this);
    Panel3->setGeometry(0, 0, 377, 53);
    Panel3->setAlignment(Qt::AlignCenter);
    QFont title = font();
    // Arial Black is a family of its own that is heavy already; without it the dialog's own font
    // is set to the Black weight instead.
    if (QFontDatabase::hasFamily(QStringLiteral("Arial Black")))
        title.setFamily(QStringLiteral("Arial Black"));
    else
        title.setWeight(QFont::Black);
    title.setPixelSize(16);
    Panel3->setFont(title);

    Memo1 = new QPlainTextEdit(CreditsText(), this);
    Memo1->setGeometry(0, 53, 377, 222);
    Memo1->setReadOnly(true);
    // The memo takes no keyboard focus, which leaves the keys to the button.
    Memo1->setFocusPolicy(Qt::NoFocus);
    // The viewport's fill and the style's background are both turned off, so the dialog's colour
    // shows behind the text.
    Memo1->viewport()->setAutoFillBackground(false);
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 275, 377, 41);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), Panel1);
    BitBtn1->setGeometry(160, 8, 75, 25);
    // Return and Enter press it.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    // Object names let findChild and style sheets pick out these widgets.
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
}

QString TAboutFrm::CreditsText()
{
    // Both places are filled in one call, so a percent sign in the version is not taken for a
    // place to fill. The second is qVersion(), the Qt the program runs with, which can be newer
    // than the one it was built with.
    return QStringLiteral(
               "Tessivar %1\n"
               "\n"
               "Randomizes the sound of a hardware synthesizer over MIDI: one Control Change "
               "per sound parameter, each with a random value from the values the parameter "
               "file allows, on the chosen channel to the chosen MIDI output. The on-screen "
               "keyboard plays notes so that you can hear the result.\n"
               "\n"
               "Tessivar is free software: you can share and change it under the terms of the "
               "GNU General Public License, version 3 or (at your option) any later version, as "
               "published by the Free Software Foundation. It comes with no warranty of any "
               "kind.\n"
               "\n"
               "Built with:\n"
               "- Qt %2, the Qt Company Ltd. and others, under the GNU Lesser General Public "
               "License version 3.\n"
               "- RtMidi, Gary P. Scavone, under the RtMidi license (MIT style).\n"
               "- JACK Audio Connection Kit, under the GNU Lesser General Public License "
               "version 2.1.\n"
               "- alsa-lib, the ALSA project, under the GNU Lesser General Public License "
               "version 2.1.\n"
               "- FFTW 3, Matteo Frigo and the Massachusetts Institute of Technology, under the "
               "GNU General Public License version 2 or later.\n"
               "- libebur128, Jan Kokem\u00fcller, under the MIT license.\n"
               "- libsndfile, Erik de Castro Lopo and others, under the GNU Lesser General "
               "Public License version 2.1 or later.\n"
               "- aubio, Paul Brossier, under the GNU General Public License version 3 or "
               "later.\n"
               "- zlib, Jean-loup Gailly and Mark Adler, under the zlib license.\n"
               "\n"
               "Store any sound you want to keep on the instrument before you randomize: the "
               "program sends MIDI messages that change the sound settings of the instrument "
               "it is connected to.")
        .arg(QStringLiteral(TESSIVAR_VERSION), QString::fromLatin1(qVersion()));
}

void TAboutFrm::showEvent(QShowEvent *event)
{
    // The base class goes first, since QDialog may place the dialog itself; the move after it then
    // decides.
    QDialog::showEvent(event);
    // rect().center() is (188, 157) here, so an owner centred at (500, 400) puts the corner at
    // (312, 243). Without a parent the dialog stays where it was put.
    if (QWidget *owner = parentWidget())
        move(owner->window()->frameGeometry().center() - rect().center());
}

} // namespace tessivar
