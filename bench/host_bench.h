// What the benches of host paths over the emulated boards share: their start with the board set
// in the environment, the process's CPU (every thread), the part the emulated boards spent
// producing, the signal their inputs show, and the engine's two-number settings.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "com/com.h"
#include "corvane/emulator_control.h"
#include "goal.h"
#include "process_cpu.h"

namespace bench {

inline double EmulatorCpuSeconds() { return std::chrono::duration<double>(cv::emu::production_cpu()).count(); }

// What a channel of board 0 shows, asked of the emulator once per sample of one period: a signal
// with a whole period shows the same value a period later, bit for bit, so every sample is still
// checked against the board's own value without a call per sample. A signal without a whole
// period is asked sample by sample.
struct OnePeriod {
  std::vector<double> volts;
  [[nodiscard]] double At(int channel, std::uint64_t scan) const {
    return volts.empty() ? cv::emu::analog_signal_volts(0, channel, scan) : volts[scan % volts.size()];
  }
};

// The default signals of the first `channels` inputs.
inline std::vector<OnePeriod> ShownSignals(int channels) {
  std::vector<OnePeriod> shown(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    const cv::emu::AnalogSignal signal = cv::emu::default_signal(c);
    const double period = signal.period;
    if (signal.waveform == cv::emu::Waveform::Noise || !(period >= 1) || period != std::floor(period) || period > 1e7) continue;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(period); ++i)
      shown[static_cast<std::size_t>(c)].volts.push_back(cv::emu::analog_signal_volts(0, c, i));
  }
  return shown;
}

// [a b] as the engine's BufferingConfig and range properties hold it.
inline com::Variant Pair(double a, double b) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
  com::SafeArrayData<double> d(psa);
  d[0] = a;
  d[1] = b;
  return com::Variant::Array(psa, VT_R8);
}

// The benchmarks' main. The core and the board API describe the boards they find as they are
// loaded, before main: the board set (and any folders of the program's own) must be in the
// environment from the start, so the program starts again with them when they are not.
inline int Main(int argc, char** argv, std::initializer_list<std::pair<const char*, std::string>> environment) {
  bool again = false;
  for (const auto& [name, value] : environment)
    if (const char* set = std::getenv(name); set == nullptr || value != set) {
      setenv(name, value.c_str(), 1);
      again = true;
    }
  if (again) {
    execv("/proc/self/exe", argv);
    std::perror("cannot start again with the board set");
    return 1;
  }
  return RunBenchmarks(argc, argv);
}

}  // namespace bench
