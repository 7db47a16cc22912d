// The spreadsheet host's calls from the add-in's update macro (cvUpdate, on the host's thread):
// the C interface's xlSet that writes an analog input's block into the sheet, and the automation
// put of a cell (Cells.Item) for each counter. This program is the host: our spreadsheet host
// made on its thread, the add-in loaded into it, and the act comes from inside that call
// (Host::ActInFunction, Host::ActInMember). Every call into the host is the C
// interface or an automation member, which answer with a code: not returning is no act of its.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/emulator_control.h>

#include "excel/Host.h"
#include "seam_table.h"
#include "wait_until.h"

namespace host_seams {
// Named, as the rows' files are built as one unit.
namespace excel_seams {

using namespace std::chrono_literals;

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

// Updates as the host's timer messages would run them, moving the board on, until `done`.
template <typename Done>
bool UpdateUntil(std::int32_t kind, Done done) {
  return test_support::WaitUntil([&] {
    cv::emu::advance_clock(20ms);
    Call("cvUpdate", {kind});
    return done() || ExitAsked();
  });
}

void RunUpdateSeam(const Seam& seam, Act act) {
  excel::Host& host = TheHost();
  ASSERT_TRUE(Loaded());
  int mark = 0;
  seam.mark(++mark);
  const std::int32_t kind = seam.kind;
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

}  // namespace excel_seams

std::vector<SeamRow> ExcelRows() {
  using namespace excel_seams;
  const std::vector<Act> acts = {Act::Stop, Act::StopThenStart, Act::LastRelease, Act::Exit};
  return {{"Quillon_analog_input_xlSet", acts, [](Act act) { RunUpdateSeam(kAnalogInputBlock, act); }},
          {"Quillon_digital_input_CellsItem", acts, [](Act act) { RunUpdateSeam(kDigitalInputCells, act); }},
          {"Quillon_digital_output_CellsItem", acts, [](Act act) { RunUpdateSeam(kDigitalOutputCells, act); }},
          {"Quillon_counters_CellsItem", acts, [](Act act) { RunUpdateSeam(kCounterCells, act); }}};
}

}  // namespace host_seams
