// The DSP-counter tasks through the built library on an emulated board, called as a host does:
// the streamed acquisition of the timers' counts into its file and through the block read, the
// set-up's choices and refusals, the clear and its worker, and the single counters programmed
// through the DSP registers. The emulator runs on its manual clock, so every count is exact.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace cvlv {
namespace {

using std::chrono::milliseconds;

constexpr std::int32_t kBoard1Handle = 0x800000;
constexpr std::uint32_t kDspCounterKind = 7;
constexpr int kRegisterBufferRequest = 523;
constexpr int kGetEventsRequest = 534;
constexpr int kAsyncInitRequest = 542;
constexpr int kBufferStateRequest = 553;

// Timer n's registers: count 0xFFFF8C - 4n, compare + 1, load + 2, control/status + 3.
constexpr std::uint32_t CountReg(int n) { return 0xFFFF8C - 4u * static_cast<std::uint32_t>(n); }
constexpr std::uint32_t CompareReg(int n) { return CountReg(n) + 1; }
constexpr std::uint32_t LoadReg(int n) { return CountReg(n) + 2; }
constexpr std::uint32_t StatusReg(int n) { return CountReg(n) + 3; }
constexpr std::uint32_t kPrescalerLoad = 0xFFFF83;

using test::WaitUntil;

std::vector<std::uint16_t> FileWords(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint16_t> words(bytes.size() / 2);
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                          static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  return words;
}

class DspCounter : public test::BoardsTest {
 protected:
  void SetUp() override {
    dir_ = test::FreshScratchDir("dsp_counter");
    // Before the board exists: every access until the first clock step is at one instant, so
    // the timers' counts start with the stream.
    cv::emu::use_manual_clock(true);
    Load("0x111");
  }
  void TearDown() override {
    cv::emu::use_manual_clock(false);
    test::BoardsTest::TearDown();
  }

  struct InitOut {
    std::int32_t result = 0;
    std::int32_t handle = -7, counters = -7;
    std::uint32_t scans_per_block = 0;
  };
  InitOut StreamInit(std::uint32_t rate = 1000, std::int32_t limit = 0, const std::string& path = "", bool two = false,
                     std::uint32_t scans_per_block = 1024) {
    InitOut out;
    out.scans_per_block = scans_per_block;
    test::PStr text = test::PStr::From(path);
    out.result = LV_FN(*library_, CVDSPUCTStreamInit)(1, &out.handle, rate, limit, 0, text.data(), two ? 1 : 0,
                                                      &out.counters, &out.scans_per_block);
    return out;
  }
  struct Progress {
    std::int32_t result = 0, blocks = -7, scans = -7;
  };
  Progress Stream(std::int32_t handle) {
    Progress p;
    p.result = LV_FN(*library_, CVDSPUCTStream)(static_cast<std::uint32_t>(handle), &p.blocks, &p.scans);
    return p;
  }
  std::int32_t Clear(std::int32_t handle) { return LV_FN(*library_, CVDSPUCTClear)(&handle); }
  std::int32_t Config(std::int32_t counter, std::int32_t source, std::int32_t mode, std::uint32_t prescale,
                      std::int32_t a, std::int32_t b, std::int32_t invert = 0) {
    return LV_FN(*library_, CVDspCtConfig)(1, counter, source, mode, prescale, a, b, invert);
  }
  // Counter n as an event counter of its input, which runs at `hz`, enabled now.
  void CountInput(int n, double hz) {
    ASSERT_TRUE(cv::emu::set_dsp_timer_input(0, n, hz));
    ASSERT_EQ(Config(n, 0, 2, 0, 0xFFFFFF, 0), 0);
    ASSERT_EQ(LV_FN(*library_, CVDspCtStart)(1, n), 0);
  }
  // Runs the stream one block at a time: the clock moves a block on once the worker has taken
  // the one before, so the ring never overruns.
  void RunBlocks(std::int32_t handle, std::int32_t blocks, milliseconds per_block) {
    for (std::int32_t b = 1; b <= blocks; ++b) {
      cv::emu::advance_clock(per_block);
      ASSERT_TRUE(WaitUntil([&] { return Stream(handle).blocks >= b; })) << "block " << b;
    }
  }

