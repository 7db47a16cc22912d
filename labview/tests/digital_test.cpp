// The digital I/O tasks through the built library on emulated boards, called as a host does:
// configuration, single and port operations over the loopback, the pollers and their rings,
// clear, and a library unloaded while a poller still runs.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"
#include "wait_until.h"

namespace cvlv {
namespace {

// A typical test loads a list of emulated boards, obtains a handle from a configuration call,
// hands it to the start, read, write or status exports, and gives it back through Clear. Results
// are checked from two sides: the values the exports return, and the state the emulator reports
// for the board. The host numbers boards from 1 and the emulator from 0, so host board 1 is
// digital_state(0). Arrays passed to the library mostly carry guard elements, so a write past the
// agreed size shows up as a failed check.
constexpr std::int32_t kDigitalIn = 0x4000000;
// A handle is one of these bases plus the board's zero-based index, so host board 2 has input
// handle 0x4000001. Sequence handles follow the same pattern from 0x80000.
constexpr std::int32_t kDigitalOut = 0x8000000;
// The direction argument of CVDIOConfig. The refusal test shows that 0, 3 and -1 give
// kErrDirection.
constexpr std::int16_t kIn = 1;
constexpr std::int16_t kOut = 2;

// The outputs of CVDIOConfig, with guards behind each.
struct ConfigOut {
  // One element each, prefilled with -7, so a test can tell an output the library left alone from
  // one it set to 0.
  test::GuardedArray<std::int32_t> handle{1, -7, -99}, buffer_values{1, -7, -99}, per_frame{1, -7, -99},
      lines{1, -7, -99};
  bool GuardsIntact() const {
    return handle.GuardsIntact() && buffer_values.GuardsIntact() && per_frame.GuardsIntact() && lines.GuardsIntact();
  }
};

// The helpers call exports through library_, so a test has to call Load before using them.
class Digital : public test::BoardsTest {
 protected:
  // Returns the library's code unjudged, so tests of refusals can use it too. The flag and guard
  // checks run whether or not the configuration succeeded.
  std::int32_t Config(std::int16_t board, std::int32_t block, std::vector<std::uint32_t> flags, std::int16_t direction,
                      ConfigOut& out) {
    test::GuardedArray<std::uint32_t> array(flags.size(), 0, 0xDEAD);
    for (std::size_t i = 0; i < flags.size(); ++i) array[i] = flags[i];
    const std::int32_t result = LV_FN(*library_, CVDIOConfig)(board, 0, block, array.data(), direction,
                                                              out.handle.data(), out.buffer_values.data(),
                                                              out.per_frame.data(), out.lines.data());
    // A flag such as 101 has to come back as 101; normalising it to 1 in the caller's array would
    // fail here.
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(array[i], flags[i]) << "the caller's flags changed";
    EXPECT_TRUE(array.GuardsIntact());
    EXPECT_TRUE(out.GuardsIntact());
    return result;
  }
  // For tests that need a working task. It uses EXPECT because a gtest ASSERT needs a function
  // returning void, so after a failed configuration the test goes on with whatever handle was
  // written.
  std::int32_t Configured(std::int16_t board, std::int32_t block, std::vector<std::uint32_t> flags,
                          std::int16_t direction) {
    ConfigOut out;
    EXPECT_EQ(Config(board, block, std::move(flags), direction, out), 0);
    return out.handle[0];
  }
  // The seventh argument of CVDIOStart is 0 here, which selects the poller; the tests of a clocked
  // start pass 1 and call the export themselves. A total of 0 sets no end, while a total of n
  // moves n + 1 values.
  std::int32_t StartPolled(std::int32_t handle, std::int32_t total, float rate, float* actual = nullptr) {
    float ignored = 0;
    test::PStr path = test::PStr::From("");
    return LV_FN(*library_, CVDIOStart)(static_cast<std::uint32_t>(handle), -1.0, total, rate, path.data(), 0, 0, 1,
                                        0, actual != nullptr ? actual : &ignored, 0, 0);
  }
  // The handle goes in by reference because a successful clear sets it to 0. A test that wants to
  // try the old handle afterwards must keep a copy or rebuild it from the constants.
  std::int32_t Clear(std::int32_t& handle, bool reset = false) {
    return LV_FN(*library_, CVDIOClear)(&handle, reset ? 1 : 0);
  }

