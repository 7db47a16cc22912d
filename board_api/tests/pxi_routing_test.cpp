// PXI trigger routing over the emulated boards of this program's board set (CORVANE_BOARDS in
// CMakeLists): 0 and 5 PXI multifunction, 1 PXI digital, 2 PXI analog output, 3 a PXI model of
// no group, 4 a PCI board. The line counters are the process's: every test starts and ends
// with nothing routed.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "wire_tap.h"

namespace {

// These numbers are positions in CORVANE_BOARDS and must follow its order. kBoards is the count,
// and so also the first number that has no board.
constexpr int kMf = 0, kDio = 1, kAo = 2, kNoGroup = 3, kPci = 4, kMf2 = 5, kBoards = 6;
// The line state reads the same for a signal that is not connected and for a board or signal that
// does not exist.
constexpr int kUnrouted = 0xFF;
// Differs from the -1 the library returns itself, so a test can tell an error that was passed on
// from one made by the library.
constexpr int kInjectedFault = -150;
constexpr int kCmdRead = static_cast<int>(cv::Request::DioCmdRead);
constexpr int kCmdWrite = static_cast<int>(cv::Request::DioCmdWrite);

using Values = std::array<std::uint32_t, cv::emu::kPxiRoutingValues>;

// Clears injected faults and all routes on both sides of every test, because a route left behind
// would still count on its line in the next one.
class PxiRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::emu::clear_faults();
    unroute_all();
  }
  void TearDown() override {
    cv::emu::clear_faults();
    unroute_all();
  }
  static void unroute_all() {
    // Only boards with a signal table are listed; the line calls return -1 for the others, which
    // would fail the assertion.
    for (int b : {kMf, kDio, kAo, kMf2}) {
      for (std::uint32_t s = 0; s < CvPxiSignals; ++s) ASSERT_EQ(_CvPXIDisconnectLine(b, s), 0);
    }
  }
  static std::array<int, CvPxiSignals> states(int board) {
    std::array<int, CvPxiSignals> out{};
    for (std::uint32_t s = 0; s < CvPxiSignals; ++s) out[s] = _CvPXIGetLineState(board, s);
    return out;
  }
  // Reads the board's routing register and expects the full set of values to have been written to
  // it.
  static Values written(int board) {
    const auto probe = cv::emu::pxi_routing(board);
    EXPECT_TRUE(probe.has_value());
    EXPECT_EQ(probe->written, cv::emu::kPxiRoutingValues);
    return probe->values;
  }
  // True when none of the subsystems the routing calls may acquire still has a holder.
  static bool nothing_held(int board) {
    for (std::uint32_t kind : {DigitalIn, DigitalOut, CalDiag}) {
      if (cv::emu::reservation(board, kind).holder != cv::emu::Holder::None) return false;
    }
    return true;
  }
};

TEST_F(PxiRouting, SignalTablesByGroupAndNoneWithoutARoutingBoard) {
  const CvPxiSignalTable* mf = _CvPXIGetAdapterInfo(kMf);
  ASSERT_NE(mf, nullptr);
  EXPECT_EQ(mf->class_mask, 0x8Fu);
  EXPECT_STREQ(mf->names[1], "Chan CLK In");
  EXPECT_STREQ(mf->names[4], "Trig In");
  // A weight is what a signal adds to its line's counter: 1 for an input and 10 for an output. Two
  // inputs add up to 2 and leave room for an output, while a single output closes the line to
  // others.
  EXPECT_EQ(std::vector<std::uint32_t>(mf->weights, mf->weights + 5), (std::vector<std::uint32_t>{1, 1, 10, 10, 1}));
  // The same pointer, so boards of one group share one table.
  EXPECT_EQ(_CvPXIGetAdapterInfo(kMf2), mf);
  ASSERT_NE(_CvPXIGetAdapterInfo(kDio), nullptr);
  EXPECT_EQ(_CvPXIGetAdapterInfo(kDio)->class_mask, 0x20u);
  EXPECT_STREQ(_CvPXIGetAdapterInfo(kDio)->names[4], "Ext Update In");
  EXPECT_EQ(_CvPXIGetAdapterInfo(kDio)->weights[0], 100u);
  ASSERT_NE(_CvPXIGetAdapterInfo(kAo), nullptr);
  EXPECT_EQ(_CvPXIGetAdapterInfo(kAo)->class_mask, 0x10u);

  for (int b : {kNoGroup, kPci, kBoards, -1}) {
    SCOPED_TRACE(b);
    EXPECT_EQ(_CvPXIGetAdapterInfo(b), nullptr);
    EXPECT_EQ(_CvPXIConnectLine(b, 0, 1), -1);
    EXPECT_EQ(_CvPXIDisconnectLine(b, 0), -1);
    EXPECT_EQ(_CvPXIGetLineState(b, 0), kUnrouted);
  }
  // kNoGroup is left out here: the whole-board calls are checked only on boards that are not PXI
  // or do not exist.
  for (int b : {kPci, kBoards, -1}) {
    SCOPED_TRACE(b);
    EXPECT_EQ(_CvPXIConnect(b), -1);
    EXPECT_EQ(_CvPXIDisconnect(b), -1);
    EXPECT_EQ(_CvPXISaveSettings(b), -1);
    EXPECT_EQ(_CvPXIRestoreSettings(b), -1);
  }
}

