/*
 * Draws the chart model's series afresh at each paint: it scans the points for their value range,
 * maps times and values into the plot rectangle, then draws the grid with its labels, the lines
 * and the legend. The model is held by reference and only read, so it must still exist at each
 * paint, and a change in it shows only after the next repaint. Series are numbered from 1.
 */
#include "windows/ChartView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace kelvra {

namespace {

// Red sits in the low byte: 0x0000FF is red and 0xFF0000 is blue.
QColor FromBgr(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QString TimeOfDay(double days) {
  const double fraction = days - std::floor(days);
  // The remainder is for rounding up at the end of a day: 86399.6 s rounds to 86400, which becomes
  // 00:00:00 rather than 24:00:00.
  const auto seconds = static_cast<long>(std::llround(fraction * 86400.0)) % 86400;
  return QString::asprintf("%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

ChartView::ChartView(const ChartModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setMinimumSize(480, 200);
  setObjectName("Chart1");
}

QRect ChartView::Plot() const { return rect().adjusted(64, 24, -24, -28); }

QString ChartView::LegendText(int series) const {
  const QString title = kSeriesTitles[series - 1];
  return unitOf_ ? title + " (" + unitOf_(series) + ")" : title;
}

QString ChartView::AxisUnits() const {
  QStringList units;
  // With no unit function set, the loop doesn't run and the text is empty.
  for (int s = 1; unitOf_ && s <= ChartModel::kSeries; ++s)
    if (!units.contains(unitOf_(s))) units << unitOf_(s);
  return units.join(", ");
}

// Centred under its grid line, but kept inside the widget: the last label would stand half
// past the right edge.
QRectF ChartView::TimeLabelBox(int i) const {
  const QRect plot = Plot();
  constexpr double kWidth = 80;
  const double x = plot.left() + plot.width() * i / double(kTimeLabels - 1);
  // In a widget 480 wide the last grid line is at 64 + 392 = 456, so its box would start at 416;
  // the clamp moves it to 400. The max keeps the upper bound from falling below 0, since
  // std::clamp needs low <= high.
  const double left = std::clamp(x - kWidth / 2, 0.0, std::max(0.0, width() - kWidth));
  return {left, plot.bottom() + 4.0, kWidth, 18};
}

void ChartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QRect plot = Plot();
  painter.setPen(Qt::black);
  painter.drawRect(plot);

  // The left axis spans what the shown points hold.
  double low = 0.0, high = 1.0;
  bool any = false;
  for (int s = 1; s <= ChartModel::kSeries; ++s)
    for (const ChartPoint& p : model_.Points(s)) {
      if (p.x < model_.AxisMinimum() || p.x > model_.AxisMaximum()) continue;
      // The first shown point replaces the default range of 0 to 1, which would otherwise stretch
      // the axis; without points that default stays.
      low = any ? std::min(low, p.y) : p.y;
      high = any ? std::max(high, p.y) : p.y;
      any = true;
    }
  // A flat line would make yOf divide by zero. With all values at 5 the axis becomes 4 to 6, then
  // 3.9 to 6.1 with the padding.
  if (high - low < 1e-9) {
    low -= 1.0;
    high += 1.0;
  }
  const double pad = (high - low) * 0.05;
  low -= pad;
  high += pad;
  const double left = model_.AxisMinimum(), right = model_.AxisMaximum();
  const auto xOf = [&](double x) { return plot.left() + (x - left) / (right - left) * plot.width(); };
  const auto yOf = [&](double y) { return plot.bottom() - (y - low) / (high - low) * plot.height(); };

  painter.setPen(QColor(220, 220, 220));
  constexpr int kTicks = kTimeLabels - 1;
  for (int i = 0; i <= kTicks; ++i) {
    const double x = plot.left() + plot.width() * i / double(kTicks);
    const double y = plot.top() + plot.height() * i / double(kTicks);
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(Qt::black);
    if (right > left) {
      const QRectF box = TimeLabelBox(i);
      const double centre = box.center().x();
      const Qt::Alignment align = centre < x - 1 ? Qt::AlignRight : centre > x + 1 ? Qt::AlignLeft : Qt::AlignHCenter;
      painter.drawText(box, align | Qt::AlignVCenter, TimeOfDay(left + (right - left) * i / kTicks));
    }
    painter.drawText(QRectF(0, y - 9, plot.left() - 4, 18), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(high - (high - low) * i / kTicks, 'g', 4));
  }

  painter.setRenderHint(QPainter::Antialiasing);
  // Points outside the time axis are still part of the path, so a line runs on to the plot's edge
  // and is cut there.
  painter.setClipRect(plot);
  for (int s = 1; s <= ChartModel::kSeries; ++s) {
    const auto& points = model_.Points(s);
    if (points.empty() || right <= left) continue;
    QPainterPath path;
    bool started = false;
    for (const ChartPoint& p : points) {
      const QPointF at(xOf(p.x), yOf(p.y));
      if (!started) {
        path.moveTo(at);
        started = true;
      } else {
        path.lineTo(at);
      }
    }
    painter.setPen(QPen(FromBgr(ChartModel::kColours[static_cast<std::size_t>(s - 1)]), 2));
    painter.drawPath(path);
    // A path of a single point has no line to stroke, so a small circle marks it.
    if (points.size() == 1) painter.drawEllipse(QPointF(xOf(points[0].x), yOf(points[0].y)), 2, 2);
  }
  painter.setClipping(false);

  // The legend along the top, the units over the left axis.
  painter.setPen(Qt::black);
  const QString units = AxisUnits();
  painter.drawText(QPoint(4, 17), units);
  int x = std::max(plot.left(), 4 + painter.fontMetrics().horizontalAdvance(units) + 16);
  for (int s = 1; s <= ChartModel::kSeries; ++s) {
    painter.fillRect(QRect(x, 8, 14, 8), FromBgr(ChartModel::kColours[static_cast<std::size_t>(s - 1)]));
    const QString text = LegendText(s);
    painter.drawText(QPoint(x + 18, 17), text);
    x += 18 + painter.fontMetrics().horizontalAdvance(text) + 16;
  }
}

}  // namespace kelvra