  // The starting values -7 and 0xFFFF mark outputs that the library did not write.
  struct Read {
    std::int32_t result = 0, count = 0, read_index = -7, write_index = -7;
    std::int16_t status = -7;
    std::uint32_t remaining = 0xFFFF;
    std::vector<std::int16_t> values;
  };
  // The count goes in as the number wanted and comes back as the number delivered. The guarded
  // array is sized by the number wanted, so delivering more would damage a guard.
  Read BufferRead(std::int32_t handle, std::int32_t count, float timeout) {
    Read r;
    r.count = count;
    test::GuardedArray<std::int16_t> values(static_cast<std::size_t>(count), -7, -99);
    r.result = LV_FN(*library_, CVDIOBufferRead)(static_cast<std::uint32_t>(handle), &r.count, &r.read_index, 0,
                                                 timeout, &r.write_index, &r.status, values.data(), &r.remaining);
    EXPECT_TRUE(values.GuardsIntact());
    // Uses the returned count, so a read that timed out with count 0 leaves values empty instead
    // of full of -7.
    for (std::int32_t i = 0; i < r.count; ++i) r.values.push_back(values[static_cast<std::size_t>(i)]);
    return r;
  }
  // Returns the status and expects the call itself to succeed. On entry offset_count is the ring
  // position to write at, on return the number of values accepted. An empty list only asks for the
  // status and, through blocks, the block count.
  std::int16_t BufferWrite(std::int32_t handle, const std::vector<std::int16_t>& values, std::int32_t& offset_count,
                           std::int32_t* blocks = nullptr) {
    std::int32_t ignored = 0;
    std::int16_t status = -7;
    EXPECT_EQ(LV_FN(*library_, CVDIOBufferWrite)(static_cast<std::uint32_t>(handle), blocks ? blocks : &ignored,
                                                 &offset_count, 0, 0, 0, &status, values.data(),
                                                 static_cast<std::int32_t>(values.size())),
              0);
    return status;
  }
};

// The indices are not checked, so each must be below board_lines. The flag parameter lets a test
// try values other than 1.
std::vector<std::uint32_t> Lines(std::size_t board_lines, std::initializer_list<std::size_t> on,
                                 std::uint32_t flag = 1) {
  std::vector<std::uint32_t> flags(board_lines, 0);
  for (std::size_t i : on) flags[i] = flag;
  return flags;
}

// In all four cases buffer_values is per_frame x lines x 8, for example 682 x 3 x 8 = 16368 and
// 13312 x 1 x 8 = 106496. A frame that already fills a kiloword exactly is not raised: 128 x 8 and
// 512 x 2 both stay at 1024.
TEST_F(Digital, OutputConfigurationSizesItsBuffersInWholeKilowords) {
  Load("0x111");
  struct Case {
    std::int32_t block;
    std::initializer_list<std::size_t> lines;
    std::int32_t per_frame, buffer_values;
  } cases[] = {
      {100, {0, 1, 2}, 682, 16368},       // 3 x 341 = 1023 rounds up to 2048 / 3
      {8, {0, 1, 2, 3, 4, 5, 6, 7}, 128, 8192},
      {100000, {0}, 13312, 106496},      // 12500 per frame: (12 + 1) x 1024
      {-5, {3, 4}, 512, 8192},           // a block below 8 counts as 8
  };
  for (const Case& c : cases) {
    ConfigOut out;
    ASSERT_EQ(Config(1, c.block, Lines(16, c.lines), kOut, out), 0) << c.block;
    EXPECT_EQ(out.handle[0], kDigitalOut);
    EXPECT_EQ(out.per_frame[0], c.per_frame) << c.block;
    EXPECT_EQ(out.buffer_values[0], c.buffer_values) << c.block;
    EXPECT_EQ(out.lines[0], static_cast<std::int32_t>(c.lines.size()));
    std::int32_t handle = out.handle[0];
    // Clearing in each pass frees the output task, and the next case is then given the same handle
    // again.
    EXPECT_EQ(Clear(handle), 0);
    EXPECT_EQ(handle, 0);
  }
}

TEST_F(Digital, ConfigurationRefusals) {
  Load("0x111");
  ConfigOut none;  // no line: the output count is still written, the handle is 0
  EXPECT_EQ(Config(1, 100, Lines(16, {}), kOut, none), kErrScanList);
  EXPECT_EQ(none.lines[0], 0);
  EXPECT_EQ(none.handle[0], 0);
  // Still the fill value: the refusal came before the buffer size was written.
  EXPECT_EQ(none.buffer_values[0], -7);
  ConfigOut not_one;  // only a flag of exactly 1 configures a line on this board
  // The 0x14B board in the next test accepts the same flag 101, so the rule depends on the kind of
  // board.
  EXPECT_EQ(Config(1, 100, Lines(16, {0, 1}, 101), kIn, not_one), kErrScanList);
  for (std::int16_t direction : {0, 3, -1}) {
    ConfigOut out;
    EXPECT_EQ(Config(1, 100, Lines(16, {0}), direction, out), kErrDirection) << direction;
    EXPECT_EQ(out.handle[0], 0);
  }
  // One board is loaded and host numbers start at 1, so 0 and -1 lie below the range and 2 and 9
  // above it.
  for (std::int16_t board : {0, 2, 9, -1}) {
    ConfigOut out;
    EXPECT_EQ(Config(board, 100, Lines(16, {0}), kIn, out), kErrNoDevice) << board;
  }
}

TEST_F(Digital, ADigitalIoBoardTakesFlagsAboveAHundredWithoutChangingThem) {
  Load("0x111,0x14B");  // the digital-I/O board has 4 lines
  ConfigOut out;
  ASSERT_EQ(Config(2, 16, {101, 0, 1, 100}, kIn, out), 0);  // Config checks the array is unchanged
  EXPECT_EQ(out.handle[0], kDigitalIn + 1);
  // Of the flags 101, 0, 1 and 100, the first and third count as lines; exactly 100 does not.
  EXPECT_EQ(LV_FN(*library_, CVDIActiveChannels)(static_cast<std::uint32_t>(out.handle[0])), 2);
  std::int32_t handle = out.handle[0];
  EXPECT_EQ(Clear(handle), 0);
  // Clear has zeroed the local handle, so the old one is rebuilt from the constant. This export
  // answers 0 for a task that is not configured, not an error code.
  EXPECT_EQ(LV_FN(*library_, CVDIActiveChannels)(static_cast<std::uint32_t>(kDigitalIn + 1)), 0);
}

TEST_F(Digital, SingleOperationsGoThroughTheLoopbackAndCheckTheirTask) {
  Load("0x111");
  std::int32_t in = Configured(1, 100, Lines(16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), kIn);
  std::int32_t out = Configured(1, 100, Lines(16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), kOut);
  ASSERT_EQ(in, kDigitalIn);
  ASSERT_EQ(out, kDigitalOut);
  // Folds value and error code into one number, so a check can name either. The default handle is
  // the constant, which keeps the lambda usable after in has been cleared to 0.
  const auto read = [&](std::uint32_t mask, std::int32_t handle = kDigitalIn) {
    test::GuardedArray<std::int32_t> value(1, -7, -99);
    const std::int32_t result = LV_FN(*library_, CVDIOSingleRead)(static_cast<std::uint32_t>(handle), mask, value.data());
    EXPECT_TRUE(value.GuardsIntact());
    return result == 0 ? value[0] : result;
  };
  EXPECT_EQ(LV_FN(*library_, CVDIOSingleWrite)(out, 0x1A5C3, 0xFFFF), 0);  // bit 16 is no line
  EXPECT_EQ(cv::emu::digital_state(0)->output_word, 0xA5C3u);
  EXPECT_EQ(read(0x1FFFF), 0xA5C3);
  // The mask picks bits without shifting them down: 0xA5C3 & 0x00F0 = 0x00C0.
  EXPECT_EQ(read(0x00F0), 0xC0);
  // Lines outside the mask go to 0 and do not keep their level. Had they kept it, the read below
  // would give 0xAFCF, from 0xA5C3 with the masked bits set.
  EXPECT_EQ(LV_FN(*library_, CVDIOSingleWrite)(out, 0xFFFF, 0x0F0F), 0);
  EXPECT_EQ(read(0xFFFF), 0x0F0F);

  EXPECT_EQ(read(0xFFFF, out), kErrDirection);
  EXPECT_EQ(LV_FN(*library_, CVDIOSingleWrite)(in, 1, 1), kErrDirection);
  std::int16_t port = -7;
  // Port operations are refused on this board, though the handle is valid and the direction right.
  // The same exports work on the 0x14B board in the next test.
  EXPECT_EQ(LV_FN(*library_, CVDIORead)(in, 0, &port), kErrMode);
  EXPECT_EQ(port, -7);
  EXPECT_EQ(LV_FN(*library_, CVDIOWrite)(out, 0, 1), kErrMode);
  EXPECT_EQ(LV_FN(*library_, CVDIOSingleRead)(in, 0xFFFF, nullptr), kErrInvalidNumeric);

  // The fault strikes once, so the clears below meet a board that answers again.
  cv::emu::inject_fault(914, -1, 1);
  EXPECT_EQ(read(0xFFFF), kErrHardware);

  // The outputs still hold 0x0F0F from the masked write, so the 0 checked next comes from the
  // reset.
  EXPECT_EQ(Clear(out, true), 0);
  EXPECT_EQ(cv::emu::digital_state(0)->output_word, 0u);  // reset outputs write 0
  EXPECT_EQ(Clear(in), 0);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(read(0xFFFF, kDigitalIn), kErrInvalidNumeric);  // a cleared handle is refused
  std::int32_t gone = kDigitalOut;
  EXPECT_EQ(Clear(gone), kErrInvalidNumeric);
}

// Input port 5 reads what output port 1 drives, so the loopback lies four banks apart here.
TEST_F(Digital, PortsOfADigitalIoBoardLoopBack) {
  Load("0x14B");
  std::int32_t out = Configured(1, 100, {1, 1, 1, 1}, kOut);  // banks 0-3 drive
  std::int32_t in = Configured(1, 100, {1, 1, 1, 1}, kIn);
  ASSERT_EQ(LV_FN(*library_, CVDIOWrite)(out, 8 + 1, 0x12345), 0);  // port 9 is port 1, 16 bits
  EXPECT_EQ(cv::emu::digital_state(0)->bank_output[1], 0x2345);
  test::GuardedArray<std::int16_t> value(1, -7, -99);
  ASSERT_EQ(LV_FN(*library_, CVDIORead)(in, 5, value.data()), 0);  // bank 5 shows bank 1
  EXPECT_EQ(static_cast<std::uint16_t>(value[0]), 0x2345);
  EXPECT_TRUE(value.GuardsIntact());
  EXPECT_EQ(Clear(in), 0);
  EXPECT_EQ(Clear(out), 0);
}

TEST_F(Digital, TheInputPollerFillsItsRingInOrder) {
  Load("0x111");
  // With the loopback on, the inputs would follow the outputs and not the word set on the next
  // line.
  ASSERT_TRUE(cv::emu::set_digital_loopback(0, false));
  ASSERT_TRUE(cv::emu::set_digital_input(0, 0, 0xBEEF));
  std::int32_t in = Configured(1, 64, Lines(16, {0, 1, 2, 3, 8, 9, 10, 11}), kIn);  // mask 0x0F0F
  float actual = -1;
  ASSERT_EQ(StartPolled(in, 0, 0.0f, &actual), 0);
  // A requested rate of 0 is replaced by 450000, and the start reports the rate it took.
  EXPECT_EQ(actual, 450000.0f);
  // Three reads of 40 take 120 values from a ring of 64, so the reads have to follow it past its
  // end. The expected word is 0xBEEF & 0x0F0F = 0x0E0F.
  for (int pass = 0; pass < 3; ++pass) {
    const Read r = BufferRead(in, 40, 5.0f);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.count, 40);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.read_index, 0);
    for (std::int16_t v : r.values) EXPECT_EQ(static_cast<std::uint16_t>(v), 0x0E0F);
  }
  EXPECT_EQ(Clear(in), 0);
}

