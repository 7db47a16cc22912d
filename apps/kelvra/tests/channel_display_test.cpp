// The channel display's model: captions, the menu, the type question, and its settings in the
// settings file.
#include "ChannelDisplay.h"

#include <gtest/gtest.h>

#include "TCouple.h"
#include "fake_library.h"
#include "vcl/Format.h"

namespace kelvra {
namespace {

// Gives each test a display bound to a settings file that does not exist yet, in a freshly emptied
// folder. The confirm callback records every question and replies with answer_, so a test can
// choose Yes or No and also prove that nothing was asked.
class ChannelDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = (test::FreshFolder("channel_display") / "tcouple.ini").string();
    display_.SetINIname(ini_);
    display_.SetConfirm([this](const std::string& question) {
      questions_.push_back(question);
      return answer_;
    });
  }
  std::string ini_;
  ChannelDisplay display_;
  std::vector<std::string> questions_;
  bool answer_ = true;
};

// The state before any channel is chosen. The indices used throughout these tests are menu
// positions: modes from 0, ranges from 4, J and K at 8 and 9, "Logged" at 11, with separators at 3
// and 10.
TEST_F(ChannelDisplayTest, StartsAsTheLabelIsMade) {
  // The initial caption ends in a space; the one built after SetTemperature does not.
  EXPECT_EQ(display_.Caption(), "(J) 0.0000 V ");
  EXPECT_EQ(display_.Channel(), -1);
  EXPECT_EQ(display_.ResolutionMask(), "#,0");
  const auto& menu = display_.Menu();
  EXPECT_EQ(menu[0].caption, "Volts");
  EXPECT_TRUE(menu[0].checked);
  EXPECT_TRUE(menu[4].checked);
  EXPECT_TRUE(menu[8].checked && menu[8].newColumn);
  EXPECT_TRUE(menu[3].Separator() && menu[10].Separator());
  EXPECT_EQ(menu[11].caption, "Logged");
  EXPECT_EQ(menu[11].hint, "Incude/exclude channel to log file");
}

TEST_F(ChannelDisplayTest, CaptionsByModeTypeAndResolution) {
  display_.SetTemperature(0.5f);
  EXPECT_EQ(display_.Caption(), "(J) 0.5000 V");
  display_.SetCoupleType(TTCoupleType::tct_K);
  display_.SetCoupleMode(TTCoupleMode::tcm_C);
  // Repeats the K scaling of RackToMillivolts by hand, about 2.0218 mV. Resolution 1 leaves the
  // interpolated value unrounded, so the whole number in the caption comes from the "#,0" mask.
  const double celsius = InterpolateK(1, 0.5 * 1000 / 247.3 - 0.000011);
  EXPECT_DOUBLE_EQ(display_.Temperature(), celsius);
  EXPECT_EQ(display_.Caption(), "(K) " + vcl::FormatFloat("#,0", celsius) + "°C");
  display_.SetResolution(10);
  display_.SetCoupleMode(TTCoupleMode::tcm_F);
  EXPECT_EQ(display_.ResolutionMask(), "#,#0.0");
  EXPECT_EQ(display_.Caption(), "(K) " + vcl::FormatFloat("#,#0.0", ToFahrenheit(InterpolateK(10, 0.5 * 1000 / 247.3 - 0.000011))) + "°F");
  // The Fahrenheit range captions are round figures, not conversions: 100 °C is exactly 212 °F and
  // 400 °C is 752 °F.
  EXPECT_EQ(display_.Menu()[4].caption, "32..210 °F");
  EXPECT_EQ(display_.Menu()[6].caption, "32..750 °F");
  display_.SetResolution(11);
  EXPECT_EQ(display_.ResolutionMask(), "#,##0.00");
  // 9999 stays 9999 in Fahrenheit.
  display_.SetTemperature(20.0f);
  // 20 V on type K is about 80.9 mV, far beyond the table's last entry.
  EXPECT_EQ(display_.Temperature(), 9999.0);
  EXPECT_EQ(display_.Caption(), "(K) 9,999.00°F");
  // A large voltage keeps the thousands separator.
  display_.SetCoupleMode(TTCoupleMode::tcm_V);
  display_.SetTemperature(1234.5f);
  // In volts mode the caption shows the voltage as it was handed in, not the thermocouple's
  // millivolts.
  EXPECT_EQ(display_.Caption(), "(K) 1,234.5000 V");
}