TEST_F(PxiRouting, BadSignalsAndLinesChangeNothing) {
  ASSERT_EQ(_CvPXIConnectLine(kMf, 0, 2), 0);
  const auto before = states(kMf);
  EXPECT_EQ(_CvPXIConnectLine(kMf, 5, 1), -1);
  EXPECT_EQ(_CvPXIConnectLine(kMf, 0, 9), -1);  // lines 0 to 8 only: there is no counter beyond
  EXPECT_EQ(_CvPXIConnectLine(kMf, 4, 0xFFFFFFFF), -1);
  EXPECT_EQ(_CvPXIDisconnectLine(kMf, 5), -1);
  EXPECT_EQ(_CvPXIGetLineState(kMf, 5), kUnrouted);
  EXPECT_EQ(states(kMf), before);
}

TEST_F(PxiRouting, MultifunctionInputsShareALineAndOneOutputDrivesIt) {
  ASSERT_EQ(_CvPXIConnectLine(kMf, 0, 3), 0);
  ASSERT_EQ(_CvPXIConnectLine(kMf, 1, 3), 0);
  ASSERT_EQ(_CvPXIConnectLine(kMf, 2, 3), 0);   // two inputs: the line is still free for an output
  // A refused route still returns 0. Only the line state tells whether the connection was made; -1
  // is kept for boards, signals and lines that do not exist.
  EXPECT_EQ(_CvPXIConnectLine(kMf, 3, 3), 0);   // refused: line 3 carries an output
  EXPECT_EQ(_CvPXIConnectLine(kMf2, 2, 3), 0);  // on another board too
  EXPECT_EQ(states(kMf), (std::array<int, 5>{3, 3, 3, kUnrouted, kUnrouted}));
  EXPECT_EQ(_CvPXIGetLineState(kMf2, 2), kUnrouted);

  // Line 8 takes inputs only, and only the signals stored as the line itself.
  EXPECT_EQ(_CvPXIConnectLine(kMf, 3, 8), 0);
  EXPECT_EQ(_CvPXIConnectLine(kMf, 1, 8), 0);  // line 8 | 8 would read back as line 0
  EXPECT_EQ(_CvPXIConnectLine(kMf, 4, 8), 0);
  EXPECT_EQ(states(kMf), (std::array<int, 5>{3, 3, 3, kUnrouted, 8}));

  // Moving the output gives line 3 back; disconnecting it too.
  ASSERT_EQ(_CvPXIConnectLine(kMf, 2, 5), 0);
  EXPECT_EQ(_CvPXIGetLineState(kMf, 2), 5);
  EXPECT_EQ(_CvPXIConnectLine(kMf2, 3, 3), 0);
  EXPECT_EQ(_CvPXIGetLineState(kMf2, 3), 3);
  EXPECT_EQ(_CvPXIConnectLine(kMf2, 2, 5), 0);
  EXPECT_EQ(_CvPXIGetLineState(kMf2, 2), kUnrouted);
  ASSERT_EQ(_CvPXIDisconnectLine(kMf, 2), 0);
  EXPECT_EQ(_CvPXIGetLineState(kMf, 2), kUnrouted);
  EXPECT_EQ(_CvPXIConnectLine(kMf2, 2, 5), 0);
  EXPECT_EQ(_CvPXIGetLineState(kMf2, 2), 5);
}

