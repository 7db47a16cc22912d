// The analog-output tasks through the built library on emulated boards, called as a host does:
// configuration and single updates, the start clock, waveform output refilled frame by frame
// and repeated by the completion worker, the buffered style with its writer, and DSP-memory
// playback. What reached the board is read from the emulator's records, not from what was asked.
#include <chrono>
#include <cmath>
#include <ostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"
#include "wait_until.h"

namespace cvlv {
namespace {

using namespace std::chrono_literals;

// Base of the analog-output task handles: board n, counted from 1, gets this value plus n - 1, so
// board 2's task is 0x2000001.
constexpr std::uint32_t kAnalogOut = 0x2000000;
// Selects the analog-output subsystem when the emulator is asked for a reservation or for the
// transferred output.
constexpr std::uint32_t kAoKind = 2;

// Fixture whose helpers wrap the exported calls, so that a test can compare one returned value.
// Time is the emulator's and moves when a test advances it, which makes the number of scans played
// exact.
class AnalogOut : public test::BoardsTest {
 protected:
  void SetUp() override { cv::emu::use_manual_clock(true); }
  // The base teardown runs while the manual clock is still in force; the real clock comes back
  // last, for tests that follow in the same process.
  void TearDown() override {
    test::BoardsTest::TearDown();
    cv::emu::use_manual_clock(false);
  }

