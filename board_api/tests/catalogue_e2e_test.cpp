// Each request family end to end against the emulated boards: the export's request reaches the
// board, the board does what the hardware would, and the export hands back the answer.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace {

using namespace std::chrono_literals;

// 0 multifunction 12-bit, 1 first generation, 2 digital (8 banks), 3 analog output 32 channels,
// 4 analog output 96 channels.
constexpr const char* kBoards = "0x111,0x101,0x14C,0x152,0x154";
// The values are positions in kBoards and serve as board numbers for open() and for the emulator's
// inspection calls, so both lists must keep the same order.
enum : int { kMf12, kFirstGen, kDio, kAo32, kAo96 };

// Supplies the five boards to the base fixture. digital() asks the emulator again at each call, so
// an expectation sees the state left by the request just before it; value() needs a board that has
// digital state.
class EndToEnd : public test_support::EmulatedBoards {
 protected:
  EndToEnd() : EmulatedBoards(kBoards) {}
  static cv::emu::DigitalProbe digital(int board) { return cv::emu::digital_state(board).value(); }
};

TEST_F(EndToEnd, BoardTextsStatusCalibrationAndDspRegisters) {
  const int h = open(kMf12, BoardLevel);
  char text[CvTextChars];
  ASSERT_EQ(_CvGetSerialNumber(h, text), 0);
  EXPECT_EQ(std::string(text), cv::emu::board_serial(kMf12));
  ASSERT_EQ(_CvGetManufactureDate(h, text), 0);
  EXPECT_EQ(std::string(text), "2022-06-14");
  ASSERT_EQ(_CvGetCalibrationDate(h, text), 0);
  EXPECT_EQ(std::string(text), "2024-02-09");

  // Starts nonzero so that a call which succeeds without writing the status would fail the zero
  // check.
  std::uint32_t status = 0xFFFF;
  ASSERT_EQ(_CvAdapterGetBoardStatus(h, &status), 0);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(_CvAdapterEnableInterrupt(h, 1), 0);
  ASSERT_EQ(_CvAdapterSetBoardEvents1(h, 0x30), 0);
  ASSERT_EQ(_CvAdapterSetBoardEvents2(h, 0x40), 0);
  ASSERT_EQ(_CvAdapterGetBoardStatus(h, &status), 0);
  EXPECT_NE(status, 0u);  // the interrupts are on

  // The word carries the value in its low byte, the DAC within a group of eight from bit 8 and the
  // group from bit 13: group 2, DAC 3 is entry 2 * 8 + 3 = 19.
  ASSERT_EQ(_CvCalDACWrite(h, 2u << 13 | 0x1000 | 3u << 8 | 0x5A), 0);
  EXPECT_EQ(cv::emu::calibration_dacs(kMf12).value()[2 * 8 + 3], 0x5A);

  const int dsp = open(kDio, DSPCounter);
  // Registers hold 24 bits, so the top byte 0x12 is dropped. 0xFFFFFF is also the highest address
  // accepted; 1 << 24, one past it, is refused below with the driver's own error code.
  ASSERT_EQ(_CvDspRegWrite(dsp, 0xFFFFFF, 0x12345678), 0);
  std::uint32_t value = 0;
  ASSERT_EQ(_CvDspRegRead(dsp, 0xFFFFFF, &value), 0);
  EXPECT_EQ(value, 0x345678u);
  EXPECT_EQ(_CvDspRegRead(dsp, 1u << 24, &value), cv::kDrvBadArgument);
}

