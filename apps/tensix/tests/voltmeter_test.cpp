// The voltmeter over emulated boards: what reaches the board, the averages against the
// emulator's known signal, volts by range and polarity, the bank and the reservations.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Voltmeter.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"

namespace tensix {
namespace {

void NoSleep(std::chrono::milliseconds) {}

class MeterOnBoards : public test_support::EmulatedBoards {
 protected:
  MeterOnBoards() : EmulatedBoards(test_support::EmulatorClock::Real) {}
  // No board left for the next test.
  void TearDown() override {
    EmulatedBoards::TearDown();
    UseBoards("");
  }
  static void SetDc(int board, int channel, double volts) {
    cv::emu::AnalogSignal dc;
    dc.waveform = cv::emu::Waveform::Dc;
    dc.offset = volts;
    ASSERT_TRUE(cv::emu::set_analog_signal(board, channel, dc));
  }
  // The channel lists that reached a board: the first entry and the count of each.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> Lists(int board) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lists;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
      if (r.board == static_cast<std::uint32_t>(board) && r.code == static_cast<int>(cv::Request::AInSetChList))
        lists.emplace_back(r.words[3], r.words[2]);
    return lists;
  }
  vcl::RecordingNotifier messages_;
};

TEST(VoltsOf, RangeAndPolarityOverTheFullScaleCount) {
  struct Case {
    DWORD flags;
    std::uint32_t fullScale, average;
    double volts;
  } cases[] = {
      {kBipolarFlag | kTenVoltFlag, 4095, 0, -10.0}, {kBipolarFlag | kTenVoltFlag, 4095, 4095, 10.0},
      {kBipolarFlag, 4095, 0, -5.0},                 {kTenVoltFlag, 65535, 65535, 10.0},
      {0, 65535, 32768, 5.0 / 65535 * 32768},        {kBipolarFlag | kTenVoltFlag, 65535, 32768, 20.0 / 65535 * 32768 - 10},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Voltmeter::VoltsOf(c.average, c.flags, c.fullScale), c.volts) << c.flags;
  EXPECT_EQ(MeterGeometry::X(0.5, true), 168 + 78);
  EXPECT_EQ(MeterGeometry::X(-1.0, true), 12);
  EXPECT_EQ(MeterGeometry::X(1.0, false), 324);
  EXPECT_EQ(MeterGeometry::X(2.0, false), 324);  // beyond full scale the bar stops at the end
}

TEST_F(MeterOnBoards, TheFirstBoardWithAnalogInputIsChosenReservedReadAndNamed) {
  UseBoards("0x14B,0x111:serial=7654321");
  for (int ch = 0; ch < kChannels; ++ch) SetDc(1, ch, -4.0 + 0.5 * ch);
  CTensixBoard board(NoSleep);
  ASSERT_TRUE(board.DriverOpen());
  EXPECT_EQ(board.Facts(0).aiBits, 0);
  EXPECT_FALSE(board.IsOpen(0));
  EXPECT_FALSE(board.IsOpen(1));  // probed and closed again
  Voltmeter meter(board);
  ASSERT_TRUE(meter.Start());
  EXPECT_EQ(board.selected, 1);
  EXPECT_EQ(cv::emu::reservation(1, AnalogIn).holder, cv::emu::Holder::ThisProcess);
  EXPECT_EQ(meter.BoardText(), "Board Type: CV2-MF-16-250/12L S/N: 07654321");
  EXPECT_EQ(meter.FullScale(), 65535u);
  EXPECT_FALSE(meter.BankControlShown());  // sixteen channels: no banks
  EXPECT_EQ(meter.BankText(), "");
  const double lsb = 20.0 / 4096;  // a 12-bit board in the +-10 V range
  for (int ch = 0; ch < kChannels; ++ch) {
    EXPECT_NEAR(meter.Volts(ch), -4.0 + 0.5 * ch, lsb) << ch;
    EXPECT_EQ(meter.ValueText(ch).substr(meter.ValueText(ch).size() - 2), " V");
  }
  // What reached the board: a reset, the flags with 0x18, sixteen entries from 0x100, one
  // software scan at a time.
  EXPECT_EQ(Lists(1), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x100, 16}}));
  int cfg = 0, scans = 0;
  for (const cv::emu::LoggedRequest& r : cv::emu::request_log()) {
    if (r.board != 1) continue;
    if (r.code == static_cast<int>(cv::Request::AInSetCfg)) {
      EXPECT_EQ(r.words[0], kStartFlags | 0x18);
      ++cfg;
    }
    if (r.code == static_cast<int>(cv::Request::AInSwClStart)) ++scans;
  }
  EXPECT_EQ(cfg, 1);
  EXPECT_EQ(scans, kScans);
  meter.Stop();
  EXPECT_EQ(cv::emu::reservation(1, AnalogIn).holder, cv::emu::Holder::None);
  EXPECT_FALSE(board.IsOpen(1));
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(MeterOnBoards, AveragesAreScansSevenToFourteenOfTheKnownSignal) {
  // The factory sine: each channel's average is the mean of its samples 7..14 of the reading.
  for (const char* boards : {"0x101", "0x111", "0x211", "0x121"}) {
    SCOPED_TRACE(boards);
    UseBoards(boards);
    CTensixBoard board(NoSleep);
    Voltmeter meter(board);
    ASSERT_TRUE(meter.Start());
    const bool twelveBitFirstGen = board.Facts(0).signCode == 2048;
    const double lsb = twelveBitFirstGen ? 20.0 / 4096 : 20.0 / 65536 * 16;
    for (int ch = 0; ch < kChannels; ++ch) {
      double sum = 0;
      for (int scan = 7; scan <= 14; ++scan) sum += cv::emu::analog_signal_volts(0, ch, static_cast<std::uint64_t>(scan));
      EXPECT_NEAR(meter.Volts(ch), sum / 8, 2 * lsb) << "channel " << ch;
    }
  }
}

