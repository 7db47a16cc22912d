// What a LabVIEW diagram does to measure: load the LabVIEW function library by name, take a short
// analog-input acquisition on board 1, then measure a frequency with the board's 82C54 counters,
// and show every refused call with its text, as LabVIEW's error cluster does.
//
// On the emulated boards a signal generator stands in for the bench: it feeds counter 0's input.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "corvane/emulator_control.h"
#include "cvaqlv32/cvaqlv32.h"
#include "../example_command_line.h"

namespace {

constexpr std::uint16_t kBoard = 1;
constexpr int kChannels = 4;
constexpr std::uint32_t kScans = 100;
constexpr double kGeneratorHz = 2500.0;

// The library's exports, found by name as a call-library node finds them.
class Library {
 public:
  Library() : handle_(dlopen("libcvaqlv32.so", RTLD_NOW | RTLD_LOCAL)) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // The library stays loaded until the process ends, as in a LabVIEW session.

  bool Loaded() const { return handle_ != nullptr; }
  template <typename Function>
  Function* Get(const char* name) const {
    return reinterpret_cast<Function*>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

#define LV(library, name) (library).Get<decltype(::name)>(#name)

// The code's text as CVError gives it; false (after printing it) for a code other than 0.
bool Succeeded(const Library& library, const char* source, std::int32_t code) {
  if (code == 0) return true;
  std::uint8_t from[CVAQLV32_PSTR_BYTES], text[CVAQLV32_PSTR_BYTES];
  from[0] = static_cast<std::uint8_t>(std::min<std::size_t>(std::strlen(source), 255));
  std::memcpy(from + 1, source, from[0]);
  (void)LV(library, CVError)(code, from, text);
  std::printf("error %d: %.*s\n", static_cast<int>(code), text[0], reinterpret_cast<const char*>(text + 1));
  return false;
}

bool AcquireAnalogInput(const Library& lv) {
  std::vector<std::int32_t> gains(64, 0), flags(64, 0);
  std::fill_n(flags.begin(), kChannels, 1);
  std::int32_t task = 0, listed = 0;
  // Bipolar 10 V, gain 1, channels 0..3.
  if (!Succeeded(lv, "CVAIConfig",
                 LV(lv, CVAIConfig)(kBoard, 1000, 0, &task, &listed, 3, gains.data(), 0, flags.data(), 0, 16)))
    return false;
  // One block of the scans wanted, filled once (stop mode 3): the board stops when it is full, so
  // the scans wait in the buffer however late a busy machine lets the read come. A ring that
  // the board goes on filling would be overrun by a read held up for the ring's length.
  if (!Succeeded(lv, "CVAIFineTune",
                 LV(lv, CVAIFineTune)(static_cast<std::uint32_t>(task), 0, kScans, 3, 0, nullptr, 0, 0, 0)))
    return false;
  float rate = 40000.0f;  // conversions per second: 10,000 scans of four channels
  std::uint32_t scans = kScans;
  std::uint8_t done = 0;
  std::int32_t backlog = 0;
  std::vector<float> volts(kScans * kChannels);
  bool read = Succeeded(lv, "CVAIStart", LV(lv, CVAIStart)(static_cast<std::uint32_t>(task), 0, 1, 0, &rate, 4, 0.0f)) &&
              Succeeded(lv, "CVAIRead",
                        LV(lv, CVAIRead)(static_cast<std::uint32_t>(task), &scans, 5.0f, 0, &done, &backlog,
                                         volts.data(), nullptr, 0));
  const bool cleared = Succeeded(lv, "CVAIClear", LV(lv, CVAIClear)(&task));
  if (!read || !cleared) return false;
  std::printf("Analog input: %u scans of %d channels at %.0f conversions/s\n", static_cast<unsigned>(scans),
              static_cast<int>(listed), static_cast<double>(rate));
  for (int c = 0; c < kChannels; ++c) {
    float low = volts[static_cast<std::size_t>(c)], high = low;
    for (std::uint32_t s = 0; s < scans; ++s) {
      const float v = volts[s * kChannels + static_cast<std::size_t>(c)];
      low = std::min(low, v);
      high = std::max(high, v);
    }
    std::printf("  channel %d: from %+.3f to %+.3f V\n", c, static_cast<double>(low), static_cast<double>(high));
  }
  return true;
}

bool MeasureFrequency(const Library& lv) {
  double timebase = 0;
  if (!Succeeded(lv, "CVUCTGetTimebase", LV(lv, CVUCTGetTimebase)(kBoard, 0, &timebase))) return false;
  cv::emu::set_counter_input(kBoard - 1, 0, kGeneratorHz);

  if (!Succeeded(lv, "CVUCTFreqStart", LV(lv, CVUCTFreqStart)(kBoard, 0, 1, 0, 0))) return false;
  // A diagram polls until the counters have seen a whole period of their input.
  std::int32_t ready = LV(lv, CVUCTFreqReady)(kBoard, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ready == -10802 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ready = LV(lv, CVUCTFreqReady)(kBoard, 0);
  }
  if (!Succeeded(lv, "CVUCTFreqReady", ready)) return false;
  std::int16_t ticks[3] = {0, 0, 0};
  if (!Succeeded(lv, "CVUCTFreqGet", LV(lv, CVUCTFreqGet)(kBoard, 0, &ticks[0], &ticks[1], &ticks[2]))) return false;
  const auto period = static_cast<std::uint16_t>(ticks[0]);
  std::printf("Counter 0: %u ticks of the %.0f Hz timebase in one period: %.1f Hz\n", static_cast<unsigned>(period),
              timebase, timebase / period);

  // A counter the board does not have: the library refuses, and says why.
  std::int16_t value = 0;
  std::printf("CVUCTControl on counter 3: ");
  Succeeded(lv, "CVUCTControl", LV(lv, CVUCTControl)(kBoard, 0, 3, 0, 0, 1, 0, &value, 0, 0, 0));
  // Code 7 resets the counters and gives them back.
  return Succeeded(lv, "CVUCTControl", LV(lv, CVUCTControl)(kBoard, 0, 0, 7, 0, 1, 0, &value, 0, 0, 0));
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = example_command_line(argc, argv, "lv_measure", 0,
      "usage: lv_measure\n"
      "Loads the LabVIEW function library by name, takes a short analog-input acquisition on board 1\n"
      "and measures a frequency with its counters.\n"); end >= 0)
    return end;
  const Library lv;
  if (!lv.Loaded()) {
    std::fprintf(stderr, "lv_measure: %s\n", dlerror());
    return 1;
  }
  for (const char* name : {"CVError", "CVAIConfig", "CVAIFineTune", "CVAIStart", "CVAIRead", "CVAIClear", "CVUCTGetTimebase",
                           "CVUCTFreqStart", "CVUCTFreqReady", "CVUCTFreqGet", "CVUCTControl"}) {
    if (lv.Get<void()>(name) == nullptr) {
      std::fprintf(stderr, "lv_measure: the library lacks %s\n", name);
      return 1;
    }
  }
  const bool acquired = AcquireAnalogInput(lv);
  const bool measured = MeasureFrequency(lv);
  return acquired && measured ? 0 : 1;
}
