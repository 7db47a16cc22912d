// The layer models the emulator knows: what each offers, its capability text and its raw
// data coding, and the state one layer keeps.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "netvane/emulator.h"

namespace ntvn::emu {

enum class LayerKind { AnalogIn, AnalogOut, Ports403, Lines40x };

struct ModelTraits {
  std::uint16_t model;
  LayerKind kind;
  const char* name;
  int channels;      // AI/AO channels; 0x403 ports; 40x 16-bit line groups
  int resolution;    // bits
  double max_rate;   // scans per second (0: no buffered transfer)
  std::vector<double> ranges;  // half widths in volts, by range index (AI)
  bool has_inputs = true;      // digital: reads pins
  bool has_outputs = false;    // digital: drives pins
};

const ModelTraits* traits_of(std::uint16_t model);

// The 0x201 and 0x202 carry a cold-junction sensor as one input past their channels (24 and
// 16), the one channel their devices count beyond the capability text.
inline bool has_cold_junction(const ModelTraits& t) { return t.model == 0x201 || t.model == 0x202; }
inline bool is_cold_junction(const ModelTraits& t, int channel) { return has_cold_junction(t) && channel == t.channels; }
inline constexpr double kColdJunctionVoltsPerKelvin = 0.00295;

// A channel-list entry the layer's inputs can serve: a channel it has, in a range it has.
bool valid_input_entry(const ModelTraits& t, std::uint32_t entry);

// Bytes per sample in the layer's buffered data.
int sample_size(const ModelTraits& t);

// One sample in the model's raw coding for `volts` read through channel-list `entry`, in a
// sample `width` of 2 or 4 bytes; `position` is the entry's place in the list (0x205 tags
// its 32-bit samples with it).
std::uint32_t encode_input(const ModelTraits& t, std::uint32_t entry, double volts, int width, int position);
// An analog-output code's volts (-10 V at 0, +10 V at 65535).
double output_volts(std::uint16_t code);
double signal_volts(const AnalogSignal& s, std::uint64_t index);
AnalogSignal default_signal(const ModelTraits& t, int channel);

inline constexpr std::size_t kHistoryLimit = std::size_t(1) << 20;
inline constexpr std::size_t kLoadLimit = 1024;  // coefficient loads kept, the latest

struct Layer {
  explicit Layer(const ModelTraits& t, std::string text);

  const ModelTraits* traits;
  std::string capabilities;
  std::vector<AnalogSignal> signals;
  double cold_junction_celsius = 25.0;
  std::uint64_t single_reads = 0;
  std::vector<std::uint16_t> output_codes;  // AO: present code per channel
  std::deque<std::uint16_t> history;        // AO: samples put out
  std::array<std::uint8_t, 6> port_latch{};
  std::uint32_t directions = 0;
  std::uint32_t lines = 0;
  std::uint64_t input_pins = 0;
  int loopback_from = -1;
  std::deque<CoefficientLoad> loads;

  void record_output(std::uint16_t channel_index, std::uint16_t code);
  void record_load(CoefficientLoad load);
};

}  // namespace ntvn::emu
