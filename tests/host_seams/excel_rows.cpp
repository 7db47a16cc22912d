// The spreadsheet host's calls from the add-in's update macro (cvUpdate, on the host's thread):
// the C interface's xlSet that writes an analog input's block into the sheet, and the automation
// put of a cell (Cells.Item) for each counter. This program is the host: our spreadsheet host
// made on its thread, the add-in loaded into it, and the act comes from inside that call
// (Host::ActInFunction, Host::ActInMember). Every call into the host is the C
// interface or an automation member, which answer with a code: not returning is no act of its.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/cv_protocol.h>
#include <corvane/emulator_control.h>

#include "excel/Host.h"
#include "seam_table.h"
#include "wait_until.h"

namespace host_seams {
// Named, as the rows' files are built as one unit.
namespace excel_seams {

using namespace std::chrono_literals;

constexpr int kOutputRows = 100;  // the analog output's block: rows of two channels from A1

// The host, made once on the test's thread (its own), with a book whose properties ask for an
// analog input of two channels at 1000 scans/s, continuous, updated every 100 ms, from A1, and
// the digital input's first port and the counters read into their cells; the add-in loaded as a
// workbook macro has it loaded. Kept to the end of the process: the add-in's form holds its
// application object until then.
excel::Host& TheHost() {
  static excel::Host* host = [] {
    UseOneBoard();
    auto* h = new excel::Host;
    h->NewWorkbook();
    h->WithActiveWorkbook([](excel::Workbook* book) {
      using excel::PropertyType;
      const std::vector<excel::Property> settings = {
          {"AInSampRate", PropertyType::Number, std::int32_t(1000)},
          {"AInUpdateRate", PropertyType::Number, std::int32_t(100)},
          {"AInPoints", PropertyType::Number, std::int32_t(250)},
          {"AInUpdateMode", PropertyType::Number, std::int32_t(0)},
          {"AInChannelList", PropertyType::String, std::string("2&0!0@0#1!0@0#")},
          {"Columns", PropertyType::String, std::string("1:1:1:1:1:1:1:")},
          {"AOutEnabled", PropertyType::Boolean, true},
          {"AOutPoints", PropertyType::Number, std::int32_t(kOutputRows)},
          {"AOutChannelList", PropertyType::String, std::string("2&0!1!")},
          {"DInEnabled", PropertyType::Boolean, true},
          {"DInPort0", PropertyType::Boolean, true},
          {"DOutEnabled", PropertyType::Boolean, true},
          {"DOutPort0", PropertyType::Boolean, true},
          {"CntEnabled", PropertyType::Boolean, true}};
      for (const excel::Property& p : settings) book->AddProperty(p);
      book->SetMacro({"UpdateData", "cvUpdate", {"$1"}});
    });
    return h;
  }();
  return *host;
}

void Call(const std::string& name, std::vector<std::int32_t> args = {}) {
  std::string error;
  ASSERT_TRUE(TheHost().CallExport(name, args, error)) << error;
}

bool Loaded() {
  std::string error;
  EXPECT_TRUE(TheHost().LoadAddIn(QUILLON_LIBRARY, error)) << error;
  return error.empty();
}

std::size_t CellsWritten() {
  std::size_t n = 0;
  TheHost().WithActiveWorkbook([&](excel::Workbook* book) { n = book->ActiveSheet()->cells.size(); });
  return n;
}

bool Written(int row, int column) {
  bool written = false;
  TheHost().WithActiveWorkbook([&](excel::Workbook* book) {
    written = !std::holds_alternative<std::monostate>(book->ActiveSheet()->Get(row, column));
  });
  return written;
}

void ClearCells() {
  TheHost().WithActiveWorkbook([](excel::Workbook* book) { book->ActiveSheet()->cells.clear(); });
}

// A run of one kind of the add-in's and the call into the host that its update makes: `arm`
// sets the host's act at that call; `mark` readies the sheet for the next updates (`n` tells
// them apart) and `served` says whether they have served the run since (`fromFirstRow`: its
// first row). The kinds that write into the sheet write A1 first (the analog input's first
// block, the digital input's first row, the counters' cells, as the book's columns put them).
struct Seam {
  std::int32_t kind;
  void (*arm)(std::function<void()> act);
  void (*mark)(int n) = [](int) { ClearCells(); };
  bool (*served)(int n, bool fromFirstRow) = [](int, bool fromFirstRow) {
    return fromFirstRow ? Written(1, 1) : CellsWritten() > 0;
  };
};

std::size_t Logged(cv::Request request) {
  std::size_t n = 0;
  for (const auto& r : cv::emu::request_log())
    if (r.code == static_cast<int>(request)) ++n;
  return n;
}

// Whether the run's worker of the subsystem has started its transfer: its last start request
// comes after its last stop.
bool TransferStarted(cv::Request start, cv::Request stop) {
  bool started = false;
  for (const auto& r : cv::emu::request_log()) {
    if (r.code == static_cast<int>(start)) started = true;
    if (r.code == static_cast<int>(stop)) started = false;
  }
  return started;
}

// Moves the board on for the kind's worker once the worker has answered the last move, as a
// loaded machine may hold it up (the board would otherwise run ahead of it); one that does not
// answer within the bound fails the row by name. The analog input gets a frame of its clock once
// its transfer has started and it has read what the board held; the analog output the board's
// "free to refill" once it has handled the last (each handling ends with its start trigger). The
// other kinds' workers do not wait on the board.
bool MoveBoardOn(std::int32_t kind) {
  if (kind == 1) {
    if (!test_support::WaitUntil([] {
          return TransferStarted(cv::Request::InputAsyncStart, cv::Request::InputAsyncStop) &&
                 cv::emu::input_scans_waiting(0, AnalogIn) == 0;
        })) {
      ADD_FAILURE() << "the analog-input worker did not read what the board held";
      return false;
    }
    cv::emu::advance_clock(50ms);
  } else if (kind == 2) {
    if (!test_support::WaitUntil(
            [] { return TransferStarted(cv::Request::AOutSwStartTrig, cv::Request::AOutSwStopTrig); })) {
      ADD_FAILURE() << "the analog-output worker never started";
      return false;
    }
    const std::size_t answered = Logged(cv::Request::AOutSwStartTrig);
    (void)cv::emu::raise_user_events(0, AnalogOut, eDataReady);
    if (!test_support::WaitUntil([&] { return Logged(cv::Request::AOutSwStartTrig) > answered; })) {
      ADD_FAILURE() << "the analog-output worker did not handle the board's event";
      return false;
    }
  } else {
    cv::emu::advance_clock(20ms);
  }
  return true;
}

// Updates as the host's timer messages would run them, moving the board on, until `done`.
template <typename Done>
bool UpdateUntil(std::int32_t kind, Done isDone) {
  const auto done = [&] { return isDone() || ExitAsked(); };
  bool stuck = false;
  (void)test_support::WaitUntil([&] {
    Call("cvUpdate", {kind});
    if (done()) return true;
    stuck = !MoveBoardOn(kind);
    return stuck;
  });
  return !stuck && done();
}

// Whether the analog input's first rows hold the emulator's signal from the run's first scan,
// as a fresh run's do (two channels of ±5 V in columns A and B).
::testing::AssertionResult FirstScansOfTheSignal() {
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  TheHost().WithActiveWorkbook([&](excel::Workbook* book) {
    for (int scan = 0; scan < 5 && result; ++scan)
      for (int channel = 0; channel < 2 && result; ++channel) {
        const excel::CellValue cell = book->ActiveSheet()->Get(scan + 1, channel + 1);
        const double board = std::clamp(cv::emu::analog_signal_volts(0, channel, std::uint64_t(scan)), -5.0, 5.0);
        if (!std::holds_alternative<double>(cell) || std::abs(std::get<double>(cell) - board) > 0.01)
          result = ::testing::AssertionFailure() << "scan " << scan << ", channel " << channel << " is "
                                                 << excel::CellText(cell) << ", the board's " << board << " V";
      }
  });
  return result;
}

void RunUpdateSeam(const Seam& seam, Act act) {
  excel::Host& host = TheHost();
  ASSERT_TRUE(Loaded());
  int mark = 0;
  seam.mark(++mark);
  const std::int32_t kind = seam.kind;
  cv::emu::clear_request_log();
  Call("cvRunTask", {kind});
  ASSERT_EQ(host.StatusBar(), "Acquisition running...");
  bool acted = false;
  seam.arm([&] {
    switch (act) {
      case Act::Stop: Call("cvStopTask", {kind}); break;
      case Act::StopThenStart:
        Call("cvStopTask", {kind});
        Call("cvRunTask", {kind});
        break;
      case Act::LastRelease: host.UnloadAddIns(); break;
      case Act::Exit: ExitFromSeam();
      default: break;
    }
    acted = true;
  });
  const bool reached = UpdateUntil(kind, [&] { return acted; });
  ParkIfExitAsked();
  seam.arm({});
  ASSERT_TRUE(reached) << "the update never called the host";
  switch (act) {
    case Act::Stop: {
      EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
      const int stopped = ++mark;
      seam.mark(stopped);
      Call("cvUpdate", {kind});
      EXPECT_FALSE(seam.served(stopped, false)) << "a stopped run served on";
      Call("cvRunTask", {kind});
      break;
    }
    case Act::StopThenStart: {
      EXPECT_EQ(host.StatusBar(), "Acquisition running...");
      const int restarted = ++mark;
      seam.mark(restarted);
      EXPECT_TRUE(UpdateUntil(kind, [&] { return seam.served(restarted, false); }));
      EXPECT_TRUE(seam.served(restarted, true)) << "the run started from inside the call serves another row";
      if (kind == 1) {
        EXPECT_TRUE(FirstScansOfTheSignal()) << "the run started from inside the call is not a fresh run";
      }
      break;
    }
    case Act::LastRelease:
      // The host's dlclose leaves the add-in loaded and running: loaded again, it serves on.
      ASSERT_TRUE(Loaded());
      break;
    default: break;
  }
  const int last = ++mark;
  seam.mark(last);
  EXPECT_TRUE(UpdateUntil(kind, [&] { return seam.served(last, false); })) << "the run serves no more";
  Call("cvStopTask", {0});
  EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
}

// The analog input's block, through the C interface.
const Seam kAnalogInputBlock = {
    1, [](std::function<void()> act) { TheHost().ActInFunction(excel::xlSet, std::move(act)); }};
// The digital input's row and the counters' cells, one automation put each (Cells.Item).
const Seam kDigitalInputCells = {3, [](std::function<void()> act) { TheHost().ActInMember("Item", std::move(act)); }};
// The digital output's row, read one automation get each (Cells.Item): each mark puts n into
// the first row's cell and n + 100 into the second's, and the board's output word says which row
// the run wrote.
const Seam kDigitalOutputCells = {4, [](std::function<void()> act) { TheHost().ActInMember("Item", std::move(act)); },
                                  [](int n) {
                                    TheHost().WithActiveWorkbook([n](excel::Workbook* book) {
                                      book->ActiveSheet()->Set(1, 1, double(n));
                                      book->ActiveSheet()->Set(2, 1, double(n + 100));
                                    });
                                  },
                                  [](int n, bool fromFirstRow) {
                                    const std::uint32_t word = cv::emu::digital_state(0)->output_word;
                                    return word == std::uint32_t(n) ||
                                           (!fromFirstRow && word == std::uint32_t(n + 100));
                                  }};
const Seam kCounterCells = {5, [](std::function<void()> act) { TheHost().ActInMember("Item", std::move(act)); }};

// ---- the analog output's block, read through the C interface (xlCoerce, then xlFree)

// Each mark puts its own volts into every cell of the block; the board's code for them (a
// 12-bit board's output).
double MarkVolts(int n) { return -9.0 + 0.25 * (n % 64); }
std::uint32_t MarkCode(int n) { return std::uint32_t(std::nearbyint((MarkVolts(n) + 10) * 0xFFF / 20)); }
void MarkOutput(int n) {
  TheHost().WithActiveWorkbook([n](excel::Workbook* book) {
    for (int row = 1; row <= kOutputRows; ++row)
      for (int column = 1; column <= 2; ++column) book->ActiveSheet()->Set(row, column, MarkVolts(n));
  });
}

// The codes the board has been given since the blocks were cleared (a multifunction board's
// words carry two 12-bit codes).
std::vector<std::uint32_t> CodesGiven() {
  std::vector<std::uint32_t> codes;
  for (const cv::emu::OutputBlock& block : cv::emu::analog_output_blocks(0))
    for (std::uint32_t word : block.words) {
      codes.push_back(word & 0xFFF);
      codes.push_back((word >> 12) & 0xFFF);
    }
  return codes;
}
bool BoardGot(int n) {
  const std::vector<std::uint32_t> codes = CodesGiven();
  return std::find(codes.begin(), codes.end(), MarkCode(n)) != codes.end();
}

// Moves the board on until it has been given `codes` codes, and `more` moves after that.
bool OutputUntil(std::size_t codes, int more) {
  for (int tick = 0; tick < 200 && (CodesGiven().size() < codes || more-- > 0); ++tick)
    if (!MoveBoardOn(2)) return false;
  return CodesGiven().size() >= codes;
}

void RunAnalogOutputBlock(int xlfn, Act act) {
  excel::Host& host = TheHost();
  ASSERT_TRUE(Loaded());
  int mark = 1;
  MarkOutput(mark);
  cv::emu::clear_request_log();
  Call("cvRunTask", {2});  // its first update puts the first waveform in before the worker starts
  bool acted = false;
  host.ActInFunction(xlfn, [&] {
    switch (act) {
      case Act::Stop: Call("cvStopTask", {2}); break;
      case Act::StopThenStart:
        Call("cvStopTask", {2});
        (void)cv::emu::clear_analog_output_blocks(0);
        Call("cvRunTask", {2});
        // The host changes the sheet for the new run's next update.
        MarkOutput(++mark);
        break;
      case Act::LastRelease: host.UnloadAddIns(); break;
      case Act::Exit: ExitFromSeam();
      default: break;
    }
    acted = true;
  });
  const bool reached = UpdateUntil(2, [&] { return acted; });
  ParkIfExitAsked();
  host.ActInFunction(xlfn, {});
  ASSERT_TRUE(reached) << "the update never called the host";
  switch (act) {
    case Act::Stop:
      EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
      (void)cv::emu::clear_analog_output_blocks(0);
      MarkOutput(++mark);
      Call("cvUpdate", {2});
      EXPECT_TRUE(CodesGiven().empty()) << "a stopped run put out codes";
      Call("cvRunTask", {2});
      break;
    case Act::StopThenStart: {
      // The restarted run puts out its first waveform, as a fresh run does: the sheet as it was
      // at its start, and nothing of the sheet since until its next update.
      EXPECT_EQ(host.StatusBar(), "Acquisition running...");
      ASSERT_TRUE(OutputUntil(2 * kOutputRows, 5)) << "the restarted run put out no waveform";
      const std::vector<std::uint32_t> codes = CodesGiven();
      EXPECT_EQ(std::count(codes.begin(), codes.end(), MarkCode(mark - 1)), std::ptrdiff_t(codes.size()))
          << "the restarted run's first waveform is not the sheet at its start";
      EXPECT_FALSE(BoardGot(mark)) << "the stopped run's update put its block into the new run";
      break;
    }
    case Act::LastRelease:
      // The host's dlclose leaves the add-in loaded and running: loaded again, it serves on.
      ASSERT_TRUE(Loaded());
      break;
    default: break;
  }
  // The run serves on: the sheet's next waveform reaches the board.
  MarkOutput(++mark);
  EXPECT_TRUE(UpdateUntil(2, [&] { return BoardGot(mark); })) << "the run serves no more";
  Call("cvStopTask", {0});
  EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
}

// ---- the add-in's other calls into its host: the status bar, the settings

// The analog input runs (a run started from inside the call does so from its first row and
// scan), or nothing runs until the host starts it again; either way the run then serves.
void ExpectTheRun(bool running, bool fresh) {
  ClearCells();
  if (running) {
    EXPECT_TRUE(UpdateUntil(1, [] { return CellsWritten() > 0; })) << "the run serves no more";
    if (fresh) {
      EXPECT_TRUE(FirstScansOfTheSignal()) << "the run started from inside the call is not a fresh run";
    }
  } else {
    Call("cvUpdate", {1});
    EXPECT_EQ(CellsWritten(), 0u) << "a stopped run served on";
    Call("cvRunTask", {1});
  }
  ClearCells();
  EXPECT_TRUE(UpdateUntil(1, [] { return CellsWritten() > 0; })) << "the next run does not serve";
  Call("cvStopTask", {0});
}

// The host's act from inside a call of the add-in's that is not an update: Stop is cvStopTask,
// Stop then Start cvStopTask and cvRunTask, the last release UnloadAddIns (loaded again after).
void ActOnTheAddIn(Act act) {
  switch (act) {
    case Act::Stop: Call("cvStopTask", {1}); break;
    case Act::StopThenStart:
      Call("cvStopTask", {1});
      Call("cvRunTask", {1});
      break;
    case Act::LastRelease: TheHost().UnloadAddIns(); break;
    case Act::Exit: ExitFromSeam();
    default: break;
  }
}

// The status bar's put, the last step of cvRunTask (`atStop`: of cvStopTask).
void RunStatusBar(bool atStop, Act act) {
  excel::Host& host = TheHost();
  ASSERT_TRUE(Loaded());
  cv::emu::clear_request_log();
  if (atStop) Call("cvRunTask", {1});
  bool acted = false;
  host.ActInMember("StatusBar", [&] {
    ActOnTheAddIn(act);
    acted = true;
  });
  Call(atStop ? "cvStopTask" : "cvRunTask", {1});
  host.ActInMember("StatusBar", {});
  ASSERT_TRUE(acted) << "the status bar was not put";
  if (act == Act::LastRelease) {
    ASSERT_TRUE(Loaded());
  }
  ExpectTheRun(act == Act::StopThenStart || (act == Act::LastRelease && !atStop), act == Act::StopThenStart);
}

// The settings' load (cvUpdateParams), inside the get of a property's value: nothing runs there
// (the export loads only then), so Stop then Start is a run started from inside it.
void RunSettingsLoad(Act act) {
  excel::Host& host = TheHost();
  ASSERT_TRUE(Loaded());
  cv::emu::clear_request_log();
  bool acted = false;
  host.ActInMember("Value", [&] {
    ActOnTheAddIn(act);
    acted = true;
  });
  Call("cvUpdateParams");
  host.ActInMember("Value", {});
  ASSERT_TRUE(acted) << "the settings' load read no property";
  if (act == Act::LastRelease) {
    ASSERT_TRUE(Loaded());
  }
  ExpectTheRun(act == Act::StopThenStart, true);
}

}  // namespace excel_seams

std::vector<SeamRow> ExcelRows() {
  using namespace excel_seams;
  const std::vector<Act> acts = {Act::Stop, Act::StopThenStart, Act::LastRelease, Act::Exit};
  return {{"Quillon_analog_input_xlSet", acts, [](Act act) { RunUpdateSeam(kAnalogInputBlock, act); }},
          {"Quillon_analog_output_xlCoerce", acts, [](Act act) { RunAnalogOutputBlock(excel::xlCoerce, act); }},
          {"Quillon_analog_output_xlFree", acts, [](Act act) { RunAnalogOutputBlock(excel::xlFree, act); }},
          {"Quillon_digital_input_CellsItem", acts, [](Act act) { RunUpdateSeam(kDigitalInputCells, act); }},
          {"Quillon_digital_output_CellsItem", acts, [](Act act) { RunUpdateSeam(kDigitalOutputCells, act); }},
          {"Quillon_counters_CellsItem", acts, [](Act act) { RunUpdateSeam(kCounterCells, act); }},
          {"Quillon_cvRunTask_StatusBar", acts, [](Act act) { RunStatusBar(false, act); }},
          {"Quillon_cvStopTask_StatusBar", acts, [](Act act) { RunStatusBar(true, act); }},
          {"Quillon_settings_load_Value", {Act::StopThenStart, Act::LastRelease, Act::Exit}, RunSettingsLoad}};
}

}  // namespace host_seams
