/*
 * Runs the configurator against emulated boards and compares three things: the rows it shows, the
 * message boxes it raises, and what reached the boards. Tests usually set EEPROM words first, then
 * call Start, since Start is what loads them into the rows. Where requests are counted, the log is
 * cleared after Start so that its own reads do not mix with those of Update. Faults are injected
 * by request code to make one chosen step fail.
 */
#include "Configurator.h"

#include <gtest/gtest.h>

#include "configurator_fixture.h"
#include "corvane/cv_lvrt.h"

namespace cvxiconf::test {
namespace {

using cv::emu::Holder;
using cv::kDrvBusy;
using cv::kDrvIoError;

// The Part's example routing of a board: DISABLED, PXI_TRIG0, PXI_TRIG7, DISABLED, PXI_STAR.
constexpr int kExampleItems[kSignals] = {0, 1, 8, 0, 9};
// The same routing as codes: item 1 is 8, item 8 is 15, the star item 9 is 7, and a disabled item
// is 0.
const std::vector<WORD> kExampleCodes = {0, 8, 15, 0, 7};

// Goes through Select, so the items must not clash with an output already set on any board. A
// failed assertion here ends this helper only, not the calling test.
void SelectAll(Configurator& c, int board, const int (&items)[kSignals]) {
  for (Signal s : kAllSignals) ASSERT_TRUE(c.Select(board, s, items[static_cast<int>(s)]));
}

using ConfiguratorTest = ConfiguratorFixture;

// Covers both ends of the code range and values outside it. On the first board 9 and 10 show as
// items 2 and 3; on the second 15 is the last line, item 8, while 0x00FF and 16 are no line and
// show as 0.
TEST_F(ConfiguratorTest, StartShowsEachBoardsRoutingAndReservesItsSubsystems) {
  SetWords(0, {{150, 9}, {151, 7}, {152, 10}, {153, 0}, {154, 7}});
  SetWords(1, {{150, 15}, {151, 8}, {152, 0x00FF}, {153, 11}, {154, 16}});
  Configurator c;
  c.Start();
  EXPECT_TRUE(Texts().empty());
  const std::array<int, kSignals> first{2, 0, 3, 0, 9};  // 7 is the star on XTRIG IN only
  const std::array<int, kSignals> second{8, 1, 0, 4, 0};
  EXPECT_EQ(c.Board(0).items, first);
  EXPECT_EQ(c.Board(1).items, second);
  for (int b = 0; b < kBoards; ++b) {
    EXPECT_TRUE(c.Board(b).shown);
    EXPECT_EQ(c.Board(b).label, "S/N " + cv::emu::board_serial(b));
    for (std::uint32_t kind : {DigitalIn, DigitalOut, CalDiag})
      EXPECT_EQ(cv::emu::reservation(b, kind).holder, Holder::ThisProcess) << b << " " << kind;
  }
  // Closed by hand so that the released reservations can be checked while the object still exists;
  // the destructor's later call then returns at once.
  c.Close();
  for (int b = 0; b < kBoards; ++b)
    for (std::uint32_t kind : {DigitalIn, DigitalOut, CalDiag}) EXPECT_EQ(cv::emu::reservation(b, kind).holder, Holder::None);
  EXPECT_FALSE(c.Board(0).shown);
  EXPECT_TRUE(Texts().empty());
}

// The inner scope ends the first configurator, and with it its open handles, before the board set
// is exchanged for one of four.
TEST_F(ConfiguratorTest, OneBoardShowsOneRowAndAFourthIsLeftAlone) {
  UseBoards("0x24B");
  {
    Configurator c;
    c.Start();
    EXPECT_TRUE(c.Board(0).shown);
    EXPECT_FALSE(c.Board(1).shown);
    EXPECT_FALSE(c.Board(2).shown);
    // A row without a board keeps the label from the constructor and the item -1, as StartBoard
    // never ran for it.
    EXPECT_EQ(c.Board(1).label, "Board 2");
    EXPECT_EQ(c.Board(2).items[0], kNoItem);
    SelectAll(c, 0, kExampleItems);
    EXPECT_TRUE(c.Update());
    EXPECT_EQ(RoutingWords(0), kExampleCodes);
  }
  UseBoards("0x211,0x24B,0x24E,0x24B:serial=9");
  Configurator c;
  c.Start();
  for (int b = 0; b < kBoards; ++b) EXPECT_TRUE(c.Board(b).shown);
  EXPECT_EQ(cv::emu::reservation(3, DigitalIn).holder, Holder::None);
  EXPECT_TRUE(RoutingRequests(3).empty());
}

TEST_F(ConfiguratorTest, OutputsCannotShareALine) {
  Configurator c;
  c.Start();
  ASSERT_TRUE(c.Select(0, Signal::CvStartOut, 3));  // PXI_TRIG2
  // The line is held by an output of another board, so the rule spans the whole window and not
  // just one row.
  EXPECT_FALSE(c.Select(1, Signal::ClStartOut, 3));
  EXPECT_EQ(c.Item(1, Signal::ClStartOut), kDisabledItem);
  EXPECT_FALSE(c.Select(0, Signal::ClStartOut, 3));  // the other output of the same board
  ASSERT_EQ(messages_.Messages().size(), 2u);
  EXPECT_EQ(messages_.Messages()[0].caption, "Selection conflict");
  EXPECT_EQ(messages_.Messages()[0].text, "Outputs cannot share PXI lines");
  EXPECT_EQ(messages_.Messages()[0].buttons, vcl::Buttons::Ok);
  messages_.Clear();
  // Disabled outputs, and inputs on an output's line, are no conflict.
  EXPECT_TRUE(c.Select(1, Signal::CvStartOut, kDisabledItem));
  EXPECT_TRUE(c.Select(2, Signal::CvStartOut, kDisabledItem));
  EXPECT_TRUE(c.Select(1, Signal::CvStartIn, 3));
  EXPECT_TRUE(c.Select(2, Signal::XtrigIn, 3));
  EXPECT_TRUE(c.Select(0, Signal::ClStartIn, 3));
  // Item 4 is the line next to the one in use, which shows that only an equal item is refused.
  EXPECT_TRUE(c.Select(2, Signal::ClStartOut, 4));
  EXPECT_TRUE(Texts().empty());
}

TEST_F(ConfiguratorTest, UpdateSendsAndStoresTheRoutingWordForWord) {
  // Markers on both sides of the routing words, to catch a write that strays by one.
  SetWords(0, {{149, 0x1234}, {155, 0x5678}});
  // Board 1 starts from zeros and is not edited before the first Update, so zeros are what it must
  // store.
  SetWords(1, {{150, 0}, {151, 0}, {152, 0}, {153, 0}, {154, 0}});
  const std::vector<std::uint16_t> before = cv::emu::eeprom_image(0);
  // Counted before Start, so the later resets + 1 also proves that Start itself does not restart
  // the routing sequence.
  const int resets = cv::emu::pxi_routing(0)->resets;
  Configurator c;
  c.Start();
  SelectAll(c, 0, kExampleItems);
  cv::emu::clear_request_log();
  ASSERT_TRUE(c.Update());
  EXPECT_TRUE(Texts().empty());

  const auto routing = cv::emu::pxi_routing(0);
  ASSERT_TRUE(routing.has_value());
  EXPECT_EQ(routing->resets, resets + 1);
  EXPECT_EQ(routing->written, kSignals);
  EXPECT_EQ(std::vector<WORD>(routing->values.begin(), routing->values.end()), kExampleCodes);
  // Only words 150-154 changed, in the 256 words written and beyond them.
  std::vector<std::uint16_t> expected = before;
  std::copy(kExampleCodes.begin(), kExampleCodes.end(), expected.begin() + kFirstRoutingWord);
  EXPECT_EQ(cv::emu::eeprom_image(0), expected);
  // In order: the EEPROM read, the command read that restarts the sequence, five code writes, and
  // the EEPROM write last.
  EXPECT_EQ(RoutingRequests(0), (std::vector<int>{1456, 1015, 1014, 1014, 1014, 1014, 1014, 1314}));
  // The codes in the order they were sent, after the reset read of the routing command.
  std::vector<WORD> sent;
  for (const cv::emu::LoggedRequest& r : cv::emu::request_log()) {
    if (r.board != 0 || (r.code != 1014 && r.code != 1015)) continue;
    EXPECT_EQ(r.words[0], kRoutingCommand);
    if (r.code == 1014) sent.push_back(static_cast<WORD>(r.words[1]));
  }
  EXPECT_EQ(sent, kExampleCodes);
  // Every shown board is updated, each with its own routing.
  EXPECT_EQ(RoutingWords(1), (std::vector<WORD>(kSignals, 0)));
  // 1 + 1 + 5 + 1 = 8 requests: a board is sent its full sequence even when none of its combos was
  // touched.
  EXPECT_EQ(RoutingRequests(2).size(), 8u);
  // UPDATE may be pressed again.
  ASSERT_TRUE(c.Select(1, Signal::XtrigIn, kStarItem));
  ASSERT_TRUE(c.Update());
  EXPECT_EQ(RoutingWords(1), (std::vector<WORD>{0, 0, 0, 0, 7}));
  EXPECT_EQ(cv::emu::pxi_routing(0)->resets, resets + 2);
}

TEST_F(ConfiguratorTest, UpdateRefusesOutputsThatShareALineInTheEeprom) {
  // Code 10 is item 3 on both boards' outputs. Only the EEPROM can bring in such a clash, since
  // Select would have set the second one back to 0.
  SetWords(0, {{152, 10}});
  SetWords(1, {{153, 10}});
  Configurator c;
  c.Start();
  EXPECT_EQ(c.Item(0, Signal::CvStartOut), c.Item(1, Signal::ClStartOut));
  cv::emu::clear_request_log();
  EXPECT_FALSE(c.Update());
  EXPECT_EQ(Texts(), std::vector<std::string>{"Outputs cannot share PXI lines"});
  // The refusal comes before the loop over the boards, so not even an EEPROM read may appear in
  // the log.
  for (int b = 0; b < kBoards; ++b) EXPECT_TRUE(RoutingRequests(b).empty()) << b;
}

// Fails each of the four kinds of request in turn on board 0. Whatever step fails, the EEPROM must
// match its earlier image, one box must appear, and the other boards must still be served.
TEST_F(ConfiguratorTest, AFailedStepIsReportedAndTheEepromKeepsItsWholeImage) {
  struct Case {
    int request;
    const char* message;
    int routingWrites;  // that reached the board before the failure
  };
  const Case cases[] = {
      {1456, "CvAdapterEepromRead failed with Error = ", 0},
      {1015, "CvDIO256CmdRead failed with Error = ", 0},
      {1014, "CvDIO256CmdWrite failed with Error = ", 0},
      {1314, "CvAdapterEepromWrite failed with Error = ", 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.request);
    UseBoards(kThreePxiBoards);
    // Code 9 in all five words differs from the example at every place, so a partial store would
    // show. It also puts both outputs on item 2, a clash that SelectAll removes before Update.
    SetWords(0, {{150, 9}, {151, 9}, {152, 9}, {153, 9}, {154, 9}});
    SetWords(2, {{150, 0}, {151, 0}, {152, 0}, {153, 0}, {154, 0}});
    Configurator c;
    c.Start();
    SelectAll(c, 0, kExampleItems);
    ASSERT_TRUE(c.Select(2, Signal::CvStartIn, 5));
    const std::vector<std::uint16_t> before = cv::emu::eeprom_image(0);
    const int resets = cv::emu::pxi_routing(0)->resets;
    messages_.Clear();
    // The fault is spent on one call. Update takes the rows in order, so that call is board 0's,
    // and board 2 later stores item 5 as 8 + 5 - 1 = 12.
    cv::emu::inject_fault(k.request, kDrvIoError, 1);  // board 0's call
    EXPECT_FALSE(c.Update());
    EXPECT_EQ(Texts(), std::vector<std::string>{k.message + Code(kDrvIoError)});
    EXPECT_EQ(cv::emu::eeprom_image(0), before);
    EXPECT_EQ(cv::emu::pxi_routing(0)->written, k.routingWrites);
    // The sequence restarts only once the command read succeeds, so a fault in that read or in the
    // EEPROM read before it leaves the count as it was.
    EXPECT_EQ(cv::emu::pxi_routing(0)->resets, resets + (k.request == 1456 || k.request == 1015 ? 0 : 1));
    // The boards after it still take their routing.
    EXPECT_EQ(RoutingWords(2), (std::vector<WORD>{12, 0, 0, 0, 0}));
    // The next UPDATE stores board 0's routing whole.
    messages_.Clear();
    EXPECT_TRUE(c.Update());
    EXPECT_EQ(RoutingWords(0), kExampleCodes);
  }
}

// Four scopes, each with its own configurator and a fault in a different step of Start, from a
// refused reservation, which still leaves the boards usable, to a driver that does not open at
// all.
TEST_F(ConfiguratorTest, StartAndCloseShowEachFailureAndGoOn) {
  {
    // Another program holds a subsystem of every board: shown, and the boards still work.
    cv::emu::inject_fault(1415, kDrvBusy);
    Configurator c;
    c.Start();
    cv::emu::clear_faults();
    const std::string busy = "CvAdapterAcquireSubsystem failed with Error = " + Code(kDrvBusy);
    // Three boards times three subsystems make nine boxes: a refused reservation does not stop the
    // ones after it.
    EXPECT_EQ(Texts(), std::vector<std::string>(9, busy));
    for (int b = 0; b < kBoards; ++b) EXPECT_TRUE(c.Board(b).shown);
    c.Close();
    cv::emu::clear_request_log();
    // An empty log shows that the second call returned at the closed_ flag without reaching a
    // board.
    c.Close();  // once only
    EXPECT_TRUE(cv::emu::request_log().empty());
  }
  messages_.Clear();
  {
    // A board that does not open, and one whose EEPROM cannot be read, are not shown.
    cv::emu::inject_fault(1450, kDrvBusy, 1);
    Configurator c;
    c.Start();
    cv::emu::inject_fault(1456, kDrvIoError, 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{"CvAdapterOpen failed with Error = " + Code(kDrvBusy)});
    EXPECT_FALSE(c.Board(0).shown);
    EXPECT_EQ(c.Board(0).label, "Board 1");
    EXPECT_TRUE(c.Board(1).shown);
    EXPECT_EQ(cv::emu::reservation(0, DigitalIn).holder, Holder::None);
    cv::emu::clear_faults();
    cv::emu::clear_request_log();
    // True although board 0 is missing: rows that are not shown are skipped and do not count as
    // failures.
    ASSERT_TRUE(c.Update());
    EXPECT_TRUE(RoutingRequests(0).empty());
  }
  messages_.Clear();
  {
    cv::emu::inject_fault(1456, kDrvIoError, 1);
    Configurator c;
    c.Start();
    EXPECT_EQ(Texts(), std::vector<std::string>{"CvAdapterEepromRead failed with Error = " + Code(kDrvIoError)});
    EXPECT_FALSE(c.Board(0).shown);
    EXPECT_TRUE(c.Board(2).shown);
  }
  messages_.Clear();
  {
    cv::emu::inject_fault(cv::emu::kOpenCode, kDrvIoError, 1);
    Configurator c;
    c.Start();
    ASSERT_EQ(Texts().size(), 1u);
    // A match at position 0 means the text starts this way. The code after it is left open.
    EXPECT_EQ(Texts()[0].rfind("CvDriverOpen failed with ", 0), 0u);
    for (int b = 0; b < kBoards; ++b) EXPECT_FALSE(c.Board(b).shown);
    // With no board found every item is -1, so there is neither a clash nor a row to write, and
    // Update has nothing to fail on.
    EXPECT_TRUE(c.Update());
  }
}

}  // namespace
}  // namespace cvxiconf::test
