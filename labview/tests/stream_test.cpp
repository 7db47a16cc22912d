// The stream files through the built library on emulated boards, on the emulator's manual clock:
// what the raw analog-input stream and the digital-input stream hold, block by block, against
// what the boards' inputs showed; the stream reads; the digital-output stream played from a file
// and from the caller's buffer against the board's output history; refused files.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_lib.h"
#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace cvlv {
namespace {

using std::chrono::nanoseconds;

constexpr std::uint32_t kAnalogIn = 0x1000000;
constexpr std::uint32_t kMultifunction = 0x111;
constexpr std::uint32_t kDigitalOutKind = 4;

using test::WaitUntil;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint16_t Word16(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// Little-endian u32 words as a digital-output stream file holds them.
void WriteWords(const std::filesystem::path& path, const std::vector<std::uint32_t>& words) {
  std::ofstream out(path, std::ios::binary);
  for (std::uint32_t w : words) {
    const std::array<char, 4> le{static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                                 static_cast<char>(w >> 24)};
    out.write(le.data(), le.size());
  }
}

// Descriptors of this process open on `path`.
int OpenDescriptors(const std::filesystem::path& path) {
  int n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec) == path) ++n;
  }
  return n;
}

class Streams : public test::BoardsTest {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("TEST_SCRATCH_DIR");
    dir_ = std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / "streams";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    cv::emu::use_manual_clock(false);
    test::BoardsTest::TearDown();
  }
  void LoadManual(const char* boards) {
    Load(boards);
    cv::emu::use_manual_clock(true);
  }
  test::PStr Path(const char* name) const { return test::PStr::From((dir_ / name).string()); }

  // Moves emulator time to `scans` scans after the start at `scans_per_second` (a whole
  // number of nanoseconds may not fit: never short of it).
  void AdvanceTo(std::uint64_t scans, std::uint64_t base_hz, std::uint64_t divisor) {
    const nanoseconds target((scans * divisor * 1'000'000'000ull + base_hz - 1) / base_hz);
    const nanoseconds now = cv::emu::clock_now() - started_;
    if (target > now) cv::emu::advance_clock(target - now);
  }

  // --- Analog input ------------------------------------------------------------------------
  // Channels 0..3, +-10 V, 256-scan blocks; an internal conversion clock of 40 kHz (10,000 scans
  // per second).
  std::uint32_t AnalogTask(std::int16_t board = 1) {
    test::GuardedArray<std::int32_t> gains(16, 0, -99), flags(16, 0, -99);
    for (std::size_t c = 0; c < 4; ++c) flags[c] = 1;
    std::int32_t handle = -7, count = -7;
    EXPECT_EQ(LV_FN(*library_, CVAIConfig)(board, 32768, 0, &handle, &count, 3, gains.data(), 0, flags.data(), 0, 16),
              0);
    EXPECT_EQ(LV_FN(*library_, CVAIRecommendedScans)(static_cast<std::uint32_t>(handle)), 256);
    return static_cast<std::uint32_t>(handle);
  }
  void StartAnalog(std::uint32_t handle) {
    float rate = 40000.0f;
    started_ = cv::emu::clock_now();
    ASSERT_EQ(LV_FN(*library_, CVAIStart)(handle, 0, 1, 0, &rate, 4, 0.0f), 0);
  }
  struct Counters {
    std::int32_t result = 0, blocks = -1, count = -1;
  };
  Counters AnalogStream(std::uint32_t handle) {
    Counters c;
    c.result = LV_FN(*library_, CVAIStream)(handle, &c.blocks, &c.count);
    return c;
  }
  // Scans [first, first + scans) of the file against what channels 0..3 showed: raw codes, as
  // the board delivered them, before the mask and the sign XOR.
  ::testing::AssertionResult RawScans(const std::vector<std::uint8_t>& file, std::uint64_t first,
                                      std::uint64_t scans) const {
    const CvModelCaps* caps = _CvGetCapsPtr(kMultifunction);
    const auto mask = static_cast<std::uint16_t>(caps->data_coding >> 16);
    const auto data_xor = static_cast<std::uint16_t>(caps->data_coding & 0xFFFF);
    for (std::uint64_t s = first; s < first + scans; ++s) {
      for (int c = 0; c < 4; ++c) {
        const std::uint16_t raw = Word16(file, static_cast<std::size_t>(s * 4 + static_cast<std::uint64_t>(c)));
        const double volts = ((raw & mask) ^ data_xor) * (20.0 / (mask - 1.0)) - 10.0;
        const double shown = std::clamp(cv::emu::analog_signal_volts(0, c, s), -10.0, 10.0);
        if (std::fabs(volts - shown) > 20.0 / 1024)
          return ::testing::AssertionFailure() << "scan " << s << " channel " << c << ": raw " << raw << " is "
                                               << volts << " V, the board showed " << shown << " V";
      }
    }
    return ::testing::AssertionSuccess();
  }

  // --- Digital I/O (board 1, a digital-I/O board) -------------------------------------------
  // `flags` for the first lines, 0 for the others the board has.
  std::uint32_t DigitalTask(std::int16_t direction, std::vector<std::uint32_t> flags, std::int32_t block = 16) {
    flags.resize(256, 0);
    std::int32_t handle = -7, values = -7, per_frame = -7, lines = -7;
    EXPECT_EQ(LV_FN(*library_, CVDIOConfig)(1, 0, block, flags.data(), direction, &handle, &values, &per_frame,
                                            &lines),
              0);
    return static_cast<std::uint32_t>(handle);
  }
  std::int32_t StartClocked(std::uint32_t handle, float rate, const char* file, float* actual = nullptr) {
    test::PStr path = file != nullptr ? Path(file) : test::PStr::From("");
    float ignored = 0;
    started_ = cv::emu::clock_now();
    return LV_FN(*library_, CVDIOStart)(handle, -1.0, 0, rate, path.data(), 0, 1, 1, 0,
                                        actual != nullptr ? actual : &ignored, 0, 0);
  }
  Counters DigitalStream(std::uint32_t handle) {
    Counters c;
    c.result = LV_FN(*library_, CVDIStream)(handle, &c.blocks, &c.count);
    return c;
  }
  struct StreamRead {
    std::int32_t result = 0, blocks = -1, values = -1;
    std::uint8_t stopped = 7, wait_failed = 7;
    std::uint32_t scans = 0;
    std::vector<std::int16_t> data;
  };
  StreamRead ReadStream(std::uint32_t handle, std::uint32_t scans, std::size_t lines) {
    StreamRead r;
    r.scans = scans;
    test::GuardedArray<std::int16_t> data(scans * lines, -7, 0x5A5A);
    r.result = LV_FN(*library_, CVDIStreamRead)(handle, &r.stopped, &r.wait_failed, &r.blocks, &r.values, &r.scans,
                                                data.data());
    EXPECT_TRUE(data.GuardsIntact()) << "wrote past the caller's array";
    r.data.assign(data.data(), data.data() + scans * lines);
    return r;
  }
  Counters OutputStream(std::uint32_t handle) {
    Counters c;
    c.result = LV_FN(*library_, CVDOStream)(handle, 0.0f, &c.count, &c.blocks);
    return c;
  }
  std::int32_t Clear(std::uint32_t handle) {
    std::int32_t h = static_cast<std::int32_t>(handle);
    const std::int32_t result = LV_FN(*library_, CVDIOClear)(&h, 0);
    EXPECT_EQ(h, 0);
    return result;
  }

  std::filesystem::path dir_;
  nanoseconds started_{0};
};

// 4 channels x 256-scan blocks: the file grows by 2048 bytes a block, over two and a half laps
// of the driver's ring, and holds every scan in order.
TEST_F(Streams, TheRawAnalogStreamHoldsEveryBlockAsTheBoardDeliveredIt) {
  LoadManual("0x111");
  const std::uint32_t handle = AnalogTask();
  test::PStr path = Path("raw.bin");
  ASSERT_EQ(LV_FN(*library_, CVAIStreamInit)(handle, 0, path.data()), 0);
  // A second init keeps the first file: the stream still goes there.
  test::PStr other = Path("other.bin");
  EXPECT_EQ(LV_FN(*library_, CVAIStreamInit)(handle, 0, other.data()), kErrFile);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "raw.bin"));

  StartAnalog(handle);
  Counters c = AnalogStream(handle);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.blocks, 0);
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  constexpr std::uint64_t kBlocks = 40;  // the ring holds 16
  for (std::uint64_t block = 1; block <= kBlocks; ++block) {
    cv::emu::advance_clock(nanoseconds(256 * 100'000));
    ASSERT_TRUE(WaitUntil([&] { return AnalogStream(handle).blocks == static_cast<std::int32_t>(block); })) << block;
    EXPECT_EQ(std::filesystem::file_size(dir_ / "raw.bin"), block * 2048) << "every block is in the file at once";
  }
  c = AnalogStream(handle);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.count, static_cast<std::int32_t>(kBlocks * 256));
  std::int32_t h = static_cast<std::int32_t>(handle);
  EXPECT_EQ(OpenDescriptors(dir_ / "raw.bin"), 1);
  ASSERT_EQ(LV_FN(*library_, CVAIClear)(&h), 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(OpenDescriptors(dir_ / "raw.bin"), 0);
  const std::vector<std::uint8_t> file = FileBytes(dir_ / "raw.bin");
  ASSERT_EQ(file.size(), kBlocks * 2048);
  EXPECT_TRUE(RawScans(file, 0, kBlocks * 256));

  // The clear closed the file: a new init on a new task creates (and truncates) it again.
  const std::uint32_t again = AnalogTask();
  ASSERT_EQ(LV_FN(*library_, CVAIStreamInit)(again, 0, path.data()), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "raw.bin"), 0u);
  h = static_cast<std::int32_t>(again);
  EXPECT_EQ(LV_FN(*library_, CVAIClear)(&h), 0);
}