TEST_F(Digital, ABufferedReadGetsEveryWordTheBoardShowedInOrder) {
  Load("0x111");
  ConfigOut config;
  // An input ring holds a block of values: the poller stops at its total before it could wrap.
  ASSERT_EQ(Config(1, 512, Lines(16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), kIn, config), 0);
  std::int32_t in = config.handle[0];
  constexpr std::int32_t kWords = 300;
  std::vector<std::uint32_t> script;
  // The multiplier is odd, so all 300 words differ modulo 65536 and a lost, repeated or swapped
  // word changes the result. The sequence starts 0x0001, 0x9E38, 0x3C6F.
  for (std::int32_t k = 0; k < kWords; ++k) script.push_back((static_cast<std::uint32_t>(k) * 0x9E37u + 1u) & 0xFFFF);
  ASSERT_TRUE(cv::emu::script_digital_input(0, script));
  ASSERT_EQ(StartPolled(in, kWords - 1, 1e6f), 0);  // a total of n - 1 stores n words
  std::vector<std::uint32_t> got;
  // The sizes add up to 300, the whole script.
  for (std::int32_t chunk : {1, 99, 128, 72}) {  // reads of any size continue where the last ended
    const Read r = BufferRead(in, chunk, 10.0f);
    ASSERT_EQ(r.result, 0) << chunk;
    ASSERT_EQ(r.count, chunk);
    // Without the cast a word above 0x7FFF would be sign-extended: 0x9E38 would become 0xFFFF9E38
    // and not match the script.
    for (std::int16_t v : r.values) got.push_back(static_cast<std::uint16_t>(v));
  }
  EXPECT_EQ(got, script);
  EXPECT_EQ(BufferRead(in, 1, 1.0f).result, kErrTransferStopped);  // the poller ended at its total
  EXPECT_EQ(Clear(in), 0);
}

