#include "sample_table.h"

#include "../transfer/driver_buffer.h"

namespace cv::lvrt {
namespace {

// Longer periods are synthesised per sample: the table would cost more than it saves.
constexpr std::uint64_t kLongestTabledPeriod = 1u << 16;

}  // namespace

void SampleTable::refresh(const SignalBank& signals, const std::vector<std::uint32_t>& list,
                          const std::vector<AiRange>& ranges, const AiCoding& coding) {
  entries_.assign(list.size(), Entry{});
  for (std::size_t e = 0; e < list.size(); ++e) {
    const int channel = static_cast<int>(list[e] & kEntryChannelMask);
    const std::uint64_t period = signals.whole_period(channel);
    if (period == 0 || period > kLongestTabledPeriod) continue;
    std::vector<std::uint16_t>& codes = entries_[e].codes;
    codes.resize(period);
    for (std::uint64_t i = 0; i < period; ++i) codes[i] = coding.encode(signals.volts(channel, i), ranges[e]);
  }
  generation_ = signals.generation();
}

template <typename T>
void SampleTable::produce(const SignalBank& signals, const std::vector<std::uint32_t>& list,
                          const std::vector<AiRange>& ranges, const AiCoding& coding, T* out, std::uint64_t first,
                          std::uint64_t n) {
  if (generation_ != signals.generation() || entries_.size() != list.size()) refresh(signals, list, ranges, coding);
  const std::size_t count = list.size();
  std::size_t entry = static_cast<std::size_t>(first % count);
  std::uint64_t scan = first / count;
  // Each entry's place in its period, kept by counting rather than a division per sample.
  std::vector<std::uint64_t>& place = place_;
  place.resize(count);
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t period = entries_[e].codes.size();
    // Entries before the first one of the run belong to the next scan.
    const std::uint64_t s = e < entry ? scan + 1 : scan;
    place[e] = period != 0 ? s % period : 0;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::vector<std::uint16_t>& codes = entries_[entry].codes;
    if (!codes.empty()) {
      std::uint64_t& at = place[entry];
      ring_put(out + i, codes[at]);
      if (++at == codes.size()) at = 0;
    } else {
      const int channel = static_cast<int>(list[entry] & kEntryChannelMask);
      ring_put(out + i, coding.encode(signals.volts(channel, scan), ranges[entry]));
    }
    if (++entry == count) {
      entry = 0;
      ++scan;
    }
  }
}

template void SampleTable::produce(const SignalBank&, const std::vector<std::uint32_t>&, const std::vector<AiRange>&,
                                   const AiCoding&, std::uint16_t*, std::uint64_t, std::uint64_t);
template void SampleTable::produce(const SignalBank&, const std::vector<std::uint32_t>&, const std::vector<AiRange>&,
                                   const AiCoding&, std::uint32_t*, std::uint64_t, std::uint64_t);

}  // namespace cv::lvrt
