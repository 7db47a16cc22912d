// Raw codes to volts and volts to codes over a board description. No allocation, no lock: these
// run once per sample block.

#include <algorithm>
#include <cmath>

#include "cv_description.h"

namespace cv {
namespace {

constexpr std::uint32_t kModeBipolar = 0x2;
constexpr std::uint32_t kModeTenVolt = 0x4;  // the widest range, else the narrowest

// A code within 0..full; NaN gives 0.
double clamp_code(double x, double full) {
  if (!(x > 0.0)) return 0.0;
  return std::min(x, full);
}

}  // namespace

int choose_ai_range(const CvAdapterInfo& info, std::uint32_t mode) noexcept {
  const CvSubsystemInfo& ai = info.analog_in;
  // Both halves of the list (single-ended and differential) are candidates.
  const std::uint32_t candidates =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(2ull * ai.range_count, CvMaxRanges));
  const bool bipolar = (mode & kModeBipolar) != 0;
  const bool widest = (mode & kModeTenVolt) != 0;
  int choice = -1;
  double best = 0;  // the chosen span, truncated to whole volts
  for (std::uint32_t i = 0; i < candidates; ++i) {
    const float min = ai.range_min[i];
    if (bipolar ? !(min < 0.0f) : min != 0.0f) continue;  // -0.0 counts as unipolar
    const float span = ai.range_max[i] - min;
    if (choice < 0 || (widest ? span > best : span < best)) {
      choice = static_cast<int>(i);
      best = std::trunc(span);
    }
  }
  return choice;
}

int ain_raw_to_volts(const CvAdapterInfo& info, std::uint32_t mode, const std::uint16_t* raw,
                     double* volts, std::uint32_t count) noexcept {
  if (raw == nullptr || volts == nullptr || count == 0) return -1;
  const int range = choose_ai_range(info, mode);
  if (range < 0) return -1;
  const CvSubsystemInfo& ai = info.analog_in;
  const double lsb = ai.lsb[range];
  const double offset = ai.offset[range];
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint16_t value = static_cast<std::uint16_t>((raw[i] & ai.data_mask) ^ ai.data_xor);
    volts[i] = value * lsb - offset;
  }
  return 0;
}

int aout_volts_to_raw(const CvAdapterInfo& info, const double* volts, std::uint32_t* codes,
                      std::uint32_t count) noexcept {
  if (volts == nullptr || codes == nullptr || count == 0) return -1;
  const CvSubsystemInfo& ao = info.analog_out;
  const double per_volt = ao.lsb[0];
  const double offset = ao.offset[0];
  const double full = ao.data_mask;  // a board without analog output has full scale 0
  // Not a voltage: hold the output at 0 V rather than drive it to an end of the range.
  const double zero_volts = clamp_code(offset * per_volt, full);
  for (std::uint32_t i = 0; i < count; ++i) {
    const double code = std::isnan(volts[i]) ? zero_volts
                                             : clamp_code((volts[i] + offset) * per_volt, full);
    codes[i] = static_cast<std::uint32_t>(code);  // truncated toward zero
  }
  return 0;
}

}  // namespace cv
