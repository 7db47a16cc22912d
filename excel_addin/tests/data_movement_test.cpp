// Data between the worksheet and the emulated boards: analog blocks in every cell type, analog
// output codes, digital ports and counters.
#include <cmath>
#include <complex>

#include "DataMovement.h"
#include "Thermocouple.h"
#include "addin_fixture.h"
#include "corvane/corvane32.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

TEST(DataArithmetic, SpectrumLengthsCodesAndBlocks) {
  // The cases ask for the largest power of two not above n, so 100 gives 64, with 0 for the
  // lengths 3 and 65536 outside the usable range.
  const std::pair<std::int64_t, int> lengths[] = {{3, 0}, {4, 4}, {7, 4}, {100, 64}, {4096, 4096}, {65535, 32768}, {65536, 0}};
  for (auto [n, l] : lengths) EXPECT_EQ(SpectrumLength(n), l) << n;
  // 0 V lies halfway along the ±10 V span: 10 / 20 × 4095 = 2047.5, which goes to the even 2048.
  // With 16 bits 32767.5 goes to 32768.
  EXPECT_EQ(OutputCode(0, 0xFFF), 2048) << "mid-scale, the half to even";
  EXPECT_EQ(OutputCode(0, 0xFFFF), 32768);
  EXPECT_EQ(OutputCode(-10, 0xFFF), 0);
  EXPECT_EQ(OutputCode(10, 0xFFFF), 0xFFFF);
  EXPECT_EQ(OutputCode(11, 0xFFFF), 0xFFFF) << "held, not wrapped to the other sign";
  EXPECT_EQ(OutputCode(-10.5, 0xFFF), 0);
  // Starts are zero-based and each is followed by its count. Row 65535 and column 255 are the
  // sheet's last, so one cell fits there and a second row or column does not.
  EXPECT_TRUE(BlockFits(65535, 1, 255, 1));
  EXPECT_FALSE(BlockFits(65535, 2, 0, 1));
  EXPECT_FALSE(BlockFits(0, 1, 255, 2));
  EXPECT_FALSE(BlockFits(0, 65536, 0, 1)) << "an array record counts rows in 16 bits";
  EXPECT_FALSE(BlockFits(-1, 1, 0, 1));
  float x[4] = {1, 1, 1, 1};
  // The first sample is left as it is. At index 2 of 4 the angle is pi, the cosines are -1, 1 and
  // -1, and all four terms add up to 1, which leaves the factor 2.778.
  BlackmanHarris(x, 4);
  EXPECT_EQ(x[0], 1.0f);
  EXPECT_NEAR(x[2], 2.778 * (0.35875 + 0.48829 + 0.14128 + 0.01168), 1e-5);
}

