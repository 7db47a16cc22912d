// The built add-in as a host uses it: loaded by our spreadsheet host, which attaches it, and
// driven through its six exports on the emulated boards. The library stays loaded once loaded,
// so its one form serves the whole program; this file has its own test program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "corvane/corvane32.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "excel/Host.h"
#include "run_command.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using test_support::WaitUntil;

// Tests that reach the boards name them; the example's own runs take theirs from CORVANE_BOARDS.
class QuillonLibrary : public test_support::EmulatedBoards {
 protected:
  QuillonLibrary() : EmulatedBoards(test_support::EmulatorClock::Real) {}
};

// The setup dialog over a workbook in a host with a window system: the host pictures the
// window and cancels it, so the script goes on and nothing was stored.
TEST_F(QuillonLibrary, TheSetupDialogShowsOverAWorkbookInAWindowHost) {
  const std::string dir = ::testing::TempDir() + "quillon-gui";
  const std::string script = dir + ".xlh";
  std::ofstream(script) << "new\nload " QUILLON_LIBRARY "\ncall cvSetupDialog\nproperties\necho shown\n";
  std::string output;
  ASSERT_TRUE(excel::testing::RunCommand(
      "CORVANE_BOARDS=0x111 QT_QPA_PLATFORM=offscreen '" XL_HOST "' --gui --snap '" + dir + "' '" + script + "'", output))
      << output;
  EXPECT_NE(output.find("new Book1\nshown\n"), std::string::npos) << output;  // Qt may note things on stderr
  // No sound server in the test's runtime folder: the sound library was never woken to say so.
  EXPECT_EQ(output.find("PulseAudio"), std::string::npos) << output;
  EXPECT_TRUE(std::ifstream(dir + "/Main.png").good());
  // The assistant's clips beside the library: the welcome, the controls and the credits.
  const auto clips = std::filesystem::path(QUILLON_LIBRARY).parent_path() / "cvspeech";
  for (int n : {1, 2, 68, 100}) EXPECT_TRUE(std::filesystem::is_regular_file(clips / (std::to_string(n) + ".wav"))) << n;
}

// The README's example, run by xl-host itself on the real clock; first, while this program
// holds no board.
TEST_F(QuillonLibrary, TheExampleAcquiresIntoAWorkbookAndPrintsItsCells) {
  std::string output;
  ASSERT_TRUE(excel::testing::RunCommand("CORVANE_BOARDS=0x111 '" XL_HOST "' '" EXAMPLE_SCRIPT "'", output)) << output;
  EXPECT_EQ(output,
            "new Book1\n"
            "status Acquisition running...\n"
            "status Acquisition stopped\n"
            "Sheet1!A1 scan\nSheet1!B1 ch0 (V)\nSheet1!C1 ch1 (code)\n"
            "Sheet1!B2 0\nSheet1!C2 -32768\n"
            "Sheet1!B3 0.06103515625\nSheet1!C3 -32464\n"
            "Sheet1!B4 0.12451171875\nSheet1!C4 -32160\n"
            "Sheet1!B5 0.185546875\nSheet1!C5 -31856\n"
            "Sheet1!B6 0.24658203125\nSheet1!C6 -31536\n"
            "Sheet1!B7 0.3076171875\nSheet1!C7 -31232\n"
            "Sheet1!B8 0.3662109375\nSheet1!C8 -30928\n"
            "Sheet1!B9 0.4248046875\nSheet1!C9 -30624\n"
            "Sheet1!B10 0.48095703125\nSheet1!C10 -30336\n"
            "Sheet1!B11 0.53466796875\nSheet1!C11 -30032\n");
}

// The example with board 0 held by another process: each failed call is reported with the code
// that call wrote.
TEST_F(QuillonLibrary, ABoardHeldElsewhereIsReportedWithEachCallsOwnCode) {
  UseBoards("0x111");
  HANDLE driver = nullptr, adapter = nullptr;
  DWORD error = 0, count = 0;
  ASSERT_TRUE(CvDriverOpen(&driver, &error, &count));
  ASSERT_TRUE(_CvAdapterOpen(0, &error, &adapter));
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter, &error, AnalogIn, 1));
  // The example up to its start: it never stops, so its wait is left out.
  std::ifstream example(EXAMPLE_SCRIPT);
  const std::string script = ::testing::TempDir() + "quillon-held.xlh";
  std::ofstream out(script);
  for (std::string line; std::getline(example, line) && !line.starts_with("wait");) out << line << "\n";
  out.close();
  std::string output;
  const bool ended = excel::testing::RunCommand("CORVANE_BOARDS=0x111 '" XL_HOST "' '" + script + "'", output);
  EXPECT_TRUE(CvAdapterAcquireSubsystem(adapter, &error, AnalogIn, 0));
  EXPECT_TRUE(_CvAdapterClose(adapter, &error));
  EXPECT_TRUE(CvDriverClose(driver, &error));
  EXPECT_TRUE(ended) << output;
  // The boxes a host without windows gets on standard error, each whole.
  std::vector<std::string> boxes;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Quillon (")) boxes.push_back(line);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Quillon (error): _CvAdapterOpen failed with unknown error",
                                             "Quillon (error): _CvAdapterOpen failed with unknown error",
                                             "Quillon (error): CvAdapterAcquireSubsystem failed with unknown error"}))
      << output;
}