TEST_F(MeterOnBoards, RangeAndPolarityReachTheBoardAndRestartMinimumAndMaximum) {
  UseBoards("0x111");
  SetDc(0, 3, 2.5);
  CTensixBoard board(NoSleep);
  Voltmeter meter(board);
  ASSERT_TRUE(meter.Start());
  meter.SelectChannel(3);
  meter.Display();
  EXPECT_NEAR(meter.Minimum(), 2.5, 0.01);
  SetDc(0, 3, 4.0);
  meter.Tick();
  EXPECT_NEAR(meter.Minimum(), 2.5, 0.01);
  EXPECT_NEAR(meter.Maximum(), 4.0, 0.01);
  const MeterPicture picture = meter.Meter();
  EXPECT_EQ(picture.caption.rfind("Ch:3 Min:2.50", 0), 0u) << picture.caption;
  EXPECT_EQ(picture.barFrom, 168);
  EXPECT_EQ(picture.barTo, MeterGeometry::X(0.4, true));  // 4 V of 10 in the 10-V range

  struct Case {
    int range, polarity;
    DWORD flags;
  } cases[] = {{0, 0, 0x0}, {0, 1, 0x2}, {1, 0, 0x4}, {1, 1, 0x6}};
  for (const Case& c : cases) {
    cv::emu::clear_request_log();
    meter.SetRange(c.range);
    meter.SetPolarity(c.polarity);
    meter.Display();  // the fresh reading these ask for
    EXPECT_EQ(meter.Flags(), c.flags);
    std::vector<std::uint32_t> sent;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
      if (r.code == static_cast<int>(cv::Request::AInSetCfg)) sent.push_back(r.words[0]);
    EXPECT_EQ(sent, std::vector<std::uint32_t>{c.flags | 0x18});
    EXPECT_NEAR(meter.Volts(3), 4.0, 0.01) << c.flags;  // 4 V reads as 4 V in every range
    EXPECT_DOUBLE_EQ(meter.Minimum(), meter.Maximum());
  }
  meter.ToggleRaw();
  meter.Display();
  EXPECT_EQ(meter.ValueText(3), std::to_string(meter.Average(3)));
}