TEST_F(Digital, ABufferedReadEndsAtItsTimeOutOrWhenThePollerIsGone) {
  Load("0x111");
  std::int32_t in = Configured(1, 8, Lines(16, {0}), kIn);
  // No poller: time-out 0 answers at once, a positive one finds no poller.
  Read now = BufferRead(in, 4, 0.0f);
  EXPECT_EQ(now.result, kErrTimeout);
  EXPECT_EQ(now.count, 0);
  // Was 0xFFFF before the call, so a timed-out read still fills in this output.
  EXPECT_EQ(now.remaining, 0u);
  Read gone = BufferRead(in, 4, 1.0f);
  EXPECT_EQ(gone.result, kErrTransferStopped);
  // Status 3 accompanies kErrTransferStopped both here, before any start, and at the end of the
  // test, when the total has been reached and the ring is empty.
  EXPECT_EQ(gone.status, 3);

  // Nothing stored: even one value is too many (never a stale one).
  EXPECT_EQ(BufferRead(in, 1, 0.0f).result, kErrTimeout);

  // A total of 5 stores six values and ends the poller; the read of the sixth sees it done.
  ASSERT_EQ(StartPolled(in, 5, 1e6f), 0);
  // Takes five of the six values on purpose, leaving one for the read that has to report the end.
  Read first = BufferRead(in, 5, 10.0f);
  ASSERT_EQ(first.result, 0);
  EXPECT_EQ(first.count, 5);
  Read last = BufferRead(in, 1, 10.0f);
  ASSERT_EQ(last.result, 0);
  EXPECT_EQ(last.status, 2);
  // Six values fit the block of 8, so the write index equals the number stored and has not
  // wrapped.
  EXPECT_EQ(last.write_index, 6);
  EXPECT_EQ(last.remaining, 0u);
  Read after = BufferRead(in, 1, 10.0f);  // nothing more comes
  EXPECT_EQ(after.result, kErrTransferStopped);
  EXPECT_EQ(after.status, 3);
  EXPECT_EQ(Clear(in), 0);
}