// The block limit ends the stream with -10599 after that many blocks, whatever comes after.
TEST_F(Streams, TheRawAnalogStreamEndsAtItsBlockLimit) {
  LoadManual("0x111");
  const std::uint32_t handle = AnalogTask();
  test::PStr path = Path("limited.bin");
  ASSERT_EQ(LV_FN(*library_, CVAIStreamInit)(handle, 3, path.data()), 0);
  StartAnalog(handle);
  ASSERT_EQ(AnalogStream(handle).result, 0);
  for (int block = 1; block <= 3; ++block) {
    ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
    cv::emu::advance_clock(nanoseconds(256 * 100'000));
    ASSERT_TRUE(WaitUntil([&] { return AnalogStream(handle).blocks == block; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return AnalogStream(handle).result == kErrDone; }));
  cv::emu::advance_clock(nanoseconds(4 * 256 * 100'000));
  const Counters c = AnalogStream(handle);
  EXPECT_EQ(c.result, kErrDone) << "an ended stream is not started again";
  EXPECT_EQ(c.blocks, 3);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "limited.bin"), 3u * 2048);
  std::int32_t h = static_cast<std::int32_t>(handle);
  EXPECT_EQ(LV_FN(*library_, CVAIClear)(&h), 0);
  EXPECT_TRUE(RawScans(FileBytes(dir_ / "limited.bin"), 0, 3 * 256));
}

// Paths that cannot be created, a worker with nothing to wait for, and a clear that ends a
// worker waiting for its first block.
TEST_F(Streams, AnalogStreamRefusalsAndAClearOfAWaitingWorker) {
  LoadManual("0x111");
  const std::uint32_t handle = AnalogTask();
  for (const test::PStr& bad : {test::PStr::From(""), test::PStr::From((dir_ / "missing" / "x.bin").string()),
                                test::PStr::Raw(6, std::string("a\0b.bin", 7))}) {
    test::PStr copy = bad;
    EXPECT_EQ(LV_FN(*library_, CVAIStreamInit)(handle, 0, copy.data()), kErrFile) << copy.Str();
  }
  EXPECT_FALSE(std::filesystem::exists("a"));
  std::int32_t blocks = 0, scans = 0;
  EXPECT_EQ(LV_FN(*library_, CVAIStream)(kAnalogIn + 5, &blocks, &scans), kErrInvalidNumeric);
  EXPECT_EQ(LV_FN(*library_, CVAIStream)(handle, nullptr, &scans), kErrInvalidNumeric);

  // Without a started acquisition there is nothing to wait for: the worker ends with -10800.
  test::PStr path = Path("idle.bin");
  ASSERT_EQ(LV_FN(*library_, CVAIStreamInit)(handle, 0, path.data()), 0);
  ASSERT_TRUE(WaitUntil([&] { return AnalogStream(handle).result == kErrTimeout; }));
  // A started one waits for its first block until the clear.
  StartAnalog(handle);
  const std::int32_t h = static_cast<std::int32_t>(handle);
  std::int32_t cleared = h;
  EXPECT_EQ(LV_FN(*library_, CVAIClear)(&cleared), 0);
  const std::uint32_t waiting = AnalogTask();
  ASSERT_EQ(LV_FN(*library_, CVAIStreamInit)(waiting, 0, path.data()), 0);
  StartAnalog(waiting);
  ASSERT_EQ(AnalogStream(waiting).result, 0);
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  cleared = static_cast<std::int32_t>(waiting);
  EXPECT_EQ(LV_FN(*library_, CVAIClear)(&cleared), 0);
  EXPECT_EQ(cv::emu::waiting_threads(0), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "idle.bin"), 0u);
}

// Model 390 clocks its digital input through the analog-input transfer: its own configuration,
// DIn set-up and DSP registers; its stream worker then waits on that transfer until the clear.
TEST_F(Streams, TheModel390ClockedInputStartsItsOwnTransferAndStreams) {
  LoadManual("0x186");
  const std::uint32_t handle = DigitalTask(1, {1, 1});
  cv::emu::clear_request_log();
  test::PStr path = Path("in390.bin");
  float actual = 0;
  started_ = cv::emu::clock_now();
  ASSERT_EQ(LV_FN(*library_, CVDIOStart)(handle, -1.0, 0, 1000.0f, path.data(), 0, 1, 1, 0, &actual, 0x111, 0x222), 0);
  std::vector<cv::emu::LoggedRequest> set_up;
  for (const cv::emu::LoggedRequest& r : cv::emu::request_log()) {
    const auto code = static_cast<cv::Request>(r.code);
    for (cv::Request wanted : {cv::Request::DioSetIntrMask, cv::Request::DioIntrEnable, cv::Request::RegisterBuffer,
                               cv::Request::DInSetCfg, cv::Request::DspRegRead, cv::Request::DspRegWrite,
                               cv::Request::InputAsyncInit, cv::Request::InputAsyncStart})
      if (code == wanted) set_up.push_back(r);
  }
  std::vector<int> order;
  for (const auto& r : set_up) order.push_back(r.code);
  const auto code = [](cv::Request r) { return static_cast<int>(r); };
  ASSERT_EQ(order, (std::vector<int>{code(cv::Request::DioSetIntrMask), code(cv::Request::DioIntrEnable),
                                     code(cv::Request::RegisterBuffer), code(cv::Request::DInSetCfg),
                                     code(cv::Request::DspRegRead), code(cv::Request::DspRegWrite),
                                     code(cv::Request::DspRegWrite), code(cv::Request::InputAsyncInit),
                                     code(cv::Request::InputAsyncStart)}));
  EXPECT_EQ(set_up[1].words[0], 1u);     // interrupts on
  EXPECT_EQ(set_up[3].words[0], 0x20u);  // the DIn configuration
  EXPECT_EQ(set_up[4].words[0], 2u);     // the DSP base
  // The two values go to the registers 37 and 45 past that base.
  EXPECT_EQ(set_up[6].words[0] - set_up[5].words[0], 8u);
  EXPECT_EQ(set_up[5].words[1], 0x111u);
  EXPECT_EQ(set_up[6].words[1], 0x222u);
  EXPECT_EQ(set_up[7].words[cv::init::kSelector], 1u);  // the analog-input transfer
  EXPECT_EQ(set_up[7].words[cv::init::kConfig], 0x2D6u);
  EXPECT_EQ(set_up[7].words[cv::init::kEvents], 0x34520u);

  // Its stream worker waits on the transfer; the clear stops both and lets go of the buffer.
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  EXPECT_EQ(DigitalStream(handle).result, 0);
  cv::emu::clear_request_log();
  std::int32_t h = static_cast<std::int32_t>(handle);
  EXPECT_EQ(LV_FN(*library_, CVDIOClear)(&h, 0), 0);
  EXPECT_EQ(cv::emu::waiting_threads(0), 0);
  std::vector<int> stopped;
  for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
    if (r.code == code(cv::Request::InputAsyncStop) || r.code == code(cv::Request::UnregisterBuffer)) stopped.push_back(r.code);
  EXPECT_EQ(stopped, (std::vector<int>{code(cv::Request::InputAsyncStop), code(cv::Request::UnregisterBuffer)}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "in390.bin"));
}

// Two lines: line 0 flagged below 100 (its reads give the low byte), line 1 flagged 101 (a
// signed offset word). The file holds the raw words of every frame; the stream reads convert.
TEST_F(Streams, TheDigitalInputStreamHoldsEachFrameAndTheReadsConvertEachLine) {
  LoadManual("0x14B");
  ASSERT_TRUE(cv::emu::set_digital_loopback(0, false));
  const std::uint32_t handle = DigitalTask(1, {1, 101, 0, 0});
  // 50 kHz: divisor 999, which the board's 11 MHz input base turns into 11,000 scans per second;
  // frames of 2048 scans (2 x 2048 a multiple of 4096), 8 frames.
  constexpr std::uint64_t kBase = 11'000'000, kDivisor = 1000, kScans = 2048;
  const std::array<std::array<std::uint16_t, 2>, 11> frames = {{{0x12AB, 0x8005},
                                                                {0x0034, 0x0001},
                                                                {0xFFFF, 0xFFFF},
                                                                {0x0100, 0x8000},
                                                                {0x5A5A, 0x7FFF},
                                                                {0x0001, 0x8001},
                                                                {0x00FE, 0x1234},
                                                                {0x4321, 0x0000},
                                                                {0x1111, 0x2222},
                                                                {0x3333, 0x4444},
                                                                {0x5555, 0x6666}}};
  const auto show = [](const std::array<std::uint16_t, 2>& words) {
    ASSERT_TRUE(cv::emu::set_digital_input(0, 0, words[0]));
    ASSERT_TRUE(cv::emu::set_digital_input(0, 1, words[1]));
  };
  show(frames[0]);
  ASSERT_EQ(StartClocked(handle, 50000.0f, "in.bin"), 0);
  // Reads before any frame: nothing there yet.
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
  EXPECT_EQ(ReadStream(handle, 1, 2).result, kErrNotYetAcquired);

  const auto convert = [](const std::array<std::uint16_t, 2>& words) {
    return std::array<std::int16_t, 2>{static_cast<std::int16_t>(words[0] & 0xFF),
                                       static_cast<std::int16_t>(words[1] - 0x8000)};
  };
  for (std::size_t f = 0; f < frames.size(); ++f) {  // past the ring's end
    AdvanceTo((f + 1) * kScans, kBase, kDivisor);
    if (f + 1 < frames.size()) show(frames[f + 1]);
    ASSERT_TRUE(WaitUntil([&] { return DigitalStream(handle).blocks == static_cast<std::int32_t>(f + 1); })) << f;
    EXPECT_EQ(std::filesystem::file_size(dir_ / "in.bin"), (f + 1) * kScans * 4);
    // Half a frame, then the rest with one scan too many, then the rest.
    const StreamRead first = ReadStream(handle, kScans / 2, 2);
    ASSERT_EQ(first.result, 0) << f;
    EXPECT_EQ(first.stopped, 0);
    EXPECT_EQ(first.blocks, static_cast<std::int32_t>(f + 1));
    EXPECT_EQ(first.values, static_cast<std::int32_t>((f + 1) * kScans));
    EXPECT_EQ(ReadStream(handle, kScans / 2 + 1, 2).result, kErrNotYetAcquired);
    const StreamRead second = ReadStream(handle, kScans / 2, 2);
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(second.scans, kScans / 2);
    const std::array<std::int16_t, 2> want = convert(frames[f]);
    for (const StreamRead* r : {&first, &second})
      for (std::size_t i = 0; i < r->data.size(); ++i) ASSERT_EQ(r->data[i], want[i % 2]) << f << " " << i;
  }
  ASSERT_EQ(Clear(handle), 0);
  const std::vector<std::uint8_t> file = FileBytes(dir_ / "in.bin");
  ASSERT_EQ(file.size(), frames.size() * kScans * 4);
  for (std::size_t i = 0; i < file.size() / 2; ++i) {
    const auto& words = frames[i / (kScans * 2)];
    ASSERT_EQ(Word16(file, i), words[i % 2]) << i;
  }
}

// A reader that falls a whole ring behind is told so (-10803) rather than given newer data;
// the timed sequence's status is gathered on every pass of the worker.
TEST_F(Streams, TheDigitalInputStreamReportsAnOverrunAndGathersTheSequenceStatus) {
  LoadManual("0x14B");
  constexpr std::uint32_t kProgramBase = 0x3000;
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, 2, kProgramBase));
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, kProgramBase + 2, 2));
  ASSERT_TRUE(cv::emu::set_digital_input_status(0, 0x40));
  for (std::uint32_t step = 0; step < 2; ++step)
    ASSERT_TRUE(cv::emu::preset_dio_command(0, step * 16 + 18, 0xA000 + step));
  test::GuardedArray<std::int32_t> sequence(1, -7, -99);
  ASSERT_EQ(LV_FN(*library_, CVTSEQConfig)(1, 0, sequence.data()), 0);

  const std::uint32_t handle = DigitalTask(1, {1, 0, 0, 0});
  ASSERT_EQ(StartClocked(handle, 50000.0f, nullptr), 0);
  // Without a file the stream worker starts with the first poll.
  ASSERT_EQ(DigitalStream(handle).result, 0);
  constexpr std::uint64_t kScans = 4096;  // one line: 4096 a frame
  for (std::uint64_t f = 1; f <= 9; ++f) {
    AdvanceTo(f * kScans, 11'000'000, 1000);
    ASSERT_TRUE(WaitUntil([&] { return DigitalStream(handle).blocks == static_cast<std::int32_t>(f); })) << f;
  }
  EXPECT_EQ(ReadStream(handle, 1, 1).result, kErrBusy);
  test::GuardedArray<std::uint32_t> records(3 * 12, 0xAAAAAAAA, 0xDEAD);
  ASSERT_EQ(LV_FN(*library_, CVTSEQStatus)(static_cast<std::uint32_t>(sequence[0]), 3, records.data()), 0);
  EXPECT_TRUE(records.GuardsIntact());
  for (std::uint32_t step = 0; step < 3; ++step) {
    EXPECT_EQ(records[step * 12 + 1], step);
    EXPECT_EQ(records[step * 12 + 0], step < 2 ? 0xA000 + step : 0u) << step;
    EXPECT_EQ(records[step * 12 + 3], step < 2 ? 1u : 0u) << step;
  }
  EXPECT_EQ(Clear(handle), 0);
  EXPECT_EQ(cv::emu::waiting_threads(0), 0);
  EXPECT_EQ(Clear(static_cast<std::uint32_t>(sequence[0])), 0);
}