  std::filesystem::path dir_;
};

TEST_F(DspCounter, StreamFileHoldsBothTimersCountsScanAfterScanOverMoreThanALap) {
  // 70 kHz passes 16 bits within a block; the file keeps the low 16 bits of each 24-bit count.
  CountInput(0, 70000);
  CountInput(1, 250);
  const std::filesystem::path file = dir_ / "counts.bin";
  const InitOut init = StreamInit(1000, 34, file.string(), true);
  ASSERT_EQ(init.result, 0);
  EXPECT_EQ(init.handle, kBoard1Handle);
  EXPECT_EQ(init.counters, 2);
  EXPECT_EQ(init.scans_per_block, 1024u);

  EXPECT_EQ(Stream(init.handle).result, 0);
  RunBlocks(init.handle, 1, milliseconds(1024));
  EXPECT_EQ(Stream(init.handle).result, 0) << "running normally";
  RunBlocks(init.handle, 33, milliseconds(1024));  // 34 blocks of a 32-frame ring
  ASSERT_TRUE(WaitUntil([&] { return Stream(init.handle).result != 0; }));
  const Progress ended = Stream(init.handle);
  EXPECT_EQ(ended.result, kErrDone);
  EXPECT_EQ(ended.blocks, 34);
  EXPECT_EQ(ended.scans, 34 * 1024);

  const std::vector<std::uint16_t> words = FileWords(file);
  ASSERT_EQ(std::filesystem::file_size(file), 34u * 1024 * 2 * 2);
  // Scan s is taken s ms after the start (1 kHz from 33 MHz / 33000).
  for (std::size_t s = 0; s < words.size() / 2; ++s) {
    ASSERT_EQ(words[2 * s], static_cast<std::uint16_t>(s * 70)) << "counter 0, scan " << s;
    ASSERT_EQ(words[2 * s + 1], static_cast<std::uint16_t>(s / 4)) << "counter 1, scan " << s;
  }
  EXPECT_EQ(Clear(init.handle), 0);
  EXPECT_EQ(cv::emu::reservation(0, kDspCounterKind).holder, cv::emu::Holder::None);
  EXPECT_EQ(Stream(init.handle).result, kErrInvalidNumeric) << "the handle went with the clear";
}

TEST_F(DspCounter, SetUpChoosesTheBlockFromTheRateAndSizesTheRing) {
  struct Case {
    std::uint32_t rate, scans_in;
    bool two;
    std::uint32_t scans_out;
  } cases[] = {
      {0, 0, false, 5000},       // 20 kHz: rate / 4
      {10000, 500, true, 4096},  // 2 x 4096 x 32 frames x 2 bytes = 524,288
      {10000, 2048, false, 2048},
      {16384, 1023, false, 4096},
  };
  for (const Case& c : cases) {
    cv::emu::clear_request_log();
    const InitOut init = StreamInit(c.rate, 0, "", c.two, c.scans_in);
    ASSERT_EQ(init.result, 0) << c.rate;
    EXPECT_EQ(init.counters, c.two ? 2 : 1);
    EXPECT_EQ(init.scans_per_block, c.scans_out) << c.rate;
    bool registered = false;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log()) {
      if (r.code != kRegisterBufferRequest) continue;
      registered = true;
      EXPECT_EQ(r.words[0], c.two ? 2u : 1u) << "scan size";
      EXPECT_EQ(r.words[1], c.scans_out) << "scans per frame";
      EXPECT_EQ(r.words[2], 32u) << "frames";
    }
    EXPECT_TRUE(registered);
    EXPECT_EQ(Clear(init.handle), 0);
  }
  // 20 kHz exactly: one 5000-scan block every 250 ms.
  const InitOut init = StreamInit(0, 0, "", false, 0);
  ASSERT_EQ(init.result, 0);
  EXPECT_EQ(Stream(init.handle).result, 0);
  RunBlocks(init.handle, 2, milliseconds(250));
  EXPECT_EQ(Stream(init.handle).scans, 10000);
  EXPECT_EQ(Clear(init.handle), 0);
}

