// The logger's Run, ticks and Stop over a fake library: the calls, the means, the displays, the
// log file byte for byte, the chart, and every failure.
#include "Logger.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "TCouple.h"
#include "fake_library.h"
#include "vcl/Format.h"
#include "vcl/Notifier.h"

namespace kelvra {
namespace {

// Rack volts that read as exactly 5.269 mV (100 °C) on type J and 4.096 mV (100 °C) on type K.
const float kJ100 = static_cast<float>((5.269 + 0.000016) * 193.4 / 1000.0);
// Adds back the 0.000011 mV that the type K conversion subtracts, so the reading lands on the
// table value: 4.096011 * 247.3 / 1000 is about 1.01294 V at the rack.
const float kK100 = static_cast<float>((4.096 + 0.000011) * 247.3 / 1000.0);

// Members are built in declaration order, and each needs the ones above it: the paths come from
// the folder, the settings model takes the ini path, and the logger takes the settings. Keep that
// order when adding members.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Channel 3 leaves type and range to their defaults, J and 100; channel 5 sets K, Fahrenheit
    // and range 200. Both are logged, so one line covers two modes, types and ranges.
    test::WriteFile(ini_, "[Settings]\nLogName=" + log_ +
                              "\n[Channel3]\nCoupleMode=1\nLogged=1\n[Channel5]\nCoupleMode=2\nCoupleType=1\n"
                              "CoupleRange=1\nLogged=1\n");
    library_.volts[3] = kJ100;
    library_.volts[5] = kK100;
    // The model was constructed before the ini file existed, so FormCreate has to come after the
    // write, and the logger takes the settings only once they are loaded.
    settings_.FormCreate();
    logger_.TakeSettings();
    logger_.SetBank(0);  // the displays read the file written here
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const vcl::Message& m : notifier_.Messages()) texts.push_back(m.text);
    return texts;
  }
  // Compares whole recorded strings. It suits CVAIClear, which is recorded bare; a call recorded
  // with its arguments is not found by its name alone.
  long Count(const std::string& call) const { return std::count(library_.calls.begin(), library_.calls.end(), call); }

  // Named after the running test, so tests do not share an ini or log file.
  std::filesystem::path folder_ = test::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string ini_ = (folder_ / "tcouple.ini").string();
  std::string log_ = (folder_ / "tcouple.log").string();
  vcl::RecordingNotifier notifier_;
  test::FakeLibrary library_;
  SettingsModel settings_{&library_, ini_};
  Logger logger_{&library_, settings_};
  const Moment at_ = MakeMoment(2026, 12, 15, 1, 2, 3, 4);
};

// The numbers carry no leading zeros and the field is filled with blanks to 13 characters. The
// longest time takes 12, so at least one blank is left before the data.
TEST_F(LoggerTest, TimeField) {
  EXPECT_EQ(TimeField(at_), "1:2:3.4      ");
  EXPECT_EQ(TimeField(MakeMoment(2026, 1, 1, 23, 59, 59, 999)), "23:59:59.999 ");
  EXPECT_EQ(TimeField(MakeMoment(2026, 1, 1, 0, 0, 0, 0)), "0:0:0.0      ");
}

