// The rules that turn a session's settings into the board's words, and the device record built
// from a board's description.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "OxaCorvaneDriver.h"
#include "OxaCorvaneSettings.h"

namespace {

using namespace OxaCorvane;

TEST(CorvaneSettings, SpanAndGainFollowTheRangeAndTheNarrowestGainThatHoldsIt) {
  // The gain code is the index of the chosen entry in this table, not the gain itself: 10.0 is
  // code 1 and 100.0 is code 2.
  const float gains[] = {1.0f, 10.0f, 100.0f, 1000.0f};
  struct Case {
    double min, max;
    std::uint32_t bits, gainCode;
  };
  // A limit that lies exactly on the edge still fits, while 0.01 V beyond 5 V moves to the 10 V
  // span. For -0.4..0.4, gain 10 leaves +-0.5 V, but gain 100 would leave only +-0.05 V, so code 1
  // is expected.
  const Case cases[] = {
      {0.0, 5.0, 0, 0},                         // unipolar 0..5 V
      {0.0, 5.01, kAInSpan10, 0},               // unipolar 0..10 V
      {-5.0, 5.0, kAInBipolar, 0},              // +-5 V
      {-5.01, 1.0, kAInBipolar | kAInSpan10, 0},
      {-0.4, 0.4, kAInBipolar, 1},              // gain 10: +-0.5 V
      {-0.05, 0.05, kAInBipolar, 2},            // exactly +-0.05 V at gain 100
      {0.0, 20.0, kAInSpan10, 0},               // wider than any span: the first entry
  };
  for (const Case& c : cases) {
    const SpanChoice choice = ChooseSpan(c.min, c.max, gains, 4);
    EXPECT_EQ(choice.bits, c.bits) << c.min << ".." << c.max;
    EXPECT_EQ(choice.gainCode, c.gainCode) << c.min << ".." << c.max;
  }
  // Both entries give +-2.5 V, so only the order can decide; taking the later one of a tie would
  // return 1.
  const float tied[] = {2.0f, 2.0f};
  EXPECT_EQ(ChooseSpan(-1.0, 1.0, tied, 2).gainCode, 0u);  // equal margins: the earlier entry
}

TEST(CorvaneSettings, DivisorsTruncateAndRefuseRatesTheClockCannotMake) {
  // The divisor is the whole part of clock over rate, less one: 11 MHz / 100 is 110000, giving
  // 109999. At 3000 the quotient 3666.67 is cut to 3666, giving 3665.
  EXPECT_EQ(TruncatedDivisor(cv::kSlowBaseClockHz, 100.0), 109999u);
  EXPECT_EQ(TruncatedDivisor(cv::kSlowBaseClockHz, 3000.0), 3665u);
  EXPECT_EQ(TruncatedDivisor(cv::kSlowBaseClockHz, 1000.0), 10999u);
  EXPECT_EQ(TruncatedDivisor(cv::kFastBaseClockHz, 1000.0), 32999u);
  // Twice the clock gives a quotient of 0.5, which truncates to 0 and leaves no divisor once one
  // is subtracted. Zero, negative, infinite and NaN rates must also yield an empty result rather
  // than a number.
  for (const double bad :
       {0.0, -1.0, 2.0 * cv::kSlowBaseClockHz, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_FALSE(TruncatedDivisor(cv::kSlowBaseClockHz, bad).has_value()) << bad;
}

TEST(CorvaneSettings, TheWaitHoldsHalfAFifoAtTheScanRate) {
  // Half of 2048 is 1024 samples, 10240 ms at 100 per second, and 500 ms of slack makes 10740. The
  // result is the larger of this and the session's time-out.
  EXPECT_EQ(TimeoutFor(10000, 2048, 100.0, 1, false), 10740);
  EXPECT_EQ(TimeoutFor(10000, 2048, 100.0, 2, true), 20980);  // outputs count every channel
  // Inputs ignore the channel count: 2048 ms plus 500 ms, despite eight channels.
  EXPECT_EQ(TimeoutFor(1000, 4096, 1000.0, 8, false), 2548);
  EXPECT_EQ(TimeoutFor(5000, 4096, 1000.0, 1, false), 5000);  // long enough already
  EXPECT_EQ(TimeoutFor(1000, 4096, 0.0, 1, false), 1000);     // no rate: the session's time-out
}

TEST(CorvaneSettings, OutputWordPacksChannelsZeroAndOneInTwelveBitsEach) {
  // The list names the channel of the sample at the same position. Channel 0 takes the low twelve
  // bits and channel 1 the next twelve, so swapping the list swaps the halves.
  const std::uint16_t samples[] = {0x123, 0x456, 0x789};
  const std::uint32_t list[] = {0, 1, 2};
  EXPECT_EQ(PackOutputWord(samples, list, 3), 0x456123u);  // channel 2 has no place in the word
  const std::uint32_t swapped[] = {1, 0};
  EXPECT_EQ(PackOutputWord(samples, swapped, 2), 0x123456u);
  // A code wider than 12 bits stays within its own channel's bits.
  const std::uint16_t wide[] = {0xF123, 0};
  // Channel 1 is given 0 so that the stray 0xF would show up in its bits.
  EXPECT_EQ(PackOutputWord(wide, list, 2), 0x123u);
}

TEST(CorvaneSettings, OutputCodesAreTheOffsetVoltsTimesTheScale) {
  EXPECT_EQ(VoltsToCode(0.0, 3276.0, 10.0), 32760);
  EXPECT_EQ(VoltsToCode(-10.0, 3276.0, 10.0), 0);
  EXPECT_EQ(VoltsToCode(0.0, 204.0, 10.0), 2040);
  // -0.5 V times 3276 is -1638, which becomes 63898 in sixteen bits.
  EXPECT_EQ(VoltsToCode(-10.5, 3276.0, 10.0), static_cast<std::uint16_t>(-1638));  // wraps, no clipping
  EXPECT_EQ(VoltsToCode(std::nan(""), 3276.0, 10.0), 0);
}

// Every block is filled whatever the class, with rates and FIFO sizes that differ between blocks,
// so a value in the record reveals which block it came from. The block initializers are positional
// and depend on the field order.
CvAdapterInfo Board(std::uint32_t boardClass) {
  CvAdapterInfo info{};
  info.model_id = 0x10111;
  info.board_class = static_cast<CvBoardClass>(boardClass);
  const char name[] = "CV-TEST";
  std::copy(std::begin(name), std::end(name), info.name);
  info.analog_in = {16, 12, 250000, 4, {1, 2, 4, 8}, 2, {-10, 0}, {10, 10}, {}, {}, 0, 0, 4096, 0, {}};
  info.analog_out.channels = 2;
  info.analog_out.rate = 200000;
  info.analog_out.fifo_size = 2048;
  info.digital_in = {4, 16, 1000000, 0, {}, 0, {}, {}, {}, {}, 0, 0, 512, 0, {}};
  info.digital_out = {4, 16, 900000, 0, {}, 0, {}, {}, {}, {}, 0, 0, 256, 0, {}};
  info.counter = {3, 24, 33000000, 0, {}, 0, {}, {}, {}, {}, 0, 0, 0, 0, {}};
  return info;
}

TEST(CorvaneDeviceRecord, GainsAndTheRangesTheyMakeAreListedOnceInOrder) {
  OxaDaq::COxaDeviceImpl record;
  FillDeviceRecord(Board(0x1), 3, record);
  EXPECT_EQ(record.resourceName, "corvane://Dev3");
  EXPECT_EQ(record.index, 3);
  EXPECT_EQ(record.deviceName, "CV-TEST");
  EXPECT_EQ(record.aiGains, (std::vector<double>{1, 2, 4, 8}));
  // Each base range is divided by every gain before the next range begins. All these quotients are
  // exact in binary, so comparing with equality works.
  const std::vector<std::pair<double, double>> ranges = {{-10, 10}, {-5, 5}, {-2.5, 2.5}, {-1.25, 1.25},
                                                         {0, 10},   {0, 5},  {0, 2.5},    {0, 1.25}};
  EXPECT_EQ(record.aiRanges, ranges);
  // Kinds 4 and 5 both take their channel count from the counter block.
  EXPECT_EQ(record.numberOfChannels[4], 3);
  EXPECT_EQ(record.numberOfChannels[5], 3);
}

TEST(CorvaneDeviceRecord, RatesAndFifosComeFromTheBlocksTheBoardClassUses) {
  OxaDaq::COxaDeviceImpl multifunction;
  FillDeviceRecord(Board(0x1), 0, multifunction);
  EXPECT_EQ(multifunction.maxRate[0], 250000);
  EXPECT_EQ(multifunction.maxRate[1], 200000);
  // The digital and counter blocks do hold rates here, so these zeros come from the class.
  for (int kind = 2; kind < 6; ++kind) EXPECT_EQ(multifunction.maxRate[kind], 0) << kind;
  EXPECT_EQ(multifunction.fifoSizes[0], 4096);
  EXPECT_EQ(multifunction.fifoSizes[1], 2048);
  EXPECT_FALSE(multifunction.aiSimultaneous);

  OxaDaq::COxaDeviceImpl digital;
  FillDeviceRecord(Board(0x20), 0, digital);
  EXPECT_EQ(digital.maxRate[2], 1000000);
  EXPECT_EQ(digital.maxRate[3], 900000);
  EXPECT_EQ(digital.maxRate[4], 33000000);
  EXPECT_EQ(digital.maxRate[5], 33000000);
  // For this class the two FIFO entries come from the digital input and output blocks, not the
  // analog ones.
  EXPECT_EQ(digital.fifoSizes[0], 512);
  EXPECT_EQ(digital.fifoSizes[1], 256);

  OxaDaq::COxaDeviceImpl simultaneous;
  FillDeviceRecord(Board(0x2), 0, simultaneous);
  EXPECT_TRUE(simultaneous.aiSimultaneous);
  OxaDaq::COxaDeviceImpl output;
  FillDeviceRecord(Board(0x10), 0, output);
  EXPECT_TRUE(output.aoSimultaneous);
}

}  // namespace