TEST_F(ChannelDisplayTest, ClicksAndMenuItemsAreSavedInTheChannelsSection) {
  display_.SetChannel(17);
  display_.Click();  // volts -> Celsius
  EXPECT_EQ(display_.CoupleMode(), TTCoupleMode::tcm_C);
  display_.ChooseMenuItem(6);   // 0..400 °C
  display_.ChooseMenuItem(11);  // Logged
  display_.ChooseMenuItem(9);   // K, after Yes
  // Of the three menu choices only the type change asks; the range and "Logged" are saved
  // directly.
  EXPECT_EQ(questions_, std::vector<std::string>{ChannelDisplay::kTypeQuestion});
  const vcl::IniFile ini(ini_);
  // The default of -1 tells a missing key from a stored 0.
  EXPECT_EQ(ini.ReadInteger("Channel17", "CoupleMode", -1), 1);
  EXPECT_EQ(ini.ReadInteger("Channel17", "CoupleRange", -1), 2);
  EXPECT_EQ(ini.ReadInteger("Channel17", "CoupleType", -1), 1);
  EXPECT_TRUE(ini.ReadBool("Channel17", "Logged", false));
  EXPECT_TRUE(display_.Menu()[6].checked && !display_.Menu()[4].checked);
  EXPECT_TRUE(display_.Menu()[9].checked && !display_.Menu()[8].checked);
  display_.Click();
  display_.Click();
  // Two more clicks lead from Celsius through Fahrenheit back to volts.
  EXPECT_EQ(display_.CoupleMode(), TTCoupleMode::tcm_V);
  EXPECT_TRUE(display_.Menu()[0].checked);
  // `ini` was made before these clicks, so this also requires its reads to see what was written to
  // the file since.
  EXPECT_EQ(ini.ReadInteger("Channel17", "CoupleMode", -1), 0);

  // Another channel loads its own settings without asking; coming back loads these again.
  display_.SetChannel(3);
  EXPECT_EQ(display_.CoupleType(), TTCoupleType::tct_J);
  EXPECT_FALSE(display_.Logged());
  display_.SetChannel(17);
  EXPECT_EQ(display_.CoupleType(), TTCoupleType::tct_K);
  EXPECT_EQ(display_.CoupleRange(), TTCoupleRange::tcr_400);
  EXPECT_TRUE(display_.Logged());
  // Still one question: loading a stored K must not ask as choosing it from the menu does.
  EXPECT_EQ(questions_.size(), 1u);
}

TEST_F(ChannelDisplayTest, NoToTheTypeQuestionKeepsTheTypeAndStillRewritesTheSection) {
  display_.SetChannel(2);
  // Written after SetChannel, so the display still holds its defaults while the file says mode 2.
  // That difference shows whose values the save uses.
  test::WriteFile(ini_, "[Channel2]\nCoupleMode=2\n");
  answer_ = false;
  display_.ChooseMenuItem(9);
  EXPECT_EQ(display_.CoupleType(), TTCoupleType::tct_J);
  EXPECT_TRUE(display_.Menu()[8].checked);
  EXPECT_FALSE(display_.Menu()[9].checked);
  const vcl::IniFile ini(ini_);
  // The section is rewritten even after No, with the kept type J as 0.
  EXPECT_EQ(ini.ReadInteger("Channel2", "CoupleType", -1), 0);
  EXPECT_EQ(ini.ReadInteger("Channel2", "CoupleMode", -1), 0);  // the display's own values
  EXPECT_EQ(ini.ReadInteger("Channel2", "CoupleRange", -1), 0);
}

TEST_F(ChannelDisplayTest, BrokenSettingsReadAsDefaults) {
  // One line for each kind of input: names in another letter case still match, 7 is outside the
  // modes and "x" is no number, so both give defaults, while "$2" is read as hexadecimal 2. A
  // broken key does not spoil the good ones beside it.
  test::WriteFile(ini_, "[channel5]\ncouplemode=7\nCoupleType=x\nCoupleRange=$2\nLogged=1\n");
  display_.SetChannel(5);
  EXPECT_EQ(display_.CoupleMode(), TTCoupleMode::tcm_V);
  EXPECT_EQ(display_.CoupleType(), TTCoupleType::tct_J);
  EXPECT_EQ(display_.CoupleRange(), TTCoupleRange::tcr_400);
  EXPECT_TRUE(display_.Logged());
  EXPECT_TRUE(questions_.empty());
}

}  // namespace
}  // namespace kelvra