TEST_F(Streams, DigitalInputStreamFilesThatCannotBeCreatedStartNothing) {
  LoadManual("0x14B");
  const std::uint32_t handle = DigitalTask(1, {1, 1, 0, 0});
  test::PStr missing = test::PStr::From((dir_ / "missing" / "in.bin").string());
  float actual = 0;
  EXPECT_EQ(LV_FN(*library_, CVDIOStart)(handle, -1.0, 0, 50000.0f, missing.data(), 0, 1, 1, 0, &actual, 0, 0),
            kErrFile);
  EXPECT_EQ(DigitalStream(handle).blocks, 0);
  EXPECT_EQ(ReadStream(handle, 1, 2).result, kErrBusy) << "no stream runs";
  // The task can still start, and a second start finds it running.
  ASSERT_EQ(StartClocked(handle, 50000.0f, "in.bin"), 0);
  EXPECT_EQ(StartClocked(handle, 50000.0f, "again.bin"), kErrFile);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "again.bin"));
  EXPECT_EQ(Clear(handle), 0);
}

// Unloading the library ends the stream workers that wait on the boards, and closes their files.
TEST_F(Streams, AnUnloadEndsWaitingStreamWorkers) {
  LoadManual("0x14B,0x111");
  const std::uint32_t in = DigitalTask(1, {1, 1, 0, 0});
  ASSERT_EQ(StartClocked(in, 50000.0f, "in.bin"), 0);
  const std::uint32_t analog = AnalogTask(2);
  test::PStr path = Path("raw.bin");
  ASSERT_EQ(LV_FN(*library_, CVAIStreamInit)(analog, 0, path.data()), 0);
  StartAnalog(analog);
  ASSERT_EQ(AnalogStream(analog).result, 0);
  ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1 && cv::emu::waiting_threads(1) >= 1; }));
  EXPECT_TRUE(library_->Unload());
  library_.reset();
  EXPECT_EQ(cv::emu::waiting_threads(0) + cv::emu::waiting_threads(1), 0);
  EXPECT_EQ(OpenDescriptors(dir_ / "in.bin") + OpenDescriptors(dir_ / "raw.bin"), 0);
}

