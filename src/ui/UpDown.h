#pragma once

#include <QWidget>

class QToolButton;

namespace tessivar {

// A pair of arrows that step a position within a range, one step per click, without
// wrapping around; it stands on its own beside the edit it serves.
class TUpDown : public QWidget
{
    Q_OBJECT
public:
    explicit TUpDown(QWidget *parent = nullptr);

    void setRange(int min, int max);
    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    // Held within the range; emits nothing.
    void setPosition(int position);

    QToolButton *upButton() const { return up_; }
    QToolButton *downButton() const { return down_; }

signals:
    // After an arrow click, with the new position (also when it stayed at an end).
    void stepped(int position);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void step(int delta);

    QToolButton *up_;
    QToolButton *down_;
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
};

} // namespace tessivar
