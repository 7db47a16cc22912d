// The waveform-set INI reader, the synthesis of the player's blocks, the simulated waveforms and
// the volts-to-code conversion, in process: none needs a board.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "LvSimData.h"
#include "LvWaveformSet.h"

namespace cvlv {
namespace {

std::vector<LvSWFParams> Records(std::size_t n, double fill = -1.0) {
  LvSWFParams r;
  double* fields = &r.Amplitude;
  for (std::size_t i = 0; i < kSwfFields; ++i) fields[i] = fill;
  return std::vector<LvSWFParams>(n, r);
}

TEST(WaveformSetText, SectionsKeysAndValues) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t record;  // of 2 sets x 8 channels
    double LvSWFParams::*field;
    double value;
  } cases[] = {
      {"LF", "[1:05]\nAmplitude=2.5\n", 13, &LvSWFParams::Amplitude, 2.5},
      {"CRLF", "[1:05]\r\nAmplitude=2.5\r\n", 13, &LvSWFParams::Amplitude, 2.5},
      {"last line without its end", "[0:07]\nHarmCAmplitude=-4e-1", 7, &LvSWFParams::HarmCAmplitude, -0.4},
      {"sign and blanks", "[0:00]\nDCOffset= +1.25e1\n", 0, &LvSWFParams::DCOffset, 12.5},
      {"prefix of the key", "[0:00]\nFrequencyHz=50\n", 0, &LvSWFParams::Frequency, 50},
      {"trailing text ignored", "[0:00]\nPhase=1.5rad\n", 0, &LvSWFParams::Phase, 1.5},
      {"no number reads 0", "[0:00]\nWFType=square\n", 0, &LvSWFParams::WFType, 0.0},
      {"empty value keeps the field", "[0:00]\nWFType=\nWFType= \n", 0, &LvSWFParams::WFType, -1.0},
      {"a comma is no decimal point", "[0:00]\nAmplitude=2,5\n", 0, &LvSWFParams::Amplitude, 2.0},
      // A section line of five characters with its line end is ignored: the section stays.
      {"short section line", "[1:02]\n[0:0\nDecDCAmplitude=3\n", 10, &LvSWFParams::DecDCAmplitude, 3},
      {"short section line, CRLF", "[1:02]\r\n[0:0\r\nDecDCAmplitude=3\r\n", 10, &LvSWFParams::DecDCAmplitude, 3},
      // Channel 10 of 8 is not accepted; its keys are ignored until the next accepted section.
      {"channel past the caller's", "[0:03]\nHarmANum=1\n[0:10]\nHarmANum=9\n", 3, &LvSWFParams::HarmANum, 1},
      {"set and channel must be digits", "[0:01]\nHarmBNum=2\n[!:05]\nHarmBNum=7\n[1:-1]\nHarmBNum=8\n", 1,
       &LvSWFParams::HarmBNum, 2},
      {"key not at the line's start", "[0:00]\n Amplitude=3\n", 0, &LvSWFParams::Amplitude, -1.0},
      {"keys before any section", "Amplitude=3\n[0:00]\n", 0, &LvSWFParams::Amplitude, -1.0},
  };
  for (const Case& c : cases) {
    std::vector<LvSWFParams> records = Records(16);
    ASSERT_EQ(ParseWaveformSetText(c.text, 2, 8, records), 0) << c.name;
    EXPECT_EQ(records[c.record].*c.field, c.value) << c.name;
    int changed = 0;
    for (const LvSWFParams& r : records) {
      const double* f = &r.Amplitude;
      for (std::size_t i = 0; i < kSwfFields; ++i) changed += f[i] != -1.0;
    }
    EXPECT_LE(changed, 1) << c.name << ": nothing else changes";
  }
}

TEST(WaveformSetText, AnOverlongLineIsCutAndItsRestDropped) {
  // The rest past 254 characters would read as a section and a key of its own.
  std::string line = "Amplitude=1.5" + std::string(241, ' ');
  ASSERT_EQ(line.size(), 254u);
  const std::string text = "[0:00]\n" + line + "[0:01]Amplitude=9\nDCOffset=2\n";
  std::vector<LvSWFParams> records = Records(2);
  ASSERT_EQ(ParseWaveformSetText(text, 1, 2, records), 0);
  EXPECT_EQ(records[0].Amplitude, 1.5);
  EXPECT_EQ(records[0].DCOffset, 2.0) << "the section is still [0:00]";
  EXPECT_EQ(records[1].Amplitude, -1.0);
  // A line cut in the middle of its value keeps what was in the first 254 characters.
  const std::string cut = "[0:01]\nDCOffset=" + std::string(245, '0') + "1234\n";
  ASSERT_EQ(ParseWaveformSetText(cut, 1, 2, records), 0);
  EXPECT_EQ(records[1].DCOffset, 0.0);
}

class WaveformSetFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("TEST_SCRATCH_DIR");
    dir_ = std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / "waveform_parse";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(WaveformSetFile, ReadsAFileAndRefusesWhatIsNoRegularFileChangingNothing) {
  std::vector<LvSWFParams> records = Records(4);
  ASSERT_EQ(ReadWaveformSetFile(Write("set.ini", "[1:01]\r\nFrequency=440\r\n"), 2, 2, records), 0);
  EXPECT_EQ(records[3].Frequency, 440.0);

  // A NUL byte ends its line's text; the lines before and after it are read.
  std::vector<LvSWFParams> binary = Records(4);
  const std::string bytes("[0:00]\nAmplitude=5\nPhase=2\0Frequency=9\n\x01\x02\nDCOffset=3\n\0", 54);
  ASSERT_EQ(ReadWaveformSetFile(Write("binary.ini", bytes), 2, 2, binary), 0);
  EXPECT_EQ(binary[0].Amplitude, 5.0);
  EXPECT_EQ(binary[0].Phase, 2.0);
  EXPECT_EQ(binary[0].Frequency, -1.0);  // after the NUL: not read
  EXPECT_EQ(binary[0].DCOffset, 3.0);
  std::vector<LvSWFParams> text = Records(4);
  ASSERT_EQ(ParseWaveformSetText(bytes, 2, 2, text), 0);
  EXPECT_EQ(std::memcmp(text.data(), binary.data(), sizeof(LvSWFParams) * text.size()), 0);

  const std::string fifo = (dir_ / "fifo.ini").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused[] = {
      (dir_ / "missing.ini").string(),
      dir_.string(),  // a folder
      fifo,           // never waited on
      std::string("set.ini\0x", 9),
      "",
  };
  for (const std::string& path : refused) {
    std::vector<LvSWFParams> untouched = Records(4);
    EXPECT_EQ(ReadWaveformSetFile(path, 2, 2, untouched), kErrFile) << path;
    EXPECT_EQ(untouched[0].Amplitude, -1.0) << path << ": no record changes";
  }
}

TEST(WaveformSynthesis, CodesAndParameterWords) {
  LvWaveformSet set;
  set.points = LvWaveformSet::PointsFrom(300);
  EXPECT_EQ(set.points, 255u);
  EXPECT_EQ(LvWaveformSet::PointsFrom(-5), 128u);
  set.points = 16;
  LvSWFParams sine{};
  sine.Amplitude = 10;
  sine.Phase = 7.0;
  sine.DecDCAmplitude = -1.5;
  sine.DecDCTimeConst = 0.5;
  sine.Frequency = 100;
  set.Synthesize(0, 1, 2, 10000.0, sine);
  EXPECT_EQ(set.waveform[16 + 4], 49151u);  // floor(5 x 0.05 x 65535) + 0x8000 at i = N / 4
  EXPECT_EQ(set.parameters[5], static_cast<std::uint32_t>(std::floor(16 * (7.0 - kSwfTwoPi) / kSwfTwoPi * 65536 + 0.5)));
  EXPECT_EQ(set.parameters[6], static_cast<std::uint32_t>(std::floor(2.0 * 16 * 100 * 65536 / 10000.0)));
  EXPECT_EQ(set.parameters[8], static_cast<std::uint32_t>(std::floor(2 * 1512775.2704 / (10000.0 * 0.5))));
  EXPECT_EQ(set.parameters[9], 4915u + 0x800000u);
  EXPECT_EQ(SwfDecayAmplitudeWord(1.5), 4915u);
  EXPECT_EQ(SwfPhaseWord(7.0, 16), static_cast<std::uint32_t>(std::floor((7.0 - kSwfTwoPi) / kSwfTwoPi * 16 * 65536)));

  LvSWFParams dc{};
  dc.WFType = 9;
  for (const auto& [offset, code] : {std::pair{-20.0, 0u}, std::pair{20.0, 65535u}, std::pair{1e300, 65535u}}) {
    dc.DCOffset = offset;
    set.Synthesize(1, 0, 2, 10000.0, dc);
    EXPECT_EQ(set.waveform[32], code) << offset;
  }
  // Harmonic B with number 2 and amplitude 2 is the same as harmonic A with those values.
  LvSWFParams a{}, b{};
  a.WFType = b.WFType = 9;
  a.HarmANum = b.HarmBNum = 2;
  a.HarmAAmplitude = b.HarmBAmplitude = 2;
  LvWaveformSet wa, wb;
  wa.points = wb.points = 64;
  wa.Synthesize(0, 0, 1, 1000.0, a);
  wb.Synthesize(0, 0, 1, 1000.0, b);
  EXPECT_EQ(wa.waveform, wb.waveform);
  EXPECT_NE(wa.waveform[5], 0x8000u);
  // A time constant of 0 (or a NaN phase) still gives a defined word.
  LvSWFParams zero{};
  zero.Phase = std::nan("");
  set.Synthesize(0, 0, 2, 10000.0, zero);
  EXPECT_EQ(set.parameters[0], 0u);
  EXPECT_EQ(set.parameters[3], SwfDecayStepWord(0.001, 2, 10000.0));
  set.BuildDecayTable();
  EXPECT_EQ(set.decay[0], 0xFFFFFFu);
  EXPECT_EQ(set.decay[256], 0x7FFFFFu);
  EXPECT_EQ(set.WaveformWordsSent(80), 16u * 80 * 8);
  set.points = 255;
  EXPECT_EQ(set.WaveformWordsSent(40), kSwfWaveformWords) << "never more than the memory";
}