TEST_F(EndToEnd, AnalogInputScansComeBackAsTheChannelsSignals) {
  const int h = open(kMf12, AnalogIn);
  constexpr std::uint32_t kBipolarTen = 0x2 | 0x4;
  ASSERT_EQ(_CvAInReset(h), 0);
  ASSERT_EQ(_CvAInSetCfg(h, kBipolarTen, 0, 0), 0);
  // Each software start makes one scan, which adds one sample per list entry in list order. Sample
  // 7, for example, is list[1], channel 3, in scan 2.
  const std::uint32_t list[] = {0, 3, 5};
  ASSERT_EQ(_CvAInSetChList(h, 3, list), 0);
  constexpr int kScans = 10;
  for (int s = 0; s < kScans; ++s) ASSERT_EQ(_CvAInSwClStart(h), 0);
  std::uint32_t count = 0;
  ASSERT_EQ(_CvAInGetDataCount(h, &count), 0);
  EXPECT_EQ(count, 3u * kScans);

  // Reading a single value takes it out of the FIFO, so the block read below gets the other 29
  // samples and is stored from raw[1] to keep the sequence whole.
  std::uint16_t first = 0;
  ASSERT_EQ(_CvAInGetValue(h, &first), 0);
  std::vector<std::uint16_t> raw(100, 0);
  raw[0] = first;
  ASSERT_EQ(_CvAInGetSamples(h, 99, raw.data() + 1, &count), 0);
  ASSERT_EQ(count, 3u * kScans - 1);
  std::vector<double> volts(3 * kScans);
  // The conversion takes the board number, not the handle, and must get the same mode bits as
  // AInSetCfg, because they pick the voltage range.
  ASSERT_EQ(CvAInRawToVolts(kMf12, kBipolarTen, raw.data(), volts.data(), 3 * kScans), 0);
  for (int i = 0; i < 3 * kScans; ++i) {
    const double want = cv::emu::analog_signal_volts(kMf12, static_cast<int>(list[i % 3]), static_cast<std::uint64_t>(i / 3));
    // The tolerance is one 12-bit step of the 20 V span, about 4.9 mV.
    EXPECT_NEAR(volts[static_cast<std::size_t>(i)], want, 20.0 / 4096) << "sample " << i;
  }
  // An empty FIFO is not an error: the call succeeds and reports zero samples.
  ASSERT_EQ(_CvAInGetSamples(h, 99, raw.data(), &count), 0);
  EXPECT_EQ(count, 0u);  // drained
  std::uint32_t status = 0;
  EXPECT_EQ(_CvAInGetStatus(h, &status), 0);
  // A channel list holds 1 to 64 entries; these are the counts just outside. The refusal must come
  // before the entries are read, since the array has only three.
  for (std::uint32_t entries : {0u, 65u}) EXPECT_EQ(_CvAInSetChList(h, entries, list), CvBadArgument);
}

TEST_F(EndToEnd, AnalogOutputValuesBlocksAndReset) {
  const int h = open(kMf12, AnalogOut);
  const double volts[2] = {-5.0, 5.0};
  std::uint32_t codes[2] = {};
  ASSERT_EQ(CvAOutVoltsToRaw(kMf12, 0, volts, codes, 2), 0);
  // One word sets both outputs: output 0 in bits 0 to 11, output 1 in bits 12 to 23.
  ASSERT_EQ(_CvAOutPutValue(h, codes[0] | codes[1] << 12), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kMf12), (std::vector<std::uint32_t>{codes[0], codes[1]}));
  EXPECT_NEAR(cv::emu::analog_output_volts(kMf12)[0], -5.0, 0.05);
  ASSERT_EQ(_CvAOutReset(h), 0);
  // 0x800 is the middle of the 12-bit code range.
  EXPECT_EQ(cv::emu::analog_output_codes(kMf12), (std::vector<std::uint32_t>{0x800, 0x800}));

  std::vector<std::uint32_t> block(3000, 0x123);
  std::uint32_t taken = 0;
  // Offering more than fits still succeeds; the caller learns from `taken` that only the first
  // 2048 of 3000 values went in and has to offer the rest again.
  ASSERT_EQ(_CvAOutPutBlock(h, static_cast<std::uint32_t>(block.size()), block.data(), &taken), 0);
  EXPECT_EQ(taken, 2048u);  // what the FIFO holds
  ASSERT_EQ(_CvAOutSwCvStart(h), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kMf12)[0], 0x123u);
  // Empties the FIFO that the large block filled, so that the next ten values are taken whole.
  ASSERT_EQ(_CvAOutClearData(h), 0);
  ASSERT_EQ(_CvAOutPutBlock(h, 10, block.data(), &taken), 0);
  EXPECT_EQ(taken, 10u);
}