TEST_F(Digital, TheOutputPollerPlaysTheRingUpToItsTotal) {
  Load("0x111");
  std::int32_t out = Configured(1, 8, Lines(16, {0, 1, 2, 3, 4, 5, 6, 7}), kOut);  // 8192 ring values
  std::int32_t offset_count = 0;
  EXPECT_EQ(BufferWrite(out, {0x111, 0x122, 0x133}, offset_count), 2);
  EXPECT_EQ(offset_count, 3);
  std::int32_t near_end = 8190;  // an offset cuts the count to what is left of the ring
  EXPECT_EQ(BufferWrite(out, {0x44, 0x55, 0x66, 0x77, 0x88}, near_end), 2);
  EXPECT_EQ(near_end, 2);

  ASSERT_EQ(StartPolled(out, 4, 450000.0f), 0);
  std::int32_t blocks = 0;
  // Polls with an empty write, which leaves the ring as it is. The status was 2 before the start
  // and becomes 4 once the poller has played its total.
  ASSERT_TRUE(test_support::WaitUntil([&] {
    std::int32_t none = 0;
    return BufferWrite(out, {}, none, &blocks) == 4;
  }));
  EXPECT_EQ(blocks, 1);
  // Five values went out, the last ring[4] = 0x122 within the lines.
  EXPECT_EQ(cv::emu::digital_state(0)->output_word, 0x22u);
  EXPECT_EQ(Clear(out), 0);
}

