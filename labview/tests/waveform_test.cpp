// Software waveform sets through the built library on an emulated analog-output board, called as
// a host does: a set read from an INI file, synthesised and loaded, compared word for word with
// what reached the board's waveform player; read-back, injection, playback edits, precomputed
// sets; a malformed file that plays nothing; and the host-only conversions.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace cvlv {
namespace {

// The emulated board finds its player through this address: Player() stores it in DSP register 2,
// and the registers read or preset below lie at fixed offsets from it, such as +18 for the active
// set and +19 for a requested change.
constexpr std::uint32_t kBase = 0x3000;  // the DSP waveform base of the board's player
// The shortened value takes part in the expected results. A fuller pi would move the simulated
// sine checked in the last test by about 6.6e-10, past its 1e-12 tolerance.
constexpr double kTwoPi = 6.2831853;
constexpr std::uint32_t kPoints = 16;

// What the board's player must have been loaded with, from the documented formulas.
std::uint32_t Code(double volts) {
  // Volts map to offset binary with a floor and then a clamp to 16 bits. 5 V gives 5 * 0.05 *
  // 65535 = 16383.75, floored to 16383, plus 32768 = 49151; 0 V gives 32768 and -10 V gives 0.
  const double code = std::floor(volts * 0.05 * 65535) + 0x8000;
  return static_cast<std::uint32_t>(std::fmin(std::fmax(code, 0), 65535));
}

// Each test starts with an empty directory for its INI files, then loads its boards through Load()
// or Player(). The library counts boards from 1 and the emulator from 0, so board 1 in a library
// call is board 0 in the cv::emu calls.
class Waveforms : public test::BoardsTest {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("TEST_SCRATCH_DIR");
    dir_ = std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / "waveforms";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  test::PStr File(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // Binary mode keeps the CR LF endings and the NUL byte as given. The stream is a temporary
    // that closes at the end of this statement, so the file is complete before the library opens
    // it.
    std::ofstream(path, std::ios::binary) << bytes;
    return test::PStr::From(path);
  }
  // Board 1 an analog-output board with a player, configured with outputs 0 and 1 in mode 7.
  std::uint32_t Player(const char* boards = "0x152") {
    Load(boards);
    // The base has to be in place before the output is configured; while it reads 0 the board
    // counts as having no player. EXPECT is used throughout this helper because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_TRUE(cv::emu::preset_dsp_register(0, 2, kBase));
    std::vector<std::int32_t> flags(32, 0);
    flags[0] = flags[1] = 1;
    std::int32_t handle = 0, count = 0;
    EXPECT_EQ(LV_FN(*library_, CVAOConfig)(1, 1024, &handle, &count, flags.data(), 0, -1, 0), 0);
    float rate = 100000.0f;
    EXPECT_EQ(LV_FN(*library_, CVAOStart)(static_cast<std::uint32_t>(handle), 0, 7, &rate), 0);
    // Start passes the rate back through the same pointer. The expected frequency and
    // time-constant words below all divide by 100000, so a different rate here would upset them
    // too.
    EXPECT_EQ(rate, 100000.0f);
    return static_cast<std::uint32_t>(handle);
  }
  std::filesystem::path dir_;
};

// Sections are named set:channel. The text mixes LF and CR LF endings, leaves many keys out, and
// ends with a channel beyond the two the caller asks for, whose Amplitude=3 must not spill into
// the record of channel 1.
const char* const kSetFile =
    "[0:00]\n"
    "Amplitude=10\n"
    "WFType=0\n"
    "Frequency=1000\n"
    "Phase=7.0\n"
    "DecDCAmplitude=-1.5\n"
    "DecDCTimeConst=0.5\n"
    "[0:01]\r\n"
    "DCOffset=2.5\r\n"
    "WFType=9\r\n"
    "HarmBNum=2\r\n"
    "HarmBAmplitude=2\r\n"
    "[0:09]\n"
    "Amplitude=3\n";

TEST_F(Waveforms, ASetFromAnIniFileReachesThePlayerWordForWord) {
  const std::uint32_t handle = Player();
  std::vector<LvSWFParams> records(2);
  // Keys that the file leaves out are expected to stay at zero, so the records have to be cleared
  // first; channel 1, for example, has no Frequency and its frequency word must be 0.
  std::memset(records.data(), 0, records.size() * sizeof(LvSWFParams));
  test::PStr path = File("set.ini", kSetFile);
  ASSERT_EQ(LV_FN(*library_, CVAOSWFINIRead)(1, path.data(), 2, records.data()), 0);
  EXPECT_EQ(records[0].Amplitude, 10.0);
  EXPECT_EQ(records[1].DCOffset, 2.5);
  EXPECT_EQ(records[1].Amplitude, 0.0) << "channel 9 is not one of the caller's 2";

  cv::emu::clear_analog_output_blocks(0);
  ASSERT_EQ(LV_FN(*library_, CVAOSWFConfig)(handle, kPoints, 0, 1, 2, 1, records.data()), 0);

  // Each channel takes five words: phase at 0, frequency at 1, decay time constant at 3 and decay
  // amplitude at 4. Channel 1 of set 0 therefore starts at word 5. The size is 5 * 80 channels * 8
  // sets = 3200, which agrees with the refusals of channel 80 and set 8 below.
  std::vector<std::uint32_t> parameters(3200, 0);
  // A phase of 7.0 wraps to 0.7168147 rad, and is scaled to sixteenths-of-a-cycle points with 16
  // fraction bits: 0.1140846 * 16 * 65536 gives 119626.
  parameters[0] = static_cast<std::uint32_t>(std::floor(kPoints * (7.0 - kTwoPi) * 0.15915494327375637 * 65536 + 0.5));
  // 2 * 16 * 1000 * 65536 / 100000 = 20971.52, floored to 20971.
  parameters[1] = static_cast<std::uint32_t>(std::floor(2.0 * kPoints * 1000 * 65536 / 100000));
  // 3025550.5408 / 50000 = 60.5, floored to 60. For channel 1 a time constant of 0 is replaced by
  // 0.001, which gives 30255 instead of a division by zero.
  parameters[3] = static_cast<std::uint32_t>(std::floor(2 * 1512775.2704 / (100000 * 0.5)));
  // The amplitude is sign and magnitude, not two's complement: 1.5 V is 4915 codes, and 0x800000
  // marks it negative.
  parameters[4] = 4915 + 0x800000;
  parameters[5 + 3] = static_cast<std::uint32_t>(std::floor(2 * 1512775.2704 / (100000 * 0.001)));  // time constant 0
  parameters[5 + 4] = 0x800000;  // an amplitude of 0 carries the sign bit
  // The memory is ordered by set, then channel, then point, with room for all 8 sets. Only set 0
  // is configured, so the other seven are expected as raw zeros, not as the 0 V code 32768.
  std::vector<std::uint32_t> waveform(kPoints * 2 * 8, 0);
  for (std::uint32_t i = 0; i < kPoints; ++i) {
    // Amplitude is peak to peak, so 10 in the file swings 5 V either way; point 4 is the crest,
    // checked as 49151 below.
    waveform[i] = Code(5 * std::sin(kTwoPi * i / kPoints));
    // Half of HarmBAmplitude times a sine at HarmBNum cycles per waveform. Point 0 is the bare
    // offset of 2.5 V, code 40959; point 2 is the first crest at 3.5 V, code 44236.
    double h = 0.5 * 2 * std::sin(kTwoPi * i * 2 / kPoints);
    if (h != 0) h += 1e-13;
    waveform[kPoints + i] = Code(h + 2.5);
  }
  // The table falls by half every 256 entries: entry 0 is 16777215, entry 256 is 8388607.
  std::vector<std::uint32_t> decay(4096);
  for (std::size_t i = 0; i < decay.size(); ++i)
    decay[i] = static_cast<std::uint32_t>(std::floor(std::pow(2.0, -static_cast<double>(i) / 256) * 16777216 - 1));
  EXPECT_EQ(waveform[4], 49151u);

  const std::vector<cv::emu::OutputBlock> blocks = cv::emu::analog_output_blocks(0);
  ASSERT_EQ(blocks.size(), 3u);
  std::vector<std::uint32_t> tagged = parameters;
  // The top bits of a block's first word say what the block is: 0x80000000 for parameters,
  // 0x40000000 for waveforms, 0x20000000 for the decay table. The other words go out unmarked.
  tagged[0] |= 0x80000000;
  EXPECT_EQ(blocks[0].words, tagged);
  tagged = waveform;
  tagged[0] |= 0x40000000;
  EXPECT_EQ(blocks[1].words, tagged);
  tagged = decay;
  tagged[0] |= 0x20000000;
  EXPECT_EQ(blocks[2].words, tagged);
  for (const cv::emu::OutputBlock& b : blocks) EXPECT_TRUE(b.loaded);
  EXPECT_EQ(cv::emu::dsp_register(0, kBase + 0xF), 1u);
  EXPECT_EQ(cv::emu::dsp_register(0, kBase + 0x10), kPoints);
  EXPECT_EQ(cv::emu::dsp_register(0, kBase + 0x11), kPoints * 2);
  EXPECT_EQ(cv::emu::dsp_register(0, kBase + 0x13), 0x1800u);

  // Read back from the board: at most N codes and their volts, guards untouched.
  test::GuardedArray<std::int32_t> codes(20, -7, -99);
  test::GuardedArray<double> volts(20, -7, -99);
  std::uint32_t count = 20;
  ASSERT_EQ(LV_FN(*library_, CVAOSWFReadChWF)(handle, 1, 0, &count, codes.data(), volts.data()), 0);
  EXPECT_EQ(count, kPoints);
  for (std::uint32_t i = 0; i < kPoints; ++i) {
    EXPECT_EQ(static_cast<std::uint32_t>(codes[i]), waveform[kPoints + i]) << i;
    // Reading divides by 65536 where synthesis multiplied by 65535 and floored, so the volts come
    // back slightly low: code 40959 reads as about 2.4997 V, not 2.5 V.
    EXPECT_DOUBLE_EQ(volts[i], waveform[kPoints + i] / 65536.0 * 20 - 10);
  }
  EXPECT_EQ(codes[kPoints], -7);
  EXPECT_TRUE(codes.GuardsIntact() && volts.GuardsIntact());
  EXPECT_EQ(LV_FN(*library_, CVAOSWFReadChWF)(handle, 0, 8, &count, codes.data(), volts.data()), kErrInvalidNumeric);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFReadChWF)(handle, -1, 0, &count, codes.data(), volts.data()), kErrInvalidNumeric);
}