// Output: 2 lines in frames of 512 values per line, 8 frames (8192 values). The file declares
// and holds more than the buffer: the board plays the file's words in order, each line then holds
// its last value to the end of that frame, and there the transfer stops and the stream ends
// with -10599.
class OutputStreams : public Streams {
 protected:
  static constexpr std::uint32_t kLines = 2, kPerFrame = 512, kFrameValues = kPerFrame * kLines;
  static constexpr std::uint32_t kBufferValues = 8 * kFrameValues;
  static constexpr std::uint64_t kBase = 33'000'000, kDivisor = 1000;  // 50 kHz: 33,000 scans/s

  void SetUp() override {
    Streams::SetUp();
    LoadManual("0x14B");
    handle_ = DigitalTask(2, {1, 1, 0, 0}, 100);
  }
  static std::vector<std::uint32_t> Values(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint32_t>((i * 40503u + 17u) & 0xFFFF);
    return v;
  }
  void PlayFrames(std::uint64_t frames) { AdvanceTo(frames * kPerFrame, kBase, kDivisor); }
  // The frames the board handed back to refill so far.
  static std::size_t HandedBack() {
    const std::vector<cv::emu::LoggedRequest> log = cv::emu::request_log();
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const cv::emu::LoggedRequest& r) {
      return r.code == static_cast<int>(cv::Request::BufferState) && r.result >= 0;
    }));
  }
  // `values`, the first buffer-full and what follows it, are what the stream has to play: the
  // worker refills a frame for each the board played as long as values are left; the stream
  // ends once the board has played the frame that holds the last of them, and no further.
  void PlaysToTheEnd(const std::vector<std::uint32_t>& values) {
    ASSERT_GT(values.size(), kBufferValues);
    ASSERT_EQ(values.size() % kLines, 0u);
    const std::size_t frames = (values.size() + kFrameValues - 1) / kFrameValues;
    const auto refills = static_cast<std::int32_t>(frames - 8);
    ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
    cv::emu::clear_request_log();
    for (std::int32_t frame = 1; frame <= refills; ++frame) {
      PlayFrames(static_cast<std::uint64_t>(frame));
      ASSERT_TRUE(WaitUntil([&] { return OutputStream(handle_).blocks == frame; })) << frame;
    }
    // Every frame but the last played and handed back: its values are still to play.
    PlayFrames(frames - 1);
    ASSERT_TRUE(WaitUntil([&] { return HandedBack() >= frames - 1 && cv::emu::waiting_threads(0) >= 1; }));
    EXPECT_EQ(OutputStream(handle_).result, 0) << "the end came before the board played the last values";
    PlayFrames(frames);
    ASSERT_TRUE(WaitUntil([&] { return OutputStream(handle_).result == kErrDone; }));
    EXPECT_EQ(OutputStream(handle_).blocks, refills);
    PlayFrames(frames + 3);
    const std::vector<std::uint32_t> played = cv::emu::transfer_output(0, kDigitalOutKind);
    ASSERT_EQ(played.size(), frames * kFrameValues) << "the transfer goes on past the last value's frame";
    EXPECT_TRUE(std::equal(values.begin(), values.end(), played.begin())) << "the board plays them in order";
    for (std::size_t k = values.size(); k < played.size(); ++k)
      ASSERT_EQ(played[k], values[values.size() - kLines + k % kLines]) << "line " << k % kLines << " at " << k;
  }
  void PlaysFile(std::size_t value_count) {
    const std::vector<std::uint32_t> data = Values(value_count);
    std::vector<std::uint32_t> file = {kLines, static_cast<std::uint32_t>(data.size())};
    file.insert(file.end(), data.begin(), data.end());
    WriteWords(dir_ / "out.bin", file);
    float actual = 0;
    ASSERT_EQ(StartClocked(handle_, 50000.0f, "out.bin", &actual), 0);
    EXPECT_EQ(actual, 50000.0f);
    ASSERT_EQ(OutputStream(handle_).result, 0);
    PlaysToTheEnd(data);
    EXPECT_EQ(OpenDescriptors(dir_ / "out.bin"), 0) << "the stream's end closes the file";
    EXPECT_EQ(Clear(handle_), 0);
  }

  std::uint32_t handle_ = 0;
};

