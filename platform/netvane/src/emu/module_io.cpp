// A module's single-scan I/O, coefficient loading and the data its transfers make and take.
#include <cstring>

#include "module_impl.h"
#include "netvane/NtvnLib.h"

namespace ntvn::emu {

using wire::Op;
using wire::Payload;
using wire::Reader;
using Outcome = Module::Impl::Outcome;

namespace {

// Answers single-scan and digital requests for an emulated layer, and supplies and consumes the
// samples of its buffered transfers. A request handler parses its whole payload and checks the
// layer's kind before it changes the layer, so a malformed or refused request leaves no trace.
// Analogue inputs, single or buffered, get their voltage from input_volts, and outputs of both
// sorts end in record_output, so the two paths agree. Loopback joins them: a layer may read what
// another layer drives instead of its own signals or pins.
void put_sample(std::uint8_t* at, std::uint32_t value, int width) {
  if (width == 2) {
    wire::put16(at, static_cast<std::uint16_t>(value));
  } else {
    wire::put32(at, value);
  }
}

std::uint32_t get_sample(const std::uint8_t* at, int width) { return width == 2 ? wire::get16(at) : wire::get32(at); }

// The count is checked before the resize, so a bad one never sizes the vector. Entries are read
// without a check each; the last ok() answers for them all.
bool read_list(Reader& in, std::vector<std::uint32_t>& list) {
  const std::int32_t n = in.i32();
  if (!in.ok() || n < 1 || n > wire::kMaxChannels) return false;
  list.resize(static_cast<std::size_t>(n));
  for (auto& e : list) e = in.u32();
  return in.ok();
}

}  // namespace

// Sources are tried in order: cold junction, looped-back outputs, the channel's own signal, then 0
// V. A loopback source that has no output codes yet falls through to the signal.
double Module::Impl::input_volts(const Layer& l, int channel, std::uint64_t index) const {
  if (is_cold_junction(*l.traits, channel))
    return (l.cold_junction_celsius + 273.15) * kColdJunctionVoltsPerKelvin;
  // Channels wrap round the source's outputs: with 4 output codes, channel 5 reads output 1.
  if (const Layer* from = layer(l.loopback_from); from != nullptr && !from->output_codes.empty())
    return output_volts(from->output_codes[std::size_t(channel) % from->output_codes.size()]);
  if (channel >= 0 && std::size_t(channel) < l.signals.size()) return signal_volts(l.signals[std::size_t(channel)], index);
  return 0.0;
}

// Bits 23 to 28 of the directions word make ports 0 to 5 outputs, and port n fills bits 8n to
// 8n+7. With only bit 24 set and port 1 latched at 0xAB the result is 0xAB00; ports set as inputs
// add zeros.
std::uint64_t Module::Impl::driven_by(const Layer& l) const {
  std::uint64_t v = 0;
  if (l.traits->kind == LayerKind::Ports403) {
    for (int n = 0; n < 6; ++n)
      if ((l.directions >> (23 + n) & 1) != 0) v |= std::uint64_t(l.port_latch[std::size_t(n)]) << (8 * n);
  } else if (l.traits->kind == LayerKind::Lines40x) {
    v = l.lines;
  }
  return v;
}

// Loopback replaces the layer's own pins entirely. A source that is neither a 403 nor a 40x layer
// drives nothing, so its pins read 0.
std::uint64_t Module::Impl::pins_of(const Layer& l) const {
  const Layer* from = layer(l.loopback_from);
  return from != nullptr ? driven_by(*from) : l.input_pins;
}

// A port set as output reads back its own latch, whatever the pins carry; a port set as input
// takes its byte of the pins.
std::array<std::uint8_t, 6> Module::Impl::read_ports(const Layer& l) const {
  std::array<std::uint8_t, 6> ports{};
  const std::uint64_t pins = pins_of(l);
  for (int n = 0; n < 6; ++n)
    ports[std::size_t(n)] = (l.directions >> (23 + n) & 1) != 0 ? l.port_latch[std::size_t(n)]
                                                              : static_cast<std::uint8_t>(pins >> (8 * n));
  return ports;
}

Outcome Module::Impl::read_ai(Layer& l, Reader& in) {
  const std::uint32_t flag = in.u32();
  std::vector<std::uint32_t> list;
  if (!read_list(in, list) || !in.done()) return malformed();
  const ModelTraits& t = *l.traits;
  if (t.kind != LayerKind::AnalogIn) return result_of(NV_ERR_REFUSED);
  const int width = static_cast<int>(flag & 0xFF);
  if (width != 2 && width != 4) return result_of(NV_ERR_ARGUMENT);
  for (const std::uint32_t e : list)
    if (!valid_input_entry(t, e)) return result_of(NV_ERR_REFUSED);
  // Counted only once the request is known to be good, so a refused read does not advance the
  // signals. Every channel of the scan shares this index.
  const std::uint64_t index = l.single_reads++;
  std::vector<std::uint8_t> scan(list.size() * std::size_t(width));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const double volts = input_volts(l, static_cast<int>(list[i] & 0xFF), index);
    put_sample(&scan[i * std::size_t(width)], encode_input(t, list[i], volts, width, static_cast<int>(i)), width);
  }
  Payload p;
  p.bytes(scan.data(), scan.size());
  return result_of(0, std::move(p));
}