// 2 channels at 1000 Hz, an update every 100 ms, 250 points: 100, 100 and 50 rows, then the
// pass starts again at the start row; in one-shot mode analog input stops instead.
TEST_F(AddinTest, AnalogInputWritesWholePeriodsRowByRowAndWraps) {
  for (std::int32_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    // Without this the second mode would find the first mode's notifier request in the log and
    // move the clock before its own worker waits.
    cv::emu::clear_request_log();
    host.NewWorkbook();
    Create();
    AnalogInput(1000, 100, 250, mode, {{0, 0, 0}, {1, 0, 0}});
    // The control counts rows from 1 while AInNextRow counts from 0, so the first block starts at
    // 2 and 100 rows later the figure is 102.
    main->Controls.AInStartRow.Set(3);
    main->StartColChange(1);
    // Slot 0 holds the column of analog input, which the handler knows as kind 1. Column C puts
    // channel 0 in sheet column 3 and channel 1 in column 4.
    main->Controls.StartCol[0] = " C";
    main->StartColChange(1);
    // 400 ms at 1000 Hz on 2 channels make 800 samples, or 400 scans: enough for the 250 of the
    // first pass and 100 of the next.
    Acquire(400ms, 800);
    const std::int32_t rowsAfter[] = {100, 200, 250};
    for (std::int32_t rows : rowsAfter) {
      main->Update(kAIn);
      EXPECT_EQ(main->AInNextRow, 2 + rows);
      // The first row not yet written: after 100 rows from row 3 that is row 103.
      EXPECT_TRUE(Empty(Cell(3 + rows, 3)));
    }
    EXPECT_TRUE(Empty(Cell(2, 3))) << "above the start row";
    EXPECT_TRUE(Empty(Cell(3, 2))) << "left of the start column";
    EXPECT_TRUE(Empty(Cell(3, 5)));
    // The tolerance is a little over two steps of the 12-bit input, each 20 V / 4096 = 4.9 mV.
    for (int scan = 0; scan < 250; ++scan)
      for (int c = 0; c < 2; ++c)
        ASSERT_NEAR(Number(Cell(3 + scan, 3 + c)), cv::emu::analog_signal_volts(0, c, std::uint64_t(scan)), 0.011)
            << "scan " << scan << " channel " << c;
    if (mode == 2) {
      EXPECT_FALSE(main->AInThread) << "one shot: stopped";
      EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
      continue;
    }
    // After a full pass AInNextRow stays at the end, 252 here; the return to the start row comes
    // only with the next update.
    main->Update(kAIn);  // the next pass from the start row: scans 250 … 349
    EXPECT_EQ(main->AInNextRow, 2 + 100);
    EXPECT_NEAR(Number(Cell(3, 3)), cv::emu::analog_signal_volts(0, 0, 250), 0.011);
    // Create builds the new form before it drops the old one, so this form has to go before the
    // next round.
    main.reset();
  }
}

// Every cell type from one acquisition: the channel list names channel 0 in each type.
TEST_F(AddinTest, AnalogInputCellTypes) {
  Create();
  for (int c = 0; c < 2; ++c)
    ASSERT_TRUE(cv::emu::set_analog_signal(0, c, {cv::emu::Waveform::Sine, 0.04, 0.02, 16.0, 0.0}));
  std::vector<ChannelEntry> entries;
  // The type is also the column less one: volts in column 1, raw codes in 2, temperatures in 3 to
  // 6, the plain spectrum in 7 and the windowed one in 8.
  for (std::uint16_t type = 0; type < 8; ++type) entries.push_back({0, 0, type});
  // 100 ms at 1000 Hz are 100 scans, the same as the points, so a single update fills the whole
  // pass.
  AnalogInput(1000, 100, 100, 0, entries);
  Acquire(200ms, 100 * 8);
  main->Update(kAIn);
  ASSERT_EQ(main->AInNextRow, 100);
  std::vector<float> volts;
  for (int scan = 0; scan < 100; ++scan) {
    const double v = Number(Cell(1 + scan, 1));
    // Back to single precision, in which the temperatures and the spectra are compared below.
    volts.push_back(float(v));
    // Raw: the board code (sample AND mask, XOR the XOR word) as a signed 16-bit integer; the
    // volts come from the same code.
    const auto code = std::uint16_t(std::int16_t(Number(Cell(1 + scan, 2))));
    EXPECT_EQ(code & 0xF, 0) << "12 bits in the high part of the word";
    // The cell is signed, so a code of 0xFFF0 reads as -16; the cast back to unsigned restores
    // 65520 before scale and offset are applied.
    EXPECT_FLOAT_EQ(float(v), float(code) * main->AInScale[0] + main->AInOffset[0]);
    EXPECT_FLOAT_EQ(float(Number(Cell(1 + scan, 3))), ThermocoupleTemperature(kJRack, true, float(v)));
    EXPECT_FLOAT_EQ(float(Number(Cell(1 + scan, 4))), ThermocoupleTemperature(kKRack, true, float(v)));
    EXPECT_FLOAT_EQ(float(Number(Cell(1 + scan, 5))), ThermocoupleTemperature(kJRack, false, float(v)));
    EXPECT_FLOAT_EQ(float(Number(Cell(1 + scan, 6))), ThermocoupleTemperature(kKRack, false, float(v)));
  }
  // n = 100: spectra of length 64 in rows 0 … 15, the rest of those columns empty.
  for (int windowed = 0; windowed < 2; ++windowed) {
    // 64 is the largest power of two within the 100 scans; scans 64 to 99 take no part in the
    // spectrum.
    std::vector<double> x(volts.begin(), volts.begin() + 64);
    if (windowed)
      for (int k = 1; k < 64; ++k) {
        // The loop starts at 1 because the window leaves sample 0 alone.
        const double a = 6.283184 * k / 64;
        x[std::size_t(k)] *= 2.778 * (0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a));
      }
    for (int j = 0; j < 100; ++j) {
      const excel::CellValue cell = Cell(1 + j, 7 + windowed);
      // A quarter of the length is written, 64 / 4 = 16 bins, with bin j in row 1 + j.
      if (j >= 16) {
        EXPECT_TRUE(Empty(cell)) << j;
        continue;
      }
      // A direct transform in double precision serves as the reference. The sign of the exponent
      // does not matter, as only the magnitude of real input is compared.
      std::complex<double> sum;
      for (int n = 0; n < 64; ++n) sum += x[std::size_t(n)] * std::polar(1.0, 2 * M_PI * n * j / 64);
      // The allowance is 0.001 plus 0.1 % of the magnitude, so that large bins may differ more
      // than those near 0.
      EXPECT_NEAR(Number(cell), std::abs(sum), 1e-3 * (1 + std::abs(sum))) << "bin " << j << " windowed " << windowed;
    }
  }
  // Row 5 is bin 4, a period of 64 / 4 = 16 scans.
  EXPECT_GT(Number(Cell(5, 7)), 0.1) << "the sine's bin";
}

