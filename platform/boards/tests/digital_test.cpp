/*
 * Drives the digital input and output requests of several emulated boards and checks the results
 * both through the driver and through the emulator's own probes. Requests go in as a board, a
 * subsystem and argument words; stimulus such as pin levels, scripts and interrupts comes in
 * through the emulator control calls. On digital boards the command number itself carries the
 * bank, half and enable bits, while analog output boards use the same command requests to reach
 * their channels. Many steps build on the state left by earlier ones in the same test, so their
 * order matters.
 */
#include "board_fixture.h"

namespace cv::test {
namespace {

class Digital : public BoardTest {
 protected:
  void cmd_write(std::uint32_t board, std::uint32_t command, std::uint32_t value) {
    ASSERT_EQ(send(board, DigitalOut, Request::DioCmdWrite, {command, value}), 0) << std::hex << command;
  }
  std::uint32_t cmd_read(std::uint32_t board, std::uint32_t command) {
    return ask(board, DigitalIn, Request::DioCmdRead, {command}, 1);
  }
  // The optional is dereferenced unchecked, so the board number must be one of the configured
  // boards.
  cv::emu::DigitalProbe probe(std::uint32_t board) { return *cv::emu::digital_state(static_cast<int>(board)); }
};

TEST_F(Digital, OutputWordLoopsBackToTheInputUnlessSwitchedToTheStimulus) {
  ASSERT_EQ(send(kMf12, DigitalOut, Request::DOutWrite, {0x1234ABCD}), 0);
  EXPECT_EQ(ask(kMf12, DigitalIn, Request::DInRead, {}, 0), 0xABCDu);  // 16 lines
  EXPECT_EQ(probe(kMf12).output_word, 0xABCDu);
  ASSERT_EQ(send(kFirstGen, DigitalOut, Request::DOutWrite, {0x1FF}), 0);
  EXPECT_EQ(ask(kFirstGen, DigitalIn, Request::DInRead, {}, 0), 0xFFu);  // 8 lines
  // With loopback off the input follows the stimulus, so 0x5A is read although the output word is
  // still 0xABCD.
  ASSERT_TRUE(cv::emu::set_digital_loopback(kMf12, false));
  ASSERT_TRUE(cv::emu::set_digital_input(kMf12, 0, 0x5A));
  EXPECT_EQ(ask(kMf12, DigitalIn, Request::DInRead, {}, 0), 0x5Au);
  EXPECT_FALSE(cv::emu::set_digital_input(kMf12, 1, 0));  // one input word only
  ASSERT_EQ(bare(kMf12, DigitalOut, Request::DOutReset), 0);
  EXPECT_EQ(probe(kMf12).output_word, 0u);
}

TEST_F(Digital, ChangeDetectionLatchesTheInputOnTheConfiguredEdges) {
  ASSERT_EQ(send(kMf12, DigitalIn, Request::DInSetCfg, {0x1 | 0x8}), 0);  // line 0 rising, line 1 falling
  struct Step {
    std::uint32_t output, latched;
  } steps[] = {{0x4, 0}, {0x5, 0x5}, {0x7, 0x5}, {0x5, 0x5}, {0x4, 0x5}, {0x6, 0x5}, {0x4, 0x4}};
  for (const Step& s : steps) {
    ASSERT_EQ(send(kMf12, DigitalOut, Request::DOutWrite, {s.output}), 0);
    EXPECT_EQ(ask(kMf12, DigitalIn, Request::DInGetStatus, {}, 0), s.latched) << s.output;
  }
  ASSERT_EQ(bare(kMf12, DigitalIn, Request::DInClearData), 0);
  EXPECT_EQ(ask(kMf12, DigitalIn, Request::DInGetStatus, {}, 0), 0u);
  ASSERT_EQ(bare(kMf12, DigitalIn, Request::DInReset), 0);
  ASSERT_EQ(send(kMf12, DigitalOut, Request::DOutWrite, {0x5}), 0);
  EXPECT_EQ(ask(kMf12, DigitalIn, Request::DInGetStatus, {}, 0), 0u);  // no edge enabled any more
}

TEST_F(Digital, BankCommandsDecodeOnDigitalBoards) {
  for (std::uint32_t board : {kDio, kPxiDio}) {
    SCOPED_TRACE(board);
    EXPECT_EQ(probe(board).output_banks, 0u);  // power-on: all inputs
    cmd_write(board, 0xFC0060, 0);             // output enable, mask 0x0F: banks 0-3 drive
    EXPECT_EQ(probe(board).output_banks, 0x0Fu);
    cmd_write(board, 0xFC0064, 0);             // and banks 4-7
    EXPECT_EQ(probe(board).output_banks, 0xFFu);
    // Command bits 0, 1, 3 and 4 form the nibble and bit 2 picks the half. A set nibble bit turns
    // its bank into an input: 0x10 and 0x2 give 0xA, so 0xFF becomes 0xF5.
    cmd_write(board, 0xFC0060 | 0x10 | 0x2, 0);  // nibble 0xA of half 0: banks 1 and 3 inputs
    EXPECT_EQ(probe(board).output_banks, 0xF5u);
    // 0x7B carries nibble 0xF for banks 0-3, and 0x7F adds bit 2 for banks 4-7.
    cmd_write(board, 0xFC007B, 0);               // the reset pair: every bank an input
    cmd_write(board, 0xFC007F, 0);
    EXPECT_EQ(probe(board).output_banks, 0u);
    cmd_write(board, 0xFC0020 | 0x4 | 0x1, 0);   // prop enable, half 4, nibble 0x1 off
    // Nibble 0x1 leaves bank 4 off and turns banks 5 to 7 on, hence 0xE0.
    EXPECT_EQ(probe(board).prop_banks, 0xE0u);
  }
}

TEST_F(Digital, BanksReadTheirPinsLatchesAndLoopback) {
  cmd_write(kDio, 0xFC0060 | 0x8 | 0x3, 0);  // half 0 nibble 0x7: only bank 3 drives
  cmd_write(kDio, 0xFC0003, 0x1BEEF);        // the value is 16 bits
  EXPECT_EQ(probe(kDio).bank_output[3], 0xBEEFu);
  EXPECT_EQ(cmd_read(kDio, 0xFC0063), 0xBEEFu);  // live read of a driving bank
  EXPECT_EQ(cmd_read(kDio, 0xFC0067), 0xBEEFu);  // bank 7 reads bank 3 through loopback
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 5, 0x1111));
  EXPECT_EQ(cmd_read(kDio, 0xFC0005), 0x1111u);
  // The read returns 0 itself; its effect is to freeze the pins of banks 4-7, here 0x1111 on bank
  // 5.
  EXPECT_EQ(cmd_read(kDio, 0xFC0040 | 4), 0u);  // latch all of half 4
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 5, 0x2222));
  EXPECT_EQ(cmd_read(kDio, 0xFC0005), 0x1111u);  // the latched value, once
  EXPECT_EQ(cmd_read(kDio, 0xFC0005), 0x2222u);
  // The 0x60 form reads the pins live, without going through the latch.
  EXPECT_EQ(cmd_read(kDio, 0xFC0065), 0x2222u);
  // External latch of half 0: banks 0 and 1 packed.
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 0, 0x0A0A));
  // Bank 1 forms the upper 16 bits of the packed word and bank 0 the lower, giving 0x0B0B0A0A.
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 1, 0x0B0B));
  cmd_write(kDio, 0xFC0008 | 2, 0);
  EXPECT_EQ(probe(kDio).external_latch_halves, 1u);
  ASSERT_TRUE(cv::emu::strobe_external_latch(kDio));
  // Clearing bank 0's pins after the strobe shows that the packed read returns the latched values,
  // not the present ones.
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 0, 0));
  EXPECT_EQ(cmd_read(kDio, 0xFC0008), 0x0B0B0A0Au);
  cmd_write(kDio, 0xFC0008, 0);
  EXPECT_EQ(probe(kDio).external_latch_halves, 0u);
  ASSERT_TRUE(cv::emu::set_digital_loopback(kDio, false));
  // Bank 7 has no stimulus of its own, so it falls to 0 once bank 3 no longer feeds it.
  EXPECT_EQ(cmd_read(kDio, 0xFC0067), 0u);
}