Outcome Module::Impl::write_ao(Layer& l, Reader& in) {
  const std::uint32_t flag = in.u32();
  std::vector<std::uint32_t> list;
  if (!read_list(in, list)) return malformed();
  // The width must be known here, since it decides how many sample bytes follow the list.
  const int width = static_cast<int>(flag & 0xFF);
  if (width != 2 && width != 4) return result_of(NV_ERR_ARGUMENT);
  const auto data = in.bytes(list.size() * std::size_t(width));
  if (!in.done()) return malformed();
  if (l.traits->kind != LayerKind::AnalogOut) return result_of(NV_ERR_REFUSED);
  // All channels are checked before the first is recorded, so a refused scan changes no output.
  for (const std::uint32_t e : list)
    if ((e & 0xFF) >= std::uint32_t(l.traits->channels)) return result_of(NV_ERR_REFUSED);
  // Outputs keep 16 bits: a 4-byte sample of 0x00018000 is recorded as 0x8000.
  for (std::size_t i = 0; i < list.size(); ++i)
    l.record_output(static_cast<std::uint16_t>(list[i] & 0xFF),
                    static_cast<std::uint16_t>(get_sample(&data[i * std::size_t(width)], width)));
  return result_of(0);
}

Outcome Module::Impl::load_coefficients(Layer& l, Reader& in) {
  CoefficientLoad load;
  load.stage = in.i32();
  load.channel = in.i32();
  load.decimation = in.i32();
  load.taps = in.i32();
  // The tap count is bounded before it drives the loop below.
  if (!in.ok() || load.taps < 0 || load.taps > wire::kMaxTaps) return malformed();
  for (int i = 0; i < load.taps; ++i) load.coefficients.push_back(in.f64());
  if (!in.done()) return malformed();
  if (l.traits->model != 0x205) return result_of(NV_ERR_REFUSED);
  if (load.stage < 0 || load.stage > 2 || load.channel < 0 || load.channel >= l.traits->channels)
    return result_of(NV_ERR_ARGUMENT);
  l.record_load(std::move(load));
  return result_of(0);
}

Outcome Module::Impl::digital(Op op, Layer& l, Reader& in) {
  const LayerKind kind = l.traits->kind;
  const bool ports = kind == LayerKind::Ports403;
  const bool lines = kind == LayerKind::Lines40x;
  Payload p;
  switch (op) {
    case Op::Read403: {
      if (!in.done()) return malformed();
      if (!ports) return result_of(NV_ERR_REFUSED);
      const auto value = read_ports(l);
      p.bytes(value.data(), value.size());
      return result_of(0, std::move(p));
    }
    case Op::Write403: {
      const auto value = in.bytes(6);
      if (!in.done()) return malformed();
      if (!ports) return result_of(NV_ERR_REFUSED);
      // All six latches are stored, those of input ports too; such a latch shows once SetIo403
      // turns its port to output.
      std::memcpy(l.port_latch.data(), value.data(), 6);
      return result_of(0);
    }
    case Op::SetIo403: {
      const std::uint32_t word = in.u32();
      if (!in.done()) return malformed();
      if (!ports) return result_of(NV_ERR_REFUSED);
      l.directions = word;
      return result_of(0);
    }
    case Op::Read40x: {
      if (!in.done()) return malformed();
      std::uint32_t value = 0;
      if (ports) {
        const auto b = read_ports(l);
        // Ports 0 to 3 fill the word from its low byte up, so 1, 2, 0, 0 reads as 0x201. Ports 4
        // and 5 do not fit in this read.
        value = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
      } else if (lines) {
        const auto pins = static_cast<std::uint32_t>(pins_of(l));
        // A layer with both inputs and outputs reads a line as 1 when either its latch or its pin
        // is 1.
        value = l.traits->has_inputs ? (l.traits->has_outputs ? l.lines | pins : pins) : l.lines;
      } else {
        return result_of(NV_ERR_REFUSED);
      }
      p.u32(value);
      return result_of(0, std::move(p));
    }
    case Op::Write40x: {
      const std::uint32_t value = in.u32();
      if (!in.done()) return malformed();
      if (ports) {
        // Ports 4 and 5 keep their latches, as the word holds only four bytes.
        for (int n = 0; n < 4; ++n) l.port_latch[std::size_t(n)] = static_cast<std::uint8_t>(value >> (8 * n));
      } else if (lines && l.traits->has_outputs) {
        l.lines = value;
      } else {
        return result_of(NV_ERR_REFUSED);
      }
      return result_of(0);
    }
    default: return malformed();
  }
}

// Fills `count` scans, one sample per list entry, so `scans` needs count times list length times
// sample size bytes. `index` belongs to the first scan and scan k uses index + k; a caller that
// goes on from index + count gets an unbroken signal. The slot must name an existing layer.
void Module::Impl::make_input(const Acb& acb, std::uint64_t index, std::uint8_t* scans, int count) {
  const Layer* l = layer(acb.slot());
  const auto& s = acb.setup();
  std::uint8_t* at = scans;
  for (int k = 0; k < count; ++k) {
    for (std::size_t i = 0; i < s.list.size(); ++i, at += s.sample_size) {
      const double volts = input_volts(*l, static_cast<int>(s.list[i] & 0xFF), index + std::uint64_t(k));
      put_sample(at, encode_input(*l->traits, s.list[i], volts, s.sample_size, static_cast<int>(i)), s.sample_size);
    }
  }
}

// Walks the scans in the layout make_input writes and records each sample in order, so the last
// scan's values are the ones recorded last.
void Module::Impl::took_output(const Acb& acb, const std::uint8_t* scans, int count) {
  Layer* l = layer(acb.slot());
  const auto& s = acb.setup();
  const std::uint8_t* at = scans;
  for (int k = 0; k < count; ++k)
    for (std::size_t i = 0; i < s.list.size(); ++i, at += s.sample_size)
      l->record_output(static_cast<std::uint16_t>(s.list[i] & 0xFF), static_cast<std::uint16_t>(get_sample(at, s.sample_size)));
}

}  // namespace ntvn::emu
