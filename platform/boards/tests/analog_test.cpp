/*
 * Drives the emulated boards' analog inputs and outputs through device requests on the manual
 * clock, and checks sample counts, codes, status bits and volts. On the input side a test
 * configures the board, converts by software or by clock, pops the FIFO, turns the codes into
 * volts with the board API and compares them with the emulator's own signal. On the output side it
 * writes single values or blocks and reads the resulting codes back from the emulator. Clocked
 * tests set the configuration and divisor, enable conversion and send the start trigger before
 * they advance the clock, because samples and updates appear only as that clock moves.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "board_fixture.h"
#include "cv_description.h"

namespace cv::test {
namespace {

// Adds record-building helpers to the board fixture. Their EXPECT checks let a test run on after a
// failure, so callers also check sizes before they index into a result.
class Analog : public BoardTest {
 protected:
  // Samples popped from the FIFO with request 727.
  std::vector<std::uint16_t> get_samples(std::uint32_t board, std::uint32_t max) {
    // Four guard words follow the requested maximum, and the whole buffer starts as 0xEEEE, so a
    // write past the returned count shows up in the loop below.
    std::vector<std::uint16_t> buf(max + 4, 0xEEEE);
    Record<Request::AInGetSamples> r{};
    r.maximum = max;
    r.buffer.set(buf.data());
    EXPECT_EQ(cv_io_devctl(channel(board, AnalogIn), static_cast<int>(Request::AInGetSamples), &r, sizeof r), 0);
    EXPECT_LE(r.count, max);
    for (std::size_t i = r.count; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEEEE) << "written past the count";
    buf.resize(r.count);
    return buf;
  }
  // Words written to the output with request 823; the count taken.
  std::uint32_t put_block(std::uint32_t board, std::vector<std::uint32_t> block) {
    // A short count is a normal result: 3000 words offered to an empty 2048-word FIFO return 2048.
    Record<Request::AOutPutBlock> r{};
    r.count = static_cast<std::uint32_t>(block.size());
    r.values.set(block.data());
    EXPECT_EQ(cv_io_devctl(channel(board, AnalogOut), static_cast<int>(Request::AOutPutBlock), &r, sizeof r), 0);
    return r.taken;
  }
  // The record carries the entry count in w2 and the entries from w3 on. The function returns void
  // because ASSERT_EQ needs that; a failure here leaves this helper but does not by itself end the
  // calling test.
  void set_list(std::uint32_t board, std::initializer_list<std::uint32_t> entries) {
    IoRecord r{};
    r.w[2] = static_cast<std::uint32_t>(entries.size());
    std::copy(entries.begin(), entries.end(), r.w + 3);
    ASSERT_EQ(cv_io_devctl(channel(board, AnalogIn), static_cast<int>(Request::AInSetChList), &r, sizeof r), 0);
  }
  // What the board API makes of the codes: its own description and raw-to-volts conversion.
  std::vector<double> to_volts(std::uint32_t board, std::uint32_t mode, const std::vector<std::uint16_t>& raw) {
    // Volts are derived from the board's EEPROM image and model, not from the emulator's signal
    // function, so the two sides of a comparison stay independent.
    const std::vector<std::uint16_t> eeprom = cv::emu::eeprom_image(static_cast<int>(board));
    CvAdapterInfo info{};
    EXPECT_EQ(cv::describe_board(cv::emu::board_model(static_cast<int>(board)), eeprom.data(), 256, &info), 0);
    std::vector<double> volts(raw.size());
    EXPECT_EQ(cv::ain_raw_to_volts(info, mode, raw.data(), volts.data(), static_cast<std::uint32_t>(raw.size())), 0);
    return volts;
  }
};

// Runs seven board and range pairs. The expected signal depends on board, channel and scan number,
// so a wrong list order or a lost sample shifts the values and fails.
TEST_F(Analog, ScansCarryEachChannelsSignalInTheBoardsCodingAndRange) {
  struct Case {
    std::uint32_t board, config;
    double lo, hi;
    int bits;
  } cases[] = {
      {kMf12, 0x6, -10, 10, 12}, {kMf12, 0x2, -5, 5, 12},   {kMf12, 0x4, 0, 10, 12},
      {kFirstGen, 0x6, -10, 10, 12}, {kFirstGen, 0x0, 0, 5, 12}, {kMf16, 0x6, -10, 10, 16},
      {kMf16, 0x2, -5, 5, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << c.board << " config " << c.config);
    // The same board comes up in several cases. The reset empties the FIFO and starts the signal
    // again at scan 0, which the expected value's scan number i / 4 relies on.
    ASSERT_EQ(bare(c.board, AnalogIn, Request::AInReset), 0);
    ASSERT_EQ(send(c.board, AnalogIn, Request::AInSetCfg, {c.config}), 0);
    set_list(c.board, {0, 3, 5, 7});
    constexpr int kScans = 40;
    for (int s = 0; s < kScans; ++s) ASSERT_EQ(bare(c.board, AnalogIn, Request::AInSwClStart), 0);
    EXPECT_EQ(ask(c.board, AnalogIn, Request::AInDataCount, {}, 0), 4u * kScans);
    const std::vector<std::uint16_t> raw = get_samples(c.board, 1000);
    ASSERT_EQ(raw.size(), 4u * kScans);
    const std::vector<double> volts = to_volts(c.board, c.config, raw);
    // One code step, used as the tolerance: -10 to 10 V in 12 bits gives 20 / 4096, about 0.0049
    // V.
    const double lsb = (c.hi - c.lo) / std::ldexp(1.0, c.bits);
    for (int i = 0; i < 4 * kScans; ++i) {
      // Samples are interleaved by list entry: sample 6 is entry 2 (channel 5) of scan 1.
      const int ch = std::array{0, 3, 5, 7}[static_cast<std::size_t>(i % 4)];
      // The highest code stands one step below the upper limit, hence hi - lsb. In the 0 to 10 V
      // range a negative signal is expected as 0.
      const double want = std::clamp(cv::emu::analog_signal_volts(static_cast<int>(c.board), ch, i / 4), c.lo, c.hi - lsb);
      ASSERT_NEAR(volts[static_cast<std::size_t>(i)], want, lsb) << "sample " << i;
    }
  }
}

TEST_F(Analog, ContentIsTheSameWhetherConvertedBySoftwareOrOnTheClock) {
  ASSERT_EQ(send(kMf16, AnalogIn, Request::AInSetCfg, {0x6}), 0);
  set_list(kMf16, {1, 2});
  // Each request converts one list entry, not a whole scan, so 20 of them make ten scans of two
  // channels.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(bare(kMf16, AnalogIn, Request::AInSwCvStart), 0);
  const std::vector<std::uint16_t> by_conversion = get_samples(kMf16, 100);
  // Without this reset the clocked run would continue the signal where the software conversions
  // left it, and the two sequences could not match.
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::AInReset), 0);
  // Internal channel-list clock: 11 MHz / (10999 + 1) = 1000 scans per second.
  ASSERT_EQ(send(kMf16, AnalogIn, Request::AInSetCfg, {0x6 | 0x40}), 0);
  ASSERT_EQ(send(kMf16, AnalogIn, Request::AInSetClClk, {10999}), 0);
  set_list(kMf16, {1, 2});
  ASSERT_EQ(send(kMf16, AnalogIn, Request::AInEnableConv, {1}), 0);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::AInSwStartTrig), 0);
  EXPECT_NE(ask(kMf16, AnalogIn, Request::AInGetStatus, {}, 0) & status::kAInRunning, 0u);
  cv::emu::advance_clock(3500us);
  // 3.5 ms holds three whole periods, so three scans of two samples. Stopping halfway through a
  // period keeps the count away from a boundary.
  EXPECT_EQ(ask(kMf16, AnalogIn, Request::AInDataCount, {}, 0), 6u);
  std::vector<std::uint16_t> by_clock = get_samples(kMf16, 5);  // at most what was asked
  EXPECT_EQ(by_clock.size(), 5u);
  cv::emu::advance_clock(7ms);
  // Five of the six samples were popped, so one is left over. By 10.5 ms ten scans are due, and
  // the 15 samples read here complete the 20 to compare, including the scan split between the two
  // reads.
  for (std::uint16_t s : get_samples(kMf16, 100)) by_clock.push_back(s);
  EXPECT_EQ(by_clock, by_conversion);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::AInSwStopTrig), 0);
  // The FIFO was drained before the stop, so a sample found now could only come from a clock that
  // kept running.
  cv::emu::advance_clock(10ms);
  EXPECT_EQ(ask(kMf16, AnalogIn, Request::AInDataCount, {}, 0), 0u);
}

TEST_F(Analog, FullFifoKeepsTheFirstSamplesAndFlagsOverflowUntilCleared) {
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInSetCfg, {0x6 | 0x40}), 0);
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInSetClClk, {10999}), 0);
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInEnableConv, {1}), 0);
  ASSERT_EQ(bare(kMf12, AnalogIn, Request::AInSwStartTrig), 0);
  cv::emu::advance_clock(5s);  // 5000 scans of one sample into a FIFO of 4096
  EXPECT_EQ(ask(kMf12, AnalogIn, Request::AInDataCount, {}, 0), 4096u);
  // A full FIFO is also half full and not empty, so the four flags are expected together.
  const std::uint32_t st = ask(kMf12, AnalogIn, Request::AInGetStatus, {}, 0);
  EXPECT_EQ(st & (status::kAInFull | status::kAInOverflow | status::kAInHalfFull | status::kAInNotEmpty),
            status::kAInFull | status::kAInOverflow | status::kAInHalfFull | status::kAInNotEmpty);
  IoRecord r{};
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInGetValue, {}, &r), 0);
  const std::vector<double> first = to_volts(kMf12, 0x6, {static_cast<std::uint16_t>(r.w[0])});
  // The oldest sample must still be scan 0 of channel 0: on overflow the new samples are dropped
  // and the stored ones kept.
  EXPECT_NEAR(first[0], cv::emu::analog_signal_volts(kMf12, 0, 0), 20.0 / 4096);
  // The clock does not advance after this, so no new sample can arrive before the empty FIFO is
  // checked.
  ASSERT_EQ(bare(kMf12, AnalogIn, Request::AInClearData), 0);
  EXPECT_EQ(ask(kMf12, AnalogIn, Request::AInGetStatus, {}, 0) & (status::kAInOverflow | status::kAInNotEmpty), 0u);
  EXPECT_EQ(send(kMf12, AnalogIn, Request::AInGetValue, {}), kDrvNoData);
}

TEST_F(Analog, ChannelListAndSampleRequestsRefuseBadInputAndKeepTheirState) {
  set_list(kMf12, {4, 5});
  // The count sits in w2. Zero and 65 lie just outside the accepted range of 1 to 64; the full
  // list of 64 is tried further down.
  for (std::uint32_t count : {0u, 65u, 100u}) {
    EXPECT_EQ(send(kMf12, AnalogIn, Request::AInSetChList, {0, 0, count}), kDrvBadArgument) << count;
  }
  ASSERT_EQ(bare(kMf12, AnalogIn, Request::AInSwClStart), 0);
  EXPECT_EQ(ask(kMf12, AnalogIn, Request::AInDataCount, {}, 0), 2u);  // the list of two stayed
  EXPECT_EQ(send(kMf12, AnalogIn, Request::AInGetSamples, {5, 0, 0, 0}), kDrvBadArgument);  // no buffer
  IoRecord full{};
  full.w[2] = 64;
  EXPECT_EQ(cv_io_devctl(channel(kMf12, AnalogIn), static_cast<int>(Request::AInSetChList), &full, sizeof full), 0);
  EXPECT_EQ(bare(kDio, AnalogIn, Request::AInSwClStart), kDrvUnsupported);  // no analog input
  EXPECT_EQ(send(kDio, AnalogIn, Request::AInSetCfg, {0x6}), 0);            // but registers are kept
}

TEST_F(Analog, ExternalStartTriggerArmsUntilItComes) {
  // With 0x800 in the configuration, the software start only arms the input and conversion waits
  // for the external trigger.
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInSetCfg, {0x6 | 0x40 | 0x800}), 0);
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInSetClClk, {10999}), 0);
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInEnableConv, {1}), 0);
  ASSERT_EQ(bare(kMf12, AnalogIn, Request::AInSwStartTrig), 0);
  cv::emu::advance_clock(10ms);
  EXPECT_EQ(ask(kMf12, AnalogIn, Request::AInGetStatus, {}, 0) & (status::kAInArmed | status::kAInNotEmpty), status::kAInArmed);
  ASSERT_TRUE(cv::emu::trigger_analog_input(kMf12));
  cv::emu::advance_clock(10ms);
  // 20 ms have passed since the software start but only 10 ms since the trigger. Ten samples show
  // that the clock counts from the trigger.
  EXPECT_EQ(ask(kMf12, AnalogIn, Request::AInDataCount, {}, 0), 10u);
}

TEST_F(Analog, OutputsResetToMidScaleTakeValuesAndLoopBackToTheInputs) {
  struct Case {
    std::uint32_t board;
    std::vector<std::uint32_t> mid;
  } cases[] = {{kMf12, {0x800, 0x800}}, {kAo32, std::vector<std::uint32_t>(32, 0x8000)}};
  for (const Case& c : cases) {
    // Moves the first output away from mid-scale so that the reset has something to undo.
    ASSERT_EQ(send(c.board, AnalogOut, Request::AOutPutValue, {0x0001F3}), 0);
    ASSERT_EQ(bare(c.board, AnalogOut, Request::AOutReset), 0);
    EXPECT_EQ(cv::emu::analog_output_codes(static_cast<int>(c.board)), c.mid);
    EXPECT_NEAR(cv::emu::analog_output_volts(static_cast<int>(c.board))[0], 0.0, 1e-9);
  }
  // Multifunction: ch0 from bits 0-11, ch1 from bits 12-23. Analog-output boards: code and channel.
  ASSERT_EQ(send(kMf12, AnalogOut, Request::AOutPutValue, {0xC00400}), 0);
  // 0xC00400 splits into 0x400 for channel 0 and 0xC00 for channel 1. Channel 0 is then (0x400 -
  // 0x800) * 20 / 4096 = -5 V.
  EXPECT_EQ(cv::emu::analog_output_codes(kMf12), (std::vector<std::uint32_t>{0x400, 0xC00}));
  EXPECT_NEAR(cv::emu::analog_output_volts(kMf12)[0], -5.0, 1e-9);
  ASSERT_EQ(send(kAo32, AnalogOut, Request::AOutPutValue, {0x05C000}), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[5], 0xC000u);

  // Inputs 0 and 1 now read outputs 0 and 1, which still hold the -5 V and +5 V codes written
  // above.
  ASSERT_TRUE(cv::emu::set_analog_loopback(kMf12, true));
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInSetCfg, {0x6}), 0);
  set_list(kMf12, {0, 1});
  ASSERT_EQ(bare(kMf12, AnalogIn, Request::AInSwClStart), 0);
  const std::vector<double> volts = to_volts(kMf12, 0x6, get_samples(kMf12, 2));
  ASSERT_EQ(volts.size(), 2u);
  EXPECT_NEAR(volts[0], -5.0, 20.0 / 4096);
  EXPECT_NEAR(volts[1], 5.0, 20.0 / 4096);
}

TEST_F(Analog, OutputFifoTakesWhatFitsAndDrainsOnTheUpdateClock) {
  std::vector<std::uint32_t> block(3000);
  // Each word equals its index, so the code on channel 0 tells which word went out last.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint32_t>(i);
  EXPECT_EQ(put_block(kMf12, block), 2048u);
  EXPECT_EQ(ask(kMf12, AnalogOut, Request::AOutGetStatus, {}, 0) & status::kAOutFull, status::kAOutFull);
  EXPECT_EQ(send(kMf12, AnalogOut, Request::AOutPutBlock, {4, 0, 0, 0}), kDrvBadArgument);
  // Internal clock: 11 MHz / 11000 = 1000 updates per second.
  ASSERT_EQ(send(kMf12, AnalogOut, Request::AOutSetCfg, {0x1}), 0);
  ASSERT_EQ(send(kMf12, AnalogOut, Request::AOutSetCvClk, {10999}), 0);
  ASSERT_EQ(send(kMf12, AnalogOut, Request::AOutEnableConv, {1}), 0);
  ASSERT_EQ(bare(kMf12, AnalogOut, Request::AOutSwStartTrig), 0);
  cv::emu::advance_clock(3500us);
  EXPECT_EQ(cv::emu::analog_output_codes(kMf12)[0], 2u);  // words 0, 1, 2 went out
  // A software conversion takes the next word, 3, at once and without any clock time passing.
  ASSERT_EQ(bare(kMf12, AnalogOut, Request::AOutSwCvStart), 0);
  EXPECT_EQ(cv::emu::analog_output_codes(kMf12)[0], 3u);
  // Four of the 2048 words are gone, and the other 2044 need about 2.04 s. The output then holds
  // the last word while the empty FIFO reports an underrun.
  cv::emu::advance_clock(5s);
  EXPECT_EQ(cv::emu::analog_output_codes(kMf12)[0], 2047u & 0xFFF);
  EXPECT_EQ(ask(kMf12, AnalogOut, Request::AOutGetStatus, {}, 0) & (status::kAOutUnderrun | status::kAOutNotEmpty),
            status::kAOutUnderrun);
}

using OutputBlocks = Analog;

TEST_F(OutputBlocks, EveryBlockIsRecordedAsSentAndTaggedBlocksLoadThePlayer) {
  // FIFO data on both classes; the record keeps the words as sent and what was taken.
  std::vector<std::uint32_t> fifo(2100);
  // The tag bits 0x80000000, 0x40000000 and 0x20000000 stay clear, so the block is plain FIFO
  // data.
  for (std::size_t i = 0; i < fifo.size(); ++i) fifo[i] = static_cast<std::uint32_t>(i) | 0x30000;
  EXPECT_EQ(put_block(kAo32, fifo), 2048u);
  // The player's set size comes from its control word +0x11 below the program base.
  ASSERT_TRUE(cv::emu::preset_dsp_register(kAo32, 2, 0x400));
  // Register 2 gives the base 0x400, so the control word is at 0x400 + 0x11 = 0x411. It sets six
  // words a set.
  ASSERT_TRUE(cv::emu::preset_dsp_register(kAo32, 0x411, 6));
  // The first word of a tagged block carries the tag in its top bits and the first data value in
  // its low bits: 0x80123456 stores 0x123456 as parameter 0.
  const std::vector<std::uint32_t> parameters = {0x80000000 | 0x123456, 7, 0, 9, 0x800010};
  const std::vector<std::uint32_t> waveform = {0x40000000 | 0x8000, 0x9000, 0xA000};
  // The set number starts at bit 26. Set 2 at six words a set begins at waveform word 12.
  const std::vector<std::uint32_t> set_two = {0x40000000 | (2u << 26) | 0x1111, 0x2222};
  const std::vector<std::uint32_t> decay = {0x20FFFFFF, 0xFFFF00};
  for (const auto& block : {parameters, waveform, set_two, decay}) {
    // The FIFO is already full from the first block, yet these are taken whole, because tagged
    // blocks load the player's memory instead of queueing.
    EXPECT_EQ(put_block(kAo32, block), block.size());
  }
  // A tag on a multifunction board is FIFO data like any other word.
  EXPECT_EQ(put_block(kMf12, {0x80000001, 2}), 2u);

  const std::vector<cv::emu::OutputBlock> blocks = cv::emu::analog_output_blocks(kAo32);
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].words, fifo);
  EXPECT_EQ(blocks[0].taken, 2048u);
  EXPECT_FALSE(blocks[0].loaded);
  EXPECT_EQ(blocks[1].words, parameters);
  EXPECT_TRUE(blocks[1].loaded);
  EXPECT_EQ(blocks[4].words, decay);
  ASSERT_EQ(cv::emu::analog_output_blocks(kMf12).size(), 1u);
  EXPECT_FALSE(cv::emu::analog_output_blocks(kMf12)[0].loaded);

  const std::optional<cv::emu::WaveformMemory> memory = cv::emu::waveform_memory(kAo32);
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->parameters[0], 0x123456u);
  EXPECT_EQ(memory->parameters[4], 0x800010u);
  EXPECT_EQ(memory->waveform[0], 0x8000u);
  EXPECT_EQ(memory->waveform[2], 0xA000u);
  EXPECT_EQ(memory->waveform[12], 0x1111u);  // set 2 of 6 words a set
  EXPECT_EQ(memory->waveform[13], 0x2222u);
  EXPECT_EQ(memory->decay[0], 0xFFFFFFu);
  EXPECT_FALSE(cv::emu::waveform_memory(kMf12));

  // DIO command words reach the same memory word by word.
  EXPECT_EQ(ask(kAo32, DigitalIn, Request::DioCmdRead, {0x100001}, 1), 0x9000u);
  // The address is parameter 3, and only the low 24 bits are kept: 0x1234567 becomes 0x234567.
  ASSERT_EQ(send(kAo32, DigitalOut, Request::DioCmdWrite, {0x10E100 + 3, 0x1234567}), 0);
  EXPECT_EQ(cv::emu::waveform_memory(kAo32)->parameters[3], 0x234567u);
  EXPECT_TRUE(cv::emu::clear_analog_output_blocks(kAo32));
  EXPECT_TRUE(cv::emu::analog_output_blocks(kAo32).empty());
}

}  // namespace
}  // namespace cv::test
