#include "UndoEdit.h"

#include <QKeyEvent>

namespace tessivar {

TUndoEdit::TUndoEdit(const QString &text, QWidget *parent)
    : QLineEdit(text, parent), current_(text), undoText_(text)
{
    // Both kinds of change pass here: user edits arrive as textEdited first.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!typing_)
            undoText_ = current_;
        typing_ = true;
        current_ = text;
    });
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text != current_) { // set by the program: a new starting point
            current_ = text;
            typing_ = false;
        }
    });
}

void TUndoEdit::undoLastChange()
{
    typing_ = false;
    const QString before = undoText_;
    undoText_ = current_;
    current_ = before;
    setText(before);
}

void TUndoEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    typing_ = false;
    emit entered();
}

void TUndoEdit::keyPressEvent(QKeyEvent *event)
{
    // Moving the cursor ends a run of typing.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        typing_ = false;
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void TUndoEdit::mousePressEvent(QMouseEvent *event)
{
    typing_ = false;
    QLineEdit::mousePressEvent(event);
}

} // namespace tessivar
