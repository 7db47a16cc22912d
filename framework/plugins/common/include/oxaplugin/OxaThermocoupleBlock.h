// Thermocouple samples converted a block at a time: a plug-in hands over one channel's volts
// with where each result goes, and the core converts them as one block per chunk (one look-up of
// the cold junction and conversions that overlap) rather than one call per sample. Results and
// errors are those of the per-sample conversion: a failed block writes nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <oxadaq/OxaError.h>
#include <oxadaq/OxaTemperature.h>

namespace OxaPlugin {

class ThermocoupleBlock {
 public:
  ThermocoupleBlock(int type, int scale, double cjcTemperature, double* scaled)
      : type_(type), scale_(scale), cjc_(cjcTemperature), scaled_(scaled) {}

  // The sample's volts, converted into scaled[into] by the time Flush returns. The result is the
  // conversion's when this filled a chunk, else OxaDaq::OXADAQ_SUCCESS.
  int Add(std::size_t into, double volts) {
    at_[count_] = into;
    volts_[count_] = volts;
    return ++count_ == kChunk ? Flush() : OxaDaq::OXADAQ_SUCCESS;
  }

  // Converts what is pending and stores it; on failure nothing of it is stored.
  int Flush() {
    const std::size_t n = count_;
    count_ = 0;
    if (n == 0) return OxaDaq::OXADAQ_SUCCESS;
    const int result = OxaDaqConvertMultipleVoltsToThermocoupleTemp(type_, scale_, cjc_, static_cast<int>(n), volts_.data(),
                                                                    volts_.data());
    if (result != OxaDaq::OXADAQ_SUCCESS) return result;
    for (std::size_t k = 0; k < n; ++k) scaled_[at_[k]] = volts_[k];
    return OxaDaq::OXADAQ_SUCCESS;
  }

 private:
  static constexpr std::size_t kChunk = 256;
  int type_, scale_;
  double cjc_;
  double* scaled_;
  std::size_t count_ = 0;
  std::array<std::size_t, kChunk> at_{};
  std::array<double, kChunk> volts_{};
};

// One channel of interleaved scans converted in place: scaled[first + k * stride], k < count.
// The first failing chunk's result; the chunks before it are converted.
inline int ConvertThermocoupleColumn(int type, int scale, double cjcTemperature, double* scaled, std::size_t first,
                                     std::size_t count, std::size_t stride) {
  ThermocoupleBlock block(type, scale, cjcTemperature, scaled);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = first + k * stride;
    if (const int failed = block.Add(at, scaled[at]); failed != OxaDaq::OXADAQ_SUCCESS) return failed;
  }
  return block.Flush();
}

}  // namespace OxaPlugin