TEST_F(Waveforms, PlaybackEditsInjectionAndPrecomputedSetsStayInBounds) {
  const std::uint32_t handle = Player();
  std::vector<LvSWFParams> records(2);
  std::memset(records.data(), 0, records.size() * sizeof(LvSWFParams));
  ASSERT_EQ(LV_FN(*library_, CVAOSWFConfig)(handle, kPoints, 0, 0, 2, 1, records.data()), 0);
  // Each call returns a copy of the player's memory as it is at that moment, so the copy kept in
  // `before` does not follow later writes.
  const auto memory = [] { return *cv::emu::waveform_memory(0); };

  const std::int32_t two[] = {1, 2};
  // Offset 14 plus 2 samples ends exactly at the 16th point, the last pair that fits. Offset 15 in
  // the table below would need a 17th.
  EXPECT_EQ(LV_FN(*library_, CVAOSWFInjectSamples)(handle, 1, 0, 14, 2, two), 0);
  EXPECT_EQ(memory().waveform[kPoints + 14], 1u);
  EXPECT_EQ(memory().waveform[kPoints + 15], 2u);
  const std::vector<std::uint32_t> before = memory().waveform;
  const struct {
    std::uint32_t channel;
    std::int32_t set, offset;
  } outside[] = {{1, 0, 15}, {1, 0, -1}, {80, 0, 0}, {2, 0, 0}, {0, 8, 0}};
  for (const auto& o : outside) {
    EXPECT_EQ(LV_FN(*library_, CVAOSWFInjectSamples)(handle, o.channel, o.set, o.offset, 2, two), kErrInvalidNumeric)
        << o.channel << " " << o.set << " " << o.offset;
  }
  EXPECT_EQ(memory().waveform, before) << "nothing written outside the channel's waveform";

  // Edits go to the player's parameter record; a negative set is the active one (above 7: 0).
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, kBase + 18, 9));
  // The preset active set of 9 is above 7 and counts as set 0, so the edit must land in word 5,
  // the phase of channel 1 in set 0.
  EXPECT_EQ(LV_FN(*library_, CVAOSWFSetPhase)(handle, 7.0, 1, -1), 0);
  EXPECT_EQ(memory().parameters[5],
            static_cast<std::uint32_t>(std::floor((7.0 - kTwoPi) * 0.15915494327375637 * kPoints * 65536)));
  EXPECT_EQ(LV_FN(*library_, CVAOSWFSetFrequency)(handle, 1000.0, 1, 0), 0);
  EXPECT_EQ(memory().parameters[6], static_cast<std::uint32_t>(std::floor(16.0 * 2 * 1000 * 65536 / 100000)));
  EXPECT_EQ(LV_FN(*library_, CVAOSWFSetDecDCTimeConst)(handle, 0.0, 1, 0), 0);
  EXPECT_EQ(memory().parameters[8], static_cast<std::uint32_t>(std::floor(2 * 1512775.2704 / (0.001 * 100000))));
  EXPECT_EQ(LV_FN(*library_, CVAOSWFSetDecDCAmplitude)(handle, -1.5, 1, 0), 0);
  EXPECT_EQ(memory().parameters[9], 4915u | 0x800000u);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFSetPhase)(handle, 1.0, 80, 0), kErrInvalidNumeric);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFSetPhase)(handle, 1.0, 0, 8), kErrInvalidNumeric) << "past the parameters";

  EXPECT_EQ(LV_FN(*library_, CVAOSWFChangeWFSet)(handle, 3, 1, 5), 0);
  // The requested set sits above bit 7 beside a fixed 0x20: set 3 gives 0x23 << 7 = 0x1180, and
  // with 0x800 and the last argument 5 the word is 0x1985. Configuration left 0x1800 here, the
  // same form for set 0.
  EXPECT_EQ(cv::emu::dsp_register(0, kBase + 19), 0x800u | (0x23u << 7) | 5u);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFChangeWFSet)(handle, 8, 0, 0), kErrInvalidNumeric);
  // A change request goes to +19, while the active set is read from +18, so the test fills that
  // register itself.
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, kBase + 18, 2));
  std::int32_t active = -7;
  EXPECT_EQ(LV_FN(*library_, CVAOSWFGetActiveWFSet)(handle, &active), 0);
  EXPECT_EQ(active, 2);

  // A precomputed set: at most channels x N words, the first tagged with its set.
  std::vector<std::uint32_t> samples(40);
  for (std::uint32_t i = 0; i < samples.size(); ++i) samples[i] = 0x1000 + i;
  // The count goes in as 40 samples offered and comes back as 32 taken, 2 channels of 16 points.
  std::uint32_t count = 40;
  EXPECT_EQ(LV_FN(*library_, CVAOSWFLoadBinaryWFSet)(handle, 1, &count, samples.data()), 0);
  EXPECT_EQ(count, 2 * kPoints);
  const cv::emu::OutputBlock last = cv::emu::analog_output_blocks(0).back();
  ASSERT_EQ(last.words.size(), 2 * kPoints);
  // 0x11 << 26 is the waveform mark 0x40000000 with set number 1 at bit 26. The mark is gone once
  // stored: set 1 begins at word 32 of the memory with a plain 0x1000.
  EXPECT_EQ(last.words[0], 0x1000u | (0x11u << 26));
  EXPECT_EQ(last.words[31], 0x1000u + 31);
  EXPECT_EQ(memory().waveform[2 * kPoints], 0x1000u);
  EXPECT_EQ(memory().waveform[4 * kPoints - 1], 0x1000u + 31);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFLoadBinaryWFSet)(handle, 8, &count, samples.data()), kErrInvalidNumeric);

  float clock = 50000.0f;
  EXPECT_EQ(LV_FN(*library_, CVAOSetCVClk)(handle, &clock), 0);
  EXPECT_EQ(clock, 50000.0f);
  EXPECT_EQ(LV_FN(*library_, CVAOBufOffs)(handle, 10), kErrInvalidNumeric) << "DSP-memory mode only";
}