TEST_F(EndToEnd, DigitalOutputLoopsBackToTheDigitalInput) {
  const int out = open(kMf12, DigitalOut);
  const int in = open(kMf12, DigitalIn);
  ASSERT_EQ(_CvDOutWrite(out, 0x1234ABCD), 0);
  std::uint32_t value = 0;
  ASSERT_EQ(_CvDInRead(in, &value), 0);
  EXPECT_EQ(value, 0xABCDu);  // 16 lines
  ASSERT_EQ(_CvDInSetCfg(in, 0x1), 0);  // line 0 rising
  ASSERT_EQ(_CvDOutWrite(out, 0x0), 0);
  ASSERT_EQ(_CvDOutWrite(out, 0x5), 0);
  ASSERT_EQ(_CvDInGetStatus(in, &value), 0);
  EXPECT_EQ(value, 0x5u);  // latched at the edge
  ASSERT_EQ(_CvDInClearData(in), 0);
  ASSERT_EQ(_CvDInGetStatus(in, &value), 0);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(_CvDOutReset(out), 0);
  EXPECT_EQ(digital(kMf12).output_word, 0u);
  ASSERT_EQ(_CvDInReset(in), 0);
}

TEST_F(EndToEnd, DigitalBoardBanksThroughTheCompositeOperations) {
  const int h = open(kDio, DigitalOut);
  ASSERT_EQ(_CvDIOEnableOutput(h, 0x08), 0);  // only bank 3 drives
  EXPECT_EQ(digital(kDio).output_banks, 0x08u);
  // Banks are 16 bits wide, so bit 16 of the value is dropped.
  ASSERT_EQ(_CvDIOWrite(h, 3, 0x1BEEF), 0);
  EXPECT_EQ(digital(kDio).bank_output[3], 0xBEEFu);
  std::uint32_t value = 0;
  ASSERT_EQ(_CvDIORead(h, 3, &value), 0);
  EXPECT_EQ(value, 0xBEEFu);
  ASSERT_EQ(_CvDIORead(h, 7, &value), 0);
  EXPECT_EQ(value, 0xBEEFu);  // bank 7 reads bank 3 through the loopback

  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 5, 0x1111));
  // The input changes after the latch, which tells the two reads apart: the first returns the held
  // 0x1111, the next one the present 0x2222.
  ASSERT_EQ(_CvDIOLatchAll(h, 5), 0);
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 5, 0x2222));
  ASSERT_EQ(_CvDIOSimpleRead(h, 5, &value), 0);
  EXPECT_EQ(value, 0x1111u);  // latched
  ASSERT_EQ(_CvDIOSimpleRead(h, 5, &value), 0);
  EXPECT_EQ(value, 0x2222u);

  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 0, 0x0A0A));
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 1, 0x0B0B));
  // Half 0 covers banks 0 and 1. The strobe captures their inputs, so these are set beforehand,
  // and the read returns bank 1 in the upper 16 bits and bank 0 in the lower.
  ASSERT_EQ(_CvDIOExtLatchEnable(h, 0, 1), 0);
  EXPECT_EQ(digital(kDio).external_latch_halves, 1u);
  ASSERT_TRUE(cv::emu::strobe_external_latch(kDio));
  ASSERT_EQ(_CvDIOExtLatchRead(h, 0, &value), 0);
  EXPECT_EQ(value, 0x0B0B0A0Au);
  ASSERT_EQ(_CvDIOExtLatchEnable(h, 0, 0), 0);
  EXPECT_EQ(digital(kDio).external_latch_halves, 0u);

  ASSERT_EQ(_CvDIOPropEnable(h, 0xE0), 0);
  EXPECT_EQ(digital(kDio).prop_banks, 0xE0u);
  // Bank 3 has been driving since the start of the test, so the zero below shows that the reset
  // turned it off.
  ASSERT_EQ(_CvDIOReset(h), 0);
  EXPECT_EQ(digital(kDio).output_banks, 0u);

  const std::uint32_t masks[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(_CvDIOSetIntrMask(h, masks), 0);
  EXPECT_EQ(digital(kDio).interrupt_masks, (std::array<std::uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(_CvDIOIntrEnable(h, 1), 0);
  EXPECT_EQ(digital(kDio).interrupt_enable, 1u);
  ASSERT_EQ(_CvDIODMASet(h, 4, 5, 6), 0);
  EXPECT_EQ(digital(kDio).dma, (std::array<std::uint32_t, 3>{4, 5, 6}));
  std::uint32_t first[8], second[8];
  EXPECT_EQ(_CvDIOGetIntrData(h, first, second), 0);
}

TEST_F(EndToEnd, AnalogOutputBoardsResetWriteHoldAndUpdate) {
  const int h96 = open(kAo96, AnalogOut);
  ASSERT_EQ(_CvAO96Reset(h96), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo96), std::vector<std::uint32_t>(96, 0x7FFF));
  // A held value waits on the board: output 90 keeps its reset code 0x7FFF until the update,
  // whereas a plain write, as to channel 95 below, shows at once.
  ASSERT_EQ(_CvAO96WriteHold(h96, 90, 0x1234), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo96)[90], 0x7FFFu);
  ASSERT_EQ(_CvAO96Update(h96), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo96)[90], 0x1234u);
  ASSERT_EQ(_CvAO96Write(h96, 95, 0x4321), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo96)[95], 0x4321u);

  const int h32 = open(kAo32, AnalogOut);
  ASSERT_EQ(_CvAO32Reset(h32), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32), std::vector<std::uint32_t>(32, 0x7FFF));
  // Only the low 16 bits reach the converter: 0x11234 becomes 0x1234.
  ASSERT_EQ(_CvAO32Write(h32, 5, 0x11234), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[5], 0x1234u);
  ASSERT_EQ(_CvAO32WriteHold(h32, 1, 0x2222), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[1], 0x7FFFu);
  ASSERT_EQ(_CvAO32Update(h32), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[1], 0x2222u);
  // With channel 2 as the update channel, writing it updates the held outputs.
  ASSERT_EQ(_CvAO32SetUpdateChannel(h32, 2, 1), 0);
  // No explicit update follows; the write to channel 2 must release this value.
  ASSERT_EQ(_CvAO32WriteHold(h32, 3, 0x3333), 0);
  ASSERT_EQ(_CvAO32Write(h32, 2, 0x4444), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[3], 0x3333u);
}

