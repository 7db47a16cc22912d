// The form's lifecycle and the run and stop of its subsystems, on the emulated boards.
#include "DataMovement.h"
#include "StartTables.h"
#include "addin_fixture.h"
#include "corvane/corvane32.h"

namespace quillon::testing {
namespace {

// The tables are checked on their own, without a form or a board, so a wrong word fails here
// before it shows up as a wrong start in the tests below.
TEST(StartTables, WordsAndFactors) {
  // The range position adds 2 and type 0 adds 1: type 0 with range 1 gives 2 + 1 = 3, type 1 with
  // range 1 gives 2.
  EXPECT_EQ(RangeCode(0, 0), 1);  // bipolar 5 V
  EXPECT_EQ(RangeCode(0, 1), 3);
  EXPECT_EQ(RangeCode(1, 0), 0);
  EXPECT_EQ(RangeCode(1, 1), 2);
  EXPECT_EQ(ItemWord(kStartTrigger, 2) | ItemWord(kStopTrigger, 1), 0x3800u);
  EXPECT_EQ(ItemWord(kModeBits, -1), 0u) << "no item chosen";
  EXPECT_EQ(ResolutionRow(0x800), 0);
  EXPECT_EQ(ResolutionRow(0x8000), 1);
  // Row n is the counter and the column is the external choice, off or on. Clock words move up two
  // bits per counter (0x3, 0xC, 0x30), gate words one bit (0x40, 0x80, 0x100), so the words of
  // different counters can be joined without touching each other's bits.
  const std::uint32_t clocks[3][2] = {{0x1, 0x3}, {0x4, 0xC}, {0x10, 0x30}};
  const std::uint32_t gates[3][2] = {{0x200, 0x40}, {0x400, 0x80}, {0x800, 0x100}};
  for (int n = 0; n < 3; ++n)
    for (int e = 0; e < 2; ++e) {
      EXPECT_EQ(ClockWord(n, e), clocks[n][e]);
      EXPECT_EQ(GateWord(n, e), gates[n][e]);
    }
  EXPECT_EQ(ModeWord(-1), 0x36u) << "an untouched type box counts as Square";
  EXPECT_EQ(ModeWord(1), 0x34u);
}

TEST_F(AddinTest, CreationDescribesTheBoardsAndOpensTheFirst) {
  Create();
  EXPECT_TRUE(notifier.Messages().empty());
  EXPECT_EQ(main->AdapterCount, 4u);
  ASSERT_EQ(main->Controls.boards.size(), 4u);
  EXPECT_EQ(main->Controls.boards[0], "CV2-MF-16-250/12L");
  EXPECT_NE(main->AdapterHandle, nullptr);
  EXPECT_EQ(main->ActiveAdapter, 0) << "a new workbook: board 0";
  EXPECT_EQ(main->InputFifo->Capacity(), 7000000);
  EXPECT_EQ(main->OutputFifo->Capacity(), 200000);
  // An unused entry already names the channel of its own position, although AInChannels is 1.
  // Raising the count therefore brings in channels 1, 2, 3 and not channel 0 again.
  EXPECT_EQ(main->AInEntries[3], (ChannelEntry{3, 0, 0}));
  EXPECT_EQ(main->AInChannels, 1);
  for (bool visible : main->Controls.tabVisible) EXPECT_TRUE(visible);
  EXPECT_TRUE(main->Controls.DInPort[0].enabled);
  EXPECT_FALSE(main->Controls.DInPort[1].enabled) << "one port";
  EXPECT_FALSE(main->IsRunning());
}

// AdapterCount keeps the number the driver found, 7, while the list stops at 6. An index must be
// checked against the list, not against AdapterCount: position 6 is below the count and still
// selects nothing.
TEST_F(AddinTest, BoardsBeyondTheSixRecordsAreNotListed) {
  UseBoards(
      "0x111:serial=1,0x111:serial=2,0x111:serial=3,0x111:serial=4,0x111:serial=5,"
      "0x111:serial=6,0x14B");
  Create();
  EXPECT_EQ(main->AdapterCount, 7u);
  EXPECT_EQ(main->Controls.boards.size(), 6u);
  main->Controls.SelectBoard(6);
  EXPECT_EQ(main->Controls.boardIndex, -1) << "not in the list";
}

TEST_F(AddinTest, ABoardWithoutAnalogSubsystemsHidesTheirTabsAndMovesThePage) {
  Create();
  // Checked by hand so that the board change has something to clear. The analog input box needs no
  // such step, since a new form has it checked.
  main->Controls.AOutEnabled = true;
  Select(1);  // digital I/O only
  EXPECT_FALSE(main->Controls.tabVisible[int(Page::AIn)]);
  EXPECT_FALSE(main->Controls.tabVisible[int(Page::AOut)]);
  EXPECT_TRUE(main->Controls.tabVisible[int(Page::Timers)]);
  EXPECT_FALSE(main->Controls.AInEnabled);
  EXPECT_FALSE(main->Controls.AOutEnabled);
  EXPECT_EQ(main->Controls.activePage, Page::DIn);
  // This board has four ports, so p = 0 to 3 are enabled in both directions and the boxes from 4
  // up are not.
  for (int p = 0; p < kPorts; ++p) {
    EXPECT_EQ(main->Controls.DInPort[std::size_t(p)].enabled, p < 4) << p;
    EXPECT_EQ(main->Controls.DOutPort[std::size_t(p)].enabled, p < 4) << p;
  }
  // A hidden tab's subsystem never starts, even when its box is checked.
  main->Controls.AInEnabled = true;
  main->RunTask(kAll);
  EXPECT_FALSE(main->AInThread);
  Select(-1);
  EXPECT_EQ(main->AdapterHandle, nullptr);
  for (bool visible : main->Controls.tabVisible) EXPECT_FALSE(visible);
}

TEST_F(AddinTest, WithoutADriverNothingStartsAndNothingBreaks) {
  // The fault has to be set before Create, because the form opens the driver while it is being
  // created.
  cv::emu::inject_fault(cv::emu::kOpenCode, -13);
  Create();
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(notifier.Messages()[0].text, "CvDriverOpen failed with unknown error");
  EXPECT_FALSE(main->InputFifo);
  // With no FIFO and no open board, these calls must still return normally. An exception escaping
  // from one of them would end the test.
  main->RunTask(kAll);
  main->Update(kAIn);
  main->UpdateParams();
  EXPECT_FALSE(main->AInThread) << "the start fails in its own frame";
  main->StopTask(kAll);
}

TEST_F(AddinTest, RunStartsInItsOrderAndStopEndsEachKindApart) {
  Create();
  // AInEnabled is missing here because a new form already has it checked, so five subsystems
  // start.
  main->Controls.AOutEnabled = main->Controls.DInEnabled = main->Controls.DOutEnabled = main->Controls.CntEnabled = true;
  main->Controls.DInPort[0].state = CheckState::Checked;
  main->RunTask(kAll);
  // Analog input comes last, after the other four are under way. A change to the order in RunTask
  // has to be made here too.
  EXPECT_EQ(enabledOrder, (std::vector<std::int32_t>{kCnt, kDIn, kDOut, kAOut, kAIn}));
  EXPECT_EQ(host.StatusBar(), "Acquisition running...");
  ASSERT_TRUE(main->AInThread && main->AOutThread && main->DInThread && main->DOutThread && main->CntThread);
  for (std::int32_t kind = kCnt; kind >= kAIn; --kind) EXPECT_TRUE(Timer(kind).Enabled()) << kind;
  // The type boxes are untouched, so the three counters get the word that ModeWord gives for
  // position -1.
  EXPECT_EQ(main->CntThread->CounterMode, (std::array<DWORD, 3>{0x36, 0x36, 0x36}));

  // Stopping one kind must end its thread and its timer and leave the others alone. The status bar
  // reads "stopped" after this although analog input still runs, so its text is no test for an
  // idle form; IsRunning is.
  main->StopTask(kDIn);
  EXPECT_FALSE(main->DInThread);
  EXPECT_FALSE(Timer(kDIn).Enabled());
  EXPECT_TRUE(main->AInThread);
  EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
  host.FailMember("StatusBar", excel::kHostError);
  main->StopTask(kAll);
  EXPECT_FALSE(main->IsRunning()) << "a failing status bar stops nothing less";
  for (std::int32_t kind = kAIn; kind <= kCnt; ++kind) EXPECT_FALSE(Timer(kind).Enabled()) << kind;
  // The driver's own view of board 0: a subsystem still held here would mean that a stopped thread
  // had kept its reservation.
  for (DWORD kind : {DWORD(AnalogIn), DWORD(AnalogOut), DWORD(DigitalIn), DWORD(DigitalOut), DWORD(CounterTimer)})
    EXPECT_EQ(cv::emu::reservation(0, kind).holder, cv::emu::Holder::None) << kind;
}

TEST_F(AddinTest, ClosingTheFormStopsWhatRuns) {
  Create();
  main->Controls.CntEnabled = true;
  main->RunTask(kAll);
  ASSERT_TRUE(main->AInThread && main->CntThread);
  // Nothing calls StopTask first, so destroying the form has to stop the threads itself. The
  // result is read from the emulator because the form's fields are gone by now.
  main.reset();
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  EXPECT_EQ(cv::emu::reservation(0, CounterTimer).holder, cv::emu::Holder::None);
}

TEST_F(AddinTest, RunMakesSureOfAWorkbook) {
  Create();
  ASSERT_TRUE(host.CloseActiveWorkbook());
  main->RunTask(kAIn);
  std::string name;
  // The callback may get a null book, which leaves the name empty and fails the comparison instead
  // of crashing. "Book2" shows that RunTask made a new workbook.
  host.WithActiveWorkbook([&](excel::Workbook* book) { name = book ? book->Name() : ""; });
  EXPECT_EQ(name, "Book2");
}

TEST_F(AddinTest, TheFirstAnalogIntervalIsOneScanLonger) {
  Create();
  // At 1000 scans a second one scan lasts 1 ms, so the first interval is 100 + 1 = 101 ms.
  // SavedAInInterval keeps the plain 100, and the first update puts it back on the timer.
  AnalogInput(1000, 100, 250, 0, {{0, 0, 0}});
  main->RunTask(kAIn);
  EXPECT_EQ(Timer(kAIn).Interval(), 101u);
  EXPECT_EQ(main->SavedAInInterval, 100u);
  main->UpdateAnalogInput();
  EXPECT_EQ(Timer(kAIn).Interval(), 100u);
  main->StopTask(kAll);

  // At 5 scans a second a scan lasts 200 ms, and 100 ms hold 0.5 of one. With less than a whole
  // scan per period nothing is added and the first interval stays 100.
  AnalogInput(5, 100, 250, 0, {{0, 0, 0}});  // half a scan per period
  main->RunTask(kAIn);
  EXPECT_EQ(Timer(kAIn).Interval(), 100u);
}

TEST_F(AddinTest, AnalogStartTakesScalesFromTheBoardsGains) {
  Create();
  // Unipolar 5 V (range code 0), gains 1 and 100 of the board's list; 0x111 counts as 16-bit.
  AnalogInput(1000, 100, 10, 0, {{1, 0, 0}, {2, 2, 0}});
  main->Controls.TypesGroup.Set(1);
  main->Controls.RangesGroup.Set(0);
  main->RunTask(kAIn);
  // A list word is the channel plus 64 times the gain position: channel 2 with position 2 gives 2
  // + 128 = 130.
  EXPECT_EQ(main->AInBoardList[0], 1u);
  EXPECT_EQ(main->AInBoardList[1], 2u + 64 * 2);
  EXPECT_EQ(main->AInThread->ChannelList[1], 2u + 64 * 2);
  EXPECT_EQ(main->AInThread->TypeBits, 0u);
  EXPECT_EQ(main->AInThread->Channels, 2u);
  // A span of 5 V over 65536 codes is about 0.0000763 V per code; gain 100 divides that by 100. A
  // unipolar range starts at zero, hence the offset of 0.
  EXPECT_FLOAT_EQ(main->AInScale[0], 5.0f / 65536);
  EXPECT_FLOAT_EQ(main->AInScale[1], 5.0f / 65536 / 100);
  EXPECT_FLOAT_EQ(main->AInOffset[1], 0.0f);
}

TEST_F(AddinTest, TimersRunTheWorkbooksMacroWithTheirKind) {
  Create();
  host.WithActiveWorkbook([](excel::Workbook* book) { book->SetMacro({"UpdateData", "", {}}); });
  // The count is compared with its value before the tick, so macros run earlier do not matter.
  // Tick is called directly, with no task started.
  const auto before = host.MacrosRun();
  Timer(kDOut).Tick();
  EXPECT_EQ(host.MacrosRun(), before + 1);
  host.WithActiveWorkbook([](excel::Workbook* book) { book->SetMacro({"Other", "", {}}); });
  Timer(kAIn).Tick();  // a host refusing is no failure of the add-in
}

TEST_F(AddinTest, DigitalStartsTakeTheOutputMaskFromThePortBoxes) {
  Create();
  Select(1);
  main->Controls.DInEnabled = main->Controls.DOutEnabled = true;
  main->SetDInPort(0, CheckState::Checked);
  main->SetDOutPort(2, CheckState::Checked);
  main->SetDOutPort(3, CheckState::Checked);
  EXPECT_EQ(main->Controls.DInPort[2].state, CheckState::Grayed);
  EXPECT_EQ(main->Controls.DOutPort[0].state, CheckState::Grayed);
  main->RunTask(kAll);
  ASSERT_TRUE(main->DInThread && main->DOutThread);
  EXPECT_TRUE(main->DInThread->DioBoard);
  // Bit p stands for output port p: ports 2 and 3 give 4 + 8 = 0xC. The input thread carries the
  // same mask as the output thread.
  EXPECT_EQ(main->DInThread->OutputMask, 0xCu);
  EXPECT_EQ(main->DOutThread->OutputMask, 0xCu);
}

TEST_F(AddinTest, PortBoxesOfADigitalBoardAreUsedByOneDirectionAtATime) {
  Create();
  Select(1);
  main->SetDInPort(2, CheckState::Checked);
  EXPECT_EQ(main->Controls.DOutPort[2].state, CheckState::Grayed);
  main->SetDOutPort(2, CheckState::Checked);  // a click on the grayed box checks it
  EXPECT_EQ(main->Controls.DInPort[2].state, CheckState::Grayed);
  // Unchecking a box must also release its grayed twin; otherwise the port would look taken in the
  // other direction with nobody using it.
  main->SetDOutPort(2, CheckState::Unchecked);
  EXPECT_EQ(main->Controls.DInPort[2].state, CheckState::Unchecked);
  Select(0);  // elsewhere the boxes are independent
  main->SetDInPort(0, CheckState::Checked);
  EXPECT_EQ(main->Controls.DOutPort[0].state, CheckState::Unchecked);
}

TEST_F(AddinTest, OkSavesCancelDoesNot) {
  Create();
  main->Controls.AInPoints.Set(250);
  // Cancel is tried first, while the workbook has no properties yet, so an empty list proves that
  // it wrote nothing.
  main->CancelButtonClick();
  host.WithActiveWorkbook([](excel::Workbook* book) { EXPECT_TRUE(book->Properties().empty()); });
  EXPECT_TRUE(main->OkButtonClick());
  host.WithActiveWorkbook([](excel::Workbook* book) { EXPECT_EQ(book->Properties().size(), 73u); });
  ASSERT_TRUE(host.CloseActiveWorkbook());
  EXPECT_FALSE(main->OkButtonClick()) << "no workbook: the dialog stays open";
  ASSERT_EQ(notifier.Messages().size(), 1u);
}

TEST_F(AddinTest, SetupDialogShowsOnlyWhenIdle) {
  struct View : SetupDialogView {
    int shown = 0;
    bool ShowModal() override { return ++shown, true; }
  } view;
  Create();
  main->SetDialogView(&view);
  main->SetupDialog();
  EXPECT_EQ(view.shown, 1);
  // A running task blocks the dialog: the count of showings stays at 1 after the second call.
  main->RunTask(kAIn);
  main->SetupDialog();
  EXPECT_EQ(view.shown, 1);
}

}  // namespace
}  // namespace quillon::testing
