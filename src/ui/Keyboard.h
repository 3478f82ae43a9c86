#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <array>

namespace tessivar {

// The on-screen keyboard's geometry and artwork: 36 keys from F (note 41) to E (note 76).
class TKeyboard
{
public:
    enum class Kind { White, Black };
    struct Key
    {
        int number; // N of imgKeyN, 1..36
        int note;   // the key's tag: 40 + N
        Kind kind;
        QRect place; // in the keyboard panel
    };
    static constexpr int kKeys = 36;
    static constexpr QSize kWhiteSize{30, 86};
    static constexpr QSize kBlackSize{15, 66};

    // Every key, by number.
    static const std::array<Key, kKeys> &Layout();
    // A key's look, normal or pressed, at its kind's size.
    static QImage Picture(Kind kind, bool pressed);

private:
    static QImage draw(Kind kind, bool pressed);
};

// A picture on the window: it shows its image and reports mouse presses and releases.
class TKeyImage : public QWidget
{
    Q_OBJECT
public:
    TKeyImage(QImage picture, int tag, QWidget *parent = nullptr);

    QImage &picture() { return picture_; }
    const QImage &picture() const { return picture_; }
    int tag() const { return tag_; }

signals:
    void mouseDown(TKeyImage *sender);
    void mouseUp(TKeyImage *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage picture_;
    int tag_;
};

} // namespace tessivar
