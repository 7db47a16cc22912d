// Simulated waveforms computed on the host, no board needed: each channel's periods of a basic
// waveform, with a start delay and a cycle count carried from one call to the next.
#pragma once

#include <cstdint>

namespace cvlv {

struct SimChannels {
  const std::uint16_t* types;
  const double* offsets;
  const double* frequencies;
  const double* amplitudes;
  double* phases;  // in/out: where the next call goes on
  double* delays;  // in/out: seconds still to wait
  double* cycles;  // in/out: periods still to write; negative: endless
};

// Fills `out` (samples x channels values, channel k of sample s at s x channels + k) for every
// channel that is due; values of channels that are skipped stay as they were.
void SimulateWaveforms(std::int32_t samples, std::int32_t channels, double rate, double* out, const SimChannels& c);

}  // namespace cvlv