TEST_F(AddinTest, FewScansGiveNoSpectrumAndRawCodesOfA16BitBoard) {
  Create();
  Select(2);
  // An update period would hold 100 scans, but the points limit the block to 3, too few for a
  // spectrum, so column 1 stays empty.
  AnalogInput(1000, 100, 3, 0, {{0, 0, 6}, {0, 0, 1}}, false);  // passes of 3 scans
  Acquire(100ms, 200);
  main->Update(kAIn);
  ASSERT_EQ(main->AInNextRow, 3);
  for (int r = 1; r <= 3; ++r) EXPECT_TRUE(Empty(Cell(r, 1))) << r;
  for (int r = 1; r <= 3; ++r) EXPECT_TRUE(std::holds_alternative<double>(Cell(r, 2))) << "integers read back as numbers";
  // The next pass's raw samples against the codes written for them.
  std::vector<std::uint16_t> next(6);
  // Peek leaves the samples in the FIFO, so the following update writes these same six.
  ASSERT_EQ(main->InputFifo->Peek(next.data(), next.size()), 6u);
  main->Update(kAIn);
  // Each scan holds two samples and the raw column is the second entry, hence the places 1, 3 and
  // 5. The XOR flips the top bit, so a sample of 0 is written as -32768.
  for (int s = 0; s < 3; ++s)
    EXPECT_EQ(std::int16_t(Number(Cell(1 + s, 2))), std::int16_t(next[std::size_t(2 * s + 1)] ^ 0x8000)) << s;
}