TEST_F(Digital, StartsThatCannotRun) {
  Load("0x111,0x14B");
  std::int32_t out = Configured(1, 100, Lines(16, {0}), kOut);
  test::PStr path = test::PStr::From("");
  float actual = -1;
  // The seventh argument asks for a clocked transfer, which this board refuses. The 0x14B board
  // accepts it in the last test.
  EXPECT_EQ(LV_FN(*library_, CVDIOStart)(out, -1.0, 0, 100.0f, path.data(), 0, 1, 1, 0, &actual, 0, 0),
            kErrNotSupported);
  EXPECT_EQ(actual, -1.0f);
  // The handle has the output base but board index 5, and only two boards are loaded.
  EXPECT_EQ(LV_FN(*library_, CVDIOStart)(0x8000005, -1.0, 0, 100.0f, path.data(), 0, 0, 1, 0, &actual, 0, 0),
            kErrInvalidNumeric);
  EXPECT_EQ(Clear(out), 0);
}

TEST_F(Digital, PollersEndWithTheirTaskAndWithTheLibrary) {
  Load("0x111");
  std::int32_t in = Configured(1, 16, Lines(16, {0}), kIn);
  std::int32_t out = Configured(1, 16, Lines(16, {0}), kOut);
  // Both pollers run with total 0 and would not end by themselves, so the input one has to be
  // stopped by its clear and the output one by the unload.
  ASSERT_EQ(StartPolled(in, 0, 500.0f), 0);
  ASSERT_EQ(StartPolled(out, 0, 450000.0f), 0);
  EXPECT_EQ(StartPolled(in, 0, 500.0f), 0);  // a second start starts nothing
  EXPECT_EQ(Clear(in), 0);
  // The output poller still runs when the host unloads the library.
  EXPECT_TRUE(library_->Unload());
  // The library is already unloaded, so the pointer is dropped to keep later code from using or
  // unloading it again.
  library_.reset();
}

