// The acquisition cycle through the built LabVIEW library, bound by name as the program binds
// it, on an emulated multifunction board whose inputs show known signals; the emulator's manual
// clock is moved on once the cycle has started the acquisition.
#include <cmath>

#include <gtest/gtest.h>

#include "Logger.h"
#include "TCouple.h"
#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "fake_library.h"
#include "vcl/Notifier.h"

namespace kelvra {
namespace {

// Forwards to the library and lets the emulated board acquire what the read will ask for.
class ClockedLibrary final : public LvAnalogIn {
 public:
  explicit ClockedLibrary(LvAnalogIn& library) : library_(library) {}
  std::int32_t CVGetCapabilities(std::uint32_t board, BoardCapabilities& out) override {
    return library_.CVGetCapabilities(board, out);
  }
  std::int32_t CVAIConfig(std::int16_t board, std::int32_t size, std::int32_t* task, std::int32_t* count,
                          std::int16_t range, const std::int32_t* gains, std::int32_t mode, const std::int32_t* flags,
                          std::int16_t code, std::uint32_t length) override {
    return library_.CVAIConfig(board, size, task, count, range, gains, mode, flags, code, length);
  }
  std::int32_t CVAIStart(std::uint32_t task, std::int32_t total, std::int16_t clock, float* rate, std::int16_t list,
                         float conversion) override {
    const std::int32_t result = library_.CVAIStart(task, total, clock, rate, list, conversion);
    if (result == 0) cv::emu::advance_clock(std::chrono::milliseconds(250));
    return result;
  }
  std::int32_t CVAIRead(std::uint32_t task, std::uint32_t* scans, float timeout, std::uint8_t* reached,
                        std::int32_t* surplus, float* volts, std::uint16_t* raw, std::int32_t wait) override {
    return library_.CVAIRead(task, scans, timeout, reached, surplus, volts, raw, wait);
  }
  std::int32_t CVAIClear(std::int32_t* task) override { return library_.CVAIClear(task); }

 private:
  LvAnalogIn& library_;
};

using LibraryCycle = test_support::EmulatedBoards;

TEST_F(LibraryCycle, MeansOfTheBoardsSignalsThroughTheBuiltLibrary) {
  UseBoards("0x111");
  std::string error;
  std::unique_ptr<LvAnalogIn> bound = LoadLvLibrary("/nonexistent/libcvaqlv32.so", error);
  EXPECT_EQ(bound, nullptr);
  EXPECT_EQ(error.rfind("Unable to load /nonexistent/libcvaqlv32.so", 0), 0u) << error;
  bound = LoadLvLibrary(CVAQLV32_PATH, error);
  ASSERT_NE(bound, nullptr) << error;
  ClockedLibrary library(*bound);

  const std::filesystem::path folder = test::FreshFolder("library_cycle");
  const std::string ini = (folder / "tcouple.ini").string();
  const std::string log = (folder / "tcouple.log").string();
  // Channel 1 on the full range in °C, logged; channel 2 in volts on 0..100 °C (gain 8).
  test::WriteFile(ini, "[Settings]\nLogName=" + log + "\nIncludeHeader=0\n[Channel1]\nCoupleMode=1\nCoupleRange=3\n"
                       "Logged=1\n[Channel2]\nLogged=1\n");
  const double j100 = (5.269 + 0.000016) * 193.4 / 1000.0;
  ASSERT_TRUE(cv::emu::set_analog_signal(0, 1, {cv::emu::Waveform::Dc, 0.0, j100, 100.0, 0.0}));
  ASSERT_TRUE(cv::emu::set_analog_signal(0, 2, {cv::emu::Waveform::Dc, 0.0, 0.75, 100.0, 0.0}));

  vcl::RecordingNotifier notifier;
  SettingsModel settings(&library, ini);
  Logger logger(&library, settings);
  settings.FormCreate();
  ASSERT_TRUE(settings.Usable());
  const int channels = settings.ChannelCount();
  ASSERT_GE(channels, 16);
  const double gainOf8 = settings.Capabilities().gainSet == 1 ? 1.0 : 8.0;
  ASSERT_TRUE(logger.Run(MakeMoment(2026, 12, 15, 10, 0, 0, 0)));
  for (int tick = 0; tick < 3; ++tick) {
    ASSERT_EQ(logger.Tick(MakeMoment(2026, 12, 15, 10, 0, tick, 0)), Logger::TickOutcome::Logged) << tick;
    // Every tick starts a fresh acquisition: its samples are the signals' first 125 scans.
    for (int c = 0; c < channels; ++c) {
      const double high = c == 1 ? 10.0 : 10.0 / gainOf8;
      double sum = 0.0;
      for (std::uint64_t s = 0; s < kScansPerTick; ++s)
        sum += std::clamp(cv::emu::analog_signal_volts(0, c, s), 0.0, high);
      EXPECT_NEAR(logger.Mean(c), sum / kScansPerTick, high / 1024.0) << "channel " << c;
    }
    EXPECT_EQ(cv::emu::reservation(0, 1).holder, cv::emu::Holder::None);
  }
  EXPECT_EQ(logger.Display(1).Caption(), "(J) 100°C");
  const std::string text = test::ReadFile(log);
  EXPECT_EQ(text.substr(0, 13), "10:0:0.0     ");
  EXPECT_EQ(text.substr(13, 6), ",100 ,");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  logger.Stop();

  // The board failing mid-run: at the start of the transfer, then at the read's fetch. Each stops the
  // acquisition with its message, frees the board and leaves the log as it was.
  struct Fault {
    cv::Request request;
    std::vector<Logger::TickOutcome> outcomes;
    std::vector<std::string> texts;
  } faults[] = {
      {cv::Request::InputAsyncStart, {Logger::TickOutcome::StartFailed}, {Logger::kStartError}},
      {cv::Request::BufferState, {Logger::TickOutcome::ReadFailed}, {"Error - analog input read error"}},
  };
  for (const Fault& fault : faults) {
    notifier.Clear();
    ASSERT_TRUE(logger.Run(MakeMoment(2026, 12, 15, 10, 1, 0, 0)));
    cv::emu::inject_fault(static_cast<int>(fault.request), -1, 1);
    const Logger::TickOutcome outcome = logger.Tick(MakeMoment(2026, 12, 15, 10, 1, 0, 0));
    cv::emu::clear_faults();
    EXPECT_NE(std::find(fault.outcomes.begin(), fault.outcomes.end(), outcome), fault.outcomes.end())
        << static_cast<int>(fault.request);
    EXPECT_FALSE(logger.Running());
    ASSERT_EQ(notifier.Messages().size(), 1u);
    EXPECT_NE(std::find(fault.texts.begin(), fault.texts.end(), notifier.Messages()[0].text), fault.texts.end())
        << notifier.Messages()[0].text;
    EXPECT_EQ(cv::emu::reservation(0, 1).holder, cv::emu::Holder::None);
    EXPECT_EQ(test::ReadFile(log), text);
  }

  // A board that is not there is refused with its message.
  notifier.Clear();
  settings.SetBoardNumber(3);
  EXPECT_FALSE(settings.Usable());
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(notifier.Messages()[0].text,
            "The Corvane board number 3 doesn't have analog input capability. Please select another board");
  cv::emu::use_manual_clock(false);
}

}  // namespace
}  // namespace kelvra