TEST_F(DspCounter, SecondSetUpIsRefusedBeforeTheBoardIsTouched) {
  const std::filesystem::path file = dir_ / "first.bin";
  const InitOut first = StreamInit(1000, 0, file.string());
  ASSERT_EQ(first.result, 0);
  cv::emu::clear_request_log();
  struct Case {
    std::string path;
    std::int32_t code;
  } cases[] = {{(dir_ / "second.bin").string(), kErrFile}, {"", kErrBusy}};
  for (const Case& c : cases) {
    InitOut again = StreamInit(500, 0, c.path, true, 0);
    EXPECT_EQ(again.result, c.code) << c.path;
    EXPECT_EQ(again.handle, -7) << "outputs untouched";
    EXPECT_EQ(again.counters, -7);
    EXPECT_EQ(again.scans_per_block, 0u);
  }
  EXPECT_TRUE(cv::emu::request_log().empty()) << "a refused set-up sends no request";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.bin"));

  // The first stream is whole and still writes its file.
  EXPECT_EQ(Stream(first.handle).result, 0);
  RunBlocks(first.handle, 1, milliseconds(1024));
  EXPECT_EQ(Clear(first.handle), 0);
  EXPECT_EQ(std::filesystem::file_size(file), 1024u * 2);
}

TEST_F(DspCounter, StreamEndsOnAFailureWithItsCode) {
  struct Case {
    const char* what;
    std::string path;
    std::uint32_t rate;
    milliseconds step;  // below the worker's 10 s wait, which would otherwise end first
    std::int32_t code, most_blocks;
    int failing_request = 0;  // answers -1 once
  } cases[] = {
      // A full disk: the block that could not be written is not counted.
      {"write", "/dev/full", 1000, milliseconds(1024), kErrInterface, 0},
      // 40 blocks at once overrun the 32-frame ring before the worker can take more than one:
      // the driver stops the acquisition.
      {"overrun", "", 10000, milliseconds(4096), kErrOverwritten, 1},
      // The block's position cannot be had, or the events cannot be read.
      {"buffer state", "", 1000, milliseconds(1024), kErrInterface, 0, kBufferStateRequest},
      {"event read", "", 1000, milliseconds(1024), kErrNotArmed, 0, kGetEventsRequest},
  };
  for (const Case& c : cases) {
    if (!c.path.empty() && !std::filesystem::exists(c.path)) continue;
    const InitOut init = StreamInit(c.rate, 0, c.path);
    ASSERT_EQ(init.result, 0) << c.what;
    if (c.failing_request != 0) cv::emu::inject_fault(c.failing_request, -1, 1);
    EXPECT_EQ(Stream(init.handle).result, 0);
    cv::emu::advance_clock(c.step);
    ASSERT_TRUE(WaitUntil([&] { return Stream(init.handle).result != 0; })) << c.what;
    const Progress ended = Stream(init.handle);
    EXPECT_EQ(ended.result, c.code) << c.what;
    EXPECT_LE(ended.blocks, c.most_blocks) << c.what;
    EXPECT_EQ(Clear(init.handle), 0);
  }
}

