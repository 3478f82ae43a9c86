/*
 * Two buttons drive one clamped position: a click goes through step, which moves it and emits
 * stepped, while setRange and setPosition change it silently.
 */
#include "UpDown.h"

#include <QToolButton>
#include <algorithm>

namespace tessivar {

TUpDown::TUpDown(QWidget *parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    for (QToolButton *b : {up_, down_}) {
        // A click on an arrow leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setIconSize(QSize(7, 5));
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void TUpDown::setRange(int min, int max)
{
    min_ = min;
    max_ = max;
    // Pulls the position into the new range: 90 becomes 50 after setRange(0, 50). std::clamp needs
    // min to be no greater than max.
    setPosition(position_);
}

void TUpDown::setPosition(int position)
{
    position_ = std::clamp(position, min_, max_);
}

void TUpDown::step(int delta)
{
    setPosition(position_ + delta);
    emit stepped(position_);
}

void TUpDown::resizeEvent(QResizeEvent *)
{
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, half, width(), height() - half);
}

} // namespace tessivar
