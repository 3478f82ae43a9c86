#pragma once

#include <QLabel>

namespace tessivar {

// One line that says what the last command did: cut to the line's width, the whole text in
// its tool tip.
class TStatusLine : public QLabel
{
    Q_OBJECT
public:
    explicit TStatusLine(QWidget *parent = nullptr);

    void Show(const QString &text);
    // The whole text last shown.
    QString Text() const { return toolTip(); }

protected:
    // A wider line shows more of the text.
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace tessivar
