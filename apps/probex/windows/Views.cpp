/*
 * Paints the scope and the digital trace from pictures kept in memory, and makes the lamp pixmaps.
 * A new trace or value changes the stored picture first and then calls update, so a paint event
 * can be repeated at any time without new data.
 */
#include "windows/Views.h"

#include <QPainter>
#include <QPolygon>

namespace probex {
namespace {

QImage Grid(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  const GridLines g = ScopeGrid(width, height);
  for (std::size_t i = 0; i < g.x.size(); ++i) {
    p.setPen(Qt::gray);
    p.drawLine(g.x[i], 0, g.x[i], height);
    p.setPen(i == 4 ? Qt::white : Qt::gray);
    p.drawLine(0, g.y[i], width, g.y[i]);
  }
  return image;
}

}  // namespace

ScopeView::ScopeView(int width, int height, QWidget* parent)
    : QWidget(parent), background_(Grid(width, height)), image_(background_) {
  setFixedSize(width, height);
}

void ScopeView::ShowBackground() {
  image_ = background_;
  update();
}

void ScopeView::ShowTrace(const ScopeFrame& frame) {
  // Starts again from the grid, so traces do not pile up. The two images share pixels until
  // painting detaches image_, which leaves background_ unmarked.
  image_ = background_;
  QPainter p(&image_);
  p.setPen(QColor(0, 255, 0));  // lime
  QPolygon line;
  for (const TracePoint& point : frame.trace.points) line << QPoint(point.x, point.y);
  p.drawPolyline(line);
  ++traces_;
  update();
}

void ScopeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

DigitalTraceView::DigitalTraceView(int width, int height, QWidget* parent)
    : QWidget(parent), trace_(width, height) {
  setFixedSize(width, height);
}

void DigitalTraceView::Draw(std::uint32_t value) {
  trace_.Draw(value);
  update();
}

void DigitalTraceView::Clear() {
  trace_.Clear();
  update();
}

void DigitalTraceView::paintEvent(QPaintEvent*) {
  // Wraps the trace's bytes, one palette index per pixel: 0 black, 1 white, 2 red. The width is
  // passed as the stride because Qt otherwise assumes rows padded to four bytes.
  QImage image(trace_.Pixels().data(), trace_.Width(), trace_.Height(), trace_.Width(), QImage::Format_Indexed8);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0)});
  QPainter p(this);
  p.drawImage(0, 0, image);
}

QPixmap BitImage(bool lit) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(40, 40, 40));
  p.setBrush(lit ? QColor(255, 40, 40) : QColor(90, 20, 20));
  p.drawEllipse(1, 1, 14, 14);
  if (lit) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 200, 200));
    p.drawEllipse(4, 4, 4, 4);
  }
  return pixmap;
}

}  // namespace probex
