// The board test's paint boxes: the scope, which shows the drawing thread's traces over its grid,
// and the digital-input trace; both keep an image of their own and paint it. And the bit lamps.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "DigitalTrace.h"
#include "workers/TAnalogInput.h"

namespace probex {

class ScopeView final : public QWidget {
 public:
  ScopeView(int width, int height, QWidget* parent = nullptr);
  // The grid alone (AnalogPaintBoxPaint).
  void ShowBackground();
  void ShowTrace(const ScopeFrame& frame);
  [[nodiscard]] const QImage& Image() const { return image_; }
  [[nodiscard]] int Traces() const { return traces_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage background_;
  QImage image_;
  int traces_ = 0;
};

class DigitalTraceView final : public QWidget {
 public:
  DigitalTraceView(int width, int height, QWidget* parent = nullptr);
  void Draw(std::uint32_t value);
  void Clear();
  [[nodiscard]] const DigitalTrace& Trace() const { return trace_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DigitalTrace trace_;
};

// The window's two bit images: 0 lit, 1 dark.
[[nodiscard]] QPixmap BitImage(bool lit);

}  // namespace probex