TEST_F(MeterOnBoards, BanksCoverTheBoardsChannelsAndTheSpinReadsThem) {
  UseBoards("0x115");  // 64 channels
  SetDc(0, 17, 1.25);
  CTensixBoard board(NoSleep);
  Voltmeter meter(board);
  ASSERT_TRUE(meter.Start());
  EXPECT_TRUE(meter.BankControlShown());
  EXPECT_EQ(meter.Banks(), 4);
  EXPECT_EQ(meter.BankText(), "Bank 0: Ch0-15");
  cv::emu::clear_request_log();
  meter.SetBank(1);
  meter.Display();
  EXPECT_EQ(meter.BankText(), "Bank 1: Ch16-31");
  EXPECT_EQ(meter.ChannelCaption(0), "Ch:16");
  EXPECT_EQ(Lists(0), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x110, 16}}));
  EXPECT_NEAR(meter.Volts(1), 1.25, 0.01);

  // A 32-channel board offers two banks, never channels it does not have.
  UseBoards("0x113");
  CTensixBoard board32(NoSleep);
  Voltmeter meter32(board32);
  ASSERT_TRUE(meter32.Start());
  EXPECT_EQ(meter32.Banks(), 2);
  meter32.SetBank(3);
  EXPECT_EQ(meter32.BankText(), "Bank 1: Ch16-31");
  // And a four-channel board shows four values.
  UseBoards("0x16D");
  CTensixBoard board4(NoSleep);
  Voltmeter meter4(board4);
  ASSERT_TRUE(meter4.Start());
  EXPECT_TRUE(meter4.ChannelExists(3));
  EXPECT_FALSE(meter4.ChannelExists(4));
  EXPECT_EQ(meter4.ValueText(4), "");
}

TEST_F(MeterOnBoards, RefusedAndFailingBoards) {
  // No analog input anywhere: the dialog stays static.
  UseBoards("0x14B");
  {
    CTensixBoard board(NoSleep);
    Voltmeter meter(board);
    EXPECT_FALSE(meter.Start());
    EXPECT_EQ(meter.BoardText(), "No analog input board detected");
  }
  // The analog input held by another program.
  UseBoards("0x111");
  {
    DWORD error = 0;
    HANDLE other = nullptr;
    ASSERT_TRUE(_CvAdapterOpen(0, &error, &other));
    ASSERT_TRUE(CvAdapterAcquireSubsystem(other, &error, AnalogIn, 1));
    CTensixBoard board(NoSleep);
    Voltmeter meter(board);
    EXPECT_TRUE(meter.Start());
    EXPECT_EQ(meter.BoardText(), "Board Type: Access denied  S/N: None");
    ASSERT_FALSE(messages_.Messages().empty());
    EXPECT_EQ(messages_.Messages().back().caption, "Adapter error 03");
    EXPECT_EQ(messages_.Messages().back().text, "Cannot lock subsystem 1.\nIt's probably in use by another application\n");
    CvAdapterAcquireSubsystem(other, &error, AnalogIn, 0);
    _CvAdapterClose(other, &error);
  }
  // A reading that fails shows the failure, not the old values.
  messages_.Clear();
  UseBoards("0x111");
  {
    CTensixBoard board(NoSleep);
    Voltmeter meter(board);
    ASSERT_TRUE(meter.Start());
    EXPECT_TRUE(meter.ReadError().empty());
    cv::emu::inject_fault(static_cast<int>(cv::Request::AInGetSamples), cv::kDrvIoError);
    meter.Update();
    EXPECT_EQ(meter.ReadError().rfind("CvAInGetSamples failed with Error = ", 0), 0u) << meter.ReadError();
    EXPECT_EQ(meter.ValueText(0), "Error");
    cv::emu::clear_faults();
    meter.Update();
    EXPECT_TRUE(meter.ReadError().empty());
  }
  // No boards at all.
  UseBoards("");
  {
    CTensixBoard board(NoSleep);
    Voltmeter meter(board);
    EXPECT_FALSE(meter.Start());
  }
  EXPECT_TRUE(messages_.Messages().empty());
}

}  // namespace
}  // namespace tensix