  // One entry per output of the board, not per listed channel. Each index in `on` must be below
  // `outputs`, as nothing checks it; an empty list gives all zeros, which the tests use to provoke
  // the scan-list error.
  std::vector<std::int32_t> Flags(std::size_t outputs, const std::vector<std::size_t>& on) {
    std::vector<std::int32_t> flags(outputs, 0);
    for (std::size_t i : on) flags[i] = 1;
    return flags;
  }
  // Returns the handle on success and the error code otherwise, so callers compare against the
  // expected handle before using the value. The channel count is handed over even when the call
  // failed.
  std::int32_t Config(std::int16_t board, std::uint32_t bytes, std::vector<std::int32_t> flags,
                      std::int32_t* channels = nullptr, std::int32_t update_channel = -1) {
    // The outputs start at -7, a value that shows whether the call wrote them, and -99 guards
    // reveal writes outside the arrays. The flags are copied in so that they are guarded as well.
    test::GuardedArray<std::int32_t> handle(1, -7, -99), count(1, -7, -99), array(flags.size(), 0, -99);
    for (std::size_t i = 0; i < flags.size(); ++i) array[i] = flags[i];
    const std::int32_t result = LV_FN(*library_, CVAOConfig)(board, bytes, handle.data(), count.data(), array.data(), 0,
                                                             update_channel, 0);
    EXPECT_TRUE(handle.GuardsIntact() && count.GuardsIntact() && array.GuardsIntact());
    if (channels != nullptr) *channels = count[0];
    return result == 0 ? handle[0] : result;
  }
  // The call writes the rate it really set over the one requested, so it works on a local copy;
  // `back` receives that rate whatever the result.
  std::int32_t Start(std::uint32_t handle, std::int32_t repetitions, std::int16_t mode, float rate,
                     float* back = nullptr) {
    float r = rate;
    const std::int32_t result = LV_FN(*library_, CVAOStart)(handle, repetitions, mode, &r);
    if (back != nullptr) *back = r;
    return result;
  }
  // Takes the handle by reference because a successful clear sets it to 0, which the tests check.
  std::int32_t Clear(std::int32_t& handle, bool reset = false) {
    return LV_FN(*library_, CVAOClear)(&handle, reset ? 1 : 0);
  }
  // The flag starts at 7, neither of the two expected answers, so a call that leaves it unwritten
  // cannot pass for 0 or 1.
  std::uint8_t Finished(std::uint32_t handle, std::int32_t* result = nullptr) {
    std::uint8_t finished = 7;
    const std::int32_t r = LV_FN(*library_, CVAOWait)(handle, 0, &finished);
    if (result != nullptr) *result = r;
    return finished;
  }
};

TEST_F(AnalogOut, OneUpdateReachesTheListedOutputs) {
  Load("0x111,0x152");
  // Multifunction: one word, channel 1's code in bits 12..23; an output not listed at mid-scale.
  const double both[] = {-10.0, 10.0};
  std::uint32_t mf[2] = {};
  // Exported calls count boards from 1, the board API and the emulator from 0: index 0 here is
  // board 1 below. The expected codes come from the board API, not from the library under test.
  ASSERT_EQ(::CvAOutVoltsToRaw(0, 0, both, mf, 2), 0);
  EXPECT_EQ(LV_FN(*library_, CVAOWriteOneUpdate)(1, both, Flags(2, {0, 1}).data(), 0, 0, 1), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(0), (std::vector<std::uint32_t>{mf[0], mf[1]}));
  // Different codes at the two ends give the comparison above its force; with equal codes, swapped
  // outputs would go unnoticed.
  EXPECT_LT(mf[0], mf[1]);
  const double one[] = {10.0};
  // Values are packed in the order of the listed outputs: the single value goes to output 1, not
  // to the output of the same index. Output 0 falls back to 0x800, the middle of the 12-bit range.
  EXPECT_EQ(LV_FN(*library_, CVAOWriteOneUpdate)(1, one, Flags(2, {1}).data(), 0, 0, 0), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(0), (std::vector<std::uint32_t>{0x800, mf[1]}));
  // The single-update call hands out no handle, so board 1's is built from the base.
  std::int32_t handle = kAnalogOut;
  EXPECT_EQ(Clear(handle, true), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(cv::emu::analog_output_codes(0), (std::vector<std::uint32_t>{0x800, 0x800}));

  // Analog-output board: each listed channel its own code (as the board API converts volts),
  // written at once; or held, and updated once after the write the update count names.
  const auto converted = [](const double* volts) {
    std::vector<std::uint32_t> codes(3);
    // A non-fatal check, since a fatal one returns without a value and would not compile in a
    // lambda that returns the codes.
    EXPECT_EQ(::CvAOutVoltsToRaw(1, 0, volts, codes.data(), 3), 0);
    return codes;
  };
  const double volts[] = {5.0, -5.0, 0.0};
  EXPECT_EQ(LV_FN(*library_, CVAOWriteOneUpdate)(2, volts, Flags(32, {4, 9, 31}).data(), 0, 0, 1), 0);
  const std::vector<std::uint32_t> first = converted(volts);
  std::vector<std::uint32_t> codes = cv::emu::analog_output_codes(1);
  EXPECT_EQ((std::vector<std::uint32_t>{codes[4], codes[9], codes[31]}), first);
  // 5 V, 0 V and -5 V must give three different codes in that order, so a mix-up between outputs
  // 4, 9 and 31 would show.
  EXPECT_GT(first[0], first[2]);
  EXPECT_GT(first[2], first[1]);
  const double held[] = {2.5, -2.5, 7.5};
  // With an update count of 2 and no immediate update, 2.5 V and -2.5 V are written to outputs 4
  // and 9, then the update releases both; 7.5 V for output 31 is written afterwards, so that
  // output still shows its code for 0 V.
  EXPECT_EQ(LV_FN(*library_, CVAOWriteOneUpdate)(2, held, Flags(32, {4, 9, 31}).data(), 0, 2, 0), 0);
  const std::vector<std::uint32_t> second = converted(held);
  codes = cv::emu::analog_output_codes(1);
  EXPECT_EQ((std::vector<std::uint32_t>{codes[4], codes[9], codes[31]}),
            (std::vector<std::uint32_t>{second[0], second[1], first[2]}))
      << "output 31 stays held: the update came after the second write";
  // A board that refuses the write: the subsystem goes, and the failure is reported.
  cv::emu::inject_fault(822, -1, 1);
  EXPECT_EQ(LV_FN(*library_, CVAOWriteOneUpdate)(1, both, Flags(2, {0, 1}).data(), 0, 0, 0), kErrHardware);
  // The single-update call reserves the outputs by itself, so it must also give them up when the
  // write fails, or the board would stay taken with no handle to clear.
  EXPECT_EQ(cv::emu::reservation(0, kAoKind).holder, cv::emu::Holder::None);
  EXPECT_EQ(LV_FN(*library_, CVAOWriteOneUpdate)(1, both, Flags(2, {}).data(), 0, 0, 0), kErrScanList);
}

TEST_F(AnalogOut, ConfigurationAndStartClock) {
  Load("0x111,0x154");
  std::int32_t channels = 0;
  EXPECT_EQ(Config(1, 1024, Flags(2, {}), &channels), kErrScanList);
  EXPECT_EQ(Config(3, 1024, Flags(2, {0})), kErrNoDevice);
  const std::int32_t mf = Config(1, 1024, Flags(2, {0, 1}), &channels);
  ASSERT_EQ(mf, static_cast<std::int32_t>(kAnalogOut));
  EXPECT_EQ(channels, 2);
  // The rate is the base clock over a whole divisor, so the answer can differ from the request: 50
  // MHz / 30000 is 1666.67, the divisor becomes 1667, and 29994.001 is expected back as exactly
  // 29994.
  struct Case {
    std::uint32_t handle;
    float rate;
    float back;
  } cases[] = {
      {kAnalogOut, 0.0f, 20000.0f},        // 33 MHz / 1650
      {kAnalogOut, 30000.0f, 30000.0f},    // 33 MHz / 1100
      {kAnalogOut, 1e9f, 200000.0f},       // held to the board's maximum
      {kAnalogOut + 1, 30000.0f, 29994.0f},  // model 340: 50 MHz / 1667
  };
  // Must come before the loop: the last row names this task by its constant handle, which is valid
  // only once board 2 is configured.
  ASSERT_EQ(Config(2, 1024, Flags(96, {0, 95})), static_cast<std::int32_t>(kAnalogOut + 1));
  // The same task is started several times with no clear in between, so each start has to replace
  // the rate of the one before.
  for (const Case& c : cases) {
    float back = 0;
    EXPECT_EQ(Start(c.handle, 0, 1, c.rate, &back), 0);
    EXPECT_EQ(back, c.back) << c.rate;
  }
  // A rate of -1 leaves the period to decide: 0.001 s gives 1000 scans per second, and 50 MHz /
  // 1000 gives the divisor 50000.
  float rate = -1, period = 0.001f, base = 0;
  std::int32_t divisor = 0;
  EXPECT_EQ(LV_FN(*library_, CVAOClock)(kAnalogOut + 1, 0, 0, 0, 0, &rate, &period, &base, &divisor), 0);
  EXPECT_EQ(rate, 1000.0f);
  EXPECT_EQ(base, 50000000.0f);
  EXPECT_EQ(divisor, 50000);
  EXPECT_EQ(LV_FN(*library_, CVAOSWTrig)(kAnalogOut, 1, 1), 0);
  EXPECT_EQ(Start(kAnalogOut + 5, 0, 1, 0.0f), kErrInvalidNumeric);
  // The loop variable is a copy because Clear writes 0 into it.
  for (std::int32_t handle : {mf, static_cast<std::int32_t>(kAnalogOut + 1)}) {
    EXPECT_EQ(Clear(handle), 0);
    EXPECT_EQ(handle, 0);
  }
  EXPECT_EQ(Start(kAnalogOut, 0, 1, 0.0f), kErrInvalidNumeric) << "a cleared handle is no task";
}

// Waveform output refilled frame by frame at 1000 scans per second: the board plays the caller's
// first block in each of the buffer's four frames, then every refill in order.
struct Refilled {
  const char* boards;
  // Counted from 1 as the exports do; the emulator calls below subtract 1.
  std::int16_t board;
  std::size_t outputs;
  std::vector<std::size_t> listed;
  // 1 on the multifunction board, where both channels' codes share a word, and 2 on the
  // analog-output board, where each listed channel has its own.
  std::uint32_t words_per_scan;
  std::int16_t mode = 2;
};

// Found by the test framework through the argument's namespace, so it must stay beside the struct;
// failures then name the board and mode instead of raw bytes.
void PrintTo(const Refilled& p, std::ostream* out) { *out << p.boards << " board " << p.board << " mode " << p.mode; }

class RefilledOutput : public AnalogOut, public ::testing::WithParamInterface<Refilled> {};

TEST_P(RefilledOutput, DeliversEveryCodeInOrder) {
  const Refilled& p = GetParam();
  Load(p.boards);
  const auto handle = static_cast<std::uint32_t>(Config(p.board, 1024, Flags(p.outputs, p.listed)));
  ASSERT_EQ(handle, kAnalogOut + static_cast<std::uint32_t>(p.board - 1));
  float rate = 0;
  ASSERT_EQ(Start(handle, 0, p.mode, 1000.0f, &rate), 0);
  // The rate must be exactly 1000, because the test counts on one millisecond of emulator time
  // playing one scan.
  ASSERT_EQ(rate, 1000.0f);
  const std::uint32_t n = p.words_per_scan;
  const std::uint32_t scans = 256 / n;  // 1024 bytes: 4 frames of 256 / n words
  // Word i of block k carries k in its top four bits and i below: k = 1, i = 5 gives 0x1005.
  // Refills 1 to 6 thus start at 0x1000 to 0x6000, and a lost, repeated or swapped one shows.
  const auto block = [&](std::uint32_t k) {
    std::vector<std::uint32_t> words(scans * n);
    for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = (k << 12 | i) & 0xFFFF;
    return words;
  };
  std::int32_t values = static_cast<std::int32_t>(scans / 4);
  // The buffer's 1024 bytes are 256 words. With one word per scan a frame is 64 scans; with two it
  // is 32 scans. Both make 64 words a frame.
  const std::uint32_t per_frame = scans / 4;
  std::vector<std::uint32_t> first = block(100);
  first.resize(per_frame * n);
  ASSERT_EQ(LV_FN(*library_, CVAOWaveInit)(handle, &values, 0, first.data(), 0), 0);
  EXPECT_EQ(values, static_cast<std::int32_t>(per_frame));
  // Every frame plays the caller's values until the refills reach it.
  std::vector<std::uint32_t> expected;
  // The caller supplies one frame, but four copies are expected, because the initial call fills
  // the whole ring with it.
  for (int frame = 0; frame < 4; ++frame) expected.insert(expected.end(), first.begin(), first.end());
  constexpr std::uint32_t kRefills = 6;
  for (std::uint32_t k = 1; k <= kRefills; ++k) {
    // Plays one frame before each refill, since the ring starts full and a refill needs a frame
    // that has been played.
    cv::emu::advance_clock(std::chrono::milliseconds(per_frame));
    std::vector<std::uint32_t> words = block(k);
    words.resize(per_frame * n);
    std::int32_t count = static_cast<std::int32_t>(per_frame);
    ASSERT_EQ(LV_FN(*library_, CVAOWave)(handle, &count, 5.0f, words.data(), 0), 0) << k;
    EXPECT_EQ(count, static_cast<std::int32_t>(per_frame));
    expected.insert(expected.end(), words.begin(), words.end());
  }
  // After six refills, ten frames have been handed over and six played; this plays the remaining
  // four, so the last refill is included.
  cv::emu::advance_clock(std::chrono::milliseconds(per_frame * 4));
  std::vector<std::uint32_t> played = cv::emu::transfer_output(p.board - 1, kAoKind);
  // Output goes on after the last refill, so the surplus is cut off before comparing. The length
  // check is fatal because the resize would otherwise pad a short record with zeros.
  ASSERT_GE(played.size(), expected.size());
  played.resize(expected.size());
  EXPECT_EQ(played, expected);
  std::int32_t h = static_cast<std::int32_t>(handle);
  EXPECT_EQ(Clear(h, true), 0);
  EXPECT_EQ(cv::emu::reservation(p.board - 1, kAoKind).holder, cv::emu::Holder::None);
}

// The third entry repeats the first board in mode 3; the other two use the default mode 2.
INSTANTIATE_TEST_SUITE_P(BoardClassesAndModes, RefilledOutput,
                         ::testing::Values(Refilled{"0x111", 1, 2, {0, 1}, 1}, Refilled{"0x111,0x152", 2, 32, {3, 7}, 2},
                                           Refilled{"0x111", 1, 2, {0, 1}, 1, 3}));

TEST_F(AnalogOut, WaveInitRefusesCountsThatCannotSizeABuffer) {
  Load("0x111");
  const auto handle = static_cast<std::uint32_t>(Config(1, 1024, Flags(2, {0})));
  ASSERT_EQ(Start(handle, 0, 2, 1000.0f), 0);
  // A valid array, so the count alone is the reason for the refusal.
  const std::uint32_t data[1] = {0};
  for (std::int32_t bad : {0, -5}) {
    std::int32_t values = bad;
    EXPECT_EQ(LV_FN(*library_, CVAOWaveInit)(handle, &values, 0, data, 0), kErrInvalidNumeric);
  }
  // Mode 4 sizes its one frame in whole kilowords, raised by its own remainder.
  ASSERT_EQ(Start(handle, 0, 4, 1000.0f), 0);
  std::vector<std::uint32_t> words(1500, 0x800);
  std::int32_t values = 1500;
  EXPECT_EQ(LV_FN(*library_, CVAOWaveInit)(handle, &values, 0, words.data(), 0), 0);
  // 1500 leaves a remainder of 476 over 1024, and 1500 + 476 = 1976.
  EXPECT_EQ(values, 1976);
  std::int32_t h = static_cast<std::int32_t>(handle);
  EXPECT_EQ(Clear(h), 0);
}

TEST_F(AnalogOut, RepeatedOutputEndsByItselfAndItsTaskIsCleared) {
  Load("0x111");
  const auto handle = static_cast<std::uint32_t>(Config(1, 1024, Flags(2, {0, 1})));
  ASSERT_EQ(Start(handle, 3, 5, 1000.0f), 0);
  std::vector<std::uint32_t> block(16);
  for (std::uint32_t i = 0; i < block.size(); ++i) block[i] = 0x100 + i;
  std::int32_t values = 16;
  // In this mode the done code is the expected answer, not a failure. The count comes back as the
  // total to play: 16 scans times 3 repetitions is 48.
  ASSERT_EQ(LV_FN(*library_, CVAOWaveInit)(handle, &values, 0, block.data(), 0), kErrDone);
  EXPECT_EQ(values, 48);
  // The clock has not moved yet, so nothing can have finished.
  EXPECT_EQ(Finished(handle), 0);
  // 48 scans at 1000 per second take 48 ms; the rest is margin.
  cv::emu::advance_clock(60ms);
  // The worker clears the task from its own thread; wait for it without a clock of our own.
  std::int32_t result = 0;
  EXPECT_TRUE(test_support::WaitUntil([&] { return Finished(handle, &result) == 1; }));
  // Once the worker has cleared the task, the wait still reports it finished but answers that it
  // is not armed.
  EXPECT_EQ(result, kErrNotArmed);
  std::vector<std::uint32_t> expected;
  for (int r = 0; r < 3; ++r) expected.insert(expected.end(), block.begin(), block.end());
  // Compared without trimming, unlike the refilled output: the board must stop after exactly three
  // repetitions.
  EXPECT_EQ(cv::emu::transfer_output(0, kAoKind), expected);
  EXPECT_EQ(cv::emu::reservation(0, kAoKind).holder, cv::emu::Holder::None);
  EXPECT_EQ(cv::emu::analog_output_codes(0), (std::vector<std::uint32_t>{0x800, 0x800})) << "cleared with reset";
}

TEST_F(AnalogOut, ClearEndsAWaitingCompletionWorkerAndSoDoesUnload) {
  Load("0x111");
  // The unload pass has to come last, as it drops the library that the configuration needs.
  for (bool unload : {false, true}) {
    const auto handle = static_cast<std::uint32_t>(Config(1, 1024, Flags(2, {0})));
    // 1000 repetitions of 64 scans at 10 per second, on a clock that is not advanced, cannot end
    // by themselves; only the clear or the unload can release the worker.
    ASSERT_EQ(Start(handle, 1000, 5, 10.0f), 0);
    std::vector<std::uint32_t> block(64, 0x123);
    std::int32_t values = 64;
    ASSERT_EQ(LV_FN(*library_, CVAOWaveInit)(handle, &values, 0, block.data(), 0), kErrDone);
    (void)test_support::WaitUntil([] { return cv::emu::waiting_threads(0) != 0; });
    EXPECT_EQ(cv::emu::waiting_threads(0), 1) << "the worker waits without a time-out";
    if (unload) {
      EXPECT_TRUE(library_->Unload());
      library_.reset();
    } else {
      std::int32_t h = static_cast<std::int32_t>(handle);
      EXPECT_EQ(Clear(h), 0);
      EXPECT_EQ(h, 0);
    }
    // Checked at once, without polling: the worker must be out of its wait by the time the clear
    // or unload returns.
    EXPECT_EQ(cv::emu::waiting_threads(0), 0);
    EXPECT_EQ(cv::emu::reservation(0, kAoKind).holder, cv::emu::Holder::None);
  }
}

// The buffered style on the multifunction board: a primed ring, then a write for each frame the
// writer reports played; every packed word reaches the board in order.
TEST_F(AnalogOut, BufferedWritesReachTheBoardInOrder) {
  Load("0x111");
  test::GuardedArray<std::int32_t> handle(1, 0, -99), channels(1, 0, -99);
  // Here an empty channel list succeeds and yields handle 0, whereas CVAOConfig refuses it with
  // the scan-list error.
  EXPECT_EQ(LV_FN(*library_, CVAO_Group_Config)(1, 0, Flags(2, {}).data(), 2, handle.data(), channels.data()), 0);
  EXPECT_EQ(handle[0], 0) << "no channel: no handle";
  ASSERT_EQ(LV_FN(*library_, CVAO_Group_Config)(1, 0, Flags(2, {0, 1}).data(), 2, handle.data(), channels.data()), 0);
  const auto h = static_cast<std::uint32_t>(handle[0]);
  ASSERT_EQ(h, kAnalogOut);
  EXPECT_EQ(channels[0], 2);
  test::PStr text = test::PStr::From("");
  float actual = 0, period = 0, base = 0;
  std::int32_t divisor = 0;
  ASSERT_EQ(LV_FN(*library_, CVAO_Clock_Config)(h, 0, 0, 1, 1000.0f, text.data(), &actual, &period, &base, &divisor), 0);
  // 33 MHz / 1000 scans per second.
  EXPECT_EQ(divisor, 33000);
  EXPECT_EQ(actual, 1000.0f);
  ASSERT_EQ(LV_FN(*library_, CVAO_Buffer_Config)(h, 0, 0, 0, 16, 0), 0);  // 4 frames of 16 scans

  // Scan k codes k on output 0 and 4095 - k on output 1 (volts set in the middle of each code).
  const auto volts_of = [](std::uint32_t code) { return static_cast<float>((code - 2048.0 + 0.5) / 204.75); };
  std::uint32_t next = 0;
  std::vector<std::uint32_t> expected;
  // Writes the next scans and records the words they should become. `next` runs on across calls,
  // so the pattern never restarts. Volts are grouped by channel, all of output 0 and then all of
  // output 1, and the count passed is of values, two per scan.
  const auto write = [&](std::uint32_t scans) {
    std::vector<float> volts(2 * scans);
    for (std::uint32_t k = 0; k < scans; ++k, ++next) {
      volts[k] = volts_of(next);
      volts[scans + k] = volts_of(4095 - next);
      // Output 0 takes the low 12 bits and output 1 bits 12 to 23: scan 1 gives 1 | 4094 << 12,
      // which is 0xFFE001.
      expected.push_back(next | (4095 - next) << 12);
    }
    return LV_FN(*library_, CVAO_Buffer_Write)(h, 0, 0, volts.data(), 2 * scans, 0, 10.0f, 0, 0, 0, 0, 0, 0);
  };
  ASSERT_EQ(write(64), 0);  // primes the whole ring before the start
  ASSERT_EQ(LV_FN(*library_, CVAO_Control)(h, 0, 0, -1), 0);
  for (int frame = 0; frame < 8; ++frame) {
    // 16 ms plays one 16-scan frame and so makes room for the write that follows.
    cv::emu::advance_clock(16ms);
    ASSERT_EQ(write(16), 0) << frame;
  }
  // Plays the four frames still queued, which completes the 192 scans written.
  cv::emu::advance_clock(64ms);
  std::vector<std::uint32_t> played = cv::emu::transfer_output(0, kAoKind);
  ASSERT_GE(played.size(), expected.size());
  played.resize(expected.size());
  EXPECT_EQ(played, expected);
  // The handle outlives this call: the write and the clear below still accept it.
  EXPECT_EQ(LV_FN(*library_, CVAO_Control)(h, 4, 0, 0), 0);

  // Out-of-range volts are held to the converter's ends.
  const float extremes[] = {12.0f, -12.0f};
  ASSERT_EQ(LV_FN(*library_, CVAO_Buffer_Write)(h, 0, 0, extremes, 2, 0, 1.0f, 0, 0, 0, 0, 0, 0), 0);
  std::int32_t cleared = static_cast<std::int32_t>(h);
  EXPECT_EQ(Clear(cleared), 0);
}

TEST_F(AnalogOut, DspMemoryPlaybackTagsItsOwnCopyWithTheChannels) {
  Load("0x111,0x152");
  const auto handle = static_cast<std::uint32_t>(Config(2, 1024, Flags(32, {2, 5})));
  ASSERT_EQ(Start(handle, 0, 6, 100000.0f), 0);
  std::int32_t values = 4;
  ASSERT_EQ(LV_FN(*library_, CVAODSPMemWaveConfig)(handle, &values, 0, 1, 0), 0);
  EXPECT_EQ(values, 4);
  // Interleaved by scan: even entries are for output 2, odd ones for output 5.
  const std::vector<std::int32_t> data = {10, 20, 11, 21, 12, 22, 13, 23};
  const std::vector<std::int32_t> copy = data;
  std::uint32_t count = 4;
  // Success is a positive count of entries, not 0: 4 scans times 2 channels make 8.
  EXPECT_EQ(LV_FN(*library_, CVAODSPMemWaveUpdate)(handle, &count, data.data(), -1), 8);
  EXPECT_EQ(data, copy) << "the caller's array is never changed";
  const std::vector<cv::emu::OutputBlock> blocks = cv::emu::analog_output_blocks(1);
  ASSERT_EQ(blocks.size(), 1u);
    // Entry 0 became the update channel (none: 0); entry 1 keeps output 5.
  EXPECT_EQ(blocks[0].words, (std::vector<std::uint32_t>{10, 20 | 5 << 16, 11, 21 | 5 << 16, 12, 22 | 5 << 16, 13,
                                                          23 | 5 << 16}));
  EXPECT_EQ(LV_FN(*library_, CVAOBufOffs)(handle, 3000), 0);
  EXPECT_EQ(LV_FN(*library_, CVAOBufOffs)(handle, 0x10000), kErrInvalidNumeric);
  // Read after the refused offset, so it also shows that the refusal left the accepted 3000 in
  // place.
  EXPECT_EQ(cv::emu::dsp_register(1, 33), 3000u + 0x100000u);
  EXPECT_EQ(LV_FN(*library_, CVAOBufLen)(handle, 500), 0);
  EXPECT_EQ(cv::emu::dsp_register(1, 8), 500u);
  std::int32_t h = static_cast<std::int32_t>(handle);
  EXPECT_EQ(Clear(h), 0);
}

}  // namespace
}  // namespace cvlv
