// Chart1: the four series of the chart model drawn with QPainter, the bottom axis in times of
// day, a legend of the series.
#pragma once

#include <QWidget>

#include "ChartModel.h"

namespace kelvra {

class ChartView : public QWidget {
 public:
  static constexpr const char* kSeriesTitles[ChartModel::kSeries] = {"Chart channel 1", "Chart channel 2",
                                                                     "Chart channel 3", "Chart channel 4"};

  explicit ChartView(const ChartModel& model, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override { return {760, 260}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const ChartModel& model_;
};

}  // namespace kelvra