TEST_F(Waveforms, ConfigurationRefusals) {
  Load("0x111,0x152");
  std::int32_t handle = 0, count = 0;
  std::vector<std::int32_t> flags(32, 1);
  ASSERT_EQ(LV_FN(*library_, CVAOConfig)(2, 1024, &handle, &count, flags.data(), 0, -1, 0), 0);
  const auto h = static_cast<std::uint32_t>(handle);
  // Sized for 9 sets of 81 channels, so even the shapes that must be refused describe records
  // inside the array.
  std::vector<LvSWFParams> records(9 * 81);
  std::memset(records.data(), 0, records.size() * sizeof(LvSWFParams));
  EXPECT_EQ(LV_FN(*library_, CVAOSWFConfig)(h, 16, 0, 0, 2, 1, records.data()), kErrInvalidNumeric) << "not mode 7";
  float rate = 0.3f;  // rounds to an update rate of 0
  ASSERT_EQ(LV_FN(*library_, CVAOStart)(h, 0, 7, &rate), 0);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFConfig)(h, 16, 0, 0, 2, 1, records.data()), kErrNoSetup) << "no update rate";
  rate = 10000.0f;
  ASSERT_EQ(LV_FN(*library_, CVAOStart)(h, 0, 7, &rate), 0);
  // The same arguments now succeed, which ties the two refusals before to the missing mode and the
  // zero rate. The next two calls step just past the limits of 80 channels and 8 sets.
  EXPECT_EQ(LV_FN(*library_, CVAOSWFConfig)(h, 16, 0, 0, 2, 1, records.data()), 0);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFConfig)(h, 16, 0, 0, 81, 1, records.data()), kErrInvalidNumeric);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFConfig)(h, 16, 0, 0, 2, 9, records.data()), kErrInvalidNumeric);
  // Without a player (base 0) the edits are not offered; the set change does nothing.
  EXPECT_EQ(LV_FN(*library_, CVAOSWFSetPhase)(h, 1.0, 0, 0), kErrNoFunction);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFChangeWFSet)(h, 1, 0, 0), 0);
  EXPECT_EQ(LV_FN(*library_, CVAOClear)(&handle, 0), 0);

  std::vector<std::int32_t> mf(2, 1);
  ASSERT_EQ(LV_FN(*library_, CVAOConfig)(1, 1024, &handle, &count, mf.data(), 0, -1, 0), 0);
  ASSERT_EQ(LV_FN(*library_, CVAOStart)(static_cast<std::uint32_t>(handle), 0, 7, &rate), 0);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFConfig)(static_cast<std::uint32_t>(handle), 16, 0, 0, 2, 1, records.data()),
            kErrInvalidNumeric)
      << "a multifunction board has no player";
}