TEST_F(PxiRouting, DigitalBoardsCountOnlyWhatTheyAddAndNeverWrapACounter) {
  // The digital board's signal 2 counts 1 on line 4; its signal 0 (weight 100) counts nothing,
  // so its disconnection takes nothing back and line 4 stays free for an output.
  ASSERT_EQ(_CvPXIConnectLine(kDio, 2, 4), 0);
  ASSERT_EQ(_CvPXIConnectLine(kDio, 0, 4), 0);
  ASSERT_EQ(_CvPXIDisconnectLine(kDio, 0), 0);
  ASSERT_EQ(_CvPXIDisconnectLine(kDio, 2), 0);
  ASSERT_EQ(_CvPXIDisconnectLine(kDio, 2), 0);
  ASSERT_EQ(_CvPXIConnectLine(kMf, 2, 4), 0);
  EXPECT_EQ(_CvPXIGetLineState(kMf, 2), 4);

  // Signal 1 keeps off a line that carries an output while signal 0 is not connected (or on 8).
  EXPECT_EQ(_CvPXIConnectLine(kDio, 1, 4), 0);
  EXPECT_EQ(_CvPXIGetLineState(kDio, 1), kUnrouted);
  ASSERT_EQ(_CvPXIConnectLine(kAo, 0, 8), 0);
  EXPECT_EQ(_CvPXIConnectLine(kAo, 1, 4), 0);
  EXPECT_EQ(_CvPXIGetLineState(kAo, 1), kUnrouted);
  ASSERT_EQ(_CvPXIConnectLine(kDio, 0, 2), 0);
  EXPECT_EQ(_CvPXIConnectLine(kDio, 1, 4), 0);
  EXPECT_EQ(_CvPXIGetLineState(kDio, 1), 4);
}

TEST_F(PxiRouting, ThreadsRoutingAtOnceGiveBackEveryLine) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // The four threads get the four pairs of two boards and two output signals, so no two move
      // the same signal. They compete only for the lines and their shared counters.
      const int board = t % 2 == 0 ? kMf : kMf2;
      const std::uint32_t output = t < 2 ? 2 : 3;
      for (std::uint32_t i = 0; i < 2000; ++i) {
        (void)_CvPXIConnectLine(board, output, i % 8);
        if (i % 3 == 0) (void)_CvPXIDisconnectLine(board, output);
      }
      (void)_CvPXIDisconnectLine(board, output);
    });
  }
  for (std::thread& t : threads) t.join();
  // Each line is tried in turn. A count left over from the threads would refuse the first output,
  // and a count taken back too often could let the second one in.
  for (std::uint32_t line = 0; line < 8; ++line) {
    ASSERT_EQ(_CvPXIConnectLine(kMf, 2, line), 0);
    EXPECT_EQ(_CvPXIGetLineState(kMf, 2), static_cast<int>(line));
    ASSERT_EQ(_CvPXIConnectLine(kMf2, 3, line), 0);
    EXPECT_EQ(_CvPXIGetLineState(kMf2, 3), kUnrouted);  // the other board's output holds it
    ASSERT_EQ(_CvPXIDisconnectLine(kMf, 2), 0);
  }
}