// 1,000,000 samples waiting, 500 points on 2 channels: the 999,000 oldest go before the block.
TEST_F(AddinTest, OscilloscopeModeKeepsTheNewestPass) {
  Create();
  Select(2);
  AnalogInput(10000, 100, 500, 1, {{0, 0, 1}, {1, 0, 1}}, false);
  main->Controls.StartTrgGroup.Set(1);  // the worker waits for a trigger that never comes
  main->RunTask(kAIn);
  ASSERT_TRUE(main->AInThread);
  std::vector<std::uint16_t> samples(1000000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(i);
  // The samples go straight to the handler on the test's thread, so their order and number do not
  // depend on a worker.
  main->InputDataHandler(samples.data(), DWORD(samples.size()), 1);
  main->Update(kAIn);
  EXPECT_EQ(main->InputFifo->Waiting(), 0);
  EXPECT_EQ(main->AInNextRow, 500);
  for (int row : {1, 500}) {
    // The 500 rows of 2 channels take the last 1000 samples: row 1 begins at 999000 and row 500 at
    // 999998. Sample 999000 holds 15960 after wrapping at 16 bits and is written as -16808.
    const std::size_t first = 999000 + std::size_t(row - 1) * 2;
    EXPECT_EQ(std::int16_t(Number(Cell(row, 1))), std::int16_t(samples[first] ^ 0x8000)) << row;
    EXPECT_EQ(std::int16_t(Number(Cell(row, 2))), std::int16_t(samples[first + 1] ^ 0x8000)) << row;
  }
}

TEST_F(AddinTest, NoSheetOrABlockBeyondTheSheetWritesAndAdvancesNothing) {
  Create();
  AnalogInput(1000, 100, 100, 0, {{0, 0, 0}});
  Acquire(400ms, 400);
  // With no sheet id the update has nowhere to write, and AInNextRow must stay so that no rows are
  // skipped.
  host.FailFunction(excel::xlSheetId, excel::xlretFailed);
  main->Update(kAIn);
  EXPECT_EQ(main->AInNextRow, 0);
  EXPECT_EQ(CellCount(), 0u);
  host.ClearFaults();
  main->Controls.AInStartRow.Set(65500);  // 100 rows from 65500 pass the sheet's end
  // Row 65500 counted from 0. The block would end at 65599, beyond the sheet's 65536 rows, and
  // must be refused whole, not cut short.
  main->AInNextRow = 65499;
  main->Update(kAIn);
  EXPECT_EQ(CellCount(), 0u);
  // Slot 1 belongs to analog input. The rows are put back in range first, so only the column can
  // stop this update.
  main->ColumnIndex[1] = 300;  // a stored column beyond the sheet
  main->Controls.AInStartRow.Set(1);
  main->AInNextRow = 0;
  main->Update(kAIn);
  EXPECT_EQ(CellCount(), 0u);
}

// Output cells become codes in the FIFO before the worker starts, and reach the board as words.
TEST_F(AddinTest, AnalogOutputCellsReachTheBoardAsCodes) {
  Create();
  main->Controls.AInEnabled = false;
  main->Controls.AOutEnabled = true;
  main->AOutChannels = 2;
  main->AOutEntries[1] = {1, 0, 0};
  main->Controls.AOutPoints.Set(3);
  main->Controls.AOutStartRow.Set(2);
  main->Controls.StartCol[1] = " B";
  main->RefreshControls();
  // The pass covers rows 2 to 4 of columns B and C. Cell (3, 3) is left empty on purpose and must
  // give mid-scale like the text beside it.
  SetCell(2, 2, 5.0);
  SetCell(2, 3, -5.0);
  SetCell(3, 2, std::string("text"));  // mid-scale
  SetCell(4, 2, 12.0);                  // held at full scale
  SetCell(4, 3, -10.0);
  ASSERT_TRUE(cv::emu::clear_analog_output_blocks(0));
  main->RunTask(kAOut);
  ASSERT_TRUE(main->AOutThread);
  EXPECT_EQ(main->AOutCodeMask, 0xFFFu);
  std::vector<std::uint16_t> codes(6);
  ASSERT_EQ(main->OutputFifo->Peek(codes.data(), codes.size()), 6u);
  // Codes lie scan by scan, channel 0 first. 5 V gives 15 / 20 × 4095 = 3071.25, so 3071; -5 V
  // gives 1023.75, so 1024.
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{3071, 1024, 2048, 2048, 4095, 0}));
  ASSERT_TRUE(WaitUntil([] { return RequestCount(cv::Request::AOutSwStartTrig) != 0; }));
  for (int event = 0; event < 2; ++event) {
    // The count is taken before the event is raised, so an answer that comes at once is not
    // missed. Each event must bring a further start request.
    const int before = RequestCount(cv::Request::AOutSwStartTrig);
    ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, eDataReady));
    ASSERT_TRUE(WaitUntil([&] { return RequestCount(cv::Request::AOutSwStartTrig) != before; }));
  }
  std::vector<std::uint32_t> words;
  for (const auto& block : cv::emu::analog_output_blocks(0)) words.insert(words.end(), block.words.begin(), block.words.end());
  // A word carries both channels of one scan, channel 1 in the upper 12 bits: the first is 1024 ×
  // 4096 + 3071 = 4197375.
  EXPECT_EQ(words, (std::vector<std::uint32_t>{1024u << 12 | 3071, 2048u << 12 | 2048, 0u << 12 | 4095}));
  main->StopTask(kAll);
}

