#include "sample_table.h"

#include <algorithm>
#include <numeric>

#include "../transfer/driver_buffer.h"

namespace cv::lvrt {
namespace {

// Longer periods are synthesised per sample: the table would cost more than it saves.
constexpr std::uint64_t kLongestTabledPeriod = 1u << 16;
// The interleaved stream's repeat, in elements, beyond which runs go entry by entry.
constexpr std::uint64_t kLongestStream = 1u << 17;

// The least common multiple of the entries' periods in scans, or 0 past `limit` scans.
std::uint64_t common_period(const std::vector<std::uint64_t>& periods, std::uint64_t limit) {
  std::uint64_t scans = 1;
  for (std::uint64_t p : periods) {
    scans = scans / std::gcd(scans, p) * p;
    if (scans > limit) return 0;
  }
  return scans;
}

}  // namespace

void SampleTable::refresh(const SignalBank& signals, const std::vector<std::uint32_t>& list,
                          const std::vector<AiRange>& ranges, const AiCoding& coding) {
  entries_.assign(list.size(), Entry{});
  stream_.clear();
  std::vector<std::uint64_t> periods;
  for (std::size_t e = 0; e < list.size(); ++e) {
    const int channel = static_cast<int>(list[e] & kEntryChannelMask);
    const std::uint64_t period = signals.whole_period(channel);
    if (period == 0 || period > kLongestTabledPeriod) continue;
    std::vector<std::uint16_t>& codes = entries_[e].codes;
    codes.resize(period);
    for (std::uint64_t i = 0; i < period; ++i) codes[i] = coding.encode(signals.volts(channel, i), ranges[e]);
    periods.push_back(period);
  }
  generation_ = signals.generation();
  if (periods.size() != list.size() || list.empty()) return;
  const std::uint64_t scans = common_period(periods, kLongestStream / list.size());
  if (scans == 0) return;
  // Element s * count + e is entry e's code of scan s, and scan s + scans repeats scan s.
  stream_.resize(scans * list.size());
  for (std::uint64_t s = 0, at = 0; s < scans; ++s) {
    for (const Entry& entry : entries_) stream_[at++] = entry.codes[s % entry.codes.size()];
  }
}

template <typename T>
void SampleTable::produce(const SignalBank& signals, const std::vector<std::uint32_t>& list,
                          const std::vector<AiRange>& ranges, const AiCoding& coding, T* out, std::uint64_t first,
                          std::uint64_t n) {
  if (generation_ != signals.generation() || entries_.size() != list.size()) refresh(signals, list, ranges, coding);
  if (!stream_.empty()) {
    std::uint64_t at = first % stream_.size();
    for (std::uint64_t done = 0; done < n;) {
      const std::uint64_t run = std::min<std::uint64_t>(n - done, stream_.size() - at);
      ring_put_run(out + done, stream_.data() + at, run);
      done += run;
      at = 0;
    }
    return;
  }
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
