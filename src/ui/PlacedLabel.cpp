#include "PlacedLabel.h"

#include <QLabel>

namespace tessivar {

QLabel *PlacedLabel(QWidget *parent, const char *text, int x, int y)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    // Labels that later show file text must never read it as markup.
    label->setTextFormat(Qt::PlainText);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace tessivar
