/*
 * Keeps the whole text in the tool tip and shows a copy elided to fit.
 */
#include "StatusLine.h"

namespace tessivar {

TStatusLine::TStatusLine(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void TStatusLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Starts from the whole text, so widening brings back what was cut.
    Show(Text());
}

void TStatusLine::Show(const QString &text)
{
    setToolTip(text);
    setText(fontMetrics().elidedText(text, Qt::ElideRight, width()));
}

} // namespace tessivar
