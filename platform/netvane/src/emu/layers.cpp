/*
 * Describes the known models in one table and derives the rest from it: capability texts, list
 * parsing, entry checks and sample coding. For input, signal_volts turns a scan index into volts
 * and encode_input turns volts into the model's raw code; output_volts goes the other way for
 * output codes. A Layer keeps a pointer to its table row along with its own signals, codes and
 * bounded histories. Nothing here locks.
 */
#include "layers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <sstream>

namespace ntvn::emu {
namespace {

// Values of our own; the ranges and resolutions are the ones the plug-in converts with.
const std::vector<ModelTraits>& models() {
  // Built once and left unchanged, because layers hold pointers to its rows. Ranges are half-spans
  // in volts: 15 stands for -15 to 15.
  static const std::vector<ModelTraits> table = {
      {0x201, LayerKind::AnalogIn, "NV-201 thermocouple input", 24, 16, 1000.0, {15, 1.5, 0.15, 0.015}},
      {0x202, LayerKind::AnalogIn, "NV-202 analog input", 16, 16, 20000.0, {15, 1.5, 0.15, 0.015}},
      {0x205, LayerKind::AnalogIn, "NV-205 filtered input", 8, 18, 2000.0, {100, 10, 1, 0.1}},
      {0x225, LayerKind::AnalogIn, "NV-225 precision input", 4, 24, 500.0, {1.25}},
      {0x301, LayerKind::AnalogOut, "NV-301 analog output", 4, 16, 1000.0, {}},
      {0x302, LayerKind::AnalogOut, "NV-302 analog output", 8, 16, 20000.0, {}},
      {0x403, LayerKind::Ports403, "NV-403 digital ports", 6, 8, 0.0, {}, true, true},
      {0x401, LayerKind::Lines40x, "NV-401 digital input", 2, 16, 0.0, {}, true, false},
      {0x402, LayerKind::Lines40x, "NV-402 digital output", 2, 16, 0.0, {}, false, true},
      {0x404, LayerKind::Lines40x, "NV-404 digital lines", 1, 32, 0.0, {}, true, true},
  };
  return table;
}

// Stream formatting drops trailing zeros, so 1.5 is written as 1.5, not 1.500000.
std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

// The low byte is the channel and bits 8 to 11 the range index. For 0x201, entry 0x0317 is channel
// 23 in range 3 and valid; 0x0417 asks for a fifth range and is not. The cold junction passes
// although it lies past the channel count.
bool valid_input_entry(const ModelTraits& t, std::uint32_t entry) {
  const int channel = static_cast<int>(entry & 0xFF);
  return (channel < t.channels || is_cold_junction(t, channel)) && (t.ranges.empty() || ((entry >> 8) & 0xF) < t.ranges.size());
}

const ModelTraits* traits_of(std::uint16_t model) {
  for (const ModelTraits& t : models())
    if (t.model == model) return &t;
  return nullptr;
}

bool known_model(std::uint16_t model) { return traits_of(model) != nullptr; }

// Rounds up to whole 16-bit words: 8 and 16 bits take 2 bytes, 18, 24 and 32 bits take 4.
int sample_size(const ModelTraits& t) { return (t.resolution + 15) / 16 * 2; }

std::string preset_capabilities(std::uint16_t model, std::string_view serial) {
  const ModelTraits* t = traits_of(model);
  if (t == nullptr) return "";
  std::string s = "DevName=" + std::string(t->name) + "\r\nSerial=" + std::string(serial) + "\r\nNumberSS=1\r\n";
  const char* type = "AI";
  switch (t->kind) {
    case LayerKind::AnalogIn: type = "AI"; break;
    case LayerKind::AnalogOut: type = "AO"; break;
    case LayerKind::Ports403: type = "DIO"; break;
    case LayerKind::Lines40x: type = t->has_inputs && t->has_outputs ? "DIO" : t->has_inputs ? "DI" : "DO"; break;
  }
  s += "SS0.Type=" + std::string(type) + "\r\n";
  s += "SS0.Chnls=" + std::to_string(t->channels) + "\r\n";
  // Models whose table rate is 0 get no rate line.
  if (t->max_rate > 0) s += "SS0.MaxRate=" + number(t->max_rate) + "\r\n";
  s += "SS0.Res=" + std::to_string(t->resolution) + "\r\n";
  if (!t->ranges.empty()) {
    s += "SS0.Ranges=" + std::to_string(t->ranges.size()) + "\r\n";
    for (std::size_t j = 0; j < t->ranges.size(); ++j) {
      s += "SS0.R" + std::to_string(j) + ".min=" + number(-t->ranges[j]) + "\r\n";
      s += "SS0.R" + std::to_string(j) + ".max=" + number(t->ranges[j]) + "\r\n";
    }
  }
  s += "SS0.Coding=" + std::string(t->kind == LayerKind::AnalogIn || t->kind == LayerKind::AnalogOut ? "1" : "0") + "\r\n";
  s += "SS0.Align=0\r\nSS0.Simult=0\r\n";
  return s;
}

// Numbers are hexadecimal with or without the prefix: "0x201,-,301" gives 0x201 in slot 0 and
// 0x301 in slot 2. An empty item, as in an empty list or after a trailing comma, is malformed.
std::optional<std::vector<LayerSetup>> parse_layers(std::string_view list) {
  std::vector<LayerSetup> out;
  int slot = 0;
  while (true) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // Tested before the item is read, so a 17th entry fails even when it would leave its slot
    // empty.
    if (slot >= kSlots) return std::nullopt;
    if (item != "-" && item != "0") {
      if (item.starts_with("0x") || item.starts_with("0X")) item.remove_prefix(2);
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value, 16);
      // The end must be reached because from_chars stops quietly at the first bad character, and
      // the limit must come before the cast, which would turn 0x10201 into 0x201.
      if (item.empty() || ec != std::errc() || end != item.data() + item.size() || value > 0xFFFF ||
          !known_model(static_cast<std::uint16_t>(value)))
        return std::nullopt;
      out.push_back({slot, static_cast<std::uint16_t>(value), std::nullopt});
    }
    ++slot;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::uint32_t encode_input(const ModelTraits& t, std::uint32_t entry, double volts, int width, int position) {
  const std::size_t index = (entry >> 8) & 0xF;
  const double half = t.ranges.empty() ? 1.0 : t.ranges[std::min(index, t.ranges.size() - 1)];
  const double full = std::ldexp(1.0, t.resolution) - 1.0;
  const double clipped = std::clamp(volts, -half, half);
  // Maps the range onto 0 to 2^resolution - 1: for 16 bits and 15 V, -15 V gives 0, 0 V gives
  // 32767.5 rounded to 32768, and 15 V gives 65535.
  const auto code = static_cast<std::uint32_t>(std::lround((clipped + half) * full / (2 * half)));
  switch (t.model) {
    case 0x205:
      // The plug-in sorts buffered 32-bit samples by the place their top four bits name.
      return width == 4 ? (code & 0x3FFFF) | (static_cast<std::uint32_t>(position & 0xF) << 28) : code & 0xFFFF;
    case 0x225:
      // Flipping the top bit makes the 24-bit code two's complement, so 0 V (0x800000) becomes 0
      // before the shift.
      return width == 4 ? ((code ^ 0x800000) & 0xFFFFFF) << 5 : code >> 8;
    default:
      // The same flip for 16 bits: 0 V gives 0, full scale 0x7FFF and the negative end 0x8000.
      return (code ^ 0x8000) & 0xFFFF;
  }
}

// Code 0 is -10 V and 65535 is 10 V; 32768 is about 0.00015 V.
double output_volts(std::uint16_t code) { return code * 20.0 / 65535.0 - 10.0; }

double signal_volts(const AnalogSignal& s, std::uint64_t index) {
  const double period = s.period > 0 ? s.period : 1.0;
  // Reducing the index to one cycle first keeps the sine's argument small however long the
  // transfer runs. A ramp of amplitude 1 and period 100 is at -0.5 V for index 25 and back at -1 V
  // for index 100.
  const double phase = std::fmod(static_cast<double>(index), period) / period;
  switch (s.waveform) {
    case Waveform::Dc: return s.offset;
    case Waveform::Ramp: return s.offset - s.amplitude + 2 * s.amplitude * phase;
    case Waveform::Sine: break;
  }
  return s.offset + s.amplitude * std::sin(2 * std::numbers::pi * phase);
}

AnalogSignal default_signal(const ModelTraits& t, int channel) {
  const double full = t.ranges.empty() ? 1.0 : t.ranges[0];
  // Makes neighbouring channels easy to tell apart: on a 15 V range channel 0 swings 1.5 V over
  // 100 scans and channel 5 swings 9 V over 200.
  return {Waveform::Sine, full * (0.1 + 0.1 * (channel % 8)), 0.0, 100.0 * (channel % 4 + 1)};
}

Layer::Layer(const ModelTraits& t, std::string text) : traits(&t), capabilities(std::move(text)) {
  if (t.kind == LayerKind::AnalogIn)
    for (int c = 0; c < t.channels; ++c) signals.push_back(default_signal(t, c));
  // Outputs start at mid-scale, which is about 0 V, not at code 0, which would be -10 V.
  if (t.kind == LayerKind::AnalogOut) output_codes.assign(static_cast<std::size_t>(t.channels), 32768);
}

void Layer::record_output(std::uint16_t channel_index, std::uint16_t code) {
  if (channel_index < output_codes.size()) output_codes[channel_index] = code;
  // Codes of all channels share one history in the order written; past the limit the oldest goes.
  history.push_back(code);
  if (history.size() > kHistoryLimit) history.pop_front();
}

void Layer::record_load(CoefficientLoad load) {
  loads.push_back(std::move(load));
  if (loads.size() > kLoadLimit) loads.pop_front();
}

}  // namespace ntvn::emu