TEST_F(Digital, AnInterruptTheBoardRaisesReachesTheWatcher) {
  Load("0x14B");  // 4 lines
  std::int32_t in = Configured(1, 16, {1, 1, 0, 0}, kIn);
  const std::int32_t masks[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(LV_FN(*library_, CVDIIRQMask)(in, 12, 1, 1, masks), 0);  // 12 masks: the first 8
  const auto probe = cv::emu::digital_state(0);
  ASSERT_TRUE(probe);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(probe->interrupt_masks[i], i + 1);
  // Setting the masks also enables the interrupt; no separate start call is made.
  EXPECT_NE(probe->interrupt_enable, 0u);

  // The arrays have at most two elements because two lines are configured. Asking for 8 entries
  // must therefore write no more than 2, or a guard is damaged.
  const auto status = [&](double timeout, std::uint32_t count, std::uint8_t& timed_out) {
    test::GuardedArray<std::int32_t> first(std::min<std::uint32_t>(count, 2), -7, -99),
        second(std::min<std::uint32_t>(count, 2), -7, -99);
    const std::int32_t result =
        LV_FN(*library_, CVDIIRQStatus)(in, timeout, count, first.data(), second.data(), &timed_out);
    EXPECT_TRUE(first.GuardsIntact());  // count 8 on 2 lines writes 2 entries
    EXPECT_TRUE(second.GuardsIntact());
    return result;
  };
  std::uint8_t timed_out = 7;
  EXPECT_EQ(status(0.0, 8, timed_out), kErrTimeout);
  EXPECT_EQ(timed_out, 1);

  // The watcher wakes on the board's interrupt event; the status then reports its data once.
  (void)test_support::WaitUntil([] { return cv::emu::waiting_threads(0) != 0; });
  // Bit 16 is set in both first words to tell the two exports apart: the status passes 0x1A5A5
  // whole, while CVDIGetIRQData cuts it to 0xA5A5. The 7s and 9s belong to ports beyond the two
  // configured lines.
  const std::array<std::uint32_t, 8> values{0x1A5A5, 0x00C3, 7, 7, 7, 7, 7, 7}, changes{0x10005, 0x0081, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(cv::emu::raise_digital_interrupt(0, values, changes));
  test::GuardedArray<std::int32_t> first(2, -7, -99), second(2, -7, -99);
  ASSERT_EQ(LV_FN(*library_, CVDIIRQStatus)(in, 10.0, 8, first.data(), second.data(), &timed_out), 0);
  EXPECT_EQ(timed_out, 0);
  EXPECT_EQ(first[0], 0x1A5A5);  // the status passes the ports' words as they are, two lines' worth
  EXPECT_EQ(first[1], 0xC3);
  EXPECT_EQ(second[0], 0x10005);
  EXPECT_EQ(second[1], 0x81);
  EXPECT_TRUE(first.GuardsIntact());
  EXPECT_TRUE(second.GuardsIntact());
  EXPECT_EQ(status(0.0, 8, timed_out), kErrTimeout);  // the data was taken

  std::int32_t port0 = -7, changed0 = -7;  // the data as the board holds it, port 0 in 16 bits
  // This export still answers after the status call has consumed the event, because it does not
  // depend on that one-time report.
  EXPECT_EQ(LV_FN(*library_, CVDIGetIRQData)(in, &port0, &changed0), 0);
  EXPECT_EQ(port0, 0xA5A5);
  EXPECT_EQ(changed0, 0x0005);
  std::int32_t out = Configured(1, 16, {0, 0, 1, 1}, kOut);
  // Interrupt data belongs to the input task, so the output handle is refused although its board
  // and lines are valid.
  EXPECT_EQ(LV_FN(*library_, CVDIGetIRQData)(out, &port0, &changed0), kErrInvalidNumeric);
  EXPECT_EQ(Clear(in), 0);  // ends the watcher
  EXPECT_EQ(Clear(out), 0);
}

TEST_F(Digital, ASequenceProgramsTheSecondSerialPortAndReportsItsSteps) {
  Load("0x111,0x14B");
  test::GuardedArray<std::int32_t> handle(1, -7, -99);
  ASSERT_EQ(LV_FN(*library_, CVTSEQConfig)(2, 0, handle.data()), 0);
  EXPECT_EQ(handle[0], 0x80000 + 1);
  EXPECT_TRUE(handle.GuardsIntact());
  const auto sequence = static_cast<std::uint32_t>(handle[0]);

  double hz = 50000.0;
  std::uint64_t bits = 0;
  // The export takes the double as two 32-bit halves, low half first. 50000.0 is
  // 0x40E86A0000000000, so the low half is 0 and the high half 0x40E86A00.
  std::memcpy(&bits, &hz, sizeof bits);
  EXPECT_EQ(LV_FN(*library_, CVTSEQAddParam)(sequence, static_cast<std::int32_t>(bits & 0xFFFFFFFF),
                                             static_cast<std::int32_t>(bits >> 32)),
            0);
  std::vector<std::int32_t> steps(3 * 16);
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = static_cast<std::int32_t>(0x1000 + i);
  EXPECT_EQ(LV_FN(*library_, CVTSEQStart)(sequence, 3, steps.data()), 0);
  // Emulator board 1 is the second host board, the one the sequence was configured on.
  EXPECT_EQ(cv::emu::dsp_register(1, 0xFFFFA5), 0x180805u);
  EXPECT_EQ(cv::emu::dsp_register(1, 0xFFFFA6), 0x12C30u);
  EXPECT_EQ(cv::emu::dsp_register(1, 0xFFFFAF), 0x2Fu);

  // Count 200 copies the 128 records, each its step number and zeros before any step ran.
  test::GuardedArray<std::uint32_t> records(128 * 12, 0xAAAAAAAA, 0xDEAD);
  EXPECT_EQ(LV_FN(*library_, CVTSEQStatus)(sequence, 200, records.data()), 0);
  EXPECT_TRUE(records.GuardsIntact());
  for (std::size_t i = 0; i < 128; ++i)
    for (std::size_t w = 0; w < 12; ++w) EXPECT_EQ(records[i * 12 + w], w == 1 ? i : 0u) << i << " " << w;

  EXPECT_EQ(LV_FN(*library_, CVTSEQStart)(0x80000 + 5, 3, steps.data()), kErrInvalidNumeric);
  // Board index 1 is loaded, but the handle has the output base, so the kind of task is checked as
  // well as the board.
  EXPECT_EQ(LV_FN(*library_, CVTSEQStatus)(kDigitalOut + 1, 1, records.data()), kErrInvalidNumeric);
  // Clear zeroes only this copy; sequence keeps the old handle for the last check. The digital
  // clear also serves sequence handles.
  std::int32_t cleared = handle[0];
  EXPECT_EQ(Clear(cleared), 0);  // ends the sequence's transfer
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(LV_FN(*library_, CVTSEQStatus)(sequence, 1, records.data()), kErrInvalidNumeric);
}

TEST_F(Digital, AClockedInputLoadsTheDspPrescalerFromTheSequenceClock) {
  Load("0x14B");
  test::GuardedArray<std::int32_t> sequence(1, -7, -99);
  ASSERT_EQ(LV_FN(*library_, CVTSEQConfig)(1, 0, sequence.data()), 0);
  double hz = 50000.0;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &hz, sizeof bits);
  // Sets the sequence clock before the input starts, because the start loads the prescaler from
  // it. The sequence itself is never started.
  ASSERT_EQ(LV_FN(*library_, CVTSEQAddParam)(static_cast<std::uint32_t>(sequence[0]),
                                             static_cast<std::int32_t>(bits & 0xFFFFFFFF),
                                             static_cast<std::int32_t>(bits >> 32)),
            0);
  std::int32_t in = Configured(1, 16, {1, 1, 0, 0}, kIn);
  test::PStr none = test::PStr::From("");
  float actual = -1;
  ASSERT_EQ(LV_FN(*library_, CVDIOStart)(in, -1.0, 0, 1000.0f, none.data(), 0, 1, 1, 0, &actual, 0, 0), 0);
  // The 1000 Hz passed to the start plays no part here; it would give 33000 - 1 = 32999. A
  // register without a value reads as 0 and fails the check.
  EXPECT_EQ(cv::emu::dsp_register(0, 0xFFFF83).value_or(0) & 0x1FFFFF, 659u);  // 33 MHz / 50 kHz - 1
  // A second start finds the transfer running, with or without a stream file (which is then
  // not created).
  EXPECT_EQ(LV_FN(*library_, CVDIOStart)(in, -1.0, 0, 1000.0f, none.data(), 0, 1, 1, 0, &actual, 0, 0), kErrBusy);
  test::PStr path = test::PStr::From("/tmp/never-opened.bin");
  EXPECT_EQ(LV_FN(*library_, CVDIOStart)(in, -1.0, 0, 1000.0f, path.data(), 0, 1, 1, 0, &actual, 0, 0), kErrBusy);
  EXPECT_EQ(Clear(in), 0);  // stops the transfer and lets its buffer go
  std::int32_t again = Configured(1, 16, {1, 0, 0, 0}, kIn);
  // The earlier starts were refused as busy, so success here shows that the clear ended the
  // transfer.
  EXPECT_EQ(LV_FN(*library_, CVDIOStart)(again, 2.0, 0, 0.0f, none.data(), 0, 1, 0, 0, &actual, 0, 0), 0);
  EXPECT_EQ(Clear(again), 0);
  std::int32_t seq = sequence[0];
  EXPECT_EQ(Clear(seq), 0);
}

}  // namespace
}  // namespace cvlv
