// Run and stop: each start creates its worker with the dialog's settings, resumes it and
// enables its timer; each stop disables the timer and ends the worker.
#include <cmath>
#include <stdexcept>

#include "MainForm.h"
#include "StartTables.h"

namespace quillon {
namespace {

// A start that fails leaves its subsystem as far as it got; the worker reports its own board
// failures.
template <class Start>
void Contained(Start start) {
  try {
    start();
  } catch (...) {
  }
}

bool Selected(std::int32_t kind, std::int32_t own) { return kind == kAll || kind == own; }

// Freeing a worker waits for its thread to end.
template <class Worker>
void StopWorker(std::unique_ptr<Worker>& worker, FormTimer& timer, bool selected) {
  if (!worker || !selected) return;
  timer.SetEnabled(false);
  worker.reset();
}

}  // namespace

void TMain::RunTask(std::int32_t kind) {
  try {
    (void)ActiveWorkbookName(Excel);
  } catch (...) {
    try {
      AddWorkbook(Excel);
    } catch (...) {
    }
  }
  const auto& tab = Controls.tabVisible;
  if (!CntThread && tab[int(Page::Timers)] && Controls.CntEnabled && Selected(kind, kCnt)) StartCounters();
  if (!DInThread && tab[int(Page::DIn)] && Controls.DInEnabled && Selected(kind, kDIn)) StartDigitalInput();
  if (!DOutThread && tab[int(Page::DOut)] && Controls.DOutEnabled && Selected(kind, kDOut)) StartDigitalOutput();
  if (!AOutThread && tab[int(Page::AOut)] && Controls.AOutEnabled && Selected(kind, kAOut)) StartAnalogOutput();
  if (!AInThread && tab[int(Page::AIn)] && Controls.AInEnabled && Selected(kind, kAIn)) StartAnalogInput();
  PointsDone.fill(0);
  ShowRunStatus("Acquisition running...");
}

void TMain::StopTask(std::int32_t kind) {
  if (AInThread && Selected(kind, kAIn)) {
    AInTimer->SetEnabled(false);
    AInThread->StopRun();  // its stop event first: the worker may be waiting on the board
    AInThread.reset();
  }
  StopWorker(AOutThread, *AOutTimer, Selected(kind, kAOut));
  StopWorker(DInThread, *DInTimer, Selected(kind, kDIn));
  StopWorker(DOutThread, *DOutTimer, Selected(kind, kDOut));
  StopWorker(CntThread, *CntTimer, Selected(kind, kCnt));
  ShowRunStatus("Acquisition stopped");
}

void TMain::ShowRunStatus(const std::string& text) {
  // Without a host object there is no one to tell; asking would only throw, and the form is
  // closed at exit, where a host that is not the spreadsheet may not expect exceptions.
  if (!Excel) return;
  try {
    SetStatusBar(Excel, text);
  } catch (...) {
  }
}

void TMain::StartAnalogInput() {
  Contained([&] {
    if (!InputFifo) throw std::logic_error("no input FIFO");
    InputFifo->Reset();
    AInThread = std::make_unique<TAnalogInput>(AdapterHandle);
    TAnalogInput& ai = *AInThread;
    ai.ModeBits = ItemWord(kModeBits, Controls.ModesGroup.index);
    ai.TypeBits = ItemWord(kTypeBits, Controls.TypesGroup.index);
    ai.RangeBits = ItemWord(kRangeBits, Controls.RangesGroup.index);
    ai.TriggerBits = ItemWord(kStartTrigger, Controls.StartTrgGroup.index) | ItemWord(kStopTrigger, Controls.StopTrgGroup.index);
    ai.ScanRate = DWORD(Controls.AInSampRate.value);
    ai.Channels = DWORD(AInChannels);
    ai.OnData = [this](const std::uint16_t* samples, DWORD count, DWORD step) { InputDataHandler(samples, count, step); };

    const CvSubsystemInfo& block = Board().analog_in;
    const int row = ResolutionRow(block.data_xor);
    const int code = RangeCode(Controls.TypesGroup.index, Controls.RangesGroup.index);
    for (std::size_t i = 0; i < std::size_t(AInChannels); ++i) {
      // The run takes the entries as the grid shows them.
      const ChannelEntry e = AInEntryShown(i);
      AInBoardList[i] = DWORD(e.Channel) + 64u * e.Range;
      const float gain = e.Range < CvMaxGains && block.gains[e.Range] > 0 ? block.gains[e.Range] : 1.0f;
      AInScale[i] = float(kVoltsPerCode[row][code] / gain);
      AInOffset[i] = float(kRangeOffset[code] / gain);
    }
    ai.ChannelList = AInBoardList;
    AInNextRow = Controls.AInStartRow.value - 1;
    ai.Resume();

    SavedAInInterval = AInTimer->Interval();
    const double rate = Controls.AInSampRate.value;
    if (rate * Controls.AInUpdateRate.value / 1000 >= 1)
      AInTimer->SetInterval(SavedAInInterval + std::uint32_t(std::nearbyint(1000 / rate)));
    AInTimer->SetEnabled(true);
  });
}

void TMain::StartAnalogOutput() {
  Contained([&] {
    if (!OutputFifo) throw std::logic_error("no output FIFO");
    AOutThread = std::make_unique<TAnalogOutput>(AdapterHandle);
    TAnalogOutput& ao = *AOutThread;
    AOutCodeMask = (Board().board_class & CvClassesWithAnalogIn) ? 0xFFF : 0xFFFF;
    OutputFifo->Reset();
    ao.Fifo = OutputFifo.get();
    ao.Channels = DWORD(AOutChannels);
    ao.ScanRate = DWORD(Controls.AOutSampRate.value);
    ao.WaveGenerator = Controls.AOutUpdateMode.index == 1;
    ao.BoardClass = Board().board_class;
    for (std::size_t i = 0; i < std::size_t(AOutChannels); ++i) AOutBoardList[i] = AOutEntryShown(i).Channel;
    ao.ChannelList = AOutBoardList;
    aoutPassDone_ = false;
    ++aoutRuns_;
    UpdateAnalogOutput();  // the first waveform waits in the FIFO before the worker starts
    ao.Resume();
    AOutTimer->SetEnabled(true);
  });
}

void TMain::StartDigital(bool input) {
  Contained([&] {
    DigitalPortWorker* worker;
    if (input) {
      DInRow = Controls.DInStartRow.value;
      PointsDone[kDIn - 1] = 0;
      DInThread = std::make_unique<TDigitalInput>(AdapterHandle);
      worker = DInThread.get();
    } else {
      DOutRow = Controls.DOutStartRow.value;
      PointsDone[kDOut - 1] = 0;
      DOutThread = std::make_unique<TDigitalOutput>(AdapterHandle);
      worker = DOutThread.get();
    }
    worker->DioBoard = Board().board_class == kDioBoardClass;
    if (worker->DioBoard) {
      // The ports used for output, whichever direction's boxes say so.
      DioOutputMask = 0;
      for (int n = 0; n < kPorts; ++n) {
        const PortBox& box = input ? Controls.DInPort[std::size_t(n)] : Controls.DOutPort[std::size_t(n)];
        const bool output = input ? box.state == CheckState::Grayed : box.Checked();
        if (box.enabled && output) DioOutputMask |= 1u << n;
      }
      worker->OutputMask = DioOutputMask;
    }
    worker->Resume();
    (input ? DInTimer : DOutTimer)->SetEnabled(true);
  });
}

void TMain::StartDigitalInput() { StartDigital(true); }
void TMain::StartDigitalOutput() { StartDigital(false); }

void TMain::StartCounters() {
  Contained([&] {
    CntThread = std::make_unique<TCounter>(AdapterHandle);
    for (int n = 0; n < 3; ++n) {
      const std::size_t i = std::size_t(n);
      CntThread->SetClock(n, ClockWord(n, Controls.ExtClk[i]));
      CntThread->SetGate(n, GateWord(n, Controls.ExtGate[i]));
      CntThread->SetMode(n, ModeWord(Controls.TimerType[i].index));
    }
    CntThread->Resume();
    CntTimer->SetEnabled(true);
  });
}

}  // namespace quillon
