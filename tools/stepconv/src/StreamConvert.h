// The conversion of a digital-input stream file into a table of bits, without the export's
// LabVIEW strings: what the export calls, and what the tests and the benchmark call directly.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace stepconv {

// Why a conversion ended early; the export answers -10854 for every one.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kMaxWordsPerScan = 8;

struct ConvertRequest {
  std::int32_t wordsPerScan = 1;  // as the caller gave it: above 8 and negative mean 8
  double startTime = 0.0;         // seconds
  double rate = 0.0;              // words per second
  std::string input;
  std::string output;
  std::int32_t select = -1;  // negative: every bit; else one group of four bits
  std::int32_t mode = 0;     // 0 clock, 1 no time, 2 changes only, 3 seconds (others as 1)
};

// The words per scan a caller's count stands for (0 stays 0).
[[nodiscard]] int EffectiveWordsPerScan(std::int32_t requested);

// Converts; returns the scans read as the caller is told them. Throws ConvertError.
std::int64_t ConvertStream(const ConvertRequest& request);

// The time column of mode 0 for `seconds`: "hh:mm:ss.uuuuuu" and a tab.
[[nodiscard]] std::string ClockPrefix(double seconds);

}  // namespace stepconv
