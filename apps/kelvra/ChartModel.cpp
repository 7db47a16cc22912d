#include "ChartModel.h"

#include <algorithm>

namespace kelvra {

namespace {
// Points that no axis window can show any more are dropped, so that a long run keeps a bounded
// chart: the widest window is two days.
constexpr double kKeptDays = 2.0 * kDay + 6.0 * kHour;
}  // namespace

void ChartModel::AddPoint(int series, double x, double y) {
  if (series < 1 || series > kSeries) return;
  auto& points = series_[static_cast<std::size_t>(series - 1)];
  points.push_back({x, y});
  while (!points.empty() && points.front().x < x - kKeptDays) points.pop_front();
  newest_ = hasPoints_ ? std::max(newest_, x) : x;
  hasPoints_ = true;
  FollowNewest();
}

void ChartModel::SetRate(int index) {
  if (index < 0 || index >= static_cast<int>(kRates.size())) return;
  rate_ = index;
  FollowNewest();
}

void ChartModel::FollowNewest() {
  const RateItem& rate = kRates[static_cast<std::size_t>(rate_)];
  maximum_ = newest_ + rate.paddingDays;
  minimum_ = maximum_ - 2.0 * rate.windowStepDays;
}

}  // namespace kelvra
