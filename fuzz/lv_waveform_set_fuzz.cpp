// Any bytes as a waveform-set INI file (the first bytes choose the sets, channels, points per
// period and update rate of the caller): read from memory and from a file, both give the same
// records, and a file that cannot be read changes none. The records then make the player's
// blocks and playback words as a configuration would, within the player's memory.
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "LvErrors.h"
#include "LvWaveformSet.h"
#include "fuzz_support.h"

using namespace cvlv;
using fuzz::Check;

namespace {

constexpr double kUpdateRates[] = {1.0, 1000.0, 100000.0, 1.25e6};

std::vector<LvSWFParams> Records(std::size_t count) {
  std::vector<LvSWFParams> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    double* fields = reinterpret_cast<double*>(&records[i]);
    for (std::size_t f = 0; f < kSwfFields; ++f) fields[f] = static_cast<double>(i * kSwfFields + f) / 8;
  }
  return records;
}

bool Same(const std::vector<LvSWFParams>& a, const std::vector<LvSWFParams>& b) {
  return std::memcmp(a.data(), b.data(), a.size() * sizeof(LvSWFParams)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::int32_t sets = 1 + fuzz::TakeByte(data, size) % kSwfSets;
  const std::int32_t channels = 1 + fuzz::TakeByte(data, size) % kSwfChannels;
  const std::int32_t points = static_cast<std::int8_t>(fuzz::TakeByte(data, size)) * 3;
  const double rate = kUpdateRates[fuzz::TakeByte(data, size) % std::size(kUpdateRates)];
  const std::string_view text = fuzz::Text(data, size);

  const std::size_t count = static_cast<std::size_t>(sets) * static_cast<std::size_t>(channels);
  const std::vector<LvSWFParams> untouched = Records(count);
  std::vector<LvSWFParams> records = untouched;
  const std::int32_t parsed = ParseWaveformSetText(text, sets, channels, records);
  Check(parsed == 0 || parsed == kErrFile);
  if (parsed != 0) Check(Same(records, untouched));

  const std::string path = fuzz::ScratchDir() + "/waveforms.ini";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    Check(file.good());
  }
  std::vector<LvSWFParams> fromFile = untouched;
  Check(ReadWaveformSetFile(path, sets, channels, fromFile) == parsed);
  Check(Same(fromFile, records));
  if (parsed != 0) return 0;

  LvWaveformSet player;
  player.points = LvWaveformSet::PointsFrom(points);
  for (std::int32_t s = 0; s < sets; ++s)
    for (std::int32_t c = 0; c < channels; ++c)
      player.Synthesize(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(c),
                        static_cast<std::uint32_t>(channels), rate, records[s * channels + c]);
  Check(player.parameters.size() == kSwfParameterWords && player.waveform.size() == kSwfWaveformWords);
  Check(player.WaveformWordsSent(static_cast<std::uint32_t>(channels)) <= kSwfWaveformWords);
  for (std::uint32_t word : player.waveform) Check(word <= 0xFFFF);
  // The playback edits take the same fields one at a time.
  for (const LvSWFParams& r : records) {
    (void)SwfPhaseWord(r.Phase, player.points);
    (void)SwfFrequencyWord(r.Frequency, player.points, static_cast<std::uint32_t>(channels), rate);
    (void)SwfDecayStepWord(r.DecDCTimeConst, static_cast<std::uint32_t>(channels), rate);
    (void)SwfDecayAmplitudeWord(r.DecDCAmplitude);
    Check(ScaledToBinary(r.Amplitude) >= 0 && ScaledToBinary(r.Amplitude) <= 0xFFFF);
  }
  return 0;
}
