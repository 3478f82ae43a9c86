#pragma once

#include <QLineEdit>

namespace tessivar {

// A single-line edit with a one-level undo: it restores the text the edit had before the
// user's last change, also when that text was set by the program. Consecutive typing
// counts as one change, as it does in the edits the users know.
class TUndoEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TUndoEdit(const QString &text, QWidget *parent = nullptr);

    // Back to the text before the user's last change; a second undo redoes it.
    void undoLastChange();

signals:
    void entered(); // the edit received the focus

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString current_;     // the text after the latest change, by anyone
    QString undoText_;    // the text before the user's latest change
    bool typing_ = false; // the user is typing: further keystrokes join the same change
};

} // namespace tessivar
