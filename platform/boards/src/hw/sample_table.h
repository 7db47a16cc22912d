// The raw codes a buffered analog-input transfer produces, one period per list entry: a
// periodic signal repeats its codes exactly, so a run looks them up instead of synthesising
// each sample. Signals without a short whole period are synthesised per sample as before.
#pragma once

#include <cstdint>
#include <vector>

#include "signal.h"

namespace cv::lvrt {

class SampleTable {
 public:
  // Codes [first, first + n) of the interleaved stream of `list` (entries of one scan in order)
  // under `ranges` and `coding`, as SignalBank::volts and AiCoding::encode give them.
  template <typename T>
  void produce(const SignalBank& signals, const std::vector<std::uint32_t>& list, const std::vector<AiRange>& ranges,
               const AiCoding& coding, T* out, std::uint64_t first, std::uint64_t n);

 private:
  struct Entry {
    std::vector<std::uint16_t> codes;  // one period; empty: synthesised per sample
  };
  void refresh(const SignalBank& signals, const std::vector<std::uint32_t>& list, const std::vector<AiRange>& ranges,
               const AiCoding& coding);

  std::vector<Entry> entries_;
  std::vector<std::uint16_t> stream_;  // whole scans of the interleaved codes; empty: by entry
  std::vector<std::uint64_t> place_;  // each entry's place in its period during a run
  std::uint64_t generation_ = ~std::uint64_t{0};
};

}  // namespace cv::lvrt