TEST_F(OutputStreams, TheDigitalOutputStreamPlaysItsFileInOrderToItsEnd) {
  PlaysFile(kBufferValues + 3 * kFrameValues);
}

// The file's last frame is a part of one: its values play, and the lines hold the last of them.
TEST_F(OutputStreams, AFileThatEndsWithinAFramePlaysItsLastValuesToo) {
  PlaysFile(kBufferValues + 2 * kFrameValues + 100 * kLines);
}

// Files that do not fit are refused with -10854 and closed: the board is not touched, and the
// task starts with a good file afterwards.
TEST_F(OutputStreams, DigitalOutputFilesThatDoNotFitAreRefused) {
  const std::vector<std::uint32_t> data = Values(kBufferValues);
  const auto with_header = [&](std::vector<std::uint32_t> head, std::size_t values) {
    head.insert(head.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(values));
    return head;
  };
  const std::vector<std::pair<const char*, std::vector<std::uint32_t>>> cases = {
      {"wrong line count", with_header({3, kBufferValues}, kBufferValues)},
      {"fewer values declared than the buffer holds", with_header({kLines, kBufferValues - 1}, kBufferValues)},
      {"fewer values than declared", with_header({kLines, kBufferValues}, kBufferValues - 1)},
      {"no header", {kLines}},
      {"empty", {}},
  };
  for (const auto& [name, words] : cases) {
    WriteWords(dir_ / "bad.bin", words);
    cv::emu::clear_request_log();
    EXPECT_EQ(StartClocked(handle_, 50000.0f, "bad.bin"), kErrFile) << name;
    EXPECT_TRUE(cv::emu::request_log().empty()) << name << ": the board was touched";
    EXPECT_EQ(OpenDescriptors(dir_ / "bad.bin"), 0) << name << ": the file stayed open";
  }
  EXPECT_EQ(StartClocked(handle_, 50000.0f, "missing.bin"), kErrFile);
  // Nothing of them stayed open: a fitting file starts.
  WriteWords(dir_ / "good.bin", with_header({kLines, kBufferValues}, kBufferValues));
  ASSERT_EQ(StartClocked(handle_, 50000.0f, "good.bin"), 0);
  EXPECT_EQ(OpenDescriptors(dir_ / "good.bin"), 1);
  EXPECT_EQ(StartClocked(handle_, 50000.0f, "good.bin"), kErrBusy);
  EXPECT_EQ(LV_FN(*library_, CVDOStreamWrite)(handle_, 1, 2, 3, 4, 5), kErrInvalidNumeric);
  EXPECT_EQ(LV_FN(*library_, CVDOStreamWrite)(0, 0, 0, 0, 0, 0), kErrInvalidNumeric);
  EXPECT_EQ(Clear(handle_), 0);
  EXPECT_EQ(OpenDescriptors(dir_ / "good.bin"), 0) << "the clear closes the file";
}

