#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QWidget>

namespace tessivar {

// A plot of lines over two axes that start at 0 and end on round numbers, with a legend:
// the best distance of a search against its auditions, beside that of random patches.
class TDistancePlot : public QWidget
{
    Q_OBJECT
public:
    TDistancePlot(const QString &xTitle, const QString &yTitle, QWidget *parent = nullptr);

    // Adds a line, drawn in colour and named in the legend; its index.
    int AddSeries(const QString &name, const QColor &colour);
    void Append(int series, double x, double y);
    // Drops every line's points; the lines stay.
    void Clear();
    // Where the axes end at least; they grow to hold every point.
    void SetLeastRange(double x, double y);

    int SeriesCount() const { return int(series_.size()); }
    int PointCount(int series) const { return int(series_.at(series).points.size()); }
    const QString &SeriesName(int series) const { return series_.at(series).name; }
    // The ends of the axes as drawn.
    double XEnd() const;
    double YEnd() const;

    QSize sizeHint() const override { return {480, 300}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Series
    {
        QString name;
        QColor colour;
        QVector<QPointF> points;
    };

    QString xTitle_, yTitle_;
    QVector<Series> series_;
    double leastX_ = 10, leastY_ = 1;
};

// The step of an axis from 0 to at least end with about five ticks: 1, 2 or 5 times a power
// of ten.
double RoundStep(double end);

} // namespace tessivar
