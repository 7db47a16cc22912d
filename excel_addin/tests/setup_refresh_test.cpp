// The setup dialog's dependent controls and rules, driven through the form without a window.
#include <gtest/gtest.h>

#include "addin_fixture.h"

namespace quillon::testing {
namespace {

TEST(SetupLists, RangeTextsFollowTheGainsTypeAndItem) {
  const float gains[] = {1, 10, 100, 1000};
  EXPECT_EQ(RangePickList(gains, 4, 0, true),
            (std::vector<std::string>{"\u00B1 5 V", "\u00B1 0.5 V", "\u00B1 0.05 V", "\u00B1 0.005 V"}));
  EXPECT_EQ(RangePickList(gains, 2, 1, false), (std::vector<std::string>{" 0-10 V", " 0-1 V"}));
  const float odd[] = {3, 0};  // 3 significant digits; a zero gain reads as the base
  EXPECT_EQ(RangePickList(odd, 2, 1, true), (std::vector<std::string>{"\u00B1 3.33 V", "\u00B1 10 V"}));
  EXPECT_EQ(RangeCaptions(true)[0], "\u00B1  5  V");
  EXPECT_EQ(RangeCaptions(false)[1], " 0-10 V");
}

TEST(SetupLists, PointsUpButtonAndPortClicks) {
  for (auto [in, out] : {std::pair{11.0, 10.0}, {101.0, 100.0}, {1001.0, 1000.0}, {21.0, 21.0}, {10001.0, 10001.0}})
    EXPECT_EQ(PointsTopQuirk(in), out) << in;
  EXPECT_EQ(ClickedState(CheckState::Unchecked), CheckState::Checked);
  EXPECT_EQ(ClickedState(CheckState::Checked), CheckState::Unchecked);
  EXPECT_EQ(ClickedState(CheckState::Grayed), CheckState::Checked);
}

using SetupRefreshTest = AddinTest;

TEST_F(SetupRefreshTest, ColumnSelectorsKeepToTheirLabels) {
  Create();
  main->Controls.StartCol[0] = "ZZ";
  main->StartColChange(1);
  EXPECT_EQ(main->Controls.StartCol[0], " A");
  main->Controls.StartCol[6] = "IV";
  main->StartColChange(7);
  main->ColBtnTopClick(7);
  EXPECT_EQ(main->Controls.StartCol[6], "IV");
  EXPECT_EQ(main->ColumnIndex[7], 256);
  main->ColBtnBottomClick(1);  // stays at " A"
  EXPECT_EQ(main->Controls.StartCol[0], " A");
  main->Controls.StartCol[1] = " Z";
  main->StartColChange(2);
  main->ColBtnTopClick(2);
  EXPECT_EQ(main->Controls.StartCol[1], "AA");
  main->ColBtnTopClick(0);  // no such selector
  main->ColBtnBottomClick(8);
}

TEST_F(SetupRefreshTest, ChannelCountSharesTheBoardsRate) {
  Create();
  Select(0);
  main->AdapterInfo[std::size_t(main->ActiveAdapter)].analog_in.rate = 100000;
  main->AInNumChannelsChange(1);
  main->SetAInSampRate(50000);
  EXPECT_EQ(main->Controls.AInSampRate.value, 50000);
  main->AInNumChannelsChange(4);
  EXPECT_EQ(main->AInChannels, 4);
  EXPECT_EQ(main->Controls.AInSampRate.max, 25000);
  EXPECT_EQ(main->Controls.AInSampRate.value, 25000);
  main->AInNumChannelsChange(1000);  // held at the board's channel count
  EXPECT_EQ(std::uint32_t(main->AInChannels), std::min<std::uint32_t>(main->Board().analog_in.channels, kMaxEntries));
}

// The sampling bar follows the per-channel limit; the output bar's change sets ticks at 1/50 of
// the lowered limit, and the refresh after it puts bar and ticks back to the full rate at 1/40.
TEST_F(SetupRefreshTest, RateBarsAndTheirTicksFollowTheChannelCounts) {
  Create();
  Select(0);
  CvAdapterInfo& board = main->AdapterInfo[std::size_t(main->ActiveAdapter)];
  board.analog_in.rate = 100000;
  board.analog_out.rate = 120000;
  ASSERT_GE(board.analog_out.channels, 2u);
  main->AInNumChannelsChange(4);
  EXPECT_EQ(main->Controls.AInSampRateBar.max, 25000);
  EXPECT_EQ(main->Controls.AInSampRateBar.frequency, 625);
  main->SetAOutSampRate(100000);
  main->AOutNumChannelsChange(2);
  EXPECT_EQ(main->Controls.AOutSampRate.value, 60000);  // pulled down to the lowered limit
  EXPECT_EQ(main->Controls.AOutSampRateBar.max, 120000);
  EXPECT_EQ(main->Controls.AOutSampRateBar.frequency, 3000);
  board.analog_out.channels = 0;  // the refresh skips the output part: the change's ticks stay
  main->AOutNumChannelsChange(2);
  EXPECT_EQ(main->Controls.AOutSampRateBar.max, 120000);
  EXPECT_EQ(main->Controls.AOutSampRateBar.frequency, 2400);
}

TEST_F(SetupRefreshTest, GridShowsAndTakesPickListTexts) {
  Create();
  Select(0);
  main->AInNumChannelsChange(2);
  main->AInEntries[0] = {1, 0, 6};
  main->AInEntries[1] = {0, 0, 99};  // outside the types: the row shows the first items
  EXPECT_EQ(main->AInGridRow(0)[0], "1");
  EXPECT_EQ(main->AInGridRow(0)[2], "FFT");
  EXPECT_EQ(main->AInGridRow(1), (std::array<std::string, 3>{"0", main->AInRangePicks().at(0), "Volt"}));
  const ChannelEntry third = main->AInEntries[2];
  main->ChanListGridSetEditText(2, 2, "K-\u00B0C");
  main->ChanListGridSetEditText(0, 2, "3");
  main->ChanListGridSetEditText(0, 2, "nonsense");  // keeps the entry
  main->ChanListGridSetEditText(0, 3, "1");          // beyond the entries
  EXPECT_EQ(main->AInEntries[1], (ChannelEntry{3, 0, 5}));
  EXPECT_EQ(main->AInEntries[2], third);
  main->TypesGroupClick(1);
  EXPECT_EQ(main->AInRangePicks().at(0).substr(0, 3), " 0-");
}

TEST_F(SetupRefreshTest, TimerTypesOnlyInTimerMode) {
  Create();
  main->Controls.TimerMode[1].Set(1);
  main->TimerModeClick();
  EXPECT_EQ(main->Controls.TimerType[0].index, 0);
  EXPECT_FALSE(main->Controls.TimerTypeEnabled(0));
  EXPECT_TRUE(main->Controls.TimerTypeEnabled(1));
  EXPECT_FALSE(main->Controls.TimerTypeEnabled(3));
}

TEST_F(SetupRefreshTest, UserClicksOnPortBoxesUseEachPortOnce) {
  Create();
  Select(1);  // the digital-I/O board
  auto click = [&](bool input, int p) {
    auto& box = (input ? main->Controls.DInPort : main->Controls.DOutPort)[std::size_t(p)];
    input ? main->SetDInPort(p, ClickedState(box.state)) : main->SetDOutPort(p, ClickedState(box.state));
  };
  click(true, 2);
  EXPECT_EQ(main->Controls.DOutPort[2].state, CheckState::Grayed);
  click(false, 2);
  EXPECT_EQ(main->Controls.DOutPort[2].state, CheckState::Checked);
  EXPECT_EQ(main->Controls.DInPort[2].state, CheckState::Grayed);
  click(false, 2);  // released: the input box is grayed, not checked, so both clear
  EXPECT_EQ(main->Controls.DOutPort[2].state, CheckState::Unchecked);
  EXPECT_EQ(main->Controls.DInPort[2].state, CheckState::Unchecked);
}

}  // namespace
}  // namespace quillon::testing
