// The module setup dialogs' models: the channel strip and the number input.
#include <gtest/gtest.h>

#include <clocale>

#include "OxaDlabSetupModels.h"

namespace {

using namespace oxadl;

// One digit per channel up to the maximum: 1 is the current channel, 2 a present one, 3 an absent
// one. Three of four channels with the first current give "1223".
std::string States(const ChannelStrip& strip) {
  std::string out;
  for (int i = 0; i < strip.Maximum(); ++i) out += std::to_string(strip.ChannelState(i));
  return out;
}

TEST(ChannelStripTest, LessAndMoreFollowTheCount) {
  ChannelStrip strip(4, 4, 0);
  EXPECT_EQ(strip.MoreState(), kMoreDisabled);
  EXPECT_EQ(strip.LessState(), kLessEnabled);
  strip.More();
  EXPECT_EQ(strip.Count(), 4);
  strip.Less();
  EXPECT_EQ(strip.Count(), 3);
  EXPECT_EQ(strip.MoreState(), kMoreEnabled);
  EXPECT_EQ(strip.LessState(), kLessEnabled);
  EXPECT_EQ(States(strip), "1223");
  strip.Less();
  strip.Less();
  EXPECT_EQ(strip.Count(), 1);
  EXPECT_EQ(strip.LessState(), kLessDisabled);
  strip.Less();  // never below one channel
  EXPECT_EQ(strip.Count(), 1);
  strip.More();
  EXPECT_EQ(strip.LessState(), kLessEnabled);
  EXPECT_EQ(States(strip), "1233");
}

TEST(ChannelStripTest, TheCurrentChannelStaysAmongThePresentOnes) {
  // Three channels of at most eight, with labels counted from 4, so index 7 reads "11".
  ChannelStrip strip(3, 8, 4);
  EXPECT_EQ(strip.Label(0), "4");
  EXPECT_EQ(strip.Label(7), "11");
  EXPECT_FALSE(strip.Select(5));  // absent
  EXPECT_FALSE(strip.Select(0));  // already current
  ASSERT_TRUE(strip.Select(2));
  EXPECT_EQ(States(strip), "22133333");
  // Channel 2 was current and is the one removed, so the choice falls back to the last one left,
  // 1.
  strip.Less();
  EXPECT_EQ(strip.Current(), 1);
  EXPECT_EQ(States(strip), "21333333");
}

TEST(ChannelStripTest, NothingChangesTheCountWhileAMeasurementRuns) {
  ChannelStrip strip(2, 4, 0);
  strip.Draw(true);
  EXPECT_EQ(strip.LessState(), kLessDisabled);
  EXPECT_EQ(strip.MoreState(), kMoreDisabled);
  // Less and More refuse by themselves, not just through their disabled buttons: with 2 of 4
  // channels either would otherwise have room to act.
  strip.Less();
  strip.More();
  EXPECT_EQ(strip.Count(), 2);
  strip.Draw(false);
  EXPECT_EQ(strip.LessState(), kLessEnabled);
  EXPECT_EQ(strip.MoreState(), kMoreEnabled);
}

TEST(ChannelStripTest, SeparateBitsAllowSixteenAndClearingCutsTheCount) {
  ChannelStrip strip(2, 2, 0);
  strip.SetMaximum(16);
  // 2 channels and 14 more reach the new maximum of 16.
  for (int i = 0; i < 14; ++i) strip.More();
  EXPECT_EQ(strip.Count(), 16);
  EXPECT_EQ(strip.MoreState(), kMoreDisabled);
  ASSERT_TRUE(strip.Select(9));
  // Lowering the maximum cuts the count from 16 to 2 and pulls the current channel from 9 to 1,
  // the last one present.
  strip.SetMaximum(2);
  EXPECT_EQ(strip.Count(), 2);
  EXPECT_EQ(strip.Current(), 1);
  EXPECT_EQ(strip.MoreState(), kMoreDisabled);
  // Counts and maximums out of reach are kept within the strip.
  ChannelStrip wide(40, 40, 0);
  EXPECT_EQ(wide.Maximum(), kStripChannels);
  EXPECT_EQ(wide.Count(), kStripChannels);
  EXPECT_EQ(ChannelStrip(0, 4, 0).Count(), 1);
}

TEST(ReadNumberTest, CommaAndTheHostsSeparatorReadAsAPoint) {
  // A comma reads as a point whatever the separator, even with none given as '\0'. Reading stops
  // at the first character that does not belong to the number, so "10V" is 10, and a text without
  // a number is 0.
  const struct {
    const char* text;
    char separator;
    double value;
  } cases[] = {
      {"2,5", '.', 2.5}, {"2,5", ',', 2.5}, {"2.5", ',', 2.5}, {"2;5", ';', 2.5}, {"2,5", '\0', 2.5},
      {" -1.25", '.', -1.25}, {"+3", '.', 3.0}, {"10V", '.', 10.0}, {"", '.', 0.0}, {"abc", '.', 0.0},
      {"1e3", '.', 1000.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ReadNumber(c.text, c.separator), c.value) << c.text;
  // The process's locale does not change what a point means.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the text the pointer refers to.
  const std::string saved = before != nullptr ? before : "C";
  // Null means the German locale is not installed here; the check is then skipped.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    EXPECT_DOUBLE_EQ(ReadNumber("2.5", ','), 2.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
}

}  // namespace