TEST_F(QuillonLibrary, AHostRunsAcquisitionsThroughTheExports) {
  UseBoards("0x111");
  cv::emu::use_manual_clock(true);
  excel::Host host;
  host.NewWorkbook();
  std::string error;
  auto call = [&](const std::string& name, std::vector<std::int32_t> args = {}) {
    ASSERT_TRUE(host.CallExport(name, args, error)) << error;
  };
  host.WithActiveWorkbook([](excel::Workbook* book) {
    using excel::PropertyType;
    auto number = [&](const char* name, std::int32_t v) { book->AddProperty({name, PropertyType::Number, v}); };
    auto text = [&](const char* name, const char* v) { book->AddProperty({name, PropertyType::String, std::string(v)}); };
    number("AInSampRate", 1000);
    number("AInUpdateRate", 100);
    number("AInPoints", 250);
    number("AInUpdateMode", 2);
    text("AInChannelList", "2&0!0@0#1!0@0#");
    text("Columns", "1:1:1:1:1:1:1:");
    text("AOutStartCol", " D");
    number("AOutPoints", 2);
    text("AOutChannelList", "2&0!1!");
    book->AddProperty({"AOutEnabled", PropertyType::Boolean, true});
    book->SetMacro({"UpdateData", "cvUpdate", {"$1"}});
  });
  ASSERT_TRUE(host.LoadAddIn(QUILLON_LIBRARY, error)) << error;

  // Updates of kinds that do not run, or are none, do nothing.
  for (std::int32_t kind : {0, 6, -1, 1}) call("cvUpdate", {kind});
  cv::emu::clear_request_log();
  call("cvRunTask", {1});
  EXPECT_EQ(host.StatusBar(), "Acquisition running...");
  ASSERT_TRUE(WaitUntil([] { return RequestCount(cv::Request::AttachNotifier) > 0; }));
  EXPECT_TRUE(Held(0, AnalogIn));
  call("cvRunTask", {2});  // something runs: nothing more starts
  call("cvSetupDialog");
  call("cvUpdateParams");
  EXPECT_FALSE(Held(0, AnalogOut));

  // One shot of 250 points on two channels: the updates write them all, then input stops.
  cv::emu::advance_clock(300ms);
  ASSERT_TRUE(WaitUntil([&] {
    call("cvUpdate", {1});
    return host.StatusBar() == "Acquisition stopped";
  }));
  EXPECT_FALSE(Held(0, AnalogIn));
  host.WithActiveWorkbook([](excel::Workbook* book) {
    const excel::Sheet& sheet = *book->ActiveSheet();
    ASSERT_EQ(sheet.cells.size(), 500u);
    for (int scan = 0; scan < 250; ++scan)
      for (int c = 0; c < 2; ++c) {
        const excel::CellValue cell = sheet.Get(scan + 1, c + 1);
        const auto* v = std::get_if<double>(&cell);
        ASSERT_NE(v, nullptr) << scan;
        // ±5 V on a 12-bit board coded in 16 bits: within a code of 2.4 mV.
        ASSERT_NEAR(*v, cv::emu::analog_signal_volts(0, c, std::uint64_t(scan)), 0.003) << "scan " << scan;
      }
  });

  // Analog output, now that nothing runs: the cells of D1:E2 reach the board as codes.
  host.WithActiveWorkbook([](excel::Workbook* book) {
    book->ActiveSheet()->Set(1, 4, 10.0);
    book->ActiveSheet()->Set(1, 5, -10.0);
    book->ActiveSheet()->Set(2, 4, 2.5);
    book->AddProperty({"AInEnabled", excel::PropertyType::Boolean, false});
  });
  call("cvUpdateParams");
  ASSERT_TRUE(cv::emu::clear_analog_output_blocks(0));
  call("cvRunTask", {0});
  ASSERT_TRUE(WaitUntil([] { return RequestCount(cv::Request::AOutSwStartTrig) > 0; }));
  EXPECT_FALSE(Held(0, AnalogIn)) << "disabled in the workbook";
  for (int event = 0; event < 2; ++event) {
    const int before = RequestCount(cv::Request::AOutSwStartTrig);
    ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, eDataReady));
    ASSERT_TRUE(WaitUntil([&] { return RequestCount(cv::Request::AOutSwStartTrig) > before; }));
  }
  std::vector<std::uint32_t> words;
  for (const auto& block : cv::emu::analog_output_blocks(0)) words.insert(words.end(), block.words.begin(), block.words.end());
  // 2.5 V is Round(12.5 × 4095 / 20) = 2559; the empty cell mid-scale.
  EXPECT_EQ(words, (std::vector<std::uint32_t>{0u << 12 | 4095, 2048u << 12 | 2559}));
  call("cvStopTask", {0});
  EXPECT_EQ(host.StatusBar(), "Acquisition stopped");
  EXPECT_FALSE(Held(0, AnalogOut));
  cv::emu::use_manual_clock(false);
}

}  // namespace