// A path that names no regular file is refused and changes nothing; a file with a NUL byte is
// read as far as its text goes (the NUL ends its line), and what it set is what plays.
TEST_F(Waveforms, AnIniFileIsReadAsFarAsItsTextGoesAndOnlyAMissingFileIsRefused) {
  const std::uint32_t handle = Player();
  std::vector<LvSWFParams> records(2);
  std::memset(records.data(), 0, records.size() * sizeof(LvSWFParams));
  // A non-zero value makes the comparison below catch a reader that clears the records before it
  // finds it cannot open the file.
  records[0].DCOffset = 1.0;
  const std::vector<LvSWFParams> original = records;
  test::PStr refused[] = {test::PStr::From((dir_ / "missing.ini").string()), test::PStr::From(dir_.string())};
  cv::emu::clear_analog_output_blocks(0);
  cv::emu::clear_request_log();
  for (test::PStr& path : refused) {
    EXPECT_EQ(LV_FN(*library_, CVAOSWFINIRead)(1, path.data(), 2, records.data()), kErrFile) << path.Str();
    EXPECT_EQ(std::memcmp(records.data(), original.data(), records.size() * sizeof(LvSWFParams)), 0) << path.Str();
  }
  // The explicit lengths are needed because a string built from a literal alone would stop at the
  // NUL. Each part is 18 bytes; the last line has no newline and must still be read.
  const std::string binary = std::string("[0:00]\nDCOffset=9\n", 18) + std::string("\0\xFF\x10garbage\nPhase=1", 18);
  test::PStr path = File("binary.ini", binary);
  EXPECT_EQ(LV_FN(*library_, CVAOSWFINIRead)(1, path.data(), 2, records.data()), 0);
  EXPECT_EQ(records[0].DCOffset, 9.0);
  EXPECT_EQ(records[0].Phase, 1.0);  // the line after the NUL's
  EXPECT_TRUE(cv::emu::request_log().empty()) << "reading a file asks nothing of the board";
  EXPECT_TRUE(cv::emu::analog_output_blocks(0).empty());
  records[0].Phase = 0.0;
  ASSERT_EQ(LV_FN(*library_, CVAOSWFConfig)(handle, kPoints, 0, 0, 2, 1, records.data()), 0);
  // With an amplitude of 0 the point is the offset alone: 9 V is code 62258.
  EXPECT_EQ(cv::emu::waveform_memory(0)->waveform[0], Code(9.0));
}