TEST_F(PxiRouting, ConnectWritesTheRoutingIntoTheBoardAfterAReset) {
  struct Row {
    const char* name;
    int board;
    std::vector<std::array<std::uint32_t, 2>> connections;  // signal, line
    Values expected;
  } rows[] = {
      {"multifunction: the bytes in order, 0 for not connected", kMf, {{0, 3}, {2, 5}, {4, 8}}, {3, 0, 13, 0, 8}},
      {"multifunction: nothing routed", kMf, {}, {0, 0, 0, 0, 0}},
      {"digital: signal 0 on a line, signal 2 not connected", kDio, {{0, 2}, {1, 6}}, {8, 14, 0, 0xFF, 0xFF}},
      {"digital: signal 0 on line 8", kDio, {{0, 8}, {1, 1}, {2, 3}, {3, 7}, {4, 6}}, {0, 0, 9, 11, 6}},
      {"analog output: nothing routed", kAo, {}, {0xF5, 0, 0, 0xFF, 0xFF}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unroute_all();
    for (const auto& c : r.connections) ASSERT_EQ(_CvPXIConnectLine(r.board, c[0], c[1]), 0);
    // Taken before the call, since earlier rows and tests have reset the register too. One connect
    // must reset it exactly once and then write all values.
    const int resets = cv::emu::pxi_routing(r.board)->resets;
    EXPECT_EQ(_CvPXIConnect(r.board), 0);
    EXPECT_EQ(cv::emu::pxi_routing(r.board)->resets, resets + 1);
    EXPECT_EQ(written(r.board), r.expected);
    EXPECT_TRUE(nothing_held(r.board));
  }

  // Disconnecting the board resets its register and keeps the library's routing.
  const auto before = states(kAo);
  EXPECT_EQ(_CvPXIDisconnect(kAo), 0);
  EXPECT_EQ(cv::emu::pxi_routing(kAo)->written, 0);
  EXPECT_EQ(states(kAo), before);
}

TEST_F(PxiRouting, AFailedStepIsReportedAndReleasesWhatWasAcquired) {
  ASSERT_EQ(_CvPXIConnectLine(kMf, 0, 1), 0);
  // Each row names the request that fails, the call that meets it, the one message expected on
  // stderr and the result. A failed open gives -1, while a failure further on returns the driver's
  // own number.
  struct Row {
    const char* name;
    int code;
    int (*call)(int);
    const char* text;
    int result;
  } rows[] = {
      {"connect: opening DigitalIn", cv::emu::kOpenCode, _CvPXIConnect, "Error opening DigitalIn subsys\n", -1},
      {"connect: the reset", kCmdRead, _CvPXIConnect, "Error Reseting connections\n", kInjectedFault},
      {"connect: a write", kCmdWrite, _CvPXIConnect, "Error writing connections\n", kInjectedFault},
      {"disconnect: the reset", kCmdRead, _CvPXIDisconnect, "Error Reseting connections\n", kInjectedFault},
      {"save: opening CalDiag", cv::emu::kOpenCode, _CvPXISaveSettings, "Error opening CalDiag subsys\n", -1},
      {"save: the read", static_cast<int>(cv::Request::EepromRead), _CvPXISaveSettings, "Error reading EEPROM\n",
       kInjectedFault},
      {"save: the write", static_cast<int>(cv::Request::EepromWrite), _CvPXISaveSettings, "Error writing EEPROM\n",
       kInjectedFault},
      {"save: the release", static_cast<int>(cv::Request::ReleaseSubsystem), _CvPXISaveSettings,
       "Error Closing CalDiag subsystem\n", kInjectedFault},
      {"restore: the read", static_cast<int>(cv::Request::EepromRead), _CvPXIRestoreSettings,
       "Error reading EEPROM\n", kInjectedFault},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Only the first request with this code fails. The release that follows uses other requests or
    // a later one, so it can still succeed.
    cv::emu::inject_fault(r.code, kInjectedFault, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.call(kMf), r.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.text);
    EXPECT_TRUE(nothing_held(kMf));
    // Drops an injected fault the call did not reach, so that it cannot strike in the next row.
    cv::emu::clear_faults();
  }
  // A failed restore read leaves the signals disconnected, as the restore had begun.
  EXPECT_EQ(_CvPXIGetLineState(kMf, 0), kUnrouted);
}

TEST_F(PxiRouting, ASaveOfFewerWordsThanTheRoutingNeedsFails) {
  ASSERT_EQ(_CvPXIConnectLine(kMf, 0, 6), 0);
  const std::vector<std::uint16_t> image = cv::emu::eeprom_image(kMf);
  cv::test::WireTap tap;
  tap.answer([](int code, std::uint32_t* words, int) -> std::optional<int> {
    if (code != static_cast<int>(cv::Request::EepromRead)) return std::nullopt;
    // The routing takes words 86 to 90, one for each signal. A count of 90 covers words 0 to 89,
    // so signal 4's word is the one not read.
    words[1] = 90;  // words 0 to 89: the last routing word is missing
    return 0;
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(_CvPXISaveSettings(kMf), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error reading EEPROM\n");
  EXPECT_EQ(_CvPXIRestoreSettings(kMf), -1);
  tap.forward();
  EXPECT_TRUE(nothing_held(kMf));
  // The save gives up before writing. The image is unchanged, and the loop below confirms that no
  // write was even sent.
  EXPECT_EQ(cv::emu::eeprom_image(kMf), image);
  for (const cv::test::Sent& s : tap.sent()) EXPECT_NE(s.code, static_cast<int>(cv::Request::EepromWrite));
}

TEST_F(PxiRouting, SaveThenRestoreInANewProcessReproducesTheRoutingAndTheRegister) {
  ASSERT_EQ(_CvPXIConnectLine(kMf, 0, 3), 0);
  ASSERT_EQ(_CvPXIConnectLine(kMf, 2, 5), 0);
  ASSERT_EQ(_CvPXIConnectLine(kMf, 4, 8), 0);
  ASSERT_EQ(_CvPXIConnect(kMf), 0);
  const Values register_here = written(kMf);
  const std::vector<std::uint16_t> before = cv::emu::eeprom_image(kMf);
  ASSERT_EQ(_CvPXISaveSettings(kMf), 0);
  const std::vector<std::uint16_t> after = cv::emu::eeprom_image(kMf);
  EXPECT_EQ(std::vector<std::uint16_t>(after.begin() + 86, after.begin() + 91),
            (std::vector<std::uint16_t>{3, 0xFF, 13, 0xFF, 8}));
  // The rest of the EEPROM holds other board data, so a save must carry every word outside 86 to
  // 90 over unchanged.
  for (std::size_t w = 0; w < after.size(); ++w) {
    if (w < 86 || w > 90) {
      EXPECT_EQ(after[w], before[w]) << w;
    }
  }

  const char* boards = std::getenv("CORVANE_BOARDS");
  ASSERT_NE(boards, nullptr);
  // The peer is given the same board list, so board 0 is the same board there. Its line has a 0,
  // the five line states and the five register values.
  auto child = cv::test::run({CV_LIB_PEER, "pxi-restore", "0"}, {{"CORVANE_BOARDS", boards}});
  EXPECT_EQ(child.exit_code, 0) << child.err;
  std::string expected = "0 3 255 5 255 8";
  for (std::uint32_t v : register_here) expected += " " + std::to_string(v);
  EXPECT_EQ(child.out, expected + "\n");

  // Here too: the restore counts its lines again, so the output's line is taken.
  unroute_all();
  ASSERT_EQ(_CvPXIRestoreSettings(kMf), 0);
  EXPECT_EQ(states(kMf), (std::array<int, 5>{3, kUnrouted, 5, kUnrouted, 8}));
  EXPECT_EQ(written(kMf), register_here);
  EXPECT_EQ(_CvPXIConnectLine(kMf2, 3, 5), 0);
  EXPECT_EQ(_CvPXIGetLineState(kMf2, 3), kUnrouted);
}

TEST_F(PxiRouting, ARestoreLeavesUnroutedWhatCannotBeConnectedNow) {
  ASSERT_EQ(_CvPXIConnectLine(kMf, 2, 6), 0);
  ASSERT_EQ(_CvPXIConnectLine(kMf, 4, 1), 0);
  ASSERT_EQ(_CvPXISaveSettings(kMf), 0);
  // Meanwhile line 6 drives another board's output, and signal 0's word names no line.
  unroute_all();
  ASSERT_EQ(_CvPXIConnectLine(kMf2, 2, 6), 0);
  // Rewrites the EEPROM behind the library's back: all 128 words are read, word 86 is changed and
  // the whole block is written back, so the routes saved for signals 2 and 4 stay as they were.
  const int h = CvAcquireSubsystem(kMf, CalDiag, 1);
  std::uint16_t words[128] = {};
  std::uint32_t read = 0;
  ASSERT_EQ(_CvAdapterEepromRead(h, 128, words, &read), 0);
  words[86] = 0x20;
  ASSERT_EQ(_CvAdapterEepromWrite(h, words, 128), 0);
  ASSERT_EQ(CvAcquireSubsystem(h, CalDiag, 0), 0);

  EXPECT_EQ(_CvPXIRestoreSettings(kMf), 0);
  EXPECT_EQ(states(kMf), (std::array<int, 5>{kUnrouted, kUnrouted, kUnrouted, kUnrouted, 1}));
  EXPECT_EQ(written(kMf), (Values{0, 0, 0, 0, 1}));
}

}  // namespace
