// One case for each act of each row of the seam table.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <corvane/emulator_control.h>

#include "com/com.h"

#include "seam_table.h"

// The host's own COM objects (its event sinks).
COM_DEFINE_MODULE()

namespace host_seams {

const char* NameOf(Act act) {
  switch (act) {
    case Act::Stop: return "Stop";
    case Act::StopThenStart: return "StopThenStart";
    case Act::LastRelease: return "LastRelease";
    case Act::Exit: return "Exit";
    case Act::NoReturn: return "NoReturn";
    case Act::OtherThreadStop: return "OtherThreadStop";
    case Act::OtherThreadRelease: return "OtherThreadRelease";
    case Act::OtherThreadSet: return "OtherThreadSet";
    case Act::Properties: return "Properties";
    case Act::CrossStop: return "CrossStop";
    case Act::ExitInFlight: return "ExitInFlight";
  }
  return "?";
}

namespace {
std::atomic<bool> exitAsked{false}, hostParked{false};
std::thread::id hostThread;
}  // namespace

void ExitFromSeam() {
  exitAsked = true;
  // A host thread inside one of our calls that waits for this very thread never parks: the
  // process exits under it after a while, as it would under a host's.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  if (std::this_thread::get_id() != hostThread)
    while (!hostParked && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  std::exit(0);
}

bool ExitAsked() { return exitAsked.load(); }

void ParkIfExitAsked() {
  if (!exitAsked) return;
  hostParked = true;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void UseOneBoard() {
  static const bool set = [] {
    cv::emu::configure_boards("0x111,0x111");
    cv::emu::use_manual_clock(true);
    return true;
  }();
  (void)set;
}

namespace {

struct SeamCase {
  const SeamRow* row;
  Act act;
};

const std::vector<SeamRow>& Table() {
  static const std::vector<SeamRow> table = [] {
    std::vector<SeamRow> rows;
    for (auto family : {ToolboxRows, ActiveXRows, LabViewRows, DasylabRows, VeeRows, ExcelRows})
      for (SeamRow& row : family()) rows.push_back(std::move(row));
    return rows;
  }();
  return table;
}

std::vector<SeamCase> Cases() {
  std::vector<SeamCase> cases;
  for (const SeamRow& row : Table())
    for (Act act : row.acts) cases.push_back({&row, act});
  return cases;
}

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.row->name << " " << NameOf(c.act); }

class HostSeam : public ::testing::TestWithParam<SeamCase> {};

// An environment variable set for the death test's child alone (the child inherits this
// process's environment), and given back afterwards.
class ChildEnvironment {
 public:
  ChildEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ChildEnvironment() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_P(HostSeam, TheLibrarySurvivesWhatTheHostDoesThere) {
  const SeamCase& c = GetParam();
  hostThread = std::this_thread::get_id();
  if (c.act != Act::Exit && c.act != Act::ExitInFlight) {
    c.row->run(c.act);
    return;
  }
  // The child exits from inside the seam; one that comes back from the run never got there. It
  // is a process of its own: its boards' state is its own (the emulated driver refuses a board
  // another process holds), and memory still held by the threads an exit cuts short is no leak.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char folder[] = "/tmp/host-seams-child.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const ChildEnvironment state("CORVANE_STATE_DIR", folder);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const ChildEnvironment leaks("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  EXPECT_EXIT(
      {
        c.row->run(c.act);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Table, HostSeam, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.row->name + "_" + NameOf(info.param.act); });

}  // namespace
}  // namespace host_seams
