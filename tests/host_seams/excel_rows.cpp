// The spreadsheet host's C interface, which the add-in calls from its update macro (cvUpdate, on
// the host's thread) to write an analog input's block into the sheet (xlSet). This program is
// the host: our spreadsheet host made on its thread, the add-in loaded into it, and the act
// comes from inside the xlSet (Host::ActInFunction). Every call into the host is the C
// interface or an automation member, which answer with a code: not returning is no act of its.
#include <chrono>
#include <cstdint>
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

// The host, made once on the test's thread (its own), with a book whose properties ask for two
// channels at 1000 scans/s, continuous, updated every 100 ms, from A1; the add-in loaded as a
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
          {"Columns", PropertyType::String, std::string("1:1:1:1:1:1:1:")}};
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

// Updates as the host's timer messages would run them, moving the board on, until `done`.
template <typename Done>
bool UpdateUntil(Done done) {
  return test_support::WaitUntil([&] {
    cv::emu::advance_clock(20ms);
    Call("cvUpdate", {1});
    return done() || ExitAsked();
  });
}

void RunSheetWrite(Act act) {
  excel::Host& host = TheHost();
  ASSERT_TRUE(Loaded());
  ClearCells();
  Call("cvRunTask", {1});
  ASSERT_EQ(host.StatusBar(), "Acquisition running...");
  bool acted = false;
  host.ActInFunction(excel::xlSet, [&] {
    switch (act) {
      case Act::Stop: Call("cvStopTask", {1}); break;
      case Act::StopThenStart:
        Call("cvStopTask", {1});
        Call("cvRunTask", {1});
        break;
      case Act::LastRelease: host.UnloadAddIns(); break;
      case Act::Exit: ExitFromSeam();
      case Act::NoReturn: break;
    }
    acted = true;
  });
  ASSERT_TRUE(UpdateUntil([&] { return acted; })) << "no block was written";
  ParkIfExitAsked();
  host.ActInFunction(excel::xlSet, {});
  switch (act) {
    case Act::Stop:
      EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
      ClearCells();
      Call("cvUpdate", {1});
      EXPECT_EQ(CellsWritten(), 0u) << "a stopped run wrote on";
      Call("cvRunTask", {1});
      break;
    case Act::StopThenStart:
      // The run started from inside the write writes its first block from its first row.
      EXPECT_EQ(host.StatusBar(), "Acquisition running...");
      ClearCells();
      EXPECT_TRUE(UpdateUntil([] { return CellsWritten() > 0; }));
      EXPECT_TRUE(Written(1, 1)) << "the new run's first block went elsewhere";
      break;
    case Act::LastRelease:
      // The host's dlclose leaves the add-in loaded and running: loaded again, it serves on.
      ASSERT_TRUE(Loaded());
      break;
    default: break;
  }
  ClearCells();
  EXPECT_TRUE(UpdateUntil([] { return CellsWritten() > 0; })) << "the run writes no more";
  Call("cvStopTask", {0});
  EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
}

}  // namespace excel_seams

std::vector<SeamRow> ExcelRows() {
  return {{"Quillon_analog_input_xlSet", {Act::Stop, Act::StopThenStart, Act::LastRelease, Act::Exit},
           excel_seams::RunSheetWrite}};
}

}  // namespace host_seams
