// Analog input through the built library on the emulated multifunction board, called as a host
// does, on the emulator's manual clock: the logger's sequence, buffered acquisitions checked
// sample by sample against the board's signal over several laps of the ring, the occurrence
// worker firing the host's occurrence once per block, overruns, and triggers that wait and fire.
// This program is the host: it exports the run time's occurrence function.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace {
std::mutex g_fired_lock;
std::vector<std::uint32_t> g_fired;

std::size_t FiredCount() {
  const std::lock_guard guard(g_fired_lock);
  return g_fired.size();
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t Occur(uint32_t occurrence) {
  const std::lock_guard guard(g_fired_lock);
  g_fired.push_back(occurrence);
  return 0;
}

namespace cvlv {
namespace {

using std::chrono::nanoseconds;

constexpr std::uint32_t kAnalogIn = 0x1000000;
constexpr std::uint32_t kMultifunction = 0x111;

using test::WaitUntil;

// Scans of `channels` list entries (channels 0..channels-1, one gain) as the library delivered
// them, checked against what the board's inputs showed.
struct Pattern {
  int channels = 4;
  double low = -10.0, high = 10.0;  // the range, already divided by the gain
  std::uint16_t mask = 0xFFFF, data_xor = 0x8000;

  // Scans [first, first + scans) of the acquisition against volts[] and raw[] from scan `at`.
  ::testing::AssertionResult Check(const float* volts, const std::uint16_t* raw, std::size_t at, std::uint64_t first,
                                   std::size_t scans) const {
    const double span = high - low;
    const double tolerance = span / 1024.0;  // four steps of a 12-bit board
    for (std::size_t s = 0; s < scans; ++s) {
      for (int c = 0; c < channels; ++c) {
        const std::size_t i = (at + s) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
        const double shown = std::clamp(cv::emu::analog_signal_volts(0, c, first + s), low, high);
        if (std::fabs(volts[i] - shown) > tolerance)
          return ::testing::AssertionFailure() << "scan " << first + s << " channel " << c << ": " << volts[i]
                                               << " V, the board showed " << shown << " V";
        // The raw code is the one the volts were made from.
        const double from_raw = raw[i] * (span / (static_cast<double>(mask) - 1.0)) + low;
        if (std::fabs(from_raw - volts[i]) > 1e-4)
          return ::testing::AssertionFailure() << "scan " << first + s << " channel " << c << ": raw " << raw[i]
                                               << " is not " << volts[i] << " V";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

class AnalogIn : public test::BoardsTest {
 protected:
  void SetUp() override {
    {
      const std::lock_guard guard(g_fired_lock);
      g_fired.clear();
    }
    Load("0x111");
    cv::emu::use_manual_clock(true);
    const CvModelCaps* caps = _CvGetCapsPtr(kMultifunction);
    ASSERT_NE(caps, nullptr);
    pattern_.mask = static_cast<std::uint16_t>(caps->data_coding >> 16);
    pattern_.data_xor = static_cast<std::uint16_t>(caps->data_coding & 0xFFFF);
  }
  void TearDown() override {
    cv::emu::use_manual_clock(false);
    test::BoardsTest::TearDown();
  }

  // CVAIConfig of channels 0..channels-1 with one range and gain code.
  std::int32_t Config(std::int32_t buffer, int channels, std::int16_t range, std::int32_t gain = 0,
                      std::int16_t code = 0, std::int32_t* count = nullptr) {
    test::GuardedArray<std::int32_t> gains(16, gain, -99), flags(16, 0, -99);
    for (int c = 0; c < channels; ++c) flags[static_cast<std::size_t>(c)] = 1;
    std::int32_t handle = -7, n = -7;
    EXPECT_EQ(LV_FN(*library_, CVAIConfig)(1, buffer, 0, &handle, &n, range, gains.data(), 0, flags.data(), code, 16), 0);
    EXPECT_TRUE(gains.GuardsIntact() && flags.GuardsIntact());
    if (count != nullptr) *count = n;
    return handle;
  }
  // Internal conversion clock at `rate` conversions per second, continuous channel list.
  std::int32_t Start(std::int32_t handle, float rate, std::int32_t total = 0) {
    float r = rate;
    return LV_FN(*library_, CVAIStart)(static_cast<std::uint32_t>(handle), total, 1, 0, &r, 4, 0.0f);
  }
  struct Read {
    std::int32_t result = 0;
    std::uint32_t scans = 0;
    std::uint8_t done = 7;
    std::int32_t backlog = -7;
    std::vector<float> volts;
    std::vector<std::uint16_t> raw;
  };
  Read CVAIRead(std::int32_t handle, std::uint32_t scans, int channels, float timeout = 5.0f) {
    Read r;
    r.scans = scans;
    const std::size_t values = static_cast<std::size_t>(scans) * static_cast<std::size_t>(channels);
    test::GuardedArray<float> volts(values, -99.0f, 1234.5f);
    test::GuardedArray<std::uint16_t> raw(values, 0xAAAA, 0xBEEF);
    r.result = LV_FN(*library_, CVAIRead)(static_cast<std::uint32_t>(handle), &r.scans, timeout, 0, &r.done,
                                          &r.backlog, volts.data(), raw.data(), 0);
    EXPECT_TRUE(volts.GuardsIntact()) << "wrote past the caller's volts";
    EXPECT_TRUE(raw.GuardsIntact()) << "wrote past the caller's raw codes";
    r.volts.assign(volts.data(), volts.data() + values);
    r.raw.assign(raw.data(), raw.data() + values);
    return r;
  }
  Read ReadAsync(std::int32_t handle, std::uint32_t scans, int channels, float timeout, std::int32_t mode) {
    Read r;
    r.scans = scans;
    const std::size_t values = static_cast<std::size_t>(scans) * static_cast<std::size_t>(channels);
    test::GuardedArray<float> volts(values, -99.0f, 1234.5f);
    test::GuardedArray<std::uint16_t> raw(values, 0xAAAA, 0xBEEF);
    r.result = LV_FN(*library_, CVAIReadAsync)(static_cast<std::uint32_t>(handle), &r.scans, timeout, 0, 0, 0,
                                               volts.data(), raw.data(), mode);
    EXPECT_TRUE(volts.GuardsIntact() && raw.GuardsIntact());
    r.volts.assign(volts.data(), volts.data() + values);
    r.raw.assign(raw.data(), raw.data() + values);
    return r;
  }
  std::int32_t Clear(std::int32_t& handle) { return LV_FN(*library_, CVAIClear)(&handle); }
  // CVSetTrigger with a delay of 0, trigger count 0 and no pre- or post-trigger scans; the level
  // and hysteresis as written back.
  std::int32_t SetTrigger(std::int32_t handle, std::int16_t type, std::string_view tokens, float timeout,
                          float& level, float& hysteresis) {
    float delay = 0.0f;
    test::PStr text = test::PStr::From(tokens);
    return LV_FN(*library_, CVSetTrigger)(static_cast<std::uint32_t>(handle), type, 1, 0, text.data(), &level,
                                          &hysteresis, 0, &delay, 0, timeout, 0, 0);
  }
  // Emulator time for `scans` scans at `scans_per_second`.
  static nanoseconds ScanTime(std::uint64_t scans, std::uint64_t scans_per_second) {
    return nanoseconds(scans * 1'000'000'000ull / scans_per_second);
  }

  Pattern pattern_;
};

// The thermocouple-rack logger's tick: capabilities, then configuration, start, one short read and
// clear with the arguments it passes.
TEST_F(AnalogIn, TheLoggerSequenceReadsItsScansOfEveryChannel) {
  test::PStr model, serial, calibration, manufacture;
  std::array<std::int32_t, 8> caps{};
  ASSERT_EQ(LV_FN(*library_, CVGetCapabilities)(1, 0, model.data(), serial.data(), calibration.data(),
                                                manufacture.data(), &caps[0], &caps[1], &caps[2], &caps[3],
                                                &caps[4], &caps[5], &caps[6], &caps[7]),
            0);
  const std::int32_t channels = caps[0];
  ASSERT_EQ(channels, 16);
  // The logger's gain codes follow its ranges (range 0: code 3) unless the gains are 1, 10, 100,
  // 1000 (gain set 1); then they stay 0.
  const std::int32_t gain_code = caps[1] == 1 ? 0 : 3;
  const double gain = caps[1] == 1 ? 1.0 : 8.0;

  std::vector<std::int32_t> gains(64, gain_code), flags(64, 1);
  std::int32_t handle = -7, count = -7;
  ASSERT_EQ(LV_FN(*library_, CVAIConfig)(1, 60000, 0, &handle, &count, 1, gains.data(), 0, flags.data(), 0, channels), 0);
  EXPECT_EQ(handle, static_cast<std::int32_t>(kAnalogIn));
  EXPECT_EQ(count, channels);
  float rate = 20000.0f;
  ASSERT_EQ(LV_FN(*library_, CVAIStart)(static_cast<std::uint32_t>(handle), 0, 1, 0, &rate, 4, 0.0f), 0);
  EXPECT_EQ(rate, 20000.0f);
  // 20,000 conversions per second over 16 channels: 1,250 scans per second; 125 scans and the
  // rest of their blocks take 112 ms.
  cv::emu::advance_clock(std::chrono::milliseconds(250));
  std::uint32_t scans = 125;
  std::uint8_t reached = 7;
  std::int32_t surplus = -7;
  test::GuardedArray<float> volts(125 * 16, -99.0f, 1234.5f);
  test::GuardedArray<std::uint16_t> raw(125 * 16, 0xAAAA, 0xBEEF);
  ASSERT_EQ(LV_FN(*library_, CVAIRead)(static_cast<std::uint32_t>(handle), &scans, 0.0f, 0, &reached, &surplus,
                                       volts.data(), raw.data(), 0),
            0);
  EXPECT_EQ(scans, 125u);
  EXPECT_EQ(reached, 0);
  EXPECT_TRUE(volts.GuardsIntact() && raw.GuardsIntact());
  Pattern unipolar{16, 0.0, 10.0 / gain, pattern_.mask, pattern_.data_xor};
  EXPECT_TRUE(unipolar.Check(volts.data(), raw.data(), 0, 0, 125));
  ASSERT_EQ(LV_FN(*library_, CVAIClear)(&handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(cv::emu::reservation(0, 1).holder, cv::emu::Holder::None);
}

// Blocks of 16 scans, a ring of 16 frames; reads of three blocks over six laps of the ring.
TEST_F(AnalogIn, ABufferedAcquisitionDeliversEverySampleOverSeveralLapsOfTheRing) {
  const std::int32_t handle = Config(2048, 4, 3);
  ASSERT_EQ(LV_FN(*library_, CVAIRecommendedScans)(handle), 16);
  ASSERT_EQ(LV_FN(*library_, CVAIActiveChannels)(handle), 4);
  ASSERT_EQ(Start(handle, 40000.0f), 0);  // 10,000 scans per second
  constexpr std::uint32_t kRead = 48;
  for (std::uint64_t first = 0; first < 6 * 256; first += kRead) {
    cv::emu::advance_clock(ScanTime(kRead, 10000));
    const Read r = CVAIRead(handle, kRead, 4);
    ASSERT_EQ(r.result, 0) << first;
    ASSERT_EQ(r.scans, kRead);
    EXPECT_EQ(r.backlog, 0);
    ASSERT_TRUE(pattern_.Check(r.volts.data(), r.raw.data(), 0, first, kRead));
  }
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
}

// A read that ends inside a block takes what it misses and reports the rest as backlog; the
// done flag comes with the read that passes the total.
TEST_F(AnalogIn, ReadsClipTheLastBlockAndReportDoneOnlyPastTheTotal) {
  const std::int32_t handle = Config(2048, 4, 3);
  ASSERT_EQ(Start(handle, 40000.0f, 1000), 0);
  std::uint64_t first = 0;
  for (int read = 1; read <= 11; ++read) {
    cv::emu::advance_clock(ScanTime(112, 10000));  // seven blocks
    const Read r = CVAIRead(handle, 100, 4);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.backlog, 12);
    EXPECT_EQ(r.done, read == 11 ? 1 : 0) << read;
    ASSERT_TRUE(pattern_.Check(r.volts.data(), r.raw.data(), 0, first, 100));
    first += 112;  // the rest of the last block is not kept
  }
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
}

// The driver's ring lets a reader fall behind: the frames it overwrites unread are handed over as
// read. A read whose first block does not start where the last one ended says so (-10846) and
// delivers the scans still there; the next read goes on from them. (A board whose events came
// a second late, as the emulator's once did, left exactly this behind a read that answered 0.)
TEST_F(AnalogIn, AReadAfterTheRingWasOverwrittenSaysSo) {
  const std::int32_t handle = Config(32768, 4, 3);  // blocks of 256 scans, 16 frames: 4,096 scans
  ASSERT_EQ(LV_FN(*library_, CVAIRecommendedScans)(handle), 256);
  ASSERT_EQ(Start(handle, 40000.0f), 0);  // 10,000 scans per second
  // Twenty blocks before the first read: the 17th to the 20th took the places of the first four.
  cv::emu::advance_clock(ScanTime(20 * 256, 10000));
  const Read late = CVAIRead(handle, 256, 4);
  EXPECT_EQ(late.result, kErrOverwritten);
  ASSERT_EQ(late.scans, 256u);
  EXPECT_TRUE(pattern_.Check(late.volts.data(), late.raw.data(), 0, 4 * 256, 256));
  const Read next = CVAIRead(handle, 256, 4);
  EXPECT_EQ(next.result, 0);
  ASSERT_EQ(next.scans, 256u);
  EXPECT_TRUE(pattern_.Check(next.volts.data(), next.raw.data(), 0, 5 * 256, 256));
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
}

// The occurrence worker fires the host's occurrence once per block and keeps its ring for the
// asynchronous read; a reader that stops taking scans is overrun.
TEST_F(AnalogIn, TheWorkerFiresOncePerBlockAndAnOverrunIsReported) {
  const std::int32_t handle = Config(2048, 4, 3);
  {
    const Read none = ReadAsync(handle, 16, 4, 0.0f, 1);
    EXPECT_EQ(none.result, kErrNoSetup);
    EXPECT_EQ(none.scans, 0u);
  }
  std::int32_t refnum = 77;
  test::PStr ignored = test::PStr::From("");
  ASSERT_EQ(LV_FN(*library_, CVOccurrence)(handle, 1, 0, ignored.data(), 0, 0, 0, 0, 0, &refnum), 0);
  ASSERT_EQ(Start(handle, 40000.0f), 0);
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  std::uint64_t first = 0;
  for (std::size_t block = 1; block <= 40; ++block) {  // two and a half laps
    cv::emu::advance_clock(ScanTime(16, 10000));
    ASSERT_TRUE(WaitUntil([&] { return FiredCount() >= block; })) << block;
    const Read r = ReadAsync(handle, 16, 4, 2.0f, 1);
    ASSERT_EQ(r.result, 0) << block;
    ASSERT_TRUE(pattern_.Check(r.volts.data(), r.raw.data(), 0, first, 16));
    first += 16;
  }
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  EXPECT_EQ(FiredCount(), 40u);
  {
    const std::lock_guard guard(g_fired_lock);
    EXPECT_TRUE(std::all_of(g_fired.begin(), g_fired.end(), [](std::uint32_t r) { return r == 77; }));
  }

  // Read mode 0 does not jump ahead: a ring the reader left full is an overrun.
  cv::emu::advance_clock(ScanTime(16, 10000));
  ASSERT_TRUE(WaitUntil([&] { return FiredCount() >= 41; }));
  ASSERT_EQ(ReadAsync(handle, 16, 4, 2.0f, 0).result, 0);
  for (std::size_t block = 42; block <= 57; ++block) {
    cv::emu::advance_clock(ScanTime(16, 10000));
    ASSERT_TRUE(WaitUntil([&] { return FiredCount() >= block; })) << block;
  }
  const Read overrun = ReadAsync(handle, 512, 4, 2.0f, 0);
  EXPECT_EQ(overrun.result, kErrClockTooFast);
  EXPECT_EQ(overrun.scans, 0u);
  EXPECT_EQ(ReadAsync(handle, 16, 4, 0.0f, 0).result, kErrClockTooFast);
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(cv::emu::waiting_threads(0), 0);
}

// A clear while the worker waits on the board ends it at once, without a time-out passing.
TEST_F(AnalogIn, AClearEndsAWaitingWorker) {
  const std::int32_t handle = Config(2048, 4, 3);
  std::int32_t refnum = 5;
  test::PStr ignored = test::PStr::From("");
  ASSERT_EQ(LV_FN(*library_, CVOccurrence)(handle, 1, 1, ignored.data(), 0, 0, 0, 0, 0, &refnum), 0);
  ASSERT_EQ(Start(handle, 40000.0f), 0);
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
  EXPECT_EQ(cv::emu::waiting_threads(0), 0);
  EXPECT_EQ(FiredCount(), 0u);
}

// A stream asked for while the occurrence worker runs starts nothing and answers 0: the worker
// goes on firing, and the stream file stays empty.
TEST_F(AnalogIn, AStreamBesideTheOccurrenceWorkerStartsNothing) {
  const std::int32_t handle = Config(2048, 4, 3);
  std::int32_t refnum = 9;
  test::PStr ignored = test::PStr::From("");
  ASSERT_EQ(LV_FN(*library_, CVOccurrence)(handle, 1, 0, ignored.data(), 0, 0, 0, 0, 0, &refnum), 0);
  ASSERT_EQ(Start(handle, 40000.0f), 0);
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  const char* scratch = std::getenv("TEST_SCRATCH_DIR");
  const std::filesystem::path file = std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / "beside_worker.bin";
  test::PStr path = test::PStr::From(file.string());
  ASSERT_EQ(LV_FN(*library_, CVAIStreamInit)(static_cast<std::uint32_t>(handle), 0, path.data()), 0);
  std::int32_t blocks = -1, scans = -1;
  EXPECT_EQ(LV_FN(*library_, CVAIStream)(static_cast<std::uint32_t>(handle), &blocks, &scans), 0);
  EXPECT_EQ(blocks, 0);
  EXPECT_EQ(scans, 0);
  cv::emu::advance_clock(ScanTime(16, 10000));
  ASSERT_TRUE(WaitUntil([&] { return FiredCount() >= 1; }));
  EXPECT_EQ(ReadAsync(handle, 16, 4, 2.0f, 1).result, 0);
  EXPECT_EQ(LV_FN(*library_, CVAIStream)(static_cast<std::uint32_t>(handle), &blocks, &scans), 0);
  EXPECT_EQ(blocks, 0);
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// The step-by-step style: the reader worker gathers, the read copies, over several laps; then a
// reader left unread is overrun.
TEST_F(AnalogIn, TheBufferedCallsDeliverEverySampleAndReportAnOverrun) {
  std::array<std::int32_t, 4> flags{1, 1, 1, 1}, gains{0, 0, 0, 0};
  std::int32_t handle = -7, channels = -7;
  ASSERT_EQ(LV_FN(*library_, CVAI_Group_Config)(1, 0, flags.data(), 4, &handle, &channels), 0);
  EXPECT_EQ(handle, static_cast<std::int32_t>(kAnalogIn));
  EXPECT_EQ(channels, 4);
  test::PStr text = test::PStr::From("");
  ASSERT_EQ(LV_FN(*library_, CVAI_Hardware_Config)(handle, flags.data(), 4, 3, 0, gains.data(), text.data(), 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0),
            0);
  float actual = 0, period = 0, base = 0;
  std::int32_t divisor = 0;
  ASSERT_EQ(LV_FN(*library_, CVAI_Clock_Config)(handle, 2, 0, text.data(), 40000.0f, 0, 0, &actual, &period, &base,
                                                &divisor),
            0);
  EXPECT_EQ(divisor, 825);
  EXPECT_EQ(actual, 40000.0f);
  ASSERT_EQ(LV_FN(*library_, CVAI_Clock_Config)(handle, 1, 0, text.data(), 0.0f, 0, 0, &actual, &period, &base,
                                                &divisor),
            0);
  ASSERT_EQ(LV_FN(*library_, CVAI_Buffer_Config)(handle, 16, 0, 0), 0);
  ASSERT_EQ(LV_FN(*library_, CVAI_Control)(handle, 0, 16, 0, 0), 0);
  EXPECT_EQ(LV_FN(*library_, CVAIGetNbScansPerRead)(handle), 16);

  auto buffer_read = [&](std::uint32_t scans, std::vector<float>& volts, std::vector<std::uint16_t>& raw,
                         std::int16_t& status) {
    test::GuardedArray<float> v(scans * 4, -99.0f, 1234.5f);
    test::GuardedArray<std::uint16_t> r(scans * 4, 0xAAAA, 0xBEEF);
    std::int32_t values = -7, backlog = -7;
    status = -7;
    const std::int32_t result = LV_FN(*library_, CVAI_Buffer_Read)(
        handle, scans, 0, 0, 5.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, v.data(), r.data(), &values, &backlog, &status, 0, 0, 0, 0);
    EXPECT_TRUE(v.GuardsIntact() && r.GuardsIntact());
    if (result == 0) {
      EXPECT_EQ(values, static_cast<std::int32_t>(scans * 4));
    }
    volts.assign(v.data(), v.data() + scans * 4);
    raw.assign(r.data(), r.data() + scans * 4);
    return result;
  };
  std::vector<float> volts;
  std::vector<std::uint16_t> raw;
  std::int16_t status = 0;
  for (std::uint64_t first = 0; first < 3 * 256; first += 32) {  // three laps, two blocks a read
    cv::emu::advance_clock(ScanTime(32, 10000));
    ASSERT_EQ(buffer_read(32, volts, raw, status), 0) << first;
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(pattern_.Check(volts.data(), raw.data(), 0, first, 32));
  }

  // The reader fires the host's occurrence after each block it gathered; blocks left unread fill
  // the ring, and the sixteenth leaves no room for the next.
  std::int32_t refnum = 9;
  ASSERT_EQ(LV_FN(*library_, CVOccurrence)(handle, 1, 0, text.data(), 0, 0, 0, 0, 0, &refnum), 0);
  for (std::size_t block = 1; block <= 15; ++block) {
    cv::emu::advance_clock(ScanTime(16, 10000));
    ASSERT_TRUE(WaitUntil([&] { return FiredCount() >= block; })) << block;
  }
  cv::emu::advance_clock(ScanTime(16, 10000));
  // More than the ring holds: only the reader's error ends this read.
  const std::int32_t result = buffer_read(512, volts, raw, status);
  EXPECT_EQ(FiredCount(), 15u);
  EXPECT_EQ(result, kErrClockTooFast);
  EXPECT_EQ(LV_FN(*library_, CVAI_Control)(handle, 4, 0, 0, 0), 0);
  EXPECT_EQ(LV_FN(*library_, CVAIClear)(&handle), 0);
}

// A level trigger on channel 0 (its sine passes 0.5 V first at scan 9): the read starts there.
TEST_F(AnalogIn, AnAnalogTriggerStartsTheReadAtTheCrossing) {
  const std::int32_t handle = Config(2048, 4, 3);
  float level = 0.5f, hysteresis = 0.2f;
  ASSERT_EQ(SetTrigger(handle, 1, "0", 1.0f, level, hysteresis), 0);
  EXPECT_EQ(level, 0.5f);
  ASSERT_EQ(Start(handle, 40000.0f), 0);
  cv::emu::advance_clock(ScanTime(64, 10000));
  const Read r = CVAIRead(handle, 32, 4);
  ASSERT_EQ(r.result, 0);
  EXPECT_LT(cv::emu::analog_signal_volts(0, 0, 8), 0.5);
  EXPECT_GE(cv::emu::analog_signal_volts(0, 0, 9), 0.5);
  EXPECT_TRUE(pattern_.Check(r.volts.data(), r.raw.data(), 0, 9, 32));
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
}

// A digital trigger on line 0 waits for its rising edge, read through the digital-input task.
TEST_F(AnalogIn, ADigitalTriggerWaitsForItsRisingEdge) {
  const std::int32_t handle = Config(2048, 4, 3);
  float level = 0.0f, hysteresis = 0.0f;
  // The set-up reads the lines once, then the wait polls: low, low, high.
  ASSERT_TRUE(cv::emu::script_digital_input(0, {0, 0, 0, 0, 1}));
  ASSERT_EQ(SetTrigger(handle, 2, "0", 2.0f, level, hysteresis), 0);
  EXPECT_NE(cv::emu::reservation(0, 3).holder, cv::emu::Holder::None);  // the lines are held
  ASSERT_EQ(Start(handle, 40000.0f), 0);
  cv::emu::advance_clock(ScanTime(64, 10000));
  const Read r = CVAIRead(handle, 16, 4);
  ASSERT_EQ(r.result, 0);
  EXPECT_TRUE(pattern_.Check(r.volts.data(), r.raw.data(), 0, 0, 16));
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
  EXPECT_EQ(cv::emu::reservation(0, 3).holder, cv::emu::Holder::None);  // and given back

  // No edge within the trigger's time-out: the read ends with -10800 and no data.
  const std::int32_t again = Config(2048, 4, 3);
  ASSERT_TRUE(cv::emu::script_digital_input(0, std::vector<std::uint32_t>(4096, 0)));
  ASSERT_EQ(SetTrigger(again, 2, "0", 0.05f, level, hysteresis), 0);
  ASSERT_EQ(Start(again, 40000.0f), 0);
  cv::emu::advance_clock(ScanTime(256, 10000));  // blocks enough for every wait the read makes
  const Read none = CVAIRead(again, 16, 4, 0.1f);
  EXPECT_EQ(none.result, kErrTimeout);
  EXPECT_EQ(none.scans, 0u);
  EXPECT_TRUE(std::all_of(none.volts.begin(), none.volts.end(), [](float v) { return v == -99.0f; }));
  h = again;
  EXPECT_EQ(Clear(h), 0);
  (void)cv::emu::script_digital_input(0, {});
}

// A hardware start trigger: nothing comes until the board's trigger input fires; scans count from
// the trigger.
TEST_F(AnalogIn, AHardwareStartTriggerHoldsTheAcquisitionUntilItFires) {
  const std::int32_t handle = Config(2048, 4, 3);
  float level = 0.0f, hysteresis = 0.0f;
  ASSERT_EQ(SetTrigger(handle, 4, "2,0", 1.0f, level, hysteresis), 0);
  ASSERT_EQ(Start(handle, 40000.0f), 0);
  Read r;
  std::thread reader([&] { r = CVAIRead(handle, 16, 4); });
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  cv::emu::advance_clock(std::chrono::milliseconds(50));  // no scans without the trigger
  EXPECT_GE(cv::emu::waiting_threads(0), 1);
  ASSERT_TRUE(cv::emu::fire_start_trigger(0, 1));
  cv::emu::advance_clock(ScanTime(32, 10000));
  reader.join();
  ASSERT_EQ(r.result, 0);
  EXPECT_TRUE(pattern_.Check(r.volts.data(), r.raw.data(), 0, 0, 16));
  std::int32_t h = handle;
  EXPECT_EQ(Clear(h), 0);
}

}  // namespace
}  // namespace cvlv

namespace cvlv {
namespace {

// What the exports answer before any task work: unknown handles, other kinds of task, the
// occurrence's actions and kinds.
TEST_F(AnalogIn, ExportsRefuseHandlesAndKindsTheyDoNotServe) {
  EXPECT_EQ(LV_FN(*library_, CVAIActiveChannels)(kAnalogIn), 0);  // not configured yet
  EXPECT_EQ(LV_FN(*library_, CVAIRecommendedScans)(12345), 0);
  EXPECT_EQ(LV_FN(*library_, CVAIGetNbScansPerRead)(12345), 0);
  std::int32_t unknown = 12345;
  EXPECT_EQ(LV_FN(*library_, CVAIClear)(&unknown), kErrInvalidNumeric);
  EXPECT_EQ(unknown, 12345);
  std::int32_t count = -7;
  EXPECT_EQ(LV_FN(*library_, CVAIGetDataCount)(kAnalogIn, &count), kErrInvalidNumeric);
  EXPECT_EQ(count, 0);
  // A board that is not there leaves the handle 0.
  std::vector<std::int32_t> gains(64, 0), flags(64, 1);
  std::int32_t handle = -7, channels = -7;
  EXPECT_EQ(LV_FN(*library_, CVAIConfig)(3, 2048, 0, &handle, &channels, 3, gains.data(), 0, flags.data(), 0, 0),
            kErrNoDevice);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(channels, -7);

  const std::int32_t ai = Config(2048, 4, 3);
  float level = 0.0f, hysteresis = 0.0f;
  // The handle is looked up first: one no task holds is refused as such, one of another task for
  // its kind.
  EXPECT_EQ(SetTrigger(0x4000000, 1, "0", 1.0f, level, hysteresis), kErrInvalidNumeric);  // no digital input yet
  EXPECT_EQ(SetTrigger(kAnalogIn + 5, 1, "0", 1.0f, level, hysteresis), kErrInvalidNumeric);
  {
    std::vector<std::uint32_t> lines(16, 0);
    lines[0] = 1;
    std::int32_t digital = 0, values = 0, per_frame = 0, count = 0;
    ASSERT_EQ(LV_FN(*library_, CVDIOConfig)(1, 0, 8, lines.data(), 1, &digital, &values, &per_frame, &count), 0);
    EXPECT_EQ(SetTrigger(digital, 1, "0", 1.0f, level, hysteresis), kErrTriggerType);
    EXPECT_EQ(LV_FN(*library_, CVDIOClear)(&digital, 0), 0);
  }
  test::PStr text = test::PStr::From("");
  const struct {
    std::uint32_t handle;
    std::int16_t action, kind;
    std::int32_t result;
  } occurrences[] = {
      {kAnalogIn, 1, 4, -1}, {kAnalogIn, 1, 5, kErrInvalidNumeric}, {kAnalogIn, 1, 6, kErrInvalidNumeric},
      {kAnalogIn, 1, 3, kErrNotSupported}, {kAnalogIn, 2, 0, kErrInvalidNumeric}, {kAnalogIn, 0, 0, 0},
      {kAnalogIn, 1, 2, 0}, {kAnalogIn + 1, 1, 0, kErrInvalidNumeric}, {0x4000000, 1, 0, kErrInvalidNumeric},
  };
  for (const auto& o : occurrences) {
    std::int32_t refnum = 11;
    EXPECT_EQ(LV_FN(*library_, CVOccurrence)(o.handle, o.action, o.kind, text.data(), 0, 0, 0, 0, 0, &refnum), o.result)
        << o.handle << " " << o.action << " " << o.kind;
  }
  std::int32_t h = ai;
  EXPECT_EQ(Clear(h), 0);
  EXPECT_EQ(LV_FN(*library_, CVAIActiveChannels)(kAnalogIn), 0);  // refused after its clear
}

}  // namespace
}  // namespace cvlv
