// The logger's time chart without widgets: four series of (date-time in days, value) points and
// the bottom axis that follows the newest point by the rate's padding and window.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace kelvra {

struct RateItem {
  const char* caption;
  int intervalMs;
  double paddingDays;
  double windowStepDays;  // the axis shows twice this
};

inline constexpr double kSecond = 1.0 / 86400.0;
inline constexpr double kMinute = 60.0 * kSecond;
inline constexpr double kHour = 60.0 * kMinute;
inline constexpr double kDay = 1.0;

inline constexpr std::array<RateItem, 9> kRates{{
    {"100 ms", 100, 1 * kSecond, 15 * kSecond},
    {"1 s", 1000, 5 * kSecond, 1 * kMinute},
    {"5 s", 5000, 15 * kSecond, 5 * kMinute},
    {"15 s", 15000, 1 * kMinute, 15 * kMinute},
    {"1 min", 60000, 5 * kMinute, 1 * kHour},
    {"5 min", 300000, 15 * kMinute, 2 * kHour},
    {"15 min", 900000, 1 * kHour, 6 * kHour},
    {"30 min ", 1800000, 2 * kHour, 1 * kDay},
    {"1 h", 3600000, 6 * kHour, 1 * kDay},
}};

struct ChartPoint {
  double x;  // days since 30 Dec 1899
  double y;
};

class ChartModel {
 public:
  static constexpr int kSeries = 4;
  // Series colours as 0xBBGGRR: yellow, red, green, blue.
  static constexpr std::array<std::uint32_t, kSeries> kColours{0x00FFFF, 0x0000FF, 0x008000, 0xFF0000};

  // AddChartPoint: series 1..4; the axis then follows the point.
  void AddPoint(int series, double x, double y);
  // The rate's steps; the axis is set again from the newest point.
  void SetRate(int index);

  [[nodiscard]] const std::deque<ChartPoint>& Points(int series) const { return series_.at(series - 1); }
  [[nodiscard]] double AxisMinimum() const { return minimum_; }
  [[nodiscard]] double AxisMaximum() const { return maximum_; }
  [[nodiscard]] bool HasPoints() const { return hasPoints_; }

 private:
  void FollowNewest();

  std::array<std::deque<ChartPoint>, kSeries> series_;
  int rate_ = 1;
  double newest_ = 0.0;
  bool hasPoints_ = false;
  double minimum_ = 0.0;
  double maximum_ = 0.0;
};

}  // namespace kelvra