TEST_F(Waveforms, HostOnlyConversionsWriteWithinTheCallersArrays) {
  Load("");
  const double volts[] = {0.0, 10.0, -10.0, 10.5};
  test::GuardedArray<std::int32_t> codes(4, -7, -99);
  EXPECT_EQ(LV_FN(*library_, CVAO32ScaledToBinary)(2, 2, volts, codes.data()), 0);
  // 10.5 V is held at full scale. -10 V is expected as 1 here, whereas Code() gives 0 for it.
  EXPECT_EQ((std::vector<std::int32_t>{codes[0], codes[1], codes[2], codes[3]}),
            (std::vector<std::int32_t>{32768, 65535, 1, 65535}));
  EXPECT_TRUE(codes.GuardsIntact());
  test::GuardedArray<std::int32_t> none(1, -7, -99);
  EXPECT_EQ(LV_FN(*library_, CVAO32ScaledToBinary)(0, 5, volts, none.data()), 0);
  EXPECT_EQ(none[0], -7);

  test::GuardedArray<double> out(2 * 25, 99.0, -99.0);
  const std::uint16_t types[] = {0, 4};
  const double offsets[] = {0, 0}, frequencies[] = {100, 0}, amplitudes[] = {1, 1};
  double phases[] = {0, 0}, delays[] = {0, 0}, cycles[] = {-1, -1};
  EXPECT_EQ(LV_FN(*library_, CVAOSimData)(25, 2, 1000.0, out.data(), types, offsets, frequencies, amplitudes, phases,
                                         delays, cycles),
            0);
  EXPECT_TRUE(out.GuardsIntact());
  // Samples are interleaved by channel, so index 2 * 3 is sample 3 of channel 0. At 100 Hz and
  // 1000 samples a second a cycle takes 10 samples.
  EXPECT_NEAR(out[2 * 3], std::sin(kTwoPi * 3 / 10), 1e-12);
  EXPECT_EQ(out[1], 99.0) << "a frequency of 0 writes nothing";
  // The phase is handed back for the next call to continue from: 25 samples are 2.5 cycles, which
  // leaves half a cycle.
  EXPECT_NEAR(phases[0], kTwoPi / 2, 1e-8);
}

}  // namespace
}  // namespace cvlv
