// The window's board session on emulated boards: the command line's board, the list, the memo,
// the pages, and the start's failures.
#include <algorithm>

#include "BoardSession.h"
#include "corvane/corvane32.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"

namespace probex::test {
namespace {

class Session : public test_support::EmulatedBoards {};

// Compares whole lines, so tabs and trailing blanks in the expected text count.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(Session, TheArgumentSelectsTheSecondBoardAndItsFactsAreShown) {
  UseBoards("0x111,0x14E");
  // The session is never handed the notifier, so it has to exist before Open for the messages of
  // the start to be recorded.
  vcl::RecordingNotifier notifier;
  BoardSession session;
  int stops = 0;
  // Set before Open because Open already stops the workers: the count checked below is 2 before
  // Close and 3 after it.
  session.SetStopWorkers([&] { ++stops; });
  session.Open(std::string("1"));
  EXPECT_TRUE(notifier.Messages().empty());
  ASSERT_TRUE(session.AdapterOpen());
  // The argument counts from 0, so "1" picks the second configured board, 0x14E.
  EXPECT_EQ(session.Selected(), 1);
  EXPECT_EQ(session.Info().model_id, 0x14Eu);
  EXPECT_EQ(session.AdaptersLabel(), "Number of adapters installed: 2");
  ASSERT_EQ(session.BoardList().size(), 2u);
  EXPECT_NE(session.BoardList()[1].find("   s/n: " + cv::emu::board_serial(1)), std::string::npos);
  const auto& memo = session.Memo();
  // Ends the test here if the memo is short, before the entries below are indexed.
  ASSERT_GE(memo.size(), 20u);
  EXPECT_EQ(memo[0], "Driver info");
  EXPECT_EQ(memo[1], std::string(84, '*'));
  EXPECT_TRUE(HasLine(memo, "Subsystem ID :\t\t0x014E"));
  EXPECT_TRUE(HasLine(memo, "Serial Number :\t\t" + cv::emu::board_serial(1)));
  EXPECT_TRUE(HasLine(memo, "Analog output gains:\t\t1.0"));
  EXPECT_TRUE(HasLine(memo, "Analog output ranges:\t-10.0/10.0  "));
  EXPECT_FALSE(HasLine(memo, "Analog input gains:\t\t1")) << "an output board lists no analog input";
  // An analog-output board: no scope, no counters.
  EXPECT_EQ(session.Pages(), (std::array<bool, kPages>{true, false, true, true, true, false}));
  EXPECT_EQ(stops, 2) << "every refresh stops the workers first";
  session.Close();
  EXPECT_EQ(stops, 3);
}

TEST_F(Session, AMultifunctionBoardListsItsInputs) {
  UseBoards("0x111");
  vcl::RecordingNotifier notifier;
  BoardSession session;
  session.Open(std::nullopt);
  ASSERT_TRUE(session.AdapterOpen());
  const auto& memo = session.Memo();
  const auto ranges = std::find_if(memo.begin(), memo.end(), [](const std::string& l) { return l.starts_with("Analog input ranges:\t\t"); });
  // Has to hold before the iterator is dereferenced in the next check.
  ASSERT_NE(ranges, memo.end());
  EXPECT_NE(ranges->find("-10.0/10.0  "), std::string::npos) << *ranges;
  // The comma after the 1 makes this need a list of several gains that starts with 1, not a single
  // gain.
  EXPECT_TRUE(std::any_of(memo.begin(), memo.end(), [](const std::string& l) { return l.starts_with("Analog input gains:\t\t1, "); }));
  EXPECT_TRUE(std::any_of(memo.begin(), memo.end(), [](const std::string& l) { return l.starts_with("Counter/Timer channels:\t"); }));
  const auto pages = session.Pages();
  EXPECT_TRUE(std::all_of(pages.begin(), pages.end(), [](bool b) { return b; }));
}

TEST_F(Session, BadArgumentsAndMissingBoardsLeaveNoBoardOpen) {
  struct Case {
    const char* boards;
    std::optional<std::string> argument;
    std::string message;
  };
  const Case cases[] = {
      {"0x111", std::string("first"), "'first' is not a valid integer value"},
      // The code is the one the failed call wrote, not the previous call's.
      {"0x111", std::string("3"), "CvAdapterOpen failed with unknown error"},
      {"", std::nullopt, "CvAdapterOpen failed with unknown error"},
  };
  for (const Case& c : cases) {
    // Each case sets up its own boards, notifier and session, so the one message expected below
    // can't be left over from the case before.
    UseBoards(c.boards);
    vcl::RecordingNotifier notifier;
    BoardSession session;
    session.Open(c.argument);
    EXPECT_FALSE(session.AdapterOpen()) << c.boards;
    EXPECT_EQ(session.AdaptersLabel(), kNoAdapter);
    const auto messages = notifier.Messages();
    // Exactly one message: a failed start is reported once, and the entry is there to be indexed.
    ASSERT_EQ(messages.size(), 1u) << c.boards;
    EXPECT_EQ(messages[0].caption, "Simple test");
    EXPECT_EQ(messages[0].text, c.message);
  }
  // Parsing only decides whether the whole text is an integer, not whether such a board exists:
  // "-1" gives -1, while empty text and the trailing letter in "1x" give nothing. That is why "3"
  // above gets as far as the open call and fails there.
  EXPECT_EQ(BoardIndexArgument("12"), 12);
  EXPECT_EQ(BoardIndexArgument("-1"), -1);
  EXPECT_EQ(BoardIndexArgument(""), std::nullopt);
  EXPECT_EQ(BoardIndexArgument("1x"), std::nullopt);
}

TEST_F(Session, ADigitalBoardShowsOnlyTheInformationPage) {
  UseBoards("0x14B");
  vcl::RecordingNotifier notifier;
  BoardSession session;
  session.Open(std::nullopt);
  ASSERT_TRUE(session.AdapterOpen());
  EXPECT_EQ(session.Pages(), (std::array<bool, kPages>{true, false, false, false, false, false}));
  // Shows that the first read went well, so the single message counted at the end comes from the
  // refresh under the injected fault.
  EXPECT_TRUE(notifier.Messages().empty());
  // A board whose description cannot be read: "Not available" in the list, and the memo ends
  // after the driver's and the PCI facts.
  cv::emu::inject_fault(514, -7, 1);
  session.Refresh(0);
  EXPECT_EQ(session.BoardList(), std::vector<std::string>{"Not available"});
  // Shorter than the 20 lines or more that a fully described board gives in the first test.
  EXPECT_EQ(session.Memo().size(), 16u);
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(notifier.Messages()[0].text, "CvGetAdapterInfo failed with unknown error");
}

}  // namespace
}  // namespace probex::test