TEST_F(Digital, UnknownCommandsAreKeptAndCommandsAbove24BitsRefused) {
  cmd_write(kDio, 0x123456, 77);
  EXPECT_EQ(cmd_read(kDio, 0x123456), 77u);
  EXPECT_EQ(cv::emu::dio_command_value(kDio, 0x123456), 77u);
  cmd_write(kMf12, 0xFC0001, 5);  // multifunction boards decode no banks
  EXPECT_EQ(cmd_read(kMf12, 0xFC0001), 5u);
  // 0x1000000 is the first command that does not fit in 24 bits.
  EXPECT_EQ(send(kDio, DigitalOut, Request::DioCmdWrite, {0x1000000, 1}), kDrvBadArgument);
  EXPECT_EQ(send(kDio, DigitalIn, Request::DioCmdRead, {0xFFFFFFFF}), kDrvBadArgument);
}

TEST_F(Digital, AnalogOutputBoardsWriteHoldAndUpdateThroughCommands) {
  // 32 channels: write 0xFC0000|ch, hold 0xFC0060|ch, update read 0xFC0000, update channel
  // read 0xFC0040|ch on, read ch off.
  cmd_write(kAo32, 0xFC0005, 0x11234);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[5], 0x1234u);
  cmd_write(kAo32, 0xFC0061, 0x2222);
  // A held value does not reach the output until an update; channel 1 still shows its starting
  // code 0x8000.
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[1], 0x8000u);
  (void)cmd_read(kAo32, 0xFC0000);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[1], 0x2222u);
  (void)cmd_read(kAo32, 0xFC0040 | 2);
  cmd_write(kAo32, 0xFC0063, 0x3333);
  cmd_write(kAo32, 0xFC0002, 0x4444);  // a write to the update channel updates the held ones
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[3], 0x3333u);
  (void)cmd_read(kAo32, 2);
  cmd_write(kAo32, 0xFC0063, 0x5555);
  // The same write released channel 3 a moment ago; with the update channel switched off, 0x5555
  // stays held and 0x3333 remains.
  cmd_write(kAo32, 0xFC0002, 0x4444);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo32)[3], 0x3333u);

  // 96 channels: the reset sequence, hold 0xFC0080|ch, update channel write 0xBFF000|ch (+0x80).
  (void)cmd_read(kAo96, 0);
  for (std::uint32_t ch = 0; ch < 96; ++ch) cmd_write(kAo96, 0xFC0000 | ch, 0x7FFF);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo96), std::vector<std::uint32_t>(96, 0x7FFF));
  cmd_write(kAo96, 0xFC0080 | 90, 0x1234);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo96)[90], 0x7FFFu);
  (void)cmd_read(kAo96, 0xFC0000);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo96)[90], 0x1234u);
  // Makes channel 7 the update channel, so the later write to 0xFC0007 releases the value held for
  // channel 95.
  cmd_write(kAo96, 0xBFF000 + 0x80 + 7, 0);
  cmd_write(kAo96, 0xFC0080 | 95, 0xABCD);
  cmd_write(kAo96, 0xFC0007, 1);
  EXPECT_EQ(cv::emu::analog_output_codes(kAo96)[95], 0xABCDu);
  // Channel 0 still holds 0x7FFF. With 65536 codes over 20 V and 0x8000 as zero, that is about
  // -0.000305 V.
  EXPECT_NEAR(cv::emu::analog_output_volts(kAo96)[0], -20.0 / 65536, 1e-9);  // 0x7FFF: one code below 0 V
}

