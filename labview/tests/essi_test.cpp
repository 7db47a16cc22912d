// The ESSI port tasks through the built library on emulated boards, called as a host does: the
// control words and the order they reach the port in, ring sizes and handles, the words of a
// stream sent on port 0 and read back through the board's loopback by the reader worker, its
// automatic restart, single registers, and the refusals.
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace cvlv {
namespace {

using namespace std::chrono_literals;

// The side's bit of a handle. The rest is the board number less one, plus 16 for port 1: the
// receive side of board 2 on port 1 is 0x200000 + 16 + 1 = 0x200011.
constexpr std::uint32_t kReceive = 0x200000, kTransmit = 0x100000, kRegisters = 0x400000;
// The selector values given to CVESSIReConfig; each leads to a handle with the matching bit from
// the line above.
constexpr std::uint8_t kReceiveSide = 0, kTransmitSide = 1, kRegisterAccess = 2;
// Register addresses of port 0, as they appear in the first word of a logged register write. What
// is written to kPortC shows up as the emulated port's pin_control.
constexpr std::uint32_t kControlA0 = 0xFFFFB5, kControlB0 = 0xFFFFB6, kPortC = 0xFFFFBF;
// Bits of control word B. The loopback needs both set, and CVESSIWriteInit is what adds the
// transmitter's.
constexpr std::uint32_t kReceiverOn = 0x20000, kTransmitterOn = 0x10000;
// The sending side's pace: the board's 11 MHz over the transfers' divisor of 1024 + 1.
constexpr std::uint64_t kWordsPerSecondNum = 11'000'000, kWordsPerSecondDen = 1025;

// Every argument of CVESSIReConfig, with choices that leave the receiver on and the transmitter
// off until the write-init turns it on.
struct PortArgs {
  std::uint8_t port = 0, selector = kReceiveSide;
  double rate = 1'000'000;
  // Words in one frame. The sizes tried here are raised to a power of two and the ring holds 16
  // frames, so 1024 gives a ring of 16384 words.
  std::uint32_t size = 1024;
  std::uint8_t frame_rate_divider = 0, a1 = 1, word_length = 1;
  std::uint8_t b1 = 1, b2 = 2, fs_length = 1, b3 = 1, b4 = 1, b5 = 1, b6 = 2, b7 = 1, b8 = 2, b9 = 1;
  std::uint8_t auto_restart = 1;
};

// What one configuration call gave back. The -7 defaults are values no call is expected to return,
// so a handle of 0 after a refusal proves that the library wrote it.
struct Configured {
  std::int32_t result = 0, handle = -7, ring_words = -7;
  std::uint32_t size = 0;
  double rate = 0;
};

class Essi : public test::BoardsTest {
 protected:
  // The manual clock is a setting of the emulator, not of the fixture. It is switched off before
  // the boards are taken down, so that neither the teardown nor the next test runs against a clock
  // that stands still.
  void TearDown() override {
    cv::emu::use_manual_clock(false);
    test::BoardsTest::TearDown();
  }

  // Size and rate are read and then overwritten by the call, so they travel in the returned struct
  // and the caller's PortArgs can be used again. The result is passed on unchecked, which lets the
  // refusal cases use this too.
  Configured Config(std::int16_t board, const PortArgs& s) {
    Configured c;
    c.size = s.size;
    c.rate = s.rate;
    c.result = LV_FN(*library_, CVESSIReConfig)(board, &c.size, &c.handle, s.port, s.selector, &c.rate,
                                                 s.frame_rate_divider, s.a1, s.word_length, s.b1, s.b2, s.fs_length,
                                                 s.b3, s.b4, s.b5, s.b6, s.b7, s.b8, s.b9, &c.ring_words,
                                                 s.auto_restart);
    return c;
  }
  // For configurations that must succeed. The handle comes out signed but the other exports take
  // it unsigned, hence the cast.
  std::uint32_t Configure(std::int16_t board, const PortArgs& s) {
    const Configured c = Config(board, s);
    EXPECT_EQ(c.result, 0);
    return static_cast<std::uint32_t>(c.handle);
  }
  std::int32_t Start(std::uint32_t handle) { return LV_FN(*library_, CVESSIStart)(handle, 0, 0, 0); }
  // The export zeroes the handle it is pointed at, for a refused handle as well. It gets a copy
  // here, so a test can go on to use the old value and see it refused.
  std::int32_t Clear(std::uint32_t handle) {
    std::int32_t h = static_cast<std::int32_t>(handle);
    const std::int32_t result = LV_FN(*library_, CVESSIClear)(&h);
    EXPECT_EQ(h, 0);
    return result;
  }
  // A read of `count` words into an array of exactly that size.
  std::int32_t Read(std::uint32_t handle, std::uint32_t count, std::vector<std::uint16_t>& words) {
    // Filled with 0xAAAA and fenced with 0xBEEF, so a copy that runs past the requested count
    // damages a guard.
    test::GuardedArray<std::uint16_t> data(count, 0xAAAA, 0xBEEF);
    // Goes in as the room in the array and comes back as the number of words delivered.
    std::uint32_t n = count;
    const std::int32_t result = LV_FN(*library_, CVESSIRead)(handle, &n, data.data());
    EXPECT_TRUE(data.GuardsIntact());
    // Emptied before the result is looked at, so a failed read leaves no words from an earlier one
    // behind.
    words.clear();
    if (result == 0)
      for (std::uint32_t i = 0; i < n; ++i) words.push_back(data[i]);
    return result;
  }
  // Reads `count` words once the reader has counted them (the reader runs on its own thread).
  std::vector<std::uint16_t> ReadWhenThere(std::uint32_t handle, std::uint32_t count) {
    std::vector<std::uint16_t> words;
    std::int32_t result = kErrNotYetAcquired;
    // Only kErrNotYetAcquired means try again. Any other code ends the wait at once and is
    // reported below, so a reader that has failed does not look like a slow one.
    test_support::WaitUntil([&] { return (result = Read(handle, count, words)) != kErrNotYetAcquired; });
    EXPECT_EQ(result, 0);
    return words;
  }
  // The emulator's clock moves on until the sender has sent `words` words since `start`.
  static void SendUntil(std::chrono::nanoseconds start, std::uint64_t words) {
    // Words times 1025 over 11,000,000 seconds, in nanoseconds and rounded up so that the last
    // word is really out: 1024 words take 95,418,182 ns. Multiplying first keeps the precision,
    // and 64 bits hold the product up to about 17.9 million words. Needs the manual clock.
    const auto due = start + std::chrono::nanoseconds((words * kWordsPerSecondDen * 1'000'000'000 +
                                                       kWordsPerSecondNum - 1) / kWordsPerSecondNum);
    const auto now = cv::emu::clock_now();
    // The target counts from the start of the stream, so rounding does not add up over many calls,
    // and a target already passed moves nothing.
    if (due > now) cv::emu::advance_clock(due - now);
  }
  // Address and value of each register write since the log was last cleared, in the order of the
  // log. Clear it just before the call under test, or earlier configurations are included.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> RegisterWrites() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
      if (r.code == static_cast<int>(cv::Request::DspRegWrite)) writes.emplace_back(r.words[0], r.words[1]);
    return writes;
  }
  // Counts log entries by request code and subsystem together, so the same request made for
  // another subsystem is left out.
  static int Requests(cv::Request code, CvSubsystem kind) {
    int n = 0;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
      n += r.code == static_cast<int>(code) && r.kind == static_cast<std::uint32_t>(kind);
    return n;
  }
};

// The expected rates fit 33,000,000 / (divider + 1) with the range bit 0x800 and 4,125,000 /
// (divider + 1) without it, fractions cut. Asking for 5,000,000 gives 33 / 5 = 6.6, so divider 6
// and 33,000,000 / 7 = 4,714,285. At 20,000,000 the divider stays at 2 and at 10,000 it stops at
// 254. Exactly 4,125,000 already takes the range bit.
TEST_F(Essi, TheBitRateGivesTheDividerAndTheActualRate) {
  Load("0x111");
  struct Case {
    double asked;
    std::uint32_t divider_bits;  // the divider and the prescaler-range bit of control word A
    double actual;
  } cases[] = {
      {1'000'000, 4, 825'000},
      {5'000'000, 0x800 | 6, 4'714'285},
      {20'000'000, 0x800 | 2, 11'000'000},
      {10'000, 254, 16'176},
      {16'113.5, 254, 16'176},
      {4'125'000, 0x800 | 8, 3'666'666},
  };
  for (const Case& c : cases) {
    PortArgs s;
    s.rate = c.asked;
    const Configured got = Config(1, s);
    ASSERT_EQ(got.result, 0) << c.asked;
    EXPECT_EQ(got.rate, c.actual) << c.asked;
    // The mask keeps the low eight bits and the range bit, since the other fields of the word are
    // not at issue here. The emulator counts boards from 0, so board 1 is index 0.
    EXPECT_EQ(cv::emu::essi_state(0, 0)->control_a & 0x8FF, c.divider_bits) << c.asked;
  }
}

TEST_F(Essi, ControlWordsReachThePortInOrderAndUnknownChoicesKeepTheirBits) {
  Load("0x111");
  PortArgs s;
  s.rate = 5'000'000;
  s.frame_rate_divider = 3;
  s.a1 = 2;
  s.word_length = 3;
  s.b1 = 2, s.b2 = 1, s.fs_length = 4, s.b3 = 2, s.b4 = 2, s.b5 = 2, s.b6 = 1, s.b7 = 2, s.b8 = 1, s.b9 = 1;
  // 6 with 0x800 is the divider for 5 MHz, 0x3000 the frame rate divider 3 shifted by 12, and
  // 0x100000 the word length 3, stored as length less one.
  const std::uint32_t word_a = 6 | 0x800 | 0x3000 | 0x40000 | 0x100000;
  // The frame sync length 4 is likewise stored less one, which gives 0x180.
  const std::uint32_t word_b = 0x30 | 0x40 | 0x180 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x10000 | 0x20000;
  cv::emu::clear_request_log();
  const std::uint32_t handle = Configure(1, s);
  EXPECT_EQ(handle, kReceive);
  using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // Both control words are zeroed first, then the pins are set, and only then do the final words
  // go in, so neither receiver nor transmitter is on while the pins change.
  EXPECT_EQ(RegisterWrites(), (Writes{{kControlA0, 0}, {kControlB0, 0}, {kPortC, 0x2F}, {kControlA0, word_a},
                                      {kControlB0, word_b}}));

  // Choices outside 1 and 2, lengths outside 1..4 and a divider above 30 keep what was there;
  // the object keeps its first port, whatever port a later configuration names.
  PortArgs keep = s;
  keep.port = 1;
  keep.rate = 1'000'000;
  keep.frame_rate_divider = 31;
  keep.a1 = keep.word_length = keep.b1 = keep.b2 = keep.fs_length = keep.b3 = keep.b4 = keep.b5 = 0;
  keep.b6 = keep.b7 = keep.b8 = keep.b9 = 7;
  cv::emu::clear_request_log();
  EXPECT_EQ(Configure(1, keep), handle);
  // The rate is not a choice that can be left out: 1 MHz replaces the divider with 4 and drops the
  // range bit, while the other fields return although zero was written first. The old words
  // therefore have to be known before that write.
  const std::uint32_t kept_a = 4 | 0x3000 | 0x40000 | 0x100000;
  EXPECT_EQ(RegisterWrites(), (Writes{{kControlA0, 0}, {kControlB0, 0}, {kPortC, 0x2F}, {kControlA0, kept_a},
                                      {kControlB0, word_b}}));
  EXPECT_EQ(cv::emu::essi_state(0, 0)->control_b, word_b);
  EXPECT_EQ(cv::emu::essi_state(0, 1)->control_a, 0u) << "port 1 untouched";
}

TEST_F(Essi, HandlesAndRingSizesOfEachSide) {
  Load("0x111,0x111,0x111");
  // Each pair of board and side occurs once. An object keeps its first port, so a further row that
  // repeats a pair with another port would not get the handle its port suggests. A size of 0 is
  // accepted and gives a ring of 0 words.
  struct Case {
    std::int16_t board;
    std::uint8_t selector, port;
    std::uint32_t size;
    std::uint32_t handle, rounded;
    std::int32_t ring_words;
  } cases[] = {
      {1, kReceiveSide, 0, 1000, kReceive, 1024, 16'384},
      {2, kReceiveSide, 1, 513, 1 + 16 + kReceive, 1024, 16'384},
      {1, kTransmitSide, 0, 1000, kTransmit, 1024, 16'384},
      {2, kTransmitSide, 0, 1500, 1 + kTransmit, 2048, 32'768},
      {3, kTransmitSide, 1, 1000, 2 + 16 + kTransmit, 1024, 16'384},
      {3, kReceiveSide, 0, 0, 2 + kReceive, 0, 0},
  };
  for (const Case& c : cases) {
    PortArgs s;
    s.selector = c.selector;
    s.port = c.port;
    s.size = c.size;
    const Configured got = Config(c.board, s);
    ASSERT_EQ(got.result, 0) << c.board << "/" << int{c.selector};
    EXPECT_EQ(static_cast<std::uint32_t>(got.handle), c.handle);
    EXPECT_EQ(got.size, c.rounded);
    EXPECT_EQ(got.ring_words, c.ring_words);
  }
  PortArgs registers;
  registers.selector = kRegisterAccess;
  registers.port = 1;
  cv::emu::clear_request_log();
  // Board 3's receive side was configured on port 0 just above, yet this handle carries port 1:
  // the register-access form takes the port it is given.
  EXPECT_EQ(Configure(3, registers), 2 + 16 + kRegisters);
  EXPECT_TRUE(RegisterWrites().empty()) << "the register-access form programs nothing";

  PortArgs bad_port;
  bad_port.port = 2;
  EXPECT_EQ(Config(1, bad_port).result, kErrScanList);
  // A refused configuration hands back 0, not a leftover value that could be mistaken for a
  // handle.
  EXPECT_EQ(Config(1, bad_port).handle, 0);
  PortArgs huge;
  // The next power of two would be 2^32, which 32 bits cannot hold. The call must refuse and leave
  // the size as passed, not wrap to a small ring.
  huge.size = 0xFFFFFFFF;
  const Configured refused = Config(1, huge);
  EXPECT_EQ(refused.result, kErrMemory);
  EXPECT_EQ(refused.size, 0xFFFFFFFFu);
  // Boards are numbered from 1 and three are loaded, so 0 and 4 are the nearest misses.
  for (std::int16_t board : {0, 4, 9, -1}) EXPECT_EQ(Config(board, PortArgs{}).result, kErrNoDevice) << board;
}

TEST_F(Essi, WordsSentOnPort0ComeBackThroughTheLoopbackExactAndInOrder) {
  Load("0x111");
  // Set before anything starts: from here on words move only when SendUntil moves the clock, and
  // the stream can be checked frame by frame.
  cv::emu::use_manual_clock(true);
  PortArgs rx;
  const std::uint32_t receive = Configure(1, rx);
  PortArgs tx = rx;
  tx.selector = kTransmitSide;
  const std::uint32_t transmit = Configure(1, tx);
  // The receiver starts first, so it is there for the first word sent. The transmit side must be
  // started before CVESSIWriteInit, which fills the ring that the start sets up.
  ASSERT_EQ(Start(receive), 0);
  ASSERT_EQ(Start(transmit), 0);

  constexpr std::uint32_t kFrame = 1024, kRing = 16 * kFrame;
  std::vector<std::uint16_t> first(kRing), refill(kFrame);
  // 7 is odd, so the 16384 values stay distinct even after wrapping at 16 bits, and a lost,
  // repeated or swapped word cannot go unnoticed.
  for (std::uint32_t i = 0; i < kRing; ++i) first[i] = static_cast<std::uint16_t>(i * 7 + 3);
  for (std::uint32_t i = 0; i < kFrame; ++i) refill[i] = static_cast<std::uint16_t>(0xF000 + i);
  std::uint32_t count = kRing;
  ASSERT_EQ(LV_FN(*library_, CVESSIWriteInit)(transmit, &count, first.data()), 0);
  EXPECT_EQ(count, kRing);
  EXPECT_EQ(cv::emu::essi_state(0, 0)->control_b & (kTransmitterOn | kReceiverOn), kTransmitterOn | kReceiverOn);
  // The clock has not moved since the transmitter came on, so this is the exact moment the stream
  // begins.
  const auto start = cv::emu::clock_now();

  std::vector<std::uint16_t> received;
  // Seventeen rounds for a ring of sixteen frames: the last one reads what the sender takes after
  // wrapping to the start of the ring. Reading after every frame also keeps the receive ring from
  // filling.
  for (std::uint32_t frame = 0; frame <= 16; ++frame) {
    SendUntil(start, std::uint64_t{frame + 1} * kFrame);
    const std::vector<std::uint16_t> words = ReadWhenThere(receive, kFrame);
    ASSERT_EQ(words.size(), kFrame) << "frame " << frame;
    received.insert(received.end(), words.begin(), words.end());
    if (frame == 0) {  // the first frame went out: refill it
      std::uint32_t n = kFrame;
      // Frame 0 has left the ring, so its place can be overwritten. The sender gets there again
      // after word 16384, which makes this refill frame 16 of the received stream.
      ASSERT_EQ(LV_FN(*library_, CVESSIWrite)(transmit, &n, 0.5f, refill.data()), 0);
      EXPECT_EQ(n, kFrame);
    }
  }
  std::vector<std::uint16_t> expected = first;
  expected.insert(expected.end(), refill.begin(), refill.end());
  EXPECT_EQ(received, expected);

  EXPECT_EQ(Clear(receive), 0);
  EXPECT_EQ(Clear(transmit), 0);
  std::vector<std::uint16_t> words;
  // The side is gone although its number is unchanged; configuring the same port again below
  // yields that same number.
  EXPECT_EQ(Read(receive, 1, words), kErrInvalidNumeric) << "a cleared handle is refused";
  EXPECT_EQ(Start(receive), kErrInvalidNumeric);
  EXPECT_EQ(Configure(1, rx), receive) << "the port can be configured again";
}

TEST_F(Essi, AnOverrunEndsTheReaderOrRestartsTheTransfer) {
  Load("0x111");
  cv::emu::use_manual_clock(true);
  for (const std::uint8_t auto_restart : {1, 2}) {
    SCOPED_TRACE(auto_restart == 2 ? "auto-restart" : "no auto-restart");
    PortArgs rx;
    rx.size = 512;  // a ring of 8192 words, filled long before the sender's 32768 run out
    rx.auto_restart = auto_restart;
    const std::uint32_t receive = Configure(1, rx);
    // Copies the auto-restart choice too; only the side and the size differ, giving the sender a
    // ring of 16 times 2048 words.
    PortArgs tx = rx;
    tx.selector = kTransmitSide;
    tx.size = 2048;
    const std::uint32_t transmit = Configure(1, tx);
    ASSERT_EQ(Start(receive), 0);
    ASSERT_EQ(Start(transmit), 0);
    std::vector<std::uint16_t> ramp(32'768);
    // Each word equals its position in the stream, so a received value tells when it was sent.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint16_t>(i);
    std::uint32_t count = static_cast<std::uint32_t>(ramp.size());
    // Drops the requests made by the two starts, so that an InputAsyncStart counted later can only
    // be a restart.
    cv::emu::clear_request_log();
    ASSERT_EQ(LV_FN(*library_, CVESSIWriteInit)(transmit, &count, ramp.data()), 0);
    const auto start = cv::emu::clock_now();
    // 808 words more than the receive ring of 8192 holds, with no read in between.
    SendUntil(start, 9000);  // past the receive ring: an overrun

    if (auto_restart == 1) {
      // The reader ends; its code waits for the next read, with or without words.
      std::vector<std::uint16_t> words;
      std::int32_t result = 0;
      // One word more than the ring can hold, so this read cannot be satisfied from words received
      // before the overrun and keeps waiting until the reader's code arrives.
      test_support::WaitUntil([&] { return (result = Read(receive, 8193, words)) != kErrNotYetAcquired; });
      EXPECT_EQ(result, kErrClockTooFast);
      // A single word would be available, but the error comes first and is not used up by the read
      // above.
      EXPECT_EQ(Read(receive, 1, words), kErrClockTooFast);
    } else {
      // The clock stands at word 9000 until the restart is seen. Moving it earlier could send
      // words while no transfer is there to take them.
      test_support::WaitUntil([&] { return Requests(cv::Request::InputAsyncStart, CvSubsystem::DigitalIn) != 0; });
      ASSERT_EQ(Requests(cv::Request::InputAsyncStart, CvSubsystem::DigitalIn), 1) << "restarted once";
      // The words sent from then on arrive in the new ring, consecutive.
      SendUntil(start, 9000 + 512);
      const std::vector<std::uint16_t> words = ReadWhenThere(receive, 512);
      ASSERT_EQ(words.size(), 512u);
      // Nothing from before the overrun may appear: the new ring begins with word 9000 or later
      // and has no gap.
      EXPECT_GE(words[0], 9000);
      for (std::size_t i = 1; i < words.size(); ++i) ASSERT_EQ(words[i], words[0] + i) << i;
    }
    // Both sides are cleared so that the next round configures them afresh with the other restart
    // choice.
    EXPECT_EQ(Clear(receive), 0);
    EXPECT_EQ(Clear(transmit), 0);
  }
}

TEST_F(Essi, SingleRegistersByTheHandlesPort) {
  Load("0x111");
  PortArgs rx;
  rx.b9 = 1;
  const std::uint32_t receive = Configure(1, rx);
  PortArgs tx = rx;
  tx.selector = kTransmitSide;
  tx.b8 = 1;  // transmitter on
  const std::uint32_t transmit = Configure(1, tx);
  // Neither side is started in this test; single registers need only a configured handle. The last
  // argument asks for a readiness check: with 1, reading an empty receive register is refused.
  auto read = [&](std::uint32_t handle, std::uint32_t selector, std::uint32_t check, std::uint32_t& value) {
    return LV_FN(*library_, CVESSISingleRead)(handle, selector, &value, check);
  };
  auto write = [&](std::uint32_t handle, std::uint32_t selector, std::uint32_t value, std::uint32_t check) {
    return LV_FN(*library_, CVESSISingleWrite)(handle, selector, value, check);
  };
  std::uint32_t value = 0;
  EXPECT_EQ(read(receive, 7, 1, value), kErrNotYetAcquired) << "nothing received yet";
  ASSERT_EQ(write(transmit, 8, 0x1234, 1), 0);  // transmit data 0, while it is empty
  ASSERT_EQ(read(receive, 2, 0, value), 0);
  // The two status bits together show that the word has left the transmit register and arrived in
  // the receive register. The status is read before the data, while the receive register is still
  // full.
  EXPECT_EQ(value & 0xC0, 0xC0u) << "receive full, transmit empty";
  ASSERT_EQ(read(receive, 7, 1, value), 0);
  EXPECT_EQ(value, 0x1234u);

  // Port 1 through a register-access handle: the same selectors name port 1's registers.
  PortArgs registers;
  registers.selector = kRegisterAccess;
  registers.port = 1;
  const std::uint32_t port1 = Configure(1, registers);
  // Selector 14 is the pin control, which can be written but, as the table below shows, not read
  // back through this call, so the emulator's state is checked.
  ASSERT_EQ(write(port1, 14, 0x15, 0), 0);
  EXPECT_EQ(cv::emu::essi_state(0, 1)->pin_control, 0x15u);
  ASSERT_EQ(write(port1, 0, 0xABC, 0), 0);
  ASSERT_EQ(read(port1, 0, 0, value), 0);
  EXPECT_EQ(value, 0xABCu);
  EXPECT_EQ(cv::emu::essi_state(0, 0)->pin_control, 0x2Fu) << "port 0 untouched";

  // Selectors 8 and 14 can be written but not read, 2 and 7 read but not written, and 18 and 99
  // are refused outright.
  struct Refusal {
    bool is_write;
    std::uint32_t handle, selector;
  } refusals[] = {{false, transmit, 8}, {false, transmit, 14}, {false, port1, 11}, {false, transmit, 18},
                  {true, transmit, 2},  {true, transmit, 7},   {true, port1, 13},  {true, transmit, 99}};
  for (const Refusal& r : refusals) {
    // A refused read must leave the caller's variable alone, so it holds a recognisable value
    // beforehand.
    value = 0x77;
    EXPECT_EQ(r.is_write ? write(r.handle, r.selector, 1, 0) : read(r.handle, r.selector, 0, value),
              kErrReadParameters)
        << r.selector;
    EXPECT_EQ(value, 0x77u);
  }
  // A bad handle has its own code, distinct from that of a bad selector on a good handle.
  EXPECT_EQ(read(0x12345, 0, 0, value), kErrInvalidNumeric);
}

TEST_F(Essi, StreamingRefusalsAndBoundedCopies) {
  Load("0x111");
  PortArgs rx;
  rx.port = 1;
  const std::uint32_t port1 = Configure(1, rx);
  EXPECT_EQ(Start(port1), kErrInvalidNumeric) << "streaming is for port 0 only";
  std::vector<std::uint16_t> words;
  EXPECT_EQ(Read(port1, 4, words), kErrInvalidNumeric);
  // A port 1 handle cannot stream, but it is a real one and has to be cleared like the others.
  EXPECT_EQ(Clear(port1), 0);

  PortArgs tx;
  tx.selector = kTransmitSide;
  const std::uint32_t transmit = Configure(1, tx);
  test::GuardedArray<std::uint16_t> few(10, 0x5555, 0xBEEF);
  std::uint32_t count = 10;
  // The handle is valid, but the ring comes with CVESSIStart. The same call succeeds once that has
  // run.
  EXPECT_EQ(LV_FN(*library_, CVESSIWriteInit)(transmit, &count, few.data()), kErrNoSetup) << "no ring yet";
  ASSERT_EQ(Start(transmit), 0);
  EXPECT_EQ(Start(transmit), kErrBusy);
  // Ten words from the caller, zeros for the rest of the ring; nothing read past the ten.
  ASSERT_EQ(LV_FN(*library_, CVESSIWriteInit)(transmit, &count, few.data()), 0);
  // The count comes back as the whole ring of 16384 words, not the ten that were passed in.
  EXPECT_EQ(count, 16u * 1024);
  EXPECT_TRUE(few.GuardsIntact());

  PortArgs registers;
  registers.selector = kRegisterAccess;
  const std::uint32_t access = Configure(1, registers);
  EXPECT_EQ(Start(access), kErrInvalidNumeric);
  // No handle at all, a board that is not loaded, and port 1 of board 1, whose transmit side is on
  // port 0. The last shows that the whole handle must match, not just board and side.
  for (std::uint32_t stale : {0u, kReceive + 5, kTransmit + 16}) {
    EXPECT_EQ(Start(stale), kErrInvalidNumeric) << stale;
    EXPECT_EQ(Clear(stale), kErrInvalidNumeric) << stale;
  }
  EXPECT_EQ(LV_FN(*library_, CVESSIRead)(transmit, nullptr, nullptr), kErrInvalidNumeric);
  // The transmit side still runs: unload takes it down.
}

// A register-access configuration takes the receive side's handle; its clear gives the side
// back, and the port streams again under a new receive handle.
TEST_F(Essi, ARegisterAccessHandleIsClearedAndThePortStreamsAgain) {
  Load("0x111");
  PortArgs registers;
  registers.selector = kRegisterAccess;
  // The idle round comes first and ends with everything cleared, so the second begins from the
  // same state.
  for (const bool streamed_before : {false, true}) {
    SCOPED_TRACE(streamed_before ? "over a running receive side" : "on an idle port");
    if (streamed_before) {
      // The receive handle is dropped on purpose: the register-access configuration below takes
      // over that running side.
      ASSERT_EQ(Start(Configure(1, PortArgs{})), 0);
    }
    const std::uint32_t access = Configure(1, registers);
    ASSERT_EQ(access, kRegisters);
    EXPECT_EQ(Clear(access), 0);
    // Index 3 is DigitalIn, which a running receive side reserves. If the clear left it held, the
    // start below could not get it.
    EXPECT_EQ(cv::emu::reservation(0, 3).holder, cv::emu::Holder::None) << "the receive side let go of DigitalIn";
    const std::uint32_t receive = Configure(1, PortArgs{});
    EXPECT_EQ(receive, kReceive);
    EXPECT_EQ(Start(receive), 0);
    EXPECT_EQ(Clear(receive), 0);
  }
}

}  // namespace
}  // namespace cvlv
