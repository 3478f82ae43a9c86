/*
 * Draws lines of points over two axes whose ends follow the data. The owner adds the series first
 * and then appends points by index; these calls store the data and ask for a repaint, and
 * paintEvent works everything out anew from the stored points. RoundStep serves both ends of the
 * work: XEnd and YEnd round up to a multiple of it, and the painting spaces its grid and labels by
 * it.
 */
#include "DistancePlot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tessivar {

double RoundStep(double end)
{
    // Written this way round to catch NaN as well; the logarithm below needs a number above 0.
    if (!(end > 0))
        return 1;
    const double rough = end / 5;
    // The power of ten at or below a fifth of the end: 7 gives rough 1.4 and power 1, and so a
    // step of 2.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough)
            return factor * power;
    // Reached when rough is above five powers: 40 gives rough 8, and so a step of 10.
    return 10 * power;
}

namespace {

double roundedUp(double end)
{
    const double step = RoundStep(end);
    // An end of 11 has step 5 and becomes 15. The small allowance keeps an end already on a tick
    // from gaining a whole step through a rounding error.
    return std::ceil(end / step - 1e-9) * step;
}

QString tickText(double value, double step)
{
    // As many decimals as the step needs: none for 5, one for 0.2, two for 0.05.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step)));
    return QString::number(value, 'f', decimals);
}

} // namespace

TDistancePlot::TDistancePlot(const QString &xTitle, const QString &yTitle, QWidget *parent)
    : QWidget(parent), xTitle_(xTitle), yTitle_(yTitle)
{
    setMinimumSize(480, 300);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

int TDistancePlot::AddSeries(const QString &name, const QColor &colour)
{
    series_.push_back({name, colour, {}});
    update();
    return int(series_.size()) - 1;
}

void TDistancePlot::Append(int series, double x, double y)
{
    // series must be an index that AddSeries returned.
    series_[series].points.push_back({x, y});
    update();
}

void TDistancePlot::Clear()
{
    for (Series &s : series_)
        s.points.clear();
    update();
}

void TDistancePlot::SetLeastRange(double x, double y)
{
    leastX_ = x;
    leastY_ = y;
    update();
}

double TDistancePlot::XEnd() const
{
    double end = leastX_;
    for (const Series &s : series_)
        for (const QPointF &p : s.points)
            end = std::max(end, p.x());
    return roundedUp(end);
}

double TDistancePlot::YEnd() const
{
    // Points get 5 percent of headroom, the least range none: a highest y of 1 asks for 1.05, and
    // the axis then ends at 1.5.
    double end = leastY_;
    for (const Series &s : series_)
        for (const QPointF &p : s.points)
            end = std::max(end, p.y() * 1.05);
    return roundedUp(end);
}

void TDistancePlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const double xEnd = XEnd(), yEnd = YEnd();
    // A rounded end is at most five steps long, so RoundStep returns the step it was rounded with,
    // and the last tick falls on the end.
    const double xStep = RoundStep(xEnd), yStep = RoundStep(yEnd);

    // The plot's area: room for the tick labels and titles at the left and the bottom, the
    // legend at the top.
    const int line = metrics.height();
    int labelWidth = 0;
    // The half step lets the last tick through when adding up v overshoots the end by a rounding
    // error.
    for (double v = 0; v <= yEnd + yStep / 2; v += yStep)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(tickText(v, yStep)));
    const QRect area = rect().adjusted(line + labelWidth + 12, 2 * line, -16, -(2 * line + 10));
    // A widget too small for its margins shows just its background.
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // Screen y grows downward, so y is taken off the bottom edge. With an end of 10 and 400 pixels
    // of width, x = 5 lies 200 pixels from the left.
    const auto at = [&](double x, double y) {
        return QPointF(area.left() + x / xEnd * area.width(),
                       area.bottom() - y / yEnd * area.height());
    };

    const QColor text = palette().color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(40);
    painter.setPen(grid);
    for (double v = yStep; v <= yEnd + yStep / 2; v += yStep)
        painter.drawLine(at(0, v), at(xEnd, v));
    for (double v = xStep; v <= xEnd + xStep / 2; v += xStep)
        painter.drawLine(at(v, 0), at(v, yEnd));
    painter.setPen(text);
    painter.drawLine(at(0, 0), at(xEnd, 0));
    painter.drawLine(at(0, 0), at(0, yEnd));
    for (double v = 0; v <= yEnd + yStep / 2; v += yStep) {
        const QString label = tickText(v, yStep);
        const QPointF p = at(0, v);
        painter.drawText(QPointF(p.x() - 6 - metrics.horizontalAdvance(label),
                                 p.y() + metrics.ascent() / 2.0 - 1),
                         label);
    }
    for (double v = 0; v <= xEnd + xStep / 2; v += xStep) {
        const QString label = tickText(v, xStep);
        const QPointF p = at(v, 0);
        painter.drawText(
            QPointF(p.x() - metrics.horizontalAdvance(label) / 2.0, p.y() + 4 + metrics.ascent()),
            label);
    }
    painter.drawText(QRect(area.left(), area.bottom() + line + 6, area.width(), line),
                     Qt::AlignHCenter, xTitle_);
    // After the turn, x runs up the screen, so a box centred on 0 and as wide as the area is high
    // centres the title on the axis. restore() undoes the turn for the drawing that follows.
    painter.save();
    painter.translate(2, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-area.height() / 2, 0, area.height(), line), Qt::AlignHCenter, yTitle_);
    painter.restore();

    // The legend, then the lines.
    int x = area.left();
    for (const Series &s : series_) {
        painter.fillRect(QRect(x, line / 2, 16, 3), s.colour);
        painter.drawText(QPointF(x + 22, line / 2 + metrics.ascent() / 2.0 + 1), s.name);
        x += 22 + metrics.horizontalAdvance(s.name) + 24;
    }
    // Set after the legend, which lies above the area and would be clipped away.
    painter.setClipRect(area.adjusted(-1, -1, 1, 1));
    for (const Series &s : series_) {
        if (s.points.isEmpty())
            continue;
        QPainterPath path(at(s.points.front().x(), s.points.front().y()));
        for (const QPointF &p : s.points)
            path.lineTo(at(p.x(), p.y()));
        painter.setPen(QPen(s.colour, 2));
        painter.drawPath(path);
    }
}

} // namespace tessivar