TEST_F(Digital, InterruptAndDmaWordsAreKept) {
  IoRecord r{};
  // A different value in each word exposes masks stored in the wrong order; index 7 must come back
  // as 0x107.
  for (std::uint32_t i = 0; i < 8; ++i) r.w[i] = 0x100 + i;
  ASSERT_EQ(cv_io_devctl(channel(kDio, DigitalIn), static_cast<int>(Request::DioSetIntrMask), &r, sizeof r), 0);
  ASSERT_EQ(send(kDio, DigitalIn, Request::DioIntrEnable, {1}), 0);
  ASSERT_EQ(send(kDio, DigitalIn, Request::DioDmaSet, {7, 8, 9}), 0);
  const cv::emu::DigitalProbe p = probe(kDio);
  EXPECT_EQ(p.interrupt_masks[7], 0x107u);
  EXPECT_EQ(p.interrupt_enable, 1u);
  EXPECT_EQ(p.dma, (std::array<std::uint32_t, 3>{7, 8, 9}));
  IoRecord out{};
  // Without this nonzero filler, a driver that left the word untouched would pass the zero check
  // below.
  out.w[3] = 99;
  ASSERT_EQ(send(kDio, DigitalIn, Request::DioGetIntrData, {}, &out), 0);
  EXPECT_EQ(out.w[3], 0u);  // nothing latched before an interrupt

  std::array<std::uint32_t, 8> values{}, changes{};
  values[0] = 0xA5;
  changes[0] = 0x05;
  values[7] = 0x1234;
  ASSERT_EQ(send(kDio, DigitalIn, Request::SetUserEvents, {DigitalIn, 0x1}), 0);
  // The interrupt data record returns the eight values in words 0-7 and the changes from word 8
  // on.
  ASSERT_TRUE(cv::emu::raise_digital_interrupt(kDio, values, changes));
  ASSERT_EQ(send(kDio, DigitalIn, Request::DioGetIntrData, {}, &out), 0);
  EXPECT_EQ(out.w[0], 0xA5u);
  EXPECT_EQ(out.w[7], 0x1234u);
  EXPECT_EQ(out.w[8], 0x05u);
  EXPECT_EQ(ask(kDio, DigitalIn, Request::GetUserEvents, {DigitalIn}, 1), 0x1u);
  EXPECT_FALSE(cv::emu::raise_digital_interrupt(99, values, changes));
}

