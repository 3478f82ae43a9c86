#include "Keyboard.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace tessivar {

namespace {

// How far right of the white key before it each black key stands, by pitch class.
int blackOffset(int pitchClass)
{
    switch (pitchClass) {
    case 1:
        return 20; // C#
    case 3:
        return 24; // D#
    case 6:
        return 20; // F#
    case 8:
        return 22; // G#
    default:
        return 24; // A#
    }
}

bool isBlack(int pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 ||
           pitchClass == 10;
}

} // namespace

const std::array<TKeyboard::Key, TKeyboard::kKeys> &TKeyboard::Layout()
{
    static const std::array<Key, kKeys> layout = [] {
        std::array<Key, kKeys> keys{};
        int whiteX = -28; // the white key before the first
        for (int n = 1; n <= kKeys; ++n) {
            const int note = 40 + n;
            const int pitchClass = note % 12;
            Key &key = keys[std::size_t(n - 1)];
            key.number = n;
            key.note = note;
            if (isBlack(pitchClass)) {
                key.kind = Kind::Black;
                key.place = QRect(QPoint(whiteX + blackOffset(pitchClass), 1), kBlackSize);
            } else {
                whiteX += 29; // neighbours share their edge pixel
                key.kind = Kind::White;
                key.place = QRect(QPoint(whiteX, 0), kWhiteSize);
            }
        }
        return keys;
    }();
    return layout;
}

QImage TKeyboard::Picture(Kind kind, bool pressed)
{
    // Drawn once each: every key starts as a shared copy, which a key shown pressed detaches.
    static const QImage pictures[2][2] = {{draw(Kind::White, false), draw(Kind::White, true)},
                                          {draw(Kind::Black, false), draw(Kind::Black, true)}};
    return pictures[kind == Kind::White ? 0 : 1][pressed ? 1 : 0];
}

QImage TKeyboard::draw(Kind kind, bool pressed)
{
    const QSize size = kind == Kind::White ? kWhiteSize : kBlackSize;
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const QRect r = image.rect();
    if (kind == Kind::White) {
        if (pressed) {
            QLinearGradient shade(0, 0, 0, r.height());
            shade.setColorAt(0, QColor(0xB4, 0xB4, 0xB4));
            shade.setColorAt(1, QColor(0xDC, 0xDC, 0xDC));
            p.fillRect(r, shade);
        } else {
            p.fillRect(r, Qt::white);
        }
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        const QColor base = pressed ? QColor(0x60, 0x60, 0x60) : Qt::black;
        const QColor edge = pressed ? QColor(0x90, 0x90, 0x90) : QColor(0x50, 0x50, 0x50);
        p.fillRect(r, base);
        // A lit bevel on the left and at the front, as a key seen from above.
        p.fillRect(QRect(2, 1, 2, r.height() - 8), edge);
        p.fillRect(QRect(2, r.height() - 7, r.width() - 4, 5), edge.darker(130));
    }
    return image;
}

TKeyImage::TKeyImage(QImage picture, int tag, QWidget *parent)
    : QWidget(parent), picture_(std::move(picture)), tag_(tag)
{
    setFixedSize(picture_.size());
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TKeyImage::paintEvent(QPaintEvent *)
{
    QPainter(this).drawImage(0, 0, picture_);
}

void TKeyImage::mousePressEvent(QMouseEvent *)
{
    emit mouseDown(this);
}

void TKeyImage::mouseReleaseEvent(QMouseEvent *)
{
    emit mouseUp(this);
}

} // namespace tessivar