// Buffered-source mode: the caller's values, copied at the call, play in order; an array not
// larger than the buffer is refused (-10944) and starts nothing; later calls append.
TEST_F(OutputStreams, TheBufferedSourcePlaysTheCallersValuesFromItsOwnCopy) {
  ASSERT_EQ(StartClocked(handle_, 50000.0f, nullptr), 0);
  std::vector<std::uint32_t> data = Values(kBufferValues + 2 * kFrameValues);
  std::int32_t cycles = -1, blocks = -1;
  std::uint32_t count = kBufferValues;
  EXPECT_EQ(LV_FN(*library_, CVDOStreamBuffered)(handle_, 0.0f, &cycles, &blocks, &count, data.data()), kErrArraySize);
  EXPECT_EQ(OutputStream(handle_).result, kErrArraySize) << "CVDOStream gives no values";
  count = static_cast<std::uint32_t>(data.size());
  ASSERT_EQ(LV_FN(*library_, CVDOStreamBuffered)(handle_, 0.0f, &cycles, &blocks, &count, data.data()), 0);
  EXPECT_EQ(count, data.size());
  const std::vector<std::uint32_t> expected = data;
  std::fill(data.begin(), data.end(), 0xDEAD);  // the caller's array is the caller's again
  // One frame more, appended while the stream runs.
  const std::vector<std::uint32_t> more = Values(kFrameValues + 7);
  std::vector<std::uint32_t> appended(more.begin() + 7, more.end());
  count = static_cast<std::uint32_t>(appended.size());
  ASSERT_EQ(LV_FN(*library_, CVDOStreamBuffered)(handle_, 0.0f, &cycles, &blocks, &count, appended.data()), 0);
  EXPECT_EQ(count, appended.size());
  std::vector<std::uint32_t> want = expected;
  want.insert(want.end(), appended.begin(), appended.end());
  PlaysToTheEnd(want);
  EXPECT_EQ(Clear(handle_), 0);
}

}  // namespace
}  // namespace cvlv