TEST_F(DspCounter, FailedSetUpLeavesNothingBehind) {
  struct Case {
    std::string path;
    int failing_request;  // answers -1 once
    std::int32_t code;
  } cases[] = {
      {(dir_ / "no" / "such" / "dir.bin").string(), 0, kErrFile},
      {(dir_ / "a").string() + std::string("\0b", 2), 0, kErrFile},  // would name only "a"
      {"", kRegisterBufferRequest, kErrNoDevice},
      {"", kAsyncInitRequest, kErrNoDevice},
  };
  for (const Case& c : cases) {
    if (c.failing_request != 0) cv::emu::inject_fault(c.failing_request, -1, 1);
    const InitOut init = StreamInit(1000, 0, c.path);
    EXPECT_EQ(init.result, c.code) << c.failing_request;
    EXPECT_EQ(init.handle, -7);
    EXPECT_EQ(cv::emu::reservation(0, kDspCounterKind).holder, cv::emu::Holder::None) << c.failing_request;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
  EXPECT_EQ(StreamInit().result, 0) << "no ring or acquisition was left registered";
}

TEST_F(DspCounter, ReadTakesTheNextBlockIntoTheCallersArray) {
  CountInput(0, 3000);
  const InitOut init = StreamInit(1000, 1);
  ASSERT_EQ(init.result, 0);
  std::uint8_t reached = 7;
  std::int32_t out = -7;
  test::GuardedArray<std::uint16_t> words(1024, 0xAAAA, 0xBBBB);
  EXPECT_EQ(LV_FN(*library_, CVDSPUCTRead)(static_cast<std::uint32_t>(init.handle), 0, 1.0f, &reached, &out,
                                           words.data()),
            kErrTimeout)
      << "before the stream is started";

  // The worker takes the first block and stops at its limit; the read takes the second.
  EXPECT_EQ(Stream(init.handle).result, 0);
  RunBlocks(init.handle, 1, milliseconds(1024));
  ASSERT_TRUE(WaitUntil([&] { return Stream(init.handle).result == kErrDone; }));
  cv::emu::advance_clock(milliseconds(1024));
  EXPECT_EQ(LV_FN(*library_, CVDSPUCTRead)(static_cast<std::uint32_t>(init.handle), 0, 5.0f, &reached, &out,
                                           words.data()),
            kErrDone);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(out, 0);
  for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(words[i], static_cast<std::uint16_t>((1024 + i) * 3)) << i;
  EXPECT_TRUE(words.GuardsIntact());
  EXPECT_EQ(Stream(init.handle).blocks, 2);
  EXPECT_EQ(Clear(init.handle), 0);
}

TEST_F(DspCounter, ClearJoinsTheWorkerWhereverItIs) {
  EXPECT_EQ(Clear(kBoard1Handle), 0) << "a task that never streamed";
  EXPECT_EQ(Clear(kBoard1Handle + 8), kErrInvalidNumeric);
  for (int round = 0; round < 20; ++round) {
    const InitOut init = StreamInit();
    ASSERT_EQ(init.result, 0);
    EXPECT_EQ(Stream(init.handle).result, 0);
    // Every other round the worker is already blocked in its wait; otherwise it may not be yet.
    if (round % 2 == 1) {
      ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
    }
    ASSERT_EQ(Clear(init.handle), 0);
    EXPECT_EQ(cv::emu::waiting_threads(0), 0) << "round " << round;
    EXPECT_EQ(cv::emu::reservation(0, kDspCounterKind).holder, cv::emu::Holder::None);
  }
  // A worker still waiting at unload is woken and joined there (the fixture checks the unload).
  const InitOut last = StreamInit();
  ASSERT_EQ(last.result, 0);
  EXPECT_EQ(Stream(last.handle).result, 0);
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
}

TEST_F(DspCounter, ConfigurationWritesTheModesRegisters) {
  struct Case {
    std::int32_t counter, source, mode;
    std::uint32_t prescale;
    std::int32_t a, b, invert;
    std::uint32_t control, load, compare;
  } cases[] = {
      {0, 0, 0, 0, 100, 50, 0, 0x70, 16777065, 16777165},
      {1, 1, 1, 1, 10, 20, 1, 0x370, 0xFFFFFF - 30, 0xFFFFFF - 20},
      {2, 2, 2, 5, 1234, 0, 0, 0x8030, 0, 1234},
      {0, 3, 3, 0, 0, 0, 0, 0x40, 0, 0},
      {1, 4, 4, 9, 0, 0, 1, 0x8150, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Config(c.counter, c.source, c.mode, c.prescale, c.a, c.b, c.invert), 0) << c.mode;
    EXPECT_EQ(cv::emu::dsp_register(0, StatusReg(c.counter)), c.control) << c.mode;
    EXPECT_EQ(cv::emu::dsp_register(0, LoadReg(c.counter)), c.load) << c.mode;
    EXPECT_EQ(cv::emu::dsp_register(0, CompareReg(c.counter)), c.compare) << c.mode;
  }
  // The prescaler of the last case that used it: 9 from the timer 2 input (source 4).
  EXPECT_EQ(cv::emu::dsp_register(0, kPrescalerLoad), 9u | 0x600000u);

  // The enable bit survives a new configuration; the mode bits do not.
  ASSERT_EQ(LV_FN(*library_, CVDspCtStart)(1, 0), 0);
  ASSERT_EQ(Config(0, 0, 2, 0, 7, 0), 0);
  EXPECT_EQ(cv::emu::dsp_register(0, StatusReg(0)), 0x31u);

  struct Refused {
    std::int32_t source, mode, a, b, code;
  } refused[] = {
      {5, 0, 0, 0, -1},
      {-1, 0, 0, 0, -1},
      {0, 5, 0, 0, -1},
      {0, 0, 0xFFFFFF, 1, kErrInvalidNumeric},  // the load would go below 0
      {0, 1, -1, 0, kErrInvalidNumeric},
      {0, 2, 0x1000000, 0, kErrInvalidNumeric},
  };
  for (const Refused& r : refused) {
    cv::emu::clear_request_log();
    EXPECT_EQ(Config(1, r.source, r.mode, 0, r.a, r.b), r.code) << r.source << " " << r.mode << " " << r.a;
    EXPECT_TRUE(cv::emu::request_log().empty());
  }
}

TEST_F(DspCounter, SingleCountersCountReadAndSignalTheirFlags) {
  EXPECT_EQ(LV_FN(*library_, CVDspCtStart)(1, 0), kErrHardware) << "no subsystem held yet";
  ASSERT_EQ(Config(0, 0, 2, 0, 5, 0), 0);  // events of its input; compare at 5
  ASSERT_EQ(LV_FN(*library_, CVDspCtStart)(1, 0), 0);
  std::uint32_t count = 99;
  EXPECT_EQ(LV_FN(*library_, CVDspCtRead)(1, 0, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(LV_FN(*library_, CVDspCtWaitForEvent)(1, 0, 1, 0), -1) << "one look, no compare yet";

  ASSERT_TRUE(cv::emu::pulse_dsp_timer_input(0, 0, 5));
  EXPECT_EQ(LV_FN(*library_, CVDspCtRead)(1, 0, &count), 0);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(LV_FN(*library_, CVDspCtWaitForEvent)(1, 0, 1, 1000), 0);
  EXPECT_EQ(LV_FN(*library_, CVDspCtWaitForEvent)(1, 0, 0, 0), -1) << "no overflow";

  ASSERT_EQ(LV_FN(*library_, CVDspCtStop)(1, 0), 0);
  ASSERT_TRUE(cv::emu::pulse_dsp_timer_input(0, 0, 3));
  EXPECT_EQ(LV_FN(*library_, CVDspCtRead)(1, 0, &count), 0);
  EXPECT_EQ(count, 5u) << "a stopped counter holds its count";
}

TEST_F(DspCounter, CounterOutsideZeroToTwoIsRefusedWithoutARequest) {
  ASSERT_EQ(Config(0, 0, 2, 0, 1, 0), 0);  // the subsystem is held
  std::uint32_t count = 99;
  for (const std::int32_t counter : {-1, 3, 0x7FFFFFFF}) {
    cv::emu::clear_request_log();
    EXPECT_EQ(Config(counter, 0, 2, 0, 1, 0), kErrInvalidNumeric) << counter;
    EXPECT_EQ(LV_FN(*library_, CVDspCtStart)(1, counter), kErrInvalidNumeric);
    EXPECT_EQ(LV_FN(*library_, CVDspCtStop)(1, counter), kErrInvalidNumeric);
    EXPECT_EQ(LV_FN(*library_, CVDspCtRead)(1, counter, &count), kErrInvalidNumeric);
    EXPECT_EQ(LV_FN(*library_, CVDspCtWaitForEvent)(1, counter, 1, 0), kErrInvalidNumeric);
    EXPECT_TRUE(cv::emu::request_log().empty()) << counter;
  }
  EXPECT_EQ(count, 99u);
}

}  // namespace
}  // namespace cvlv