TEST_F(AddinTest, OneShotOutputEndsOnceTheBoardHasThePass) {
  Create();
  Select(3);  // an analog-output board: full 16-bit codes
  main->Controls.AOutEnabled = true;
  main->Controls.AOutPoints.Set(2);
  // Mode 2 is one shot for analog output, as for analog input; digital input has it at 1.
  main->Controls.AOutUpdateMode.Set(2);
  SetCell(1, 1, 0.0);
  main->RunTask(kAOut);
  ASSERT_TRUE(main->AOutThread) << "the first pass waits in the FIFO, not stopped before it went out";
  EXPECT_EQ(main->AOutCodeMask, 0xFFFFu);
  std::uint16_t codes[2];
  ASSERT_EQ(main->OutputFifo->Peek(codes, 2), 2u);
  EXPECT_EQ(codes[0], 32768) << "mid-scale";
  EXPECT_EQ(codes[1], 32768) << "an empty cell";
  // All cells have been read by now, yet the task must go on: one shot ends when the worker has
  // passed the codes on, not when the FIFO has been filled.
  main->Update(kAOut);
  EXPECT_TRUE(main->AOutThread) << "not sent yet";
  ASSERT_TRUE(WaitUntil([] { return RequestCount(cv::Request::AOutSwStartTrig) != 0; }));
  int looks = 0;
  // The worker moves on with the board's events, so looks 0, 50, 100 and so on raise another one
  // until Drained is set.
  ASSERT_TRUE(WaitUntil([&] {
    if (main->AOutThread->Drained) return true;
    if (looks++ % 50 == 0) (void)cv::emu::raise_user_events(3, AnalogOut, eDataReady);
    return false;
  }));
  // Drained alone does not end the task; the next update sees it and stops the worker.
  main->Update(kAOut);
  EXPECT_FALSE(main->AOutThread);
  ASSERT_FALSE(cv::emu::analog_output_blocks(3).empty());
  // One channel on this board takes a word for each code, so 2 points make 2 words.
  EXPECT_EQ(cv::emu::analog_output_blocks(3)[0].words.size(), 2u);
}

TEST_F(AddinTest, DigitalInputInEachForm) {
  Create();
  Select(1);
  ASSERT_TRUE(cv::emu::set_digital_loopback(1, false));
  // Bits 0, 8 and 15 are set, so the boolean form can be checked in both halves of the port.
  ASSERT_TRUE(cv::emu::set_digital_input(1, 1, 0x8101));
  ASSERT_TRUE(cv::emu::set_digital_input(1, 3, 0x0002));
  main->Controls.DInEnabled = true;
  main->SetDInPort(1, CheckState::Checked);
  main->SetDInPort(3, CheckState::Checked);
  main->Controls.DInPoints.Set(2);
  main->Controls.DInUpdateMode.Set(1);  // one shot
  main->Controls.StartCol[2] = " B";
  main->RefreshControls();
  main->RunTask(kDIn);
  ASSERT_TRUE(main->DInThread);
  ASSERT_TRUE(WaitUntil([&] { return main->DInThread->IsReady(); }));

  main->Update(kDIn);  // as integer: one cell per port
  // The port's word is written unsigned, as 33025, unlike the raw analog codes, which are signed.
  EXPECT_EQ(Number(Cell(1, 2)), 0x8101);
  EXPECT_EQ(Number(Cell(1, 3)), 2);
  // The form may change during a run and holds from the next update. Bit b of the nth checked
  // port, n from 0, lands in column 2 + 16n + b, so port 3, the second one, starts at column 18.
  main->Controls.DInPortCfg.Set(2);  // as boolean: 16 cells per port
  main->Update(kDIn);
  EXPECT_EQ(Cell(2, 2), excel::CellValue(true));
  EXPECT_EQ(Cell(2, 3), excel::CellValue(false));
  EXPECT_EQ(Cell(2, 2 + 8), excel::CellValue(true)) << "bit 8";
  EXPECT_EQ(Cell(2, 2 + 15), excel::CellValue(true)) << "bit 15";
  EXPECT_EQ(Cell(2, 2 + 16 + 1), excel::CellValue(true)) << "port 3, bit 1";
  EXPECT_FALSE(main->DInThread) << "one shot of 2 rows";
}