TEST(SimulatedWaveforms, PeriodsPhasesAndCycles) {
  // 25 samples of 100 Hz at 1 kHz, endless: two whole periods, half a third, the phase on by pi.
  std::vector<double> out(25, 99.0);
  std::uint16_t type = 0;
  double offset = 0, frequency = 100, amplitude = 2, phase = 0, delay = 0, cycles = -1;
  SimulateWaveforms(25, 1, 1000.0, out.data(), {&type, &offset, &frequency, &amplitude, &phase, &delay, &cycles});
  for (int i = 0; i < 25; ++i) EXPECT_NEAR(out[i], 2 * std::sin(kSwfTwoPi * (i % 10) / 10), 1e-12) << i;
  EXPECT_NEAR(phase, kSwfTwoPi / 2, 1e-8);
  EXPECT_EQ(cycles, -1);

  // One cycle: one period, then nothing; the count ends at 0.
  std::vector<double> once(25, 99.0);
  phase = 0;
  cycles = 1;
  SimulateWaveforms(25, 1, 1000.0, once.data(), {&type, &offset, &frequency, &amplitude, &phase, &delay, &cycles});
  EXPECT_EQ(cycles, 0);
  EXPECT_NEAR(once[3], 2 * std::sin(kSwfTwoPi * 3 / 10), 1e-12);
  EXPECT_EQ(once[10], 99.0);

  // Two channels: a delay longer than the buffer only counts down; a square wave is held to 10 V.
  std::vector<double> two(20, 99.0);
  std::uint16_t types[] = {1, 0};
  double offsets[] = {5, 0}, frequencies[] = {100, 100}, amplitudes[] = {10, 1}, phases[] = {0, 0};
  double delays[] = {0, 0.025}, counts[] = {-1, -1};
  SimulateWaveforms(10, 2, 1000.0, two.data(), {types, offsets, frequencies, amplitudes, phases, delays, counts});
  EXPECT_EQ(two[0], -5.0);
  EXPECT_EQ(two[2 * 5], 10.0);
  EXPECT_EQ(two[1], 99.0);
  EXPECT_NEAR(delays[1], 0.015, 1e-12);
  // A period shorter than 2 samples, a frequency of 0 or a NaN rate writes nothing.
  std::vector<double> none(4, 99.0);
  double f = 600;
  cycles = -1;
  for (double rate : {1000.0, std::nan("")}) {
    SimulateWaveforms(4, 1, rate, none.data(), {&type, &offset, &f, &amplitude, &phase, &delay, &cycles});
    EXPECT_EQ(none, std::vector<double>(4, 99.0));
  }
}

TEST(ScaledToBinary, HeldToTenVolts) {
  EXPECT_EQ(ScaledToBinary(0.0), 32768);
  EXPECT_EQ(ScaledToBinary(10.0), 65535);
  EXPECT_EQ(ScaledToBinary(-10.0), 1);
  EXPECT_EQ(ScaledToBinary(10.5), 65535) << "would wrap to about -9 V";
  EXPECT_EQ(ScaledToBinary(-1e300), 1);
  EXPECT_EQ(ScaledToBinary(std::nan("")), 32768);
}

}  // namespace
}  // namespace cvlv
