// The settings dialog's model and the settings file: the first start, the board check, the
// all-channel choices, broken files and a round trip.
#include "SettingsModel.h"

#include <gtest/gtest.h>

#include "Logger.h"
#include "fake_library.h"
#include "vcl/Notifier.h"

namespace kelvra {
namespace {

// The model is left to each test, because many of them must write the ini file or change the fake
// board's capabilities before FormCreate reads them. The notifier lives for the whole test and
// gathers the messages of every model in it.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Only the path is set. No file is created, so a test that writes none gets a first start.
    ini_ = (folder_ / "tcouple.ini").string();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const vcl::Message& m : notifier_.Messages()) texts.push_back(m.text);
    return texts;
  }
  std::filesystem::path folder_;
  std::string ini_;
  test::FakeLibrary library_;
  vcl::RecordingNotifier notifier_;
};

TEST_F(SettingsTest, AFirstStartUsesTheDefaultsAndWritesThemBack) {
  SettingsModel settings(&library_, ini_);
  Logger logger(&library_, settings);
  settings.FormCreate();
  logger.TakeSettings();
  EXPECT_TRUE(settings.Usable());
  EXPECT_EQ(settings.BoardNumber(), 1);
  EXPECT_EQ(settings.global.logName, GlobalSettings::DefaultLogName());
  EXPECT_TRUE(settings.global.includeHeader && settings.global.appendExist);
  EXPECT_EQ(logger.Rate(), 1);
  EXPECT_EQ(logger.IntervalMs(), 1000);
  // Displays count from 1 and channels from 0, so by default display s shows channel s - 1.
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(logger.DisplayChannel(s), s - 1);
  // Room for one tick of a full board: 125 scans of 64 channels, 8000 samples, once as volts and
  // once as raw codes.
  EXPECT_EQ(settings.Volts().size(), 125u * 64u);
  EXPECT_EQ(settings.Raw().size(), 125u * 64u);
  const std::string text = test::ReadFile(ini_);
  for (const char* line : {"Resolution=0", "Logged=2", "CoupleType=0", "CoupleMode=0", "IncludeHeader=1",
                           "AppendExist=1", "Rate=1", "DisplayChannel1=0", "DisplayChannel4=3"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_NE(text.find("LogName=" + GlobalSettings::DefaultLogName()), std::string::npos);
  // The all-channel choices start at values that leave the channels alone, so saving them must not
  // create channel sections.
  EXPECT_EQ(text.find("[Channel"), std::string::npos);  // "No change" everywhere
  EXPECT_TRUE(Texts().empty());
}

TEST_F(SettingsTest, TheSettingsRoundTripAndBrokenKeysTakeTheirDefaults) {
  // The lower-case section name must still be found. 63 is the highest channel; 64, -1 and a word
  // each fall back to the default of their own display, which gives 63, 1, 2, 3. Rate 9 is past
  // the last choice and becomes 1.
  test::WriteFile(ini_,
                  "; kept\n[settings]\nBoard=1\nLogName=/data/rack.log\nIncludeHeader=0\nAppendExist=0\n"
                  "Resolution=3\nDisplayChannel1=63\nDisplayChannel2=64\nDisplayChannel3=-1\nDisplayChannel4=oops\n"
                  "Rate=9\n");
  SettingsModel settings(&library_, ini_);
  settings.FormCreate();
  EXPECT_EQ(settings.global.logName, "/data/rack.log");
  EXPECT_FALSE(settings.global.includeHeader);
  EXPECT_FALSE(settings.global.appendExist);
  EXPECT_EQ(settings.global.resolution, 3);
  EXPECT_EQ(settings.global.displayChannels, (std::array<int, 4>{63, 1, 2, 3}));
  EXPECT_EQ(settings.global.rate, 1);
  // What was saved reads back the same; the comment stays.
  const GlobalSettings again = ReadGlobalSettings(vcl::IniFile(ini_));
  EXPECT_EQ(again.logName, "/data/rack.log");
  EXPECT_EQ(again.resolution, 3);
  EXPECT_FALSE(again.includeHeader);
  EXPECT_EQ(test::ReadFile(ini_).rfind("; kept\n", 0), 0u);
  for (const char* broken : {"Board=9", "Board=x", "Board="}) {
    test::WriteFile(ini_, std::string("[Settings]\n") + broken + "\nLogName=\n");
    const GlobalSettings s = ReadGlobalSettings(vcl::IniFile(ini_));
    EXPECT_EQ(s.board, 1) << broken;
    EXPECT_EQ(s.logName, GlobalSettings::DefaultLogName()) << broken;
  }
  // Every field differs from its default, so one that is lost on the way shows up. Channel 41 has
  // no section and must read as all defaults.
  ChannelSettings channel{2, 1, 3, true};
  vcl::IniFile file(ini_);
  WriteChannelSettings(file, 40, channel);
  EXPECT_EQ(ReadChannelSettings(file, 40), channel);
  EXPECT_EQ(ReadChannelSettings(file, 41), ChannelSettings{});
}

TEST_F(SettingsTest, AllChannelsAndKThermocoupleWriteEveryChannelOfTheBoard) {
  library_.capabilities.aiChannels = 32;
  SettingsModel settings(&library_, ini_);
  Logger logger(&library_, settings);
  int reloads = 0;
  // Setting the same bank again makes the displays reload their channels. The handler is attached
  // before FormCreate so that a call made there is counted too.
  settings.onChannelsChanged = [&] {
    ++reloads;
    logger.SetBank(logger.Bank());
  };
  settings.FormCreate();
  // 32 channels fill banks 0 and 1 exactly; banks 2 and 3 have no channel to show.
  EXPECT_TRUE(logger.BankEnabled(1));
  EXPECT_FALSE(logger.BankEnabled(2));
  EXPECT_FALSE(logger.BankEnabled(3));
  settings.logChannels = 1;
  settings.coupleType = 1;
  // For the range, 0 means no change, so the choices sit one above the stored values: choice 4 is
  // saved as 3. The mode stays at 0, which is why no CoupleMode key is written below.
  settings.coupleRange = 4;
  EXPECT_TRUE(settings.Ok(false));
  const vcl::IniFile ini(ini_);
  for (int n = 0; n < 32; ++n) {
    EXPECT_TRUE(ini.ReadBool(ChannelSection(n), "Logged", false)) << n;
    EXPECT_EQ(ini.ReadInteger(ChannelSection(n), "CoupleType", -1), 1) << n;
    EXPECT_EQ(ini.ReadInteger(ChannelSection(n), "CoupleRange", -1), 3) << n;
    EXPECT_FALSE(ini.ValueExists(ChannelSection(n), "CoupleMode")) << n;
  }
  // The loop over the channels has to end at the board's count, not at the 64 the program can
  // handle.
  EXPECT_FALSE(ini.SectionExists("Channel32"));
  EXPECT_EQ(ini.ReadInteger("Settings", "Logged", -1), 1);
  EXPECT_EQ(ini.ReadInteger("Settings", "CoupleType", -1), 1);
  // Two calls over FormCreate and Ok together. The display checks below rely on the one that
  // follows the save.
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(logger.Display(0).CoupleType(), TTCoupleType::tct_K);
  EXPECT_TRUE(logger.Display(15).Logged());
  // The "Board" page writes only the board.
  settings.SetBoardNumber(1);
  EXPECT_TRUE(settings.Ok(true));
  EXPECT_EQ(ini.ReadInteger("Settings", "Board", -1), 1);
}

TEST_F(SettingsTest, ABoardWithoutAnalogInputsIsRefusedAndNothingIsSaved) {
  // The capability call itself still succeeds here; a count of zero inputs is enough for the
  // refusal.
  library_.capabilities.aiChannels = 0;
  SettingsModel settings(&library_, ini_);
  Logger logger(&library_, settings);
  settings.FormCreate();
  EXPECT_FALSE(settings.Usable());
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "The Corvane board number 1 doesn't have analog input capability. Please select another board"});
  EXPECT_EQ(settings.Info().gains, "...");
  EXPECT_FALSE(settings.Ok(false));
  EXPECT_FALSE(logger.Run(MakeMoment(2026, 1, 1, 0, 0, 0, 0)));
  // Run was refused before any acquisition began, so there is no task to clear.
  EXPECT_EQ(std::count(library_.calls.begin(), library_.calls.end(), "CVAIClear"), 0);

  // A failing capability call, and no library at all, are refused the same way.
  notifier_.Clear();
  // The inputs are put back so that only the error code can be the cause of the next refusal.
  library_.capabilities.aiChannels = 16;
  library_.capabilitiesResult = -10402;
  EXPECT_FALSE(settings.ReadBoardCapabilities());
  SettingsModel without(nullptr, ini_);
  without.FormCreate();
  EXPECT_FALSE(without.Usable());
  // One message from the direct check and one from the model without a library: each refusal is
  // reported once.
  EXPECT_EQ(Texts().size(), 2u);

  // Board 2 answers: usable, and its facts are shown.
  library_.capabilitiesResult = 0;
  // The fake now answers for board 2, so the model has to ask about the newly chosen board and
  // drop the earlier refusal.
  library_.usableBoard = 2;
  library_.capabilities.gainSet = 1;
  settings.SetBoardNumber(2);
  EXPECT_TRUE(settings.Usable());
  const SettingsModel::InfoLabels info = settings.Info();
  EXPECT_EQ(info.gains, "1,10,100,1000");
  EXPECT_EQ(info.brdType, "CV-AI-3064");
  EXPECT_EQ(info.aiNum, "16");
  // A number set here is limited to the highest board, 4. The same 9 read from the file becomes
  // the default board 1 instead.
  settings.SetBoardNumber(9);
  EXPECT_EQ(settings.BoardNumber(), 4);
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeWrittenIsReported) {
  std::filesystem::create_directories(ini_);  // a folder in the file's place
  SettingsModel settings(&library_, ini_);
  settings.FormCreate();
  // Stops the test before front() is called on an empty list. Only the first message is checked,
  // since more than one write may fail.
  ASSERT_FALSE(Texts().empty());
  EXPECT_EQ(Texts().front(), "Unable to write to " + ini_);
}

}  // namespace
}  // namespace kelvra