TEST_F(AddinTest, DigitalOutputFromCellsAndCounters) {
  Create();
  main->Controls.DOutEnabled = main->Controls.CntEnabled = true;
  main->SetDOutPort(0, CheckState::Checked);
  main->Controls.DOutPortCfg.Set(1);  // bit notation
  main->Controls.DOutPoints.Set(2);
  main->Controls.TimerMode[1].Set(1);  // counter 1 a timer, its cell empty
  main->Controls.CntRow[0].Set(5);
  main->Controls.StartCol[4] = " E";
  main->Controls.StartCol[5] = " F";
  main->RefreshControls();
  SetCell(1, 1, 1.0);
  SetCell(1, 3, true);
  SetCell(1, 4, std::string("not a truth value"));
  main->RunTask(kAll);
  ASSERT_TRUE(main->DOutThread && main->CntThread);
  ASSERT_TRUE(WaitUntil([&] { return main->DOutThread->IsReady() && main->CntThread->IsReady(); }));
  main->Update(kDOut);
  // Column 1 gives bit 0 and column 3 bit 2, so 1 + 4 = 5; text and empty cells count as clear
  // bits.
  EXPECT_EQ(cv::emu::digital_state(0)->output_word, 0x5u);
  // DOutRow counts from 1, unlike AInNextRow: row 1 has gone out and row 2 is next.
  EXPECT_EQ(main->DOutRow, 2);
  main->Controls.DOutPortCfg.Set(0);  // as integer; an unreadable cell ends the update
  // Text that was a clear bit in bit notation has no value as an integer, so the row must be tried
  // again and not skipped.
  SetCell(2, 1, std::string("many"));
  main->Update(kDOut);
  EXPECT_EQ(main->DOutRow, 2) << "the update ended, the row stays";
  SetCell(2, 1, 4660.0);
  main->Update(kDOut);
  EXPECT_EQ(cv::emu::digital_state(0)->output_word, 0x1234u);
  // With 2 points the row returns to the start in the same update that sends the last one, where
  // analog input waits for its next update.
  EXPECT_EQ(main->DOutRow, 1) << "continuous: back to the start row";

  // Writes made when the counters started must not count: the single write expected below has to
  // come from this update.
  cv::emu::clear_request_log();
  main->Update(kCnt);
  EXPECT_TRUE(std::holds_alternative<double>(Cell(5, 5))) << "counter 0's reading";
  EXPECT_EQ(RequestCount(cv::Request::UctWrite), 1) << "counter 1 loaded with its empty cell's 0";
  // A timer's cell is read, not written, so it is still empty after the update.
  EXPECT_TRUE(Empty(Cell(1, 6)));
}

TEST_F(AddinTest, UpdatesOfAKindThatDoesNotRunDoNothing) {
  Create();
  // No task was started, so neither an idle kind nor the numbers 0, 6 and -1 may write a cell.
  main->Update(kAIn);
  for (std::int32_t kind : {0, 6, -1}) main->Update(kind);
  EXPECT_EQ(CellCount(), 0u);
}

}  // namespace
}  // namespace quillon::testing