TEST_F(Digital, ScriptedInputStatusAndCommandPresetsStimulateTheInput) {
  ASSERT_TRUE(cv::emu::script_digital_input(kMf12, {0x1, 0x12345, 0x3}));
  // The probe must come before the reads: if it consumed a word, the first read would give 0x2345
  // instead of 0x1.
  EXPECT_EQ(cv::emu::digital_state(kMf12)->input_word, 0u) << "a probe takes no scripted word";
  for (std::uint32_t expected : {0x1u, 0x2345u, 0x3u, 0x0u})  // masked to 16 lines, then the pins
    EXPECT_EQ(ask(kMf12, DigitalIn, Request::DInRead, {}, 0), expected);
  ASSERT_TRUE(cv::emu::script_digital_input(kMf12, {0x7, 0x8}));
  // Neither scripted word has been read yet, so the 0 below shows that an empty list discards what
  // is pending.
  ASSERT_TRUE(cv::emu::script_digital_input(kMf12, {}));  // ends the script
  EXPECT_EQ(ask(kMf12, DigitalIn, Request::DInRead, {}, 0), 0u);

  EXPECT_EQ(ask(kDio, DigitalIn, Request::DInGetStatus, {}, 0), 0u);
  ASSERT_TRUE(cv::emu::set_digital_input_status(kDio, 0x40));
  EXPECT_EQ(ask(kDio, DigitalIn, Request::DInGetStatus, {}, 0), 0x40u);
  EXPECT_FALSE(cv::emu::set_digital_input_status(kMf12, 0x40));  // its status is the change latch

  ASSERT_TRUE(cv::emu::preset_dio_command(kDio, 18, 0xBEEF));
  EXPECT_EQ(cmd_read(kDio, 18), 0xBEEFu);
  EXPECT_FALSE(cv::emu::preset_dio_command(99, 18, 1));
}

}  // namespace
}  // namespace cv::test