TEST_F(LoggerTest, RunWritesTheHeaderAndEachTickOneLineByteForByte) {
  ASSERT_TRUE(logger_.Run(at_));
  EXPECT_FALSE(logger_.RateEnabled());
  // Only the logged channels appear, in channel order, each item led by its comma. The four
  // strings run in parallel: the second item of each belongs to channel 5.
  EXPECT_EQ(logger_.Header().numbers, ",3,5");
  EXPECT_EQ(logger_.Header().types, ",J,K");
  EXPECT_EQ(logger_.Header().modes, ",C,F");
  EXPECT_EQ(logger_.Header().ranges, ",100,200");
  ASSERT_EQ(logger_.Tick(at_), Logger::TickOutcome::Logged);
  ASSERT_EQ(logger_.Tick(MakeMoment(2026, 12, 15, 13, 40, 5, 120)), Logger::TickOutcome::Logged);
  const std::string t = "1:2:3.4      ";
  // The header lines carry the time given to Run, the data lines the time given to their own Tick.
  // Both channels are at 100 °C; channel 5 logs 100 * 1.8 + 32 = 212.
  EXPECT_EQ(test::ReadFile(log_),
            t + "Corvane thermocouple log file. Created/appended : 2026-12-15 01:02:03\r\n" + t +
                "Log channels information : numbers (0..63)\r\n" + t + ",3,5\r\n" + t +
                "Log channels information : types (J/K)\r\n" + t + ",J,K\r\n" + t +
                "Log channels information : modes (V/F/C)\r\n" + t + ",C,F\r\n" + t +
                "Log channels information : ranges (in C) 100 ~ 1.1V; 200 ~ 2.2 V; 400 ~ 4.4 V; all ~ 10 V\r\n" + t +
                ",100,200\r\n" + t + ",100 ,212 \r\n" + "13:40:5.120  ,100 ,212 \r\n");
  // The library saw the cycle as the board expects it: board 1, every channel listed, range
  // code 1, the gain codes of the ranges.
  const std::vector<std::string> cycle{"CVAIConfig 1 60000 1 0 64", "CVAIStart 0 1 20000 4", "CVAIRead 125 0.000000 0",
                                       "CVAIClear"};
  // Guards the step back from end() below, which would be undefined with fewer than four calls.
  ASSERT_GE(library_.calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(library_.calls.end() - 4, library_.calls.end()), cycle);
  EXPECT_EQ(library_.flags, std::vector<std::int32_t>(64, 1));
  // The gain code follows the range: 3 for range 100, 2 for range 200. Channel 0 has no section in
  // the file and so gets the code of the default range.
  EXPECT_EQ(library_.gains[3], 3);
  EXPECT_EQ(library_.gains[5], 2);
  EXPECT_EQ(library_.gains[0], 3);
  EXPECT_NEAR(logger_.Mean(3), kJ100, 1e-6);
  // Compared exactly: the display holds the very mean the logger computed, not a value converted
  // back from its caption.
  EXPECT_EQ(logger_.Display(3).StoredVolts(), logger_.Mean(3));
  EXPECT_EQ(logger_.Display(5).Caption(), "(K) 212°F");

  // Modes volts log millivolts in the default float format; append keeps what was there.
  logger_.Stop();
  test::WriteFile(ini_, "[Settings]\nLogName=" + log_ + "\nIncludeHeader=0\n[Channel0]\nLogged=1\n");
  settings_.FormCreate();
  library_.volts[0] = 0.5f;
  // Taken before Run, so the comparison also shows that Run adds nothing when the header is off:
  // only the tick's line follows.
  const std::string before = test::ReadFile(log_);
  ASSERT_TRUE(logger_.Run(at_));
  ASSERT_EQ(logger_.Tick(at_), Logger::TickOutcome::Logged);
  EXPECT_EQ(test::ReadFile(log_), before + t + "," + vcl::FloatToStr(ConvertChannel(0, 0, 0, 0.5)) + " \r\n");
}