TEST_F(EndToEnd, CountersCountTheBoardsTimebase) {
  const int h = open(kMf12, CounterTimer);
  ASSERT_EQ(_CvUctReset(h), 0);
  ASSERT_EQ(_CvUctSetCfg(h, 0x1), 0);           // counter 0 on the 1 MHz timebase
  // The low byte is the control byte and the count to load starts at bit 8.
  ASSERT_EQ(_CvUctWrite(h, 1000u << 8 | 0x30), 0);  // mode 0, LSB then MSB
  // The test moves the clock itself, so counts are exact: 800 ticks of 1 us leave 1000 - 800 =
  // 200, and the next 200 us reach zero.
  cv::emu::advance_clock(800us);
  std::uint32_t value = 0;
  ASSERT_EQ(_CvUctRead(h, 0x1000, &value), 0);
  EXPECT_EQ(value, 200u);
  cv::emu::advance_clock(200us);
  std::uint32_t status = 0;
  ASSERT_EQ(_CvUctGetStatus(h, &status), 0);
  EXPECT_EQ(status & 0x1, 0x1u);  // terminal count reached

  // Counter 1 on the software clock strobe (clock source 0), its internal gate opened by the
  // gate word.
  ASSERT_EQ(_CvUctSetCfg(h, 0x1 | 0x200 << 1), 0);
  // 0x40 in the control byte addresses counter 1; the rest of it is as for counter 0.
  ASSERT_EQ(_CvUctWrite(h, 50u << 8 | 0x40 | 0x30), 0);
  ASSERT_EQ(_CvUctSwClkStrobe(h), 0);
  ASSERT_EQ(_CvUctRead(h, 0x1000 | 1 << 9, &value), 0);
  EXPECT_EQ(value, 50u);  // gate closed
  // Bit 1 opens counter 1's gate. The earlier strobe fell on a closed gate and did not count, so
  // three strobes now give 50 - 3 = 47.
  ASSERT_EQ(_CvUctSwSetGate(h, 0x2), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(_CvUctSwClkStrobe(h), 0);
  ASSERT_EQ(_CvUctRead(h, 0x1000 | 1 << 9, &value), 0);
  EXPECT_EQ(value, 47u);
  EXPECT_EQ(cv::emu::counter_state(kMf12, 1).value().count, 47u);
}

// The frequency measurement as callers make it: start bits 0x8000 << n, wait until the busy
// bits 0x1C0 clear, read each counter with (n | n << 3 | 0x43) << 6; 0xFFFC - the reading is
// the input's period in ticks of the 1 MHz timebase.
TEST_F(EndToEnd, FrequencyMeasurementGivesTheInputsFrequencyAgainstTheTimebase) {
  const int h = open(kMf12, CounterTimer);
  const double inputs[] = {2500.0, 60.0, 1234.5};
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(cv::emu::set_counter_input(kMf12, n, inputs[n]));
  ASSERT_EQ(_CvUctReset(h), 0);
  // Starts all three measurements at once; their inputs were set before, so each counter has a
  // signal to measure from the start.
  ASSERT_EQ(_CvUctSetCfg(h, 0x1 | 0x8000 | 0x10000 | 0x20000), 0);
  std::uint32_t status = 0;
  ASSERT_EQ(_CvUctGetStatus(h, &status), 0);
  EXPECT_EQ(status & 0x1C0, 0x1C0u);
  // At 60 Hz two periods take about 33.3 ms, so 40 ms is enough for every counter to finish.
  cv::emu::advance_clock(40ms);  // two periods of the slowest input
  ASSERT_EQ(_CvUctGetStatus(h, &status), 0);
  EXPECT_EQ(status & 0x1C0, 0u);
  for (std::uint32_t n = 0; n < 3; ++n) {
    std::uint32_t raw = 0;
    // The read words come to 0x10C0, 0x12C0 and 0x14C0 for counters 0, 1 and 2.
    ASSERT_EQ(_CvUctRead(h, (n | n << 3 | 0x43) << 6, &raw), 0);
    const std::uint32_t period = 0xFFFC - raw;
    // The period is a whole number of ticks, so the frequency is slightly off: 60 Hz lasts about
    // 16667 ticks. The 0.1% margin still catches an error of one tick in 400 at 2500 Hz, which is
    // 0.25%.
    EXPECT_NEAR(1'000'000.0 / period, inputs[n], inputs[n] * 1e-3) << n;
  }
  std::uint32_t raw = 0;
  // Reads counter 0 a second time, which must give the same finished measurement.
  ASSERT_EQ(_CvUctRead(h, 0x10C0, &raw), 0);
  EXPECT_EQ(0xFFFC - raw, 400u);  // 2500 Hz: 400 us
}

}  // namespace
