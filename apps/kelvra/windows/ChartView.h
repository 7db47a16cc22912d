// Chart1: the four series of the chart model drawn with QPainter, the bottom axis in times of
// day, a legend of the series with the unit each plots, and those units at the head of the left
// axis.
#pragma once

#include <functional>

#include <QRectF>
#include <QWidget>

#include "ChartModel.h"

namespace kelvra {

class ChartView : public QWidget {
 public:
  static constexpr const char* kSeriesTitles[ChartModel::kSeries] = {"Chart channel 1", "Chart channel 2",
                                                                     "Chart channel 3", "Chart channel 4"};

  explicit ChartView(const ChartModel& model, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override { return {760, 260}; }

  // The unit of series 1..4 ("°C", "°F", "mV"), asked at each paint; none: no unit is named.
  void SetUnits(std::function<QString(int series)> unitOf) { unitOf_ = std::move(unitOf); }
  // "Chart channel 1 (°C)"
  [[nodiscard]] QString LegendText(int series) const;
  // The distinct units of the series, "°C, mV", at the head of the left axis.
  [[nodiscard]] QString AxisUnits() const;
  // Where the bottom axis writes its time labels 0..kTimeLabels-1, within the widget.
  static constexpr int kTimeLabels = 6;
  [[nodiscard]] QRectF TimeLabelBox(int i) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  [[nodiscard]] QRect Plot() const;

  const ChartModel& model_;
  std::function<QString(int series)> unitOf_;
};

}  // namespace kelvra