TEST_F(LoggerTest, WithoutAppendTheOldLogGoesAndWithoutLoggedChannelsNothingIsWritten) {
  test::WriteFile(log_, "old line\r\n");
  // Written to the file only, so FormCreate has to run again before the logger sees it.
  vcl::IniFile(ini_).WriteBool("Settings", "AppendExist", false);
  settings_.FormCreate();
  ASSERT_TRUE(logger_.Run(at_));
  EXPECT_EQ(test::ReadFile(log_).find("old line"), std::string::npos);
  EXPECT_EQ(test::ReadFile(log_).rfind("1:2:3.4      Corvane thermocouple log file.", 0), 0u);
  logger_.Stop();

  // With the file gone, a write of any kind would show as the file coming back.
  std::filesystem::remove(log_);
  // FormCreate is not called after this, so the channel flags have to be picked up from the file
  // once the acquisition starts. The header setting is still on, yet with no logged channel there
  // is no header either.
  for (const int c : {3, 5}) vcl::IniFile(ini_).WriteBool(ChannelSection(c), "Logged", false);
  ASSERT_TRUE(logger_.Run(at_));
  EXPECT_EQ(logger_.Tick(at_), Logger::TickOutcome::Shown);
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(LoggerTest, MeansByTheRackScaleAndTheScansRead) {
  library_.volts[16] = 0.1f;
  logger_.SetRackScaledByTen(true);
  // A bank is 16 channels, so display 0 of bank 1 shows channel 16. With the rack scale on, its
  // 0.1 V counts as 1.0 V in both the mean and the display.
  logger_.SetBank(1);
  ASSERT_TRUE(logger_.Run(at_));
  ASSERT_EQ(logger_.Tick(at_), Logger::TickOutcome::Logged);
  EXPECT_NEAR(logger_.Mean(16), 1.0f, 1e-5);
  EXPECT_EQ(logger_.Display(0).Channel(), 16);
  EXPECT_NEAR(logger_.Display(0).StoredVolts(), 1.0f, 1e-5);
  EXPECT_EQ(logger_.Display(0).Caption(), "(J) 1.0000 V");

  // A short read is averaged over what it brought; none at all leaves the tick out.
  logger_.SetRackScaledByTen(false);
  // The divisor must be the scans delivered: 50 scans of 0.1 V sum to 5, and dividing by the 125
  // asked for would give 0.04.
  library_.scansDelivered = 50;
  ASSERT_EQ(logger_.Tick(at_), Logger::TickOutcome::Logged);
  EXPECT_NEAR(logger_.Mean(16), 0.1f, 1e-6);
  library_.scansDelivered = 0;
  EXPECT_EQ(logger_.Tick(at_), Logger::TickOutcome::NoScans);
  // An empty read is not a failure. The acquisition goes on, unlike after an error code from the
  // library.
  EXPECT_TRUE(logger_.Running());
}

TEST_F(LoggerTest, TheChartFollowsTheNewestPointAcrossMidnight) {
  logger_.SetRate(0);  // "100 ms": 30 s and 1 s of padding
  EXPECT_EQ(logger_.IntervalMs(), 100);
  // The choice is saved at once, as its index and not as milliseconds.
  EXPECT_EQ(vcl::IniFile(ini_).ReadInteger("Settings", "Rate", -1), 0);
  logger_.SetDisplayChannel(2, 5);
  EXPECT_EQ(vcl::IniFile(ini_).ReadInteger("Settings", "DisplayChannel2", -1), 5);
  ASSERT_TRUE(logger_.Run(at_));
  // The two moments are one second apart but on different dates. Points placed by time of day
  // alone would put the second almost a day before the first.
  const Moment late = MakeMoment(2026, 12, 15, 23, 59, 59, 500);
  const Moment early = MakeMoment(2026, 12, 16, 0, 0, 0, 500);
  ASSERT_EQ(logger_.Tick(late), Logger::TickOutcome::Logged);
  ASSERT_EQ(logger_.Tick(early), Logger::TickOutcome::Logged);
  const ChartModel& chart = logger_.Chart();
  // Days times 86400 gives seconds. The axis ends 1 s after the newest point and spans 30 s, so it
  // starts 29 s before that point.
  EXPECT_NEAR((chart.AxisMaximum() - early.days) * 86400.0, 1.0, 1e-6);
  EXPECT_NEAR((chart.AxisMaximum() - chart.AxisMinimum()) * 86400.0, 30.0, 1e-6);
  ASSERT_EQ(chart.Points(2).size(), 2u);
  EXPECT_NEAR((chart.Points(2)[1].x - chart.Points(2)[0].x) * 86400.0, 1.0, 1e-6);
  EXPECT_EQ(chart.Points(2)[1].y, 212.0);  // channel 5 in °F
  EXPECT_EQ(chart.Points(4)[1].y, 100.0);  // channel 3 in °C
  // The axis is laid out again at once, without waiting for a tick: it now ends a quarter of a day
  // after the newest point and spans two days.
  logger_.SetRate(8);
  EXPECT_NEAR(chart.AxisMaximum() - early.days, 0.25, 1e-9);
  EXPECT_NEAR(chart.AxisMaximum() - chart.AxisMinimum(), 2.0, 1e-9);
}

TEST_F(LoggerTest, ABoardThatFailsStopsTheAcquisitionWithItsMessage) {
  // Each case names the result field of one library call through a pointer to member, so a single
  // loop can fail the configuration, the start and the read in turn.
  struct Case {
    std::int32_t test::FakeLibrary::*result;
    Logger::TickOutcome outcome;
    const char* text;
  } cases[] = {
      {&test::FakeLibrary::configResult, Logger::TickOutcome::ConfigFailed, Logger::kConfigError},
      {&test::FakeLibrary::startResult, Logger::TickOutcome::StartFailed, Logger::kStartError},
      {&test::FakeLibrary::readResult, Logger::TickOutcome::ReadFailed, "Error - analog input read error"},
  };
  for (const Case& c : cases) {
    notifier_.Clear();
    library_.*c.result = -10842;
    // Makes Run switch the displays off, so that the checks after the tick can tell that a failure
    // switches them on again.
    logger_.SetChangesEnabled(false);
    ASSERT_TRUE(logger_.Run(at_));
    EXPECT_FALSE(logger_.DisplaysEnabled());
    // The fake keeps its calls across the rounds, so only growth counts. The task has to be
    // cleared even when the configuration itself failed.
    const long clears = Count("CVAIClear");
    EXPECT_EQ(logger_.Tick(at_), c.outcome);
    EXPECT_FALSE(logger_.Running());
    EXPECT_TRUE(logger_.DisplaysEnabled());
    EXPECT_TRUE(logger_.RateEnabled());
    EXPECT_GT(Count("CVAIClear"), clears);
    EXPECT_EQ(Texts(), std::vector<std::string>{c.text});
    // Reset so that the next round reaches its own call instead of stopping at this one.
    library_.*c.result = 0;
  }
  // A channel count beyond the flags given would let the read write past the buffers.
  notifier_.Clear();
  library_.countOverride = 65;
  ASSERT_TRUE(logger_.Run(at_));
  EXPECT_EQ(logger_.Tick(at_), Logger::TickOutcome::ConfigFailed);
  // With no library and no Run, a tick returns before making any call.
  EXPECT_EQ(Logger(nullptr, settings_).Tick(at_), Logger::TickOutcome::NotRunning);
}

TEST_F(LoggerTest, ALogThatCannotBeWrittenIsReportedAndNeverTruncated) {
  const std::string missing = (folder_ / "no-such-folder" / "tcouple.log").string();
  vcl::IniFile(ini_).WriteString("Settings", "LogName", missing);
  settings_.FormCreate();
  EXPECT_FALSE(logger_.Run(at_));
  EXPECT_FALSE(logger_.Running());
  EXPECT_EQ(Texts(), std::vector<std::string>{"Unable to write to the log file " + missing});

  // Without the header the first tick finds out, stops, and the chart still has the point.
  notifier_.Clear();
  // With the header off, Run has nothing to write and succeeds, so the bad path comes to light
  // only at the first data line.
  vcl::IniFile(ini_).WriteBool("Settings", "IncludeHeader", false);
  settings_.FormCreate();
  ASSERT_TRUE(logger_.Run(at_));
  EXPECT_EQ(logger_.Tick(at_), Logger::TickOutcome::LogFailed);
  EXPECT_FALSE(logger_.Running());
  EXPECT_EQ(logger_.Chart().Points(1).size(), 1u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Unable to write to the log file " + missing});

  // A folder in the log's place is neither removed nor written into.
  notifier_.Clear();
  // The folder is empty, and std::filesystem::remove would delete an empty folder. With appending
  // off, the old log is due for removal, so the logger has to tell a folder from a file first.
  std::filesystem::create_directories(log_);
  vcl::IniFile ini(ini_);
  ini.WriteString("Settings", "LogName", log_);
  ini.WriteBool("Settings", "AppendExist", false);
  ini.WriteBool("Settings", "IncludeHeader", true);
  settings_.FormCreate();
  EXPECT_FALSE(logger_.Run(at_));
  EXPECT_TRUE(std::filesystem::is_directory(log_));
  EXPECT_EQ(Texts().size(), 1u);
}

}  // namespace
}  // namespace kelvra
